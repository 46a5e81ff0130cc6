// RawDiskBlockDevice on real loop devices: exclusivity, 4096-byte sectors, and
// read-backs that come from the medium rather than the page cache.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>

#include "Block/RawDiskBlockDevice.hpp"
#include "Block/ScriptedDiskCalls.hpp"
#include "Support/TestSupport.hpp"

namespace marlowick {
namespace {

template <class Result>
std::string errorText(const Result& result) {
    const auto* error = std::get_if<BlockError>(&result);
    return error == nullptr ? "no error" : render(*error);
}

std::unique_ptr<RawDiskBlockDevice> opened(RawDiskBlockDevice::OpenResult result) {
    if (auto* error = std::get_if<BlockError>(&result)) {
        ADD_FAILURE() << render(*error);
        return nullptr;
    }
    return std::move(std::get<std::unique_ptr<RawDiskBlockDevice>>(result));
}

// Writes `bytes` into the loop device's backing file behind the device's back.
void overwriteBackingFile(const std::filesystem::path& file, off_t offset, const std::vector<std::uint8_t>& bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
    ASSERT_EQ(::fsync(fd), 0);
    ::close(fd);
}

// The device's own count of reads that reached its medium (/sys/block/loopN/stat): a read
// served from the page cache is not counted.
std::int64_t mediumReads(const test::LoopDevice& loop) {
    std::ifstream stat("/sys/block/" + loop.name() + "/stat");
    std::int64_t reads = -1;
    stat >> reads;
    return reads;
}

// Holds the device's BSD lock, as a program that writes a disk does: udev probes a block
// device only under a shared lock of it, and puts its probe off while another holds it
// exclusively; a probe already under way is waited out. Its reads (after the close of a
// descriptor that wrote, and after the device appeared) would fill the page cache again.
class UdevKeptOut {
public:
    explicit UdevKeptOut(const std::string& device) : fd(::open(device.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd >= 0 && ::flock(fd, LOCK_EX) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    UdevKeptOut(const UdevKeptOut&) = delete;
    UdevKeptOut& operator=(const UdevKeptOut&) = delete;
    ~UdevKeptOut() {
        if (fd >= 0) ::close(fd);
    }
    [[nodiscard]] bool held() const { return fd >= 0; }

private:
    int fd;
};

class RawDiskLoop : public ::testing::Test {
protected:
    std::optional<test::LoopDevice> attach(int sectorSize = 512) {
        test::createSparseFile(backing, sizeBytes);
        return test::LoopDevice::attach(backing, sectorSize);
    }

    static constexpr std::int64_t sizeBytes = 1 << 20;
    test::TempDir dir;
    std::filesystem::path backing = dir.file("disk.img");
};

TEST_F(RawDiskLoop, ReadWriteOpenIsExclusive) {
    MARLOWICK_REQUIRE_ROOT();
    auto loop = attach();
    if (!loop) MARLOWICK_SKIP(test::CiProvides::yes, "no free loop device");
    auto first = opened(RawDiskBlockDevice::open(loop->path(), 512, sizeBytes / 512, 64, BlockAccessMode::readWrite));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->usesDirectIo());

    const auto second = RawDiskBlockDevice::open(loop->path(), 512, sizeBytes / 512, 64, BlockAccessMode::readWrite);
    EXPECT_EQ(errorText(second), "deviceFailure(operation: \"open\", detail: \"open " + loop->path() +
                                     ": errno 16 (Device or resource busy)\", errorNumber: 16)");
    // Reading alongside the writer stays possible: detection inspects a disk it does not own.
    EXPECT_TRUE(opened(RawDiskBlockDevice::open(loop->path(), 512, sizeBytes / 512, 64, BlockAccessMode::readOnly)));

    first->close();
    EXPECT_TRUE(opened(RawDiskBlockDevice::open(loop->path(), 512, sizeBytes / 512, 64, BlockAccessMode::readWrite)));
}

// Another program's exclusive open of the disk, let go of when the device has been refused
// `releaseAfter` times (0: never). The device's pauses between attempts take no time here.
class HolderLettingGo final : public RawDiskSystemCalls {
public:
    HolderLettingGo(const std::string& device, int refusalsBeforeRelease)
        : held(::open(device.c_str(), O_RDWR | O_EXCL | O_CLOEXEC)), releaseAfter(refusalsBeforeRelease) {}
    HolderLettingGo(const HolderLettingGo&) = delete;
    HolderLettingGo& operator=(const HolderLettingGo&) = delete;
    ~HolderLettingGo() override {
        if (held >= 0) ::close(held);
    }

