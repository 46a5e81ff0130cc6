#pragma once
// The integrity check an .xz file stores after a block (a CRC-32, CRC-64 or SHA-256 of the
// block's decoded bytes), taken anew over those bytes as they are decoded and compared with
// the stored one as the file's bytes pass through the decoder. liblzma tells a stored check
// that doesn't match as it tells data that doesn't decode; taken here as well, it tells an
// image whose data all decoded, but whose last block's bytes disagree with that block's own
// check, apart from one whose data doesn't decode. Where the block's bytes and its check
// field lie is read from the block itself as its bytes pass (XzContainerWalk); the file's
// index only names the block that ends the image. A check field flipped and a data byte
// flipped in that block's data where it still decodes (data stored as it is) look the same
// from here, as they do in a gzip member: both are a checksum that doesn't match.
// Bytes in, text out; nothing here reads a file.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Bytes/Sha256.hpp"
#include "Image/XzContainerWalk.hpp"

namespace marlowick {

// Where the file's index says the block that ends the image lies, and its check: what names
// that block, never what its check is taken over.
struct XzBlockCheck {
    enum class Kind { crc32, crc64, sha256 };

    Kind kind = Kind::crc64;
    std::int64_t dataStart = 0;  // where the block's bytes lie in the decoded image
    std::int64_t dataBytes = 0;
    std::int64_t fieldOffset = 0;  // where the check field lies in the file
    std::int64_t blockOffset = 0;  // where the block's header lies in the file
    bool operator==(const XzBlockCheck&) const = default;

    // The kind liblzma numbers `checkId` (LZMA_CHECK_*); none for no check, or for one not
    // taken here.
    [[nodiscard]] static std::optional<Kind> kindOf(int checkId);
    [[nodiscard]] static std::int64_t fieldBytes(Kind kind);
};

class XzBlockCheckTaker {
public:
    // `lastBlock`: where the file's index says the image's last block lies; without it, the
    // check is taken over no block.
    explicit XzBlockCheckTaker(std::optional<XzBlockCheck> lastBlock);

    // The file's next bytes, from its first, as the decoder takes them.
    void takeFileBytes(std::span<const std::uint8_t> bytes);
    // The decoded image's next bytes, from its first; those outside the block are passed over.
    void takeDecodedBytes(std::span<const std::uint8_t> bytes);
    // Once the image has come to the last block's end, and no further, and that block's whole
    // check field has passed: the check over the block's bytes where it differs from the
    // block's stored one, "CRC-64 0123456789abcdef, its check field says 0123456789abcdee".
    // None elsewhere, when they agree, or when the block the index names is not one the file
    // holds there (an index rewritten, say): the index's word alone never makes a mismatch.
    [[nodiscard]] std::optional<std::string> mismatch();
    // What decoding the block whose header passed last takes, as liblzma counts it.
    [[nodiscard]] std::optional<std::uint64_t> memoryNeeded() const { return walk.memoryNeeded(); }

private:
    std::optional<XzBlockCheck> claim;
    XzContainerWalk walk;
    std::int64_t decodedPosition = 0;  // of the next byte of the decoded image
    std::int64_t taken = 0;            // of the block's bytes, from its first
    bool gap = false;                  // some of its bytes passed before they were known to be its
    std::uint32_t crc32 = 0;
    std::uint64_t crc64 = 0;
    Sha256::Hasher sha256;
    std::optional<Sha256::Digest> digest;  // once the SHA-256 is final
};

}  // namespace marlowick
