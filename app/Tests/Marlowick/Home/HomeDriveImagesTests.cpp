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
