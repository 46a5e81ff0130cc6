/*
 * Provides real block devices for helper tests. attach makes a sparse image, puts a loop device on
 * it and turns the sysfs description into the disk reference. The check methods read the device
 * node through sha256sum and cmp. MountedDataPartition mounts partition 1 of a prepared layout
 * through its own loop device, and MountedPartition partitions, formats, fills and remounts the
 * drive read-only. Each factory returns null with a reason instead of throwing, so a test can
 * skip, and the fixture gives each test a fresh drive and a runner.
 */
#include "HelperTestDrive.hpp"

#include <cstring>
#include <random>

#include "Block/MountTable.hpp"
#include "Block/SysfsDeviceProbe.hpp"
#include "HelperClient/PrivilegedSubprocessEngineRunner.hpp"
#include "HelperProgramSession.hpp"

namespace marlowick::test {

void writeNoise(const std::filesystem::path& path, std::size_t size, std::uint64_t seed) {
    std::mt19937_64 generator(seed);
    std::vector<std::uint8_t> bytes(size);
    // Only whole 8-byte words are filled, so a tail of size % 8 bytes stays zero; for example,
    // size 20 fills 16 bytes. The mt19937_64 sequence is fixed by the standard, so a seed always
    // gives the same bytes.
    for (std::size_t at = 0; at + 8 <= size; at += 8) {
        const std::uint64_t value = generator();
        std::memcpy(bytes.data() + at, &value, 8);
    }
    writeFile(path, bytes);
}

std::unique_ptr<HelperTestDrive> HelperTestDrive::attach(std::string& skipReason, std::int64_t sectors) {
    // Checked before any file is made, so a skip leaves nothing behind.
    if (!isRoot() || !hasTool("losetup")) {
        skipReason = "needs root for losetup";
        return nullptr;
    }
    std::unique_ptr<HelperTestDrive> drive(new HelperTestDrive());
    drive->image = drive->dir.file("drive.img");
    // The default of 524288 sectors gives 268435456 bytes.
    createSparseFile(drive->image, sectors * 512);
    if (auto attached = LoopDevice::attach(drive->image)) drive->loop.emplace(std::move(*attached));
    if (!drive->loop) {
        skipReason = "no free loop device";
        return nullptr;
    }
    const std::optional<DiscoveredDisk> described = SysfsDeviceProbe().probe(drive->loop->name());
    if (!described) {
        skipReason = "the system does not describe " + drive->loop->path();
        return nullptr;
    }
    drive->diskRef = HelperDiskRef(*described);
    return drive;
}

std::string HelperTestDrive::sha256() const {
    const CommandOutput hashed = runCommand("sha256sum " + loop->path());
    // The first 64 characters are the hex digest. On failure the text starts with "sha256sum
    // failed", so it never equals a digest and a comparison fails visibly.
    return hashed.exitCode == 0 ? hashed.output.substr(0, 64) : "sha256sum failed: " + hashed.output;
}

bool HelperTestDrive::startsWith(const std::filesystem::path& file) const {
    const auto size = std::filesystem::file_size(file);
    // -n limits the comparison to the file's length, so the rest of the device is ignored.
    return runCommand("cmp -n " + std::to_string(size) + " '" + file.string() + "' " + loop->path()).exitCode == 0;
}

bool HelperTestDrive::isZero(std::int64_t offset, std::int64_t count) const {
    // -i offset:0 skips `offset` bytes of the device and none of /dev/zero. For example, offset
    // 1048576 with count 512 checks bytes 1048576 to 1049087.
    return runCommand("cmp -n " + std::to_string(count) + " -i " + std::to_string(offset) + ":0 " + loop->path() +
                      " /dev/zero")
               .exitCode == 0;
}

std::unique_ptr<MountedDataPartition> MountedDataPartition::mount(const HelperTestDrive& drive,
                                                                  const VentoyLayout& layout, std::string& whyNot) {
    const std::optional<std::string> type = exfatMountType();
    if (!type) {
        whyNot = "no exFAT driver to mount with";
        return nullptr;
    }
    // The byte offset is the start sector × 512; a start of 2048 becomes 1048576.
    std::optional<LoopDevice> partition = LoopDevice::attach(drive.imagePath(), 512, layout.part1StartSector * 512,
                                                             layout.part1SectorCount * 512);
    if (!partition) {
        whyNot = "no loop device for partition 1";
        return nullptr;
    }
    const std::filesystem::path point = drive.folder().file("part1");
    std::filesystem::create_directories(point);
    // On failure MountedVolume::mount fills whyNot itself.
    std::optional<MountedVolume> volume = MountedVolume::mount(*type, partition->path(), point, whyNot);
    if (!volume) return nullptr;
    return std::unique_ptr<MountedDataPartition>(new MountedDataPartition(std::move(*partition), std::move(*volume)));
}

namespace {

bool mountedAt(const std::filesystem::path& point) {
    for (const MountEntry& entry : MountTable::read()) {
        // An exact string match against the mount table, so the same directory spelled differently
        // does not count.
        if (entry.mountPoint == point.string()) return true;
    }
    return false;
}

// The system tools the partition needs, wherever the distribution keeps them.
CommandOutput systemTool(const std::string& command) {
    // The sbin directories are appended to PATH, and stderr is merged so that error text reaches
    // whyNot.
    return runCommand("PATH=\"$PATH:/usr/sbin:/sbin\" " + command + " 2>&1");
}

}  // namespace

std::unique_ptr<MountedPartition> MountedPartition::make(const HelperTestDrive& drive, const std::string& mkfsType,
                                                         const std::string& mountType,
                                                         const std::filesystem::path& point,
                                                         const std::function<void(const std::filesystem::path&)>& fill,
                                                         std::string& whyNot) {
    const std::string disk = drive.devicePath();
    // One partition from sector 2048 to the end of the disk, type 83.
    const CommandOutput table = systemTool("echo 'start=2048, type=83' | sfdisk -q " + disk);
    if (table.exitCode != 0) {
        whyNot = "sfdisk: " + table.output;
        return nullptr;
    }
    // Made before the next steps, so every later null return runs the destructor, which unmounts
    // and drops the partition node.
    std::unique_ptr<MountedPartition> partition(new MountedPartition(disk, point));
    // The kernel lists a loop device's partitions only when asked, on its own schedule.
    const std::string node = disk + "p1";
    // Up to 100 tries, each running partx -a and then waiting 20 ms.
    for (int attempt = 0; attempt < 100 && !std::filesystem::exists(node); ++attempt) {
        (void)systemTool("partx -a " + disk + "; sleep 0.02");
    }
    if (!std::filesystem::exists(node)) {
        whyNot = "the kernel did not list " + node;
        return nullptr;
    }
    // Only ext4 gets -q -F; any other type runs as plain mkfs.<type>.
    const std::string format = mkfsType == "ext4" ? "mkfs.ext4 -q -F " : "mkfs." + mkfsType + " ";
    const CommandOutput made = systemTool(format + node);
    if (made.exitCode != 0) {
        whyNot = "mkfs." + mkfsType + ": " + made.output;
        return nullptr;
    }
    std::filesystem::create_directories(point);
    const std::string mount = "mount -t " + mountType + " ";
    const std::string target = " '" + point.string() + "'";
    if (const CommandOutput mounted = systemTool(mount + node + target); mounted.exitCode != 0) {
        whyNot = "cannot mount " + mountType + " here: " + mounted.output;
        return nullptr;
    }
    fill(point);
    // Unmounting and mounting read-only again after fill means nothing more is written while the
    // bytes are compared.
    if (systemTool("umount" + target).exitCode != 0 || systemTool(mount + "-o ro " + node + target).exitCode != 0) {
        whyNot = "cannot mount " + node + " again read-only";
        return nullptr;
    }
    return partition;
}

MountedPartition::~MountedPartition() {
    // Repeats to remove stacked mounts, and stops at the first failed umount so it cannot loop
    // forever.
    while (mountedAt(point) && systemTool("umount '" + point.string() + "'").exitCode == 0) {
    }
    (void)systemTool("partx -d " + disk);
}

bool MountedPartition::isMounted() const { return mountedAt(point); }

std::unique_ptr<HelperEngineRunner> helperProgramRunner() {
    return std::make_unique<PrivilegedSubprocessEngineRunner>(helperProgramPath,
                                                              PrivilegedSubprocessEngineRunner::Elevation::alreadyRoot);
}

void HelperTestDriveFixture::SetUp() {
    std::string skip;
    drive = HelperTestDrive::attach(skip);
    // A fixture without a drive skips the test with attach's reason.
    if (!drive) MARLOWICK_SKIP(test::CiProvides::yes, skip);
}

}  // namespace marlowick::test
