/*
 * Builds a small fake Ventoy release in a temporary directory for install tests, and checks a
 * drive after an install. make writes deterministic boot.img and core.img and formats a FAT image
 * that carries the version marker. manifest and bootFiles read those files on each call, so
 * replace must come before them to take effect. expectVentoyDrive then checks the drive both
 * through external partitioning and fsck tools and through the project's own detector and version
 * reader.
 */
#include "Install/VentoyInstallFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "Bytes/Sha256.hpp"
#include "Detect/VentoyDriveDetector.hpp"
#include "Detect/VentoyVersionReader.hpp"
#include "Install/CoreImgBlocklist.hpp"
#include "Support/SparseFileBlockDevice.hpp"

namespace marlowick::test {
namespace {

// Prefix for every external command: adds the sbin directories where filesystem and partition
// tools are often installed, and tells mtools to skip its filesystem consistency check.
const std::string tools = "PATH=\"$PATH:/usr/sbin:/sbin\" MTOOLS_SKIP_CHECK=1 ";

// Seeded so each run builds the same bytes: boot.img uses seed 1 and core.img seed 2.
std::vector<std::uint8_t> noise(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return bytes;
}

// sfdisk -d pads its fields with spaces, so the dump is searched with them removed: "start=  2048,
// size=" becomes "start=2048,size=".
std::string withoutSpaces(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace

// Returns nullptr with skipReason set when mkfs.fat or mcopy is missing, so the caller can skip
// rather than fail. A later command that fails is recorded as a non-fatal failure, and make still
// returns a fixture.
std::unique_ptr<VentoyFixture> VentoyFixture::make(std::string& skipReason, const std::string& version) {
    for (const char* tool : {"mkfs.fat", "mcopy"}) {
        if (!hasTool(tool)) {
            skipReason = std::string("needs ") + tool + " installed";
            return nullptr;
        }
    }
    auto fixture = std::make_unique<VentoyFixture>();
    fixture->bootImg = noise(512, 1);
    fixture->coreImg = noise(static_cast<std::size_t>(fixtureCoreSectors * 512), 2);
    // Bytes past the first fixtureCoreDataSectors sectors are zeroed, so only that prefix holds
    // noise.
    std::fill(fixture->coreImg.begin() + fixtureCoreDataSectors * 512, fixture->coreImg.end(), 0);

    const auto efi = fixture->dir.file("ventoy.disk.img");
    // mkfs.fat -C counts 1 KiB blocks: 32768 of them make 32 MiB, which is 65536 sectors, the size
    // expectVentoyDrive expects of partition 2.
    const auto made = runCommand(tools + "mkfs.fat -C " + quoted(efi) + " 32768");
    if (made.exitCode != 0) ADD_FAILURE() << made.output;
    const auto marker = fixture->dir.file("ventoy.ver");
    const std::string text = "VENTOY_VERSION=" + version + "\n";
    writeFile(marker, std::vector<std::uint8_t>(text.begin(), text.end()));
    // The marker goes into the root of the FAT image; expectVentoyDrive later expects
    // VentoyVersionReader to return this version from the drive.
    const auto copied = runCommand(tools + "mcopy -i " + quoted(efi) + " " + quoted(marker) + " ::/");
    if (copied.exitCode != 0) ADD_FAILURE() << copied.output;
    fixture->ventoyDiskImg = readFile(efi);

    fixture->assets.version = version;
    // The ventoyDiskImg entry points at the FAT image already made; boot.img and core.img are
    // written to their paths next, so every asset has a file before make returns.
    fixture->assets.files = {{VentoyAsset::bootImg, fixture->dir.file("boot.img")},
                             {VentoyAsset::coreImg, fixture->dir.file("core.img")},
                             {VentoyAsset::ventoyDiskImg, efi}};
    writeFile(fixture->assets.url(VentoyAsset::bootImg), fixture->bootImg);
    writeFile(fixture->assets.url(VentoyAsset::coreImg), fixture->coreImg);
    return fixture;
}

// Each asset's checksum and size come from its file as it is now, so a manifest taken after
// replace describes the new bytes, while one taken before keeps the old ones.
VentoyReleaseManifest VentoyFixture::manifest() const {
    const std::string anyDigest(64, 'a');
    std::map<VentoyAsset, VentoyReleaseManifest::AssetChecksum> checksums;
    for (const VentoyAsset asset : allVentoyAssets) {
        const std::vector<std::uint8_t> bytes = readFile(assets.url(asset));
        checksums.emplace(asset, VentoyReleaseManifest::AssetChecksum{std::string(memberPathSuffix(asset)), anyDigest, 1,
                                                                      Sha256::hex(bytes),
                                                                      static_cast<std::int64_t>(bytes.size())});
    }
    return VentoyReleaseManifest(assets.version, "release.tar.gz", anyDigest, 1, std::move(checksums), 1,
                                 "https://example.invalid/releases");
}

// Only the file changes; the bootImg, coreImg and ventoyDiskImg members keep the originals that
// expectVentoyDrive compares against.
void VentoyFixture::replace(VentoyAsset asset, const std::vector<std::uint8_t>& bytes) const {
    writeFile(assets.url(asset), bytes);
}

// Reads all three assets from their files, so a replaced asset shows up here.
VentoyBootFiles VentoyFixture::bootFiles() const {
    return VentoyBootFiles{assets.version, readFile(assets.url(VentoyAsset::bootImg)),
                           readFile(assets.url(VentoyAsset::coreImg)), readFile(assets.url(VentoyAsset::ventoyDiskImg))};
}

// The FAT32 formatter keeps its own default write chunk; writeChunkSectors sets only the
// installer's.
VentoyInstaller defaultInstaller(std::int64_t writeChunkSectors) {
    return VentoyInstaller(std::make_shared<DefaultExfatFormatter>(),
                           std::make_shared<DefaultFat32Formatter>(DefaultFat32Formatter::defaultWriteChunkSectors),
                           writeChunkSectors);
}

// A refusal is recorded as a non-fatal failure with its rendered form, and a default report is
// returned so the test can go on.
VentoyInstallReport completedReport(const VentoyInstallResult& result) {
    if (const auto* completed = std::get_if<VentoyInstallResult::Completed>(&result.value)) return completed->report;
    ADD_FAILURE() << "refused: " << render(result);
    return {};
}

// Little-endian: the bytes 01 02 00 00 00 00 00 00 give 0x0201, which is 513. at() throws if fewer
// than 8 bytes follow offset.
std::uint64_t readLe64(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    std::uint64_t value = 0;
    for (std::size_t index = 0; index < 8; ++index) value |= std::uint64_t{bytes.at(offset + index)} << (8 * index);
    return value;
}

// On a read error it records a failure and returns an empty vector; callers assert on the size,
// which stops the test there.
std::vector<std::uint8_t> readAll(BlockDevice& device, std::int64_t start, std::int64_t count) {
    BlockReadResult read = device.readSectors(start, count);
    if (const auto* error = std::get_if<BlockError>(&read)) {
        ADD_FAILURE() << "read at " << start << ": " << render(*error);
        return {};
    }
    return std::get<BlockReadSuccess>(read).data;
}

// Checks the partition table through sfdisk (and sgdisk for GPT), then boot.img's pointer,
// core.img, ventoy.disk.img and partition 1's filesystem, and finally that detection and version
// reading agree with the layout and the fixture. tablePath and imagePath are files the external
// tools read, while device is what the project's own readers use.
void expectVentoyDrive(BlockDevice& device, const VentoyLayout& layout, const VentoyFixture& fixture,
                       DriveFilesystem filesystem, const std::filesystem::path& tablePath,
                       const std::filesystem::path& imagePath) {
    const bool gpt = layout.partitionStyle == PartitionStyle::gpt;
    const std::string part1 = "start=" + std::to_string(layout.part1StartSector) +
                              ",size=" + std::to_string(layout.part1SectorCount) + ",type=";
    // Partition 2 has 65536 sectors, the size of ventoy.disk.img.
    const std::string part2 = "start=" + std::to_string(layout.part2StartSector) + ",size=65536,type=";
    const auto dump = runCommand(tools + "sfdisk -d " + quoted(tablePath));
    const std::string table = withoutSpaces(dump.output);
    EXPECT_EQ(dump.exitCode, 0) << dump.output;
    if (gpt) {
        EXPECT_NE(table.find("label:gpt"), std::string::npos) << dump.output;
        // The GPT type GUIDs are basic data for partition 1 and EFI system partition for partition
        // 2, which must also carry the name VTOYEFI.
        EXPECT_NE(table.find(part1 + "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"), std::string::npos) << dump.output;
        EXPECT_NE(table.find(part2 + "C12A7328-F81F-11D2-BA4B-00A0C93EC93B"), std::string::npos) << dump.output;
        EXPECT_NE(table.find("name=\"VTOYEFI\""), std::string::npos) << dump.output;
        const auto verified = runCommand(tools + "sgdisk -v " + quoted(tablePath));
        EXPECT_EQ(verified.exitCode, 0) << verified.output;
        EXPECT_NE(verified.output.find("No problems found"), std::string::npos) << verified.output;
    } else {
        EXPECT_NE(table.find("label:dos"), std::string::npos) << dump.output;
        // The MBR type is c for FAT32 and 7 otherwise, and partition 1 must be marked bootable.
        EXPECT_NE(table.find(part1 + (filesystem == DriveFilesystem::fat32 ? "c" : "7") + ",bootable"), std::string::npos)
            << dump.output;
        // The newline right after ef means partition 2 carries no bootable flag.
        EXPECT_NE(table.find(part2 + "ef\n"), std::string::npos) << dump.output;
    }

    // Sector 0 points at core.img; core.img's blocklist points at its own second sector.
    const std::vector<std::uint8_t> sector0 = readAll(device, 0, 1);
    ASSERT_EQ(sector0.size(), 512U);
    // Offset 92 of sector 0 must hold, little-endian, the sector where core.img starts.
    EXPECT_EQ(readLe64(sector0, 92), static_cast<std::uint64_t>(layout.coreStartSector));
    // Only as many core.img sectors as the layout has room for are read and compared.
    const std::int64_t coreSectors = std::min(fixtureCoreSectors, layout.coreSectorCapacity());
    std::vector<std::uint8_t> core = readAll(device, layout.coreStartSector, coreSectors);
    ASSERT_EQ(core.size(), static_cast<std::size_t>(coreSectors * 512));
    EXPECT_EQ(CoreImgBlocklist::tailPointer(core), layout.coreStartSector + 1);
    EXPECT_EQ(readLe64(core, 500), static_cast<std::uint64_t>(layout.coreStartSector + 1));
    // Both checks expect bytes 500 to 507 to point at core.img's second sector; the fixture's
    // original bytes are then copied over them, so the rest must match byte for byte.
    std::copy_n(fixture.coreImg.begin() + 500, 8, core.begin() + 500);
    EXPECT_TRUE(std::equal(core.begin(), core.end(), fixture.coreImg.begin())) << "core.img differs on the drive";
    EXPECT_EQ(readAll(device, layout.part2StartSector, 65536), fixture.ventoyDiskImg) << "ventoy.disk.img differs";

    const auto slice = imagePath.parent_path() / (imagePath.filename().string() + ".part1");
    // Partition 1 is copied out as a sparse file so fsck can check it with -n, which leaves it
    // unchanged, without the rest of the image; the copy is removed afterwards.
    copySparseSlice(imagePath, layout.part1StartSector * 512, layout.part1SectorCount * 512, slice);
    const std::string fsck = filesystem == DriveFilesystem::fat32 ? "fsck.fat -n " : "fsck.exfat -n ";
    const auto checked = runCommand(tools + fsck + quoted(slice));
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
    std::filesystem::remove(slice);

    // The project's detector must find a Ventoy drive with exactly this layout, and the version
    // reader must return the fixture's version.
    EXPECT_EQ(VentoyDriveDetector::detect(device),
              (VentoyDetectionResult{VentoyDetectionResult::Detected{VentoyDriveStatus{VentoyDriveStatus::Ventoy{layout}}}}));
    EXPECT_EQ(VentoyVersionReader::read(device, layout),
              (VentoyVersionResult{VentoyVersionResult::Found{fixture.assets.version}}));
}

}  // namespace marlowick::test
