#pragma once
// What letting go of a whole drive came to. The drive is safe to unplug once every file
// system of it is unmounted, and so written out: a drive that cannot then be ejected or
// powered off (a loop device, an internal disk, some card readers) is still let go of.

#include <ostream>
#include <string>
#include <variant>

namespace marlowick {

struct DriveEjectResult {
    // Every volume unmounted; `poweredOff` when the drive was also ejected or powered off.
    struct Ejected {
        bool poweredOff = false;
        bool operator==(const Ejected&) const = default;
    };
    // A volume still in use stayed mounted at `mountPoint`.
    struct VolumeInUse {
        std::string mountPoint;
        std::string detail;  // the service's own answer, for the log
        bool operator==(const VolumeInUse&) const = default;
    };
    // Not let go of for another reason: no service to ask, a drive it does not know, a
    // volume it refused to unmount.
    struct Failed {
        std::string detail;
        bool operator==(const Failed&) const = default;
    };
    using Case = std::variant<Ejected, VolumeInUse, Failed>;

    Case value;
    [[nodiscard]] bool isEjected() const { return std::holds_alternative<Ejected>(value); }
    bool operator==(const DriveEjectResult&) const = default;
};

// "ejected(poweredOff: false)", "volumeInUse(mountPoint: \"/media/u/STICK\", detail: \"…\")",
// "failed(detail: \"…\")"
[[nodiscard]] std::string render(const DriveEjectResult& result);
void PrintTo(const DriveEjectResult& result, std::ostream* os);

}  // namespace marlowick
