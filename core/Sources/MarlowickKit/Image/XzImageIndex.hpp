#pragma once
// The decoded size of an .xz image, from the indexes at the ends of its streams (every
// stream of a concatenated file, stream padding included), read through the stream's
// readAt without decoding a block and without reading the file through. Fails soft: a
// file that is not .xz, is corrupt or truncated, cannot be read at offsets, or whose
// indexes would take more reads or memory than the bounds below has no size.

#include <cstdint>
#include <optional>

#include "Image/RawImageSource.hpp"

namespace marlowick::XzImageIndex {

struct Limits {
    std::size_t readBytes = 64 * 1024;  // the most one look reads
    int maxReads = 4096;                // a few per stream in any real image
    std::int64_t maxBytesRead = 32LL << 20;
    std::uint64_t memoryBytes = 32ULL << 20;  // for the combined index
};

// `fileBytes` is the size of the whole .xz file the stream reads.
[[nodiscard]] std::optional<std::int64_t> decodedBytes(RawImageStream& stream, std::int64_t fileBytes,
                                                       const Limits& limits = {});

}  // namespace marlowick::XzImageIndex
