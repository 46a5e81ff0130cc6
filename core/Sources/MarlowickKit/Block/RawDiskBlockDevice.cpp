/*
 * Opens a disk or image file for sector I/O and moves whole sectors through it in chunks. open
 * validates the geometry, opens exclusively for writing when the path is a block device, retrying
 * while busy, and turns on direct I/O when the alignment allows. Each read or write is checked,
 * split by BlockChunkPlan, and each chunk goes through transferLoop, staged in an aligned buffer
 * when the caller's memory won't do. Every system call goes through the shared RawDiskSystemCalls,
 * and a closed device answers read, write and flush with a Closed error.
 */
#include "Block/RawDiskBlockDevice.hpp"

#include <fcntl.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "Block/BlockChunkPlan.hpp"
#include "Block/BlockRequestChecks.hpp"
#include "Text/ErrnoText.hpp"

namespace marlowick {
namespace {

// A failure that no system call reported, such as a short transfer or a failed allocation, keeps
// errorNumber 0, which the user text words as a drive that may be failing.
BlockError failure(const std::string& operation, std::string detail, int errorNumber = 0) {
    return BlockError{BlockError::DeviceFailure{operation, std::move(detail), errorNumber}};
}

// Answers of fsync that mean "this descriptor cannot be synced", not "the data was lost".
bool syncIsUnsupported(int errorNumber) {
    // flush reports these as BlockFlushNotHonoured rather than as a DeviceFailure, since they say
    // the descriptor cannot be synced, not that data was lost.
    return errorNumber == EINVAL || errorNumber == ENOTSUP || errorNumber == EOPNOTSUPP || errorNumber == EROFS;
}

}  // namespace

RawDiskBlockDevice::OpenResult RawDiskBlockDevice::open(const std::string& path, int sectorSize,
                                                        std::int64_t sectorCount, int maxChunkSectors,
                                                        BlockAccessMode access,
                                                        std::shared_ptr<RawDiskSystemCalls> calls,
                                                        const std::function<bool()>& isCancelled) {
    const auto refuse = [&path](const std::string& reason, int errorNumber = 0) {
        return failure("open", "open " + path + ": " + reason, errorNumber);
    };
    // These checks run before any system call, so a bad geometry never opens the device: a count
    // below 1 is InvalidSectorCount, the others a DeviceFailure for open with errno 0.
    if (sectorCount < 1) return BlockError{BlockError::InvalidSectorCount{sectorCount}};
    if (sectorSize < 1) return refuse("sector size " + std::to_string(sectorSize) + " is below 1");
    if (maxChunkSectors < 1 || maxChunkSectors > maxChunkSectorsLimit) {
        return refuse("chunk limit " + std::to_string(maxChunkSectors) + " is outside 1 to " +
                      std::to_string(maxChunkSectorsLimit));
    }
    // Guards sectorCount * sectorSize against int64 overflow: with 512-byte sectors the largest
    // count accepted is INT64_MAX / 512, about 1.8e16 sectors.
    if (sectorCount > std::numeric_limits<std::int64_t>::max() / sectorSize) {
        return refuse(std::to_string(sectorCount) + " sectors of " + std::to_string(sectorSize) +
                      " bytes do not fit in a 64-bit byte size");
    }
    // A null pointer is allowed; the device then uses a default-constructed RawDiskSystemCalls of
    // its own.
    if (!calls) calls = std::make_shared<RawDiskSystemCalls>();

    const bool readOnly = access == BlockAccessMode::readOnly;
    struct ::stat status {};
    // A failed stat just counts as not a block device, so no O_EXCL is asked, and a missing path
    // is left for the open below to report with its errno.
    const bool isBlockDevice = calls->stat(path, status) == 0 && S_ISBLK(status.st_mode);
    int flags = (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC;
    // O_EXCL on a block device: the kernel refuses the open while a file system is
    // mounted on the disk or one of its partitions, or another exclusive writer holds it.
    if (!readOnly && isBlockDevice) flags |= O_EXCL;
    // A holder of the disk that is letting go refuses the exclusive open for a moment after
    // the disk's volumes were unmounted here: a copy of a mount in another mount namespace
    // lives until the last process in that namespace ends, and a program's exclusive open
    // (a stopped operation's helper) until that program has exited. A stop asked for during
    // that wait is heard between two attempts, not once the wait is over.
    int fd = -1;
    for (int attempt = 1;; ++attempt) {
        fd = calls->open(path, flags);
        // Only an exclusive open refused with EBUSY is retried, at most busyOpenAttempts times
        // with busyOpenPause between tries; success, any other errno or a non-exclusive open stops
        // at once, and on the last attempt the EBUSY stands.
        if (fd >= 0 || errno != EBUSY || (flags & O_EXCL) == 0 || attempt == busyOpenAttempts) break;
        // Cancellation is asked only after a busy refusal, so a cancelled run still makes the
        // first attempt.
        if (isCancelled && isCancelled()) {
            errno = EBUSY;  // the refusal that stands, whatever the query left in errno
            break;
        }
        calls->pause(busyOpenPause);
    }
    if (fd < 0) {
        const int errorNumber = errno;
        return refuse(errnoText(errorNumber), errorNumber);
    }

    // O_DIRECT: a page-cache hit would verify our own buffer, not the medium. It needs
    // whole logical blocks, so a sector size that is not a multiple of them stays buffered.
    const int alignment = calls->directIoAlignment(fd, isBlockDevice);
    // Direct I/O needs a positive alignment that AlignedBuffer's alignment covers and that divides
    // the sector size: alignment 4096 with 512-byte sectors stays buffered. A failed
    // enableDirectIo also leaves the device buffered rather than failing the open.
    const bool directIo = alignment > 0 && static_cast<std::size_t>(alignment) <= AlignedBuffer::alignment &&
                          sectorSize % alignment == 0 && calls->enableDirectIo(fd) == 0;
    return std::unique_ptr<RawDiskBlockDevice>(new RawDiskBlockDevice(
        std::move(calls), path, fd, sectorSize, sectorCount, maxChunkSectors, readOnly, directIo));
}

RawDiskBlockDevice::RawDiskBlockDevice(std::shared_ptr<RawDiskSystemCalls> systemCalls, std::string path, int descriptor,
                                       int sectorSize, std::int64_t sectorCount, int maxChunkSectors, bool isReadOnly,
                                       bool isDirect)
    : calls(std::move(systemCalls)),
      label(std::move(path)),
      fd(descriptor),
      sectorSizeValue(sectorSize),
      sectorCountValue(sectorCount),
      maxChunk(maxChunkSectors),
      readOnly(isReadOnly),
      directIo(isDirect) {}

RawDiskBlockDevice::~RawDiskBlockDevice() { close(); }

// Describes the node actually held, by fstat of the descriptor rather than by path: major and
// minor from st_rdev, the logical sector size and the byte size. Any failure, a closed device or a
// node that is not a block device gives a reason string instead.
RawDiskBlockDevice::OpenedNodeResult RawDiskBlockDevice::openedNode() const {
    if (closed) return std::string("the device is closed");
    struct ::stat status {};
    if (calls->fstat(fd, status) != 0) {
        const std::string reason = currentErrnoText();
        return "fstat on " + label + ": " + reason;
    }
    if (!S_ISBLK(status.st_mode)) return label + " is not a block device";
    int logicalSectorSize = 0;
    std::uint64_t byteSize = 0;
    if (calls->blockDeviceSize(fd, logicalSectorSize, byteSize) != 0) {
        const std::string reason = currentErrnoText();
        return "size query on " + label + ": " + reason;
    }
    // The size arrives unsigned; one above INT64_MAX is refused rather than turned negative by the
    // cast.
    if (byteSize > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return label + " reports " + std::to_string(byteSize) + " bytes, beyond a 64-bit byte size";
    }
    return OpenedNode{major(status.st_rdev), minor(status.st_rdev), logicalSectorSize,
                      static_cast<std::int64_t>(byteSize)};
}

BlockReadResult RawDiskBlockDevice::readSectors(std::int64_t startSector, std::int64_t sectorCount) {
    if (auto error = BlockRequestChecks::read(closed, startSector, sectorCount, sectorCountValue)) {
        return *error;
    }
    const std::int64_t totalBytes = sectorCount * sectorSizeValue;
    std::vector<std::uint8_t> data;
    try {
        // A request too large to allocate becomes a read DeviceFailure with errno 0 instead of an
        // exception.
        data.resize(static_cast<std::size_t>(totalBytes));
    } catch (const std::bad_alloc&) {
        return failure("read", "lba " + std::to_string(startSector) + ": cannot allocate " +
                                   std::to_string(totalBytes) + " bytes");
    }
    BlockReadIntoResult read = readSectorsInto(startSector, data);
    if (auto* error = std::get_if<BlockError>(&read)) return std::move(*error);
    return BlockReadSuccess{std::move(data)};
}

BlockReadIntoResult RawDiskBlockDevice::readSectorsInto(std::int64_t startSector, std::span<std::uint8_t> into) {
    if (closed) return BlockError{BlockError::Closed{"read"}};
    const auto length = static_cast<std::int64_t>(into.size());
    // Checked before the range: 1000 bytes with 512-byte sectors gives MisalignedLength(1000,
    // 512).
    if (length % sectorSizeValue != 0) return BlockError{BlockError::MisalignedLength{length, sectorSizeValue}};
    const std::int64_t sectorCount = length / sectorSizeValue;
    if (auto error = BlockRequestChecks::read(closed, startSector, sectorCount, sectorCountValue)) {
        return *error;
    }
    for (const auto& chunk : BlockChunkPlan::chunk(startSector, sectorCount, maxChunk)) {
        // Each chunk lands at its own offset in the caller's span: with 512-byte sectors, a chunk
        // starting 128 sectors in is read to byte 65536.
        std::uint8_t* position = into.data() + (chunk.startSector - startSector) * sectorSizeValue;
        if (auto problem = readChunk(position, chunk.startSector, chunk.sectorCount)) {
            return failure("read", std::move(problem->detail), problem->errorNumber);
        }
    }
    return BlockReadIntoSuccess{sectorCount};
}

BlockWriteResult RawDiskBlockDevice::writeSectors(std::int64_t startSector, const std::vector<std::uint8_t>& data) {
    return writeSectorsFrom(startSector, data);
}

BlockWriteResult RawDiskBlockDevice::writeSectorsFrom(std::int64_t startSector, std::span<const std::uint8_t> data) {
    if (closed) return BlockError{BlockError::Closed{"write"}};
    // Read-only is refused before the range and length checks, so such a write fails this way even
    // when misaligned or out of bounds.
    if (readOnly) return failure("write", "device opened read-only");
    if (auto error = BlockRequestChecks::write(closed, data.size(), sectorSizeValue, startSector, sectorCountValue)) {
        return *error;
    }
    const std::int64_t sectorCount = static_cast<std::int64_t>(data.size()) / sectorSizeValue;
    for (const auto& chunk : BlockChunkPlan::chunk(startSector, sectorCount, maxChunk)) {
        const std::uint8_t* position = data.data() + (chunk.startSector - startSector) * sectorSizeValue;
        // The first failing chunk ends the write; earlier chunks are already on the device, and
        // the error does not say how many.
        if (auto problem = writeChunk(position, chunk.startSector, chunk.sectorCount)) {
            return failure("write", std::move(problem->detail), problem->errorNumber);
        }
    }
    return BlockWriteSuccess{sectorCount};
}

std::optional<RawDiskBlockDevice::ChunkProblem> RawDiskBlockDevice::readChunk(std::uint8_t* into,
                                                                              std::int64_t chunkStart,
                                                                              std::int64_t chunkSectors) {
    const auto chunkBytes = static_cast<std::size_t>(chunkSectors * sectorSizeValue);
    std::uint8_t* buffer = into;
    // With direct I/O an unaligned destination is read through the staging buffer, and copied out
    // only once the whole chunk has succeeded.
    if (directIo && !AlignedBuffer::isAligned(into) && (buffer = stagingBuffer(chunkBytes)) == nullptr) {
        return ChunkProblem{"lba " + std::to_string(chunkStart) + ": cannot allocate " + std::to_string(chunkBytes) +
                            " aligned bytes"};
    }
    std::optional<ChunkProblem> problem = transferLoop(chunkStart, chunkSectors, ": short read, got ",
                                                       [&](std::size_t done, std::size_t length, off_t offset) {
                                                           return calls->pread(fd, buffer + done, length, offset);
                                                       });
    if (!problem && buffer != into) std::memcpy(into, buffer, chunkBytes);
    return problem;
}

std::optional<RawDiskBlockDevice::ChunkProblem> RawDiskBlockDevice::writeChunk(const std::uint8_t* from,
                                                                               std::int64_t chunkStart,
                                                                               std::int64_t chunkSectors) {
    const auto chunkBytes = static_cast<std::size_t>(chunkSectors * sectorSizeValue);
    const std::uint8_t* source = from;
    if (directIo && !AlignedBuffer::isAligned(from)) {
        std::uint8_t* aligned = stagingBuffer(chunkBytes);
        if (aligned == nullptr) {
            return ChunkProblem{"lba " + std::to_string(chunkStart) + ": cannot allocate " +
                                std::to_string(chunkBytes) + " aligned bytes"};
        }
        std::memcpy(aligned, from, chunkBytes);
        source = aligned;
    }
    return transferLoop(chunkStart, chunkSectors, ": short write, wrote ",
                        [&](std::size_t done, std::size_t length, off_t offset) {
                            return calls->pwrite(fd, source + done, length, offset);
                        });
}

template <class Call>
std::optional<RawDiskBlockDevice::ChunkProblem> RawDiskBlockDevice::transferLoop(std::int64_t chunkStart,
                                                                                 std::int64_t chunkSectors,
                                                                                 const char* shortTransfer, Call call) {
    const std::int64_t chunkBytes = chunkSectors * sectorSizeValue;
    const off_t chunkOffset = chunkStart * sectorSizeValue;
    std::int64_t done = 0;
    // Loops until the whole chunk has moved: a partial return advances pointer and offset by the
    // bytes moved; a negative return ends with its errno, and zero is a short transfer reported as
    // done/total, such as "got 4096/65536 bytes".
    while (done < chunkBytes) {
        // Interrupted calls are not retried: any failure ends the transfer.
        const ssize_t moved =
            call(static_cast<std::size_t>(done), static_cast<std::size_t>(chunkBytes - done), chunkOffset + done);
        if (moved < 0) {
            const int errorNumber = errno;
            return ChunkProblem{"lba " + std::to_string(chunkStart) + ": " + errnoText(errorNumber), errorNumber};
        }
        if (moved == 0) {
            return ChunkProblem{"lba " + std::to_string(chunkStart) + " count " + std::to_string(chunkSectors) +
                                shortTransfer + std::to_string(done) + "/" + std::to_string(chunkBytes) + " bytes"};
        }
        done += moved;
    }
    return std::nullopt;
}

std::uint8_t* RawDiskBlockDevice::stagingBuffer(std::size_t bytes) {
    // The staging buffer only grows and is kept for later chunks; a failed allocation leaves it
    // empty and returns null, so the next call tries again.
    if (!staging || staging->bytes().size() < bytes) staging = AlignedBuffer::allocate(bytes);
    return staging ? staging->bytes().data() : nullptr;
}

BlockFlushResult RawDiskBlockDevice::flush() {
    if (closed) return BlockError{BlockError::Closed{"flush"}};
    // An fsync this descriptor cannot do is reported as not honoured with its reason; any other
    // failure is a flush DeviceFailure carrying the errno.
    if (calls->fsync(fd) != 0) {
        const int errorNumber = errno;
        std::string detail = "fsync on " + label + ": " + errnoText(errorNumber);
        if (syncIsUnsupported(errorNumber)) return BlockFlushNotHonoured{std::move(detail)};
        return failure("flush", std::move(detail), errorNumber);
    }
    // Without direct I/O the synced pages stay cached; drop them so a read-back
    // after this flush reaches the medium.
    if (!directIo && calls->dropCachedPages(fd) != 0) {
        const std::string reason = currentErrnoText();
        return BlockFlushNotHonoured{"posix_fadvise(DONTNEED) on " + label + ": " + reason};
    }
    return BlockFlushSuccess{};
}

// The flag makes a second close, such as the destructor's, do nothing. The sync and close results
// are dropped, so a caller that must know the data reached the medium calls flush first.
void RawDiskBlockDevice::close() {
    if (closed) return;
    closed = true;
    (void)calls->fsync(fd);
    (void)calls->close(fd);
}

}  // namespace marlowick
