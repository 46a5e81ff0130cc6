// Cancel, Cancel's question, and the stop that quitting asks for: what each asks of the
// current run, what the screen shows meanwhile, and, while a stopped helper holds the drive,
// what quitting asks and waits for. And the notice under the screen: which one stays when
// the screen changes, and what is said of the drive once the road is back from a run.

#include "Home/HomeRuns.hpp"
#include "Home/HomeRunsSteps.hpp"

namespace marlowick {
namespace {

// The screens that show what the drive holds, as it was read.
bool showsTheDrive(const HomeDriveState& screen) {
    return !screen.is<HomeDriveState::NoDrive>() && !screen.is<HomeDriveState::Detecting>() &&
           !screen.is<HomeDriveState::OperationRunning>() && !screen.is<HomeDriveState::Done>();
}

}  // namespace

// --- The notice.

std::optional<RunNotice> HomeRuns::noticeUnder(const HomeDriveState& screen, const std::optional<RunNotice>& notice,
                                               const std::optional<HelperDiskRef>& disk) const {
    // A notice goes with the screen it came with, but for one that speaks of a stopped helper
    // still holding the drive, which stays until that helper lets go, and what a write left
    // on the drive, said under its screens until an operation changes it.
    if (notice && notice->speaksOfTheHold() && heldBy() != nullptr) return notice;
    if (writeLeft && writeLeft->said && writeLeft->disk == disk && showsTheDrive(screen)) return writeLeft->notice;
    return std::nullopt;
}

RunNotice HomeRuns::unchangedNotice(const std::optional<HelperDiskRef>& disk) const {
    // A stop that changed nothing leaves the drive as the write before it left it.
    if (writeLeft && writeLeft->said && writeLeft->disk == disk) return writeLeft->notice;
    return RunNotice{RunNotice::About::driveUnchanged, std::string(driveUnchangedMessage)};
}

HomeRuns::Effects HomeRuns::screenChanged(const Context& context) const {
    std::optional<RunNotice> kept = noticeUnder(context.screen, context.notice, context.selectedDisk);
    if (kept == context.notice) return {};
    return {Say{std::move(kept)}};
}

HomeRuns::Effects HomeRuns::back(const Context& context) {
    Steps steps(*this, context);
    currentRun->forgetScreenBefore();
    // What a write that failed part-way left is said under the drive read again, as what a
    // stop left is, and stays said of it.
    std::optional<RunNotice> left;
    if (writeLeft && writeLeft->screen == context.screen) {
        writeLeft->said = true;
        left = writeLeft->notice;
    }
    steps.push(ReadDriveAgain{std::move(left)});
    return steps.take();
}

// --- The questions.

std::optional<StopQuestion> HomeRuns::stopQuestion(const Context& context) const {
    if (!currentRun->isAsking() || !currentRun->kind()) return std::nullopt;
    return StopQuestion::about(*currentRun->kind(), context.deviceName, currentRun->moment());
}

std::optional<QuitQuestion> HomeRuns::quitQuestion(const Context& context) const {
    // A run begun while a stopped helper holds the drive has sent it nothing: the question
    // speaks of that helper. So it does of a helper the runner gave up on, which quitting
    // doesn't wait for. With no run going, quitting asks nothing of a helper still stopping;
    // it waits for it.
    const OperationRun* held = heldBy();
    const bool laterRun = held != nullptr && held != currentRun.get() && currentRun->isLive();
    if (held != nullptr && held->kind() && (laterRun || held->isGivenUp())) {
        return QuitQuestion::whileHeld(*held->kind(), context.deviceName, held->moment(), held->isGivenUp(), laterRun);
    }
    const auto* running = std::get_if<HomeDriveState::OperationRunning>(&context.screen.value);
    if (!currentRun->isLive() || running == nullptr) return std::nullopt;
    return QuitQuestion::about(running->kind, context.deviceName, currentRun->moment());
}

// --- Cancel.

HomeRuns::Effects HomeRuns::requestCancel(const Context& context) {
    Steps steps(*this, context);
    if (!currentRun->askToStop()) cancelRun(steps);
    return steps.take();
}

HomeRuns::Effects HomeRuns::keepRunning(const Context& context) {
    Steps steps(*this, context);
    currentRun->keepRunning();
    return steps.take();
}

HomeRuns::Effects HomeRuns::cancel(const Context& context) {
    Steps steps(*this, context);
    cancelRun(steps);
    return steps.take();
}

void HomeRuns::cancelRun(Steps& steps) {
    OperationRun::CancelShows shows = currentRun->cancel(steps.screen());
    if (!shows.putBack) return;
    steps.show(std::move(*shows.putBack));
    // While a stopped helper holds the drive (this run's, or the one this run waited for),
    // the screen put back says so; else what Cancel left.
    const OperationRun* held = heldBy();
    if (const auto notice = held != nullptr ? held->holdNotice() : std::nullopt) {
        steps.say(notice);
    } else if (shows.notice) {
        steps.say(unchangedNotice(steps.facts().selectedDisk));
    }
}

HomeRuns::Effects HomeRuns::forgetScreenBefore(const Context& context) {
    Steps steps(*this, context);
    currentRun->forgetScreenBefore();
    return steps.take();
}

// --- Quitting.

void HomeRuns::awaitHolder(Waiter stopped, Steps& steps, bool askedOfAGivenUpHelper) {
    const OperationRun* held = heldBy();
    if (held == nullptr || !held->isOutstanding() || !held->kind()) {
        // The holder let go, or the runner gave up on its helper: while the stop waited for
        // the current run, or before it, when quitting asked about that helper already.
        StopEnd how{StopEnd::Answered{}};
        if (held != nullptr && held->isGivenUp() && held->kind() && !askedOfAGivenUpHelper) {
            how.value = StopEnd::GaveUp{
                QuitQuestion::whileHeld(*held->kind(), steps.facts().deviceName, held->moment(), true, false)};
        }
        steps.tell({std::move(stopped)}, std::move(how));
        return;
    }
    steps.say(RunNotice{RunNotice::About::quitWaiting,
                        QuitQuestion::whileHeld(*held->kind(), steps.facts().deviceName, held->moment(), false, false)
                            .waiting});
    // Only these runs hold the drive: the current one, or the one it began after.
    if (auto now = (held == currentRun.get() ? currentRun : holder)->awaitEnd(std::move(stopped))) {
        steps.tell({std::move(*now)}, StopEnd{StopEnd::Answered{}});
    }
}

HomeRuns::Effects HomeRuns::stop(Waiter stopped, const Context& context) {
    Steps steps(*this, context);
    const OperationRun* held = heldBy();
    const bool heldByAnEarlierRun = held != nullptr && held != currentRun.get();
    if (heldByAnEarlierRun && !currentRun->isLive()) {
        // The current run has ended or was cancelled, but a stopped helper still holds the
        // drive: the stop waits for its answer, and the screen says so.
        awaitHolder(std::move(stopped), steps, held->isGivenUp());
        return steps.take();
    }
    if (heldByAnEarlierRun && !held->isGivenUp()) {
        // A run began while a stopped helper held the drive and has sent nothing: it is
        // stopped, and then the stop waits for that helper too. (One the runner gave up on
        // is not waited for: quitting asked about it already.)
        afterCurrent.push_back(std::move(stopped));
        stopped = {};
    }
    const std::optional<HomeOperationKind> kind = currentRun->kind();
    const std::string waiting =
        kind ? QuitQuestion::about(*kind, context.deviceName, currentRun->moment()).waiting : std::string();
    OperationRun::StopShows shows = currentRun->stop(std::move(stopped), waiting, context.screen);
    // Cancelled already, the run is only waited for: its progress shows again, saying so,
    // in place of the screen Cancel put back, which comes back with the run's answer.
    if (shows.screen) steps.show(*shows.screen);
    steps.tell(std::move(shows.toldNow), StopEnd{StopEnd::Answered{}});
    // A run that waits for a helper the runner gave up on would wait for its end: it ends now.
    if (heldByAnEarlierRun && held->isGivenUp()) {
        if (std::optional<OperationRun::Ended> ended = currentRun->earlierGivenUp()) {
            finish(*currentRun, std::move(*ended), steps);
        }
    }
    return steps.take();
}

}  // namespace marlowick
