// The road every confirmed operation takes, with its run (OperationRun) holding where it
// is: acquire the boot files when the kind needs them, build the one command, wait while a
// stopped run's helper still holds the drive, run it off the main thread with its progress
// hopping back, and turn its answer into the next state and the diagnostics record; Cancel,
// which holds the drive until the stopped helper answers, and the stop that quitting asks for.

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

std::int64_t sizeOrZero(const std::filesystem::path& file) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

// The drive's sectors, on which "Automatic" finds the data volume's cluster size.
DataVolumePlan::Drive dataVolumeDrive(const HelperDiskRef& disk) { return {disk.sectorSize, disk.sectorCount}; }

bool isRunning(const HomeDriveState& state, HomeOperationKind kind) {
    const auto* running = std::get_if<HomeDriveState::OperationRunning>(&state.value);
    return running != nullptr && running->kind == kind;
}

}  // namespace

HomeViewModel::RunFacts HomeViewModel::runFacts() const { return RunFacts{runValue.get(), runValue->outline()}; }

void HomeViewModel::publishRun(const RunFacts& before) {
    const RunFacts now = runFacts();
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
    // A run still out (cancelled) is no longer the one a stop waits for; this one is.
    started->takeWaitersOf(*runValue);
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
            self->endRun(run);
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
                command = HelperCommand{HelperCommand::AddImage{disk, *layout, pickedFile->filename().string(),
                                                                sizeOrZero(*pickedFile), pickedFile->string(),
                                                                verifyCopiedImagesValue}};
            }
            break;
        case HomeOperationKind::writeRawImage:
            if (pickedFile) command = HelperCommand{HelperCommand::WriteRawImage{disk, pickedFile->string(), true}};
            break;
    }
    if (!command) {
        setState(HomeDriveState::Done{kind, HomeOperationOutcome::failed(std::string(cannotStartMessage))});
        endRun(run);
        return;
    }
    WaitingCommand built{run, kind, disk, std::move(*command)};
    if (heldBy && heldBy != run) {
        // A run Cancel stopped may still be writing the drive: this one's helper is started
        // once that one has answered, and the progress says why nothing moves meanwhile.
        const RunFacts before = runFacts();
        const auto shown = run->waitForDrive();
        publishRun(before);
        if (shown) setState(*shown);
        waitingCommand = std::move(built);
        return;
    }
    dispatch(std::move(built));
}

void HomeViewModel::dispatch(WaitingCommand waiting) {
    const std::shared_ptr<OperationRun>& run = waiting.run;
    const HomeOperationKind kind = waiting.kind;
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
    work.runCommand(std::move(waiting.command), std::move(onProgress), std::move(isCancelled),
                    [self, run, kind, disk = waiting.disk](const HelperResult& result) {
                        self->helperAnswered(run, kind, disk, result);
                    });
    lookAtTheClock(run);
}

