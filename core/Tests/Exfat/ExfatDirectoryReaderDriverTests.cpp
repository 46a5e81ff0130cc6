// The reader against volumes written by a real exFAT driver (the kernel's, or exfat-fuse):
// mkfs.exfat on a loop device at sector 2048 of an image, files put on it through a
// mount, then the image read back sector by sector.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "Exfat/ExfatDirectoryReader.hpp"
#include "Exfat/ExfatTestVolume.hpp"
#include "Support/TestSupport.hpp"

namespace marlowick {
namespace {

// One MiB ahead of the volume: sector 2048 at 512-byte sectors and sector 256 at 4096-byte
// sectors, which is the start the layout gets further down.
constexpr std::int64_t volumeStartBytes = 1024 * 1024;
constexpr std::int64_t volumeBytes = 64 * 1024 * 1024;
// Both listings and the free-space read use these options; the expected listing leaves out
// level9.iso, so they must stop the walk before the contents of the ninth folder level.
const ExfatReadOptions listingOptions{8, 10000, true, 8192};

// Opened in binary mode so the text lands byte for byte; an empty string gives an empty file,
// which the 150 files under Big rely on to take no clusters.
void writeText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
}

// Puts a tree on the mounted volume and returns what the reader should list.
std::vector<ExfatEntry> populate(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    // Kept in push order until the caller sorts it: index 0 is Big and index 1 is
    // Big/image-1000.iso, the index the resize below corrects.
    std::vector<ExfatEntry> expected;
    auto folder = [&](const std::string& path) {
        fs::create_directory(root / path);
        // Folders are expected with size 0, whatever the driver stores for them.
        expected.push_back({path, fs::path(path).filename().string(), 0, true});
    };
    auto file = [&](const std::string& path, const std::string& text) {
        writeText(root / path, text);
        expected.push_back({path, fs::path(path).filename().string(), static_cast<std::int64_t>(text.size()), false});
    };
    // Empty files take no clusters, so the folder grows into one contiguous run: a
    // driver then marks it NoFatChain and leaves its FAT entries zero.
    folder("Big");
    // Names run from image-1000.iso to image-1149.iso, all of one length.
    for (int i = 0; i < 150; ++i) {
        std::string name = "Big/image-" + std::to_string(1000 + i) + ".iso";
        file(name, "");
    }
    // Grown only after all 150 names exist, so Big's entries were laid out while no file held a
    // cluster; 3 MiB + 1 byte is one byte past a 4K cluster boundary.
    fs::resize_file(root / "Big/image-1000.iso", 3 * 1024 * 1024 + 1);
    expected[1].sizeBytes = 3 * 1024 * 1024 + 1;
    // A name of multi-byte UTF-8 characters, which the volume keeps as UTF-16 and the reader must
    // turn back into the same bytes.
    file("\xC3\x9Cn\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9 \xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB.iso", "hello\n");
    // 251 + 4 = 255 characters, the exFAT name limit, which needs 17 File Name entries at 15
    // characters each.
    file(std::string(251, 'n') + ".img", "long name");
    file("notes.txt", std::string(100, 'x'));
    folder("Empty");
    std::string path;
    // Builds "a", "a/b", up to "a/b/c/d/e/f/g/h/i": nine nested folders, each expected in the
    // listing.
    for (const char* level : {"a", "b", "c", "d", "e", "f", "g", "h", "i"}) {
        path += path.empty() ? level : std::string("/") + level;
        folder(path);
    }
    file("a/b/c/d/e/f/g/h/level8.vhd", "12345");
    // Level 9 lies below maxDepth 8: its folder is listed, its contents are not.
    writeText(root / "a/b/c/d/e/f/g/h/i/level9.iso", "hidden");
    return expected;
}

// A failed listing records a test failure and yields an empty list, so the comparison that follows
// fails too; sorting by path makes the check independent of the order the directory holds its
// entries in.
std::vector<ExfatEntry> sortedEntries(const ExfatListingResult& result) {
    const auto* success = std::get_if<ExfatListingResult::Success>(&result.value);
    if (success == nullptr) {
        ADD_FAILURE() << render(result);
        return {};
    }
    std::vector<ExfatEntry> entries = success->entries;
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return entries;
}

// GeneralSecondaryFlags of the root's entry set with this ASCII name, as the driver left them.
std::optional<std::uint8_t> rootEntryFlags(BlockDevice& device, std::int64_t startSector, const std::string& name) {
    // Maps the volume from its boot sector and reads only the root's first cluster, so the entry
    // set looked for must lie in it.
    const int sectorSize = device.sectorSize();
    const std::vector<std::uint8_t> boot = std::get<BlockReadSuccess>(device.readSectors(startSector, 1)).data;
    const test::VolumeMap map = test::mapVolume(boot);
    const std::int64_t sector =
        startSector + static_cast<std::int64_t>(map.clusterOffset(map.rootCluster)) / sectorSize;
    const std::vector<std::uint8_t> root =
        std::get<BlockReadSuccess>(device.readSectors(sector, map.clusterBytes / sectorSize)).data;
    // Walks 32-byte entries and stops at a type byte of 0, the end of the directory; 96 bytes
    // cover the File entry, its Stream Extension and the first File Name entry.
    for (std::size_t at = 0; at + 96 <= root.size() && root[at] != 0; at += 32) {
        // 0x85 is a File entry; byte 35 is NameLength in the Stream Extension at offset 32.
        if (root[at] != 0x85 || root[at + 35] != name.size()) continue;
        std::string found;
        // Name characters are UTF-16LE from offset 66, the third byte of the first File Name
        // entry; only low bytes are taken, so ASCII names alone match, and at most the 15 held in
        // that entry.
        for (std::size_t i = 0; i < name.size() && i < 15; ++i) found += static_cast<char>(root[at + 66 + 2 * i]);
        // Offset 33 is the Stream Extension's GeneralSecondaryFlags.
        if (found == name) return root[at + 33];
    }
    return std::nullopt;
}

// The number after "label:" on dump.exfat's statistics lines.
std::optional<std::int64_t> dumpedNumber(const std::string& output, const std::string& label) {
    // Takes the first occurrence of the label; std::stoll skips the blanks after the colon, stops
    // at the first non-digit and throws std::invalid_argument when no digits follow.
    const std::size_t at = output.find(label + ":");
    if (at == std::string::npos) return std::nullopt;
    return std::stoll(output.substr(at + label.size() + 1));
}

// Free and total bytes of the cluster heap as dump.exfat counts them.
std::optional<ExfatFreeSpaceResult> dumpExfatUsage(const std::string& device) {
    const test::CommandOutput dump = test::runCommand("dump.exfat '" + device + "'");
    const std::optional<std::int64_t> clusterBytes = dumpedNumber(dump.output, "Cluster size");
    const std::optional<std::int64_t> totalClusters = dumpedNumber(dump.output, "Total Clusters");
    const std::optional<std::int64_t> freeClusters = dumpedNumber(dump.output, "Free Clusters");
    if (dump.exitCode != 0 || !clusterBytes || !totalClusters || !freeClusters) {
        ADD_FAILURE() << dump.output;
        return std::nullopt;
    }
    // Free bytes are cluster size times free clusters, total bytes cluster size times total
    // clusters: 4096 × 100 clusters would be 409600 bytes.
    return ExfatFreeSpaceResult{
        ExfatFreeSpaceResult::Success{*clusterBytes * *freeClusters, *clusterBytes * *totalClusters}};
}

// The parameter is the sector size in bytes.
class ExfatDirectoryReaderDriver : public ::testing::TestWithParam<int> {};

TEST_P(ExfatDirectoryReaderDriver, ListsWhatTheDriverWrote) {
    MARLOWICK_REQUIRE_ROOT();
    MARLOWICK_REQUIRE_TOOL("mkfs.exfat");
    MARLOWICK_REQUIRE_TOOL("dump.exfat");
    const std::optional<std::string> mountType = test::exfatMountType();
    if (!mountType) {
        MARLOWICK_SKIP(test::CiProvides::yes, "no exFAT driver here: neither the kernel's exfat nor exfat-fuse");
    }
    const int sectorSize = GetParam();
    test::TempDir dir;
    const std::filesystem::path image = dir.file("drive.img");
    test::createSparseFile(image, volumeStartBytes + volumeBytes);

    std::vector<ExfatEntry> expected;
    std::optional<ExfatFreeSpaceResult> dumpedUsage;
    {
        // The loop device lives only in this block, so it is gone before the image file is read
        // back directly.
        std::optional<test::LoopDevice> loop =
            test::LoopDevice::attach(image, sectorSize, volumeStartBytes, volumeBytes);
        if (!loop) MARLOWICK_SKIP(test::CiProvides::yes, "no free loop device");
        // 4K clusters are a whole number of sectors at both 512 and 4096 bytes, which
        // rootEntryFlags needs when dividing the cluster by the sector size.
        const test::CommandOutput made = test::runCommand("mkfs.exfat -c 4K " + loop->path());
        ASSERT_EQ(made.exitCode, 0) << made.output;
        {
            std::string whyNot;
            // Unmounted at the end of this inner block, so fsck.exfat and dump.exfat see the
            // volume after the driver has let go of it.
            std::optional<test::MountedVolume> mounted =
                test::MountedVolume::mount(*mountType, loop->path(), dir.file("mnt"), whyNot);
            if (!mounted) MARLOWICK_SKIP(test::CiProvides::yes, "cannot mount " << *mountType << ": " << whyNot);
            expected = populate(mounted->path());
        }
        // -n checks without repairing anything.
        const test::CommandOutput checked = test::runCommand("fsck.exfat -n " + loop->path());
        EXPECT_EQ(checked.exitCode, 0) << checked.output;
        dumpedUsage = dumpExfatUsage(loop->path());
    }
    std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.path < b.path; });

    test::FileBlockDevice device(image, sectorSize);
    VentoyLayout layout;
    layout.part1StartSector = volumeStartBytes / sectorSize;
    // 0x03 sets AllocationPossible and NoFatChain; anything else means Big was written with a
    // chain and the reader's NoFatChain handling goes untested.
    EXPECT_EQ(rootEntryFlags(device, layout.part1StartSector, "Big"), std::optional<std::uint8_t>(0x03))
        << "the driver wrote Big with a FAT chain; the NoFatChain path is no longer covered here";

    EXPECT_EQ(sortedEntries(ExfatDirectoryReader::read(device, layout, listingOptions)), expected);

    std::vector<ExfatEntry> images;
    // Every file but notes.txt is expected as an image, so readImages must accept .iso, .img and
    // .vhd.
    std::copy_if(expected.begin(), expected.end(), std::back_inserter(images), [](const ExfatEntry& entry) {
        return !entry.isDirectory && entry.name.find(".txt") == std::string::npos;
    });
    const ExfatListingResult listedImages = ExfatDirectoryReader::readImages(
        device, layout, ExfatDirectoryReader::bootableImageExtensions, listingOptions);
    EXPECT_EQ(sortedEntries(listedImages), images);

    ASSERT_TRUE(dumpedUsage.has_value());
    // Free space must match dump.exfat's own counts exactly.
    EXPECT_EQ(ExfatDirectoryReader::readFreeSpace(device, layout, listingOptions), *dumpedUsage);
}

// Runs each test at both sector sizes, named "sectors512" and "sectors4096".
INSTANTIATE_TEST_SUITE_P(Exfat, ExfatDirectoryReaderDriver, ::testing::Values(512, 4096),
                         [](const auto& info) { return "sectors" + std::to_string(info.param); });

}  // namespace
}  // namespace marlowick
