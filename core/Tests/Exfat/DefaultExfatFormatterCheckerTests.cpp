// Volumes from DefaultExfatFormatter, checked by the file system's own tools: fsck.exfat
// must find them clean and dump.exfat must read back the geometry we meant to write.

#include <gtest/gtest.h>

#include <sstream>

#include "Block/MemoryBlockDevice.hpp"
#include "Bytes/LittleEndian.hpp"
#include "Exfat/DefaultExfatFormatter.hpp"
#include "Exfat/ExfatStructures.hpp"
#include "Support/SparseFileBlockDevice.hpp"
#include "Support/TestSupport.hpp"

namespace marlowick {
namespace {

// Wraps the path in single quotes so the shell passes it as one argument, spaces included.
std::string quotedPath(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

test::CommandOutput fsck(const std::filesystem::path& image) {
    // -n answers no to every repair so the image is only checked; -v prints the summary and label
    // lines the tests search for.
    return test::runCommand("fsck.exfat -n -v " + quotedPath(image));
}

// The value after the colon of dump.exfat's line that starts with `key`, blanks trimmed.
std::string dumpField(const std::string& dump, const std::string& key) {
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        // rfind from position 0 can match only at the start, so this is a prefix test, and only
        // the first matching line is used.
        if (line.rfind(key, 0) != 0) continue;
        // Without a colon, find returns npos and npos + 1 wraps to 0, so the whole line becomes
        // the value.
        std::string value = line.substr(line.find(':') + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t\r") + 1);
        return value;
    }
    // A visible placeholder instead of an empty string, so a missing field shows up by name in the
    // failed comparison.
    return "<no " + key + ">";
}

// Formats with DefaultExfatFormatter and returns the layout. On any other result it records a
// non-fatal failure with the rendered result and returns a default layout, which callers catch
// through its cluster count or through the checks that follow.
ExfatLayout formatOrFail(BlockDevice& device, const ExfatFormatParams& params) {
    const ExfatFormatResult result = DefaultExfatFormatter().format(device, params);
    const auto* success = std::get_if<ExfatFormatResult::Success>(&result.value);
    if (success == nullptr) {
        ADD_FAILURE() << render(result);
        return {};
    }
    return success->layout;
}

// One volume to format: sector size in bytes, volume length in sectors, and either an explicit
// sectors-per-cluster or nullopt to let the formatter choose.
struct VolumeCase {
    const char* name;
    int sectorSize;
    std::int64_t sectors;
    std::optional<std::int64_t> sectorsPerCluster;
};

class DefaultExfatFormatterVolume : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(DefaultExfatFormatterVolume, PassesFsck) {
    MARLOWICK_REQUIRE_TOOL("fsck.exfat");
    const VolumeCase& c = GetParam();
    test::TempDir dir;
    auto deviceOwner = test::SparseFileBlockDevice::create(dir.file("volume.img"), c.sectorSize, c.sectors);
    auto& device = *deviceOwner;
    // The volume covers the whole device from sector 0. The params are offset, length, label,
    // sectors per cluster and serial, in that order.
    const ExfatLayout layout = formatOrFail(device, {0, c.sectors, "MARLOWICK", c.sectorsPerCluster, 0x2468ACE0});
    // A zero count means formatOrFail got no layout, so running fsck would prove nothing.
    ASSERT_GT(layout.clusterCount, 0);
    const test::CommandOutput checked = fsck(device.path());
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
    // A freshly formatted volume holds only the root directory and no files.
    EXPECT_NE(checked.output.find(": clean. directories 1, files 0"), std::string::npos) << checked.output;
    EXPECT_NE(checked.output.find("label: MARLOWICK"), std::string::npos) << checked.output;
}

// The first two cases are the smallest volumes accepted for 512- and 4096-byte sectors.
// largestDefault512 is the largest volume the default cluster size still fits. The last four force
// cluster sizes from 1 sector up to 65536 sectors, which is 32 MiB at 512 bytes.
INSTANTIATE_TEST_SUITE_P(
    Format, DefaultExfatFormatterVolume,
    ::testing::Values(VolumeCase{"smallest512", 512, 64, std::nullopt},
                      VolumeCase{"smallest4096", 4096, 29, std::nullopt},
                      VolumeCase{"sectors1000", 512, 1000, std::nullopt},
                      VolumeCase{"oneGiB1024", 1024, 1048576, std::nullopt},
                      VolumeCase{"oneGiB2048", 2048, 524288, std::nullopt},
                      VolumeCase{"oneGiB4096", 4096, 262144, std::nullopt},
                      VolumeCase{"twoGiB512", 512, 4194304, std::nullopt},
                      VolumeCase{"eightGiB4096", 4096, 2097152, std::nullopt},
                      VolumeCase{"sixtyFourGiB512", 512, 134217728, std::nullopt},
                      VolumeCase{"largestDefault512", 512, 4294967063, std::nullopt},
                      VolumeCase{"twoTiB4096", 4096, 536870912, 64},
                      VolumeCase{"fourTiB512KiBClusters", 512, std::int64_t{1} << 33, 1024},
                      VolumeCase{"oneSectorClusters", 512, 65536, 1},
                      VolumeCase{"largestClusters", 512, 4194304, 65536}),
    test::CaseName{});

TEST(DefaultExfatFormatterChecked, SmallestVolumesAreTheSmallestAccepted) {
    // Each pair is one of the smallest accepted cases above; a volume one sector shorter must be
    // refused as Invalid.
    for (const auto& [sectorSize, sectors] : {std::pair{512, 64}, std::pair{4096, 29}}) {
        MemoryBlockDevice device(sectors, sectorSize);
        // Label and cluster size are left empty, and the serial is 1.
        const ExfatFormatResult result = DefaultExfatFormatter().format(device, {0, sectors - 1, {}, {}, 1});
        EXPECT_TRUE(std::holds_alternative<ExfatFormatResult::Invalid>(result.value)) << render(result);
    }
}

TEST(DefaultExfatFormatterChecked, DumpReadsTheWorkedGeometryLabelAndSerial) {
    MARLOWICK_REQUIRE_TOOL("dump.exfat");
    test::TempDir dir;
    // 64 GiB on 512-byte sectors with the formatter's own cluster choice, the geometry described
    // by the expected dump values below.
    auto deviceOwner = test::SparseFileBlockDevice::create(dir.file("volume.img"), 512, 134217728);
    auto& device = *deviceOwner;
    // A non-ASCII label with a space, so both tools must read the stored name back unchanged.
    formatOrFail(device, {0, 134217728, "Été 2024", std::nullopt, 0xCAFEF00D});
    const test::CommandOutput dump = test::runCommand("dump.exfat " + quotedPath(device.path()));
    ASSERT_EQ(dump.exitCode, 0) << dump.output;
    EXPECT_EQ(dumpField(dump.output, "Volume Length(sectors)"), "134217728");
    EXPECT_EQ(dumpField(dump.output, "FAT Offset(sector offset)"), "24");
    EXPECT_EQ(dumpField(dump.output, "FAT Length(sectors)"), "4097");
    // The heap offset rounds the end of the FAT (24 + 4097 = 4121) up to a multiple of the
    // 256-sector cluster, giving 4352. That leaves (134217728 - 4352) / 256 = 524271 clusters.
    EXPECT_EQ(dumpField(dump.output, "Cluster Heap Offset (sector offset)"), "4352");
    EXPECT_EQ(dumpField(dump.output, "Cluster Count"), "524271");
    EXPECT_EQ(dumpField(dump.output, "Root Cluster (cluster offset)"), "4");
    // dump.exfat prints the serial in lower-case hex.
    EXPECT_EQ(dumpField(dump.output, "Volume Serial"), "0xcafef00d");
    // The next two fields are shift counts: 2^9 = 512-byte sectors, and 2^8 = 256 sectors (128
    // KiB) per cluster.
    EXPECT_EQ(dumpField(dump.output, "Sector Size Bits"), "9");
    EXPECT_EQ(dumpField(dump.output, "Sector per Cluster bits"), "8");

    const test::CommandOutput checked = fsck(device.path());
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
    // Matching up to the newline checks that the label ends there, with nothing appended.
    EXPECT_NE(checked.output.find("label: Été 2024\n"), std::string::npos) << checked.output;
}

TEST(DefaultExfatFormatterChecked, VolumeInsideAPartitionIsCleanOnItsOwn) {
    MARLOWICK_REQUIRE_TOOL("fsck.exfat");
    test::TempDir dir;
    // The volume begins 1 MiB into the device and is 64 MiB long, and 100 spare sectors follow it.
    const std::int64_t offset = 2048;
    const std::int64_t length = 131072;
    auto deviceOwner = test::SparseFileBlockDevice::create(dir.file("disk.img"), 512, offset + length + 100);
    auto& device = *deviceOwner;
    const ExfatLayout layout = formatOrFail(device, {offset, length, "DATA", std::nullopt, 7});
    // The layout records where the volume starts on the device; its other offsets stay relative to
    // the volume start.
    EXPECT_EQ(layout.partitionOffsetSectors, offset);
    const auto volume = dir.file("volume.img");
    // With skip_bytes and count_bytes, skip and count are byte counts, so the sector values are
    // multiplied by 512. conv=sparse leaves zero blocks as holes in the copy.
    const test::CommandOutput copied = test::runCommand(
        "dd if=" + quotedPath(device.path()) + " of=" + quotedPath(volume) + " bs=1M iflag=skip_bytes,count_bytes" +
        " skip=" + std::to_string(offset * 512) + " count=" + std::to_string(length * 512) + " conv=sparse status=none");
    ASSERT_EQ(copied.exitCode, 0) << copied.output;
    // fsck sees only the copied volume, so a clean result shows the file system needs nothing from
    // the sectors around it.
    const test::CommandOutput checked = fsck(volume);
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
    // Nothing before the volume or after it was touched.
    const auto before = std::get<BlockReadSuccess>(device.readSectors(0, offset)).data;
    const auto after = std::get<BlockReadSuccess>(device.readSectors(offset + length, 100)).data;
    EXPECT_TRUE(std::all_of(before.begin(), before.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(DefaultExfatFormatterChecked, BlkidReadsTypeLabelAndSerial) {
    MARLOWICK_REQUIRE_TOOL("blkid");
    test::TempDir dir;
    auto deviceOwner = test::SparseFileBlockDevice::create(dir.file("volume.img"), 512, 2097152);
    auto& device = *deviceOwner;
    formatOrFail(device, {0, 2097152, "USB Stick", std::nullopt, 0xCAFEF00D});
    // -p probes the image directly, and -o export prints one KEY=value per line.
    const test::CommandOutput probed = test::runCommand("blkid -p -o export " + quotedPath(device.path()));
    ASSERT_EQ(probed.exitCode, 0) << probed.output;
    // Framing the output with newlines lets each expected entry be matched as a whole line, the
    // first and last included.
    const std::string lines = "\n" + probed.output + "\n";
    // blkid escapes the space in the label and shows the 32-bit serial as two hyphen-separated
    // 16-bit hex halves.
    for (const char* expected : {"\nTYPE=exfat\n", "\nLABEL=USB\\ Stick\n", "\nUUID=CAFE-F00D\n"}) {
        EXPECT_NE(lines.find(expected), std::string::npos) << expected << " in " << probed.output;
    }
}

TEST(DefaultExfatFormatterChecked, FourKibSectorVolumeIsCleanOnALoopDevice) {
    // Attaching a loop device needs root, so the test is skipped for other users.
    MARLOWICK_REQUIRE_ROOT();
    MARLOWICK_REQUIRE_TOOL("fsck.exfat");
    test::TempDir dir;
    const std::int64_t sectors = 262144;  // 1 GiB
    {
        auto deviceOwner = test::SparseFileBlockDevice::create(dir.file("volume.img"), 4096, sectors);
        auto& device = *deviceOwner;
        formatOrFail(device, {0, sectors, "LOOP4K", std::nullopt, 0x00C0FFEE});
    }
    // The loop device gets the same 4096-byte sector size the volume was formatted with.
    const auto loop = test::LoopDevice::attach(dir.file("volume.img"), 4096);
    if (!loop) MARLOWICK_SKIP(test::CiProvides::yes, "no free loop device");
    const test::CommandOutput checked = fsck(loop->path());
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
    // The sector size fsck reports must be the 4 KiB one written.
    EXPECT_NE(checked.output.find("sector size:  4.00 KB"), std::string::npos) << checked.output;
    EXPECT_NE(checked.output.find("label: LOOP4K"), std::string::npos) << checked.output;
}

// Adds a file entry set after the label in the root directory of a formatted volume.
void addRootEntries(BlockDevice& device, const ExfatLayout& layout, const std::vector<std::uint8_t>& entries) {
    const std::int64_t rootSector = layout.clusterToVolumeSector(layout.rootFirstCluster);
    // Reads the whole first cluster of the root, copies the entries in, and writes the cluster
    // back.
    auto root = std::get<BlockReadSuccess>(device.readSectors(rootSector, layout.sectorsPerCluster)).data;
    // The formatter's root begins with three system entries, the up-case entry second and the
    // label third, so index 3 is the first free slot. A second call overwrites the same slot.
    std::copy(entries.begin(), entries.end(), root.begin() + 3 * ExfatStructures::dirEntrySize);
    ASSERT_TRUE(std::holds_alternative<BlockWriteSuccess>(device.writeSectors(rootSector, root)));
}

TEST(DefaultExfatFormatterChecked, FsckAcceptsNameHashesUpcasedThroughTheVolumeTable) {
    MARLOWICK_REQUIRE_TOOL("fsck.exfat");
    test::TempDir dir;
    auto deviceOwner = test::SparseFileBlockDevice::create(dir.file("volume.img"), 512, 2097152);
    auto& device = *deviceOwner;
    // Default cluster size, no label, serial 1.
    const ExfatLayout layout = formatOrFail(device, {0, 2097152, std::nullopt, std::nullopt, 1});
    const auto stamp = ExfatTimestamp::fromUnixSeconds(1704164645, 60);
    // An empty file: no cluster, no data.
    auto set = ExfatStructures::buildFileEntrySet("straße.txt", 0, 0, false, stamp);
    addRootEntries(device, layout, set);
    test::CommandOutput checked = fsck(device.path());
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
    // The root directory plus the one new file.
    EXPECT_NE(checked.output.find("directories 1, files 1"), std::string::npos) << checked.output;

    // Full case mapping would hash "STRASSE.TXT": the checker calls that hash wrong.
    const auto identity = ExfatUpcaseTable::expand({});
    // The second entry, 32 bytes into the set, holds the name hash. It is replaced by a hash of
    // the fully case-mapped name, computed with the table expand({}) returns.
    LittleEndian::write16(set, 32 + ExfatStructures::DirEntry::nameHashOffset,
                          ExfatStructures::nameHash(u"STRASSE.TXT", identity));
    // The set checksum covers every entry, so it is recomputed; otherwise the set would fail its
    // checksum and the result would not single out the hash.
    LittleEndian::write16(set, ExfatStructures::DirEntry::setChecksumOffset, ExfatStructures::entrySetChecksum(set));
    // Overwrites the first set in the same slot.
    addRootEntries(device, layout, set);
    checked = fsck(device.path());
    EXPECT_NE(checked.exitCode, 0) << checked.output;
    EXPECT_NE(checked.output.find("name hash"), std::string::npos) << checked.output;
}

TEST(DefaultExfatFormatterChecked, FsckVerifiesTheUpcaseTableChecksum) {
    MARLOWICK_REQUIRE_TOOL("fsck.exfat");
    test::TempDir dir;
    auto deviceOwner = test::SparseFileBlockDevice::create(dir.file("volume.img"), 512, 65536);
    auto& device = *deviceOwner;
    const ExfatLayout layout = formatOrFail(device, {0, 65536, std::nullopt, std::nullopt, 1});
    // Change the checksum the root directory records; fsck reports the table's own checksum.
    const std::int64_t rootSector = layout.clusterToVolumeSector(layout.rootFirstCluster);
    auto root = std::get<BlockReadSuccess>(device.readSectors(rootSector, layout.sectorsPerCluster)).data;
    // Toggles the lowest bit of the checksum stored in the up-case entry (the root's second
    // entry), so the two values in the message differ only in that bit.
    root[32 + ExfatStructures::DirEntry::tableChecksumOffset] ^= 0x01;
    ASSERT_TRUE(std::holds_alternative<BlockWriteSuccess>(device.writeSectors(rootSector, root)));
    const test::CommandOutput checked = fsck(device.path());
    EXPECT_NE(checked.exitCode, 0) << checked.output;
    EXPECT_NE(checked.output.find("corrupted upcase table 0xe619d30d (expected: 0xe619d30c)"), std::string::npos)
        << checked.output;
}

}  // namespace
}  // namespace marlowick
