// An image added to a drive whose data partition the system shows only a moment later, as
// after a prepare or a plug-in, through each live volume probe (root only). The loop device
// is attached without partition scanning, so the kernel lists its exFAT partition only when
// `partx -a` asks; the test asks from inside the add's first wait, so the partition surely
// shows after the add has looked once and begun to wait. Also: a partition that never
// shows, refused after the bounded wait with what was missing; an add cancelled while it
// waits, answered as cancelled at once; and the nearest good input, a partition already
// listed, added at once without a wait.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "Block/MountTable.hpp"
#include "Block/SysfsBlockTree.hpp"
#include "Block/SysfsDeviceProbe.hpp"
#include "Files/MountCommandVolumeProbe.hpp"
#include "Files/MountedVolumeEngineRunner.hpp"
#include "Files/UdisksFixture.hpp"
#include "Files/UdisksVolumeProbe.hpp"
#include "Files/UeventPartitionWatch.hpp"
#include "Support/TestSupport.hpp"

namespace marlowick {
namespace {

namespace fs = std::filesystem;
using Outcome = HelperAddImageOutcome;
constexpr std::int64_t lateStartSector = 2048;
constexpr std::int64_t lateSectors = 131072;  // 64 MiB

// A real probe whose watches run `onFirstWait` at the start of the first wait of each, then
// wait as the real watch does; it counts the waits.
class HeldProbe final : public VolumeMountProbe {
    struct Watch final : PartitionWatch {
        Watch(HeldProbe& held, std::unique_ptr<PartitionWatch> watch) : probe(held), real(std::move(watch)) {}
        Woke awaitChange(std::chrono::steady_clock::time_point deadline, const CancelCheck& isCancelled) override {
            if (probe.waits++ == 0 && probe.onFirstWait) probe.onFirstWait();
            return real->awaitChange(deadline, isCancelled);
        }
        HeldProbe& probe;
        std::unique_ptr<PartitionWatch> real;
    };

public:
    explicit HeldProbe(std::shared_ptr<VolumeMountProbe> probe) : real(std::move(probe)) {}
    std::vector<PartitionVolumeInfo> partitions(const std::string& wholeDiskBSDName) override {
        return real->partitions(wholeDiskBSDName);
    }
    VolumeMountAttempt mount(const std::string& partitionBSDName) override { return real->mount(partitionBSDName); }
    std::optional<std::string> deviceNode(const std::filesystem::path& mountedAt) override {
        return real->deviceNode(mountedAt);
    }
    std::unique_ptr<PartitionWatch> watchPartitions(const std::string& wholeDiskBSDName) override {
        std::unique_ptr<PartitionWatch> watch = real->watchPartitions(wholeDiskBSDName);
        if (!watch) return nullptr;
        return std::make_unique<Watch>(*this, std::move(watch));
    }

