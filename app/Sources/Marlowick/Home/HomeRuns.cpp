#include "Home/HomeRuns.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "Diagnostics/MarlowickLog.hpp"

namespace marlowick {
namespace {

constexpr std::string_view cannotStartMessage = "Couldn't start the operation.";
constexpr std::string_view noWorkerThreadDetail = "no background thread could be started";
// How often a running helper's progress is looked at, frames or not.
constexpr std::chrono::milliseconds lookInterval{500};

// The size the file system reports, or −1 when it cannot be read.
std::int64_t sizeOf(const std::filesystem::path& file) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    return error ? -1 : static_cast<std::int64_t>(size);
}

// An image to add is measured on the command's job, and the measure logged: the file may
// lie on a mount that answers slowly, which the window must not wait for.
void measureImageToAdd(HelperCommand& command) {
    auto* add = std::get_if<HelperCommand::AddImage>(&command.value);
    if (add == nullptr) return;
    const std::int64_t size = sizeOf(add->sourcePath);
    MarlowickLog::imageSelected(add->name, size);
    add->sizeBytes = std::max<std::int64_t>(size, 0);
}

bool isRunning(const HomeDriveState& state, HomeOperationKind kind) {
    const auto* running = std::get_if<HomeDriveState::OperationRunning>(&state.value);
    return running != nullptr && running->kind == kind;
}

}  // namespace

HomeRuns::HomeRuns(HomeModelObservers& observerList, HomeModelWork modelWork, std::function<double()> clockNow,
                   AcquireAssets acquireAssets, Hooks modelHooks)
    : observers(observerList),
      work(std::move(modelWork)),
      clock(std::move(clockNow)),
      acquire(std::move(acquireAssets)),
      hooks(std::move(modelHooks)) {}

// --- What it is.

const OperationRun* HomeRuns::heldBy() const {
    if (currentRun->holdsDrive()) return currentRun.get();
    return holder && holder->holdsDrive() ? holder.get() : nullptr;
}

bool HomeRuns::isOutstanding() const {
    const OperationRun* held = heldBy();
    return currentRun->isOutstanding() || (held != nullptr && held->isOutstanding());
}

HomeRuns::Facts HomeRuns::facts() const { return Facts{currentRun.get(), currentRun->outline(), heldBy() != nullptr}; }

void HomeRuns::publish(const Facts& before) {
    const Facts now = facts();
    using Property = HomeModelProperty;
    if (now.held != before.held) observers.notify(Property::driveHeldByStop);
    if (now.run != before.run || now.outline.live != before.outline.live) observers.notify(Property::operationTask);
    if (now.outline.screenBefore != before.outline.screenBefore) observers.notify(Property::stateBeforeOperation);
    if (now.outline.moment != before.outline.moment) observers.notify(Property::runMoment);
    if (now.outline.stopping != before.outline.stopping) observers.notify(Property::operationStopping);
    if (now.outline.asking != before.outline.asking) observers.notify(Property::stopQuestion);
}

bool HomeRuns::isCurrent(const std::weak_ptr<OperationRun>& sender) const {
    // A run that was replaced is either gone or no longer the current one.
    return sender.lock() == currentRun;
}

// --- The road.

void HomeRuns::start(Order order) {
    const Facts before = facts();
    auto started = std::make_shared<OperationRun>(order.kind, hooks.screen(), order.detail, order.moves);
    // A run still out (cancelled) is no longer the one a stop waits for; this one is. The
    // run that holds the drive, if any, is kept: this one waits for it.
    started->takeWaitersOf(*currentRun);
    holder = currentRun->holdsDrive() ? currentRun : (holder && holder->holdsDrive() ? holder : nullptr);
    queued.reset();
    currentRun = started;
    publish(before);
    if (!needsVentoyAssets(order.kind)) {
        sendCommand(started, order, std::nullopt);
        return;
    }
    apply(Show{*started->bootFilesScreen()});
    fetchBootFiles(started, order);
}

