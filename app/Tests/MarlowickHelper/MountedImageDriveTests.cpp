// Adding an image to a drive prepared by the real helper program, end to end on a loop
// device (root only): prepare, detect, resolve and mount the data partition through
// udisks2 or mount(8), add a 300 MiB image with verification, compare it with cmp, list
// it, delete it, and find the file system clean with fsck.exfat afterwards. Also: what a
// killed copy left on the drive goes at the next listing or copy, a copy still running
// keeps its file, and a source that is no file is refused at once.
#include <gtest/gtest.h>

#include <future>

#include "Files/MountCommandVolumeProbe.hpp"
#include "Files/MountedDriveFileAccess.hpp"
#include "Files/MountedVolumeEngineRunner.hpp"
#include "Files/NotAFileSources.hpp"
#include "Files/OtherProcessLock.hpp"
#include "Files/UdisksFixture.hpp"
#include "Files/UdisksVolumeProbe.hpp"
#include "HelperEngine/EngineTestSupport.hpp"
#include "Block/SysfsDeviceProbe.hpp"
#include "HelperTestDrive.hpp"

namespace marlowick {
namespace {

namespace fs = std::filesystem;
using Outcome = HelperAddImageOutcome;
constexpr std::int64_t driveSectors = 2 * 1024 * 1024;  // 1 GiB
constexpr std::int64_t imageBytes = 300LL << 20;

// Fixture for the tests below, run once per volume probe named by the test parameter ("udisks" or
// "mount"). Each test prepares the loop drive through the helper program, then lets a
// MountedVolumeEngineRunner or MountedDriveFileAccess mount the data partition through that probe.
class MountedImageOnPreparedDrive : public ::testing::TestWithParam<const char*> {
protected:
    // Gives up on the test, with a reason, before any drive work when the FAT32 case cannot run
    // here, when no loop drive can be attached, or when the boot files are not available. The vfat
    // case passes CiProvides::no and the others CiProvides::yes.
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Only a test whose name contains "Fat32" needs the vfat driver. The parameter suffix
        // gtest appends to the name does not hide that word.
        if (name.find("Fat32") != std::string::npos && !MountCommandVolumeProbe::kernelKnows("vfat")) {
            MARLOWICK_SKIP(test::CiProvides::no,
                           "this kernel has no vfat driver, so a FAT32 data partition cannot be mounted here; the "
                           "FAT32 size limit is covered by the copier's own tests");
        }
        std::string skip;
        // On failure attach returns nothing and leaves the reason in `skip`, which the skip passes
        // on.
        drive = test::HelperTestDrive::attach(skip, driveSectors);
        if (!drive) MARLOWICK_SKIP(test::CiProvides::yes, skip);
        trusted = test::trustedBootFiles(skip);
        if (!trusted) MARLOWICK_SKIP(test::CiProvides::yes, skip);
    }
    // Runs even after a failed assertion. A test that was skipped before the drive was attached
    // has nothing to undo.
    void TearDown() override {
        if (!drive) return;
        // A lazy unmount detaches even a busy mount point, so a file still open in a failed test
        // does not block the cleanup.
        for (const fs::path& point : mounted) (void)test::runCommand("umount -l '" + point.string() + "'");
        (void)test::runCommand("partx -d " + drive->devicePath());
    }

    // Prepares the drive with the given data file system and gives its layout as detected.
    std::optional<HelperVentoyLayout> prepare(const std::string& filesystem) {
        // Every test here lays out the drive with an MBR partition table; only the data file
        // system varies.
        HelperInstallOptions options;
        options.partitionStyle = "mbr";
        options.dataFilesystem = filesystem;
        // Anything but a successful DriveOperation fails the test and yields nothing, so the
        // caller's ASSERT_TRUE stops the test there.
        const HelperResult prepared =
            helper->run(HelperCommand{HelperCommand::Prepare{drive->disk(), trusted->assets, options, std::nullopt}});
        const auto* operation = std::get_if<HelperResult::DriveOperation>(&prepared.value);
        if (operation == nullptr || !operation->report.overallSuccess) {
            ADD_FAILURE() << ::testing::PrintToString(prepared);
            return std::nullopt;
        }
        // The layout handed back comes from a fresh Detect of the drive, not from the Prepare
        // report. A drive that does not detect as Ventoy fails the test.
        const HelperResult detected = helper->run(HelperCommand{HelperCommand::Detect{drive->disk()}});
        const auto* status = std::get_if<HelperResult::Detected>(&detected.value);
        const auto* ventoy = status != nullptr ? std::get_if<HelperDriveStatus::Ventoy>(&status->status.value) : nullptr;
        if (ventoy == nullptr) {
            ADD_FAILURE() << ::testing::PrintToString(detected);
            return std::nullopt;
        }
        // The kernel lists a loop device's partitions only when asked.
        (void)test::runCommand("partx -a " + drive->devicePath());
        return ventoy->layout;
    }

