/*
 * Passes chunks of a byte stream through a fixed ring of aligned buffers while hashing them on
 * worker threads. A producer takes a free slot with acquire(), fills it and publish()es it under
 * the next sequence number. Readers wait for a sequence, read data() and release() it, and digest
 * workers do the same in digestLoop. A slot returns to the free list only when its pendingUsers
 * count reaches zero. One mutex guards all the shared state, and every change wakes all waiters on
 * `changed`. stop() makes every wait return empty, and finish() says no more chunks will come.
 */
#include "Image/ChunkPipeline.hpp"

#include <algorithm>

namespace marlowick {

ChunkPipeline::ChunkPipeline(std::vector<AlignedBuffer> ring, int chunkUsers, int digestWorkers, std::int64_t piece)
    : buffers(std::move(ring)),
      chunks(buffers.size()),
      pendingUsers(buffers.size(), 0),
      users(chunkUsers),
      pieceBytes(std::max<std::int64_t>(1, piece)) {
    // Pushed in reverse, so acquire(), which pops from the back, hands out slot 0 first.
    for (std::size_t slot = buffers.size(); slot > 0; --slot) freeSlots.push_back(slot - 1);
    // If a thread fails to start, the ones already running are stopped and joined before
    // rethrowing, because destroying a joinable std::thread terminates the program.
    try {
        for (int i = 0; i < std::max(1, digestWorkers); ++i) workers.emplace_back([this] { digestLoop(); });
    } catch (...) {
        stop();
        for (std::thread& worker : workers) worker.join();
        throw;
    }
}

ChunkPipeline::~ChunkPipeline() {
    stop();
    for (std::thread& worker : workers) worker.join();
}

std::optional<std::vector<AlignedBuffer>> ChunkPipeline::allocateBuffers(std::int64_t bufferBytes, std::int64_t count) {
    std::vector<AlignedBuffer> ring;
    for (std::int64_t i = 0; i < count; ++i) {
        std::optional<AlignedBuffer> buffer = AlignedBuffer::allocate(static_cast<std::size_t>(bufferBytes));
        // One failed allocation fails the whole ring; the buffers made so far are freed with
        // `ring`.
        if (!buffer) return std::nullopt;
        ring.push_back(std::move(*buffer));
    }
    return ring;
}

std::optional<std::size_t> ChunkPipeline::acquire() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return stopped || !freeSlots.empty(); });
    if (stopped) return std::nullopt;
    const std::size_t slot = freeSlots.back();
    freeSlots.pop_back();
    return slot;
}

bool ChunkPipeline::hasFreeBuffer() {
    const std::lock_guard lock(mutex);
    return !freeSlots.empty();
}

void ChunkPipeline::publish(std::size_t slot, std::int64_t filled, std::optional<std::string> failure,
                            std::optional<ByteProgress> progress) {
    publish(slot, RawImageFill{filled, std::move(failure)}, progress);
}

void ChunkPipeline::publish(std::size_t slot, RawImageFill fill, std::optional<ByteProgress> progress) {
    {
        const std::lock_guard lock(mutex);
        chunks[slot] = Chunk{publishedCount, fill.filled, std::move(fill.failure), fill.fault, progress,
                             fill.memoryNeeded};
        // The digest worker's releaseLocked counts as one of these `users`, so the slot stays out
        // of the free list until both the readers and the hash are done.
        pendingUsers[slot] = users;
        published.emplace(publishedCount, slot);
        // One entry per sequence, so digestsBySequence and digested are indexed by sequence number
        // and never shrink.
        digestsBySequence.emplace_back();
        digested.push_back(false);
        ++publishedCount;
    }
    changed.notify_all();
}

void ChunkPipeline::finish() {
    {
        const std::lock_guard lock(mutex);
        finished = true;
    }
    changed.notify_all();
}

std::optional<std::size_t> ChunkPipeline::waitFor(std::int64_t sequence) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return stopped || sequence < publishedCount || finished; });
    // Empty when stopped, or when finish() came before this sequence was published.
    if (stopped || sequence >= publishedCount) return std::nullopt;
    return published.at(sequence);
}

