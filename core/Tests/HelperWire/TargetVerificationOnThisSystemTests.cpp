// Target verification through the real sysfs probe: this machine's own disks, and loop
// devices the tests attach (those need root).
#include "HelperWire/TargetVerification.hpp"

#include <gtest/gtest.h>

#include "../Block/SysfsFixture.hpp"
#include "Block/SysfsDiskScanner.hpp"
#include "HelperWire/HelperDiskRef.hpp"
#include "Block/SysfsDeviceProbe.hpp"

namespace marlowick {
namespace {

using Verdict = TargetVerification::Verdict;
using Reason = TargetVerification::IneligibilityReason;

// Eight MiB; the loop test gives both backing files this size, so the file attached second matches
// the first in size and only what lies behind the device differs.
constexpr std::int64_t imageBytes = 8 * 1024 * 1024;

// Builds a fresh probe on each call, so every verdict reads sysfs as it stands at that moment.
Verdict verdictFor(const HelperDiskRef& disk, bool writesToDevice) {
    SysfsDeviceProbe probe;
    return TargetVerification::verify(disk, writesToDevice, probe);
}

// The reference the application would send for a disk it listed a moment ago.
std::optional<HelperDiskRef> referenceTo(const std::string& name) {
    // Probes the named disk once and wraps what it finds; nullopt when the probe finds nothing by
    // that name.
    const auto disk = SysfsDeviceProbe().probe(name);
    if (!disk) return std::nullopt;
    return HelperDiskRef(*disk);
}

TEST(TargetVerificationOnThisSystem, TheSystemDiskIsRefusedEvenForReading) {
    const auto rootDisk = test::wholeDiskByLsblk("/");
    // Skips, rather than fails, when lsblk names no whole disk under /.
    if (!rootDisk) MARLOWICK_SKIP(test::CiProvides::no, "/ stands on no block device here");
    const auto reference = referenceTo(*rootDisk);
    ASSERT_TRUE(reference.has_value());
    // The system disk gets this same verdict whether the reference is used for reading or for
    // writing.
    const Verdict refused{Verdict::IneligibleTarget{*rootDisk, Reason::systemDisk}};
    EXPECT_EQ(verdictFor(*reference, false), refused);
    EXPECT_EQ(verdictFor(*reference, true), refused);
}

// Gives back, by its name, the compressed-RAM disk the test set up: reset to size 0, and
// removed again when setting it up added it.
struct ZramDisk {
    std::string name;
    bool added = false;
    ~ZramDisk() {
        (void)test::runCommand("echo 1 > /sys/block/" + name + "/reset");
        // The name's first four characters are dropped for hot_remove, so "zram3" sends "3"; reset
        // runs first, and removal happens only for a device this test added.
        if (added) (void)test::runCommand("echo " + name.substr(4) + " > /sys/class/zram-control/hot_remove");
    }
};

TEST(TargetVerificationOnThisSystem, ACompressedRamDiskIsASynthesizedContainer) {
    MARLOWICK_REQUIRE_ROOT();
    MARLOWICK_REQUIRE_TOOL("zramctl");
    const auto before = test::runCommand("ls /sys/block").output;
    auto found = test::runCommand("zramctl --find --size 16MiB");
    // Skips when zramctl fails or prints something other than a /dev/zram path.
    if (found.exitCode != 0 || !found.output.starts_with("/dev/zram")) {
        MARLOWICK_SKIP(test::CiProvides::no, "no zram device to set up here");
    }
    // Keeps the first output line, then the text after its last slash: "/dev/zram0" gives "zram0".
    const std::string path = found.output.substr(0, found.output.find('\n'));
    const std::string device = path.substr(path.rfind('/') + 1);
    // added is true only when the name was absent from the /sys/block listing taken before zramctl
    // ran; the trailing newline keeps "zram1" from matching inside "zram10".
    const ZramDisk zram{device, before.find(device + "\n") == std::string::npos};
    const auto& name = zram.name;
    const auto reference = referenceTo(name);
    ASSERT_TRUE(reference.has_value()) << name;
    EXPECT_EQ(verdictFor(*reference, false), (Verdict{Verdict::IneligibleTarget{name, Reason::synthesizedContainer}}));
}

// Detaches, by its name, a loop device the test attached by hand.
struct AttachedByHand {
    std::string path;
    ~AttachedByHand() { (void)test::runCommand("losetup -d " + path); }
};

TEST(TargetVerificationOnThisSystem, ALoopDiskVerifiesUntilItsBackingFileChanges) {
    MARLOWICK_REQUIRE_ROOT();
    test::TempDir folder;
    test::createSparseFile(folder.file("first.img"), imageBytes);
    test::createSparseFile(folder.file("second.img"), imageBytes);
    std::optional<HelperDiskRef> reference;
    std::string name;
    {
        const auto loop = test::LoopDevice::attach(folder.file("first.img"));
        if (!loop) MARLOWICK_SKIP(test::CiProvides::yes, "no free loop device");
        name = loop->name();
        reference = referenceTo(name);
        ASSERT_TRUE(reference.has_value());
        // The raw device path recorded here is reused below to attach the second file at the same
        // node.
        EXPECT_EQ(reference->rawDevicePath, loop->path());
        EXPECT_TRUE(verdictFor(*reference, true).isVerified());
    }
    // Gone: nothing by that name any more.
    EXPECT_EQ(verdictFor(*reference, true), (Verdict{Verdict::DeviceNotFound{name}}));

    // The same name, the same size, another file behind it.
    if (test::runCommand("losetup " + reference->rawDevicePath + " '" + folder.file("second.img").string() + "'")
            .exitCode != 0) {
        // Skips when something else attached that node in between.
        MARLOWICK_SKIP(test::CiProvides::no, reference->rawDevicePath << " was taken meanwhile");
    }
    // Declared only after losetup succeeded, so its destructor detaches a device this test
    // attached.
    const AttachedByHand second{reference->rawDevicePath};
    EXPECT_EQ(verdictFor(*reference, true),
              (Verdict{Verdict::FingerprintMismatch{name, DeviceFingerprint::Field::serialNumber}}));
    // A reference without a fingerprint may still be read, never written.
    HelperDiskRef bare = *reference;
    // Copies the reference and drops only its fingerprint, so the two verdicts below turn on that
    // alone.
    bare.fingerprint.reset();
    EXPECT_TRUE(verdictFor(bare, false).isVerified());
    EXPECT_EQ(verdictFor(bare, true), (Verdict{Verdict::FingerprintMissing{name}}));
}

TEST(TargetVerificationOnThisSystem, APartitionOfALoopDiskIsNotAWholeDisk) {
    MARLOWICK_REQUIRE_ROOT();
    MARLOWICK_REQUIRE_TOOL("sfdisk");
    test::TempDir folder;
    const auto image = folder.file("table.img");
    // 16 MiB: room for the partition at sectors 2048 through 10239 (4 MiB) that sfdisk writes
    // next.
    test::createSparseFile(image, 2 * imageBytes);
    ASSERT_EQ(test::runCommand("printf 'label: dos\\nstart=2048, size=8192, type=83\\n' | sfdisk -q '" +
                               image.string() + "'")
                  .exitCode,
              0);
    const auto loop = test::LoopDevice::attach(image, 512, 0, 0, true);
    if (!loop) MARLOWICK_SKIP(test::CiProvides::yes, "no free loop device");
    (void)test::runCommand("partx -a " + loop->path());
    const auto partitionName = loop->name() + "p1";
    const auto reference = referenceTo(partitionName);
    if (!reference) MARLOWICK_SKIP(test::CiProvides::yes, "the kernel did not list " << partitionName);
    EXPECT_EQ(verdictFor(*reference, false), (Verdict{Verdict::IneligibleTarget{partitionName, Reason::notWholeDisk}}));
    // The whole loop disk under the same partition table verifies for writing, so the refusal
    // above is tied to the partition, not the disk.
    EXPECT_TRUE(verdictFor(*referenceTo(loop->name()), true).isVerified());
}

}  // namespace
}  // namespace marlowick
