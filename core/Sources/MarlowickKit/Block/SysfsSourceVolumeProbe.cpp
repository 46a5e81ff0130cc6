/*
 * Maps a file system's device number, or a device node, to a kernel disk name. Each call builds a
 * fresh SysfsBlockTree and reduces the block device it finds to the first physical disk beneath
 * it. wholeDiskBSDName tries the device number directly first, then falls back to the mount table.
 */
#include "Block/SysfsSourceVolumeProbe.hpp"

#include "Block/MountTable.hpp"
#include "Block/SysfsBlockTree.hpp"

namespace marlowick {
namespace {

// physicalDisks may list several disks for a stacked device, and only the front one is answered.
// An empty list gives nullopt.
std::optional<std::string> firstPhysicalDisk(const SysfsBlockTree& tree, const std::string& name) {
    auto disks = tree.physicalDisks(name);
    if (disks.empty()) return std::nullopt;
    return disks.front();
}

}  // namespace

std::optional<std::string> SysfsSourceVolumeProbe::wholeDiskBSDName(DeviceNumber number) {
    const SysfsBlockTree tree(systemRoots.sys);
    if (const auto name = tree.nameForDeviceNumber(number)) return firstPhysicalDisk(tree, *name);

    // Btrfs gives its files an anonymous device number; its mount still names the device.
    for (const auto& mount : MountTable::read(systemRoots.mountInfoPath())) {
        if (mount.major != number.major || mount.minor != number.minor) continue;
        const auto name = tree.nameForMount(mount, systemRoots.dev);
        if (const auto disk = name ? firstPhysicalDisk(tree, *name) : std::nullopt) return disk;
    }
    return std::nullopt;
}

std::optional<std::string> SysfsSourceVolumeProbe::wholeDiskName(const std::string& deviceNode,
                                                                 const SystemRoots& roots) {
    const SysfsBlockTree tree(roots.sys);
    const auto name = tree.nameForDeviceNode(deviceNode, roots.dev);
    if (!name) return std::nullopt;
    return firstPhysicalDisk(tree, *name);
}

}  // namespace marlowick
