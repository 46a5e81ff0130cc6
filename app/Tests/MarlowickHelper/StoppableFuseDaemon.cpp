/*
 * Test support that makes an exFAT volume stall on demand. FuseVolume::make builds an image file,
 * fills it on a first FUSE mount, mounts it again and finds the daemon process serving the mount
 * point. That daemon is wrapped in a StoppableFuseDaemon, which either freezes it with SIGSTOP or
 * attaches strace to delay each pread64 it issues. Both states are undone by letGo, whether called
 * by resumeNow or by a watchdog thread once a time limit passes. staysInSyscall polls /proc to
 * tell when a process is blocked in a given system call.
 */
#include "StoppableFuseDaemon.hpp"

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
#include <vector>

namespace marlowick::test {

// Scans every numeric /proc entry and returns the first process whose first argument contains
// "exfat" and which has an argument equal to the mount point; nothing if /proc cannot be opened or
// no process matches.
std::optional<pid_t> StoppableFuseDaemon::serving(const std::filesystem::path& mountPoint) {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return std::nullopt;
    std::optional<pid_t> found;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        // Skips non-process entries such as "self".
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream file("/proc/" + name + "/cmdline", std::ios::binary);
        std::string cmdline;
        try {
            cmdline.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        } catch (const std::ios_base::failure&) {
            // The process ended while it was read: it serves nothing.
            continue;
        }
        std::vector<std::string> arguments;
        // Splits at each NUL: "mount.exfat-fuse\0/dev/loop4\0/mnt/x\0" gives three arguments. The
        // trailing NUL moves `at` to the end, so no empty fourth argument is added.
        for (std::size_t at = 0; at < cmdline.size();) {
            const std::size_t end = cmdline.find('\0', at);
            arguments.push_back(cmdline.substr(at, end == std::string::npos ? std::string::npos : end - at));
            at = end == std::string::npos ? cmdline.size() : end + 1;
        }
        if (!arguments.empty() && arguments[0].find("exfat") != std::string::npos &&
            std::find(arguments.begin(), arguments.end(), mountPoint.string()) != arguments.end()) {
            found = static_cast<pid_t>(std::stol(name));
            break;
        }
    }
    ::closedir(proc);
    return found;
}

// SIGSTOP freezes every thread of the daemon, so each request to the volume waits until letGo
// sends SIGCONT.
void StoppableFuseDaemon::stop() const { (void)::kill(pid, SIGSTOP); }

// The child runs strace on the daemon, following all its threads (-f) and delaying the entry of
// each pread64. If exec fails, the child exits with 127. The parent polls every 20 ms, for up to
// 20 seconds, until every thread names the child as its tracer.
bool StoppableFuseDaemon::holdReads() {
    tracer = ::fork();
    if (tracer == 0) {
        const std::string daemon = std::to_string(pid);
        ::execlp("strace", "strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=pread64", "-e",
                 "inject=pread64:delay_enter=600000000", "-p", daemon.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (tracer < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (tracedBy(tracer)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Setting `resumed` under the mutex wakes the watchdog without letting it act. Joining the
// watchdog before letGo keeps the two from running letGo at once. It also runs from the
// destructor; a second call only sends another SIGCONT.
void StoppableFuseDaemon::resumeNow() {
    {
        const std::lock_guard lock(mutex);
        resumed = true;
    }
    changed.notify_all();
    if (watchdog.joinable()) watchdog.join();
    letGo();
}

// Call at most once: assigning a new thread to a still joinable `watchdog` ends the program. On
// timeout the watchdog records that it fired and lets the daemon go while holding the mutex.
void StoppableFuseDaemon::resumeWithin(std::chrono::seconds limit) {
    watchdog = std::thread([this, limit] {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, limit, [this] { return resumed; })) {
            resumedByWatchdog = true;
            letGo();
        }
    });
}

bool StoppableFuseDaemon::wasResumedByWatchdog() {
    const std::lock_guard lock(mutex);
    return resumedByWatchdog;
}

// A thread whose TracerPid line is absent, or names another process, makes this false. So does an
// empty or unreadable task list, as when the daemon is gone.
bool StoppableFuseDaemon::tracedBy(pid_t process) const {
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    int traced = 0;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream file(task.path() / "status");
        std::string line;
        while (std::getline(file, line) && line.rfind("TracerPid:", 0) != 0) {
        }
        if (line != "TracerPid:\t" + std::to_string(process)) return false;
        ++traced;
    }
    return traced > 0;
}

// SIGTERM ends strace and waitpid reaps it; SIGCONT then undoes any stop().
void StoppableFuseDaemon::letGo() {
    if (tracer > 0) {
        (void)::kill(tracer, SIGTERM);
        (void)::waitpid(tracer, nullptr, 0);
        tracer = -1;
    }
    (void)::kill(pid, SIGCONT);
}

std::unique_ptr<FuseVolume> FuseVolume::make(const TempDir& folder, const std::string& size,
                                             const std::filesystem::path& point,
                                             const std::function<void(const std::filesystem::path&)>& fill,
                                             std::string& whyNot) {
    // The kernel's own exFAT would not go through a daemon the test can stop.
    if (!hasTool("mount.exfat-fuse") || !hasTool("mkfs.exfat")) {
        whyNot = "needs exFAT through FUSE (mount.exfat-fuse), a daemon the test can stop";
        return nullptr;
    }
    // The image is named after the mount point, so a point ".../share" gives "share-volume.img".
    // truncate sets the size from the text `size`.
    const std::filesystem::path file = folder.file(point.filename().string() + "-volume.img");
    const CommandOutput made =
        runCommand("truncate -s " + size + " '" + file.string() + "' && mkfs.exfat '" + file.string() + "' 2>&1");
    if (made.exitCode != 0) {
        whyNot = "mkfs.exfat failed: " + made.output;
        return nullptr;
    }
    // new is used because the constructor is private.
    std::unique_ptr<FuseVolume> fuse(new FuseVolume());
    std::optional<LoopDevice> attached = LoopDevice::attach(file);
    if (!attached) {
        whyNot = "no second loop device is free";
        return nullptr;
    }
    fuse->loop.emplace(std::move(*attached));
    {
        const std::optional<MountedVolume> filling = MountedVolume::mount("exfat-fuse", fuse->loop->path(), point, whyNot);
        if (!filling) return nullptr;
        fill(point);
    }
    // The second mount is the one kept.
    std::optional<MountedVolume> mounted = MountedVolume::mount("exfat-fuse", fuse->loop->path(), point, whyNot);
    if (!mounted) return nullptr;
    fuse->volume.emplace(std::move(*mounted));
    const std::optional<pid_t> daemon = StoppableFuseDaemon::serving(point);
    if (!daemon) {
        whyNot = "no FUSE daemon serves " + point.string();
        return nullptr;
    }
    // Members are destroyed in reverse order: `server` first (its destructor lets the daemon go),
    // then `volume`, then `loop`.
    fuse->server = std::make_unique<StoppableFuseDaemon>(*daemon);
    return fuse;
}

// The syscall file starts with the number of the call a thread is blocked in. Other content yields
// no number and does not match. Two hits 300 ms apart count; polling is every 20 ms until `limit`.
bool staysInSyscall(pid_t pid, long number, std::chrono::seconds limit) {
    const auto inIt = [&] {
        const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
            std::ifstream file(task.path() / "syscall");
            long current = -1;
            if (file >> current && current == number) return true;
        }
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (inIt()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (inIt()) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace marlowick::test
