#pragma once
// The refusals of a raw image write that the image decides before anything is written,
// each with its kind: an empty image, one larger than the drive, one whose file looks
// incomplete, and one whose first bytes cannot be read. The writer asks with what its
// source declares and its stream tells; the helper's engine asks earlier, before the drive
// is unmounted, with what the file tells up front (a plain file's size, an .xz file's
// indexes, a gzip file's last trailer) and its first bytes.

#include <cstdint>
#include <optional>
#include <string>

#include "Image/RawImageSource.hpp"
#include "Image/RawImageWriteReport.hpp"

namespace marlowick::RawImageUpFrontCheck {

using Refusal = RawImageWriteResult::Aborted;

// "image is empty (0 bytes)" or "image (<size> bytes) is larger than the device
// (<capacity> bytes)", decimal without grouping; none for a size that fits, or none known.
[[nodiscard]] std::optional<Refusal> sizeRefusal(std::optional<std::int64_t> imageBytes, std::int64_t capacityBytes);

// What an opened image tells of itself before it is read.
struct FileFacts {
    std::optional<std::int64_t> declaredBytes;  // the source's size (RawImageSource::sizeBytes)
    std::optional<std::int64_t> expectedBytes;  // the stream's (RawImageStream::expectedBytes)
    std::optional<std::int64_t> leastBytes;
    std::optional<std::string> incompleteness;

    [[nodiscard]] static FileFacts of(std::optional<std::int64_t> declared, const RawImageStream& opened);
};

// What the file tells: that it looks incomplete, its size (declared, else expected) as
// above, or a bound below its size that the drive cannot hold ("image (at least <n> bytes,
// as its gzip trailer says) is larger than the device (<capacity> bytes)").
[[nodiscard]] std::optional<Refusal> fileRefusal(const FileFacts& facts, std::int64_t capacityBytes);

// What the stream's first read gave (`fill` of a buffer of the read's size): nothing to
// write ("image is empty (no bytes once decompressed)"), or a failure ("image could not be
// read: <detail>").
[[nodiscard]] std::optional<Refusal> firstReadRefusal(const RawImageFill& first);

// A first read that already holds more than the stream expects to deliver (an .xz file
// whose indexes claim less than its data): the file is damaged, whatever the drive holds
// ("image looks incomplete: it holds more than the <n> bytes its file declares").
[[nodiscard]] std::optional<Refusal> overrunRefusal(const RawImageFill& first, const FileFacts& facts);

}  // namespace marlowick::RawImageUpFrontCheck
