/*
 * Copies one image file into a folder on a mounted volume, so that a file under the image's name
 * appears only once it is complete and, when asked, verified. The request is checked first: size,
 * name length in UTF-16 units, and whether the name can be stored. Then the source is opened and
 * its measured size must equal the declared one, stale partial files are cleared, and the file
 * system's size limit and free space are checked. Bytes go into a hidden PartialCopyFile chunk by
 * chunk, are flushed and size-checked, optionally re-read past the page cache and compared by
 * SHA-256, and are only then renamed, without replacing anything, to the final name. Resources
 * releases the partial file and the folder descriptor on every early return.
 */
#include "Files/MountedImageCopier.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "Bytes/Sha256.hpp"
#include "Text/ErrnoText.hpp"
#include "Files/MountedFileSystemType.hpp"
#include "Files/PartialCopyFile.hpp"
#include "Files/VolumePath.hpp"
#include "Image/SourceFile.hpp"
#include "Text/UnicodeText.hpp"

namespace marlowick {
namespace {

using Result = MountedImageCopyResult;

// A name may hold at most 255 UTF-16 code units, so a name of 256 units is rejected as NameTooLong
// before anything is opened.
constexpr std::int64_t maxNameUnits = 255;

// Writes until all count bytes are in, retrying on EINTR and resuming after short writes. It
// returns count, or the negated errno, so callers recognise a failure by a negative value.
std::int64_t writeFully(int fd, const std::uint8_t* buffer, std::int64_t count) {
    std::int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, buffer + done, static_cast<std::size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -errno;
        }
        done += n;
    }
    return done;
}

// Drops the file's cached pages, so the next read of them comes from the medium (through
// the file system) and not from the copy of our own buffer the kernel kept.
void dropCachedPages(int fd) { (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED); }

// Errors from fsync on the folder are ignored, since it runs only after the rename has already put
// the copy in place.
void syncFolder(int folderFd) { (void)::fsync(folderFd); }

// Everything one copy holds open, released on every way out: the partial file (removed
// unless it got its final name) before the folder it lies in.
struct Resources {
    std::optional<SourceFile> source;
    int folder = -1;
    std::optional<PartialCopyFile> partial;

    // The partial file is dropped before the folder descriptor is closed; see the comment above.
    ~Resources() {
        partial.reset();
        if (folder >= 0) ::close(folder);
    }
};

// NotAFile becomes SourceNotAFile, carrying a description of its kind. Any other refusal is taken
// as Unopenable and reported as SourceUnreadable with that errno's text.
MountedImageCopyResult sourceRefused(const SourceFile::Refusal& refusal) {
    if (const auto* other = std::get_if<SourceFile::NotAFile>(&refusal)) {
        return {MountedImageCopyResult::SourceNotAFile{describe(other->kind)}};
    }
    return {MountedImageCopyResult::SourceUnreadable{
        MountedImageCopier::errnoDetail(std::get<SourceFile::Unopenable>(refusal).errorNumber)}};
}

struct ReadBack {
    struct Digest {
        std::string hex;
    };
    struct Failed {
        std::string reason;
    };
    struct Cancelled {};
    std::variant<Digest, Failed, Cancelled> value;
};

// Renames without ever replacing: renameat2(RENAME_NOREPLACE). File systems that do not
// offer it answer EINVAL, ENOSYS or EOPNOTSUPP (FUSE does); for them the name is checked
// with an lstat and then renamed plainly. That leaves a window in which another writer could
// take the name, which is accepted there: the partial file is ours and the folder is the
// user's own drive.
std::optional<Result> renameExclusive(int folder, const std::string& from, const std::string& to) {
    int error = 0;
    if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return std::nullopt;
    error = errno;
    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
        struct stat existing {};
        // When lstat finds the name taken, the copy stops with AlreadyExists, and the partial file
        // keeps its hidden name until it is removed.
        if (::fstatat(folder, to.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) return Result{Result::AlreadyExists{}};
        if (::renameat(folder, from.c_str(), folder, to.c_str()) == 0) return std::nullopt;
        error = errno;
    }
    // EEXIST from either rename means the name was taken. Here EINVAL can only come from the plain
    // renameat, because the first EINVAL led to the fallback. That EINVAL, ENAMETOOLONG and EILSEQ
    // count as the file system refusing the name; any other errno is a rename I/O failure.
    if (error == EEXIST) return Result{Result::AlreadyExists{}};
    if (error == EINVAL || error == ENAMETOOLONG || error == EILSEQ) return Result{Result::NameNotStorable{}};
    return Result{Result::IoFailed{"rename", "write", MountedImageCopier::errnoDetail(error), error}};
}

}  // namespace

