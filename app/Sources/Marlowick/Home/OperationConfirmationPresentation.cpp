/*
 * Builds the texts of the sheet that asks before an operation and decides when its action may be
 * pressed, all as pure functions of the kind, the drive and the options. The text functions each
 * switch on the kind. confirmEnabled gathers the checks in order: the kind's destructiveness,
 * optionsRefusal (the options' own validation, then the drive's refusal), the raw image's size,
 * and the acknowledgement last. actionBlockedReason gives the same refusal as text for the kinds
 * that reformat the data partition, so the sheet can say why confirmEnabled is false.
 */
#include "Home/OperationConfirmationPresentation.hpp"

#include <tuple>

#include "Block/DiscoveredDisk.hpp"
#include "Home/DriveSizeText.hpp"
#include "Image/RawWritePreflight.hpp"

namespace marlowick::OperationConfirmationPresentation {

using Kind = HomeOperationKind;

std::string title(Kind kind) {
    switch (kind) {
        case Kind::prepare: return "Prepare this drive?";
        case Kind::reinstall: return "Reinstall Ventoy?";
        case Kind::update: return "Update Ventoy?";
        case Kind::removeVentoy: return "Remove Ventoy?";
        case Kind::addImage: return "Add an image";
        case Kind::writeRawImage: return "Write this image over the drive?";
    }
    // Reached only for a value outside the enumeration's listed kinds; each text function does the
    // same.
    return {};
}

std::string explanation(Kind kind, const std::string& name, std::int64_t capacityBytes, const std::string& bsdName) {
    // For name "USB" and kernel name "sdb" the bracket holds the size then ", sdb"; when the
    // kernel name is empty or equals "USB", it holds the size alone.
    const bool namesDevice = !bsdName.empty() && bsdName != name;
    const std::string capacity = " (" + driveSizeText(capacityBytes) + (namesDevice ? ", " + bsdName : "") + ")";
    switch (kind) {
        case Kind::prepare:
            return "This erases everything on " + name + capacity + " and sets it up as a Ventoy multiboot drive.";
        case Kind::reinstall:
            return "This erases everything on " + name + capacity + " and reinstalls Ventoy with a compatible layout.";
        // Update and addImage leave the size bracket out, and addImage has no sentence at all.
        case Kind::update: return "This refreshes the boot files on " + name + ". Your ISOs are kept.";
        case Kind::removeVentoy:
            return "This erases Ventoy and everything on " + name + capacity + ", returning it to a plain drive.";
        case Kind::addImage: return "";
        case Kind::writeRawImage:
            return "This replaces everything on " + name + capacity +
                   " with the image below. The drive becomes a copy of that image.";
    }
    return {};
}

std::string actionLabel(Kind kind) {
    switch (kind) {
        case Kind::prepare: return "Prepare";
        case Kind::reinstall: return "Reinstall";
        case Kind::update: return "Update";
        case Kind::removeVentoy: return "Remove";
        case Kind::addImage: return "Add";
        case Kind::writeRawImage: return "Write";
    }
    return {};
}

std::string actionHint(Kind kind) {
    switch (kind) {
        case Kind::prepare: return "Erases the drive and sets it up as a Ventoy multiboot disk.";
        case Kind::reinstall: return "Erases the drive and reinstalls Ventoy with a compatible layout.";
        case Kind::update: return "Refreshes the boot files. Your images are kept.";
        case Kind::removeVentoy: return "Erases Ventoy and everything on the drive, returning it to plain storage.";
        case Kind::addImage: return "Copies an image you pick onto the drive.";
        case Kind::writeRawImage: return "Replaces everything on the drive with one disk image you pick.";
    }
    return {};
}

std::string downloadNotice(std::int64_t downloadBytes) {
    return "First use downloads about " + driveSizeText(downloadBytes) + " of Ventoy boot files.";
}

std::string acknowledgementLabel(const std::string& deviceName) {
    return "Confirm you understand this erases " + deviceName;
}

// Built from actionLabel, so the hint names the button as it reads, such as "Enables the Write
// button."
std::string acknowledgementHint(Kind kind) { return "Enables the " + actionLabel(kind) + " button."; }

bool isLargeDrive(std::optional<std::int64_t> capacityBytes) {
    // The ceiling itself counts as large; an unknown capacity never does.
    return capacityBytes && *capacityBytes >= DiscoveredDisk::thumbDriveCapacityCeilingBytes;
}

bool showsLargeDriveCaution(Kind kind, std::optional<std::int64_t> capacityBytes) {
    return isDestructive(kind) && isLargeDrive(capacityBytes);
}

std::string imageSizeSentence(const ImageSizeOnDrive& size, const std::string& deviceName, std::int64_t capacityBytes) {
    // A capacity of zero or below is unknown: the sentences then leave out what the drive holds.
    const bool capacityKnown = capacityBytes > 0;
    std::string holds = capacityKnown ? driveSizeText(capacityBytes) : std::string();
    // While the size is being read there is no size to give, only, with a known capacity, what the
    // drive holds.
    if (std::holds_alternative<ImageSizeOnDrive::Reading>(size.value)) {
        const std::string reading = "Reading how much room this image needs\u2026";
        return capacityKnown ? reading + " " + deviceName + " holds " + holds + "." : reading;
    }
    // This default stays as the sentence for KnownOnceWritten, and for Known it is replaced below.
    std::string image = "This image's size is known once it's written";
    if (const auto* known = std::get_if<ImageSizeOnDrive::Known>(&size.value)) {
        if (!capacityKnown) return "This image needs " + driveSizeText(known->bytes) + ".";
        // Of two sizes that differ, "needs 2.15 GB; … holds 2.15 GB" would not say which is larger.
        std::string needs = holds;
        if (known->bytes != capacityBytes) {
            // Both texts are replaced by the pair distinguishableSizes gives back for the two byte
            // counts.
            std::tie(needs, holds) = RawWritePreflight::distinguishableSizes(known->bytes, capacityBytes);
        }
        image = "This image needs " + needs;
    }
    return capacityKnown ? image + "; " + deviceName + " holds " + holds + "." : image + ".";
}

bool imageTooLarge(const ImageSizeOnDrive& size, std::int64_t capacityBytes) {
    const auto* known = std::get_if<ImageSizeOnDrive::Known>(&size.value);
    // Only a Known size can be too large; Reading, KnownOnceWritten or an unknown capacity never
    // are.
    return known != nullptr && capacityBytes > 0 && known->bytes > capacityBytes;
}

bool confirmEnabled(Kind kind, const AdvancedInstallOptions& options, std::int64_t capacityBytes, bool acknowledged,
                    const DataVolumePlan::Drive& drive, const std::optional<ImageSizeOnDrive>& image) {
    // Checks run in order, and the first that refuses wins; the acknowledgement matters only once
    // the others pass.
    if (!isDestructive(kind)) return true;
    if (reformatsDataPartition(kind) && optionsRefusal(kind, options, capacityBytes, drive)) return false;
    // Without an image the size checks are skipped; a size still Reading keeps the action off
    // until it is known.
    if (kind == Kind::writeRawImage && image) {
        if (std::holds_alternative<ImageSizeOnDrive::Reading>(image->value)) return false;
        if (imageTooLarge(*image, capacityBytes)) return false;
    }
    return acknowledged;
}

std::optional<std::string> optionsRefusal(Kind kind, const AdvancedInstallOptions& options,
                                          std::optional<std::int64_t> capacityBytes,
                                          const DataVolumePlan::Drive& drive) {
    // The options' own validation comes first, so its message is the one shown when both would
    // refuse.
    if (auto error = options.validationError(capacityBytes)) return error;
    return options.driveRefusal(kind, drive);
}

std::optional<std::string> actionBlockedReason(Kind kind, const AdvancedInstallOptions& options,
                                               std::optional<std::int64_t> capacityBytes,
                                               const DataVolumePlan::Drive& drive) {
    // Kinds that lay down no new data partition are never blocked by the options here.
    if (!reformatsDataPartition(kind)) return std::nullopt;
    return optionsRefusal(kind, options, capacityBytes, drive);
}

std::string partitionSchemeHelp(const DataVolumePlan::Drive& drive) {
    const std::string schemes =
        "MBR boots the widest range of PCs; GPT suits UEFI-only machines and very large drives. ";
    // The advice changes only for a drive needsGpt says MBR can't hold, whatever scheme is
    // currently picked.
    if (AdvancedInstallOptions::needsGpt(drive)) return schemes + "This drive is too large for MBR and needs GPT.";
    return schemes + "Leave on MBR unless you know you need GPT.";
}

// An erasing kind never confirms on Return, so it takes a deliberate press of the action.
bool returnConfirms(Kind kind, bool enabled) { return !isDestructive(kind) && enabled; }

}  // namespace marlowick::OperationConfirmationPresentation
