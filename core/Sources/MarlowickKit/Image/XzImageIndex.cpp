#include "Image/XzImageIndex.hpp"

#include <lzma.h>

#include <algorithm>
#include <limits>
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

Reading damaged(std::string detail) { return {Reading::Damaged{std::move(detail)}}; }
Reading unread(std::string detail) { return {Reading::Unread{std::move(detail)}}; }

constexpr const char* missingOrCorrupt = "its .xz stream footer or index is missing or corrupt, as in a file cut short";

// What the decoder's verdict says of the file: the format and data errors are the file's
// own (a footer, an index or padding that is not there or does not check out, which is
// what a file cut short shows too); the rest are this reader's bounds.
Reading verdict(lzma_ret code) {
    switch (code) {
        case LZMA_FORMAT_ERROR:
        case LZMA_DATA_ERROR:
        case LZMA_BUF_ERROR:
            return damaged(missingOrCorrupt);
        case LZMA_MEMLIMIT_ERROR:
            return unread("the indexes need more memory than allowed");
        case LZMA_OPTIONS_ERROR:
            return unread("the file uses .xz options this reader does not know");
        default:
            return unread("the index decoder failed (liblzma code " + std::to_string(static_cast<int>(code)) + ")");
    }
}

// Where the block that holds the image's last byte lies, and its check.
std::optional<XzBlockCheck> lastBlockCheck(const lzma_index* index) {
    const lzma_vli size = lzma_index_uncompressed_size(index);
    if (size == 0) return std::nullopt;
    lzma_index_iter block;
    lzma_index_iter_init(&block, index);
    if (lzma_index_iter_locate(&block, size - 1) || block.stream.flags == nullptr) return std::nullopt;
    const std::optional<XzBlockCheck::Kind> kind = XzBlockCheck::kindOf(block.stream.flags->check);
    if (!kind) return std::nullopt;
    // A block is its header, its compressed data, padding to four bytes and the check field.
    const lzma_vli blockEnd = block.block.compressed_file_offset + block.block.total_size;
    return XzBlockCheck{*kind, static_cast<std::int64_t>(block.block.uncompressed_file_offset),
                        static_cast<std::int64_t>(block.block.uncompressed_size),
                        static_cast<std::int64_t>(blockEnd) - XzBlockCheck::fieldBytes(*kind),
                        static_cast<std::int64_t>(block.block.compressed_file_offset)};
}

}  // namespace

std::string render(const Reading& reading) {
    if (const auto* decoded = std::get_if<Reading::Decoded>(&reading.value)) {
        return "decoded(bytes: " + std::to_string(decoded->bytes) + ")";
    }
    if (const auto* bad = std::get_if<Reading::Damaged>(&reading.value)) {
        return "damaged(detail: \"" + bad->detail + "\")";
    }
    return "unread(detail: \"" + std::get<Reading::Unread>(reading.value).detail + "\")";
}

void PrintTo(const Reading& reading, std::ostream* os) { *os << render(reading); }

Reading read(RawImageStream& stream, std::int64_t fileBytes, const Limits& limits) {
    if (fileBytes < 1) return damaged(missingOrCorrupt);
    IndexDecoder decoder;
    if (const lzma_ret started = lzma_file_info_decoder(&decoder.lzma, &decoder.index, limits.memoryBytes,
                                                        static_cast<std::uint64_t>(fileBytes));
        started != LZMA_OK) {
        return unread("the index decoder could not be started (liblzma code " +
                      std::to_string(static_cast<int>(started)) + ")");
    }
    std::vector<std::uint8_t> buffer(std::max<std::size_t>(limits.readBytes, 1));
    std::int64_t position = 0;  // of the byte after those handed to the decoder
    std::int64_t bytesRead = 0;
    int reads = 0;
    for (;;) {
        if (decoder.lzma.avail_in == 0) {
            if (++reads > limits.maxReads) {
                return unread("the indexes take more than " + std::to_string(limits.maxReads) + " reads");
            }
            const RawImageReadResult result = stream.readAt(buffer, position);
            if (const auto* failed = std::get_if<RawImageReadResult::Failed>(&result.value)) {
                return unread("a read at byte " + std::to_string(position) + " failed: " + failed->detail);
            }
            const auto* bytes = std::get_if<RawImageReadResult::Bytes>(&result.value);
            // The decoder never asks past the size it was given: a file that ends before it
            // has shrunk since, or the stream cannot read at offsets.
            if (bytes == nullptr || bytes->count < 1) {
                return unread("no bytes could be read at byte " + std::to_string(position) + " of " +
                              std::to_string(fileBytes));
            }
            const std::int64_t count = std::min(bytes->count, static_cast<std::int64_t>(buffer.size()));
            decoder.lzma.next_in = buffer.data();
            decoder.lzma.avail_in = static_cast<std::size_t>(count);
            position += count;
            bytesRead += count;
            if (bytesRead > limits.maxBytesRead) {
                return unread("the indexes take more than " + std::to_string(limits.maxBytesRead) + " bytes of reads");
            }
        }
        switch (const lzma_ret code = lzma_code(&decoder.lzma, LZMA_RUN)) {
            case LZMA_OK:
                break;
            case LZMA_SEEK_NEEDED:
                if (decoder.lzma.seek_pos > static_cast<std::uint64_t>(fileBytes)) return damaged(missingOrCorrupt);
                position = static_cast<std::int64_t>(decoder.lzma.seek_pos);
                decoder.lzma.avail_in = 0;
                break;
            case LZMA_STREAM_END: {
                const lzma_vli size = lzma_index_uncompressed_size(decoder.index);
                if (size > static_cast<lzma_vli>(std::numeric_limits<std::int64_t>::max())) {
                    return damaged("the indexes claim more bytes than any file holds");
                }
                return {Reading::Decoded{static_cast<std::int64_t>(size), lastBlockCheck(decoder.index)}};
            }
            default:
                return verdict(code);
        }
    }
}

std::optional<std::int64_t> decodedBytes(RawImageStream& stream, std::int64_t fileBytes, const Limits& limits) {
    const Reading reading = read(stream, fileBytes, limits);
    if (const auto* decoded = std::get_if<Reading::Decoded>(&reading.value)) return decoded->bytes;
    return std::nullopt;
}

}  // namespace marlowick::XzImageIndex
