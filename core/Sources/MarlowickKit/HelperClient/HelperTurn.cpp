/*
 * Keeps one helper at a time: take sleeps on the condition variable until both flags are clear,
 * and give and givenUpHelperEnded clear their flag under the lock, then wake every waiter.
 */
#include "HelperClient/HelperTurn.hpp"

namespace marlowick {

bool HelperTurn::take(const std::function<bool()>& stopWaiting, std::chrono::milliseconds pollInterval) {
    std::unique_lock held(lock);
    while (runTakesIt || givenUpHelperRuns) {
        // Asked without the lock: the caller's check may take its time.
        if (!changed.wait_for(held, pollInterval, [this] { return !runTakesIt && !givenUpHelperRuns; })) {
            // The lock is dropped so a slow check never stalls give; the loop re-checks both flags
            // after relocking.
            held.unlock();
            const bool stop = stopWaiting && stopWaiting();
            held.lock();
            if (stop) return false;
        }
    }
    runTakesIt = true;
    return true;
}

void HelperTurn::give() {
    {
        const std::lock_guard held(lock);
        runTakesIt = false;
    }
    changed.notify_all();
}

void HelperTurn::holdForGivenUpHelper() {
    const std::lock_guard held(lock);
    // No notify: setting the flag only makes takers wait longer.
    givenUpHelperRuns = true;
}

void HelperTurn::givenUpHelperEnded() {
    {
        const std::lock_guard held(lock);
        givenUpHelperRuns = false;
    }
    changed.notify_all();
}

}  // namespace marlowick
