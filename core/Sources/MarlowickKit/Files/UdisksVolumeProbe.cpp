/*
 * Answers the volume probe's questions through udisks over the system D-Bus, using sd-bus. Each
 * public call opens its own bus connection and turns a /dev node into a udisks block object with
 * Manager.ResolveDevice. It then reads properties from that object or calls its methods. The RAII
 * wrappers free buses, messages and errors on every return path. partitions describes a disk for
 * the resolver, mount mounts a single partition, ejectDrive unmounts everything before ejecting,
 * and the watch wakes on udisks signals. deviceNode reads the mount table rather than the bus.
 */
#include "Files/UdisksVolumeProbe.hpp"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "Text/ErrnoText.hpp"
#include "Files/MountedFileSystemType.hpp"
#include "Text/PlatformWording.hpp"

namespace marlowick {
namespace {

constexpr const char* service = "org.freedesktop.UDisks2";
constexpr const char* managerPath = "/org/freedesktop/UDisks2/Manager";
constexpr const char* managerInterface = "org.freedesktop.UDisks2.Manager";
constexpr const char* blockInterface = "org.freedesktop.UDisks2.Block";
constexpr const char* partitionInterface = "org.freedesktop.UDisks2.Partition";
constexpr const char* tableInterface = "org.freedesktop.UDisks2.PartitionTable";
constexpr const char* filesystemInterface = "org.freedesktop.UDisks2.Filesystem";
constexpr const char* driveInterface = "org.freedesktop.UDisks2.Drive";
// Look-ups are quick; only the mount waits for the caller's time-out.
constexpr std::uint64_t lookupTimeoutMicroseconds = 25'000'000;

struct BusCloser {
    // Flushes any queued outgoing messages before the connection is closed and released.
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// A D-Bus error kept for its name and message; freed on every way out.
struct BusError {
    // Starts out empty, so freeing it is fine even when no call ever filled it.
    sd_bus_error error = SD_BUS_ERROR_NULL;
    BusError() = default;
    // Copying is deleted, so the same error contents are never freed twice.
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    ~BusError() { sd_bus_error_free(&error); }
    // Uses the D-Bus error name, followed by its message when that is non-empty. Without a name it
    // falls back to the negative sd-bus return value turned into an errno: a result of -ETIMEDOUT
    // is described as ETIMEDOUT.
    [[nodiscard]] std::string text(int result) const {
        if (error.name != nullptr) {
            std::string described = error.name;
            if (error.message != nullptr && *error.message != '\0') described += ": " + std::string(error.message);
            return described;
        }
        return errnoText(-result);
    }
};

Bus openSystemBus() {
    sd_bus* bus = nullptr;
    // Any failure to connect becomes a null Bus, which each caller reports in its own way.
    if (sd_bus_open_system(&bus) < 0) return nullptr;
    return Bus(bus);
}

// Manager.ResolveDevice({"path": node}) → the block object of that node, if udisks knows it.
std::optional<std::string> blockObject(sd_bus* bus, const std::string& deviceNode) {
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, service, managerPath, managerInterface, "ResolveDevice") < 0) {
        return std::nullopt;
    }
    Message call(raw);
    // The first append adds the device spec dictionary with a single path entry. The second adds
    // ResolveDevice's options dictionary, left empty.
    if (sd_bus_message_append(call.get(), "a{sv}", 1, "path", "s", deviceNode.c_str()) < 0 ||
        sd_bus_message_append(call.get(), "a{sv}", 0) < 0) {
        return std::nullopt;
    }
    BusError error;
    sd_bus_message* rawReply = nullptr;
    // The reply is wrapped only after success; on failure rawReply stays null.
    if (sd_bus_call(bus, call.get(), lookupTimeoutMicroseconds, &error.error, &rawReply) < 0) return std::nullopt;
    Message reply(rawReply);
    const char* path = nullptr;
    // Only the first object path in the returned array is used. An empty array makes read return
    // 0, which gives none.
    if (sd_bus_message_enter_container(reply.get(), 'a', "o") < 0 ||
        sd_bus_message_read(reply.get(), "o", &path) <= 0 || path == nullptr) {
        return std::nullopt;
    }
    return std::string(path);
}

// type is the D-Bus signature of the property, and T must be the C type sd-bus writes for it: 't'
// reads into std::uint64_t, and 'b' reads into int.
template <class T>
std::optional<T> trivialProperty(sd_bus* bus, const std::string& object, const char* interface, const char* name,
                                 char type) {
    T value{};
    BusError error;
    if (sd_bus_get_property_trivial(bus, service, object.c_str(), interface, name, &error.error, type, &value) < 0) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> stringProperty(sd_bus* bus, const std::string& object, const char* interface,
                                          const char* name) {
    char* value = nullptr;
    BusError error;
    if (sd_bus_get_property_string(bus, service, object.c_str(), interface, name, &error.error, &value) < 0) {
        return std::nullopt;
    }
    // A null string becomes empty text. The partitions method treats an empty IdType as an unknown
    // file system.
    std::string text(value == nullptr ? "" : value);
    free(value);  // NOLINT: sd-bus hands the string over with malloc
    return text;
}

std::optional<std::string> objectPathProperty(sd_bus* bus, const std::string& object, const char* interface,
                                              const char* name) {
    BusError error;
    sd_bus_message* raw = nullptr;
    if (sd_bus_get_property(bus, service, object.c_str(), interface, name, &error.error, &raw, "o") < 0) {
        return std::nullopt;
    }
    Message reply(raw);
    const char* path = nullptr;
    // sd_bus_message_read returns 0 when there is nothing to read, and that counts as no path.
    if (sd_bus_message_read(reply.get(), "o", &path) <= 0 || path == nullptr) return std::nullopt;
    return std::string(path);
}

std::vector<std::string> objectPathsProperty(sd_bus* bus, const std::string& object, const char* interface,
                                             const char* name) {
    BusError error;
    sd_bus_message* raw = nullptr;
    std::vector<std::string> paths;
    // Any failure returns an empty list, so the caller sees a disk with no partitions.
    if (sd_bus_get_property(bus, service, object.c_str(), interface, name, &error.error, &raw, "ao") < 0) {
        return paths;
    }
    Message reply(raw);
    if (sd_bus_message_enter_container(reply.get(), 'a', "o") < 0) return paths;
    const char* path = nullptr;
    while (sd_bus_message_read(reply.get(), "o", &path) > 0 && path != nullptr) paths.emplace_back(path);
    return paths;
}

// An "ay" holding a path with its terminating zero byte, as udisks sends paths.
std::string bytePath(const void* bytes, std::size_t size) {
    // The size includes the trailing zero byte. "/dev/sdb1" followed by a zero is 10 bytes and
    // becomes the 9-character "/dev/sdb1". Anything after the first zero is dropped.
    std::string text(static_cast<const char*>(bytes), size);
    if (const std::size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
    return text;
}

std::optional<std::string> deviceProperty(sd_bus* bus, const std::string& object) {
    BusError error;
    sd_bus_message* raw = nullptr;
    if (sd_bus_get_property(bus, service, object.c_str(), blockInterface, "Device", &error.error, &raw, "ay") < 0) {
        return std::nullopt;
    }
    Message reply(raw);
    const void* bytes = nullptr;
    std::size_t size = 0;
    if (sd_bus_message_read_array(reply.get(), 'y', &bytes, &size) < 0) return std::nullopt;
    return bytePath(bytes, size);
}

// The first of Filesystem.MountPoints; none when the object has no file system or it is not mounted.
std::optional<std::filesystem::path> firstMountPoint(sd_bus* bus, const std::string& object) {
    BusError error;
    sd_bus_message* raw = nullptr;
    if (sd_bus_get_property(bus, service, object.c_str(), filesystemInterface, "MountPoints", &error.error, &raw,
                            "aay") < 0) {
        return std::nullopt;
    }
    Message reply(raw);
    // Enters the outer array and reads only its first byte array. An empty MountPoints list makes
    // the read return 0, which gives none.
    if (sd_bus_message_enter_container(reply.get(), 'a', "ay") < 0) return std::nullopt;
    const void* bytes = nullptr;
    std::size_t size = 0;
    if (sd_bus_message_read_array(reply.get(), 'y', &bytes, &size) <= 0) return std::nullopt;
    const std::string path = bytePath(bytes, size);
    if (path.empty()) return std::nullopt;
    return std::filesystem::path(path);
}

// "/dev/sdb1" gives "sdb1"; a node with no slash is returned as it is.
std::string kernelName(const std::string& deviceNode) {
    const std::size_t slash = deviceNode.rfind('/');
    return slash == std::string::npos ? deviceNode : deviceNode.substr(slash + 1);
}

// Calls a method that takes only an options dictionary (left empty); none on success.
std::optional<std::string> callWithNoOptions(sd_bus* bus, const std::string& object, const char* interface,
                                             const char* method) {
    sd_bus_message* raw = nullptr;
    // The return is inverted: none means the call succeeded, and text describes a failure.
    if (sd_bus_message_new_method_call(bus, &raw, service, object.c_str(), interface, method) < 0) {
        return std::string("could not build the ") + method + " request";
    }
    Message call(raw);
    if (sd_bus_message_append(call.get(), "a{sv}", 0) < 0) return std::string("could not build the ") + method + " request";
    BusError error;
    sd_bus_message* reply = nullptr;
    const int result = sd_bus_call(bus, call.get(), lookupTimeoutMicroseconds, &error.error, &reply);
    // The reply is released unread; only the call's result matters.
    sd_bus_message_unref(reply);
    if (result >= 0) return std::nullopt;
    return std::string(method) + ": " + error.text(result);
}

// Unmounts the object's file system when it has one that is mounted; none on success.
std::optional<DriveEjectResult> unmountIfMounted(sd_bus* bus, const std::string& object) {
    // With no file system or no mount point there is nothing to unmount, which counts as success.
    const std::optional<std::filesystem::path> mountPoint = firstMountPoint(bus, object);
    if (!mountPoint) return std::nullopt;
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, service, object.c_str(), filesystemInterface, "Unmount") < 0) {
        return DriveEjectResult{DriveEjectResult::Failed{"could not build the Unmount request"}};
    }
    Message call(raw);
    if (sd_bus_message_append(call.get(), "a{sv}", 0) < 0) {
        return DriveEjectResult{DriveEjectResult::Failed{"could not build the Unmount request"}};
    }
    BusError error;
    sd_bus_message* reply = nullptr;
    const int result = sd_bus_call(bus, call.get(), lookupTimeoutMicroseconds, &error.error, &reply);
    sd_bus_message_unref(reply);
    if (result >= 0) return std::nullopt;
    const std::string detail = "Unmount: " + error.text(result);
    // A busy device becomes VolumeInUse with its mount point, so the caller can tell it apart from
    // any other failure.
    if (sd_bus_error_has_name(&error.error, "org.freedesktop.UDisks2.Error.DeviceBusy")) {
        return DriveEjectResult{DriveEjectResult::VolumeInUse{mountPoint->string(), detail}};
    }
    return DriveEjectResult{DriveEjectResult::Failed{detail}};
}

// Wakes on any signal udisks sends; the match is in place once the watch exists. A cancel
// is heard within cancelLookInterval.
class UdisksPartitionWatch final : public PartitionWatch {
public:
    // The watch gets its own connection. Its match filters only on the udisks sender, so any
    // udisks signal sets heard. If opening or matching fails it returns null, and the resolver
    // then looks only once.
    static std::unique_ptr<UdisksPartitionWatch> open() {
        Bus bus = openSystemBus();
        if (!bus) return nullptr;
        // The constructor is private, so plain new is used instead of std::make_unique.
        std::unique_ptr<UdisksPartitionWatch> watch(new UdisksPartitionWatch(std::move(bus)));
        if (sd_bus_match_signal(watch->bus.get(), &watch->slot, service, nullptr, nullptr, nullptr, onSignal,
                                watch.get()) < 0) {
            return nullptr;
        }
        return watch;
    }
    ~UdisksPartitionWatch() override { sd_bus_slot_unref(slot); }
    UdisksPartitionWatch(const UdisksPartitionWatch&) = delete;
    UdisksPartitionWatch& operator=(const UdisksPartitionWatch&) = delete;

