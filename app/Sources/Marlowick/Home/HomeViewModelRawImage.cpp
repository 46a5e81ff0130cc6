// Choosing an image to write over the whole drive: the file is picked, looked into by the
// raw image (HomeRawImage), and held for the confirmation sheet once the drive is
// identified again.

#include "Home/HomeViewModel.hpp"

namespace marlowick {

void HomeViewModel::beginWriteRawImage() {
    if (!drives.disk()) return;
    askForFile(pickRawImageFile, &HomeViewModel::rawImagePicked);
}

void HomeViewModel::rawImagePicked(const std::optional<std::filesystem::path>& file) {
    // The drive may have been dropped, or another request begun, while the picker was open.
    if (!file || !drives.disk() || isBusy() || drives.isEjecting()) return;
    std::optional<PendingRawImage> image = rawImage.look(*file);
    if (!image) return;
    if (const auto refusal = drives.verifySelection(true)) {
        refuseOperation(HomeOperationKind::writeRawImage, *refusal);
        return;
    }
    rawImage.hold(std::move(*image));
    setPendingOperation(HomeOperationKind::writeRawImage);
}

void HomeViewModel::dismissRawWriteBlocked() { rawImage.setBlockedMessage(std::nullopt); }

}  // namespace marlowick
