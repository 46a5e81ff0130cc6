/*
 * Keeps the home model's drive selection. refreshDisks lists drives through listDisks, filters
 * them by the visibility settings and settles the selection, then hands control back to the owning
 * model through Hooks::detect or Hooks::showNoDrive. Every change of disk goes through setDisk,
 * which tells pickedDiskChanged when assign reports a change. verifySelection lists the drives
 * again into an EnumerationProbe, so TargetVerification can match the selected drive against fresh
 * data. eject runs ejectDisk off the main thread with the ejecting flag set. ejectAnswered then
 * clears the flag, logs the outcome, drops the selection if it still names that drive, and sets
 * the notice.
 */
#include "Home/HomeDrives.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

#include "Diagnostics/MarlowickLog.hpp"
#include "Home/EjectNotice.hpp"

namespace marlowick {
namespace {

// The name an eject is recorded under in the log.
constexpr std::string_view ejectOperationName = "Eject";

}  // namespace

// Searches this one listing linearly by kernel name; a name not in it answers none.
std::optional<DiscoveredDisk> HomeDrives::EnumerationProbe::probe(const std::string& bsdName) {
    for (const DiscoveredDisk& disk : disks) {
        if (disk.bsdName == bsdName) return disk;
    }
    return std::nullopt;
}

HomeDrives::HomeDrives(HomeModelObservers& observerList, HomeModelWork modelWork, Hooks modelHooks,
                       Arguments arguments)
    : observers(observerList),
      work(std::move(modelWork)),
      hooks(std::move(modelHooks)),
      listDisks(std::move(arguments.listDisks)),
      ejectDisk(std::move(arguments.ejectDisk)),
      driveVisibilityValue(arguments.driveVisibility),
      includeFixedStorageValue(arguments.includeFixedStorage),
      diskValue(std::move(arguments.disk)) {}

std::string HomeDrives::deviceName() const {
    // An empty display name counts as none and falls back to the device name.
    if (selectedDiskNameValue && !selectedDiskNameValue->empty()) return *selectedDiskNameValue;
    if (diskValue) return bsdName();
    return "the drive";
}

std::string HomeDrives::bsdName() const {
    // The last component of the raw device path, so /dev/sdb gives sdb.
    return diskValue ? std::filesystem::path(diskValue->rawDevicePath).filename().string() : std::string();
}

std::optional<DiagnosticReport::DriveSummary> HomeDrives::driveSummary() const {
    if (!diskValue) return std::nullopt;
    const HelperDiskRef& selected = *diskValue;
    // Uses the whole-disk name when the raw path yields one, else the raw path as it is.
    const std::string name =
        TargetVerification::wholeDiskBSDName(selected.rawDevicePath).value_or(selected.rawDevicePath);
    std::optional<std::string> transport;
    // The transport comes from the last scan's availableDisks; a drive missing from that scan gets
    // none.
    for (const DiscoveredDisk& listed : availableDisksValue) {
        if (listed.bsdName == name) {
            transport = listed.deviceProtocol;
            break;
        }
    }
    const std::optional<DeviceFingerprint>& fingerprint = selected.fingerprint;
    // Capacity is sectorCount times sectorSize: 1,000,000 sectors of 512 bytes give 512,000,000
    // bytes. Without a fingerprint, the drive counts as not removable and has no strength.
    return DiagnosticReport::DriveSummary(
        name, selected.sectorCount * selected.sectorSize, static_cast<int>(selected.sectorSize), transport,
        fingerprint ? fingerprint->isRemovable : false,
        fingerprint ? std::optional<DeviceFingerprint::Strength>(fingerprint->strength()) : std::nullopt);
}

void HomeDrives::refreshDisks() {
    const std::vector<DiscoveredDisk> listed = listDisks();
    std::vector<DiscoveredDisk> eligible =
        DiscoveredDisk::eligibleTargets(listed, driveVisibilityValue, includeFixedStorageValue);
    const auto eligibleCount = static_cast<std::int64_t>(eligible.size());
    observers.assign(availableDisksValue, std::move(eligible), HomeModelProperty::availableDisks);

    // Counts the drives that only including fixed storage would add: 5 eligible with fixed storage
    // and 3 without give 2. When fixed storage is already included, none are hidden.
    std::int64_t hidden = 0;
    if (!includeFixedStorageValue) {
        const auto withFixed = static_cast<std::int64_t>(
            DiscoveredDisk::eligibleTargets(listed, driveVisibilityValue, true).size());
        hidden = withFixed - eligibleCount;
    }
    observers.assign(hiddenFixedStorageCountValue, hidden, HomeModelProperty::hiddenFixedStorageCount);
    MarlowickLog::enumerated(static_cast<std::int64_t>(listed.size()), eligibleCount, driveVisibilityValue);

    // An empty list with a drive selected does not drop the selection. Detection decides whether
    // the drive is gone. With nothing selected, the screen shows no drive.
    if (availableDisksValue.empty()) {
        if (diskValue) {
            // Perhaps unplugged: the detection's answer says so.
            hooks.detect();
        } else {
            clearSelection();
            hooks.showNoDrive();
        }
        return;
    }
    // A single removable drive is picked automatically. A lone fixed-storage drive never is: it is
    // kept only if it was already selected, else the picker opens.
    if (availableDisksValue.size() == 1 && !availableDisksValue.front().isFixedStorage()) {
        // Copied, so that selectDisk does not hold a reference into availableDisksValue while it
        // announces changes.
        const DiscoveredDisk only = availableDisksValue.front();
        selectDisk(only);
        return;
    }
    if (diskValue) {
        for (const DiscoveredDisk& offered : availableDisksValue) {
            // The current drive is kept while its raw path is still offered, and is detected
            // again.
            if (offered.rawDevicePath() == diskValue->rawDevicePath) {
                hooks.detect();
                return;
            }
        }
    }
    // Several drives are offered and none is the selected one: the selection is dropped and the
    // picker opens.
    clearSelection();
    setIsPickingDisk(true);
    hooks.showNoDrive();
}

void HomeDrives::selectDisk(const DiscoveredDisk& chosen) {
    HelperDiskRef reference(chosen);
    // Without a fingerprint, the logged strength is capacityOnly.
    const DeviceFingerprint::Strength strength =
        reference.fingerprint ? reference.fingerprint->strength() : DeviceFingerprint::Strength::capacityOnly;
    setDisk(std::move(reference));
    setSelectedDiskName(chosen.name);
    // Marking the selection as from a scan makes verifySelection identify it again before anything
    // touches it.
    setSelectionFromEnumeration(true);
    MarlowickLog::selectedDrive(chosen.bsdName, chosen.geometry.capacityBytes, strength);
    setIsPickingDisk(false);
    hooks.detect();
}

void HomeDrives::setIsPickingDisk(bool value) {
    observers.assign(isPickingDiskValue, value, HomeModelProperty::isPickingDisk);
}

void HomeDrives::clearSelection() {
    setDisk(std::nullopt);
    setSelectedDiskName(std::nullopt);
    setSelectionFromEnumeration(false);
}

void HomeDrives::relistDisks() {
    // Unlike refreshDisks, this leaves the hidden count, the log and the selection as they were.
    observers.assign(availableDisksValue,
                     DiscoveredDisk::eligibleTargets(listDisks(), driveVisibilityValue, includeFixedStorageValue),
                     HomeModelProperty::availableDisks);
}

void HomeDrives::setDriveVisibility(DriveVisibility value) {
    // Lists again only when assign reports that the setting changed.
    if (observers.assign(driveVisibilityValue, value, HomeModelProperty::driveVisibility)) refreshDisks();
}

void HomeDrives::setIncludeFixedStorage(bool value) {
    if (observers.assign(includeFixedStorageValue, value, HomeModelProperty::includeFixedStorage)) refreshDisks();
}

std::optional<TargetVerification::Verdict> HomeDrives::verifySelection(bool writes) const {
    // A drive given rather than picked from a listing (a test world's) is not identified again.
    if (!diskValue || !selectionFromEnumeration) return std::nullopt;
    EnumerationProbe probe(listDisks());
    TargetVerification::Verdict verdict = TargetVerification::verify(*diskValue, writes, probe);
    // A verified drive answers none; only a refusal is returned.
    if (verdict.isVerified()) return std::nullopt;
    return verdict;
}

void HomeDrives::eject(std::function<void()> letGo) {
    // An eject with no drive is ignored, and so is a second eject while one is running.
    if (!diskValue || ejectingValue) return;
    // The disk and name are copied now, so the answer refers to the drive that was ejected even if
    // the selection changes meanwhile.
    const HelperDiskRef disk = *diskValue;
    const std::string name = deviceName();
    // With no ejectDisk, the answer comes at once on this thread as ejected, without the ejecting
    // flag or the in-progress notice.
    if (!ejectDisk) {
        ejectAnswered(disk, name, DriveEjectResult{DriveEjectResult::Ejected{false}}, letGo);
        return;
    }
    setEjecting(true);
    setEjectNotice(EjectNotice::ejecting(name));
    try {
        work.offMain<DriveEjectResult>([eject = ejectDisk, disk] { return eject(disk); },
                                       [this, disk, name, letGo](DriveEjectResult result) {
                                           ejectAnswered(disk, name, result, letGo);
                                       });
    } catch (const std::system_error& error) {
        ejectAnswered(disk, name, DriveEjectResult{DriveEjectResult::Failed{error.what()}}, letGo);
    }
}

void HomeDrives::ejectAnswered(const HelperDiskRef& disk, const std::string& name, const DriveEjectResult& result,
                               const std::function<void()>& letGo) {
    setEjecting(false);
    MarlowickLog::operationFinished(ejectOperationName, result.isEjected(), {render(result)});
    // Let go of: the drive goes from the screen, which says it may be unplugged. A drive
    // picked again meanwhile is left as it is.
    if (result.isEjected() && diskValue == disk) {
        clearSelection();
        if (letGo) letGo();
    }
    // The notice is set for every answer, after any change to the selection.
    setEjectNotice(EjectNotice::answer(name, result));
}

void HomeDrives::clearEjectNotice() { setEjectNotice(std::nullopt); }

void HomeDrives::setDisk(std::optional<HelperDiskRef> value) {
    // The hook is told only when assign reports a change and the hook was given.
    if (observers.assign(diskValue, std::move(value), HomeModelProperty::disk) && hooks.pickedDiskChanged) {
        hooks.pickedDiskChanged(diskValue);
    }
}

void HomeDrives::setSelectedDiskName(std::optional<std::string> value) {
    observers.assign(selectedDiskNameValue, std::move(value), HomeModelProperty::selectedDiskName);
}

void HomeDrives::setSelectionFromEnumeration(bool value) {
    observers.assign(selectionFromEnumeration, value, HomeModelProperty::selectionFromEnumeration);
}

void HomeDrives::setEjecting(bool value) { observers.assign(ejectingValue, value, HomeModelProperty::ejecting); }

void HomeDrives::setEjectNotice(std::optional<std::string> value) {
    observers.assign(ejectNoticeValue, std::move(value), HomeModelProperty::ejectNotice);
}

}  // namespace marlowick