    std::shared_ptr<VolumeMountProbe> real;
    std::function<void()> onFirstWait;
    int waits = 0;
};

// Answers nothing: the add never reaches the privileged helper.
class NoPrivilegedRunner final : public HelperEngineRunner {
public:
    using HelperEngineRunner::run;
    HelperResult run(const HelperCommand&, const HelperProgressHandler&, const HelperCancelCheck&) override {
        ADD_FAILURE() << "the add reached the privileged runner";
        return HelperResult::failed(HelperCommandError::MalformedCommand{"unexpected"});
    }
    HelperRunOutcome runReportingEnd(const HelperCommand& command, const HelperProgressHandler& onProgress,
                                     const HelperCancelCheck& isCancelled, const HelperEndedHandler&) override {
        return run(command, onProgress, isCancelled);
    }
};

struct ProbeRow {
    const char* name;
    bool throughUdisks;
};
void PrintTo(const ProbeRow& row, std::ostream* os) { *os << row.name; }

class LatePartitionOnLoop : public ::testing::TestWithParam<ProbeRow> {
protected:
    void SetUp() override {
        MARLOWICK_REQUIRE_ROOT();
        for (const char* tool : {"sfdisk", "partx", "mkfs.exfat"}) {
            if (!test::hasTool(tool)) MARLOWICK_SKIP(test::CiProvides::yes, "needs " << tool);
        }
        if (GetParam().throughUdisks) {
            std::string whyNot;
            udisks = test::UdisksFixture::start(whyNot);
            if (!udisks) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
        }
        test::createSparseFile(image, (lateStartSector + lateSectors + 2048) * 512);
        ASSERT_EQ(test::runCommand("printf 'label: dos\\nstart=" + std::to_string(lateStartSector) +
                                   ", size=" + std::to_string(lateSectors) + ", type=7\\n' | sfdisk -q '" +
                                   image.string() + "'")
                      .exitCode,
                  0);
        {
            // The partition formatted through a loop device of its own bytes, let go at once.
            std::optional<test::LoopDevice> part =
                test::LoopDevice::attach(image, 512, lateStartSector * 512, lateSectors * 512);
            if (!part) MARLOWICK_SKIP(test::CiProvides::yes, "no free loop device");
            const test::CommandOutput made = test::runCommand("mkfs.exfat -L LATE " + part->path());
            ASSERT_EQ(made.exitCode, 0) << made.output;
        }
        // No partition scan: the kernel lists the partition only when asked.
        if (auto attached = test::LoopDevice::attach(image)) loop.emplace(std::move(*attached));
        if (!loop) MARLOWICK_SKIP(test::CiProvides::yes, "no free loop device");
        ASSERT_FALSE(fs::exists(partitionNode())) << "the kernel listed the partition by itself";

        const std::optional<DiscoveredDisk> described = SysfsDeviceProbe().probe(loop->name());
        ASSERT_TRUE(described);
        disk = HelperDiskRef(*described);
        test::writeFile(source, std::vector<std::uint8_t>(1 << 20, 0x6B));
        std::shared_ptr<VolumeMountProbe> real;
        if (GetParam().throughUdisks) {
            real = std::make_shared<UdisksVolumeProbe>(std::chrono::seconds(60));
        } else {
            real = std::make_shared<MountCommandVolumeProbe>(std::chrono::seconds(60), mounts.path().string());
        }
        probe = std::make_shared<HeldProbe>(std::move(real));
    }

