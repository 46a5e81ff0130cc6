#pragma once
// Turns a selected target into its usable data volume before anything is added to, listed
// on or deleted from it: the drive is still the one the user picked (checked before and
// after any mount, strictly, fingerprint required even for reads), the partition is the
// layout's data partition, exFAT or FAT, writable, mounted (mounted here when it is not) and
// really mounted from that partition. A data partition the system has not shown yet (a
// drive just prepared or plugged in) is waited for, woken by the probe's watch, for at most
// the wait given; a wait that gives up says so, with what was missing. Whoever resolves may
// cancel: the wait then ends within the watch's cancelLookInterval, and no mount is begun,
// as the cancelled case. Blocks for up to that wait and the probe's mount time-out; keeps
// nothing, never unmounts, never throws.

#include <chrono>
#include <set>
#include <string>
#include <string_view>

#include "Files/MountedVolume.hpp"
#include "Files/VolumeMountProbe.hpp"
#include "Block/HelperDeviceProbe.hpp"
#include "HelperWire/HelperDiskRef.hpp"
#include "Layout/VentoyLayout.hpp"

namespace marlowick {

namespace MountedVolumeResolver {

inline constexpr std::string_view exfatVolumeKind = "exfat";
inline constexpr std::string_view fatVolumeKind = "vfat";
inline const std::set<std::string, std::less<>> supportedVolumeKinds{std::string(exfatVolumeKind),
                                                                      std::string(fatVolumeKind)};

// A partition's kernel name on its whole disk: the disk's name, then "p" when that name
// ends in a digit, then one or more digits (sdb1, nvme0n1p1, loop3p1; not sdb1a, sdbp1, sdb10x).
[[nodiscard]] bool isPartitionName(std::string_view partitionName, std::string_view wholeDiskName);

// As long as the kernel, udev and udisks may take, one after the other, on a busy machine.
inline constexpr std::chrono::milliseconds defaultPartitionWait{20'000};

// `isCancelled`, when given, is asked from the resolving thread before and during the wait
// and before a mount.
[[nodiscard]] MountedVolumeResolution resolve(const HelperDiskRef& disk, const VentoyLayout& layout,
                                              HelperDeviceProbe& deviceProbe, VolumeMountProbe& volumeProbe,
                                              std::chrono::milliseconds partitionWait = defaultPartitionWait,
                                              const PartitionWatch::CancelCheck& isCancelled = {});

}  // namespace MountedVolumeResolver

}  // namespace marlowick
