// Detecting what the selected drive holds, and the model's side of its drives (HomeDrives):
// the settings and the picker wait while an operation runs or waits for confirmation, or a
// stop still holds the drive; the drive is neither read nor its selection changed while a
// stop holds it; and Eject lets go of the drive only once it is identified again.

#include "Diagnostics/MarlowickLog.hpp"
#include "Home/HomeViewModel.hpp"

namespace marlowick {
namespace {

// The name a refused eject is recorded under in the diagnostics.
constexpr std::string_view ejectOperationName = "Eject";

// A data partition whose free or total size could not be read comes back as a negative
// count; the screen would show it as a size. Such a usage is taken as not known.
HomeDriveState withKnownUsage(HomeDriveState state) {
    if (auto* ready = std::get_if<HomeDriveState::VentoyReady>(&state.value)) {
        if (ready->usage && (ready->usage->freeBytes < 0 || ready->usage->totalBytes < 0)) ready->usage.reset();
    }
    return state;
}

}  // namespace

bool HomeViewModel::isBusy() const {
    return stateValue.is<HomeDriveState::OperationRunning>() || pendingOperationValue.has_value();
}

DriveMenuCommands HomeViewModel::enabledDriveMenuCommands() const {
    if (drives.isEjecting()) return {};
    DriveMenuCommands enabled = stateValue.enabledDriveMenuCommands();
    if (!isOffered(DriveAction::eject)) enabled.erase(DriveMenuCommand::eject);
    return enabled;
}

void HomeViewModel::refreshDisks() {
    if (!isOffered(DriveAction::readDrive)) return;
    drives.refreshDisks();
}

void HomeViewModel::selectDisk(const DiscoveredDisk& disk) {
    if (!isOffered(DriveAction::selectDrive)) return;
    drives.selectDisk(disk);
}

void HomeViewModel::presentDiskPicker() {
    if (!isOffered(DriveAction::openDrivePicker)) return;
    drives.setIsPickingDisk(true);
}

void HomeViewModel::detect() {
    // Read while a stopped helper may still be writing, the drive would say what it holds
    // mid-write; once it lets go the drive is read again when the stop changed it.
    if (!isOffered(DriveAction::readDrive)) return;
    if (detectTask) detectTask->cancel();
    auto task = std::make_shared<ModelTask>();
    observerList.assign(detectTask, task, Property::detectTask);
    performDetect(task, {});
}

void HomeViewModel::performDetect(const ModelTaskHandle& task, std::function<void()> finished) {
    images.setImages(std::nullopt);
    if (!drives.disk()) {
        setState(HomeDriveState::NoDrive{});
        if (finished) finished();
        return;
    }
    setState(HomeDriveState::Detecting{});
    const HelperDiskRef detected = *drives.disk();
    work.runCommand(
        HelperCommand{HelperCommand::Detect{detected}},
        [this, task, detected, finished = std::move(finished)](const HelperResult& result) {
            if (task->isCancelled()) return;
            // The drive was let go meanwhile (ejected): its answer no longer belongs on screen.
            if (drives.disk() != detected) return;
            const std::vector<std::string> details = result.diagnosticDetails();
            MarlowickLog::detected(TargetVerification::wholeDiskBSDName(detected.rawDevicePath).value_or("?"),
                                   details.empty() ? result.diagnosticOutcome() : details.front());
            setState(withKnownUsage(HomeDriveState::fromDetect(result)));
            const auto* ready = std::get_if<HomeDriveState::VentoyReady>(&stateValue.value);
            if (ready == nullptr) {
                if (finished) finished();
                return;
            }
            images.list(detected, ready->layout, task, [task, finished] {
                if (!task->isCancelled() && finished) finished();
            });
        });
}

void HomeViewModel::ejectDrive() {
    if (!drives.disk() || !isOffered(DriveAction::eject) || drives.isEjecting()) return;
    // The stick may have been swapped for another that took the same device name: eject
    // only the drive that was picked, identified as a write identifies it.
    if (const auto verdict = drives.verifySelection(true)) {
        images.setImages(std::nullopt);
        refuseTarget(ejectOperationName, *verdict, HomeDriveState::Error{userMessage(*verdict)});
        return;
    }
    drives.eject([this] {
        images.setImages(std::nullopt);
        setState(HomeDriveState::NoDrive{});
    });
}

void HomeViewModel::setDriveVisibility(DriveVisibility value) {
    if (!isOffered(DriveAction::changeSetting)) return;
    drives.setDriveVisibility(value);
}

void HomeViewModel::setIncludeFixedStorage(bool value) {
    if (!isOffered(DriveAction::changeSetting)) return;
    drives.setIncludeFixedStorage(value);
}

void HomeViewModel::setVerifyCopiedImages(bool value) {
    if (!isOffered(DriveAction::changeSetting)) return;
    observerList.assign(verifyCopiedImagesValue, value, Property::verifyCopiedImages);
}

}  // namespace marlowick
