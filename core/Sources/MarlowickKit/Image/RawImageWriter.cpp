#include "Image/RawImageWriter.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Bytes/Sha256.hpp"
#include "Block/AlignedBuffer.hpp"
#include "Image/ChunkPipeline.hpp"
#include "Image/RawImageReadAhead.hpp"
#include "Image/RawImageUpFrontCheck.hpp"

namespace marlowick {
namespace {

enum class StageEnd { completed, failed, cancelled };

// Enough buffers to keep the reader, the writer, the image hash and the digest workers
// busy at once, within a bounded amount of memory.
constexpr std::int64_t ringBytesLimit = 64LL << 20;
constexpr std::int64_t minRingBuffers = 3;

// Chunks travel between the threads a few at a time, in one buffer of about 4 MiB: every
// hand-over wakes a thread, and that costs more than it saves when chunks are small. Each
// write, read-back, cancel check, digest and progress report is still one chunk.
constexpr std::int64_t batchBytesTarget = 4LL << 20;
constexpr std::int64_t maxChunksPerBatch = 8;

std::int64_t chunksPerBatch(std::int64_t chunkBytes) {
    return std::clamp(batchBytesTarget / chunkBytes, std::int64_t{1}, maxChunksPerBatch);
}

int digestWorkerCount() {
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores > 1 ? cores - 1 : 1U, 1U, 6U));
}

std::int64_t ringBufferCount(std::int64_t bufferBytes, int workers) {
    return std::clamp(ringBytesLimit / bufferBytes, minRingBuffers, std::int64_t{workers} + 4);
}

std::optional<std::vector<AlignedBuffer>> allocateRing(std::int64_t bufferBytes, int workers) {
    return ChunkPipeline::allocateBuffers(bufferBytes, ringBufferCount(bufferBytes, workers));
}

// Stops a pipeline and joins the threads that work on it, however the stage ends; the
// pipeline's own digest workers are joined by its destructor, and the reader is never joined
// (RawImageReadAhead).
class ThreadsJoiner {
public:
    explicit ThreadsJoiner(ChunkPipeline& working) : pipeline(working) {}
    ThreadsJoiner(const ThreadsJoiner&) = delete;
    ThreadsJoiner& operator=(const ThreadsJoiner&) = delete;
    // A stage that ends by an exception must not leave a thread waiting for a buffer.
    ~ThreadsJoiner() { stopAndJoin(); }
    void add(std::thread thread) { threads.push_back(std::move(thread)); }
    // Without stopping: lets the threads run out of work first.
    void joinAll() {
        for (std::thread& thread : threads) {
            if (thread.joinable()) thread.join();
        }
    }
    void stopAndJoin() {
        pipeline.stop();
        joinAll();
    }

private:
    ChunkPipeline& pipeline;
    std::vector<std::thread> threads;
};

// How often the writer looks at the cancel while it waits for the source: a read can take
// seconds (a network share, an old card reader).
constexpr std::chrono::milliseconds cancelPollInterval{100};

// The write stage's progress once `done` bytes of a batch are written, `before` being the
// stream's count where the batch began: the stream's own measure spread evenly over the
// batch (compressed bytes do not keep pace with the decoded ones within it), or the image
// bytes written of the declared size when the stream cannot tell.
ByteProgress progressWithin(const ChunkPipeline::Chunk& batch, std::int64_t done, std::int64_t before,
                            std::int64_t imageBytes, std::optional<std::int64_t> declared) {
    if (!batch.progress || batch.filled < 1) return ByteProgress{imageBytes, declared};
    const std::int64_t after = std::max(batch.progress->currentBytes, before);
    const double share = static_cast<double>(std::min(done, batch.filled)) / static_cast<double>(batch.filled);
    const double reached = std::min(static_cast<double>(before) + static_cast<double>(after - before) * share,
                                    static_cast<double>(after));
    return ByteProgress{std::clamp(static_cast<std::int64_t>(reached), before, after), batch.progress->totalBytes};
}

