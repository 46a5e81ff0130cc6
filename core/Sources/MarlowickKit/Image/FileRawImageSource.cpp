/*
 * Opens the image file once, in the constructor, and hands that one shared file to every stream,
 * so the size, the device and all reads come from the same open. The source keeps either the open
 * file or a refusal text, and open() returns either a new stream or that text. Streams read with
 * pread at explicit offsets: readSome moves the stream's own count and readAt leaves it alone, so
 * streams sharing one descriptor never move each other.
 */
#include "Image/FileRawImageSource.hpp"

#include <unistd.h>

#include <cerrno>

#include "Text/ErrnoText.hpp"

namespace marlowick {
namespace {

// The name a user recognises: "/srv/isos/disk.img/" shows as "disk.img".
std::string lastPathComponent(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // The loop above has already trimmed trailing slashes, but it keeps a lone "/".
    const auto slash = path.rfind('/');
    // A bare "disk.img" has no slash and comes back whole, and "/" stays "/".
    if (slash == std::string::npos || path.size() == 1) return path;
    // For "/srv/isos/disk.img" the last slash is at index 9, which leaves "disk.img".
    return path.substr(slash + 1);
}

// An open file with the opener it lets go through, which must outlive it: a stream may hold
// the file after its source is gone.
struct FileWithItsOpener {
    std::shared_ptr<const FileOpener> opener;
    SourceFile file;
};

}  // namespace

FileRawImageSource::FileRawImageSource(std::string path, std::shared_ptr<const FileOpener> opener)
    : pathValue(std::move(path)) {
    // The text is built before the open, but it is used only when `file` stays empty.
    refusal = "could not open " + lastPathComponent(pathValue) + " for reading";
    // A null opener falls back to this process's own rights.
    auto opened = SourceFile::open(pathValue, opener ? *opener : FileOpener::ownRights());
    if (auto* openedFile = std::get_if<SourceFile>(&opened)) {
        auto held = std::make_shared<const FileWithItsOpener>(FileWithItsOpener{opener, std::move(*openedFile)});
        // The aliasing constructor points at the SourceFile but owns the whole pair, so the opener
        // lives as long as any stream holds the file.
        file = std::shared_ptr<const SourceFile>(held, &held->file);
    } else if (const auto* other = std::get_if<SourceFile::NotAFile>(&std::get<SourceFile::Refusal>(opened))) {
        refusal += ": it is " + describe(other->kind) + ", not an image file";
    }
}

std::optional<std::int64_t> FileRawImageSource::sizeBytes() const {
    if (!file) return std::nullopt;
    return file->sizeBytes();
}

std::optional<DeviceNumber> FileRawImageSource::fileSystemDevice() const {
    if (!file) return std::nullopt;
    return file->fileSystemDevice();
}

RawImageOpenResult FileRawImageSource::open() const {
    if (!file) return RawImageOpenResult::failed(refusal);
    // Every stream shares the same open file, so each one begins again at byte 0.
    return RawImageOpenResult::opened(std::make_unique<FileRawImageStream>(file));
}

FileRawImageStream::~FileRawImageStream() { close(); }

// This drops only this stream's hold; the descriptor closes when the last holder lets go.
void FileRawImageStream::close() { file.reset(); }

RawImageReadResult FileRawImageStream::readSome(std::span<std::uint8_t> destination) {
    if (destination.empty()) return RawImageReadResult::bytes(0);
    const RawImageReadResult result = readAt(destination, bytesRead);
    // The count moves only by the bytes that arrived; an end or a failure leaves it unchanged.
    if (const auto* bytes = std::get_if<RawImageReadResult::Bytes>(&result.value)) bytesRead += bytes->count;
    return result;
}

std::optional<ByteProgress> FileRawImageStream::progress() const {
    if (!sizeValue) return std::nullopt;
    return ByteProgress::of(bytesRead, sizeValue);
}

RawImageReadResult FileRawImageStream::readAt(std::span<std::uint8_t> into, std::int64_t offset) {
    // After close(), `file` is null, so this also gives endOfStream.
    if (!file || offset < 0) return RawImageReadResult::endOfStream();
    if (into.empty()) return RawImageReadResult::bytes(0);
    ssize_t got = 0;
    do {
        got = ::pread(file->descriptor(), into.data(), into.size(), static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    if (got < 0) return RawImageReadResult::failed("read failed: " + currentErrnoText());
    // A read of zero bytes means the offset is at or past the file's end.
    if (got == 0) return RawImageReadResult::endOfStream();
    return RawImageReadResult::bytes(static_cast<std::int64_t>(got));
}

}  // namespace marlowick
