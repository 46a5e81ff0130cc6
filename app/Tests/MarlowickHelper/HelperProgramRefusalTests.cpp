// What the helper program refuses, each before it writes a byte: boot files no trusted
// release vouches for, a partition instead of a whole disk, an image stored on the drive
// itself, the system disk, a drive that is no longer the one the command was made for, an
// image too small or too large for it (as its size, an .xz index or its decoding tells),
// one that looks incomplete (an .xz file cut off, with a corrupt index, or whose index claims
// less than its data); and a cancel sent with the command. None of them unmounts the
// drive's volume.

#include <gtest/gtest.h>

#include <filesystem>

#include "Block/SysfsDeviceProbe.hpp"
#include "Exfat/ExfatTestVolume.hpp"
#include "HelperEngine/EngineTestSupport.hpp"
#include "HelperProgramSession.hpp"
#include "HelperTestDrive.hpp"
#include "HelperWire/HelperLineCoding.hpp"
#include "HelperWire/HelperWireCodec.hpp"
#include "Support/GzipMembers.hpp"
#include "Support/XzIndexRewrite.hpp"

namespace marlowick {
namespace {

using Verdict = TargetVerification::Verdict;

class HelperProgramRefuses : public test::HelperTestDriveFixture {
protected:
    // Runs the command and expects exactly `refusal`, with the drive's bytes unchanged.
    void expectRefused(HelperCommand::Case command, const HelperCommandError::Case& refusal) {
        const std::string before = drive->sha256();
        const HelperResult result = runner->run(HelperCommand{std::move(command)});
        EXPECT_EQ(result, HelperResult::failed(refusal));
        EXPECT_EQ(drive->sha256(), before) << "the drive was written";
    }
};

TEST_F(HelperProgramRefuses, BootFilesOfAReleaseNoManifestVouchesFor) {
    std::string skip;
    std::optional<test::TrustedBootFiles> trusted = test::trustedBootFiles(skip);
    if (!trusted) MARLOWICK_SKIP(test::CiProvides::yes, skip);
    HelperAssetRefSet unsigned_ = trusted->assets;
    unsigned_.registry.reset();
    expectRefused(HelperCommand::Prepare{drive->disk(), unsigned_, {}, std::nullopt},
                  HelperCommandError::InvalidOptions{std::string("Ventoy ") + test::registryOnlyVersion +
                                                     " is not a verified release"});
}

TEST_F(HelperProgramRefuses, ADriveWhoseIdentityChanged) {
    HelperDiskRef swapped = drive->disk();
    ASSERT_TRUE(swapped.fingerprint.has_value());
    swapped.fingerprint->serialNumber = "SWAPPED-0001";
    const std::string name = drive->devicePath().substr(5);
    expectRefused(HelperCommand::RemoveVentoy{swapped, HelperRemoveOptions()},
                  HelperCommandError::TargetVerificationFailed{
                      Verdict{Verdict::FingerprintMismatch{name, DeviceFingerprint::Field::serialNumber}}});
}

// A partition node of the drive: a second loop device over the same image, with a table
// written by sfdisk and the kernel's partition scan.
TEST_F(HelperProgramRefuses, APartitionInsteadOfTheWholeDisk) {
    MARLOWICK_REQUIRE_TOOL("sfdisk");
    const test::CommandOutput table =
        test::runCommand("echo 'start=2048, type=7' | PATH=\"$PATH:/usr/sbin:/sbin\" sfdisk -q " + drive->devicePath());
    ASSERT_EQ(table.exitCode, 0) << table.output;
    test::CommandOutput scanned =
        test::runCommand("losetup --find --show --partscan '" + drive->imagePath().string() + "'");
    ASSERT_EQ(scanned.exitCode, 0) << scanned.output;
    const std::string scannedDisk = scanned.output.substr(0, scanned.output.find('\n'));
    struct Detach {
        std::string path;
        ~Detach() { (void)test::runCommand("losetup -d " + path); }
    } detach{scannedDisk};
    const std::string partition = scannedDisk.substr(5) + "p1";
    // The kernel adds the partition on its own schedule; ask again until it is there.
    for (int attempt = 0; attempt < 100 && !std::filesystem::exists("/sys/class/block/" + partition); ++attempt) {
        (void)test::runCommand("PATH=\"$PATH:/usr/sbin:/sbin\" partx -a " + scannedDisk + " 2>/dev/null; sleep 0.02");
    }
    const std::optional<DiscoveredDisk> described = SysfsDeviceProbe().probe(partition);
    ASSERT_TRUE(described.has_value()) << "no " << partition;

    expectRefused(HelperCommand::RemoveVentoy{HelperDiskRef(*described), HelperRemoveOptions()},
                  HelperCommandError::TargetVerificationFailed{
                      Verdict{Verdict::IneligibleTarget{partition, TargetVerification::IneligibilityReason::notWholeDisk}}});
}

// An image stored on the drive it would be written over: a file system on the drive's
// partition, mounted, the image inside it. Refused before the drive is unmounted, with the
// sentence that says so; the volume stays mounted and the drive unwritten.
TEST_F(HelperProgramRefuses, AnImageStoredOnTheDriveItWouldErase) {
    MARLOWICK_REQUIRE_TOOL("mkfs.ext4");
    const std::filesystem::path volume = drive->folder().file("volume");
    const std::vector<std::uint8_t> image(64 * 1024, 0x5a);
    std::string whyNot;
    const auto fill = [&](const std::filesystem::path& root) { test::writeFile(root / "disk.img", image); };
    const auto partition = test::MountedPartition::make(*drive, "ext4", "ext4", volume, fill, whyNot);
    if (!partition) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);

