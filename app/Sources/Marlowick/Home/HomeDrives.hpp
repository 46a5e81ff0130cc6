#pragma once
// The home model's drives: the drives a scan offers under the visibility settings, the one
// selected and its name, the drive picker, a fresh identification of the selection before
// anything touches it, and Eject. What the selected drive holds is not kept here: the model
// it belongs to detects it when a scan or a pick asks (`Hooks::detect`).
//
// Main thread only, a part of HomeViewModel that announces through the model's observer
// list. Listing the disks runs on the main thread; an eject runs on a background job and
// its answer comes back through the main executor.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Block/DiscoveredDisk.hpp"
#include "Block/DriveVisibility.hpp"
#include "Block/HelperDeviceProbe.hpp"
#include "Diagnostics/DiagnosticReport.hpp"
#include "Files/DriveEjectResult.hpp"
#include "HelperWire/TargetVerification.hpp"
#include "Home/HomeModelProperty.hpp"
#include "Home/HomeModelWork.hpp"

namespace marlowick {

class HomeDrives {
public:
    using ListDisks = std::function<std::vector<DiscoveredDisk>()>;
    // Lets go of the drive (unmounts its volumes, ejects or powers it off where it can) and
    // says how that went. Blocking, called off the main thread.
    using EjectDisk = std::function<DriveEjectResult(const HelperDiskRef&)>;

    // What the drives ask of the model they belong to.
    struct Hooks {
        // Reads again what the selected drive holds; with no drive selected, the screen
        // shows none.
        std::function<void()> detect;
        // The selection is gone: the screen shows no drive.
        std::function<void()> showNoDrive;
        // The drive picked is now the one given (none: it was let go); told as it changes.
        std::function<void(const std::optional<HelperDiskRef>&)> pickedDiskChanged;
    };

    struct Arguments {
        std::optional<HelperDiskRef> disk;  // a drive given rather than picked: never identified again
        DriveVisibility driveVisibility = DriveVisibility::usbOnly;
        bool includeFixedStorage = false;
        ListDisks listDisks;
        EjectDisk ejectDisk;  // none: every eject answers that the drive was let go of
    };

    HomeDrives(HomeModelObservers& observers, HomeModelWork work, Hooks hooks, Arguments arguments);
    HomeDrives(const HomeDrives&) = delete;
    HomeDrives& operator=(const HomeDrives&) = delete;

    [[nodiscard]] const std::vector<DiscoveredDisk>& availableDisks() const { return availableDisksValue; }
    [[nodiscard]] DriveVisibility driveVisibility() const { return driveVisibilityValue; }
    [[nodiscard]] bool includeFixedStorage() const { return includeFixedStorageValue; }
    [[nodiscard]] std::int64_t hiddenFixedStorageCount() const { return hiddenFixedStorageCountValue; }
    [[nodiscard]] const std::optional<HelperDiskRef>& disk() const { return diskValue; }
    [[nodiscard]] const std::optional<std::string>& selectedDiskName() const { return selectedDiskNameValue; }
    [[nodiscard]] bool isPickingDisk() const { return isPickingDiskValue; }
    [[nodiscard]] bool isEjecting() const { return ejectingValue; }
    [[nodiscard]] const std::optional<std::string>& ejectNotice() const { return ejectNoticeValue; }

    // The selected drive's display name, else its device name ("sdb"), else "the drive".
    [[nodiscard]] std::string deviceName() const;
    // The selected drive's kernel name ("sdb"); empty without a drive.
    [[nodiscard]] std::string bsdName() const;
    // The selected drive as the diagnostics name it, with the transport the last scan gave.
    [[nodiscard]] std::optional<DiagnosticReport::DriveSummary> driveSummary() const;

    // Lists the drives and settles the selection: the one drive offered is selected, the
    // selected one kept (and detected again) while it is offered, else the picker opens.
    void refreshDisks();
    void selectDisk(const DiscoveredDisk& disk);
    void setIsPickingDisk(bool value);
    void clearSelection();
    // The drives on offer, listed afresh, without touching the selection.
    void relistDisks();
    // Each setting lists the drives again when it changes.
    void setDriveVisibility(DriveVisibility value);
    void setIncludeFixedStorage(bool value);

    // Identifies the selected drive afresh against a fresh listing, as before a write: none
    // when it is still the drive picked (or was given, not picked), else why it is refused.
    [[nodiscard]] std::optional<TargetVerification::Verdict> verifySelection(bool writes) const;

    // Lets the selected drive go (the caller has identified it again). Ejected, and still
    // selected when the answer comes, the selection is cleared and `letGo` runs; the eject
    // notice says how it went. Ignored without a drive or while an eject runs.
    void eject(std::function<void()> letGo);
    void clearEjectNotice();

private:
    // A probe over one listing of the disks, for identifying the selected drive again.
    struct EnumerationProbe final : HelperDeviceProbe {
        std::vector<DiscoveredDisk> disks;
        explicit EnumerationProbe(std::vector<DiscoveredDisk> listed) : disks(std::move(listed)) {}
        [[nodiscard]] std::optional<DiscoveredDisk> probe(const std::string& bsdName) override;
    };

    void ejectAnswered(const HelperDiskRef& disk, const std::string& name, const DriveEjectResult& result,
                       const std::function<void()>& letGo);
    void setDisk(std::optional<HelperDiskRef> value);
    void setSelectedDiskName(std::optional<std::string> value);
    void setSelectionFromEnumeration(bool value);
    void setEjecting(bool value);
    void setEjectNotice(std::optional<std::string> value);

    HomeModelObservers& observers;
    const HomeModelWork work;
    const Hooks hooks;
    const ListDisks listDisks;
    const EjectDisk ejectDisk;

    std::vector<DiscoveredDisk> availableDisksValue;
    DriveVisibility driveVisibilityValue;
    bool includeFixedStorageValue;
    std::int64_t hiddenFixedStorageCountValue = 0;
    std::optional<HelperDiskRef> diskValue;
    std::optional<std::string> selectedDiskNameValue;
    // The selection came from a scan, through selectDisk: only such a drive is identified
    // again before it is touched.
    bool selectionFromEnumeration = false;
    bool isPickingDiskValue = false;
    bool ejectingValue = false;
    std::optional<std::string> ejectNoticeValue;
};

}  // namespace marlowick
