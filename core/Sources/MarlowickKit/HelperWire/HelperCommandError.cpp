#include "HelperWire/HelperCommandError.hpp"

#include <array>

#include "Block/BlockErrorText.hpp"
#include "HelperWire/HelperLaunchDetail.hpp"
#include "HelperWire/HelperRunOutcome.hpp"
#include "Text/PlatformWording.hpp"
#include "Text/UserSentence.hpp"

namespace marlowick {
namespace {

using Error = HelperCommandError;

// The cases a helper's answer may hold. The runner's own words (notAnswered, endedPartWay)
// are written like the others, for the log and test output, but never read back: they say
// what the runner saw of the helper, which no line of the helper's can claim.
constexpr std::array<std::string_view, 6> helperCaseNames{
    "couldNotOpenDevice", "couldNotOpenSource", "invalidOptions", "malformedCommand", "targetVerificationFailed",
    "sourceOnTarget"};

// The runner's own failures to start the helper are technical lines; their sentences.
constexpr std::string_view authorizationCancelledSentence =
    "Marlowick needs an administrator's permission to work with drives, and the request was cancelled, so nothing "
    "was changed. Try again and enter the password when you're asked.";
constexpr std::string_view authorizationFailedSentence =
    "Marlowick wasn't given an administrator's permission to work with drives, so nothing was changed. Try again "
    "with the password of an administrator of this computer.";
constexpr std::string_view launchFailedSentence =
    "Marlowick couldn't start its helper program, so nothing was changed. Try again; if it keeps happening, "
    "reinstall Marlowick.";
// Any other technical line in place of a sentence.
constexpr std::string_view couldNotOpenSentence =
    "Marlowick couldn't open the drive, so nothing was changed. Check that it's still plugged in, then try again.";
// Said to a caller that knows no more of the command than that it may write a drive.
constexpr std::string_view endedPartWaySentence =
    "Marlowick's helper program ended part-way without answering, so Marlowick can't tell how far it got. The drive "
    "may be partly written \u2014 don't rely on it to start a computer. Read the drive again before you use it.";

// By the reason; for one the detail describes, the engine's sentence (with the technical
// reason after it), or the runner's technical line, which the authorization and the launch
// say in words of their own: the user sees a sentence either way, the diagnostics the detail.
std::string deviceSentence(const Error::CouldNotOpenDevice& refusal) {
    using Reason = Error::CouldNotOpenDevice::Reason;
    switch (refusal.reason) {
        case Reason::inUse: return std::string(BlockErrorText::driveInUse);
        case Reason::writeProtected: return std::string(BlockErrorText::writeProtected);
        case Reason::described: break;
    }
    const std::string& detail = refusal.detail;
    if (detail == HelperLaunchDetail::authorizationCancelled) return std::string(authorizationCancelledSentence);
    if (detail == HelperLaunchDetail::authorizationFailed) return std::string(authorizationFailedSentence);
    if (detail.starts_with(HelperLaunchDetail::launchFailedPrefix)) return std::string(launchFailedSentence);
    return userSentence(detail).value_or(std::string(couldNotOpenSentence));
}

struct UserText {
    std::string operator()(const Error::CouldNotOpenDevice& e) const { return deviceSentence(e); }
    std::string operator()(const Error::CouldNotOpenSource&) const {
        return "Marlowick couldn't read the image file you picked. Check that it still exists and try again.";
    }
    std::string operator()(const Error::InvalidOptions&) const { return std::string(internalErrorSentence); }
    std::string operator()(const Error::MalformedCommand&) const { return std::string(internalErrorSentence); }
    std::string operator()(const Error::TargetVerificationFailed& e) const { return userMessage(e.verdict); }
    std::string operator()(const Error::SourceOnTarget&) const {
        return "The image you picked is stored on the drive you're about to erase, so Marlowick stopped before "
               "writing anything. Copy the image somewhere else first \u2014 " +
               std::string(PlatformWording::computerOwnDisk) + ", say \u2014 and try again.";
    }
    std::string operator()(const Error::NotAnswered&) const { return std::string(helperNotAnsweredMessage); }
    std::string operator()(const Error::EndedPartWay&) const { return std::string(endedPartWaySentence); }
};

struct DiagnosticText {
    std::string operator()(const Error::CouldNotOpenDevice& e) const { return "could not open device: " + e.detail; }
    std::string operator()(const Error::CouldNotOpenSource& e) const { return "could not open source: " + e.path; }
    std::string operator()(const Error::InvalidOptions& e) const { return "invalid options: " + e.detail; }
    std::string operator()(const Error::MalformedCommand& e) const { return "malformed command: " + e.detail; }
    std::string operator()(const Error::TargetVerificationFailed& e) const {
        return "target refused: " + diagnosticDescription(e.verdict);
    }
    std::string operator()(const Error::SourceOnTarget&) const {
        return "refused: the raw-write source lives on the target disk";
    }
    std::string operator()(const Error::NotAnswered&) const {
        return "the helper didn't answer after it was asked to stop and was left to end on its own";
    }
    std::string operator()(const Error::EndedPartWay& e) const {
        return "the helper ended part-way (" + e.ending + ") without answering";
    }
};

struct Encoder {
    nlohmann::json operator()(const Error::CouldNotOpenDevice& e) const {
        JsonObjectWriter payload;
        payload.put("detail", e.detail);
        if (e.reason != Error::CouldNotOpenDevice::Reason::described) {
            payload.putJson("reason", encodeRawValue(deviceRefusalReasonRawValues, e.reason));
        }
        return writeJsonCase("couldNotOpenDevice", payload.json());
    }
    nlohmann::json operator()(const Error::CouldNotOpenSource& e) const {
        return writeJsonCase("couldNotOpenSource", JsonObjectWriter().put("path", e.path).json());
    }
    nlohmann::json operator()(const Error::InvalidOptions& e) const {
        return writeJsonCase("invalidOptions", JsonObjectWriter().put("detail", e.detail).json());
    }
    nlohmann::json operator()(const Error::MalformedCommand& e) const {
        return writeJsonCase("malformedCommand", JsonObjectWriter().put("detail", e.detail).json());
    }
    nlohmann::json operator()(const Error::TargetVerificationFailed& e) const {
        return writeUnlabelledJsonCase("targetVerificationFailed", e.verdict);
    }
    nlohmann::json operator()(const Error::SourceOnTarget&) const { return writeJsonCase("sourceOnTarget"); }
    nlohmann::json operator()(const Error::NotAnswered&) const { return writeJsonCase("notAnswered"); }
    nlohmann::json operator()(const Error::EndedPartWay& e) const {
        return writeJsonCase("endedPartWay", JsonObjectWriter().put("ending", e.ending).json());
    }
};

// A helper of the previous version sends no reason, and a later one may send a reason this
// build doesn't know: either way the detail says it.
Error::CouldNotOpenDevice deviceRefusal(const JsonObjectReader& payload) {
    using Reason = Error::CouldNotOpenDevice::Reason;
    const std::optional<std::string> raw = payload.optional<std::string>("reason");
    const Reason reason = raw ? deviceRefusalReasonRawValues.parse(*raw).value_or(Reason::described) : Reason::described;
    return {payload.required<std::string>("detail"), reason};
}

}  // namespace

bool HelperCommandError::isRefusal() const {
    return std::holds_alternative<TargetVerificationFailed>(value) || std::holds_alternative<SourceOnTarget>(value);
}

std::string userMessage(const HelperCommandError& error) { return std::visit(UserText{}, error.value); }

std::string diagnosticDescription(const HelperCommandError& error) { return std::visit(DiagnosticText{}, error.value); }

void PrintTo(const HelperCommandError& error, std::ostream* os) {
    *os << serializeJsonDocument(JsonCoding<HelperCommandError>::encode(error)).value_or(diagnosticDescription(error));
}

nlohmann::json JsonCoding<HelperCommandError>::encode(const HelperCommandError& error) {
    return std::visit(Encoder{}, error.value);
}

HelperCommandError JsonCoding<HelperCommandError>::decode(const nlohmann::json& json, const JsonPath& path) {
    // A line that claims one of the runner's words names no case of the helper's, and is
    // refused whole.
    const JsonCase found = readJsonCase(json, path, helperCaseNames);
    const JsonObjectReader& p = found.payload;
    if (found.name == "couldNotOpenDevice") return {deviceRefusal(p)};
    if (found.name == "couldNotOpenSource") return {Error::CouldNotOpenSource{p.required<std::string>("path")}};
    if (found.name == "invalidOptions") return {Error::InvalidOptions{p.required<std::string>("detail")}};
    if (found.name == "malformedCommand") return {Error::MalformedCommand{p.required<std::string>("detail")}};
    if (found.name == "targetVerificationFailed") {
        return {Error::TargetVerificationFailed{p.required<TargetVerification::Verdict>("_0")}};
    }
    return {Error::SourceOnTarget{}};
}

}  // namespace marlowick
