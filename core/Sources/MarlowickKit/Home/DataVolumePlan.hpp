#pragma once
// The data volume a prepare, a reinstall or a removal of Ventoy is about to format, worked
// out on the drive's own geometry before anything is sent: where the partition lies (the
// layout calculators, as the helper will compute them) and the cluster size the request
// carries. With the cluster size left open on exFAT, that is the smallest size from the
// recommended one upward whose FAT and bitmap the formatter can hold, so that "Automatic"
// never asks for a format that is bound to be refused. A layout or a chosen size that
// cannot succeed is refused with the sentence the sheet shows. Pure: numbers in, a plan or
// a sentence out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Layout/DriveFilesystem.hpp"
#include "Layout/PartitionStyle.hpp"

namespace marlowick::DataVolumePlan {

inline constexpr std::string_view mbrDriveTooLargeSentence = "MBR can't hold a drive this large; choose GPT.";
inline constexpr std::string_view fat32DriveTooLargeSentence = "FAT32 can't hold a drive this large; choose exFAT.";
inline constexpr std::string_view plainVolumeTooLargeSentence =
    "A drive this large can't be returned to plain storage.";

// Ventoy's data partition (prepare, reinstall) or the one plain volume a removal leaves.
enum class Volume { ventoyData, plainVolume };

// The drive as listed; a size below 1 in either field is not known, and plans nothing.
struct Drive {
    std::int64_t sectorSize = 0;
    std::int64_t sectorCount = 0;
    bool operator==(const Drive&) const = default;
};

struct Request {
    Volume volume = Volume::ventoyData;
    DriveFilesystem filesystem = DriveFilesystem::exfat;  // a plain volume is always exFAT
    PartitionStyle partitionStyle = PartitionStyle::mbr;
    std::int64_t reserveBytesAtEnd = 0;  // Ventoy's layout only
    bool alignTo4K = true;               // Ventoy's layout only
    std::optional<std::int64_t> clusterBytes;  // none: "Automatic"
    bool operator==(const Request&) const = default;
};

// The cluster size the request carries; none leaves the choice to the formatter (FAT32,
// a drive not known, or a layout that the helper will refuse in its own words).
struct Planned {
    std::optional<std::int64_t> clusterBytes;
    bool operator==(const Planned&) const = default;
};
struct Refused {
    std::string sentence;
    bool operator==(const Refused&) const = default;
};
using Result = std::variant<Planned, Refused>;

[[nodiscard]] Result plan(const Request& request, const Drive& drive);

// "exFAT needs clusters of at least 256 KB on this drive."
[[nodiscard]] std::string clusterTooSmallSentence(DriveFilesystem filesystem, std::int64_t fittingClusterBytes);

}  // namespace marlowick::DataVolumePlan
