/*
 * Unit tests for DefaultExfatFormatter that check its results and its device traffic without
 * outside tools. They cover which parameters it refuses before any I/O, which cluster size
 * fittingSectorsPerCluster picks, the order and size of its writes, and the stage under which a
 * failed write or flush is reported. FaultyBlockDevice wraps a memory or sparse-file device,
 * counts reads, flushes and closes, logs each write it passes on, and can fail one sector's write
 * or replace the flush answer. Most tests format through it, then inspect both its log and the
 * inner device's bytes.
 */
#include "Exfat/DefaultExfatFormatter.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "Block/BlockChunkPlan.hpp"
#include "Block/MemoryBlockDevice.hpp"
#include "Exfat/ExfatLayoutCalculator.hpp"
#include "Exfat/ExfatStructures.hpp"
#include "Support/SparseFileBlockDevice.hpp"
#include "Support/TestSupport.hpp"

namespace marlowick {
namespace {

// Passes everything to an inner device and records the writes; a write that reaches
// `failAtSector` fails with a device error, and `flushAnswer` replaces the inner flush.
class FaultyBlockDevice final : public BlockDevice {
public:
    // Holds a reference, so the inner device must outlive this wrapper.
    explicit FaultyBlockDevice(BlockDevice& inner) : inner(inner) {}

    [[nodiscard]] int sectorSize() const override { return inner.sectorSize(); }
    [[nodiscard]] std::int64_t sectorCount() const override { return inner.sectorCount(); }
    [[nodiscard]] BlockReadResult readSectors(std::int64_t start, std::int64_t count) override {
        ++reads;
        return inner.readSectors(start, count);
    }
    [[nodiscard]] BlockWriteResult writeSectors(std::int64_t start, const std::vector<std::uint8_t>& data) override {
        // Sector count of the write, taken from its byte length.
        const auto count = static_cast<std::int64_t>(data.size()) / inner.sectorSize();
        // The whole write fails if the failing sector lies anywhere in [start, start + count); for
        // example, start 12 with count 12 covers sectors 12 to 23. A failed write is neither
        // logged nor passed to the inner device.
        if (failAtSector && start <= *failAtSector && *failAtSector < start + count) return failure;
        writes.push_back({start, count});
        return inner.writeSectors(start, data);
    }
    [[nodiscard]] BlockFlushResult flush() override {
        ++flushes;
        return flushAnswer ? *flushAnswer : inner.flush();
    }
    // Only counted: the inner device stays open.
    void close() override { ++closes; }

