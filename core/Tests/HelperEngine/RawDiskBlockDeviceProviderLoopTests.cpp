// RawDiskBlockDeviceProvider on a real partitioned loop device with mounted volumes: a
// write open unmounts them all, a busy volume or a stale reference leaves them mounted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>

#include "Block/BlockErrorText.hpp"
#include "Block/MountTable.hpp"
#include "HelperEngine/RawDiskBlockDeviceProvider.hpp"
#include "HelperWire/HelperLineCoding.hpp"
#include "HelperWire/HelperResult.hpp"
#include "Home/HomeDriveState.hpp"
#include "Support/TestSupport.hpp"

namespace marlowick {
namespace {

// Compares the mount point as exact text, so the path given must be spelled as the mount table
// shows it.
bool isMounted(const std::filesystem::path& point) {
    for (const auto& entry : MountTable::read()) {
        if (entry.mountPoint == point.string()) return true;
    }
    return false;
}

// What a test mounted, unmounted again (last first) however the test ends.
class Mounts {
public:
    Mounts() = default;
    Mounts(const Mounts&) = delete;
    Mounts& operator=(const Mounts&) = delete;
    // Unmounts in reverse order, so inner goes before the mnt it lies under. umount is repeated
    // while the point stays mounted and succeeds, which clears stacked mounts, and the loop stops
    // at the first failure so it cannot spin.
    ~Mounts() {
        for (auto point = points.rbegin(); point != points.rend(); ++point) {
            while (isMounted(*point) && test::runCommand("umount '" + point->string() + "'").exitCode == 0) {
            }
        }
    }
    // The directory is created first. A point is recorded only when the mount succeeds, so the
    // destructor never unmounts what this object did not mount.
    bool mount(const std::string& arguments, const std::filesystem::path& point) {
        std::filesystem::create_directories(point);
        if (test::runCommand("mount " + arguments + " '" + point.string() + "'").exitCode != 0) return false;
        points.push_back(point);
        return true;
    }

private:
    std::vector<std::filesystem::path> points;
};

// 16 << 20 is 16,777,216 bytes, which is 32768 sectors of 512 bytes.
constexpr std::int64_t diskBytes = 16 << 20;
const std::string unmountSentence =
    "Marlowick couldn't unmount this drive before writing to it. Quit anything using it \u2014 or unmount it in your "
    "file manager \u2014 and try again.";

class ProviderOnLoop : public ::testing::Test {
protected:
    // Two partitions with a file system each: p1 mounted at mnt, p2 at mnt/inner, and p1
    // bound once more at bind. An empty text when all is in place, else why not.
    std::string prepare() {
        // Starts as a sparse file, so the 16 MiB disk takes almost no space.
        const auto backing = dir.file("disk.img");
        test::createSparseFile(backing, diskBytes);
        // Partition one covers sectors 2048 to 10239, which is 8192 sectors or 4 MiB. Partition
        // two runs from 10240 to the end, which is 22528 sectors.
        const auto table = test::runCommand("printf 'start=2048, size=8192, type=83\\nstart=10240, type=83\\n' | "
                                            "sfdisk -q '" + backing.string() + "'");
        if (table.exitCode != 0) return "sfdisk: " + table.output;
        auto attached = test::LoopDevice::attach(backing);
        if (!attached) return "no free loop device";
        loop.emplace(std::move(*attached));
        (void)test::runCommand("partx -u " + loop->path());
        const auto first = partitionNode(1), second = partitionNode(2);
        if (first.empty() || second.empty()) return "the kernel did not list the loop device's partitions";
        // p1 is mounted before p2, because inner is a directory created on p1's volume once mnt is
        // mounted.
        if (!formatAndMount(first, mnt) || !formatAndMount(second, inner)) return "cannot make a mountable volume here";
        // The bind is made last, so it sees p1 with p2 already mounted inside it.
        if (!mounts.mount("--bind '" + mnt.string() + "'", bind)) return "cannot bind-mount here";
        return {};
    }

