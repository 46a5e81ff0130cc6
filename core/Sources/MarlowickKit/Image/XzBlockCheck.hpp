#pragma once
// The integrity check an .xz file stores after a block (a CRC-32, CRC-64 or SHA-256 of the
// block's decoded bytes), taken anew over those bytes as they are decoded and compared with
// the stored one as the file's bytes pass through the decoder. liblzma tells a stored check
// that doesn't match as it tells data that doesn't decode; taken here as well, it tells an
// image whose data all decoded, and whose check alone disagrees, apart from a damaged one.
// Bytes in, text out; nothing here reads a file.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Bytes/Sha256.hpp"

namespace marlowick {

// Where a block's bytes and its check lie, as the file's indexes tell.
struct XzBlockCheck {
    enum class Kind { crc32, crc64, sha256 };

    Kind kind = Kind::crc64;
    std::int64_t dataStart = 0;  // where the block's bytes lie in the decoded image
    std::int64_t dataBytes = 0;
    std::int64_t fieldOffset = 0;  // where the check field lies in the file
    bool operator==(const XzBlockCheck&) const = default;

    // The kind liblzma numbers `checkId` (LZMA_CHECK_*); none for no check, or for one not
    // taken here.
    [[nodiscard]] static std::optional<Kind> kindOf(int checkId);
    [[nodiscard]] static std::int64_t fieldBytes(Kind kind);
};

class XzBlockCheckTaker {
public:
    explicit XzBlockCheckTaker(XzBlockCheck check);

    // The file's next bytes, from its first, as the decoder takes them: the check field is
    // kept as they pass.
    void takeFileBytes(std::span<const std::uint8_t> bytes);
    // The decoded image's next bytes, from its first; those outside the block are passed over.
    void takeDecodedBytes(std::span<const std::uint8_t> bytes);
    // Once the image has come to the block's end, and no further, and the whole check field
    // has passed: the check over the block's bytes where it differs from the stored one,
    // "CRC-64 0123456789abcdef, its check field says 0123456789abcdee". None elsewhere, or
    // when they agree.
    [[nodiscard]] std::optional<std::string> mismatch();

private:
    XzBlockCheck check;
    std::int64_t filePosition = 0;     // of the next byte of the file
    std::int64_t decodedPosition = 0;  // of the next byte of the decoded image
    std::vector<std::uint8_t> stored;  // the check field, as far as it has passed
    std::uint32_t crc32 = 0;
    std::uint64_t crc64 = 0;
    Sha256::Hasher sha256;
    std::optional<Sha256::Digest> digest;  // once the SHA-256 is final
};

}  // namespace marlowick
