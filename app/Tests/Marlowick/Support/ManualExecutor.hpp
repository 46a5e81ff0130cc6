#pragma once
// A main executor that runs nothing until the test says so, so that every interleaving of a
// model's background results is one line of a test. Posting is thread-safe: real background
// threads may post while the test thread drains. Its delayed executor keeps time by a
// manual clock: work posted for later joins the queue once the test has moved the clock
// past its moment.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "Home/MainExecutor.hpp"

namespace marlowick::testing {

class ManualExecutor {
public:
    [[nodiscard]] MainExecutor executor();
    [[nodiscard]] DelayedMainExecutor delayedExecutor();

    // Moves the manual clock on by `by` and queues the delayed work that has fallen due,
    // in the order of its moments (in the order posted where those are the same), behind
    // whatever is queued already; returns how much. Runs nothing.
    std::size_t advance(std::chrono::milliseconds by);
    // How far the manual clock has been moved since the executor was made.
    [[nodiscard]] std::chrono::milliseconds elapsed() const;
    // Delayed work whose moment has not come yet.
    [[nodiscard]] std::size_t waiting() const;

    // Runs the oldest queued closure; false when none is queued.
    bool runOne();
    // Runs closures until the queue is empty, including those queued while running; returns
    // how many ran.
    std::size_t runAll();
    // Waits up to `timeout` for background work to post something, then runs everything
    // queued. For tests over real threads; returns how many ran.
    std::size_t runUntilIdle(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    // Runs queued work until `done()` holds or `timeout` passes; true when it holds.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(30000));
    [[nodiscard]] std::size_t pending() const;

private:
    mutable std::mutex mutex;
    std::condition_variable posted;
    std::deque<std::function<void()>> queue;
    std::chrono::milliseconds now{0};
    // By moment, then by the order posted.
    std::multimap<std::chrono::milliseconds, std::function<void()>> later;
};

}  // namespace marlowick::testing
