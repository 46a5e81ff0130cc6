// How a click becomes a run: the primary action of each drive state, the Drive menu, the
// confirmation sheet with its last check of the target drive, and adding an image (not
// while a stop holds the drive: the image would go by a layout the stop may have changed).

#include <atomic>
#include <system_error>

#include "Diagnostics/MarlowickLog.hpp"
#include "Home/HomeViewModel.hpp"

namespace marlowick {
// Each drive state's main button leads to its own step; states with no branch here, such as
// NoDrive, Detecting or OperationRunning, make the button do nothing, and Done acts only while
// reading the drive is offered.
void HomeViewModel::primaryAction() {
    std::visit(
        [this](const auto& current) {
            using Current = std::decay_t<decltype(current)>;
            // An unreadable drive is offered the same first install as a blank one.
            if constexpr (std::is_same_v<Current, HomeDriveState::Prepare> ||
                          std::is_same_v<Current, HomeDriveState::Unreadable>) {
                requestOperation(HomeOperationKind::prepare);
            } else if constexpr (std::is_same_v<Current, HomeDriveState::VentoyReady>) {
                requestOperation(HomeOperationKind::addImage);
            } else if constexpr (std::is_same_v<Current, HomeDriveState::Incompatible>) {
                requestOperation(HomeOperationKind::reinstall);
            } else if constexpr (std::is_same_v<Current, HomeDriveState::Error>) {
                detect();
            } else if constexpr (std::is_same_v<Current, HomeDriveState::Done>) {
                if (isOffered(DriveAction::readDrive)) apply(runs.back(context()));
            }
        },
        stateValue.value);
}

// Detects the drive afresh and opens the image picker once that detect, with its image listing,
// has finished on a VentoyReady drive; only the addImage offer gates it, not readDrive as in
// detect().
void HomeViewModel::addAnother() {
    if (!isOffered(DriveAction::addImage)) return;
    forgetStateBeforeOperation();
    // The earlier detect's callback checks its task's cancellation, so its late answer is dropped
    // rather than overwriting this one.
    if (detectTask) detectTask->cancel();
    auto task = std::make_shared<ModelTask>();
    observerList.assign(detectTask, task, Property::detectTask);
    std::weak_ptr<HomeViewModel> weakSelf = shared_from_this();
    // Holds the model weakly, so a detect that ends after the model is gone does nothing.
    performDetect(task, [weakSelf] {
        const auto self = weakSelf.lock();
        if (self && self->stateValue.is<HomeDriveState::VentoyReady>()) self->beginAddImage();
    });
}

// The same set that enables the menu items gates a command, so one sent while its item is disabled
// is ignored.
void HomeViewModel::invokeDriveMenuCommand(DriveMenuCommand command) {
    if (!enabledDriveMenuCommands().contains(command)) return;
    switch (command) {
        case DriveMenuCommand::prepare: requestOperation(HomeOperationKind::prepare); break;
        case DriveMenuCommand::update: requestOperation(HomeOperationKind::update); break;
        case DriveMenuCommand::reinstall: requestOperation(HomeOperationKind::reinstall); break;
        case DriveMenuCommand::removeVentoy: requestOperation(HomeOperationKind::removeVentoy); break;
        case DriveMenuCommand::writeRawImage: requestOperation(HomeOperationKind::writeRawImage); break;
        // Eject skips the confirmation sheet and goes straight to its own checks.
        case DriveMenuCommand::eject: ejectDrive(); break;
    }
}

// A second request is dropped while one waits for confirmation, runs, or the drive is being
// ejected.
void HomeViewModel::requestOperation(HomeOperationKind kind) {
    if (pendingOperationValue || stateValue.is<HomeDriveState::OperationRunning>() || drives.isEjecting()) return;
    const std::optional<DiagnosticReport::DriveSummary> drive = driveSummary();
    MarlowickLog::operationRequested(diagnosticName(kind), drive ? drive->bsdName : "?");
    switch (kind) {
        // These two first ask for a file; their pending step is set only after the file is picked.
        case HomeOperationKind::addImage: beginAddImage(); return;
        case HomeOperationKind::writeRawImage: beginWriteRawImage(); return;
        case HomeOperationKind::prepare:
        case HomeOperationKind::reinstall:
        // Install-type runs start from this drive's default options, replacing any left by an
        // earlier request; an update keeps them.
        case HomeOperationKind::removeVentoy: setAdvancedOptions(defaultAdvancedOptions(kind)); break;
        case HomeOperationKind::update: break;
    }
    setPendingOperation(kind);
}

AdvancedInstallOptions HomeViewModel::defaultAdvancedOptions(HomeOperationKind kind) const {
    const std::optional<HelperDiskRef>& disk = drives.disk();
    const DataVolumePlan::Drive drive =
        disk ? DataVolumePlan::Drive{disk->sectorSize, disk->sectorCount} : DataVolumePlan::Drive{};
    return AdvancedInstallOptions::forDrive(catalog->catalog()->recommended().version(), kind, drive);
}

void HomeViewModel::confirmPendingOperation() {
    if (!pendingOperationValue) return;
    const HomeOperationKind kind = *pendingOperationValue;
    // A verdict means the target failed its last check; no verdict lets the run begin.
    if (const auto verdict = drives.verifySelection(true)) {
        refuseOperation(kind, *verdict);
        return;
    }
    // The confirmation goes as the run begins: observers hear of both at once.
    const auto held = observerList.hold();
    setPendingOperation(std::nullopt);
    // The held raw image is read before it is cleared, so its path reaches the run; other kinds
    // have none and pass no file.
    const std::optional<PendingRawImage> image = rawImage.pending();
    setPendingRawImage(std::nullopt);
    run(kind, image ? std::optional<std::filesystem::path>(image->url) : std::nullopt, std::nullopt);
}

void HomeViewModel::refuseOperation(HomeOperationKind kind, const TargetVerification::Verdict& verdict) {
    refuseTarget(diagnosticName(kind), verdict,
                 HomeDriveState::Done{kind, HomeOperationOutcome::failed(userMessage(verdict))});
}

// Records and logs the refusal, drops any pending step and raw image, then shows the given state.
void HomeViewModel::refuseTarget(std::string_view operation, const TargetVerification::Verdict& verdict,
                                 HomeDriveState shown) {
    // The summary is read before the selection is dropped, so that both name the drive.
    const std::optional<DiagnosticReport::DriveSummary> drive = driveSummary();
    const std::string description = diagnosticDescription(verdict);
    setLastDiagnostics(
        DiagnosticReport{diagnosticEnvironment(), std::string(operation), "refused", drive, {description}});
    MarlowickLog::targetRefused(drive ? drive->bsdName : "?", description);
    setPendingOperation(std::nullopt);
    setPendingRawImage(std::nullopt);
    // The selection is dropped and the list read again, so the drive has to be picked anew before
    // anything else is done to it.
    drives.clearSelection();
    setState(std::move(shown));
    drives.relistDisks();
}

// Only a Ventoy-ready drive can take an image.
void HomeViewModel::beginAddImage() {
    if (!stateValue.is<HomeDriveState::VentoyReady>() || !isOffered(DriveAction::addImage)) return;
    askForFile(pickImageFile, &HomeViewModel::imagePicked);
}

void HomeViewModel::imagePicked(const std::optional<std::filesystem::path>& file) {
    if (!file) return;
    // The drive may have gone or changed while the picker was open: the layout is read now.
    const auto* ready = std::get_if<HomeDriveState::VentoyReady>(&stateValue.value);
    if (ready == nullptr || pendingOperationValue || drives.isEjecting() || !isOffered(DriveAction::addImage)) return;
    // Copied while ready still points into the current state, which a later setState replaces.
    const HelperVentoyLayout layout = ready->layout;
    if (const auto verdict = drives.verifySelection(true)) {
        refuseOperation(HomeOperationKind::addImage, *verdict);
        return;
    }
    run(HomeOperationKind::addImage, file, layout);
}

void HomeViewModel::askForFile(const PickFile& pick,
                               void (HomeViewModel::*picked)(const std::optional<std::filesystem::path>&)) {
    // One picker at a time; a second request while one is open is ignored.
    if (isPickingFile) return;
    isPickingFile = true;
    std::weak_ptr<HomeViewModel> weakSelf = shared_from_this();
    // Only the first answer from the picker counts, even if it calls back more than once.
    auto answered = std::make_shared<std::atomic_flag>();
    pick([weakSelf, executor = work.executor, picked, answered](std::optional<std::filesystem::path> file) {
        if (answered->test_and_set()) return;
        // The answer is handled on the executor; isPickingFile is cleared there, before the
        // handler runs, so that handler may open a picker again.
        executor([weakSelf, picked, file = std::move(file)] {
            const auto self = weakSelf.lock();
            if (!self) return;
            self->isPickingFile = false;
            ((*self).*picked)(file);
        });
    });
}

void HomeViewModel::runUiTestAutoOperation() {
    // Runs the configured operation directly, with no confirmation, file or layout.
    if (uiTestAutoValue) run(*uiTestAutoValue, std::nullopt, std::nullopt);
}

}  // namespace marlowick
