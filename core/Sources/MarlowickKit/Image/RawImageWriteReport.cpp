/*
 * Renders a raw image write result as one line of test output through CaseDescription: an aborted
 * result shows only its reason, and a completed one shows its counts, step flags, cancel stage,
 * image defect and notes, in a fixed order.
 */
#include "Image/RawImageWriteReport.hpp"

#include "Text/CaseDescription.hpp"

namespace marlowick {

void PrintTo(const RawImageWriteResult& result, std::ostream* os) {
    if (const auto* aborted = std::get_if<RawImageWriteResult::Aborted>(&result.value)) {
        *os << CaseDescription("aborted").field("reason", aborted->reason).str();
        return;
    }
    // Past the aborted case, the report is taken from the completed alternative.
    const RawImageWriteReport& r = std::get<RawImageWriteResult::Completed>(result.value).report;
    CaseDescription described("completed");
    // The cancel stage and the defect print their table text, or "none" when absent.
    described.field("imageBytes", r.imageBytes)
        .field("sectorsWritten", r.sectorsWritten)
        .field("writeOk", r.writeOk)
        .field("flushOk", r.flushOk)
        .field("flushHonoured", r.flushHonoured)
        .field("verifyOk", r.verifyOk)
        .rawField("cancelledAtStage",
                  r.cancelledAtStage ? rawWriteStageRawValues.text(*r.cancelledAtStage) : std::string_view("none"))
        .rawField("imageDefect", r.imageDefect ? rawImageDefectRawValues.text(*r.imageDefect) : std::string_view("none"));
    // Each note becomes its own repeated "note" field, kept in the report's order.
    for (const std::string& note : r.notes) described.field("note", note);
    *os << described.str();
}

}  // namespace marlowick