void HomeViewModel::lookAtTheClock(const std::shared_ptr<OperationRun>& run) {
    std::weak_ptr<HomeViewModel> weakSelf = shared_from_this();
    std::weak_ptr<OperationRun> weakRun = run;
    postLater(lookInterval, [weakSelf, weakRun] {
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
                                   const HelperDiskRef& disk, const HelperResult& result) {
    const bool current = run == runValue;
    const bool held = run == heldBy;
    // Another run has begun since, and this one no longer holds the drive: its answer is not
    // shown.
    if (!current && !held) return;
    // The stop is no longer under way: the drive is free, and what the screen said of the
    // stop gives way to what it left.
    bool stopSaid = false;
    if (held) {
        stopSaid = cancelNoticeValue == stoppingNoticeOfHeld();
        if (stopSaid) setCancelNotice(std::nullopt);
        setHeldBy(nullptr);
    }
    const RunFacts before = runFacts();
    OperationRun::Ended ended = run->answered(result);
    const OperationRun::Verdict left = ended.verdict;
    // What Cancel left is said of the drive the run ran on, under the screen Cancel put
    // back: not once another drive has been selected, nor, once a later run has begun, unless
    // that screen is still the one shown (the later run was cancelled before it sent anything).
    if (ended.afterCancel && (drives.disk() != disk || (!current && !stopSaid))) {
        ended.verdict = OperationRun::KeepScreen{};
    }
    if (std::holds_alternative<OperationRun::ShowAnswer>(ended.verdict)) {
        recordDiagnostics(kind, result);
        setState(HomeDriveState::fromOperationResult(kind, result));
    } else if (std::holds_alternative<OperationRun::DriveUnchanged>(ended.verdict)) {
        setCancelNotice(std::string(driveUnchangedMessage));
    } else if (const auto* readAgain = std::get_if<OperationRun::ReadDriveAgain>(&ended.verdict)) {
        // The stop changed the drive: it is read again, and its screen says what the stop left.
        if (detectTask) detectTask->cancel();
        auto task = std::make_shared<ModelTask>();
        observerList.assign(detectTask, task, Property::detectTask);
        std::weak_ptr<HomeViewModel> weakSelf = shared_from_this();
        performDetect(task, [weakSelf, notice = readAgain->notice] {
            if (const auto self = weakSelf.lock()) self->setCancelNotice(notice);
        });
    }
    finishRun(before, std::move(ended));
    if (held && waitingCommand) driveFree(*std::exchange(waitingCommand, std::nullopt), result, left);
}

void HomeViewModel::driveFree(WaitingCommand waiting, const HelperResult& result, const OperationRun::Verdict& left) {
    const std::shared_ptr<OperationRun> run = waiting.run;
    if (run != runValue) return;
    if (run->phase() != OperationRun::Phase::waitingForDrive) {
        // Cancelled or stopped while it waited: it ends without having sent anything.
        endRun(run);
        return;
    }
    if (HomeDriveState::leftHelperUnanswered(result)) {
        // The stopped helper was given up on and may still hold the drive: this run's helper
        // is not set against it. The screen says what the deadline's answer says.
        recordDiagnostics(waiting.kind, result);
        setState(HomeDriveState::fromOperationResult(waiting.kind, result));
        endRun(run);
        return;
    }
    if (const auto* readAgain = std::get_if<OperationRun::ReadDriveAgain>(&left)) run->driveLeftBy(readAgain->notice);
    dispatch(std::move(waiting));
}

std::string HomeViewModel::stoppingNoticeOfHeld() const {
    if (!heldBy || !heldBy->kind()) return {};
    return stoppingNotice(*heldBy->kind(), heldBy->moment());
}

void HomeViewModel::endRun(const std::shared_ptr<OperationRun>& run) {
    if (run != runValue) return;
    const RunFacts before = runFacts();
    finishRun(before, run->end());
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
    // Stopped after its command went out, its helper may hold the drive until it answers.
    const RunMoment moment = runValue->moment();
    if (runValue->phase() == OperationRun::Phase::cancelled && moment != RunMoment::acquiringBootFiles &&
        moment != RunMoment::waitingForDrive) {
        setHeldBy(runValue);
    }
    publishRun(before);
    if (!shows.putBack) return;
    setState(std::move(*shows.putBack));
    // While a stopped helper holds the drive (this run's, or the one this run waited for),
    // the screen put back says so; else what Cancel left.
    if (heldBy) {
        setCancelNotice(stoppingNoticeOfHeld());
    } else if (shows.notice) {
        setCancelNotice(std::move(shows.notice));
    }
}

std::optional<QuitQuestion> HomeViewModel::quitQuestion() const {
    const auto* running = std::get_if<HomeDriveState::OperationRunning>(&stateValue.value);
    if (!runValue->isLive() || running == nullptr) return std::nullopt;
    return QuitQuestion::about(running->kind, deviceName(), runValue->moment());
}

void HomeViewModel::stopOperation(std::function<void()> stopped) {
    if (!runValue->isOutstanding() && heldBy) {
        // The current run has ended, but one Cancel stopped before it still holds the drive:
        // the stop waits for its answer, and the screen says so.
        heldBy->awaitEnd(std::move(stopped));
        setCancelNotice(QuitQuestion::about(*heldBy->kind(), deviceName(), heldBy->moment()).waiting);
        return;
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
