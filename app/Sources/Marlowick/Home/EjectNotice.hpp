#pragma once
// What the home screen says of an eject, under the screen it leaves: while the drive is
// being let go of, once it may be unplugged, or why it was not let go of.

#include <string>

#include "Files/DriveEjectResult.hpp"

namespace marlowick::EjectNotice {

// "Ejecting stick.img…"
[[nodiscard]] std::string ejecting(const std::string& driveName);
// "stick.img can be unplugged now.", or why it wasn't ejected.
[[nodiscard]] std::string answer(const std::string& driveName, const DriveEjectResult& result);

}  // namespace marlowick::EjectNotice
