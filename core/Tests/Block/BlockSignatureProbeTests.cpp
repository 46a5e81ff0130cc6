/*
 * Tests probeBlockSignature: it reads type, label and UUID from a FAT image, and gives an empty
 * answer for a blank one. When the path cannot be opened, it falls back to a per-device record
 * file named by device number. A last test, run as root, probes a real loop device by kernel name.
 */
#include "Block/BlockSignatureProbe.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "Support/TestSupport.hpp"

namespace marlowick {
namespace {

using test::TempDir;

// A FAT file system labelled MARLOWICK with the volume id 1234-ABCD, in a file.
std::filesystem::path labelledFatImage(const TempDir& folder) {
    const auto image = folder.file("fat.img");
    test::createSparseFile(image, 8 << 20);
    // Passing -i 1234ABCD comes back as the UUID "1234-ABCD" in the expected signature.
    const auto made = test::runCommand("mkfs.vfat -n MARLOWICK -i 1234ABCD '" + image.string() + "'");
    EXPECT_EQ(made.exitCode, 0) << made.output;
    return image;
}

TEST(BlockSignatureProbe, ReadsTypeLabelAndUuidWithLibblkid) {
    MARLOWICK_REQUIRE_TOOL("mkfs.vfat");
    const TempDir folder;
    const BlockSignature fat{"vfat", "MARLOWICK", "1234-ABCD"};
    EXPECT_EQ(probeBlockSignature(labelledFatImage(folder), std::nullopt, folder.file("udev")), fat);
    // Read, but nothing on it: an answer with no type, not a doubt.
    test::createSparseFile(folder.file("blank.img"), 1 << 20);
    // A readable but blank device gives an empty BlockSignature, not nullopt.
    EXPECT_EQ(probeBlockSignature(folder.file("blank.img"), std::nullopt, folder.file("udev")), BlockSignature{});
}

TEST(BlockSignatureProbe, WhereTheDeviceCannotBeOpenedUdevsRecordAnswers) {
    const TempDir udev;
    // The record file is named "b" plus major:minor, so DeviceNumber{8, 17} finds it.
    std::ofstream(udev.file("b8:17")) << "E:ID_FS_TYPE=zfs_member\nE:ID_FS_LABEL=rpool\nE:ID_FS_UUID=1570981937\n";
    std::ofstream(udev.file("b8:16")) << "E:ID_PART_TABLE_TYPE=gpt\n";
    const auto missing = udev.file("no-such-node").string();
    const BlockSignature member{"zfs_member", "rpool", "1570981937"};
    EXPECT_EQ(probeBlockSignature(missing, DeviceNumber{8, 17}, udev.path()), member);
    // A record that holds only a partition table type gives an empty signature.
    EXPECT_EQ(probeBlockSignature(missing, DeviceNumber{8, 16}, udev.path()), BlockSignature{});
    // No record for the device, or no device number at all, gives nullopt.
    EXPECT_EQ(probeBlockSignature(missing, DeviceNumber{8, 32}, udev.path()), std::nullopt);
    EXPECT_EQ(probeBlockSignature(missing, std::nullopt, udev.path()), std::nullopt);
}

TEST(BlockSignatureProbe, TheSystemsProbeFindsALoopDeviceByItsKernelName) {
    MARLOWICK_REQUIRE_ROOT();
    MARLOWICK_REQUIRE_TOOL("mkfs.vfat");
    const TempDir folder;
    const auto loop = test::LoopDevice::attach(labelledFatImage(folder));
    if (!loop) MARLOWICK_SKIP(test::CiProvides::yes, "no free loop device");
    const BlockSignature fat{"vfat", "MARLOWICK", "1234-ABCD"};
    EXPECT_EQ(blkidSignatureProbe(SystemRoots{})(loop->name()), fat);
    // A name that climbs out with ".." gets no answer.
    EXPECT_EQ(blkidSignatureProbe(SystemRoots{})("../sda"), std::nullopt);
}

}  // namespace
}  // namespace marlowick
