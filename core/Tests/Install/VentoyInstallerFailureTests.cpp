/*
 * Checks the installer's failure paths on a sparse image: refusals that must come before any
 * write, an update that cannot read the table, a cancel at each stage, and a device fault injected
 * at each step. FaultyDevice sits between the installer and the SparseFileBlockDevice and counts
 * only the writes that got through, while the checks of sector 0 read the inner device directly.
 * makeDrive builds a fresh fixture, image and MBR layout for each case, and a null fixture skips
 * the test. Most installers use 256-sector write chunks, so faults and cancels can land partway
 * through a stage.
 */
#include "Install/VentoyInstaller.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <functional>

#include "Block/BlockErrorText.hpp"
#include "Install/VentoyInstallFixture.hpp"
#include "Layout/VentoyLayoutCalculator.hpp"
#include "Support/SparseFileBlockDevice.hpp"
#include "Support/TestSupport.hpp"

namespace marlowick {
namespace {

// Disk signature handed to every install here; the tests only pass it through.
constexpr std::int32_t signature = 0x1234ABCD;
// 200000 sectors of 512 bytes, 102,400,000 bytes, is the default image size for makeDrive and for
// each refusal case that sets no size.
constexpr std::int64_t diskSectors = 200000;

// Passes everything to a device underneath, but fails the n-th write or read that starts
// at a given sector, or the n-th flush, and counts the writes that reached the device.
class FaultyDevice final : public BlockDevice {
public:
    // none passes every call through; flushNotHonoured answers every flush with a not-honoured
    // result and never reaches the inner flush.
    enum class Operation { none, write, read, flush, flushNotHonoured };

    FaultyDevice(BlockDevice& inner, Operation operation, std::int64_t sector, int occurrence)
        : inner(inner), operation(operation), sector(sector), occurrence(occurrence) {}

    [[nodiscard]] int sectorSize() const override { return inner.sectorSize(); }
    [[nodiscard]] std::int64_t sectorCount() const override { return inner.sectorCount(); }
    BlockReadResult readSectors(std::int64_t start, std::int64_t count) override {
        // A failed read never reaches the inner device.
        if (hit(Operation::read, start)) return BlockError{BlockError::DeviceFailure{"read", "injected"}};
        return inner.readSectors(start, count);
    }
    BlockWriteResult writeSectors(std::int64_t start, const std::vector<std::uint8_t>& data) override {
        // A failed write returns before the counter, so `writes` counts only the writes the inner
        // device received.
        if (hit(Operation::write, start)) return BlockError{BlockError::DeviceFailure{"write", "injected"}};
        ++writes;
        return inner.writeSectors(start, data);
    }
    BlockFlushResult flush() override {
        if (operation == Operation::flushNotHonoured) return BlockFlushNotHonoured{"no cache ioctl"};
        // A flush has no start sector, so the member `sector` is passed and always matches; the
        // fault therefore falls on the `occurrence`-th flush whatever sector was given.
        if (hit(Operation::flush, sector)) return BlockError{BlockError::DeviceFailure{"flush", "injected"}};
        return inner.flush();
    }
    void close() override { inner.close(); }

    // Read by the tests after the run; 0 proves that nothing reached the device.
    int writes = 0;

private:
    // `seen` goes up only for calls of the chosen kind at the chosen start, thanks to the
    // short-circuit. With write, sector 1, occurrence 2, the first write at sector 1 passes and
    // the second fails; writes at other sectors never count.
    bool hit(Operation op, std::int64_t start) {
        return op == operation && start == sector && ++seen == occurrence;
    }

