/*
 * Works out, before anything is sent, whether a data volume's layout and cluster size can succeed.
 * plan rejects unknown geometry, finds the volume's extent with the layout calculator for the
 * chosen volume, then asks the FAT32 or exFAT formatter's own planning about that extent. Only a
 * layout too large for MBR, or a cluster size the formatter would refuse, becomes a Refused
 * sentence. Any other failure returns Planned with the request's own cluster size, so the helper
 * refuses it in its own words.
 */
#include "Home/DataVolumePlan.hpp"

#include <limits>

#include "Exfat/DefaultExfatFormatter.hpp"
#include "Fat32/DefaultFat32Formatter.hpp"
#include "Layout/SingleVolumeLayoutCalculator.hpp"
#include "Layout/VentoyLayoutCalculator.hpp"

namespace marlowick::DataVolumePlan {
namespace {

// Where the volume lies on the drive.
struct Extent {
    std::int64_t startSector = 0;
    std::int64_t sectorCount = 0;
};

// Returns Refused only for DiskTooLargeForMbr. Any other calculator failure, or a plain volume of
// fewer than one sector, returns monostate, which plan turns into Planned.
std::variant<Extent, Refused, std::monostate> extent(const Request& request, const Drive& drive) {
    // plan has already bounded sectorSize to the int range, so this narrowing keeps the value.
    const auto sectorSize = static_cast<int>(drive.sectorSize);
    if (request.volume == Volume::plainVolume) {
        const auto calculated = SingleVolumeLayoutCalculator::calculate(drive.sectorCount, sectorSize);
        if (std::holds_alternative<LayoutRefusal::DiskTooLargeForMbr>(calculated)) {
            return Refused{std::string(plainVolumeTooLargeSentence)};
        }
        const auto* success = std::get_if<SingleVolumeLayoutCalculator::Success>(&calculated);
        if (success == nullptr) return std::monostate{};
        // The plain volume's length depends on the partition style, so it is asked of the
        // calculator rather than taken from the layout.
        const std::int64_t length = SingleVolumeLayoutCalculator::volumeSectorCount(success->layout, request.partitionStyle);
        if (length < 1) return std::monostate{};
        return Extent{success->layout.partitionStartSector, length};
    }
    // The reserve is cut to whole sectors by integer division: 1,000,000 bytes at 512-byte sectors
    // becomes 1953 sectors.
    const auto calculated = VentoyLayoutCalculator::calculate(drive.sectorCount, sectorSize, request.partitionStyle,
                                                              request.reserveBytesAtEnd / drive.sectorSize,
                                                              request.alignTo4K);
    if (std::holds_alternative<LayoutRefusal::DiskTooLargeForMbr>(calculated)) {
        return Refused{std::string(mbrDriveTooLargeSentence)};
    }
    const auto* success = std::get_if<VentoyLayoutCalculator::Success>(&calculated);
    if (success == nullptr) return std::monostate{};
    return Extent{success->layout.part1StartSector, success->layout.part1SectorCount};
}

// Converts requested bytes to sectors, for example 65536 bytes at 512-byte sectors is 128.
// Automatic stays empty.
std::optional<std::int64_t> sectorsPerCluster(const Request& request, const Drive& drive) {
    if (!request.clusterBytes) return std::nullopt;
    return *request.clusterBytes / drive.sectorSize;
}

// FAT32's own limits: a volume past its 32-bit sector count, or more clusters than its FAT
// can number at the size chosen (where a larger size helps, that size is named).
Result planFat32(const Request& request, const Drive& drive, const Extent& volume) {
    // True only when the formatter's plan fails with VolumeTooLarge. Any other planning error
    // counts as not too large and is left for the helper to report.
    const auto tooLarge = [&](std::optional<std::int64_t> clusterBytes) {
        Fat32FormatParams params{volume.startSector, volume.sectorCount, std::nullopt, std::nullopt, 0};
        if (clusterBytes) params.sectorsPerCluster = *clusterBytes / drive.sectorSize;
        const auto planned = DefaultFat32Formatter::plan(static_cast<int>(drive.sectorSize), drive.sectorCount, params);
        const auto* error = std::get_if<Fat32FormatError>(&planned);
        return error != nullptr && std::holds_alternative<Fat32FormatError::VolumeTooLarge>(error->value);
    };
    // A size that fits, or Automatic when the formatter can choose, is passed through unchanged.
    if (!tooLarge(request.clusterBytes)) return Planned{request.clusterBytes};
    // From a requested size of at least one sector, doubles upward to FAT32's largest cluster and
    // names the first that fits. For example, 4096 tries 8192, then 16384, and so on. With
    // Automatic or no fitting size, the refusal tells the user to choose exFAT instead.
    if (request.clusterBytes && *request.clusterBytes >= drive.sectorSize) {
        for (std::int64_t bytes = *request.clusterBytes * 2; bytes <= maxClusterBytes(DriveFilesystem::fat32);
             bytes *= 2) {
            if (!tooLarge(bytes)) return Refused{clusterTooSmallSentence(DriveFilesystem::fat32, bytes)};
        }
    }
    return Refused{std::string(fat32DriveTooLargeSentence)};
}

Result planExfat(const Request& request, const Drive& drive, const Extent& volume) {
    const auto sectorSize = static_cast<int>(drive.sectorSize);
    ExfatFormatParams params;
    params.volumeOffsetSectors = volume.startSector;
    params.volumeLengthSectors = volume.sectorCount;
    // The smallest sectors-per-cluster the formatter can hold for this extent, or none when no
    // size fits.
    const std::optional<std::int64_t> fitting =
        DefaultExfatFormatter::fittingSectorsPerCluster(sectorSize, drive.sectorCount, params);
    // Automatic becomes the fitting size in bytes, for example 256 sectors × 512 = 131072. When
    // nothing fits, the choice stays open.
    if (!request.clusterBytes) {
        if (!fitting) return Planned{std::nullopt};
        return Planned{*fitting * drive.sectorSize};
    }
    params.sectorsPerCluster = sectorsPerCluster(request, drive);
    const auto planned = DefaultExfatFormatter::plan(sectorSize, drive.sectorCount, params);
    // An explicit size is refused only when the formatter reports GeometryTooLargeToFormat and a
    // fitting size exists to suggest. Every other result passes the requested size through.
    if (const auto* error = std::get_if<ExfatFormatError>(&planned);
        error != nullptr && std::holds_alternative<ExfatFormatError::GeometryTooLargeToFormat>(error->value) && fitting) {
        return Refused{clusterTooSmallSentence(DriveFilesystem::exfat, *fitting * drive.sectorSize)};
    }
    return Planned{request.clusterBytes};
}

}  // namespace

Result plan(const Request& request, const Drive& drive) {
    // A sector size or count that is unknown or out of range plans nothing and refuses nothing.
    if (drive.sectorSize < 1 || drive.sectorSize > std::numeric_limits<int>::max() || drive.sectorCount < 1) {
        return Planned{request.clusterBytes};
    }
    const auto found = extent(request, drive);
    if (const auto* refused = std::get_if<Refused>(&found)) return *refused;
    const auto* volume = std::get_if<Extent>(&found);
    if (volume == nullptr) return Planned{request.clusterBytes};
    // FAT32 is planned only for Ventoy's data volume; a plain volume goes to exFAT whatever
    // filesystem the request names.
    if (request.volume == Volume::ventoyData && request.filesystem == DriveFilesystem::fat32) {
        return planFat32(request, drive, *volume);
    }
    return planExfat(request, drive, *volume);
}

// Sizes of 1 MiB and above are shown in MB, smaller ones in KB, both by integer division: 262144
// gives "256 KB" and 1572864 gives "1 MB".
std::string clusterTooSmallSentence(DriveFilesystem filesystem, std::int64_t fittingClusterBytes) {
    constexpr std::int64_t mebibyte = 1'048'576;
    const std::string size = fittingClusterBytes >= mebibyte ? std::to_string(fittingClusterBytes / mebibyte) + " MB"
                                                             : std::to_string(fittingClusterBytes / 1024) + " KB";
    return std::string(displayName(filesystem)) + " needs clusters of at least " + size + " on this drive.";
}

}  // namespace marlowick::DataVolumePlan
