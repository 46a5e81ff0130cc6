#pragma once
// A disk image as a sequential byte stream. A source says how many bytes it will deliver
// (when it knows) and opens independent streams at the first byte; a stream is read front
// to back, never seeks, and reports failures as values. Nothing here throws.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <variant>

#include "Block/DeviceNumber.hpp"
#include "Bytes/ByteProgress.hpp"
#include "Text/RawValueTable.hpp"

namespace marlowick {

// What a failed read of an image blames. `reading`: the read itself (the file's storage,
// memory, a decoder that could not start), which another read may get past. `cutShort`,
// `undecodable` and `checksumMismatch`: the image's own bytes, which fail the same way at
// every read: they end before its compressed data does (a file cut short), they do not
// decode, or they all decoded but a checksum the file holds over them doesn't match (a
// gzip trailer's CRC-32 or size; an .xz decoder tells its checks as data that doesn't
// decode): the failure comes once the whole image has been delivered. `needsMoreMemory`:
// a block of the image asks for more memory to decode than the decoder allows, which no
// other read gets past and no fault of its bytes: it is told with what that block needs.
enum class RawImageFault { reading, cutShort, undecodable, checksumMismatch, needsMoreMemory };
inline constexpr RawValueTable<RawImageFault, 5> rawImageFaultRawValues{
    {"reading", "cutShort", "undecodable", "checksumMismatch", "needsMoreMemory"}};

struct RawImageReadResult {
    struct Bytes {
        std::int64_t count = 0;  // stored into the caller's buffer; may be fewer than asked
        bool operator==(const Bytes&) const = default;
    };
    struct Failed {
        std::string detail;
        RawImageFault fault = RawImageFault::reading;
        // With `needsMoreMemory`: the bytes the refused block needs, where the decoder could tell.
        std::optional<std::int64_t> memoryNeeded = std::nullopt;
        bool operator==(const Failed&) const = default;
    };
    struct EndOfStream {
        bool operator==(const EndOfStream&) const = default;
    };
    using Case = std::variant<Bytes, Failed, EndOfStream>;

    Case value;
    bool operator==(const RawImageReadResult&) const = default;

    static RawImageReadResult bytes(std::int64_t count) { return {Bytes{count}}; }
    static RawImageReadResult failed(std::string detail, RawImageFault fault = RawImageFault::reading) {
        return {Failed{std::move(detail), fault}};
    }
    static RawImageReadResult needsMoreMemory(std::string detail, std::optional<std::int64_t> memoryNeeded) {
        return {Failed{std::move(detail), RawImageFault::needsMoreMemory, memoryNeeded}};
    }
    static RawImageReadResult endOfStream() { return {EndOfStream{}}; }
};

// "bytes(count: 4)", "failed(detail: \"read failed: Input/output error\")", "endOfStream"; a failure
// the image's bytes are blamed for names its fault: "failed(detail: \"…\", fault: cutShort)", and
// one refused for its memory what it needs: "failed(detail: \"…\", fault: needsMoreMemory,
// memoryNeeded: 536936504)"
[[nodiscard]] std::string render(const RawImageReadResult& result);
void PrintTo(const RawImageReadResult& result, std::ostream* os);

// What one fill of a buffer obtained: the bytes stored at its start, and the detail of the
// read that failed, if one did, with what it blames.
struct RawImageFill {
    std::int64_t filled = 0;
    std::optional<std::string> failure;
    RawImageFault fault = RawImageFault::reading;  // with a failure
    std::optional<std::int64_t> memoryNeeded = std::nullopt;  // with a failure for `needsMoreMemory`
    bool operator==(const RawImageFill&) const = default;
};

// What decoding an image from its first byte, up to a limit, found (RawImageStream::measure).
struct RawImageMeasure {
    enum class Outcome {
        ended,       // the image ended within the limit, after `decodedBytes`
        pastLimit,   // more than the limit came before its end
        cutShort,    // its data ran out first (a file cut short): `detail`
        damaged,     // its data would not decode, or not match its checksum: `detail`
        needsMoreMemory,  // a block needs more memory to decode than allowed: `detail`, `memoryNeeded`
        unreadable,  // a read of its file failed: `detail`
        stopped,     // asked to stop first
    };
    Outcome outcome = Outcome::ended;
    std::int64_t decodedBytes = 0;
    std::string detail;
    std::optional<std::int64_t> memoryNeeded = std::nullopt;
    bool operator==(const RawImageMeasure&) const = default;
};

class RawImageStream {
public:
    virtual ~RawImageStream() = default;

