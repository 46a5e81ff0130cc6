#include "Home/HomeRuns.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "Diagnostics/MarlowickLog.hpp"
#include "Home/HomeRunsSteps.hpp"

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

HomeRuns::HomeRuns(HomeModelWork modelWork, std::function<double()> clockNow, AcquireAssets acquireAssets,
                   Enter enterModel)
    : work(std::move(modelWork)),
      clock(std::move(clockNow)),
      acquire(std::move(acquireAssets)),
      enter(std::move(enterModel)) {}

// --- What it is.

const OperationRun* HomeRuns::heldBy() const {
    if (currentRun->holdsDrive()) return currentRun.get();
    return holder && holder->holdsDrive() ? holder.get() : nullptr;
}

bool HomeRuns::isOutstanding() const {
    const OperationRun* held = heldBy();
    return currentRun->isOutstanding() || (held != nullptr && held->isOutstanding());
}

HomeRuns::Seen HomeRuns::seen() const { return Seen{currentRun.get(), currentRun->outline(), heldBy() != nullptr}; }

std::vector<HomeModelProperty> HomeRuns::changedSince(const Seen& before) const {
    const Seen now = seen();
    using Property = HomeModelProperty;
    std::vector<Property> changed;
    if (now.held != before.held) changed.push_back(Property::driveHeldByStop);
    if (now.run != before.run || now.outline.live != before.outline.live) changed.push_back(Property::operationTask);
    if (now.outline.screenBefore != before.outline.screenBefore) changed.push_back(Property::stateBeforeOperation);
    if (now.outline.moment != before.outline.moment) changed.push_back(Property::runMoment);
    if (now.outline.stopping != before.outline.stopping) changed.push_back(Property::operationStopping);
    if (now.outline.asking != before.outline.asking) changed.push_back(Property::stopQuestion);
    return changed;
}

bool HomeRuns::isCurrent(const std::weak_ptr<OperationRun>& sender) const {
    // A run that was replaced is either gone or no longer the current one.
    return sender.lock() == currentRun;
}

// --- The road.

HomeRuns::Effects HomeRuns::start(Order order, const Context& context) {
    Steps steps(*this, context);
    auto started = std::make_shared<OperationRun>(order.kind, context.screen, order.detail, order.moves);
    // A run still out (cancelled) is no longer the one a stop waits for; this one is. The
    // run that holds the drive, if any, is kept: this one waits for it.
    started->takeWaitersOf(*currentRun);
    holder = currentRun->holdsDrive() ? currentRun : (holder && holder->holdsDrive() ? holder : nullptr);
    queued.reset();
    currentRun = started;
    if (!needsVentoyAssets(order.kind)) {
        sendCommand(started, order, std::nullopt, steps);
        return steps.take();
    }
    steps.show(*started->bootFilesScreen());
    fetchBootFiles(started, order, steps);
    return steps.take();
}

void HomeRuns::fetchBootFiles(const std::shared_ptr<OperationRun>& run, const Order& order, Steps& steps) {
    const std::weak_ptr<const void> alive = work.owner();
    const std::weak_ptr<OperationRun> sender = run;
    std::function<VentoyAcquisitionResult()> job = [this, alive, sender, post = work.executor, acquireFiles = acquire,
                                                    kind = order.kind, version = order.bootFilesVersion,
                                                    named = order.downloadVersion, latch = run->latch()] {
        const VentoyAssetAcquirer::PhaseCallback onPhase = [this, alive, sender, post, kind,
                                                            named](const VentoyAcquisitionPhase& phase) {
            post([this, alive, sender, phase, kind, named] {
                const auto held = alive.lock();
                if (!held || !isCurrent(sender)) return;
                enter([&](const Context& context) { return bootFilesPhase(phase, kind, named, context); });
            });
        };
        return acquireFiles(version, onPhase, [latch] { return latch->isCancelled(); });
    };
    std::function<void(VentoyAcquisitionResult)> resume = [this, run, order](const VentoyAcquisitionResult& result) {
        enter([&](const Context& context) {
            Steps came(*this, context);
            bootFilesCame(run, order, result, came);
            return came.take();
        });
    };
    try {
        work.offMain(std::move(job), resume);
    } catch (const std::system_error&) {
        const VentoyAcquisitionResult noThread{VentoyAcquisitionResult::Failure{
            VentoyAcquisitionReason{VentoyAcquisitionReason::Download{}}, std::string(noWorkerThreadDetail)}};
        bootFilesCame(run, order, noThread, steps);
    }
}

