/*
 * Runs a Python FUSE daemon that serves a filled source folder at a mount point, and steers it
 * through gate files, one per held folder in a gates directory, which hold creates and letGo
 * removes. make checks for Python's fusepy module and /dev/fuse, lays out source, mount and gates
 * under the test's folder, spawns the daemon and polls until the mount appears. The destructor
 * removes every gate before the lazy unmount and the SIGTERM.
 */
#include "WidgetSupport/HeldListingVolume.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

extern char** environ;

namespace marlowick::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* python = "/usr/bin/python3";

// A mount point lies on a different device than its parent folder, so differing st_dev values mean
// the daemon has mounted; a failed stat on either path counts as not mounted.
bool mounted(const fs::path& point) {
    struct stat at {};
    struct stat above {};
    return ::stat(point.c_str(), &at) == 0 && ::stat(point.parent_path().c_str(), &above) == 0 &&
           at.st_dev != above.st_dev;
}

// The first argument is the program's path: posix_spawn does not search PATH. Returns the exit
// status, or -1 when the spawn fails or the child does not exit normally.
int run(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    if (posix_spawn(&child, argv.front(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::unique_ptr<HeldListingVolume> HeldListingVolume::make(const test::TempDir& folder,
                                                           const std::function<void(const fs::path&)>& fill,
                                                           std::string& whyNot) {
    // A failed import of fusepy exits nonzero, so this one check catches both a missing
    // interpreter and a missing module.
    if (::access(python, X_OK) != 0 || run({python, "-c", "import fusepy"}) != 0) {
        whyNot = "needs Python's FUSE module (python3-fusepy)";
        return nullptr;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        whyNot = "needs /dev/fuse";
        return nullptr;
    }
    std::unique_ptr<HeldListingVolume> volume(new HeldListingVolume);
    const fs::path source = folder.file("source");
    volume->mountPoint = folder.file("mount");
    volume->gates = folder.file("gates");
    fs::create_directories(source);
    fs::create_directories(volume->mountPoint);
    fs::create_directories(volume->gates);
    fill(source);
    std::vector<std::string> arguments{python, MARLOWICK_HELD_LISTING_FUSE, source.string(),
                                       volume->mountPoint.string(), volume->gates.string()};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (posix_spawn(&volume->daemon, python, nullptr, nullptr, argv.data(), environ) != 0) {
        // Cleared so that the destructor of the discarded volume sends no signal.
        volume->daemon = -1;
        whyNot = "could not start the FUSE daemon";
        return nullptr;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!mounted(volume->mountPoint) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Returning null destroys the volume, and its destructor then ends the daemon that was already
    // started.
    if (!mounted(volume->mountPoint)) {
        whyNot = "the FUSE daemon did not mount its folder";
        return nullptr;
    }
    return volume;
}

HeldListingVolume::~HeldListingVolume() {
    std::error_code ignored;
    for (const auto& held : fs::directory_iterator(gates, ignored)) fs::remove(held.path(), ignored);
    // The lazy unmount detaches the mount even while something still uses it.
    if (mounted(mountPoint)) (void)run({"/bin/umount", "-l", mountPoint.string()});
    if (daemon > 0) {
        ::kill(daemon, SIGTERM);
        int status = 0;
        ::waitpid(daemon, &status, 0);
    }
}

// Gate names flatten the relative path: "a/b/" gives "a%b", and "" (the root) gives "%".
fs::path HeldListingVolume::gate(const fs::path& folder) const {
    std::string name = folder.relative_path().string();
    while (!name.empty() && name.back() == '/') name.pop_back();
    for (char& letter : name) {
        if (letter == '/') letter = '%';
    }
    return gates / (name.empty() ? std::string("%") : name);
}

void HeldListingVolume::hold(const fs::path& folder) { std::ofstream(gate(folder)) << "held\n"; }

void HeldListingVolume::letGo(const fs::path& folder) {
    std::error_code ignored;
    fs::remove(gate(folder), ignored);
}

}  // namespace marlowick::testing
