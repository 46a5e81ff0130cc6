#pragma once
// One helper at a time for a runner. A run takes the turn before it starts its helper and
// gives it back when it returns; a helper the run gave up on still holds the drive, so it
// keeps the next run waiting after its own run has returned, until it has ended. A helper
// that answered and is merely being reaped holds nothing.
//
// Shared between the runner and the reaper threads of the helpers it gave up on, which may
// outlive the runner. Safe on any thread.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace marlowick {

class HelperTurn {
public:
    // Waits until no run has the turn and no helper given up on runs, then takes the turn:
    // true. While waiting, asks `stopWaiting` on the calling thread about every
    // `pollInterval`; once it answers true, gives up without the turn: false.
    [[nodiscard]] bool take(const std::function<bool()>& stopWaiting, std::chrono::milliseconds pollInterval);
    // The run that took the turn has returned.
    void give();

    // The running helper was given up on: the next run waits until givenUpHelperEnded.
    void holdForGivenUpHelper();
    void givenUpHelperEnded();

private:
    std::mutex lock;
    std::condition_variable changed;
    bool runTakesIt = false;
    bool givenUpHelperRuns = false;
};

}  // namespace marlowick
