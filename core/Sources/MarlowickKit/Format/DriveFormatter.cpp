/*
 * Writes a fresh single-partition layout (MBR or GPT) and an exFAT volume onto a block device,
 * recording each step in a FormatReport. format() refuses unsuitable geometry and volumes the
 * exFAT planner would reject before any write, then hands a FormatRun the pre-filled report.
 * FormatRun takes the stages in order: gap scrub, table write, flush, table read-back and exFAT
 * format with boot-sector read-back. The GPT path scrubs first, the MBR path after verifying. The
 * first failure stops the run with a note; cancellation is checked between stages and recorded as
 * cancelledAtStage.
 */
#include "Format/DriveFormatter.hpp"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "Exfat/DefaultExfatFormatter.hpp"
#include "Format/FormatReadBack.hpp"
#include "Format/ReservedAreaScrub.hpp"
#include "Gpt/GptBuilder.hpp"
#include "Layout/SingleVolumeLayoutCalculator.hpp"
#include "Mbr/MbrBuilder.hpp"

namespace marlowick {
namespace {

// Shared by the MBR entry, the GPT partition's first LBA and the exFAT volume offset, so all three
// name the same sector.
constexpr std::int64_t partitionStart = SingleVolumeLayoutCalculator::partitionStartSector;
// The GPT partition stops short of the backup entry array and header.
constexpr std::int64_t gptMinimumSectorCount = partitionStart + GptBuilder::backupReserveSectors;
static_assert(SingleVolumeLayoutCalculator::gptBackupReserveSectors == GptBuilder::backupReserveSectors,
              "the volume must stop where the GPT builder puts its backup table");

// The cluster size asked for, in sectors; a cluster below one sector was refused before.
std::optional<std::int64_t> sectorsPerCluster(std::optional<std::int64_t> clusterBytes, int sectorSize) {
    // With no size asked for, the params carry no cluster size.
    if (!clusterBytes) return std::nullopt;
    // Example: 4096 bytes on 512-byte sectors gives 8 sectors per cluster.
    return *clusterBytes / sectorSize;
}

// Used both for the dry-run plan and for the real format, so the checked volume is the one
// written. The int32-to-uint32 cast keeps the bit pattern, so a signature of -1 becomes serial
// 4294967295.
ExfatFormatParams exfatParams(const FormatReport& report, std::optional<std::int64_t> dataClusterBytes,
                              std::int32_t diskSignature) {
    ExfatFormatParams params;
    params.volumeOffsetSectors = partitionStart;
    params.volumeLengthSectors = report.partitionSectorCount;
    params.volumeLabel = report.volumeLabel;
    params.sectorsPerCluster = sectorsPerCluster(dataClusterBytes, report.sectorSize);
    params.volumeSerialNumber = static_cast<std::uint32_t>(diskSignature);
    return params;
}

// The exFAT formatter's own checks, run before the first write so that a volume it would
// refuse leaves the drive as it was: the reason, or nothing.
std::optional<std::string> exfatRefusal(const FormatReport& report, std::optional<std::int64_t> dataClusterBytes,
                                        std::int32_t diskSignature) {
    // Only exFAT is checked here; FAT32 passes and is turned away in formatDataVolume.
    if (report.filesystem != DriveFilesystem::exfat) return std::nullopt;
    // Example: 256-byte clusters on 512-byte sectors would divide to 0 sectors per cluster, so
    // they are refused here.
    if (dataClusterBytes && *dataClusterBytes < report.sectorSize) {
        return "cluster size of " + std::to_string(*dataClusterBytes) + " bytes is smaller than the drive's " +
               std::to_string(report.sectorSize) + "-byte sectors";
    }
    // Runs the formatter's own validation on the same params and geometry without touching the
    // device.
    const auto planned = DefaultExfatFormatter::plan(report.sectorSize, report.sectorCount,
                                                     exfatParams(report, dataClusterBytes, diskSignature));
    if (const auto* error = std::get_if<ExfatFormatError>(&planned)) return "exFAT format rejected: " + render(*error);
    return std::nullopt;
}

// One pass of a format over one device: the report it fills and the callbacks it calls.
struct FormatRun {
    // Any style other than gpt takes the MBR path. The report is moved out, so run() is meant to
    // be called once.
    FormatReport run() {
        if (report.partitionStyle == PartitionStyle::gpt) {
            runGpt();
        } else {
            runMbr();
        }
        return std::move(report);
    }

