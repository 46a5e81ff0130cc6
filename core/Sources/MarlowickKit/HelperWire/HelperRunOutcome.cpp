#include "HelperWire/HelperRunOutcome.hpp"

#include "HelperWire/HelperLaunchDetail.hpp"

namespace marlowick {

HelperResult HelperRunOutcome::asResult() const {
    if (const HelperResult* result = answer()) return *result;
    return HelperResult::failed(HelperCommandError::CouldNotOpenDevice{std::string(HelperLaunchDetail::notAnswered)});
}

std::string HelperRunOutcome::diagnosticOutcome() const {
    if (const HelperResult* result = answer()) return result->diagnosticOutcome();
    return "not answered";
}

std::vector<std::string> HelperRunOutcome::diagnosticDetails() const {
    if (const HelperResult* result = answer()) return result->diagnosticDetails();
    return {"the helper didn't answer after it was asked to stop and was left to end on its own: the drive may be "
            "partly written, or held until the image's storage answers"};
}

void PrintTo(const HelperRunOutcome& outcome, std::ostream* os) {
    if (const HelperResult* result = outcome.answer()) {
        PrintTo(*result, os);
    } else {
        *os << "notAnswered";
    }
}

}  // namespace marlowick
