#include "Files/MountedVolumeResolver.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace marlowick::MountedVolumeResolver {
namespace {

bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// What one look at the disk's partitions found: the one partition at the layout's data
// offset with the data partition's size, and whether the disk listed any partition at all.
struct DataPartitionLook {
    std::optional<PartitionVolumeInfo> partition;
    bool anyListed = false;
};

// The data partition's place on its disk; none when the layout's numbers overflow, and so
// describe no partition the disk can hold.
std::optional<std::pair<std::int64_t, std::int64_t>> dataPlace(const VentoyLayout& layout) {
    std::int64_t offset = 0;
    std::int64_t size = 0;
    if (__builtin_mul_overflow(layout.part1StartSector, std::int64_t{layout.sectorSize}, &offset) ||
        __builtin_mul_overflow(layout.part1SectorCount, std::int64_t{layout.sectorSize}, &size)) {
        return std::nullopt;
    }
    return std::pair{offset, size};
}

DataPartitionLook lookForDataPartition(const std::string& wholeDisk, std::pair<std::int64_t, std::int64_t> place,
                                       VolumeMountProbe& probe) {
    DataPartitionLook look;
    int matches = 0;
    for (PartitionVolumeInfo& partition : probe.partitions(wholeDisk)) {
        if (!isPartitionName(partition.bsdName, wholeDisk)) continue;
        look.anyListed = true;
        if (partition.offsetBytes != place.first || partition.sizeBytes != place.second) continue;
        ++matches;
        look.partition = std::move(partition);
    }
    if (matches != 1) look.partition.reset();
    return look;
}

std::optional<PartitionVolumeInfo> dataPartition(const std::string& wholeDisk, const VentoyLayout& layout,
                                                 VolumeMountProbe& probe) {
    const auto place = dataPlace(layout);
    if (!place) return std::nullopt;
    return lookForDataPartition(wholeDisk, *place, probe).partition;
}

// How the wait for the data partition ended: answered (the partition), given up or never
// possible (the refusal), or cancelled by whoever waits.
using DataPartitionWaitEnd =
    std::variant<PartitionVolumeInfo, MountedVolumeRefusal::Case, MountedVolumeResolution::Cancelled>;

// The data partition with its file system known, as soon as the system shows it. A drive
// just prepared or plugged in shows it a moment later (the kernel reads the table, udev
// makes the node, udisks learns of it): the look is made again each time the probe's watch
// hears a change, until `wait` has passed or `isCancelled` answers true. A probe that
// cannot watch is looked at once. A partition whose file system is still unknown when the
// wait gives up is given as it is.
DataPartitionWaitEnd awaitDataPartition(const std::string& wholeDisk, const VentoyLayout& layout,
                                        VolumeMountProbe& probe, std::chrono::milliseconds wait,
                                        const PartitionWatch::CancelCheck& isCancelled) {
    const auto place = dataPlace(layout);
    if (!place) return MountedVolumeRefusal::Case{MountedVolumeRefusal::DataPartitionNotFound{wholeDisk}};
    const auto started = std::chrono::steady_clock::now();
    // Made before the first look, so that a change right after it is heard.
    const std::unique_ptr<PartitionWatch> watch = wait.count() > 0 ? probe.watchPartitions(wholeDisk) : nullptr;
    bool gaveUp = false;
    while (true) {
        DataPartitionLook look = lookForDataPartition(wholeDisk, *place, probe);
        if (look.partition && (look.partition->volumeKind || !watch || gaveUp)) return std::move(*look.partition);
        if (!watch) return MountedVolumeRefusal::Case{MountedVolumeRefusal::DataPartitionNotFound{wholeDisk}};
        if (gaveUp) {
            const auto waited =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
            using Missing = PartitionWaitGaveUp::Missing;
            return MountedVolumeRefusal::Case{MountedVolumeRefusal::DataPartitionNotShown{
                wholeDisk,
                PartitionWaitGaveUp{look.anyListed ? Missing::dataPartition : Missing::partitions, waited.count()}}};
        }
        // Not wanted any more: no wait begins.
        if (isCancelled && isCancelled()) return MountedVolumeResolution::Cancelled{};
        const PartitionWatch::Woke woke = watch->awaitChange(started + wait, isCancelled);
        if (woke == PartitionWatch::Woke::cancelled) return MountedVolumeResolution::Cancelled{};
        gaveUp = woke == PartitionWatch::Woke::timedOut;
    }
}

MountedVolumeResolution refused(MountedVolumeRefusal::Case refusal) {
    return {MountedVolumeResolution::Refused{MountedVolumeRefusal{std::move(refusal)}}};
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

bool isPartitionName(std::string_view partitionName, std::string_view wholeDiskName) {
    if (wholeDiskName.empty() || !partitionName.starts_with(wholeDiskName)) return false;
    std::string_view rest = partitionName.substr(wholeDiskName.size());
    if (isDigit(wholeDiskName.back())) {
        if (!rest.starts_with('p')) return false;
        rest.remove_prefix(1);
    }
    return !rest.empty() && std::all_of(rest.begin(), rest.end(), isDigit);
}

MountedVolumeResolution resolve(const HelperDiskRef& disk, const VentoyLayout& layout, HelperDeviceProbe& deviceProbe,
                                VolumeMountProbe& volumeProbe, std::chrono::milliseconds partitionWait,
                                const PartitionWatch::CancelCheck& isCancelled) {
    // Strict for reads as for writes: without the captured fingerprint nothing proves that
    // the volume about to be listed or changed is on the drive the user picked.
    const TargetVerification::Verdict first = TargetVerification::verify(disk, true, deviceProbe);
    if (!first.isVerified()) return refused(MountedVolumeRefusal::Target{first});
    const std::optional<std::string> wholeDisk = TargetVerification::wholeDiskBSDName(disk.rawDevicePath);
    if (!wholeDisk) {
        return refused(MountedVolumeRefusal::Target{
            TargetVerification::Verdict{TargetVerification::Verdict::MalformedDevicePath{disk.rawDevicePath}}});
    }

    DataPartitionWaitEnd awaited = awaitDataPartition(*wholeDisk, layout, volumeProbe, partitionWait, isCancelled);
    if (auto* refusal = std::get_if<MountedVolumeRefusal::Case>(&awaited)) return refused(std::move(*refusal));
    if (std::holds_alternative<MountedVolumeResolution::Cancelled>(awaited)) {
        return {MountedVolumeResolution::Cancelled{}};
    }
    std::optional<PartitionVolumeInfo> partition = std::move(std::get<PartitionVolumeInfo>(awaited));
    if (!partition->volumeKind || supportedVolumeKinds.count(lowered(*partition->volumeKind)) == 0) {
        return refused(MountedVolumeRefusal::NotExfat{partition->bsdName, partition->volumeKind});
    }
    // Before any mount: a read-only partition is never mounted on our behalf.
    if (!partition->isWritable) return refused(MountedVolumeRefusal::ReadOnly{partition->bsdName});

    if (!partition->mountPoint) {
        // A mount may ask the user to authenticate: never for a volume no longer wanted.
        if (isCancelled && isCancelled()) return {MountedVolumeResolution::Cancelled{}};
        const VolumeMountAttempt attempt = volumeProbe.mount(partition->bsdName);
        if (const auto* failed = std::get_if<VolumeMountAttempt::Failed>(&attempt.value)) {
            return refused(MountedVolumeRefusal::MountFailed{partition->bsdName, failed->detail});
        }
        std::optional<PartitionVolumeInfo> fresh = dataPartition(*wholeDisk, layout, volumeProbe);
        if (!fresh || fresh->bsdName != partition->bsdName) {
            return refused(MountedVolumeRefusal::DataPartitionNotFound{*wholeDisk});
        }
        partition = std::move(fresh);
    }
    if (!partition->mountPoint) return refused(MountedVolumeRefusal::NotMounted{partition->bsdName});

    const std::optional<std::string> node = volumeProbe.deviceNode(*partition->mountPoint);
    if (node != "/dev/" + partition->bsdName) {
        return refused(MountedVolumeRefusal::MountPointMismatch{partition->bsdName, node});
    }
    // Again after the mount: a drive swapped meanwhile must not receive the files.
    const TargetVerification::Verdict second = TargetVerification::verify(disk, true, deviceProbe);
    if (!second.isVerified()) return refused(MountedVolumeRefusal::Target{second});
    return {MountedVolume{*wholeDisk, partition->bsdName, *partition->mountPoint}};
}

}  // namespace marlowick::MountedVolumeResolver