    BlockDevice& inner;
    std::optional<std::int64_t> failAtSector;
    std::optional<BlockFlushResult> flushAnswer;
    // The error every injected write failure returns; tests compare results against this same
    // value.
    BlockError failure{BlockError::DeviceFailure{"write", "errno 5 (Input/output error)"}};
    std::vector<BlockChunkPlan::SectorChunk> writes;
    int reads = 0;
    int flushes = 0;
    int closes = 0;
};

// Builds params with a fixed serial, the same one the boot-region check uses to rebuild its
// expected bytes.
ExfatFormatParams paramsFor(std::int64_t offset, std::int64_t length, std::optional<std::string> label = std::nullopt,
                            std::optional<std::int64_t> sectorsPerCluster = std::nullopt) {
    return ExfatFormatParams{offset, length, std::move(label), sectorsPerCluster, 0x0BADCAFE};
}

// Returns the layout of a Success result; any other result records a failure and yields a default
// layout.
ExfatLayout formattedLayoutOf(const ExfatFormatResult& result) {
    const auto* success = std::get_if<ExfatFormatResult::Success>(&result.value);
    if (success == nullptr) {
        ADD_FAILURE() << "not formatted: " << render(result);
        return {};
    }
    return success->layout;
}

struct RefusalCase {
    const char* name;
    int sectorSize;
    std::int64_t deviceSectors;
    ExfatFormatParams params;
    const char* error;
};

class DefaultExfatFormatterRefuses : public ::testing::TestWithParam<RefusalCase> {};

// The counters and the empty write log prove that each refusal comes before the formatter reads,
// writes, flushes or closes the device.
TEST_P(DefaultExfatFormatterRefuses, BeforeTouchingTheDevice) {
    const RefusalCase& c = GetParam();
    test::TempDir dir;
    auto sparseOwner = test::SparseFileBlockDevice::create(dir.file("disk.img"), c.sectorSize, c.deviceSectors);
    auto& sparse = *sparseOwner;
    FaultyBlockDevice device(sparse);
    const ExfatFormatResult result = DefaultExfatFormatter().format(device, c.params);
    const auto* invalid = std::get_if<ExfatFormatResult::Invalid>(&result.value);
    ASSERT_NE(invalid, nullptr) << render(result);
    EXPECT_EQ(render(invalid->error), c.error);
    EXPECT_TRUE(device.writes.empty());
    EXPECT_EQ(device.flushes, 0);
    EXPECT_EQ(device.reads, 0);
    EXPECT_EQ(device.closes, 0);
}

// 2^33 sectors of 512 bytes, which is 4 TiB.
constexpr std::int64_t fourTiBSectors = std::int64_t{1} << 33;
// One character more than the longest label accepted; eleven are written in the boot-region test
// below.
const std::string twelve = "ABCDEFGHIJKL";

// Case names record the order of checks: a bad sector size is reported even with a too-long label,
// and a too-long label even with bad bounds. A cluster byte count that overflows 64 bits is
// reported as INT64_MAX. In the three geometry cases the FAT exceeds the 64 MiB in-memory cap;
// with 256 KiB clusters on 4 TiB it misses the cap by just 512 bytes.
INSTANTIATE_TEST_SUITE_P(
    Format, DefaultExfatFormatterRefuses,
    ::testing::Values(
        RefusalCase{"sectors520BeforeLabel", 520, 4096, paramsFor(0, 4096, twelve),
                    "unsupportedSectorSize(sectorSize: 520)"},
        RefusalCase{"sectors8192", 8192, 4096, paramsFor(0, 4096), "unsupportedSectorSize(sectorSize: 8192)"},
        RefusalCase{"labelTwelveBeforeBounds", 512, 4096, paramsFor(-1, 0, twelve),
                    "volumeLabelTooLong(length: 12)"},
        RefusalCase{"negativeOffset", 512, 4096, paramsFor(-1, 100),
                    "volumeOutOfDeviceBounds(volumeOffsetSectors: -1, volumeLengthSectors: 100, deviceSectorCount: 4096)"},
        RefusalCase{"emptyVolume", 512, 4096, paramsFor(0, 0),
                    "volumeOutOfDeviceBounds(volumeOffsetSectors: 0, volumeLengthSectors: 0, deviceSectorCount: 4096)"},
        RefusalCase{"oneSectorPastTheEnd", 512, 4096, paramsFor(2048, 2049),
                    "volumeOutOfDeviceBounds(volumeOffsetSectors: 2048, volumeLengthSectors: 2049, deviceSectorCount: 4096)"},
        RefusalCase{"lengthThatWouldOverflow", 512, 4096, paramsFor(2048, INT64_MAX),
                    "volumeOutOfDeviceBounds(volumeOffsetSectors: 2048, volumeLengthSectors: 9223372036854775807, "
                    "deviceSectorCount: 4096)"},
        RefusalCase{"zeroSectorsPerCluster", 512, 4096, paramsFor(0, 4096, std::nullopt, 0),
                    "invalidSectorsPerCluster(sectorsPerCluster: 0)"},
        RefusalCase{"negativeSectorsPerCluster", 512, 4096, paramsFor(0, 4096, std::nullopt, -8),
                    "invalidSectorsPerCluster(sectorsPerCluster: -8)"},
        RefusalCase{"threeSectorsPerCluster", 512, 4096, paramsFor(0, 4096, std::nullopt, 3),
                    "invalidSectorsPerCluster(sectorsPerCluster: 3)"},
        RefusalCase{"twelveSectorsPerCluster", 512, 4096, paramsFor(0, 4096, std::nullopt, 12),
                    "invalidSectorsPerCluster(sectorsPerCluster: 12)"},
        RefusalCase{"clusterOf64MiB", 512, 4096, paramsFor(0, 4096, std::nullopt, 131072),
                    "clusterTooLarge(clusterBytes: 67108864)"},
        RefusalCase{"clusterBeyond64Bits", 4096, 4096, paramsFor(0, 4096, std::nullopt, std::int64_t{1} << 62),
                    "clusterTooLarge(clusterBytes: 9223372036854775807)"},
        RefusalCase{"volumeTooSmall", 512, 4096, paramsFor(100, 40, std::nullopt, 8),
                    "volumeTooSmall(volumeSectors: 40, minimum: 64)"},
        RefusalCase{"fourTiBDefaultClusters", 512, fourTiBSectors, paramsFor(0, fourTiBSectors),
                    "geometryTooLargeToFormat(reason: \"FAT 134218240B / bitmap 4194176B exceeds the formatter's "
                    "in-memory cap (67108864B) \u2014 choose a larger cluster size\")"},
        RefusalCase{"oneSectorPastTheLargestDefault", 512, 4294967064, paramsFor(0, 4294967064),
                    "geometryTooLargeToFormat(reason: \"FAT 67109376B / bitmap 2097088B exceeds the formatter's "
                    "in-memory cap (67108864B) \u2014 choose a larger cluster size\")"},
        RefusalCase{"fourTiB256KiBClusters", 512, fourTiBSectors, paramsFor(0, fourTiBSectors, std::nullopt, 512),
                    "geometryTooLargeToFormat(reason: \"FAT 67109376B / bitmap 2097120B exceeds the formatter's "
                    "in-memory cap (67108864B) \u2014 choose a larger cluster size\")"}),
    test::CaseName{});

// The size a caller leaving the choice open asks for: the recommended one where it fits,
// else the smallest larger one that does (the size below it is refused), else none.
TEST(DefaultExfatFormatter, FittingClusterIsTheSmallestFromTheRecommendedThatFits) {
    // Each row gives the device, the params with the cluster size left open, and the expected
    // choice: nullopt where no size fits or the sector size is unsupported.
    const struct {
        const char* name;
        int sectorSize;
        std::int64_t deviceSectors;
        ExfatFormatParams params;
        std::optional<std::int64_t> expected;
    } rows[] = {
        {"stickTakesTheRecommended", 512, 31'250'000, paramsFor(2048, 31'247'952), 64},
        {"largestDefaultTakesTheRecommended", 512, 4294967063, paramsFor(0, 4294967063), 256},
        {"onePastTheLargestDefault", 512, 4294967064, paramsFor(0, 4294967064), 512},
        {"wholeFourTiBVolume", 512, fourTiBSectors, paramsFor(0, fourTiBSectors), 1024},
        {"fourTiBLessAVentoyLayout", 512, fourTiBSectors, paramsFor(2048, fourTiBSectors - 67617), 512},
        {"fourTiBOnFourKiBSectors", 4096, fourTiBSectors / 8, paramsFor(256, fourTiBSectors / 8 - 256), 64},
        {"pastTheLargestCluster", 512, std::int64_t{1} << 42, paramsFor(0, std::int64_t{1} << 42), std::nullopt},
        {"tooSmallAtAnySize", 512, 4096, paramsFor(100, 40), std::nullopt},
        {"unsupportedSectorSize", 520, 4096, paramsFor(0, 4096), std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto fitting = DefaultExfatFormatter::fittingSectorsPerCluster(row.sectorSize, row.deviceSectors, row.params);
        EXPECT_EQ(fitting, row.expected);
        if (!fitting) continue;
        ExfatFormatParams params = row.params;
        params.sectorsPerCluster = *fitting;
        // The chosen size must plan to a layout, not an error.
        EXPECT_TRUE(std::holds_alternative<ExfatLayout>(DefaultExfatFormatter::plan(row.sectorSize, row.deviceSectors, params)));
        // The recommendation depends only on volume bytes and sector size.
        const std::int64_t recommended = ExfatLayoutCalculator::recommendedSectorsPerCluster(
            row.params.volumeLengthSectors * row.sectorSize, row.sectorSize);
        // Only when the formatter moved past the recommended size must half that size fail, which
        // shows it took the smallest size that fits. For the whole 4 TiB volume the choice is 1024
        // because 512 misses the cap, as fourTiB256KiBClusters shows.
        if (*fitting == recommended) continue;
        params.sectorsPerCluster = *fitting / 2;
        EXPECT_FALSE(std::holds_alternative<ExfatLayout>(DefaultExfatFormatter::plan(row.sectorSize, row.deviceSectors, params)))
            << "a smaller size fits too";
    }
}

TEST(DefaultExfatFormatter, WritesTheBootRegionsFatAndSystemObjectsThenFlushes) {
    // A 2 MiB device; the 1 MiB volume fills its second half.
    MemoryBlockDevice memory(4096, 512);
    FaultyBlockDevice device(memory);
    const ExfatLayout layout = formattedLayoutOf(DefaultExfatFormatter().format(device, paramsFor(2048, 2048, "ABCDEFGHIJK")));
    ASSERT_EQ(layout.partitionOffsetSectors, 2048);
    const std::int64_t heap = 2048 + layout.clusterHeapOffsetSectors;
    // Main boot region at the volume start with the backup right after it, FAT at volume sector
    // 24, then in the heap the bitmap (1 sector), the up-case table at heap + 8 and the root
    // directory at heap + 24.
    const std::vector<BlockChunkPlan::SectorChunk> expected{
        {2048, 12}, {2060, 12}, {2072, layout.fatLengthSectors}, {heap, 1},
        {heap + 8, 16}, {heap + 24, 8}};
    EXPECT_EQ(device.writes, expected);
    // One flush after all the writes, with no reads and no close.
    EXPECT_EQ(device.flushes, 1);
    EXPECT_EQ(device.reads, 0);
    EXPECT_EQ(device.closes, 0);

    const auto& bytes = memory.bytes();
    const auto at = [&](std::int64_t sector) { return bytes.begin() + sector * 512; };
    // Nothing before the volume is written.
    EXPECT_TRUE(std::all_of(bytes.begin(), at(2048), [](std::uint8_t b) { return b == 0; }));
    // Integer division rounds the in-use percentage down.
    const int percentInUse = static_cast<int>(layout.allocatedClusterCount() * 100 / layout.clusterCount);
    const auto region = ExfatStructures::buildBootRegion(layout, 0x0BADCAFE, percentInUse);
    // Both regions must equal one built independently from the layout, the serial and that
    // percentage.
    EXPECT_TRUE(std::equal(region.begin(), region.end(), at(2048)));
    EXPECT_TRUE(std::equal(region.begin(), region.end(), at(2060)));
    EXPECT_EQ(bytes[(heap + 24) * 512 + 65], 11);  // label character count in the root directory
}

TEST(DefaultExfatFormatter, PercentInUseCountsTheSystemClusters) {
    struct Row { std::int64_t sectors; std::int64_t clusterCount; int percent; };
    // Every cluster of the smallest volume is in use; 3 of 262111 round down to 0.
    const Row rows[] = {{64, 4, 100}, {1000, 121, 3}, {16777216, 262111, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sectors);
        test::TempDir dir;
        auto deviceOwner = test::SparseFileBlockDevice::create(dir.file("disk.img"), 512, row.sectors);
        auto& device = *deviceOwner;
        // The cluster count confirms the geometry the expected percentage rests on.
        EXPECT_EQ(formattedLayoutOf(DefaultExfatFormatter().format(device, paramsFor(0, row.sectors))).clusterCount,
                  row.clusterCount);
        const auto boot = std::get<BlockReadSuccess>(device.readSectors(0, 1)).data;
        // Reads the byte at the boot sector's percent-in-use field.
        EXPECT_EQ(boot[ExfatStructures::BootSector::percentInUseOffset], row.percent);
    }
}

TEST(DefaultExfatFormatter, StopsAtTheFirstFailedWriteAndNamesItsStage) {
    struct Row { const char* stage; std::int64_t failingVolumeSector; };
    // 8 MiB on 512-byte sectors, 4 KiB clusters: FAT at 24, heap at 40, root cluster 5.
    const Row rows[] = {{"main boot region", 0}, {"backup boot region", 23}, {"FAT", 24},
                        {"allocation bitmap", 40}, {"up-case table", 55}, {"root directory", 64}};
    // Sector 23 is the last of the backup region (12 to 23). Sector 55 lies inside the up-case
    // table, which starts in the heap's second cluster at 48. A failure anywhere inside a write
    // fails that whole write.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stage);
        MemoryBlockDevice memory(1 + 16384, 512);
        FaultyBlockDevice device(memory);
        // The volume starts at device sector 1, so each failing volume sector is shifted by one.
        device.failAtSector = 1 + row.failingVolumeSector;
        const ExfatFormatResult result = DefaultExfatFormatter().format(device, paramsFor(1, 16384));
        const ExfatFormatResult expected{ExfatFormatResult::WriteFailed{row.stage, device.failure}};
        EXPECT_EQ(result, expected);
        // No flush follows a failed write.
        EXPECT_EQ(device.flushes, 0);
        // Every logged write starts before the failing sector, so writing stops at the first
        // failure.
        for (const auto& write : device.writes) EXPECT_LT(write.startSector, *device.failAtSector);
    }
}

TEST(DefaultExfatFormatter, LeavesBothBootRegionsWhenTheFatWriteFails) {
    MemoryBlockDevice memory(16384, 512);
    FaultyBlockDevice device(memory);
    // Sector 24 is where the FAT starts on this 8 MiB volume.
    device.failAtSector = 24;
    (void)DefaultExfatFormatter().format(device, paramsFor(0, 16384));
    const auto& bytes = memory.bytes();
    // Bytes 3 to 10 of the boot sector hold the exFAT file system name.
    EXPECT_EQ(std::string(bytes.begin() + 3, bytes.begin() + 11), "EXFAT   ");
    // The backup region, sectors 12 to 23, is a byte copy of the main one.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 12 * 512, bytes.begin() + 12 * 512));
    // Nothing from the FAT onward was written.
    EXPECT_TRUE(std::all_of(bytes.begin() + 24 * 512, bytes.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(DefaultExfatFormatter, FlushOutcomes) {
    const BlockError closed{BlockError::Closed{"flush"}};
    MemoryBlockDevice memory(16384, 512);
    FaultyBlockDevice device(memory);
    // A device that cannot honour a cache flush still yields a formatted volume: with the heap at
    // sector 40 and 8-sector clusters, (16384 - 40) / 8 = 2043 clusters.
    device.flushAnswer = BlockFlushNotHonoured{"cache flush not supported"};
    EXPECT_EQ(formattedLayoutOf(DefaultExfatFormatter().format(device, paramsFor(0, 16384))).clusterCount, 2043);

    // A flush that fails outright is reported as WriteFailed under the stage "flush", even though
    // every write succeeded.
    device.flushAnswer = closed;
    const ExfatFormatResult expected{ExfatFormatResult::WriteFailed{"flush", closed}};
    EXPECT_EQ(DefaultExfatFormatter().format(device, paramsFor(0, 16384)), expected);
}

TEST(DefaultExfatFormatter, WritesInChunksOfAtMostTheChunkSize) {
    test::TempDir dir;
    // 8 GiB with 32 KiB clusters: a FAT of about 1 MiB, written in two chunks.
    auto sparseOwner = test::SparseFileBlockDevice::create(dir.file("disk.img"), 512, 16777216);
    FaultyBlockDevice device(*sparseOwner);
    const ExfatLayout layout = formattedLayoutOf(DefaultExfatFormatter().format(device, paramsFor(0, 16777216)));
    // Main and backup boot regions, two FAT chunks, bitmap, up-case table, root directory.
    ASSERT_EQ(device.writes.size(), 7u);
    std::int64_t fatSectors = 0;
    for (const auto& write : device.writes) {
        // No single write may exceed the formatter's chunk size.
        EXPECT_LE(write.sectorCount * 512, DefaultExfatFormatter::writeChunkBytes);
        // Writes that start inside the FAT are summed; together they must cover its full length.
        if (write.startSector >= layout.fatOffsetSectors &&
            write.startSector < layout.fatOffsetSectors + layout.fatLengthSectors) {
            fatSectors += write.sectorCount;
        }
    }
    EXPECT_EQ(fatSectors, layout.fatLengthSectors);
    EXPECT_EQ(device.flushes, 1);
}

TEST(DefaultExfatFormatter, RendersItsResults) {
    const ExfatFormatResult failed{ExfatFormatResult::WriteFailed{"FAT", BlockError{BlockError::Closed{"write"}}}};
    // render() writes each variant as its name with named fields, quotes strings, and nests the
    // block error the same way.
    EXPECT_EQ(render(failed), "writeFailed(stage: \"FAT\", error: closed(operation: \"write\"))");
    const ExfatFormatResult invalid{ExfatFormatResult::Invalid{{ExfatFormatError::Unexpected{"x"}}}};
    EXPECT_EQ(render(invalid), "invalid(error: unexpected(reason: \"x\"))");
}

TEST(ExfatFormatParams, TimeDerivedSerialIsTheClockInMilliseconds) {
    const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
    const std::uint32_t serial = ExfatFormatParams::timeDerivedSerial();
    const auto after = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch()).count();
    bool matches = false;
    // The clock is sampled in whole seconds before and after the call, and each second in that
    // span is tried, so a tick during the call does not fail the test. The cast to 32 bits wraps
    // the product.
    for (auto seconds = before; seconds <= after; ++seconds) {
        matches |= serial == static_cast<std::uint32_t>(static_cast<std::int64_t>(seconds) * 1000);
    }
    EXPECT_TRUE(matches) << serial;
}

}  // namespace
}  // namespace marlowick
