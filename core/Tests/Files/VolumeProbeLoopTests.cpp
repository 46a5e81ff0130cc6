// Both volume probes on a real exFAT partition of a loop device (root only): partitions
// listed with offset, size, type and writability, a mount made and mapped back to its
// device, the resolver mounting the data partition by itself, failed or slow mounts
// leaving nothing behind, and udisks2 mounting for a user without privileges once polkit
// allows it, that user then adding an image to the volume.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "Block/MountTable.hpp"
#include "Files/LiveVolumeMountProbe.hpp"
#include "Files/MountedImageCopier.hpp"
#include "Files/MountedVolumeFiles.hpp"
#include "Files/MountCommandVolumeProbe.hpp"
#include "Files/MountedVolumeResolver.hpp"
#include "Files/PartitionedLoop.hpp"
#include "Files/UdisksFixture.hpp"
#include "Files/UdisksVolumeProbe.hpp"
#include "Block/SysfsDeviceProbe.hpp"

namespace marlowick {
namespace {

namespace fs = std::filesystem;
// 131072 sectors of 512 bytes is 67108864 bytes (64 MiB), which is the partition size the listings
// must report; the partition starts at sector 2048, which is byte 1048576.
constexpr std::int64_t partitionSectors = 131072;  // 64 MiB

// Fills in only the data partition's sector size, start and length, since those are all the
// resolver needs to find the partition on the loop disk; every other field keeps its default.
VentoyLayout layoutOf(const test::PartitionedLoop& loop) {
    VentoyLayout layout;
    layout.sectorSize = 512;
    layout.part1StartSector = test::PartitionedLoop::partitionStartSector;
    layout.part1SectorCount = loop.partitionSectors();
    return layout;
}

// Checks the live mount table by exact string comparison, so the folder must be spelled the way
// the table records it: a trailing slash or a non-canonical path would not match.
bool mountedAt(const fs::path& folder) {
    for (const MountEntry& entry : MountTable::read()) {
        if (entry.mountPoint == folder.string()) return true;
    }
    return false;
}

// Lists, mounts, maps back and resolves through the given probe.
void exerciseProbe(VolumeMountProbe& probe, const test::PartitionedLoop& loop) {
    // Before anything is mounted the disk lists exactly one partition: 2048 × 512 = 1048576 bytes
    // in, 131072 × 512 bytes long, exFAT, with no mount point, writable.
    const std::vector<PartitionVolumeInfo> before = probe.partitions(loop.diskName());
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0], (PartitionVolumeInfo{loop.partitionName(), 1048576, partitionSectors * 512, "exfat",
                                              std::nullopt, true}));
    // An unknown disk gives an empty list, not an error.
    EXPECT_TRUE(probe.partitions("no-such-disk").empty());

    // The sysfs description is what turns the loop disk into the HelperDiskRef the resolver takes.
    const std::optional<DiscoveredDisk> described = SysfsDeviceProbe().probe(loop.diskName());
    ASSERT_TRUE(described);
    SysfsDeviceProbe devices;
    // Nothing is mounted yet, so the resolver has to mount the data partition itself through the
    // probe under test.
    const MountedVolumeResolution resolution =
        MountedVolumeResolver::resolve(HelperDiskRef(*described), layoutOf(loop), devices, probe);
    const auto* volume = std::get_if<MountedVolume>(&resolution.value);
    ASSERT_TRUE(volume) << ::testing::PrintToString(resolution);
    EXPECT_EQ(volume->partitionBSDName, loop.partitionName());
    EXPECT_TRUE(mountedAt(volume->mountPoint));
    // Maps the mount point back to /dev/loopNp1; a path inside the volume that does not exist maps
    // to nothing.
    EXPECT_EQ(probe.deviceNode(volume->mountPoint), loop.partitionNode());
    EXPECT_EQ(probe.deviceNode(volume->mountPoint / "no-such-file"), std::nullopt);

    // Listing again now shows the mount point the resolver reported.
    const std::vector<PartitionVolumeInfo> after = probe.partitions(loop.diskName());
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].mountPoint, volume->mountPoint);
    // Already mounted: resolved again without a second mount.
    const MountedVolumeResolution again =
        MountedVolumeResolver::resolve(HelperDiskRef(*described), layoutOf(loop), devices, probe);
    // The second resolution must compare equal to the first, mount point included.
    EXPECT_EQ(again, resolution);
}

