#include "Image/RawImageWriter.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <set>

#include "Bytes/Sha256.hpp"
#include "Block/MemoryBlockDevice.hpp"
#include "Image/CompressedRawImageSource.hpp"
#include "Image/DataRawImageSource.hpp"
#include "HelperWire/HelperDriveOperationReport.hpp"
#include "Support/GzipMembers.hpp"

namespace marlowick {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes randomBytes(std::size_t count, unsigned seed = 5) {
    Bytes bytes(count);
    std::mt19937 random(seed);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random() | 1);  // never zero, so padding shows
    return bytes;
}

// An image in memory that can declare a size of its choosing, fail to open or fail a read,
// and counts how often its streams are closed.
class ScriptedSource final : public RawImageSource {
public:
    Bytes bytes;
    std::optional<std::int64_t> declared;
    std::optional<std::int64_t> expected;  // what its streams expect to deliver, as a plain file's tell
    bool failOpen = false;
    std::optional<std::int64_t> failReadAfter;  // fail the first read that starts at or past this byte
    std::string failDetail = "read failed: errno 5 (Input/output error)";  // that failure's
    RawImageFault failFault = RawImageFault::reading;
    std::optional<std::int64_t> failMemoryNeeded = std::nullopt;  // with `needsMoreMemory`
    std::optional<std::int64_t> throwReadAfter;  // throw from the first read that starts at or past this byte
    std::function<void()> beforeThrow;           // run on the reader's thread just before it throws
    std::size_t maxRead = 700;                   // bytes one read delivers at most
    mutable int closes = 0;

    explicit ScriptedSource(Bytes image) : bytes(std::move(image)), declared(static_cast<std::int64_t>(bytes.size())) {}
    [[nodiscard]] std::optional<std::int64_t> sizeBytes() const override { return declared; }
    [[nodiscard]] RawImageOpenResult open() const override {
        if (failOpen) return RawImageOpenResult::failed("could not open disk.img for reading");
        return RawImageOpenResult::opened(std::make_unique<Stream>(*this));
    }

private:
    struct Stream final : RawImageStream {
        const ScriptedSource& source;
        std::size_t position = 0;
        explicit Stream(const ScriptedSource& owner) : source(owner) {}
        void close() override { ++source.closes; }
        [[nodiscard]] std::optional<std::int64_t> expectedBytes() const override { return source.expected; }
        RawImageReadResult readSome(std::span<std::uint8_t> destination) override {
            if (source.failReadAfter && static_cast<std::int64_t>(position) >= *source.failReadAfter) {
                return {RawImageReadResult::Failed{source.failDetail, source.failFault, source.failMemoryNeeded}};
            }
            // A decoder that runs out of memory.
            if (source.throwReadAfter && static_cast<std::int64_t>(position) >= *source.throwReadAfter) {
                if (source.beforeThrow) source.beforeThrow();
                throw std::bad_alloc();
            }
            // Short counts on purpose.
            const std::size_t count = std::min({destination.size(), source.bytes.size() - position, source.maxRead});
            if (count == 0) return RawImageReadResult::endOfStream();
            std::copy_n(source.bytes.begin() + static_cast<std::ptrdiff_t>(position), count, destination.begin());
            position += count;
            return RawImageReadResult::bytes(static_cast<std::int64_t>(count));
        }
    };
};

// A memory drive (pre-filled with 0xFF) with scripted faults.
class ScriptedDevice final : public BlockDevice {
public:
    MemoryBlockDevice memory;
    std::optional<std::int64_t> failWriteAt, failReadAt;
    std::optional<std::int64_t> corruptReadAt;  // this sector reads back with one byte changed
    std::optional<BlockFlushResult> flushAnswer;
    bool dropWrites = false;  // a drive that acknowledges writes it never stores
    std::function<void()> onWrite;  // run on the writer's thread at each write
    int writes = 0;
    int reads = 0;

