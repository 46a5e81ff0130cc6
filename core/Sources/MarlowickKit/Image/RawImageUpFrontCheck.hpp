#pragma once
// The refusals of a raw image write that the image decides before anything is written,
// each with its kind: an empty image, one larger than the drive, one whose file looks
// incomplete, and one whose first bytes cannot be read. The writer asks with what its
// source declares and its stream tells; the helper's engine asks earlier, before the drive
// is unmounted, with what the file tells up front (a plain file's size, an .xz file's
// indexes), what decoding it found where a gzip file's last four bytes claim more than the
// drive holds (RawImageStream::measure), and its first bytes.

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
    std::optional<std::int64_t> trailerBytes;
    std::optional<std::string> incompleteness;
    // What decoding the image to the drive's size found, when its trailer claimed more.
    std::optional<RawImageMeasure> measured;

    // Whether the trailer claims more than `capacityBytes`, so that only decoding tells
    // whether the image fits.
    [[nodiscard]] bool needsMeasure(std::int64_t capacityBytes) const {
        return trailerBytes && *trailerBytes > capacityBytes;
    }

    [[nodiscard]] static FileFacts of(std::optional<std::int64_t> declared, const RawImageStream& opened);
};

// What the file tells: that it looks incomplete, its size (declared, else expected) as
// above; and what measuring it found: more than the drive holds ("image (more than
// <capacity> bytes once decompressed) is larger than the device (<capacity> bytes)"), data
// that runs out before its end ("image looks incomplete: <detail> when decoded from its
// start"), data that won't decode or match its checksum ("image is damaged: <detail> when
// decoded from its start"), a block that needs more memory to decode than allowed ("image
// needs more memory to decode than allowed: <detail> when decoded from its start", with
// what it needs), or a read that failed ("image could not be read: <detail>").
// A trailer's claim alone refuses nothing: a good image with bytes after its end makes one.
[[nodiscard]] std::optional<Refusal> fileRefusal(const FileFacts& facts, std::int64_t capacityBytes);

// What the stream's first read gave (`fill` of a buffer of the read's size): nothing to
// write ("image is empty (no bytes once decompressed)"), compressed data that ends within
// it, as a file cut short does ("image looks incomplete: <detail>"), data that doesn't
// decode or match its checksum, a file that is not of its name's kind at all included
// ("image is damaged: <detail>"), a block that needs more memory to decode than allowed
// ("image needs more memory to decode than allowed: <detail>", with what it needs), or a
// failed read ("image could not be read: <detail>").
[[nodiscard]] std::optional<Refusal> firstReadRefusal(const RawImageFill& first);

// A first read that already holds more than the stream expects to deliver (an .xz file
// whose indexes claim less than its data): the file is damaged, whatever the drive holds
// ("image looks incomplete: it holds more than the <n> bytes its file declares").
[[nodiscard]] std::optional<Refusal> overrunRefusal(const RawImageFill& first, const FileFacts& facts);

}  // namespace marlowick::RawImageUpFrontCheck