// What a failed read of the image says of it, once the write has begun.
std::optional<RawImageDefect> defectOf(RawImageFault fault) {
    switch (fault) {
        case RawImageFault::reading: return std::nullopt;
        case RawImageFault::cutShort: return RawImageDefect::incomplete;
        case RawImageFault::undecodable: return RawImageDefect::damaged;
        case RawImageFault::checksumMismatch: return RawImageDefect::checksumMismatch;
        case RawImageFault::needsMoreMemory: return RawImageDefect::needsMoreMemory;
    }
    return std::nullopt;
}

// The hash thread: the image's SHA-256, fed in order.
void hashChunks(ChunkPipeline& pipeline, Sha256::Hasher& hasher) {
    for (std::int64_t sequence = 0;; ++sequence) {
        const std::optional<std::size_t> slot = pipeline.waitFor(sequence);
        if (!slot) return;
        if (!pipeline.chunk(*slot).failure) hasher.update(pipeline.data(*slot));
        pipeline.release(*slot);
    }
}

struct WriteStage {
    BlockDevice& block;
    RawImageReadAhead& reading;
    const RawImageWriter::ProgressHandler& onProgress;
    const RawImageWriter::CancelCheck& isCancelled;
    std::int64_t chunkSectors;
    RawImageWriteReport& report;
    std::vector<Sha256::Digest>& chunkDigests;
    std::optional<RawImageUpFrontCheck::Refusal> refused;  // set when the stage ends failed before any write

    StageEnd run() {
        switch (reading.awaitFirstBuffer(isCancelled, cancelPollInterval)) {
            case RawImageReadAhead::FirstBuffer::cancelled:
                return StageEnd::cancelled;
            case RawImageReadAhead::FirstBuffer::failed:
                report.notes.push_back(reading.failure());
                return StageEnd::failed;
            case RawImageReadAhead::FirstBuffer::ready:
                break;
        }
        if (reading.sectorSize() != report.sectorSize) {
            report.notes.push_back("the image was read for sectors of " + std::to_string(reading.sectorSize()) +
                                   " bytes, the device's are " + std::to_string(report.sectorSize));
            return StageEnd::failed;
        }
        refused = RawImageUpFrontCheck::fileRefusal(reading.facts(), report.capacityBytes);
        if (!refused) refused = RawImageUpFrontCheck::overrunRefusal(reading.firstFill(), reading.facts());
        if (refused) return StageEnd::failed;
        report.imageSizeBytes = reading.facts().declaredBytes ? reading.facts().declaredBytes : reading.facts().expectedBytes;
        const std::int64_t chunkBytes = chunkSectors * report.sectorSize;
        const std::int64_t batchBytes = reading.batchBytes();
        ChunkPipeline& pipeline = reading.pipeline();
        Sha256::Hasher hasher;
        ThreadsJoiner threads(pipeline);
        threads.add(std::thread([&] { hashChunks(pipeline, hasher); }));

        const StageEnd end = writeChunks(pipeline, chunkBytes, batchBytes);
        if (end != StageEnd::completed) {
            threads.stopAndJoin();
            return end;
        }
        // The reader has finished; the hash and the digests catch up with the writer.
        reading.waitForEnd();
        threads.joinAll();
        if (!pipeline.waitAllDigested()) return StageEnd::failed;
        chunkDigests = pipeline.digests();
        if (report.imageBytes == 0) {
            refused = RawImageUpFrontCheck::firstReadRefusal(RawImageFill{});
            return StageEnd::failed;
        }
        const std::optional<std::int64_t> declared = reading.facts().declaredBytes;
        // What the source declared is what its file held when it was opened: a file that
        // ends elsewhere changed while it was written (a download still running).
        if (declared && *declared != report.imageBytes) {
            const std::string counts = std::to_string(report.imageBytes) + " of " + std::to_string(*declared) + " bytes";
            report.notes.push_back((report.imageBytes < *declared ? "source ended early: " : "source was longer than declared: ") +
                                   counts);
            report.imageDefect = RawImageDefect::changedWhileWritten;
            return StageEnd::failed;
        }
        report.imageSha256 = hasher.finalHex();
        if (const std::int64_t after = reading.endedStream().bytesAfterImage(); after > 0) {
            report.notes.push_back("the file holds " + std::to_string(after) +
                                   " bytes after the end of the compressed image; they are not part of the image "
                                   "and were not written");
        }
        return StageEnd::completed;
    }

