#pragma once
// What the home screen's hero holds beside the state's own texts and primary action
// (HomeStatePresentation, of which it reads whether there is a drive status and whether
// the primary action erases):
// which parts show (the drive header, a failed run's diagnostics, the large-drive caution,
// what a ready drive holds, what a cancelled operation left on the drive or an eject came
// to), the secondary links under the primary action and the drive row under the card, each
// with its title, spoken texts and role, and which of the actions are offered now. A pure value of the state and a few facts of the
// model: the view makes one widget per entry and calls, per role, the model's operation.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Home/DriveAction.hpp"
#include "Home/HomeDriveState.hpp"

namespace marlowick {

struct HomeHeroPresentation {
    // What a link does when clicked.
    enum class Role {
        update,        // asks to update (or reinstall) the boot files
        removeVentoy,  // asks to remove Ventoy
        tryAgain,      // reads the drive again
        addImage,      // picks an image to copy
        bootGuide,     // opens the boot guide
        rescan,        // scans for drives again
        chooseDrive,   // opens the drive picker
    };

    struct Link {
        Role role;
        std::string title;
        std::string identifier;
        std::string accessibilityLabel;  // empty: the title
        std::string accessibilityHint;
        bool emphasised = false;   // drawn heavier: an update is there to take
        bool destructive = false;  // tinted as an error: it erases
        bool enabled = true;       // false: shown, but not offered now (a stop holds the drive)
        bool operator==(const Link&) const = default;
    };

    // The facts of the model the hero reads beside the state.
    struct Inputs {
        std::string recommendedVersion;
        std::optional<std::int64_t> capacityBytes;  // none without a drive
        bool hasDisk = false;
        std::string deviceName;
        std::size_t availableDiskCount = 0;
        std::int64_t hiddenFixedStorageCount = 0;
        bool hasDiagnostics = false;
        // From the state's presentation: it has a status chip for the drive header, and its
        // primary action erases the drive.
        bool stateHasDriveStatus = false;
        bool primaryActionErases = false;
        // What Cancel left on the drive (the model's cancelNotice).
        std::optional<std::string> cancelNotice = std::nullopt;
        // What Eject is doing or came to (the model's ejectNotice); said in its place.
        std::optional<std::string> ejectNotice = std::nullopt;
        // Which actions on the drive are offered now (the model's isOffered); none: all are.
        // While a stop holds the drive, only an operation (which waits for it) and the boot
        // guide are, and what the drive holds isn't shown: it may be changing under it.
        std::function<bool(DriveAction)> isOffered = nullptr;
    };

    // The drive row under the card: with no drive, the row that finds one (links in the
    // body font, the primary colour); with a drive, the quiet row that changes it (callout
    // font, muted).
    enum class DriveRow { none, findDrive, changeDrive };

    bool showsDriveHeader = false;
    bool showsDiagnostics = false;
    bool showsLargeDriveCaution = false;
    bool showsDriveContents = false;  // the drive's card and images: a ready drive no stop holds
    // The state's primary action (HomeStatePresentation) can be taken now: not while a stop
    // holds the drive when it reads the drive or adds an image to it.
    bool primaryActionEnabled = true;
    // A line under the title and subtitle saying what a cancelled operation left on the drive,
    // or what an eject is doing or came to.
    std::optional<std::string> notice;
    std::vector<Link> secondaryLinks;
    DriveRow driveRow = DriveRow::none;
    std::vector<Link> driveLinks;
    std::optional<std::string> hiddenFixedStorageNotice;

    HomeHeroPresentation(const HomeDriveState& state, const Inputs& inputs);

    bool operator==(const HomeHeroPresentation&) const = default;
};

}  // namespace marlowick
