/*
 * Holds an image in memory. Every stream opened from a source shares its one byte array through a
 * shared pointer and copies out of it at the stream's own position.
 */
#include "Image/DataRawImageSource.hpp"

#include <algorithm>

namespace marlowick {

DataRawImageSource::DataRawImageSource(std::vector<std::uint8_t> bytes)
    : storage(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))) {}

DataRawImageSource::DataRawImageSource(std::span<const std::uint8_t> data)
    : DataRawImageSource(std::vector<std::uint8_t>(data.begin(), data.end())) {}

std::optional<std::int64_t> DataRawImageSource::sizeBytes() const {
    return static_cast<std::int64_t>(storage->size());
}

RawImageOpenResult DataRawImageSource::open() const {
    return RawImageOpenResult::opened(std::make_unique<DataRawImageStream>(storage));
}

DataRawImageStream::DataRawImageStream(std::shared_ptr<const std::vector<std::uint8_t>> bytes)
    : storage(std::move(bytes)) {}

// Copies at most what remains after the position and advances it; e.g. 10 bytes left and a
// 4096-byte destination yield 10 bytes, and the next read yields endOfStream.
RawImageReadResult DataRawImageStream::readSome(std::span<std::uint8_t> destination) {
    if (closed) return RawImageReadResult::endOfStream();
    if (destination.empty()) return RawImageReadResult::bytes(0);
    const std::int64_t remaining = static_cast<std::int64_t>(storage->size()) - positionValue;
    if (remaining < 1) return RawImageReadResult::endOfStream();
    const std::int64_t count = std::min(remaining, static_cast<std::int64_t>(destination.size()));
    const auto first = storage->begin() + positionValue;
    std::copy(first, first + count, destination.begin());
    positionValue += count;
    return RawImageReadResult::bytes(count);
}

std::optional<ByteProgress> DataRawImageStream::progress() const {
    // E.g. 10 of 100 after reading 10 bytes.
    return ByteProgress{positionValue, static_cast<std::int64_t>(storage->size())};
}

// Reads at any offset without moving the position. An offset at or past the end, or a closed
// stream, gives endOfStream rather than 0 bytes.
RawImageReadResult DataRawImageStream::readAt(std::span<std::uint8_t> into, std::int64_t offset) {
    const auto size = static_cast<std::int64_t>(storage->size());
    if (closed || offset < 0 || offset >= size) return RawImageReadResult::endOfStream();
    const std::int64_t count = std::min(size - offset, static_cast<std::int64_t>(into.size()));
    std::copy_n(storage->begin() + offset, count, into.begin());
    return RawImageReadResult::bytes(count);
}

}  // namespace marlowick
