// Choosing an image to write over the whole drive: the file is picked, looked into by the
// raw image (HomeRawImage) off the main thread, and held for the confirmation sheet once
// the drive is identified again.

#include "Home/HomeViewModel.hpp"

namespace marlowick {

void HomeViewModel::beginWriteRawImage() {
    if (!drives.disk()) return;
    askForFile(pickRawImageFile, &HomeViewModel::rawImagePicked);
}

void HomeViewModel::rawImagePicked(const std::optional<std::filesystem::path>& file) {
    // The drive may have been dropped, or another request begun, while the picker was open.
    if (!file || !drives.disk() || isBusy() || drives.isEjecting()) return;
    rawImage.look(*file, [this, pickedFor = *drives.disk()](PendingRawImage image) {
        // And again while the image was read: the image was picked for that drive alone.
        if (drives.disk() != pickedFor || isBusy() || drives.isEjecting()) return;
        if (const auto refusal = drives.verifySelection(true)) {
            refuseOperation(HomeOperationKind::writeRawImage, *refusal);
            return;
        }
        rawImage.hold(std::move(image));
        setPendingOperation(HomeOperationKind::writeRawImage);
    });
}

void HomeViewModel::cancelRawImageReading() { rawImage.cancelLook(); }

void HomeViewModel::dismissRawWriteBlocked() { rawImage.setBlocked(std::nullopt); }

}  // namespace marlowick
