/*
 * Samples every 5 ms, on a thread of its own, where the watched main thread sleeps in the kernel
 * (its wchan), and keeps the longest run of samples that were no idle wait. For the test's own
 * process it also posts to the event loop every 20 ms and keeps how late each post ran. Both
 * results sit in a shared State under its lock, which the readers take too. With a folder to
 * trace, strace is first attached to that thread and awaited until the kernel shows it traced.
 * stop() ends the sampling, then the trace, and keeps the traced lines that name the folder.
 */
#include "WidgetSupport/MainThreadWatch.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <fstream>

extern char** environ;

namespace marlowick::testing {
namespace {

// A wait of the kernel's memory management (mapping memory, a page fault), which only a
// busy machine makes long: no storage or lock of the program's holds it.
bool isMemoryWait(const std::string& where) {
    // Substring matches, so any kernel function name that contains one of these words counts as a
    // memory wait.
    for (const char* memory : {"mmap", "munmap", "brk", "fault", "madvise", "mprotect"}) {
        if (where.find(memory) != std::string::npos) return true;
    }
    return false;
}

// Whether `thread` of `process` is traced now.
bool traced(pid_t process, pid_t thread) {
    std::ifstream status("/proc/" + std::to_string(process) + "/task/" + std::to_string(thread) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // "TracerPid:" is 10 characters and stoi skips the tab after it, so a line reading
        // TracerPid, a tab and 812 gives 812, traced; a missing file or line reads as not traced.
        if (line.rfind("TracerPid:", 0) == 0) return std::stoi(line.substr(10)) != 0;
    }
    return false;
}

}  // namespace

// With 0 the constructing thread is taken as the main thread of this process; any other id names a
// process whose main thread has that same id.
MainThreadWatch::MainThreadWatch(pid_t watched, const std::filesystem::path& tracePathsUnder)
    : process(watched == 0 ? getpid() : watched), thread(watched == 0 ? gettid() : watched), own(watched == 0),
      traced(tracePathsUnder) {
    // Without strace the watch goes on untraced, and tracing() lets the test see that.
    if (!traced.empty() && test::hasTool("strace")) {
        const std::string output = traceFolder.file("calls").string();
        const std::string target = std::to_string(thread);
        // Every call that names a path, and those that read a descriptor's file or folder (-y names
        // its path): a descriptor of the user's is only had by naming a path first.
        std::vector<std::string> arguments{"strace", "-qq", "-y", "-p", target, "-o", output,
                                           "-e", "trace=%file,%fstat,getdents64"};
        // argv points into `arguments`, which lives until after the spawn; -p with a thread id
        // attaches strace to that thread alone.
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_t started = -1;
        if (posix_spawnp(&started, "strace", nullptr, nullptr, argv.data(), environ) == 0) {
            tracer = started;
            // Waits up to 10 s, in 5 ms steps, for the kernel to show the thread traced, so that
            // calls made after the constructor returns are caught.
            const auto until = Clock::now() + std::chrono::seconds(10);
            // The member path `traced` hides the free function of that name, hence the qualified
            // call.
            while (!::marlowick::testing::traced(process, thread) && Clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }
    // The sampler starts last, once process, thread and trace are all set.
    watcher = std::thread([this] { watch(); });
}

MainThreadWatch::~MainThreadWatch() { stop(); }

void MainThreadWatch::stop() {
    // A second call does nothing more: the joined thread is no longer joinable, and stopTrace
    // returns once tracer is 0.
    stopping = true;
    if (watcher.joinable()) watcher.join();
    stopTrace();
}

void MainThreadWatch::stopTrace() {
    // tracer is -1 when strace never started and 0 once it has been stopped.
    if (tracer <= 0) return;
    // strace lets the thread go as it ends on SIGINT.
    ::kill(tracer, SIGINT);
    int status = 0;
    ::waitpid(tracer, &status, 0);
    // strace has been reaped before its file is read, so the file holds all it wrote.
    tracer = 0;
    std::ifstream file(traceFolder.file("calls"));
    std::string line;
    const std::string under = traced.string();
    while (std::getline(file, line)) {
        // A plain substring match on the folder's path as strace prints it; with -y, descriptors
        // show their paths too.
        if (line.find(under) != std::string::npos) calls.push_back(line);
    }
}

std::chrono::milliseconds MainThreadWatch::longestHeld() {
    const std::lock_guard hold(state->lock);
    return std::chrono::duration_cast<std::chrono::milliseconds>(state->longestHeld);
}

std::string MainThreadWatch::heldIn() {
    const std::lock_guard hold(state->lock);
    return state->heldIn;
}

std::chrono::milliseconds MainThreadWatch::latestPost() {
    const std::lock_guard hold(state->lock);
    Clock::duration longest = state->latestPost;
    // A post not yet run counts with its age so far, so an event loop that never gets to it still
    // shows.
    if (!state->waiting.empty()) longest = std::max(longest, Clock::now() - state->waiting.front());
    return std::chrono::duration_cast<std::chrono::milliseconds>(longest);
}

std::vector<std::string> MainThreadWatch::fileCalls() {
    // Stops first, so the trace has ended and its calls have been read.
    stop();
    return calls;
}

std::string MainThreadWatch::mainThreadWaitsIn() const {
    std::ifstream file("/proc/" + std::to_string(process) + "/task/" + std::to_string(thread) + "/wchan");
    std::string where;
    file >> where;
    return where;
}

void MainThreadWatch::watch() {
    bool held = false;
    Clock::time_point heldSince = Clock::now();
    Clock::time_point nextPost = Clock::now();
    while (!stopping) {
        const std::string where = mainThreadWaitsIn();
        // A thread strace holds at a call waits in ptrace's stop, which is no wait of its own.
        const bool idle = where.empty() || where == "0" || where.find("poll") != std::string::npos ||
                          where.find("nanosleep") != std::string::npos || where.find("ptrace") != std::string::npos ||
                          where.find("do_signal_stop") != std::string::npos || isMemoryWait(where);
        const Clock::time_point now = Clock::now();
        if (idle) {
            held = false;
        } else {
            // A run is measured from its first busy sample: busy samples at 0, 5 and 10 ms and an
            // idle one at 15 record 10 ms, while a single busy sample records 0.
            if (!held) heldSince = now;
            held = true;
            const std::lock_guard hold(state->lock);
            if (now - heldSince > state->longestHeld) {
                state->longestHeld = now - heldSince;
                state->heldIn = where;
            }
        }
        // Only the test's own process has this QCoreApplication event loop to post to; the next
        // post is due 20 ms later.
        if (own && now >= nextPost) {
            nextPost = now + std::chrono::milliseconds(20);
            {
                const std::lock_guard hold(state->lock);
                state->waiting.push_back(now);
            }
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [state = state] {
                    const std::lock_guard hold(state->lock);
                    if (state->waiting.empty()) return;
                    state->latestPost = std::max(state->latestPost, Clock::now() - state->waiting.front());
                    state->waiting.pop_front();
                },
                Qt::QueuedConnection);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void expectWindowAnswered(MainThreadWatch& watch) {
    // Stops first, so the numbers are final and the sampler no longer changes them.
    watch.stop();
    EXPECT_LT(watch.longestHeld(), answersWithin)
        << "the main thread was held for " << watch.longestHeld().count() << " ms in " << watch.heldIn()
        << "; a post to its event loop waited up to " << watch.latestPost().count() << " ms";
    const std::vector<std::string> calls = watch.fileCalls();
    EXPECT_TRUE(calls.empty()) << "the main thread touched the folder picked from " << calls.size()
                               << " times, first: " << (calls.empty() ? std::string() : calls.front());
}

std::size_t threadsOfThisProcess() {
    std::size_t threads = 0;
    // Each entry of /proc/self/task is one thread of this process.
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++threads;
    return threads;
}

bool threadsComeDownTo(std::size_t most) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 20 ms for up to 10 s, then counts once more after the loop.
    while (threadsOfThisProcess() > most && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return threadsOfThisProcess() <= most;
}

}  // namespace marlowick::testing
