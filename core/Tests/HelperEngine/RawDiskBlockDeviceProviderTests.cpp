/*
 * Tests that the raw-disk provider checks a disk reference against a fake sysfs tree and scripted
 * system calls before it unmounts or opens anything. Each refusal must carry the expected user
 * sentence followed by a parenthesised detail. The fixture lists sdb as 8:16 with 2048 sectors of
 * 512 bytes and one partition. A sparse file of the same size backs the drive, and a fake
 * unmounter and fake calls share one event log. Each test changes one fact (the reference, a sysfs
 * value, or what the opened descriptor reports) and reads the outcome through helpers that reduce
 * the result to text or a reason. The shared log records unmounts and opens in order, so an empty
 * log proves the drive was never touched.
 */
#include "HelperEngine/RawDiskBlockDeviceProvider.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <functional>

#include "Block/FakeSysfs.hpp"
#include "Block/RawDiskBlockDevice.hpp"
#include "Block/ScriptedDiskCalls.hpp"
#include "Block/BlockErrorText.hpp"
#include "Support/TestSupport.hpp"

namespace marlowick {
namespace {

using Events = std::vector<std::string>;

// Records each unmount request in the shared log as "unmount <kernel name>" and returns whatever
// answer the test set, a successful DiskUnmounted by default, so tests can see whether unmounting
// happened and whether it came before the open.
class FakeUnmounter : public DiskUnmounter {
public:
    explicit FakeUnmounter(Events& log) : events(log) {}
    DiskUnmountResult unmountWholeDisk(const std::string& kernelName) override {
        events.push_back("unmount " + kernelName);
        return answer;
    }
    DiskUnmountResult answer = DiskUnmounted{};

private:
    // Held by reference, so the fixture's events vector must outlive the unmounter; the fixture
    // declares events before the unmounter, so it is destroyed after it.
    Events& events;
};

// A drive that is a file in the test's folder: the node at the path stats as the block
// device the test says, and the opened descriptor describes itself as the test says.
class FakeDriveCalls : public test::ScriptedDiskCalls {
public:
    // backing is the file that every open is redirected to, whatever path the provider asks for.
    FakeDriveCalls(Events& log, std::filesystem::path file) : events(log), backing(std::move(file)) {}

    // Ignores the path and reports a block device numbered nodeNumber, so any /dev path passes the
    // type check; a test sets nodeNumber to make the node disagree with the dev number sysfs
    // lists.
    int stat(const std::string&, struct ::stat& status) override {
        status = {};
        status.st_mode = S_IFBLK | 0600;
        status.st_rdev = nodeNumber;
        return 0;
    }
    // Logs the path the provider asked for, then hands the backing file's path to the scripted
    // base open, so a real descriptor exists for fstat and close while the log still reads "open
    // /dev/sdb"; tests make this open fail through openErrno.
    int open(const std::string& path, int flags) override {
        events.push_back("open " + path);
        return ScriptedDiskCalls::open(backing.string(), flags);
    }
    // Keeps the real fstat's return value but overwrites the type and device number, so the check
    // made after opening sees what openedIsBlock and openedNumber say rather than the regular
    // backing file.
    int fstat(int fd, struct ::stat& status) override {
        const int result = RawDiskSystemCalls::fstat(fd, status);
        status.st_mode = openedIsBlock ? S_IFBLK | 0600 : S_IFREG | 0600;
        status.st_rdev = openedNumber;
        return result;
    }
    // Fails with sizeErrno placed in errno when a test sets it; otherwise reports the opened
    // geometry, which by default is 512 × 2048 = 1048576 bytes, the fixture's disk, so the size
    // check passes unless a test changes it.
    int blockDeviceSize(int, int& logicalBlockSize, std::uint64_t& byteSize) override {
        if (sizeErrno != 0) {
            errno = sizeErrno;
            return -1;
        }
        logicalBlockSize = openedSectorSize;
        byteSize = openedBytes;
        return 0;
    }