    // Stores up to `length` bytes into `into` from index `offset` on and reports how many.
    // A `length` below 1 returns bytes(count: 0) without reading (after a stored failure or
    // the end, a stream may report those instead). A short count is not an error: callers
    // loop until endOfStream. A request that does not fit inside `into` fails without
    // touching the buffer or the stream.
    [[nodiscard]] RawImageReadResult read(std::span<std::uint8_t> into, std::int64_t offset, std::int64_t length);

    // Reads into `buffer` from its start until it is full, the stream ends, a read returns
    // no bytes, a read fails, or `stopped` (asked before each read) says to stop. A count
    // claimed beyond what was asked is held to what was asked.
    [[nodiscard]] RawImageFill fill(std::span<std::uint8_t> buffer, const std::function<bool()>& stopped = {});

    // Releases the underlying resource; errors are ignored; later reads return endOfStream.
    virtual void close() = 0;

    // How far the stream has come, for a progress bar: the image bytes delivered of those
    // it will deliver, or, when that whole is not known (a gzip image), the bytes taken
    // from the underlying file of its size. Never more than the whole: once the count
    // passes it, no whole is given. None when the stream cannot tell.
    [[nodiscard]] virtual std::optional<ByteProgress> progress() const { return std::nullopt; }

    // The image bytes the stream expects to deliver, as its file tells before it is read:
    // a plain file's size, an .xz file's indexes. A claim, not a promise: the data decides
    // where the stream ends, and a writer stops at data past the claim. None when the file
    // does not tell (a gzip file).
    [[nodiscard]] virtual std::optional<std::int64_t> expectedBytes() const { return std::nullopt; }

    // The decoded size a gzip file's last four bytes claim, as its end tells before it is
    // read: its last member's size modulo 2^32, when they are a trailer at all. Bytes after
    // the image, or a file cut short, make up such a claim as easily: a reason to measure
    // the image, never a size to refuse it on. None when the file tells no such claim.
    [[nodiscard]] virtual std::optional<std::int64_t> trailerBytes() const { return std::nullopt; }

    // Decodes the image from its first byte apart from this stream's own reading (which it
    // leaves where it is), through readAt, until its end, until more than `limitBytes` have
    // come, or until `stopped` (asked before each read) says so. Reads the file, and
    // decodes, as far as that takes. None for a stream that cannot (a plain one).
    [[nodiscard]] virtual std::optional<RawImageMeasure> measure(std::int64_t limitBytes,
                                                                 const std::function<bool()>& stopped);

    // Why the file looks incomplete, as its end tells before it is read: an .xz file whose
    // footer or index is missing or corrupt, as a partial download's is. None when it looks
    // whole, or could not be looked at.
    [[nodiscard]] virtual std::optional<std::string> incompleteness() const { return std::nullopt; }

    // Once the stream has ended: the bytes its file holds after the image's data that are
    // no part of the image (what follows a gzip file's last member), which a copy of the
    // image leaves out. 0 before the end, and when there are none.
    [[nodiscard]] virtual std::int64_t bytesAfterImage() const { return 0; }

    // Stores up to `into.size()` bytes of the underlying data from `offset` on, without
    // moving the stream: a look elsewhere in the file (a compressed image's index). A
    // stream that cannot seek fails.
    [[nodiscard]] virtual RawImageReadResult readAt(std::span<std::uint8_t> into, std::int64_t offset);

protected:
    // `destination` is the caller's requested range, empty for a length below 1.
    [[nodiscard]] virtual RawImageReadResult readSome(std::span<std::uint8_t> destination) = 0;
};

struct RawImageOpenResult {
    struct Opened {
        std::unique_ptr<RawImageStream> stream;  // positioned at the first byte
    };
    struct Failed {
        std::string detail;
    };
    using Case = std::variant<Opened, Failed>;

    Case value;

    static RawImageOpenResult opened(std::unique_ptr<RawImageStream> stream) { return {Opened{std::move(stream)}}; }
    static RawImageOpenResult failed(std::string detail) { return {Failed{std::move(detail)}}; }
};

class RawImageSource {
public:
    virtual ~RawImageSource() = default;

    // The number of bytes a stream will deliver, when known beforehand.
    [[nodiscard]] virtual std::optional<std::int64_t> sizeBytes() const = 0;
    // The device number of the file system the image's bytes are read from (st_dev of the
    // file as it was opened); none for a source that is no file, or one that could not be opened.
    [[nodiscard]] virtual std::optional<DeviceNumber> fileSystemDevice() const { return std::nullopt; }
    // Each call gives a new, independent stream; a source may be opened any number of times.
    [[nodiscard]] virtual RawImageOpenResult open() const = 0;
};

}  // namespace marlowick
