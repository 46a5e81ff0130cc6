#pragma once
// Helpers the tests share: temporary folders, files, outside commands and loop devices.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace marlowick::test {

// Names each row of a parameterised table after its `name` field:
// INSTANTIATE_TEST_SUITE_P(Suite, Fixture, ::testing::ValuesIn(rows), test::CaseName{});
struct CaseName {
    template <class Info>
    std::string operator()(const Info& info) const {
        return std::string(info.param.name);
    }
};

struct CommandOutput {
    int exitCode = -1;
    std::string output;  // standard output and standard error together
};

// Runs a shell command and collects what it prints.
CommandOutput runCommand(const std::string& shellCommand);

// Runs `work` in a child process and gives back the text it returned; "could not start a
// child process" when none could be. The child leaves with _exit, so none of the test's
// clean-up runs twice. For what a test must not do to itself: drop privileges, limit a
// resource, filter system calls.
std::string inChildProcess(const std::function<std::string()>& work);

// True when `name` is found on PATH (the outside checkers: sfdisk, fsck.exfat, …).
bool hasTool(const std::string& name);
bool isRoot();

// Whether the machine the tests run on in CI provides what a test lacks here. It does
// provide root, loop devices and their partitions, the packages scripts/setup.sh installs
// (the checkers, exfat-fuse, udisks2, Xvfb, python3 and openssl among them), udisks started
// by the tests' own fixture, X servers started by on-xvfb.sh, and a build that trusts the
// tests' registry key. It does not promise facts of the host: a kernel that mounts FAT, a
// zram device, a root file system on a block device, a loop device name nobody took
// meanwhile.
enum class CiProvides { yes, no };
// CI=true in the environment: a test that lacks what CI provides fails instead of skipping.
bool underCi();
// The process's exit status once the tests have run: RUN_ALL_TESTS()'s when a test failed,
// else 77 (each test entry's SKIP_RETURN_CODE) when a test was skipped, else 0. One ctest
// entry runs a whole suite, so a skip would otherwise show as a pass.
int runAllTestsSayingSkips();
inline constexpr int skippedExitCode = 77;

// A fresh folder under the system temp directory, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return root; }
    [[nodiscard]] std::filesystem::path file(const std::string& name) const { return root / name; }

private:
    std::filesystem::path root;
};

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> readFile(const std::filesystem::path& path);
// A sparse file of the given size, for images larger than memory.
void createSparseFile(const std::filesystem::path& path, std::int64_t sizeBytes);
// How many of this process's descriptors are open on the path.
[[nodiscard]] int descriptorsOn(const std::filesystem::path& path);

// A loop device attached to a file for the lifetime of the object; detached by its own name.
class LoopDevice {
public:
    // Attaches with `losetup --find --show`; nullopt when not root or no device is free.
    // With `scanPartitions` the kernel lists the file's partitions as loopNpM; with
    // `readOnly` the device refuses writes, as a write-protected medium does.
    static std::optional<LoopDevice> attach(const std::filesystem::path& file, int sectorSize = 512,
                                            std::int64_t offsetBytes = 0, std::int64_t sizeLimitBytes = 0,
                                            bool scanPartitions = false, bool readOnly = false);
    LoopDevice(LoopDevice&& other) noexcept;
    LoopDevice& operator=(LoopDevice&&) = delete;
    ~LoopDevice();
    [[nodiscard]] const std::string& path() const { return devicePath; }
    [[nodiscard]] std::string name() const;  // "loop3"

private:
    explicit LoopDevice(std::string path) : devicePath(std::move(path)) {}
    std::string devicePath;
};

}  // namespace marlowick::test

// Skips the test for want of something, saying what (`message` is streamed: "no " << tool);
// under CI=true, when CI provides it, the test fails instead. Like GTEST_SKIP, it returns
// from the function it is used in.
#define MARLOWICK_SKIP(ciProvides, message)                                                                 \
    do {                                                                                                    \
        std::ostringstream marlowickSkipReason;                                                             \
        marlowickSkipReason << message;                                                                     \
        if ((ciProvides) == ::marlowick::test::CiProvides::yes && ::marlowick::test::underCi()) {           \
            GTEST_FAIL() << "CI=true, and CI provides what this test lacks: " << marlowickSkipReason.str(); \
        }                                                                                                   \
        GTEST_SKIP() << marlowickSkipReason.str();                                                          \
    } while (0)

// Skips the test unless it can attach loop devices (root, losetup present).
#define MARLOWICK_REQUIRE_ROOT()                                                                 \
    do {                                                                                         \
        if (!::marlowick::test::isRoot()) {                                                      \
            MARLOWICK_SKIP(::marlowick::test::CiProvides::yes, "needs root for losetup");        \
        }                                                                                        \
        if (!::marlowick::test::hasTool("losetup")) {                                            \
            MARLOWICK_SKIP(::marlowick::test::CiProvides::yes, "needs losetup");                 \
        }                                                                                        \
    } while (0)

// Skips the test when an outside checker is not installed (scripts/setup.sh installs each).
#define MARLOWICK_REQUIRE_TOOL(name)                                                                   \
    do {                                                                                               \
        if (!::marlowick::test::hasTool(name)) {                                                       \
            MARLOWICK_SKIP(::marlowick::test::CiProvides::yes, "needs " << (name) << " installed");    \
        }                                                                                              \
    } while (0)