// Runs `work` in a child process with the user's ids and no supplementary groups, and gives
// back what it returned.
std::string asUser(const test::UdisksFixture::User& user, const std::function<std::string()>& work) {
    // The order of the drops matters: setgroups runs while the child still has root, and setgid
    // comes before setuid because once the uid is gone the gid can no longer be changed. The
    // geteuid check confirms the switch took. If any step fails, the child returns a message
    // instead of running `work`, and the caller sees that message.
    return test::inChildProcess([&user, &work]() -> std::string {
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(user.gid) == 0 && ::setuid(user.uid) == 0 &&
                             ::geteuid() == user.uid;
        return dropped ? work() : "could not become " + user.name;
    });
}

// Each test gets a fresh 64 MiB exFAT loop disk, plus an empty folder that MountCommandVolumeProbe
// mounts under.
class VolumeProbeOnLoop : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        loop = test::PartitionedLoop::create("exfat", partitionSectors, whyNot);
        // Without root, tools or a free loop device the test is skipped with the reason that
        // create gave.
        if (!loop) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
    }
    std::unique_ptr<test::PartitionedLoop> loop;
    test::TempDir mounts;
};

TEST_F(VolumeProbeOnLoop, MountCommandProbeMountsAndMapsBack) {
    // The 30-second limit leaves real mounts ample time; mounts go under the fixture's temporary
    // folder.
    MountCommandVolumeProbe probe(std::chrono::seconds(30), mounts.path().string());
    exerciseProbe(probe, *loop);
    // `mounts` is declared after `loop`, so it is destroyed first. Unmounting here keeps the
    // volume from still being mounted inside that folder when the folder is removed.
    loop->unmountAll();
}

TEST_F(VolumeProbeOnLoop, MountCommandProbeLeavesNothingOfAFailedOrSlowMount) {
    // A one-microsecond limit cannot be met, so the mount has to time out; the expected message
    // shows the limit as 0 s.
    MountCommandVolumeProbe slow(std::chrono::microseconds(1), mounts.path().string());
    const VolumeMountAttempt timedOut = slow.mount(loop->partitionName());
    EXPECT_EQ(timedOut, (VolumeMountAttempt{VolumeMountAttempt::Failed{"mount(8) did not finish within 0 s"}}));
    // The timed-out mount leaves neither a mount nor its mount-point folder behind.
    EXPECT_FALSE(mountedAt(mounts.path() / loop->partitionName()));
    EXPECT_FALSE(fs::exists(mounts.path() / loop->partitionName()));

    // Erasing the exFAT signature leaves the partition with no file system, so the next mount
    // fails on detection.
    ASSERT_EQ(test::runCommand("wipefs -q -a " + loop->partitionNode()).exitCode, 0);
    MountCommandVolumeProbe probe(std::chrono::seconds(30), mounts.path().string());
    EXPECT_EQ(probe.mount(loop->partitionName()),
              (VolumeMountAttempt{VolumeMountAttempt::Failed{"no file system found on " + loop->partitionNode()}}));
    // A name that climbs out of /dev is refused before any mount is tried.
    EXPECT_EQ(probe.mount("../sda"), (VolumeMountAttempt{VolumeMountAttempt::Failed{"not a device name: ../sda"}}));
    // After the timeout, the missing file system and the bad name, the mount root holds nothing at
    // all.
    EXPECT_TRUE(fs::is_empty(mounts.path()));
}

TEST_F(VolumeProbeOnLoop, UdisksProbeMountsAndMapsBack) {
    std::string whyNot;
    const std::unique_ptr<test::UdisksFixture> udisks = test::UdisksFixture::start(whyNot);
    if (!udisks) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
    ASSERT_TRUE(UdisksVolumeProbe::serviceAnswers());
    // Waits until udisks has probed the partition as exFAT; until then, udisks may not report the
    // partition or its type.
    ASSERT_TRUE(udisks->waitForType(loop->partitionNode(), "exfat"));
    UdisksVolumeProbe probe(std::chrono::seconds(60));
    exerciseProbe(probe, *loop);
    // A partition udisks does not know fails by name.
    EXPECT_EQ(probe.mount("no-such-partition"),
              (VolumeMountAttempt{VolumeMountAttempt::Failed{"udisks does not know no-such-partition"}}));
    (void)test::runCommand("udisksctl unmount --no-user-interaction -b " + loop->partitionNode());
    loop->unmountAll();
}