    // The stream has ended: what it held is the image's size, whatever its file declared.
    StageEnd streamEnded() {
        report.imageSizeBytes = report.imageBytes;
        return StageEnd::completed;
    }

    // A read of the image failed after the bytes written: the stage ends there.
    StageEnd readFailed(const ChunkPipeline::Chunk& batch) {
        report.notes.push_back("source read failed after " + std::to_string(report.imageBytes) +
                               " bytes: " + *batch.failure);
        report.imageDefect = defectOf(batch.fault);
        report.imageMemoryNeeded = batch.memoryNeeded;
        // Only a checksum was left once all of the image's data had come: its size is known.
        if (batch.fault == RawImageFault::checksumMismatch) report.imageSizeBytes = report.imageBytes;
        return StageEnd::failed;
    }

    // This thread's part: each chunk in order, straight from the reader's buffer to the
    // device. Cancellation is polled before each chunk, the empty fill after a full last
    // chunk included, as if each chunk were read only then, and again every poll interval
    // while the reader has not filled the next buffer.
    StageEnd writeChunks(ChunkPipeline& pipeline, std::int64_t chunkBytes, std::int64_t batchBytes) {
        const std::optional<std::int64_t> declared = reading.facts().declaredBytes;
        const std::optional<std::int64_t> expected = reading.facts().expectedBytes;
        const std::int64_t sectorSize = report.sectorSize;
        std::size_t slot = 0;
        bool holding = false;     // whether `slot` holds the batch being written
        std::int64_t offset = 0;  // of the next chunk in that batch
        std::int64_t progressBefore = 0;  // the stream's progress count where that batch began
        for (std::int64_t sequence = 0;;) {
            if (isCancelled()) return StageEnd::cancelled;
            if (!holding) {
                const ChunkPipeline::Arrival next = pipeline.waitFor(sequence, cancelPollInterval);
                if (next.pending) continue;
                // No next buffer: the reading failed after the ones before it (a read that
                // threw); a stop, which ends the buffers too, is asked for by this thread alone.
                if (!next.slot) {
                    if (std::string why = reading.failure(); !why.empty()) report.notes.push_back(std::move(why));
                    return StageEnd::failed;
                }
                ++sequence;
                slot = *next.slot;
                holding = true;
                offset = 0;
            }
            const ChunkPipeline::Chunk& batch = pipeline.chunk(slot);
            const std::int64_t filled = std::clamp(batch.filled - offset, std::int64_t{0}, chunkBytes);
            // The chunks filled whole before a failed read are written, as they would be one by
            // one; so is the rest of an image whose data all decoded before its checksum failed.
            const bool decodedWhole = batch.failure && batch.fault == RawImageFault::checksumMismatch;
            if (batch.failure && filled < chunkBytes && (filled == 0 || !decodedWhole)) return readFailed(batch);
            if (filled == 0) {
                pipeline.release(slot);
                return streamEnded();
            }
            // Data past what the file declares (an .xz file's indexes) is no image the file
            // vouches for: the decoder would fail on it only at the file's end. A plain file,
            // whose source declared its size when it was opened, has grown since.
            if (expected && filled > *expected - report.imageBytes) {
                report.notes.push_back("source was longer than declared: more than " + std::to_string(*expected) +
                                       " bytes");
                report.imageDefect = declared ? RawImageDefect::changedWhileWritten : RawImageDefect::damaged;
                return StageEnd::failed;
            }
            const std::int64_t sectors = (filled + sectorSize - 1) / sectorSize;
            if (sectors > report.sectorCount - report.sectorsWritten) {
                report.notes.push_back("image is larger than the device (" + std::to_string(report.capacityBytes) +
                                       " bytes)");
                report.imageDefect = RawImageDefect::tooLarge;
                return StageEnd::failed;
            }
            const BlockWriteResult written = block.writeSectorsFrom(
                report.sectorsWritten, pipeline.buffer(slot).subspan(static_cast<std::size_t>(offset),
                                                                     static_cast<std::size_t>(sectors * sectorSize)));
            if (const auto* error = std::get_if<BlockError>(&written)) {
                report.notes.push_back("write failed at sector " + std::to_string(report.sectorsWritten) + ": " +
                                       render(*error));
                return StageEnd::failed;
            }
            report.sectorsWritten += sectors;
            report.imageBytes += filled;
            onProgress(RawWriteStage::write,
                       progressWithin(batch, offset + filled, progressBefore, report.imageBytes, declared));
            if (filled < chunkBytes) {
                if (batch.failure) return readFailed(batch);
                pipeline.release(slot);
                return streamEnded();
            }
            offset += chunkBytes;
            if (offset == batchBytes) {
                if (batch.progress) progressBefore = std::max(progressBefore, batch.progress->currentBytes);
                pipeline.release(slot);
                holding = false;
            }
        }
    }
};

