#include "Home/OperationRun.hpp"

#include <utility>

#include "Home/QuitQuestion.hpp"

namespace marlowick {

OperationRun::OperationRun(HomeOperationKind kind, HomeDriveState screenBefore, std::optional<std::string> detail,
                           RunProgress::Work work)
    : stateValue(needsVentoyAssets(kind) ? State(GettingBootFiles{}) : State(CommandSent{})),
      kindValue(kind),
      screenBeforeValue(std::move(screenBefore)),
      progress(std::move(detail), work) {}

RunMoment OperationRun::moment() const {
    return std::visit(
        [](const auto& state) {
            using S = std::decay_t<decltype(state)>;
            if constexpr (std::is_same_v<S, GettingBootFiles>) {
                return RunMoment::acquiringBootFiles;
            } else if constexpr (std::is_same_v<S, WaitingForDrive>) {
                return RunMoment::waitingForDrive;
            } else if constexpr (std::is_same_v<S, CommandSent>) {
                return RunMoment::commandSent;
            } else if constexpr (std::is_same_v<S, Writing>) {
                return state.moment;
            } else {
                return state.left;
            }
        },
        stateValue);
}

ImageCompression OperationRun::imageCompression() const {
    const std::optional<std::string>& file = progress.fileName();
    return file ? ImageCompressionNames::detect(*file) : ImageCompression::none;
}

bool OperationRun::isLive() const {
    return std::holds_alternative<GettingBootFiles>(stateValue) || std::holds_alternative<WaitingForDrive>(stateValue) ||
           std::holds_alternative<CommandSent>(stateValue) || std::holds_alternative<Writing>(stateValue) ||
           std::holds_alternative<StopAsked>(stateValue);
}

bool OperationRun::isStopping() const {
    return std::holds_alternative<StopAsked>(stateValue) || std::holds_alternative<StoppingCancelled>(stateValue);
}

bool OperationRun::isAsking() const {
    if (const auto* sent = std::get_if<CommandSent>(&stateValue)) return sent->asking;
    if (const auto* writing = std::get_if<Writing>(&stateValue)) return writing->asking;
    return false;
}

OperationRun::Outline OperationRun::outline() const {
    return Outline{isLive(), moment(), isStopping(), isAsking(), screenBeforeValue};
}

std::optional<OperationRun::Running> OperationRun::bootFilesScreen() const {
    if (!std::holds_alternative<GettingBootFiles>(stateValue) || !kindValue) return std::nullopt;
    return Running{*kindValue, RunProgress::gettingBootFiles()};
}

std::optional<OperationRun::Running> OperationRun::bootFilesPhase(
    const VentoyAcquisitionPhase& phase, HomeOperationKind kind, const std::function<std::string()>& downloadVersion) {
    // While a stop is awaited the screen keeps saying so; after Cancel it shows what Cancel put back.
    if (isStopping() || std::holds_alternative<Cancelled>(stateValue)) return std::nullopt;
    return Running{kind, RunProgress::bootFilesPhase(phase, downloadVersion)};
}

std::optional<OperationRun::Ended> OperationRun::bootFilesCame() {
    if (std::holds_alternative<GettingBootFiles>(stateValue)) return std::nullopt;
    // Cancelled, or stopped for quitting, before anything was sent to the drive.
    return end();
}

std::optional<OperationRun::Running> OperationRun::commandSent(bool waitingForRead) {
    const bool sendable = std::holds_alternative<GettingBootFiles>(stateValue) ||
                          std::holds_alternative<WaitingForDrive>(stateValue) ||
                          std::holds_alternative<CommandSent>(stateValue);
    if (!sendable || !kindValue) return std::nullopt;
    stateValue = CommandSent{};
    return Running{*kindValue, progress.commandSent(*kindValue, waitingForRead)};
}

std::optional<OperationRun::Running> OperationRun::waitForDrive() {
    // Only a run that has sent nothing yet can wait to send it.
    const bool unsent = std::holds_alternative<GettingBootFiles>(stateValue) ||
                        std::holds_alternative<CommandSent>(stateValue) ||
                        std::holds_alternative<WaitingForDrive>(stateValue);
    if (!unsent || !kindValue) return std::nullopt;
    stateValue = WaitingForDrive{};
    return Running{*kindValue, progress.waitingForDrive(*kindValue)};
}

OperationRun::EarlierLetGo OperationRun::earlierLetGo(const Verdict& left) {
    // A run that has sent nothing yet: should it be cancelled before it changes the drive,
    // the drive is as the earlier stop left it.
    std::optional<std::string> told;
    if (const auto* readAgain = std::get_if<ReadDriveAgain>(&left)) told = readAgain->notice;
    if (const auto* shown = std::get_if<ShowAnswer>(&left)) told = shown->left;
    const bool unsent = std::holds_alternative<WaitingForDrive>(stateValue) ||
                        std::holds_alternative<GettingBootFiles>(stateValue) ||
                        std::holds_alternative<StopAsked>(stateValue);
    if (told && unsent) {
        earlierStopLeft = std::move(told);
    }
    EarlierLetGo next;
    if (std::holds_alternative<WaitingForDrive>(stateValue)) {
        next.send = true;
        return next;
    }
    // Cancelled or stopped while it waited: it ends, having sent nothing. Only after Cancel
    // does the screen speak of the drive again.
    const bool waited = moment() == RunMoment::waitingForDrive;
    if (waited && std::holds_alternative<Cancelled>(stateValue)) {
        next.ended = end();
        next.sayWhatItLeft = true;
        return next;
    }
    if (waited && std::holds_alternative<StopAsked>(stateValue)) {
        next.ended = end();
        return next;
    }
    next.sayWhatItLeft = !isLive();
    if (failedWhileHeld && kindValue) {
        // What its failure said of the drive being held no longer holds.
        next.screen =
            HomeDriveState::Done{*kindValue, HomeOperationOutcome::failed(notStartedWhileHeld(*kindValue, false))};
    }
    return next;
}

std::optional<OperationRun::Ended> OperationRun::earlierGivenUp() {
    if (std::holds_alternative<WaitingForDrive>(stateValue) && kindValue) {
        // The wait ends with the runner's: the command is never sent, and the screen says so.
        Ended ended = failedBeforeSending();
        failedWhileHeld = true;
        ended.screen = HomeDriveState::Done{*kindValue, HomeOperationOutcome::failed(notStartedWhileHeld(*kindValue))};
        return ended;
    }
    // Stopped or cancelled while it waited: it ends, having sent nothing.
    const bool stopped = std::holds_alternative<StopAsked>(stateValue) || std::holds_alternative<Cancelled>(stateValue);
    if (stopped && moment() == RunMoment::waitingForDrive) return end();
    return std::nullopt;
}

std::optional<RunNotice> OperationRun::holdNotice() const {
    if (!holdsDrive() || !kindValue) return std::nullopt;
    if (isGivenUp()) return RunNotice{RunNotice::About::helperGivenUp, givenUpHoldNotice()};
    return RunNotice{RunNotice::About::stopUnderWay, stoppingNotice(*kindValue, moment())};
}

bool OperationRun::holdsDrive() const {
    // Stopped for quitting, it shows its own progress until the answer: only a runner that
    // gives up on it leaves the drive held.
    return holdsDriveOnceGivenUp() && !std::holds_alternative<StopAsked>(stateValue);
}

bool OperationRun::holdsDriveOnceGivenUp() const {
    if (std::holds_alternative<GivenUp>(stateValue)) return true;
    const bool stopped = std::holds_alternative<Cancelled>(stateValue) ||
                         std::holds_alternative<StoppingCancelled>(stateValue) ||
                         std::holds_alternative<StopAsked>(stateValue);
    if (!stopped) return false;
    // Stopped before its command went out, it never had the drive.
    const RunMoment left = moment();
    return left != RunMoment::acquiringBootFiles && left != RunMoment::waitingForDrive;
}

bool OperationRun::failedBeforeSent() const {
    const auto* answered = std::get_if<Answered>(&stateValue);
    return answered != nullptr && answered->failedBeforeSending;
}

std::optional<OperationRun::Running> OperationRun::frame(const HelperProgress& report, HomeOperationKind kind,
                                                          double now) {
    const auto* sent = std::get_if<CommandSent>(&stateValue);
    const bool shows = sent != nullptr || std::holds_alternative<Writing>(stateValue) ||
                       std::holds_alternative<Answered>(stateValue);
    if (!shows) return std::nullopt;
    if (sent != nullptr && touchesDrive(report.stage)) stateValue = Writing{momentOf(report.stage), sent->asking};
    if (auto* writing = std::get_if<Writing>(&stateValue)) writing->moment = momentOf(report.stage);
    std::optional<HomeOperationProgress> mapped = progress.frame(report, kind, now);
    if (!mapped) return std::nullopt;
    return Running{kind, std::move(*mapped)};
}

std::optional<OperationRun::Running> OperationRun::look(double now, const Running& onScreen) {
    const bool working = std::holds_alternative<CommandSent>(stateValue) || std::holds_alternative<Writing>(stateValue);
    if (!working || !onScreen.progress.etaSeconds || !progress.isStalled(now)) return std::nullopt;
    Running shown = onScreen;
    shown.progress.etaSeconds.reset();
    return shown;
}

bool OperationRun::askToStop() {
    // A copy stopped is just not added: nothing to ask.
    if (kindValue == HomeOperationKind::addImage) return false;
    if (auto* sent = std::get_if<CommandSent>(&stateValue)) return sent->asking = true;
    if (auto* writing = std::get_if<Writing>(&stateValue)) return writing->asking = true;
    return false;
}

void OperationRun::keepRunning() {
    if (auto* sent = std::get_if<CommandSent>(&stateValue)) sent->asking = false;
    if (auto* writing = std::get_if<Writing>(&stateValue)) writing->asking = false;
}

OperationRun::CancelShows OperationRun::cancel(const HomeDriveState& onScreen) {
    if (isStopping()) return {};
    latchValue->cancel();
    CancelShows shows{std::exchange(screenBeforeValue, std::nullopt), std::nullopt};
    if (!isLive()) return shows;
    // Only a run still getting its boot files has sent the helper nothing.
    if (std::holds_alternative<GettingBootFiles>(stateValue)) shows.notice = std::string(driveUnchangedMessage);
    const auto* running = std::get_if<Running>(&onScreen.value);
    stateValue = Cancelled{moment(), running != nullptr ? std::optional<Running>(*running) : std::nullopt};
    return shows;
}

OperationRun::StopShows OperationRun::stop(Waiter waiter, const std::string& waiting, const HomeDriveState& onScreen) {
    StopShows shows;
    if (!isOutstanding()) {
        if (waiter) shows.toldNow.push_back(std::move(waiter));
        return shows;
    }
    if (waiter) waiters.push_back(std::move(waiter));
    if (isStopping()) return shows;
    latchValue->cancel();
    std::optional<Running> shown;
    if (auto* cancelled = std::get_if<Cancelled>(&stateValue)) {
        // The progress Cancel took down shows again, in place of the screen it put back,
        // which comes back at the end.
        shown = std::move(cancelled->shown);
        stateValue = StoppingCancelled{cancelled->left, onScreen};
    } else {
        if (const auto* running = std::get_if<Running>(&onScreen.value)) shown = *running;
        stateValue = StopAsked{moment()};
    }
    if (shown) shown->progress = HomeOperationProgress(shown->progress.fraction, waiting);
    shows.screen = std::move(shown);
    return shows;
}

OperationRun::Verdict OperationRun::cancelLeft(const HelperRunOutcome& outcome) const {
    if (!kindValue) return KeepScreen{};
    // A helper given up on may still hold the drive: the runner says so, and the drive is
    // read again once it has ended.
    const HelperResult* answer = outcome.answer();
    if (answer == nullptr) return ShowAnswer{};
    const std::optional<HomeDriveState::HelperStop> stop = HomeDriveState::stopIn(*answer);
    if (!stop) {
        // The helper made no stop: the operation finished before the stop reached it, or
        // failed for a reason of its own. Either is told as it is, whatever was asked.
        const HomeOperationOutcome told =
            std::get<HomeDriveState::Done>(HomeDriveState::fromOperationResult(*kindValue, *answer).value).outcome;
        if (told.isSuccess()) return ShowAnswer{std::string(finishedBeforeTheStop), std::string(finishedBeforeTheStop)};
        return ShowAnswer{std::nullopt, told.text()};
    }
    // A copy stopped is just not added.
    if (kindValue == HomeOperationKind::addImage) return KeepScreen{};
    if (*stop == HomeDriveState::HelperStop::beforeStart) {
        // This run changed nothing, but the stop it waited for had.
        if (earlierStopLeft) return ReadDriveAgain{*earlierStopLeft};
        return DriveUnchanged{};
    }
    const auto* operation = std::get_if<HelperResult::DriveOperation>(&answer->value);
    return ReadDriveAgain{
        stoppedPartWayNotice(*kindValue, progress.lastStage(), operation != nullptr ? &operation->report : nullptr,
                             imageCompression())};
}

OperationRun::Ended OperationRun::answered(const HelperRunOutcome& outcome) {
    Ended ended;
    if (isLive()) {
        ended.verdict = ShowAnswer{};
    } else if (std::holds_alternative<Cancelled>(stateValue)) {
        ended.verdict = cancelLeft(outcome);
        ended.afterCancel = true;
    }
    // Given up on, the helper may still hold the drive: the run keeps it until it has ended,
    // unless it has ended already. So whether Cancel or quitting stopped it.
    const bool givenUp = holdsDriveOnceGivenUp() && outcome.isNotAnswered();
    Ended rest = end();
    if (givenUp && helperHasEnded && kindValue) {
        ended.helperEnded = helperEndedNotice(*kindValue, moment(), progress.fileName());
    } else if (givenUp) {
        stateValue = GivenUp{moment()};
    } else if (outcome.endedPartWay() && kindValue) {
        // It has ended, Cancel or not: the drive is free, and may be partly written.
        ended.helperEnded = HomeDriveState::endedPartWayMessage(*kindValue);
    }
    ended.screen = std::move(rest.screen);
    ended.waiters = std::move(rest.waiters);
    ended.runnerGaveUp = outcome.isNotAnswered() && !helperHasEnded;
    return ended;
}

OperationRun::Ended OperationRun::failedBeforeSending() {
    Ended ended = end();
    std::get<Answered>(stateValue).failedBeforeSending = true;
    return ended;
}

std::optional<std::string> OperationRun::helperEnded() {
    if (isOutstanding()) {
        // The runner's word that it gave up is still on its way.
        helperHasEnded = true;
        return std::nullopt;
    }
    const auto* givenUp = std::get_if<GivenUp>(&stateValue);
    if (givenUp == nullptr || !kindValue) return std::nullopt;
    const RunMoment left = givenUp->left;
    stateValue = Answered{left};
    return helperEndedNotice(*kindValue, left, progress.fileName());
}

OperationRun::Ended OperationRun::end() {
    Ended ended;
    if (auto* stopping = std::get_if<StoppingCancelled>(&stateValue)) {
        ended.screen = std::move(stopping->putBack);
    } else if (const auto* asked = std::get_if<StopAsked>(&stateValue);
               asked != nullptr &&
               (asked->left == RunMoment::acquiringBootFiles || asked->left == RunMoment::waitingForDrive)) {
        // Stopped before anything was sent to the drive: there is no answer to show.
        ended.screen = std::exchange(screenBeforeValue, std::nullopt);
    }
    ended.waiters = std::exchange(waiters, {});
    stateValue = Answered{moment()};
    return ended;
}

void OperationRun::forgetScreenBefore() { screenBeforeValue.reset(); }

void OperationRun::takeWaitersOf(OperationRun& replaced) {
    for (Waiter& waiter : std::exchange(replaced.waiters, {})) waiters.push_back(std::move(waiter));
}

std::optional<OperationRun::Waiter> OperationRun::awaitEnd(Waiter waiter) {
    if (!isOutstanding()) return waiter;
    if (waiter) waiters.push_back(std::move(waiter));
    return std::nullopt;
}

void PrintTo(OperationRun::Phase phase, std::ostream* os) {
    switch (phase) {
        case OperationRun::Phase::gettingBootFiles: *os << "gettingBootFiles"; return;
        case OperationRun::Phase::waitingForDrive: *os << "waitingForDrive"; return;
        case OperationRun::Phase::commandSent: *os << "commandSent"; return;
        case OperationRun::Phase::writing: *os << "writing"; return;
        case OperationRun::Phase::stopAsked: *os << "stopAsked"; return;
        case OperationRun::Phase::cancelled: *os << "cancelled"; return;
        case OperationRun::Phase::stoppingCancelled: *os << "stoppingCancelled"; return;
        case OperationRun::Phase::givenUp: *os << "givenUp"; return;
        case OperationRun::Phase::answered: *os << "answered"; return;
    }
}

}  // namespace marlowick
