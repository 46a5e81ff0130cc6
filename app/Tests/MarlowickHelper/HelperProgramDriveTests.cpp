// The helper program on a real block device, driven through the application's runner:
// detect, prepare, update, removeVentoy and listImages, each result checked against what
// outside tools and a real exFAT driver find on the drive; and a stop while the boot files
// of prepare or update stall.

#include <gtest/gtest.h>

#include <sys/syscall.h>

#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>

#include "Exfat/ExfatTestVolume.hpp"
#include "HelperEngine/EngineTestSupport.hpp"
#include "HelperProgramSession.hpp"
#include "HelperTestDrive.hpp"
#include "HelperWire/HelperLineCoding.hpp"
#include "HelperWire/HelperWireCodec.hpp"
#include "Install/VentoyInstallFixture.hpp"
#include "StoppableFuseDaemon.hpp"
#include "Support/SparseFileBlockDevice.hpp"

namespace marlowick {
namespace {

// Prefixed to shell commands so that sfdisk and fsck.exfat are found when PATH lacks the sbin
// folders.
const std::string sbin = "PATH=\"$PATH:/usr/sbin:/sbin\" ";

HelperDriveOperationReport reportOf(const HelperResult& result) {
    const auto* operation = std::get_if<HelperResult::DriveOperation>(&result.value);
    // Any other kind of result adds a non-fatal failure that prints it, and the function returns a
    // default report so the caller goes on to its own checks.
    if (operation == nullptr) ADD_FAILURE() << "no drive operation: " << ::testing::PrintToString(result);
    return operation == nullptr ? HelperDriveOperationReport() : operation->report;
}

void writeText(const std::filesystem::path& path, const std::string& text) {
    // Binary mode writes the text exactly as given; an existing file is truncated.
    std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const std::filesystem::path& path) {
    const std::vector<std::uint8_t> bytes = test::readFile(path);
    return {bytes.begin(), bytes.end()};
}

class HelperProgramOnDrive : public test::HelperTestDriveFixture {
protected:
    // Boot files a registry signed with the tests' key vouches for; skips without them.
    bool trustBootFiles() {
        std::string skip;
        // The reason is kept for the caller's MARLOWICK_SKIP. prepare dereferences `trusted`, so
        // tests must call this first and skip when it returns false.
        trusted = test::trustedBootFiles(skip);
        if (!trusted) skipReason = skip;
        return trusted.has_value();
    }

    HelperResult run(HelperCommand::Case command, test::ProgressLog* progress = nullptr) {
        // Without a log, progress goes to a handler that does nothing. The cancel check always
        // answers false, so commands run through this never stop early.
        return runner->run(HelperCommand{std::move(command)},
                           progress != nullptr ? progress->handler() : HelperProgressHandler([](const HelperProgress&) {}),
                           [] { return false; });
    }

    void prepare(const std::string& partitionStyle, test::ProgressLog* progress = nullptr) {
        HelperInstallOptions options;
        options.partitionStyle = partitionStyle;
        // The command takes the trusted boot files and only the partition style set in its
        // options.
        const HelperDriveOperationReport report =
            reportOf(run(HelperCommand::Prepare{drive->disk(), trusted->assets, options, std::nullopt}, progress));
        // ASSERT_TRUE ends only this helper function; callers wrap it in ASSERT_NO_FATAL_FAILURE
        // so that the test stops as well.
        ASSERT_TRUE(report.overallSuccess) << ::testing::PrintToString(report);
    }

    // The drive as detect sees it; fails the test unless it is a Ventoy drive.
    std::optional<HelperDriveStatus::Ventoy> detectVentoy() {
        const HelperResult detected = run(HelperCommand::Detect{drive->disk()});
        const auto* status = std::get_if<HelperResult::Detected>(&detected.value);
        // Either layer can be absent, a result other than Detected or a drive status other than
        // Ventoy, and both cases lead to the same failure.
        const auto* ventoy = status != nullptr ? std::get_if<HelperDriveStatus::Ventoy>(&status->status.value) : nullptr;
        if (ventoy == nullptr) {
            ADD_FAILURE() << "not a Ventoy drive: " << ::testing::PrintToString(detected);
            return std::nullopt;
        }
        return *ventoy;
    }

