/*
 * Turns a format request into an exFAT layout and writes it to a block device. plan() runs the
 * request checks and hands the geometry to ExfatLayoutCalculator. fittingSectorsPerCluster()
 * re-runs plan() with doubling cluster sizes. format() calls plan() with the device's own
 * geometry, builds each on-disk structure with ExfatStructures and passes it to a StepWriter,
 * which cuts it into chunks with BlockChunkPlan. The first failed write or a failed flush ends the
 * format and names the stage, and the structures already written stay on the device.
 */
#include "Exfat/DefaultExfatFormatter.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <string>
#include <vector>

#include "Block/BlockChunkPlan.hpp"
#include "Exfat/ExfatLayoutCalculator.hpp"
#include "Exfat/ExfatStructures.hpp"

namespace marlowick {
namespace {

using Bytes = ExfatStructures::Bytes;

// Wraps one error case as the failure side of plan()'s result, so each check can return in one
// line.
std::variant<ExfatLayout, ExfatFormatError> refuse(ExfatFormatError::Case error) {
    return ExfatFormatError{std::move(error)};
}

// Clamps to the largest int64 on overflow, so a huge product still compares as too large instead
// of wrapping. For example, 2^62 sectors times 512 gives max().
std::int64_t saturatingProduct(std::int64_t a, std::int64_t b) {
    std::int64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::int64_t>::max() : product;
}

// Rounds value up to the next multiple: roundUp(1000, 512) = (1000 + 511) / 512 * 512 = 1024.
std::int64_t roundUp(std::int64_t value, std::int64_t multiple) { return (value + multiple - 1) / multiple * multiple; }

// One image of the format and where it goes on the device.
struct Step {
    // Carried into WriteFailed, so the caller learns which structure failed.
    const char* stage;
    // An absolute device sector, with the volume offset already added.
    std::int64_t deviceSector;
    std::int64_t byteLength;
};

// Writes the images in order, chunk by chunk.
struct StepWriter {
    // Borrowed, so the writer must not outlive the device.
    BlockDevice& device;

