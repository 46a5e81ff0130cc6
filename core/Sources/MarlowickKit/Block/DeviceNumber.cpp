/*
 * Splits a dev_t with the system's major and minor macros, and writes the pair as major:minor.
 */
#include "Block/DeviceNumber.hpp"

#include <sys/sysmacros.h>

namespace marlowick {

DeviceNumber DeviceNumber::of(dev_t device) { return {::major(device), ::minor(device)}; }

std::string text(const DeviceNumber& number) {
    return std::to_string(number.major) + ":" + std::to_string(number.minor);
}

}  // namespace marlowick
