/*
 * Tests how HomeViewModel lists the images on a detected Ventoy drive and how it opens and closes
 * the drive browser. With file access, the mounted volume is listed first and folders are kept.
 * Without it, or when the volume refuses, the helper lists instead and folders are left out.
 * Stale, overlapping or failed listings must not overwrite what is shown. The fixture scripts the
 * runner so ListImages returns helperAnswer and every other command detects Ventoy, and readyModel
 * gives a model whose detection and first listing are done.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "Home/HomeViewModel.hpp"
#include "Support/HomeModelHarness.hpp"

namespace marlowick {
namespace {

using testing::HomeModelHarness;
using testing::usbStick;
using Property = HomeViewModel::Property;

// folderEntry is the only entry whose last argument is true; helper-listing expectations leave it
// out, while mounted-volume expectations keep it.
const HelperImageEntry isoEntry("/a.iso", "a.iso", 4096, false);
const HelperImageEntry folderEntry("/tools", "tools", 0, true);
const HelperImageEntry imgEntry("/tools/b.img", "b.img", 8192, false);

class HomeViewModelImages : public ::testing::Test {
protected:
    // The engine detects a Ventoy drive and lists `helperImages` on it.
    void SetUp() override {
        // The lambda captures this, so tests that change helperAnswer affect every later
        // ListImages call.
        harness.runner->script([this](const HelperCommand& command, const HelperProgressHandler&,
                                      const HelperCancelCheck&) {
            if (std::holds_alternative<HelperCommand::ListImages>(command.value)) return helperAnswer;
            return testing::detectedVentoy(layout);
        });
    }

    // Counts only ListImages commands, so tests can tell whether the helper listed or the mounted
    // volume answered.
    [[nodiscard]] int helperListings() const {
        int count = 0;
        for (const HelperCommand& command : harness.runner->commands()) {
            count += std::holds_alternative<HelperCommand::ListImages>(command.value) ? 1 : 0;
        }
        return count;
    }

    // A model on a detected Ventoy drive, the detection's own listing done.
    std::shared_ptr<HomeViewModel> readyModel(bool withFileAccess) {
        // The model starts in NoDrive with sdb selected; detect followed by settle brings it to a
        // ready Ventoy drive and runs the follow-up listing.
        auto model = harness.make(HelperDiskRef(usbStick("sdb")), HomeDriveState::NoDrive{}, withFileAccess);
        model->detect();
        harness.settle();
        return model;
    }

    const HelperVentoyLayout layout = testing::ventoyLayout();
    // Defaults to all three entries, including the folder, so filtering by the model is visible.
    HelperResult helperAnswer = testing::imageListing({isoEntry, folderEntry, imgEntry});
    HomeModelHarness harness;
};

// The mounted volume lists both entries, folder included, and no helper listing is ever started or
// announced.
TEST_F(HomeViewModelImages, TheMountedVolumeAnswersFirstUnfiltered) {
    harness.mountedImages = std::vector<HelperImageEntry>{isoEntry, folderEntry};
    const auto model = readyModel(true);

    EXPECT_EQ(model->driveImages(), (std::vector<HelperImageEntry>{isoEntry, folderEntry}));
    EXPECT_EQ(helperListings(), 0);
    EXPECT_EQ(harness.announced(Property::helperListingsInFlight), 0);
    EXPECT_TRUE(model->canBrowseDrive());
}

TEST_F(HomeViewModelImages, TheHelperListsWhenTheVolumeIsRefusedAndFoldersAreLeftOut) {
    const auto model = harness.make(HelperDiskRef(usbStick("sdb")), HomeDriveState::NoDrive{}, true);
    model->detect();
    // The queues are stepped one job at a time to catch the moment the helper listing is in
    // flight, between the refused file access and its answer.
    harness.background.runOne();  // detection
    harness.main.runAll();
    harness.background.runOne();  // file access: refused
    harness.main.runAll();
    EXPECT_EQ(model->helperListingsInFlight(), 1);
    harness.settle();

    EXPECT_EQ(model->helperListingsInFlight(), 0);
    EXPECT_EQ(harness.mountedListings, 1);
    EXPECT_EQ(helperListings(), 1);
    // The helper listing drops folderEntry, leaving only the two image files.
    EXPECT_EQ(model->driveImages(), (std::vector<HelperImageEntry>{isoEntry, imgEntry}));
}

TEST_F(HomeViewModelImages, WithoutFileAccessTheHelperListsAndTheBrowserIsOff) {
    const auto model = readyModel(false);
    EXPECT_EQ(helperListings(), 1);
    EXPECT_EQ(model->driveImages(), (std::vector<HelperImageEntry>{isoEntry, imgEntry}));
    EXPECT_FALSE(model->canBrowseDrive());
    model->openDriveBrowser();
    EXPECT_EQ(model->browser(), nullptr);
}

TEST_F(HomeViewModelImages, AListingThatFailsLeavesTheImagesUnknown) {
    // A listing that reports NotExfat gives unknown images, but the drive stays ready.
    helperAnswer = {HelperResult::ImageListing{HelperImageListing{HelperImageListing::NotExfat{}}}};
    const auto model = readyModel(false);
    EXPECT_FALSE(model->driveImages().has_value());
    EXPECT_TRUE(model->state().is<HomeDriveState::VentoyReady>());
}

TEST_F(HomeViewModelImages, AListingThatEndsDuringAnOperationOnlyCountsDown) {
    const auto model = readyModel(false);
    // The refresh is left queued, so the add-image run below starts while the listing is still
    // out.
    model->refreshDriveImages();
    // The add-image run starts while the listing is still out.
    harness.imageToPick = harness.folder.path() / "c.iso";
    model->primaryAction();
    harness.main.runAll();  // the picker's answer
    EXPECT_TRUE(model->state().is<HomeDriveState::OperationRunning>());
    // The run reports waiting for the earlier read instead of starting on the drive.
    EXPECT_EQ(std::get<HomeDriveState::OperationRunning>(model->state().value).progress.stageLabel,
              "Waiting for the drive to finish an earlier read…");
    const std::optional<std::vector<HelperImageEntry>> before = model->driveImages();
    harness.background.runOne();  // the listing ends
    harness.main.runAll();
    EXPECT_EQ(model->helperListingsInFlight(), 0);
    // The late listing only lowers the in-flight count; the images shown before it ended stay as
    // they were.
    EXPECT_EQ(model->driveImages(), before);
}

TEST_F(HomeViewModelImages, OfTwoRefreshesOnlyTheSecondPublishes) {
    const auto model = readyModel(false);
    helperAnswer = testing::imageListing({imgEntry});
    // Announcements from readyModel are forgotten so the counts below cover just the two
    // refreshes.
    harness.forget();
    model->refreshDriveImages();
    model->refreshDriveImages();
    harness.settle();
    EXPECT_EQ(model->driveImages(), (std::vector<HelperImageEntry>{imgEntry}));
    EXPECT_EQ(harness.announced(Property::driveImages), 1);
    // Each refresh announces the in-flight count rising and falling, giving 4, while the images
    // are announced once, by the second refresh.
    EXPECT_EQ(harness.announced(Property::helperListingsInFlight), 4);  // two up, two down
}

TEST_F(HomeViewModelImages, RefreshOutsideAReadyDriveDoesNothing) {
    const auto model = harness.make(HelperDiskRef(usbStick("sdb")), HomeDriveState::Prepare{"blank"});
    model->refreshDriveImages();
    // In Prepare there is no ready Ventoy drive, so nothing is queued.
    EXPECT_EQ(harness.background.pending(), 0U);
}

TEST_F(HomeViewModelImages, AListingOfADriveNoLongerSelectedIsDropped) {
    const auto model = readyModel(false);
    model->refreshDriveImages();
    // Another Ventoy drive is selected and detected before the listing of the first ends.
    helperAnswer = testing::imageListing({});
    model->selectDisk(usbStick("sdc", "SER2"));
    harness.background.runNewest();  // sdc's detection
    harness.main.runAll();
    // sdb's listing ends after sdc was selected and detected, so its three entries must not appear
    // for sdc.
    harness.background.runOne();  // sdb's listing, late
    harness.main.runAll();
    EXPECT_FALSE(model->driveImages().has_value()) << "sdb's images were shown for sdc";
    harness.settle();
    // sdc's own listing, answered with the empty helperAnswer, publishes an empty list rather than
    // unknown.
    EXPECT_EQ(model->driveImages(), std::vector<HelperImageEntry>{});
}

// A listing of the mounted partition whose drive is let go (another picked, or ejected)
// hears the cancel in its wait: the model tells its images as the pick changes. A listing
// of the drive still picked doesn't.
TEST_F(HomeViewModelImages, AListingOfADriveLetGoHearsTheCancelInItsWait) {
    harness.mountedImages = std::vector<HelperImageEntry>{isoEntry};
    enum class Change { none, anotherPicked, ejected };
    // cancelled is what the mounted listing's wait should observe: false while sdb is still
    // picked, true after another pick or an eject.
    const struct {
        const char* name;
        Change change;
        bool cancelled;
    } rows[] = {
        {"stillPicked", Change::none, false},
        {"anotherPicked", Change::anotherPicked, true},
        {"ejected", Change::ejected, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto model = readyModel(true);
        // Cleared per row because readyModel's own listing already recorded an entry.
        harness.mountedListingsCancelled.clear();
        model->refreshDriveImages();
        ASSERT_EQ(harness.background.pending(), 1U);
        if (row.change == Change::anotherPicked) model->selectDisk(usbStick("sdc", "SER2"));
        if (row.change == Change::ejected) {
            model->ejectDrive();
            harness.background.runNewest();  // the eject
            harness.main.runAll();
        }
        harness.background.runOne();  // the listing
        EXPECT_EQ(harness.mountedListingsCancelled, std::vector<bool>{row.cancelled});
        harness.settle();
    }
}

// Two files exist on the fake volume so that one can be deleted while the other remains.
TEST_F(HomeViewModelImages, ClosingABrowserThatDeletedListsTheImagesAgain) {
    harness.mountedImages = std::vector<HelperImageEntry>{isoEntry};
    harness.files->addFile("/a.iso", 4096);
    harness.files->addFile("/b.iso", 4096);
    const auto model = readyModel(true);
    harness.forget();

    model->openDriveBrowser();
    const std::shared_ptr<DriveBrowserModel> browser = model->browser();
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->driveName(), "sdb");
    EXPECT_EQ(browser->layout(), layout);
    harness.settle();
    EXPECT_EQ(harness.files->listed(), std::vector<VolumePath>{VolumePath::root}) << "opening lists the root at once";
    model->closeDriveBrowser();
    EXPECT_EQ(model->browser(), nullptr);
    // A browser that only browsed changed nothing, so closing it queues no new image listing.
    EXPECT_EQ(harness.background.pending(), 0U) << "a browser that only browsed lists nothing";

    model->openDriveBrowser();
    harness.settle();
    model->browser()->setSelection({*VolumePath::parse("/a.iso")});
    model->browser()->requestDelete();
    model->browser()->confirmDelete();
    harness.settle();
    EXPECT_FALSE(harness.files->contains("/a.iso"));
    model->closeDriveBrowser();
    // The delete changed the drive, so closing queues one listing of the images, raising
    // mountedListings to 2.
    EXPECT_EQ(harness.background.pending(), 1U);
    harness.settle();
    EXPECT_EQ(harness.mountedListings, 2);
    // Two opens and two closes account for the 4 browser announcements.
    EXPECT_EQ(harness.announced(Property::browser), 4);
}

// The user closes the browser while a delete of two files is between its paths: the delete
// stops there, and the images are listed again once it has ended, because one file went.
TEST_F(HomeViewModelImages, ClosingDuringADeleteStillListsTheImagesAgainWhenItEnds) {
    harness.mountedImages = std::vector<HelperImageEntry>{isoEntry};
    harness.files->addFile("/a.iso", 4096);
    harness.files->addFile("/b.iso", 4096);
    const auto model = readyModel(true);
    model->openDriveBrowser();
    harness.settle();
    const std::shared_ptr<DriveBrowserModel> browser = model->browser();
    browser->setSelection({*VolumePath::parse("/a.iso"), *VolumePath::parse("/b.iso")});
    browser->requestDelete();
    browser->confirmDelete();
    ASSERT_TRUE(browser->isDeleting());

    // The deletion hook signals once /a.iso is gone, then blocks until the main thread has closed
    // the browser, pinning the close between the two deletions.
    std::promise<void> firstGone;
    std::promise<void> closed;
    std::shared_future<void> closedSeen = closed.get_future().share();
    harness.files->afterEachDeletion([&firstGone, closedSeen](const VolumePath& path) {
        if (path == *VolumePath::parse("/a.iso")) {
            firstGone.set_value();
            closedSeen.wait();
        }
    });
    std::future<void> gone = firstGone.get_future();
    // The delete runs on its own thread because the hook blocks it, while this thread must go on
    // to close the browser.
    std::thread deleting([this] { harness.background.runOne(); });
    gone.wait();
    model->closeDriveBrowser();
    EXPECT_EQ(model->browser(), nullptr);
    // At close, the delete has not ended, so no relisting is queued yet.
    EXPECT_EQ(harness.mountedListings, 1) << "nothing is known to have changed yet";
    closed.set_value();
    deleting.join();

    harness.settle();
    EXPECT_TRUE(harness.files->contains("/b.iso")) << "the delete went on after the browser closed";
    EXPECT_FALSE(harness.files->contains("/a.iso"));
    EXPECT_TRUE(browser->didChangeDrive());
    EXPECT_FALSE(browser->isDeleting());
    // The relisting happens when the delete ends, even though the browser was already closed.
    EXPECT_EQ(harness.mountedListings, 2) << "the drive's images were not listed again";
    EXPECT_EQ(harness.files->listings(), 1) << "a closed browser lists no folder";
}

TEST_F(HomeViewModelImages, TheBrowserStaysClosedWhileAConfirmationIsUp) {
    harness.mountedImages = std::vector<HelperImageEntry>{isoEntry};
    const auto model = readyModel(true);
    // The update confirmation is pending, so browsing is refused until it is dismissed.
    model->invokeDriveMenuCommand(DriveMenuCommand::update);
    ASSERT_EQ(model->pendingOperation(), HomeOperationKind::update);
    EXPECT_FALSE(model->canBrowseDrive());
    model->openDriveBrowser();
    EXPECT_EQ(model->browser(), nullptr);
}

}  // namespace
}  // namespace marlowick
