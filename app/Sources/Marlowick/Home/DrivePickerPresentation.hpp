#pragma once
// What the drive picker says of the list it shows: which drives the list holds follows the
// visibility setting (View ▸ Show Non-USB Disks), so the sentence is chosen from it here.

#include <string>

#include "Block/DriveVisibility.hpp"

namespace marlowick::DrivePickerPresentation {

// The sentence under the picker's title: which drives appear, and that the computer's own
// system disk never does.
[[nodiscard]] std::string listNote(DriveVisibility visibility);

}  // namespace marlowick::DrivePickerPresentation
