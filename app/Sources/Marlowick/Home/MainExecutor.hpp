#pragma once
// How the application's models reach their own thread. A model owns state that only the
// main thread touches; work it starts elsewhere (an engine call, a download, a file listing)
// hands its result back by posting a closure through the executor it was given. The Qt
// application passes one that queues onto its event loop; tests pass a manual one and run
// the queue when they want the next step.
//
// A model that watches the time passing (a stall, a deadline) posts a closure to run later
// instead of keeping a thread or a timer of its own: the Qt application runs it from its
// event loop's timers, tests with a manual clock they move on.

#include <chrono>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>

namespace marlowick {

// Queues `work` to run later on the main thread. Safe to call from any thread; never runs
// `work` before returning.
using MainExecutor = std::function<void(std::function<void()> work)>;

// Queues `work` to run on the main thread once `delay` has passed: never sooner, perhaps
// later while the main thread is busy. Safe to call from any thread; never runs `work`
// before returning. Work still waiting when the application ends does not run.
using DelayedMainExecutor = std::function<void(std::chrono::milliseconds delay, std::function<void()> work)>;

// For a model given no delayed executor: a thread per delay that sleeps it out, then posts
// through `post`. With no thread to be had the work never runs: too late is never, not
// too soon.
[[nodiscard]] inline DelayedMainExecutor sleepingThenPosting(MainExecutor post) {
    return [post = std::move(post)](std::chrono::milliseconds delay, std::function<void()> work) {
        auto shared = std::make_shared<std::function<void()>>(std::move(work));
        try {
            std::thread([post, delay, shared] {
                std::this_thread::sleep_for(delay);
                post(std::move(*shared));
            }).detach();
        } catch (const std::system_error&) {
        }
    };
}

}  // namespace marlowick
