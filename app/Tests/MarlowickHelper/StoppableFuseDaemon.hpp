#pragma once
// Storage that stalls, for the helper program's tests: an exFAT volume served through FUSE
// whose daemon the test stops as a network share stalls, and a look at the system call a
// process waits in, so that a test acts once the helper waits where it means it to.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Exfat/ExfatTestVolume.hpp"
#include "Support/TestSupport.hpp"

namespace marlowick::test {

// The FUSE daemon that serves one mount point (found by that path among its arguments),
// stopped by the test as a network share stalls, or made to hold each of its reads of the
// volume's device (strace, the test's own child) so that what it has in memory (a lookup,
// an open) is served and the first read of a file's bytes waits; let go on however the
// test ends, before its volume is unmounted.
class StoppableFuseDaemon {
public:
    static std::optional<pid_t> serving(const std::filesystem::path& mountPoint);
    explicit StoppableFuseDaemon(pid_t id) : pid(id) {}
    StoppableFuseDaemon(const StoppableFuseDaemon&) = delete;
    StoppableFuseDaemon& operator=(const StoppableFuseDaemon&) = delete;
    ~StoppableFuseDaemon() { resumeNow(); }
    void stop() const;
    // True once strace holds every thread of the daemon.
    [[nodiscard]] bool holdReads();
    // Lets it go on at once, or after `limit` at the latest: a helper that waits on for the
    // stalled storage then ends all the same, and the test fails instead of hanging.
    void resumeNow();
    void resumeWithin(std::chrono::seconds limit);
    [[nodiscard]] bool wasResumedByWatchdog();

private:
    // Whether every thread of the daemon is traced by the process.
    [[nodiscard]] bool tracedBy(pid_t process) const;
    // strace lets every thread go as it ends on SIGTERM.
    void letGo();

    pid_t pid;
    pid_t tracer = -1;
    std::mutex mutex;
    std::condition_variable changed;
    bool resumed = false;
    bool resumedByWatchdog = false;
    std::thread watchdog;
};

// An exFAT volume in a file of `folder`, on a loop device of its own, mounted at `point`
// through mount.exfat-fuse: filled through `fill` on a first mount, then mounted afresh,
// so that what is read of it comes from its daemon and not from the page cache. The daemon
// is let go before the volume is unmounted, and the loop device detached, however the test
// ends.
class FuseVolume {
public:
    // Nothing, with the reason to skip, without mount.exfat-fuse, mkfs.exfat or a free loop
    // device; `whyNot` says what failed otherwise.
    static std::unique_ptr<FuseVolume> make(const TempDir& folder, const std::string& size,
                                            const std::filesystem::path& point,
                                            const std::function<void(const std::filesystem::path&)>& fill,
                                            std::string& whyNot);
    [[nodiscard]] const std::filesystem::path& root() const { return volume->path(); }
    [[nodiscard]] StoppableFuseDaemon& daemon() { return *server; }

private:
    FuseVolume() = default;
    std::optional<LoopDevice> loop;       // detached after the unmount
    std::optional<MountedVolume> volume;  // unmounted after the daemon is let go
    std::unique_ptr<StoppableFuseDaemon> server;
};

// Whether a thread of the process sits in the system call, in two looks a while apart (a
// quick open of something else is not caught twice); waits for that up to `limit`.
[[nodiscard]] bool staysInSyscall(pid_t pid, long number, std::chrono::seconds limit);

}  // namespace marlowick::test
