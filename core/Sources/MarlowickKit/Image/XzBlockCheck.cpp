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

XzBlockCheckTaker::XzBlockCheckTaker(XzBlockCheck blockCheck) : check(blockCheck) {}

void XzBlockCheckTaker::takeFileBytes(std::span<const std::uint8_t> bytes) {
    const auto field = within(bytes, filePosition, check.fieldOffset, XzBlockCheck::fieldBytes(check.kind));
    stored.insert(stored.end(), field.begin(), field.end());
    filePosition += static_cast<std::int64_t>(bytes.size());
}

void XzBlockCheckTaker::takeDecodedBytes(std::span<const std::uint8_t> bytes) {
    const auto block = within(bytes, decodedPosition, check.dataStart, check.dataBytes);
    switch (check.kind) {
        case XzBlockCheck::Kind::crc32: crc32 = lzma_crc32(block.data(), block.size(), crc32); break;
        case XzBlockCheck::Kind::crc64: crc64 = lzma_crc64(block.data(), block.size(), crc64); break;
        case XzBlockCheck::Kind::sha256: sha256.update(block); break;
    }
    decodedPosition += static_cast<std::int64_t>(bytes.size());
}

std::optional<std::string> XzBlockCheckTaker::mismatch() {
    if (decodedPosition != check.dataStart + check.dataBytes) return std::nullopt;
    if (static_cast<std::int64_t>(stored.size()) != XzBlockCheck::fieldBytes(check.kind)) return std::nullopt;
    std::vector<std::uint8_t> taken;
    switch (check.kind) {
        case XzBlockCheck::Kind::crc32: taken = littleEndian(crc32, 4); break;
        case XzBlockCheck::Kind::crc64: taken = littleEndian(crc64, 8); break;
        case XzBlockCheck::Kind::sha256:
            if (!digest) digest = sha256.finalDigest();
            taken.assign(digest->begin(), digest->end());
            break;
    }
    if (taken == stored) return std::nullopt;
    return std::string(checkName(check.kind)) + " " + fieldText(check.kind, taken) + ", its check field says " +
           fieldText(check.kind, stored);
}

}  // namespace marlowick
