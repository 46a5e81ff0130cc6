// The mounted-volume runner: addImage answered in the application through the resolver and
// the copier (a temporary folder stands in for the mounted volume), every other command
// passed to the privileged runner unchanged.
#include <gtest/gtest.h>

#include <cerrno>

#include "Files/MountedDriveFileAccess.hpp"
#include "Files/MountedVolumeEngineRunner.hpp"
#include "Files/NotAFileSources.hpp"
#include "Files/ScriptedVolumeProbe.hpp"
#include "Exfat/ExfatWriteErrorText.hpp"
#include "Block/FakeProbes.hpp"
#include "Support/TestSupport.hpp"

namespace marlowick {
namespace {

namespace fs = std::filesystem;
using Outcome = HelperAddImageOutcome;
using Copy = MountedImageCopyResult;

// Reports one progress record, answers `answer`, and reports the end of a helper it gave
// up on whenever it is given a handler for it.
class RecordingRunner final : public HelperEngineRunner {
public:
    using HelperEngineRunner::run;
    // Overridden beside the inherited overloads so a plain run goes through the same recording
    // path, only with no end handler.
    HelperResult run(const HelperCommand& command, const HelperProgressHandler& onProgress,
                     const HelperCancelCheck& isCancelled) override {
        // An empty end handler is passed, so a plain run never counts as an end report.
        return runReportingEnd(command, onProgress, isCancelled, {}).asResult();
    }
    // Every command is recorded before anything else. Exactly one layout-stage progress record
    // then goes to the caller, so a pass-through test can count forwarded progress. If an end
    // handler was given it is called once, and the scripted answer is returned unchanged.
    HelperRunOutcome runReportingEnd(const HelperCommand& command, const HelperProgressHandler& onProgress,
                                 const HelperCancelCheck&, const HelperEndedHandler& onEnded) override {
        commands.push_back(command);
        onProgress(HelperProgress(HelperProgress::Stage::layout, std::nullopt, std::nullopt));
        if (onEnded) onEnded();
        return answer;
    }
    std::vector<HelperCommand> commands;
    // By default this is a Detected answer, so a command passed through can be compared with it.
    // Tests that need a helper given up on replace it with NotAnswered.
    HelperRunOutcome answer{HelperResult{HelperResult::Detected{HelperDriveStatus{HelperDriveStatus::NotVentoy{"blank"}}}}};
};

// Wraps one add-image outcome case in the AddImage result, so an expectation names only the
// outcome.
HelperResult added(Outcome::Case outcome) { return {HelperResult::AddImage{Outcome{std::move(outcome)}}}; }

class MountedVolumeEngineRunnerTest : public ::testing::Test {
protected:
    // Each test starts with a folder in place of the mounted volume and a 1,000,000-byte source of
    // 0x5A bytes. The scripted probe reports the data partition as already mounted at that folder,
    // so no mount is needed. The folder is mapped to the /dev/sdb1 node.
    void SetUp() override {
        fs::create_directory(volumeRoot);
        test::writeFile(source, std::vector<std::uint8_t>(1000000, 0x5A));
        volumes->beforeMount = {test::dataPartitionInfo(volumeRoot)};
        volumes->nodes[volumeRoot] = "/dev/sdb1";
        // The same two space figures come back in every Success outcome, so the expectations
        // repeat 1 << 30 and 1LL << 32.
        copier.spaceProbe = [](const std::string&) { return std::optional<VolumeSpace>{{1 << 30, 1LL << 32}}; };
        // An empty optional reports no file-size limit, so the copy here never reaches the
        // too-large-for-filesystem path.
        copier.fileSizeLimitProbe = [](const std::string&) { return std::optional<std::int64_t>{}; };
    }
    // A fresh runner is built for each call, but over the shared fakes. Their records (commands,
    // asked, mountsAsked, waits) therefore add up across calls within one test.
    MountedVolumeEngineRunner runner() { return MountedVolumeEngineRunner(privileged, devices, volumes, copier); }
    // Builds the add-image command for the fixture's USB stick, with the display name "image.iso"
    // and a size of 1,000,000. An empty path means the fixture's real source file.
    HelperCommand addImage(std::string style = "mbr", std::string path = {}) {
        return {HelperCommand::AddImage{HelperDiskRef(test::usbStick()), test::sampleWireLayout(std::move(style)),
                                        "image.iso", 1000000, path.empty() ? source.string() : path, true}};
    }

