#pragma once
// One incremental decompressor behind the compressed image stream: it decodes from the
// front of the bytes it is given straight into the caller's buffer and says what it needs
// next. Internal to the image streams; nothing here reads a file.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "Image/ImageCompression.hpp"
#include "Image/XzBlockCheck.hpp"

namespace marlowick {

struct ImageDecodeStep {
    enum class Status {
        progress,    // call again (with the same or more input)
        needsInput,  // nothing more can be done with the input given
        end,         // the compressed data is complete; the rest of the input is not image data
        failed,      // `failure` says why
    };
    std::size_t consumed = 0;  // taken from the front of the input
    std::size_t produced = 0;  // stored at the front of the output
    Status status = Status::progress;
    std::string failure;
    // With `failed`: for want of memory, which is no fault of the data.
    bool outOfMemory = false;
    // With `failed` and `outOfMemory`: the data asks for more memory to decode than the
    // decoder allows (xzMemoryLimitBytes), rather than the allocation itself failing; what it
    // asks for, where the decoder could tell.
    bool overMemoryLimit = false;
    std::optional<std::int64_t> memoryNeeded = std::nullopt;
    // With `failed`: the data decoded to its end, but a checksum over it doesn't match.
    bool checksumMismatch = false;
};

// The most memory an .xz decoder may take: enough for any preset of the xz tool (its largest
// needs 65 MiB); a file asking for more is refused rather than allowed to exhaust the
// helper's memory.
inline constexpr std::int64_t xzMemoryLimitBytes = 512LL << 20;

class ImageDecoder {
public:
    virtual ~ImageDecoder() = default;
    // `inputEnded`: no byte will ever follow `input`.
    [[nodiscard]] virtual ImageDecodeStep decode(std::span<const std::uint8_t> input, bool inputEnded,
                                                 std::span<std::uint8_t> output) = 0;
};

// nullptr when the library cannot set up its decoder, or for `none`.
[[nodiscard]] std::unique_ptr<ImageDecoder> makeGzipImageDecoder();
// Given where the file's indexes say the block that ends the image lies, the decoder takes
// that block's check itself as it decodes, over the block's own bytes: a failure once every
// byte has come, with the block's stored check disagreeing, is a checksum mismatch; any
// other is data that doesn't decode.
[[nodiscard]] std::unique_ptr<ImageDecoder> makeXzImageDecoder(std::optional<XzBlockCheck> lastBlockCheck);

namespace ImageDecodeTexts {
inline constexpr const char* endedMidStream = "the compressed image ended mid-stream";
inline constexpr const char* outOfMemory = "the decompressor ran out of memory";
// "the compressed image could not be decoded (corrupt or not gzip)"
[[nodiscard]] std::string undecodable(ImageCompression compression);
}  // namespace ImageDecodeTexts

}  // namespace marlowick
