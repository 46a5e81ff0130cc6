/*
 * Listens on two netlink uevent sockets, one bound to the kernel's announcement group and one to
 * udev's, and turns what arrives on them into the PartitionWatch wait. open() makes both sockets
 * and keeps the watch if either binds; awaitChange() polls them in short slices, drain() reads
 * every waiting datagram without blocking, and concerns() decides from each datagram's DEVPATH
 * field whether it names the watched disk. The watch owns both sockets and closes them when it is
 * destroyed.
 */
#include "Files/UeventPartitionWatch.hpp"

#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <vector>

namespace marlowick {
namespace {

// The netlink groups of the kernel's announcements and of udev's.
constexpr unsigned kernelGroup = 1;
constexpr unsigned udevGroup = 2;

// Returns a bound, non-blocking socket or -1. A failed buffer-size request is ignored, since the
// socket still works with the default size; the kernel may also cap the size it grants.
int listen(unsigned group) {
    const int socket = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    if (socket < 0) return -1;
    // A roomy buffer: a busy machine announces many devices while the caller looks.
    const int bufferBytes = 1 << 20;
    (void)::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    // nl_groups is a bitmask, so 1 and 2 each select exactly one group; nl_pid stays zero and the
    // kernel assigns the address.
    address.nl_groups = group;
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

}  // namespace

// One socket failing still yields a watch; its descriptor stays -1 and is skipped by poll and by
// the destructor.
std::unique_ptr<UeventPartitionWatch> UeventPartitionWatch::open(const std::string& wholeDiskBSDName) {
    const int kernel = listen(kernelGroup);
    const int udev = listen(udevGroup);
    if (kernel < 0 && udev < 0) return nullptr;
    return std::unique_ptr<UeventPartitionWatch>(new UeventPartitionWatch(wholeDiskBSDName, kernel, udev));
}

UeventPartitionWatch::~UeventPartitionWatch() {
    if (kernel >= 0) ::close(kernel);
    if (udev >= 0) ::close(udev);
}

// Fields are scanned one by one up to each NUL, and the last field may lack one. For disk sdb and
// DEVPATH=/devices/…/block/sdb/sdb1, the first pass sees sdb1, trims to …/block/sdb, and the
// second pass sees sdb and returns true. For …/block/sdc, neither pass matches.
bool UeventPartitionWatch::concerns(std::string_view announcement, std::string_view wholeDiskBSDName) {
    constexpr std::string_view key = "DEVPATH=";
    while (!announcement.empty()) {
        const std::size_t end = announcement.find('\0');
        const std::string_view field = announcement.substr(0, end);
        if (field.starts_with(key)) {
            std::string_view path = field.substr(key.size());
            // The disk itself (…/block/sdb) or one of its partitions (…/block/sdb/sdb1).
            for (int part = 0; part < 2 && !path.empty(); ++part) {
                const std::size_t slash = path.rfind('/');
                const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
                if (last == wholeDiskBSDName) return true;
                // A path with no slash has no parent to try.
                if (slash == std::string_view::npos) break;
                path = path.substr(0, slash);
            }
        }
        if (end == std::string_view::npos) break;
        announcement.remove_prefix(end + 1);
    }
    return false;
}

// Loops until recv reports no more data (EAGAIN) or another error, and returns whether any
// datagram matched. ENOBUFS means the receive queue overflowed, so the disk counts as heard and
// reading goes on.
bool UeventPartitionWatch::drain(int socket) const {
    bool heard = false;
    std::vector<char> buffer(8192);
    while (true) {
        const ssize_t got = ::recv(socket, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got < 0) {
            // Announcements were lost for want of room: any of them may have been the disk's.
            if (errno == ENOBUFS) {
                heard = true;
                continue;
            }
            return heard;
        }
        if (concerns(std::string_view(buffer.data(), static_cast<std::size_t>(got)), disk)) heard = true;
    }
}

PartitionWatch::Woke UeventPartitionWatch::awaitChange(std::chrono::steady_clock::time_point deadline,
                                                       const CancelCheck& isCancelled) {
    while (true) {
        if (isCancelled && isCancelled()) return Woke::cancelled;
        std::array<pollfd, 2> sockets{pollfd{kernel, POLLIN, 0}, pollfd{udev, POLLIN, 0}};
        // Rounded up, so a deadline 0.3 ms away still gives one 1 ms poll rather than ending
        // early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return Woke::timedOut;
        // Never blocked for longer than the cancel check may go unasked.
        long long slice = std::min<long long>(left.count(), 60'000);
        if (isCancelled) slice = std::min<long long>(slice, cancelLookInterval.count());
        const int ready = ::poll(sockets.data(), sockets.size(), static_cast<int>(slice));
        // An interrupted poll just loops; any other poll failure ends the wait as timed out.
        if (ready < 0 && errno != EINTR) return Woke::timedOut;
        bool heard = false;
        for (const pollfd& socket : sockets) {
            // Each ready socket is drained fully, even after the other has matched, so stale
            // announcements do not wake the next wait.
            if (socket.fd >= 0 && (socket.revents & POLLIN) != 0 && drain(socket.fd)) heard = true;
        }
        if (heard) return Woke::changed;
    }
}

}  // namespace marlowick
