#pragma once
// An .xz file's container, walked as its bytes pass through a decoder, front to back,
// without decoding any data: stream headers, each block's header, the LZMA2 chunks of its
// data (only their headers, which give their sizes), its padding and check field, indexes,
// footers and the padding between streams. From the blocks' own bytes alone, never from an
// index, it tells where one block (the one whose header lies at `watched` in the file)
// lies in the decoded image, where its check field lies and what it holds; and of the block
// whose header it read last, the memory liblzma says decoding it takes. Bytes it can't
// follow end the walk: it then tells nothing more, and never guesses.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace marlowick {

class XzContainerWalk {
public:
    struct Block {
        std::int64_t dataStart = 0;  // in the decoded image
        std::int64_t dataBytes = 0;  // so far: all of them once its data has ended
        bool dataEnded = false;
        int checkId = 0;               // of its stream: LZMA_CHECK_*
        std::int64_t fieldOffset = 0;  // of its check field in the file, once its data has ended
        std::vector<std::uint8_t> field;  // as much of the check field as has passed
        bool operator==(const Block&) const = default;

        [[nodiscard]] bool fieldWhole() const;
    };

    explicit XzContainerWalk(std::optional<std::int64_t> watchedBlock = std::nullopt);

    // The file's next bytes, from its first.
    void take(std::span<const std::uint8_t> bytes);

    // The watched block, once its header has passed.
    [[nodiscard]] const std::optional<Block>& watched() const { return watchedValue; }
    // What decoding the block whose header passed last takes, as liblzma counts it.
    [[nodiscard]] std::optional<std::uint64_t> memoryNeeded() const { return memoryValue; }
    [[nodiscard]] bool isLost() const { return state == State::lost; }

private:
    enum class State {
        streamHeader,
        blockOrIndex,
        blockHeader,
        chunkControl,
        chunkSizes,
        skipping,  // `skip` more bytes, then `afterSkip`
        blockCheck,
        index,
        streamFooter,
        streamPadding,
        lost,
    };
    enum class Skip { chunkData, blockData, blockPadding };

    void step(std::uint8_t byte);
    void collected();
    void startCollecting(State next, std::size_t bytes);
    void blockHeaderRead();
    void blockDataEnded(std::int64_t next);
    void chunkSizesRead();
    void indexByte(std::uint8_t byte);

    std::optional<std::int64_t> watchedOffset;
    std::optional<Block> watchedValue;
    std::optional<std::uint64_t> memoryValue;

    State state = State::streamHeader;
    std::int64_t position = 0;  // of the next byte in the file
    std::vector<std::uint8_t> pending;  // the bytes of a field being collected
    std::size_t wanted = 0;
    std::int64_t skip = 0;
    Skip afterSkip = Skip::chunkData;

    int checkId = 0;                  // of the stream being walked
    std::int64_t decoded = 0;         // the decoded bytes of the blocks walked so far
    std::int64_t blockStart = 0;      // of the block being walked, in the file
    std::int64_t blockDataBytes = 0;  // its decoded bytes so far
    std::int64_t blockUnpadded = 0;   // its header and compressed data so far
    bool blockIsWatched = false;
    std::uint8_t chunkControl = 0;  // of the chunk whose sizes are being read

    // The index being passed: its count of records, then two sizes per record, each a
    // variable-length integer, then padding to four bytes and a CRC-32.
    std::int64_t indexBytes = 0;
    std::uint64_t indexValuesLeft = 0;
    bool indexCountRead = false;
    int vliBytes = 0;
    std::uint64_t vliValue = 0;
    std::int64_t indexTail = -1;  // bytes left of its padding and CRC-32, once known
};

}  // namespace marlowick
