/*
 * Runs each helper command through the engine over an in-memory sparse drive and checks both the
 * result and how the drive was touched. A recording provider counts every open, with its access
 * mode, and every close, so the tests can prove three things: a refused or cancelled writing
 * command never opens the drive, read-only commands open it only to read, and each successful open
 * is closed exactly once. The refusal and cancellation tables are run for every command. The
 * remaining tests cover detection, image listing, whole-drive formatting and raw image writing,
 * including failed and cancelled writes.
 */
#include "HelperEngine/MarlowickEngineRunner.hpp"

#include <gtest/gtest.h>

#include <random>

#include "Exfat/ExfatTestVolume.hpp"
#include "HelperEngine/EngineTestSupport.hpp"
#include "Support/SparseBlockDevice.hpp"
#include "Support/TestSupport.hpp"

namespace marlowick {
namespace {

using Kind = HelperDriveOperationReport::Kind;
using Error = HelperCommandError;

// 200000 sectors of 512 bytes is 102,400,000 bytes, enough room for the installer fixture's
// partitions.
constexpr std::int64_t ventoyDriveSectors = 200000;

// A sparse drive behind a recording provider, and the engine over it.
struct Drive {
    // The members are built in declaration order, and each one after the medium uses it, so the
    // medium must stay declared first. The default size is 200000 sectors of 512 bytes.
    explicit Drive(std::int64_t sectorCount = ventoyDriveSectors)
        : medium(std::make_shared<test::SparseBlockDevice>(sectorCount, 512)),
          devices(std::make_shared<test::RecordingDeviceProvider>(medium)),
          engine(test::engineWith(devices)),
          disk(test::diskOf(*medium)) {}

