/*
 * Installs, updates or rewrites a Ventoy drive through a BlockDevice from boot files already held
 * in memory. Every entry point first rechecks the files against the manifest and the drive's
 * sector size, then settles a layout and a VentoyWriteSequence::Plan. runSequence pairs that plan
 * with the installer's formatters and write chunk size for the write sequence. install calculates
 * a fresh layout from the options. update reads the drive's partition table to recover the
 * existing layout, disk signature and partition 1 name, and keeps partition 1's files.
 * writeAndVerify takes the layout from its caller. Every refusal returns Aborted before
 * runSequence is called.
 */
#include "Install/VentoyInstaller.hpp"

#include <algorithm>
#include <chrono>
#include <utility>
#include <variant>

#include <unicode/unistr.h>

#include "Detect/VentoyDriveDetector.hpp"
#include "Block/BlockErrorText.hpp"
#include "Install/VentoyBootFiles.hpp"
#include "Install/VentoyDataPartition.hpp"
#include "Install/VentoyInstallValidation.hpp"
#include "Install/VentoyWriteSequence.hpp"
#include "Layout/VentoyLayoutCalculator.hpp"
#include "Mbr/MbrBuilder.hpp"

namespace marlowick {
namespace {

// With sector 0 read as the protective MBR and sector 1 as the GPT header, the entry array is read
// from sector 2 onward. The partition name of the first entry, which is partition 1, sits at byte
// 56 and spans 72 bytes, or 36 UTF-16 units, as the GPT format lays out.
constexpr std::int64_t gptEntryArraySectors = 32;
constexpr std::size_t gptNameOffset = 56;
constexpr std::size_t gptNameBytes = 72;

// Refusals default to DriveRefusal::other; layoutRefused marks those that come from the drive's
// geometry or the options.
VentoyInstallResult aborted(std::string reason, DriveRefusal refusal = DriveRefusal::other) {
    return {VentoyInstallResult::Aborted{std::move(reason), refusal}};
}
// A layout, partition style or data partition that can't be made on this drive as asked.
VentoyInstallResult layoutRefused(std::string reason) { return aborted(std::move(reason), DriveRefusal::layoutRefused); }

// The files' release, sizes and digests against the manifest and the drive's sectors; the
// files are written from these very bytes.
std::optional<std::string> filesRefusal(int sectorSize, const VentoyBootFiles& files,
                                        const VentoyReleaseManifest& manifest) {
    // The bytes are hashed again here rather than trusted from load, so bytes altered since load,
    // or loaded against a different manifest, are refused.
    if (auto refusal = VentoyInstallValidation::validateAssets(files.version, files.sizes(), manifest, sectorSize)) {
        return refusal;
    }
    return files.mismatch(manifest);
}

// Whether the part of core.img that does not fit in front of partition 1 is all zero.
bool coreTailAllZero(const VentoyBootFiles& files, const VentoyLayout& layout, int sectorSize) {
    // A negative capacity counts as no room at all. For example, a capacity of 2047 sectors at 512
    // bytes fits 1048064 bytes; a core.img of 1048576 bytes then leaves 512 trailing bytes that
    // must all be zero.
    const std::int64_t fits = std::max<std::int64_t>(0, layout.coreSectorCapacity()) * sectorSize;
    if (fits >= static_cast<std::int64_t>(files.coreImg.size())) return true;
    return std::all_of(files.coreImg.begin() + static_cast<std::ptrdiff_t>(fits), files.coreImg.end(),
                       [](std::uint8_t byte) { return byte == 0; });
}

std::optional<std::string> layoutFit(const VentoyLayout& layout, const VentoyBootFiles& files, int sectorSize) {
    // The zero scan is passed as a callable, so it runs only if validateLayoutFit calls it.
    return VentoyInstallValidation::validateLayoutFit(
        layout, static_cast<std::int64_t>(files.coreImg.size()), static_cast<std::int64_t>(files.ventoyDiskImg.size()),
        sectorSize, [&] { return coreTailAllZero(files, layout, sectorSize); });
}

// Partition 1's name in the GPT entry array (UTF-16LE, up to the first NUL), as UTF-8.
std::string gptPart1Name(const std::vector<std::uint8_t>& entries) {
    std::u16string units;
    // Stops at the end of the 72-byte field, at the end of the entries read, or at the first zero
    // unit. For example, bytes 'V',0,'T',0,0,0 give "VT". If fewer than 58 bytes were read, the
    // name is empty.
    for (std::size_t at = gptNameOffset; at + 1 < gptNameOffset + gptNameBytes && at + 1 < entries.size(); at += 2) {
        // Each UTF-16 unit is built little-endian from two bytes: the low byte first, then the
        // high byte shifted up 8 bits.
        const auto unit = static_cast<char16_t>(entries[at] | (entries[at + 1] << 8));
        if (unit == 0) break;
        units.push_back(unit);
    }
    std::string name;
    icu::UnicodeString(units.data(), static_cast<std::int32_t>(units.size())).toUTF8String(name);
    return name;
}

VentoyInstallResult runSequence(const VentoyInstaller& installer, BlockDevice& block,
                                const VentoyWriteSequence::Plan& plan, const VentoyBootFiles& files,
                                const VentoyReleaseManifest& manifest, const InstallProgressHandler& onProgress,
                                const InstallCancelCheck& isCancelled) {
    // The context holds references to the installer's formatters, so they must outlive the run.
    const VentoyWriteSequence::Context context{block,       *installer.formatter(), *installer.fat32Formatter(),
                                               installer.writeChunkSectors(), onProgress, isCancelled};
    // Any outcome of the write sequence, including its own failures, comes back wrapped as
    // Completed; only the checks before this call give Aborted.
    return {VentoyInstallResult::Completed{VentoyWriteSequence::run(context, plan, files, manifest)}};
}

void report(const InstallProgressHandler& onProgress, InstallStage stage) {
    // A stage change is reported with no progress amount, and an empty handler is skipped.
    if (onProgress) onProgress(stage, std::nullopt);
}

// What update learns from the drive before it writes anything.
struct FoundDrive {
    VentoyDriveStatus status;
    // Read from the MBR on the MBR path (0 when sector 0 does not parse); freshly generated on the
    // GPT path.
    std::int32_t diskSignature = 0;
    std::optional<std::string> part1Name;  // GPT only
};

// The result is either what was found on the drive or a user-facing refusal that says nothing was
// changed; each read error ends the function before any further read.
std::variant<FoundDrive, std::string> readDrive(BlockDevice& block) {
    const int sectorSize = block.sectorSize();
    BlockReadResult first = block.readSectors(0, 1);
    if (const auto* error = std::get_if<BlockError>(&first)) {
        return "Marlowick couldn't read this drive's partition table to confirm what it was updating, so nothing was "
               "changed. " + userMessage(*error);
    }
    const auto& sector0 = std::get<BlockReadSuccess>(first).data;
    // A protective MBR on a drive whose sector size is not the detector's GPT sector size goes
    // through the MBR classification, not the GPT one.
    if (!VentoyDriveDetector::isGptProtectiveMbr(sector0) || sectorSize != VentoyDriveDetector::gptSectorSize) {
        const auto parsed = MbrBuilder::parse(sector0);
        return FoundDrive{VentoyDriveDetector::classify(sector0, block.sectorCount(), sectorSize),
                          static_cast<std::int32_t>(parsed ? parsed->diskSignature : 0), std::nullopt};
    }
    BlockReadResult header = block.readSectors(1, 1);
    if (const auto* error = std::get_if<BlockError>(&header)) {
        return "Marlowick couldn't read this drive's GPT header, so nothing was changed. " + userMessage(*error);
    }
    BlockReadResult entries = block.readSectors(2, gptEntryArraySectors);
    if (const auto* error = std::get_if<BlockError>(&entries)) {
        return "Marlowick couldn't read this drive's partition entries, so nothing was changed. " + userMessage(*error);
    }
    const auto& entryBytes = std::get<BlockReadSuccess>(entries).data;
    return FoundDrive{VentoyDriveDetector::classifyGpt(std::get<BlockReadSuccess>(header).data, entryBytes,
                                                       block.sectorCount(), sectorSize),
                      VentoyInstaller::newDiskSignature(), gptPart1Name(entryBytes)};
}

}  // namespace

VentoyInstaller::VentoyInstaller(std::shared_ptr<const ExfatFormatter> formatter,
                                 std::shared_ptr<const Fat32Formatter> fat32Formatter, std::int64_t writeChunkSectors)
    : exfatFormatter(std::move(formatter)), fat32(std::move(fat32Formatter)), chunkSectors(writeChunkSectors) {}

// Takes milliseconds since the epoch, keeps the low 32 bits and reads them as signed. For example,
// 4294967396 ms gives 100, and 2147483648 ms gives -2147483648. Two calls in the same millisecond
// return the same value.
std::int32_t VentoyInstaller::newDiskSignature() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(milliseconds)));
}