    // Defaults to the disk's true size of 32768 sectors. Passing another count makes the reference
    // stale.
    [[nodiscard]] HelperDiskRef reference(std::int64_t sectorCount = diskBytes / 512) const {
        return HelperDiskRef{loop->path(), 512, sectorCount, std::nullopt};
    }
    [[nodiscard]] bool allMounted() const { return isMounted(mnt) && isMounted(inner) && isMounted(bind); }
    [[nodiscard]] bool noneMounted() const { return !isMounted(mnt) && !isMounted(inner) && !isMounted(bind); }

    // The refusal as the engine sends it: its sentence with the technical reason after it
    // (the user sees the sentence alone).
    static std::string refusal(const HelperDeviceOpenResult& result) {
        // Success is reported as the text "opened". Any other error falls back to its user
        // message.
        const auto* error = std::get_if<HelperCommandError>(&result);
        if (error == nullptr) return "opened";
        const auto* device = std::get_if<HelperCommandError::CouldNotOpenDevice>(&error->value);
        return device != nullptr ? device->detail : userMessage(*error);
    }

    test::TempDir dir;
    std::optional<test::LoopDevice> loop;
    Mounts mounts;  // undone before the loop device is detached
    // Canonical so that the path matches the mount table text that isMounted compares against.
    std::filesystem::path mnt = std::filesystem::weakly_canonical(dir.path()) / "mnt";
    std::filesystem::path inner = mnt / "inner";
    std::filesystem::path bind = std::filesystem::weakly_canonical(dir.path()) / "bind";

private:
    // Our own node for the partition: /dev may have no udev to make one.
    std::string partitionNode(int number) const {
        // The name follows the loop device name plus p and the partition number, which is how the
        // kernel names it under /sys/class/block.
        const std::string name = loop->name() + "p" + std::to_string(number);
        std::ifstream numbers("/sys/class/block/" + loop->name() + "/" + name + "/dev");
        unsigned major = 0, minor = 0;
        char colon = 0;
        // The sysfs dev file holds the numbers as major:minor. Failing to read them gives an empty
        // string.
        if (!(numbers >> major >> colon >> minor)) return {};
        const auto node = dir.file(name);
        // Creates a block node, owner-only, in the temporary directory rather than relying on
        // /dev.
        if (::mknod(node.c_str(), S_IFBLK | 0600, makedev(major, minor)) != 0) return {};
        return node.string();
    }
    bool formatAndMount(const std::string& node, const std::filesystem::path& point) {
        // The filesystems are tried in this order. A missing tool or a failed format skips to the
        // next, and the first one that also mounts wins.
        const struct {
            const char* mkfs;
            const char* type;
        } fileSystems[] = {{"mkfs.fat", "vfat"}, {"mkfs.exfat", "exfat"}, {"mkfs.ext2", "ext2"}};
        for (const auto& fs : fileSystems) {
            if (!test::hasTool(fs.mkfs) || test::runCommand(std::string(fs.mkfs) + " '" + node + "'").exitCode != 0) {
                continue;
            }
            if (mounts.mount("-t " + std::string(fs.type) + " '" + node + "'", point)) return true;
        }
        return false;
    }
};

TEST_F(ProviderOnLoop, WriteOpenUnmountsEveryVolumeOfTheDiskThenWrites) {
    MARLOWICK_REQUIRE_ROOT();
    MARLOWICK_REQUIRE_TOOL("sfdisk");
    // Any reason returned by prepare skips the test instead of failing it.
    if (const auto whyNot = prepare(); !whyNot.empty()) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
    ASSERT_TRUE(allMounted());

    // Opening for writing is what triggers the unmounting.
    auto result = RawDiskBlockDeviceProvider().open(reference(), BlockAccessMode::readWrite, {});
    ASSERT_EQ(refusal(result), "opened");
    EXPECT_TRUE(noneMounted());
    auto& device = *std::get<std::unique_ptr<BlockDevice>>(result);
    const std::vector<std::uint8_t> pattern(512, 0x5A);
    // Writes one sector at sector 100, and the success counts one sector.
    EXPECT_EQ(device.writeSectors(100, pattern), BlockWriteResult{BlockWriteSuccess{1}});
    EXPECT_EQ(device.flush(), BlockFlushResult{BlockFlushSuccess{}});
    EXPECT_EQ(device.readSectors(100, 1), BlockReadResult{BlockReadSuccess{pattern}});
    device.close();
    const auto onDisk = test::readFile(dir.file("disk.img"));
    // After close, the backing file must hold the pattern at byte 100 × 512 = 51,200.
    EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), onDisk.begin() + 100 * 512));
}

