/*
 * Decides from a discovered disk's properties whether it may be offered as a target.
 * eligibleTargets filters a list through isEligibleTarget, which drops partitions, synthesized
 * containers and the protected system disk, drops fixed storage unless asked, and keeps USB or
 * external disks by visibility; the survivors are sorted by kernel name. caution flags a disk that
 * deserves a warning.
 */
#include "Block/DiscoveredDisk.hpp"

#include <algorithm>
#include <array>

#include "Text/CaseDescription.hpp"
#include "Text/PlatformWording.hpp"

namespace marlowick {
namespace {

// Kernel names of block devices that stand on other storage or on memory.
constexpr std::array<std::string_view, 5> synthesizedNamePrefixes{"dm-", "md", "zram", "ram", "nbd"};

}  // namespace

bool isSynthesizedContainerContentType(std::string_view mediaContent) {
    // Matches only these two exact uppercase strings; a lowercase spelling of either is not
    // recognised.
    return mediaContent == "EF57347C-0000-11AA-AA11-00306543ECAC" ||
           mediaContent == "53746F72-6167-11AA-AA11-00306543ECAC";
}

bool DiscoveredDisk::isSynthesizedContainer() const {
    // Either test suffices. The name prefixes are plain prefixes, so "md" and "ram" catch md0 or
    // ram1, and any other name starting with those letters.
    if (mediaContent && isSynthesizedContainerContentType(*mediaContent)) return true;
    return std::any_of(synthesizedNamePrefixes.begin(), synthesizedNamePrefixes.end(),
                       [this](std::string_view prefix) { return bsdName.starts_with(prefix); });
}

// Order matters: a loop device is never fixed, a solid-state disk always is even when removable, a
// removable disk is not, and a nonremovable one is fixed only at or above the thumb-drive capacity
// ceiling.
bool DiscoveredDisk::isFixedStorage() const {
    // A loop device stands on a file, not on a disk that could be fixed storage.
    if (deviceProtocol == PlatformWording::loopDeviceKind) return false;
    if (isSolidState) return true;
    if (isRemovable) return false;
    return geometry.capacityBytes >= thumbDriveCapacityCeilingBytes;
}

std::optional<DriveCaution> DiscoveredDisk::caution() const {
    // Checked before size, so a nonremovable USB disk gets the enclosure caution even when it is
    // also over the capacity ceiling.
    if (isUsbTransport() && !isRemovable) return DriveCaution::fixedDiskInEnclosure;
    if (geometry.capacityBytes >= thumbDriveCapacityCeilingBytes) return DriveCaution::unusuallyLarge;
    return std::nullopt;
}

DeviceFingerprint DiscoveredDisk::fingerprint() const {
    return DeviceFingerprint(serialNumber, vendor, model, revision, geometry.capacityBytes, geometry.sectorSize,
                             isRemovable, isInternal);
}

bool DiscoveredDisk::isEligibleTarget(DriveVisibility visibility, bool includeFixedStorage) const {
    if (!isWhole || isSynthesizedContainer() || isProtectedSystemDisk()) return false;
    if (!includeFixedStorage && isFixedStorage()) return false;
    return visibility == DriveVisibility::usbOnly ? isUsbTransport() : isExternal();
}

std::vector<DiscoveredDisk> DiscoveredDisk::eligibleTargets(const std::vector<DiscoveredDisk>& disks,
                                                            DriveVisibility visibility, bool includeFixedStorage) {
    std::vector<DiscoveredDisk> eligible;
    std::copy_if(disks.begin(), disks.end(), std::back_inserter(eligible),
                 [&](const DiscoveredDisk& disk) { return disk.isEligibleTarget(visibility, includeFixedStorage); });
    // Names compare bytewise, so sdb10 sorts before sdb2; the stable sort keeps disks with equal
    // names in their input order.
    std::stable_sort(eligible.begin(), eligible.end(),
                     [](const DiscoveredDisk& a, const DiscoveredDisk& b) { return a.bsdName < b.bsdName; });
    return eligible;
}

void PrintTo(const DiscoveredDisk& disk, std::ostream* os) {
    *os << CaseDescription("DiscoveredDisk")
               .field("bsdName", disk.bsdName)
               .field("capacityBytes", disk.geometry.capacityBytes)
               .field("isWhole", disk.isWhole)
               .field("isRemovable", disk.isRemovable)
               .field("isInternal", disk.isInternal)
               .rawField("deviceProtocol", disk.deviceProtocol ? CaseDescription::quoted(*disk.deviceProtocol) : "nil")
               .str();
}

}  // namespace marlowick
