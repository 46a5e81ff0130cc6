#include "Image/EfiBootLoaders.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marlowick {
namespace {

using Found = EfiBootLoaders::Found;

// A FAT image made by mkfs.fat, with the given folders and empty files put in it by mtools.
// `mkfs`: its options, then the image's size in KiB ("-F 16 -s 1 8192").
std::vector<std::uint8_t> fatImage(const test::TempDir& dir, const std::string& mkfs,
                                   const std::vector<std::string>& folders, const std::vector<std::string>& files) {
    const std::string image = dir.file("efi.img").string();
    std::filesystem::remove(image);
    const std::size_t sizeAt = mkfs.rfind(' ') == std::string::npos ? 0 : mkfs.rfind(' ') + 1;
    std::string script = "mkfs.fat -C " + mkfs.substr(0, sizeAt) + "'" + image + "' " + mkfs.substr(sizeAt) +
                         " >/dev/null && touch '" + dir.file("empty").string() + "'";
    for (const std::string& folder : folders) script += " && mmd -i '" + image + "' ::" + folder;
    for (const std::string& file : files) {
        script += " && mcopy -i '" + image + "' '" + dir.file("empty").string() + "' ::" + file;
    }
    const test::CommandOutput made = test::runCommand(script + " 2>&1");
    EXPECT_EQ(made.exitCode, 0) << made.output;
    return test::readFile(image);
}

// The loaders in \EFI\BOOT of FAT images as mkfs.fat and mtools make them, FAT12, FAT16 and
// FAT32: the name of each loader tells its machines, whatever the case it was copied in.
TEST(EfiBootLoaders, FindsTheLoadersInEfiBoot) {
    MARLOWICK_REQUIRE_TOOL("mkfs.fat");
    MARLOWICK_REQUIRE_TOOL("mcopy");
    const test::TempDir dir;
    const std::vector<std::string> efiBoot{"/EFI", "/EFI/BOOT"};
    const struct {
        const char* name;
        std::string mkfs;
        std::vector<std::string> folders;
        std::vector<std::string> files;
        std::optional<Found> found;
        bool only32Bit;
    } rows[] = {
        {"ia32Alone", "1440", efiBoot, {"/EFI/BOOT/BOOTIA32.EFI"}, Found{true, false, false}, true},
        {"ia32InLowerCase", "1440", efiBoot, {"/EFI/BOOT/bootia32.efi"}, Found{true, false, false}, true},
        {"x64Alone", "1440", efiBoot, {"/EFI/BOOT/BOOTX64.EFI"}, Found{false, true, false}, false},
        {"ia32AndX64", "1440", efiBoot, {"/EFI/BOOT/BOOTIA32.EFI", "/EFI/BOOT/BOOTX64.EFI"}, Found{true, true, false},
         false},
        {"ia32AndArm64", "1440", efiBoot, {"/EFI/BOOT/BOOTIA32.EFI", "/EFI/BOOT/BOOTAA64.EFI"},
         Found{true, false, true}, false},
        // Other files beside the loader are no loaders.
        {"ia32AndItsConfig", "1440", efiBoot, {"/EFI/BOOT/BOOTIA32.EFI", "/EFI/BOOT/grub.cfg", "/EFI/BOOT/MM.EFI"},
         Found{true, false, false}, true},
        {"fat16", "-F 16 -s 1 8192", efiBoot, {"/EFI/BOOT/BOOTIA32.EFI"}, Found{true, false, false}, true},
        {"fat32", "-F 32 -s 1 40000", efiBoot, {"/EFI/BOOT/BOOTIA32.EFI"}, Found{true, false, false}, true},
        {"emptyBootFolder", "1440", efiBoot, {}, Found{}, false},
        {"noBootFolder", "1440", {"/EFI"}, {}, std::nullopt, false},
        {"blank", "1440", {}, {}, std::nullopt, false},
        {"loaderOutsideEfiBoot", "1440", {"/EFI"}, {"/EFI/BOOTIA32.EFI"}, std::nullopt, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<std::uint8_t> image = fatImage(dir, row.mkfs, row.folders, row.files);
        const std::optional<Found> found = EfiBootLoaders::find(image);
        EXPECT_EQ(found, row.found);
        EXPECT_EQ(found && found->only32BitX86(), row.only32Bit);
        EXPECT_EQ(EfiBootLoaders::imageBytes(image), static_cast<std::int64_t>(image.size()));
    }
}

// A boot folder of many entries takes several clusters: its chain is followed through the FAT.
TEST(EfiBootLoaders, FollowsABootFolderOverSeveralClusters) {
    MARLOWICK_REQUIRE_TOOL("mkfs.fat");
    MARLOWICK_REQUIRE_TOOL("mcopy");
    const test::TempDir dir;
    std::vector<std::string> files;
    for (int i = 0; i < 40; ++i) files.push_back("/EFI/BOOT/FILE" + std::to_string(i) + ".TXT");
    files.emplace_back("/EFI/BOOT/BOOTX64.EFI");
    const std::vector<std::uint8_t> image = fatImage(dir, "-s 1 1440", {"/EFI", "/EFI/BOOT"}, files);
    EXPECT_EQ(EfiBootLoaders::find(image), (Found{false, true, false}));
}

// Only the bytes given are read: an image cut before its boot folder, or before its root,
// gives no answer, as do bytes that are no FAT boot sector.
TEST(EfiBootLoaders, GivesNoAnswerPastTheBytesItHas) {
    MARLOWICK_REQUIRE_TOOL("mkfs.fat");
    MARLOWICK_REQUIRE_TOOL("mcopy");
    const test::TempDir dir;
    const std::vector<std::uint8_t> image =
        fatImage(dir, "1440", {"/EFI", "/EFI/BOOT"}, {"/EFI/BOOT/BOOTIA32.EFI"});
    ASSERT_EQ(EfiBootLoaders::find(image), (Found{true, false, false}));
    for (const std::size_t keep : {std::size_t{0}, std::size_t{511}, std::size_t{512}, std::size_t{10'000},
                                   std::size_t{17'000}}) {
        SCOPED_TRACE(keep);
        const std::vector<std::uint8_t> cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(keep));
        EXPECT_EQ(EfiBootLoaders::find(cut), std::nullopt);
    }
    std::vector<std::uint8_t> noFat(image.size(), 0);
    EXPECT_EQ(EfiBootLoaders::find(noFat), std::nullopt);
    EXPECT_EQ(EfiBootLoaders::imageBytes(noFat), std::nullopt);
    auto oddSectors = image;
    oddSectors[11] = 0x01;  // 513 bytes per sector
    EXPECT_EQ(EfiBootLoaders::find(oddSectors), std::nullopt);
}

}  // namespace
}  // namespace marlowick
