/*
 * Passes the menu bar's questions and actions on to the focused home model. Each query answers
 * false and each action does nothing when no model is given; otherwise the model's command set or
 * its changeSetting offer decides.
 */
#include "Home/DriveCommands.hpp"

namespace marlowick {

namespace DriveCommands {

bool isEnabled(const HomeViewModel* model, DriveMenuCommand command) {
    return model != nullptr && model->enabledDriveMenuCommands().contains(command);
}

void invoke(HomeViewModel* model, DriveMenuCommand command) {
    if (model != nullptr) model->invokeDriveMenuCommand(command);
}

bool isVerifyToggleEnabled(const HomeViewModel* model) {
    return model != nullptr && model->isOffered(DriveAction::changeSetting);
}

void setVerifyCopiedImages(HomeViewModel* model, bool value) {
    if (model != nullptr) model->setVerifyCopiedImages(value);
}

}  // namespace DriveCommands

namespace VisibilityCommands {

// Both visibility toggles use the same changeSetting offer as the verify toggle.
bool isEnabled(const HomeViewModel* model) { return model != nullptr && model->isOffered(DriveAction::changeSetting); }

void setShowNonUsbDisks(HomeViewModel* model, bool value) {
    // True shows every external disk, false only USB ones.
    if (model != nullptr) model->setDriveVisibility(value ? DriveVisibility::allExternal : DriveVisibility::usbOnly);
}

void setShowFixedStorage(HomeViewModel* model, bool value) {
    if (model != nullptr) model->setIncludeFixedStorage(value);
}

}  // namespace VisibilityCommands

}  // namespace marlowick
