#pragma once
// The home model's drive images and its drive browser: the images on the selected Ventoy
// drive's data partition, listed through the application's own file access when it has one
// and through the helper program otherwise (or when the volume was refused), and the
// browser's model while the browser is open. A listing belongs to the drive it was started
// on: once the screen no longer shows that drive ready (`Hooks::readyDrive`), its images
// are dropped. A listing of the mounted partition no longer wanted (its task cancelled, or
// its drive ejected or another picked, which the model tells as it happens) is cancelled
// too, so that its job stops waiting for the drive's data partition to show. A drive still
// picked but not shown ready for a while (a run on it) keeps its listing.
//
// Main thread only, a part of HomeViewModel that announces through the model's observer
// list. Listings run on background jobs and come back through the main executor; opening
// or closing the browser and every change of helperListingsInFlight always announce.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Files/DriveFileAccess.hpp"
#include "HelperWire/HelperCancelLatch.hpp"
#include "Home/DriveImageListing.hpp"
#include "Home/DriveBrowserModel.hpp"
#include "Home/HomeModelProperty.hpp"
#include "Home/HomeModelWork.hpp"
#include "Home/ModelTask.hpp"

namespace marlowick {

class HomeDriveImages {
public:
    using ListDriveImages = marlowick::ListDriveImages;

    // The drive the screen shows as a ready Ventoy drive, with its layout.
    struct ReadyDrive {
        HelperDiskRef disk;
        HelperVentoyLayout layout;
    };
    struct Hooks {
        // None while the screen shows no ready Ventoy drive.
        std::function<std::optional<ReadyDrive>()> readyDrive;
    };

    // `listDriveImages` none: every listing goes through the helper program. `fileAccess`
    // none: no browser.
    HomeDriveImages(HomeModelObservers& observers, HomeModelWork work, Hooks hooks, ListDriveImages listDriveImages,
                    std::shared_ptr<DriveFileAccess> fileAccess);
    HomeDriveImages(const HomeDriveImages&) = delete;
    HomeDriveImages& operator=(const HomeDriveImages&) = delete;

    [[nodiscard]] const std::optional<std::vector<HelperImageEntry>>& images() const { return imagesValue; }
    [[nodiscard]] const std::shared_ptr<DriveBrowserModel>& browser() const { return browserValue; }
    [[nodiscard]] int helperListingsInFlight() const { return helperListingsInFlightValue; }
    // The browser can be given files to walk.
    [[nodiscard]] bool hasFileAccess() const { return fileAccess != nullptr; }

    void setImages(std::optional<std::vector<HelperImageEntry>> value);
    // The drive picked is now `picked`, ready or not (a run on it, a detection); none once
    // it is let go: the mounted listings of any other drive are cancelled.
    void pickedDiskChanged(const std::optional<HelperDiskRef>& picked);
    // Lists the images of the ready drive afresh, cancelling the refresh before it.
    void refresh();
    // Lists the images of `disk` and publishes them while the screen shows that drive
    // ready; `finished` runs when the listing has ended or was dropped.
    void list(const HelperDiskRef& disk, const HelperVentoyLayout& layout, const ModelTaskHandle& task,
              std::function<void()> finished);

    // Opens the browser on the ready drive under `driveName`; nothing without one.
    void openBrowser(const std::string& driveName);
    // Closes the browser. A delete may still run when it goes: its end, not this moment,
    // says whether the drive changed, and the images are listed again only while that drive
    // is still the one shown ready.
    void closeBrowser();
    void setBrowser(std::shared_ptr<DriveBrowserModel> value);

private:
    // A listing of the mounted partition under way, with its own cancel for when its drive
    // is no longer the one picked.
    struct MountedListing {
        HelperDiskRef disk;
        std::shared_ptr<HelperCancelLatch> unwanted;
    };

    void listThroughHelper(const HelperDiskRef& disk, const HelperVentoyLayout& layout, const ModelTaskHandle& task,
                           std::function<void()> finished);
    [[nodiscard]] bool isShowingReady(const HelperDiskRef& disk) const;
    void setHelperListingsInFlight(int value);

    HomeModelObservers& observers;
    const HomeModelWork work;
    const Hooks hooks;
    const ListDriveImages listDriveImages;
    const std::shared_ptr<DriveFileAccess> fileAccess;

    std::optional<std::vector<HelperImageEntry>> imagesValue;
    std::shared_ptr<DriveBrowserModel> browserValue;
    ModelTaskHandle refreshTask;
    int helperListingsInFlightValue = 0;
    std::vector<MountedListing> mountedListings;
};

}  // namespace marlowick