    void stage(FormatStage s) const {
        if (onProgress) onProgress(s, std::nullopt);
    }
    bool cancelRequested() const { return isCancelled && isCancelled(); }
    void note(std::string line) { report.notes.push_back(std::move(line)); }

    // A cancel before the first write is reported at writeMbr, and the drive stays untouched.
    void runMbr() {
        if (cancelRequested()) {
            report.cancelledAtStage = FormatStage::writeMbr;
            return;
        }
        stage(FormatStage::writeMbr);
        // mbrWriteOk is set true only in flushTable(), after every table write succeeded.
        if (!writeMbr() || !flushTable()) return;
        stage(FormatStage::verifyMbr);
        report.mbrVerifyOk = FormatReadBack::verifyMbr(block, report.partitionSectorCount, diskSignature, report.notes);
        if (!*report.mbrVerifyOk) return;
        // A former GPT drive keeps its backup GPT in the last sectors, which are inside the
        // new partition; left there, tools "repair" the drive back to the old table.
        if (!clearGap(ReservedAreaScrub::Tail::clearBackupGpt)) return;
        formatDataVolume();
    }

    // The GPT path reuses the writeMbr and verifyMbr stages and the mbrVerifyOk field for its
    // table.
    void runGpt() {
        // The gap first: clearing it afterwards would erase the new primary GPT.
        if (!clearGap(ReservedAreaScrub::Tail::keep)) return;
        // This is asked after the scrub, which also consults isCancelled itself while it clears.
        if (cancelRequested()) {
            report.cancelledAtStage = FormatStage::writeMbr;
            return;
        }
        stage(FormatStage::writeMbr);
        if (!writeGpt() || !flushTable()) return;
        stage(FormatStage::verifyMbr);
        report.mbrVerifyOk = FormatReadBack::verifyGpt(block, report.partitionSectorCount, report.notes);
        if (!*report.mbrVerifyOk) return;
        formatDataVolume();
    }

    bool writeMbr() {
        const PartitionEntry entry{false, SingleVolumeLayoutCalculator::partitionTypeData, partitionStart,
                                   report.partitionSectorCount};
        std::vector<std::uint8_t> sector;
        try {
            // A failed build is recorded like a failed write, so mbrWriteOk ends false.
            sector = MbrBuilder::build(std::span(&entry, 1), static_cast<std::uint32_t>(diskSignature));
        } catch (const MbrBuilderError& e) {
            return tableWriteFailed("MBR build failed: " + render(e.value));
        }
        // On larger sectors the record fills the first 512 bytes of sector 0 and the rest is
        // zero: a 512-byte write would be refused, and a GPT header that a 512-byte-sector
        // tool once put at byte 512 would survive.
        sector.resize(static_cast<std::size_t>(std::max(block.sectorSize(), 1)), 0);
        return writeTablePart(0, sector, "MBR");
    }

    bool writeGpt() {
        // The last LBA is inclusive: start 2048 with 1000 sectors ends at 3047. The partition GUID
        // uses index 1 and the disk GUID index 0, so one signature always gives the same pair.
        const GptBuilder::Partition data{GptBuilder::guidVector(GptBuilder::typeMsBasicData),
                                         GptBuilder::deriveGuid(diskSignature, 1),
                                         partitionStart, partitionStart + report.partitionSectorCount - 1, 0,
                                         report.volumeLabel};
        // An all-zero second entry, so the table holds the data partition alone.
        const GptBuilder::Partition unused{std::vector<std::uint8_t>(16, 0), std::vector<std::uint8_t>(16, 0), 0, 0, 0, ""};
        GptBuilder::Built built;
        try {
            built = GptBuilder::build(report.sectorCount, data, unused, GptBuilder::deriveGuid(diskSignature, 0));
        } catch (const GptBuilderError& e) {
            return tableWriteFailed("GPT build failed: " + render(e.value));
        }
        // && stops at the first failed write, leaving the later parts unwritten. The backup array
        // repeats the primary entry array's bytes at its own LBA.
        return writeTablePart(0, built.protectiveMbr, "protective MBR") &&
               writeTablePart(GptBuilder::primaryHeaderLba, built.primaryHeader, "primary GPT header") &&
               writeTablePart(GptBuilder::entryArrayLba, built.entryArray, "GPT entry array") &&
               writeTablePart(built.backupEntryArrayLba, built.entryArray, "backup GPT entry array") &&
               writeTablePart(built.backupHeaderLba, built.backupHeader, "backup GPT header");
    }