TEST_F(ProviderOnLoop, BusyVolumeIsRefusedAndEveryVolumeStaysMounted) {
    MARLOWICK_REQUIRE_ROOT();
    MARLOWICK_REQUIRE_TOOL("sfdisk");
    if (const auto whyNot = prepare(); !whyNot.empty()) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
    // An open file on the inner volume keeps it busy, so unmounting it fails with EBUSY.
    const int held = ::open((inner / "held").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);

    const auto result = RawDiskBlockDeviceProvider().open(reference(), BlockAccessMode::readWrite, {});
    const std::string text = refusal(result);
    // rfind from position 0 returning 0 means the text begins with the sentence followed by the
    // failed umount of inner.
    EXPECT_EQ(text.rfind(unmountSentence + " (umount " + inner.string() + ": ", 0), 0U) << text;
    EXPECT_NE(text.find("errno 16 (Device or resource busy)"), std::string::npos) << text;
    // The refusal leaves every volume mounted, not only the busy one.
    EXPECT_TRUE(allMounted());
    ::close(held);
}

TEST_F(ProviderOnLoop, StaleSectorCountIsRefusedBeforeUnmounting) {
    MARLOWICK_REQUIRE_ROOT();
    MARLOWICK_REQUIRE_TOOL("sfdisk");
    if (const auto whyNot = prepare(); !whyNot.empty()) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);

    // The reference claims 32769 sectors while the disk has 32768, so the open is refused before
    // anything is unmounted.
    const auto result =
        RawDiskBlockDeviceProvider().open(reference(diskBytes / 512 + 1), BlockAccessMode::readWrite, {});
    EXPECT_EQ(refusal(result),
              "This drive doesn't report the size Marlowick was told about, so Marlowick left it alone. Choose it "
              "again from the list and try again. (" +
                  loop->path() + " reports 32768 sectors, the command expects 32769)");
    EXPECT_TRUE(allMounted());
}

TEST_F(ProviderOnLoop, ReadOpenLeavesTheVolumesMounted) {
    MARLOWICK_REQUIRE_ROOT();
    MARLOWICK_REQUIRE_TOOL("sfdisk");
    if (const auto whyNot = prepare(); !whyNot.empty()) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);

    auto result = RawDiskBlockDeviceProvider().open(reference(), BlockAccessMode::readOnly, {});
    // Opening to read unmounts nothing.
    ASSERT_EQ(refusal(result), "opened");
    EXPECT_TRUE(allMounted());
    auto& device = *std::get<std::unique_ptr<BlockDevice>>(result);
    const BlockReadResult sector0 = device.readSectors(0, 1);
    ASSERT_TRUE(std::holds_alternative<BlockReadSuccess>(sector0));
    // Sector 0 ends in 0x55 0xAA, the partition-table signature that sfdisk wrote.
    EXPECT_EQ(std::get<BlockReadSuccess>(sector0).data[510], 0x55);
    EXPECT_EQ(std::get<BlockReadSuccess>(sector0).data[511], 0xAA);
    device.close();
}

// A drive another program holds (its whole disk opened O_EXCL) and a write-protected one (a
// read-only loop device) are refused for writing by what the kernel answered, by type: the
// refusal carries its reason across the wire, and the window says "in use" or
// "write-protected" from it, with the errno in the diagnostics. The nearest good inputs, a
// free writable drive and a write-protected one opened only to read, open. An 8 GiB sparse
// file makes a drive of the size users have.
struct RealRefusalCase {
    const char* name;
    bool readOnlyDevice;
    bool heldExclusively;
    BlockAccessMode access;
    // None means the open is expected to succeed.
    std::optional<HelperCommandError::CouldNotOpenDevice::Reason> reason;  // none: it opens
    // The text the home screen is expected to show.
    std::string_view shown;
    // Text that the first diagnostic detail must contain.
    const char* errnoText;  // what the diagnostics keep
};

class ProviderRealRefusals : public ::testing::TestWithParam<RealRefusalCase> {};