enum class VerifyEnd { matched, differed, failed, cancelled };

// Reads the written sectors back in order on this thread, while the digest workers take
// each chunk's SHA-256 for comparison with the digest of the chunk that was written.
struct VerifyStage {
    BlockDevice& block;
    const RawImageWriter::ProgressHandler& onProgress;
    const RawImageWriter::CancelCheck& isCancelled;
    std::int64_t chunkSectors;
    RawImageWriteReport& report;
    const std::vector<Sha256::Digest>& writtenDigests;
    std::int64_t differingChunk = -1;

    VerifyEnd run() {
        const std::int64_t sectorSize = report.sectorSize;
        const std::int64_t chunkBytes = chunkSectors * sectorSize;
        const std::int64_t perBatch = chunksPerBatch(chunkBytes);
        const std::int64_t sectorsToRead = (report.imageBytes + sectorSize - 1) / sectorSize;
        const std::int64_t chunkCount = (sectorsToRead + chunkSectors - 1) / chunkSectors;
        const std::int64_t batchCount = (chunkCount + perBatch - 1) / perBatch;
        if (static_cast<std::int64_t>(writtenDigests.size()) < chunkCount) {
            differingChunk = static_cast<std::int64_t>(writtenDigests.size());
            return VerifyEnd::differed;
        }
        const int workers = digestWorkerCount();
        std::optional<std::vector<AlignedBuffer>> ring = allocateRing(chunkBytes * perBatch, workers);
        if (!ring) {
            report.notes.push_back("could not allocate the read-back buffers of " +
                                   std::to_string(chunkBytes * perBatch) + " bytes");
            return VerifyEnd::failed;
        }
        // Users of each buffer: this thread, which compares its chunks, and a digest worker.
        ChunkPipeline pipeline(std::move(*ring), 2, workers, chunkBytes);
        std::int64_t hashed = 0;
        std::int64_t read = 0;
        for (std::int64_t compared = 0; compared < batchCount; ++compared) {
            // Keep reading ahead while a buffer is free; the batch to compare next is always read.
            while (read < batchCount && (read == compared || pipeline.hasFreeBuffer())) {
                const std::optional<std::size_t> slot = pipeline.acquire();
                if (!slot) return VerifyEnd::failed;
                const std::int64_t first = read * perBatch;
                const std::int64_t end = std::min(first + perBatch, chunkCount);
                for (std::int64_t index = first; index < end; ++index) {
                    if (isCancelled()) return VerifyEnd::cancelled;
                    const std::int64_t start = index * chunkSectors;
                    const std::int64_t count = std::min(chunkSectors, sectorsToRead - start);
                    const std::span<std::uint8_t> into = pipeline.buffer(*slot).subspan(
                        static_cast<std::size_t>((index - first) * chunkBytes), static_cast<std::size_t>(count * sectorSize));
                    const BlockReadIntoResult result = block.readSectorsInto(start, into);
                    if (const auto* error = std::get_if<BlockError>(&result)) {
                        report.notes.push_back("read-back failed at sector " + std::to_string(start) + ": " +
                                               render(*error));
                        return VerifyEnd::failed;
                    }
                }
                // The zero padding past the image's end is not part of the image.
                pipeline.publish(*slot, std::min(report.imageBytes - first * chunkBytes, (end - first) * chunkBytes),
                                 std::nullopt);
                ++read;
            }
            const std::optional<std::size_t> slot = pipeline.waitDigested(compared);
            if (!slot) return VerifyEnd::failed;
            const std::vector<Sha256::Digest> digests = pipeline.digests(compared);
            for (std::size_t piece = 0; piece < digests.size(); ++piece) {
                const std::int64_t index = compared * perBatch + static_cast<std::int64_t>(piece);
                if (digests[piece] != writtenDigests[static_cast<std::size_t>(index)]) {
                    differingChunk = index;
                    return VerifyEnd::differed;
                }
                hashed += std::min(chunkBytes, report.imageBytes - index * chunkBytes);
                onProgress(RawWriteStage::verify, ByteProgress{hashed, report.imageBytes});
            }
            pipeline.release(*slot);
        }
        return VerifyEnd::matched;
    }

