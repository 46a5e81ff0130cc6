/*
 * Unmounts everything on one kernel disk in three phases. It gathers the disk and its partitions
 * by device number. It refuses if any of them holds a stacked device, or if a foreign mount sits
 * inside one of the disk's mounts. Otherwise it unmounts the disk's mounts deepest first through
 * the injected system calls. The mount table is read once for planning and once after unmounting,
 * to confirm that no member remains. unmountOne retries busy mounts and turns each errno into a
 * refusal detail.
 */
#include "Block/WholeDiskUnmounter.hpp"

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <vector>

#include "Text/ErrnoText.hpp"
#include "Block/MountTable.hpp"
#include "Block/SysfsBlockTree.hpp"

namespace marlowick {
namespace {

// The disk or one of its partitions.
struct Member {
    std::string name;
    DeviceNumber number;
};

DiskUnmountRefused refused(std::string detail) { return DiskUnmountRefused{std::move(detail)}; }

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

const Member* memberOf(const std::vector<Member>& members, const MountEntry& entry) {
    for (const auto& member : members) {
        // Matching is by device number, not by source text, so each entry carrying a member's
        // major and minor counts.
        if (member.number == DeviceNumber{entry.major, entry.minor}) return &member;
    }
    return nullptr;
}

// Distance from the root of the mount tree; a mount always lies deeper than the mount it sits on.
int depth(const MountEntry& entry, const std::map<std::int64_t, const MountEntry*>& byId) {
    int levels = 0;
    std::int64_t parent = entry.parentId;
    // Bounded by the table size, in case a table read mid-change has a loop.
    while (levels <= static_cast<int>(byId.size())) {
        const auto found = byId.find(parent);
        if (found == byId.end()) break;
        ++levels;
        if (found->second->parentId == parent) break;  // a root that names itself as its parent
        parent = found->second->parentId;
    }
    return levels;
}

// The disk's mounts, children before parents.
std::vector<MountEntry> deepestFirst(const std::vector<MountEntry>& table, const std::vector<Member>& members) {
    std::map<std::int64_t, const MountEntry*> byId;
    for (const auto& entry : table) byId[entry.mountId] = &entry;
    std::vector<std::pair<int, MountEntry>> ranked;
    for (const auto& entry : table) {
        if (memberOf(members, entry) != nullptr) ranked.emplace_back(depth(entry, byId), entry);
    }
    // Ties are broken by the higher mount id, so the order is fixed for a given table.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        return a.second.mountId > b.second.mountId;
    });
    std::vector<MountEntry> ordered;
    for (auto& [level, entry] : ranked) ordered.push_back(std::move(entry));
    return ordered;
}

}  // namespace

WholeDiskUnmounter::WholeDiskUnmounter()
    : WholeDiskUnmounter(SysfsBlockTree::defaultRoot, std::string(MountTable::defaultPath)) {}

WholeDiskUnmounter::WholeDiskUnmounter(std::string sysfs, std::string mountInfo,
                                       std::shared_ptr<UnmountSystemCalls> systemCalls)
    : sysfsRoot(std::move(sysfs)),
      mountInfoPath(std::move(mountInfo)),
      calls(systemCalls ? std::move(systemCalls) : std::make_shared<UnmountSystemCalls>()) {}

DiskUnmountResult WholeDiskUnmounter::unmountWholeDisk(const std::string& kernelName) {
    if (!SysfsBlockTree::isKernelName(kernelName)) return refused("\"" + kernelName + "\" is not a disk name");
    const SysfsBlockTree tree(sysfsRoot);
    const auto diskNumber = tree.deviceNumber(kernelName);
    if (!diskNumber) return refused("the kernel lists no block device " + kernelName);
    if (tree.isPartition(kernelName)) return refused(kernelName + " is a partition, not a whole disk");

    // The disk comes first. A partition whose device number cannot be read is left out, so its
    // mounts go unmatched.
    std::vector<Member> members{{kernelName, *diskNumber}};
    for (const auto& partition : tree.partitions(kernelName)) {
        if (const auto number = tree.deviceNumber(partition)) members.push_back({partition, *number});
    }

    // A device stacked on the disk keeps it open below any file system.
    for (const auto& member : members) {
        const auto stacked = tree.holders(member.name);
        if (!stacked.empty()) return refused(member.name + " is in use by " + joined(stacked));
    }

    const auto table = MountTable::read(mountInfoPath);
    // The table always holds at least the root file system.
    if (table.empty()) return refused("cannot read the mount table " + mountInfoPath);
    // Every planned mount is checked for foreign children before the first unmount, so this
    // refusal leaves all mounts in place.
    const auto ordered = deepestFirst(table, members);
    for (const auto& mount : ordered) {
        for (const auto& other : table) {
            if (other.parentId == mount.mountId && memberOf(members, other) == nullptr) {
                return refused("umount " + mount.mountPoint + ": " + other.mountPoint + " (" + other.fsType +
                               ", not on " + kernelName + ") is mounted inside it");
            }
        }
    }

    DiskUnmounted done;
    for (const auto& mount : ordered) {
        // memberOf is never null here, because deepestFirst kept only entries that match a member.
        std::string problem = unmountOne(mount, memberOf(members, mount)->name);
        // A failure stops at once. Mounts already taken off stay off and are not listed in the
        // refusal.
        if (!problem.empty()) return refused(std::move(problem));
        done.mountPoints.push_back(mount.mountPoint);
    }
    // With nothing mounted there is nothing to confirm, so the second table read is skipped.
    if (ordered.empty()) return done;

    // This catches a member mounted meanwhile, or one that unmountOne counted as gone after EINVAL
    // or ENOENT but still shows.
    const auto after = MountTable::read(mountInfoPath);
    if (after.empty()) return refused("cannot read the mount table " + mountInfoPath);
    for (const auto& entry : after) {
        if (const Member* member = memberOf(members, entry)) {
            return refused(member->name + " is still mounted on " + entry.mountPoint);
        }
    }
    return done;
}

std::string WholeDiskUnmounter::unmountOne(const MountEntry& mount, const std::string& member) {
    const std::string& mountPoint = mount.mountPoint;
    // Example with busyAttempts 4: EBUSY on attempts 1 to 3 each brings a sync and a 250 ms pause,
    // and EBUSY on attempt 4 returns the errno text.
    for (int attempt = 1;; ++attempt) {
        if (calls->unmount(mount) == 0) return {};
        // errno is saved at once, before the sync or pause can change it.
        const int error = errno;
        // Not a mount point any more: someone else unmounted it meanwhile. The mount table
        // read after the loop decides whether the disk is free.
        if (error == EINVAL || error == ENOENT) return {};
        if (error == ELOOP) return "umount " + mountPoint + ": a symbolic link stands on the path now";
        if (error == ESTALE) return "umount " + mountPoint + ": the file system there is no longer " + member + "'s";
        if (error != EBUSY || attempt == busyAttempts) return "umount " + mountPoint + ": " + errnoText(error);
        calls->sync();
        calls->pause(busyPause);
    }
}

}  // namespace marlowick
