#include "Image/RawImageReadAhead.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <vector>

namespace marlowick {
namespace {

// Fills buffers from the stream, in order. The last sector of what was read is padded with
// zeros. A short or empty fill is the last. A stop ends it between two reads of the
// stream, and the fill it cut short is dropped.
void readChunks(ChunkPipeline& pipeline, RawImageStream& stream, std::int64_t batchBytes, std::int64_t sectorSize,
                const std::function<void(bool)>& inStorage) {
    const std::function<bool()> stopped = [&pipeline] { return pipeline.isStopped(); };
    for (;;) {
        const std::optional<std::size_t> slot = pipeline.acquire();
        if (!slot) return;
        const std::span<std::uint8_t> buffer = pipeline.buffer(*slot).first(static_cast<std::size_t>(batchBytes));
        inStorage(true);
        RawImageFill fill = stream.fill(buffer, stopped);
        inStorage(false);
        if (stopped()) return;
        if (!fill.failure) {
            const std::int64_t padded = (fill.filled + sectorSize - 1) / sectorSize * sectorSize;
            std::fill(buffer.begin() + fill.filled, buffer.begin() + padded, std::uint8_t{0});
        }
        const bool last = fill.failure || fill.filled < batchBytes;
        pipeline.publish(*slot, std::move(fill), stream.progress());
        if (last) {
            pipeline.finish();
            return;
        }
    }
}

}  // namespace

RawImageOpening RawImageOpening::of(const RawImageSource& source) {
    RawImageOpenResult opened = source.open();
    return {std::move(opened), source.sizeBytes(), source.fileSystemDevice()};
}

// What the thread and the reading share. Whichever lets go of it last closes the stream.
struct RawImageReadAhead::State {
    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        if (stream) stream->close();
    }

    std::mutex mutex;
    bool failed = false;
    std::string failure;
    RawImageUpFrontCheck::FileFacts facts;
    std::optional<DeviceNumber> fileSystem;
    std::unique_ptr<RawImageStream> stream;  // set by the thread once opened; read by it alone until it ends
    std::unique_ptr<ChunkPipeline> pipeline;

    void fail(std::string detail) {
        {
            const std::lock_guard lock(mutex);
            failed = true;
            failure = std::move(detail);
        }
        if (pipeline) pipeline->finish();
    }
};

RawImageReadAhead::RawImageReadAhead(Open open, std::int64_t batchBytes, std::int64_t sectorSize, int pipelineUsers,
                                     int digestWorkers, std::int64_t pieceBytes, std::int64_t bufferCount,
                                     std::optional<std::int64_t> capacityBytes)
    : state(std::make_shared<State>()), batch(batchBytes), sector(sectorSize) {
    std::optional<std::vector<AlignedBuffer>> ring = ChunkPipeline::allocateBuffers(batchBytes, bufferCount);
    if (!ring) {
        state->fail("could not allocate the write buffers of " + std::to_string(batchBytes) + " bytes");
        return;
    }
    try {
        state->pipeline = std::make_unique<ChunkPipeline>(std::move(*ring), pipelineUsers, digestWorkers, pieceBytes);
        // The thread's hold on the state goes with its work, before its end is told: a
        // reading still waiting is then the last owner and closes the stream itself.
        reader = DetachedThread::start([shared = state, open = std::move(open), batchBytes, sectorSize,
                                        capacityBytes](DetachedThread& self) {
            try {
                self.enterUnboundedCall();
                RawImageOpening opening = open();
                if (auto* failedOpen = std::get_if<RawImageOpenResult::Failed>(&opening.opened.value)) {
                    shared->fail("source could not be opened: " + failedOpen->detail);
                } else {
                    RawImageStream* stream = nullptr;
                    {
                        const std::lock_guard lock(shared->mutex);
                        shared->stream = std::move(std::get<RawImageOpenResult::Opened>(opening.opened.value).stream);
                        stream = shared->stream.get();
                    }
                    RawImageUpFrontCheck::FileFacts facts =
                        RawImageUpFrontCheck::FileFacts::of(opening.declaredBytes, *stream);
                    if (capacityBytes && facts.needsMeasure(*capacityBytes)) {
                        ChunkPipeline& pipeline = *shared->pipeline;
                        facts.measured = stream->measure(*capacityBytes, [&pipeline] { return pipeline.isStopped(); });
                    }
                    {
                        const std::lock_guard lock(shared->mutex);
                        shared->facts = std::move(facts);
                        shared->fileSystem = opening.fileSystem;
                    }
                    self.leaveUnboundedCall();
                    readChunks(*shared->pipeline, *stream, batchBytes, sectorSize, [&self](bool entering) {
                        entering ? self.enterUnboundedCall() : self.leaveUnboundedCall();
                    });
                }
            } catch (const std::exception& error) {
                self.leaveUnboundedCall();
                shared->fail(std::string("source could not be read: ") + error.what());
            }
        });
    } catch (const std::exception& error) {
        state->fail(std::string("could not run the transfer threads: ") + error.what());
    }
}

// Never waits on the image's storage, where a call may not return for as long as the
// storage stalls: then the thread, which holds the state too, lets go of it last and closes
// the stream once that call is over. Anywhere else the stop ends the thread at once, and it
// is waited for, so that the stream is closed here.
RawImageReadAhead::~RawImageReadAhead() {
    if (state->pipeline) state->pipeline->stop();
    reader.awaitEndOrUnboundedCall();
}

RawImageReadAhead::FirstBuffer RawImageReadAhead::awaitFirstBuffer(const CancelCheck& isCancelled,
                                                                  std::chrono::milliseconds poll) {
    {
        const std::lock_guard lock(state->mutex);
        if (state->failed) return FirstBuffer::failed;
    }
    // The cancel is looked at only while the buffer is late, as the writer looks at it
    // while a later one is.
    for (;;) {
        if (!state->pipeline->waitFor(0, poll).pending) {
            const std::lock_guard lock(state->mutex);
            return state->failed ? FirstBuffer::failed : FirstBuffer::ready;
        }
        if (isCancelled && isCancelled()) return FirstBuffer::cancelled;
    }
}

std::string RawImageReadAhead::failure() const {
    const std::lock_guard lock(state->mutex);
    return state->failure;
}

const RawImageUpFrontCheck::FileFacts& RawImageReadAhead::facts() const { return state->facts; }

std::optional<DeviceNumber> RawImageReadAhead::fileSystem() const { return state->fileSystem; }

RawImageFill RawImageReadAhead::firstFill() {
    const std::optional<std::size_t> slot = state->pipeline->waitFor(0);
    if (!slot) return {};
    const ChunkPipeline::Chunk& first = state->pipeline->chunk(*slot);
    return {first.filled, first.failure, first.fault, first.memoryNeeded};
}

ChunkPipeline& RawImageReadAhead::pipeline() { return *state->pipeline; }

void RawImageReadAhead::waitForEnd() { reader.awaitEnd(); }

const RawImageStream& RawImageReadAhead::endedStream() const { return *state->stream; }

}  // namespace marlowick
