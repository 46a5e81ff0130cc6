#pragma once
// The image pickers of the live world: a dialog for an image to copy onto a prepared drive,
// and one for an image to write over a whole drive (ImagePickerDialog, which touches no file
// system on the main thread), modal to the application's window and centred on it, with a
// short title and what to pick said inside the dialog. Their filters match names in any
// letter case. Each opens in the folder an image was last picked from once that folder has
// answered, within a short wait and never on the main thread, else in the home folder (a
// folder that is gone, or on a mount that has stalled), never in the folder the program was
// started from. Their places (the home folder, the top of the file system, the folders
// images were picked from) and the recent places of "Look in" (the folders pickers listed)
// are kept in the program's own settings and looked at in that same wait; those that did
// not answer are listed once they do. Each returns at once and shows its dialog from the
// event loop; it answers when the user closes it, with the file as the user named it,
// unchecked.

#include <chrono>

#include "Home/HomeViewModel.hpp"

namespace marlowick::ImagePickers {

// How long the places a picker lists (the folder it opens in, its recent places, the places of
// its sidebar) and a name typed may take to answer before they are left out, or the name is
// taken for a file. A folder on a disk of the machine, or on a mount that answers, answers
// within milliseconds on a machine at ease; a mount that has stalled may not answer for
// minutes. A wait this short still reads as an answer to the click. The program's pickers wait
// this long; a test that needs a folder to answer, however busy the machine, gives a longer one.
inline constexpr std::chrono::milliseconds placesPatience{300};

// "Disk images (*.iso *.img)".
[[nodiscard]] HomeViewModel::PickFile imagePicker(std::chrono::milliseconds patience = placesPatience);
// "Disk images (…)" with every name the raw write accepts (.iso and .img, plain, .gz or .xz),
// then "All files (*)".
[[nodiscard]] HomeViewModel::PickFile rawImagePicker(std::chrono::milliseconds patience = placesPatience);

}  // namespace marlowick::ImagePickers
