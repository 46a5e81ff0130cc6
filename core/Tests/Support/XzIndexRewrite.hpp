#pragma once
// An .xz file whose index lies about its data: the blocks as the tool wrote them, and an
// index (with its CRC32 and the stream footer that points at it) written afresh by liblzma,
// which claims another decoded size. Every reader of the file's end finds a whole, valid
// stream; only decoding its blocks shows the claim is false.

#include <cstdint>
#include <vector>

namespace marlowick::test {

// `xzFile` holds one .xz stream with no stream padding; its blocks' decoded sizes are
// claimed to be `claimedBytes` in all (spread evenly). Throws std::invalid_argument for a
// file whose footer or index liblzma cannot read.
[[nodiscard]] std::vector<std::uint8_t> xzWithIndexClaiming(const std::vector<std::uint8_t>& xzFile,
                                                           std::uint64_t claimedBytes);
// The same, its decoded size claimed as it is, but `bytes` more of it in the first block
// and as many fewer in the last: every block but the first lies, to the index, elsewhere in
// the decoded image than it does. Throws as above, and for a file of one block.
[[nodiscard]] std::vector<std::uint8_t> xzWithIndexMovingBlocks(const std::vector<std::uint8_t>& xzFile,
                                                               std::uint64_t bytes);

}  // namespace marlowick::test
