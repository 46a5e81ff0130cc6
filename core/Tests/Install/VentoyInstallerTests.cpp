/*
 * Installs and updates on sparse image files and compares the result with a separately computed
 * layout, with outside tools, and with the code's own readers. StageLog records the order of
 * progress stages, and hashRange fingerprints partition 1 so an update can be shown to leave it
 * alone. The cases vary partition style, filesystem, alignment, reserve, sector count, cluster
 * size and label, and one test checks that an MBR install removes an earlier GPT. A drive without
 * the Ventoy layout must make update abort before any write.
 */
#include "Install/VentoyInstaller.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>

#include "Bytes/Sha256.hpp"
#include "Install/VentoyInstallFixture.hpp"
#include "Layout/VentoyLayoutCalculator.hpp"
#include "Support/SparseFileBlockDevice.hpp"
#include "Support/TestSupport.hpp"

namespace marlowick {
namespace {

constexpr std::int32_t signature = 0x1234ABCD;

struct InstallCase {
    const char* name;
    PartitionStyle style;
    DriveFilesystem filesystem;
    bool alignTo4K;
    std::int64_t reserveBytes;
    std::int64_t sectorCount;
    std::optional<std::int64_t> clusterBytes;
    std::optional<std::string> label;
};
void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.name; }

// Sector size is fixed at 512 and the reserve converted to sectors, so 4194304 bytes becomes 8192.
// std::get throws if the calculator refuses the case's geometry.
VentoyLayout expectedLayout(const InstallCase& c) {
    const auto result = VentoyLayoutCalculator::calculate(c.sectorCount, 512, c.style, c.reserveBytes / 512, c.alignTo4K);
    return std::get<VentoyLayoutCalculator::Success>(result).layout;
}

// The stages in the order they were first reported, repeats folded.
struct StageLog {
    std::vector<InstallStage> stages;
    // The handler captures `this`, so the StageLog must outlive the install call that uses it.
    InstallProgressHandler handler() {
        return [this](InstallStage stage, const std::optional<ByteProgress>&) {
            if (stages.empty() || stages.back() != stage) stages.push_back(stage);
        };
    }
};

// Hashes in pieces of up to 8192 sectors so no range is read at once. For 20000 sectors the pieces
// are 8192, 8192 and 3616.
std::string hashRange(BlockDevice& device, std::int64_t start, std::int64_t count) {
    Sha256::Hasher hasher;
    for (std::int64_t at = start; at < start + count; at += 8192) {
        hasher.update(test::readAll(device, at, std::min<std::int64_t>(8192, start + count - at)));
    }
    return hasher.finalHex();
}

class VentoyInstallerInstalls : public ::testing::TestWithParam<InstallCase> {};

TEST_P(VentoyInstallerInstalls, TheLayoutEveryCheckerAndOurReadersAgreeOn) {
    const InstallCase& c = GetParam();
    std::string skip;
    const auto fixture = test::VentoyFixture::make(skip);
    if (!fixture) MARLOWICK_SKIP(test::CiProvides::yes, skip);
    // Odd sector counts such as 300001 give the disk an end that is not aligned.
    const auto device = test::SparseFileBlockDevice::create(fixture->dir.file("disk.img"), 512, c.sectorCount);
    const VentoyInstallOptions options(c.filesystem, c.style, c.reserveBytes, c.alignTo4K, std::nullopt, c.clusterBytes,
                                       c.label);
    StageLog log;
    const auto report = test::completedReport(test::defaultInstaller().install(
        *device, fixture->bootFiles(), fixture->manifest(), signature, options, log.handler(), [] { return false; }));

    const VentoyLayout layout = expectedLayout(c);
    EXPECT_TRUE(report.overallSuccess()) << render(report);
    EXPECT_EQ(report.notes, std::vector<std::string>{});
    EXPECT_EQ(report.part1StartSector, layout.part1StartSector);
    EXPECT_EQ(report.part1SectorCount, layout.part1SectorCount);
    EXPECT_EQ(report.part2StartSector, layout.part2StartSector);
    // With no label given, the report must show the installer's default "MARLOWICK".
    EXPECT_EQ(report.volumeLabel, c.label.value_or("MARLOWICK"));
    EXPECT_EQ(report.diskSignature, signature);
    EXPECT_TRUE(report.formatPerformed);
    if (c.clusterBytes) {
        EXPECT_EQ(report.clusterSizeBytes, c.clusterBytes);
    }
    // value_or(0) makes a missing cluster count fail instead of passing.
    EXPECT_GT(report.clusterCount.value_or(0), 0);
    // A full install must go through every stage once, in this order, with formatPart1 between
    // verifying core.img and writing ventoy.disk.img.
    EXPECT_EQ(log.stages, (std::vector<InstallStage>{InstallStage::layout, InstallStage::writeCore,
                                                     InstallStage::verifyCore, InstallStage::formatPart1,
                                                     InstallStage::writeVentoyDisk, InstallStage::verifyVentoyDisk,
                                                     InstallStage::writeMbr, InstallStage::flush,
                                                     InstallStage::verifyMbr}));
    // The image file serves as both the table source for sfdisk and sgdisk and the backing file
    // fsck copies from.
    test::expectVentoyDrive(*device, layout, *fixture, c.filesystem, device->path(), device->path());
}

// The Unicode label has 11 characters; the 12-unit label in the refusal tests is rejected.
INSTANTIATE_TEST_SUITE_P(
    SparseImage, VentoyInstallerInstalls,
    ::testing::Values(
        InstallCase{"mbrExfatAligned", PartitionStyle::mbr, DriveFilesystem::exfat, true, 0, 300000, {}, {}},
        InstallCase{"mbrFat32UnalignedWithReserve", PartitionStyle::mbr, DriveFilesystem::fat32, false, 1048576,
                    300001, {}, "DATA"},
        InstallCase{"mbrExfatClusterAndUnicodeLabel", PartitionStyle::mbr, DriveFilesystem::exfat, true, 0, 280003,
                    4096, "Dätä Ünïcod"},
        InstallCase{"gptExfatAlignedWithReserve", PartitionStyle::gpt, DriveFilesystem::exfat, true, 4194304, 300007,
                    {}, "Stick"},
        InstallCase{"gptFat32Unaligned", PartitionStyle::gpt, DriveFilesystem::fat32, false, 0, 300003, {}, {}}),
    test::CaseName{});

// A drive that held a GPT keeps its backup at the very end, here inside the reserve an
// MBR install leaves unpartitioned; only the new MBR may remain visible.
TEST(VentoyInstaller, AnMbrInstallOverAGptDriveLeavesOnlyTheMbr) {
    MARLOWICK_REQUIRE_TOOL("wipefs");
    std::string skip;
    const auto fixture = test::VentoyFixture::make(skip);
    if (!fixture) MARLOWICK_SKIP(test::CiProvides::yes, skip);
    const auto device = test::SparseFileBlockDevice::create(fixture->dir.file("disk.img"), 512, 200000);
    const auto installer = test::defaultInstaller();
    const auto run = [&](PartitionStyle style) {
        const VentoyInstallOptions options(DriveFilesystem::exfat, style, 1048576);
        return test::completedReport(
            installer.install(*device, fixture->bootFiles(), fixture->manifest(), signature, options, {}, {}));
    };
    ASSERT_TRUE(run(PartitionStyle::gpt).overallSuccess());
    // Checks that the first install really left a GPT signature for the second install to deal
    // with.
    ASSERT_NE(test::runCommand("wipefs --noheadings --output TYPE '" + device->path().string() + "'").output.find("gpt"),
              std::string::npos);
    ASSERT_TRUE(run(PartitionStyle::mbr).overallSuccess());
    const auto listed = test::runCommand("wipefs --noheadings --output TYPE '" + device->path().string() + "'");
    EXPECT_EQ(listed.output, "dos\n");
    // The last 33 sectors hold the backup GPT header and 32 sectors of entries; all zeros shows
    // the backup copy is gone.
    EXPECT_EQ(test::readAll(*device, device->sectorCount() - 33, 33), std::vector<std::uint8_t>(33 * 512, 0));
}

struct UpdateCase {
    const char* name;
    PartitionStyle style;
    DriveFilesystem filesystem;
    std::int64_t reserveBytes;
};
void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }

class VentoyInstallerUpdates : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(VentoyInstallerUpdates, RestoresTheBootPartsAndKeepsPartitionOne) {
    const UpdateCase& c = GetParam();
    std::string skip;
    const auto fixture = test::VentoyFixture::make(skip);
    if (!fixture) MARLOWICK_SKIP(test::CiProvides::yes, skip);
    const auto device = test::SparseFileBlockDevice::create(fixture->dir.file("disk.img"), 512, 300000);
    const auto installer = test::defaultInstaller();
    // A named label lets the GPT case check that the partition name survives the update.
    const VentoyInstallOptions options(c.filesystem, c.style, c.reserveBytes, true, std::nullopt, std::nullopt, "Keep Me");
    ASSERT_TRUE(test::completedReport(installer.install(*device, fixture->bootFiles(), fixture->manifest(), signature,
                                                        options, {}, {}))
                    .overallSuccess());
    // Rebuilds the same layout the install used: 4K-aligned, 300000 sectors, same reserve.
    const VentoyLayout layout = expectedLayout({c.name, c.style, c.filesystem, true, c.reserveBytes, 300000, {}, {}});
    // Files written to partition 1 since, and a damaged core.img and EFI partition.
    ASSERT_TRUE(std::holds_alternative<BlockWriteSuccess>(
        device->writeSectors(layout.part1StartSector + 20000, std::vector<std::uint8_t>(64 * 512, 0x5A))));
    // 16 sectors of 0xEE over the start of core.img and of partition 2 are the damage the update
    // must repair.
    ASSERT_TRUE(std::holds_alternative<BlockWriteSuccess>(
        device->writeSectors(layout.coreStartSector, std::vector<std::uint8_t>(16 * 512, 0xEE))));
    ASSERT_TRUE(std::holds_alternative<BlockWriteSuccess>(
        device->writeSectors(layout.part2StartSector, std::vector<std::uint8_t>(16 * 512, 0xEE))));
    const std::vector<std::uint8_t> sector0 = test::readAll(*device, 0, 1);
    // Taken after the user-file write, so the update's result is compared with the drive as the
    // user left it.
    const std::string part1Before = hashRange(*device, layout.part1StartSector, layout.part1SectorCount);