void HomeRuns::fetchBootFiles(const std::shared_ptr<OperationRun>& run, const Order& order) {
    const std::weak_ptr<const void> alive = work.owner();
    const std::weak_ptr<OperationRun> sender = run;
    std::function<VentoyAcquisitionResult()> job = [this, alive, sender, post = work.executor, acquireFiles = acquire,
                                                    kind = order.kind, version = order.bootFilesVersion,
                                                    named = order.downloadVersion, latch = run->latch()] {
        const VentoyAssetAcquirer::PhaseCallback onPhase = [this, alive, sender, post, kind,
                                                            named](const VentoyAcquisitionPhase& phase) {
            post([this, alive, sender, phase, kind, named] {
                const auto held = alive.lock();
                if (held && isCurrent(sender)) bootFilesPhase(phase, kind, named);
            });
        };
        return acquireFiles(version, onPhase, [latch] { return latch->isCancelled(); });
    };
    std::function<void(VentoyAcquisitionResult)> resume = [this, run, order](const VentoyAcquisitionResult& result) {
        if (run != currentRun) return;
        const Facts before = facts();
        if (std::optional<OperationRun::Ended> ended = run->bootFilesCame()) {
            // Cancelled, or stopped for quitting, before anything was sent to the drive:
            // nothing to record.
            finish(before, std::move(*ended));
        } else if (const auto* acquired = std::get_if<VentoyAcquisitionResult::Acquired>(&result.value)) {
            sendCommand(run, order, acquired->set);
        } else {
            const auto& failure = std::get<VentoyAcquisitionResult::Failure>(result.value);
            apply(RecordBootFilesFailure{order.kind, failure});
            endRun(run, true);
        }
    };
    try {
        work.offMain(std::move(job), resume);
    } catch (const std::system_error&) {
        resume(VentoyAcquisitionResult{VentoyAcquisitionResult::Failure{
            VentoyAcquisitionReason{VentoyAcquisitionReason::Download{}}, std::string(noWorkerThreadDetail)}});
    }
}

void HomeRuns::bootFilesPhase(const VentoyAcquisitionPhase& phase, HomeOperationKind kind,
                              const std::string& version) {
    if (!isRunning(hooks.screen(), kind)) return;
    if (const auto shown = currentRun->bootFilesPhase(phase, kind, [&version] { return version; })) apply(Show{*shown});
}

void HomeRuns::sendCommand(const std::shared_ptr<OperationRun>& run, const Order& order,
                           const std::optional<VentoyAssetSet>& bootFiles) {
    std::optional<HelperCommand> command = order.command ? order.command(bootFiles) : std::nullopt;
    if (!command) {
        apply(Show{HomeDriveState::Done{order.kind, HomeOperationOutcome::failed(std::string(cannotStartMessage))}});
        endRun(run, true);
        return;
    }
    Queued built{run, std::move(*command), order.disk};
    if (holder && holder->holdsDrive()) {
        // A run Cancel stopped may still be writing the drive: this one's helper is started
        // once that one has let go, and the progress says why nothing moves meanwhile.
        const Facts before = facts();
        const auto shown = run->waitForDrive();
        publish(before);
        queued = std::move(built);
        if (shown) apply(Show{*shown});
        return;
    }
    dispatch(std::move(built));
}

void HomeRuns::dispatch(Queued sent) {
    const std::shared_ptr<OperationRun> run = sent.run;
    if (!run->kind()) return;
    const HomeOperationKind kind = *run->kind();
    const Facts before = facts();
    const auto shown = run->commandSent(hooks.listingsInFlight() >= 1);
    publish(before);
    if (shown) apply(Show{*shown});
    const std::weak_ptr<const void> alive = work.owner();
    const std::weak_ptr<OperationRun> sender = run;
    HelperProgressHandler onProgress = [this, alive, sender, post = work.executor, kind](const HelperProgress& report) {
        post([this, alive, sender, report, kind] {
            const auto held = alive.lock();
            if (held && isCurrent(sender)) frame(report, kind);
        });
    };
    HelperCancelCheck isCancelled = [latch = run->latch()] { return latch->isCancelled(); };
    work.runOperation(
        std::move(sent.command), std::move(onProgress), std::move(isCancelled),
        [this, run, disk = sent.disk](const HelperRunOutcome& outcome) { helperAnswered(run, disk, outcome); },
        // Holds nothing of the model: a helper given up on may end long after it is gone.
        [this, alive, run, disk = sent.disk] {
            if (const auto held = alive.lock()) helperEnded(run, disk);
        },
        measureImageToAdd);
    lookAtTheClock(run);
}