    BlockDevice& inner;
    Operation operation;
    std::int64_t sector;
    int occurrence;
    // Never reset, so each FaultyDevice injects at most one fault.
    int seen = 0;
};

// When the fixture could not be made, device stays null and layout is default-built; callers must
// check fixture before using either.
struct Drive {
    std::unique_ptr<test::VentoyFixture> fixture;
    std::unique_ptr<test::SparseFileBlockDevice> device;
    VentoyLayout layout;
};

Drive makeDrive(std::int64_t sectors = diskSectors, int sectorSize = 512) {
    std::string skip;
    // The skip reason is dropped; callers give their own message when fixture is null.
    Drive drive{test::VentoyFixture::make(skip), nullptr, {}};
    if (!drive.fixture) return drive;
    drive.device = test::SparseFileBlockDevice::create(drive.fixture->dir.file("disk.img"), sectorSize, sectors);
    // Always an MBR layout with no reserve and 4K alignment, whatever the case installs. If the
    // calculation refuses the geometry (the too-small and too-large cases), layout stays default;
    // those cases never read it.
    const auto calculated = VentoyLayoutCalculator::calculate(sectors, sectorSize, PartitionStyle::mbr, 0, true);
    if (const auto* success = std::get_if<VentoyLayoutCalculator::Success>(&calculated)) drive.layout = success->layout;
    return drive;
}

// Takes the bytes by value, so the fixture's copy is left as it was. Toggling the low bit always
// changes the byte, so the file's SHA-256 no longer matches. .at throws on an index past the end.
std::vector<std::uint8_t> flipped(std::vector<std::uint8_t> bytes, std::size_t at) {
    bytes.at(at) ^= 0x01;
    return bytes;
}

// One case of the refusal test: `run` drives the installer against a fresh drive, and the abort
// reason must start with `expectedPrefix`.
struct RefusalCase {
    const char* name;
    std::function<VentoyInstallResult(const VentoyInstaller&, BlockDevice&, const Drive&)> run;
    std::string expectedPrefix;
    std::int64_t sectorCount = diskSectors;
    int sectorSize = 512;
    // Damaged boot files are other; what the drive's geometry or the options rule out is a
    // layout refused.
    DriveRefusal refusal = DriveRefusal::layoutRefused;
};

// Each of these would have been found only after core.img or the table reached the drive.
TEST(VentoyInstaller, RefusesBadFilesAndChoicesTheFormatterWouldRejectBeforeWritingAnything) {
    // The manifest is taken before the damaged file is replaced, so it still holds the original
    // digest and the flipped middle byte must be caught as a mismatch. Options and the damaged
    // asset are captured by value because the returned lambda outlives this call.
    const auto install = [](VentoyInstallOptions options, std::optional<VentoyAsset> damaged = std::nullopt) {
        return [=](const VentoyInstaller& installer, BlockDevice& device, const Drive& drive) {
            const auto manifest = drive.fixture->manifest();
            if (damaged) {
                const auto& original = drive.fixture->bytes(*damaged);
                drive.fixture->replace(*damaged, flipped(original, original.size() / 2));
            }
            return installer.install(device, drive.fixture->bootFiles(), manifest, signature, options, {}, {});
        };
    };
    // Goes straight to writeAndVerify with makeDrive's layout. This skips install's own layout
    // step, so the label and cluster size reach the formatter's checks unchanged.
    const auto writeAndVerify = [](DriveFilesystem filesystem, std::string label, std::optional<std::int64_t> cluster) {
        return [=](const VentoyInstaller& installer, BlockDevice& device, const Drive& drive) {
            return installer.writeAndVerify(device, drive.layout, drive.fixture->bootFiles(), drive.fixture->manifest(),
                                            signature, true, label, filesystem, cluster, {}, {});
        };
    };
    const VentoyInstallOptions exfat;
    const VentoyInstallOptions gpt(DriveFilesystem::exfat, PartitionStyle::gpt);
    // GPT leaves core.img 2014 sectors; a tail that is not zero cannot be dropped.
    const auto coreTailNotEmpty = [&](const VentoyInstaller& installer, BlockDevice& device, const Drive& drive) {
        std::vector<std::uint8_t> core = drive.fixture->coreImg;
        core.back() = 0x01;
        drive.fixture->replace(VentoyAsset::coreImg, core);
        return installer.install(device, drive.fixture->bootFiles(), drive.fixture->manifest(), signature, gpt, {}, {});
    };
    // Worked numbers: the plain minimum is 67626 sectors; a 1048576-byte reserve adds 2048 sectors
    // of 512 bytes, giving 69674. 4294967297 is 2^32+1 sectors, one past what 32-bit MBR fields
    // can hold. A 256-byte cluster is smaller than one 512-byte sector.
    const std::vector<RefusalCase> cases{
        {"diskTooSmall", install(exfat), "disk too small: 67000 < 67626 sectors", 67000},
        {"diskTooSmallForTheReserve", install(VentoyInstallOptions(DriveFilesystem::exfat, PartitionStyle::mbr, 1048576)),
         "disk too small: 68000 < 69674 sectors", 68000},
        {"diskTooLargeForMbr", install(exfat), "disk too large for 32-bit MBR: 4294967297 sectors", 4294967297},
        {"gptOn4KSectorsWithA512ByteBootImg", install(gpt), "boot.img size 512 is not a multiple of sector size 4096",
         100000, 4096, DriveRefusal::other},
        {"coreTailNotEmptyOnGpt", coreTailNotEmpty,
         "core.img is 2047 sectors, only 2014 fit before partition 1, and the dropped tail is not empty"},
        {"bootImgSwapped", install(exfat, VentoyAsset::bootImg),
         "boot.img does not match the release manifest's SHA-256 ", diskSectors, 512, DriveRefusal::other},
        {"coreImgCorrupted", install(exfat, VentoyAsset::coreImg),
         "core.img does not match the release manifest's SHA-256 ", diskSectors, 512, DriveRefusal::other},
        {"ventoyDiskImgCorrupted", install(exfat, VentoyAsset::ventoyDiskImg),
         "ventoy.disk.img does not match the release manifest's SHA-256 ", diskSectors, 512, DriveRefusal::other},
        {"exfatLabelOf12Units", writeAndVerify(DriveFilesystem::exfat, "ABCDEFGHIJKL", std::nullopt),
         "exFAT format rejected: volumeLabelTooLong(length: 12)"},
        {"fat32LabelOf12Characters", writeAndVerify(DriveFilesystem::fat32, "ABCDEFGHIJKL", std::nullopt),
         "FAT32 format rejected: volumeLabelTooLong(length: 12)"},
        {"exfatClusterBelowSector", writeAndVerify(DriveFilesystem::exfat, "DATA", 256),
         "exFAT format rejected: invalidSectorsPerCluster("},
        {"fat32ClusterBelowSector", writeAndVerify(DriveFilesystem::fat32, "DATA", 256),
         "FAT32 format rejected: invalidSectorsPerCluster("},
        {"fat32VolumeTooSmall", install(VentoyInstallOptions(DriveFilesystem::fat32, PartitionStyle::mbr, 0, true,
                                                             std::nullopt, 4096)),
         "FAT32 format rejected: volumeTooSmall("},
    };
    // Each case gets its own fixture and image, so a file replaced in one case cannot leak into
    // the next.
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Drive drive = makeDrive(c.sectorCount, c.sectorSize);
        if (!drive.fixture) MARLOWICK_SKIP(test::CiProvides::yes, "needs mkfs.fat and mcopy");
        // Operation none injects nothing. The wrapper is there only so `writes` can show that the
        // refusal came before any write.
        FaultyDevice device(*drive.device, FaultyDevice::Operation::none, 0, 0);
        const VentoyInstallResult result = c.run(test::defaultInstaller(), device, drive);
        const auto* aborted = std::get_if<VentoyInstallResult::Aborted>(&result.value);
        ASSERT_TRUE(aborted) << render(result);
        // rfind at position 0 is a starts-with test, so the reason may go on after the prefix with
        // details.
        EXPECT_EQ(aborted->reason.rfind(c.expectedPrefix, 0), 0U) << aborted->reason;
        EXPECT_EQ(aborted->refusal, c.refusal);
        EXPECT_EQ(device.writes, 0);
    }
}

TEST(VentoyInstaller, UpdateRefusesADriveWhoseTableItCannotRead) {
    const Drive drive = makeDrive();
    if (!drive.fixture) MARLOWICK_SKIP(test::CiProvides::yes, "needs mkfs.fat and mcopy");
    // Fails the first read of sector 0, which is the update's read of the partition table.
    FaultyDevice device(*drive.device, FaultyDevice::Operation::read, 0, 1);
    const auto result = test::defaultInstaller().update(device, drive.fixture->bootFiles(), drive.fixture->manifest(), {}, {});
    // The expected text ends in the same user message the injected error produces, so the whole
    // abort value can be compared.
    const std::string expected =
        "Marlowick couldn't read this drive's partition table to confirm what it was updating, so nothing was "
        "changed. " + userMessage(BlockError{BlockError::DeviceFailure{"read", "injected"}});
    EXPECT_EQ(result, (VentoyInstallResult{VentoyInstallResult::Aborted{expected}}));
    EXPECT_EQ(device.writes, 0);
}

// 2^32 sectors with 512-byte clusters: the FAT and bitmap would exceed the formatter's
// in-memory cap. The sparse image shows no allocated block afterwards.
TEST(VentoyInstaller, RefusesAnExfatGeometryOverTheFormattersCapBeforeWriting) {
    // 2^32 sectors is exactly the largest count that passes the MBR size check (the 2^32+1 case
    // above is refused). The refusal must therefore come from the exFAT formatter's size cap.
    const Drive drive = makeDrive(4294967296);
    if (!drive.fixture) MARLOWICK_SKIP(test::CiProvides::yes, "needs mkfs.fat and mcopy");
    FaultyDevice device(*drive.device, FaultyDevice::Operation::none, 0, 0);
    // A 512-byte cluster equals one sector, which makes the FAT and bitmap as large as they can be
    // for this size.
    const VentoyInstallOptions options(DriveFilesystem::exfat, PartitionStyle::mbr, 0, true, std::nullopt, 512);
    const auto result = test::defaultInstaller().install(device, drive.fixture->bootFiles(), drive.fixture->manifest(),
                                                         signature, options, {}, {});
    const auto* aborted = std::get_if<VentoyInstallResult::Aborted>(&result.value);
    ASSERT_TRUE(aborted) << render(result);
    EXPECT_EQ(aborted->reason.rfind("exFAT format rejected: geometryTooLargeToFormat(", 0), 0U) << aborted->reason;
    EXPECT_EQ(device.writes, 0);
}

// `pollsAllowed` counts isCancelled calls after the trigger that still answer false, so a case can
// cancel one poll later than its trigger.
struct CancelCase {
    const char* name;
    std::optional<InstallStage> trigger;  // none: cancelled from the start
    bool whenStageComplete;               // wait for the stage's last byte
    int pollsAllowed;                     // polls that still answer "go on" after the trigger
    InstallStage expectedStage;
};
// Lets googletest print a case by its name in failure output.
void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

class VentoyInstallerCancels : public ::testing::TestWithParam<CancelCase> {};

TEST_P(VentoyInstallerCancels, AtTheStageItWasAskedAndLeavesSectorZeroAlone) {
    const CancelCase& c = GetParam();
    const Drive drive = makeDrive();
    if (!drive.fixture) MARLOWICK_SKIP(test::CiProvides::yes, "needs mkfs.fat and mcopy");
    // With no trigger, cancelling is armed before the first poll.
    bool triggered = !c.trigger;
    int polls = 0;
    const auto onProgress = [&](InstallStage stage, const std::optional<ByteProgress>& progress) {
        // A stage counts as complete once its progress reports currentBytes equal to totalBytes.
        const bool complete = progress && progress->currentBytes == progress->totalBytes;
        if (c.trigger == stage && (!c.whenStageComplete || complete)) triggered = true;
    };
    // `polls` goes up only after the trigger, because of the short-circuit. Trace for
    // beforeFormat: after verifyCore finishes, the first poll sees 0 >= 1 false and moves to 1;
    // the next poll cancels, and the report names formatPart1.
    const auto isCancelled = [&] { return triggered && polls++ >= c.pollsAllowed; };
    // 256-sector chunks split core.img's 2047 sectors into 8 writes. That gives progress calls and
    // polls in the middle of a stage, which the during-stage cases need.
    const auto result = test::defaultInstaller(256).install(*drive.device, drive.fixture->bootFiles(),
                                                            drive.fixture->manifest(), signature,
                                                            VentoyInstallOptions{}, onProgress, isCancelled);
    const auto report = test::completedReport(result);
    EXPECT_EQ(report.cancelledAtStage, c.expectedStage) << render(report);
    EXPECT_FALSE(report.overallSuccess());
    EXPECT_EQ(report.notes, std::vector<std::string>{});
    EXPECT_EQ(report.mbrWriteOk, std::nullopt);
    // Sector 0 still all zero shows that no cancel, at any stage, lets the table or boot code
    // reach the drive.
    EXPECT_EQ(test::readAll(*drive.device, 0, 1), std::vector<std::uint8_t>(512, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Install, VentoyInstallerCancels,
    ::testing::Values(CancelCase{"fromTheStart", std::nullopt, false, 0, InstallStage::writeCore},
                      CancelCase{"duringCoreWrite", InstallStage::writeCore, false, 0, InstallStage::writeCore},
                      CancelCase{"duringCoreReadBack", InstallStage::verifyCore, false, 0, InstallStage::verifyCore},
                      CancelCase{"beforeBlocklistPatch", InstallStage::verifyCore, true, 0, InstallStage::verifyCore},
                      CancelCase{"beforeFormat", InstallStage::verifyCore, true, 1, InstallStage::formatPart1},
                      CancelCase{"duringVentoyDiskWrite", InstallStage::writeVentoyDisk, false, 0,
                                 InstallStage::writeVentoyDisk},
                      CancelCase{"duringVentoyDiskReadBack", InstallStage::verifyVentoyDisk, false, 0,
                                 InstallStage::verifyVentoyDisk},
                      CancelCase{"beforeBootCode", InstallStage::verifyVentoyDisk, true, 0, InstallStage::writeMbr}),
    test::CaseName{});

// `failedFlag` points at the report field that must be false. An empty `notePrefix` matches any
// note, and `tableWritten` says whether sector 0 must differ from zero afterwards.
struct FailureCase {
    const char* name;
    FaultyDevice::Operation operation;
    std::int64_t sector;  // -1: partition 2's start
    int occurrence;
    std::optional<bool> VentoyInstallReport::*failedFlag;
    std::string notePrefix;  // empty: the table writer words its own note
    bool tableWritten;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class VentoyInstallerFails : public ::testing::TestWithParam<FailureCase> {};

TEST_P(VentoyInstallerFails, AtTheStepThatFailedWithANote) {
    const FailureCase& c = GetParam();
    const Drive drive = makeDrive();
    if (!drive.fixture) MARLOWICK_SKIP(test::CiProvides::yes, "needs mkfs.fat and mcopy");
    // A negative sector stands for partition 2's start, which is only known once the layout
    // exists.
    const std::int64_t sector = c.sector < 0 ? drive.layout.part2StartSector : c.sector;
    FaultyDevice device(*drive.device, c.operation, sector, c.occurrence);
    const auto report = test::completedReport(test::defaultInstaller(256).install(
        device, drive.fixture->bootFiles(), drive.fixture->manifest(), signature, VentoyInstallOptions{}, {}, {}));
    // Comparing the optional with false needs the flag to be set and false; nullopt fails.
    EXPECT_EQ(report.*c.failedFlag, false) << render(report);
    EXPECT_FALSE(report.overallSuccess());
    EXPECT_FALSE(report.wasCancelled());
    ASSERT_FALSE(report.notes.empty());
    std::string prefix = c.notePrefix;
    // Puts partition 2's start sector, as a decimal number, in place of the 4-character "{p2}"
    // marker.
    if (const auto at = prefix.find("{p2}"); at != std::string::npos) {
        prefix.replace(at, 4, std::to_string(drive.layout.part2StartSector));
    }
    EXPECT_EQ(report.notes.back().rfind(prefix, 0), 0U) << report.notes.back();
    // Reads the inner device, so the fault wrapper cannot change what is seen.
    EXPECT_EQ(test::readAll(*drive.device, 0, 1) != std::vector<std::uint8_t>(512, 0), c.tableWritten);
}

using Op = FaultyDevice::Operation;
using R = VentoyInstallReport;
// With 256-sector chunks and core.img at sector 1, the second core chunk starts at 1 + 256 = 257.
// Write occurrence 2 at sector 1 is the blocklist patch after the first chunk. The fifth flush
// comes after the table write, so tableWritten is true there. The tableReadBack case counts on the
// first read at sector 0 in an install being the table's read-back.
INSTANTIATE_TEST_SUITE_P(
    Install, VentoyInstallerFails,
    ::testing::Values(
        FailureCase{"coreWrite", Op::write, 1, 1, &R::coreWriteOk, "core.img write failed at sector 1: deviceFailure(",
                    false},
        FailureCase{"coreReadBack", Op::read, 257, 1, &R::coreVerifyOk, "core.img read-back failed at sector 257: ",
                    false},
        FailureCase{"blocklistPatchWrite", Op::write, 1, 2, &R::coreVerifyOk, "core.img: blocklist patch write failed: ",
                    false},
        FailureCase{"blocklistReRead", Op::read, 1, 3, &R::coreVerifyOk,
                    "core.img blocklist does not point at sector 2 — the drive would not boot in legacy BIOS mode",
                    false},
        FailureCase{"firstFlush", Op::flush, 0, 1, &R::flushOk, "flush failed: deviceFailure(", false},
        FailureCase{"format", Op::write, 2048, 1, &R::formatOk, "exFAT format write failed at ", false},
        FailureCase{"ventoyDiskWrite", Op::write, -1, 1, &R::ventoyDiskWriteOk,
                    "ventoy.disk.img write failed at sector {p2}: ", false},
        FailureCase{"ventoyDiskReadBack", Op::read, -1, 1, &R::ventoyDiskVerifyOk,
                    "ventoy.disk.img read-back failed at sector {p2}: ", false},
        FailureCase{"tableWrite", Op::write, 0, 1, &R::mbrWriteOk, "", false},
        FailureCase{"finalFlush", Op::flush, 0, 5, &R::flushOk, "flush failed: ", true},
        FailureCase{"tableReadBack", Op::read, 0, 1, &R::mbrVerifyOk, "", true}),
    test::CaseName{});

// Every flush returns not-honoured, yet notes holds exactly one entry, so the warning is recorded
// once per run however many flushes happen.
TEST(VentoyInstaller, NotesAFlushTheDeviceWillNotConfirmOnceAndStillSucceeds) {
    const Drive drive = makeDrive();
    if (!drive.fixture) MARLOWICK_SKIP(test::CiProvides::yes, "needs mkfs.fat and mcopy");
    FaultyDevice device(*drive.device, FaultyDevice::Operation::flushNotHonoured, 0, 0);
    const auto report = test::completedReport(test::defaultInstaller().install(
        device, drive.fixture->bootFiles(), drive.fixture->manifest(), signature, VentoyInstallOptions{}, {}, {}));
    EXPECT_TRUE(report.overallSuccess()) << render(report);
    EXPECT_EQ(report.notes, std::vector<std::string>{"flush not honoured — a read-back may be served from the "
                                                     "drive's cache: no cache ioctl"});
}

}  // namespace
}  // namespace marlowick
