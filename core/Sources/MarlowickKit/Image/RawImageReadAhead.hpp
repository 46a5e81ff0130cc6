#pragma once
// An image's reading for a raw write, begun before the drive is opened. A thread of its
// own opens the image (through the function given: the file's open, an .xz file's indexes,
// a gzip file's trailer; or the hand-over of a stream opened already) and then fills
// buffers from it, in order, ahead of the writer; nothing else here reads the image, on
// any thread. The caller only waits, looking at
// its cancel about every 100 ms, until the image is open and its first buffer filled (or
// its end or its failure came first), and so can answer a stop at any moment, whatever the
// image's storage does. The thread is never joined: a read that does not return (a stalled
// mount) holds only that thread. Its stream is closed by whichever of the thread and this
// object lets go of it last.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Block/DeviceNumber.hpp"
#include "Image/ChunkPipeline.hpp"
#include "Image/RawImageSource.hpp"
#include "Image/RawImageUpFrontCheck.hpp"
#include "Threads/DetachedThread.hpp"

namespace marlowick {

// A source opened, with what it tells of itself: the outcome of the open, and its declared
// size and file system (RawImageSource's sizeBytes and fileSystemDevice).
struct RawImageOpening {
    RawImageOpenResult opened;
    std::optional<std::int64_t> declaredBytes;
    std::optional<DeviceNumber> fileSystem;

    // Opens the source once and takes what it tells.
    [[nodiscard]] static RawImageOpening of(const RawImageSource& source);
};

class RawImageReadAhead {
public:
    using Open = std::function<RawImageOpening()>;
    using CancelCheck = std::function<bool()>;

    // How the wait for the first buffer ended.
    enum class FirstBuffer { ready, cancelled, failed };

    // Starts the thread, which runs `open` and fills buffers of `batchBytes` (whole sectors
    // of `sectorSize`, zero-padded at the image's end). Given the drive's `capacityBytes`,
    // an image whose gzip trailer claims more than that is first measured, up to one byte
    // past it, on the same thread (facts().measured), a stop ending the measure at its next
    // read. Never throws: buffers that can't be allocated, or a thread that can't be
    // started, leave a reading that failed.
    RawImageReadAhead(Open open, std::int64_t batchBytes, std::int64_t sectorSize, int pipelineUsers, int digestWorkers,
                      std::int64_t pieceBytes, std::int64_t bufferCount,
                      std::optional<std::int64_t> capacityBytes = std::nullopt);
    RawImageReadAhead(const RawImageReadAhead&) = delete;
    RawImageReadAhead& operator=(const RawImageReadAhead&) = delete;
    // Stops the reading. Waits for the thread to end, except while it is in the image's
    // open or one of its reads, which the thread then finishes on its own.
    ~RawImageReadAhead();

    // Waits until the first buffer is filled, or the image ended or failed before it, or
    // isCancelled says so (asked about every `poll` while the buffer has not come).
    [[nodiscard]] FirstBuffer awaitFirstBuffer(const CancelCheck& isCancelled,
                                               std::chrono::milliseconds poll = std::chrono::milliseconds(100));

    // Why the reading failed, as a report's note ("source could not be opened: could not
    // open disk.img for reading", "source could not be read: std::bad_alloc"); empty while
    // it has not. A failure after the first buffer ends the buffers without a next one.
    [[nodiscard]] std::string failure() const;
    // Once it gave `ready`: what the file tells up front, and the first buffer's fill.
    [[nodiscard]] const RawImageUpFrontCheck::FileFacts& facts() const;
    [[nodiscard]] std::optional<DeviceNumber> fileSystem() const;
    [[nodiscard]] RawImageFill firstFill();

    [[nodiscard]] std::int64_t batchBytes() const { return batch; }
    [[nodiscard]] std::int64_t sectorSize() const { return sector; }
    // The buffers the thread fills; only once awaitFirstBuffer gave `ready`.
    [[nodiscard]] ChunkPipeline& pipeline();
    // Only once the thread published its last fill: it reads nothing more and is about to end.
    void waitForEnd();
    // Only once waitForEnd() has returned.
    [[nodiscard]] const RawImageStream& endedStream() const;

private:
    struct State;
    std::shared_ptr<State> state;
    DetachedThread reader;
    std::int64_t batch;
    std::int64_t sector;
};

}  // namespace marlowick
