#include "Image/XzBlockCheck.hpp"

#include <lzma.h>

#include <algorithm>

#include "Bytes/HexText.hpp"

namespace marlowick {
namespace {

// A check field as text: a CRC as the number its little-endian bytes hold, a SHA-256 digest
// byte by byte, both in lower-case hexadecimal.
std::string fieldText(XzBlockCheck::Kind kind, std::span<const std::uint8_t> field) {
    if (kind == XzBlockCheck::Kind::sha256) return lowerHex(field);
    const std::vector<std::uint8_t> number(field.rbegin(), field.rend());
    return lowerHex(number);
}

const char* checkName(XzBlockCheck::Kind kind) {
    switch (kind) {
        case XzBlockCheck::Kind::crc32: return "CRC-32";
        case XzBlockCheck::Kind::crc64: return "CRC-64";
        case XzBlockCheck::Kind::sha256: return "SHA-256";
    }
    return "check";
}

// The part of `bytes`, the first of which lies at `position`, that lies within the `length`
// bytes from `start`.
std::span<const std::uint8_t> within(std::span<const std::uint8_t> bytes, std::int64_t position, std::int64_t start,
                                     std::int64_t length) {
    const std::int64_t from = std::max(position, start);
    const std::int64_t to = std::min(position + static_cast<std::int64_t>(bytes.size()), start + length);
    if (from >= to) return {};
    return bytes.subspan(static_cast<std::size_t>(from - position), static_cast<std::size_t>(to - from));
}

std::vector<std::uint8_t> littleEndian(std::uint64_t value, std::size_t bytes) {
    std::vector<std::uint8_t> field(bytes);
    for (std::size_t i = 0; i < bytes; ++i) field[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return field;
}

}  // namespace

std::optional<XzBlockCheck::Kind> XzBlockCheck::kindOf(int checkId) {
    switch (checkId) {
        case LZMA_CHECK_CRC32: return Kind::crc32;
        case LZMA_CHECK_CRC64: return Kind::crc64;
        case LZMA_CHECK_SHA256: return Kind::sha256;
        default: return std::nullopt;
    }
}

std::int64_t XzBlockCheck::fieldBytes(Kind kind) {
    switch (kind) {
        case Kind::crc32: return 4;
        case Kind::crc64: return 8;
        case Kind::sha256: return 32;
    }
    return 0;
}

XzBlockCheckTaker::XzBlockCheckTaker(std::optional<XzBlockCheck> lastBlock)
    : claim(lastBlock), walk(lastBlock ? std::optional(lastBlock->blockOffset) : std::nullopt) {}

void XzBlockCheckTaker::takeFileBytes(std::span<const std::uint8_t> bytes) { walk.take(bytes); }

void XzBlockCheckTaker::takeDecodedBytes(std::span<const std::uint8_t> bytes) {
    const std::int64_t from = decodedPosition;
    decodedPosition += static_cast<std::int64_t>(bytes.size());
    const std::optional<XzContainerWalk::Block>& block = walk.watched();
    if (!block) return;
    const std::optional<XzBlockCheck::Kind> kind = XzBlockCheck::kindOf(block->checkId);
    if (!kind) return;
    // A decoder hands out a block's bytes only once it has taken the chunk that holds them,
    // whose header told the walk their count: none of them lies past what the walk knows.
    const auto part = within(bytes, from, block->dataStart, block->dataBytes);
    if (part.empty()) return;
    if (from + (part.data() - bytes.data()) != block->dataStart + taken) gap = true;
    taken += static_cast<std::int64_t>(part.size());
    switch (*kind) {
        case XzBlockCheck::Kind::crc32: crc32 = lzma_crc32(part.data(), part.size(), crc32); break;
        case XzBlockCheck::Kind::crc64: crc64 = lzma_crc64(part.data(), part.size(), crc64); break;
        case XzBlockCheck::Kind::sha256: sha256.update(part); break;
    }
}

std::optional<std::string> XzBlockCheckTaker::mismatch() {
    const std::optional<XzContainerWalk::Block>& block = walk.watched();
    if (!claim || !block || !block->fieldWhole()) return std::nullopt;
    const std::optional<XzBlockCheck::Kind> kind = XzBlockCheck::kindOf(block->checkId);
    const std::int64_t end = block->dataStart + block->dataBytes;
    // All of the block's bytes, and nothing past them, have been decoded and taken.
    if (!kind || gap || taken != block->dataBytes || decodedPosition != end) return std::nullopt;
    // The block is the one the index says ends the image: its check field lies where the
    // index says, and the image ends with it.
    if (block->fieldOffset != claim->fieldOffset || end != claim->dataStart + claim->dataBytes) return std::nullopt;
    std::vector<std::uint8_t> computed;
    switch (*kind) {
        case XzBlockCheck::Kind::crc32: computed = littleEndian(crc32, 4); break;
        case XzBlockCheck::Kind::crc64: computed = littleEndian(crc64, 8); break;
        case XzBlockCheck::Kind::sha256:
            if (!digest) digest = sha256.finalDigest();
            computed.assign(digest->begin(), digest->end());
            break;
    }
    if (computed == block->field) return std::nullopt;
    return std::string(checkName(*kind)) + " " + fieldText(*kind, computed) + ", its check field says " +
           fieldText(*kind, block->field);
}

}  // namespace marlowick