    expectRefused(HelperCommand::WriteRawImage{drive->disk(), (volume / "disk.img").string(), true},
                  HelperCommandError::SourceOnTarget{});
    EXPECT_EQ(userMessage(HelperCommandError{HelperCommandError::SourceOnTarget{}}),
              "The image you picked is stored on the drive you're about to erase, so Marlowick stopped before "
              "writing anything. Copy the image somewhere else first \u2014 your computer's own disk, say \u2014 "
              "and try again.");
    EXPECT_TRUE(partition->isMounted());
    EXPECT_EQ(test::readFile(volume / "disk.img"), image);
}

using MakeImage = void (*)(const std::filesystem::path& folder);

struct MountedDriveCase {
    const char* name;
    const char* image;  // made in the drive's folder by `make`, or by `build` when set
    const char* make;
    const char* tool;
    bool cancelWithCommand;  // the cancel line in the same write as the command
    const char* reason;      // why the write is refused; none: cancelled before writing
    DriveRefusal refusal = DriveRefusal::other;
    MakeImage build = nullptr;  // run after `make`
};

// A partial download of a gzip image: 4 MiB of data packed, and cut at the first byte from
// 2.4 MB on whose last four bytes, as a trailer, claim more than the 64 MiB drive holds.
void gzipCutShort(const std::filesystem::path& folder) {
    test::writeNoise(folder / "data.img", 4 << 20, 61);
    const test::CommandOutput packed =
        test::runCommand("cd '" + folder.string() + "' && gzip -n -1 -c data.img > data.img.gz 2>&1");
    ASSERT_EQ(packed.exitCode, 0) << packed.output;
    const std::vector<std::uint8_t> whole = test::readFile(folder / "data.img.gz");
    const std::vector<std::uint8_t> cut =
        test::gzipCutWhereItsEndClaims(whole, 2'400'000, [](std::uint32_t claim) { return claim > 64U << 20; });
    ASSERT_LT(cut.size(), whole.size());
    test::writeFile(folder / "cut.img.gz", cut);
}

// 8 MiB of data in an .xz file whose index, written afresh, claims 1 KiB: its end tells of
// a whole, valid stream, and only its data shows the claim is false.
void xzWhoseIndexClaimsLess(const std::filesystem::path& folder) {
    test::writeNoise(folder / "data.img", 8 << 20, 53);
    const test::CommandOutput packed = test::runCommand("cd '" + folder.string() + "' && xz -0 -T1 data.img 2>&1");
    ASSERT_EQ(packed.exitCode, 0) << packed.output;
    test::writeFile(folder / "claims.img.xz", test::xzWithIndexClaiming(test::readFile(folder / "data.img.xz"), 1024));
}

class HelperProgramLeavesAMountedDrive : public ::testing::TestWithParam<MountedDriveCase> {
protected:
    static constexpr std::int64_t driveSectors = 128 * 1024;  // 64 MiB

