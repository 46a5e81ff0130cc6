#pragma once
// What running a command comes to for a caller that must know when the drive is free again
// (HelperEngineRunner::runReportingEnd): the helper's answer, or the runner's own word that
// it stopped waiting for a helper it had asked to stop. That word is made on the
// application's side, by the runner: it never crosses the wire, and it is a case of its own,
// never a sentence inside another error.

#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "HelperWire/HelperResult.hpp"

namespace marlowick {

struct HelperRunOutcome {
    // The runner gave up waiting for a helper it had asked to stop (its deadline passed): the
    // device was open, but what the helper has done to it is not known, and it may hold the
    // drive until it has ended.
    struct NotAnswered {
        bool operator==(const NotAnswered&) const = default;
    };
    using Case = std::variant<HelperResult, NotAnswered>;

    // An answer is an outcome; so is the runner's word.
    HelperRunOutcome(HelperResult answer) : value(std::move(answer)) {}  // NOLINT(google-explicit-constructor)
    HelperRunOutcome(NotAnswered notAnswered) : value(notAnswered) {}   // NOLINT(google-explicit-constructor)

    Case value;

    // The helper's answer; none when the runner gave up on it.
    [[nodiscard]] const HelperResult* answer() const { return std::get_if<HelperResult>(&value); }
    [[nodiscard]] bool isNotAnswered() const { return std::holds_alternative<NotAnswered>(value); }
    // For a caller of the plain run(), which returns a result whatever happened: the answer, or
    // for a helper given up on a failure whose words say so.
    [[nodiscard]] HelperResult asResult() const;
    // One word and the lines that explain it, for the log and the diagnostic report.
    [[nodiscard]] std::string diagnosticOutcome() const;
    [[nodiscard]] std::vector<std::string> diagnosticDetails() const;

    bool operator==(const HelperRunOutcome&) const = default;
};

// What the user reads of a helper the runner gave up on. What held it up (the image's
// storage, the drive, anything) and how far it got are not known: the drive may be partly
// written, and the helper may hold it until it has ended.
inline constexpr std::string_view helperNotAnsweredMessage =
    "Marlowick asked its helper program to stop, but it didn't answer in time, so Marlowick stopped waiting for it. "
    "The drive may be partly written, and the helper may hold it until it has ended \u2014 don't rely on it to boot. "
    "You can quit Marlowick, or try again once the drive is free.";

void PrintTo(const HelperRunOutcome& outcome, std::ostream* os);

}  // namespace marlowick
