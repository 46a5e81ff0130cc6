#pragma once
// A gzip- or xz-compressed image read as the raw image it holds, decompressed on the fly.
// Nothing is decompressed to disk or held whole in memory: one 64 KiB input buffer and the
// decoder's own state; decoded bytes go straight into the caller's buffer.
// The stream's progress counts decoded bytes against the decoded size where the file
// tells it (an .xz file's indexes), else compressed bytes against the file's size (a
// gzip file, whose members do not tell their decoded size in full).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Image/ImageCompression.hpp"
#include "Image/ImageDecoder.hpp"
#include "Image/RawImageSource.hpp"

namespace marlowick {

struct CompressedRawImageSource final : RawImageSource {
    CompressedRawImageSource(std::shared_ptr<const RawImageSource> compressedSource, ImageCompression kind)
        : compressed(std::move(compressedSource)), compression(kind) {}

    // The source itself when the name carries no compression suffix, else a wrapper.
    [[nodiscard]] static std::shared_ptr<const RawImageSource> forName(std::string_view name,
                                                                       std::shared_ptr<const RawImageSource> source);

    // Unknown until the image has been decoded.
    [[nodiscard]] std::optional<std::int64_t> sizeBytes() const override { return std::nullopt; }
    [[nodiscard]] std::optional<DeviceNumber> fileSystemDevice() const override {
        return compressed->fileSystemDevice();
    }
    // An open failure of the wrapped source is passed on unchanged. Looks at the file's end
    // here, through the wrapped stream's readAt: an .xz stream learns its decoded size from
    // the file's indexes (XzImageIndex), for its progress, or that they are damaged; a gzip
    // stream reads what its last four bytes claim (trailerBytes).
    [[nodiscard]] RawImageOpenResult open() const override;

    std::shared_ptr<const RawImageSource> compressed;
    ImageCompression compression;  // never none
};

class CompressedRawImageStream final : public RawImageStream {
public:
    static constexpr std::size_t inputBufferBytes = 64 * 1024;

    // What the file's end told before it was read.
    struct FileEnd {
        std::optional<std::int64_t> decodedBytes;  // the decoded size, when known beforehand
        std::optional<std::int64_t> trailerBytes;  // what a gzip file's last four bytes claim
        std::optional<std::string> incompleteness;  // why the file looks cut off or damaged
        std::optional<XzBlockCheck> lastBlockCheck;  // where an .xz file's last block and its check lie
    };

    // Always constructed; when the decoder cannot be started the first read fails with
    // "the decompressor could not be started".
    CompressedRawImageStream(std::unique_ptr<RawImageStream> inner, ImageCompression compression,
                             FileEnd fileEnd = {});

    // Closes the wrapped stream once; later reads return endOfStream.
    void close() override;
    // Decoded bytes delivered of `decodedBytes`, with no whole once they pass it (the
    // indexes claimed too few); without it, the compressed bytes taken of the wrapped
    // stream's whole (all of it once the compressed data ended), or none.
    [[nodiscard]] std::optional<ByteProgress> progress() const override;
    // `decodedBytes`.
    [[nodiscard]] std::optional<std::int64_t> expectedBytes() const override { return decodedTotal; }
    [[nodiscard]] std::optional<std::int64_t> trailerBytes() const override { return trailerClaim; }
    // A second decoder over the wrapped stream's readAt, from the file's first byte, into a
    // buffer of its own: this stream's decoder and position are untouched. A failure the
    // image's bytes are blamed for is `cutShort` where they ran out, else `damaged`; a block
    // that needs more memory than allowed is `needsMoreMemory`; any other is `unreadable`. The wrapped
    // stream's readAt must be safe beside its own reads (a file's pread).
    [[nodiscard]] std::optional<RawImageMeasure> measure(std::int64_t limitBytes,
                                                         const std::function<bool()>& stopped) override;
    [[nodiscard]] std::optional<std::string> incompleteness() const override { return damage; }
    // What was left of the wrapped stream when the compressed data ended: the bytes read
    // ahead and not consumed, and those not read of its whole (as far as it tells one).
    [[nodiscard]] std::int64_t bytesAfterImage() const override { return afterImage; }

protected:
    // Failures are sticky: once a read failed, every later read returns the same failure.
    // Compressed data that ends before its stream does is `cutShort`; data that does not
    // decode (or is not of its kind at all) `undecodable`; data decoded to its end whose
    // checksum doesn't match `checksumMismatch`; a block that asks for more memory than the
    // decoder allows `needsMoreMemory`, with what it asks for; a read of the wrapped stream
    // that failed, or a decoder short of memory, `reading`.
    [[nodiscard]] RawImageReadResult readSome(std::span<std::uint8_t> destination) override;

private:
    enum class Refill { ready, ended, failed };
    // Moves the unconsumed bytes to the front and reads the wrapped stream into the space behind.
    [[nodiscard]] Refill refill();
    [[nodiscard]] RawImageReadResult fail(std::string detail, std::size_t produced,
                                          RawImageFault fault = RawImageFault::reading,
                                          std::optional<std::int64_t> memoryNeeded = std::nullopt);
    [[nodiscard]] RawImageReadResult storedFailure() const;
    // The bytes of the wrapped stream's whole not yet read from it; 0 when it tells no whole.
    [[nodiscard]] std::int64_t unreadBytes() const;
    // What a failed decoding step blames.
    [[nodiscard]] RawImageFault faultOf(const ImageDecodeStep& step) const;

    std::unique_ptr<RawImageStream> inner;
    std::unique_ptr<ImageDecoder> decoder;
    ImageCompression compressionValue;
    std::vector<std::uint8_t> input;
    std::size_t pendingStart = 0, pendingEnd = 0;  // compressed bytes not yet consumed
    std::optional<std::int64_t> decodedTotal;
    std::optional<std::int64_t> trailerClaim;
    std::optional<std::string> damage;
    std::int64_t delivered = 0;
    std::int64_t afterImage = 0;
    bool sourceEnded = false;
    bool finished = false;
    bool closed = false;
    std::optional<std::string> failure;
    RawImageFault failureFault = RawImageFault::reading;
    std::optional<std::int64_t> failureMemoryNeeded;
};

}  // namespace marlowick