ChunkPipeline::Arrival ChunkPipeline::waitFor(std::int64_t sequence, std::chrono::milliseconds patience) {
    std::unique_lock lock(mutex);
    // wait_for returns the predicate's value, so false means the patience ran out; the second
    // field marks that timeout.
    if (!changed.wait_for(lock, patience, [&] { return stopped || sequence < publishedCount || finished; })) {
        return {std::nullopt, true};
    }
    if (stopped || sequence >= publishedCount) return {};
    return {published.at(sequence), false};
}

std::optional<std::size_t> ChunkPipeline::waitDigested(std::int64_t sequence) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] {
        return stopped || (sequence < publishedCount && digested[static_cast<std::size_t>(sequence)]) ||
               (finished && sequence >= publishedCount);
    });
    if (stopped || sequence >= publishedCount) return std::nullopt;
    return published.at(sequence);
}

std::span<const std::uint8_t> ChunkPipeline::data(std::size_t slot) const {
    // Covers only the `filled` bytes and is valid only while the caller still holds the slot.
    return buffers[slot].bytes().first(static_cast<std::size_t>(chunks[slot].filled));
}

void ChunkPipeline::release(std::size_t slot) {
    {
        const std::lock_guard lock(mutex);
        releaseLocked(slot);
    }
    changed.notify_all();
}

void ChunkPipeline::releaseLocked(std::size_t slot) {
    if (--pendingUsers[slot] > 0) return;
    // Forgetting the sequence here keeps `published` limited to chunks that still occupy a slot.
    published.erase(chunks[slot].sequence);
    freeSlots.push_back(slot);
}

void ChunkPipeline::stop() {
    {
        const std::lock_guard lock(mutex);
        stopped = true;
    }
    changed.notify_all();
}

bool ChunkPipeline::isStopped() {
    const std::lock_guard lock(mutex);
    return stopped;
}

bool ChunkPipeline::waitAllDigested() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return stopped || (finished && digestedCount == publishedCount); });
    return !stopped;
}

std::vector<Sha256::Digest> ChunkPipeline::digests(std::int64_t sequence) {
    const std::lock_guard lock(mutex);
    return digestsBySequence.at(static_cast<std::size_t>(sequence));
}

std::vector<Sha256::Digest> ChunkPipeline::digests() {
    const std::lock_guard lock(mutex);
    std::vector<Sha256::Digest> all;
    // Concatenated in sequence order, each chunk's pieces in their own order.
    for (const std::vector<Sha256::Digest>& pieces : digestsBySequence) all.insert(all.end(), pieces.begin(), pieces.end());
    return all;
}

void ChunkPipeline::digestLoop() {
    std::unique_lock lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return stopped || nextToDigest < publishedCount || finished; });
        if (stopped || nextToDigest >= publishedCount) return;
        // Each worker claims the next sequence under the lock, so several workers hash different
        // chunks at once.
        const std::int64_t sequence = nextToDigest++;
        const std::size_t slot = published.at(sequence);
        const Chunk& chunk = chunks[slot];
        std::vector<Sha256::Digest> pieces;
        if (!chunk.failure) {
            // Hashing runs unlocked; the slot cannot be reused meanwhile because this worker's own
            // release is still pending. A failed chunk gets no digests.
            lock.unlock();
            const std::span<const std::uint8_t> bytes = data(slot);
            // For example, 10 MiB filled with pieces of 4 MiB gives three digests, the last over 2
            // MiB.
            for (std::size_t at = 0; at < bytes.size(); at += static_cast<std::size_t>(pieceBytes)) {
                Sha256::Hasher hasher;
                hasher.update(bytes.subspan(at, std::min(bytes.size() - at, static_cast<std::size_t>(pieceBytes))));
                pieces.push_back(hasher.finalDigest());
            }
            lock.lock();
        }
        digestsBySequence[static_cast<std::size_t>(sequence)] = std::move(pieces);
        digested[static_cast<std::size_t>(sequence)] = true;
        ++digestedCount;
        releaseLocked(slot);
        changed.notify_all();
    }
}

}  // namespace marlowick
