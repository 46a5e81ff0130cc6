#pragma once
// The shared state behind the raw image writer's threads. A few page-aligned chunk buffers
// travel, never copied, from the one party that fills them (in sequence: 0, 1, 2, ...) to
// the parties that use them, and come back once each of those has released them. Every
// published chunk is also cut into pieces of a fixed size, and each piece gets its own
// SHA-256 on one of the digest workers, kept by sequence number. One mutex guards all of
// it; stop() makes every wait return at once.
//
// Chunk contents are written only by the filling party before publish() and read by the
// others only after their wait returned the chunk, so the mutex orders every access.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "Bytes/ByteProgress.hpp"
#include "Bytes/Sha256.hpp"
#include "Block/AlignedBuffer.hpp"
#include "Image/RawImageSource.hpp"

namespace marlowick {

class ChunkPipeline {
public:
    struct Chunk {
        std::int64_t sequence = -1;
        std::int64_t filled = 0;             // bytes of data at the buffer's start
        std::optional<std::string> failure;  // why filling stopped, if it failed
        RawImageFault fault = RawImageFault::reading;  // what that failure blames
        std::optional<ByteProgress> progress;  // how far the filling party had come once it was filled
        std::optional<std::int64_t> memoryNeeded = std::nullopt;  // with a `needsMoreMemory` failure
    };

    // `users`: the releases a published chunk waits for before its buffer is free again,
    // the digest worker's included. Starts `digestWorkers` (at least one) threads, which
    // digest each chunk's data `pieceBytes` (at least 1) at a time.
    ChunkPipeline(std::vector<AlignedBuffer> buffers, int users, int digestWorkers, std::int64_t pieceBytes);
    ChunkPipeline(const ChunkPipeline&) = delete;
    ChunkPipeline& operator=(const ChunkPipeline&) = delete;
    // Stops and joins the digest workers.
    ~ChunkPipeline();

    // `count` buffers of `bufferBytes` each; none when memory runs out.
    [[nodiscard]] static std::optional<std::vector<AlignedBuffer>> allocateBuffers(std::int64_t bufferBytes,
                                                                                  std::int64_t count);

    // A free buffer's slot, waiting for one; nothing once stopped.
    [[nodiscard]] std::optional<std::size_t> acquire();
    [[nodiscard]] bool hasFreeBuffer();
    // The slot's whole buffer, for the party that acquired it.
    [[nodiscard]] std::span<std::uint8_t> buffer(std::size_t slot) { return buffers[slot].bytes(); }
    // Hands the filled slot on as the next sequence number. A failed chunk is not digested.
    void publish(std::size_t slot, std::int64_t filled, std::optional<std::string> failure,
                 std::optional<ByteProgress> progress = std::nullopt);
    // The same with what an image's fill obtained, its failure's fault included.
    void publish(std::size_t slot, RawImageFill fill, std::optional<ByteProgress> progress);
    // No chunk follows the last one published.
    void finish();

    // The slot holding `sequence` once it is published; nothing when stopped, or when
    // filling finished before it.
    [[nodiscard]] std::optional<std::size_t> waitFor(std::int64_t sequence);
    // What a wait of limited patience found.
    struct Arrival {
        std::optional<std::size_t> slot;  // as waitFor's answer, once it could be given
        bool pending = false;             // the patience ran out first: the chunk may still come
    };
    // waitFor, giving up after `patience`, so that the waiting party can look at other
    // things (a cancel) while the filling party is slow.
    [[nodiscard]] Arrival waitFor(std::int64_t sequence, std::chrono::milliseconds patience);
    // The same, once its digest is taken as well.
    [[nodiscard]] std::optional<std::size_t> waitDigested(std::int64_t sequence);
    [[nodiscard]] const Chunk& chunk(std::size_t slot) const { return chunks[slot]; }
    [[nodiscard]] std::span<const std::uint8_t> data(std::size_t slot) const;
    // One user is done with the slot.
    void release(std::size_t slot);

    void stop();
    [[nodiscard]] bool isStopped();
    // Waits until filling has finished and every published chunk is digested; false when
    // stopped first.
    [[nodiscard]] bool waitAllDigested();
    // The pieces' digests taken so far, chunk after chunk in sequence (none for a chunk not
    // yet digested or a failed one).
    [[nodiscard]] std::vector<Sha256::Digest> digests();
    // One chunk's pieces' digests, in order.
    [[nodiscard]] std::vector<Sha256::Digest> digests(std::int64_t sequence);

private:
    void digestLoop();
    void releaseLocked(std::size_t slot);

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<AlignedBuffer> buffers;
    std::vector<Chunk> chunks;
    std::vector<int> pendingUsers;
    std::vector<std::size_t> freeSlots;
    std::map<std::int64_t, std::size_t> published;  // sequence → slot, until its buffer is free
    std::vector<std::vector<Sha256::Digest>> digestsBySequence;
    std::vector<bool> digested;
    int users;
    std::int64_t pieceBytes;
    std::int64_t publishedCount = 0;
    std::int64_t nextToDigest = 0;
    std::int64_t digestedCount = 0;
    bool finished = false;
    bool stopped = false;
    std::vector<std::thread> workers;
};

}  // namespace marlowick
