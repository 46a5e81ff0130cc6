/*
 * Exercises how HomeViewModel answers user requests: the primary action in each drive state,
 * drive-menu commands, the advanced options a sheet opens on, confirming against a fresh disk
 * listing, and late answers from the image picker. Each test builds a model through
 * HomeModelHarness with a drive reference and a starting state, then calls the model. It then
 * steps the harness's main and background executors (settle, runAll, runOne, pending) to see what
 * was queued and what ran. The helper runner is given canned answers or a script. The fixture's
 * MemorySink records log lines so tests can match exact messages.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Diagnostics/LogSinks.hpp"
#include "Diagnostics/MarlowickLog.hpp"
#include "Home/HomeViewModel.hpp"
#include "Home/OperationConfirmationPresentation.hpp"
#include "Support/HomeModelHarness.hpp"

namespace marlowick {
namespace {

using testing::HomeModelHarness;
using testing::usbStick;

// One Ventoy layout shared by every VentoyReady state below, so those states differ only in
// version and the third field.
const HelperVentoyLayout readyLayout = testing::ventoyLayout();

// One row per drive state: pending is the sheet primaryAction should open, and detects says
// whether it should instead queue one background detection and switch to Detecting.
struct PrimaryCase {
    const char* name;
    HomeDriveState state;
    std::optional<HomeOperationKind> pending;  // the sheet that opens, if any
    bool detects;
};

class HomeViewModelPrimaryAction : public ::testing::TestWithParam<PrimaryCase> {};

TEST_P(HomeViewModelPrimaryAction, StandsForTheStatesOperation) {
    const PrimaryCase& c = GetParam();
    HomeModelHarness harness;
    // A detection answer is queued so a detection, if started, has a reply; the test never runs
    // the background executor, so only the queueing is observed.
    harness.runner->answer(testing::detectedNotVentoy());
    const auto model = harness.make(HelperDiskRef(usbStick("sdb")), c.state);

    model->primaryAction();

    EXPECT_EQ(model->pendingOperation(), c.pending);
    // pending() counts jobs queued but not yet run, so a detecting case shows exactly one job and
    // every other case none.
    EXPECT_EQ(harness.background.pending(), c.detects ? 1U : 0U);
    if (c.detects) {
        EXPECT_EQ(model->state(), HomeDriveState(HomeDriveState::Detecting{}));
    }
}

// Built at namespace scope so the parameter table below can hold them by value.
const HomeDriveState running = HomeDriveState::OperationRunning{HomeOperationKind::prepare,
                                                                HomeOperationProgress(0.5, "Writing…")};
const HomeDriveState finished =
    HomeDriveState::Done{HomeOperationKind::prepare, HomeOperationOutcome::succeeded("USB ready")};

// Prepare and Unreadable both open the prepare sheet while Incompatible opens reinstall; Error and
// Done re-detect the drive; a running operation, no drive, and an ongoing detection do nothing.
INSTANTIATE_TEST_SUITE_P(
    States, HomeViewModelPrimaryAction,
    ::testing::Values(
        PrimaryCase{"prepare", HomeDriveState::Prepare{"blank"}, HomeOperationKind::prepare, false},
        PrimaryCase{"incompatible", HomeDriveState::Incompatible{"odd"}, HomeOperationKind::reinstall, false},
        PrimaryCase{"unreadable", HomeDriveState::Unreadable{"bad"}, HomeOperationKind::prepare, false},
        PrimaryCase{"error", HomeDriveState::Error{"no helper"}, std::nullopt, true},
        PrimaryCase{"done", finished, std::nullopt, true},
        PrimaryCase{"operationRunning", running, std::nullopt, false},
        PrimaryCase{"noDrive", HomeDriveState::NoDrive{}, std::nullopt, false},
        PrimaryCase{"detecting", HomeDriveState::Detecting{}, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Installing the sink in SetUp and clearing it in TearDown keeps MarlowickLog from writing into
// this fixture's sink once the test object is gone.
class HomeViewModelRequests : public ::testing::Test {
protected:
    void SetUp() override { MarlowickLog::setSink(log); }
    void TearDown() override { MarlowickLog::setSink(nullptr); }

    // A model whose drive came from a scan of `listed`, detected as not Ventoy.
    std::shared_ptr<HomeViewModel> scannedModel(const DiscoveredDisk& stick) {
        // The drive here comes from the harness's disk listing rather than an injected reference;
        // the confirmation tests below rely on this, because only such a drive is checked against
        // a later listing.
        harness.disks = {stick};
        harness.runner->answer(testing::detectedNotVentoy());
        auto model = harness.make();
        model->refreshDisks();
        // settle runs the scan and the detection it triggers, so the model returns with the drive
        // selected and detected.
        harness.settle();
        return model;
    }

    // Matches whole messages only; a record that merely contains the text does not count.
    [[nodiscard]] bool logged(const std::string& message) const {
        for (const MarlowickLog::Record& record : log->records()) {
            if (record.message == message) return true;
        }
        return false;
    }

    const std::shared_ptr<MarlowickLog::MemorySink> log = std::make_shared<MarlowickLog::MemorySink>();
    HomeModelHarness harness;
};

// The first request opens the prepare sheet; the raw-image command that follows is dropped, so
// neither the pending sheet nor the raw-image picker count changes.
TEST_F(HomeViewModelRequests, ASecondRequestWhileASheetIsUpIsIgnored) {
    const auto model = harness.make(HelperDiskRef(usbStick("sdb")), HomeDriveState::Prepare{"blank"});
    model->primaryAction();
    model->invokeDriveMenuCommand(DriveMenuCommand::writeRawImage);
    EXPECT_EQ(model->pendingOperation(), HomeOperationKind::prepare);
    EXPECT_EQ(harness.rawImagePicks, 0);
    EXPECT_TRUE(logged("Prepare requested for sdb"));
}

// Update keeps the user's edited label and partition style, whereas removing Ventoy reopens on the
// catalog's defaults.
TEST_F(HomeViewModelRequests, UpdateKeepsTheAdvancedOptionsTheOthersResetThem) {
    const auto model =
        harness.make(HelperDiskRef(usbStick("sdb")), HomeDriveState::VentoyReady{readyLayout, "1.1.16", std::nullopt});
    AdvancedInstallOptions edited = model->advancedOptions();
    edited.volumeLabel = "MINE";
    edited.partitionStyle = PartitionStyle::gpt;

    model->setAdvancedOptions(edited);
    model->invokeDriveMenuCommand(DriveMenuCommand::update);
    EXPECT_EQ(model->advancedOptions(), edited);
    // The sheet is cleared first because, as the previous test shows, a request made while a sheet
    // is up is ignored.
    model->setPendingOperation(std::nullopt);

    model->invokeDriveMenuCommand(DriveMenuCommand::removeVentoy);
    EXPECT_EQ(model->pendingOperation(), HomeOperationKind::removeVentoy);
    EXPECT_EQ(model->advancedOptions(), AdvancedInstallOptions(*harness.catalog->catalog()));
}

// Prepare and reinstall open on options that can succeed on the drive, and "Reset to proven
// defaults" gives the same: MBR up to the sectors its 32-bit fields address (2^32 of them,
// whatever their size), GPT past that, both with exFAT and "Automatic". A removal keeps
// MBR: no options return such a drive to plain storage.
struct DriveDefaultsCase {
    // sectorSize and sectorCount give the listed geometry; opensOn is the partition style the
    // sheet must open on, and refusal is what optionsRefusal should say about those options.
    const char* name;
    HomeOperationKind kind;
    std::int64_t sectorSize;
    std::int64_t sectorCount;
    PartitionStyle opensOn;
    std::optional<std::string> refusal;  // of those options on that drive
};

class HomeViewModelDriveDefaults : public ::testing::TestWithParam<DriveDefaultsCase> {};

TEST_P(HomeViewModelDriveDefaults, AreOptionsThatFitTheDriveOpenedAndReset) {
    const DriveDefaultsCase& c = GetParam();
    HomeModelHarness harness;
    DiscoveredDisk listed = usbStick("sdb");
    // Total bytes are size times count, e.g. 512 × 2^32 = 2,199,023,255,552 bytes, i.e. 2 TiB.
    listed.geometry = BlockGeometry{static_cast<int>(c.sectorSize), c.sectorCount, c.sectorSize * c.sectorCount};
    const auto model = harness.make(HelperDiskRef(listed), HomeDriveState::Prepare{"blank"});
    AdvancedInstallOptions edited = model->advancedOptions();
    // Each option is edited away from the expected value (opposite style, FAT32, 32K clusters), so
    // an equal result proves the request replaced the edits instead of keeping them.
    edited.partitionStyle = c.opensOn == PartitionStyle::mbr ? PartitionStyle::gpt : PartitionStyle::mbr;
    edited.filesystem = DriveFilesystem::fat32;
    edited.clusterChoice = ClusterChoice::k32;
    model->setAdvancedOptions(edited);

    model->requestOperation(c.kind);

    ASSERT_EQ(model->pendingOperation(), c.kind);
    // Expected is the catalog default with only the partition style set per row; the same value
    // must come from opening the sheet and from defaultAdvancedOptions.
    AdvancedInstallOptions expected(*harness.catalog->catalog());
    expected.partitionStyle = c.opensOn;
    EXPECT_EQ(model->advancedOptions(), expected) << "opened";
    EXPECT_EQ(model->defaultAdvancedOptions(c.kind), expected) << "reset";
    const DataVolumePlan::Drive drive{c.sectorSize, c.sectorCount};
    // The refusal check uses the same expected options against the drive's byte size and geometry.
    EXPECT_EQ(OperationConfirmationPresentation::optionsRefusal(c.kind, expected, c.sectorSize * c.sectorCount, drive),
              c.refusal);
}

// 2^32 = 4,294,967,296 sectors; with 512-byte sectors that is 2 TiB.
constexpr std::int64_t mbrSectors = std::int64_t{1} << 32;
// 2^33 sectors of 512 bytes = 4 TiB; divided by 8 it gives 2^30 sectors of 4096 bytes, the same 4
// TiB.
constexpr std::int64_t fourTiBOf512 = std::int64_t{1} << 33;

// Rows bracket the limit at 2^32 − 1, 2^32 and 2^32 + 1 sectors: "Exactly" still opens on MBR, so
// MBR holds up to and including 2^32 sectors. The removal row keeps MBR and expects the
// plain-volume size refusal.
INSTANTIATE_TEST_SUITE_P(
    AroundTheMbrLimit, HomeViewModelDriveDefaults,
    ::testing::Values(
        DriveDefaultsCase{"prepareJustBelow", HomeOperationKind::prepare, 512, mbrSectors - 1, PartitionStyle::mbr,
                          std::nullopt},
        DriveDefaultsCase{"prepareExactly", HomeOperationKind::prepare, 512, mbrSectors, PartitionStyle::mbr,
                          std::nullopt},
        DriveDefaultsCase{"prepareJustAbove", HomeOperationKind::prepare, 512, mbrSectors + 1, PartitionStyle::gpt,
                          std::nullopt},
        DriveDefaultsCase{"prepareFourTiB", HomeOperationKind::prepare, 512, fourTiBOf512, PartitionStyle::gpt,
                          std::nullopt},
        DriveDefaultsCase{"reinstallJustBelow", HomeOperationKind::reinstall, 512, mbrSectors - 1,
                          PartitionStyle::mbr, std::nullopt},
        DriveDefaultsCase{"reinstallExactly", HomeOperationKind::reinstall, 512, mbrSectors, PartitionStyle::mbr,
                          std::nullopt},
        DriveDefaultsCase{"reinstallJustAbove", HomeOperationKind::reinstall, 512, mbrSectors + 1,
                          PartitionStyle::gpt, std::nullopt},
        DriveDefaultsCase{"reinstallFourTiB", HomeOperationKind::reinstall, 512, fourTiBOf512, PartitionStyle::gpt,
                          std::nullopt},
        // 4 TiB of 4096-byte sectors is 2^30 sectors: MBR addresses them.
        DriveDefaultsCase{"prepareFourTiBOf4K", HomeOperationKind::prepare, 4096, fourTiBOf512 / 8,
                          PartitionStyle::mbr, std::nullopt},
        DriveDefaultsCase{"removeFourTiB", HomeOperationKind::removeVentoy, 512, fourTiBOf512, PartitionStyle::mbr,
                          std::string(DataVolumePlan::plainVolumeTooLargeSentence)}),
    [](const auto& info) { return std::string(info.param.name); });

// With no drive, neither update nor eject is enabled, so no sheet opens and nothing is ejected.
TEST_F(HomeViewModelRequests, TheDriveMenuActsOnlyOnEnabledCommands) {
    const auto model = harness.make(HelperDiskRef(usbStick("sdb")), HomeDriveState::NoDrive{});
    model->invokeDriveMenuCommand(DriveMenuCommand::update);
    model->invokeDriveMenuCommand(DriveMenuCommand::eject);
    EXPECT_FALSE(model->pendingOperation().has_value());
    EXPECT_TRUE(harness.ejected.empty());

    const auto ready =
        harness.make(HelperDiskRef(usbStick("sdb")), HomeDriveState::VentoyReady{readyLayout, "1.1.16", std::nullopt});
    ready->invokeDriveMenuCommand(DriveMenuCommand::prepare);  // not offered for a ready drive
    EXPECT_FALSE(ready->pendingOperation().has_value());
    ready->invokeDriveMenuCommand(DriveMenuCommand::eject);
    // Ejecting on a ready drive counts only after settle, because the harness records the eject
    // from the queued job.
    harness.settle();  // the eject runs off the main thread
    EXPECT_EQ(harness.ejected.size(), 1U);
}

// The drive vanishes from the listing between opening the sheet and confirming it, so confirmation
// re-lists the disks and refuses.
TEST_F(HomeViewModelRequests, ConfirmingForAnUnpluggedDriveRefusesAndDropsTheSelection) {
    const auto model = scannedModel(usbStick("sdb"));
    model->primaryAction();
    // Emptying harness.disks is how the next listing reports the stick as unplugged.
    harness.disks = {};  // unplugged meanwhile
    model->confirmPendingOperation();

    EXPECT_EQ(model->state(),
              HomeDriveState(HomeDriveState::Done{
                  HomeOperationKind::prepare,
                  HomeOperationOutcome::failed("The drive you selected isn't connected any more, so Marlowick "
                                               "stopped before writing anything. Plug it back in and choose it "
                                               "again.")}));
    EXPECT_FALSE(model->disk().has_value());
    EXPECT_FALSE(model->pendingOperation().has_value());
    // The listing used for the check replaces the model's available disks, which is why the list
    // is empty here.
    EXPECT_TRUE(model->availableDisks().empty());
    ASSERT_TRUE(model->lastDiagnostics().has_value());
    EXPECT_EQ(model->lastDiagnostics()->outcome, "refused");
    EXPECT_EQ(model->lastDiagnostics()->operation, "Prepare");
    ASSERT_TRUE(model->lastDiagnostics()->drive.has_value());
    EXPECT_EQ(model->lastDiagnostics()->drive->bsdName, "sdb");
    EXPECT_EQ(model->lastDiagnostics()->details, std::vector<std::string>{"sdb is no longer attached"});
    EXPECT_TRUE(logged("refused sdb: sdb is no longer attached \u2014 nothing was opened or written"));
    // No background job is queued, so nothing was opened or written for the refused drive.
    EXPECT_EQ(harness.background.pending(), 0U);
}

// Same device name, different serial: the listing matches by place but the fingerprint check fails
// on the serial number field.
TEST_F(HomeViewModelRequests, ConfirmingForAnotherDriveAtTheSamePlaceRefuses) {
    const auto model = scannedModel(usbStick("sdb", "SER1"));
    model->primaryAction();
    harness.disks = {usbStick("sdb", "SER2")};
    model->confirmPendingOperation();

    const auto* done = std::get_if<HomeDriveState::Done>(&model->state().value);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->outcome.text(),
              userMessage(TargetVerification::Verdict{
                  TargetVerification::Verdict::FingerprintMismatch{"sdb", DeviceFingerprint::Field::serialNumber}}));
    // The model's available disks become the new listing, holding the stick with SER2.
    EXPECT_EQ(model->availableDisks(), harness.disks);
}

// The acquire stub returns assets built from the requested version, or "?" when none is given, so
// the prepare can run without fetching anything.
TEST_F(HomeViewModelRequests, AnInjectedDriveIsNotVerified) {
    harness.acquire = [this](const std::optional<std::string>& version, const VentoyAssetAcquirer::PhaseCallback&,
                             const std::function<bool()>&) {
        return testing::acquiredAssets(version.value_or("?"), harness.folder.path());
    };
    harness.runner->answer(testing::operationSucceeded(HelperDriveOperationReport::Kind::prepare));
    const auto model = harness.make(HelperDiskRef(usbStick("sdb")), HomeDriveState::Prepare{"blank"});
    model->primaryAction();
    model->confirmPendingOperation();
    harness.settle();
    // A drive given by reference rather than from a scan is confirmed without any disk listing,
    // and the prepare still runs to success.
    EXPECT_EQ(harness.diskListings, 0);
    EXPECT_EQ(model->state(), HomeDriveState(HomeDriveState::Done{HomeOperationKind::prepare,
                                                                 HomeOperationOutcome::succeeded("USB ready")}));
}

// Cancelling with no operation running still sets the cancel flag, and the drive's state is left
// untouched.
TEST_F(HomeViewModelRequests, CancelWithNothingSavedStillStopsTheRun) {
    const auto model = harness.make(HelperDiskRef(usbStick("sdb")), HomeDriveState::Prepare{"blank"});
    model->cancelOperation();
    EXPECT_TRUE(model->isOperationCancelRequested());
    EXPECT_EQ(model->state(), HomeDriveState(HomeDriveState::Prepare{"blank"}));
}

// addAnother only picks from a ready drive; in Prepare state, even after settle runs any
// detection, no picker opens.
TEST_F(HomeViewModelRequests, AddImageOutsideAReadyDriveShowsNoPicker) {
    const auto model = harness.make(HelperDiskRef(usbStick("sdb")), HomeDriveState::Prepare{"blank"});
    model->addAnother();
    harness.runner->answer(testing::detectedNotVentoy());
    harness.settle();
    EXPECT_EQ(harness.imagePicks, 0);
}

TEST_F(HomeViewModelRequests, AddAnotherDetectsThenPicksAnImage) {
    // ListImages answers with an empty listing and every other command with a ready Ventoy drive,
    // so re-detection lands in VentoyReady.
    harness.runner->script([](const HelperCommand& command, const HelperProgressHandler&, const HelperCancelCheck&) {
        if (std::holds_alternative<HelperCommand::ListImages>(command.value)) return testing::imageListing({});
        return testing::detectedVentoy(readyLayout);
    });
    const auto model = harness.make(
        HelperDiskRef(usbStick("sdb")),
        HomeDriveState::Done{HomeOperationKind::addImage, HomeOperationOutcome::succeeded("Added a.iso")});
    model->addAnother();
    harness.settle();
    EXPECT_EQ(harness.imagePicks, 1);  // the user picked nothing
    EXPECT_TRUE(model->state().is<HomeDriveState::VentoyReady>());
}

// The picked image is measured on the command's job, not on the main thread: a file on a
// mount that stalls holds the copy, never the window. One whose size can't be read is logged
// as −1 bytes and sent as 0.
TEST_F(HomeViewModelRequests, AnImageIsMeasuredOffTheMainThreadAndOneThatCannotBeLogsMinusOne) {
    // The file does not exist, so its size cannot be read.
    harness.imageToPick = harness.folder.path() / "missing.iso";
    harness.runner->answer(testing::detectedNotVentoy());
    const auto model =
        harness.make(HelperDiskRef(usbStick("sdb")), HomeDriveState::VentoyReady{readyLayout, "1.1.17", std::nullopt});
    model->primaryAction();
    // Delivers the picker's answer; the model switches to OperationRunning before anything is
    // measured.
    harness.main.runAll();  // the picker's answer
    EXPECT_TRUE(model->state().is<HomeDriveState::OperationRunning>());
    // Nothing is logged yet: had the size been read on the main thread, the line would already be
    // here.
    EXPECT_FALSE(logged("image selected <private>, -1 bytes")) << "measured on the main thread";
    // Running the command's job measures the file, logs −1, and sends the AddImage command with
    // size 0 and hash verification on.
    harness.background.runOne();
    EXPECT_TRUE(logged("image selected <private>, -1 bytes"));
    const std::vector<HelperCommand> commands = harness.runner->commands();
    ASSERT_EQ(commands.size(), 1U);
    const auto* add = std::get_if<HelperCommand::AddImage>(&commands.front().value);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->sizeBytes, 0);
    EXPECT_EQ(add->name, "missing.iso");
    EXPECT_TRUE(add->verifyContentHash);
}

// The picker answers when the user closes it: until then nothing runs and no second picker
// opens; its answer is taken on the main executor only, and it is measured against what the
// model is by then.
struct LatePickCase {
    // meanwhile runs while the picker is held open; picksAFile selects whether the answer carries
    // a path; runs says whether an addImage operation should start.
    const char* name;
    std::function<void(HomeViewModel&)> meanwhile;  // what happens while the picker is open
    bool picksAFile;
    bool runs;  // the image is added
};

// Prints only the case name, since gtest cannot print the std::function member in a readable way.
void PrintTo(const LatePickCase& c, std::ostream* out) { *out << c.name; }

class HomeViewModelLatePick : public ::testing::TestWithParam<LatePickCase> {};

TEST_P(HomeViewModelLatePick, IsTakenOnTheMainExecutorAgainstTheModelAsItIsThen) {
    const LatePickCase& c = GetParam();
    HomeModelHarness harness;
    // With holdPicks, the picker's completion is kept in heldPick, unanswered, until the test
    // calls it.
    harness.holdPicks = true;
    harness.runner->answer(testing::detectedNotVentoy());
    const auto model =
        harness.make(HelperDiskRef(usbStick("sdb")), HomeDriveState::VentoyReady{readyLayout, "1.1.17", std::nullopt});

    model->primaryAction();
    ASSERT_EQ(harness.imagePicks, 1);
    ASSERT_TRUE(harness.heldPick);
    // A second primary action while the picker is open neither opens another picker nor changes
    // the state.
    model->primaryAction();
    EXPECT_EQ(harness.imagePicks, 1) << "a second picker opened over the first";
    EXPECT_TRUE(model->state().is<HomeDriveState::VentoyReady>());
    c.meanwhile(*model);
    // Finishing background work now, e.g. the eject's answer, makes the pick's answer arrive after
    // it.
    harness.background.runAll();  // what was begun meanwhile (an eject) has its answer first

    // Answered from within the picker's own call: nothing of the model runs there.
    const std::size_t queued = harness.main.pending();
    harness.heldPick(c.picksAFile ? std::optional(harness.folder.path() / "a.iso") : std::nullopt);
    harness.heldPick(harness.folder.path() / "twice.iso");  // a second answer is no answer
    // Two answers add exactly one main task: the second answer is ignored.
    EXPECT_EQ(harness.main.pending(), queued + 1);
    EXPECT_EQ(harness.background.pending(), 0U);
    // The queued answer runs now and sees whatever meanwhile left the model in.
    harness.main.runAll();

    const auto* running = std::get_if<HomeDriveState::OperationRunning>(&model->state().value);
    // Only the plain pick starts addImage; a cancelled pick, an ejected drive, or a pending
    // reinstall sheet each leave no running addImage.
    EXPECT_EQ(running != nullptr && running->kind == HomeOperationKind::addImage, c.runs)
        << ::testing::PrintToString(model->state());
    EXPECT_EQ(harness.background.pending(), c.runs ? 1U : 0U);
    // Answered, the picker may open again.
    harness.heldPick = nullptr;
    // The reopen check runs only when the model is back in VentoyReady with no sheet pending.
    if (!c.runs && model->state().is<HomeDriveState::VentoyReady>() && !model->pendingOperation()) {
        model->primaryAction();
        EXPECT_EQ(harness.imagePicks, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HomeViewModelLatePick,
    ::testing::Values(LatePickCase{"picked", [](HomeViewModel&) {}, true, true},
                      LatePickCase{"cancelled", [](HomeViewModel&) {}, false, false},
                      LatePickCase{"driveEjectedMeanwhile",
                                   [](HomeViewModel& model) { model.invokeDriveMenuCommand(DriveMenuCommand::eject); },
                                   true, false},
                      LatePickCase{"reinstallAskedMeanwhile",
                                   [](HomeViewModel& model) { model.requestOperation(HomeOperationKind::reinstall); },
                                   true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Both the harness's reference and the test's are released, so the model is gone before the picker
// answers.
TEST(HomeViewModelLatePick, AnAnswerAfterTheModelHasGoneIsDropped) {
    HomeModelHarness harness;
    harness.holdPicks = true;
    auto model =
        harness.make(HelperDiskRef(usbStick("sdb")), HomeDriveState::VentoyReady{readyLayout, "1.1.17", std::nullopt});
    model->primaryAction();
    ASSERT_TRUE(harness.heldPick);
    harness.model.reset();
    model.reset();
    harness.heldPick(harness.folder.path() / "a.iso");
    // The answer still queues one main task; it finds no model and sends no helper command.
    EXPECT_EQ(harness.main.runAll(), 1U);
    EXPECT_TRUE(harness.runner->commands().empty());
}

}  // namespace
}  // namespace marlowick
