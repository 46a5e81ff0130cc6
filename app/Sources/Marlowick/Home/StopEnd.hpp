#pragma once
// How a wait for a stopped run ended, told to whoever waited (quitting): the work came back
// (the helper answered, or nothing was out to wait for), or the runner gave up at its
// deadline on a helper that may still hold the drive, with the question quitting asks then.
// A type, so that the waiter never reads the model's state afterwards to tell the two apart.

#include <ostream>
#include <variant>

#include "Home/QuitQuestion.hpp"

namespace marlowick {

struct StopEnd {
    // The helper answered, or nothing was out: nothing holds the drive for this run.
    struct Answered {
        bool operator==(const Answered&) const = default;
    };
    // The runner stopped waiting for the helper's answer; the helper may still hold the
    // drive. `question` is what quitting asks before it leaves that helper behind.
    struct GaveUp {
        QuitQuestion question;
        bool operator==(const GaveUp&) const = default;
    };
    using Case = std::variant<Answered, GaveUp>;
    Case value;

    [[nodiscard]] bool gaveUp() const { return std::holds_alternative<GaveUp>(value); }
    bool operator==(const StopEnd&) const = default;
};

inline void PrintTo(const StopEnd& end, std::ostream* os) {
    if (const auto* gaveUp = std::get_if<StopEnd::GaveUp>(&end.value)) {
        *os << "gaveUp(";
        PrintTo(gaveUp->question, os);
        *os << ")";
    } else {
        *os << "answered";
    }
}

}  // namespace marlowick
