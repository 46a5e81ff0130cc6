#pragma once
// What the window says under the screen about a run that Cancel stopped, or about quitting
// while one still holds the drive: what the sentence speaks of, and the sentence. The
// model decides by what it speaks of, never by its words.

#include <ostream>
#include <string>

namespace marlowick {

struct RunNotice {
    enum class About {
        stopUnderWay,   // the stopped helper has not answered yet: the drive is in use
        helperGivenUp,  // the runner gave up on it: the drive is in use until it has ended
        quitWaiting,    // quitting waits for it to let go
        stopLeft,       // what the stop (or a helper that ended part-way) left, once it let go
        driveUnchanged  // nothing reached the drive
    };
    About about;
    std::string text;

    // It speaks of a helper that still holds the drive, and stays under every screen until
    // that helper has let go.
    [[nodiscard]] bool speaksOfTheHold() const {
        return about == About::stopUnderWay || about == About::helperGivenUp || about == About::quitWaiting;
    }
    bool operator==(const RunNotice&) const = default;
};

inline void PrintTo(const RunNotice& notice, std::ostream* os) { *os << "RunNotice(\"" << notice.text << "\")"; }

}  // namespace marlowick