    int open(const std::string& path, int flags) override {
        const int fd = RawDiskSystemCalls::open(path, flags);
        const int error = errno;
        if (fd < 0 && error == EBUSY && ++refusals == releaseAfter) {
            ::close(held);
            held = -1;
        }
        errno = error;
        return fd;
    }
    void pause(std::chrono::milliseconds duration) override {
        ++pauses;
        pausedFor += duration;
    }

    int held;
    int releaseAfter;
    int refusals = 0;
    int pauses = 0;
    std::chrono::milliseconds pausedFor{0};
};

struct BusyCase {
    const char* name;
    int releaseAfter;
    bool opens;
    int refusals;
    int stopAfterPauses = 0;  // the caller asks to stop once the wait has paused this often (0: never)
};

void PrintTo(const BusyCase& c, std::ostream* os) { *os << c.name; }

class RawDiskBusyOpen : public RawDiskLoop, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(RawDiskBusyOpen, WaitsBrieflyForAHolderToLetGo) {
    MARLOWICK_REQUIRE_ROOT();
    const BusyCase& c = GetParam();
    auto loop = attach();
    if (!loop) MARLOWICK_SKIP(test::CiProvides::yes, "no free loop device");
    const auto holder = std::make_shared<HolderLettingGo>(loop->path(), c.releaseAfter);
    ASSERT_GE(holder->held, 0) << "the test's own exclusive open";

