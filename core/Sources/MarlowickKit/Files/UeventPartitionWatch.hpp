#pragma once
// A partition watch on the kernel's device announcements (netlink uevents): the kernel's
// own, sent once a partition is in sysfs and its node in devtmpfs, and udev's, sent once
// udev has made the node and its links. Wakes on an announcement whose device path is the
// whole disk or one of its partitions; any other is read and let go. A cancel is heard
// within cancelLookInterval. Never throws.

#include <memory>
#include <string>

#include "Files/VolumeMountProbe.hpp"

namespace marlowick {

class UeventPartitionWatch final : public PartitionWatch {
public:
    // None when the system lets this process hear neither the kernel nor udev.
    [[nodiscard]] static std::unique_ptr<UeventPartitionWatch> open(const std::string& wholeDiskBSDName);
    ~UeventPartitionWatch() override;
    UeventPartitionWatch(const UeventPartitionWatch&) = delete;
    UeventPartitionWatch& operator=(const UeventPartitionWatch&) = delete;

    [[nodiscard]] Woke awaitChange(std::chrono::steady_clock::time_point deadline,
                                   const CancelCheck& isCancelled) override;

    // Whether an announcement (NUL-separated fields, kernel's or udev's) names a device at or
    // under the whole disk: a DEVPATH whose last or next-to-last part is the disk's name.
    [[nodiscard]] static bool concerns(std::string_view announcement, std::string_view wholeDiskBSDName);

private:
    UeventPartitionWatch(std::string wholeDisk, int kernelSocket, int udevSocket)
        : disk(std::move(wholeDisk)), kernel(kernelSocket), udev(udevSocket) {}
    // Reads what is waiting on the socket; whether any of it concerns the disk.
    [[nodiscard]] bool drain(int socket) const;

    std::string disk;
    int kernel = -1;
    int udev = -1;
};

}  // namespace marlowick