// A chunk size below 1 is raised to 1, so the copy loops always advance. copy tests both probes
// for emptiness, so clearing either one skips its check.
MountedImageCopier::MountedImageCopier(int chunk)
    : chunkBytes(std::max(chunk, 1)), spaceProbe(statfsSpace), fileSizeLimitProbe(mountFileSizeLimit) {}

std::string MountedImageCopier::errnoDetail(int errorNumber) { return errnoText(errorNumber); }

// Unlike writeFully, this stops at end of file and returns fewer than count bytes. Callers compare
// the result with the length they asked for to detect a source or copy that ended early.
std::int64_t MountedImageCopier::readFully(int fd, std::uint8_t* buffer, std::int64_t count) {
    std::int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd, buffer + done, static_cast<std::size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -errno;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

// Opens the source only to learn whether it could be copied; the opened file is not kept.
std::optional<MountedImageCopyResult> MountedImageCopier::sourceRefusal(const std::string& sourcePath) {
    const auto opened = SourceFile::open(sourcePath);
    if (const auto* refusal = std::get_if<SourceFile::Refusal>(&opened)) return sourceRefused(*refusal);
    return std::nullopt;
}

// Free space is f_bavail (the blocks available to unprivileged users) times the fragment size. For
// example, 1000 blocks of 4096 bytes give 4096000 free bytes.
std::optional<VolumeSpace> MountedImageCopier::statfsSpace(const std::string& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
    const auto unit = static_cast<std::int64_t>(info.f_frsize);
    return VolumeSpace{static_cast<std::int64_t>(info.f_bavail) * unit, static_cast<std::int64_t>(info.f_blocks) * unit};
}

// Only a FAT file system yields a limit. Any other type, or a type that cannot be found, means no
// limit is checked.
std::optional<std::int64_t> MountedImageCopier::mountFileSizeLimit(const std::string& path) {
    const std::optional<std::string> type = MountedFileSystemType::of(path);
    if (type && MountedFileSystemType::isFat(*type)) return fatFileSizeLimit;
    return std::nullopt;
}

MountedImageCopyResult MountedImageCopier::copy(const std::string& sourcePath, const std::string& name,
                                                std::int64_t sizeBytes, const std::filesystem::path& into,
                                                bool verifyContentHash, const ProgressHandler& progress,
                                                const ProgressHandler& verifyProgress,
                                                const CancelCheck& isCancelled) const {
    // The checks run in this order, so a request that is wrong in several ways reports the first
    // problem: negative size, then empty name, then too long, then not storable.
    if (sizeBytes < 0) return {Result::Rejected{ExfatWriteError{ExfatWriteError::NegativeSize{sizeBytes}}}};
    if (name.empty()) return {Result::Rejected{ExfatWriteError{ExfatWriteError::EmptyName{}}}};
    if (const std::int64_t units = utf16Length(name); units > maxNameUnits) {
        return {Result::Rejected{ExfatWriteError{ExfatWriteError::NameTooLong{units}}}};
    }
    if (!VolumePath::isStorable(name)) return {Result::NameNotStorable{}};

    // held is declared before the first resource is opened, so every return below releases
    // whatever has been opened so far.
    Resources held;
    // Opened without waiting, and only a regular file: a FIFO must not hang the copy.
    auto opened = SourceFile::open(sourcePath);
    if (const auto* refusal = std::get_if<SourceFile::Refusal>(&opened)) return sourceRefused(*refusal);
    held.source.emplace(std::move(std::get<SourceFile>(opened)));
    // The declared size must be the file's: a caller that could not measure it declares 0,
    // and copying 0 bytes of a whole image would be reported as a finished copy.
    const std::int64_t sourceBytes = held.source->sizeBytes();
    if (sourceBytes < sizeBytes) return {Result::SourceTooShort{sizeBytes, sourceBytes}};
    // A caller that declared 0 for a 4294967296-byte file gets SourceSizeMismatch{0, 4294967296}
    // rather than an empty copy.
    if (sourceBytes > sizeBytes) return {Result::SourceSizeMismatch{sizeBytes, sourceBytes}};

    const std::string folderPath = into.string();
    // Partial files of copies that were killed go first: they hold space this copy may need.
    PartialCopyFile::removeStale(into);
    // The limit check comes before the space check, so a 5 GiB image on a FAT volume with room to
    // spare reports TooLargeForFilesystem. A limit or space the probe cannot give skips that
    // check.
    if (fileSizeLimitProbe) {
        if (const std::optional<std::int64_t> limit = fileSizeLimitProbe(folderPath); limit && *limit < sizeBytes) {
            return {Result::TooLargeForFilesystem{sizeBytes, *limit}};
        }
    }
    if (spaceProbe) {
        if (const std::optional<VolumeSpace> space = spaceProbe(folderPath); space && space->free < sizeBytes) {
            return {Result::NotEnoughSpace{sizeBytes, space->free}};
        }
    }

    // Every later step (the name check, the partial file, the hash re-open and the rename) works
    // relative to this descriptor. O_NOFOLLOW refuses a folder path whose last component is a
    // symlink.
    held.folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (held.folder < 0) {
        const int error = errno;
        return {Result::IoFailed{"create", "write", errnoDetail(error), error}};
    }
    // Anything at all under that name, a dangling link included, keeps its name.
    struct stat existing {};
    if (::fstatat(held.folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) return {Result::AlreadyExists{}};

    // On failure, create gives back the errno as an int.
    auto created = PartialCopyFile::create(held.folder);
    if (const int* error = std::get_if<int>(&created)) {
        return {Result::IoFailed{"create", "write", errnoDetail(*error), *error}};
    }
    held.partial.emplace(std::move(std::get<PartialCopyFile>(created)));
    PartialCopyFile& partial = *held.partial;
    // The full path of the partial file is used only for the beforeVerify hook.
    const std::string partialPath = (into / partial.name()).string();

    std::optional<Sha256::Hasher> hasher;
    if (verifyContentHash) hasher.emplace();
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(chunkBytes), 0);
    std::int64_t done = 0;
    // Cancellation is checked before each chunk. Returning from here lets held remove the partial
    // file.
    while (done < sizeBytes) {
        if (isCancelled && isCancelled()) return {Result::Cancelled{}};
        // The last chunk is the remainder: 10 bytes in chunks of 4 are read as 4, 4 and 2.
        const std::int64_t length = std::min<std::int64_t>(sizeBytes - done, chunkBytes);
        const std::int64_t got = readFully(held.source->descriptor(), buffer.data(), length);
        if (got < 0) return {Result::SourceUnreadable{errnoDetail(static_cast<int>(-got))}};
        // A short read means the source shrank after its size was measured. actual is then the
        // number of bytes read so far.
        if (got < length) return {Result::SourceTooShort{sizeBytes, done + got}};
        if (const std::int64_t written = writeFully(partial.writer(), buffer.data(), length); written < 0) {
            const int error = static_cast<int>(-written);
            if (error == ENOSPC) {
                // The space is measured with the partial file gone, so bytesFree shows what the
                // volume holds without this copy.
                partial.remove();  // measure the space with our partial file gone
                const std::optional<VolumeSpace> space = spaceProbe ? spaceProbe(folderPath) : std::nullopt;
                return {Result::NotEnoughSpace{sizeBytes, space ? space->free : -1}};
            }
            return {Result::IoFailed{"write", "write", errnoDetail(error), error}};
        }
        // The hash is taken over the bytes that were written, for comparison with the re-read
        // bytes below.
        if (hasher) hasher->update(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(length)));
        done += length;
        if (progress) progress(ByteProgress{done, sizeBytes});
    }

    // The data is forced to the medium before its size and content are checked; a failure here is
    // reported at the flush stage.
    if (::fsync(partial.writer()) != 0) {
        const int error = errno;
        return {Result::IoFailed{"flush", "write", errnoDetail(error), error}};
    }
    dropCachedPages(partial.writer());
    if (const int error = partial.closeWriter(); error != 0) {
        return {Result::IoFailed{"flush", "write", errnoDetail(error), error}};
    }

    struct stat flushed {};
    // The size is read by name through the folder after the writer is closed, so it shows what the
    // file system holds for that entry.
    if (::fstatat(held.folder, partial.name().c_str(), &flushed, AT_SYMLINK_NOFOLLOW) != 0) {
        return {Result::VerificationFailed{"the flushed copy could not be examined: " + errnoDetail(errno)}};
    }
    if (flushed.st_size != sizeBytes) {
        return {Result::VerificationFailed{"the copy is " + std::to_string(flushed.st_size) + " bytes, expected " +
                                           std::to_string(sizeBytes)}};
    }
    // beforeVerify runs on the flushed partial file before any re-read, whether or not a hash is
    // checked.
    if (beforeVerify) beforeVerify(partialPath);

    // Without verification, the copy goes straight from the size check to the rename.
    if (hasher) {
        const std::string written = hasher->finalHex();
        const int readFd = ::openat(held.folder, partial.name().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (readFd < 0) return {Result::VerificationFailed{"the copy could not be re-opened: " + errnoDetail(errno)}};
        // Nothing of the file may come from memory: what we wrote and anything read since.
        dropCachedPages(readFd);
        Sha256::Hasher readHasher;
        std::int64_t readDone = 0;
        std::optional<Result> stop;
        // stop records the first failure or a cancellation, and the loop ends at once.
        while (readDone < sizeBytes && !stop) {
            if (isCancelled && isCancelled()) {
                stop = Result{Result::Cancelled{}};
                break;
            }
            const std::int64_t length = std::min<std::int64_t>(sizeBytes - readDone, chunkBytes);
            const std::int64_t got = readFully(readFd, buffer.data(), length);
            if (got < 0) {
                stop = Result{Result::VerificationFailed{"the copy could not be re-read: " +
                                                         errnoDetail(static_cast<int>(-got))}};
            } else if (got < length) {
                stop = Result{Result::VerificationFailed{"the copy re-read short at byte " + std::to_string(readDone + got)}};
            } else {
                readHasher.update(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(length)));
                readDone += length;
                if (verifyProgress) verifyProgress(ByteProgress{readDone, sizeBytes});
            }
        }
        // Leave no pages of the verified copy behind either.
        dropCachedPages(readFd);
        ::close(readFd);
        // stop is returned only after the read descriptor has been closed and its pages dropped.
        if (stop) return *stop;
        const std::string readBack = readHasher.finalHex();
        // A mismatch leaves the partial file unrenamed, and held removes it.
        if (readBack != written) {
            return {Result::VerificationFailed{"SHA-256 mismatch — wrote " + written + ", read back " + readBack}};
        }
    }

    // nullopt means the rename succeeded. On any refusal, the partial file still holds its hidden
    // name and held removes it.
    if (std::optional<Result> refused = renameExclusive(held.folder, partial.name(), name)) return *refused;
    // keep stops held from removing the file, which now carries the image's name.
    partial.keep();
    syncFolder(held.folder);

    // The space after the copy goes into the report; -1 stands for a probe that gave nothing.
    const std::optional<VolumeSpace> after = spaceProbe ? spaceProbe(folderPath) : std::nullopt;
    return {Result::Copied{sizeBytes, after ? after->free : -1, after ? after->total : -1}};
}

}  // namespace marlowick