    test::TempDir dir;
    fs::path volumeRoot = dir.file("VENTOY");
    fs::path source = dir.file("image.iso");
    std::shared_ptr<RecordingRunner> privileged = std::make_shared<RecordingRunner>();
    std::shared_ptr<test::FakeDeviceProbe> devices =
        std::make_shared<test::FakeDeviceProbe>(std::vector<DiscoveredDisk>{test::usbStick()});
    std::shared_ptr<test::ScriptedVolumeProbe> volumes = std::make_shared<test::ScriptedVolumeProbe>();
    // The copier works in 65,536-byte pieces. For the 1,000,000-byte source that gives 15 full
    // pieces (983,040 bytes) plus one of 16,960, so 16 pieces in all.
    MountedImageCopier copier{65536};
};

TEST_F(MountedVolumeEngineRunnerTest, AddsAnImageWithCopyAndVerifyProgress) {
    std::vector<HelperProgress> progress;
    const HelperResult result =
        runner().run(addImage(), [&](const HelperProgress& p) { progress.push_back(p); }, [] { return false; });
    EXPECT_EQ(result, added(Outcome::Success{HelperImageEntry("/image.iso", "image.iso", 1000000, false), 1 << 30,
                                             1LL << 32}));
    EXPECT_EQ(test::readFile(volumeRoot / "image.iso"), std::vector<std::uint8_t>(1000000, 0x5A));
    // There are 16 copy records followed by 16 verify records. Index 15 is the last copy record,
    // which reaches the full 1,000,000.
    ASSERT_EQ(progress.size(), 2u * 16);
    EXPECT_EQ(progress.front(), HelperProgress(HelperProgress::Stage::copyImage, 65536, 1000000));
    EXPECT_EQ(progress[15], HelperProgress(HelperProgress::Stage::copyImage, 1000000, 1000000));
    EXPECT_EQ(progress.back(), HelperProgress(HelperProgress::Stage::verifyImage, 1000000, 1000000));
    // The image was added in the application, so the privileged runner was never asked for
    // anything.
    EXPECT_TRUE(privileged->commands.empty());
}

// The uppercase "MBR" is refused even though the path is also bad, which shows the style is
// checked before the source. With the valid "gpt" style, the missing source is what gets reported.
TEST_F(MountedVolumeEngineRunnerTest, ChecksStyleThenSourceBeforeTouchingTheDrive) {
    EXPECT_EQ(runner().run(addImage("MBR", "/nonexistent/x.iso")),
              HelperResult::failed(HelperCommandError::MalformedCommand{"unknown partition style \"MBR\""}));
    EXPECT_EQ(runner().run(addImage("gpt", "/nonexistent/x.iso")),
              HelperResult::failed(HelperCommandError::CouldNotOpenSource{"/nonexistent/x.iso"}));
    // Neither failure asked the device probe or the volume probe anything, so a bad command never
    // reaches the drive.
    EXPECT_TRUE(devices->asked.empty());
    EXPECT_TRUE(volumes->partitionsAsked.empty());
    EXPECT_TRUE(volumes->mountsAsked.empty());
}

// Not worth a mount either: a source that is no file, refused at once in words that say
// what it is (a FIFO would hang an open that waits for its writer).
TEST_F(MountedVolumeEngineRunnerTest, RefusesASourceThatIsNoFileBeforeTouchingTheDrive) {
    const std::vector<test::NotAFileSource> sources = test::makeNotAFileSources(dir.path());
    // An empty list would let the loop pass without checking anything, so at least one kind of
    // non-file source must exist.
    ASSERT_FALSE(sources.empty());
    for (const test::NotAFileSource& source : sources) {
        SCOPED_TRACE(source.name);
        std::optional<HelperResult> result;
        // The call must return within ten seconds, so a source that blocks on open fails the test
        // instead of hanging it.
        EXPECT_TRUE(test::finishesWithin(
            std::chrono::seconds(10), [&] { result = runner().run(addImage("mbr", source.path.string())); }, sources));
        // The message names the command's display name, not the source path, and it says what kind
        // of thing the source is.
        EXPECT_EQ(result, added(Outcome::Invalid{"“image.iso” is " + std::string(source.kind) +
                                                 ", not an image file, so nothing was copied. Pick an image file, "
                                                 "such as an .iso, and try again."}));
    }
    EXPECT_TRUE(devices->asked.empty());
    EXPECT_TRUE(volumes->partitionsAsked.empty());
    // Refusing every kind of non-file source left the volume folder untouched.
    EXPECT_TRUE(fs::is_empty(volumeRoot));
}

TEST_F(MountedVolumeEngineRunnerTest, TurnsRefusalsIntoResults) {
    // A changed serial number makes the fingerprint check fail. That comes back as a command
    // failure, not as an add-image outcome. The next line restores the stick for the cases that
    // follow.
    devices->disks["sdb"].serialNumber = "SWAPPED";
    EXPECT_EQ(runner().run(addImage()),
              HelperResult::failed(HelperCommandError::TargetVerificationFailed{TargetVerification::Verdict{
                  TargetVerification::Verdict::FingerprintMismatch{"sdb", DeviceFingerprint::Field::serialNumber}}}));
    devices->disks["sdb"] = test::usbStick();

    // A data partition formatted as hfsplus is refused as not exFAT.
    volumes->beforeMount = {test::dataPartitionInfo(volumeRoot, "sdb1", "hfsplus")};
    EXPECT_EQ(runner().run(addImage()), added(Outcome::NotExfat{}));

    // An unmounted partition that is not writable is refused as read-only, so no mount is
    // attempted and nothing is written.
    volumes->beforeMount = {test::dataPartitionInfo(std::nullopt)};
    volumes->beforeMount[0].isWritable = false;
    EXPECT_EQ(runner().run(addImage()), added(Outcome::VolumeUnavailable{"readOnly(partitionBSDName: \"sdb1\")"}));
    EXPECT_TRUE(volumes->mountsAsked.empty());
    EXPECT_TRUE(fs::is_empty(volumeRoot));

    // Waited for and never shown: the answer says so by its type, with what was missing.
    const PartitionWaitGaveUp gaveUp{PartitionWaitGaveUp::Missing::partitions, 20'000};
    // The static mapping keeps the give-up record exactly as it was given, so the caller learns
    // what was missing.
    EXPECT_EQ(MountedVolumeEngineRunner::result(
                  MountedVolumeRefusal{MountedVolumeRefusal::DataPartitionNotShown{"sdb", gaveUp}}),
              added(Outcome::PartitionNotShown{gaveUp}));
    // With no partition listed and a probe that can be watched, the runner waits exactly once.
    // Only the missing part is checked, because the real wait produces its own give-up record.
    volumes->beforeMount = {};
    volumes->watchable = true;
    const HelperResult notShown = runner().run(addImage());
    const auto* answer = std::get_if<HelperResult::AddImage>(&notShown.value);
    ASSERT_NE(answer, nullptr) << ::testing::PrintToString(notShown);
    const auto* partitionNotShown = std::get_if<Outcome::PartitionNotShown>(&answer->outcome.value);
    ASSERT_NE(partitionNotShown, nullptr) << ::testing::PrintToString(notShown);
    EXPECT_EQ(partitionNotShown->gaveUp.missing, PartitionWaitGaveUp::Missing::partitions);
    EXPECT_EQ(volumes->waits, 1);
    EXPECT_TRUE(fs::is_empty(volumeRoot));
}

// The images were listed from one drive; by the time an image is added, another stick
// answers to the same name. The runner's own verification refuses it before the copy.
TEST_F(MountedVolumeEngineRunnerTest, RefusesADriveSwappedAfterItsImagesWereListed) {
    // The images are listed through the mounted-drive access first, so the volume has already been
    // seen with the original serial before the stick changes.
    MountedDriveFileAccess access{devices, volumes};
    test::writeFile(volumeRoot / "listed.iso", {1});
    ASSERT_TRUE(access.listImages(HelperDiskRef(test::usbStick()), test::sampleWireLayout(), {}).doneValue());
    devices->disks["sdb"].serialNumber = "ANOTHER";
    EXPECT_EQ(runner().run(addImage()),
              HelperResult::failed(HelperCommandError::TargetVerificationFailed{TargetVerification::Verdict{
                  TargetVerification::Verdict::FingerprintMismatch{"sdb", DeviceFingerprint::Field::serialNumber}}}));
    // The refusal comes before the copy: no new file appears, and the file that was listed earlier
    // stays.
    EXPECT_FALSE(fs::exists(volumeRoot / "image.iso"));
    EXPECT_TRUE(fs::exists(volumeRoot / "listed.iso"));
}

TEST_F(MountedVolumeEngineRunnerTest, ACancelledCopyIsAnAddImageOutcome) {
    // A cancel check that is already true stops the copy. That is reported as the Cancelled
    // add-image outcome, not as a failure, and nothing is left on the volume.
    EXPECT_EQ(runner().run(addImage(), [](const HelperProgress&) {}, [] { return true; }),
              added(Outcome::Cancelled{}));
    EXPECT_TRUE(fs::is_empty(volumeRoot));
}

TEST_F(MountedVolumeEngineRunnerTest, PassesEveryOtherCommandThrough) {
    const HelperCommand detect{HelperCommand::Detect{HelperDiskRef(test::usbStick())}};
    const HelperCommand list{HelperCommand::ListImages{HelperDiskRef(test::usbStick()), test::sampleWireLayout()}};
    int progressCalls = 0;
    // Detect and ListImages both go to the privileged runner. Each returns its scripted answer
    // unchanged.
    for (const HelperCommand& command : {detect, list}) {
        EXPECT_EQ(runner().run(command, [&](const HelperProgress&) { ++progressCalls; }, [] { return false; }),
                  privileged->answer);
    }
    EXPECT_EQ(privileged->commands, (std::vector<HelperCommand>{detect, list}));
    // The fake sends one progress record per command, so 2 shows that the caller's progress
    // handler is forwarded.
    EXPECT_EQ(progressCalls, 2);
    // Commands that are passed through never touch the device or volume probes in the application.
    EXPECT_TRUE(devices->asked.empty());
    EXPECT_TRUE(volumes->partitionsAsked.empty());
}

// A helper the privileged runner gave up on may still hold the drive: its end reaches the
// caller. An add-image's work ends with its answer, so it reports no end.
TEST_F(MountedVolumeEngineRunnerTest, HandsOnTheEndOfAHelperGivenUpOn) {
    // NotAnswered stands for a helper the privileged runner gave up on, and the fake then calls
    // the end handler.
    privileged->answer = HelperRunOutcome::NotAnswered{};
    const HelperCommand detect{HelperCommand::Detect{HelperDiskRef(test::usbStick())}};
    int ends = 0;
    const auto ended = [&] { ++ends; };
    const auto ignored = [](const HelperProgress&) {};
    const auto never = [] { return false; };

    EXPECT_EQ(runner().runReportingEnd(detect, ignored, never, ended), privileged->answer);
    EXPECT_EQ(privileged->commands, std::vector<HelperCommand>{detect});
    EXPECT_EQ(ends, 1);

    // The add-image is answered in the application: the privileged runner gets no new command, and
    // the end count stays at 1.
    EXPECT_EQ(runner().runReportingEnd(addImage(), ignored, never, ended),
              added(Outcome::Success{HelperImageEntry("/image.iso", "image.iso", 1000000, false), 1 << 30, 1LL << 32}));
    EXPECT_EQ(privileged->commands.size(), 1U);
    EXPECT_EQ(ends, 1);
}

TEST(MountedVolumeEngineRunnerResults, MapEveryCopyResult) {
    struct Case {
        const char* name;
        Copy copy;
        HelperResult expected;
    };
    // Each copy result is mapped once. Copied becomes a Success entry at "/" plus the name,
    // carrying both space figures. An unreadable source becomes CouldNotOpenSource with the full
    // source path and its errno text dropped. The user-facing Invalid messages use only the
    // display name. In IoFailed, the first field names the step in WriteFailed, and the rest makes
    // up the device failure, errno included.
    const Case cases[] = {
        {"copied", {Copy::Copied{1000000, 5, 9}},
         added(Outcome::Success{HelperImageEntry("/a.iso", "a.iso", 1000000, false), 5, 9})},
        {"sourceUnreadable", {Copy::SourceUnreadable{"errno 5 (Input/output error)"}},
         HelperResult::failed(HelperCommandError::CouldNotOpenSource{"/home/u/a.iso"})},
        {"sourceNotAFile", {Copy::SourceNotAFile{"a FIFO"}},
         added(Outcome::Invalid{"“a.iso” is a FIFO, not an image file, so nothing was copied. Pick an image file, "
                                "such as an .iso, and try again."})},
        {"rejected", {Copy::Rejected{ExfatWriteError{ExfatWriteError::EmptyName{}}}},
         added(Outcome::Invalid{userMessage(ExfatWriteError{ExfatWriteError::EmptyName{}})})},
        {"notEnoughSpace", {Copy::NotEnoughSpace{10, -1}}, added(Outcome::NotEnoughSpace{10, -1})},
        {"tooLarge", {Copy::TooLargeForFilesystem{4294967296, 4294967295}},
         added(Outcome::Invalid{"That image is larger than 4 GB, and this drive's data partition is FAT32, which "
                                "can't hold files that big. Prepare the drive with exFAT to use it."})},
        {"sourceTooShort", {Copy::SourceTooShort{10, 0}},
         added(Outcome::Invalid{"The image file ended sooner than its size said it would — it may still be "
                                "downloading, or it may be damaged. Nothing was copied."})},
        {"sourceSizeMismatch", {Copy::SourceSizeMismatch{0, 10}},
         added(Outcome::Invalid{"The image file's size changed after you picked it — it may still be downloading. "
                                "Nothing was copied. Pick the image again once it is complete."})},
        // The failed call's errno goes with it: the user's words come from it.
        {"ioFailed", {Copy::IoFailed{"write", "write", "errno 5 (Input/output error)", EIO}},
         added(Outcome::WriteFailed{"write", HelperBlockError(BlockError{BlockError::DeviceFailure{
                                                  "write", "errno 5 (Input/output error)", EIO}})})},
        {"readOnlyVolume", {Copy::IoFailed{"create", "write", "errno 30 (Read-only file system)", EROFS}},
         added(Outcome::WriteFailed{"create", HelperBlockError(BlockError{BlockError::DeviceFailure{
                                                   "write", "errno 30 (Read-only file system)", EROFS}})})},
        {"verificationFailed", {Copy::VerificationFailed{"SHA-256 mismatch"}},
         added(Outcome::VerificationFailed{"SHA-256 mismatch"})},
        {"nameNotStorable", {Copy::NameNotStorable{}},
         added(Outcome::Invalid{"That image's file name contains a character an exFAT drive can't store, such as a "
                                "colon or a question mark. Rename it and try again."})},
        {"alreadyExists", {Copy::AlreadyExists{}},
         added(Outcome::Invalid{"The drive already has a file named “a.iso”. Rename the image, or remove the copy on "
                                "the drive, and try again."})},
        {"cancelled", {Copy::Cancelled{}}, added(Outcome::Cancelled{})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The display name and the source path are passed separately, which is why the expected
        // messages and errors can differ in which one they show.
        EXPECT_EQ(MountedVolumeEngineRunner::result(c.copy, "a.iso", "/home/u/a.iso"), c.expected);
    }
}

}  // namespace
}  // namespace marlowick