    // Public so each test can make exactly one fact disagree; both device numbers default to 8:16,
    // the dev value the fixture writes for sdb.
    dev_t nodeNumber = makedev(8, 16);
    dev_t openedNumber = makedev(8, 16);
    bool openedIsBlock = true;
    int openedSectorSize = 512;
    std::uint64_t openedBytes = 2048 * 512;
    int sizeErrno = 0;

private:
    Events& events;
    std::filesystem::path backing;
};

// Expected user sentences; a refusal's detail is one of these followed by " (" and the specific
// reason and ")".
const std::string unmountSentence =
    "Marlowick couldn't unmount this drive before writing to it. Quit anything using it \u2014 or unmount it in your "
    "file manager \u2014 and try again.";
const std::string impossibleSentence =
    "Marlowick was given an impossible size for this drive. That's a bug in Marlowick \u2014 the drive was not "
    "changed.";
const std::string notFoundSentence =
    "Marlowick couldn't find this drive as it was chosen. It may have been unplugged or replaced \u2014 choose it "
    "again and try again.";
const std::string otherSizeSentence =
    "This drive doesn't report the size Marlowick was told about, so Marlowick left it alone. Choose it again from "
    "the list and try again.";
const std::string changedSentence =
    "The drive changed while Marlowick was opening it, so Marlowick left it alone. Choose it again from the list and "
    "try again.";

class RawDiskBlockDeviceProviderTest : public ::testing::Test {
protected:
    // addDisk gives sdb dev 8:16, 2048 sectors and 512-byte sectors, which matches both the 2048 ×
    // 512-byte drive file and the fixture's disk reference. sdb1 gives the partition case a real
    // entry that must still be refused.
    void SetUp() override {
        sysfs.addDisk("sdb", "8:16", 2048, 512);
        sysfs.addPartition("sdb", "sdb1", "8:17");
        test::createSparseFile(dir.file("drive"), 2048 * 512);
    }
    // Builds a new provider on every call around the current unmounter, sysfs root and calls, so a
    // test that replaces calls is seen by the next open.
    HelperDeviceOpenResult open(const HelperDiskRef& disk, BlockAccessMode access) {
        return RawDiskBlockDeviceProvider(unmounter, sysfs.root(), calls).open(disk, access, {});
    }
    // Flattens a result to one string: "opened" on success, the detail of a CouldNotOpenDevice
    // refusal, and the diagnostic description for any other command error. The detail is what
    // holds the user sentence and the reason the tests compare.
    static std::string refusal(const HelperDeviceOpenResult& result) {
        const auto* error = std::get_if<HelperCommandError>(&result);
        if (error == nullptr) return "opened";
        const auto* cannotOpen = std::get_if<HelperCommandError::CouldNotOpenDevice>(&error->value);
        return cannotOpen == nullptr ? diagnosticDescription(*error) : cannotOpen->detail;
    }
    // What the user is told of a refusal, and why, as the refusal's type says.
    static std::string told(const HelperDeviceOpenResult& result) {
        const auto* error = std::get_if<HelperCommandError>(&result);
        return error == nullptr ? "opened" : userMessage(*error);
    }
    // Gives the refusal's reason only for a CouldNotOpenDevice error; success and other error
    // kinds give nullopt, so a test expecting a reason fails on those as well.
    static std::optional<HelperCommandError::CouldNotOpenDevice::Reason> reasonOf(const HelperDeviceOpenResult& result) {
        const auto* error = std::get_if<HelperCommandError>(&result);
        const auto* cannotOpen = error != nullptr ? std::get_if<HelperCommandError::CouldNotOpenDevice>(&error->value)
                                                  : nullptr;
        if (cannotOpen == nullptr) return std::nullopt;
        return cannotOpen->reason;
    }

