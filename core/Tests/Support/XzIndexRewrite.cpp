/*
 * Rebuilds an .xz file's index so it claims other decoded sizes while the blocks stay as written.
 * xzWithIndexOf finds the old index through the footer's backward size and decodes it. It asks a
 * claim function for each block's decoded size in turn and encodes a fresh index from those sizes
 * and the true unpadded sizes. It then writes a new footer pointing at that index.
 */
#include "Support/XzIndexRewrite.hpp"

#include <lzma.h>

#include <memory>
#include <stdexcept>

namespace marlowick::test {
namespace {

// Frees each liblzma index with lzma_index_end on every exit path, throws included.
struct IndexFree {
    void operator()(lzma_index* index) const { lzma_index_end(index, nullptr); }
};
using Index = std::unique_ptr<lzma_index, IndexFree>;

// The file with an index whose record for each block keeps its unpadded size and claims
// the decoded size `claim` gives it (its number from 1, the count of blocks, its true size).
template <typename Claim>
std::vector<std::uint8_t> xzWithIndexOf(const std::vector<std::uint8_t>& xzFile, Claim claim) {
    if (xzFile.size() < 2 * LZMA_STREAM_HEADER_SIZE) throw std::invalid_argument("too short for an .xz stream");
    const std::size_t footerStart = xzFile.size() - LZMA_STREAM_HEADER_SIZE;
    lzma_stream_flags footer{};
    if (lzma_stream_footer_decode(&footer, xzFile.data() + footerStart) != LZMA_OK) {
        throw std::invalid_argument("no .xz stream footer at the file's end");
    }
    if (footer.backward_size > footerStart) throw std::invalid_argument("the index would start before the file");
    const std::size_t indexStart = footerStart - static_cast<std::size_t>(footer.backward_size);
    lzma_index* decoded = nullptr;
    std::uint64_t memoryLimit = UINT64_MAX;
    std::size_t position = indexStart;
    if (lzma_index_buffer_decode(&decoded, &memoryLimit, nullptr, xzFile.data(), &position, footerStart) != LZMA_OK) {
        throw std::invalid_argument("the .xz index cannot be read");
    }
    const Index told(decoded);
    const Index claiming(lzma_index_init(nullptr));
    if (!claiming) throw std::invalid_argument("no memory for an index");
    const lzma_vli blocks = lzma_index_block_count(told.get());
    lzma_index_iter block;
    lzma_index_iter_init(&block, told.get());
    for (lzma_vli number = 1; !lzma_index_iter_next(&block, LZMA_INDEX_ITER_BLOCK); ++number) {
        const lzma_vli claimed = claim(number, blocks, block.block.uncompressed_size);
        // Keeping each block's unpadded size lets the new index still match the blocks' bytes
        // exactly, so only the decoded sizes are false.
        if (lzma_index_append(claiming.get(), nullptr, block.block.unpadded_size, claimed) != LZMA_OK) {
            throw std::invalid_argument("the claimed index cannot be built");
        }
    }
    std::vector<std::uint8_t> rewritten(xzFile.begin(), xzFile.begin() + static_cast<std::ptrdiff_t>(indexStart));
    const auto indexBytes = static_cast<std::size_t>(lzma_index_size(claiming.get()));
    // Room for the kept blocks, the new index and a fresh footer; the new index may differ in
    // length from the old one, since its sizes are variable-length integers.
    rewritten.resize(indexStart + indexBytes + LZMA_STREAM_HEADER_SIZE);
    std::size_t written = indexStart;
    if (lzma_index_buffer_encode(claiming.get(), rewritten.data(), &written, indexStart + indexBytes) != LZMA_OK) {
        throw std::invalid_argument("the claimed index cannot be written");
    }
    // The footer keeps the old check type and points back over the new index's length.
    footer.backward_size = indexBytes;
    if (lzma_stream_footer_encode(&footer, rewritten.data() + written) != LZMA_OK) {
        throw std::invalid_argument("the stream footer cannot be written");
    }
    return rewritten;
}

}  // namespace

std::vector<std::uint8_t> xzWithIndexClaiming(const std::vector<std::uint8_t>& xzFile, std::uint64_t claimedBytes) {
    lzma_vli given = 0;
    return xzWithIndexOf(xzFile, [&given, claimedBytes](lzma_vli number, lzma_vli blocks, lzma_vli) {
        // Each block but the last gets an equal share and the last takes the remainder, so the
        // claims sum to claimedBytes: 10 bytes over 3 blocks gives 3, 3 and 4.
        const lzma_vli share = number == blocks ? claimedBytes - given : claimedBytes / blocks;
        given += share;
        return share;
    });
}

std::vector<std::uint8_t> xzWithIndexMovingBlocks(const std::vector<std::uint8_t>& xzFile, std::uint64_t bytes) {
    return xzWithIndexOf(xzFile, [bytes](lzma_vli number, lzma_vli blocks, lzma_vli size) -> lzma_vli {
        if (blocks < 2) throw std::invalid_argument("a file of one block has no boundary to move");
        // The first block grows and the last shrinks by the same amount, so the total decoded size
        // claimed is unchanged.
        if (number == 1) return size + bytes;
        if (number == blocks) {
            if (size <= bytes) throw std::invalid_argument("the last block is too small");
            return size - bytes;
        }
        return size;
    });
}

}  // namespace marlowick::test
