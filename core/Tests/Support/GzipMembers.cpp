/*
 * Builds gzip bytes by hand. gzipHeader writes the ten fixed bytes and the optional fields its
 * flags ask for, and gzipMember appends raw DEFLATE from zlib and the little-endian trailer.
 * gzipCutWhereItsEndClaims truncates such bytes at the point where their last four bytes would be
 * read as a size.
 */
#include "Support/GzipMembers.hpp"

#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace marlowick::test {

std::vector<std::uint8_t> gzipHeader(std::uint8_t flags, std::uint16_t extraLength) {
    // Magic 1F 8B, method 8 for DEFLATE, the flags, four fixed mtime bytes, then the XFL and OS
    // bytes.
    std::vector<std::uint8_t> bytes{0x1F, 0x8B, 8, flags, 1, 2, 3, 4, 0, 3};
    if (flags & gzipExtraFlag) {
        // XLEN is little-endian: the default 5 writes 05 00.
        bytes.push_back(static_cast<std::uint8_t>(extraLength & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(extraLength >> 8));
        bytes.insert(bytes.end(), extraLength, 0x1F);
    }
    for (const auto& [flag, text] : {std::pair{gzipNameFlag, "disk.img"}, std::pair{gzipCommentFlag, "made by hand"}}) {
        // strlen + 1 keeps the zero byte that ends each field.
        if (flags & flag) bytes.insert(bytes.end(), text, text + std::strlen(text) + 1);
    }
    if (flags & gzipHeaderCrcFlag) bytes.insert(bytes.end(), {0xDE, 0xAD});
    return bytes;
}

std::vector<std::uint8_t> gzipMember(const std::vector<std::uint8_t>& head, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out = head;
    z_stream z{};
    // Negative window bits give raw DEFLATE with no zlib wrapper, since the gzip header and
    // trailer are written here instead.
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound leaves enough room for the single Z_FINISH call to end the stream.
    std::vector<std::uint8_t> body(deflateBound(&z, static_cast<uLong>(data.size())));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = body.data();
    z.avail_out = static_cast<uInt>(body.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.insert(out.end(), body.begin(), body.begin() + static_cast<std::ptrdiff_t>(z.total_out));
    deflateEnd(&z);
    const auto crc = static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
    // CRC-32 and then size, each little-endian. The cast keeps the size modulo 2^32, as the
    // trailer's size field does.
    for (const std::uint32_t word : {crc, static_cast<std::uint32_t>(data.size())}) {
        for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(word >> shift));
    }
    return out;
}

std::vector<std::uint8_t> gzipCutWhereItsEndClaims(const std::vector<std::uint8_t>& whole, std::size_t from,
                                                   const std::function<bool(std::uint32_t)>& wanted) {
    const auto claims = [&](std::size_t cut) {
        return static_cast<std::uint32_t>(whole[cut - 4]) | static_cast<std::uint32_t>(whole[cut - 3]) << 8 |
               static_cast<std::uint32_t>(whole[cut - 2]) << 16 | static_cast<std::uint32_t>(whole[cut - 1]) << 24;
    };
    // Starts at least 4 bytes in so that cut - 4 stays in range. cut stops short of the end, so
    // whole comes back only as the fallback.
    for (std::size_t cut = std::max<std::size_t>(from, 4); cut < whole.size(); ++cut) {
        if (wanted(claims(cut))) return {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)};
    }
    return whole;
}

}  // namespace marlowick::test