    ScriptedDevice(std::int64_t sectors, int sectorSize) : memory(sectors, sectorSize) {
        std::fill(memory.mutableBytes().begin(), memory.mutableBytes().end(), std::uint8_t{0xFF});
    }
    [[nodiscard]] int sectorSize() const override { return memory.sectorSize(); }
    [[nodiscard]] std::int64_t sectorCount() const override { return memory.sectorCount(); }
    [[nodiscard]] BlockReadResult readSectors(std::int64_t start, std::int64_t count) override {
        ++reads;
        if (failReadAt && start <= *failReadAt && *failReadAt < start + count) {
            return BlockError{BlockError::DeviceFailure{"read", "errno 5 (Input/output error)"}};
        }
        BlockReadResult read = memory.readSectors(start, count);
        if (auto* data = std::get_if<BlockReadSuccess>(&read); data && corruptReadAt && start <= *corruptReadAt &&
                                                             *corruptReadAt < start + count) {
            data->data[static_cast<std::size_t>((*corruptReadAt - start) * memory.sectorSize() + 7)] ^= 0x10;
        }
        return read;
    }
    [[nodiscard]] BlockWriteResult writeSectors(std::int64_t start, const std::vector<std::uint8_t>& data) override {
        ++writes;
        if (onWrite) onWrite();
        const auto sectors = static_cast<std::int64_t>(data.size()) / memory.sectorSize();
        if (failWriteAt && start <= *failWriteAt && *failWriteAt < start + sectors) {
            return BlockError{BlockError::DeviceFailure{"write", "errno 28 (No space left on device)"}};
        }
        if (dropWrites) return BlockWriteSuccess{sectors};
        return memory.writeSectors(start, data);
    }
    [[nodiscard]] BlockFlushResult flush() override { return flushAnswer ? *flushAnswer : memory.flush(); }
    void close() override { memory.close(); }
};

struct Progress {
    RawWriteStage stage;
    std::optional<ByteProgress> bytes;
    bool operator==(const Progress&) const = default;
};

// Runs the writer, recording progress and the cancel polls; `cancelAfterTransfers` answers
// true once the device has served that many writes and reads. A poll is counted by what
// the device had done when it came, not by its rank: the writer also polls while it waits
// for a slow source, as often as the clock says.
struct WriterRun {
    std::vector<Progress> progress;
    std::set<int> writesSeenByWritePolls;  // the device's writes at each poll of the write stage
    int verifyPolls = 0;
    RawImageWriteResult result;

    WriterRun(ScriptedDevice& device, const RawImageSource& source, bool verify, std::int64_t chunkSectors = 4,
              int cancelAfterTransfers = -1)
        : result(RawImageWriter(chunkSectors)
                     .write(
                         device, source, verify,
                         [this](RawWriteStage stage, std::optional<ByteProgress> bytes) {
                             progress.push_back({stage, bytes});
                         },
                         [this, &device, cancelAfterTransfers] {
                             const bool flushed = std::any_of(progress.begin(), progress.end(), [](const Progress& p) {
                                 return p.stage == RawWriteStage::flush;
                             });
                             if (flushed) {
                                 ++verifyPolls;
                             } else {
                                 writesSeenByWritePolls.insert(device.writes);
                             }
                             return cancelAfterTransfers >= 0 && device.writes + device.reads >= cancelAfterTransfers;
                         })) {}

    [[nodiscard]] const RawImageWriteReport& report() const {
        return std::get<RawImageWriteResult::Completed>(result.value).report;
    }
};

TEST(RawImageWriter, WritesPadsFlushesAndVerifiesAgainstTheMedium) {
    ScriptedDevice device(64, 512);
    const ScriptedSource source(randomBytes(1000));
    const WriterRun run(device, source, true);
    const RawImageWriteReport& r = run.report();
    EXPECT_TRUE(r.overallSuccess());
    EXPECT_EQ(r.verification(), RawWriteVerification::medium);
    EXPECT_TRUE(r.verifiedAgainstMedium());
    EXPECT_EQ(r.imageBytes, 1000);
    EXPECT_EQ(r.sectorsWritten, 2);
    EXPECT_EQ(r.paddingBytes(), 24);
    EXPECT_EQ(r.capacityBytes, 64 * 512);
    EXPECT_EQ(r.imageSha256, Sha256::hex(source.bytes));
    EXPECT_TRUE(r.notes.empty());
    Bytes expected = source.bytes;
    expected.resize(1024, 0);  // the last sector is padded with zeros
    expected.resize(64 * 512, 0xFF);
    EXPECT_TRUE(device.memory.bytes() == expected);
    const std::vector<Progress> progress{{RawWriteStage::write, ByteProgress{1000, 1000}},
                                         {RawWriteStage::flush, std::nullopt},
                                         {RawWriteStage::verify, ByteProgress{1000, 1000}}};
    EXPECT_EQ(run.progress, progress);
    EXPECT_EQ(source.closes, 1);
}

