/*
 * Tests how HomeViewModel handles drives: picking, keeping or dropping a selection when disks are
 * listed again, ordering overlapping detections, ejecting, and refusing drive actions while a
 * confirmation or a stopped operation holds the drive. Each test builds the model through
 * HomeModelHarness, scripts the helper runner's answers, and often steps the background and main
 * queues by hand so that completions land in a chosen order. The fixture installs an in-memory log
 * sink before each test and removes it afterwards, so tests can check the exact log lines the
 * model writes.
 */
#include <gtest/gtest.h>

#include "Diagnostics/LogSinks.hpp"
#include "Diagnostics/MarlowickLog.hpp"
#include "Home/DriveCommands.hpp"
#include "Home/HomeHeroPresentation.hpp"
#include "Home/HomeViewModel.hpp"
#include "Support/HomeModelHarness.hpp"

namespace marlowick {
namespace {

using testing::HomeModelHarness;
using testing::usbStick;
using Property = HomeViewModel::Property;

// A USB disk that counts as fixed storage: offered only with fixed storage included.
DiscoveredDisk usbSsd(const std::string& bsdName) {
    // The only change from a plain stick is isSolidState. That flag alone makes the disk count as
    // fixed storage, which is hidden unless fixed storage is included.
    DiscoveredDisk disk = usbStick(bsdName, "SSD-" + bsdName, "Portable SSD");
    disk.isSolidState = true;
    return disk;
}

// Keeps only the message text of each record, in order, so tests can search it with std::find or
// check the last line.
std::vector<std::string> loggedMessages(const MarlowickLog::MemorySink& sink) {
    std::vector<std::string> messages;
    for (const MarlowickLog::Record& record : sink.records()) messages.push_back(record.message);
    return messages;
}

// Shares one harness and one memory log sink per test; tests that need a fresh harness for each
// row build their own.
class HomeViewModelDrives : public ::testing::Test {
protected:
    // The sink is removed in TearDown so that no later test writes into this fixture's sink.
    void SetUp() override { MarlowickLog::setSink(log); }
    void TearDown() override { MarlowickLog::setSink(nullptr); }

    // Counts only Detect commands among everything the runner was asked to run, so image listings
    // and other commands do not inflate the number.
    [[nodiscard]] int detections() const {
        int count = 0;
        for (const HelperCommand& command : harness.runner->commands()) {
            count += std::holds_alternative<HelperCommand::Detect>(command.value) ? 1 : 0;
        }
        return count;
    }

    const std::shared_ptr<MarlowickLog::MemorySink> log = std::make_shared<MarlowickLog::MemorySink>();
    HomeModelHarness harness;
};

// selectedBefore is picked and settled before the rescan. selectedAfter is compared as "/dev/"
// plus the name against rawDevicePath. pickerOpens also expects exactly one isPickingDisk
// announcement, and detects expects exactly one new runner command.
struct ScanCase {
    const char* name;
    std::vector<DiscoveredDisk> listed;
    bool includeFixedStorage;
    std::optional<DiscoveredDisk> selectedBefore;  // picked from an earlier listing
    std::optional<std::string> selectedAfter;      // kernel name, or no selection
    bool pickerOpens;
    bool detects;
};

class HomeViewModelScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(HomeViewModelScan, SelectsKeepsOrAsks) {
    const ScanCase& c = GetParam();
    // Each case uses its own harness so that settings and recorded commands never leak between
    // rows.
    HomeModelHarness harness;
    harness.includeFixedStorage = c.includeFixedStorage;
    harness.runner->answer(testing::detectedNotVentoy());
    const auto model = harness.make();
    if (c.selectedBefore) {
        model->selectDisk(*c.selectedBefore);
        harness.settle();
    }
    // The count is taken after the earlier pick and its detection, so the check below measures
    // only what the rescan caused.
    const std::size_t commandsBefore = harness.runner->commands().size();
    // The listing changes and announcements are forgotten only now, so the picker announcement
    // counted below comes from the rescan alone.
    harness.disks = c.listed;
    harness.forget();