    bool writeTablePart(std::int64_t sector, const std::vector<std::uint8_t>& data, const char* what) {
        const BlockWriteResult result = block.writeSectors(sector, data);
        if (const auto* error = std::get_if<BlockError>(&result)) {
            return tableWriteFailed(std::string(what) + " write failed: " + render(*error));
        }
        return true;
    }

    // Returns false so callers can return its result directly.
    bool tableWriteFailed(std::string line) {
        note(std::move(line));
        report.mbrWriteOk = false;
        return false;
    }

    // The flush after the table write; it completes mbrWriteOk.
    bool flushTable() {
        // The table counts as written before the flush; the flush outcome is kept apart in
        // flushOk.
        report.mbrWriteOk = true;
        return flushDevice();
    }

    // A flush the device does not honour is no failure; it is noted once per run.
    bool flushDevice() {
        const BlockFlushResult result = block.flush();
        if (const auto* error = std::get_if<BlockError>(&result)) {
            note("flush failed: " + render(*error));
            report.flushOk = false;
            return false;
        }
        // A flush the drive does not honour still counts as success; the note is added on the
        // first such answer only.
        if (const auto* notHonoured = std::get_if<BlockFlushNotHonoured>(&result); notHonoured && !notHonouredNoted) {
            note("flush not honoured — a read-back may be served from the drive's cache: " + notHonoured->detail);
            notHonouredNoted = true;
        }
        report.flushOk = true;
        return true;
    }

    // The scrub writes in chunks of the formatter's writeChunkSectors and flushes through
    // flushDevice, so it shares the once-per-run note. Each outcome sets scrubOk or
    // cancelledAtStage.
    bool clearGap(ReservedAreaScrub::Tail tail) {
        stage(FormatStage::scrubReserved);
        switch (ReservedAreaScrub::clear(block, formatter.writeChunkSectors, tail, isCancelled,
                                         [this] { return flushDevice(); }, report.notes)) {
        case ReservedAreaScrub::StepOutcome::done: report.scrubOk = true; return true;
        case ReservedAreaScrub::StepOutcome::failed: report.scrubOk = false; return false;
        case ReservedAreaScrub::StepOutcome::cancelled: report.cancelledAtStage = FormatStage::scrubReserved; return false;
        }
        return false;
    }

    void formatDataVolume() {
        // This is the last cancel point; the exFAT write below runs to its end.
        if (cancelRequested()) {
            report.cancelledAtStage = FormatStage::format;
            return;
        }
        stage(FormatStage::format);
        // FAT32 is refused only here, after the partition table has been written and verified.
        if (report.filesystem == DriveFilesystem::fat32) {
            note("FAT32 is offered for Ventoy drives only");
            report.formatOk = false;
            return;
        }
        if (!formatExfat()) return;
        stage(FormatStage::verifyFormat);
        report.formatVerifyOk = FormatReadBack::verifyExfatBootSector(block, diskSignature, report.notes);
        if (!*report.formatVerifyOk) return;
        stage(FormatStage::flush);
        (void)flushDevice();
    }

    bool formatExfat() {
        const ExfatFormatParams params = exfatParams(report, dataClusterBytes, diskSignature);
        // No cancellation from here on: a half-formatted volume is worse than a finished one.
        const ExfatFormatResult result = formatter.exfatFormatter->format(block, params);
        // formatOk starts false and becomes true only on Success, which also fills the cluster
        // figures.
        report.formatOk = false;
        if (const auto* invalid = std::get_if<ExfatFormatResult::Invalid>(&result.value)) {
            note("exFAT format rejected: " + render(invalid->error));
        } else if (const auto* failed = std::get_if<ExfatFormatResult::WriteFailed>(&result.value)) {
            note("exFAT format write failed at " + failed->stage + ": " + render(failed->error));
        } else {
            const ExfatLayout& layout = std::get<ExfatFormatResult::Success>(result.value).layout;
            report.formatOk = true;
            report.clusterCount = layout.clusterCount;
            report.clusterSizeBytes = layout.clusterSizeBytes();
        }
        return *report.formatOk;
    }