void HomeRuns::bootFilesCame(const std::shared_ptr<OperationRun>& run, const Order& order,
                             const VentoyAcquisitionResult& result, Steps& steps) {
    if (run != currentRun) return;
    if (std::optional<OperationRun::Ended> ended = run->bootFilesCame()) {
        // Cancelled, or stopped for quitting, before anything was sent to the drive:
        // nothing to record.
        finish(*run, std::move(*ended), steps);
    } else if (const auto* acquired = std::get_if<VentoyAcquisitionResult::Acquired>(&result.value)) {
        sendCommand(run, order, acquired->set, steps);
    } else {
        const auto& failure = std::get<VentoyAcquisitionResult::Failure>(result.value);
        steps.push(RecordBootFilesFailure{order.kind, failure});
        endRun(run, steps, true);
    }
}

HomeRuns::Effects HomeRuns::bootFilesPhase(const VentoyAcquisitionPhase& phase, HomeOperationKind kind,
                                           const std::string& version, const Context& context) {
    Steps steps(*this, context);
    if (!isRunning(context.screen, kind)) return {};
    if (const auto shown = currentRun->bootFilesPhase(phase, kind, [&version] { return version; })) {
        steps.show(*shown);
    }
    return steps.take();
}

void HomeRuns::sendCommand(const std::shared_ptr<OperationRun>& run, const Order& order,
                           const std::optional<VentoyAssetSet>& bootFiles, Steps& steps) {
    std::optional<HelperCommand> command = order.command ? order.command(bootFiles) : std::nullopt;
    if (!command) {
        steps.show(HomeDriveState::Done{order.kind, HomeOperationOutcome::failed(std::string(cannotStartMessage))});
        endRun(run, steps, true);
        return;
    }
    Queued built{run, std::move(*command), order.disk};
    if (holder && holder->holdsDrive()) {
        // A run Cancel stopped may still be writing the drive: this one's helper is started
        // once that one has let go, and the progress says why nothing moves meanwhile.
        const auto shown = run->waitForDrive();
        queued = std::move(built);
        if (shown) steps.show(*shown);
        return;
    }
    dispatch(std::move(built), steps);
}

void HomeRuns::dispatch(Queued sent, Steps& steps) {
    const std::shared_ptr<OperationRun> run = sent.run;
    if (!run->kind()) return;
    const HomeOperationKind kind = *run->kind();
    const auto shown = run->commandSent(steps.facts().listingsInFlight >= 1);
    if (shown) steps.show(*shown);
    const std::weak_ptr<const void> alive = work.owner();
    const std::weak_ptr<OperationRun> sender = run;
    HelperProgressHandler onProgress = [this, alive, sender, post = work.executor, kind](const HelperProgress& report) {
        post([this, alive, sender, report, kind] {
            const auto held = alive.lock();
            if (!held || !isCurrent(sender)) return;
            enter([&](const Context& context) { return frame(report, kind, context); });
        });
    };
    HelperCancelCheck isCancelled = [latch = run->latch()] { return latch->isCancelled(); };
    work.runOperation(
        std::move(sent.command), std::move(onProgress), std::move(isCancelled),
        [this, run, disk = sent.disk](const HelperRunOutcome& outcome) {
            enter([&](const Context& context) {
                Steps answered(*this, context);
                helperAnswered(run, disk, outcome, answered);
                return answered.take();
            });
        },
        // Holds nothing of the model: a helper given up on may end long after it is gone.
        [this, alive, run, disk = sent.disk] {
            const auto held = alive.lock();
            if (!held) return;
            enter([&](const Context& context) {
                Steps ended(*this, context);
                helperEnded(run, disk, ended);
                return ended.take();
            });
        },
        measureImageToAdd);
    lookAtTheClock(run);
}

HomeRuns::Effects HomeRuns::frame(const HelperProgress& progress, HomeOperationKind kind, const Context& context) {
    if (!isRunning(context.screen, kind)) return {};
    Steps steps(*this, context);
    const auto shown = currentRun->frame(progress, kind, clock());
    if (shown) steps.show(*shown);
    return steps.take();
}