    void SetUp() override {
        std::string whyNot;
        drive = test::HelperTestDrive::attach(whyNot, driveSectors);
        if (!drive) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
        const std::optional<std::string> exfat = test::exfatMountType();
        if (!exfat || !test::hasTool("mkfs.exfat")) MARLOWICK_SKIP(test::CiProvides::yes, "no exFAT to mount with");
        partition = test::MountedPartition::make(
            *drive, "exfat", *exfat, drive->folder().file("volume"),
            [](const std::filesystem::path& root) { test::writeFile(root / "notes.txt", {'h', 'i'}); }, whyNot);
        if (!partition) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
    }

    std::unique_ptr<test::HelperTestDrive> drive;
    std::unique_ptr<test::MountedPartition> partition;
};

// Each answer comes before the drive is opened: its volume stays mounted, its bytes as they
// were, and the one frame is the result. The cancel is certain to be seen first by how the
// helper reads: the lines that arrived with the command (one write puts both in the pipe
// before the helper reads the command) are taken before the command runs.
TEST_P(HelperProgramLeavesAMountedDrive, MountedAndUnchanged) {
    const MountedDriveCase& c = GetParam();
    if (c.tool != nullptr) MARLOWICK_REQUIRE_TOOL(c.tool);
    const test::CommandOutput made =
        test::runCommand("cd '" + drive->folder().path().string() + "' && " + c.make + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    if (c.build != nullptr) {
        c.build(drive->folder().path());
        if (::testing::Test::HasFatalFailure()) return;
    }
    const HelperCommand command{
        HelperCommand::WriteRawImage{drive->disk(), drive->folder().file(c.image).string(), true}};
    const std::string before = drive->sha256();

    test::HelperProgramSession session;
    const std::string line = *encodeJson(command);
    session.send(c.cancelWithCommand ? line + "\n" + std::string(HelperLineCoding::cancelFrame) : line);
    int exitStatus = -1;
    const std::vector<HelperWireFrame> frames = test::framesOf(session.finish(exitStatus));

    EXPECT_EQ(exitStatus, 0);
    const HelperResult expected =
        c.reason != nullptr
            ? HelperResult{HelperResult::DriveOperation{
                  HelperDriveOperationReport::aborted(HelperDriveOperationReport::Kind::writeRawImage, c.reason,
                                                      c.refusal)}}
            : *HelperResult::cancelledBeforeStart(command);
    EXPECT_EQ(frames, std::vector<HelperWireFrame>{HelperWireFrame{HelperWireFrame::Result{expected}}});
    EXPECT_TRUE(partition->isMounted()) << "the drive's volume was unmounted";
    EXPECT_EQ(drive->sha256(), before) << "the drive was written";
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, HelperProgramLeavesAMountedDrive,
    ::testing::Values(
        MountedDriveCase{"emptyImage", "empty.img", ": > empty.img", nullptr, false, "image is empty (0 bytes)",
                         DriveRefusal::imageEmpty},
        MountedDriveCase{"imageLargerThanTheDrive", "large.img", "truncate -s 67109376 large.img", nullptr, false,
                         "image (67109376 bytes) is larger than the device (67108864 bytes)",
                         DriveRefusal::imageTooLarge},
        MountedDriveCase{"xzImageLargerThanTheDrive", "large.img.xz",
                         "truncate -s 67109376 large.img && xz -0 -T1 large.img", "xz", false,
                         "image (67109376 bytes) is larger than the device (67108864 bytes)",
                         DriveRefusal::imageTooLarge},
        MountedDriveCase{"emptyGzip", "empty.img.gz", "gzip < /dev/null > empty.img.gz", "gzip", false,
                         "image is empty (no bytes once decompressed)", DriveRefusal::imageEmpty},
        MountedDriveCase{"gzipWhoseTrailerExceedsTheDrive", "large.img.gz",
                         "truncate -s 67109376 large.img && gzip -1 large.img", "gzip", false,
                         "image (more than 67108864 bytes once decompressed) is larger than the device "
                         "(67108864 bytes)",
                         DriveRefusal::imageTooLarge},
        // A partial download: the footer and the index at the file's end are missing.
        MountedDriveCase{"cutOffXz", "cut.img.xz",
                         "head -c 8M /dev/urandom > part.img && xz -0 -T1 part.img && "
                         "head -c 4000000 part.img.xz > cut.img.xz",
                         "xz", false,
                         "image looks incomplete: its .xz stream footer or index is missing or corrupt, as in a file "
                         "cut short",
                         DriveRefusal::imageIncomplete},
        // The index's CRC32, just before the 12-byte stream footer, overwritten.
        MountedDriveCase{"xzWithACorruptIndex", "whole.img.xz",
                         "head -c 8M /dev/urandom > whole.img && xz -0 -T1 whole.img && "
                         "size=$(stat -c %s whole.img.xz) && printf '\\125\\252\\125\\252' | "
                         "dd of=whole.img.xz bs=1 seek=$((size - 16)) conv=notrunc status=none",
                         "xz", false,
                         "image looks incomplete: its .xz stream footer or index is missing or corrupt, as in a file "
                         "cut short",
                         DriveRefusal::imageIncomplete},
        MountedDriveCase{"gzipCutShort", "cut.img.gz", ":", "gzip", false,
                         "image looks incomplete: the compressed image ended mid-stream when decoded from its start",
                         DriveRefusal::imageIncomplete, gzipCutShort},
        MountedDriveCase{"xzWhoseIndexClaimsLessThanItsData", "claims.img.xz", ":", "xz", false,
                         "image looks incomplete: it holds more than the 1024 bytes its file declares",
                         DriveRefusal::imageIncomplete, xzWhoseIndexClaimsLess},
        MountedDriveCase{"cancelLineWithTheCommand", "small.img", "head -c 1048576 /dev/urandom > small.img", nullptr,
                         true, nullptr}),
    test::CaseName{});

// The disk the root file system lives on. Nothing is compared byte for byte there (the
// running system writes to it); the command names an image that does not exist, so even
// a target check that let it through would end before the disk is opened.
TEST_F(HelperProgramRefuses, ThisComputersOwnSystemDisk) {
    const test::CommandOutput root = test::runCommand(
        "disk=$(findmnt -no SOURCE / 2>/dev/null); "
        "parent=$(lsblk -no PKNAME \"$disk\" 2>/dev/null | head -n1); "
        "if [ -n \"$parent\" ]; then echo \"$parent\"; else basename \"$disk\"; fi");
    const std::string name = root.output.substr(0, root.output.find('\n'));
    const std::optional<DiscoveredDisk> described =
        name.empty() ? std::nullopt : SysfsDeviceProbe().probe(name);
    if (!described || !described->isWhole) {
        MARLOWICK_SKIP(test::CiProvides::no, "the root file system is not on a block device here");
    }

    const HelperResult result = runner->run(HelperCommand{HelperCommand::WriteRawImage{
        HelperDiskRef(*described), drive->folder().file("missing.img").string(), true}});
    EXPECT_EQ(result, HelperResult::failed(HelperCommandError::TargetVerificationFailed{
                          Verdict{Verdict::IneligibleTarget{name, TargetVerification::IneligibilityReason::systemDisk}}}));
}

}  // namespace
}  // namespace marlowick