    const DriveFormatter& formatter;
    BlockDevice& block;
    FormatReport report;
    std::int32_t diskSignature;
    std::optional<std::int64_t> dataClusterBytes;
    const DriveFormatter::ProgressHandler& onProgress;
    const DriveFormatter::CancelCheck& isCancelled;
    bool notHonouredNoted = false;  // the not-honoured note is made once per run
};

// The reason the layout is refused, or nothing.
std::optional<std::string> refusal(std::int64_t sectorCount, int sectorSize, PartitionStyle style) {
    // The checks run in order and return the first reason found.
    const std::string n = std::to_string(sectorCount);
    // The 32-bit limit is tested first, so it binds GPT drives too.
    if (sectorCount > LayoutRefusal::maxMbrAddressableSectors) return "disk too large for 32-bit MBR: " + n + " sectors";
    if (sectorCount < SingleVolumeLayoutCalculator::minimumDiskSectorCount) {
        return "disk too small: " + n + " < " + std::to_string(SingleVolumeLayoutCalculator::minimumDiskSectorCount) +
               " sectors";
    }
    // A device always reports a sector size; without one the layout has no byte positions.
    if (sectorSize < 1) return "device reports a sector size of " + std::to_string(sectorSize) + " bytes";
    if (style != PartitionStyle::gpt) return std::nullopt;
    // <= refuses a drive of exactly gptMinimumSectorCount sectors, which would leave no sector for
    // the partition.
    if (sectorCount <= gptMinimumSectorCount) return "disk too small for a GPT layout: " + n + " sectors";
    if (sectorSize != static_cast<int>(GptBuilder::sectorSize)) {
        return "GPT format currently supports " + std::to_string(GptBuilder::sectorSize) +
               "-byte sectors only, device is " + std::to_string(sectorSize);
    }
    return std::nullopt;
}

}  // namespace

// The only members that throw: a missing formatter or a chunk below one sector.
DriveFormatter::DriveFormatter(std::shared_ptr<const ExfatFormatter> formatter, std::int64_t chunkSectors)
    : exfatFormatter(std::move(formatter)), writeChunkSectors(chunkSectors) {
    if (!exfatFormatter) throw std::invalid_argument("DriveFormatter needs an exFAT formatter");
    if (writeChunkSectors < 1) throw std::invalid_argument("writeChunkSectors must be at least 1");
}

// Every refusal returns Aborted with layoutRefused before any write; afterwards the result is
// always Completed, and the report says how far the run got.
DriveFormatResult DriveFormatter::format(BlockDevice& block, DriveFilesystem filesystem, PartitionStyle partitionStyle,
                                         const std::string& volumeLabel, std::optional<std::int64_t> dataClusterBytes,
                                         std::int32_t diskSignature, const ProgressHandler& onProgress,
                                         const CancelCheck& isCancelled) const {
    const int sectorSize = block.sectorSize();
    if (onProgress) onProgress(FormatStage::layout, std::nullopt);
    const std::int64_t sectorCount = block.sectorCount();
    if (auto reason = refusal(sectorCount, sectorSize, partitionStyle)) {
        return {DriveFormatResult::Aborted{std::move(*reason), DriveRefusal::layoutRefused}};
    }
    // The result is taken as Success directly; std::get would throw bad_variant_access if it held
    // anything else.
    const auto layout = std::get<SingleVolumeLayoutCalculator::Success>(
                            SingleVolumeLayoutCalculator::calculate(sectorCount, sectorSize))
                            .layout;
    FormatReport report;
    report.filesystem = filesystem;
    report.partitionStyle = partitionStyle;
    report.sectorSize = sectorSize;
    report.sectorCount = sectorCount;
    // Example: 62521344 sectors × 512 = 32010928128 bytes, computed in 64 bits.
    report.capacityBytes = sectorCount * sectorSize;
    report.partitionStartSector = layout.partitionStartSector;
    // The sector count depends on the style: a GPT volume stops short of the backup table.
    report.partitionSectorCount = SingleVolumeLayoutCalculator::volumeSectorCount(layout, partitionStyle);
    report.diskSignature = diskSignature;
    report.volumeLabel = volumeLabel;
    if (auto reason = exfatRefusal(report, dataClusterBytes, diskSignature)) {
        return {DriveFormatResult::Aborted{std::move(*reason), DriveRefusal::layoutRefused}};
    }
    FormatRun run{*this, block, std::move(report), diskSignature, dataClusterBytes, onProgress, isCancelled};
    return {DriveFormatResult::Completed{run.run()}};
}

// Takes the low 32 bits of the milliseconds since the epoch, keeping the bit pattern: 0x100000005
// ms gives 5. Two calls in the same millisecond return the same signature.
std::int32_t DriveFormatter::newDiskSignature() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const std::int64_t milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(milliseconds)));
}

}  // namespace marlowick
