#pragma once
// Copies a whole disk image over a whole drive from sector 0: hashes the image while
// writing, pads the last sector with zeros, flushes, and (when asked) reads the written
// sectors back and compares their SHA-256 with the image's. Never throws once called:
// a refusal before any write is `aborted` (what the source declares or its file tells when
// opened, RawImageUpFrontCheck, and a stream that ends before its first byte), everything
// else a `completed` report whose last note says what went wrong (data past the size its
// stream expects, as an .xz file's indexes tell it, stops the write before it is written,
// and a first buffer already past it is refused up front), and whose `imageDefect` says
// when the image itself ended it (its data cut short or undecodable, past that size, past
// the drive's end, or a block of it that needs more memory to decode than allowed, with
// what it needs); a write that completed
// notes the bytes its file holds after the image (after a gzip file's last member), which
// are not written. Owns neither
// the device nor the source: it reads one stream of the source (RawImageReadAhead), closed
// once the write stage is over, except when a read of the stream is still under way then
// (a stalled network mount): the write stage ends without it and the stream is closed once
// that read returns.
// The write stage's progress is the stream's own (RawImageStream::progress: for a
// compressed image, possibly compressed bytes of the file's size); the read-back's is the
// image bytes compared of those written.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Block/BlockDevice.hpp"
#include "Bytes/ByteProgress.hpp"
#include "Image/RawImageReadAhead.hpp"
#include "Image/RawImageSource.hpp"
#include "Image/RawImageWriteReport.hpp"

namespace marlowick {

struct RawImageWriter {
    using ProgressHandler = std::function<void(RawWriteStage, std::optional<ByteProgress>)>;
    using CancelCheck = std::function<bool()>;

    static constexpr std::int64_t defaultWriteChunkSectors = 1024;

    // Sectors per write and per read-back chunk; below 1 throws std::invalid_argument.
    explicit RawImageWriter(std::int64_t chunkSectors = defaultWriteChunkSectors);

    // Both callbacks run on the caller's thread. Cancellation is polled once per chunk and,
    // while the source is slow to deliver the next one, about every 100 ms; once it is seen,
    // nothing more is written. The source is opened on the caller's thread, then read on a
    // thread of its own.
    [[nodiscard]] RawImageWriteResult write(BlockDevice& block, const RawImageSource& source, bool verify,
                                            const ProgressHandler& onProgress, const CancelCheck& isCancelled) const;

    // The reading of an image for a drive of `sectorSize`-byte sectors, begun now: `open`
    // (the image's open, and everything it reads) runs on the reading's own thread, so that
    // a caller can decide about the image, and answer a stop, before the drive is opened.
    // With the drive's `capacityBytes`, a gzip image whose trailer claims more than that is
    // measured there first (RawImageReadAhead).
    [[nodiscard]] std::unique_ptr<RawImageReadAhead> readAhead(
        RawImageReadAhead::Open open, std::int64_t sectorSize,
        std::optional<std::int64_t> capacityBytes = std::nullopt) const;
    // Writes what `reading` reads (made by readAhead for this device's sector size); waits
    // for its first buffer first, looking at the cancel, if it has not come yet.
    [[nodiscard]] RawImageWriteResult write(BlockDevice& block, RawImageReadAhead& reading, bool verify,
                                            const ProgressHandler& onProgress, const CancelCheck& isCancelled) const;

    std::int64_t writeChunkSectors;
};

}  // namespace marlowick
