// The scanner against loop devices this test attaches; needs root.
#include "Block/SysfsDiskScanner.hpp"

#include <gtest/gtest.h>

#include "Block/SysfsBlockTree.hpp"
#include "Block/SysfsDeviceProbe.hpp"
#include "SysfsFixture.hpp"

namespace marlowick {
namespace {

namespace fs = std::filesystem;

// Eight MiB, so the image holds 16384 sectors at 512 bytes or 2048 sectors at 4096 bytes; the
// expected geometry below divides it the same way.
constexpr std::int64_t imageBytes = 8 * 1024 * 1024;

// Detaches, by its name, a loop device the test attached by hand.
struct AttachedByHand {
    std::string path;
    // Runs when the test returns, including through a failed ASSERT, so the device attached by the
    // bare losetup call is detached; the command's result is discarded.
    ~AttachedByHand() { (void)test::runCommand("losetup -d " + path); }
};

// Runs once per logical sector size; each pass gives its image its own file name, so both images
// sit side by side in one folder.
TEST(SysfsDiskScannerLoop, ALoopDiskCarriesItsBackingFileAndGeometry) {
    MARLOWICK_REQUIRE_ROOT();
    test::TempDir folder;
    for (const int sectorSize : {512, 4096}) {
        SCOPED_TRACE(sectorSize);
        const auto image = folder.file("image " + std::to_string(sectorSize) + ".img");
        test::createSparseFile(image, imageBytes);
        const auto loop = test::LoopDevice::attach(image, sectorSize);
        // Skips rather than fails when no loop device is free.
        if (!loop) MARLOWICK_SKIP(test::CiProvides::yes, "no free loop device");

        const auto disk = SysfsDiskScanner().disk(loop->name());
        ASSERT_TRUE(disk.has_value());
        EXPECT_EQ(disk->deviceProtocol, "Loop device");
        EXPECT_EQ(disk->name, image.filename().string()) << "named after its backing file";
        // The serial number is the backing file's canonical path, which resolves any symlink in
        // the temporary folder's path.
        EXPECT_EQ(disk->serialNumber, fs::canonical(image).string());
        const BlockGeometry geometry{sectorSize, imageBytes / sectorSize, imageBytes};
        EXPECT_EQ(disk->geometry, geometry);
        EXPECT_TRUE(disk->isWhole);
        EXPECT_FALSE(disk->isInternal);
        EXPECT_FALSE(disk->isRemovable);
        EXPECT_TRUE(disk->isEligibleTarget(DriveVisibility::allExternal, false));
        EXPECT_EQ(disk->fingerprint().serialNumber, fs::canonical(image).string());
        // Cross-checks the same device with lsblk; at 4096-byte sectors the expected output is
        // "8388608 4096" followed by a newline.
        const auto lsblk = test::runCommand("lsblk -d -n -b -r -o SIZE,LOG-SEC " + loop->path()).output;
        EXPECT_EQ(lsblk, std::to_string(imageBytes) + " " + std::to_string(sectorSize) + "\n");

        // A full scan must list a disk equal to the one looked up by name.
        const auto listed = SysfsDiskScanner().scan();
        EXPECT_NE(std::find(listed.begin(), listed.end(), *disk), listed.end());
    }
}

TEST(SysfsDiskScannerLoop, ADifferentBackingFileUnderTheSameNameChangesTheFingerprint) {
    MARLOWICK_REQUIRE_ROOT();
    test::TempDir folder;
    test::createSparseFile(folder.file("first.img"), imageBytes);
    test::createSparseFile(folder.file("second.img"), imageBytes);
    std::string path;
    std::string name;
    DeviceFingerprint before;
    {
        const auto loop = test::LoopDevice::attach(folder.file("first.img"));
        if (!loop) MARLOWICK_SKIP(test::CiProvides::yes, "no free loop device");
        // The path and name outlive the block, so the same device can be attached again to
        // second.img after the first attachment's object is gone.
        path = loop->path();
        name = loop->name();
        const auto disk = SysfsDeviceProbe().probe(name);
        ASSERT_TRUE(disk.has_value());
        before = disk->fingerprint();
    }
    // If the device was claimed in between, the test skips instead of failing; the image path is
    // single-quoted for the shell.
    if (test::runCommand("losetup " + path + " '" + folder.file("second.img").string() + "'").exitCode != 0) {
        MARLOWICK_SKIP(test::CiProvides::no, path << " was taken meanwhile");
    }
    const AttachedByHand second{path};
    const auto disk = SysfsDeviceProbe().probe(name);
    ASSERT_TRUE(disk.has_value());
    // Both images are 8 MiB with the same sector size, so only the serial number, which is the
    // backing file's path, is expected to differ.
    const FingerprintMatch expected{FingerprintMatch::Mismatch{DeviceFingerprint::Field::serialNumber}};
    EXPECT_EQ(before.match(disk->fingerprint()), expected);
}

TEST(SysfsDiskScannerLoop, ALoopPartitionIsProbedAsNotWhole) {
    MARLOWICK_REQUIRE_ROOT();
    MARLOWICK_REQUIRE_TOOL("sfdisk");
    test::TempDir folder;
    const auto image = folder.file("table.img");
    // A 16 MiB image; the table written next places one 8192-sector partition at sector 2048,
    // which is 4 MiB in all.
    test::createSparseFile(image, 2 * imageBytes);
    ASSERT_EQ(test::runCommand("printf 'label: dos\\nstart=2048, size=8192, type=83\\n' | sfdisk -q '" +
                               image.string() + "'").exitCode, 0);
    const auto loop = test::LoopDevice::attach(image, 512, 0, 0, true);
    if (!loop) MARLOWICK_SKIP(test::CiProvides::yes, "no free loop device");
    // Some kernels set the scan flag but list the partitions only when asked.
    (void)test::runCommand("partx -a " + loop->path());
    // Loop partitions take a "p" before their number, as in loop0p1.
    const auto partitionName = loop->name() + "p1";

    const SysfsBlockTree tree;
    EXPECT_EQ(tree.partitions(loop->name()), std::vector<std::string>{partitionName});
    EXPECT_EQ(tree.wholeDisk(partitionName), loop->name());
    const auto partition = SysfsDeviceProbe().probe(partitionName);
    ASSERT_TRUE(partition.has_value());
    EXPECT_FALSE(partition->isWhole);
    EXPECT_EQ(partition->bsdName, partitionName);
    // 8192 sectors of 512 bytes make 4194304 bytes.
    const BlockGeometry geometry{512, 8192, 8192 * 512};
    EXPECT_EQ(partition->geometry, geometry);
    EXPECT_FALSE(partition->isEligibleTarget(DriveVisibility::allExternal, true));
}

}  // namespace
}  // namespace marlowick
