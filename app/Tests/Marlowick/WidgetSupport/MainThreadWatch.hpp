#pragma once
// Watches over a process's main thread (the test's own by default) while a test lasts:
// - how long it was held, at worst: asleep in a call that is none of the event loop's waits
//   (a stat on a stalled mount waits for the FUSE daemon, a lock another thread holds waits
//   on a futex), sampled every 5 ms. Work the thread does meanwhile, however slow on a busy
//   machine, holds nothing, nor does the kernel's memory management (mapping memory, a page
//   fault): only a wait for storage or a lock does. For the test's own process it also keeps
//   how late what another thread posts to the event loop every 20 ms ran, for the failure's
//   message;
// - with `tracePathsUnder`, every system call of that thread that names a path, or a
//   descriptor of one, under that folder (strace, attached to that thread alone): the
//   window's thread must touch no file system the user picked.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Support/TestSupport.hpp"

namespace marlowick::testing {

class MainThreadWatch {
public:
    // `process` 0: this one. `tracePathsUnder` empty: no trace.
    explicit MainThreadWatch(pid_t process = 0, const std::filesystem::path& tracePathsUnder = {});
    ~MainThreadWatch();
    MainThreadWatch(const MainThreadWatch&) = delete;
    MainThreadWatch& operator=(const MainThreadWatch&) = delete;

    // Whether the trace asked for is on: strace is attached to the thread.
    [[nodiscard]] bool tracing() const { return tracer > 0; }

    void stop();
    [[nodiscard]] std::chrono::milliseconds longestHeld();
    [[nodiscard]] std::string heldIn();
    // The longest wait of a post so far, a post still waiting included; this process only.
    [[nodiscard]] std::chrono::milliseconds latestPost();
    // The calls traced that named a path under the folder, once stopped.
    [[nodiscard]] std::vector<std::string> fileCalls();

private:
    using Clock = std::chrono::steady_clock;
    struct State {
        std::mutex lock;
        std::deque<Clock::time_point> waiting;
        Clock::duration latestPost{};
        Clock::duration longestHeld{};
        std::string heldIn;
    };

    [[nodiscard]] std::string mainThreadWaitsIn() const;
    void watch();
    void stopTrace();

    const pid_t process;
    const pid_t thread;
    const bool own;
    std::filesystem::path traced;
    test::TempDir traceFolder;
    pid_t tracer = -1;
    std::vector<std::string> calls;
    std::shared_ptr<State> state = std::make_shared<State>();
    std::atomic<bool> stopping{false};
    std::thread watcher;
};

// How long the window's thread may be held before a user sees it freeze.
inline constexpr std::chrono::milliseconds answersWithin{500};

// The main thread was never held for `answersWithin` or longer while `watch` lasted, and
// made no call on a path under the folder traced.
void expectWindowAnswered(MainThreadWatch& watch);

// How many threads this process has now.
[[nodiscard]] std::size_t threadsOfThisProcess();
// Whether this process's threads come down to `most` within a few seconds: a thread that has
// just posted what it found ends a moment after, later on a busy machine.
[[nodiscard]] bool threadsComeDownTo(std::size_t most);

}  // namespace marlowick::testing