VentoyInstallResult VentoyInstaller::install(BlockDevice& block, const VentoyBootFiles& bootFiles,
                                             const VentoyReleaseManifest& manifest, std::int32_t diskSignature,
                                             const VentoyInstallOptions& options,
                                             const InstallProgressHandler& onProgress,
                                             const InstallCancelCheck& isCancelled) const {
    const int sectorSize = block.sectorSize();
    // Order: boot files, then partition style, then layout calculation, so a bad file is reported
    // even when the drive could not take a layout.
    if (auto refusal = filesRefusal(sectorSize, bootFiles, manifest)) return aborted(std::move(*refusal));
    if (auto refusal = VentoyInstallValidation::validatePartitionStyle(options.partitionStyle(), sectorSize)) {
        return layoutRefused(std::move(*refusal));
    }
    report(onProgress, InstallStage::layout);
    // Reserve bytes are rounded down to whole sectors, and the max guards against a zero sector
    // size. For example, 1000000 bytes at 4096-byte sectors reserve 244 sectors.
    const std::int64_t reserveSectors = options.reserveBytesAtEnd() / std::max(1, sectorSize);
    const auto calculated = VentoyLayoutCalculator::calculate(block.sectorCount(), sectorSize, options.partitionStyle(),
                                                              reserveSectors, options.alignTo4K());
    if (std::holds_alternative<VentoyLayoutCalculator::DiskTooLargeForMbr>(calculated)) {
        return layoutRefused("disk too large for 32-bit MBR: " + std::to_string(block.sectorCount()) + " sectors");
    }
    if (std::holds_alternative<VentoyLayoutCalculator::DiskTooSmall>(calculated)) {
        return layoutRefused("disk too small: " + std::to_string(block.sectorCount()) + " < " +
                       std::to_string(reserveSectors + VentoyLayoutCalculator::minimumDiskSectorCount) + " sectors");
    }
    // Any other failure from the layout calculator is rendered as it comes.
    if (!std::holds_alternative<VentoyLayoutCalculator::Success>(calculated)) {
        return layoutRefused("no Ventoy layout for this drive: " + VentoyLayoutCalculator::render(calculated));
    }
    const VentoyLayout& layout = std::get<VentoyLayoutCalculator::Success>(calculated).layout;
    if (auto refusal = layoutFit(layout, bootFiles, sectorSize)) return layoutRefused(std::move(*refusal));
    const std::string label = options.volumeLabel().value_or(std::string(defaultVolumeLabel));
    // The data partition request carries the same disk signature as the plan.
    const VentoyDataPartition::Request data{options.dataFilesystem(), label, options.dataClusterBytes(), diskSignature};
    if (auto refusal = VentoyDataPartition::check(layout, data, block.sectorCount())) {
        return layoutRefused(std::move(*refusal));
    }
    // Partition 1 is formatted, and the one label serves as both label values; update fills the
    // second from partition 1's existing name.
    const VentoyWriteSequence::Plan plan{layout, diskSignature, true, label, label, data};
    return runSequence(*this, block, plan, bootFiles, manifest, onProgress, isCancelled);
}

