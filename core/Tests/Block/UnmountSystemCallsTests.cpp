// The real unmount of a mounted ext4 partition of a loop device, as the whole-disk
// unmounter makes it after reading the mount table. Between that read and the unmount the
// folders on the mount point's path are swapped, as a user who owns one of them could: a
// symbolic link on the path, or another file system at the mount point, leaves every mount
// where it is and refuses the disk.
#include "Block/UnmountSystemCalls.hpp"

#include <sys/mount.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string_view>
#include <utility>

#include "Block/MountTable.hpp"
#include "Block/SysfsBlockTree.hpp"
#include "Block/WholeDiskUnmounter.hpp"
#include "Files/PartitionedLoop.hpp"

namespace marlowick {
namespace {

namespace fs = std::filesystem;

// The real calls, with one swap of folders made just before the first unmount.
class SwapBeforeUnmount final : public UnmountSystemCalls {
public:
    explicit SwapBeforeUnmount(std::function<void()> swapFolders) : swap(std::move(swapFolders)) {}
    int unmount(const MountEntry& mount) override {
        if (swap) std::exchange(swap, nullptr)();
        return UnmountSystemCalls::unmount(mount);
    }

private:
    std::function<void()> swap;
};

// The partition is mounted at <folder>/media/stick; "media" stands for the user's folder.
struct SwapCase {
    const char* name;
    // Run in the test's folder; the partition's mount then lies at `mountedAfter`.
    std::function<void(const fs::path& folder)> swap;
    const char* mountedAfter;  // relative to the folder; empty: unmounted
    const char* refusal;       // after "umount <mount point>: "; empty: unmounted
};

class UnmountSystemCallsLoop : public ::testing::TestWithParam<SwapCase> {
protected:
    void SetUp() override {
        std::string whyNot;
        loop = test::PartitionedLoop::create("ext4", 16 * 2048, whyNot);
        if (!loop) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
        folder = loop->folder().path();
        fs::create_directories(folder / "media" / "stick");
        ASSERT_EQ(::mount(loop->partitionNode().c_str(), (folder / "media" / "stick").c_str(), "ext4", 0, nullptr), 0)
            << "mount: " << std::strerror(errno);
        number = SysfsBlockTree().deviceNumber(loop->partitionName());
        ASSERT_TRUE(number.has_value());
    }
    void TearDown() override {
        if (!loop) return;
        // A file system a row mounted in the partition's place.
        for (const MountEntry& entry : MountTable::read()) {
            if (entry.mountPoint.starts_with(folder.string() + "/") && entry.fsType == "tmpfs") {
                (void)::umount2(entry.mountPoint.c_str(), 0);
            }
        }
        loop->unmountAll();
    }

    // Where the partition is mounted now, relative to the folder.
    [[nodiscard]] std::vector<std::string> partitionMounts() const {
        std::vector<std::string> points;
        for (const MountEntry& entry : MountTable::read()) {
            if (entry.major != number->major || entry.minor != number->minor) continue;
            points.push_back(fs::path(entry.mountPoint).lexically_relative(folder).string());
        }
        return points;
    }

    std::unique_ptr<test::PartitionedLoop> loop;
    fs::path folder;
    std::optional<DeviceNumber> number;
};

TEST_P(UnmountSystemCallsLoop, UnmountsOnlyTheMountTheTableListed) {
    const SwapCase& c = GetParam();
    const std::string mountPoint = (folder / "media" / "stick").string();
    const auto calls = std::make_shared<SwapBeforeUnmount>([&] { c.swap(folder); });
    const DiskUnmountResult result =
        WholeDiskUnmounter(SysfsBlockTree::defaultRoot, std::string(MountTable::defaultPath), calls)
            .unmountWholeDisk(loop->diskName());
    if (std::string(c.refusal).empty()) {
        EXPECT_EQ(result, DiskUnmountResult{DiskUnmounted{{mountPoint}}});
        EXPECT_TRUE(partitionMounts().empty());
        return;
    }
    std::string detail = "umount " + mountPoint + ": " + c.refusal;
    if (const auto at = detail.find("<partition>"); at != std::string::npos) {
        detail.replace(at, std::string_view("<partition>").size(), loop->partitionName());
    }
    EXPECT_EQ(result, DiskUnmountResult{DiskUnmountRefused{detail}});
    EXPECT_EQ(partitionMounts(), std::vector<std::string>{c.mountedAfter});
}

// The user's folder moves away, with the mount inside it; something else takes its name.
void moveMediaAway(const fs::path& folder) { fs::rename(folder / "media", folder / "moved"); }

INSTANTIATE_TEST_SUITE_P(
    Swaps, UnmountSystemCallsLoop,
    ::testing::Values(
        SwapCase{"noSwap", [](const fs::path&) {}, "", ""},
        SwapCase{"linkOnThePath",
                 [](const fs::path& folder) {
                     moveMediaAway(folder);
                     fs::create_directory_symlink("moved", folder / "media");
                 },
                 "moved/stick", "a symbolic link stands on the path now"},
        SwapCase{"linkAtTheMountPoint",
                 [](const fs::path& folder) {
                     moveMediaAway(folder);
                     fs::create_directory(folder / "media");
                     fs::create_directory_symlink("../moved/stick", folder / "media" / "stick");
                 },
                 "moved/stick", "a symbolic link stands on the path now"},
        SwapCase{"anotherFileSystemThere",
                 [](const fs::path& folder) {
                     moveMediaAway(folder);
                     fs::create_directories(folder / "media" / "stick");
                     ASSERT_EQ(::mount("tmpfs", (folder / "media" / "stick").c_str(), "tmpfs", 0, "size=1m"), 0);
                 },
                 "moved/stick", "the file system there is no longer <partition>'s"}),
    test::CaseName{});

}  // namespace
}  // namespace marlowick
