#pragma once
// Opens a file that a request names as the source of its bytes: an image to write over a
// drive or to copy onto one, a boot file. Only a regular file is such a source (a symbolic
// link to one is followed). Opening never waits: the file is opened with O_NONBLOCK, so a
// FIFO without a writer opens at once, and then the node actually opened (not one examined
// earlier) is judged with fstat. A FIFO, a device, a directory or a socket is refused before
// a byte is read, and so is a file of a file system the kernel makes up as it is read (proc,
// sysfs, debugfs and their kind): what such a read gives depends on the reader's
// capabilities, not only on the file's mode, so the helper, which opens with its caller's
// rights but reads as root, would read there what its caller may not. The open goes through
// the FileOpener given, so that the helper opens with its caller's rights, and every
// descriptor it gave is let go of through it (FileOpener::letGo), refusals included: the
// opener must outlive the file. Never throws.

#include <cstdint>
#include <string>
#include <variant>

#include "Block/DeviceNumber.hpp"
#include "Block/FileOpener.hpp"

namespace marlowick {

class SourceFile {
public:
    // kernelFile: a regular file by its mode, on a file system of the kernel's own.
    enum class Kind { directory, blockDevice, characterDevice, fifo, socket, kernelFile, other };

    // The open failed: the path is missing, not readable with the opener's rights, and so on.
    struct Unopenable {
        int errorNumber = 0;
        bool operator==(const Unopenable&) const = default;
    };
    // The path names something other than a regular file on a file system of storage.
    struct NotAFile {
        Kind kind = Kind::other;
        bool operator==(const NotAFile&) const = default;
    };
    using Refusal = std::variant<Unopenable, NotAFile>;

    // An open regular file, its descriptor in blocking mode and positioned at the first byte.
    [[nodiscard]] static std::variant<SourceFile, Refusal> open(const std::string& path, const FileOpener& opener);
    // With this process's own rights (FileOpener::ownRights).
    [[nodiscard]] static std::variant<SourceFile, Refusal> open(const std::string& path);

    SourceFile(SourceFile&& other) noexcept;
    SourceFile& operator=(SourceFile&&) = delete;
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;
    ~SourceFile();

    [[nodiscard]] int descriptor() const { return fd; }
    // The file's size when it was opened.
    [[nodiscard]] std::int64_t sizeBytes() const { return size; }
    // The device number of the file system holding the file opened (its st_dev).
    [[nodiscard]] DeviceNumber fileSystemDevice() const { return device; }

private:
    SourceFile(const FileOpener& openedBy, int descriptor, std::int64_t bytes, DeviceNumber fileSystem)
        : opener(&openedBy), fd(descriptor), size(bytes), device(fileSystem) {}
    const FileOpener* opener;
    int fd;
    std::int64_t size;
    DeviceNumber device;
};

// "a directory", "a block device", "a character device", "a FIFO", "a socket",
// "a kernel interface file, like those in /proc and /sys", "a special file"
[[nodiscard]] std::string describe(SourceFile::Kind kind);

}  // namespace marlowick