TEST_F(VolumeProbeOnLoop, UdisksEjectUnmountsEveryFileSystemOfTheDrive) {
    std::string whyNot;
    const std::unique_ptr<test::UdisksFixture> udisks = test::UdisksFixture::start(whyNot);
    if (!udisks) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
    ASSERT_TRUE(udisks->waitForType(loop->partitionNode(), "exfat"));
    UdisksVolumeProbe probe(std::chrono::seconds(60));
    ASSERT_EQ(probe.mount(loop->partitionName()), (VolumeMountAttempt{VolumeMountAttempt::Mounted{}}));
    // Lists the partitions again on each call, so it reports the current mount point, or nothing
    // once the partition is unmounted.
    const auto mountPoint = [&] {
        const std::vector<PartitionVolumeInfo> partitions = probe.partitions(loop->diskName());
        return partitions.empty() ? std::nullopt : partitions[0].mountPoint;
    };
    const std::optional<fs::path> mounted = mountPoint();
    ASSERT_TRUE(mounted.has_value());
    ASSERT_TRUE(mountedAt(*mounted));

    // A file open on the volume keeps it mounted: the eject names where.
    {
        const fs::path held = *mounted / "held.txt";
        test::writeFile(held, {'x'});
        // Holding a descriptor open on the volume is what makes it busy for the eject.
        const int descriptor = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        const DriveEjectResult busy = UdisksVolumeProbe::ejectDrive(loop->diskName());
        ::close(descriptor);
        const auto* inUse = std::get_if<DriveEjectResult::VolumeInUse>(&busy.value);
        ASSERT_NE(inUse, nullptr) << render(busy);
        // The busy result names the mount point that blocked the eject, and the volume stays
        // mounted.
        EXPECT_EQ(inUse->mountPoint, mounted->string());
        EXPECT_TRUE(mountedAt(*mounted));
    }

    // A loop device has no drive to eject or power off: letting go of it is the unmount.
    const DriveEjectResult unmountedOnly{DriveEjectResult::Ejected{false}};
    // The first eject unmounts the volume; afterwards the listing shows no mount point.
    EXPECT_EQ(UdisksVolumeProbe::ejectDrive(loop->diskName()), unmountedOnly);
    EXPECT_FALSE(mountedAt(*mounted));
    EXPECT_EQ(mountPoint(), std::nullopt);
    // Nothing mounted any more: a second eject has nothing to do and says so by succeeding.
    EXPECT_EQ(UdisksVolumeProbe::ejectDrive(loop->diskName()), unmountedOnly);
    const DriveEjectResult unknown{DriveEjectResult::Failed{"udisks does not know no-such-disk"}};
    // A disk udisks does not know fails with a message naming it.
    EXPECT_EQ(UdisksVolumeProbe::ejectDrive("no-such-disk"), unknown);
    loop->unmountAll();
}