void HomeRuns::frame(const HelperProgress& progress, HomeOperationKind kind) {
    if (!isRunning(hooks.screen(), kind)) return;
    const Facts before = facts();
    const auto shown = currentRun->frame(progress, kind, clock());
    publish(before);
    if (shown) apply(Show{*shown});
}

void HomeRuns::lookAtTheClock(const std::shared_ptr<OperationRun>& run) {
    const std::weak_ptr<const void> alive = work.owner();
    const std::weak_ptr<OperationRun> weakRun = run;
    work.postLater(lookInterval, [this, alive, weakRun] {
        const auto held = alive.lock();
        const auto looked = weakRun.lock();
        if (!held || !looked || looked != currentRun || !looked->isLive()) return;
        const auto* onScreen = std::get_if<HomeDriveState::OperationRunning>(&hooks.screen().value);
        if (onScreen != nullptr && onScreen->kind == looked->kind()) {
            if (const auto shown = looked->look(clock(), *onScreen)) apply(Show{*shown});
        }
        lookAtTheClock(looked);
    });
}

void HomeRuns::helperAnswered(const std::shared_ptr<OperationRun>& run, const HelperDiskRef& disk,
                              const HelperRunOutcome& outcome) {
    if (!run->kind()) return;
    const HomeOperationKind kind = *run->kind();
    if (!run->holdsDrive()) {
        // Another run has begun since, and this one did not hold the drive: its answer is not
        // shown.
        if (run != currentRun) return;
        const Facts before = facts();
        OperationRun::Ended ended = run->answered(outcome);
        if (std::holds_alternative<OperationRun::ShowAnswer>(ended.verdict)) {
            apply(Record{kind, outcome});
            showAnswer(kind, outcome);
        }
        const std::optional<std::string> helperEnded = ended.helperEnded;
        finish(before, std::move(ended));
        // Its helper ended part-way: the drive is read again, and what it may have left is said.
        if (helperEnded) apply(ReadDriveAgain{RunNotice{RunNotice::About::stopLeft, *helperEnded}});
        return;
    }
    const Facts before = facts();
    OperationRun::Ended ended = run->answered(outcome);
    const OperationRun::Verdict left = ended.verdict;
    const std::optional<std::string> helperEndedAlready = ended.helperEnded;
    finish(before, std::move(ended));
    if (run->isGivenUp() || helperEndedAlready) {
        // The runner stopped waiting, but the helper may still hold the drive: the window says
        // so, and reads the drive again once the helper has ended.
        if (hooks.selectedDisk() == disk && (run == currentRun || !currentRun->ownsTheScreen())) {
            apply(Record{kind, outcome});
            showAnswer(kind, outcome);
        }
        if (helperEndedAlready) {
            holdEnded(run, disk, OperationRun::ReadDriveAgain{*helperEndedAlready}, std::nullopt);
        } else {
            holderGivenUp();
        }
        return;
    }
    holdEnded(run, disk, left, outcome);
}

void HomeRuns::showAnswer(HomeOperationKind kind, const HelperRunOutcome& outcome) {
    HomeDriveState screen = HomeDriveState::fromOperationResult(kind, outcome);
    const HelperResult* answer = outcome.answer();
    const auto* operation = answer != nullptr ? std::get_if<HelperResult::DriveOperation>(&answer->value) : nullptr;
    const std::optional<std::string> left =
        operation != nullptr ? failedPartWayNotice(operation->report) : std::nullopt;
    answerLeft = left ? std::optional(AnswerLeft{screen, RunNotice{RunNotice::About::stopLeft, *left}}) : std::nullopt;
    apply(Show{std::move(screen)});
}

