/*
 * Runs each started job on its own std::thread, kept in a mutex-guarded list; the destructor swaps
 * the list out under the lock and joins every thread after releasing it.
 */
#include "Support/ThreadedBackground.hpp"

#include <utility>

namespace marlowick::testing {

ThreadedBackground::~ThreadedBackground() {
    std::vector<std::thread> started;
    {
        const std::lock_guard lock(mutex);
        started.swap(threads);
    }
    for (std::thread& thread : started) thread.join();
}

BackgroundStarter ThreadedBackground::starter() {
    return [this](std::function<void()> job) {
        const std::lock_guard lock(mutex);
        threads.emplace_back(std::move(job));
    };
}

}  // namespace marlowick::testing