    // Each pass checks for a cancel and then handles queued messages. It returns as soon as a
    // signal has been heard. Otherwise it waits on the bus until the deadline or the next cancel
    // check, whichever comes first, and goes round again.
    Woke awaitChange(std::chrono::steady_clock::time_point deadline, const CancelCheck& isCancelled) override {
        while (true) {
            if (isCancelled && isCancelled()) return Woke::cancelled;
            int processed = 0;
            // sd_bus_process returns a positive count while it handled a message and 0 when the
            // queue is empty. The loop stops as soon as heard is set and leaves the rest for the
            // next call.
            while (!heard && (processed = sd_bus_process(bus.get(), nullptr)) > 0) {
            }
            if (heard) {
                // Cleared here, so the next call waits for a new signal.
                heard = false;
                return Woke::changed;
            }
            if (processed < 0) return Woke::timedOut;  // the connection is gone: nothing more will come
            // Rounding up keeps a deadline that is a fraction of a microsecond away as 1 µs rather
            // than 0, so that wait is not skipped.
            const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return Woke::timedOut;
            // Never blocked for longer than the cancel check may go unasked.
            auto slice = left;
            // With 20 s left and a cancel check given, the wait is cut to cancelLookInterval, and
            // the loop then asks isCancelled again.
            if (isCancelled) slice = std::min<std::chrono::microseconds>(slice, cancelLookInterval);
            const int waited = sd_bus_wait(bus.get(), static_cast<std::uint64_t>(slice.count()));
            // An interrupted wait simply loops. Any other bus error is treated as the wait giving
            // up.
            if (waited < 0 && waited != -EINTR) return Woke::timedOut;
        }
    }

private:
    explicit UdisksPartitionWatch(Bus connection) : bus(std::move(connection)) {}
    static int onSignal(sd_bus_message*, void* watch, sd_bus_error*) {
        static_cast<UdisksPartitionWatch*>(watch)->heard = true;
        return 0;
    }

