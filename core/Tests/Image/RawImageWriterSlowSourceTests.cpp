// The raw image writer over a source that is slow to deliver (a network share, an old card
// reader) or stalls for good: a cancel still ends the write stage, and nothing reaches the
// drive once the writer has seen it.

#include "Image/RawImageWriter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <random>

#include "Block/MemoryBlockDevice.hpp"
#include "Threads/DetachedThread.hpp"

namespace marlowick {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Only hangs are caught by time: a writer that has not ended by then never will.
constexpr auto hangLimit = 60s;

Bytes randomBytes(std::size_t count) {
    Bytes bytes(count);
    std::mt19937 random(11);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random() | 1);  // never zero, so padding shows
    return bytes;
}

// What a paced source's streams share with the test, which may outlive the writer: a read
// that waits on when the write stage has ended holds the stream, and the stream holds this.
struct Pacing {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;  // every wait ends at once from then on
    int closes = 0;
    bool writerCaughtUp = false;  // the writer has written all it was given and looks for the next buffer
    bool cancelSeen = false;
    std::atomic<bool> cancel{false};

    // Waits `pause`, or until released when there is no pause.
    void wait(std::optional<std::chrono::milliseconds> pause) {
        std::unique_lock lock(mutex);
        if (pause) {
            changed.wait_for(lock, *pause, [this] { return released; });
        } else {
            changed.wait(lock, [this] { return released; });
        }
    }
    // Waits until `happened`, or until released.
    void waitUntil(bool Pacing::*happened) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return this->*happened || released; });
    }
    void mark(bool Pacing::*happened) {
        const std::lock_guard lock(mutex);
        this->*happened = true;
        changed.notify_all();
    }
    // Raises the cancel only once the writer waits for this read (it has written every
    // chunk before it and looked at the cancel since), and holds the read until the writer
    // has seen the cancel: a writer that waits for the source without looking at the cancel
    // never sees it.
    void cancelWhileTheWriterWaits() {
        waitUntil(&Pacing::writerCaughtUp);
        cancel = true;
        waitUntil(&Pacing::cancelSeen);
    }
    void release() {
        const std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    void closed() {
        const std::lock_guard lock(mutex);
        ++closes;
        changed.notify_all();
    }
    [[nodiscard]] bool closedWithin(std::chrono::seconds limit) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [this] { return closes > 0; });
    }
};

// An image in memory whose reads from `slowFrom` on each wait first and deliver at most
// `perRead` bytes. The first read at or past `cancelAt` raises the cancel while the writer
// waits for it, before its own wait.
class PacedSource final : public RawImageSource {
public:
    PacedSource(Bytes image, std::int64_t slowFromByte, std::int64_t cancelAtByte, std::int64_t bytesPerRead,
                std::optional<std::chrono::milliseconds> pausePerRead)
        : bytes(std::make_shared<const Bytes>(std::move(image))),
          slowFrom(slowFromByte),
          cancelAt(cancelAtByte),
          perRead(bytesPerRead),
          pause(pausePerRead) {}

    std::shared_ptr<Pacing> pacing = std::make_shared<Pacing>();

    [[nodiscard]] std::optional<std::int64_t> sizeBytes() const override {
        return static_cast<std::int64_t>(bytes->size());
    }
    [[nodiscard]] RawImageOpenResult open() const override {
        return RawImageOpenResult::opened(std::make_unique<Stream>(*this));
    }

private:
    struct Stream final : RawImageStream {
        std::shared_ptr<const Bytes> bytes;
        std::shared_ptr<Pacing> pacing;
        std::int64_t slowFrom, cancelAt, perRead;
        std::optional<std::chrono::milliseconds> pause;
        std::int64_t position = 0;

        explicit Stream(const PacedSource& source)
            : bytes(source.bytes),
              pacing(source.pacing),
              slowFrom(source.slowFrom),
              cancelAt(source.cancelAt),
              perRead(source.perRead),
              pause(source.pause) {}
        void close() override { pacing->closed(); }
        RawImageReadResult readSome(std::span<std::uint8_t> destination) override {
            if (position >= cancelAt && !pacing->cancel) pacing->cancelWhileTheWriterWaits();
            if (position >= slowFrom) pacing->wait(pause);
            const auto left = static_cast<std::int64_t>(bytes->size()) - position;
            const auto count = std::min({static_cast<std::int64_t>(destination.size()), left, perRead});
            if (count <= 0) return RawImageReadResult::endOfStream();
            std::copy_n(bytes->begin() + position, count, destination.begin());
            position += count;
            return RawImageReadResult::bytes(count);
        }
    };

    std::shared_ptr<const Bytes> bytes;
    std::int64_t slowFrom, cancelAt, perRead;
    std::optional<std::chrono::milliseconds> pause;
};

// A memory drive, pre-filled with 0xFF, that counts the writes it is given.
class CountingDevice final : public BlockDevice {
public:
    explicit CountingDevice(std::int64_t sectors) : memory(sectors, 512) {
        std::fill(memory.mutableBytes().begin(), memory.mutableBytes().end(), std::uint8_t{0xFF});
    }
    MemoryBlockDevice memory;
    std::atomic<int> writes{0};

    [[nodiscard]] int sectorSize() const override { return memory.sectorSize(); }
    [[nodiscard]] std::int64_t sectorCount() const override { return memory.sectorCount(); }
    [[nodiscard]] BlockReadResult readSectors(std::int64_t start, std::int64_t count) override {
        return memory.readSectors(start, count);
    }
    [[nodiscard]] BlockWriteResult writeSectors(std::int64_t start, const std::vector<std::uint8_t>& data) override {
        ++writes;
        return memory.writeSectors(start, data);
    }
    [[nodiscard]] BlockFlushResult flush() override { return memory.flush(); }
    void close() override { memory.close(); }
};

