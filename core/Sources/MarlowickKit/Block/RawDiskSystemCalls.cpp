/*
 * Makes the real calls behind the seam. Each wrapper passes its arguments straight to the POSIX or
 * Linux call, so a failure keeps the −1-with-errno form the device reads right after the call.
 */
#include "Block/RawDiskSystemCalls.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace marlowick {

int RawDiskSystemCalls::open(const std::string& path, int flags) { return ::open(path.c_str(), flags); }

int RawDiskSystemCalls::stat(const std::string& path, struct ::stat& status) { return ::stat(path.c_str(), &status); }

ssize_t RawDiskSystemCalls::pread(int fd, void* buffer, std::size_t length, off_t offset) {
    return ::pread(fd, buffer, length, offset);
}

ssize_t RawDiskSystemCalls::pwrite(int fd, const void* buffer, std::size_t length, off_t offset) {
    return ::pwrite(fd, buffer, length, offset);
}

int RawDiskSystemCalls::fstat(int fd, struct ::stat& status) { return ::fstat(fd, &status); }

int RawDiskSystemCalls::fsync(int fd) { return ::fsync(fd); }

int RawDiskSystemCalls::close(int fd) { return ::close(fd); }

// For a block device the logical block size is the alignment, and a failed BLKSSZGET reads as 0.
int RawDiskSystemCalls::directIoAlignment(int fd, bool isBlockDevice) {
    if (isBlockDevice) {
        int logicalBlockSize = 0;
        return ::ioctl(fd, BLKSSZGET, &logicalBlockSize) == 0 ? logicalBlockSize : 0;
    }
    struct ::statx status {};
    // When the kernel or file system cannot report direct-I/O alignment, STATX_DIOALIGN is missing
    // from stx_mask, and that also reads as 0.
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &status) != 0 || (status.stx_mask & STATX_DIOALIGN) == 0) {
        return 0;
    }
    return static_cast<int>(status.stx_dio_offset_align);
}

int RawDiskSystemCalls::enableDirectIo(int fd) {
    // The current status flags are read first, so adding O_DIRECT keeps the other flags F_SETFL
    // can change.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return -1;
    return ::fcntl(fd, F_SETFL, flags | O_DIRECT);
}

int RawDiskSystemCalls::blockDeviceSize(int fd, int& logicalBlockSize, std::uint64_t& byteSize) {
    // A failed BLKSSZGET stops before the size query, leaving byteSize as the caller passed it.
    if (::ioctl(fd, BLKSSZGET, &logicalBlockSize) != 0) return -1;
    return ::ioctl(fd, BLKGETSIZE64, &byteSize);
}

// Offset 0 with length 0 covers the whole file, to its end.
int RawDiskSystemCalls::dropCachedPages(int fd) {
    // posix_fadvise returns the error number instead of setting errno.
    const int error = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    if (error == 0) return 0;
    // Copying the returned number into errno keeps the seam's −1-with-errno convention.
    errno = error;
    return -1;
}

void RawDiskSystemCalls::pause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace marlowick
