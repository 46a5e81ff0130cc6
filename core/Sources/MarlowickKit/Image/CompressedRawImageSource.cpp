/*
 * Decompresses a gzip or xz image on the fly and serves it as a raw image stream. The source's
 * open() opens the wrapped source, reads the file's end through readAt (the xz indexes or the gzip
 * trailer) and passes the wrapped stream and what it learnt to a CompressedRawImageStream. That
 * stream's readSome refills a fixed input buffer from the wrapped stream, feeds it to the decoder
 * and writes straight into the caller's buffer. A failure is stored and returned again by every
 * later read. measure() runs a second such stream over the same file from its first byte, so the
 * first stream's position and decoder are left as they were.
 */
#include "Image/CompressedRawImageSource.hpp"

#include <algorithm>
#include <array>

#include "Image/XzImageIndex.hpp"

namespace marlowick {

std::shared_ptr<const RawImageSource> CompressedRawImageSource::forName(std::string_view name,
                                                                        std::shared_ptr<const RawImageSource> source) {
    // A name without a known compression suffix leaves the source unwrapped, and the caller gets
    // the same pointer back.
    const ImageCompression compression = ImageCompressionNames::detect(name);
    if (compression == ImageCompression::none) return source;
    return std::make_shared<const CompressedRawImageSource>(std::move(source), compression);
}

namespace {

// The smallest gzip member: a 10-byte header, an empty DEFLATE block and the 8-byte trailer.
constexpr std::int64_t smallestGzipMemberBytes = 20;
// What a measure decodes into at a time, and drops.
constexpr std::size_t measureBufferBytes = 1 << 20;

// The wrapped stream's file from its first byte on, read through its readAt: the stream
// itself does not move.
class FileFromItsStart final : public RawImageStream {
public:
    // Holds a reference, so the wrapped stream must outlive this object; in measure() both live
    // within the one call.
    explicit FileFromItsStart(RawImageStream& whole) : file(whole) {}
    // Closing does nothing, so the decoding stream that measure() builds on it cannot close the
    // file the outer stream still reads.
    void close() override {}

protected:
    // Each read asks readAt for the bytes at this object's own position and moves that position
    // only by what came back. For example, a 65536-byte refill answered with 4096 bytes moves it
    // from 0 to 4096. An end or a failure leaves it where it is.
    [[nodiscard]] RawImageReadResult readSome(std::span<std::uint8_t> destination) override {
        RawImageReadResult result = file.readAt(destination, position);
        if (const auto* bytes = std::get_if<RawImageReadResult::Bytes>(&result.value)) position += bytes->count;
        return result;
    }

private:
    RawImageStream& file;
    std::int64_t position = 0;
};

CompressedRawImageStream::FileEnd gzipFileEnd(RawImageStream& stream, std::int64_t fileBytes) {
    // A file smaller than one gzip member has no trailer worth reading, so nothing is claimed.
    if (fileBytes < smallestGzipMemberBytes) return {};
    std::array<std::uint8_t, 4> trailer{};
    // The gzip trailer ends with the decoded size modulo 2^32, little-endian. A read that fails or
    // comes back short claims nothing.
    const RawImageReadResult read = stream.readAt(trailer, fileBytes - 4);
    const auto* bytes = std::get_if<RawImageReadResult::Bytes>(&read.value);
    if (bytes == nullptr || bytes->count < 4) return {};
    // Trailer bytes 00 10 00 00 give 0x00001000, a claim of 4096 bytes.
    const std::uint32_t claimed = static_cast<std::uint32_t>(trailer[0]) | static_cast<std::uint32_t>(trailer[1]) << 8 |
                                  static_cast<std::uint32_t>(trailer[2]) << 16 |
                                  static_cast<std::uint32_t>(trailer[3]) << 24;
    // Only trailerBytes is set, so the decoded size stays unknown and progress falls back to
    // compressed bytes.
    return {std::nullopt, claimed, std::nullopt, std::nullopt};
}

CompressedRawImageStream::FileEnd xzFileEnd(RawImageStream& stream, std::int64_t fileBytes) {
    // A reading that is neither decoded nor damaged leaves the FileEnd empty.
    const XzImageIndex::Reading reading = XzImageIndex::read(stream, fileBytes);
    if (const auto* decoded = std::get_if<XzImageIndex::Reading::Decoded>(&reading.value)) {
        // The decoded size drives progress and expectedBytes. The last block's check is handed on
        // to the xz decoder.
        return {decoded->bytes, std::nullopt, std::nullopt, decoded->lastBlockCheck};
    }
    if (const auto* damaged = std::get_if<XzImageIndex::Reading::Damaged>(&reading.value)) {
        // Damaged indexes do not stop the open; their detail becomes the stream's incompleteness.
        return {std::nullopt, std::nullopt, damaged->detail, std::nullopt};
    }
    return {};
}

}  // namespace

RawImageOpenResult CompressedRawImageSource::open() const {
    RawImageOpenResult opened = compressed->open();
    auto* stream = std::get_if<RawImageOpenResult::Opened>(&opened.value);
    if (stream == nullptr) return opened;
    CompressedRawImageStream::FileEnd end;
    // The file's end is read only when the wrapped source knows its size; otherwise the stream
    // starts with an empty FileEnd.
    if (const std::optional<std::int64_t> fileBytes = compressed->sizeBytes()) {
        if (compression == ImageCompression::xz) end = xzFileEnd(*stream->stream, *fileBytes);
        if (compression == ImageCompression::gzip) end = gzipFileEnd(*stream->stream, *fileBytes);
    }
    return RawImageOpenResult::opened(
        std::make_unique<CompressedRawImageStream>(std::move(stream->stream), compression, std::move(end)));
}

CompressedRawImageStream::CompressedRawImageStream(std::unique_ptr<RawImageStream> innerStream,
                                                   ImageCompression compression, FileEnd fileEnd)
    : inner(std::move(innerStream)),
      compressionValue(compression),
      input(inputBufferBytes),
      decodedTotal(fileEnd.decodedBytes),
      trailerClaim(fileEnd.trailerBytes),
      damage(std::move(fileEnd.incompleteness)) {
    // Only gzip and xz make a decoder. Without one, the failure is stored here and readSome
    // returns it on the first read.
    if (compression == ImageCompression::gzip) decoder = makeGzipImageDecoder();
    if (compression == ImageCompression::xz) decoder = makeXzImageDecoder(fileEnd.lastBlockCheck);
    if (!decoder) failure = "the decompressor could not be started";
}

void CompressedRawImageStream::close() {
    // A second close does nothing, so the wrapped stream is closed only once.
    if (closed) return;
    closed = true;
    decoder.reset();
    inner->close();
}

std::optional<RawImageMeasure> CompressedRawImageStream::measure(std::int64_t limitBytes,
                                                                 const std::function<bool()>& stopped) {
    if (closed) return std::nullopt;
    // A fresh stream with an empty FileEnd decodes from byte 0 through readAt, so this stream's
    // buffer, decoder and delivered count stay untouched.
    CompressedRawImageStream decoding(std::make_unique<FileFromItsStart>(*inner), compressionValue);
    std::vector<std::uint8_t> scratch(measureBufferBytes);
    RawImageMeasure found;
    for (;;) {
        // The stop callback is checked before every read of up to 1 MiB. A null callback never
        // stops the measure.
        if (stopped && stopped()) {
            found.outcome = RawImageMeasure::Outcome::stopped;
            return found;
        }
        const RawImageReadResult read = decoding.read(scratch, 0, static_cast<std::int64_t>(scratch.size()));
        if (const auto* bytes = std::get_if<RawImageReadResult::Bytes>(&read.value)) {
            found.decodedBytes += bytes->count;
            // Suppose the limit is 2 MiB and every read fills the buffer. The third read brings
            // the count to 3 MiB, which returns pastLimit with decodedBytes at 3 MiB.
            if (found.decodedBytes > limitBytes) {
                found.outcome = RawImageMeasure::Outcome::pastLimit;
                return found;
            }
        } else if (const auto* failed = std::get_if<RawImageReadResult::Failed>(&read.value)) {
            // A checksum mismatch counts as damage, as undecodable data does. The detail and any
            // memory needed are kept for every failure.
            switch (failed->fault) {
                case RawImageFault::reading: found.outcome = RawImageMeasure::Outcome::unreadable; break;
                case RawImageFault::cutShort: found.outcome = RawImageMeasure::Outcome::cutShort; break;
                case RawImageFault::undecodable:
                case RawImageFault::checksumMismatch: found.outcome = RawImageMeasure::Outcome::damaged; break;
                case RawImageFault::needsMoreMemory: found.outcome = RawImageMeasure::Outcome::needsMoreMemory; break;
            }
            found.detail = failed->detail;
            found.memoryNeeded = failed->memoryNeeded;
            return found;
        } else {
            // An end means the whole image decoded within the limit, so decodedBytes is its size.
            found.outcome = RawImageMeasure::Outcome::ended;
            return found;
        }
    }
}

std::optional<ByteProgress> CompressedRawImageStream::progress() const {
    if (decodedTotal) return ByteProgress::of(delivered, decodedTotal);
    std::optional<ByteProgress> read = inner->progress();
    if (!read) return std::nullopt;
    // What follows the compressed data is not image data, and what was read ahead is not yet taken.
    const auto readAhead = static_cast<std::int64_t>(pendingEnd - pendingStart);
    read->currentBytes = finished && read->totalBytes ? *read->totalBytes
                                                      : std::max<std::int64_t>(0, read->currentBytes - readAhead);
    return read;
}

CompressedRawImageStream::Refill CompressedRawImageStream::refill() {
    // E.g. pending bytes 60000 to 65536 move to 0 to 5536, which leaves 60000 bytes of space to
    // fill.
    std::copy(input.begin() + static_cast<std::ptrdiff_t>(pendingStart),
              input.begin() + static_cast<std::ptrdiff_t>(pendingEnd), input.begin());
    pendingEnd -= pendingStart;
    pendingStart = 0;
    const auto space = static_cast<std::int64_t>(input.size() - pendingEnd);
    const RawImageReadResult result = inner->read(input, static_cast<std::int64_t>(pendingEnd), space);
    if (const auto* bytes = std::get_if<RawImageReadResult::Bytes>(&result.value)) {
        // A stream that delivers nothing for a non-empty request has nothing more to give.
        if (bytes->count < 1) return Refill::ended;
        // The min keeps pendingEnd within the buffer even if the stream reports more than was
        // asked.
        pendingEnd += static_cast<std::size_t>(std::min(bytes->count, space));
        return Refill::ready;
    }
    if (const auto* failed = std::get_if<RawImageReadResult::Failed>(&result.value)) {
        failure = "compressed source read failed: " + failed->detail;
        return Refill::failed;
    }
    return Refill::ended;
}

RawImageFault CompressedRawImageStream::faultOf(const ImageDecodeStep& step) const {
    // A block over the decoder's memory limit carries the memory it needs. A plain allocation
    // failure is blamed on reading.
    if (step.overMemoryLimit) return RawImageFault::needsMoreMemory;
    if (step.outOfMemory) return RawImageFault::reading;
    // An .xz decoder tells a check that doesn't match apart only for the block that ends the
    // image, whose check the file's indexes told: all of the data has decoded by then.
    return step.checksumMismatch ? RawImageFault::checksumMismatch : RawImageFault::undecodable;
}

std::int64_t CompressedRawImageStream::unreadBytes() const {
    const std::optional<ByteProgress> read = inner->progress();
    if (!read || !read->totalBytes) return 0;
    // E.g. a whole of 120000 with 118000 read gives 2000.
    return std::max<std::int64_t>(0, *read->totalBytes - read->currentBytes);
}

RawImageReadResult CompressedRawImageStream::fail(std::string detail, std::size_t produced, RawImageFault fault,
                                                  std::optional<std::int64_t> memoryNeeded) {
    // The failure is stored before returning, so even when this call still hands over bytes, the
    // next read returns the stored failure.
    failure = std::move(detail);
    failureFault = fault;
    failureMemoryNeeded = memoryNeeded;
    // Bytes already decoded into the caller's buffer are handed over; the failure follows.
    if (produced > 0) return RawImageReadResult::bytes(static_cast<std::int64_t>(produced));
    return storedFailure();
}

RawImageReadResult CompressedRawImageStream::storedFailure() const {
    return {RawImageReadResult::Failed{*failure, failureFault, failureMemoryNeeded}};
}

RawImageReadResult CompressedRawImageStream::readSome(std::span<std::uint8_t> destination) {
    // A stored failure takes precedence over finished and closed.
    if (failure) return storedFailure();
    if (finished || closed) return RawImageReadResult::endOfStream();
    if (destination.empty()) return RawImageReadResult::bytes(0);
    std::size_t produced = 0;
    bool wantsInput = false;
    for (;;) {
        // Input is read only when the buffer is empty or the decoder asked for more, and never
        // after the wrapped stream ended.
        if (!sourceEnded && (pendingStart == pendingEnd || wantsInput)) {
            // When the decoder cannot use a full 64 KiB of pending input, refilling would find no
            // space, so the data is taken as undecodable instead of looping.
            if (pendingEnd - pendingStart == input.size()) {
                return fail(ImageDecodeTexts::undecodable(compressionValue), produced, RawImageFault::undecodable);
            }
            const Refill outcome = refill();
            if (outcome == Refill::failed) return fail(*failure, produced);
            // An ended source is still decoded once more with sourceEnded set, so the decoder can
            // finish what it holds.
            if (outcome == Refill::ended) sourceEnded = true;
        }
        wantsInput = false;
        const std::span<const std::uint8_t> pending(input.data() + pendingStart, pendingEnd - pendingStart);
        const ImageDecodeStep step = decoder->decode(pending, sourceEnded, destination.subspan(produced));
        pendingStart += step.consumed;
        produced += step.produced;
        delivered += static_cast<std::int64_t>(step.produced);
        // A progress step that consumed and produced nothing is treated as needsInput, so the loop
        // refills instead of spinning.
        const bool stalled = step.consumed == 0 && step.produced == 0;
        auto status = step.status;
        if (status == ImageDecodeStep::Status::progress && stalled) status = ImageDecodeStep::Status::needsInput;
        switch (status) {
            case ImageDecodeStep::Status::failed:
                return fail(step.failure, produced, faultOf(step), step.memoryNeeded);
            case ImageDecodeStep::Status::end:
                // Whatever follows the compressed data is not part of the image.
                finished = true;
                // E.g. 200 bytes pending in the buffer and 1000 unread in the wrapped stream give
                // 1200 bytes after the image.
                afterImage = static_cast<std::int64_t>(pendingEnd - pendingStart) + unreadBytes();
                if (produced > 0) return RawImageReadResult::bytes(static_cast<std::int64_t>(produced));
                return RawImageReadResult::endOfStream();
            case ImageDecodeStep::Status::needsInput:
                // Wanting input after the wrapped stream ended means the compressed data stops
                // before its stream does.
                if (sourceEnded) return fail(ImageDecodeTexts::endedMidStream, produced, RawImageFault::cutShort);
                wantsInput = true;
                break;
            case ImageDecodeStep::Status::progress:
                break;
        }
        // Returns as soon as anything was produced, even less than the destination holds.
        if (produced > 0) return RawImageReadResult::bytes(static_cast<std::int64_t>(produced));
    }
}

}  // namespace marlowick
