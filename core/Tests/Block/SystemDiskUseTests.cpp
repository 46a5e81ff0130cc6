/*
 * Tests how SystemDiskUse finds the whole disks the running system stands on, from system mounts,
 * swap areas and the layers stacked under them. It also tests which disks it protects, adding
 * those whose partitions have holders. Each test builds sysfs, a mount table and a swap list with
 * SysfsFixture, constructs SystemDiskUse from the roots and, where signatures matter, a probe
 * callback. It then reads systemDisks and protects. The standing cases cover LVM over LUKS, live
 * overlays, ZFS pools and multi-disk btrfs; the last test checks how /proc/swaps lines are parsed.
 */
#include "Block/SystemDiskUse.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#include "SysfsFixture.hpp"

namespace marlowick {
namespace {

using test::SysfsFixture;

// Plain disks sda…sdd, each with one partition, and md0 mirrored over sdc1 and sdd1.
class SystemDiskUseFixture : public ::testing::Test {
protected:
    void SetUp() override {
        tree.addSataDisks({"sda", "sdb", "sdc", "sdd"});
        tree.addDisk("virtual/block/md0", {9, 0}, 2093056);
        tree.stack("md0", "sdc1");
        tree.stack("md0", "sdd1");
    }

    SysfsFixture tree;
};

// md0 holds sdc1 and sdd1, so sdc and sdd are protected though no system mount uses them and
// systemDisks stays empty.
TEST_F(SystemDiskUseFixture, NothingMountedOrSwappedProtectsOnlyDisksWithHolders) {
    const SystemDiskUse use(tree.roots());
    EXPECT_TRUE(use.systemDisks().empty());
    EXPECT_FALSE(use.protects("sda"));
    EXPECT_TRUE(use.protects("sdc"));
    EXPECT_TRUE(use.protects("sdd"));
}

// /boot/efi counts as a system mount point and /media/stick does not, so only sda is listed.
TEST_F(SystemDiskUseFixture, SystemMountPointsProtectTheirDisksOtherMountsDoNot) {
    tree.addMount("/boot/efi", {8, 1}, "/dev/sda1", "vfat");
    tree.addMount("/media/stick", {8, 17}, "/dev/sdb1", "exfat");
    const SystemDiskUse use(tree.roots());
    EXPECT_EQ(use.systemDisks(), (std::vector<std::string>{"sda"}));
    EXPECT_FALSE(use.protects("sdb"));
}

TEST_F(SystemDiskUseFixture, ARootOnRaidProtectsEveryMember) {
    // The root on md0 is followed down to both member partitions, giving sdc and sdd.
    tree.addMount("/", {9, 0}, "/dev/md0");
    EXPECT_EQ(SystemDiskUse(tree.roots()).systemDisks(), (std::vector<std::string>{"sdc", "sdd"}));
}

TEST_F(SystemDiskUseFixture, AnAnonymousDeviceNumberFallsBackToTheMountSource) {
    // Btrfs reports 0:N; its source names the partition, here through a /dev/disk link.
    tree.linkDevNode("disk/by-label/system", "../../sdb1");
    // Major 0 matches no disk, so the disk comes from the source path, resolved through the
    // by-label link to sdb1.
    tree.addMount("/usr", {0, 31}, "/dev/disk/by-label/system", "btrfs");
    EXPECT_EQ(SystemDiskUse(tree.roots()).systemDisks(), (std::vector<std::string>{"sdb"}));
}

TEST_F(SystemDiskUseFixture, SwapPartitionsThroughDeviceMapperLinksProtectTheirDisks) {
    tree.addDisk("virtual/block/dm-1", {254, 1}, 2093056);
    tree.stack("dm-1", "sda1");
    tree.linkDevNode("mapper/vg-swap", "../dm-1");
    // The swap on vg-swap is traced through its link to dm-1 and the sda1 under it; the second
    // swap names sdb1 directly.
    tree.addSwap("/dev/mapper/vg-swap", "partition");
    tree.addSwap("/dev/sdb1", "partition");
    EXPECT_EQ(SystemDiskUse(tree.roots()).systemDisks(), (std::vector<std::string>{"sda", "sdb"}));
}

// The systems a root can stand on, each a small world of four SATA disks sda…sdd (one
// partition each), what is stacked and mounted on them, and the signatures a probe finds
// (a name missing from the map carries none). Each of the world's disks and its loop device
// is asked whether it is protected.
struct StandingCase {
    const char* name;
    // Adds to the four disks whatever the case stands on: stacked devices, links, loop devices and
    // mounts.
    std::function<void(SysfsFixture&)> build;
    // The test's probe answers an empty BlockSignature for names absent here; a nullopt entry
    // stands for a probe that could not read the device.
    std::map<std::string, std::optional<BlockSignature>> signatures;
    std::vector<std::string> systemDisks;
    std::vector<std::string> protectedDisks;  // systemDisks and the disks with holders
};

// Builds a booted live medium: the ISO on sdb1 at /run/live/medium, loop0 backed by the squashfs
// file on it and mounted read-only, and a tmpfs for the writable layer.
void addLiveMedium(SysfsFixture& tree) {
    tree.addLoopDevice("loop0", {7, 0}, "/run/live/medium/live/filesystem.squashfs");
    tree.addMount("/run/live/medium", {8, 17}, "/dev/sdb1", "iso9660", "ro");
    tree.addMount("/run/live/rootfs/filesystem.squashfs", {7, 0}, "/dev/loop0", "squashfs", "ro");
    tree.addMount("/run/live/overlay", {0, 40}, "tmpfs", "tmpfs", "rw,size=2018212k");
}

// A ZFS member signature in the given pool, or in no known pool when passed nullopt.
BlockSignature zfsMemberOf(std::optional<std::string> pool) { return {"zfs_member", std::move(pool), "1570981937"}; }

// In zfsRootWithDoubts, sdb1's unknown pool and the failed probes of sdc and sdc1 still count
// those disks as system disks. Only sdd1's readable ext4 signature keeps sdd out.
const StandingCase standingCases[] = {
    {"plainExt4",
     [](SysfsFixture& tree) {
         tree.addMount("/", {8, 1}, "/dev/sda1");
         // /home on sdb1 does not make sdb a system disk; only the root's sda counts.
         tree.addMount("/home", {8, 17}, "/dev/sdb1");
     },
     {}, {"sda"}, {"sda"}},
    {"lvmOnLuks",
     [](SysfsFixture& tree) {
         tree.addDisk("virtual/block/dm-0", {254, 0}, 2091008);  // the opened LUKS volume
         tree.stack("dm-0", "sdc1");
         tree.addDisk("virtual/block/dm-1", {254, 1}, 2000000);  // the root volume of the group on it
         // dm-1 sits on dm-0, which sits on sdc1, so the root is followed through two layers down
         // to sdc.
         tree.stack("dm-1", "dm-0");
         tree.linkDevNode("mapper/vg-root", "../dm-1");
         tree.addMount("/", {254, 1}, "/dev/mapper/vg-root");
     },
     {}, {"sdc"}, {"sdc"}},
    {"liveOverlay",
     [](SysfsFixture& tree) {
         addLiveMedium(tree);
         // The overlay root has no device of its own; the expected loop0 and sdb are where its
         // lowerdir's squashfs and the medium under it lie. The exFAT mount on sdc1 is not a
         // system mount.
         tree.addMount("/", {0, 41}, "overlay", "overlay",
                       "rw,lowerdir=/run/live/rootfs/filesystem.squashfs/,upperdir=/run/live/overlay/rw,"
                       "workdir=/run/live/overlay/work");
         tree.addMount("/media/user/DATA", {8, 33}, "/dev/sdc1", "exfat");
     },
     {}, {"loop0", "sdb"}, {"loop0", "sdb"}},
    {"liveOverlayWithPersistence",
     [](SysfsFixture& tree) {
         addLiveMedium(tree);
         tree.addMount("/run/live/persistence/sdd1", {8, 49}, "/dev/sdd1");
         // The upperdir on the persistence partition sdd1 adds sdd to the live medium's disks.
         tree.addMount("/", {0, 41}, "overlay", "overlay",
                       "rw,lowerdir=/run/live/rootfs/filesystem.squashfs/,upperdir=/run/live/persistence/sdd1/rw,"
                       "workdir=/run/live/persistence/sdd1/work");
     },
     {}, {"loop0", "sdb", "sdd"}, {"loop0", "sdb", "sdd"}},
    {"liveOverlayOfLayersNamedBeforeTheRootSwitched",
     [](SysfsFixture& tree) {
         tree.addLoopDevice("loop0", {7, 0}, "/cdrom/casper/filesystem.squashfs");
         // lowerdir names the squashfs by a path from before the root switch, which no mount here
         // matches; loop0 and sdb are still expected.
         tree.addMount("/", {0, 41}, "/cow", "overlay", "rw,lowerdir=//filesystem.squashfs,upperdir=/cow/upper");
         tree.addMount("/cdrom", {8, 17}, "/dev/sdb1", "iso9660", "ro");
         tree.addMount("/rofs", {7, 0}, "/dev/loop0", "squashfs", "ro");
         tree.addMount("/media/user/DATA", {8, 33}, "/dev/sdc1", "exfat");
     },
     {}, {"loop0", "sdb"}, {"loop0", "sdb"}},
    {"zfsRoot",
     [](SysfsFixture& tree) {
         // ZFS datasets report anonymous numbers and pool names as sources, so the disks come from
         // the signatures. rpool lies on sda1 and sdb1, bpool on sdc1, while tank on sdd1 stays
         // out.
         tree.addMount("/", {0, 45}, "rpool/ROOT/debian", "zfs", "rw,xattr,posixacl");
         tree.addMount("/boot", {0, 46}, "bpool/BOOT/debian", "zfs", "rw,xattr,posixacl");
     },
     {{"sda1", zfsMemberOf("rpool")}, {"sdb1", zfsMemberOf("rpool")}, {"sdc1", zfsMemberOf("bpool")},
      {"sdd1", zfsMemberOf("tank")}},
     {"sda", "sdb", "sdc"}, {"sda", "sdb", "sdc"}},
    {"zfsRootWithDoubts",
     [](SysfsFixture& tree) { tree.addMount("/", {0, 45}, "rpool/ROOT/debian", "zfs", "rw,xattr,posixacl"); },
     {{"sda1", zfsMemberOf("rpool")},
      {"sdb1", zfsMemberOf(std::nullopt)},
      {"sdc", std::nullopt},
      {"sdc1", std::nullopt},
      {"sdd1", BlockSignature{"ext4", "data", "2a4b…"}}},
     {"sda", "sdb", "sdc"}, {"sda", "sdb", "sdc"}},
    {"btrfsOverTwoDisks",
     [](SysfsFixture& tree) {
         tree.addBtrfs("8d0f6a3c-4a2e-4c4b-9a51-0e3e3b9c7a10", {"sda1", "sdb1"});
         tree.addBtrfs("5f7e1c22-93d4-4c1e-8f0a-6b2d4f1e9c33", {"sdc1"});
         // The root mounts sdb1, but its btrfs file system also spans sda1, so both are system
         // disks; the single-device btrfs on sdc1 at /srv is not.
         tree.addMount("/", {0, 31}, "/dev/sdb1", "btrfs", "rw,ssd,space_cache=v2,subvolid=256,subvol=/@");
         tree.addMount("/srv", {0, 32}, "/dev/sdc1", "btrfs", "rw,space_cache=v2,subvolid=5,subvol=/");
     },
     {}, {"sda", "sdb"}, {"sda", "sdb"}},
};

TEST(SystemDiskUse, FollowsTheRootToEveryDiskItStandsOn) {
    for (const StandingCase& c : standingCases) {
        SCOPED_TRACE(c.name);
        // A fresh tree per case keeps mounts and stacks of one case out of the next.
        SysfsFixture tree;
        tree.addSataDisks({"sda", "sdb", "sdc", "sdd"});
        c.build(tree);
        // Serves signatures from the case's map; nullopt entries pass through as failed probes.
        const auto probe = [&c](const std::string& name) -> std::optional<BlockSignature> {
            const auto found = c.signatures.find(name);
            return found == c.signatures.end() ? std::optional(BlockSignature{}) : found->second;
        };
        const SystemDiskUse use(tree.roots(), probe);
        EXPECT_EQ(use.systemDisks(), c.systemDisks);
        std::vector<std::string> protectedDisks;
        const SysfsBlockTree blockTree(tree.roots().sys);
        for (const char* name : {"loop0", "sda", "sdb", "sdc", "sdd"}) {
            // loop0 exists only in the live cases, so names the tree lacks are skipped before
            // asking protects.
            if (blockTree.exists(name) && use.protects(name)) protectedDisks.push_back(name);
        }
        EXPECT_EQ(protectedDisks, c.protectedDisks);
    }
}

// Swap files named with each character the kernel escapes in /proc/swaps (blank, tab, line
// feed, backslash) and with those it leaves as they are (vertical tab, form feed, carriage
// return), which must not split the path.
TEST_F(SystemDiskUseFixture, ASwapFileProtectsTheDiskOfItsFileSystem) {
    const char* const names[] = {"swap file", "swap\tfile", "swap\nfile", "swap\\file",
                                 "swap\vfile", "swap\ffile", "swap\rfile", "swap\v\f\r \\file"};
    const auto number = test::deviceNumberOf(tree.path());
    if (number.major == 0) MARLOWICK_SKIP(test::CiProvides::no, "the temp folder is on no block device");
    for (const char* name : names) {
        SCOPED_TRACE(testing::PrintToString(std::string(name)));
        test::SysfsFixture swapping;
        // A real swap file needs the real device number of the temp folder; vdq is registered
        // under it in each fresh tree.
        swapping.addDisk("virtual/block/vdq", number, 2097152);
        const auto swapFile = swapping.path() / name;
        test::writeFile(swapFile, {0});
        // addSwap records the path with its awkward character; SystemDiskUse must read it back
        // whole to reach vdq through the file's device.
        swapping.addSwap(swapFile.string(), "file");
        EXPECT_EQ(SystemDiskUse(swapping.roots()).systemDisks(), (std::vector<std::string>{"vdq"}));
    }
}

struct SwapsCase {
    const char* name;
    const char* line;  // as the kernel writes it
    const char* path;
    const char* type;
};

// The \040, \011, \012 and \134 escapes decode to blank, tab, line feed and backslash. The
// pathOf40 line's path fills the padded column and leaves a single blank before the type.
TEST(SystemDiskUse, ReadsSwapsWithEscapedPathsAndSkipsTheHeading) {
    const SwapsCase cases[] = {
        {"partition", "/dev/dm-1                               partition\t8388604\t\t0\t\t-2", "/dev/dm-1",
         "partition"},
        {"blank", "/var/swap\\040file                     file\t\t1048572\t\t0\t\t-3", "/var/swap file", "file"},
        {"tab", "/var/swap\\011file                     file\t\t1048572\t\t0\t\t-3", "/var/swap\tfile", "file"},
        {"lineFeed", "/var/swap\\012file                     file\t\t1048572\t\t0\t\t-3", "/var/swap\nfile",
         "file"},
        {"backslash", "/var/swap\\134file                     file\t\t1048572\t\t0\t\t-3", "/var/swap\\file",
         "file"},
        {"verticalTab", "/var/swap\vfile                          file\t\t1048572\t\t0\t\t-3", "/var/swap\vfile",
         "file"},
        {"formFeed", "/var/swap\ffile                          file\t\t1048572\t\t0\t\t-3", "/var/swap\ffile",
         "file"},
        {"carriageReturn", "/var/swap\rfile                          file\t\t1048572\t\t0\t\t-3",
         "/var/swap\rfile", "file"},
        {"pathOf40", "/var/lib/swap/a-long-name-of-40-bytes.sw file\t\t1048572\t\t0\t\t-3",
         "/var/lib/swap/a-long-name-of-40-bytes.sw", "file"},
    };
    for (const SwapsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto areas =
            SystemDiskUse::parseSwaps(std::string("Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n") + c.line + "\n\n");
        const std::vector<SwapArea> expected{{c.path, c.type}};
        EXPECT_EQ(areas, expected);
    }
}

}  // namespace
}  // namespace marlowick
