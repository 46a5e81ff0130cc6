/*
 * Builds the IsoHeader values for inspections that failed or found no ISO 9660, and renders
 * headers and their parts as text through CaseDescription and raw-value tables. Every header built
 * here has no declared size, and its boot record and UEFI boot are unknown. The PrintTo overloads
 * write the same texts to an ostream.
 */
#include "Image/IsoHeader.hpp"

#include "Text/CaseDescription.hpp"
#include "Text/RawValueTable.hpp"

namespace marlowick {
namespace {

// std::visit needs one overload for each IsoInspection case, so adding a case to the variant
// without adding one here fails to compile.
struct InspectionRenderer {
    std::string operator()(const IsoInspection::Unreadable& u) const {
        return CaseDescription("unreadable").field("detail", u.detail).str();
    }
    std::string operator()(const IsoInspection::Isohybrid&) const { return "isohybrid"; }
    std::string operator()(const IsoInspection::PlainIso9660&) const { return "plainIso9660"; }
    std::string operator()(const IsoInspection::NotIso9660&) const { return "notIso9660"; }
    // The fault is written as its raw text, next to the free-form detail.
    std::string operator()(const IsoInspection::Damaged& d) const {
        return CaseDescription("damaged")
            .field("detail", d.detail)
            .rawField("fault", rawImageFaultRawValues.text(d.fault))
            .str();
    }
    std::string operator()(const IsoInspection::NeedsMoreMemory& n) const {
        return CaseDescription("needsMoreMemory").field("detail", n.detail).field("memoryNeeded", n.memoryNeeded).str();
    }
};

// The sizes of these tables, 3 and 4, must keep pace with the number of cases in IsoBootRecord and
// IsoUefiBoot.
constexpr RawValueTable<IsoBootRecord, 3> bootRecordTexts{{"elTorito", "none", "unknown"}};
constexpr RawValueTable<IsoUefiBoot, 4> uefiBootTexts{{"present", "none", "unknown", "only32Bit"}};

}  // namespace

IsoHeader IsoHeader::unreadable(std::string detail) {
    return IsoHeader{IsoInspection{IsoInspection::Unreadable{std::move(detail)}}, std::nullopt,
                     IsoBootRecord::unknown, IsoUefiBoot::unknown};
}

IsoHeader IsoHeader::failedRead(std::string detail, RawImageFault fault, std::optional<std::int64_t> memoryNeeded) {
    // A reading fault counts as unreadable, not damaged, and any memoryNeeded is dropped.
    if (fault == RawImageFault::reading) return unreadable(std::move(detail));
    // Only needsMoreMemory keeps memoryNeeded; every other fault becomes Damaged and carries the
    // fault itself.
    IsoInspection inspection = fault == RawImageFault::needsMoreMemory
                                   ? IsoInspection{IsoInspection::NeedsMoreMemory{std::move(detail), memoryNeeded}}
                                   : IsoInspection{IsoInspection::Damaged{std::move(detail), fault}};
    return IsoHeader{std::move(inspection), std::nullopt, IsoBootRecord::unknown, IsoUefiBoot::unknown};
}

IsoHeader IsoHeader::notIso9660() {
    return IsoHeader{IsoInspection{IsoInspection::NotIso9660{}}, std::nullopt, IsoBootRecord::unknown,
                     IsoUefiBoot::unknown};
}

std::string render(const IsoInspection& inspection) { return std::visit(InspectionRenderer{}, inspection.value); }

std::string_view render(IsoBootRecord bootRecord) { return bootRecordTexts.text(bootRecord); }
std::string_view render(IsoUefiBoot uefiBoot) { return uefiBootTexts.text(uefiBoot); }

std::string render(const IsoHeader& header) {
    CaseDescription described("isoHeader");
    // The inspection's own description is nested as a raw field.
    described.rawField("inspection", render(header.inspection));
    // declaredBytes is written only when it is known, while bootRecord and uefiBoot are always
    // written.
    if (header.declaredBytes) described.field("declaredBytes", *header.declaredBytes);
    return described.rawField("bootRecord", render(header.bootRecord)).rawField("uefiBoot", render(header.uefiBoot)).str();
}

void PrintTo(const IsoInspection& inspection, std::ostream* os) { *os << render(inspection); }
void PrintTo(IsoBootRecord bootRecord, std::ostream* os) { *os << render(bootRecord); }
void PrintTo(IsoUefiBoot uefiBoot, std::ostream* os) { *os << render(uefiBoot); }
void PrintTo(const IsoHeader& header, std::ostream* os) { *os << render(header); }

}  // namespace marlowick