    // Empty when every chunk was written.
    std::optional<ExfatFormatResult> write(const Step& step, const Bytes& image) {
        const std::int64_t sectorBytes = device.sectorSize();
        // Chunk length in whole sectors, and at least one even when a sector is larger than
        // writeChunkBytes. With 512-byte sectors this is writeChunkBytes / 512 = 2048 sectors.
        const std::int64_t chunkSectors = std::max<std::int64_t>(1, DefaultExfatFormatter::writeChunkBytes / sectorBytes);
        // Counts whole sectors; integer division leaves out any bytes past the last full sector of
        // the image.
        const auto imageSectors = static_cast<std::int64_t>(image.size()) / sectorBytes;
        for (const auto& chunk : BlockChunkPlan::chunk(step.deviceSector, imageSectors, chunkSectors)) {
            // Maps the chunk's device sector back to a byte offset in the image. A chunk that
            // starts 2048 sectors after the step's first sector starts 2048 * sectorBytes bytes
            // into the image.
            const auto begin = image.begin() + (chunk.startSector - step.deviceSector) * sectorBytes;
            const Bytes chunkBytes(begin, begin + chunk.sectorCount * sectorBytes);
            // Each chunk is copied into its own buffer, so the extra memory held at once is one
            // chunk.
            const BlockWriteResult written = device.writeSectors(chunk.startSector, chunkBytes);
            // The first failing chunk ends the step, and no later chunk or step is attempted.
            if (const auto* error = std::get_if<BlockError>(&written)) {
                return ExfatFormatResult{ExfatFormatResult::WriteFailed{step.stage, *error}};
            }
        }
        return std::nullopt;
    }
};

}  // namespace

// Reads only the arguments and does no device I/O, so callers can try parameters cheaply before
// committing to a write.
std::variant<ExfatLayout, ExfatFormatError> DefaultExfatFormatter::plan(int sectorSize, std::int64_t deviceSectorCount,
                                                                        const ExfatFormatParams& params) {
    if (!ExfatLayoutCalculator::isSupportedSectorSize(sectorSize)) {
        return refuse(ExfatFormatError::UnsupportedSectorSize{sectorSize});
    }
    if (params.volumeLabel) {
        // Measured in UTF-16 code units, as exFAT stores the label, so a character outside the
        // Basic Multilingual Plane counts as two.
        const auto labelLength = static_cast<std::int64_t>(ExfatStructures::utf16(*params.volumeLabel).size());
        if (labelLength > static_cast<std::int64_t>(ExfatStructures::maxVolumeLabelChars)) {
            return refuse(ExfatFormatError::VolumeLabelTooLong{labelLength});
        }
    }
    // The bounds test compares length with deviceSectorCount - offset, so no sum can overflow. For
    // example, with offset 2048 on a 3048-sector device, length 1000 passes and length 1001 is
    // refused.
    const std::int64_t offset = params.volumeOffsetSectors;
    const std::int64_t length = params.volumeLengthSectors;
    // Ending exactly at the device's last sector is allowed.
    if (offset < 0 || length < 1 || offset > deviceSectorCount || length > deviceSectorCount - offset) {
        return refuse(ExfatFormatError::VolumeOutOfDeviceBounds{offset, length, deviceSectorCount});
    }
    // Only an explicit value is tested here; a recommended value is checked by the power-of-two
    // test that follows.
    if (params.sectorsPerCluster && *params.sectorsPerCluster < 1) {
        return refuse(ExfatFormatError::InvalidSectorsPerCluster{*params.sectorsPerCluster});
    }
    // With no explicit size, the recommendation comes from the volume's byte size, saturated so
    // that a huge volume still yields a value.
    const std::int64_t perCluster = params.sectorsPerCluster.value_or(
        ExfatLayoutCalculator::recommendedSectorsPerCluster(saturatingProduct(length, sectorSize), sectorSize));
    // For example, 8 passes and 12 is refused.
    if (!std::has_single_bit(static_cast<std::uint64_t>(perCluster))) {
        return refuse(ExfatFormatError::InvalidSectorsPerCluster{perCluster});
    }
    // Saturated, so that an absurd sectorsPerCluster compares above maxClusterBytes instead of
    // wrapping.
    const std::int64_t clusterBytes = saturatingProduct(perCluster, sectorSize);
    if (clusterBytes > ExfatLayoutCalculator::maxClusterBytes) {
        return refuse(ExfatFormatError::ClusterTooLarge{clusterBytes});
    }

    const auto calculated = ExfatLayoutCalculator::calculate(length, sectorSize, perCluster, offset);
    if (const auto* small = std::get_if<ExfatLayoutCalculator::VolumeTooSmall>(&calculated)) {
        return refuse(ExfatFormatError::VolumeTooSmall{small->volumeSectors, small->minimum});
    }
    if (const auto* invalid = std::get_if<ExfatLayoutCalculator::InvalidParameters>(&calculated)) {
        // The calculator's own rejection is passed on as Unexpected, carrying its reason text.
        return refuse(ExfatFormatError::Unexpected{invalid->reason});
    }
    const auto& layout = std::get<ExfatLayout>(calculated);

    // format() builds the FAT and the bitmap as whole buffers, so either one above the cap is
    // refused before anything is written. Doubling the cluster size roughly halves both, which is
    // why the message asks for a larger cluster.
    const std::int64_t fatBytes = layout.fatLengthSectors * sectorSize;
    if (fatBytes > inMemoryCapBytes || layout.bitmapLengthBytes > inMemoryCapBytes) {
        return refuse(ExfatFormatError::GeometryTooLargeToFormat{
            "FAT " + std::to_string(fatBytes) + "B / bitmap " + std::to_string(layout.bitmapLengthBytes) +
            "B exceeds the formatter's in-memory cap (" + std::to_string(inMemoryCapBytes) +
            "B) \u2014 choose a larger cluster size"});
    }
    return layout;
}

// Starts from the recommended size and doubles it until plan() accepts. Any refusal other than the
// memory cap ends the search, because a bigger cluster would not cure it. For example, if 8
// sectors gives a FAT over the cap and 16 fits, the result is 16.
std::optional<std::int64_t> DefaultExfatFormatter::fittingSectorsPerCluster(int sectorSize,
                                                                           std::int64_t deviceSectorCount,
                                                                           ExfatFormatParams params) {
    // A non-positive sector size returns none before any recommendation is asked for.
    if (sectorSize < 1) return std::nullopt;
    std::int64_t perCluster = ExfatLayoutCalculator::recommendedSectorsPerCluster(
        saturatingProduct(params.volumeLengthSectors, sectorSize), sectorSize);
    for (; perCluster * sectorSize <= ExfatLayoutCalculator::maxClusterBytes; perCluster *= 2) {
        // params is a copy, so overriding it here leaves the caller's value untouched.
        params.sectorsPerCluster = perCluster;
        const auto planned = plan(sectorSize, deviceSectorCount, params);
        if (std::holds_alternative<ExfatLayout>(planned)) return perCluster;
        // Only the in-memory-cap refusal is worth retrying with a larger cluster.
        if (!std::holds_alternative<ExfatFormatError::GeometryTooLargeToFormat>(std::get<ExfatFormatError>(planned).value)) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The boot regions go first and the root directory last, and the device is flushed only after
// every write has succeeded.
ExfatFormatResult DefaultExfatFormatter::format(BlockDevice& device, const ExfatFormatParams& params) const {
    const auto planned = plan(device.sectorSize(), device.sectorCount(), params);
    if (const auto* error = std::get_if<ExfatFormatError>(&planned)) return {ExfatFormatResult::Invalid{*error}};
    const auto& layout = std::get<ExfatLayout>(planned);

    const std::int64_t sectorBytes = layout.bytesPerSector;
    const std::int64_t volumeStart = params.volumeOffsetSectors;
    // A cluster number goes through the layout to a volume sector, and the volume's offset then
    // turns it into a device sector.
    const auto clusterSector = [&](std::int64_t cluster) { return volumeStart + layout.clusterToVolumeSector(cluster); };
    const std::int64_t bootRegionBytes = ExfatStructures::BootRegion::sectors * sectorBytes;
    const std::vector<Step> steps{
        {"main boot region", volumeStart, bootRegionBytes},
        {"backup boot region", volumeStart + ExfatStructures::BootRegion::backupOffsetSectors, bootRegionBytes},
        {"FAT", volumeStart + layout.fatOffsetSectors, layout.fatLengthSectors * sectorBytes},
        {"allocation bitmap", clusterSector(layout.bitmapFirstCluster), roundUp(layout.bitmapLengthBytes, sectorBytes)},
        {"up-case table", clusterSector(layout.upcaseFirstCluster), layout.upcaseClusters * layout.clusterSizeBytes()},
        {"root directory", clusterSector(layout.rootFirstCluster), layout.clusterSizeBytes()},
    };
    StepWriter writer{device};

    // The allocated clusters as a whole percent of all clusters, truncated and clamped to 0..100,
    // for the boot region. For example, 3 of 1000 gives 0 and 30 of 1000 gives 3.
    const auto percentInUse =
        static_cast<int>(std::clamp<std::int64_t>(layout.allocatedClusterCount() * 100 / layout.clusterCount, 0, 100));
    // Built once and written to both the main and the backup position, so the two copies match
    // byte for byte.
    const Bytes bootRegion = ExfatStructures::buildBootRegion(layout, params.volumeSerialNumber, percentInUse);
    for (const Step* step : {&steps[0], &steps[1]}) {
        if (auto stopped = writer.write(*step, bootRegion)) return *stopped;
    }
    if (auto stopped = writer.write(steps[2], ExfatStructures::buildFat(layout))) return *stopped;
    if (auto stopped = writer.write(steps[3], ExfatStructures::buildAllocationBitmap(layout))) return *stopped;
    if (auto stopped = writer.write(steps[4], ExfatStructures::buildUpcaseTableImage(layout))) return *stopped;

    Bytes root;
    // This builder reports its errors by throwing, so the exception is caught and turned into an
    // Invalid result. By this point the boot regions, FAT, bitmap and up-case table are already on
    // the device.
    try {
        root = ExfatStructures::buildRootDirectory(layout, ExfatUpcaseTable::checksum(), params.volumeLabel);
    } catch (const ExfatStructuresError& error) {
        return {ExfatFormatResult::Invalid{
            {ExfatFormatError::Unexpected{"root directory build failed: " + render(error.value)}}}};
    }
    if (auto stopped = writer.write(steps[5], root)) return *stopped;

    // A cache flush the device does not honour is not a failure of the format.
    const BlockFlushResult flushed = device.flush();
    if (const auto* error = std::get_if<BlockError>(&flushed)) {
        return {ExfatFormatResult::WriteFailed{"flush", *error}};
    }
    return {ExfatFormatResult::Success{layout}};
}

}  // namespace marlowick
