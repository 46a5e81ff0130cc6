#pragma once
// What running a command comes to for a caller that must know when the drive is free again
// (HelperEngineRunner::runReportingEnd): the helper's answer, or the runner's own word that
// it stopped waiting for a helper it had asked to stop, or that the helper ended part-way
// without answering. Those words are made on the application's side, by the runner: they
// never cross the wire, and each is a case of its own, never a sentence inside another error.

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
    // The helper had reported progress (it had begun on the command) and then ended without
    // its result: killed, crashed, with or without a stop asked of it. It has ended, so it
    // holds the drive no longer, but what it did to the drive is not known: a failure, the
    // drive perhaps partly written. `ending` says how it ended ("killed by signal 9"), for
    // the diagnostics.
    struct EndedPartWay {
        std::string ending;
        bool operator==(const EndedPartWay&) const = default;
    };
    using Case = std::variant<HelperResult, NotAnswered, EndedPartWay>;

    // An answer is an outcome; so is each of the runner's words.
    HelperRunOutcome(HelperResult answer) : value(std::move(answer)) {}  // NOLINT(google-explicit-constructor)
    HelperRunOutcome(NotAnswered notAnswered) : value(notAnswered) {}   // NOLINT(google-explicit-constructor)
    HelperRunOutcome(EndedPartWay ended) : value(std::move(ended)) {}   // NOLINT(google-explicit-constructor)

    Case value;

    // The helper's answer; none when the runner gave up on it or it ended without one.
    [[nodiscard]] const HelperResult* answer() const { return std::get_if<HelperResult>(&value); }
    [[nodiscard]] bool isNotAnswered() const { return std::holds_alternative<NotAnswered>(value); }
    [[nodiscard]] bool endedPartWay() const { return std::holds_alternative<EndedPartWay>(value); }
    // An answer that says the command did what it was asked (HelperResult::succeeded).
    [[nodiscard]] bool succeeded() const;
    // For a caller of the plain run(), which returns a result whatever happened: the answer, or
    // the runner's word as the failure of its own case (HelperCommandError::NotAnswered,
    // EndedPartWay).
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