    std::optional<test::TrustedBootFiles> trusted;
    std::string skipReason;
};

// Through the runner, and as a command without its line feed followed by end of input.
TEST_F(HelperProgramOnDrive, DetectsABlankDriveAsNotVentoy) {
    const HelperCommand detect{HelperCommand::Detect{drive->disk()}};
    const HelperResult detected = runner->run(detect);
    const auto* status = std::get_if<HelperResult::Detected>(&detected.value);
    ASSERT_NE(status, nullptr) << ::testing::PrintToString(detected);
    EXPECT_TRUE(std::holds_alternative<HelperDriveStatus::NotVentoy>(status->status.value))
        << ::testing::PrintToString(detected);

    // The same command is encoded and fed straight to the program, without a line feed and then
    // end of input. The program must exit with 0 and answer with exactly one Result frame equal to
    // the runner's.
    const test::HelperProgramRun unterminated = test::feedHelperProgram(*encodeJson(detect));
    EXPECT_EQ(unterminated.exitStatus, 0);
    EXPECT_EQ(test::framesOf(unterminated.lines), std::vector<HelperWireFrame>{{HelperWireFrame::Result{detected}}});
}

class HelperProgramPrepares : public HelperProgramOnDrive, public ::testing::WithParamInterface<const char*> {};

TEST_P(HelperProgramPrepares, ADriveThatOutsideToolsAccept) {
    if (!trustBootFiles()) MARLOWICK_SKIP(test::CiProvides::yes, skipReason);
    test::ProgressLog progress;
    ASSERT_NO_FATAL_FAILURE(prepare(GetParam(), &progress));
    // The first progress stage that prepare reports must be "layout".
    EXPECT_EQ(progress.stageNames().front(), "layout");

    const auto ventoy = detectVentoy();
    ASSERT_TRUE(ventoy.has_value());
    // Detect must report the registry's version, the style asked for, and the test drive's own
    // sector count.
    EXPECT_EQ(ventoy->installedVersion, test::registryOnlyVersion);
    EXPECT_EQ(ventoy->layout.partitionStyle, GetParam());
    EXPECT_EQ(ventoy->layout.diskSectorCount, test::HelperTestDrive::sectorCount);
    const std::optional<VentoyLayout> layout = ventoy->layout.ventoyLayout();
    ASSERT_TRUE(layout.has_value());

    // sfdisk, sgdisk (GPT), fsck.exfat on partition 1, the boot files byte for byte.
    test::FileBlockDevice onDisk(drive->imagePath(), 512);
    test::expectVentoyDrive(onDisk, *layout, *trusted->fixture, DriveFilesystem::exfat, drive->devicePath(),
                            drive->imagePath());
    // sfdisk --verify must find no error in the partition table.
    const test::CommandOutput verified = test::runCommand(sbin + "sfdisk --verify " + drive->devicePath());
    EXPECT_EQ(verified.exitCode, 0) << verified.output;
}

// Each parameter names its own test, so the cases run as …/mbr and …/gpt.
INSTANTIATE_TEST_SUITE_P(Styles, HelperProgramPrepares, ::testing::Values("mbr", "gpt"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(HelperProgramOnDrive, UpdateKeepsTheFilesOnPartitionOne) {
    if (!trustBootFiles()) MARLOWICK_SKIP(test::CiProvides::yes, skipReason);
    ASSERT_NO_FATAL_FAILURE(prepare("mbr"));
    const auto before = detectVentoy();
    ASSERT_TRUE(before.has_value());
    const VentoyLayout layout = *before->layout.ventoyLayout();
    std::string whyNot;
    {
        const auto mounted = test::MountedDataPartition::mount(*drive, layout, whyNot);
        if (!mounted) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
        writeText(mounted->root() / "keep.txt", "still here after the update\n");
    }

    const HelperDriveOperationReport report =
        reportOf(run(HelperCommand::Update{drive->disk(), trusted->assets}));
    EXPECT_TRUE(report.overallSuccess) << ::testing::PrintToString(report);

    const auto after = detectVentoy();
    ASSERT_TRUE(after.has_value());
    // Update must leave the layout unchanged and report the registry's version.
    EXPECT_EQ(after->layout, before->layout);
    EXPECT_EQ(after->installedVersion, test::registryOnlyVersion);
    // The first mount worked, so a mount that fails now is a test failure rather than a skip.
    const auto mounted = test::MountedDataPartition::mount(*drive, layout, whyNot);
    ASSERT_NE(mounted, nullptr) << whyNot;
    EXPECT_EQ(readText(mounted->root() / "keep.txt"), "still here after the update\n");
}

TEST_F(HelperProgramOnDrive, ListsTheImagesAnExfatDriverPutOnPartitionOne) {
    if (!trustBootFiles()) MARLOWICK_SKIP(test::CiProvides::yes, skipReason);
    ASSERT_NO_FATAL_FAILURE(prepare("mbr"));
    const auto ventoy = detectVentoy();
    ASSERT_TRUE(ventoy.has_value());
    std::string whyNot;
    {
        const auto mounted = test::MountedDataPartition::mount(*drive, *ventoy->layout.ventoyLayout(), whyNot);
        if (!mounted) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
        // Two images of known sizes, one in a subfolder, and one text file, which must not be
        // listed.
        writeText(mounted->root() / "rescue.iso", std::string(6000, 'i'));
        std::filesystem::create_directories(mounted->root() / "linux");
        writeText(mounted->root() / "linux" / "installer.img", std::string(3000, 'm'));
        writeText(mounted->root() / "notes.txt", "not an image\n");
    }

    const HelperResult listed = run(HelperCommand::ListImages{drive->disk(), ventoy->layout});
    const auto* listing = std::get_if<HelperResult::ImageListing>(&listed.value);
    ASSERT_NE(listing, nullptr) << ::testing::PrintToString(listed);
    const auto* success = std::get_if<HelperImageListing::Success>(&listing->listing.value);
    ASSERT_NE(success, nullptr) << ::testing::PrintToString(listed);
    std::vector<std::string> found;
    for (const HelperImageEntry& entry : success->images) {
        found.push_back(entry.path + ":" + std::to_string(entry.sizeBytes));
    }
    // The entries are sorted before comparison so that the order of the listing does not matter.
    std::sort(found.begin(), found.end());
    // Each entry is its path, relative to the volume with '/' between folders, and its byte size.
    EXPECT_EQ(found, (std::vector<std::string>{"linux/installer.img:3000", "rescue.iso:6000"}));
}

TEST_F(HelperProgramOnDrive, RemoveVentoyLeavesOneExfatVolume) {
    if (!trustBootFiles()) MARLOWICK_SKIP(test::CiProvides::yes, skipReason);
    MARLOWICK_REQUIRE_TOOL("fsck.exfat");
    ASSERT_NO_FATAL_FAILURE(prepare("gpt"));

    const HelperDriveOperationReport report =
        reportOf(run(HelperCommand::RemoveVentoy{drive->disk(), HelperRemoveOptions()}));
    EXPECT_TRUE(report.overallSuccess) << ::testing::PrintToString(report);

    const HelperResult detected = run(HelperCommand::Detect{drive->disk()});
    const auto* status = std::get_if<HelperResult::Detected>(&detected.value);
    ASSERT_NE(status, nullptr) << ::testing::PrintToString(detected);
    EXPECT_TRUE(std::holds_alternative<HelperDriveStatus::NotVentoy>(status->status.value))
        << ::testing::PrintToString(detected);

    // sfdisk's JSON dump must show exactly one partition after removal.
    const test::CommandOutput dump = test::runCommand(sbin + "sfdisk -J " + drive->devicePath());
    ASSERT_EQ(dump.exitCode, 0) << dump.output;
    const auto partitions = nlohmann::json::parse(dump.output).at("partitiontable").at("partitions");
    ASSERT_EQ(partitions.size(), 1U) << dump.output;
    const std::int64_t start = partitions[0].at("start");
    const std::int64_t size = partitions[0].at("size");
    const std::filesystem::path volume = drive->folder().file("volume.img");
    // start and size are in 512-byte sectors. That slice of the image is copied out and checked
    // with fsck.exfat -n, which only reports and changes nothing.
    test::copySparseSlice(drive->imagePath(), start * 512, size * 512, volume);
    const test::CommandOutput checked = test::runCommand(sbin + "fsck.exfat -n '" + volume.string() + "'");
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
}

struct StalledBootFilesCase {
    const char* name;
    HelperDriveOperationReport::Kind kind;  // prepare or update
    // true sends the cancel line on the helper's input; false signals the process instead.
    bool cancelLine;                        // else SIGTERM
};

class HelperProgramStalledBootFiles : public HelperProgramOnDrive,
                                      public ::testing::WithParamInterface<StalledBootFilesCase> {};

// The boot files lie in the user's cache folder, here on an exFAT volume served through
// FUSE whose daemon the test stops before the command: the helper's open of the first of
// them waits. A stop then still gets its answer while the files stay stalled, as a run
// cancelled before writing: the drive's volume stays mounted and its bytes as they were.
TEST_P(HelperProgramStalledBootFiles, AnswersAStopBeforeTheDriveIsTouched) {
    const StalledBootFilesCase& c = GetParam();
    if (!trustBootFiles()) MARLOWICK_SKIP(test::CiProvides::yes, skipReason);
    const std::filesystem::path cache = drive->folder().file("cache");
    VentoyAssetSet stalled{trusted->assets.version, {}};
    // The same asset names are pointed at files of the same names in the cache folder, which is
    // the FUSE mount point.
    for (const auto& [asset, path] : trusted->assets.assetSet().files) {
        stalled.files[asset] = cache / path.filename();
    }
    std::string whyNot;
    // The callback fills the 96M volume with copies of the trusted files while the daemon is still
    // running.
    const std::unique_ptr<test::FuseVolume> volume = test::FuseVolume::make(
        drive->folder(), "96M", cache,
        [&](const std::filesystem::path&) {
            for (const auto& [asset, path] : trusted->assets.assetSet().files) {
                std::filesystem::copy_file(path, stalled.files.at(asset));
            }
        },
        whyNot);
    if (!volume) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
    const std::optional<std::string> exfat = test::exfatMountType();
    if (!exfat) MARLOWICK_SKIP(test::CiProvides::yes, "no exFAT to mount with");
    // A second volume, this time on the drive itself and mounted, shows whether the stopped
    // command unmounts anything.
    const std::unique_ptr<test::MountedPartition> userVolume = test::MountedPartition::make(
        *drive, "exfat", *exfat, drive->folder().file("user"),
        [](const std::filesystem::path& root) { writeText(root / "notes.txt", "hi"); }, whyNot);
    if (!userVolume) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
    const std::string before = drive->sha256();
    // The stalled files are paired with the trusted registry, so only their opening can hold the
    // command back.
    const HelperAssetRefSet assets(stalled, trusted->assets.registry);
    const HelperCommand command =
        c.kind == HelperDriveOperationReport::Kind::prepare
            ? HelperCommand{HelperCommand::Prepare{drive->disk(), assets, {}, std::nullopt}}
            : HelperCommand{HelperCommand::Update{drive->disk(), assets}};

    test::StoppableFuseDaemon& daemon = volume->daemon();
    // The daemon is stopped before the command is sent, so any open in the cache folder blocks.
    daemon.stop();
    test::HelperProgramSession session;
    session.send(*encodeJson(command));
    // The stop goes only once the helper waits in a boot file's open, the command read.
    ASSERT_TRUE(test::staysInSyscall(session.processId(), SYS_openat, std::chrono::seconds(60)))
        << "the helper never waited in a boot file's open";
    if (c.cancelLine) {
        session.send(std::string(HelperLineCoding::cancelFrame));
    } else {
        session.signal(SIGTERM);
    }
    // resumeWithin is a watchdog: if the helper has not answered within 60 seconds, the daemon is
    // resumed and the stall ends.
    daemon.resumeWithin(std::chrono::seconds(60));
    std::vector<std::string> lines;
    // Lines are read until the first Result frame or the end of output; progress frames before it
    // are kept.
    for (std::optional<std::string> line = session.nextLine(); line; line = session.nextLine()) {
        lines.push_back(std::move(*line));
        const std::optional<HelperWireFrame> frame = HelperLineCoding::decodeFrame(lines.back());
        if (frame && std::holds_alternative<HelperWireFrame::Result>(frame->value)) break;
    }
    // A resume by the watchdog would mean the answer came only after the files were no longer
    // stalled.
    EXPECT_FALSE(daemon.wasResumedByWatchdog()) << "the helper waited on for its stalled boot files";
    // Looked at while the files are still stalled, and again once the helper has ended.
    EXPECT_TRUE(userVolume->isMounted()) << "the drive's volume was unmounted";
    EXPECT_EQ(drive->sha256(), before) << "the drive was written";
    // Now the daemon runs again, so the helper can end, and the rest of its output is appended.
    daemon.resumeNow();
    int exitStatus = -1;
    for (std::string& line : session.finish(exitStatus)) lines.push_back(std::move(line));
    EXPECT_EQ(exitStatus, 0);
    const HelperDriveOperationReport cancelled = HelperDriveOperationReport::cancelledBeforeStart(c.kind);
    const HelperWireFrame answer{HelperWireFrame::Result{HelperResult{HelperResult::DriveOperation{cancelled}}}};
    // The whole output must be a single Result: a report of the same kind, cancelled before it
    // started.
    EXPECT_EQ(test::framesOf(lines), std::vector<HelperWireFrame>{answer});
    // The drive is checked again after the helper has exited, not just while it was stalled.
    EXPECT_TRUE(userVolume->isMounted());
    EXPECT_EQ(drive->sha256(), before);
}

// Three cases, prepare with the cancel line and with SIGTERM, and update with the cancel line;
// CaseName gives each case's test name.
INSTANTIATE_TEST_SUITE_P(
    Stops, HelperProgramStalledBootFiles,
    ::testing::Values(StalledBootFilesCase{"prepareCancelLine", HelperDriveOperationReport::Kind::prepare, true},
                      StalledBootFilesCase{"prepareSigterm", HelperDriveOperationReport::Kind::prepare, false},
                      StalledBootFilesCase{"updateCancelLine", HelperDriveOperationReport::Kind::update, true}),
    test::CaseName{});

}  // namespace
}  // namespace marlowick
