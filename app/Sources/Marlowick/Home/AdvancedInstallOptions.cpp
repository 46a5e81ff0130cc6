/*
 * Holds the sheet's advanced choices and turns them into what the rest of the program sends. The
 * sheet edits the fields, and validationError() checks them in a fixed order and returns the first
 * failing message. The helper option records and DataVolumePlan requests are then built from the
 * same fields. The overloads that take a drive also run DataVolumePlan::plan, so that "Automatic"
 * becomes a concrete cluster size. The cluster labels, the lookups and the download size a pending
 * operation announces are plain functions beside the record.
 */
#include "Home/AdvancedInstallOptions.hpp"

#include <algorithm>

#include "Image/ByteCountText.hpp"
#include "Install/VentoyInstallOptions.hpp"
#include "Layout/LayoutRefusal.hpp"
#include "Text/UnicodeText.hpp"

namespace marlowick {
namespace {

// Matched to allClusterChoices by position, so reordering or extending one without the other
// mislabels every later size.
constexpr std::array<std::string_view, 10> clusterLabels{"Automatic", "4 KB",   "8 KB",   "16 KB",  "32 KB",
                                                         "64 KB",     "128 KB", "256 KB", "512 KB", "1 MB"};

// "Automatic" goes out as no size, so the formatter or the plan chooses; any other choice is its
// byte count, e.g. k64 gives 65536.
std::optional<std::int64_t> clusterBytes(ClusterChoice choice) {
    if (choice == ClusterChoice::automatic) return std::nullopt;
    return rawValue(choice);
}

}  // namespace

std::optional<ClusterChoice> clusterChoiceFromRaw(std::int64_t bytes) {
    // A linear search over the ten choices: 0 finds automatic, 65536 finds k64, and 5000 finds
    // nothing.
    const auto found = std::find_if(allClusterChoices.begin(), allClusterChoices.end(),
                                    [bytes](ClusterChoice choice) { return rawValue(choice) == bytes; });
    if (found == allClusterChoices.end()) return std::nullopt;
    return *found;
}

std::string_view label(ClusterChoice choice) {
    const auto position = std::find(allClusterChoices.begin(), allClusterChoices.end(), choice);
    // A value cast from a number outside the ten reads as "Automatic" rather than falling off the
    // end of the labels.
    if (position == allClusterChoices.end()) return clusterLabels.front();
    // The position picks the label, e.g. k16 is fourth and reads "16 KB".
    return clusterLabels.at(static_cast<std::size_t>(position - allClusterChoices.begin()));
}

AdvancedInstallOptions::AdvancedInstallOptions(const VentoyReleaseCatalog& catalog)
    : AdvancedInstallOptions(catalog.recommended().version()) {}

AdvancedInstallOptions::AdvancedInstallOptions(std::string recommendedVersion)
    : selectedVentoyVersion(std::move(recommendedVersion)) {}

AdvancedInstallOptions AdvancedInstallOptions::forDrive(std::string recommendedVersion, HomeOperationKind kind,
                                                        const DataVolumePlan::Drive& drive) {
    AdvancedInstallOptions options(std::move(recommendedVersion));
    // Update and removeVentoy keep the MBR default, as does any drive within MBR's reach.
    const bool laysVentoy = kind == HomeOperationKind::prepare || kind == HomeOperationKind::reinstall;
    if (laysVentoy && needsGpt(drive)) {
        options.partitionStyle = PartitionStyle::gpt;
    }
    return options;
}

bool AdvancedInstallOptions::needsGpt(const DataVolumePlan::Drive& drive) {
    // Strictly greater, so a drive of exactly the largest addressable count keeps MBR.
    return drive.sectorCount > LayoutRefusal::maxMbrAddressableSectors;
}

std::vector<ClusterChoice> AdvancedInstallOptions::clusterChoices() const {
    std::vector<ClusterChoice> choices;
    // Automatic's 0 always passes, so it is offered for every file system. A choice made earlier
    // is not dropped here when the file system changes.
    std::copy_if(allClusterChoices.begin(), allClusterChoices.end(), std::back_inserter(choices),
                 [this](ClusterChoice choice) { return rawValue(choice) <= maxClusterBytes(filesystem); });
    return choices;
}

std::optional<std::string> AdvancedInstallOptions::normalizedLabel() const {
    auto trimmed = trimmedWhiteSpace(volumeLabel);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

std::optional<std::int64_t> AdvancedInstallOptions::reserveBytes() const {
    std::int64_t bytes = 0;
    // For example, 2 gigabytes gives 2147483648 bytes, while an amount too large for the unit
    // overflows and yields none instead of a wrapped count.
    if (__builtin_mul_overflow(reserveAmount, rawValue(reserveUnit), &bytes)) return std::nullopt;
    return bytes;
}

std::optional<std::string> AdvancedInstallOptions::validationError(std::optional<std::int64_t> capacityBytes) const {
    // This rule comes first, so an empty amount is reported before any check against the drive.
    if (reserveEnabled && reserveAmount < 1) {
        return "Enter how much space to leave free, or turn off \u201CReserve space\u201D.";
    }
    if (reserveEnabled && capacityBytes && *capacityBytes >= 0) {
        const auto reserve = reserveBytes();
        std::int64_t left = 0;
        // With a capacity of 8589934592 bytes, a reserve of 8 gigabytes leaves 0 and is refused. A
        // reserve of 7 gigabytes leaves 1073741824, which is at least the 268435456 required, and
        // passes.
        if (!reserve || __builtin_sub_overflow(*capacityBytes, *reserve, &left) || left < minimumSpaceLeftBytes) {
            return "That reserve is too large for this drive \u2014 leave at least " +
                   ByteCountText::fileSize(minimumSpaceLeftBytes) + " for Ventoy and your images.";
        }
    }
    // This check catches a cluster size of 64 KB or more that was chosen under exFAT and kept
    // after the file system was switched to FAT32.
    if (filesystem == DriveFilesystem::fat32 && rawValue(clusterChoice) > maxClusterBytes(DriveFilesystem::fat32)) {
        return std::string(displayName(DriveFilesystem::fat32)) + " clusters can be at most " +
               std::to_string(maxClusterBytes(DriveFilesystem::fat32) / 1024) + " KB.";
    }
    // Only the trimmed label is measured, so spaces typed at either end do not count toward the
    // limit.
    if (const auto labelText = normalizedLabel(); labelText && utf16Length(*labelText) > maximumLabelLength) {
        return "The volume label can be at most " + std::to_string(maximumLabelLength) + " characters.";
    }
    return std::nullopt;
}

HelperInstallOptions AdvancedInstallOptions::helperInstallOptions(const VentoyReleaseCatalog& catalog) const {
    return helperInstallOptions(catalog.recommended().version());
}

HelperInstallOptions AdvancedInstallOptions::helperInstallOptions(std::string_view recommendedVersion) const {
    std::optional<std::string> version;
    // The comparison uses the recommended version given now, so a selection that later stops being
    // the recommended one is sent explicitly.
    if (selectedVentoyVersion != recommendedVersion) version = selectedVentoyVersion;
    return HelperInstallOptions(std::string(rawValue(filesystem)), std::string(rawValue(partitionStyle)),
                                reserveBytesAtEnd(), alignTo4K, std::move(version), clusterBytes(clusterChoice),
                                normalizedLabel());
}

std::int64_t AdvancedInstallOptions::reserveBytesAtEnd() const {
    // An amount left in the field is ignored while the reserve is off.
    if (!reserveEnabled || reserveAmount < 1) return 0;
    // Validation refuses a reserve beyond 64 bits; should one slip through, the largest
    // count makes the helper refuse it as larger than the drive instead of a wrapped,
    // small reserve being installed.
    return reserveBytes().value_or(INT64_MAX);
}

DataVolumePlan::Request AdvancedInstallOptions::dataVolumeRequest(HomeOperationKind kind) const {
    // A removal always asks for one exFAT volume with no reserve, whatever the file system and
    // reserve fields hold. The partition style, alignment and cluster choice still carry over.
    if (kind == HomeOperationKind::removeVentoy) {
        return {DataVolumePlan::Volume::plainVolume, DriveFilesystem::exfat, partitionStyle, 0, alignTo4K,
                clusterBytes(clusterChoice)};
    }
    return {DataVolumePlan::Volume::ventoyData, filesystem, partitionStyle, reserveBytesAtEnd(), alignTo4K,
            clusterBytes(clusterChoice)};
}

std::optional<std::string> AdvancedInstallOptions::driveRefusal(HomeOperationKind kind,
                                                                const DataVolumePlan::Drive& drive) const {
    // Kinds for which reformatsDataPartition is false are never refused here, whatever the
    // options.
    if (!reformatsDataPartition(kind)) return std::nullopt;
    const DataVolumePlan::Result plan = DataVolumePlan::plan(dataVolumeRequest(kind), drive);
    if (const auto* refused = std::get_if<DataVolumePlan::Refused>(&plan)) return refused->sentence;
    return std::nullopt;
}

HelperInstallOptions AdvancedInstallOptions::helperInstallOptions(const VentoyReleaseCatalog& catalog,
                                                                  const DataVolumePlan::Drive& drive) const {
    HelperInstallOptions options = helperInstallOptions(catalog);
    // Planning as a prepare serves a reinstall as well, since dataVolumeRequest gives both the
    // same request. When the plan refuses, the cluster size is left as the plain overload set it.
    const DataVolumePlan::Result plan = DataVolumePlan::plan(dataVolumeRequest(HomeOperationKind::prepare), drive);
    if (const auto* planned = std::get_if<DataVolumePlan::Planned>(&plan)) options.dataClusterBytes = planned->clusterBytes;
    return options;
}

HelperRemoveOptions AdvancedInstallOptions::helperRemoveOptions(const DataVolumePlan::Drive& drive) const {
    HelperRemoveOptions options = helperRemoveOptions();
    const DataVolumePlan::Result plan = DataVolumePlan::plan(dataVolumeRequest(HomeOperationKind::removeVentoy), drive);
    if (const auto* planned = std::get_if<DataVolumePlan::Planned>(&plan)) options.dataClusterBytes = planned->clusterBytes;
    return options;
}

HelperRemoveOptions AdvancedInstallOptions::helperRemoveOptions() const {
    // Unlike an install, a removal always sends a label, falling back to the default when the
    // typed one is blank.
    return HelperRemoveOptions(std::string(rawValue(DriveFilesystem::exfat)), std::string(rawValue(partitionStyle)),
                               normalizedLabel().value_or(std::string(VentoyInstallOptions::defaultVolumeLabel)),
                               clusterBytes(clusterChoice));
}

std::optional<std::int64_t> pendingOperationDownloadBytes(
    std::optional<HomeOperationKind> pending, const AdvancedInstallOptions& options,
    const std::function<bool(const std::optional<std::string>&)>& isAssetCached, const VentoyReleaseCatalog& catalog) {
    if (!pending) return std::nullopt;
    std::optional<std::string> version;
    switch (*pending) {
        case HomeOperationKind::prepare:
        // Prepare and reinstall look up the selected version; update leaves the version empty,
        // which the catalog and the cache read as the recommended release.
        case HomeOperationKind::reinstall: version = options.selectedVentoyVersion; break;
        case HomeOperationKind::update: break;
        default: return std::nullopt;
    }
    // An empty isAssetCached function counts as nothing cached, so the archive size is still
    // announced.
    if (isAssetCached && isAssetCached(version)) return std::nullopt;
    return catalog.manifest(version).archiveSizeBytes();
}

// Prints every field on one line, so that a failed comparison in a test shows both values in full.
void PrintTo(const AdvancedInstallOptions& options, std::ostream* os) {
    *os << "options(version: \"" << options.selectedVentoyVersion << "\", " << rawValue(options.filesystem) << ", "
        << rawValue(options.partitionStyle) << ", alignTo4K: " << options.alignTo4K
        << ", reserve: " << (options.reserveEnabled ? "on " : "off ") << options.reserveAmount << " x "
        << rawValue(options.reserveUnit) << ", cluster: " << rawValue(options.clusterChoice) << ", label: \""
        << options.volumeLabel << "\")";
}

}  // namespace marlowick
