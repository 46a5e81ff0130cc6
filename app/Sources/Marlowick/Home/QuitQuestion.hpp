#pragma once
// What the window asks before it quits while an operation runs, and what it shows while it
// waits for the operation to stop: what runs, on which drive, and what stopping it now leaves
// behind, which depends on how far the run has gone (a drive the helper has not been sent
// anything for is said to be unchanged; one it may be writing, to be left half-done). The
// safe answer keeps the operation running. Pure: a kind, a drive's name and the run's moment
// in, plain sentences out.

#include <ostream>
#include <string>

#include "Home/HomeOperationKind.hpp"
#include "Home/RunMoment.hpp"

namespace marlowick {

struct QuitQuestion {
    std::string title;      // "Quit while preparing SanDisk Ultra?"
    std::string message;    // what stopping now leaves on the drive
    std::string stopLabel;  // the answer that stops the operation and quits
    std::string keepLabel;  // the safe answer: nothing stops, nothing quits
    std::string waiting;    // shown from the answer until the operation has stopped

    [[nodiscard]] static QuitQuestion about(HomeOperationKind kind, const std::string& driveName, RunMoment moment);

    bool operator==(const QuitQuestion&) const = default;
};

void PrintTo(const QuitQuestion& question, std::ostream* os);

}  // namespace marlowick
