// Tables written by sfdisk and sgdisk, not by our own builders, read back by the detector.

#include <gtest/gtest.h>

#include <algorithm>

#include "Block/MemoryBlockDevice.hpp"
#include "Detect/VentoyDriveDetector.hpp"
#include "Support/TestSupport.hpp"

namespace marlowick {
namespace {

// One detector case: the tool that must be installed, the image size in 512-byte sectors, the
// shell command run against the image, and the status the detector must report for the table that
// command writes.
struct ToolTable {
    const char* name;
    const char* tool;
    std::int64_t sectors;
    std::string command;  // run with the image path appended
    VentoyDriveStatus status;
};
// gtest calls this overload to print a parameter, so failures show the case name rather than the
// raw bytes of the struct.
void PrintTo(const ToolTable& c, std::ostream* os) { *os << c.name; }

// Builds the expected Ventoy status with the first partition at sector 2048 ending just before
// part2Start, and a second partition of 65536 sectors; for example, part2Start 4464 gives a first
// partition of 4464 - 2048 = 2416 sectors, the size the sfdisk script asks for. The core start
// comes from the partition style.
VentoyDriveStatus checkedVentoy(std::int64_t sectors, std::int64_t part2Start, PartitionStyle style) {
    const std::int64_t core = style == PartitionStyle::mbr ? VentoyLayout::mbrCoreStart : VentoyLayout::gptCoreStart;
    const VentoyLayout layout{sectors, 512, 2048, part2Start - 2048, part2Start, 65536, style, core};
    return {VentoyDriveStatus::Ventoy{layout}};
}

// The lines reach the shell inside single quotes, so they must contain no quote; the escaped "\\n"
// in the C++ source becomes a literal backslash-n that printf turns into a newline before sfdisk
// reads the table from standard input.
std::string sfdiskScript(const std::string& lines) { return "printf '" + lines + "' | sfdisk --quiet --no-reread"; }

// In the sgdisk commands, "-n 1:2048:4463" gives 2416 sectors and "-n 2:4464:69999" gives 65536,
// so the second partition ends 35 sectors before the end of the 70035-sector image. The two sgdisk
// cases differ only in partition 1's type code, which alone turns a Ventoy result into
// IncompatibleVentoy.
const ToolTable toolTables[] = {
    {"sfdiskVentoyExfat", "sfdisk", 70001,
     sfdiskScript("label: dos\\nstart=2048, size=2416, type=7, bootable\\nstart=4464, size=65536, type=ef\\n"),
     checkedVentoy(70001, 4464, PartitionStyle::mbr)},
    {"sfdiskVentoyFat32UnalignedWithReserve", "sfdisk", 80001,
     sfdiskScript("label: dos\\nstart=2048, size=10417, type=c\\nstart=12465, size=65536, type=ef\\n"),
     checkedVentoy(80001, 12465, PartitionStyle::mbr)},
    {"sfdiskOrdinaryDrive", "sfdisk", 70001, sfdiskScript("label: dos\\nstart=2048, type=83\\n"),
     {VentoyDriveStatus::NotVentoy{"partition table is not a Ventoy layout"}}},
    {"sgdiskVentoy", "sgdisk", 70035, "sgdisk --clear -a 8 -n 1:2048:4463 -t 1:0700 -n 2:4464:69999 -t 2:ef00",
     checkedVentoy(70035, 4464, PartitionStyle::gpt)},
    {"sgdiskVentoyLinuxData", "sgdisk", 70035,
     "sgdisk --clear -a 8 -n 1:2048:4463 -t 1:8300 -n 2:4464:69999 -t 2:ef00",
     {VentoyDriveStatus::IncompatibleVentoy{
         "Ventoy GPT EFI partition present but the layout differs from the one Marlowick writes "
         "(prepared by another tool/version); in-place update is unsafe"}}},
};

// Empty fixture that only carries the ToolTable parameter.
class VentoyDriveDetectorOnToolTables : public ::testing::TestWithParam<ToolTable> {};

TEST_P(VentoyDriveDetectorOnToolTables, Classifies) {
    const ToolTable& c = GetParam();
    // Runs the case only when the tool named by the case is available.
    MARLOWICK_REQUIRE_TOOL(c.tool);
    test::TempDir dir;
    const auto image = dir.file("drive.img");
    // The image is exactly sectors * 512 bytes, so the size check against the device below holds
    // only if the tool did not grow the file.
    test::createSparseFile(image, c.sectors * 512);
    // The image path is quoted and appended after the command, and stderr is merged so a failing
    // tool's message appears in the assertion output.
    const test::CommandOutput run = test::runCommand(c.command + " '" + image.string() + "' 2>&1");
    ASSERT_EQ(run.exitCode, 0) << run.output;

    // The detector reads an in-memory device of the same geometry, filled byte for byte from the
    // written image.
    MemoryBlockDevice device(c.sectors, 512);
    const std::vector<std::uint8_t> written = test::readFile(image);
    ASSERT_EQ(written.size(), device.bytes().size());
    std::copy(written.begin(), written.end(), device.mutableBytes().begin());
    EXPECT_EQ(VentoyDriveDetector::detect(device), VentoyDetectionResult{VentoyDetectionResult::Detected{c.status}});
}

// CaseName supplies the per-case test names.
INSTANTIATE_TEST_SUITE_P(Detect, VentoyDriveDetectorOnToolTables, ::testing::ValuesIn(toolTables), test::CaseName{});

}  // namespace
}  // namespace marlowick
