/*
 * Tests HomeDrives on its own, through a fixture that builds it with hooks and arguments backed by
 * the fixture's own fields. The hooks count requests to detect and to show no drive, and log each
 * drive reported as picked. The disk listing and the eject answer come from fields a test may
 * change after construction. Tables check what a scan settles, what an eject leaves behind when
 * its answer arrives, which picks reach the model, and when verifySelection refuses a picked
 * drive.
 */
#include "Home/HomeDrives.hpp"

#include <gtest/gtest.h>

#include "Support/HomeModelHarness.hpp"
#include "Support/HomePartWorld.hpp"

namespace marlowick {
namespace {

using testing::portableSsd;
using testing::usbStick;

// The drives on their own: what a scan settles, what the part asks of its model through
// its hooks, and what an eject leaves.
struct DrivesFixture : testing::HomePartWorld {
    // The hooks and lambdas capture this, so they always read the fixture's current fields. A test
    // that reassigns disks or ejectAnswer after construction changes what the next listing or
    // eject returns.
    explicit DrivesFixture(std::vector<DiscoveredDisk> listed, std::optional<HelperDiskRef> given = std::nullopt,
                           bool includeFixedStorage = false)
        : disks(std::move(listed)),
          drives(observers, work(),
                 HomeDrives::Hooks{.detect = [this] { ++detections; },
                                   .showNoDrive = [this] { ++noDrive; },
                                   .pickedDiskChanged =
                                       [this](const std::optional<HelperDiskRef>& disk) {
                                           // Records rawDevicePath, not the short name. This is
                                           // why the pick test expects "/dev/sdb" while the scan
                                           // test compares bsdName() against "sdb". An empty
                                           // optional means the model was told to let go.
                                           picked.push_back(disk ? std::optional<std::string>(disk->rawDevicePath)
                                                                 : std::nullopt);
                                       }},
                 HomeDrives::Arguments{.disk = std::move(given),
                                       .driveVisibility = DriveVisibility::usbOnly,
                                       .includeFixedStorage = includeFixedStorage,
                                       .listDisks = [this] { return disks; },
                                       .ejectDisk =
                                           [this](const HelperDiskRef& disk) {
                                               // Each call that reaches ejectDisk is logged. The
                                               // eject test calls eject twice and expects a single
                                               // entry here.
                                               ejected.push_back(disk);
                                               // Returned as it stands at the moment of the call,
                                               // so a row sets it before ejecting.
                                               return ejectAnswer;
                                           }}) {}