    void TearDown() override {
        if (!loop) return;
        if (udisks) (void)test::runCommand("udisksctl unmount --no-user-interaction -b " + partitionNode());
        if (const std::optional<DeviceNumber> number = SysfsBlockTree().deviceNumber(loop->name() + "p1")) {
            for (const MountEntry& entry : MountTable::read()) {
                if (entry.major == number->major && entry.minor == number->minor) {
                    (void)::umount2(entry.mountPoint.c_str(), MNT_DETACH);
                }
            }
            // A FUSE driver lets go of the device a moment after its unmount.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        loop.reset();
        udisks.reset();
    }

    [[nodiscard]] std::string partitionNode() const { return loop->path() + "p1"; }
    void showPartitions() const {
        const test::CommandOutput shown = test::runCommand("partx -a " + loop->path());
        EXPECT_EQ(shown.exitCode, 0) << shown.output;
    }
    // The layout's data partition `sectorsOff` sectors longer than the one on the drive.
    HelperResult add(std::chrono::milliseconds wait, std::int64_t sectorsOff = 0,
                     const HelperCancelCheck& isCancelled = [] { return false; }) {
        MountedVolumeEngineRunner runner(std::make_shared<NoPrivilegedRunner>(), std::make_shared<SysfsDeviceProbe>(),
                                         probe, MountedImageCopier());
        runner.partitionWait = wait;
        const std::int64_t diskSectors = lateStartSector + lateSectors + 2048;
        const HelperVentoyLayout layout(diskSectors, 512, lateStartSector, lateSectors + sectorsOff,
                                        lateStartSector + lateSectors, 2048, "mbr", 1);
        return runner.run(
            HelperCommand{HelperCommand::AddImage{disk, layout, "late.iso", 1 << 20, source.string(), true}},
            [](const HelperProgress&) {}, isCancelled);
    }
    // The add's answer, when the partition was never shown.
    static std::optional<PartitionWaitGaveUp> gaveUp(const HelperResult& result) {
        const auto* added = std::get_if<HelperResult::AddImage>(&result.value);
        if (added == nullptr) return std::nullopt;
        const auto* notShown = std::get_if<Outcome::PartitionNotShown>(&added->outcome.value);
        if (notShown == nullptr) return std::nullopt;
        return notShown->gaveUp;
    }
    static bool addedTheImage(const HelperResult& result) {
        const auto* added = std::get_if<HelperResult::AddImage>(&result.value);
        return added != nullptr && std::holds_alternative<Outcome::Success>(added->outcome.value);
    }

    test::TempDir dir;
    test::TempDir mounts;
    fs::path image = dir.file("disk.img");
    fs::path source = dir.file("late.iso");
    std::unique_ptr<test::UdisksFixture> udisks;
    std::optional<test::LoopDevice> loop;
    HelperDiskRef disk;
    std::shared_ptr<HeldProbe> probe;
};

TEST_P(LatePartitionOnLoop, TheAddGoesThroughOnceThePartitionShows) {
    probe->onFirstWait = [this] { showPartitions(); };
    const HelperResult result = add(std::chrono::seconds(60));
    EXPECT_TRUE(addedTheImage(result)) << ::testing::PrintToString(result);
    EXPECT_GE(probe->waits, 1);
    EXPECT_TRUE(fs::exists(partitionNode()));
}

TEST_P(LatePartitionOnLoop, ThePartitionAlreadyListedIsAddedToAtOnce) {
    showPartitions();
    if (udisks) {
        ASSERT_TRUE(udisks->waitForType(partitionNode(), "exfat", 20'000));
    }
    const HelperResult result = add(std::chrono::seconds(60));
    EXPECT_TRUE(addedTheImage(result)) << ::testing::PrintToString(result);
    EXPECT_EQ(probe->waits, 0);
}

TEST_P(LatePartitionOnLoop, APartitionThatNeverShowsIsRefusedAfterTheWait) {
    const auto wait = std::chrono::milliseconds(1500);
    const auto started = std::chrono::steady_clock::now();
    const HelperResult result = add(wait);
    const auto took = std::chrono::steady_clock::now() - started;
    const std::optional<PartitionWaitGaveUp> refused = gaveUp(result);
    ASSERT_TRUE(refused) << ::testing::PrintToString(result);
    EXPECT_EQ(refused->missing, PartitionWaitGaveUp::Missing::partitions);
    EXPECT_GE(refused->waitedMilliseconds, wait.count());
    EXPECT_GE(took, wait);
    EXPECT_GE(probe->waits, 1);
    EXPECT_FALSE(fs::exists(partitionNode()));
}

// The user cancels the add while it waits for a partition the system never shows: the
// add answers as a cancel that changed nothing, long before its 20 s wait would end, and
// the drive lets go of its loop device.
TEST_P(LatePartitionOnLoop, AnAddCancelledDuringTheWaitAnswersCancelledAtOnce) {
    std::atomic<bool> cancelled = false;
    std::promise<void> waitBegan;
    probe->onFirstWait = [&waitBegan] { waitBegan.set_value(); };
    std::chrono::steady_clock::time_point cancelledAt;
    std::thread canceller([&] {
        if (waitBegan.get_future().wait_for(std::chrono::seconds(30)) != std::future_status::ready) return;
        // Well into the watch's own wait, which the add would leave only after 20 s.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancelledAt = std::chrono::steady_clock::now();
        cancelled = true;
    });
    const HelperResult result =
        add(MountedVolumeResolver::defaultPartitionWait, 0, [&cancelled] { return cancelled.load(); });
    const auto answeredAt = std::chrono::steady_clock::now();
    canceller.join();

    ASSERT_TRUE(cancelled) << "the add never waited: " << ::testing::PrintToString(result);
    const auto* added = std::get_if<HelperResult::AddImage>(&result.value);
    ASSERT_NE(added, nullptr) << ::testing::PrintToString(result);
    EXPECT_TRUE(std::holds_alternative<Outcome::Cancelled>(added->outcome.value)) << ::testing::PrintToString(result);
    // A behaviour bound, not a speed test: a cancel unheard would wait out the 20 s.
    EXPECT_LT(answeredAt - cancelledAt, std::chrono::seconds(2));
    // udisks' signals of other devices may have woken the wait before the cancel came.
    EXPECT_GE(probe->waits, 1);
    // Nothing copied nor mounted: the partition was never even listed.
    EXPECT_FALSE(fs::exists(partitionNode()));
    EXPECT_TRUE(fs::is_empty(mounts.path()));

    loop.reset();
    EXPECT_EQ(test::runCommand("losetup -j '" + image.string() + "'").output, "");
}

// Listed, but one sector shorter than the layout says: no data partition where it should
// be, however long the wait.
TEST_P(LatePartitionOnLoop, APartitionUnlikeTheLayoutsIsRefusedAfterTheWait) {
    showPartitions();
    if (udisks) {
        ASSERT_TRUE(udisks->waitForType(partitionNode(), "exfat", 20'000));
    }
    const std::optional<PartitionWaitGaveUp> refused = gaveUp(add(std::chrono::milliseconds(1000), 1));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->missing, PartitionWaitGaveUp::Missing::dataPartition);
    EXPECT_GE(refused->waitedMilliseconds, 1000);
}

INSTANTIATE_TEST_SUITE_P(Probes, LatePartitionOnLoop,
                         ::testing::Values(ProbeRow{"mountCommand", false}, ProbeRow{"udisks", true}),
                         test::CaseName{});

struct AnnouncementCase {
    const char* name;
    std::string announcement;
    bool concerns;
};
void PrintTo(const AnnouncementCase& row, std::ostream* os) { *os << row.name; }

class UeventAnnouncements : public ::testing::TestWithParam<AnnouncementCase> {};

TEST_P(UeventAnnouncements, ConcernTheDiskAndItsPartitionsOnly) {
    EXPECT_EQ(UeventPartitionWatch::concerns(GetParam().announcement, "loop3"), GetParam().concerns);
}

using namespace std::string_literals;
INSTANTIATE_TEST_SUITE_P(
    Devpaths, UeventAnnouncements,
    ::testing::Values(
        AnnouncementCase{"partitionAdded",
                         "add@/devices/virtual/block/loop3/loop3p1\0ACTION=add\0DEVPATH=/devices/virtual/block/loop3/"
                         "loop3p1\0SUBSYSTEM=block\0"s,
                         true},
        AnnouncementCase{"diskChanged", "change@/devices/virtual/block/loop3\0DEVPATH=/devices/virtual/block/loop3\0"s,
                         true},
        AnnouncementCase{"udevsOwn", "libudev\0\xfe\xed\xca\xfe\0ACTION=add\0DEVPATH=/devices/virtual/block/loop3/loop3p2\0"s,
                         true},
        AnnouncementCase{"anotherDisk", "add@/devices/virtual/block/loop31\0DEVPATH=/devices/virtual/block/loop31\0"s,
                         false},
        AnnouncementCase{"anotherDisksPartition",
                         "add@/devices/virtual/block/loop30/loop30p1\0DEVPATH=/devices/virtual/block/loop30/loop30p1\0"s,
                         false},
        AnnouncementCase{"deeperUnderTheDisk",
                         "add@/devices/virtual/block/loop3/loop3p1/holders/x\0DEVPATH=/devices/virtual/block/loop3/"
                         "loop3p1/holders/x\0"s,
                         false},
        AnnouncementCase{"noDevpath", "add@/devices/virtual/block/loop3\0ACTION=add\0"s, false},
        AnnouncementCase{"empty", ""s, false}),
    test::CaseName{});

}  // namespace
}  // namespace marlowick
