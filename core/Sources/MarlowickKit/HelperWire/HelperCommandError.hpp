#pragma once
// Why a command could not run: bad options, a device or source that would not open, a
// refused target, an undecodable command, or (for a caller of the plain run()) a helper
// that gave no answer. Each case has one sentence for the user and one technical line for
// logs and the diagnostic report.
//   {"couldNotOpenSource":{"path":"/home/u/a.iso"}}   {"targetVerificationFailed":{"_0":{"kind":"verified"}}}
//   {"couldNotOpenDevice":{"detail":"This drive is still in use … (device failure during open: …)","reason":"inUse"}}
// A device refusal's `reason` is left out when the detail says it all; missing or unknown,
// it reads as `described`.

#include <ostream>
#include <string>
#include <variant>

#include "Text/RawValueTable.hpp"

#include "HelperWire/JsonCoding.hpp"
#include "HelperWire/TargetVerification.hpp"

namespace marlowick {

struct HelperCommandError {
    struct CouldNotOpenDevice {
        // What the user is told comes from the reason: a drive another program holds, a
        // medium that refuses writes; or, `described`, the user sentence the detail begins
        // with (the runner's own technical lines have sentences of their own).
        enum class Reason { described, inUse, writeProtected };
        // A user sentence, with the technical reason in parentheses after it, or one of the
        // runner's technical lines (HelperLaunchDetail); whole in the diagnostics.
        std::string detail;
        Reason reason = Reason::described;
        bool operator==(const CouldNotOpenDevice&) const = default;
    };
    struct CouldNotOpenSource {
        std::string path;
        bool operator==(const CouldNotOpenSource&) const = default;
    };
    struct InvalidOptions {
        std::string detail;
        bool operator==(const InvalidOptions&) const = default;
    };
    struct MalformedCommand {
        std::string detail;
        bool operator==(const MalformedCommand&) const = default;
    };
    struct TargetVerificationFailed {
        TargetVerification::Verdict verdict;
        bool operator==(const TargetVerificationFailed&) const = default;
    };
    struct SourceOnTarget {
        bool operator==(const SourceOnTarget&) const = default;
    };
    // The runner's own words (HelperRunOutcome) for a caller of the plain run(), which gets a
    // result whatever happened; the helper never sends them, and a line of the helper's that
    // claims one is refused (JsonCoding decodes neither). It gave up on a helper it had asked
    // to stop:
    struct NotAnswered {
        bool operator==(const NotAnswered&) const = default;
    };
    // The helper ended part-way without answering; `ending` says how, for the diagnostics.
    struct EndedPartWay {
        std::string ending;
        bool operator==(const EndedPartWay&) const = default;
    };
    using Case = std::variant<CouldNotOpenDevice, CouldNotOpenSource, InvalidOptions, MalformedCommand,
                              TargetVerificationFailed, SourceOnTarget, NotAnswered, EndedPartWay>;

    Case value;

    // A refusal of the target (any verdict) or of a source stored on the target.
    [[nodiscard]] bool isRefusal() const;

    bool operator==(const HelperCommandError&) const = default;
};

inline constexpr RawValueTable<HelperCommandError::CouldNotOpenDevice::Reason, 3> deviceRefusalReasonRawValues{
    {"described", "inUse", "writeProtected"}};

[[nodiscard]] std::string userMessage(const HelperCommandError& error);
// "target refused: sdb is a different device: serialNumber changed"
[[nodiscard]] std::string diagnosticDescription(const HelperCommandError& error);
void PrintTo(const HelperCommandError& error, std::ostream* os);

template <>
struct JsonCoding<HelperCommandError> {
    static nlohmann::json encode(const HelperCommandError& error);
    static HelperCommandError decode(const nlohmann::json& json, const JsonPath& path);
};

}  // namespace marlowick