    Bus bus;
    sd_bus_slot* slot = nullptr;
    bool heard = false;
};

}  // namespace

DriveEjectResult UdisksVolumeProbe::ejectDrive(const std::string& wholeDiskBSDName) {
    using Failed = DriveEjectResult::Failed;
    const Bus bus = openSystemBus();
    if (!bus) return {Failed{"could not connect to the system bus"}};
    const std::optional<std::string> disk = blockObject(bus.get(), "/dev/" + wholeDiskBSDName);
    if (!disk) return {Failed{"udisks does not know " + wholeDiskBSDName}};
    for (const std::string& object : objectPathsProperty(bus.get(), *disk, tableInterface, "Partitions")) {
        if (auto refused = unmountIfMounted(bus.get(), object)) return *refused;
    }
    if (auto refused = unmountIfMounted(bus.get(), *disk)) return *refused;

    // Every volume is unmounted and written out: the drive may be unplugged whether or not
    // it can also be ejected or powered off.
    const std::optional<std::string> drive = objectPathProperty(bus.get(), *disk, blockInterface, "Drive");
    // "/" is the D-Bus empty object path, meaning the block has no drive. The answer is then
    // ejected without power-off.
    if (!drive || *drive == "/") return {DriveEjectResult::Ejected{false}};
    bool poweredOff = false;
    const auto ejectable = trivialProperty<int>(bus.get(), *drive, driveInterface, "Ejectable", 'b');
    // poweredOff is true when Eject succeeded, since callWithNoOptions gives none on success.
    if (ejectable && *ejectable != 0) poweredOff = !callWithNoOptions(bus.get(), *drive, driveInterface, "Eject");
    const auto canPowerOff = trivialProperty<int>(bus.get(), *drive, driveInterface, "CanPowerOff", 'b');
    if (canPowerOff && *canPowerOff != 0) {
        // Stays true if either PowerOff succeeded or the earlier Eject had.
        poweredOff = !callWithNoOptions(bus.get(), *drive, driveInterface, "PowerOff") || poweredOff;
    }
    return {DriveEjectResult::Ejected{poweredOff}};
}

