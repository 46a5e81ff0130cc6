#include "Block/UnmountSystemCalls.hpp"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace marlowick {
namespace {

// A descriptor closed when it goes out of scope.
class HeldFolder {
public:
    explicit HeldFolder(int descriptor) : fd(descriptor) {}
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    ~HeldFolder() {
        if (fd >= 0) ::close(fd);
    }
    [[nodiscard]] int descriptor() const { return fd; }
    // Holds `next` instead.
    void replace(int next) {
        if (fd >= 0) ::close(fd);
        fd = next;
    }

private:
    int fd;
};

// The names of an absolute path's folders; none for a relative path or one that names "."
// or "..", which the mount table never writes.
std::optional<std::vector<std::string>> folderNames(const std::string& path) {
    if (!path.starts_with('/')) return std::nullopt;
    std::vector<std::string> names;
    std::size_t start = 1;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string name = path.substr(start, end - start);
        if (name == "." || name == "..") return std::nullopt;
        if (!name.empty()) names.push_back(name);
        start = end + 1;
    }
    return names;
}

// The folder `name` in `parent`, reached without following a symbolic link: a descriptor
// that only names it (O_PATH), or −1 with errno (ELOOP for a link, ENOTDIR for a file).
int openFolder(int parent, const std::string& name, struct stat& status) {
    const int descriptor = ::openat(parent, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return -1;
    int error = 0;
    if (::fstat(descriptor, &status) != 0) {
        error = errno;
    } else if (S_ISLNK(status.st_mode)) {
        error = ELOOP;
    } else if (!S_ISDIR(status.st_mode)) {
        error = ENOTDIR;
    }
    if (error == 0) return descriptor;
    ::close(descriptor);
    errno = error;
    return -1;
}

}  // namespace

int UnmountSystemCalls::unmount(const MountEntry& mount) {
    const std::optional<std::vector<std::string>> names = folderNames(mount.mountPoint);
    if (!names) {
        errno = EINVAL;
        return -1;
    }
    struct stat status {};
    HeldFolder parent(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (parent.descriptor() < 0) return -1;
    if (names->empty()) {
        if (::fstat(parent.descriptor(), &status) != 0) return -1;
    }
    for (std::size_t index = 0; index + 1 < names->size(); ++index) {
        parent.replace(openFolder(parent.descriptor(), (*names)[index], status));
        if (parent.descriptor() < 0) return -1;
    }
    if (!names->empty()) {
        const int target = openFolder(parent.descriptor(), names->back(), status);
        if (target < 0) return -1;
        // Closed before the unmount: a descriptor on the mount would keep it busy.
        ::close(target);
    }
    if (::major(status.st_dev) != mount.major || ::minor(status.st_dev) != mount.minor) {
        errno = ESTALE;
        return -1;
    }
    if (names->empty()) return ::umount2("/", UMOUNT_NOFOLLOW);
    // Through the folder held open, which no rename can move from under the call; its last
    // name is a mount point, which no rename or unlink in this namespace can take away either.
    const std::string heldPath = "/proc/self/fd/" + std::to_string(parent.descriptor()) + "/" + names->back();
    return ::umount2(heldPath.c_str(), UMOUNT_NOFOLLOW);
}

void UnmountSystemCalls::sync() { ::sync(); }

void UnmountSystemCalls::pause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace marlowick
