/*
 * Both posting closures lock the mutex, then add work to the ready queue or to the later map keyed
 * by moment, and notify waiters. advance only moves due work into the queue, and the run calls
 * drain it. Each closure runs outside the lock, so it may post more.
 */
#include "Support/ManualExecutor.hpp"

#include <utility>

namespace marlowick::testing {

MainExecutor ManualExecutor::executor() {
    return [this](std::function<void()> work) {
        // Notified under the lock: once a waiter sees the closure it may finish the test and
        // destroy this executor, which must not happen while the poster still touches it.
        const std::lock_guard lock(mutex);
        queue.push_back(std::move(work));
        posted.notify_all();
    };
}

DelayedMainExecutor ManualExecutor::delayedExecutor() {
    return [this](std::chrono::milliseconds delay, std::function<void()> work) {
        const std::lock_guard lock(mutex);
        // A delay of zero or less skips the clock and queues the work at once, as executor() does.
        if (delay.count() <= 0) {
            queue.push_back(std::move(work));
            posted.notify_all();
            return;
        }
        // A multimap inserts after equal keys, so work for the same moment keeps its posting
        // order.
        later.emplace(now + delay, std::move(work));
    };
}

std::size_t ManualExecutor::advance(std::chrono::milliseconds by) {
    const std::lock_guard lock(mutex);
    now += by;
    std::size_t due = 0;
    // The map is sorted by moment, so the loop stops at the first entry not yet due; with now at
    // 100 and moments 50, 100 and 150, two are queued.
    for (auto next = later.begin(); next != later.end() && next->first <= now; next = later.erase(next)) {
        queue.push_back(std::move(next->second));
        ++due;
    }
    if (due > 0) posted.notify_all();
    return due;
}

std::chrono::milliseconds ManualExecutor::elapsed() const {
    const std::lock_guard lock(mutex);
    return now;
}

std::size_t ManualExecutor::waiting() const {
    const std::lock_guard lock(mutex);
    return later.size();
}

bool ManualExecutor::runOne() {
    std::function<void()> work;
    {
        const std::lock_guard lock(mutex);
        if (queue.empty()) return false;
        work = std::move(queue.front());
        queue.pop_front();
    }
    // Runs outside the lock, so the closure can post again without blocking on the non-recursive
    // mutex.
    work();
    return true;
}

std::size_t ManualExecutor::runAll() {
    std::size_t ran = 0;
    while (runOne()) ++ran;
    return ran;
}

std::size_t ManualExecutor::runUntilIdle(std::chrono::milliseconds timeout) {
    {
        std::unique_lock lock(mutex);
        // Returns on the first post or at the timeout; runAll then runs whatever is queued,
        // possibly nothing.
        posted.wait_for(lock, timeout, [this] { return !queue.empty(); });
    }
    return runAll();
}

bool ManualExecutor::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (runOne()) continue;
        std::unique_lock lock(mutex);
        // When the deadline passes with nothing queued, the result is one last check of done().
        if (!posted.wait_until(lock, deadline, [this] { return !queue.empty(); })) return done();
    }
    return true;
}

std::size_t ManualExecutor::pending() const {
    const std::lock_guard lock(mutex);
    return queue.size();
}

}  // namespace marlowick::testing
