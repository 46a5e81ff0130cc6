#pragma once
// An image file on local storage. Only a regular file is an image: a block device, FIFO,
// directory or other special file is refused, and has no size, so that a device node is
// never copied as an endless image and a directory never as an empty one. The file is
// opened once, when the source is made, through the opener given (this process's rights
// when none is), and never waits (SourceFile): its size, the device it lies on and every
// stream come from that one open, so all of them are of the same file, whatever takes its
// name later.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Block/FileOpener.hpp"
#include "Image/RawImageSource.hpp"
#include "Image/SourceFile.hpp"

namespace marlowick {

class FileRawImageSource final : public RawImageSource {
public:
    // Opens the file now (symbolic links followed) and keeps it open while the source or a
    // stream of it lives.
    explicit FileRawImageSource(std::string path, std::shared_ptr<const FileOpener> opener = nullptr);

    [[nodiscard]] const std::string& path() const { return pathValue; }
    // Absent when the path could not be opened or is not a regular file.
    [[nodiscard]] std::optional<std::int64_t> sizeBytes() const override;
    [[nodiscard]] std::optional<DeviceNumber> fileSystemDevice() const override;
    // A stream from the file's first byte, over the descriptor of the file opened. When
    // that open failed: "could not open <name> for reading" (name = the last path
    // component), for a special file with why, e.g. ": it is a directory, not an image file".
    [[nodiscard]] RawImageOpenResult open() const override;

private:
    std::string pathValue;
    std::shared_ptr<const SourceFile> file;  // none when the open failed
    std::string refusal;                     // why, when it did
};

class FileRawImageStream final : public RawImageStream {
public:
    // Reads an opened file from its first byte with positional reads, so that streams over
    // one file do not move each other. The file stays open while a stream or its source
    // holds it: closing a stream only lets go of it, and whichever lets go last closes the
    // descriptor. A stream closed on one thread while another thread's read of it has not
    // returned (a stalled network mount) so never waits for that read: the close, which a
    // FUSE file system answers, comes from the reader once the read is over.
    explicit FileRawImageStream(std::shared_ptr<const SourceFile> openedFile)
        : file(std::move(openedFile)), sizeValue(file ? std::optional<std::int64_t>(file->sizeBytes()) : std::nullopt) {}
    FileRawImageStream(const FileRawImageStream&) = delete;
    FileRawImageStream& operator=(const FileRawImageStream&) = delete;
    ~FileRawImageStream() override;

    void close() override;
    // The bytes read so far of the file's size; none when the size is unknown.
    [[nodiscard]] std::optional<ByteProgress> progress() const override;
    [[nodiscard]] std::optional<std::int64_t> expectedBytes() const override { return sizeValue; }
    // The stream's own position stays; endOfStream at or past the file's end, and after close.
    [[nodiscard]] RawImageReadResult readAt(std::span<std::uint8_t> into, std::int64_t offset) override;

protected:
    // A read error gives "read failed: errno 5 (Input/output error)".
    [[nodiscard]] RawImageReadResult readSome(std::span<std::uint8_t> destination) override;

private:
    std::shared_ptr<const SourceFile> file;
    std::optional<std::int64_t> sizeValue;
    std::int64_t bytesRead = 0;
};

}  // namespace marlowick
