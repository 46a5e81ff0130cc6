/*
 * Answers the same questions as HelperResult for a run that may have no answer at all. Each method
 * checks answer() first, then EndedPartWay, and treats what is left as NotAnswered. So a helper's
 * answer always speaks for itself, and the runner's two words get their own texts. asResult turns
 * those words into HelperCommandError cases for callers of the plain run().
 */
#include "HelperWire/HelperRunOutcome.hpp"

namespace marlowick {

// Only an answer can succeed; EndedPartWay and NotAnswered are both false here.
bool HelperRunOutcome::succeeded() const {
    const HelperResult* result = answer();
    return result != nullptr && result->succeeded();
}

HelperResult HelperRunOutcome::asResult() const {
    if (const HelperResult* result = answer()) return *result;
    // The ending string travels into the error unchanged, so the diagnostics of the resulting
    // failure still say how the helper ended.
    if (const auto* ended = std::get_if<EndedPartWay>(&value)) {
        return HelperResult::failed(HelperCommandError::EndedPartWay{ended->ending});
    }
    return HelperResult::failed(HelperCommandError::NotAnswered{});
}

std::string HelperRunOutcome::diagnosticOutcome() const {
    if (const HelperResult* result = answer()) return result->diagnosticOutcome();
    // A helper that ended part-way reads as an ordinary "failed", while NotAnswered gets "not
    // answered", a word HelperResult itself never gives.
    if (endedPartWay()) return "failed";
    return "not answered";
}

std::vector<std::string> HelperRunOutcome::diagnosticDetails() const {
    if (const HelperResult* result = answer()) return result->diagnosticDetails();
    if (const auto* ended = std::get_if<EndedPartWay>(&value)) {
        return {"the helper ended part-way (" + ended->ending +
                ") without answering: what it did to the drive is not known, and the drive may be partly written"};
    }
    return {"the helper didn't answer after it was asked to stop and was left to end on its own: the drive may be "
            "partly written, and held until the helper has ended"};
}

// Prints the answer through HelperResult's PrintTo, or a short case name, with the ending in
// brackets for EndedPartWay.
void PrintTo(const HelperRunOutcome& outcome, std::ostream* os) {
    if (const HelperResult* result = outcome.answer()) {
        PrintTo(*result, os);
    } else if (const auto* ended = std::get_if<HelperRunOutcome::EndedPartWay>(&outcome.value)) {
        *os << "endedPartWay(" << ended->ending << ")";
    } else {
        *os << "notAnswered";
    }
}

}  // namespace marlowick
