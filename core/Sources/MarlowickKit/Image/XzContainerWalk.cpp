/*
 * Follows an .xz file's container with a state machine fed one span at a time, without decoding
 * any data. take splits each span by state. In skipping, a counted run of bytes is passed over. In
 * a collecting state, bytes gather in pending until wanted is reached and collected runs. Every
 * other state goes through step one byte at a time. collected and the *Read helpers decode the
 * gathered fields with liblzma and pick the next state. They keep position, decoded and the
 * per-block counters in step so that blockDataEnded can place the check field. Any field that
 * fails to decode moves to lost, which take never leaves.
 */
#include "Image/XzContainerWalk.hpp"

#include <lzma.h>

#include <algorithm>
#include <array>
#include <limits>

namespace marlowick {
namespace {

// A block header's size byte is never zero, so a zero where a block could start means the index
// begins.
constexpr std::uint8_t indexIndicator = 0x00;
constexpr std::uint8_t streamMagicFirst = 0xFD;

// An LZMA2 chunk's control byte: the end of the block's data, a chunk stored as it is (its
// size follows), or a compressed chunk (its unpacked and packed sizes follow, and the
// properties byte when it resets them).
constexpr std::uint8_t lzma2End = 0x00;
// Control bytes 0x01 and 0x02 are stored chunks with two size bytes. Any byte from 0x80 up is a
// compressed chunk, and from 0xC0 up it carries a properties byte too. Bytes 0x03 to 0x7F are not
// followed.
constexpr std::uint8_t lzma2StoredResetting = 0x01;
constexpr std::uint8_t lzma2Stored = 0x02;
constexpr std::uint8_t lzma2Compressed = 0x80;
constexpr std::uint8_t lzma2NewProperties = 0xC0;

// Seven value bits per byte; a tenth byte makes the integer unfollowable.
constexpr int maxVliBytes = 9;

// Reads two bytes from `at`, high byte first: {0x01, 0x02} gives 258.
std::uint32_t bigEndian16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) << 8 | bytes[at + 1];
}

// Frees the filters' options liblzma allocated as it decoded a block header.
struct DecodedFilters {
    // One slot past LZMA_FILTERS_MAX holds the terminating LZMA_VLI_UNKNOWN id.
    std::array<lzma_filter, LZMA_FILTERS_MAX + 1> filters{};
    DecodedFilters() {
        // Every id starts unknown, so freeing after a failed decode stops at the first slot.
        for (lzma_filter& filter : filters) filter = {LZMA_VLI_UNKNOWN, nullptr};
    }
    DecodedFilters(const DecodedFilters&) = delete;
    DecodedFilters& operator=(const DecodedFilters&) = delete;
    ~DecodedFilters() { lzma_filters_free(filters.data(), nullptr); }
};

}  // namespace

bool XzContainerWalk::Block::fieldWhole() const {
    // A stream with no check has a check size of zero, so its empty field is whole once the data
    // ends.
    return dataEnded && static_cast<std::uint32_t>(field.size()) == lzma_check_size(static_cast<lzma_check>(checkId));
}

// The walk starts in streamHeader, so the first field wanted is the stream header.
XzContainerWalk::XzContainerWalk(std::optional<std::int64_t> watchedBlock)
    : watchedOffset(watchedBlock), wanted(LZMA_STREAM_HEADER_SIZE) {}