// Runs the writer on a thread of its own, so that a writer that hangs fails the test
// instead of holding it; the source is let go at the end however the writer ended.
struct SlowRun {
    RawImageWriteResult result;
    bool ended = false;
    std::optional<int> writesWhenCancelSeen;  // the device's writes at the first poll that saw the cancel

    // `writesBeforeCancel`: the writes the device receives before the source raises the cancel.
    SlowRun(CountingDevice& device, const PacedSource& source, std::int64_t chunkSectors, bool verify,
            int writesBeforeCancel = -1) {
        std::promise<RawImageWriteResult> done;
        std::future<RawImageWriteResult> outcome = done.get_future();
        std::thread writer([&, done = std::move(done)]() mutable {
            done.set_value(RawImageWriter(chunkSectors)
                               .write(device, source, verify, [](RawWriteStage, std::optional<ByteProgress>) {},
                                      [&] {
                                          if (!source.pacing->cancel) {
                                              if (device.writes == writesBeforeCancel) {
                                                  source.pacing->mark(&Pacing::writerCaughtUp);
                                              }
                                              return false;
                                          }
                                          if (!writesWhenCancelSeen) {
                                              writesWhenCancelSeen = device.writes.load();
                                              source.pacing->mark(&Pacing::cancelSeen);
                                          }
                                          return true;
                                      }));
        });
        ended = outcome.wait_for(hangLimit) == std::future_status::ready;
        source.pacing->release();
        result = outcome.get();
        writer.join();
        // The image's reading, let go of while its read stalled, ends once the read returns.
        EXPECT_TRUE(DetachedThread::awaitAllEnded(hangLimit)) << "the image's reading still runs";
    }
    [[nodiscard]] const RawImageWriteReport& report() const {
        return std::get<RawImageWriteResult::Completed>(result.value).report;
    }
};

struct PaceCase {
    const char* name;
    std::int64_t perRead;
    std::optional<std::chrono::milliseconds> pause;  // per read past the first buffer; none: never returns
};

void PrintTo(const PaceCase& c, std::ostream* os) { *os << c.name; }

class RawImageWriterOverSlowSource : public ::testing::TestWithParam<PaceCase> {};

// Chunks of 1024 sectors, eight to a buffer of 4 MiB, as the helper writes. The first
// buffer comes at once; the second's first read raises the cancel once the writer has
// written the first buffer and waits for the second, and then is slow.
TEST_P(RawImageWriterOverSlowSource, EndsOnACancelAndWritesNothingAfterIt) {
    const PaceCase& c = GetParam();
    constexpr std::int64_t chunksPerBuffer = 8;
    constexpr std::int64_t bufferBytes = chunksPerBuffer * 1024 * 512;
    const Bytes image = randomBytes(3 * bufferBytes);
    const PacedSource source(image, bufferBytes, bufferBytes, c.perRead, c.pause);
    CountingDevice device(4 * bufferBytes / 512);

    const SlowRun run(device, source, 1024, true, chunksPerBuffer);

    EXPECT_TRUE(run.ended) << "the writer waited on for the source after the cancel";
    const RawImageWriteReport& r = run.report();
    EXPECT_EQ(r.cancelledAtStage, RawWriteStage::write);
    EXPECT_EQ(r.writeOk, std::nullopt);
    EXPECT_EQ(r.verifyOk, std::nullopt);
    ASSERT_TRUE(run.writesWhenCancelSeen.has_value());
    EXPECT_EQ(device.writes.load(), *run.writesWhenCancelSeen) << "written after the cancel was seen";
    // What was written is the image's start, in place; the rest of the drive is untouched.
    Bytes expected = image;
    expected.resize(static_cast<std::size_t>(r.sectorsWritten * 512));
    expected.resize(device.memory.bytes().size(), 0xFF);
    EXPECT_TRUE(device.memory.bytes() == expected);
    // The stream is closed once the last read returns, by whichever thread let go of it last.
    EXPECT_TRUE(source.pacing->closedWithin(hangLimit));
    const std::lock_guard lock(source.pacing->mutex);
    EXPECT_EQ(source.pacing->closes, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, RawImageWriterOverSlowSource,
    ::testing::Values(PaceCase{"fast", 1024 * 1024, 0ms}, PaceCase{"read64KiBPer50ms", 64 * 1024, 50ms},
                      PaceCase{"oneReadPer3s", 64 * 1024, 3s}, PaceCase{"readNeverReturns", 64 * 1024, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A source slower than the writer's cancel polls still ends in a whole, verified image: a
// poll that finds no buffer yet waits again for the same one.
TEST(RawImageWriterOverSlowSource, WaitsOutASourceSlowerThanItsPollsToTheEnd) {
    const Bytes image = randomBytes(10 * 4096 + 300);
    const PacedSource source(image, 0, static_cast<std::int64_t>(image.size()) + 1, 4096, 150ms);
    CountingDevice device(256);

    const SlowRun run(device, source, 4, true);

    ASSERT_TRUE(run.ended);
    EXPECT_TRUE(run.report().overallSuccess()) << ::testing::PrintToString(run.report().notes);
    Bytes expected = image;
    expected.resize(static_cast<std::size_t>(run.report().sectorsWritten * 512), 0);
    expected.resize(device.memory.bytes().size(), 0xFF);
    EXPECT_TRUE(device.memory.bytes() == expected);
}

}  // namespace
}  // namespace marlowick
