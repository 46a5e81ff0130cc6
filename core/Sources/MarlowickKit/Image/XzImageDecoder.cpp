// xz through liblzma. Concatenated streams and the zero padding between them are decoded
// as one image, as the xz tool does; every stream's integrity check is verified by the
// library, which tells a check that fails as data that doesn't decode: the last block's
// check is taken here too, over that block's own bytes, the block the file's indexes name,
// so that an image all of whose data decoded, but whose last block doesn't match its check,
// is told as a checksum mismatch (whether its check field or a byte of its data stored as it
// is was flipped, as for a gzip member). The memory a file is refused for is liblzma's own
// figure for its block, read from the block's header as it passes. Files made of
// several blocks whose sizes are recorded (as multi-threaded xz writes them) are decoded by
// one thread per core; any other file decodes on the caller's thread alone, as the
// library's threaded decoder falls back to that by itself. Without a fail-fast flag the
// threaded decoder, too, hands out every byte it decoded before it tells a failure.

#include <lzma.h>

#include <algorithm>
#include <thread>

#include "Image/ImageDecoder.hpp"

namespace marlowick {
namespace {

using Status = ImageDecodeStep::Status;

constexpr auto memoryLimitBytes = static_cast<std::uint64_t>(xzMemoryLimitBytes);
constexpr std::uint64_t mebibyte = 1ULL << 20;

class XzImageDecoder final : public ImageDecoder {
public:
    explicit XzImageDecoder(std::optional<XzBlockCheck> lastBlockCheck) : lastCheck(lastBlockCheck) {
        lzma_mt options{};
        options.flags = LZMA_CONCATENATED;
        options.threads = std::max(1U, std::thread::hardware_concurrency());
        // Past this the library decodes with fewer threads, down to one; past the stop
        // limit it refuses, as the single-threaded decoder did.
        options.memlimit_threading = memoryLimitBytes;
        options.memlimit_stop = memoryLimitBytes;
        ready = lzma_stream_decoder_mt(&lzma, &options) == LZMA_OK;
    }
    XzImageDecoder(const XzImageDecoder&) = delete;
    XzImageDecoder& operator=(const XzImageDecoder&) = delete;
    ~XzImageDecoder() override { lzma_end(&lzma); }
    [[nodiscard]] bool isReady() const { return ready; }

    ImageDecodeStep decode(std::span<const std::uint8_t> input, bool inputEnded,
                           std::span<std::uint8_t> output) override {
        lzma.next_in = input.data();
        lzma.avail_in = input.size();
        lzma.next_out = output.data();
        lzma.avail_out = output.size();
        // With concatenated streams only LZMA_FINISH tells the library that no stream follows.
        const lzma_ret result = lzma_code(&lzma, inputEnded ? LZMA_FINISH : LZMA_RUN);
        ImageDecodeStep step;
        step.consumed = input.size() - lzma.avail_in;
        step.produced = output.size() - lzma.avail_out;
        lastCheck.takeFileBytes(input.first(step.consumed));
        lastCheck.takeDecodedBytes(output.first(step.produced));
        switch (result) {
            case LZMA_OK:
                if (step.consumed == 0 && step.produced == 0) step.status = Status::needsInput;
                break;
            case LZMA_STREAM_END:
                step.status = Status::end;
                break;
            case LZMA_BUF_ERROR:  // no progress possible without more input
                step.status = Status::needsInput;
                break;
            case LZMA_MEM_ERROR:
                step.status = Status::failed;
                step.failure = ImageDecodeTexts::outOfMemory;
                step.outOfMemory = true;
                break;
            case LZMA_MEMLIMIT_ERROR: {
                // The library refuses a block whose filters need more than the limit. Its own
                // count of what they need is taken from the block's header, which it has
                // consumed by now; the threaded decoder's lzma_memusage() counts what it
                // holds, not what it refused.
                step.status = Status::failed;
                step.outOfMemory = true;
                step.overMemoryLimit = true;
                const std::string allowed = std::to_string(memoryLimitBytes / mebibyte) + " MiB allowed";
                const std::optional<std::uint64_t> needed = lastCheck.memoryNeeded();
                if (needed && *needed > memoryLimitBytes) {
                    step.memoryNeeded = static_cast<std::int64_t>(*needed);
                    step.failure = "the compressed image needs " +
                                   std::to_string((*needed + mebibyte - 1) / mebibyte) +
                                   " MiB of memory to decode, more than the " + allowed;
                } else {
                    step.failure = "the compressed image needs more memory to decode than the " + allowed;
                }
                break;
            }
            case LZMA_DATA_ERROR:
                step.status = Status::failed;
                if (const std::optional<std::string> mismatch = lastCheck.mismatch()) {
                    step.failure = "the compressed image is corrupt (its last .xz block has " + *mismatch + ")";
                    step.checksumMismatch = true;
                } else {
                    step.failure = ImageDecodeTexts::undecodable(ImageCompression::xz);
                }
                break;
            default:
                step.status = Status::failed;
                step.failure = ImageDecodeTexts::undecodable(ImageCompression::xz);
                break;
        }
        return step;
    }

private:
    lzma_stream lzma = LZMA_STREAM_INIT;
    bool ready = false;
    XzBlockCheckTaker lastCheck;
};

}  // namespace

std::unique_ptr<ImageDecoder> makeXzImageDecoder(std::optional<XzBlockCheck> lastBlockCheck) {
    auto decoder = std::make_unique<XzImageDecoder>(std::move(lastBlockCheck));
    if (!decoder->isReady()) return nullptr;
    return decoder;
}

}  // namespace marlowick