    // Unmounts the data partition and has fsck.exfat check it.
    void expectCleanOnceUnmounted(const fs::path& root) {
        // The ASSERT leaves only this helper, not the test. If umount fails, `mounted` keeps its
        // entry, so TearDown still lazily unmounts it.
        ASSERT_EQ(test::runCommand("umount '" + root.string() + "'").exitCode, 0);
        mounted.clear();
        // The check is read-only (-n) and targets the loop device's first partition, "p1". The
        // sbin directories are appended to PATH because fsck.exfat may live there.
        const test::CommandOutput checked =
            test::runCommand("PATH=\"$PATH:/usr/sbin:/sbin\" fsck.exfat -n " + drive->devicePath() + "p1");
        EXPECT_EQ(checked.exitCode, 0) << checked.output;
    }

    // The mount point of the drive's data partition, once something has mounted it.
    std::optional<fs::path> dataRoot(VolumeMountProbe& volumes) {
        // The substring drops the first five characters, so "/dev/loop3" becomes "loop3". The
        // first partition reporting a mount point wins.
        for (const PartitionVolumeInfo& partition : volumes.partitions(drive->disk().rawDevicePath.substr(5))) {
            if (partition.mountPoint) return partition.mountPoint;
        }
        return std::nullopt;
    }

    // Returns null with `whyNot` set; callers then skip. With udisks, the fixture is kept as a
    // member so the service outlives the probe. The probe is handed out only after udisks reports
    // an exfat file system on the first partition.
    std::shared_ptr<VolumeMountProbe> probeFor(std::string& whyNot) {
        if (std::string(GetParam()) == "mount") {
            // Mounts made by mount(8) go under the fixture's own temporary folder, and each mount
            // may take up to 120 seconds.
            return std::make_shared<MountCommandVolumeProbe>(std::chrono::seconds(120), mounts.path().string());
        }
        udisks = test::UdisksFixture::start(whyNot);
        if (!udisks) return nullptr;
        if (!udisks->waitForType(drive->devicePath() + "p1", "exfat")) {
            whyNot = "udisks did not see the data partition's file system";
            return nullptr;
        }
        return std::make_shared<UdisksVolumeProbe>(std::chrono::seconds(120));
    }

