#pragma once
// A device's major and minor number, as the kernel numbers block devices and as stat gives
// the device a file lives on (st_dev).

#include <sys/types.h>

#include <string>

namespace marlowick {

struct DeviceNumber {
    unsigned int major = 0;
    unsigned int minor = 0;

    // The numbers of a dev_t, such as a file's st_dev.
    [[nodiscard]] static DeviceNumber of(dev_t device);

    bool operator==(const DeviceNumber&) const = default;
};

// "8:17", as the kernel writes it.
[[nodiscard]] std::string text(const DeviceNumber& number);

}  // namespace marlowick
