/*
 * Checks DataVolumePlan::plan, which turns a request (volume kind, file system, partition style,
 * optional cluster size) and a drive (sector size, sector count) into either a planned cluster
 * size or a refusal sentence. A parameterised table covers a stick, 4 and 8 TiB drives, FAT32
 * limits, plain volumes and a drive whose size is unknown. A root-only test then installs on a 4
 * TiB sparse loop device: leaving the cluster size to the formatter aborts with
 * geometryTooLargeToFormat, while passing the planned size gives a drive that sgdisk and
 * fsck.exfat accept. The PrintTo overloads let gtest print either result readably.
 */
#include "Home/DataVolumePlan.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include "Block/RawDiskBlockDevice.hpp"
#include "Install/VentoyInstallFixture.hpp"
#include "Layout/VentoyLayoutCalculator.hpp"
#include "Support/TestSupport.hpp"

namespace marlowick {
namespace DataVolumePlan {

// For readable failures: found by argument lookup beside the cases.
void PrintTo(const Planned& planned, std::ostream* os) {
    *os << "planned(" << (planned.clusterBytes ? std::to_string(*planned.clusterBytes) : "automatic") << ")";
}
// A refusal prints its sentence in quotes, so a mismatch shows the exact words.
void PrintTo(const Refused& refused, std::ostream* os) { *os << "refused(\"" << refused.sentence << "\")"; }

}  // namespace DataVolumePlan

namespace {

using Plan = DataVolumePlan::Result;
using DataVolumePlan::Planned;
using DataVolumePlan::Refused;
using DataVolumePlan::Volume;

// 31,250,000 × 512 = 16,000,000,000 bytes.
constexpr std::int64_t stickSectors = 31'250'000;      // a 16 GB stick
// 2^33 sectors of 512 bytes is 2^42 bytes, 4 TiB; the next line doubles it to 8 TiB.
constexpr std::int64_t fourTiBSectors = std::int64_t{1} << 33;
constexpr std::int64_t eightTiBSectors = std::int64_t{1} << 34;
// 2,929,687,500 × 512 = 1,500,000,000,000 bytes, 1.5 TB: FAT32 on MBR is still planned here, yet 4
// KB clusters are refused at this size.
constexpr std::int64_t oneAndAHalfTBSectors = 2'929'687'500;

// Fields follow the Request's order; the two between style and cluster size stay 0 and true in
// every case of this file.
DataVolumePlan::Request ventoy(DriveFilesystem filesystem, PartitionStyle style,
                               std::optional<std::int64_t> clusterBytes = std::nullopt) {
    return {Volume::ventoyData, filesystem, style, 0, true, clusterBytes};
}

// A plain volume is always asked for as exFAT; only the style and cluster size vary.
DataVolumePlan::Request plain(PartitionStyle style, std::optional<std::int64_t> clusterBytes = std::nullopt) {
    return {Volume::plainVolume, DriveFilesystem::exfat, style, 0, true, clusterBytes};
}

struct PlanCase {
    const char* name;
    DataVolumePlan::Request request;
    DataVolumePlan::Drive drive;
    Plan expected;
};

class DataVolumePlans : public ::testing::TestWithParam<PlanCase> {};

TEST_P(DataVolumePlans, FollowTheFormatterOnTheRealPartition) {
    const PlanCase& c = GetParam();
    EXPECT_EQ(DataVolumePlan::plan(c.request, c.drive), c.expected);
}

// A Planned with no size leaves the choice to the formatter; the table expects it where the
// request passes through as asked.
const Plan automatic = Planned{std::nullopt};

// Worked figures: the 4 TiB drive with 4096-byte sectors has 2^30 sectors, the same 2^42 bytes,
// and gets the same 262,144-byte clusters as with 512-byte sectors; a chosen size below the
// drive's minimum is refused and one above it is kept; with the size unknown ({0, 0}) the chosen
// 65,536 is kept.
INSTANTIATE_TEST_SUITE_P(
    Drives, DataVolumePlans,
    ::testing::Values(
        // "Automatic" names the size the formatter would choose, where that one fits…
        PlanCase{"stickAutomatic", ventoy(DriveFilesystem::exfat, PartitionStyle::mbr), {512, stickSectors},
                 Planned{32'768}},
        PlanCase{"stickChosen", ventoy(DriveFilesystem::exfat, PartitionStyle::mbr, 4096), {512, stickSectors},
                 Planned{4096}},
        // …and the next that does where the recommended one's FAT would not fit in memory.
        PlanCase{"fourTiBAutomatic", ventoy(DriveFilesystem::exfat, PartitionStyle::gpt), {512, fourTiBSectors},
                 Planned{262'144}},
        PlanCase{"eightTiBAutomatic", ventoy(DriveFilesystem::exfat, PartitionStyle::gpt), {512, eightTiBSectors},
                 Planned{524'288}},
        PlanCase{"fourTiBFourKiBSectorsAutomatic", ventoy(DriveFilesystem::exfat, PartitionStyle::gpt),
                 {4096, fourTiBSectors / 8}, Planned{262'144}},
        PlanCase{"fourTiBChosenTooSmall", ventoy(DriveFilesystem::exfat, PartitionStyle::gpt, 131'072),
                 {512, fourTiBSectors}, Refused{"exFAT needs clusters of at least 256 KB on this drive."}},
        PlanCase{"eightTiBChosenTooSmall", ventoy(DriveFilesystem::exfat, PartitionStyle::gpt, 262'144),
                 {512, eightTiBSectors}, Refused{"exFAT needs clusters of at least 512 KB on this drive."}},
        PlanCase{"fourTiBChosenLarger", ventoy(DriveFilesystem::exfat, PartitionStyle::gpt, 1'048'576),
                 {512, fourTiBSectors}, Planned{1'048'576}},
        PlanCase{"fourTiBMbr", ventoy(DriveFilesystem::exfat, PartitionStyle::mbr), {512, fourTiBSectors},
                 Refused{"MBR can't hold a drive this large; choose GPT."}},
        PlanCase{"fourTiBFat32", ventoy(DriveFilesystem::fat32, PartitionStyle::gpt), {512, fourTiBSectors},
                 Refused{"FAT32 can't hold a drive this large; choose exFAT."}},
        PlanCase{"fat32ClustersTooSmall", ventoy(DriveFilesystem::fat32, PartitionStyle::mbr, 4096),
                 {512, oneAndAHalfTBSectors}, Refused{"FAT32 needs clusters of at least 8 KB on this drive."}},
        PlanCase{"fat32Automatic", ventoy(DriveFilesystem::fat32, PartitionStyle::mbr), {512, oneAndAHalfTBSectors},
                 automatic},
        // Removing Ventoy leaves one volume, which the wipe lays out on 32-bit sector fields
        // whatever the style.
        PlanCase{"plainStickGpt", plain(PartitionStyle::gpt), {512, stickSectors}, Planned{32'768}},
        PlanCase{"plainFourTiB", plain(PartitionStyle::gpt), {512, fourTiBSectors},
                 Refused{"A drive this large can't be returned to plain storage."}},
        // What the helper refuses in its own words, or a drive whose size is not known, is
        // left as asked.
        PlanCase{"tooSmallForVentoy", ventoy(DriveFilesystem::exfat, PartitionStyle::mbr), {512, 1000}, automatic},
        PlanCase{"sizeNotKnown", ventoy(DriveFilesystem::exfat, PartitionStyle::mbr, 65'536), {0, 0},
                 Planned{65'536}}),
    test::CaseName{});

// Prepare with the options a user leaves alone but GPT, on a 4 TiB drive: the size the
// plan names makes an install that the checkers accept, where leaving the choice to the
// formatter is refused before the drive is touched.
TEST(DataVolumePlanOnLoopDevice, AutomaticPreparesAFourTiBDrive) {
    MARLOWICK_REQUIRE_ROOT();
    std::string skip;
    // make fills skip with the reason when it can't build the fixture.
    const auto fixture = test::VentoyFixture::make(skip);
    if (!fixture) MARLOWICK_SKIP(test::CiProvides::yes, skip);
    for (const char* tool : {"sgdisk", "fsck.exfat"}) {
        if (!test::hasTool(tool)) MARLOWICK_SKIP(test::CiProvides::yes, "no " << tool);
    }
    const auto backing = fixture->dir.file("disk.img");
    // 4 TiB in a sparse file, so the image takes room only where the install writes.
    test::createSparseFile(backing, fourTiBSectors * 512);
    auto loop = test::LoopDevice::attach(backing);
    if (!loop) MARLOWICK_SKIP(test::CiProvides::yes, "no loop device free");
    // Opened with the same 512-byte sectors and sector count the plan is computed for below.
    auto opened = RawDiskBlockDevice::open(loop->path(), 512, fourTiBSectors, 1024, BlockAccessMode::readWrite);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<RawDiskBlockDevice>>(opened))
        << render(std::get<BlockError>(opened));
    auto& device = *std::get<std::unique_ptr<RawDiskBlockDevice>>(opened);
    const auto installer = test::defaultInstaller();

    // No cluster size given, so the formatter chooses; the next lines expect that install to
    // abort.
    const VentoyInstallOptions leftOpen(DriveFilesystem::exfat, PartitionStyle::gpt, 0, true);
    const VentoyInstallResult refused =
        installer.install(device, fixture->bootFiles(), fixture->manifest(), 0x0BADF00D, leftOpen, {}, {});
    // get_if yields nullptr unless the install aborted, so a success fails the assertion with the
    // rendered result.
    const auto* aborted = std::get_if<VentoyInstallResult::Aborted>(&refused.value);
    ASSERT_NE(aborted, nullptr) << "the formatter's own choice fits: " << render(refused);
    // Only the presence of geometryTooLargeToFormat in the reason is checked, not its full
    // wording.
    EXPECT_NE(aborted->reason.find("geometryTooLargeToFormat"), std::string::npos) << aborted->reason;

    // The same request and drive as the fourTiBAutomatic case, which the table expects to name
    // 262,144-byte clusters.
    const Plan plan = DataVolumePlan::plan(ventoy(DriveFilesystem::exfat, PartitionStyle::gpt), {512, fourTiBSectors});
    const auto* planned = std::get_if<Planned>(&plan);
    ASSERT_TRUE(planned != nullptr && planned->clusterBytes.has_value()) << ::testing::PrintToString(plan);
    // Differs from leftOpen only by the planned cluster size and the nullopt before it.
    const VentoyInstallOptions options(DriveFilesystem::exfat, PartitionStyle::gpt, 0, true, std::nullopt,
                                       planned->clusterBytes);
    const auto installed = test::completedReport(
        installer.install(device, fixture->bootFiles(), fixture->manifest(), 0x0BADF00D, options, {}, {}));
    EXPECT_TRUE(installed.overallSuccess()) << render(installed);
    // Closed before sgdisk and fsck.exfat read the loop node from outside.
    device.close();

    const auto verified = test::runCommand("sgdisk -v " + loop->path());
    EXPECT_EQ(verified.exitCode, 0) << verified.output;
    EXPECT_NE(verified.output.find("No problems found"), std::string::npos) << verified.output;
    // Recomputes the layout with the same geometry and style the install used, to find where
    // partition 1 lies.
    const VentoyLayout layout = std::get<VentoyLayoutCalculator::Success>(
                                    VentoyLayoutCalculator::calculate(fourTiBSectors, 512, PartitionStyle::gpt, 0, true))
                                    .layout;
    // Sector figures times 512 give byte offset and length, so this second loop device shows
    // fsck.exfat partition 1 alone.
    auto part1 = test::LoopDevice::attach(backing, 512, layout.part1StartSector * 512, layout.part1SectorCount * 512);
    ASSERT_TRUE(part1.has_value()) << "no loop device free for partition 1";
    // -n checks without repairing anything.
    const auto checked = test::runCommand("fsck.exfat -n " + part1->path());
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
}

}  // namespace
}  // namespace marlowick