    // After a difference: the SHA-256 of everything read back, for the note, read again
    // from the first sector. Nothing when a read fails (its note is added) or on cancel.
    std::optional<std::string> readBackHash() {
        const std::int64_t sectorSize = report.sectorSize;
        const std::int64_t sectorsToRead = (report.imageBytes + sectorSize - 1) / sectorSize;
        std::optional<AlignedBuffer> buffer = AlignedBuffer::allocate(static_cast<std::size_t>(chunkSectors * sectorSize));
        if (!buffer) return std::nullopt;
        Sha256::Hasher hasher;
        std::int64_t hashed = 0;
        for (std::int64_t start = 0; start < sectorsToRead; start += chunkSectors) {
            if (isCancelled()) return std::nullopt;
            const std::int64_t count = std::min(chunkSectors, sectorsToRead - start);
            const std::span<std::uint8_t> into = buffer->bytes().first(static_cast<std::size_t>(count * sectorSize));
            const BlockReadIntoResult result = block.readSectorsInto(start, into);
            if (const auto* error = std::get_if<BlockError>(&result)) {
                report.notes.push_back("read-back failed at sector " + std::to_string(start) + ": " + render(*error));
                return std::nullopt;
            }
            const auto take = std::min(report.imageBytes - hashed, static_cast<std::int64_t>(into.size()));
            hasher.update(into.first(static_cast<std::size_t>(take)));
            hashed += take;
        }
        return hasher.finalHex();
    }
};

// Runs a stage that starts threads; a thread that cannot be started fails the stage with a note.
template <class Stage, class End>
End runGuarded(Stage& stage, RawImageWriteReport& report, End failed) {
    try {
        return stage.run();
    } catch (const std::exception& error) {
        report.notes.push_back(std::string("could not run the transfer threads: ") + error.what());
        return failed;
    }
}

}  // namespace

RawImageWriter::RawImageWriter(std::int64_t chunkSectors) : writeChunkSectors(chunkSectors) {
    if (chunkSectors < 1) throw std::invalid_argument("writeChunkSectors must be at least 1");
}

std::unique_ptr<RawImageReadAhead> RawImageWriter::readAhead(RawImageReadAhead::Open open, std::int64_t sectorSize,
                                                             std::optional<std::int64_t> capacityBytes) const {
    const std::int64_t chunkBytes = writeChunkSectors * sectorSize;
    const std::int64_t batchBytes = chunkBytes * chunksPerBatch(chunkBytes);
    const int workers = digestWorkerCount();
    // Users of each buffer: the writer, the image hash and a digest worker.
    return std::make_unique<RawImageReadAhead>(std::move(open), batchBytes, sectorSize, 3, workers, chunkBytes,
                                               ringBufferCount(batchBytes, workers), capacityBytes);
}

