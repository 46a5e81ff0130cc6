#include "Home/HomeDriveImages.hpp"

#include <gtest/gtest.h>

#include "StandIns/MemoryDriveFileAccess.hpp"
#include "StandIns/ScriptedEngineRunner.hpp"
#include "Support/HomeModelHarness.hpp"
#include "Support/HomePartWorld.hpp"

namespace marlowick {
namespace {

using Images = std::vector<HelperImageEntry>;

// The drive images on their own, over a scripted helper and a scripted mounted listing;
// the screen shows `shown` ready while it is set.
struct ImagesFixture : testing::HomePartWorld {
    explicit ImagesFixture(HomeDriveImages::ListDriveImages listing, bool withFileAccess = false)
        : images(observers, work(runner), HomeDriveImages::Hooks{.readyDrive = [this] { return shown; }},
                 std::move(listing), withFileAccess ? files : nullptr) {}

    std::shared_ptr<testing::ScriptedEngineRunner> runner = std::make_shared<testing::ScriptedEngineRunner>();
    std::shared_ptr<testing::MemoryDriveFileAccess> files = std::make_shared<testing::MemoryDriveFileAccess>();
    std::optional<HomeDriveImages::ReadyDrive> shown =
        HomeDriveImages::ReadyDrive{HelperDiskRef(testing::usbStick("sdb")), testing::ventoyLayout()};
    HomeDriveImages images;
};

// Where a refresh's images come from: the mounted data partition first; the helper program
// when there is no listing of the mounted partition or the volume is refused. The helper's
// folders are not images. Every step of the helper
// listings in flight is announced.
TEST(HomeDriveImagesSources, TheMountedPartitionFirstAndTheHelperOtherwise) {
    const Images mounted{{"/a.iso", "a.iso", 10, false}};
    const Images helped{{"/b.iso", "b.iso", 20, false}, {"/tools", "tools", 0, true}};
    const Images helpedFiles{{"/b.iso", "b.iso", 20, false}};
    const struct {
        const char* name;
        bool listsMounted;
        std::optional<Images> mountedAnswer;
        Images shown;
        int mountedListings;
        int helperListings;
    } rows[] = {
        {"mounted", true, mounted, mounted, 1, 0},
        {"noFileAccess", false, std::nullopt, helpedFiles, 0, 1},
        {"volumeRefused", true, std::nullopt, helpedFiles, 1, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int mountedListings = 0;
        HomeDriveImages::ListDriveImages listing;
        if (row.listsMounted) {
            listing = [&mountedListings, answer = row.mountedAnswer](const HelperDiskRef&, const HelperVentoyLayout&,
                                                                     const DriveFileCancelCheck&) {
                ++mountedListings;
                return answer;
            };
        }
        ImagesFixture fixture(listing);
        fixture.runner->answer(testing::imageListing(helped));
        fixture.images.refresh();
        fixture.settle();
        EXPECT_EQ(fixture.images.images(), std::optional<Images>(row.shown));
        EXPECT_EQ(mountedListings, row.mountedListings);
        EXPECT_EQ(fixture.runner->commands().size(), static_cast<std::size_t>(row.helperListings));
        EXPECT_EQ(fixture.count(HomeModelProperty::helperListingsInFlight), 2 * row.helperListings);
        EXPECT_EQ(fixture.images.helperListingsInFlight(), 0);
        EXPECT_EQ(fixture.count(HomeModelProperty::imageRefreshTask), 1);
    }
}

// A listing lands only while the screen still shows its drive ready and its task stands;
// whoever waits on it hears of its end either way.
TEST(HomeDriveImagesListing, ALateListingIsDroppedButStillEnds) {
    const struct {
        const char* name;
        bool otherDriveShown;
        bool cancelled;
        bool lands;
    } rows[] = {
        {"stillShown", false, false, true},
        {"anotherDriveShown", true, false, false},
        {"taskCancelled", false, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ImagesFixture fixture({});
        fixture.runner->answer(testing::imageListing({{"/a.iso", "a.iso", 10, false}}));
        const auto task = std::make_shared<ModelTask>();
        int finished = 0;
        fixture.images.list(fixture.shown->disk, fixture.shown->layout, task, [&finished] { ++finished; });
        if (row.otherDriveShown) fixture.shown->disk = HelperDiskRef(testing::usbStick("sdc", "SER2"));
        if (row.cancelled) task->cancel();
        fixture.settle();
        EXPECT_EQ(fixture.images.images().has_value(), row.lands);
        EXPECT_EQ(finished, 1);
    }
}

// A listing of the mounted partition waits, on its own thread, for a data partition the
// system has not shown yet; once its images are no longer wanted (another drive picked,
// the drive ejected, as the model tells the part; a new refresh) its wait hears the cancel.
// A drive still picked keeps its listing, even while the screen shows it busy for a moment,
// and what the model's observers hear cancels nothing.
TEST(HomeDriveImagesListing, AListingNoLongerWantedHearsTheCancelInItsWait) {
    const Images mounted{{"/a.iso", "a.iso", 10, false}};
    enum class Change { sameDriveAnnounced, sameDriveBusy, anotherDrivePicked, driveEjected, refreshedAgain };
    const struct {
        const char* name;
        Change change;
        bool cancelled;
        bool lands;
    } rows[] = {
        {"sameDriveAnnounced", Change::sameDriveAnnounced, false, true},
        {"sameDriveBusy", Change::sameDriveBusy, false, false},
        {"anotherDrivePicked", Change::anotherDrivePicked, true, false},
        {"driveEjected", Change::driveEjected, true, false},
        {"refreshedAgain", Change::refreshedAgain, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ImagesFixture* world = nullptr;
        int listings = 0;
        std::optional<bool> heardInTheWait;
        ImagesFixture fixture([&](const HelperDiskRef&, const HelperVentoyLayout&,
                                  const DriveFileCancelCheck& isCancelled) -> std::optional<Images> {
            if (++listings > 1) return mounted;
            EXPECT_FALSE(isCancelled()) << "cancelled before anything changed";
            // What the main thread does while this listing waits.
            switch (row.change) {
                case Change::sameDriveAnnounced:
                    world->images.pickedDiskChanged(world->shown->disk);
                    world->observers.notify(HomeModelProperty::disk);
                    world->observers.notify(HomeModelProperty::state);
                    break;
                case Change::sameDriveBusy:
                    world->shown.reset();
                    world->observers.notify(HomeModelProperty::state);
                    break;
                case Change::anotherDrivePicked:
                    world->shown->disk = HelperDiskRef(testing::usbStick("sdc", "SER2"));
                    world->images.pickedDiskChanged(world->shown->disk);
                    break;
                case Change::driveEjected:
                    world->shown.reset();
                    world->images.pickedDiskChanged(std::nullopt);
                    break;
                case Change::refreshedAgain: world->images.refresh(); break;
            }
            heardInTheWait = isCancelled();
            return heardInTheWait == true ? std::nullopt : std::optional<Images>(mounted);
        });
        world = &fixture;
        fixture.images.refresh();
        fixture.settle();
        EXPECT_EQ(heardInTheWait, row.cancelled);
        // A cancelled listing is not asked of the helper program instead.
        EXPECT_TRUE(fixture.runner->commands().empty());
        EXPECT_EQ(fixture.images.images().has_value(), row.lands);
    }
}

// The browser opens only on a ready drive with file access; opening and closing always
// announce, even a close with nothing open.
TEST(HomeDriveImagesBrowser, OpensOnAReadyDriveAndAlwaysAnnounces) {
    ImagesFixture without({}, false);
    without.images.openBrowser("Stick");
    EXPECT_EQ(without.images.browser(), nullptr);

    ImagesFixture fixture({}, true);
    fixture.shown.reset();
    fixture.images.openBrowser("Stick");
    EXPECT_EQ(fixture.images.browser(), nullptr) << "no drive shown ready";
    EXPECT_EQ(fixture.count(HomeModelProperty::browser), 0);

    fixture.shown = HomeDriveImages::ReadyDrive{HelperDiskRef(testing::usbStick("sdb")), testing::ventoyLayout()};
    fixture.images.openBrowser("Stick");
    ASSERT_NE(fixture.images.browser(), nullptr);
    EXPECT_EQ(fixture.images.browser()->disk(), fixture.shown->disk);
    fixture.images.closeBrowser();
    fixture.images.closeBrowser();
    EXPECT_EQ(fixture.images.browser(), nullptr);
    EXPECT_EQ(fixture.count(HomeModelProperty::browser), 3);
    fixture.settle();
}

}  // namespace
}  // namespace marlowick