    // Null when SetUp skipped before a drive was attached; TearDown checks it.
    std::unique_ptr<test::HelperTestDrive> drive;
    std::optional<test::TrustedBootFiles> trusted;
    std::shared_ptr<HelperEngineRunner> helper{test::helperProgramRunner()};
    std::unique_ptr<test::UdisksFixture> udisks;
    // Where MountCommandVolumeProbe creates its mount points.
    test::TempDir mounts;
    // Source images and non-file sources are created here, off the drive under test.
    test::TempDir sources;
    // Mount points TearDown must lazily unmount; cleared once a test unmounts cleanly itself.
    std::vector<fs::path> mounted;
};

// Full round trip: add with read-back, compare bytes, list, cancel a second add during read-back,
// delete, then check that the volume is empty and passes fsck.
TEST_P(MountedImageOnPreparedDrive, AddsListsAndDeletesAVerifiedImage) {
    const std::optional<HelperVentoyLayout> layout = prepare("exfat");
    ASSERT_TRUE(layout);
    std::string whyNot;
    const std::shared_ptr<VolumeMountProbe> volumes = probeFor(whyNot);
    if (!volumes) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
    const auto devices = std::make_shared<SysfsDeviceProbe>();
    // The runner combines the helper program, sysfs device descriptions and the volume probe, and
    // copies with the copier's default chunk size.
    MountedVolumeEngineRunner runner(helper, devices, volumes, MountedImageCopier(MountedImageCopier::defaultChunkBytes));

    const fs::path source = sources.file("linux.iso");
    // The image is 314,572,800 random bytes. Any chunk placed at the wrong offset would therefore
    // fail the cmp below.
    ASSERT_EQ(test::runCommand("head -c " + std::to_string(imageBytes) + " /dev/urandom > '" + source.string() + "'")
                  .exitCode,
              0);
    std::vector<HelperProgress> progress;
    // Every progress report is recorded, and the cancel check never asks to stop.
    const HelperResult added = runner.run(
        HelperCommand{HelperCommand::AddImage{drive->disk(), *layout, "linux.iso", imageBytes, source.string(), true}},
        [&progress](const HelperProgress& p) { progress.push_back(p); }, [] { return false; });
    const auto* addImage = std::get_if<HelperResult::AddImage>(&added.value);
    ASSERT_TRUE(addImage) << ::testing::PrintToString(added);
    const auto* success = std::get_if<Outcome::Success>(&addImage->outcome.value);
    ASSERT_TRUE(success) << ::testing::PrintToString(added);
    EXPECT_EQ(success->image, HelperImageEntry("/linux.iso", "linux.iso", imageBytes, false));
    // The volume's free space after the copy must be below its total size.
    EXPECT_GT(success->totalBytes, success->freeBytesAfter);
    ASSERT_FALSE(progress.empty());
    // The last report must be the read-back stage at 314,572,800 of 314,572,800 bytes, so
    // verification ran to its end.
    EXPECT_EQ(progress.back(), HelperProgress(HelperProgress::Stage::verifyImage, imageBytes, imageBytes));

    // The runner mounted the data partition itself; the probe says where, and the mount point is
    // recorded for TearDown.
    const std::optional<fs::path> root = dataRoot(*volumes);
    ASSERT_TRUE(root);
    mounted.push_back(*root);
    EXPECT_EQ(test::runCommand("cmp '" + source.string() + "' '" + (*root / "linux.iso").string() + "'").exitCode, 0);

    MountedDriveFileAccess access(devices, volumes);
    EXPECT_EQ(access.listImages(drive->disk(), *layout, {}),
              DriveFileOutcome<std::vector<HelperImageEntry>>::done({success->image}));

    // A cancel during the read-back leaves nothing behind on the real volume.
    bool verifying = false;
    // Each report sets `verifying` to whether it belongs to the read-back stage. The cancel check
    // returns that flag, so a cancel is asked for only after again.iso has been fully written and
    // read-back has begun.
    const HelperResult cancelled = runner.run(
        HelperCommand{HelperCommand::AddImage{drive->disk(), *layout, "again.iso", imageBytes, source.string(), true}},
        [&verifying](const HelperProgress& p) { verifying = p.stage == HelperProgress::Stage::verifyImage; },
        [&verifying] { return verifying; });
    EXPECT_EQ(cancelled, (HelperResult{HelperResult::AddImage{Outcome{Outcome::Cancelled{}}}}));

    // Deleting the image must report freeing exactly its 314,572,800 bytes.
    const auto removed = access.remove({*VolumePath::parse("/linux.iso")}, drive->disk(), *layout, [] { return false; });
    ASSERT_TRUE(removed.doneValue());
    EXPECT_EQ(removed.doneValue()->removedBytes(), imageBytes);
    // Nothing is left at the root, neither again.iso nor a partial file. `ls -A` also checks
    // hidden names, at the operating system's level.
    const auto left = access.list(VolumePath::root, drive->disk(), *layout, {});
    ASSERT_TRUE(left.doneValue());
    EXPECT_TRUE(left.doneValue()->empty());
    EXPECT_EQ(test::runCommand("ls -A '" + root->string() + "'").output, "");

    expectCleanOnceUnmounted(*root);
}

// 4,294,967,297 bytes is 2^32 + 1, just past the 4 GiB mark. The file is sparse, so it takes
// almost no room in the sources folder.
TEST_P(MountedImageOnPreparedDrive, OnFat32RefusesAnImageOver4GiBBeforeWriting) {
    const std::optional<HelperVentoyLayout> layout = prepare("fat32");
    ASSERT_TRUE(layout);
    std::string whyNot;
    const std::shared_ptr<VolumeMountProbe> volumes = probeFor(whyNot);
    if (!volumes) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
    MountedVolumeEngineRunner runner(helper, std::make_shared<SysfsDeviceProbe>(), volumes,
                                     MountedImageCopier(MountedImageCopier::defaultChunkBytes));
    const fs::path huge = sources.file("huge.iso");
    test::createSparseFile(huge, 4294967297);
    // No progress or cancel callbacks are passed; the refusal must come before any copying.
    const HelperResult refused = runner.run(
        HelperCommand{HelperCommand::AddImage{drive->disk(), *layout, "huge.iso", 4294967297, huge.string(), true}});
    EXPECT_EQ(refused, (HelperResult{HelperResult::AddImage{Outcome{Outcome::Invalid{
                           "That image is larger than 4 GB, and this drive's data partition is FAT32, which can't "
                           "hold files that big. Prepare the drive with exFAT to use it."}}}}));
    // Any data partition that did get mounted must hold no file at all, and it is recorded for
    // TearDown.
    for (const PartitionVolumeInfo& partition : volumes->partitions(drive->disk().rawDevicePath.substr(5))) {
        if (!partition.mountPoint) continue;
        mounted.push_back(*partition.mountPoint);
        EXPECT_EQ(test::runCommand("ls -A '" + partition.mountPoint->string() + "'").output, "");
    }
}

// Names carrying the partial-copy prefix, sorted so they compare equal to a sorted expectation
// whatever order the directory gives.
std::vector<std::string> partialFilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".marlowick-partial-")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A copy killed mid-way (power cut, kill) left its partial file on the drive. The next
// listing removes it and the next copy removes another, without showing either as an
// image; the partial files of a copy still running, in this process or in another, stay.
TEST_P(MountedImageOnPreparedDrive, ListingAndCopyingRemovePartialFilesNoCopyIsWriting) {
    const std::optional<HelperVentoyLayout> layout = prepare("exfat");
    ASSERT_TRUE(layout);
    std::string whyNot;
    const std::shared_ptr<VolumeMountProbe> volumes = probeFor(whyNot);
    if (!volumes) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
    const auto devices = std::make_shared<SysfsDeviceProbe>();
    // The copier works in 1 MiB chunks here, so the 8 MiB source below spans eight chunks.
    MountedVolumeEngineRunner runner(helper, devices, volumes, MountedImageCopier(1 << 20));
    MountedDriveFileAccess access(devices, volumes);
    using Images = DriveFileOutcome<std::vector<HelperImageEntry>>;
    // The listing of the still-empty volume mounts the data partition, so dataRoot can find it
    // next.
    ASSERT_EQ(access.listImages(drive->disk(), *layout, {}), Images::done({}));
    const std::optional<fs::path> root = dataRoot(*volumes);
    ASSERT_TRUE(root);
    mounted.push_back(*root);

    // Two partial files: nothing holds `stale`, while a separate process will hold a lock on
    // `otherProcess`.
    const std::string stale = ".marlowick-partial-0badf00d";
    const std::string otherProcess = ".marlowick-partial-11111111";
    test::writeFile(*root / stale, std::vector<std::uint8_t>(1 << 20, 0xAB));
    test::writeFile(*root / otherProcess, std::vector<std::uint8_t>(1 << 20, 0xCD));
    // While `held` lives, another process holds a lock on this file, as a copy running elsewhere
    // would.
    std::unique_ptr<test::OtherProcessLock> held = test::OtherProcessLock::take(*root / otherProcess);
    ASSERT_TRUE(held) << "no process could lock a file on this mount";

    // A copy of our own, paused at its first progress report with its partial file written to.
    const fs::path live = sources.file("live.iso");
    test::writeFile(live, std::vector<std::uint8_t>(8 << 20, 0x11));
    // `paused` tells the test that the copy has reached its first progress report. `resume`
    // releases it. `pausedOnce` is touched only by the copy thread, so only that first report
    // blocks.
    std::promise<void> paused;
    std::promise<void> resume;
    std::shared_future<void> resumed = resume.get_future().share();
    bool pausedOnce = false;
    std::future<HelperResult> copying = std::async(std::launch::async, [&] {
        return runner.run(
            HelperCommand{HelperCommand::AddImage{drive->disk(), *layout, "live.iso", 8 << 20, live.string(), true}},
            [&](const HelperProgress&) {
                if (pausedOnce) return;
                pausedOnce = true;
                paused.set_value();
                resumed.wait();
            },
            [] { return false; });
    });
    // Up to 120 seconds for the copy to pause.
    ASSERT_EQ(paused.get_future().wait_for(std::chrono::seconds(120)), std::future_status::ready);
    // After removing the two planted names, exactly one partial file must remain: the paused
    // copy's own.
    std::vector<std::string> copyingNow = partialFilesIn(*root);
    std::erase(copyingNow, stale);
    std::erase(copyingNow, otherProcess);
    ASSERT_EQ(copyingNow.size(), 1u);

    // This listing shows no image and removes only `stale`; the paused copy's file and the locked
    // one stay.
    EXPECT_EQ(access.listImages(drive->disk(), *layout, {}), Images::done({}));
    std::vector<std::string> kept{copyingNow[0], otherProcess};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(partialFilesIn(*root), kept);
    // Releasing the copy and waiting for its result; it must finish as a Success.
    resume.set_value();
    const HelperResult copied = copying.get();
    ASSERT_TRUE(std::holds_alternative<HelperResult::AddImage>(copied.value)) << ::testing::PrintToString(copied);
    EXPECT_TRUE(std::holds_alternative<Outcome::Success>(std::get<HelperResult::AddImage>(copied.value).outcome.value))
        << ::testing::PrintToString(copied);

    // A new unheld partial file; the next copy must remove it while the locked one still stays.
    test::writeFile(*root / stale, std::vector<std::uint8_t>(1 << 20, 0xAB));
    const HelperResult after = runner.run(
        HelperCommand{HelperCommand::AddImage{drive->disk(), *layout, "after.iso", 8 << 20, live.string(), true}});
    ASSERT_TRUE(std::holds_alternative<HelperResult::AddImage>(after.value)) << ::testing::PrintToString(after);
    EXPECT_EQ(partialFilesIn(*root), std::vector<std::string>{otherProcess});

    // With the lock released, the listing removes the last partial file and shows both images,
    // ordered by path. `ls` then prints exactly the two names, one per line.
    held.reset();
    EXPECT_EQ(access.listImages(drive->disk(), *layout, {}),
              Images::done({HelperImageEntry("/after.iso", "after.iso", 8 << 20, false),
                            HelperImageEntry("/live.iso", "live.iso", 8 << 20, false)}));
    EXPECT_EQ(test::runCommand("ls -A '" + root->string() + "'").output, "after.iso\nlive.iso\n");

    expectCleanOnceUnmounted(*root);
}

