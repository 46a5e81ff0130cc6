/*
 * Maps an inspection to a verdict. A failed read, or a failure in the image's own bytes, refuses
 * the image, and a plain ISO 9660 disc goes to Ventoy. A file that isn't ISO 9660 is written only
 * under a raw image name; any other inspection is written with a bootability taken from its UEFI
 * state. A Verdict then yields the window's words: blocked() gives a title and sentence for
 * anything but a raw write, and bootabilityNote() gives a line for raw writes. render and PrintTo
 * give compact case descriptions of the same values.
 */
#include "Image/RawWriteRouting.hpp"

#include "Text/CaseDescription.hpp"
#include "Text/RawValueTable.hpp"
#include "Image/ImageCompression.hpp"
#include "Image/IsoInspector.hpp"
#include "Image/RawWriteMessages.hpp"

namespace marlowick::RawWriteRouting {
namespace {

struct RefusalRenderer {
    std::string operator()(const RefusalReason::Unreadable& u) const {
        return CaseDescription("unreadable").field("detail", u.detail).str();
    }
    std::string operator()(const RefusalReason::Damaged& d) const {
        return CaseDescription("damaged").field("detail", d.detail).str();
    }
    std::string operator()(const RefusalReason::Incomplete& i) const {
        return CaseDescription("incomplete").field("detail", i.detail).str();
    }
    std::string operator()(const RefusalReason::NotADiskImage&) const { return "notADiskImage"; }
    std::string operator()(const RefusalReason::NeedsMoreMemory& n) const {
        return CaseDescription("needsMoreMemory").field("memoryNeeded", n.memoryNeeded).str();
    }
};

// The title and sentence of each refusal. An image whose own bytes fail is told as the
// helper tells it when it finds them before the drive is opened: downloading the file again
// helps, picking it again does not.
struct RefusalWords {
    Blocked operator()(const RefusalReason::Unreadable&) const {
        return words(RawWriteMessages::unreadableTitle, RawWriteMessages::unreadable);
    }
    Blocked operator()(const RefusalReason::Damaged&) const {
        return words(RawWriteMessages::damagedTitle, RawWriteMessages::damaged);
    }
    Blocked operator()(const RefusalReason::Incomplete&) const {
        return words(RawWriteMessages::incompleteTitle, RawWriteMessages::incomplete);
    }
    Blocked operator()(const RefusalReason::NotADiskImage&) const {
        return words(RawWriteMessages::notADiskImageTitle, RawWriteMessages::notADiskImage);
    }
    Blocked operator()(const RefusalReason::NeedsMoreMemory& n) const {
        return words(RawWriteMessages::needsMoreMemoryTitle, RawWriteMessages::needsMoreMemory(n.memoryNeeded));
    }
    // Static so blocked() can also use it for the Ventoy advice; the string returned by
    // needsMoreMemory lives until the caller's full expression ends, so copying it here happens in
    // time.
    static Blocked words(std::string_view title, std::string_view message) {
        return Blocked{std::string(title), std::string(message)};
    }
};

// What an image whose own first bytes fail is refused as, by what its decoder blamed: data
// that ends there is an incomplete file, any other fault a damaged one.
RefusalReason refusalFor(const IsoInspection::Damaged& damage) {
    // The decoder's detail text is carried through unchanged into either refusal.
    if (damage.fault == RawImageFault::cutShort) return RefusalReason{RefusalReason::Incomplete{damage.detail}};
    return RefusalReason{RefusalReason::Damaged{damage.detail}};
}

struct VerdictRenderer {
    std::string operator()(const Verdict::RawWrite& w) const {
        return CaseDescription("rawWrite").rawField("bootability", render(w.bootability)).str();
    }
    std::string operator()(const Verdict::Refuse& r) const {
        return CaseDescription("refuse").rawField("reason", render(r.reason)).str();
    }
    std::string operator()(const Verdict::UseMultiboot&) const { return "useMultiboot"; }
};

// Texts follow Bootability's declaration order one for one, with biosAnd32BitUefi last as in the
// enum; a new case needs its text at the matching position and the count raised.
constexpr RawValueTable<Bootability, 5> bootabilityTexts{
    {"biosAndUefi", "biosOnly", "uefiUnconfirmed", "unverified", "biosAnd32BitUefi"}};

Verdict rawWrite(Bootability bootability) { return Verdict{Verdict::RawWrite{bootability}}; }

}  // namespace

// uefiBoot is consulted only after every failure case and both non-bootable shapes are ruled out;
// for those verdicts it is ignored.
Verdict route(std::string_view name, const IsoInspection& inspection, IsoUefiBoot uefiBoot) {
    if (const auto* failure = std::get_if<IsoInspection::Unreadable>(&inspection.value)) {
        return Verdict{Verdict::Refuse{RefusalReason{RefusalReason::Unreadable{failure->detail}}}};
    }
    if (const auto* damage = std::get_if<IsoInspection::Damaged>(&inspection.value)) {
        return Verdict{Verdict::Refuse{refusalFor(*damage)}};
    }
    if (const auto* memory = std::get_if<IsoInspection::NeedsMoreMemory>(&inspection.value)) {
        return Verdict{Verdict::Refuse{RefusalReason{RefusalReason::NeedsMoreMemory{memory->memoryNeeded}}}};
    }
    // A plain ISO 9660 disc goes to Ventoy whatever its name or UEFI state.
    if (std::holds_alternative<IsoInspection::PlainIso9660>(inspection.value)) return Verdict{Verdict::UseMultiboot{}};
    if (std::holds_alternative<IsoInspection::NotIso9660>(inspection.value)) {
        // "disk.img.xz" is written unverified, while "notes.txt" with the same inspection is
        // refused as not a disk image.
        if (RawImageNames::isRawImage(name)) return rawWrite(Bootability::unverified);
        return Verdict{Verdict::Refuse{RefusalReason{RefusalReason::NotADiskImage{}}}};
    }
    // No default case: present gives biosAndUefi, only32Bit gives biosAnd32BitUefi, none gives
    // biosOnly, and unknown leaves the switch.
    switch (uefiBoot) {
        case IsoUefiBoot::present: return rawWrite(Bootability::biosAndUefi);
        case IsoUefiBoot::only32Bit: return rawWrite(Bootability::biosAnd32BitUefi);
        case IsoUefiBoot::none: return rawWrite(Bootability::biosOnly);
        case IsoUefiBoot::unknown: break;
    }
    // Reached for unknown, and for any value outside the named enumerators.
    return rawWrite(Bootability::uefiUnconfirmed);
}

// The header's bootRecord plays no part in the verdict; it matters only later, to blocked().
Verdict route(std::string_view name, const IsoHeader& header) { return route(name, header.inspection, header.uefiBoot); }

Verdict route(std::string_view name, const RawImageSource& source) {
    return route(name, IsoInspector::readHeader(source));
}

// The boot record changes only the Ventoy advice: with no boot record, the sentence leaves out the
// explanation of installers that don't boot when written directly.
std::optional<Blocked> Verdict::blocked(IsoBootRecord bootRecord) const {
    if (std::holds_alternative<RawWrite>(value)) return std::nullopt;
    if (const auto* refusal = std::get_if<Refuse>(&value)) return std::visit(RefusalWords{}, refusal->reason.value);
    return RefusalWords::words(RawWriteMessages::useMultibootTitle,
                               bootRecord == IsoBootRecord::none ? RawWriteMessages::useMultibootWithoutBootRecord
                                                                 : RawWriteMessages::useMultiboot);
}

// BIOS-only images get no note, since the BiosOnly pre-write warning already tells the user.
std::optional<std::string> Verdict::bootabilityNote() const {
    const auto* write = std::get_if<RawWrite>(&value);
    if (write == nullptr) return std::nullopt;
    switch (write->bootability) {
        case Bootability::biosAndUefi: return std::string(RawWriteMessages::bootsOnBiosAndUefi);
        case Bootability::biosAnd32BitUefi: return std::string(RawWriteMessages::bootsOnBiosAnd32BitUefi);
        case Bootability::biosOnly: return std::nullopt;
        case Bootability::uefiUnconfirmed: return std::string(RawWriteMessages::uefiUnconfirmed);
        case Bootability::unverified: break;
    }
    // Reached for unverified, and for any value outside the named enumerators.
    return std::string(RawWriteMessages::unverified);
}

std::string_view render(Bootability bootability) { return bootabilityTexts.text(bootability); }

std::string render(const RefusalReason& reason) { return std::visit(RefusalRenderer{}, reason.value); }
std::string render(const Verdict& verdict) { return std::visit(VerdictRenderer{}, verdict.value); }
void PrintTo(Bootability bootability, std::ostream* os) { *os << render(bootability); }
// Title and message are written between quotes as they are, with no escaping of quotes inside
// them.
void PrintTo(const Blocked& blocked, std::ostream* os) {
    *os << "Blocked(\"" << blocked.title << "\", \"" << blocked.message << "\")";
}
void PrintTo(const Verdict& verdict, std::ostream* os) { *os << render(verdict); }

}  // namespace marlowick::RawWriteRouting
