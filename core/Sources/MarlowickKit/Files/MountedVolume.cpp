/*
 * Turns the mounted-volume value types into text for diagnostics and test output. render hands a
 * refusal's variant to Renderer, which has one overload per case; each overload builds the case
 * name and its labelled payload through CaseDescription. The PrintTo overloads reuse render, so a
 * whole resolution prints as mounted(...), refused(...) or cancelled.
 */
#include "Files/MountedVolume.hpp"

#include "Text/CaseDescription.hpp"

namespace marlowick {
namespace {

// Forms an optional text the way the header describes: an absent value gives nil, and a present
// one is quoted and wrapped in Optional(...). The caller passes the finished text to rawField, so
// it is not formed a second time.
std::string optionalText(const std::optional<std::string>& text) {
    return text ? "Optional(" + CaseDescription::quoted(*text) + ")" : "nil";
}

// std::visit needs this visitor to be callable for every alternative of
// MountedVolumeRefusal::Case. A case added to the variant without a matching overload here stops
// the build.
struct Renderer {
    std::string operator()(const MountedVolumeRefusal::Target& c) const {
        // The verdict gets its own render overload, and its output goes in as a raw value with no
        // label.
        return CaseDescription("target").rawValue(render(c.verdict)).str();
    }
    std::string operator()(const MountedVolumeRefusal::DataPartitionNotFound& c) const {
        return CaseDescription("dataPartitionNotFound").field("wholeDiskBSDName", c.wholeDiskBSDName).str();
    }
    std::string operator()(const MountedVolumeRefusal::DataPartitionNotShown& c) const {
        // gaveUp is rendered by its own overload and added raw. Only the disk name goes through
        // field.
        return CaseDescription("dataPartitionNotShown")
            .field("wholeDiskBSDName", c.wholeDiskBSDName)
            .rawField("gaveUp", render(c.gaveUp))
            .str();
    }
    std::string operator()(const MountedVolumeRefusal::NotExfat& c) const {
        return CaseDescription("notExfat")
            .field("partitionBSDName", c.partitionBSDName)
            .rawField("volumeKind", optionalText(c.volumeKind))
            .str();
    }
    std::string operator()(const MountedVolumeRefusal::ReadOnly& c) const {
        return CaseDescription("readOnly").field("partitionBSDName", c.partitionBSDName).str();
    }
    std::string operator()(const MountedVolumeRefusal::MountFailed& c) const {
        return CaseDescription("mountFailed").field("partitionBSDName", c.partitionBSDName).field("detail", c.detail).str();
    }
    std::string operator()(const MountedVolumeRefusal::NotMounted& c) const {
        return CaseDescription("notMounted").field("partitionBSDName", c.partitionBSDName).str();
    }
    std::string operator()(const MountedVolumeRefusal::MountPointMismatch& c) const {
        return CaseDescription("mountPointMismatch")
            .field("partitionBSDName", c.partitionBSDName)
            .rawField("observedDeviceNode", optionalText(c.observedDeviceNode))
            .str();
    }
};

}  // namespace

std::string render(const MountedVolumeRefusal& refusal) { return std::visit(Renderer{}, refusal.value); }

void PrintTo(const MountedVolumeRefusal& refusal, std::ostream* os) { *os << render(refusal); }

void PrintTo(const MountedVolume& volume, std::ostream* os) {
    *os << volume.partitionBSDName << " of " << volume.wholeDiskBSDName << " at " << volume.mountPoint.string();
}

void PrintTo(const MountedVolumeResolution& resolution, std::ostream* os) {
    // Mounted is checked first and refused second. Any other alternative prints as cancelled, so a
    // new alternative added to the Case would also print as cancelled.
    if (const auto* volume = std::get_if<MountedVolume>(&resolution.value)) {
        *os << "mounted(";
        PrintTo(*volume, os);
        *os << ")";
    } else if (const auto* refused = std::get_if<MountedVolumeResolution::Refused>(&resolution.value)) {
        *os << "refused(" << render(refused->refusal) << ")";
    } else {
        *os << "cancelled";
    }
}

}  // namespace marlowick
