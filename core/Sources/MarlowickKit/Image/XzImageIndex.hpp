#pragma once
// The decoded size of an .xz image, from the indexes at the ends of its streams (every
// stream of a concatenated file, stream padding included), read through the stream's
// readAt without decoding a block and without reading the file through. Tells a file whose
// end is not that of whole .xz streams (cut off, as a partial download is; a footer or an
// index that is corrupt; no .xz at all) apart from one it could not look at in full: a read
// that failed, a stream that cannot read at offsets, or indexes that would take more reads
// or memory than the bounds below. Only the first is known to be damaged. With the decoded
// size it tells where it says the block that ends the image and its check lie, for a
// decoder to know that block when it comes to it (XzBlockCheck).

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "Image/RawImageSource.hpp"
#include "Image/XzBlockCheck.hpp"

namespace marlowick::XzImageIndex {

struct Limits {
    std::size_t readBytes = 64 * 1024;  // the most one look reads
    int maxReads = 4096;                // a few per stream in any real image
    std::int64_t maxBytesRead = 32LL << 20;
    std::uint64_t memoryBytes = 32ULL << 20;  // for the combined index
};

struct Reading {
    struct Decoded {
        std::int64_t bytes = 0;
        // None for an empty image, or blocks stored without a check or with one not taken here.
        std::optional<XzBlockCheck> lastBlockCheck;
        bool operator==(const Decoded&) const = default;
    };
    // The file's end is no whole .xz stream's: "its .xz stream footer or index is missing
    // or corrupt, as in a file cut short".
    struct Damaged {
        std::string detail;
        bool operator==(const Damaged&) const = default;
    };
    // The file may be whole; its indexes were not read in full, and why.
    struct Unread {
        std::string detail;
        bool operator==(const Unread&) const = default;
    };
    using Case = std::variant<Decoded, Damaged, Unread>;
    Case value;
    bool operator==(const Reading&) const = default;
};

// "decoded(bytes: 4)", "damaged(detail: \"…\")", "unread(detail: \"…\")"
[[nodiscard]] std::string render(const Reading& reading);
void PrintTo(const Reading& reading, std::ostream* os);

// `fileBytes` is the size of the whole .xz file the stream reads.
[[nodiscard]] Reading read(RawImageStream& stream, std::int64_t fileBytes, const Limits& limits = {});
// The decoded size of read(), when it gave one.
[[nodiscard]] std::optional<std::int64_t> decodedBytes(RawImageStream& stream, std::int64_t fileBytes,
                                                       const Limits& limits = {});

}  // namespace marlowick::XzImageIndex