// Chunks travel between the threads several to a buffer: the image may end inside a
// buffer, at its end, or a whole buffer later.
TEST(RawImageWriter, AnImageOfWholeChunksEndsWithOneEmptyFill) {
    for (const std::int64_t chunks : {2, 8, 16, 17}) {
        SCOPED_TRACE(chunks);
        ScriptedDevice device(128, 512);
        const ScriptedSource source(randomBytes(chunks * 4 * 512));
        const WriterRun run(device, source, true);
        EXPECT_TRUE(run.report().overallSuccess());
        EXPECT_EQ(run.report().sectorsWritten, chunks * 4);
        EXPECT_EQ(device.writes, chunks);
        // A poll before every fill, the empty one included, and before every read-back chunk.
        std::set<int> everyWrite;
        for (int written = 0; written <= chunks; ++written) everyWrite.insert(written);
        EXPECT_EQ(run.writesSeenByWritePolls, everyWrite);
        EXPECT_EQ(run.verifyPolls, chunks);
        std::vector<Progress> expected;
        for (const RawWriteStage stage : {RawWriteStage::write, RawWriteStage::verify}) {
            for (std::int64_t chunk = 1; chunk <= chunks; ++chunk) {
                expected.push_back({stage, ByteProgress{chunk * 2048, chunks * 2048}});
            }
            if (stage == RawWriteStage::write) expected.push_back({RawWriteStage::flush, std::nullopt});
        }
        EXPECT_EQ(run.progress, expected);
    }
}

// A gzip image does not tell its decoded size: its write stage counts the compressed bytes
// taken of the file's size, spread over each buffer's chunks, so that the bar moves with
// every chunk; the read-back counts the image bytes written.
TEST(RawImageWriter, CountsAGzipImageByItsCompressedBytes) {
    Bytes image, gzip;
    for (unsigned member = 0; member < 3; ++member) {
        const Bytes data = randomBytes(40 * 1024 + 300 * member, member + 1);
        const Bytes packed = test::gzipMember(test::gzipHeader(0), data);
        image.insert(image.end(), data.begin(), data.end());
        gzip.insert(gzip.end(), packed.begin(), packed.end());
    }
    const auto gzipBytes = static_cast<std::int64_t>(gzip.size());
    const auto imageBytes = static_cast<std::int64_t>(image.size());
    const CompressedRawImageSource source(std::make_shared<const DataRawImageSource>(gzip), ImageCompression::gzip);
    ScriptedDevice device(512, 512);

    const WriterRun run(device, source, true);

    ASSERT_TRUE(run.report().overallSuccess()) << ::testing::PrintToString(run.result);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), device.memory.bytes().begin()));
    std::vector<std::int64_t> written, verified;
    for (const Progress& step : run.progress) {
        if (step.stage == RawWriteStage::flush) continue;
        ASSERT_TRUE(step.bytes.has_value());
        const std::int64_t total = step.stage == RawWriteStage::write ? gzipBytes : imageBytes;
        EXPECT_EQ(step.bytes->totalBytes, total);
        (step.stage == RawWriteStage::write ? written : verified).push_back(step.bytes->currentBytes);
    }
    const std::int64_t chunks = (imageBytes + 2047) / 2048;
    ASSERT_EQ(static_cast<std::int64_t>(written.size()), chunks);
    EXPECT_TRUE(std::is_sorted(written.begin(), written.end()));
    EXPECT_EQ(std::set<std::int64_t>(written.begin(), written.end()).size(), written.size())
        << "a chunk without a step";
    EXPECT_EQ(written.back(), gzipBytes);
    EXPECT_EQ(static_cast<std::int64_t>(verified.size()), chunks);
    EXPECT_EQ(verified.back(), imageBytes);
}