    // The listing handed out by listDisks on each call, by value.
    std::vector<DiscoveredDisk> disks;
    int detections = 0;
    int noDrive = 0;
    std::vector<HelperDiskRef> ejected;
    // Defaults to a successful eject. The eject table replaces it row by row.
    DriveEjectResult ejectAnswer{DriveEjectResult::Ejected{true}};
    // Each drive the model was told is picked now, by device; none: let go.
    std::vector<std::optional<std::string>> picked;
    // Declared last so that every field its hooks and lambdas touch is constructed before it.
    HomeDrives drives;
};

TEST(HomeDrivesScan, SettlesTheSelectionAndAsksTheModelToDetectOrShowNoDrive) {
    const struct {
        const char* name;
        std::vector<DiscoveredDisk> listed;
        std::optional<HelperDiskRef> given;
        bool includeFixedStorage;
        std::optional<std::string> selected;
        bool picking;
        int detections;
        int noDrive;
        // Expected hiddenFixedStorageCount. In oneStickBesideAnSsd, fixed storage is excluded, so
        // the one SSD counts as hidden (1). In onlyAnSsdShown it is included, so 0 are hidden, yet
        // it still is not picked.
        std::int64_t hidden;
    } rows[] = {
        {"nothingAttached", {}, std::nullopt, false, std::nullopt, false, 0, 1, 0},
        // Perhaps unplugged: the detection's answer says so.
        {"selectedDriveGone", {}, HelperDiskRef(usbStick("sdb")), false, "sdb", false, 1, 0, 0},
        {"oneStick", {usbStick("sdb")}, std::nullopt, false, "sdb", false, 1, 0, 0},
        {"oneStickBesideAnSsd", {usbStick("sdb"), portableSsd("sdc")}, std::nullopt, false, "sdb", false, 1, 0, 1},
        // A fixed drive is never picked without the user.
        {"onlyAnSsdShown", {portableSsd("sdc")}, std::nullopt, true, std::nullopt, true, 0, 1, 0},
        {"selectedAmongTwo", {usbStick("sdb"), usbStick("sdc", "SER2")}, HelperDiskRef(usbStick("sdc", "SER2")),
         false, "sdc", false, 1, 0, 0},
        {"selectedGoneFromTwo", {usbStick("sdb"), usbStick("sdc", "SER2")}, HelperDiskRef(usbStick("sdd")), false,
         std::nullopt, true, 0, 1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DrivesFixture fixture(row.listed, row.given, row.includeFixedStorage);
        fixture.drives.refreshDisks();
        // Maps no selection to nullopt, so one comparison covers both a picked device and none.
        EXPECT_EQ(fixture.drives.disk().has_value() ? std::optional<std::string>(fixture.drives.bsdName())
                                                    : std::nullopt,
                  row.selected);
        EXPECT_EQ(fixture.drives.isPickingDisk(), row.picking);
        EXPECT_EQ(fixture.detections, row.detections);
        EXPECT_EQ(fixture.noDrive, row.noDrive);
        EXPECT_EQ(fixture.drives.hiddenFixedStorageCount(), row.hidden);
        // Expects availableDisks announced once for any non-empty listing and not at all when the
        // listing is empty.
        EXPECT_EQ(fixture.count(HomeModelProperty::availableDisks), row.listed.empty() ? 0 : 1);
    }
}

TEST(HomeDrivesEject, LetsGoOnlyOfTheDriveStillSelectedWhenTheAnswerComes) {
    using Result = DriveEjectResult;
    const struct {
        const char* name;
        Result answer;
        bool pickAnotherMeanwhile;
        bool letGo;
        const char* notice;
    } rows[] = {
        {"ejected", {Result::Ejected{true}}, false, true, "Stick can be unplugged now."},
        {"ejectedAfterAnotherPick", {Result::Ejected{true}}, true, false, "Stick can be unplugged now."},
        {"inUse", {Result::VolumeInUse{"/media/root/STICK", "busy"}}, false, false,
         "Stick wasn't ejected: /media/root/STICK is in use. Close the files and windows open there, then eject it "
         "again."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Two sticks are listed so that a row can switch to the second one while the eject is out.
        DrivesFixture fixture({usbStick("sdb"), usbStick("sdc", "SER2", "Other")});
        fixture.ejectAnswer = row.answer;
        fixture.drives.selectDisk(usbStick("sdb"));
        int letGo = 0;
        fixture.drives.eject([&letGo] { ++letGo; });
        // The second call, made while the first eject is still out, must start nothing. Both
        // ejected.size() being 1 and letGo being at most 1 check this.
        fixture.drives.eject([&letGo] { ++letGo; });  // one eject at a time
        EXPECT_TRUE(fixture.drives.isEjecting());
        EXPECT_EQ(fixture.drives.ejectNotice(), "Ejecting Stick\u2026");
        // The new pick happens before settle. When the answer comes, the selection is no longer
        // the ejected drive, so the callback must not run and sdc stays picked.
        if (row.pickAnotherMeanwhile) fixture.drives.selectDisk(usbStick("sdc", "SER2", "Other"));

        fixture.settle();
        EXPECT_EQ(fixture.ejected.size(), 1U);
        EXPECT_FALSE(fixture.drives.isEjecting());
        // Two announcements: one as the eject starts, one as it ends.
        EXPECT_EQ(fixture.count(HomeModelProperty::ejecting), 2);
        EXPECT_EQ(letGo, row.letGo ? 1 : 0);
        // A drive let go leaves no selection. Otherwise a drive is still selected: sdb when the
        // eject failed, sdc when another was picked meanwhile.
        EXPECT_EQ(fixture.drives.disk().has_value(), !row.letGo);
        EXPECT_EQ(fixture.drives.ejectNotice(), row.notice);
    }
}

// The model hears of each change of the drive picked as it happens, and of nothing else:
// a pick of the same drive again, a scan that keeps it.
TEST(HomeDrivesPick, TellsTheModelWhenThePickedDriveChanges) {
    DrivesFixture fixture({usbStick("sdb"), usbStick("sdc", "SER2")});
    fixture.drives.selectDisk(usbStick("sdb"));
    fixture.drives.selectDisk(usbStick("sdb"));
    fixture.drives.refreshDisks();
    fixture.drives.selectDisk(usbStick("sdc", "SER2"));
    // Passes an empty callback. Letting go still happens and reaches the model, as the final
    // nullopt in told shows.
    fixture.drives.eject({});
    fixture.settle();
    // Each entry is a change: the repeated pick of sdb and the refresh that keeps it add nothing.
    const std::vector<std::optional<std::string>> told = {"/dev/sdb", "/dev/sdc", std::nullopt};
    EXPECT_EQ(fixture.picked, told);
}

TEST(HomeDrivesVerification, RefusesOnlyAPickedDriveThatIsNoLongerTheSame) {
    const struct {
        const char* name;
        bool picked;
        std::vector<DiscoveredDisk> listedLater;
        bool refused;
    } rows[] = {
        {"pickedAndUnchanged", true, {usbStick("sdb")}, false},
        {"pickedAndSwapped", true, {usbStick("sdb", "SER2")}, true},
        {"pickedAndUnplugged", true, {}, true},
        // A drive given rather than picked from a listing is not identified again.
        {"givenAndUnplugged", false, {}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DrivesFixture fixture({usbStick("sdb")},
                              row.picked ? std::nullopt : std::optional<HelperDiskRef>(HelperDiskRef(usbStick("sdb"))));
        if (row.picked) fixture.drives.selectDisk(usbStick("sdb"));
        // The listing changes only after the pick, so verifySelection sees the later listing, not
        // the one the pick came from.
        fixture.disks = row.listedLater;
        // A value returned means the selection was refused.
        EXPECT_EQ(fixture.drives.verifySelection(true).has_value(), row.refused);
        EXPECT_EQ(fixture.drives.disk().has_value(), true) << "verifying leaves the selection to the model";
    }
}

}  // namespace
}  // namespace marlowick