    const auto result =
        RawDiskBlockDevice::open(loop->path(), 512, sizeBytes / 512, 64, BlockAccessMode::readWrite, holder,
                                 [&] { return c.stopAfterPauses > 0 && holder->pauses >= c.stopAfterPauses; });
    if (c.opens) {
        EXPECT_EQ(errorText(result), "no error");
    } else {
        EXPECT_EQ(errorText(result), "deviceFailure(operation: \"open\", detail: \"open " + loop->path() +
                                         ": errno 16 (Device or resource busy)\", errorNumber: 16)");
    }
    EXPECT_EQ(holder->refusals, c.refusals);
    EXPECT_EQ(holder->pauses, c.refusals - (c.opens ? 0 : 1)) << "a pause between two attempts only";
    EXPECT_LE(holder->pausedFor, std::chrono::milliseconds(2000)) << "the wait is bounded";
}

INSTANTIATE_TEST_SUITE_P(
    Holders, RawDiskBusyOpen,
    ::testing::Values(BusyCase{"releasedAfterTheFirstRefusal", 1, true, 1},
                      BusyCase{"releasedBeforeTheLastAttempt", RawDiskBlockDevice::busyOpenAttempts - 1, true,
                               RawDiskBlockDevice::busyOpenAttempts - 1},
                      BusyCase{"neverReleased", 0, false, RawDiskBlockDevice::busyOpenAttempts},
                      // A stop during the wait: the refusal stands at the next attempt.
                      BusyCase{"stoppedDuringTheWait", 0, false, 2, 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct Mounted {
    std::filesystem::path point;
    ~Mounted() { (void)test::runCommand("umount '" + point.string() + "'"); }
};

TEST_F(RawDiskLoop, RefusesToWriteADiskWithAMountedPartition) {
    MARLOWICK_REQUIRE_ROOT();
    MARLOWICK_REQUIRE_TOOL("sfdisk");
    MARLOWICK_REQUIRE_TOOL("mkfs.ext2");
    test::createSparseFile(backing, 8 << 20);
    ASSERT_EQ(test::runCommand("echo 'start=2048, type=83' | sfdisk -q '" + backing.string() + "'").exitCode, 0);
    auto loop = test::LoopDevice::attach(backing);
    if (!loop) MARLOWICK_SKIP(test::CiProvides::yes, "no free loop device");
    (void)test::runCommand("partx -u " + loop->path());
    std::ifstream numbers("/sys/block/" + loop->name() + "/" + loop->name() + "p1/dev");
    unsigned major = 0, minor = 0;
    char colon = 0;
    if (!(numbers >> major >> colon >> minor)) {
        MARLOWICK_SKIP(test::CiProvides::yes, "the kernel did not list the loop device's partition");
    }
    // Our own node for the partition: /dev may have no udev to make one.
    const auto partition = dir.file("partition");
    ASSERT_EQ(::mknod(partition.c_str(), S_IFBLK | 0600, makedev(major, minor)), 0);
    ASSERT_EQ(test::runCommand("mkfs.ext2 -q '" + partition.string() + "'").exitCode, 0);
    const auto point = dir.file("mnt");
    std::filesystem::create_directory(point);
    if (test::runCommand("mount '" + partition.string() + "' '" + point.string() + "'").exitCode != 0) {
        MARLOWICK_SKIP(test::CiProvides::yes, "cannot mount ext2 here");
    }
    {
        Mounted mounted{point};
        const auto refused =
            RawDiskBlockDevice::open(loop->path(), 512, (8 << 20) / 512, 64, BlockAccessMode::readWrite);
        EXPECT_EQ(errorText(refused), "deviceFailure(operation: \"open\", detail: \"open " + loop->path() +
                                          ": errno 16 (Device or resource busy)\", errorNumber: 16)");
        EXPECT_TRUE(opened(RawDiskBlockDevice::open(loop->path(), 512, (8 << 20) / 512, 64, BlockAccessMode::readOnly)));
    }
    EXPECT_TRUE(opened(RawDiskBlockDevice::open(loop->path(), 512, (8 << 20) / 512, 64, BlockAccessMode::readWrite)));
}

TEST_F(RawDiskLoop, Works4096ByteSectorsAcrossChunks) {
    MARLOWICK_REQUIRE_ROOT();
    auto loop = attach(4096);
    if (!loop) MARLOWICK_SKIP(test::CiProvides::yes, "no free loop device");
    auto device = opened(RawDiskBlockDevice::open(loop->path(), 4096, sizeBytes / 4096, 2, BlockAccessMode::readWrite));
    ASSERT_TRUE(device);
    EXPECT_TRUE(device->usesDirectIo());
    std::vector<std::uint8_t> data(3 * 4096);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13 + i / 4096);
    EXPECT_EQ(device->writeSectors(1, data), BlockWriteResult{BlockWriteSuccess{3}});
    EXPECT_EQ(device->flush(), BlockFlushResult{BlockFlushSuccess{}});
    const BlockReadResult read = device->readSectors(1, 3);
    ASSERT_TRUE(std::holds_alternative<BlockReadSuccess>(read)) << errorText(read);
    EXPECT_EQ(std::get<BlockReadSuccess>(read).data, data);
    EXPECT_EQ(errorText(device->writeSectors(0, std::vector<std::uint8_t>(512))),
              "misalignedLength(length: 512, sectorSize: 4096)");
    device->close();
    const auto onDisk = test::readFile(backing);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), onDisk.begin() + 4096));

