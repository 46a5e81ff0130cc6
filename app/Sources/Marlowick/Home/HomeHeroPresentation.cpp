/*
 * Works out what the home screen's hero shows for a drive state: which extra panels appear, which
 * notice, which secondary and drive links, and whether each one is enabled. Each link has a role.
 * actionOf maps a role to a DriveAction, and primaryActionOf does the same for the primary button.
 * inputs.isOffered then decides enablement from that action; with no isOffered, every action
 * counts as offered. The constructor first builds the links in display order, then settles every
 * enabled flag in one pass at the end.
 */
#include "Home/HomeHeroPresentation.hpp"

#include "Home/HomeAccessibility.hpp"
#include "Home/OperationConfirmationPresentation.hpp"
#include "Home/VentoyUpdatePresentation.hpp"

namespace marlowick {
namespace {

using State = HomeDriveState;
using Kind = HomeOperationKind;
using Link = HomeHeroPresentation::Link;
using Role = HomeHeroPresentation::Role;

// What a link does to the drive.
DriveAction actionOf(Role role) {
    switch (role) {
        case Role::update:
        // Update and removal map to the same action, so both are enabled or disabled together.
        case Role::removeVentoy: return DriveAction::startOperation;
        case Role::bootGuide: return DriveAction::bootGuide;
        case Role::tryAgain:
        case Role::rescan: return DriveAction::readDrive;
        case Role::addImage: return DriveAction::addImage;
        case Role::chooseDrive: return DriveAction::openDrivePicker;
    }
    // Reached only for a role outside the switch, which falls back to reading the drive.
    return DriveAction::readDrive;
}

// What the primary action of `state` does to the drive: reading it again (an error, a
// finished run), adding an image (a ready drive), or an operation.
DriveAction primaryActionOf(const HomeDriveState& state) {
    if (state.is<State::VentoyReady>()) return DriveAction::addImage;
    if (state.is<State::Done>() || state.is<State::Error>()) return DriveAction::readDrive;
    // Any other state offers the primary button as starting an operation.
    return DriveAction::startOperation;
}

Link bootGuide(std::string identifier) {
    return {Role::bootGuide, std::string(HomeAccessibility::bootGuideLabel), std::move(identifier),
            std::string(HomeAccessibility::bootGuideLabel), std::string(HomeAccessibility::bootGuideHint)};
}

}  // namespace

HomeHeroPresentation::HomeHeroPresentation(const HomeDriveState& state, const Inputs& inputs) {
    const auto* ready = std::get_if<State::VentoyReady>(&state.value);
    const auto* done = std::get_if<State::Done>(&state.value);

    showsDriveHeader = inputs.hasDisk && inputs.stateHasDriveStatus;
    // Diagnostics show only for a finished run that failed, and only when there are diagnostics to
    // show.
    showsDiagnostics = done != nullptr && !done->outcome.isSuccess() && inputs.hasDiagnostics;
    // The caution needs both a large drive and a primary action that erases it.
    showsLargeDriveCaution = OperationConfirmationPresentation::isLargeDrive(inputs.capacityBytes) &&
                             inputs.primaryActionErases;
    const auto offered = [&inputs](DriveAction action) { return !inputs.isOffered || inputs.isOffered(action); };
    // While a stop holds the drive, what it holds and has free may be changing under it.
    showsDriveContents = ready != nullptr && offered(DriveAction::addImage);
    // During a run no notice shows. Otherwise an eject notice takes precedence over a cancel
    // notice.
    if (!state.is<State::OperationRunning>()) notice = inputs.ejectNotice ? inputs.ejectNotice : inputs.cancelNotice;

    if (ready != nullptr) {
        // The update link's title and flag come from comparing the installed version with the
        // recommended one.
        const VentoyUpdatePresentation offer(ready->installedVersion, inputs.recommendedVersion);
        secondaryLinks.push_back({Role::update, offer.updateLinkTitle(), "home.secondary.update", "Update Ventoy",
                                  "Refreshes the boot files. Your images are kept.", offer.offersUpdate(), false});
        secondaryLinks.push_back({Role::removeVentoy, "Remove Ventoy", "home.secondary.remove", "Remove Ventoy",
                                  "Erases Ventoy and everything on the drive, returning it to plain storage.", false,
                                  true});
    }
    if (state.is<State::Unreadable>()) {
        secondaryLinks.push_back({Role::tryAgain, std::string(HomeAccessibility::tryAgainLabel),
                                  "home.secondary.tryAgain", std::string(HomeAccessibility::tryAgainLabel),
                                  std::string(HomeAccessibility::tryAgainHint)});
    }
    // Removing Ventoy leaves plain storage and a raw write leaves the image in Ventoy's
    // place: neither drive takes an image, nor starts a menu of images that the boot guide
    // describes, so neither is offered.
    if (done != nullptr && done->outcome.isSuccess() && done->kind != Kind::removeVentoy &&
        done->kind != Kind::writeRawImage) {
        // After an added image the link offers another; after any other qualifying kind it offers
        // the first.
        const bool another = done->kind == Kind::addImage;
        secondaryLinks.push_back({Role::addImage, another ? "Add another" : "Add an image",
                                  "home.secondary.addAnother", another ? "Add another image" : "Add an image",
                                  another ? "Pick another image to copy onto this drive."
                                          : "Copies an image you pick onto the drive."});
        secondaryLinks.push_back(bootGuide("home.secondary.bootGuide"));
    }

    if (state.is<State::NoDrive>()) {
        driveRow = DriveRow::findDrive;
        driveLinks.push_back({Role::rescan, "Rescan", "home.drive.rescan", "", ""});
        // Choose a drive appears once at least one drive is offered.
        if (inputs.availableDiskCount >= 1) {
            driveLinks.push_back({Role::chooseDrive, "Choose a drive…", "home.drive.choose", "Choose a drive", ""});
        }
        driveLinks.push_back(bootGuide("home.drive.bootGuide"));
        // The notice appears only when at least one fixed-storage drive was hidden.
        if (inputs.hiddenFixedStorageCount >= 1) {
            hiddenFixedStorageNotice = HomeAccessibility::hiddenFixedStorageNotice(inputs.hiddenFixedStorageCount);
        }
    } else if (state.is<State::Prepare>() || ready != nullptr || state.is<State::Incompatible>() ||
               state.is<State::Unreadable>() || state.is<State::Error>()) {
        driveRow = DriveRow::changeDrive;
        driveLinks.push_back({Role::rescan, "Rescan", "home.drive.rescan", "", ""});
        // Changing the drive needs a second drive to change to and a current drive to name. With 2
        // drives offered and sdb selected, the title reads "Using sdb · Change drive".
        if (inputs.availableDiskCount >= 2 && inputs.hasDisk) {
            const std::string title = "Using " + inputs.deviceName + " · Change drive";
            driveLinks.push_back({Role::chooseDrive, title, "home.drive.change", title, ""});
        }
    }

    // Enablement is settled last, once all links exist. Each link's flag then depends only on its
    // role's action, whatever value it was built with.
    primaryActionEnabled = offered(primaryActionOf(state));
    for (std::vector<Link>* links : {&secondaryLinks, &driveLinks}) {
        for (Link& entry : *links) entry.enabled = offered(actionOf(entry.role));
    }
}

}  // namespace marlowick
