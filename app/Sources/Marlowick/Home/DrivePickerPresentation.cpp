/*
 * Builds the note under the picker from the visibility setting: each case names which drives are
 * listed, then appends the shared clause that the computer's own system disk never is.
 */
#include "Home/DrivePickerPresentation.hpp"

#include "Text/PlatformWording.hpp"

namespace marlowick::DrivePickerPresentation {

std::string listNote(DriveVisibility visibility) {
    const std::string never = " \xE2\x80\x94 " + std::string(PlatformWording::ownSystemDisk) + " is never listed.";
    switch (visibility) {
        case DriveVisibility::usbOnly: return "Pick the USB drive to use. Only USB drives appear here" + never;
        case DriveVisibility::allExternal:
            return "Pick the drive to use. USB drives, other removable drives and " +
                   std::string(PlatformWording::loopDevices) + " appear here" + never;
    }
    // Reached only for a value outside both cases, which gives an empty note.
    return {};
}

}  // namespace marlowick::DrivePickerPresentation
