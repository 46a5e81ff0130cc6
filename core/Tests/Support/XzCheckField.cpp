/*
 * Finds the last block's check field from the stream footer alone. The footer's check type gives
 * the field's width, and its backward size gives where the index starts. The field is the bytes
 * just before that point.
 */
#include "Support/XzCheckField.hpp"

#include <lzma.h>

#include <stdexcept>

namespace marlowick::test {

XzCheckField xzLastCheckField(const std::vector<std::uint8_t>& xzFile) {
    if (xzFile.size() < 2 * LZMA_STREAM_HEADER_SIZE) throw std::invalid_argument("too short for an .xz stream");
    const std::size_t footerStart = xzFile.size() - LZMA_STREAM_HEADER_SIZE;
    lzma_stream_flags footer{};
    if (lzma_stream_footer_decode(&footer, xzFile.data() + footerStart) != LZMA_OK) {
        throw std::invalid_argument("no .xz stream footer at the file's end");
    }
    const std::size_t bytes = lzma_check_size(footer.check);
    if (footer.check == LZMA_CHECK_NONE || bytes == 0) throw std::invalid_argument("the blocks carry no check");
    // The last block ends with its check field, right where the index begins.
    const auto indexStart = static_cast<std::size_t>(footerStart - footer.backward_size);
    // The backward size is tested first because a value past footerStart would have wrapped the
    // subtraction above; the index must also leave room for the stream header and one check field.
    if (footer.backward_size > footerStart || indexStart < LZMA_STREAM_HEADER_SIZE + bytes) {
        throw std::invalid_argument("the index would start before the blocks");
    }
    // For example, with an 8-byte check and an index at 100, this returns offset 92 and 8 bytes.
    return {indexStart - bytes, bytes};
}

}  // namespace marlowick::test