// Reads the manager's Version through Properties.Get within the caller's time-out. Any successful
// reply counts, and its content is not read.
bool UdisksVolumeProbe::serviceAnswers(std::chrono::milliseconds timeout) {
    const Bus bus = openSystemBus();
    if (!bus) return false;
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus.get(), &raw, service, managerPath, "org.freedesktop.DBus.Properties",
                                       "Get") < 0) {
        return false;
    }
    Message call(raw);
    if (sd_bus_message_append(call.get(), "ss", managerInterface, "Version") < 0) return false;
    BusError error;
    sd_bus_message* reply = nullptr;
    const auto micros = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(timeout).count());
    const int result = sd_bus_call(bus.get(), call.get(), micros, &error.error, &reply);
    sd_bus_message_unref(reply);
    return result >= 0;
}

std::vector<PartitionVolumeInfo> UdisksVolumeProbe::partitions(const std::string& wholeDiskBSDName) {
    std::vector<PartitionVolumeInfo> found;
    const Bus bus = openSystemBus();
    if (!bus) return found;
    const std::optional<std::string> disk = blockObject(bus.get(), "/dev/" + wholeDiskBSDName);
    if (!disk) return found;
    for (const std::string& object : objectPathsProperty(bus.get(), *disk, tableInterface, "Partitions")) {
        // Only partitions of this disk's own table.
        if (objectPathProperty(bus.get(), object, partitionInterface, "Table") != *disk) continue;
        const std::optional<std::string> device = deviceProperty(bus.get(), object);
        const auto size = trivialProperty<std::uint64_t>(bus.get(), object, blockInterface, "Size", 't');
        // A partition with no device node or no size is left out entirely.
        if (!device || !size) continue;
        PartitionVolumeInfo info;
        info.bsdName = kernelName(*device);
        info.sizeBytes = static_cast<std::int64_t>(*size);
        if (const auto offset = trivialProperty<std::uint64_t>(bus.get(), object, partitionInterface, "Offset", 't')) {
            info.offsetBytes = static_cast<std::int64_t>(*offset);
        }
        // An empty or missing IdType leaves volumeKind unset. The resolver keeps waiting for such
        // a partition until it gives up.
        if (std::optional<std::string> type = stringProperty(bus.get(), object, blockInterface, "IdType");
            type && !type->empty()) {
            info.volumeKind = std::move(type);
        }
        info.mountPoint = firstMountPoint(bus.get(), object);
        // sd-bus reads a D-Bus boolean into an int.
        const auto readOnly = trivialProperty<int>(bus.get(), object, blockInterface, "ReadOnly", 'b');
        // A ReadOnly flag that cannot be read counts as not writable.
        info.isWritable = readOnly && *readOnly == 0;
        found.push_back(std::move(info));
    }
    return found;
}

