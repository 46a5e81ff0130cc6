/*
 * Opens the target drive only after it has been matched three ways: against the numbers in the
 * reference, against the kernel's sysfs listing and /dev node, and finally against the descriptor
 * that was actually opened. listedDisk gathers the kernel name and device number from the listing
 * and the node, and geometryMismatch is shared by the check before the open and the one after it.
 * Every failure becomes a CouldNotOpenDevice error that joins a user sentence with a technical
 * reason. openRefusal and writeProtectedRefusal add a typed reason when the errno or the kernel's
 * read-only flag shows the drive is busy or write-protected.
 */
#include "HelperEngine/RawDiskBlockDeviceProvider.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>

#include "Text/ErrnoText.hpp"
#include "Block/RawDiskBlockDevice.hpp"
#include "Block/SysfsBlockTree.hpp"
#include "Block/WholeDiskUnmounter.hpp"
#include "Text/CaseDescription.hpp"
#include "Block/BlockErrorText.hpp"
#include "Text/PlatformWording.hpp"

namespace marlowick {
namespace {

constexpr std::string_view devPrefix = "/dev/";

// Builds "sentence (reason)" with no typed reason, so the caller sees only the wording. Callers
// that need inUse or writeProtected build their error themselves.
HelperCommandError refusal(std::string_view sentence, const std::string& reason) {
    return HelperCommandError{HelperCommandError::CouldNotOpenDevice{std::string(sentence) + " (" + reason + ")"}};
}

constexpr std::string_view impossibleGeometry =
    "Marlowick was given an impossible size for this drive. That's a bug in Marlowick \u2014 the drive was not "
    "changed.";
constexpr std::string_view notFound =
    "Marlowick couldn't find this drive as it was chosen. It may have been unplugged or replaced \u2014 choose it "
    "again and try again.";
constexpr std::string_view otherSize =
    "This drive doesn't report the size Marlowick was told about, so Marlowick left it alone. Choose it again from "
    "the list and try again.";
constexpr std::string_view changedWhileOpening =
    "The drive changed while Marlowick was opening it, so Marlowick left it alone. Choose it again from the list and "
    "try again.";

HelperCommandError unmountFailed(const std::string& reason) {
    return refusal("Marlowick couldn't unmount this drive before writing to it. Quit anything using it \u2014 or " +
                       std::string(PlatformWording::releaseDriveByHand) + " \u2014 and try again.",
                   reason);
}

// Empty when a device of `sectorSize`-byte sectors and `byteSize` bytes has the reference's geometry.
std::string geometryMismatch(const std::string& path, std::int64_t sectorSize, std::int64_t byteSize,
                             const HelperDiskRef& disk) {
    // The sector size is compared first, so the two checks below work with the reference's own
    // size. For example, 8,589,934,592 bytes in 512-byte sectors is 16,777,216 sectors, and a
    // reference that says 16,777,215 is refused at the count check.
    if (sectorSize != disk.sectorSize) {
        return path + " reports " + std::to_string(sectorSize) + "-byte sectors, the command expects " +
               std::to_string(disk.sectorSize);
    }
    // This guards the modulo and the division below against a size of zero or less. A remainder
    // means a partial sector, for example 1000 bytes with 512-byte sectors leaves 488.
    if (sectorSize < 1 || byteSize % sectorSize != 0) {
        return path + " reports " + std::to_string(byteSize) + " bytes, not a whole number of " +
               std::to_string(sectorSize) + "-byte sectors";
    }
    if (byteSize / sectorSize != disk.sectorCount) {
        return path + " reports " + std::to_string(byteSize / sectorSize) + " sectors, the command expects " +
               std::to_string(disk.sectorCount);
    }
    return {};
}

// The whole disk the reference names, as the kernel lists it.
struct ListedDisk {
    std::string name;
    DeviceNumber number;
};

std::variant<ListedDisk, HelperCommandError> listedDisk(const HelperDiskRef& disk, const std::string& sysfsRoot,
                                                        RawDiskSystemCalls& calls) {
    const std::string& path = disk.rawDevicePath;
    // rfind at position 0 is a starts-with test: "/dev/sda" gives "sda". A path without the prefix
    // gives an empty name, which is then handed to isKernelName like any other.
    const std::string name = path.rfind(devPrefix, 0) == 0 ? path.substr(devPrefix.size()) : std::string();
    if (!SysfsBlockTree::isKernelName(name)) {
        return refusal(notFound, CaseDescription::quoted(path) + " is not a /dev/<disk> path");
    }
    // The tree is built fresh on each call, so nothing read from /sys is kept between opens.
    const SysfsBlockTree tree(sysfsRoot);
    const auto number = tree.deviceNumber(name);
    if (!number) return refusal(notFound, "the kernel lists no block device " + name);
    // A listed partition is refused as well: only a whole disk is accepted.
    if (tree.isPartition(name)) return refusal(notFound, name + " is a partition, not a whole disk");

    const auto sectorSize = tree.numberAttribute(name, "queue/logical_block_size");
    const auto sizeBytes = tree.sizeBytes(name);
    if (!sectorSize || !sizeBytes) return refusal(notFound, "the kernel lists no size for " + name);
    std::string mismatch = geometryMismatch(path, *sectorSize, *sizeBytes, disk);
    // A size mismatch uses its own sentence, since the drive was found but differs from what the
    // command was told.
    if (!mismatch.empty()) return refusal(otherSize, mismatch);

    // The /dev node is checked separately because the path could be another device, or a file that
    // is not a block device, even when the kernel name exists.
    struct ::stat status {};
    if (calls.stat(path, status) != 0) {
        // The errno text is captured at once, before building strings or making other calls that
        // could change errno.
        const std::string reason = currentErrnoText();
        return refusal(notFound, "stat " + path + ": " + reason);
    }
    const DeviceNumber node{major(status.st_rdev), minor(status.st_rdev)};
    if (!S_ISBLK(status.st_mode) || node != *number) {
        return refusal(notFound,
                       path + " is not the block device " + text(*number) + " the kernel lists as " + name);
    }
    return ListedDisk{name, *number};
}

// Empty when the opened descriptor is the listed disk with the reference's geometry.
std::string openedNodeMismatch(const RawDiskBlockDevice& device, const ListedDisk& listed, const HelperDiskRef& disk) {
    // openedNode gives either a node description or a reason string. That reason string is
    // returned as the mismatch, so the open is refused as having changed while opening.
    const auto described = device.openedNode();
    if (const auto* reason = std::get_if<std::string>(&described)) return *reason;
    const auto& node = std::get<RawDiskBlockDevice::OpenedNode>(described);
    const DeviceNumber opened{node.major, node.minor};
    if (opened != listed.number) {
        return disk.rawDevicePath + " opened block device " + text(opened) + ", the kernel lists " +
               listed.name + " as " + text(listed.number);
    }
    // The geometry is checked again, this time from the open descriptor, so a node swapped after
    // listedDisk ran is still caught.
    return geometryMismatch(disk.rawDevicePath, node.logicalSectorSize, node.byteSize, disk);
}

// Only a DeviceFailure carries an errno. Every other case gives 0, so openRefusal falls through to
// its default branch.
int errorNumberOf(const BlockError& error) {
    const auto* failure = std::get_if<BlockError::DeviceFailure>(&error.value);
    return failure != nullptr ? failure->errorNumber : 0;
}

HelperCommandError writeProtectedRefusal(const std::string& reason) {
    return HelperCommandError{HelperCommandError::CouldNotOpenDevice{
        std::string(BlockErrorText::writeProtected) + " (" + reason + ")",
        HelperCommandError::CouldNotOpenDevice::Reason::writeProtected}};
}

// The open's refusal by its errno: a drive in use and a write-protected medium are told as
// such by type; any other says its sentence. The detail keeps the sentence (a peer of the
// previous version shows it) and the block error, with its errno, for the diagnostics.
HelperCommandError openRefusal(const BlockError& error) {
    using Reason = HelperCommandError::CouldNotOpenDevice::Reason;
    const std::string detail = userMessage(error) + " (" + diagnosticDescription(error) + ")";
    // EBUSY maps to inUse and EROFS to writeProtected. Any other errno keeps only the detail, with
    // no typed reason.
    switch (errorNumberOf(error)) {
        case EBUSY: return HelperCommandError{HelperCommandError::CouldNotOpenDevice{detail, Reason::inUse}};
        case EROFS: return HelperCommandError{HelperCommandError::CouldNotOpenDevice{detail, Reason::writeProtected}};
        default: return HelperCommandError{HelperCommandError::CouldNotOpenDevice{detail}};
    }
}

}  // namespace

// A null unmounter selects WholeDiskUnmounter, and the omitted system calls select the real ones.
RawDiskBlockDeviceProvider::RawDiskBlockDeviceProvider() : RawDiskBlockDeviceProvider(nullptr, SysfsBlockTree::defaultRoot) {}

RawDiskBlockDeviceProvider::RawDiskBlockDeviceProvider(std::shared_ptr<DiskUnmounter> diskUnmounter,
                                                       std::string sysfs,
                                                       std::shared_ptr<RawDiskSystemCalls> systemCalls)
    : unmounter(diskUnmounter ? std::move(diskUnmounter) : std::make_shared<WholeDiskUnmounter>()),
      sysfsRoot(std::move(sysfs)),
      calls(systemCalls ? std::move(systemCalls) : std::make_shared<RawDiskSystemCalls>()) {}

// For 512-byte sectors this gives 4 MiB / 512 = 8192 sectors, and 1024 for 4096-byte sectors. A
// size of zero or less divides by 1, and a size over 4 MiB gives 0, which is raised to 1. The
// result never exceeds maxChunkSectorsLimit.
int RawDiskBlockDeviceProvider::maxChunkSectors(std::int64_t sectorSize) {
    const std::int64_t sectors = maxTransferBytes / std::max<std::int64_t>(sectorSize, 1);
    return static_cast<int>(std::clamp<std::int64_t>(sectors, 1, RawDiskBlockDevice::maxChunkSectorsLimit));
}

HelperDeviceOpenResult RawDiskBlockDeviceProvider::open(const HelperDiskRef& disk, BlockAccessMode access,
                                                        const std::function<bool()>& isCancelled) {
    // This is refused before anything in /sys or /dev is read.
    if (disk.sectorSize < 1 || disk.sectorCount < 1) {
        return refusal(impossibleGeometry, "sector size " + std::to_string(disk.sectorSize) + ", sector count " +
                                  std::to_string(disk.sectorCount));
    }
    auto checked = listedDisk(disk, sysfsRoot, *calls);
    if (auto* error = std::get_if<HelperCommandError>(&checked)) return std::move(*error);
    const auto& listed = std::get<ListedDisk>(checked);

    // A read-only open skips the read-only check and the unmount, so detect and listImages leave
    // mounted volumes alone.
    if (access == BlockAccessMode::readWrite) {
        // A disk the kernel marks read-only may still open for writing, and refuse each
        // write (EPERM): its write protection is told before anything is unmounted.
        if (SysfsBlockTree(sysfsRoot).numberAttribute(listed.name, "ro") == 1) {
            return writeProtectedRefusal("the kernel marks " + listed.name + " read-only");
        }
        // Unmounting is reached only once the listing, the node and the geometry have all matched,
        // and it goes by kernel name.
        const DiskUnmountResult unmounted = unmounter->unmountWholeDisk(listed.name);
        if (const auto* refused = std::get_if<DiskUnmountRefused>(&unmounted)) return unmountFailed(refused->detail);
    }

    // The listed geometry equals the reference's, so the sector size is a real one and fits an int.
    auto opened = RawDiskBlockDevice::open(disk.rawDevicePath, static_cast<int>(disk.sectorSize), disk.sectorCount,
                                           maxChunkSectors(disk.sectorSize), access, calls, isCancelled);
    // If a read-write open fails here, the disk's volumes have already been unmounted.
    if (const auto* error = std::get_if<BlockError>(&opened)) {
        // A read-only disk answers a read-write open with EACCES: that is the medium's
        // write protection, not a permission the system withheld.
        if (access == BlockAccessMode::readWrite && errorNumberOf(*error) == EACCES &&
            SysfsBlockTree(sysfsRoot).numberAttribute(listed.name, "ro") == 1) {
            return writeProtectedRefusal(diagnosticDescription(*error) + "; the kernel marks " + listed.name +
                                         " read-only");
        }
        return openRefusal(*error);
    }
    auto device = std::move(std::get<std::unique_ptr<RawDiskBlockDevice>>(opened));
    const std::string mismatch = openedNodeMismatch(*device, listed, disk);
    // The descriptor is closed before refusing. For a write, the disk's volumes have already been
    // unmounted by this point.
    if (!mismatch.empty()) {
        device->close();
        return refusal(changedWhileOpening, mismatch);
    }
    // The concrete device is handed back as the provider's generic BlockDevice.
    return std::unique_ptr<BlockDevice>(std::move(device));
}

}  // namespace marlowick