VentoyInstallResult VentoyInstaller::update(BlockDevice& block, const VentoyBootFiles& bootFiles,
                                            const VentoyReleaseManifest& manifest,
                                            const InstallProgressHandler& onProgress,
                                            const InstallCancelCheck& isCancelled) const {
    const int sectorSize = block.sectorSize();
    // Unlike install, update checks no partition style and calculates no layout; the layout comes
    // from the drive itself.
    if (auto refusal = filesRefusal(sectorSize, bootFiles, manifest)) return aborted(std::move(*refusal));
    report(onProgress, InstallStage::layout);
    auto read = readDrive(block);
    if (auto* refusal = std::get_if<std::string>(&read)) return aborted(std::move(*refusal));
    const auto& found = std::get<FoundDrive>(read);
    // A drive that is not Ventoy, or is Ventoy but does not match exactly, is refused with
    // DriveRefusal::other, not as a layout refusal.
    if (const auto* notVentoy = std::get_if<VentoyDriveStatus::NotVentoy>(&found.status.value)) {
        return aborted("non-destructive update needs an existing Ventoy layout; drive is not Ventoy (" +
                       notVentoy->reason + ") — prepare it instead");
    }
    if (const auto* incompatible = std::get_if<VentoyDriveStatus::IncompatibleVentoy>(&found.status.value)) {
        return aborted("non-destructive update needs an exact Marlowick Ventoy layout; drive is incompatible (" +
                       incompatible->reason + ") — reinstall instead");
    }
    const VentoyLayout& layout = std::get<VentoyDriveStatus::Ventoy>(found.status.value).layout;
    // The new core.img and ventoy.disk.img must still fit the layout already on the drive.
    if (auto refusal = layoutFit(layout, bootFiles, sectorSize)) return layoutRefused(std::move(*refusal));
    const std::string label(updateVolumeLabel);
    // Partition 1's files stay, and so does the name the drive gave it.
    const VentoyWriteSequence::Plan plan{layout, found.diskSignature, false, label, found.part1Name.value_or(label),
                                         VentoyDataPartition::Request{}};
    // The empty data request goes with a plan that does not format partition 1.
    return runSequence(*this, block, plan, bootFiles, manifest, onProgress, isCancelled);
}

