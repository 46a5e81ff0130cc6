/*
 * Keeps started jobs in a mutex-guarded deque and runs them on the caller's thread: oldest first
 * through runOne and runAll, newest through runNewest, or handed out unrun by setAside.
 */
#include "Support/ManualBackground.hpp"

#include <utility>

namespace marlowick::testing {

BackgroundStarter ManualBackground::starter() {
    return [this](std::function<void()> job) {
        const std::lock_guard lock(mutex);
        queue.push_back(std::move(job));
    };
}

std::function<void()> ManualBackground::take(bool newest) {
    const std::lock_guard lock(mutex);
    if (queue.empty()) return {};
    std::function<void()> job;
    if (newest) {
        job = std::move(queue.back());
        queue.pop_back();
    } else {
        job = std::move(queue.front());
        queue.pop_front();
    }
    return job;
}

bool ManualBackground::runOne() {
    // take releases the lock before the job runs, so a job that starts another through starter()
    // does not block on the mutex; runAll then runs that new job too.
    std::function<void()> job = take(false);
    if (!job) return false;
    job();
    return true;
}

bool ManualBackground::runNewest() {
    std::function<void()> job = take(true);
    if (!job) return false;
    job();
    return true;
}

std::size_t ManualBackground::runAll() {
    std::size_t ran = 0;
    while (runOne()) ++ran;
    return ran;
}

std::function<void()> ManualBackground::setAside() { return take(true); }

std::size_t ManualBackground::pending() const {
    const std::lock_guard lock(mutex);
    return queue.size();
}

}  // namespace marlowick::testing