// Bytes after a gzip file's last member that start no member are no part of the image: the
// image is written without them, and the report says they were left out.
TEST(RawImageWriter, NotesTheBytesAfterACompressedImageThatItLeavesOut) {
    const Bytes image = randomBytes(5000, 9);
    const std::string tail = "not a gzip member";
    const struct {
        const char* name;
        Bytes after;
        std::vector<std::string> notes;
    } cases[] = {
        {"nothing", {}, {}},
        {"text", Bytes(tail.begin(), tail.end()),
         {"the file holds 17 bytes after the end of the compressed image; they are not part of the image and were "
          "not written"}},
        {"zeroPadding", Bytes(4096, 0),
         {"the file holds 4096 bytes after the end of the compressed image; they are not part of the image and were "
          "not written"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes gzip = test::gzipMember(test::gzipHeader(0), image);
        gzip.insert(gzip.end(), c.after.begin(), c.after.end());
        const CompressedRawImageSource source(std::make_shared<const DataRawImageSource>(gzip), ImageCompression::gzip);
        ScriptedDevice device(64, 512);
        const WriterRun run(device, source, true);
        EXPECT_TRUE(run.report().overallSuccess()) << ::testing::PrintToString(run.result);
        EXPECT_EQ(run.report().imageBytes, static_cast<std::int64_t>(image.size()));
        EXPECT_EQ(run.report().imageSha256, Sha256::hex(image));
        EXPECT_TRUE(std::equal(image.begin(), image.end(), device.memory.bytes().begin()));
        EXPECT_EQ(run.report().notes, c.notes);
    }
}

TEST(RawImageWriter, RefusesBeforeTouchingTheDrive) {
    ScriptedSource empty(randomBytes(10));
    empty.declared = 0;
    ScriptedSource tooBig(randomBytes(10));
    tooBig.declared = 16 * 512 + 1;
    ScriptedSource endsAtOnce(Bytes{});
    endsAtOnce.declared.reset();
    const struct {
        const ScriptedSource& source;
        const char* reason;
        DriveRefusal refusal;
        int closes;  // of the stream: none when the source's declared size decides
    } cases[] = {{empty, "image is empty (0 bytes)", DriveRefusal::imageEmpty, 0},
                 {tooBig, "image (8193 bytes) is larger than the device (8192 bytes)", DriveRefusal::imageTooLarge, 0},
                 {endsAtOnce, "image is empty (no bytes once decompressed)", DriveRefusal::imageEmpty, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        ScriptedDevice device(16, 512);
        const RawImageWriteResult aborted{RawImageWriteResult::Aborted{c.reason, c.refusal}};
        EXPECT_EQ(WriterRun(device, c.source, true).result, aborted);
        EXPECT_EQ(device.writes, 0);
        EXPECT_EQ(c.source.closes, c.closes);
    }
}

// A run that stops with a failure: the flags it leaves, its last note, and what it says of
// the image when the image ended it (a failure of the drive or of a read blames it not).
struct FailureCase {
    const char* name;
    std::function<void(ScriptedSource&, ScriptedDevice&)> script;
    std::optional<bool> writeOk, flushOk, verifyOk;
    std::string lastNote;
    std::int64_t sectorsWritten;
    std::optional<RawImageDefect> defect = std::nullopt;
    std::optional<std::int64_t> memoryNeeded = std::nullopt;
};

TEST(RawImageWriter, StopsAtTheFirstFailureWithItsNote) {
    const BlockError closedForFlush{BlockError::Closed{"flush"}};
    const FailureCase cases[] = {
        {"openFails", [](auto& s, auto&) { s.failOpen = true; }, false, std::nullopt, std::nullopt,
         "source could not be opened: could not open disk.img for reading", 0},
        {"readFails", [](auto& s, auto&) { s.failReadAfter = 2100; }, false, std::nullopt, std::nullopt,
         "source read failed after 2048 bytes: read failed: errno 5 (Input/output error)", 4},
        {"cutShort",
         [](auto& s, auto&) {
             s.failReadAfter = 2100;
             s.failDetail = "the compressed image ended mid-stream";
             s.failFault = RawImageFault::cutShort;
         },
         false, std::nullopt, std::nullopt, "source read failed after 2048 bytes: the compressed image ended mid-stream",
         4, RawImageDefect::incomplete},
        {"undecodable",
         [](auto& s, auto&) {
             s.failReadAfter = 2100;
             s.failDetail = "the compressed image could not be decoded (corrupt or not gzip)";
             s.failFault = RawImageFault::undecodable;
         },
         false, std::nullopt, std::nullopt,
         "source read failed after 2048 bytes: the compressed image could not be decoded (corrupt or not gzip)", 4,
         RawImageDefect::damaged},
        // A block past those written that needs more memory than allowed: said with what it needs.
        {"needsMoreMemory",
         [](auto& s, auto&) {
             s.failReadAfter = 2100;
             s.failDetail = "the compressed image needs 769 MiB of memory to decode, more than the 512 MiB allowed";
             s.failFault = RawImageFault::needsMoreMemory;
             s.failMemoryNeeded = 805371960;
         },
         false, std::nullopt, std::nullopt,
         "source read failed after 2048 bytes: the compressed image needs 769 MiB of memory to decode, more than the "
         "512 MiB allowed",
         4, RawImageDefect::needsMoreMemory, 805371960},
        {"undeclaredOverrun", [](auto& s, auto&) { s.bytes = randomBytes(16 * 512 + 1); s.declared.reset(); },
         false, std::nullopt, std::nullopt, "image is larger than the device (8192 bytes)", 16,
         RawImageDefect::tooLarge},
        // The size a source declares is its file's when it was opened: a file that ends
        // elsewhere changed while it was written.
        {"shorterThanDeclared", [](auto& s, auto&) { s.declared = 5000; }, false, std::nullopt, std::nullopt,
         "source ended early: 3000 of 5000 bytes", 6, RawImageDefect::changedWhileWritten},
        {"longerThanDeclared", [](auto& s, auto&) { s.declared = 2000; }, false, std::nullopt, std::nullopt,
         "source was longer than declared: 3000 of 2000 bytes", 6, RawImageDefect::changedWhileWritten},
        // Data that all decoded, whose checksum then failed, is written to its end; data that
        // fails to decode is not.
        {"checksumMismatchAtItsEnd",
         [](auto& s, auto&) {
             s.failReadAfter = 3000;
             s.failDetail = "the compressed image is corrupt (gzip member 1 has CRC-32 0badc0de, its trailer says 0)";
             s.failFault = RawImageFault::checksumMismatch;
         },
         false, std::nullopt, std::nullopt,
         "source read failed after 3000 bytes: the compressed image is corrupt (gzip member 1 has CRC-32 0badc0de, "
         "its trailer says 0)",
         6, RawImageDefect::checksumMismatch},
        {"undecodableAtItsEnd",
         [](auto& s, auto&) {
             s.failReadAfter = 3000;
             s.failDetail = "the compressed image could not be decoded (corrupt or not gzip)";
             s.failFault = RawImageFault::undecodable;
         },
         false, std::nullopt, std::nullopt,
         "source read failed after 2048 bytes: the compressed image could not be decoded (corrupt or not gzip)", 4,
         RawImageDefect::damaged},
        {"writeFails", [](auto&, auto& d) { d.failWriteAt = 5; }, false, std::nullopt, std::nullopt,
         "write failed at sector 4: deviceFailure(operation: \"write\", detail: \"errno 28 (No space left on device)\")", 4},
        {"flushFails", [&](auto&, auto& d) { d.flushAnswer = closedForFlush; }, true, false, std::nullopt,
         "flush failed: closed(operation: \"flush\")", 6},
        {"readBackFails", [](auto&, auto& d) { d.failReadAt = 5; }, true, true, false,
         "read-back failed at sector 4: deviceFailure(operation: \"read\", detail: \"errno 5 (Input/output error)\")", 6},
        {"readBackDiffers", [](auto&, auto& d) { d.dropWrites = true; }, true, true, false, "", 6},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSource source(randomBytes(3000));
        ScriptedDevice device(16, 512);
        c.script(source, device);
        const WriterRun run(device, source, true);
        const RawImageWriteReport& r = run.report();
        EXPECT_FALSE(r.overallSuccess());
        EXPECT_FALSE(r.wasCancelled());
        EXPECT_EQ(r.writeOk, c.writeOk);
        EXPECT_EQ(r.flushOk, c.flushOk);
        EXPECT_EQ(r.verifyOk, c.verifyOk);
        EXPECT_EQ(r.sectorsWritten, c.sectorsWritten);
        EXPECT_EQ(r.imageDefect, c.defect);
        EXPECT_EQ(r.imageMemoryNeeded, c.memoryNeeded);
        EXPECT_EQ(r.imageSha256.has_value(), c.writeOk == true);
        EXPECT_EQ(r.verification(), RawWriteVerification::none);
        ASSERT_FALSE(r.notes.empty());
        const std::string expected = c.lastNote.empty() ? "read-back SHA-256 " + Sha256::hex(Bytes(3000, 0xFF)) +
                                                              " != written image's " + Sha256::hex(source.bytes)
                                                        : c.lastNote;
        EXPECT_EQ(r.notes.back(), expected);
        EXPECT_EQ(source.closes, source.failOpen ? 0 : 1);
    }
}

// A read that throws once the writer is at work on the first buffer ends the buffers; the
// write stops after writing what came before, with the reader's reason. (A reading that has
// failed before the writer takes its first buffer is refused before any write.)
TEST(RawImageWriter, AReadThatThrowsAfterTheFirstBufferEndsTheWriteWithItsReason) {
    constexpr std::int64_t bufferBytes = 8 * 4 * 512;  // chunks of 4 sectors, eight to a buffer
    ScriptedSource source(randomBytes(3 * bufferBytes));
    source.throwReadAfter = bufferBytes + 1400;
    ScriptedDevice device(4 * bufferBytes / 512, 512);
    std::promise<void> firstWrite;
    device.onWrite = [&firstWrite, once = std::make_shared<std::once_flag>()] {
        std::call_once(*once, [&firstWrite] { firstWrite.set_value(); });
    };
    source.beforeThrow = [written = firstWrite.get_future().share()] { written.wait(); };

    const WriterRun run(device, source, true);

    const RawImageWriteReport& r = run.report();
    EXPECT_EQ(r.writeOk, false);
    EXPECT_EQ(r.verifyOk, std::nullopt);
    EXPECT_EQ(r.sectorsWritten, bufferBytes / 512);
    const std::vector<std::string> reason{"source could not be read: std::bad_alloc"};
    EXPECT_EQ(r.notes, reason);
    EXPECT_EQ(source.closes, 1);
}

TEST(RawImageWriter, AFlushNotHonouredLeavesTheVerificationUncertain) {
    for (const bool verify : {true, false}) {
        SCOPED_TRACE(verify);
        ScriptedDevice device(16, 512);
        device.flushAnswer = BlockFlushNotHonoured{"the drive ignored the cache flush"};
        const ScriptedSource source(randomBytes(3000));
        const RawImageWriteReport r = WriterRun(device, source, verify).report();
        EXPECT_TRUE(r.overallSuccess());
        EXPECT_EQ(r.flushHonoured, false);
        EXPECT_EQ(r.verification(), verify ? RawWriteVerification::cacheUncertain : RawWriteVerification::none);
        const std::vector<std::string> notes{
            "flush not honoured — the read-back may be served from the drive's cache: the drive ignored the cache flush"};
        EXPECT_EQ(r.notes, notes);
        EXPECT_EQ(r.verifyOk, verify ? std::optional<bool>(true) : std::nullopt);
    }
}

TEST(RawImageWriter, StopsWhereCancelled) {
    const ScriptedSource source(randomBytes(5000));
    ScriptedDevice atWrite(16, 512);
    const WriterRun write(atWrite, source, true, 4, 1);  // after the first chunk
    EXPECT_EQ(write.report().cancelledAtStage, RawWriteStage::write);
    EXPECT_EQ(write.report().writeOk, std::nullopt);
    EXPECT_EQ(write.report().sectorsWritten, 4);
    EXPECT_EQ(write.report().imageSha256, std::nullopt);
    EXPECT_EQ(source.closes, 1);

    ScriptedDevice atVerify(16, 512);
    const WriterRun verify(atVerify, source, true, 4, 4);  // three chunks written, then one read back
    const RawImageWriteReport& r = verify.report();
    // Chunks are read back ahead of their comparison, so the cancel may come before the
    // first chunk is reported; never past what was read before it.
    for (const Progress& step : verify.progress) {
        if (step.stage == RawWriteStage::verify) {
            EXPECT_LE(step.bytes->currentBytes, 2048);
        }
    }
    EXPECT_EQ(r.cancelledAtStage, RawWriteStage::verify);
    EXPECT_TRUE(r.wasCancelled());
    EXPECT_FALSE(r.overallSuccess());
    EXPECT_EQ(r.writeOk, true);
    EXPECT_EQ(r.flushOk, true);
    EXPECT_EQ(r.flushHonoured, true);
    EXPECT_EQ(r.verifyOk, std::nullopt);
}

// Data past what a stream expects stops the write at the chunk that would pass it: a plain
// file's size was what it held when it was opened, so it has grown since (a download still
// running), and all it held then is on the drive; an .xz file's indexes vouch for no more.
TEST(RawImageWriter, StopsWhereAStreamPassesWhatItExpected) {
    const Bytes image = randomBytes(40 * 1024, 13);
    struct Row {
        const char* name;
        std::optional<std::int64_t> declared;
        RawImageDefect defect;
    };
    const Row rows[] = {
        {"plainFileThatGrew", 30 * 1024, RawImageDefect::changedWhileWritten},
        {"compressedPastItsIndex", std::nullopt, RawImageDefect::damaged},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedSource source(image);
        source.declared = row.declared;
        source.expected = 30 * 1024;
        ScriptedDevice device(128, 512);
        const WriterRun run(device, source, true);
        const RawImageWriteReport& r = run.report();
        EXPECT_EQ(r.writeOk, false);
        EXPECT_EQ(r.imageDefect, row.defect);
        EXPECT_EQ(r.sectorsWritten, 60);
        ASSERT_FALSE(r.notes.empty());
        EXPECT_EQ(r.notes.back(), "source was longer than declared: more than 30720 bytes");
        EXPECT_TRUE(std::equal(image.begin(), image.begin() + 30 * 1024, device.memory.bytes().begin()));
    }
}

// A stop says how far the write got in the image's own decoded bytes, of the image's decoded
// size where it is known: a plain image's file size; a gzip image's only once its stream has
// ended (stopped in the read-back), never its file's size, which here is far below what
// was written.
TEST(RawImageWriter, AStopTellsTheDecodedBytesWrittenAndTheDecodedSizeWhereKnown) {
    Bytes image(5000);
    for (std::size_t at = 0; at < image.size(); ++at) image[at] = static_cast<std::uint8_t>(1 + at % 7);
    const Bytes gzip = test::gzipMember(test::gzipHeader(0), image);
    ASSERT_LT(gzip.size(), 2048U) << "the file must be smaller than one chunk of its image";
    const ScriptedSource plain(image);
    const CompressedRawImageSource packed(std::make_shared<const DataRawImageSource>(gzip), ImageCompression::gzip);
    struct Row {
        const char* name;
        const RawImageSource& source;
        int cancelAfterTransfers;  // three chunks of 2048 bytes hold the image
        RawWriteStage stage;
        std::int64_t written;
        std::optional<std::int64_t> size;
    };
    const Row rows[] = {
        {"plainPartWay", plain, 1, RawWriteStage::write, 2048, 5000},
        {"gzipPartWay", packed, 1, RawWriteStage::write, 2048, std::nullopt},
        {"gzipAllButItsEnd", packed, 2, RawWriteStage::write, 4096, std::nullopt},
        {"gzipInTheReadBack", packed, 4, RawWriteStage::verify, 5000, 5000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedDevice device(16, 512);
        const WriterRun run(device, row.source, true, 4, row.cancelAfterTransfers);
        ASSERT_EQ(run.report().cancelledAtStage, row.stage) << ::testing::PrintToString(run.result);
        EXPECT_EQ(run.report().imageBytes, row.written);
        EXPECT_EQ(run.report().imageSizeBytes, row.size);
        const HelperDriveOperationReport sent(run.result);
        EXPECT_EQ(sent.stoppedAt, row.stage);
        EXPECT_EQ(sent.imageBytesWritten, row.written);
        EXPECT_EQ(sent.imageSize, row.size);
        EXPECT_EQ(sent.bytesOverwritten, (row.written + 511) / 512 * 512);
    }
}

// One-sector chunks, so that many are in flight between the reader, the writer, the hash
// and the digests when something happens deep in the image.
struct RingCase {
    const char* name;
    std::function<void(ScriptedSource&, ScriptedDevice&)> script;
    int cancelAfterTransfers;
    std::optional<bool> writeOk, verifyOk;
    std::int64_t sectorsWritten;
    std::vector<std::string> notes;  // "<read-back>" stands for the SHA-256 of what the device reads back
};

TEST(RawImageWriter, KeepsOrderAndStopsCleanlyDeepInTheRing) {
    constexpr std::int64_t imageSectors = 200;
    const Bytes image = randomBytes(imageSectors * 512 - 100, 9);
    const std::string imageHash = Sha256::hex(image);
    const RingCase cases[] = {
        {"oneBytePerRead", [](auto& s, auto&) { s.maxRead = 1; }, -1, true, true, imageSectors, {}},
        {"writeFails", [](auto&, auto& d) { d.failWriteAt = 150; }, -1, false, std::nullopt, 150,
         {"write failed at sector 150: deviceFailure(operation: \"write\", detail: \"errno 28 (No space left on device)\")"}},
        {"sourceFails", [](auto& s, auto&) { s.failReadAfter = 120 * 512; }, -1, false, std::nullopt, 120,
         {"source read failed after 61440 bytes: read failed: errno 5 (Input/output error)"}},
        // The whole chunks read before the failure are written, the one it cut short is not.
        {"sourceFailsInsideAChunk", [](auto& s, auto&) { s.failReadAfter = 123 * 512 + 100; }, -1, false,
         std::nullopt, 124, {"source read failed after 63488 bytes: read failed: errno 5 (Input/output error)"}},
        {"cancelledWriting", [](auto&, auto&) {}, 100, std::nullopt, std::nullopt, 100, {}},
        {"readBackFails", [](auto&, auto& d) { d.failReadAt = 190; }, -1, true, false, imageSectors,
         {"read-back failed at sector 190: deviceFailure(operation: \"read\", detail: \"errno 5 (Input/output error)\")"}},
        {"aMiddleChunkDiffers", [](auto&, auto& d) { d.corruptReadAt = 101; }, -1, true, false, imageSectors,
         {"read-back differs from the written image in sectors 101 to 101",
          "read-back SHA-256 <read-back> != written image's " + imageHash}},
        {"lastChunkDiffers", [](auto&, auto& d) { d.corruptReadAt = imageSectors - 1; }, -1, true, false, imageSectors,
         {"read-back differs from the written image in sectors 199 to 199",
          "read-back SHA-256 <read-back> != written image's " + imageHash}},
    };
    for (const RingCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSource source(image);
        ScriptedDevice device(256, 512);
        c.script(source, device);
        const WriterRun run(device, source, true, 1, c.cancelAfterTransfers);
        const RawImageWriteReport& r = run.report();
        EXPECT_EQ(r.writeOk, c.writeOk);
        EXPECT_EQ(r.verifyOk, c.verifyOk);
        EXPECT_EQ(r.sectorsWritten, c.sectorsWritten);
        EXPECT_EQ(r.wasCancelled(), c.cancelAfterTransfers >= 0);
        EXPECT_EQ(r.imageSha256, c.writeOk == true ? std::optional<std::string>(imageHash) : std::nullopt);
        std::vector<std::string> notes = c.notes;
        for (std::string& note : notes) {
            if (const auto at = note.find("<read-back>"); at != std::string::npos) {
                const auto read = std::get<BlockReadSuccess>(device.readSectors(0, imageSectors)).data;
                note.replace(at, 11, Sha256::hex(std::span(read).first(image.size())));
            }
        }
        EXPECT_EQ(r.notes, notes);
        EXPECT_EQ(source.closes, 1);
        // Whatever was written went to its place, in order, and nothing after it.
        Bytes expected = image;
        expected.resize(imageSectors * 512, 0);
        expected.resize(static_cast<std::size_t>(r.sectorsWritten * 512));
        expected.resize(256 * 512, 0xFF);
        EXPECT_TRUE(device.memory.bytes() == expected);
        // Progress never goes back within a stage.
        std::int64_t last = 0;
        std::optional<RawWriteStage> stage;
        for (const Progress& step : run.progress) {
            if (step.stage != stage) last = 0;
            stage = step.stage;
            if (step.bytes) {
                EXPECT_GE(step.bytes->currentBytes, last);
                last = step.bytes->currentBytes;
            }
        }
    }
}

TEST(RawImageWriter, RejectsAChunkOfNoSectors) {
    EXPECT_THROW(RawImageWriter(0), std::invalid_argument);
    EXPECT_EQ(RawImageWriter().writeChunkSectors, 1024);
}

}  // namespace
}  // namespace marlowick