TEST_P(ProviderRealRefusals, ReachTheWindowByType) {
    const RealRefusalCase& c = GetParam();
    MARLOWICK_REQUIRE_ROOT();
    test::TempDir dir;
    // 8 << 30 is 8 GiB, which is 16,777,216 sectors of 512 bytes.
    constexpr std::int64_t bytes = 8LL << 30;
    test::createSparseFile(dir.file("drive.img"), bytes);
    // The last argument attaches the loop device read-only for the write-protected cases.
    const auto loop = test::LoopDevice::attach(dir.file("drive.img"), 512, 0, 0, false, c.readOnlyDevice);
    if (!loop) MARLOWICK_SKIP(test::CiProvides::yes, "no free loop device");
    // On Linux, O_EXCL on a block device claims it exclusively, so the provider's own exclusive
    // open then fails with EBUSY.
    const int holder = c.heldExclusively ? ::open(loop->path().c_str(), O_RDWR | O_EXCL | O_CLOEXEC) : -1;
    if (c.heldExclusively) {
        ASSERT_GE(holder, 0) << "could not hold " << loop->path();
    }

    HelperDeviceOpenResult opened = RawDiskBlockDeviceProvider().open(
        HelperDiskRef{loop->path(), 512, bytes / 512, std::nullopt}, c.access, {});
    // The holder is released as soon as the open has been tried, so it ends even if an assertion
    // below fails.
    if (holder >= 0) ::close(holder);

    // The cases that are expected to open only need to close the device again.
    if (!c.reason) {
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<BlockDevice>>(opened))
            << diagnosticDescription(std::get<HelperCommandError>(opened));
        std::get<std::unique_ptr<BlockDevice>>(opened)->close();
        return;
    }
    ASSERT_TRUE(std::holds_alternative<HelperCommandError>(opened)) << "it opened";
    // Across the wire as the helper sends it, and back as the application reads it.
    const HelperWireFrame sent{HelperWireFrame::Result{HelperResult::failed(std::get<HelperCommandError>(opened).value)}};
    const std::optional<std::string> line = HelperLineCoding::encodeLine(sent);
    ASSERT_TRUE(line.has_value());
    // Drops the final character that ends the encoded line before decoding, as a reader of lines
    // would.
    const auto received = HelperLineCoding::decodeLine<HelperWireFrame>(std::string_view(*line).substr(0, line->size() - 1));
    ASSERT_TRUE(received.has_value());
    const HelperResult& answer = std::get<HelperWireFrame::Result>(received->value).result;
    const auto& refusal = std::get<HelperCommandError::CouldNotOpenDevice>(std::get<HelperResult::Failed>(answer.value).error.value);
    EXPECT_EQ(refusal.reason, *c.reason);
    // Builds the home screen state as if a raw image write had ended with this answer.
    const HomeDriveState screen = HomeDriveState::fromOperationResult(HomeOperationKind::writeRawImage, answer);
    EXPECT_EQ(std::get<HomeDriveState::Done>(screen.value).outcome, HomeOperationOutcome::failed(std::string(c.shown)));
    // The errno text survives the round trip in the first diagnostic detail, even though the
    // screen shows only the plain sentence.
    EXPECT_NE(answer.diagnosticDetails().front().find(c.errnoText), std::string::npos) << answer.diagnosticDetails().front();
}

INSTANTIATE_TEST_SUITE_P(
    Loop, ProviderRealRefusals,
    ::testing::Values(
        RealRefusalCase{"heldByAnotherProgram", false, true, BlockAccessMode::readWrite,
                        HelperCommandError::CouldNotOpenDevice::Reason::inUse, BlockErrorText::driveInUse,
                        "errno 16 (Device or resource busy)"},
        RealRefusalCase{"readOnlyDevice", true, false, BlockAccessMode::readWrite,
                        HelperCommandError::CouldNotOpenDevice::Reason::writeProtected, BlockErrorText::writeProtected,
                        "read-only"},
        RealRefusalCase{"freeWritableDevice", false, false, BlockAccessMode::readWrite, std::nullopt, {}, ""},
        RealRefusalCase{"readOnlyDeviceOpenedToRead", true, false, BlockAccessMode::readOnly, std::nullopt, {}, ""}),
    test::CaseName{});

}  // namespace
}  // namespace marlowick
