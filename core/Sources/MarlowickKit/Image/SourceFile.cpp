/*
 * Opens a path through a FileOpener and returns either a SourceFile that owns the descriptor or a
 * Refusal saying why not. open runs its checks in order on the one descriptor: fstat for the
 * node's type, then fstatfs for the kind of file system. Each refusal after a successful open
 * gives the descriptor back through the opener before returning. Only once every check passes is
 * O_NONBLOCK cleared and the descriptor, size and st_dev handed to the private constructor.
 * unopenable turns a failed open into a Refusal, and describe gives the text for each Kind.
 */
#include "Image/SourceFile.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <optional>

namespace marlowick {
namespace {

// The file systems whose files the kernel makes up as they are read, by the magic number
// statfs reports. Older kernel headers lack some of them.
constexpr std::uint32_t configfsMagic = 0x62656570;
constexpr std::uint32_t fusectlMagic = 0x65735543;
constexpr std::uint32_t kernelFileSystems[]{
    PROC_SUPER_MAGIC,     SYSFS_MAGIC,          DEBUGFS_MAGIC,        TRACEFS_MAGIC,
    SECURITYFS_MAGIC,     configfsMagic,        BPF_FS_MAGIC,         CGROUP_SUPER_MAGIC,
    CGROUP2_SUPER_MAGIC,  PSTOREFS_MAGIC,       EFIVARFS_MAGIC,       DEVPTS_SUPER_MAGIC,
    SELINUX_MAGIC,        SMACK_MAGIC,          AAFS_MAGIC,           BINFMTFS_MAGIC,
    fusectlMagic,         NSFS_MAGIC,           RDTGROUP_SUPER_MAGIC, USBDEVICE_SUPER_MAGIC,
    OPENPROM_SUPER_MAGIC, XENFS_SUPER_MAGIC,    ANON_INODE_FS_MAGIC,  BINDERFS_SUPER_MAGIC,
};

// None when the file system cannot be told.
std::optional<bool> onKernelFileSystem(int descriptor) {
    struct statfs fileSystem {};
    if (::fstatfs(descriptor, &fileSystem) != 0) return std::nullopt;
    // The type of f_type differs between architectures, so both it and the table are compared as
    // 32-bit unsigned values.
    const auto type = static_cast<std::uint32_t>(fileSystem.f_type);
    return std::ranges::find(kernelFileSystems, type) != std::end(kernelFileSystems);
}

SourceFile::Kind kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return SourceFile::Kind::directory;
    if (S_ISBLK(mode)) return SourceFile::Kind::blockDevice;
    if (S_ISCHR(mode)) return SourceFile::Kind::characterDevice;
    if (S_ISFIFO(mode)) return SourceFile::Kind::fifo;
    if (S_ISSOCK(mode)) return SourceFile::Kind::socket;
    return SourceFile::Kind::other;
}

// open(2) answers ENXIO for a socket, which it cannot open at all; looked at without
// opening it (O_PATH), such a node is refused for what it is.
SourceFile::Refusal unopenable(const std::string& path, const FileOpener& opener, int error) {
    // Only ENXIO gets a second look; every other errno is passed on unchanged as Unopenable.
    if (error == ENXIO) {
        // O_PATH opens the node without reading it, so fstat can name a socket that a read-only
        // open refused.
        const int node = opener.open(path, O_PATH | O_CLOEXEC);
        if (node >= 0) {
            struct stat attributes {};
            const bool examined = ::fstat(node, &attributes) == 0;
            opener.letGo(node);
            // A regular file answering ENXIO, or a node fstat could not examine, keeps the first
            // open's error.
            if (examined && !S_ISREG(attributes.st_mode)) return SourceFile::NotAFile{kindOf(attributes.st_mode)};
        }
    }
    return SourceFile::Unopenable{error};
}

}  // namespace

std::variant<SourceFile, SourceFile::Refusal> SourceFile::open(const std::string& path, const FileOpener& opener) {
    // O_NOCTTY keeps a terminal named here from becoming the process's controlling terminal.
    const int descriptor = opener.open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    // errno is read at once, before another call can overwrite it.
    if (descriptor < 0) return unopenable(path, opener, errno);
    struct stat attributes {};
    if (::fstat(descriptor, &attributes) != 0) {
        // Saved before letGo, which may change errno.
        const int error = errno;
        opener.letGo(descriptor);
        return Unopenable{error};
    }
    if (!S_ISREG(attributes.st_mode)) {
        opener.letGo(descriptor);
        return NotAFile{kindOf(attributes.st_mode)};
    }
    const std::optional<bool> kernelFile = onKernelFileSystem(descriptor);
    // A file system that cannot be told is refused, not assumed to be storage.
    if (!kernelFile || *kernelFile) {
        // Only when fstatfs failed does this errno matter; it is saved before letGo can change it.
        const int error = errno;
        opener.letGo(descriptor);
        if (!kernelFile) return Unopenable{error};
        return NotAFile{Kind::kernelFile};
    }
    const int flags = ::fcntl(descriptor, F_GETFL);
    // Cleared only after every check, so reads on the returned descriptor block. If F_GETFL fails,
    // the flags are left as they are.
    if (flags >= 0) (void)::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    // st_size is taken once here; sizeBytes does not follow the file if it grows later.
    return SourceFile(opener, descriptor, static_cast<std::int64_t>(attributes.st_size), DeviceNumber::of(attributes.st_dev));
}

std::variant<SourceFile, SourceFile::Refusal> SourceFile::open(const std::string& path) {
    return open(path, FileOpener::ownRights());
}

SourceFile::SourceFile(SourceFile&& other) noexcept
    : opener(other.opener), fd(other.fd), size(other.size), device(other.device) {
    // The moved-from object holds -1, so its destructor gives nothing back. The opener pointer is
    // shared, not owned.
    other.fd = -1;
}

SourceFile::~SourceFile() {
    if (fd >= 0) opener->letGo(fd);
}

// Kind::other, and any value not listed, falls through to the general text.
std::string describe(SourceFile::Kind kind) {
    switch (kind) {
        case SourceFile::Kind::directory: return "a directory";
        case SourceFile::Kind::blockDevice: return "a block device";
        case SourceFile::Kind::characterDevice: return "a character device";
        case SourceFile::Kind::fifo: return "a FIFO";
        case SourceFile::Kind::socket: return "a socket";
        case SourceFile::Kind::kernelFile: return "a kernel interface file, like those in /proc and /sys";
        case SourceFile::Kind::other: break;
    }
    return "a special file";
}

}  // namespace marlowick