VolumeMountAttempt UdisksVolumeProbe::mount(const std::string& partitionBSDName) {
    using Failed = VolumeMountAttempt::Failed;
    const Bus bus = openSystemBus();
    if (!bus) return {Failed{"could not connect to the system bus"}};
    const std::optional<std::string> object = blockObject(bus.get(), "/dev/" + partitionBSDName);
    if (!object) return {Failed{"udisks does not know " + partitionBSDName}};

    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus.get(), &raw, service, object->c_str(), filesystemInterface, "Mount") < 0) {
        return {Failed{"could not build the mount request"}};
    }
    Message call(raw);
    // Interaction allowed: on a desktop, polkit may ask the user to authenticate.
    if (sd_bus_message_append(call.get(), "a{sv}", 1, "auth.no_user_interaction", "b", 0) < 0) {
        return {Failed{"could not build the mount request"}};
    }
    BusError error;
    sd_bus_message* reply = nullptr;
    // mountTimeout is in seconds and may be fractional; a negative value is clamped to 0. For
    // example 30.0 s becomes 30,000,000 µs.
    const auto micros = static_cast<std::uint64_t>(std::max(0.0, mountTimeout.count()) * 1e6);
    const int result = sd_bus_call(bus.get(), call.get(), micros, &error.error, &reply);
    sd_bus_message_unref(reply);
    if (result >= 0) return {VolumeMountAttempt::Mounted{}};
    // Mounted by someone else meanwhile: the caller describes the partition again anyway.
    if (sd_bus_error_has_name(&error.error, "org.freedesktop.UDisks2.Error.AlreadyMounted")) {
        return {VolumeMountAttempt::Mounted{}};
    }
    // The time-out in the message is truncated to whole seconds, so 12.5 s reads as "12 s".
    if (result == -ETIMEDOUT) {
        return {Failed{std::string(PlatformWording::mountService) + " did not answer the mount request within " +
                       std::to_string(static_cast<long long>(mountTimeout.count())) + " s"}};
    }
    return {Failed{error.text(result)}};
}

// The disk name is ignored: the watch wakes on a signal about any device.
std::unique_ptr<PartitionWatch> UdisksVolumeProbe::watchPartitions(const std::string&) {
    return UdisksPartitionWatch::open();
}

std::optional<std::string> UdisksVolumeProbe::deviceNode(const std::filesystem::path& mountedAt) {
    // Gives the source of the mount-table entry holding the path. The resolver compares it with
    // "/dev/" followed by the partition's name.
    const std::optional<MountEntry> mount = MountedFileSystemType::mountHolding(mountedAt.string());
    if (!mount) return std::nullopt;
    return mount->source;
}

}  // namespace marlowick
