#pragma once
// What the window can do with the selected drive, by how it touches it. The home model
// answers which are offered now (HomeViewModel::isOffered); its entry points, the home
// screen and the Drive menu all ask it.

namespace marlowick {

enum class DriveAction {
    startOperation,   // prepare, update, reinstall, remove, write: waits for a stopped helper
    bootGuide,        // doesn't touch the drive
    readDrive,        // read it again: Try again, a finished run's primary action, Rescan
    addImage,         // copy an image onto it, list or browse its images
    selectDrive,      // select another drive
    openDrivePicker,  // the drive picker
    eject,            // let go of it
    changeSetting,    // the settings that wait for a run
};

}  // namespace marlowick