    std::shared_ptr<test::SparseBlockDevice> medium;
    std::shared_ptr<test::RecordingDeviceProvider> devices;
    MarlowickEngineRunner engine;
    HelperDiskRef disk;
};

// Gives the report inside a drive-operation result, or null for any other kind of result. The
// pointer lives only as long as the result it points into.
const HelperDriveOperationReport* reportOf(const HelperResult& result) {
    const auto* operation = std::get_if<HelperResult::DriveOperation>(&result.value);
    return operation == nullptr ? nullptr : &operation->report;
}

// Unwraps two levels. The result must be a detection, and its status must be the detected layout.
// Any other shape gives null.
const HelperDriveStatus::Ventoy* ventoyStatusOf(const HelperResult& result) {
    const auto* detected = std::get_if<HelperResult::Detected>(&result.value);
    return detected == nullptr ? nullptr : std::get_if<HelperDriveStatus::Ventoy>(&detected->status.value);
}

// Only the version varies between callers. Every asset path lies under a directory that does not
// exist, so any attempt to read the files fails.
HelperAssetRefSet filesOf(const std::string& version) {
    return HelperAssetRefSet(version, "/nonexistent/boot.img", "/nonexistent/core.img",
                             "/nonexistent/ventoy.disk.img", std::nullopt);
}

// The command is a plain function pointer, so the lambdas in the table below must capture nothing.
struct RefusalCase {
    const char* name;
    HelperCommand (*command)(const HelperDiskRef& disk);
    Error::Case error;
};

class EngineRefusesBeforeOpening : public ::testing::TestWithParam<RefusalCase> {};

// Runs with the default progress and cancel arguments, so each refusal comes from the command's
// own checks.
TEST_P(EngineRefusesBeforeOpening, WithTheErrorOfTheCommand) {
    const RefusalCase& c = GetParam();
    Drive drive;
    const HelperResult result = drive.engine.run(c.command(drive.disk));
    EXPECT_EQ(result, HelperResult::failed(c.error));
    EXPECT_TRUE(drive.devices->opens().empty()) << "a refused command must not open (and so unmount) the drive";
}

INSTANTIATE_TEST_SUITE_P(
    EveryCommand, EngineRefusesBeforeOpening,
    ::testing::Values(
        RefusalCase{"prepareOfAnUntrustedVersion",
                    [](const HelperDiskRef& disk) {
                        // A version with no built-in verified release is refused as an invalid
                        // option.
                        return HelperCommand{HelperCommand::Prepare{disk, filesOf("9.9.9"), {}, std::nullopt}};
                    },
                    Error::InvalidOptions{"Ventoy 9.9.9 is not a verified release"}},
        RefusalCase{"updateOfAnUntrustedVersion",
                    [](const HelperDiskRef& disk) { return HelperCommand{HelperCommand::Update{disk, filesOf("1.1.17 ")}}; },
                    Error::InvalidOptions{"Ventoy 1.1.17  is not a verified release"}},
        RefusalCase{"prepareOfABuiltInVersionWithOtherFiles",
                    [](const HelperDiskRef& disk) {
                        // The version is a built-in one, but the asset files cannot be read. The
                        // refusal therefore names boot.img, which shows the files are checked
                        // before the drive is opened.
                        return HelperCommand{HelperCommand::Prepare{disk, filesOf("1.1.17"), {}, std::nullopt}};
                    },
                    Error::InvalidOptions{"boot.img: could not read the cached asset file"}},
        // The options are mapped before the release is looked at.
        RefusalCase{"prepareWithAnUnknownFilesystem",
                    [](const HelperDiskRef& disk) {
                        // Only the filesystem is changed from the default options.
                        HelperInstallOptions options;
                        // Upper-case "FAT32" is not an accepted raw value. The remove case below
                        // shows that lower-case "fat32" is refused there as well.
                        options.dataFilesystem = "FAT32";
                        return HelperCommand{HelperCommand::Prepare{disk, filesOf("9.9.9"), options, std::nullopt}};
                    },
                    Error::InvalidOptions{R"(unknownRawValue(field: "dataFilesystem", value: "FAT32"))"}},
        RefusalCase{"prepareWithANegativeReserve",
                    [](const HelperDiskRef& disk) {
                        HelperInstallOptions options;
                        // A reserve of -1 bytes is refused with its value in the message.
                        options.reserveBytesAtEnd = -1;
                        return HelperCommand{HelperCommand::Prepare{disk, filesOf("1.1.17"), options, std::nullopt}};
                    },
                    Error::InvalidOptions{"negativeReserveBytes(-1)"}},
        RefusalCase{"prepareWithABlankLabel",
                    [](const HelperDiskRef& disk) {
                        HelperInstallOptions options;
                        // A label made only of whitespace counts as blank.
                        options.volumeLabel = " \n";
                        return HelperCommand{HelperCommand::Prepare{disk, filesOf("1.1.17"), options, std::nullopt}};
                    },
                    Error::InvalidOptions{"blankVolumeLabel"}},
        RefusalCase{"removeVentoyAsFat32",
                    [](const HelperDiskRef& disk) {
                        // The options are filesystem, partition style, label and cluster size, in
                        // that order. Here only the filesystem is refused.
                        return HelperCommand{
                            HelperCommand::RemoveVentoy{disk, HelperRemoveOptions("fat32", "mbr", "DATA", std::nullopt)}};
                    },
                    Error::InvalidOptions{R"(unknownRawValue(field: "filesystem", value: "fat32"))"}},
        RefusalCase{"removeVentoyWithAClusterOfThreeSectors",
                    [](const HelperDiskRef& disk) {
                        // 1536 bytes is three 512-byte sectors, which is not a power of two.
                        return HelperCommand{
                            HelperCommand::RemoveVentoy{disk, HelperRemoveOptions("exfat", "gpt", "DATA", 1536)}};
                    },
                    Error::InvalidOptions{"clusterNotPowerOfTwo(1536)"}},
        RefusalCase{"addImage",
                    [](const HelperDiskRef& disk) {
                        // This command is refused as malformed whatever its arguments, because the
                        // engine never runs it.
                        return HelperCommand{HelperCommand::AddImage{disk, {}, "a.iso", 4096, "/home/u/a.iso", true}};
                    },
                    Error::MalformedCommand{"addImage runs in the app through the mounted volume"}},
        RefusalCase{"listImagesWithAnUpperCaseStyle",
                    [](const HelperDiskRef& disk) {
                        // Only the partition style matters here. It is spelled in upper case,
                        // while the accepted styles are lower case ("mbr", "gpt").
                        HelperVentoyLayout layout(200000, 512, 2048, 131072, 133120, 65536, "GPT", 34);
                        return HelperCommand{HelperCommand::ListImages{disk, layout}};
                    },
                    Error::MalformedCommand{"unknown partition style \"GPT\""}},
        RefusalCase{"writeRawImageOfAMissingFile",
                    [](const HelperDiskRef& disk) {
                        // The path does not exist, so the source cannot be opened.
                        return HelperCommand{HelperCommand::WriteRawImage{disk, "/nonexistent/a.img.xz", true}};
                    },
                    Error::CouldNotOpenSource{"/nonexistent/a.img.xz"}},
        // A device node is no image: copying it would never end.
        RefusalCase{"writeRawImageOfADeviceNode",
                    [](const HelperDiskRef& disk) {
                        // /dev/zero exists, but it is refused as a source.
                        return HelperCommand{HelperCommand::WriteRawImage{disk, "/dev/zero", false}};
                    },
                    Error::CouldNotOpenSource{"/dev/zero"}}),
    test::CaseName{});

// A cancel that arrived before the work (a stop while the run waited its turn, the cancel
// line with the command, SIGTERM): a writing command ends cancelled without opening, and so
// without unmounting, the drive; the read-only ones still run.
struct CancelledBeforeStartCase {
    const char* name;
    HelperCommand (*command)(const HelperDiskRef& disk);
    // When set, the command must end with exactly this result. When none, the test instead expects
    // one read-only open.
    std::optional<HelperResult> result;  // none: the command runs and opens the drive read-only
};

// The report a writing command is expected to return when it is cancelled before it opens
// anything. Only the kind differs between cases.
HelperResult cancelledOperation(Kind kind) {
    return {HelperResult::DriveOperation{HelperDriveOperationReport(kind, false, false, true, {}, std::nullopt,
                                                                    std::nullopt)}};
}

class EngineCancelledBeforeStart : public ::testing::TestWithParam<CancelledBeforeStartCase> {};

TEST_P(EngineCancelledBeforeStart, OpensNothingToWrite) {
    const CancelledBeforeStartCase& c = GetParam();
    Drive drive;
    // The cancel callback answers true from the first question, so cancellation is already
    // requested when the run begins.
    const HelperResult result = drive.engine.run(c.command(drive.disk), {}, [] { return true; });
    if (c.result) {
        EXPECT_EQ(result, *c.result);
        EXPECT_TRUE(drive.devices->opens().empty()) << "a cancelled command opened (and so unmounted) the drive";
    } else {
        // Detection ignores the early cancel and opens the drive exactly once, read-only.
        EXPECT_EQ(drive.devices->opens(), std::vector{BlockAccessMode::readOnly});
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryCommand, EngineCancelledBeforeStart,
    ::testing::Values(
        // The release is not looked at either: an untrusted one is not refused but cancelled.
        CancelledBeforeStartCase{"prepare",
                                 [](const HelperDiskRef& disk) {
                                     return HelperCommand{HelperCommand::Prepare{disk, filesOf("9.9.9"), {}, std::nullopt}};
                                 },
                                 cancelledOperation(Kind::prepare)},
        CancelledBeforeStartCase{"update",
                                 [](const HelperDiskRef& disk) {
                                     return HelperCommand{HelperCommand::Update{disk, filesOf("1.1.17")}};
                                 },
                                 cancelledOperation(Kind::update)},
        CancelledBeforeStartCase{"removeVentoy",
                                 [](const HelperDiskRef& disk) {
                                     return HelperCommand{HelperCommand::RemoveVentoy{
                                         disk, HelperRemoveOptions("exfat", "gpt", "DATA", 4096)}};
                                 },
                                 cancelledOperation(Kind::removeVentoy)},
        CancelledBeforeStartCase{"writeRawImage",
                                 [](const HelperDiskRef& disk) {
                                     // /dev/null is a device node, like /dev/zero, which is
                                     // refused when no cancel is pending. Ending here as cancelled
                                     // shows the cancel is checked before the source.
                                     return HelperCommand{HelperCommand::WriteRawImage{disk, "/dev/null", true}};
                                 },
                                 cancelledOperation(Kind::writeRawImage)},
        CancelledBeforeStartCase{"detectStillReads",
                                 [](const HelperDiskRef& disk) { return HelperCommand{HelperCommand::Detect{disk}}; },
                                 std::nullopt}),
    test::CaseName{});

// Every open is made to fail with the same error. Detect tries a read-only open and remove tries a
// read-write one, so both modes are seen. The default remove options get through the pre-open
// checks, because the open is attempted.
TEST(MarlowickEngineRunner, AFailedOpenIsTheProvidersErrorAndClosesNothing) {
    Drive drive;
    const Error refused{Error::CouldNotOpenDevice{"Marlowick couldn't open this drive."}};
    drive.devices->failOpens(refused);
    EXPECT_EQ(drive.engine.run(HelperCommand{HelperCommand::Detect{drive.disk}}), HelperResult{HelperResult::Failed{refused}});
    EXPECT_EQ(drive.engine.run(HelperCommand{HelperCommand::RemoveVentoy{drive.disk, {}}}),
              HelperResult{HelperResult::Failed{refused}});
    EXPECT_EQ(drive.devices->opens(), (std::vector{BlockAccessMode::readOnly, BlockAccessMode::readWrite}));
    // Nothing opened, so nothing may be closed.
    EXPECT_EQ(drive.devices->closes(), 0);
    EXPECT_TRUE(drive.medium->writes().empty());
}

// A blank sparse drive has no recognisable layout, so detection reports that it is not an
// installed drive.
TEST(MarlowickEngineRunner, DetectReadsABlankDriveReadOnlyAndClosesIt) {
    Drive drive;
    const HelperResult result = drive.engine.run(HelperCommand{HelperCommand::Detect{drive.disk}});
    const auto* detected = std::get_if<HelperResult::Detected>(&result.value);
    ASSERT_NE(detected, nullptr) << ::testing::PrintToString(result);
    EXPECT_TRUE(std::holds_alternative<HelperDriveStatus::NotVentoy>(detected->status.value));
    EXPECT_EQ(drive.devices->opens(), std::vector{BlockAccessMode::readOnly});
    EXPECT_EQ(drive.devices->closes(), 1);
}

TEST(MarlowickEngineRunner, DetectCarriesAReadFailureOverCaseByCase) {
    Drive drive;
    const BlockError error{BlockError::DeviceFailure{"read", "read /dev/sdx: errno 5 (Input/output error)"}};
    // Reads of sector 0, the first one detection needs, fail with a device error.
    drive.medium->failReadsOf(0, error);
    // The block error is carried over unchanged, wrapped as a helper error, rather than being
    // flattened to a generic failure.
    EXPECT_EQ(drive.engine.run(HelperCommand{HelperCommand::Detect{drive.disk}}),
              HelperResult{HelperResult::DetectReadFailed{HelperBlockError(error)}});
    // The drive is still closed after the failed read.
    EXPECT_EQ(drive.devices->closes(), 1);
}

// "wiped" installs with exFAT and then zeroes the first sector of partition one, so neither
// filesystem can be recognised there.
enum class DataPartition { exfat, fat32, wiped };

struct DetectCase {
    const char* name;
    DataPartition data;
    // None when no usage is expected.
    std::optional<std::string> usageFilesystem;
};

class EngineDetectsAVentoyDrive : public ::testing::TestWithParam<DetectCase> {};

// The drive is made by the installer itself, so no trusted release is needed here.
TEST_P(EngineDetectsAVentoyDrive, WithItsVersionAndTheUsageOfPartitionOne) {
    const DetectCase& c = GetParam();
    std::string skip;
    // The fixture may be unavailable, in which case it fills skip with the reason.
    const auto fixture = test::VentoyFixture::make(skip);
    if (!fixture) MARLOWICK_SKIP(test::CiProvides::yes, skip);
    Drive drive;
    // The wiped case uses exFAT, because only fat32 selects FAT32 here.
    const VentoyInstallOptions options(c.data == DataPartition::fat32 ? DriveFilesystem::fat32 : DriveFilesystem::exfat);
    // The installer writes straight to the medium, not through the provider. Detect's read-only
    // open is therefore the only open recorded.
    const auto installed = test::completedReport(test::defaultInstaller().install(
        *drive.medium, fixture->bootFiles(), fixture->manifest(), 0x1234ABCD, options, {}, {}));
    ASSERT_TRUE(installed.overallSuccess());
    // Zeroing partition one's first sector removes its filesystem but leaves the partition table.
    // The layout is still found, and only the usage disappears.
    if (c.data == DataPartition::wiped) drive.medium->sector(installed.part1StartSector) = std::vector<std::uint8_t>(512, 0);

    const HelperResult result = drive.engine.run(HelperCommand{HelperCommand::Detect{drive.disk}});
    const auto* ventoy = ventoyStatusOf(result);
    ASSERT_NE(ventoy, nullptr) << ::testing::PrintToString(result);
    EXPECT_EQ(ventoy->layout.part1StartSector, installed.part1StartSector);
    // The partition style is reported in lower case.
    EXPECT_EQ(ventoy->layout.partitionStyle, "mbr");
    EXPECT_EQ(ventoy->installedVersion, test::fixtureVersion);
    // Compares the optional filesystem, so a missing usage must match an expected none.
    EXPECT_EQ(ventoy->usage ? ventoy->usage->filesystem : std::nullopt, c.usageFilesystem);
    if (ventoy->usage) {
        // A fresh volume is nearly empty and no larger than its partition.
        EXPECT_LE(ventoy->usage->totalBytes, installed.part1SectorCount * 512);
        // Integer arithmetic. For example, with 100,000,000 total bytes, free space must exceed
        // 90,000,000.
        EXPECT_GT(ventoy->usage->freeBytes, ventoy->usage->totalBytes * 9 / 10);
        EXPECT_LE(ventoy->usage->freeBytes, ventoy->usage->totalBytes);
    }
    EXPECT_EQ(drive.devices->opens(), std::vector{BlockAccessMode::readOnly});
    EXPECT_EQ(drive.devices->closes(), 1);
}

INSTANTIATE_TEST_SUITE_P(DataPartitions, EngineDetectsAVentoyDrive,
                         ::testing::Values(DetectCase{"exfat", DataPartition::exfat, "exfat"},
                                           DetectCase{"fat32FallsBack", DataPartition::fat32, "fat32"},
                                           DetectCase{"neitherGivesNoUsage", DataPartition::wiped, std::nullopt}),
                         test::CaseName{});

TEST(MarlowickEngineRunner, ListImagesGivesTheBootableImagesOfPartitionOne) {
    // The hand-built volume is formatted with this tool, so the test is skipped without it.
    MARLOWICK_REQUIRE_TOOL("mkfs.exfat");
    const test::TempDir dir;
    test::HandBuiltVolume volume(dir);
    ASSERT_TRUE(volume.isValid());
    volume.add(volume.root(), test::fileSet(u"a.iso", 4096));
    volume.add(volume.root(), test::fileSet(u"notes.txt", 10));
    // notes.txt is left out of the listing, while the upper-case B.IMG is listed. The image
    // extensions are therefore matched without regard to case.
    volume.add(volume.root(), test::fileSet(u"B.IMG", 512));
    const auto medium = std::make_shared<MemoryBlockDevice>(volume.device());
    const auto devices = std::make_shared<test::RecordingDeviceProvider>(medium);
    MarlowickEngineRunner engine = test::engineWith(devices);
    // Partition one is placed where the hand-built volume starts and runs to the end of the
    // device, so the listing reads that volume.
    const HelperVentoyLayout layout(medium->sectorCount(), 512, test::HandBuiltVolume::deviceStartSector,
                                    medium->sectorCount() - test::HandBuiltVolume::deviceStartSector, 0, 0, "mbr", 1);

    const HelperResult result = engine.run(HelperCommand{HelperCommand::ListImages{test::diskOf(*medium), layout}});
    // The expected entries appear in the order the files were added.
    const HelperImageListing expected(HelperImageListing::Success{
        {HelperImageEntry("a.iso", "a.iso", 4096, false), HelperImageEntry("B.IMG", "B.IMG", 512, false)}});
    EXPECT_EQ(result, HelperResult{HelperResult::ImageListing{expected}});
    EXPECT_EQ(devices->opens(), std::vector{BlockAccessMode::readOnly});
    EXPECT_EQ(devices->closes(), 1);
}

TEST(MarlowickEngineRunner, RemoveVentoyFormatsTheWholeDriveWithWireStages) {
    Drive drive;
    test::ProgressLog progress;
    const HelperResult result = drive.engine.run(
        HelperCommand{HelperCommand::RemoveVentoy{drive.disk, HelperRemoveOptions("exfat", "gpt", "DATA", 4096)}},
        progress.handler(), [] { return false; });
    const auto* report = reportOf(result);
    ASSERT_NE(report, nullptr) << ::testing::PrintToString(result);
    EXPECT_EQ(report->kind, Kind::removeVentoy);
    EXPECT_TRUE(report->completed);
    EXPECT_TRUE(report->overallSuccess) << ::testing::PrintToString(result);
    // The stage names must appear in exactly this order.
    EXPECT_EQ(progress.stageNames(), (std::vector<std::string>{"layout", "scrubReserved", "writeMbr", "verifyMbr",
                                                               "format", "verifyFormat", "flush"}));
    EXPECT_EQ(drive.devices->opens(), std::vector{BlockAccessMode::readWrite});
    EXPECT_EQ(drive.devices->closes(), 1);
}

// The fixed seed 7 makes the bytes identical on every run. Each byte is the low eight bits of one
// generator output.
std::vector<std::uint8_t> noise(std::size_t size) {
    std::mt19937 random(7);
    std::vector<std::uint8_t> bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return bytes;
}

// A 1 MiB image, gzip-compressed by the gzip tool, written by name.
struct GzipImage {
    test::TempDir dir;
    std::vector<std::uint8_t> bytes = noise(1024 * 1024);
    std::filesystem::path path = dir.file("disk.img.gz");

    [[nodiscard]] bool make() {
        test::writeFile(dir.file("disk.img"), bytes);
        // The path is single-quoted for the shell. Only a zero exit code counts as success.
        return test::runCommand("gzip '" + dir.file("disk.img").string() + "'").exitCode == 0;
    }
};

TEST(MarlowickEngineRunner, WriteRawImageDecompressesByNameWritesAndVerifies) {
    MARLOWICK_REQUIRE_TOOL("gzip");
    GzipImage image;
    ASSERT_TRUE(image.make());
    // 4096 sectors of 512 bytes is 2 MiB, which leaves room for the 1 MiB image.
    Drive drive(4096);
    test::ProgressLog progress;
    const HelperResult result =
        drive.engine.run(HelperCommand{HelperCommand::WriteRawImage{drive.disk, image.path.string(), true}},
                         progress.handler(), [] { return false; });
    const auto* report = reportOf(result);
    ASSERT_NE(report, nullptr) << ::testing::PrintToString(result);
    EXPECT_EQ(report->kind, Kind::writeRawImage);
    EXPECT_TRUE(report->overallSuccess) << ::testing::PrintToString(result);
    EXPECT_TRUE(report->rawWriteVerification.has_value());
    // The image is flushed before it is verified, so the verification reads back what reached the
    // drive.
    EXPECT_EQ(progress.stageNames(), (std::vector<std::string>{"writeRawImage", "flush", "verifyRawImage"}));
    const HelperProgress& last = progress.records.back();
    // The last progress record counts 1,048,576 bytes, the decompressed size, not the compressed
    // one.
    EXPECT_EQ(last.currentBytes, std::int64_t{1024 * 1024});
    // 2048 sectors of 512 bytes is 1 MiB. Matching the original bytes proves the image was
    // decompressed before it was written.
    EXPECT_EQ(test::readAll(*drive.medium, 0, 2048), image.bytes);
    EXPECT_EQ(drive.devices->opens(), std::vector{BlockAccessMode::readWrite});
    EXPECT_EQ(drive.devices->closes(), 1);
}

struct BrokenWriteCase {
    const char* name;
    bool cancelled;
    bool failWrites;
};

class EngineClosesAfterABrokenWrite : public ::testing::TestWithParam<BrokenWriteCase> {};

TEST_P(EngineClosesAfterABrokenWrite, AndReportsTheRunInsteadOfFailing) {
    const BrokenWriteCase& c = GetParam();
    MARLOWICK_REQUIRE_TOOL("gzip");
    GzipImage image;
    ASSERT_TRUE(image.make());
    Drive drive(4096);
    // Every write from sector 0 onward fails with a device error.
    if (c.failWrites) drive.medium->failWritesFrom(0, BlockError{BlockError::DeviceFailure{"write", "gone"}});
    bool wrote = false;
    const HelperResult result =
        drive.engine.run(HelperCommand{HelperCommand::WriteRawImage{drive.disk, image.path.string(), true}},
                         // A cancel asked for once a chunk is written: one asked before stops
                         // the run before anything is written, and ends as cancelled before writing.
                         [&](const HelperProgress&) { wrote = true; }, [&] { return c.cancelled && wrote; });
    const auto* report = reportOf(result);
    ASSERT_NE(report, nullptr) << ::testing::PrintToString(result);
    // The run still counts as completed and returns a report rather than a failure. Success is
    // false, and the cancel flag follows the case.
    EXPECT_TRUE(report->completed);
    EXPECT_FALSE(report->overallSuccess);
    EXPECT_EQ(report->wasCancelled, c.cancelled);
    // The drive is closed exactly once, whether the run broke by cancel or by failed writes.
    EXPECT_EQ(drive.devices->closes(), 1);
}

INSTANTIATE_TEST_SUITE_P(RawWrite, EngineClosesAfterABrokenWrite,
                         ::testing::Values(BrokenWriteCase{"cancelled", true, false},
                                           BrokenWriteCase{"writesFail", false, true}),
                         test::CaseName{});

}  // namespace
}  // namespace marlowick
