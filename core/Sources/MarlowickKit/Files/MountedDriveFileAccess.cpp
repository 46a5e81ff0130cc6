/*
 * Each public call first reaches the drive's data volume through reach. reach turns the helper
 * layout into the engine's Ventoy layout and hands it to MountedVolumeResolver, together with both
 * probes, the partition wait and the cancel check. The resolver's answer becomes a Reached
 * variant: the mounted volume's files, a refusal, or cancellation. list, remove and listImages map
 * refusal and cancellation onto their own DriveFileOutcome cases, and they act on the
 * MountedVolumeFiles only when the volume was reached. Nothing is kept between calls.
 */
#include "Files/MountedDriveFileAccess.hpp"

#include "Files/MountedVolumeResolver.hpp"
#include "Files/PartialCopyFile.hpp"

namespace marlowick {

MountedDriveFileAccess::Reached MountedDriveFileAccess::reach(const HelperDiskRef& disk,
                                                              const HelperVentoyLayout& layout,
                                                              const DriveFileCancelCheck& isCancelled) {
    // A layout the engine cannot read is refused as a missing data partition. The refusal names
    // the whole disk when TargetVerification can derive that name from the raw device path, and
    // names the raw path itself otherwise.
    const std::optional<VentoyLayout> engineLayout = layout.ventoyLayout();
    if (!engineLayout) {
        return MountedVolumeRefusal{MountedVolumeRefusal::DataPartitionNotFound{
            TargetVerification::wholeDiskBSDName(disk.rawDevicePath).value_or(disk.rawDevicePath)}};
    }
    // The resolver re-identifies the disk, finds the data partition and mounts it when needed. It
    // waits up to partitionWait for a partition not shown yet, and the cancel check can end that
    // wait early.
    const MountedVolumeResolution resolution =
        MountedVolumeResolver::resolve(disk, *engineLayout, *deviceProbe, *volumeProbe, partitionWait, isCancelled);
    // Refused is checked first and Cancelled second. Anything left is taken as the mounted volume
    // and wrapped for file operations.
    if (const auto* refused = std::get_if<MountedVolumeResolution::Refused>(&resolution.value)) return refused->refusal;
    if (std::holds_alternative<MountedVolumeResolution::Cancelled>(resolution.value)) {
        return MountedVolumeResolution::Cancelled{};
    }
    return MountedVolumeFiles(std::get<MountedVolume>(resolution.value));
}

DriveFileOutcome<std::vector<MountedEntry>> MountedDriveFileAccess::list(const VolumePath& path,
                                                                         const HelperDiskRef& disk,
                                                                         const HelperVentoyLayout& layout,
                                                                         const DriveFileCancelCheck& isCancelled) {
    using Outcome = DriveFileOutcome<std::vector<MountedEntry>>;
    // The volume is resolved afresh for every call, so a drive that was unplugged or remounted
    // since the last call is seen as it is now.
    auto reached = reach(disk, layout, isCancelled);
    if (auto* refusal = std::get_if<MountedVolumeRefusal>(&reached)) return Outcome::refused(*refusal);
    if (std::holds_alternative<MountedVolumeResolution::Cancelled>(reached)) return Outcome::cancelled();
    // The same false flag is passed here as listImages passes to listTree.
    MountedFileResult<std::vector<MountedEntry>> listed = std::get<MountedVolumeFiles>(reached).list(path, false);
    // A failure to list the folder is reported as failed, apart from the refusal and cancellation
    // that concern the volume as a whole.
    if (auto* failure = std::get_if<MountedFileFailure>(&listed)) return Outcome::failed(*failure);
    return Outcome::done(std::move(std::get<std::vector<MountedEntry>>(listed)));
}

DriveFileOutcome<MountedDeleteReport> MountedDriveFileAccess::remove(const std::vector<VolumePath>& paths,
                                                                     const HelperDiskRef& disk,
                                                                     const HelperVentoyLayout& layout,
                                                                     const DriveFileCancelCheck& isCancelled) {
    using Outcome = DriveFileOutcome<MountedDeleteReport>;
    auto reached = reach(disk, layout, isCancelled);
    if (auto* refusal = std::get_if<MountedVolumeRefusal>(&reached)) return Outcome::refused(*refusal);
    if (std::holds_alternative<MountedVolumeResolution::Cancelled>(reached)) return Outcome::cancelled();
    // Deletion has no failed case at this level: whatever MountedVolumeFiles::remove reports is
    // wrapped as done. The cancel check is handed on, so the deletion itself can be stopped.
    return Outcome::done(std::get<MountedVolumeFiles>(reached).remove(paths, isCancelled));
}

DriveFileOutcome<std::vector<HelperImageEntry>> MountedDriveFileAccess::listImages(
    const HelperDiskRef& disk, const HelperVentoyLayout& layout, const DriveFileCancelCheck& isCancelled) {
    using Outcome = DriveFileOutcome<std::vector<HelperImageEntry>>;
    auto reached = reach(disk, layout, isCancelled);
    if (auto* refusal = std::get_if<MountedVolumeRefusal>(&reached)) return Outcome::refused(*refusal);
    if (std::holds_alternative<MountedVolumeResolution::Cancelled>(reached)) return Outcome::cancelled();
    const MountedVolumeFiles& files = std::get<MountedVolumeFiles>(reached);
    // Images are copied into the root; what killed copies left there goes now.
    PartialCopyFile::removeStale(files.root);
    // The walk starts at the volume root and is capped at defaultMaxTreeEntries.
    MountedFileResult<std::vector<MountedEntry>> tree =
        files.listTree(VolumePath::root, false, MountedVolumeFiles::defaultMaxTreeEntries);
    if (auto* failure = std::get_if<MountedFileFailure>(&tree)) return Outcome::failed(*failure);
    // bootableImages picks the images out of the whole walked tree, in the walk's order.
    return Outcome::done(MountedEntry::bootableImages(std::get<std::vector<MountedEntry>>(tree)));
}

}  // namespace marlowick
