#pragma once
// The application's window onto the volumes of one attached disk: the partitions of a whole
// disk with what the system knows of each, a request to mount one partition, and which
// device a folder is mounted from. Partitions and disks are named by kernel name (sdb,
// sdb1, nvme0n1p1, loop3p1). Implementations never throw; a mount blocks its caller for
// at most the implementation's time-out.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace marlowick {

struct PartitionVolumeInfo {
    std::string bsdName;                   // kernel name of the partition, e.g. sdb1
    std::optional<std::int64_t> offsetBytes;  // on its whole disk; absent when the system does not say
    std::int64_t sizeBytes = 0;
    std::optional<std::string> volumeKind;  // the file-system type the system reports: "exfat", "vfat", …
    std::optional<std::filesystem::path> mountPoint;  // absent when not mounted
    bool isWritable = false;
    bool operator==(const PartitionVolumeInfo&) const = default;
};

struct VolumeMountAttempt {
    struct Failed {
        std::string detail;
        bool operator==(const Failed&) const = default;
    };
    struct Mounted {
        bool operator==(const Mounted&) const = default;
    };
    using Case = std::variant<Failed, Mounted>;

    Case value;
    bool operator==(const VolumeMountAttempt&) const = default;
};

// Hears that what a probe says of one whole disk's partitions may have changed: the kernel
// listed or dropped one, udev made its node, udisks learnt of it. Made before the look it
// guards, so that a change between that look and the wait is heard too.
class PartitionWatch {
public:
    // Why a wait ended: something was heard, the deadline passed, or whoever waits no
    // longer wants the answer.
    enum class Woke { changed, timedOut, cancelled };
    // Asked from the waiting thread; answers true once the wait is no longer wanted.
    using CancelCheck = std::function<bool()>;
    // How often a waiting watch asks its cancel check: the check is a question, not a
    // wakeup, and a cancel must end the wait well before anyone notices the delay.
    static constexpr std::chrono::milliseconds cancelLookInterval{50};

    virtual ~PartitionWatch() = default;
    // Blocks until something was heard since the watch was made or last woke, until
    // `deadline`, or until `isCancelled` (when given) answers true, which it asks before
    // it blocks and at least every cancelLookInterval while it does.
    [[nodiscard]] virtual Woke awaitChange(std::chrono::steady_clock::time_point deadline,
                                           const CancelCheck& isCancelled) = 0;
};

class VolumeMountProbe {
public:
    virtual ~VolumeMountProbe() = default;
    // The partitions of a whole disk; empty or shorter when something cannot be read.
    [[nodiscard]] virtual std::vector<PartitionVolumeInfo> partitions(const std::string& wholeDiskBSDName) = 0;
    [[nodiscard]] virtual VolumeMountAttempt mount(const std::string& partitionBSDName) = 0;
    // The device node ("/dev/sdb1") of the file system that holds the folder; absent when
    // the folder cannot be examined.
    [[nodiscard]] virtual std::optional<std::string> deviceNode(const std::filesystem::path& mountedAt) = 0;
    // A watch on what partitions() says of the whole disk; none where the probe cannot
    // watch, and then its caller looks once.
    [[nodiscard]] virtual std::unique_ptr<PartitionWatch> watchPartitions(const std::string& wholeDiskBSDName) {
        (void)wholeDiskBSDName;
        return nullptr;
    }
};

void PrintTo(const PartitionVolumeInfo& info, std::ostream* os);
void PrintTo(const VolumeMountAttempt& attempt, std::ostream* os);

}  // namespace marlowick