void HomeRuns::lookAtTheClock(const std::shared_ptr<OperationRun>& run) {
    const std::weak_ptr<const void> alive = work.owner();
    const std::weak_ptr<OperationRun> weakRun = run;
    work.postLater(lookInterval, [this, alive, weakRun] {
        const auto held = alive.lock();
        const auto looked = weakRun.lock();
        if (!held || !looked || looked != currentRun || !looked->isLive()) return;
        enter([&](const Context& context) {
            Steps steps(*this, context);
            look(looked, steps);
            return steps.take();
        });
        lookAtTheClock(looked);
    });
}

void HomeRuns::look(const std::shared_ptr<OperationRun>& run, Steps& steps) {
    const auto* onScreen = std::get_if<HomeDriveState::OperationRunning>(&steps.screen().value);
    if (onScreen == nullptr || onScreen->kind != run->kind()) return;
    if (const auto shown = run->look(clock(), *onScreen)) steps.show(*shown);
}

void HomeRuns::helperAnswered(const std::shared_ptr<OperationRun>& run, const HelperDiskRef& disk,
                              const HelperRunOutcome& outcome, Steps& steps) {
    if (!run->kind()) return;
    const HomeOperationKind kind = *run->kind();
    // The runner's word that it gave up on a stopped helper leaves the drive held, whether
    // Cancel or quitting stopped it; any other answer lets go of what the run held.
    const bool held = outcome.isNotAnswered() ? run->holdsDriveOnceGivenUp() : run->holdsDrive();
    if (!held) {
        // Another run has begun since, and this one did not hold the drive: its answer is not
        // shown.
        if (run != currentRun) return;
        OperationRun::Ended ended = run->answered(outcome);
        if (std::holds_alternative<OperationRun::ShowAnswer>(ended.verdict)) {
            steps.push(Record{kind, outcome});
            showAnswer(kind, disk, outcome, run->imageCompression(), steps);
        }
        const std::optional<std::string> helperEnded = ended.helperEnded;
        finish(*run, std::move(ended), steps);
        // Its helper ended part-way: the drive is read again, and what it may have left is said
        // of it from then on.
        if (helperEnded) steps.push(ReadDriveAgain{leftOn(disk, *helperEnded)});
        return;
    }
    OperationRun::Ended ended = run->answered(outcome);
    const OperationRun::Verdict left = ended.verdict;
    const std::optional<std::string> helperEndedAlready = ended.helperEnded;
    // Its waiters are told once the answer shows, last of the event's effects.
    finish(*run, std::move(ended), steps);
    if (run->isGivenUp() || helperEndedAlready) {
        // The runner stopped waiting, but the helper may still hold the drive: the window says
        // so, and reads the drive again once the helper has ended.
        if (steps.facts().selectedDisk == disk && (run == currentRun || !currentRun->ownsTheScreen())) {
            steps.push(Record{kind, outcome});
            showAnswer(kind, disk, outcome, run->imageCompression(), steps);
        }
        if (helperEndedAlready) {
            holdEnded(run, disk, OperationRun::ReadDriveAgain{*helperEndedAlready}, std::nullopt, steps);
        } else {
            holderGivenUp(steps);
        }
        return;
    }
    holdEnded(run, disk, left, outcome, steps);
}

void HomeRuns::showAnswer(HomeOperationKind kind, const HelperDiskRef& disk, const HelperRunOutcome& outcome,
                          ImageCompression compression, Steps& steps) {
    HomeDriveState screen = HomeDriveState::fromOperationResult(kind, outcome);
    const HelperResult* answer = outcome.answer();
    const auto* operation = answer != nullptr ? std::get_if<HelperResult::DriveOperation>(&answer->value) : nullptr;
    const std::optional<std::string> left =
        operation != nullptr ? failedPartWayNotice(operation->report, compression) : std::nullopt;
    // An answer of the drive replaces what the write before it left there.
    writeLeft = left ? std::optional(WriteLeft{disk, screen, RunNotice{RunNotice::About::stopLeft, *left}})
                     : std::nullopt;
    steps.show(std::move(screen));
}

RunNotice HomeRuns::leftOn(const HelperDiskRef& disk, const std::string& left) {
    RunNotice notice{RunNotice::About::stopLeft, left};
    writeLeft = WriteLeft{disk, std::nullopt, notice, true};
    return notice;
}

void HomeRuns::helperEnded(const std::shared_ptr<OperationRun>& run, const HelperDiskRef& disk, Steps& steps) {
    const std::optional<std::string> left = run->helperEnded();
    if (left) holdEnded(run, disk, OperationRun::ReadDriveAgain{*left}, std::nullopt, steps);
}

