// The Ventoy tables written through RawDiskBlockDevice onto a loop device over a sparse
// 32 GB file, read back by our verifier and judged by sfdisk and sgdisk on the device.

#include <gtest/gtest.h>

#include <numeric>

#include "Block/RawDiskBlockDevice.hpp"
#include "Install/VentoyPartitionTable.hpp"
#include "Layout/VentoyLayoutCalculator.hpp"
#include "Support/CheckerRun.hpp"
#include "Support/TestSupport.hpp"

namespace marlowick {
namespace {

// Becomes the MBR disk signature, which sfdisk prints back as label-id 0x12345678 in the expected
// dump.
constexpr std::int32_t signature = 0x1234'5678;
// 62521344 sectors of 512 bytes. The same bytes make 7815168 sectors of 4096, and the partition
// counts below follow from these totals.
constexpr std::int64_t diskBytes = std::int64_t{62521344} * 512;

// 440 bytes, the boot-code area ahead of the MBR's disk signature. They are filled 0, 1, … 255, 0,
// … 183 as the uint8_t counter wraps.
std::vector<std::uint8_t> bootCode() {
    std::vector<std::uint8_t> code(440);
    std::iota(code.begin(), code.end(), std::uint8_t{0});
    return code;
}

test::CommandOutput check(const std::string& command, const std::string& device) {
    // "<dev>" is the same token the expected outputs below use where the device path stands.
    return test::runChecker(command, device, "<dev>");
}

// What sfdisk -d prints for our MBR on the loop device.
std::string expectedMbrDump(int sectorSize, std::int64_t part1Count, std::int64_t part2Start, const char* part1Type) {
    // Right-aligns a number in 12 columns, as the expected dump lines need: 2048 becomes eight
    // spaces and then 2048.
    const auto padded = [](std::int64_t number) {
        const std::string digits = std::to_string(number);
        return std::string(12 - digits.size(), ' ') + digits;
    };
    return "label: dos\n"
           "label-id: 0x12345678\n"
           "device: <dev>\n"
           "unit: sectors\n"
           "sector-size: " + std::to_string(sectorSize) + "\n"
           "\n"
           "<dev>p1 : start=" + padded(2048) + ", size=" + padded(part1Count) + ", type=" + part1Type + ", bootable\n"
           "<dev>p2 : start=" + padded(part2Start) + ", size=" + padded(65536) + ", type=ef\n";
}

// Each test gets a fresh folder holding disk.img. The LoopDevice a test keeps is destroyed at the
// end of the test body, before these members, so the device is detached before the folder and its
// file are removed.
class VentoyPartitionTableLoop : public ::testing::Test {
protected:
    // Writes and verifies the tables of `style` through the raw device; empty when skipped.
    std::optional<test::LoopDevice> writeTables(PartitionStyle style, int sectorSize, std::uint8_t part1Type) {
        test::createSparseFile(backing, diskBytes);
        auto loop = test::LoopDevice::attach(backing, sectorSize);
        if (!loop) return std::nullopt;
        const std::int64_t sectors = diskBytes / sectorSize;
        // std::get throws bad_variant_access when the calculator returns anything but Success, so
        // a rejected layout ends the test with an exception rather than a skip.
        const VentoyLayout layout =
            std::get<VentoyLayoutCalculator::Success>(VentoyLayoutCalculator::calculate(sectors, sectorSize, style, 0, false))
                .layout;
        RawDiskBlockDevice::OpenResult opened = RawDiskBlockDevice::open(
            loop->path(), sectorSize, sectors, RawDiskBlockDevice::defaultMaxChunkSectors, BlockAccessMode::readWrite);
        if (const auto* error = std::get_if<BlockError>(&opened)) {
            ADD_FAILURE() << render(*error);
            // The loop device is returned, not nullopt, so the caller goes on with the recorded
            // failure instead of skipping.
            return loop;
        }
        auto& device = *std::get<std::unique_ptr<RawDiskBlockDevice>>(opened);
        std::vector<std::string> notes;
        EXPECT_TRUE(VentoyPartitionTable::writePartitionTable(device, layout, signature, "Ventoy", bootCode(), part1Type,
                                                              notes));
        // Flushed before the verifier reads back and before the outside tools open the device.
        EXPECT_EQ(device.flush(), BlockFlushResult{BlockFlushSuccess{}});
        EXPECT_TRUE(VentoyPartitionTable::verifyPartitionTable(device, layout, signature, part1Type, notes));
        // GoogleTest streams the message only when the expectation fails, so front() is reached
        // only when a note is present.
        EXPECT_TRUE(notes.empty()) << notes.front();
        device.close();
        return loop;
    }