    model->refreshDisks();
    harness.settle();

    if (c.selectedAfter) {
        ASSERT_TRUE(model->disk().has_value());
        EXPECT_EQ(model->disk()->rawDevicePath, "/dev/" + *c.selectedAfter);
    } else {
        EXPECT_FALSE(model->disk().has_value());
        EXPECT_FALSE(model->selectedDiskName().has_value());
        EXPECT_EQ(model->state(), HomeDriveState(HomeDriveState::NoDrive{}));
    }
    EXPECT_EQ(model->isPickingDisk(), c.pickerOpens);
    EXPECT_EQ(harness.announced(Property::isPickingDisk), c.pickerOpens ? 1 : 0);
    // A rescan that keeps or makes a selection sends one detection, while one that opens the
    // picker or finds nothing sends none.
    EXPECT_EQ(harness.runner->commands().size() - commandsBefore, c.detects ? 1U : 0U);
    if (c.detects) {
        // Through detecting to what the drive holds.
        ASSERT_GE(harness.states.size(), 2U);
        EXPECT_EQ(harness.states.back(), HomeDriveState(HomeDriveState::Prepare{"no Ventoy layout"}));
    }
}

// Examples: oneFixedDiskNothingSelected lists only an SSD with fixed storage included, so nothing
// is chosen automatically and the picker opens. noDriveOneSelected lists nothing, yet the earlier
// sdb stays selected and is detected again. twoDrivesMissingOneSelected drops sdd, which is
// absent, and opens the picker over sdb and sdc.
INSTANTIATE_TEST_SUITE_P(
    Scan, HomeViewModelScan,
    ::testing::Values(
        ScanCase{"oneStickNothingSelected", {usbStick("sdb")}, false, std::nullopt, "sdb", false, true},
        ScanCase{"oneFixedDiskNothingSelected", {usbSsd("sdb")}, true, std::nullopt, std::nullopt, true, false},
        ScanCase{"oneFixedDiskAlreadySelected", {usbSsd("sdb")}, true, usbSsd("sdb"), "sdb", false, true},
        ScanCase{"twoDrivesSecondSelected", {usbStick("sdb"), usbStick("sdc", "SER2")}, false, usbStick("sdc", "SER2"),
                 "sdc", false, true},
        ScanCase{"twoDrivesMissingOneSelected", {usbStick("sdb"), usbStick("sdc", "SER2")}, false,
                 usbStick("sdd", "SER3"), std::nullopt, true, false},
        ScanCase{"noDriveOneSelected", {}, false, usbStick("sdb"), "sdb", false, true},
        ScanCase{"noDriveNothingSelected", {}, false, std::nullopt, std::nullopt, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// refreshDisks chooses the single stick and reports Detecting at once, before any queued work
// runs. After settle, the name comes from the stick's third argument, and three log lines record
// the listing, the selection and the detection.
TEST_F(HomeViewModelDrives, SelectingTheOnlyStickLogsItsIdentityAndDetectsIt) {
    harness.disks = {usbStick("sdb", "SER1", "Stick")};
    harness.runner->answer(testing::detectedNotVentoy());
    const auto model = harness.make();

    model->refreshDisks();
    EXPECT_EQ(model->state(), HomeDriveState(HomeDriveState::Detecting{}));
    EXPECT_EQ(model->availableDisks(), harness.disks);
    harness.settle();

    EXPECT_EQ(model->selectedDiskName(), "Stick");
    EXPECT_EQ(model->disk(), HelperDiskRef(harness.disks.front()));
    const std::vector<std::string> messages = loggedMessages(*log);
    // The "usbOnly" in the message shows the visibility in force when no setting has been changed.
    EXPECT_NE(std::find(messages.begin(), messages.end(), "enumerated 1 whole disk(s), 1 eligible under usbOnly"),
              messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(), "selected sdb, 16000000000 bytes, identity=unit"),
              messages.end());
    // On failure, every logged message is printed so the nearest mismatch can be seen.
    EXPECT_NE(std::find(messages.begin(), messages.end(), "detect sdb \u2192 not a Ventoy drive: no Ventoy layout"),
              messages.end())
        << ::testing::PrintToString(messages);
}

// Under the default settings the two SSDs are held back and counted as 2. Including fixed storage
// lists all 3 disks and brings the count to 0.
TEST_F(HomeViewModelDrives, FixedStorageHeldBackIsCounted) {
    harness.disks = {usbStick("sdb"), usbSsd("sdc"), usbSsd("sdd")};
    harness.runner->answer(testing::detectedNotVentoy());
    const auto model = harness.make();
    model->refreshDisks();
    EXPECT_EQ(model->hiddenFixedStorageCount(), 2);
    harness.settle();

    model->setIncludeFixedStorage(true);
    harness.settle();
    EXPECT_TRUE(model->includeFixedStorage());
    EXPECT_EQ(model->hiddenFixedStorageCount(), 0);
    EXPECT_EQ(model->availableDisks().size(), 3U);
}

TEST_F(HomeViewModelDrives, OnlyTheLastOfTwoDetectionsDecides) {
    const HelperVentoyLayout layout = testing::ventoyLayout();
    // calls counts engine invocations in the order they run, not the order they were issued.
    // Whichever detection runs first is answered "answered first".
    harness.runner->script([&, calls = 0](const HelperCommand&, const HelperProgressHandler&,
                                          const HelperCancelCheck&) mutable {
        return ++calls == 1 ? testing::detectedNotVentoy("answered first") : testing::detectedNotVentoy("answered second");
    });
    const auto model = harness.make(HelperDiskRef(usbStick("sdb")));
    model->detect();
    model->detect();
    // The first detection's engine call ends last, after the second has been applied.
    harness.background.runNewest();
    harness.main.runAll();
    harness.background.runAll();
    harness.main.runAll();

    // The expected text "answered first" is therefore the second, later detection's answer.
    EXPECT_EQ(model->state(), HomeDriveState(HomeDriveState::Prepare{"answered first"}))
        << "the later detection decides, whichever engine call ends last";
    EXPECT_EQ(detections(), 2);
}

TEST_F(HomeViewModelDrives, ALateDetectionOfAnotherDriveIsDropped) {
    // Each detection is answered with its own device path, so the final state shows which drive's
    // answer was applied.
    harness.runner->script([](const HelperCommand& command, const HelperProgressHandler&, const HelperCancelCheck&) {
        return testing::detectedNotVentoy(command.disk().rawDevicePath);
    });
    const DiscoveredDisk first = usbStick("sdb");
    const DiscoveredDisk second = usbStick("sdc", "SER2");
    const auto model = harness.make();
    model->selectDisk(first);
    model->selectDisk(second);
    harness.background.runNewest();  // sdc answers first
    harness.main.runAll();
    // sdb's detection ends after sdc was selected; its "/dev/sdb" answer must not replace sdc's
    // state.
    harness.settle();  // then sdb's late answer

    EXPECT_EQ(model->state(), HomeDriveState(HomeDriveState::Prepare{"/dev/sdc"}));
    EXPECT_EQ(model->disk(), HelperDiskRef(second));
}

TEST_F(HomeViewModelDrives, ADetectionAnsweredAfterEjectIsDropped) {
    harness.runner->answer(testing::detectedNotVentoy());
    // The state starts in Prepare, so a detection answer that leaked through after eject would be
    // visible.
    const auto model = harness.make(HelperDiskRef(usbStick("sdb")), HomeDriveState::Prepare{"blank"});
    model->detect();
    model->ejectDrive();
    // After settle, both the detection and the eject have run; only the eject's outcome counts,
    // and it leaves NoDrive.
    harness.settle();
    EXPECT_EQ(model->state(), HomeDriveState(HomeDriveState::NoDrive{}));
    EXPECT_EQ(harness.ejected.size(), 1U);
}

// Eject waits for the drive's answer, saying meanwhile that it is ejecting and holding
// back operations and a second eject; then the drive goes once every volume is let go of
// (powered off or not), or stays selected with the reason it was not ejected. The sentence
// goes with the screen it was said under.
TEST(HomeViewModelEject, WaitsForTheDrivesAnswerAndSaysIt) {
    using Result = DriveEjectResult;
    // answer is what the eject returns; letGo says whether the drive should end up deselected in
    // NoDrive; notice is the sentence expected once the eject answers.
    const struct {
        const char* name;
        Result answer;
        bool letGo;
        const char* notice;
    } rows[] = {
        {"poweredOff", {Result::Ejected{true}}, true, "Stick can be unplugged now."},
        {"cannotPowerOff", {Result::Ejected{false}}, true, "Stick can be unplugged now."},
        {"volumeInUse",
         {Result::VolumeInUse{"/media/root/STICK", "Unmount: org.freedesktop.UDisks2.Error.DeviceBusy: target is busy"}},
         false,
         "Stick wasn't ejected: /media/root/STICK is in use. Close the files and windows open there, then eject it "
         "again."},
        {"noService", {Result::Failed{"could not connect to the system bus"}}, false,
         "Stick wasn't ejected: its volumes couldn't be unmounted (could not connect to the system bus). Unplugging it "
         "now may lose what was last written to it."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh harness per row, because each row sets a different ejectAnswer and counts ejects
        // from zero.
        HomeModelHarness harness;
        harness.disks = {usbStick("sdb")};
        harness.runner->answer(testing::detectedNotVentoy());
        harness.ejectAnswer = row.answer;
        const auto model = harness.make();
        model->refreshDisks();
        harness.settle();
        ASSERT_TRUE(model->state().is<HomeDriveState::Prepare>()) << render(model->state());

        // Until settle runs, the eject has only been started: the model reports ejecting, the
        // state is still Prepare, and prepare and eject are disabled.
        model->invokeDriveMenuCommand(DriveMenuCommand::eject);
        EXPECT_TRUE(model->isEjecting());
        EXPECT_EQ(model->ejectNotice(), "Ejecting Stick\u2026");
        EXPECT_TRUE(model->state().is<HomeDriveState::Prepare>());
        EXPECT_FALSE(DriveCommands::isEnabled(model.get(), DriveMenuCommand::prepare));
        EXPECT_FALSE(DriveCommands::isEnabled(model.get(), DriveMenuCommand::eject));
        // A primary action and a second eject are attempted mid-eject. The nullopt pending
        // operation here and the single recorded eject after settle show that both were ignored.
        model->primaryAction();
        model->ejectDrive();
        EXPECT_EQ(model->pendingOperation(), std::nullopt);

        harness.settle();
        EXPECT_EQ(harness.ejected.size(), 1U);
        EXPECT_FALSE(model->isEjecting());
        EXPECT_EQ(model->ejectNotice(), row.notice);
        // The disk stays selected only when the eject failed, so the user can retry it.
        EXPECT_EQ(model->disk().has_value(), !row.letGo);
        EXPECT_EQ(model->state().is<HomeDriveState::NoDrive>(), row.letGo) << render(model->state());
        // Feeding the notice into HomeHeroPresentation checks that the hero renders the same
        // sentence for the state it was said under.
        HomeHeroPresentation::Inputs shown;
        shown.ejectNotice = model->ejectNotice();
        EXPECT_EQ(HomeHeroPresentation(model->state(), shown).notice, row.notice);

        model->detect();  // the drive read again, or none: the screen moves on
        // With a drive still selected, detect clears the notice; with none left, the notice stays.
        EXPECT_EQ(model->ejectNotice(), row.letGo ? std::optional<std::string>(row.notice) : std::nullopt);
    }
}

TEST_F(HomeViewModelDrives, UnknownFreeSpaceIsNotKept) {
    const HelperVentoyLayout layout = testing::ventoyLayout();
    // ListImages is answered with an empty listing so the listing that follows detection gets a
    // listing result rather than a detect result.
    harness.runner->script([&](const HelperCommand& command, const HelperProgressHandler&, const HelperCancelCheck&) {
        if (std::holds_alternative<HelperCommand::ListImages>(command.value)) return testing::imageListing({});
        return testing::detectedVentoy(layout, "1.1.17", HelperDriveUsage{-1, 15'000'000'000, "exfat"});
    });
    const auto model = harness.make(HelperDiskRef(usbStick("sdb")));
    model->detect();
    harness.settle();
    // A usage whose first field is -1 is not stored: the ready state carries nullopt for it.
    EXPECT_EQ(model->state(), HomeDriveState(HomeDriveState::VentoyReady{layout, "1.1.17", std::nullopt}));

    harness.runner->script([&](const HelperCommand& command, const HelperProgressHandler&, const HelperCancelCheck&) {
        if (std::holds_alternative<HelperCommand::ListImages>(command.value)) return testing::imageListing({});
        // The same detection with 4096 in that field is stored unchanged in the ready state.
        return testing::detectedVentoy(layout, "1.1.17", HelperDriveUsage{4096, 15'000'000'000, "exfat"});
    });
    model->detect();
    harness.settle();
    EXPECT_EQ(model->state(), HomeDriveState(HomeDriveState::VentoyReady{
                                  layout, "1.1.17", HelperDriveUsage{4096, 15'000'000'000, "exfat"}}));
}

TEST_F(HomeViewModelDrives, ThePickerAndEjectWaitForOperationsAndConfirmations) {
    harness.runner->answer(testing::detectedNotVentoy());
    // The model starts on a drive in Prepare, so primaryAction asks for confirmation instead of
    // running.
    const auto model = harness.make(HelperDiskRef(usbStick("sdb")), HomeDriveState::Prepare{"blank"});
    model->primaryAction();  // prepare waits for confirmation
    ASSERT_EQ(model->pendingOperation(), HomeOperationKind::prepare);

    // Each of these calls is made while the prepare confirmation is up, and each must change
    // nothing and trigger no disk listing.
    model->presentDiskPicker();
    model->ejectDrive();
    model->setIncludeFixedStorage(true);
    model->setDriveVisibility(DriveVisibility::allExternal);
    model->setVerifyCopiedImages(false);
    EXPECT_FALSE(model->isPickingDisk());
    EXPECT_TRUE(harness.ejected.empty());
    EXPECT_TRUE(model->disk().has_value());
    EXPECT_FALSE(model->includeFixedStorage());
    EXPECT_EQ(model->driveVisibility(), DriveVisibility::usbOnly);
    EXPECT_TRUE(model->verifyCopiedImages());
    EXPECT_EQ(harness.diskListings, 0);

    // Clearing the pending operation is enough to lift the guard, so the picker then opens.
    model->setPendingOperation(std::nullopt);  // the sheet is dismissed
    model->presentDiskPicker();
    EXPECT_TRUE(model->isPickingDisk());
}

// After Cancel, until the stopped helper has answered, the drive is in use: the Drive menu
// offers the operations (they wait for the drive) but not Eject, and Eject, the picker, a
// rescan, a pick, reading the drive, the settings that wait for a run, and the images'
// listing and browser are refused. Once the helper answers, each is offered again.
TEST_F(HomeViewModelDrives, WhileAStopHoldsTheDriveOnlyOperationsAreOffered) {
    // A second disk exists so that the refused selectDisk below would visibly change the pick if
    // it went through.
    harness.disks = {usbStick("sdb"), usbStick("sdc", "SER2", "Other")};
    harness.mountedImages = std::vector<HelperImageEntry>{};
    const HelperVentoyLayout layout = testing::ventoyLayout();
    const HomeDriveState ready = HomeDriveState::VentoyReady{layout, "1.1.17", std::nullopt};
    // Detect reports Ventoy and ListImages returns an empty list. Any other command, here the
    // remove run, returns a drive-operation report standing for a run stopped part-way.
    harness.runner->script([&](const HelperCommand& command, const HelperProgressHandler&, const HelperCancelCheck&) {
        if (std::holds_alternative<HelperCommand::Detect>(command.value)) return testing::detectedVentoy(layout);
        if (std::holds_alternative<HelperCommand::ListImages>(command.value)) return testing::imageListing({});
        // Stopped part-way: the drive is read again.
        return HelperResult{HelperResult::DriveOperation{HelperDriveOperationReport(
            HelperDriveOperationReport::Kind::removeVentoy, true, false, true, {}, std::nullopt, std::nullopt)}};
    });
    // The third make argument gives file access, which canBrowseDrive and the browser rely on.
    const auto model = harness.make(HelperDiskRef(usbStick("sdb")), ready, true);
    model->invokeDriveMenuCommand(DriveMenuCommand::removeVentoy);
    model->confirmPendingOperation();
    // Exactly one job is queued, the helper's remove run; the count at the end is compared against
    // this.
    ASSERT_EQ(harness.background.pending(), 1U);  // the helper's job
    // Cancelling does not wait for the helper: the state returns to ready at once, but the drive
    // stays held until the queued job answers.
    model->cancelOperation();
    ASSERT_EQ(model->state(), ready);
    EXPECT_TRUE(model->isDriveHeldByStop());

    EXPECT_FALSE(DriveCommands::isEnabled(model.get(), DriveMenuCommand::eject));
    EXPECT_TRUE(DriveCommands::isEnabled(model.get(), DriveMenuCommand::update));
    EXPECT_TRUE(DriveCommands::isEnabled(model.get(), DriveMenuCommand::writeRawImage));
    EXPECT_FALSE(DriveCommands::isVerifyToggleEnabled(model.get()));
    EXPECT_FALSE(model->canBrowseDrive());
    EXPECT_FALSE(model->canRefreshDriveImages());
    // Every call here must be refused while the stopped helper still holds the drive; the checks
    // that follow confirm that none of them took effect.
    model->ejectDrive();
    model->presentDiskPicker();
    model->selectDisk(harness.disks.back());
    model->refreshDisks();
    model->detect();
    model->setIncludeFixedStorage(true);
    model->setDriveVisibility(DriveVisibility::allExternal);
    model->setVerifyCopiedImages(false);
    model->refreshDriveImages();
    model->openDriveBrowser();
    EXPECT_TRUE(harness.ejected.empty());
    EXPECT_FALSE(model->isPickingDisk());
    EXPECT_EQ(model->bsdName(), "sdb");
    EXPECT_EQ(harness.diskListings, 0);
    EXPECT_EQ(model->state(), ready);
    EXPECT_FALSE(model->includeFixedStorage());
    EXPECT_EQ(model->driveVisibility(), DriveVisibility::usbOnly);
    EXPECT_TRUE(model->verifyCopiedImages());
    EXPECT_EQ(model->browser(), nullptr);
    // Still only the helper's job: the detect, rescan and image refresh above queued nothing.
    EXPECT_EQ(harness.background.pending(), 1U) << "the drive was read while the stopped helper held it";

    // Once the helper answers, the drive is read again and ready is reached anew, so the held flag
    // clears and every refused action is offered again.
    harness.settle();  // the helper answers; the drive it changed is read again
    EXPECT_FALSE(model->isDriveHeldByStop());
    ASSERT_EQ(model->state(), ready);
    EXPECT_TRUE(DriveCommands::isEnabled(model.get(), DriveMenuCommand::eject));
    EXPECT_TRUE(DriveCommands::isVerifyToggleEnabled(model.get()));
    EXPECT_TRUE(model->canBrowseDrive());
    EXPECT_TRUE(model->canRefreshDriveImages());
    model->presentDiskPicker();
    EXPECT_TRUE(model->isPickingDisk());
}

TEST_F(HomeViewModelDrives, SettingsRescanOnlyWhenTheyChangeWhatIsListed) {
    const auto model = harness.make();
    // Setting visibility to usbOnly, the value already in force, changes nothing and lists
    // nothing.
    model->setDriveVisibility(DriveVisibility::usbOnly);
    EXPECT_EQ(harness.diskListings, 0);
    model->setVerifyCopiedImages(false);
    EXPECT_FALSE(model->verifyCopiedImages());
    EXPECT_EQ(harness.diskListings, 0);
    // Only a real change of visibility lists the disks, exactly once.
    model->setDriveVisibility(DriveVisibility::allExternal);
    EXPECT_EQ(model->driveVisibility(), DriveVisibility::allExternal);
    EXPECT_EQ(harness.diskListings, 1);
}

TEST_F(HomeViewModelDrives, EjectGivesTheDriveBackAndClearsTheSelection) {
    harness.disks = {usbStick("sdb")};
    harness.runner->answer(testing::detectedNotVentoy());
    const auto model = harness.make();
    model->refreshDisks();
    harness.settle();

    model->invokeDriveMenuCommand(DriveMenuCommand::eject);
    harness.settle();  // the eject runs off the main thread; its answer comes back
    ASSERT_EQ(harness.ejected.size(), 1U);
    // The eject is handed the selected disk's reference, built from the listed disk.
    EXPECT_EQ(harness.ejected.front(), HelperDiskRef(harness.disks.front()));
    EXPECT_FALSE(model->disk().has_value());
    EXPECT_EQ(model->state(), HomeDriveState(HomeDriveState::NoDrive{}));
    // Ejecting clears the selection but keeps the listing, so the stick can be picked again.
    EXPECT_EQ(model->availableDisks().size(), 1U);
}

// The stick picked earlier is gone from its device name, or another took that name: eject
// identifies the drive as a write does, lets nothing go, says why and lists the drives again.
TEST_F(HomeViewModelDrives, EjectRefusesADriveThatIsNoLongerThePickedOne) {
    using Verdict = TargetVerification::Verdict;
    // listedAtEject is what the harness lists when eject checks the drive again; verdict and
    // detail are the identification failure expected for that listing.
    const struct {
        const char* name;
        std::vector<DiscoveredDisk> listedAtEject;
        Verdict verdict;
        const char* detail;
    } rows[] = {
        {"swappedForAnother", {usbStick("sdb", "SER2")},
         Verdict{Verdict::FingerprintMismatch{"sdb", DeviceFingerprint::Field::serialNumber}},
         "sdb is a different device: serialNumber changed"},
        {"unplugged", {}, Verdict{Verdict::DeviceNotFound{"sdb"}}, "sdb is no longer attached"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The log is cleared each row so that the last message checked below belongs to this row.
        log->clear();
        harness.disks = {usbStick("sdb", "SER1")};
        harness.runner->answer(testing::detectedNotVentoy());
        const auto model = harness.make();
        model->refreshDisks();
        harness.settle();
        ASSERT_TRUE(model->disk().has_value());

        // Changed only after the pick settled, so the stick's identity was recorded from the first
        // listing and eject compares against it.
        harness.disks = row.listedAtEject;
        model->invokeDriveMenuCommand(DriveMenuCommand::eject);
        EXPECT_TRUE(harness.ejected.empty()) << "a drive nobody picked was ejected";
        // The refusal turns into an Error state built from userMessage of the verdict, drops the
        // selection, and replaces the listing with the one seen at eject.
        EXPECT_EQ(model->state(), HomeDriveState(HomeDriveState::Error{userMessage(row.verdict)}));
        EXPECT_FALSE(model->disk().has_value());
        EXPECT_EQ(model->availableDisks(), row.listedAtEject);
        // The refusal is also recorded as diagnostics, with operation "Eject", outcome "refused"
        // and the single detail line.
        ASSERT_TRUE(model->lastDiagnostics().has_value());
        EXPECT_EQ(model->lastDiagnostics()->operation, "Eject");
        EXPECT_EQ(model->lastDiagnostics()->outcome, "refused");
        EXPECT_EQ(model->lastDiagnostics()->details, std::vector<std::string>{row.detail});
        EXPECT_EQ(loggedMessages(*log).back(),
                  "refused sdb: " + std::string(row.detail) + " \u2014 nothing was opened or written");
    }
}

}  // namespace
}  // namespace marlowick
