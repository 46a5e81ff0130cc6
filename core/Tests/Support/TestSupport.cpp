/*
 * Helpers the tests run through. Shell commands run through popen with both output streams merged,
 * and inChildProcess forks so that work which must not touch the test process runs elsewhere and
 * reports back over a pipe. runAllTestsSayingSkips adds a listener that waits for detached threads
 * after each test, then turns a passing run with skips into exit 77. LoopDevice attaches with
 * losetup and removes partitions and detaches on destruction, while TempDir, readFile and
 * createSparseFile give fixtures their images.
 */
#include "Support/TestSupport.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "Threads/DetachedThread.hpp"

namespace marlowick::test {

CommandOutput runCommand(const std::string& shellCommand) {
    CommandOutput result;
    // The parentheses make 2>&1 cover the whole command, pipelines and lists included.
    const std::string full = "(" + shellCommand + ") 2>&1";
    FILE* pipe = ::popen(full.c_str(), "r");
    if (pipe == nullptr) {
        // popen failed: exitCode stays -1 and there is no output.
        return result;
    }
    std::array<char, 4096> buffer{};
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        result.output.append(buffer.data(), got);
    }
    const int status = ::pclose(pipe);
    // Also -1 when the shell was ended by a signal rather than by exiting.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string inChildProcess(const std::function<std::string()>& work) {
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) return "could not start a child process";
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return "could not start a child process";
    }
    if (child == 0) {
        ::close(channel[0]);
        const std::string said = work();
        std::size_t written = 0;
        while (written < said.size()) {
            const ssize_t n = ::write(channel[1], said.data() + written, said.size() - written);
            // A failed write ends the copy, and the parent then hears only what arrived.
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string heard;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(channel[0], buffer, sizeof buffer)) > 0) heard.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    (void)::waitpid(child, nullptr, 0);
    return heard;
}

bool hasTool(const std::string& name) {
    // Also looks in /usr/sbin and /sbin, which may be missing from PATH for a user who is not
    // root.
    return runCommand("command -v " + name + " >/dev/null || test -x /usr/sbin/" + name +
                      " || test -x /sbin/" + name)
               .exitCode == 0;
}

bool isRoot() { return ::geteuid() == 0; }

bool underCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && (std::string_view(ci) == "true" || std::string_view(ci) == "1");
}

namespace {

// A test ends only once every thread that the code under test let go of has ended: one
// still at work past its test's end uses what the test, or at the program's exit its
// static objects, have freed.
class DetachedThreadsEndWithTheirTest final : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override {
        // Waits up to 60 seconds after every test, and the failure is added to the test that just
        // ended.
        if (!DetachedThread::awaitAllEnded(std::chrono::seconds(60))) {
            ADD_FAILURE() << "a thread the code under test let go of still runs a minute after the test";
        }
    }
};

}  // namespace

int runAllTestsSayingSkips() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new DetachedThreadsEndWithTheirTest);
    const int status = RUN_ALL_TESTS();
    if (status != 0) return status;
    // Returns 77 only when nothing failed and at least one test was skipped.
    return ::testing::UnitTest::GetInstance()->skipped_test_count() > 0 ? skippedExitCode : 0;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "marlowick-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer itself, so pattern then holds the new folder's
    // name.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    root = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(root, ignored);
}

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    // A megabyte at a time rather than a character at a time, into room for the whole file
    // where it has a size (a block device has none to ask first): fixtures run to hundreds of
    // megabytes.
    constexpr std::size_t chunk = std::size_t{1} << 20;
    std::vector<std::uint8_t> bytes;
    std::error_code noSize;
    // Reserving size + chunk keeps the last resize in place. For example, a 2 MiB file reads two
    // full chunks and leaves the stream good, then the third pass resizes to 3 MiB, within the
    // reservation, and reads nothing.
    if (std::filesystem::is_regular_file(path, noSize)) {
        const std::uintmax_t size = std::filesystem::file_size(path, noSize);
        if (!noSize) bytes.reserve(static_cast<std::size_t>(size) + chunk);
    }
    // The short read at the end sets eofbit and failbit, which ends the loop.
    while (in) {
        const std::size_t had = bytes.size();
        bytes.resize(had + chunk);
        in.read(reinterpret_cast<char*>(bytes.data() + had), static_cast<std::streamsize>(chunk));
        bytes.resize(had + static_cast<std::size_t>(in.gcount()));
    }
    // badbit alone marks a read error; the failbit from reaching the end does not.
    if (in.bad()) throw std::runtime_error("cannot read " + path.string());
    return bytes;
}

void createSparseFile(const std::filesystem::path& path, std::int64_t sizeBytes) {
    { std::ofstream create(path, std::ios::binary | std::ios::trunc); }
    // Extends the empty file to the size without writing anything, leaving a hole where the file
    // system supports holes.
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(sizeBytes));
}

int descriptorsOn(const std::filesystem::path& path) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // Each entry is a link to what the descriptor is open on, and the path must match that
        // text exactly. A link that cannot be read gives an empty path.
        if (std::filesystem::read_symlink(entry.path(), error) == path) ++count;
    }
    return count;
}

std::optional<LoopDevice> LoopDevice::attach(const std::filesystem::path& file, int sectorSize,
                                             std::int64_t offsetBytes, std::int64_t sizeLimitBytes,
                                             bool scanPartitions, bool readOnly) {
    if (!isRoot() || !hasTool("losetup")) return std::nullopt;
    // --find takes a free device, and --show prints its path, which is read back below.
    std::string command = "losetup --find --show --sector-size " + std::to_string(sectorSize);
    if (offsetBytes > 0) command += " --offset " + std::to_string(offsetBytes);
    if (sizeLimitBytes > 0) command += " --sizelimit " + std::to_string(sizeLimitBytes);
    if (scanPartitions) command += " --partscan";
    if (readOnly) command += " --read-only";
    command += " '" + file.string() + "'";
    CommandOutput attached = runCommand(command);
    if (attached.exitCode != 0) return std::nullopt;
    while (!attached.output.empty() && (attached.output.back() == '\n' || attached.output.back() == ' ')) {
        attached.output.pop_back();
    }
    // Any output other than a /dev/loop path counts as a failed attach.
    if (attached.output.rfind("/dev/loop", 0) != 0) return std::nullopt;
    // Partitions a test lists with partx stay in the kernel after a plain detach; drop any
    // left on this device by an earlier run, so a test sees only its own.
    (void)runCommand("partx -d " + attached.output);
    return LoopDevice(attached.output);
}

LoopDevice::LoopDevice(LoopDevice&& other) noexcept : devicePath(std::move(other.devicePath)) {
    // Emptied so that the moved-from object's destructor detaches nothing.
    other.devicePath.clear();
}

LoopDevice::~LoopDevice() {
    // partx removes the kernel's partitions first, then losetup detaches; both results are
    // ignored.
    if (!devicePath.empty()) {
        (void)runCommand("partx -d " + devicePath);
        (void)runCommand("losetup -d " + devicePath);
    }
}

std::string LoopDevice::name() const { return devicePath.substr(devicePath.rfind('/') + 1); }

}  // namespace marlowick::test