// The application adds images as the logged-in user: udisks2 mounts for that user once
// polkit allows it, and the user's copy lands on the volume intact.
TEST_F(VolumeProbeOnLoop, UdisksProbeMountsForAUserWithoutPrivileges) {
    std::string whyNot;
    const std::unique_ptr<test::UdisksFixture> udisks = test::UdisksFixture::start(whyNot);
    if (!udisks) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
    // Skipped when no unprivileged user can be created for the test.
    const std::optional<test::UdisksFixture::User> user = udisks->addUser("marlowick-test", whyNot);
    if (!user) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
    ASSERT_TRUE(udisks->waitForType(loop->partitionNode(), "exfat"));
    const std::optional<DiscoveredDisk> described = SysfsDeviceProbe().probe(loop->diskName());
    ASSERT_TRUE(described);

    // The user's source image, readable by the user.
    test::TempDir sources;
    // Mode 755 on the root-owned folder lets the test user enter it and read the source.
    fs::permissions(sources.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    std::vector<std::uint8_t> image(1 << 20);
    // Each byte is i*7 + i/4096, truncated to 8 bits, so the pattern shifts from one 4096-byte
    // block to the next: byte 0 is 0, while byte 4096 is (28672 + 1) mod 256 = 1. A block copied
    // to the wrong place then shows up in cmp.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    const fs::path source = sources.file("user.iso");
    test::writeFile(source, image);
    // Mode 644: the test user can read the image but not change it.
    fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);

    // Runs inside the child as the user, with its own probes, and returns either "refused " plus
    // the resolution, or the mount point, a newline and the rendered copy result. The copy's
    // cancel check always answers false.
    const auto resolveAndCopy = [&]() -> std::string {
        SysfsDeviceProbe devices;
        UdisksVolumeProbe probe(std::chrono::seconds(60));
        const MountedVolumeResolution resolution =
            MountedVolumeResolver::resolve(HelperDiskRef(*described), layoutOf(*loop), devices, probe);
        const auto* volume = std::get_if<MountedVolume>(&resolution.value);
        if (volume == nullptr) return "refused " + ::testing::PrintToString(resolution);
        const MountedImageCopyResult copied = MountedImageCopier().copy(
            source.string(), "user.iso", static_cast<std::int64_t>(image.size()), volume->mountPoint, true, nullptr,
            nullptr, [] { return false; });
        return volume->mountPoint.string() + "\n" + render(copied);
    };

    // Without the rule, a loop device is a system device that needs an administrator.
    const std::string refused = asUser(*user, resolveAndCopy);
    EXPECT_TRUE(refused.starts_with("refused ")) << refused;
    EXPECT_NE(refused.find("NotAuthorized"), std::string::npos) << refused;

    ASSERT_TRUE(udisks->allowMounts(*user));
    // polkitd notices a new rule file on its own, a moment later.
    std::string said = asUser(*user, resolveAndCopy);
    // Retries at most 40 times, 250 ms apart (about 10 s), for as long as the answer is still
    // NotAuthorized.
    for (int i = 0; i < 40 && said.find("NotAuthorized") != std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        said = asUser(*user, resolveAndCopy);
    }
    // Text before the first newline; a refusal has no newline, so the whole message lands here and
    // fails the /media check below with the message shown.
    const std::string mountPoint = said.substr(0, said.find('\n'));
    EXPECT_TRUE(mountPoint.starts_with("/media/" + user->name + "/")) << said;
    // The rendered copy result must report all 1048576 bytes copied.
    EXPECT_NE(said.find("\ncopied(sizeBytes: 1048576,"), std::string::npos) << said;
    // cmp compares the source and the copy on the volume byte for byte.
    EXPECT_EQ(test::runCommand("cmp '" + source.string() + "' '" + mountPoint + "/user.iso'").exitCode, 0) << said;
    UdisksVolumeProbe probe(std::chrono::seconds(60));
    // A root-side probe maps the user's mount point back to the same partition node.
    EXPECT_EQ(probe.deviceNode(mountPoint), loop->partitionNode());
    const auto listed = MountedVolumeFiles{fs::path(mountPoint)}.list(VolumePath::root, false);
    ASSERT_TRUE(std::holds_alternative<std::vector<MountedEntry>>(listed));
    const std::vector<MountedEntry>& entries = std::get<std::vector<MountedEntry>>(listed);
    ASSERT_FALSE(entries.empty());
    // The copied image must be the first entry in the volume root, at its full 1 MiB size.
    EXPECT_EQ(entries.front().path.string(), "/user.iso");
    EXPECT_EQ(entries.front().sizeBytes, 1 << 20);

    (void)test::runCommand("udisksctl unmount --no-user-interaction -b " + loop->partitionNode());
    loop->unmountAll();
}

TEST(UdisksVolumeProbeWithoutService, SaysNoServiceAnswers) {
    // Keeps the current bus address, including whether it was set at all, so it can be restored at
    // the end.
    const char* previous = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const std::string saved = previous == nullptr ? "" : previous;
    // The bus address points at a socket path inside an empty temporary folder, so every
    // connection to the system bus fails.
    test::TempDir dir;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir.file("no-bus").string()).c_str(), 1);
    EXPECT_FALSE(UdisksVolumeProbe::serviceAnswers(std::chrono::milliseconds(500)));
    UdisksVolumeProbe probe(std::chrono::seconds(1));
    // With no bus, listing gives an empty result and mounting gives Failed instead of hanging.
    EXPECT_TRUE(probe.partitions("sda").empty());
    EXPECT_TRUE(std::holds_alternative<VolumeMountAttempt::Failed>(probe.mount("sda1").value));
    // Root without udisks2 mounts with mount(8); anyone else keeps udisks2 and its failures.
    const std::shared_ptr<VolumeMountProbe> live = liveVolumeMountProbe();
    // With no udisks answering, the live probe is MountCommandVolumeProbe exactly when running as
    // root.
    EXPECT_EQ(dynamic_cast<MountCommandVolumeProbe*>(live.get()) != nullptr, ::geteuid() == 0);
    const DriveEjectResult noBus{DriveEjectResult::Failed{"could not connect to the system bus"}};
    EXPECT_EQ(UdisksVolumeProbe::ejectDrive("sda"), noBus);
    // Restores the variable, unsetting it if it was absent, so later tests in the process see the
    // original bus.
    if (previous == nullptr) {
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    } else {
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1);
    }
}

}  // namespace
}  // namespace marlowick
