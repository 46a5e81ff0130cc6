#pragma once
// How far a run has gone towards the drive, as far as the application can know it: what
// quitting or cancelling now leaves on the drive depends on it. Pure.

#include <ostream>

#include "HelperWire/HelperProgress.hpp"

namespace marlowick {

enum class RunMoment {
    // The boot files are still being acquired: the helper has not been sent the command, so
    // nothing can have reached the drive.
    acquiringBootFiles,
    // The command is ready, but a run that Cancel stopped still holds the drive: this run
    // sends it once that one's helper has answered, and has not reached the drive.
    waitingForDrive,
    // The helper has the command (or waits for its turn, or for the password) and has
    // reported no step on the drive. It may be writing already: a step reports only after
    // its first chunk is on the drive.
    commandSent,
    // The helper has reported a step that writes the drive (or flushes it, or reads back a
    // step of its own).
    writing,
    // The helper reads the written image back: the image is on the drive whole, and only
    // its check is left.
    checking,
};

inline void PrintTo(RunMoment moment, std::ostream* os) {
    switch (moment) {
        case RunMoment::acquiringBootFiles: *os << "acquiringBootFiles"; return;
        case RunMoment::waitingForDrive: *os << "waitingForDrive"; return;
        case RunMoment::commandSent: *os << "commandSent"; return;
        case RunMoment::writing: *os << "writing"; return;
        case RunMoment::checking: *os << "checking"; return;
    }
}

// Whether the helper reports this step only once it works on the drive: every step but
// working out the layout, which at most reads it.
[[nodiscard]] constexpr bool touchesDrive(HelperProgress::Stage stage) {
    return stage != HelperProgress::Stage::layout;
}

// The moment a step on the drive puts the run in: reading a raw image back means the image
// has been written whole (and flushed).
[[nodiscard]] constexpr RunMoment momentOf(HelperProgress::Stage stage) {
    return stage == HelperProgress::Stage::verifyRawImage ? RunMoment::checking : RunMoment::writing;
}

}  // namespace marlowick