// Picked as the image, none of these is a file: each is refused at once, in words that say
// what it is, before the drive is mounted or a byte of it changes.
TEST_P(MountedImageOnPreparedDrive, RefusesAnImageThatIsNoFileAtOnceWithTheDriveUnchanged) {
    const std::optional<HelperVentoyLayout> layout = prepare("exfat");
    ASSERT_TRUE(layout);
    std::string whyNot;
    const std::shared_ptr<VolumeMountProbe> volumes = probeFor(whyNot);
    if (!volumes) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
    MountedVolumeEngineRunner runner(helper, std::make_shared<SysfsDeviceProbe>(), volumes,
                                     MountedImageCopier(MountedImageCopier::defaultChunkBytes));
    // Each source has a name for the trace, a path, and the `kind` wording the refusal must use.
    const std::vector<test::NotAFileSource> notFiles = test::makeNotAFileSources(sources.path());
    ASSERT_FALSE(notFiles.empty());
    // A hash of the whole drive, compared after all the refusals.
    const std::string before = drive->sha256();
    for (const test::NotAFileSource& source : notFiles) {
        SCOPED_TRACE(source.name);
        const std::string name = source.path.filename().string();
        std::optional<HelperResult> result;
        // `finished` is false if the add has not returned within 10 seconds.
        const bool finished = test::finishesWithin(
            std::chrono::seconds(10),
            [&] {
                result = runner.run(HelperCommand{
                    HelperCommand::AddImage{drive->disk(), *layout, name, 0, source.path.string(), true}});
            },
            notFiles);
        EXPECT_TRUE(finished) << "adding the image waited on it";
        EXPECT_EQ(result, (HelperResult{HelperResult::AddImage{Outcome{Outcome::Invalid{
                              "“" + name + "” is " + source.kind +
                              ", not an image file, so nothing was copied. Pick an image file, such as an .iso, and "
                              "try again."}}}}));
    }
    // No data partition may be mounted after all the refusals.
    EXPECT_EQ(dataRoot(*volumes), std::nullopt) << "the data partition was mounted";
    EXPECT_EQ(drive->sha256(), before) << "the drive changed";
}

// Each test runs twice, once with the udisks probe and once with the mount(8) probe.
INSTANTIATE_TEST_SUITE_P(Probes, MountedImageOnPreparedDrive, ::testing::Values("udisks", "mount"));

}  // namespace
}  // namespace marlowick
