#pragma once
// Reading whole image streams in the image tests.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Image/RawImageSource.hpp"

namespace marlowick::test {

// What a stream gave before it ended or failed.
struct StreamContents {
    std::vector<std::uint8_t> bytes;
    std::string failure;  // empty when the stream reached endOfStream
    RawImageFault fault = RawImageFault::reading;  // what the failure blames
    std::optional<std::int64_t> memoryNeeded = std::nullopt;  // with `needsMoreMemory`
};

// Reads the stream to its end in requests of `chunkSize` bytes placed at a moving offset
// inside a larger buffer, so that a stream writing outside its range would be noticed.
StreamContents readToEnd(RawImageStream& stream, std::int64_t chunkSize);
// Opens the source and reads it to its end; an open failure lands in `failure`.
StreamContents readToEnd(const RawImageSource& source, std::int64_t chunkSize);

// A copy of `from` at `to` with each of `count` bytes from `offset` on changed (XOR with a
// nonzero byte of noise, the same noise at every call), as a download garbled there;
// `offset` counted from the end when negative.
void writeGarbledCopy(const std::filesystem::path& from, const std::filesystem::path& to, std::int64_t offset,
                      std::size_t count);

// A picked image as a download may leave it, made in `folder` from 2 MiB of noise by the
// system's gzip and xz: "whole.img.gz" and "whole.img.xz" as the tools wrote them, and
// copies with 64 KiB garbled right after the compressed file's own header ("start.img.gz",
// "start.img.xz": its first bytes don't decode) or 1 MiB in ("later.img.gz",
// "later.img.xz": its first 44 KiB still do). Fails the test when a tool does.
void writeImagesDamagedAtTheirStart(const std::filesystem::path& folder);

// A disc image at `iso` that boots as a disk on BIOS machines alone (a hybrid MBR and an El
// Torito entry for BIOS, no UEFI loader), as xorriso makes one, of a folder of its own made
// beside it. Fails the test when xorriso does.
void writeBiosOnlyIso(const std::filesystem::path& iso);

// A copy of the .xz file `from` at `to`, cut right before the index of its last stream: all
// of its blocks whole, each with its check, and that index and the stream footer gone, as a
// download that stopped just short of its end leaves it. `from` ends with a stream, no
// padding; throws std::invalid_argument when its end is no stream footer.
void writeXzCutBeforeItsIndex(const std::filesystem::path& from, const std::filesystem::path& to);

// A source that hands out at most `perRead` bytes on every read of the wrapped source's streams;
// their reads at an offset are the wrapped streams' own.
class TricklingSource final : public RawImageSource {
public:
    TricklingSource(std::shared_ptr<const RawImageSource> inner, std::int64_t perRead)
        : wrapped(std::move(inner)), perReadBytes(perRead) {}
    [[nodiscard]] std::optional<std::int64_t> sizeBytes() const override { return wrapped->sizeBytes(); }
    [[nodiscard]] RawImageOpenResult open() const override;

private:
    std::shared_ptr<const RawImageSource> wrapped;
    std::int64_t perReadBytes;
};

}  // namespace marlowick::test