// The caller supplies the layout, so neither partition style validation nor layout calculation
// runs here.
VentoyInstallResult VentoyInstaller::writeAndVerify(BlockDevice& block, const VentoyLayout& layout,
                                                    const VentoyBootFiles& bootFiles,
                                                    const VentoyReleaseManifest& manifest, std::int32_t diskSignature,
                                                    bool formatPartition1, const std::string& volumeLabel,
                                                    DriveFilesystem dataFilesystem,
                                                    std::optional<std::int64_t> dataClusterBytes,
                                                    const InstallProgressHandler& onProgress,
                                                    const InstallCancelCheck& isCancelled) const {
    const int sectorSize = block.sectorSize();
    if (auto refusal = filesRefusal(sectorSize, bootFiles, manifest)) return aborted(std::move(*refusal));
    if (auto refusal = layoutFit(layout, bootFiles, sectorSize)) return layoutRefused(std::move(*refusal));
    const VentoyDataPartition::Request data{dataFilesystem, volumeLabel, dataClusterBytes, diskSignature};
    // The data partition is checked only when partition 1 will be formatted, but the request still
    // goes into the plan either way.
    if (formatPartition1) {
        if (auto refusal = VentoyDataPartition::check(layout, data, block.sectorCount())) {
            return layoutRefused(std::move(*refusal));
        }
    }
    const VentoyWriteSequence::Plan plan{layout, diskSignature, formatPartition1, volumeLabel, volumeLabel, data};
    return runSequence(*this, block, plan, bootFiles, manifest, onProgress, isCancelled);
}

}  // namespace marlowick
