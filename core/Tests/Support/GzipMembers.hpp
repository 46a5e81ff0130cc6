#pragma once
// gzip members put together by hand, for the header fields no gzip tool writes (a comment,
// a header CRC-16, an extra field): the header with the optional parts asked for, then
// raw DEFLATE data made by zlib and the trailer.

#include <cstdint>
#include <functional>
#include <vector>

namespace marlowick::test {

inline constexpr std::uint8_t gzipHeaderCrcFlag = 0x02, gzipExtraFlag = 0x04, gzipNameFlag = 0x08,
                              gzipCommentFlag = 0x10;

// A member header with the optional parts `flags` asks for: `extraLength` bytes of 0x1F
// (bytes that look like a magic and must be skipped), the name "disk.img", the comment
// "made by hand" and a deliberately wrong header CRC-16, since nothing checks it.
[[nodiscard]] std::vector<std::uint8_t> gzipHeader(std::uint8_t flags, std::uint16_t extraLength = 5);

// `head`, then `data` as raw DEFLATE and the trailer (CRC-32 and size of `data`).
[[nodiscard]] std::vector<std::uint8_t> gzipMember(const std::vector<std::uint8_t>& head,
                                                   const std::vector<std::uint8_t>& data);

// `whole` (a gzip file) cut at the first byte from `from` on whose last four bytes, read
// as a trailer, make a claim `wanted` accepts: a partial download whose end claims more
// than a drive holds, or one whose end does not give it away. `whole` itself when no such
// byte comes first.
[[nodiscard]] std::vector<std::uint8_t> gzipCutWhereItsEndClaims(const std::vector<std::uint8_t>& whole,
                                                                 std::size_t from,
                                                                 const std::function<bool(std::uint32_t)>& wanted);

}  // namespace marlowick::test
