#pragma once
// The image pickers of the live world: a file dialog for an image to copy onto a prepared
// drive, and one for an image to write over a whole drive. Both are Qt's own dialog on every
// desktop, modal to the application's window and centred on it, in their detail view, with a
// short title and what to pick said inside the dialog. Their
// filters match names in any letter case; each opens in the folder an image was last picked
// from (kept in the settings across runs) once that folder has answered, within a short wait
// and never on the main thread, else in the home folder (a folder that is gone, or on a mount
// that has stalled), never in the folder the program was started from. Each returns at once
// and shows its dialog from the event loop, at once when no folder is kept; it answers when
// the user closes it.

#include "Home/HomeViewModel.hpp"

namespace marlowick::ImagePickers {

// "Disk images (*.iso *.img)".
[[nodiscard]] HomeViewModel::PickFile imagePicker();
// "Disk images (…)" with every name the raw write accepts (.iso and .img, plain, .gz or .xz),
// then "All files (*)".
[[nodiscard]] HomeViewModel::PickFile rawImagePicker();

}  // namespace marlowick::ImagePickers