    // 512-byte sectors on a 4096-byte device cannot go direct; they still work, buffered.
    auto small = opened(RawDiskBlockDevice::open(loop->path(), 512, sizeBytes / 512, 64, BlockAccessMode::readOnly));
    ASSERT_TRUE(small);
    EXPECT_FALSE(small->usesDirectIo());
    const BlockReadResult part = small->readSectors(9, 1);
    ASSERT_TRUE(std::holds_alternative<BlockReadSuccess>(part)) << errorText(part);
    EXPECT_TRUE(std::equal(data.begin() + 512, data.begin() + 1024, std::get<BlockReadSuccess>(part).data.begin()));
}

TEST_F(RawDiskLoop, ReadsBackTheMediumNotThePageCache) {
    MARLOWICK_REQUIRE_ROOT();
    auto loop = attach();
    if (!loop) MARLOWICK_SKIP(test::CiProvides::yes, "no free loop device");
    const UdevKeptOut udev(loop->path());
    ASSERT_TRUE(udev.held()) << "could not lock " << loop->path();
    const std::vector<std::uint8_t> ours(512, 'A'), medium(512, 'B'), later(512, 'C');

    // The control: a plain buffered descriptor keeps serving what it wrote after the
    // medium changed, so this test can tell a cache hit from a read of the medium.
    {
        const int fd = ::open(loop->path().c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        std::vector<std::uint8_t> seen(512);
        ASSERT_EQ(::pwrite(fd, ours.data(), 512, 7 * 512), 512);
        ASSERT_EQ(::fsync(fd), 0);
        overwriteBackingFile(backing, 7 * 512, medium);
        ASSERT_EQ(::pread(fd, seen.data(), 512, 7 * 512), 512);
        ::close(fd);
        if (seen != ours) MARLOWICK_SKIP(test::CiProvides::no, "this kernel does not cache loop device reads");
    }

    for (const bool direct : {true, false}) {
        SCOPED_TRACE(direct ? "direct I/O" : "buffered, cache dropped on flush");
        auto calls = std::make_shared<test::ScriptedDiskCalls>();
        calls->allowDirectIo = direct;
        auto device = opened(
            RawDiskBlockDevice::open(loop->path(), 512, sizeBytes / 512, 64, BlockAccessMode::readWrite, calls));
        ASSERT_TRUE(device);
        ASSERT_EQ(device->usesDirectIo(), direct);
        // A read of the device by anyone else (a probe that ignores its lock: blkid -p)
        // between the flush and the read-back fills the cache again with what the flush
        // wrote; such a round tells nothing of the device and is done again. A round
        // without one that reads the old bytes is a device that kept its cache.
        constexpr int rounds = 20;
        for (int round = 1;; ++round) {
            ASSERT_EQ(device->writeSectors(5, ours), BlockWriteResult{BlockWriteSuccess{1}});
            const std::int64_t readsBefore = mediumReads(*loop);
            ASSERT_EQ(device->flush(), BlockFlushResult{BlockFlushSuccess{}});
            overwriteBackingFile(backing, 5 * 512, medium);
            const bool probed = mediumReads(*loop) != readsBefore;
            const BlockReadResult read = device->readSectors(5, 1);
            if (read != BlockReadResult{BlockReadSuccess{ours}} || !probed || direct) {
                EXPECT_EQ(read, BlockReadResult{BlockReadSuccess{medium}}) << "round " << round;
                break;
            }
            if (round == rounds) {
                MARLOWICK_SKIP(test::CiProvides::no, "something else read " << loop->path() << " between the flush "
                                                                             "and the read-back in each of "
                                                                             << rounds << " rounds");
            }
        }
        if (direct) {
            // Without any flush in between, too.
            ASSERT_EQ(device->writeSectors(5, ours), BlockWriteResult{BlockWriteSuccess{1}});
            overwriteBackingFile(backing, 5 * 512, later);
            EXPECT_EQ(device->readSectors(5, 1), BlockReadResult{BlockReadSuccess{later}});
        }
        device->close();
    }
}

}  // namespace
}  // namespace marlowick