    StageLog log;
    const auto report = test::completedReport(
        installer.update(*device, fixture->bootFiles(), fixture->manifest(), log.handler(), [] { return false; }));
    EXPECT_TRUE(report.overallSuccess()) << render(report);
    // An update never formats: formatOk stays unset, and the stages below skip formatPart1.
    EXPECT_FALSE(report.formatPerformed);
    EXPECT_EQ(report.formatOk, std::nullopt);
    EXPECT_EQ(report.volumeLabel, "(unchanged)");
    EXPECT_EQ(log.stages, (std::vector<InstallStage>{InstallStage::layout, InstallStage::writeCore,
                                                     InstallStage::verifyCore, InstallStage::writeVentoyDisk,
                                                     InstallStage::verifyVentoyDisk, InstallStage::writeMbr,
                                                     InstallStage::flush, InstallStage::verifyMbr}));
    EXPECT_EQ(hashRange(*device, layout.part1StartSector, layout.part1SectorCount), part1Before);
    const std::vector<std::uint8_t> after = test::readAll(*device, 0, 1);
    if (c.style == PartitionStyle::mbr) {
        // The disk signature and partition 1's type stay.
        EXPECT_EQ(report.diskSignature, signature);
        // Bytes 440 to 443 of an MBR hold the disk signature.
        EXPECT_TRUE(std::equal(after.begin() + 440, after.begin() + 444, sector0.begin() + 440));
        // The first partition entry starts at byte 446, and its type byte is at offset 4 within
        // it.
        EXPECT_EQ(after[446 + 4], sector0[446 + 4]);
    } else {
        // The name the drive gave partition 1 stays; no placeholder text lands on the disk.
        const auto dump = test::runCommand("sfdisk -d '" + device->path().string() + "'");
        EXPECT_NE(dump.output.find("name=\"Keep Me\""), std::string::npos) << dump.output;
        // "(unchanged)" is what the report shows for the label; it must not be written as a
        // partition name.
        EXPECT_EQ(dump.output.find("(unchanged)"), std::string::npos) << dump.output;
    }
    test::expectVentoyDrive(*device, layout, *fixture, c.filesystem, device->path(), device->path());
}

// A 2097152-byte reserve is 4096 sectors of 512 bytes.
INSTANTIATE_TEST_SUITE_P(SparseImage, VentoyInstallerUpdates,
                         ::testing::Values(UpdateCase{"mbrFat32", PartitionStyle::mbr, DriveFilesystem::fat32, 0},
                                           UpdateCase{"gptExfatWithReserve", PartitionStyle::gpt,
                                                      DriveFilesystem::exfat, 2097152}),
                         test::CaseName{});

TEST(VentoyInstaller, UpdateRefusesADriveWithoutTheVentoyLayoutAndWritesNothing) {
    std::string skip;
    const auto fixture = test::VentoyFixture::make(skip);
    if (!fixture) MARLOWICK_SKIP(test::CiProvides::yes, skip);
    const auto device = test::SparseFileBlockDevice::create(fixture->dir.file("disk.img"), 512, 200000);
    const auto result = test::defaultInstaller().update(*device, fixture->bootFiles(), fixture->manifest(), {}, {});
    const auto* aborted = std::get_if<VentoyInstallResult::Aborted>(&result.value);
    ASSERT_TRUE(aborted) << render(result);
    EXPECT_EQ(aborted->reason.rfind("non-destructive update needs an existing Ventoy layout; drive is not Ventoy (", 0),
              0U)
        << aborted->reason;
    // The file keeps its size of 200000 × 512 = 102,400,000 bytes, so nothing was written past the
    // end.
    EXPECT_EQ(std::filesystem::file_size(device->path()), 200000U * 512);
    // The first 2048 sectors stay zero, so no table or boot code was written before the refusal.
    EXPECT_EQ(test::readAll(*device, 0, 2048), std::vector<std::uint8_t>(2048 * 512, 0));
}

}  // namespace
}  // namespace marlowick