    // Members are built in declaration order: dir comes first because sysfs and the drive path are
    // files inside it, and events comes before the unmounter and calls that keep a reference to
    // it.
    test::TempDir dir;
    test::FakeSysfs sysfs{dir.file("sys")};
    Events events;
    std::shared_ptr<FakeUnmounter> unmounter = std::make_shared<FakeUnmounter>(events);
    std::shared_ptr<FakeDriveCalls> calls = std::make_shared<FakeDriveCalls>(events, dir.file("drive"));
    // The reference each test opens unless it builds its own: /dev/sdb with 512-byte sectors, 2048
    // of them.
    HelperDiskRef disk{"/dev/sdb", 512, 2048, std::nullopt};
};

// Zero or negative geometry is refused in both access modes, and the log is still empty after all
// eight attempts, so nothing was unmounted or opened.
TEST_F(RawDiskBlockDeviceProviderTest, ImpossibleGeometryIsRefusedBeforeAnythingIsTouched) {
    const struct {
        std::int64_t sectorSize;
        std::int64_t sectorCount;
        std::string reason;
    } cases[] = {{0, 2048, "sector size 0, sector count 2048"},
                 {-512, 2048, "sector size -512, sector count 2048"},
                 {512, 0, "sector size 512, sector count 0"},
                 {512, -1, "sector size 512, sector count -1"}};
    for (const auto& c : cases) {
        for (const auto access : {BlockAccessMode::readWrite, BlockAccessMode::readOnly}) {
            SCOPED_TRACE(c.reason);
            const HelperDiskRef bad{"/dev/sdb", c.sectorSize, c.sectorCount, std::nullopt};
            // The detail repeats both numbers as given; for example, a sector size of -512 yields
            // the impossible-size sentence plus " (sector size -512, sector count 2048)".
            EXPECT_EQ(refusal(open(bad, access)), impossibleSentence + " (" + c.reason + ")");
        }
    }
    EXPECT_TRUE(events.empty());
}

// One way a reference can name something other than the listed disk: a path to try, a change
// applied to sysfs or the fake calls first, and the exact refusal text expected.
struct NotTheListedDiskCase {
    const char* name;
    const char* path;
    std::function<void(const test::FakeSysfs&, FakeDriveCalls&)> change;
    std::string detail;
};

class RawDiskBlockDeviceProviderRefuses : public RawDiskBlockDeviceProviderTest,
                                          public ::testing::WithParamInterface<NotTheListedDiskCase> {};

// Each case must be refused in both access modes with nothing logged, so even a write reaches
// neither the unmount nor the open when the reference fails a check.
TEST_P(RawDiskBlockDeviceProviderRefuses, ReferenceThatIsNotTheListedDiskBeforeUnmounting) {
    const NotTheListedDiskCase& c = GetParam();
    // Applied once before both opens, because the fixture state it edits stays in place across
    // them.
    if (c.change) c.change(sysfs, *calls);
    const HelperDiskRef target{c.path, 512, 2048, std::nullopt};
    for (const auto access : {BlockAccessMode::readWrite, BlockAccessMode::readOnly}) {
        EXPECT_EQ(refusal(open(target, access)), c.detail);
    }
    EXPECT_TRUE(events.empty());
}

// A no-op change, for cases where only the path is wrong.
const auto unchanged = [](const test::FakeSysfs&, FakeDriveCalls&) {};

// Two sentences cover these cases. A path that isn't /dev/<name>, a partition, an unknown name, a
// missing size, or a node whose stat number (8:32) differs from the listed 8:16 gets the not-found
// sentence. A listed disk whose sector size or count differs from the reference gets the
// other-size sentence.
INSTANTIATE_TEST_SUITE_P(
    Provider, RawDiskBlockDeviceProviderRefuses,
    ::testing::Values(
        NotTheListedDiskCase{"partition", "/dev/sdb1", unchanged,
                             notFoundSentence + " (sdb1 is a partition, not a whole disk)"},
        NotTheListedDiskCase{"unlisted", "/dev/sdz", unchanged,
                             notFoundSentence + " (the kernel lists no block device sdz)"},
        NotTheListedDiskCase{"nestedPath", "/dev/disk/by-id/usb-STICK", unchanged,
                             notFoundSentence + " (\"/dev/disk/by-id/usb-STICK\" is not a /dev/<disk> path)"},
        NotTheListedDiskCase{"bareDev", "/dev/", unchanged,
                             notFoundSentence + " (\"/dev/\" is not a /dev/<disk> path)"},
        NotTheListedDiskCase{"bareName", "sdb", unchanged, notFoundSentence + " (\"sdb\" is not a /dev/<disk> path)"},
        NotTheListedDiskCase{"noSize", "/dev/sdb",
                             [](const auto& s, auto&) { s.set("sdb/size", "unknown"); },
                             notFoundSentence + " (the kernel lists no size for sdb)"},
        NotTheListedDiskCase{"otherSectorSize", "/dev/sdb",
                             [](const auto& s, auto&) { s.set("sdb/queue/logical_block_size", "4096"); },
                             otherSizeSentence + " (/dev/sdb reports 4096-byte sectors, the command expects 512)"},
        NotTheListedDiskCase{"otherSectorCount", "/dev/sdb", [](const auto& s, auto&) { s.set("sdb/size", "4096"); },
                             otherSizeSentence + " (/dev/sdb reports 4096 sectors, the command expects 2048)"},
        NotTheListedDiskCase{"otherNode", "/dev/sdb",
                             [](const auto&, auto& calls) { calls.nodeNumber = makedev(8, 32); },
                             notFoundSentence + " (/dev/sdb is not the block device 8:16 the kernel lists as sdb)"}),
    test::CaseName{});

// A refused unmount ends the write with the unmounter's own reason appended. The log holds only
// "unmount sdb", the kernel name taken from /dev/sdb, so nothing was opened after the failed
// unmount.
TEST_F(RawDiskBlockDeviceProviderTest, FailedUnmountIsRefusedWithItsReasonAndNothingIsOpened) {
    unmounter->answer = DiskUnmountRefused{"umount /media/u/STICK: errno 16 (Device or resource busy)"};
    EXPECT_EQ(refusal(open(disk, BlockAccessMode::readWrite)),
              unmountSentence + " (umount /media/u/STICK: errno 16 (Device or resource busy))");
    EXPECT_EQ(events, Events{"unmount sdb"});
}

// Writing must log the unmount before the open and pass O_EXCL; reading must do neither and must
// yield a read-only device. Both modes must report the same geometry and label.
TEST_F(RawDiskBlockDeviceProviderTest, WritingUnmountsFirstAndOpensExclusivelyReadingDoesNeither) {
    for (const auto access : {BlockAccessMode::readWrite, BlockAccessMode::readOnly}) {
        const bool writes = access == BlockAccessMode::readWrite;
        SCOPED_TRACE(writes ? "readWrite" : "readOnly");
        // Cleared for each mode so the second pass isn't compared against the first pass's events.
        events.clear();
        auto result = open(disk, access);
        ASSERT_EQ(refusal(result), "opened");
        auto* device = dynamic_cast<RawDiskBlockDevice*>(std::get<std::unique_ptr<BlockDevice>>(result).get());
        ASSERT_NE(device, nullptr);
        const Events expected = writes ? Events{"unmount sdb", "open /dev/sdb"} : Events{"open /dev/sdb"};
        EXPECT_EQ(events, expected);
        EXPECT_EQ((calls->lastOpenFlags & O_EXCL) != 0, writes);
        EXPECT_EQ(device->sectorSize(), 512);
        EXPECT_EQ(device->sectorCount(), 2048);
        EXPECT_EQ(device->maxChunkSectors(), 8192);  // 4 MiB per system call
        EXPECT_EQ(device->deviceLabel(), "/dev/sdb");
        EXPECT_EQ(device->isReadOnly(), !writes);
        // Closed before the next pass so each pass starts with no descriptor open on the backing
        // file.
        device->close();
    }
}

// EIO on open reaches the user as the generic failing-drive sentence, while the refusal's detail
// keeps the errno for diagnostics. EACCES instead gets the same sentence userMessage gives an
// equivalent BlockError, which begins with the permission wording.
TEST_F(RawDiskBlockDeviceProviderTest, FailedOpenCarriesTheBlockErrorsUserSentence) {
    calls->openErrno = EIO;
    const std::string failing =
        "The drive reported an error while Marlowick was opening it. It may have been unplugged, or it may be "
        "failing.";
    EXPECT_EQ(told(open(disk, BlockAccessMode::readWrite)), failing);
    // The errno stays for the diagnostics.
    EXPECT_EQ(refusal(open(disk, BlockAccessMode::readWrite)),
              failing + " (device failure during open: open /dev/sdb: errno 5 (Input/output error))");
    calls->openErrno = EACCES;
    // Built to match what the provider reports for EACCES, so the comparison checks the mapping
    // from errno to text without restating the sentence.
    const BlockError denied{BlockError::DeviceFailure{"open", "open /dev/sdb: errno 13 (Permission denied)", EACCES}};
    EXPECT_EQ(told(open(disk, BlockAccessMode::readOnly)), userMessage(denied));
    EXPECT_EQ(userMessage(denied).rfind("Linux didn't allow Marlowick to use this drive.", 0), 0U);
}

// EBUSY is another program holding the drive; EROFS, or EACCES on a disk the kernel marks
// read-only, is the medium's write protection. Neither is a failing drive: each is a reason
// of the refusal, its errno kept in the detail for the diagnostics.
TEST_F(RawDiskBlockDeviceProviderTest, FailedOpenOfABusyOrWriteProtectedDriveSaysSo) {
    using Reason = HelperCommandError::CouldNotOpenDevice::Reason;
    // EBUSY maps to the in-use reason and sentence, while the detail still contains the errno text
    // for diagnostics.
    calls->openErrno = EBUSY;
    const HelperDeviceOpenResult busy = open(disk, BlockAccessMode::readWrite);
    EXPECT_EQ(reasonOf(busy), Reason::inUse);
    EXPECT_EQ(told(busy), BlockErrorText::driveInUse);
    EXPECT_NE(refusal(busy).find("errno 16 (Device or resource busy)"), std::string::npos) << refusal(busy);
    calls->openErrno = EROFS;
    EXPECT_EQ(reasonOf(open(disk, BlockAccessMode::readWrite)), Reason::writeProtected);
    EXPECT_EQ(told(open(disk, BlockAccessMode::readWrite)), BlockErrorText::writeProtected);

    // A disk the kernel marks read-only may open for writing and refuse each write: it is
    // refused as write-protected before anything is unmounted, whatever the open would say.
    sysfs.set("sdb/ro", "1");
    // Both a successful open (0) and EACCES are tried. The log must stay empty each time, which
    // shows the kernel's read-only flag is checked before any unmount or open.
    for (const int answer : {0, EACCES}) {
        calls->openErrno = answer;
        events.clear();
        const HelperDeviceOpenResult protectedDrive = open(disk, BlockAccessMode::readWrite);
        EXPECT_EQ(reasonOf(protectedDrive), Reason::writeProtected);
        EXPECT_EQ(told(protectedDrive), BlockErrorText::writeProtected);
        EXPECT_EQ(refusal(protectedDrive),
                  std::string(BlockErrorText::writeProtected) + " (the kernel marks sdb read-only)");
        EXPECT_EQ(events, Events{});
    }
    // With ro still set, a read-only open failing with EACCES gets the generic described reason
    // and the permission sentence. After ro is cleared, a write failing with EACCES gets the same,
    // because only the kernel's flag turns EACCES into write protection.
    calls->openErrno = EACCES;
    // Reading a write-protected drive needs no write access: a refusal there is the system's.
    const BlockError denied{BlockError::DeviceFailure{"open", "open /dev/sdb: errno 13 (Permission denied)", EACCES}};
    EXPECT_EQ(reasonOf(open(disk, BlockAccessMode::readOnly)), Reason::described);
    EXPECT_EQ(told(open(disk, BlockAccessMode::readOnly)), userMessage(denied));
    sysfs.set("sdb/ro", "0");
    EXPECT_EQ(told(open(disk, BlockAccessMode::readWrite)), userMessage(denied));
}

TEST_F(RawDiskBlockDeviceProviderTest, OpenedNodeThatIsNotTheCheckedDiskIsClosedAndRefused) {
    // The bytes case shows the arithmetic: 2048 × 512 + 100 = 1048676, which isn't a multiple of
    // 512, so it is refused as a partial sector rather than counted as 2049 sectors.
    const struct {
        std::function<void(FakeDriveCalls&)> change;
        std::string reason;
    } cases[] = {
        {[](auto& c) { c.openedNumber = makedev(8, 32); },
         "/dev/sdb opened block device 8:32, the kernel lists sdb as 8:16"},
        {[](auto& c) { c.openedIsBlock = false; }, "/dev/sdb is not a block device"},
        {[](auto& c) { c.openedSectorSize = 4096; }, "/dev/sdb reports 4096-byte sectors, the command expects 512"},
        {[](auto& c) { c.openedBytes = 2049 * 512; }, "/dev/sdb reports 2049 sectors, the command expects 2048"},
        {[](auto& c) { c.openedBytes = 2048 * 512 + 100; },
         "/dev/sdb reports 1048676 bytes, not a whole number of 512-byte sectors"},
        {[](auto& c) { c.sizeErrno = ENOTTY; },
         "size query on /dev/sdb: errno 25 (Inappropriate ioctl for device)"},
    };
    // Each case makes the opened descriptor disagree with the checks done before opening. The
    // write must be refused with the changed-drive sentence after exactly one open and one close,
    // so the descriptor is closed on refusal.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        // A fresh calls object for each case so earlier changes don't carry over; the provider
        // built in open() picks it up.
        calls = std::make_shared<FakeDriveCalls>(events, dir.file("drive"));
        c.change(*calls);
        EXPECT_EQ(refusal(open(disk, BlockAccessMode::readWrite)), changedSentence + " (" + c.reason + ")");
        EXPECT_EQ(calls->opens, 1);
        EXPECT_EQ(calls->closes, 1);
    }
}

}  // namespace
}  // namespace marlowick