std::optional<RunNotice> HomeRuns::leftUnder(const HomeDriveState& screen) const {
    if (!answerLeft || answerLeft->screen != screen) return std::nullopt;
    return answerLeft->notice;
}

void HomeRuns::helperEnded(const std::shared_ptr<OperationRun>& run, const HelperDiskRef& disk) {
    const Facts before = facts();
    const std::optional<std::string> left = run->helperEnded();
    publish(before);
    if (left) holdEnded(run, disk, OperationRun::ReadDriveAgain{*left}, std::nullopt);
}

void HomeRuns::holdEnded(const std::shared_ptr<OperationRun>& stopped, const HelperDiskRef& disk,
                         const OperationRun::Verdict& left, const std::optional<HelperRunOutcome>& outcome) {
    // What the screen said of the hold gives way to what the stop left.
    apply(StopSayingTheHold{});
    const auto* shown = std::get_if<OperationRun::ShowAnswer>(&left);
    // What the stop left is said of the drive it ran on, while that is the one selected. An
    // answer that is no stop of the helper's is recorded as it is, whatever shows.
    const bool ofTheDriveShown = hooks.selectedDisk() == disk;
    if (shown != nullptr && outcome && ofTheDriveShown && stopped->kind()) apply(Record{*stopped->kind(), *outcome});
    const std::shared_ptr<OperationRun> run = currentRun;
    if (run != stopped) {
        // A run begun meanwhile waited for the drive (or is still getting its boot files).
        const Facts before = facts();
        OperationRun::EarlierLetGo next = run->earlierLetGo(left);
        publish(before);
        if (next.ended) finish(facts(), std::move(*next.ended));
        if (next.screen) apply(Show{std::move(*next.screen)});
        if (next.send && queued && queued->run == run) dispatch(*std::exchange(queued, std::nullopt));
        if (!next.sayWhatItLeft) return;
    }
    if (!ofTheDriveShown) return;
    if (shown != nullptr && outcome) {
        if (!stopped->kind()) return;
        if (run != stopped && run->ownsTheScreen()) {
            // A later run's failure is on screen: it stays, and what the answer says of the
            // drive is said under it.
            if (shown->left) apply(Say{RunNotice{RunNotice::About::stopLeft, *shown->left}});
            return;
        }
        showAnswer(*stopped->kind(), *outcome);
        if (shown->notice) apply(Say{RunNotice{RunNotice::About::stopLeft, *shown->notice}});
        return;
    }
    if (std::holds_alternative<OperationRun::DriveUnchanged>(left)) {
        apply(Say{RunNotice{RunNotice::About::driveUnchanged, std::string(driveUnchangedMessage)}});
    } else if (const auto* readAgain = std::get_if<OperationRun::ReadDriveAgain>(&left)) {
        RunNotice notice{RunNotice::About::stopLeft, readAgain->notice};
        if (run != stopped && run->failedBeforeSent()) {
            // A later run failed before it sent anything, and its failure is on screen: it
            // stays, and what the stop left is said under it.
            apply(Say{std::move(notice)});
        } else {
            // The stop changed the drive: it is read again, and its screen says what the stop
            // left.
            apply(ReadDriveAgain{std::move(notice)});
        }
    }
}

void HomeRuns::holderGivenUp() {
    const Facts before = facts();
    std::optional<OperationRun::Ended> ended = currentRun->earlierGivenUp();
    if (ended) {
        finish(before, std::move(*ended));
    } else {
        publish(before);
    }
    const OperationRun* held = heldBy();
    if (const auto notice = held != nullptr ? held->holdNotice() : std::nullopt) apply(Say{notice});
}

void HomeRuns::endRun(const std::shared_ptr<OperationRun>& run, bool failed) {
    if (run != currentRun) return;
    const Facts before = facts();
    finish(before, failed ? run->failedBeforeSending() : run->end());
}

void HomeRuns::finish(const Facts& before, OperationRun::Ended ended) {
    publish(before);
    if (ended.screen) apply(Show{std::move(*ended.screen)});
    if (!ended.waiters.empty()) apply(Tell{std::move(ended.waiters)});
}

}  // namespace marlowick