    test::TempDir dir;
    std::filesystem::path backing = dir.file("disk.img");
};

TEST_F(VentoyPartitionTableLoop, MbrReadsBackInSfdisk) {
    MARLOWICK_REQUIRE_ROOT();
    MARLOWICK_REQUIRE_TOOL("sfdisk");
    const auto loop = writeTables(PartitionStyle::mbr, 512, 0x07);
    // Root and losetup were required above, so no device here means losetup found none free or
    // failed.
    if (!loop) MARLOWICK_SKIP(test::CiProvides::yes, "no free loop device");
    const test::CommandOutput dump = check("sfdisk -d", loop->path());
    EXPECT_EQ(dump.exitCode, 0);
    // 2048 + 62453760 = 62455808, and 62455808 + 65536 = 62521344, so the second partition ends
    // exactly at the disk's end. Type 0x07 prints as 7.
    EXPECT_EQ(dump.output, expectedMbrDump(512, 62453760, 62455808, "7"));
}

TEST_F(VentoyPartitionTableLoop, GptPassesSgdisk) {
    MARLOWICK_REQUIRE_ROOT();
    MARLOWICK_REQUIRE_TOOL("sgdisk");
    const auto loop = writeTables(PartitionStyle::gpt, 512, 0x07);
    if (!loop) MARLOWICK_SKIP(test::CiProvides::yes, "no free loop device");
    const test::CommandOutput verify = check("sgdisk -v", loop->path());
    EXPECT_EQ(verify.exitCode, 0) << verify.output;
    EXPECT_NE(verify.output.find("No problems found."), std::string::npos) << verify.output;
    const test::CommandOutput print = check("sgdisk -p", loop->path());
    // Partition 1 runs from 2048 to 62455774, and partition 2 takes 65536 sectors from 62455775 to
    // 62521310. That leaves the last 33 sectors, 62521311 to 62521343, for the backup GPT entries
    // and header.
    EXPECT_NE(print.output.find("   1            2048        62455774   29.8 GiB    0700  Ventoy\n"), std::string::npos)
        << print.output;
    EXPECT_NE(print.output.find("   2        62455775        62521310   32.0 MiB    EF00  VTOYEFI\n"), std::string::npos)
        << print.output;
}

// On 4096-byte sectors the MBR is the first 512 bytes of sector 0 and counts 4096-byte sectors.
TEST_F(VentoyPartitionTableLoop, MbrOn4096ByteSectorsReadsBackInSfdisk) {
    MARLOWICK_REQUIRE_ROOT();
    MARLOWICK_REQUIRE_TOOL("sfdisk");
    // The same bytes counted as 7815168 sectors of 4096; type 0x0C prints as c.
    const auto loop = writeTables(PartitionStyle::mbr, 4096, 0x0C);
    if (!loop) MARLOWICK_SKIP(test::CiProvides::yes, "no free loop device");
    const test::CommandOutput dump = check("sfdisk -d", loop->path());
    EXPECT_EQ(dump.exitCode, 0);
    // 2048 + 7747584 = 7749632, and 7749632 + 65536 = 7815168. The second partition keeps 65536
    // sectors, which is 256 MiB at this sector size, and still ends at the disk's end.
    EXPECT_EQ(dump.output, expectedMbrDump(4096, 7747584, 7749632, "c"));
}

}  // namespace
}  // namespace marlowick