void XzContainerWalk::take(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    while (at < bytes.size() && state != State::lost) {
        const std::size_t left = bytes.size() - at;
        if (state == State::skipping) {
            // The skip may run past this span: with 100 to skip and 30 left, 30 are passed and 70
            // remain for later spans.
            const auto count = static_cast<std::size_t>(std::min<std::int64_t>(skip, static_cast<std::int64_t>(left)));
            at += count;
            position += static_cast<std::int64_t>(count);
            skip -= static_cast<std::int64_t>(count);
            if (skip > 0) continue;
            switch (afterSkip) {
                case Skip::chunkData: state = State::chunkControl; break;
                case Skip::blockData: blockDataEnded(position); break;
                case Skip::blockPadding:
                    startCollecting(State::blockCheck, lzma_check_size(static_cast<lzma_check>(checkId)));
                    break;
            }
            continue;
        }
        const bool collecting = state == State::streamHeader || state == State::blockHeader ||
                                state == State::chunkSizes || state == State::blockCheck ||
                                state == State::streamFooter;
        if (collecting) {
            // Only what is still missing is taken: a 12-byte header with 5 already pending takes 7
            // more.
            const std::size_t count = std::min(wanted - pending.size(), left);
            pending.insert(pending.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                           bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
            at += count;
            position += static_cast<std::int64_t>(count);
            if (pending.size() == wanted) collected();
            continue;
        }
        step(bytes[at]);
        ++at;
        ++position;
    }
}

void XzContainerWalk::startCollecting(State next, std::size_t bytes) {
    pending.clear();
    wanted = bytes;
    state = next;
    // A zero-length field, such as the check of a stream with none, completes at once.
    if (bytes == 0) collected();
}

// One byte of a part read a byte at a time; `position` is its offset.
void XzContainerWalk::step(std::uint8_t byte) {
    switch (state) {
        case State::blockOrIndex:
            if (byte == indexIndicator) {
                state = State::index;
                indexBytes = 1;
                indexCountRead = false;
                indexValuesLeft = 0;
                vliBytes = 0;
                vliValue = 0;
                indexTail = -1;
                return;
            }
            // The offset of the header's first byte, matched later against watchedOffset.
            blockStart = position;
            pending.assign(1, byte);
            // The size byte gives the whole header size, this byte included: 0x02 gives 12 bytes.
            wanted = lzma_block_header_size_decode(byte);
            state = State::blockHeader;
            return;
        case State::chunkControl:
            // Control bytes count toward the block's unpadded size, which fixes its padding.
            ++blockUnpadded;
            chunkControl = byte;
            if (byte == lzma2End) {
                // The end byte itself belongs to the block's data, so what follows starts one byte
                // further on.
                blockDataEnded(position + 1);
            } else if (byte == lzma2StoredResetting || byte == lzma2Stored) {
                startCollecting(State::chunkSizes, 2);
            } else if (byte >= lzma2Compressed) {
                startCollecting(State::chunkSizes, byte >= lzma2NewProperties ? 5 : 4);
            } else {
                state = State::lost;
            }
            return;
        case State::index: indexByte(byte); return;
        case State::streamPadding:
            // Zero bytes between streams are passed over; anything else must open a new stream.
            if (byte == 0) return;
            if (byte != streamMagicFirst) {
                state = State::lost;
                return;
            }
            // The magic's first byte is kept as the first of the new stream header's bytes.
            pending.assign(1, byte);
            wanted = LZMA_STREAM_HEADER_SIZE;
            state = State::streamHeader;
            return;
        default: state = State::lost; return;
    }
}

void XzContainerWalk::collected() {
    switch (state) {
        case State::streamHeader: {
            lzma_stream_flags flags{};
            if (lzma_stream_header_decode(&flags, pending.data()) != LZMA_OK) {
                state = State::lost;
                return;
            }
            // The check type belongs to the stream; it sizes every block's check field until the
            // next header.
            checkId = static_cast<int>(flags.check);
            state = State::blockOrIndex;
            return;
        }
        case State::blockHeader: blockHeaderRead(); return;
        case State::chunkSizes: chunkSizesRead(); return;
        case State::blockCheck:
            // Only the watched block's check field is kept.
            if (blockIsWatched && watchedValue) watchedValue->field = pending;
            state = State::blockOrIndex;
            return;
        case State::streamFooter: {
            lzma_stream_flags flags{};
            // A footer whose check type differs from its header's is taken as unfollowable.
            if (lzma_stream_footer_decode(&flags, pending.data()) != LZMA_OK ||
                static_cast<int>(flags.check) != checkId) {
                state = State::lost;
                return;
            }
            state = State::streamPadding;
            return;
        }
        default: state = State::lost; return;
    }
}

void XzContainerWalk::blockHeaderRead() {
    // Frees the filter options on every return path, the failed decode included.
    DecodedFilters chain;
    lzma_block block{};
    block.version = 1;
    block.check = static_cast<lzma_check>(checkId);
    // liblzma needs header_size and check type set before it decodes the header.
    block.header_size = static_cast<std::uint32_t>(wanted);
    block.filters = chain.filters.data();
    if (lzma_block_header_decode(&block, nullptr, pending.data()) != LZMA_OK) {
        state = State::lost;
        return;
    }
    const std::uint64_t memory = lzma_raw_decoder_memusage(chain.filters.data());
    // liblzma gives UINT64_MAX when it cannot count the chain, and that is kept as no figure.
    memoryValue = memory == std::numeric_limits<std::uint64_t>::max() ? std::nullopt : std::optional(memory);
    std::size_t filters = 0;
    while (filters < LZMA_FILTERS_MAX && chain.filters[filters].id != LZMA_VLI_UNKNOWN) ++filters;

    // A block is watched only if its header starts exactly at the watched offset.
    blockIsWatched = watchedOffset == blockStart;
    blockDataBytes = 0;
    blockUnpadded = block.header_size;
    // dataStart is the decoded byte count of the blocks before this one.
    if (blockIsWatched) watchedValue = Block{decoded, 0, false, checkId, 0, {}};
    // The bound keeps the uncompressed size within range once it is cast to int64.
    if (block.compressed_size != LZMA_VLI_UNKNOWN && block.uncompressed_size != LZMA_VLI_UNKNOWN &&
        block.uncompressed_size <= static_cast<lzma_vli>(std::numeric_limits<std::int64_t>::max() / 2)) {
        // Both sizes stand in the header, as multi-threaded xz writes them: the data is
        // passed over whole, and liblzma holds the block to them as it decodes.
        blockDataBytes = static_cast<std::int64_t>(block.uncompressed_size);
        blockUnpadded += static_cast<std::int64_t>(block.compressed_size);
        if (blockIsWatched) watchedValue->dataBytes = blockDataBytes;
        skip = static_cast<std::int64_t>(block.compressed_size);
        afterSkip = Skip::blockData;
        // A compressed size of zero leaves nothing to pass over and is taken as unfollowable.
        state = skip > 0 ? State::skipping : State::lost;
        return;
    }
    // The chain's last filter holds the data's framing; only LZMA2's is read here.
    if (filters == 0 || chain.filters[filters - 1].id != LZMA_FILTER_LZMA2) {
        state = State::lost;
        return;
    }
    state = State::chunkControl;
}

void XzContainerWalk::chunkSizesRead() {
    std::int64_t unpacked = 0;
    std::int64_t packed = 0;
    if (chunkControl < lzma2Compressed) {
        // The field holds the size minus one: bytes 0x00 0xFF give 256.
        unpacked = packed = bigEndian16(pending, 0) + 1;
    } else {
        // The control byte's low five bits are the top bits of the unpacked size: control 0x81
        // with 0x00 0x00 gives 65537.
        unpacked = (std::int64_t{chunkControl & 0x1F} << 16) + bigEndian16(pending, 0) + 1;
        packed = bigEndian16(pending, 2) + 1;
    }
    // The two, four or five size bytes count toward the unpadded size along with the packed data.
    blockUnpadded += static_cast<std::int64_t>(pending.size()) + packed;
    blockDataBytes += unpacked;
    if (blockIsWatched && watchedValue) watchedValue->dataBytes = blockDataBytes;
    skip = packed;
    afterSkip = Skip::chunkData;
    state = State::skipping;
}

void XzContainerWalk::blockDataEnded(std::int64_t next) {
    decoded += blockDataBytes;
    // Pads the header and compressed data to a multiple of four: an unpadded size of 13 takes 3
    // bytes.
    const std::int64_t padding = (4 - blockUnpadded % 4) % 4;
    if (blockIsWatched && watchedValue) {
        watchedValue->dataBytes = blockDataBytes;
        watchedValue->dataEnded = true;
        // The check field begins after the padding.
        watchedValue->fieldOffset = next + padding;
    }
    if (padding > 0) {
        skip = padding;
        afterSkip = Skip::blockPadding;
        state = State::skipping;
        return;
    }
    startCollecting(State::blockCheck, lzma_check_size(static_cast<lzma_check>(checkId)));
}

void XzContainerWalk::indexByte(std::uint8_t byte) {
    // The count began at one for the indicator byte, so the padding sum covers the whole index.
    ++indexBytes;
    if (indexTail > 0) {
        // Once the padding and CRC-32 have passed, the stream footer is collected.
        if (--indexTail == 0) startCollecting(State::streamFooter, LZMA_STREAM_HEADER_SIZE);
        return;
    }
    if (vliBytes == maxVliBytes) {
        state = State::lost;
        return;
    }
    vliValue |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * vliBytes);
    ++vliBytes;
    // A set high bit means the integer goes on in the next byte.
    if ((byte & 0x80) != 0) return;
    const std::uint64_t value = vliValue;
    vliBytes = 0;
    vliValue = 0;
    if (!indexCountRead) {
        // Doubling the record count must not overflow.
        if (value > std::numeric_limits<std::uint64_t>::max() / 2) {
            state = State::lost;
            return;
        }
        indexCountRead = true;
        indexValuesLeft = value * 2;  // each record: its unpadded and its uncompressed size
    } else {
        --indexValuesLeft;
    }
    // Padding up to a multiple of four, then four CRC-32 bytes: after 6 index bytes, 2 of padding
    // and 4 of CRC give 6.
    if (indexValuesLeft == 0) indexTail = (4 - indexBytes % 4) % 4 + 4;  // padding, then the CRC-32
}

}  // namespace marlowick