void HomeRuns::holdEnded(const std::shared_ptr<OperationRun>& stopped, const HelperDiskRef& disk,
                         const OperationRun::Verdict& left, const std::optional<HelperRunOutcome>& outcome,
                         Steps& steps) {
    // What the screen said of the hold gives way to what the stop left.
    steps.stopSayingTheHold();
    const auto* shown = std::get_if<OperationRun::ShowAnswer>(&left);
    // What the stop left is said of the drive it ran on, while that is the one selected. An
    // answer that is no stop of the helper's is recorded as it is, whatever shows.
    const bool ofTheDriveShown = steps.facts().selectedDisk == disk;
    if (shown != nullptr && outcome && ofTheDriveShown && stopped->kind()) {
        steps.push(Record{*stopped->kind(), *outcome});
    }
    // A stop that changed the drive replaces what a write before it left there.
    if (std::holds_alternative<OperationRun::ReadDriveAgain>(left) && writeLeft && writeLeft->disk == disk) {
        writeLeft.reset();
    }
    const std::shared_ptr<OperationRun> run = currentRun;
    if (run != stopped) {
        // A run begun meanwhile waited for the drive (or is still getting its boot files).
        OperationRun::EarlierLetGo next = run->earlierLetGo(left);
        if (next.ended) finish(*run, std::move(*next.ended), steps);
        if (next.screen) steps.show(std::move(*next.screen));
        if (next.send && queued && queued->run == run) dispatch(*std::exchange(queued, std::nullopt), steps);
        if (!next.sayWhatItLeft) return;
    }
    if (!ofTheDriveShown) return;
    if (shown != nullptr && outcome) {
        if (!stopped->kind()) return;
        if (run != stopped && run->ownsTheScreen()) {
            // A later run's failure is on screen: it stays, and what the answer says of the
            // drive is said under it.
            if (shown->left) steps.say(RunNotice{RunNotice::About::stopLeft, *shown->left});
            return;
        }
        showAnswer(*stopped->kind(), disk, *outcome, stopped->imageCompression(), steps);
        if (shown->notice) steps.say(RunNotice{RunNotice::About::stopLeft, *shown->notice});
        return;
    }
    if (std::holds_alternative<OperationRun::DriveUnchanged>(left)) {
        steps.say(unchangedNotice(disk));
    } else if (const auto* readAgain = std::get_if<OperationRun::ReadDriveAgain>(&left)) {
        // What the stop left is said of the drive from then on.
        RunNotice notice = leftOn(disk, readAgain->notice);
        if (run != stopped && run->failedBeforeSent()) {
            // A later run failed before it sent anything, and its failure is on screen: it
            // stays, and what the stop left is said under it.
            steps.say(std::move(notice));
        } else {
            // The stop changed the drive: it is read again, and its screen says what the stop
            // left.
            steps.push(ReadDriveAgain{std::move(notice)});
        }
    }
}

void HomeRuns::holderGivenUp(Steps& steps) {
    if (std::optional<OperationRun::Ended> ended = currentRun->earlierGivenUp()) {
        finish(*currentRun, std::move(*ended), steps);
    }
    const OperationRun* held = heldBy();
    if (const auto notice = held != nullptr ? held->holdNotice() : std::nullopt) steps.say(notice);
}

void HomeRuns::endRun(const std::shared_ptr<OperationRun>& run, Steps& steps, bool failed) {
    if (run != currentRun) return;
    finish(*run, failed ? run->failedBeforeSending() : run->end(), steps);
}

void HomeRuns::finish(const OperationRun& run, OperationRun::Ended ended, Steps& steps) {
    if (ended.screen) steps.show(std::move(*ended.screen));
    if (&run == currentRun.get() && !currentRun->isOutstanding()) {
        for (Waiter& waiter : std::exchange(afterCurrent, {})) awaitHolder(std::move(waiter), steps, false);
    }
    StopEnd how{StopEnd::Answered{}};
    if (ended.runnerGaveUp && run.kind()) {
        how.value = StopEnd::GaveUp{
            QuitQuestion::whileHeld(*run.kind(), steps.facts().deviceName, run.moment(), true, false)};
    }
    steps.tell(std::move(ended.waiters), std::move(how));
}

}  // namespace marlowick
