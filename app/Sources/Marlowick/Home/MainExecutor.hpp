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

namespace marlowick {

// Queues `work` to run later on the main thread. Safe to call from any thread; never runs
// `work` before returning.
using MainExecutor = std::function<void(std::function<void()> work)>;

// Queues `work` to run on the main thread once `delay` has passed: never sooner, perhaps
// later while the main thread is busy. Safe to call from any thread; never runs `work`
// before returning. Work still waiting when the application ends does not run.
using DelayedMainExecutor = std::function<void(std::chrono::milliseconds delay, std::function<void()> work)>;

}  // namespace marlowick