RawImageWriteResult RawImageWriter::write(BlockDevice& block, const RawImageSource& source, bool verify,
                                          const ProgressHandler& onProgress, const CancelCheck& isCancelled) const {
    if (auto refusal = RawImageUpFrontCheck::sizeRefusal(source.sizeBytes(), block.sectorSize() * block.sectorCount())) {
        return {std::move(*refusal)};
    }
    // Opened here, on the caller's thread: the reading's thread may outlive this call, and
    // the source with it.
    auto opening = std::make_shared<RawImageOpening>(RawImageOpening::of(source));
    const std::unique_ptr<RawImageReadAhead> reading =
        readAhead([opening] { return std::move(*opening); }, block.sectorSize(),
                  block.sectorSize() * block.sectorCount());
    return write(block, *reading, verify, onProgress, isCancelled);
}

RawImageWriteResult RawImageWriter::write(BlockDevice& block, RawImageReadAhead& reading, bool verify,
                                          const ProgressHandler& onProgress, const CancelCheck& isCancelled) const {
    RawImageWriteReport report;
    report.sectorSize = block.sectorSize();
    report.sectorCount = block.sectorCount();
    report.capacityBytes = report.sectorSize * report.sectorCount;
    report.verifyPerformed = verify;

    std::vector<Sha256::Digest> chunkDigests;
    WriteStage writeStage{block, reading, onProgress, isCancelled, writeChunkSectors, report, chunkDigests, {}};
    switch (runGuarded(writeStage, report, StageEnd::failed)) {
        case StageEnd::failed:
            if (writeStage.refused && report.sectorsWritten == 0) return {std::move(*writeStage.refused)};
            report.writeOk = false;
            return {RawImageWriteResult::Completed{report}};
        case StageEnd::cancelled:
            report.cancelledAtStage = RawWriteStage::write;
            return {RawImageWriteResult::Completed{report}};
        case StageEnd::completed:
            report.writeOk = true;
            break;
    }

    onProgress(RawWriteStage::flush, std::nullopt);
    const BlockFlushResult flushed = block.flush();
    if (const auto* error = std::get_if<BlockError>(&flushed)) {
        report.notes.push_back("flush failed: " + render(*error));
        report.flushOk = false;
        return {RawImageWriteResult::Completed{report}};
    }
    report.flushOk = true;
    report.flushHonoured = std::holds_alternative<BlockFlushSuccess>(flushed);
    if (const auto* notHonoured = std::get_if<BlockFlushNotHonoured>(&flushed)) {
        report.notes.push_back("flush not honoured — the read-back may be served from the drive's cache: " +
                               notHonoured->detail);
    }
    if (!verify) return {RawImageWriteResult::Completed{report}};

    VerifyStage verifyStage{block, onProgress, isCancelled, writeChunkSectors, report, chunkDigests};
    switch (runGuarded(verifyStage, report, VerifyEnd::failed)) {
        case VerifyEnd::matched:
            report.verifyOk = true;
            break;
        case VerifyEnd::cancelled:
            report.cancelledAtStage = RawWriteStage::verify;
            break;
        case VerifyEnd::failed:
            report.verifyOk = false;
            break;
        case VerifyEnd::differed: {
            report.verifyOk = false;
            const std::int64_t first = verifyStage.differingChunk * writeChunkSectors;
            const std::int64_t sectorsToRead = (report.imageBytes + report.sectorSize - 1) / report.sectorSize;
            const std::int64_t last = std::min(first + writeChunkSectors, sectorsToRead) - 1;
            report.notes.push_back("read-back differs from the written image in sectors " + std::to_string(first) +
                                   " to " + std::to_string(last));
            const std::optional<std::string> readBack = verifyStage.readBackHash();
            if (readBack && readBack == report.imageSha256) {
                report.notes.push_back("a second read-back matched the written image: the drive returned "
                                       "different data the first time");
            } else if (readBack) {
                report.notes.push_back("read-back SHA-256 " + *readBack + " != written image's " +
                                       report.imageSha256.value_or("(none)"));
            }
            break;
        }
    }
    return {RawImageWriteResult::Completed{report}};
}

}  // namespace marlowick
