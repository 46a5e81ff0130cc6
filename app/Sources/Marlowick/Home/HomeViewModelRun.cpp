// The road every confirmed operation takes, with its run (OperationRun) holding where it
// is: acquire the boot files when the kind needs them, build the one command, wait while a
// stopped run's helper still holds the drive, run it off the main thread with its progress
// hopping back, and turn its answer into the next state and the diagnostics record; Cancel,
// whose run holds the drive until the stopped helper lets go of it, and the stop that
// quitting asks for.

#include <algorithm>
#include <chrono>
#include <system_error>

#include "Diagnostics/MarlowickLog.hpp"
#include "Home/HomeViewModel.hpp"
#include "Image/ImageCompression.hpp"

namespace marlowick {
namespace {

constexpr std::string_view noDriveMessage = "No drive connected.";
constexpr std::string_view cannotStartMessage = "Couldn't start the operation.";
constexpr std::string_view downloadFailedMessage =
    "Couldn't download the Ventoy boot files. Check your internet connection and try again.";
constexpr std::string_view unverifiedAssetsMessage = "The Ventoy boot files couldn't be verified. Please try again.";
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

// The drive's sectors, on which "Automatic" finds the data volume's cluster size.
DataVolumePlan::Drive dataVolumeDrive(const HelperDiskRef& disk) { return {disk.sectorSize, disk.sectorCount}; }

bool isRunning(const HomeDriveState& state, HomeOperationKind kind) {
    const auto* running = std::get_if<HomeDriveState::OperationRunning>(&state.value);
    return running != nullptr && running->kind == kind;
}

}  // namespace

HomeViewModel::RunFacts HomeViewModel::runFacts() const {
    return RunFacts{runValue.get(), runValue->outline(), isDriveHeldByStop()};
}

void HomeViewModel::publishRun(const RunFacts& before) {
    const RunFacts now = runFacts();
    if (now.held != before.held) observerList.notify(Property::driveHeldByStop);
    if (now.run != before.run || now.outline.live != before.outline.live) observerList.notify(Property::operationTask);
    if (now.outline.screenBefore != before.outline.screenBefore) observerList.notify(Property::stateBeforeOperation);
    if (now.outline.moment != before.outline.moment) observerList.notify(Property::runMoment);
    if (now.outline.stopping != before.outline.stopping) observerList.notify(Property::operationStopping);
    if (now.outline.asking != before.outline.asking) observerList.notify(Property::stopQuestion);
}

bool HomeViewModel::isCurrentRun(const std::weak_ptr<OperationRun>& sender) const {
    // A run that was replaced is either gone or no longer the current one.
    return sender.lock() == runValue;
}

void HomeViewModel::forgetStateBeforeOperation() {
    const RunFacts before = runFacts();
    runValue->forgetScreenBefore();
    publishRun(before);
}

void HomeViewModel::run(HomeOperationKind kind, std::optional<std::filesystem::path> pickedFile,
                        std::optional<HelperVentoyLayout> layout) {
    if (!drives.disk()) {
        setState(HomeDriveState::Done{kind, HomeOperationOutcome::failed(std::string(noDriveMessage))});
        return;
    }
    const RunFacts before = runFacts();
    const std::optional<std::string> fileName =
        pickedFile ? std::optional<std::string>(pickedFile->filename().string()) : std::nullopt;
    const RunWork moves{
        .readsBack = kind != HomeOperationKind::addImage || verifyCopiedImagesValue,
        .writeCountsImageBytes = !fileName || ImageCompressionNames::detect(*fileName) != ImageCompression::gzip};
    auto started = std::make_shared<OperationRun>(kind, stateValue, fileName, moves);
    // A run still out (cancelled) is no longer the one a stop waits for; this one is. The
    // run that holds the drive, if any, is kept: this one waits for it.
    started->takeWaitersOf(*runValue);
    started->beginWhileHeldBy(runValue->holdsDrive() ? std::shared_ptr<const OperationRun>(runValue)
                                                     : runValue->earlierHolder());
    runValue = started;
    publishRun(before);
    const HelperDiskRef disk = *drives.disk();

    if (!needsVentoyAssets(kind)) {
        sendCommand(started, kind, disk, pickedFile, layout, std::nullopt);
        return;
    }
    setState(*started->bootFilesScreen());
    const std::optional<std::string> version =
        kind == HomeOperationKind::update ? std::nullopt
                                          : std::optional<std::string>(advancedOptionsValue.selectedVentoyVersion);
    std::weak_ptr<HomeViewModel> weakSelf = shared_from_this();
    std::weak_ptr<OperationRun> sender = started;
    std::function<VentoyAcquisitionResult()> job = [acquire = acquireAssets, version, weakSelf, sender,
                                                    post = work.executor, kind, latch = started->latch()] {
        const VentoyAssetAcquirer::PhaseCallback onPhase = [weakSelf, sender, post,
                                                            kind](const VentoyAcquisitionPhase& phase) {
            post([weakSelf, sender, phase, kind] {
                const auto self = weakSelf.lock();
                if (self && self->isCurrentRun(sender)) self->applyAcquisitionPhase(phase, kind);
            });
        };
        return acquire(version, onPhase, [latch] { return latch->isCancelled(); });
    };
    auto self = shared_from_this();
    std::function<void(VentoyAcquisitionResult)> resume = [self, run = started, kind, disk, pickedFile,
                                                           layout](const VentoyAcquisitionResult& result) {
        if (run != self->runValue) return;
        if (!run->isLive() || run->isStopping()) {
            // Cancelled, or stopped for quitting, before anything was sent to the drive:
            // nothing to record.
            self->endRun(run);
        } else if (const auto* acquired = std::get_if<VentoyAcquisitionResult::Acquired>(&result.value)) {
            const HelperAssetRefSet assets(acquired->set, self->catalog->signedRegistry());
            self->sendCommand(run, kind, disk, pickedFile, layout, assets);
        } else {
            self->finishAcquisition(kind, result);
            self->endRun(run, true);
        }
    };
    try {
        work.offMain(std::move(job), resume);
    } catch (const std::system_error&) {
        resume(VentoyAcquisitionResult{VentoyAcquisitionResult::Failure{
            VentoyAcquisitionReason{VentoyAcquisitionReason::Download{}}, std::string(noWorkerThreadDetail)}});
    }
}

void HomeViewModel::finishAcquisition(HomeOperationKind kind, const VentoyAcquisitionResult& result) {
    const auto& failure = std::get<VentoyAcquisitionResult::Failure>(result.value);
    const std::string reason = render(failure.reason);
    MarlowickLog::assetFailure(reason, failure.detail);
    setLastDiagnostics(DiagnosticReport{diagnosticEnvironment(), std::string(diagnosticName(kind)), "failed",
                                        driveSummary(),
                                        {"asset acquisition failed: " + reason + " \u2014 " + failure.detail}});
    const bool download = std::holds_alternative<VentoyAcquisitionReason::Download>(failure.reason.value);
    setState(HomeDriveState::Done{
        kind, HomeOperationOutcome::failed(std::string(download ? downloadFailedMessage : unverifiedAssetsMessage))});
}

void HomeViewModel::sendCommand(const std::shared_ptr<OperationRun>& run, HomeOperationKind kind,
                                const HelperDiskRef& disk, const std::optional<std::filesystem::path>& pickedFile,
                                const std::optional<HelperVentoyLayout>& layout,
                                const std::optional<HelperAssetRefSet>& assets) {
    const AdvancedInstallOptions options = advancedOptionsValue;
    std::optional<HelperCommand> command;
    switch (kind) {
        case HomeOperationKind::prepare:
        case HomeOperationKind::reinstall:
            // Without a disk signature the engine makes its own.
            if (assets) {
                command = HelperCommand{HelperCommand::Prepare{
                    disk, *assets, options.helperInstallOptions(*catalog->catalog(), dataVolumeDrive(disk)),
                    std::nullopt}};
            }
            break;
        case HomeOperationKind::update:
            if (assets) command = HelperCommand{HelperCommand::Update{disk, *assets}};
            break;
        case HomeOperationKind::removeVentoy:
            command = HelperCommand{HelperCommand::RemoveVentoy{disk, options.helperRemoveOptions(dataVolumeDrive(disk))}};
            break;
        case HomeOperationKind::addImage:
            if (pickedFile && layout) {
                // Its size is read off the main thread, as the command goes out.
                command = HelperCommand{HelperCommand::AddImage{disk, *layout, pickedFile->filename().string(), 0,
                                                                pickedFile->string(), verifyCopiedImagesValue}};
            }
            break;
        case HomeOperationKind::writeRawImage:
            if (pickedFile) command = HelperCommand{HelperCommand::WriteRawImage{disk, pickedFile->string(), true}};
            break;
    }
    if (!command) {
        setState(HomeDriveState::Done{kind, HomeOperationOutcome::failed(std::string(cannotStartMessage))});
        endRun(run, true);
        return;
    }
    OperationRun::Queued built{std::move(*command), disk};
    if (run->earlierHolder()) {
        // A run Cancel stopped may still be writing the drive: this one's helper is started
        // once that one has let go, and the progress says why nothing moves meanwhile.
        const RunFacts before = runFacts();
        const auto shown = run->waitForDrive(std::move(built));
        publishRun(before);
        if (shown) setState(*shown);
        return;
    }
    dispatch(run, std::move(built));
}

void HomeViewModel::dispatch(const std::shared_ptr<OperationRun>& run, OperationRun::Queued queued) {
    if (!run->kind()) return;
    const HomeOperationKind kind = *run->kind();
    const RunFacts before = runFacts();
    const auto shown = run->commandSent(images.helperListingsInFlight() >= 1);
    publishRun(before);
    if (shown) setState(*shown);
    std::weak_ptr<HomeViewModel> weakSelf = shared_from_this();
    std::weak_ptr<OperationRun> sender = run;
    HelperProgressHandler onProgress = [weakSelf, sender, post = work.executor, kind](const HelperProgress& progress) {
        post([weakSelf, sender, progress, kind] {
            const auto self = weakSelf.lock();
            if (self && self->isCurrentRun(sender)) self->applyEngineProgress(progress, kind);
        });
    };
    HelperCancelCheck isCancelled = [latch = run->latch()] { return latch->isCancelled(); };
    auto self = shared_from_this();
    work.runOperation(
        std::move(queued.command), std::move(onProgress), std::move(isCancelled),
        [self, run, kind, disk = queued.disk](const HelperRunOutcome& outcome) {
            self->helperAnswered(run, kind, disk, outcome);
        },
        [weakSelf, run, disk = queued.disk] {
            if (const auto model = weakSelf.lock()) model->helperEnded(run, disk);
        },
        measureImageToAdd);
    lookAtTheClock(run);
}

void HomeViewModel::lookAtTheClock(const std::shared_ptr<OperationRun>& run) {
    std::weak_ptr<HomeViewModel> weakSelf = shared_from_this();
    std::weak_ptr<OperationRun> weakRun = run;
    work.postLater(lookInterval, [weakSelf, weakRun] {
        const auto self = weakSelf.lock();
        const auto looked = weakRun.lock();
        if (!self || !looked || looked != self->runValue || !looked->isLive()) return;
        const auto* onScreen = std::get_if<HomeDriveState::OperationRunning>(&self->stateValue.value);
        if (onScreen != nullptr && onScreen->kind == looked->kind()) {
            if (const auto shown = looked->look(self->clock(), *onScreen)) self->setState(*shown);
        }
        self->lookAtTheClock(looked);
    });
}

void HomeViewModel::helperAnswered(const std::shared_ptr<OperationRun>& run, HomeOperationKind kind,
                                   const HelperDiskRef& disk, const HelperRunOutcome& result) {
    const bool held = run->holdsDrive();
    if (!held) {
        // Another run has begun since, and this one did not hold the drive: its answer is not
        // shown.
        if (run != runValue) return;
        const RunFacts before = runFacts();
        OperationRun::Ended ended = run->answered(result);
        if (std::holds_alternative<OperationRun::ShowAnswer>(ended.verdict)) {
            recordDiagnostics(kind, result);
            setState(HomeDriveState::fromOperationResult(kind, result));
        }
        finishRun(before, std::move(ended));
        return;
    }
    const RunFacts before = runFacts();
    OperationRun::Ended ended = run->answered(result);
    const OperationRun::Verdict left = ended.verdict;
    const bool givenUp = run->holdsDrive();
    finishRun(before, std::move(ended));
    if (givenUp) {
        // The runner stopped waiting, but the helper may still hold the drive: the window says
        // so, and reads the drive again once the helper has ended.
        if (drives.disk() == disk && (run == runValue || (!runValue->isLive() && !runValue->failedBeforeSent()))) {
            recordDiagnostics(kind, result);
            setState(HomeDriveState::fromOperationResult(kind, result));
        }
        holderGivenUp();
        return;
    }
    holdEnded(run, disk, left, result);
}

void HomeViewModel::helperEnded(const std::shared_ptr<OperationRun>& run, const HelperDiskRef& disk) {
    const RunFacts before = runFacts();
    const std::optional<std::string> left = run->helperEnded();
    publishRun(before);
    if (!left) return;
    holdEnded(run, disk, OperationRun::ReadDriveAgain{*left}, std::nullopt);
}

void HomeViewModel::holdEnded(const std::shared_ptr<OperationRun>& holder, const HelperDiskRef& disk,
                              const OperationRun::Verdict& left, const std::optional<HelperRunOutcome>& result) {
    // What the screen said of the hold gives way to what the stop left.
    if (runNoticeValue && runNoticeValue->speaksOfTheHold()) setRunNotice(std::nullopt);
    // A run cancelled while it waited for the drive ends now, having sent nothing.
    if (runValue != holder && runValue->phase() == OperationRun::Phase::cancelled &&
        runValue->moment() == RunMoment::waitingForDrive) {
        endRun(runValue);
    }
    if (runValue != holder && runValue->isLive()) {
        // A run waits for the drive (or is still getting its boot files): it learns what the
        // stop left, and goes on.
        if (const auto* readAgain = std::get_if<OperationRun::ReadDriveAgain>(&left)) {
            runValue->driveLeftBy(readAgain->notice);
        }
        if (runValue->phase() == OperationRun::Phase::waitingForDrive ||
            runValue->phase() == OperationRun::Phase::stopAsked) {
            driveFree();
        }
        return;
    }
    // What the stop left is said of the drive it ran on, while that is the one selected.
    if (drives.disk() != disk) return;
    if (std::holds_alternative<OperationRun::ShowAnswer>(left) && result) {
        if (holder->kind()) {
            recordDiagnostics(*holder->kind(), *result);
            setState(HomeDriveState::fromOperationResult(*holder->kind(), *result));
        }
        return;
    }
    if (runValue != holder && runValue->failedBeforeSent()) {
        // A later run failed before it sent anything, and its failure is on screen: it stays,
        // and what the stop left is said under it.
        if (const auto* readAgain = std::get_if<OperationRun::ReadDriveAgain>(&left)) {
            setRunNotice(RunNotice{RunNotice::About::stopLeft, readAgain->notice});
        } else if (std::holds_alternative<OperationRun::DriveUnchanged>(left)) {
            setRunNotice(RunNotice{RunNotice::About::driveUnchanged, std::string(driveUnchangedMessage)});
        }
        return;
    }
    if (std::holds_alternative<OperationRun::DriveUnchanged>(left)) {
        setRunNotice(RunNotice{RunNotice::About::driveUnchanged, std::string(driveUnchangedMessage)});
    } else if (const auto* readAgain = std::get_if<OperationRun::ReadDriveAgain>(&left)) {
        // The stop changed the drive: it is read again, and its screen says what the stop left.
        if (detectTask) detectTask->cancel();
        auto task = std::make_shared<ModelTask>();
        observerList.assign(detectTask, task, Property::detectTask);
        std::weak_ptr<HomeViewModel> weakSelf = shared_from_this();
        performDetect(task, [weakSelf, notice = readAgain->notice] {
            if (const auto self = weakSelf.lock()) self->setRunNotice(RunNotice{RunNotice::About::stopLeft, notice});
        });
    }
}

void HomeViewModel::driveFree() {
    const std::shared_ptr<OperationRun> run = runValue;
    if (run->phase() != OperationRun::Phase::waitingForDrive) {
        // Stopped while it waited: it ends without having sent anything.
        if (run->phase() == OperationRun::Phase::stopAsked && run->moment() == RunMoment::waitingForDrive) endRun(run);
        return;
    }
    if (std::optional<OperationRun::Queued> queued = run->takeQueued()) dispatch(run, std::move(*queued));
}

void HomeViewModel::holderGivenUp() {
    const std::shared_ptr<OperationRun> run = runValue;
    if (run->phase() == OperationRun::Phase::waitingForDrive && run->kind()) {
        // The wait ends with the runner's: this run's command is never sent, and its screen
        // says so.
        setState(HomeDriveState::Done{*run->kind(), HomeOperationOutcome::failed(notStartedWhileHeld(*run->kind()))});
        endRun(run, true);
    } else if ((run->phase() == OperationRun::Phase::stopAsked || run->phase() == OperationRun::Phase::cancelled) &&
               run->moment() == RunMoment::waitingForDrive) {
        // Stopped or cancelled while it waited: it ends, having sent nothing.
        endRun(run);
    }
    if (const auto notice = holdNotice()) setRunNotice(notice);
}

std::optional<RunNotice> HomeViewModel::holdNotice() const {
    const OperationRun* holder = runValue->heldBy();
    if (holder == nullptr || !holder->kind()) return std::nullopt;
    if (holder->phase() == OperationRun::Phase::givenUp) {
        return RunNotice{RunNotice::About::helperGivenUp, givenUpHoldNotice()};
    }
    return RunNotice{RunNotice::About::stopUnderWay, stoppingNotice(*holder->kind(), holder->moment())};
}

void HomeViewModel::endRun(const std::shared_ptr<OperationRun>& run, bool failed) {
    if (run != runValue) return;
    const RunFacts before = runFacts();
    finishRun(before, failed ? run->failedBeforeSending() : run->end());
}

void HomeViewModel::finishRun(const RunFacts& before, OperationRun::Ended ended) {
    publishRun(before);
    if (ended.putBack) setState(std::move(*ended.putBack));
    for (const OperationRun::Waiter& waiter : ended.waiters) waiter();
}

void HomeViewModel::requestCancel() {
    const RunFacts before = runFacts();
    const bool asks = runValue->askToStop();
    publishRun(before);
    if (!asks) cancelOperation();
}

std::optional<StopQuestion> HomeViewModel::stopQuestion() const {
    if (!runValue->isAsking() || !runValue->kind()) return std::nullopt;
    return StopQuestion::about(*runValue->kind(), deviceName(), runValue->moment());
}

void HomeViewModel::keepRunning() {
    const RunFacts before = runFacts();
    runValue->keepRunning();
    publishRun(before);
}

void HomeViewModel::cancelOperation() {
    const RunFacts before = runFacts();
    OperationRun::CancelShows shows = runValue->cancel(stateValue);
    publishRun(before);
    if (!shows.putBack) return;
    setState(std::move(*shows.putBack));
    // While a stopped helper holds the drive (this run's, or the one this run waited for),
    // the screen put back says so; else what Cancel left.
    if (const auto held = holdNotice()) {
        setRunNotice(held);
    } else if (shows.notice) {
        setRunNotice(RunNotice{RunNotice::About::driveUnchanged, std::move(*shows.notice)});
    }
}

std::optional<QuitQuestion> HomeViewModel::quitQuestion() const {
    // A run begun while a stopped helper holds the drive has sent it nothing: the question
    // speaks of that helper. With no run going, quitting asks nothing; it waits for the helper.
    const OperationRun* holder = runValue->heldBy();
    if (holder != nullptr && holder != runValue.get() && runValue->isLive() && holder->kind()) {
        return QuitQuestion::whileHeld(*holder->kind(), deviceName(), holder->moment(),
                                       holder->phase() == OperationRun::Phase::givenUp, true);
    }
    const auto* running = std::get_if<HomeDriveState::OperationRunning>(&stateValue.value);
    if (!runValue->isLive() || running == nullptr) return std::nullopt;
    return QuitQuestion::about(running->kind, deviceName(), runValue->moment());
}

void HomeViewModel::awaitHolder(std::function<void()> stopped) {
    const OperationRun* holder = runValue->heldBy();
    if (holder == nullptr || !holder->isOutstanding() || !holder->kind()) {
        if (stopped) stopped();
        return;
    }
    setRunNotice(RunNotice{RunNotice::About::quitWaiting,
                           QuitQuestion::whileHeld(*holder->kind(), deviceName(), holder->moment(), false, false)
                               .waiting});
    // Only this model's runs hold the drive: the holder is the current run or the one it kept.
    const std::shared_ptr<OperationRun> held =
        holder == runValue.get() ? runValue : std::const_pointer_cast<OperationRun>(runValue->earlierHolder());
    held->awaitEnd(std::move(stopped));
}

void HomeViewModel::stopOperation(std::function<void()> stopped) {
    const OperationRun* holder = runValue->heldBy();
    if (holder != nullptr && holder != runValue.get() && !runValue->isLive()) {
        // The current run has ended or was cancelled, but a stopped helper still holds the
        // drive: the stop waits for its answer, and the screen says so.
        awaitHolder(std::move(stopped));
        return;
    }
    if (holder != nullptr && holder != runValue.get()) {
        // A run began while a stopped helper held the drive and has sent nothing: it is
        // stopped, and then the stop waits for that helper too.
        std::weak_ptr<HomeViewModel> weakSelf = shared_from_this();
        stopped = [weakSelf, stopped = std::move(stopped)]() mutable {
            if (const auto self = weakSelf.lock()) {
                self->awaitHolder(std::move(stopped));
            } else if (stopped) {
                stopped();
            }
        };
    }
    const std::optional<HomeOperationKind> kind = runValue->kind();
    const std::string waiting =
        kind ? QuitQuestion::about(*kind, deviceName(), runValue->moment()).waiting : std::string();
    const RunFacts before = runFacts();
    OperationRun::StopShows shows = runValue->stop(std::move(stopped), waiting, stateValue);
    publishRun(before);
    // Cancelled already, the run is only waited for: its progress shows again, saying so,
    // in place of the screen Cancel put back, which comes back with the run's answer.
    if (shows.screen) setState(*shows.screen);
    for (const OperationRun::Waiter& waiter : shows.toldNow) waiter();
    // A run that waits for a helper the runner gave up on would wait for its end: it ends now.
    if (holder != nullptr && !holder->isOutstanding() && runValue->phase() == OperationRun::Phase::stopAsked &&
        runValue->moment() == RunMoment::waitingForDrive) {
        endRun(runValue);
    }
}

std::string HomeViewModel::downloadVersion(HomeOperationKind kind) const {
    const bool chosen = kind == HomeOperationKind::prepare || kind == HomeOperationKind::reinstall ||
                        kind == HomeOperationKind::removeVentoy;
    return catalog->catalog()
        ->manifest(chosen ? std::optional<std::string>(advancedOptionsValue.selectedVentoyVersion) : std::nullopt)
        .version();
}

void HomeViewModel::applyAcquisitionPhase(const VentoyAcquisitionPhase& phase, HomeOperationKind kind) {
    if (!isRunning(stateValue, kind)) return;
    const auto shown = runValue->bootFilesPhase(phase, kind, [this, kind] { return downloadVersion(kind); });
    if (shown) setState(*shown);
}

void HomeViewModel::applyEngineProgress(const HelperProgress& progress, HomeOperationKind kind) {
    if (!isRunning(stateValue, kind)) return;
    const RunFacts before = runFacts();
    const auto shown = runValue->frame(progress, kind, clock());
    publishRun(before);
    if (shown) setState(*shown);
}

}  // namespace marlowick
