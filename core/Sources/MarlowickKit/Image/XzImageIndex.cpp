#include "Image/XzImageIndex.hpp"

#include <lzma.h>

#include <algorithm>
#include <limits>
#include <variant>
#include <vector>

namespace marlowick::XzImageIndex {
namespace {

// Owns the decoder and, once decoded, the index; both are freed on every way out.
class IndexDecoder {
public:
    IndexDecoder() = default;
    IndexDecoder(const IndexDecoder&) = delete;
    IndexDecoder& operator=(const IndexDecoder&) = delete;
    ~IndexDecoder() {
        lzma_end(&lzma);
        if (index != nullptr) lzma_index_end(index, nullptr);
    }

    lzma_stream lzma = LZMA_STREAM_INIT;
    lzma_index* index = nullptr;
};

}  // namespace

std::optional<std::int64_t> decodedBytes(RawImageStream& stream, std::int64_t fileBytes, const Limits& limits) {
    if (fileBytes < 1) return std::nullopt;
    IndexDecoder decoder;
    if (lzma_file_info_decoder(&decoder.lzma, &decoder.index, limits.memoryBytes,
                               static_cast<std::uint64_t>(fileBytes)) != LZMA_OK) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> buffer(std::max<std::size_t>(limits.readBytes, 1));
    std::int64_t position = 0;  // of the byte after those handed to the decoder
    std::int64_t bytesRead = 0;
    int reads = 0;
    for (;;) {
        if (decoder.lzma.avail_in == 0) {
            if (++reads > limits.maxReads) return std::nullopt;
            const RawImageReadResult read = stream.readAt(buffer, position);
            const auto* bytes = std::get_if<RawImageReadResult::Bytes>(&read.value);
            // The decoder never asks past the size it was given: a short file is corrupt.
            if (bytes == nullptr || bytes->count < 1) return std::nullopt;
            const std::int64_t count = std::min(bytes->count, static_cast<std::int64_t>(buffer.size()));
            decoder.lzma.next_in = buffer.data();
            decoder.lzma.avail_in = static_cast<std::size_t>(count);
            position += count;
            bytesRead += count;
            if (bytesRead > limits.maxBytesRead) return std::nullopt;
        }
        switch (lzma_code(&decoder.lzma, LZMA_RUN)) {
            case LZMA_OK:
                break;
            case LZMA_SEEK_NEEDED:
                if (decoder.lzma.seek_pos > static_cast<std::uint64_t>(fileBytes)) return std::nullopt;
                position = static_cast<std::int64_t>(decoder.lzma.seek_pos);
                decoder.lzma.avail_in = 0;
                break;
            case LZMA_STREAM_END: {
                const lzma_vli size = lzma_index_uncompressed_size(decoder.index);
                if (size > static_cast<lzma_vli>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
                return static_cast<std::int64_t>(size);
            }
            default:
                return std::nullopt;
        }
    }
}

}  // namespace marlowick::XzImageIndex
