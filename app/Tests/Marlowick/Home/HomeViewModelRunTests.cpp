#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "Block/BlockErrorText.hpp"
#include "Diagnostics/LogSinks.hpp"
#include "Diagnostics/MarlowickLog.hpp"
#include "Block/FakeProbes.hpp"
#include "Files/MountedVolumeEngineRunner.hpp"
#include "Files/ScriptedVolumeProbe.hpp"
#include "HelperClient/PrivilegedSubprocessEngineRunner.hpp"
#include "HelperWire/HelperWireCodec.hpp"
#include "Home/HomeViewModel.hpp"
#include "Home/QuitQuestion.hpp"
#include "Support/HomeModelHarness.hpp"

namespace marlowick {
namespace {

using testing::HomeModelHarness;
using testing::usbStick;
using Kind = HomeOperationKind;

const HelperVentoyLayout readyLayout = testing::ventoyLayout();
const HomeDriveState readyState = HomeDriveState::VentoyReady{readyLayout, "1.1.16", std::nullopt};

// The commands of one kind the engine received.
template <class Command>
std::vector<Command> sent(const testing::ScriptedEngineRunner& runner) {
    std::vector<Command> found;
    for (const HelperCommand& command : runner.commands()) {
        if (const auto* match = std::get_if<Command>(&command.value)) found.push_back(*match);
    }
    return found;
}

class HomeViewModelRun : public ::testing::Test {
protected:
    void SetUp() override {
        MarlowickLog::setSink(log);
        harness.acquire = [this](const std::optional<std::string>& version,
                                 const VentoyAssetAcquirer::PhaseCallback& onPhase, const std::function<bool()>&) {
            askedVersions.push_back(version);
            onPhase({VentoyAcquisitionPhase::CheckingCache{}});
            onPhase({VentoyAcquisitionPhase::Downloading{0.5}});
            onPhase({VentoyAcquisitionPhase::Ready{}});
            return acquisition.value_or(testing::acquiredAssets(version.value_or("1.1.16"), harness.folder.path()));
        };
        harness.runner->script([this](const HelperCommand& command, const HelperProgressHandler& onProgress,
                                      const HelperCancelCheck&) -> HelperRunOutcome {
            if (std::holds_alternative<HelperCommand::Detect>(command.value)) return detectAnswer;
            if (std::holds_alternative<HelperCommand::ListImages>(command.value)) return testing::imageListing({});
            for (const HelperProgress& report : reports) onProgress(report);
            return engineAnswer;
        });
    }
    void TearDown() override { MarlowickLog::setSink(nullptr); }

    std::shared_ptr<HomeViewModel> model(HomeDriveState state) {
        return harness.make(HelperDiskRef(usbStick("sdb")), std::move(state));
    }

    // Remove Ventoy confirmed on a ready drive and cancelled while the helper has the
    // command: the screen is back at once, and the helper's answer is still to come.
    std::shared_ptr<HomeViewModel> cancelledRemoval() {
        auto home = model(readyState);
        home->invokeDriveMenuCommand(DriveMenuCommand::removeVentoy);
        home->confirmPendingOperation();
        EXPECT_EQ(harness.background.pending(), 1U);  // the engine call
        home->cancelOperation();
        EXPECT_EQ(home->state(), readyState);
        return home;
    }

    // A picked image file of `bytes` bytes.
    std::filesystem::path image(const std::string& name, std::size_t bytes) {
        const std::filesystem::path path = harness.folder.path() / name;
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
        return path;
    }

    [[nodiscard]] bool logged(const std::string& message) const {
        for (const MarlowickLog::Record& record : log->records()) {
            if (record.message == message) return true;
        }
        return false;
    }

    const std::shared_ptr<MarlowickLog::MemorySink> log = std::make_shared<MarlowickLog::MemorySink>();
    HomeModelHarness harness;
    std::vector<std::optional<std::string>> askedVersions;
    std::optional<VentoyAcquisitionResult> acquisition;
    std::vector<HelperProgress> reports;
    HelperResult detectAnswer = testing::detectedNotVentoy();
    HelperRunOutcome engineAnswer = testing::operationSucceeded(HelperDriveOperationReport::Kind::prepare);
};

TEST_F(HomeViewModelRun, APrepareRunsFromTheBootFilesToUsbReady) {
    reports = {HelperProgress(HelperProgress::Stage::layout, {}, {}),
               HelperProgress(HelperProgress::Stage::formatPart1, 10, 100),
               HelperProgress(HelperProgress::Stage::formatPart1, 100, 100),
               HelperProgress(HelperProgress::Stage::verifyMbr, {}, {})};
    const auto home = model(HomeDriveState::Prepare{"blank"});
    home->primaryAction();
    AdvancedInstallOptions options = home->advancedOptions();
    options.volumeLabel = "  STICK ";
    home->setAdvancedOptions(options);
    home->confirmPendingOperation();
    harness.settle();

    EXPECT_EQ(home->state(),
              HomeDriveState(HomeDriveState::Done{Kind::prepare, HomeOperationOutcome::succeeded("USB ready")}));
    EXPECT_FALSE(home->isOperationInFlight());
    EXPECT_EQ(home->stateBeforeOperation(), HomeDriveState(HomeDriveState::Prepare{"blank"}));
    EXPECT_EQ(askedVersions, std::vector<std::optional<std::string>>{options.selectedVentoyVersion});

    // The bar only moves forward, from 0.02 through the boot files to the helper's stages.
    std::vector<double> fractions;
    std::vector<std::string> labels;
    for (const HomeDriveState& state : harness.states) {
        if (const auto* running = std::get_if<HomeDriveState::OperationRunning>(&state.value)) {
            fractions.push_back(running->progress.fraction);
            labels.push_back(running->progress.stageLabel);
        }
    }
    ASSERT_FALSE(fractions.empty());
    EXPECT_DOUBLE_EQ(fractions.front(), 0.02);
    EXPECT_EQ(labels.front(), "Preparing the Ventoy boot files…");
    // What the bar says is for the person waiting: none of the program's own words.
    for (const std::string& label : labels) {
        for (const char* word : {"asset", "cache", "checksum", "extract"}) {
            EXPECT_EQ(label.find(word), std::string::npos) << label;
        }
    }
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end())) << ::testing::PrintToString(fractions);
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);

    const auto prepares = sent<HelperCommand::Prepare>(*harness.runner);
    ASSERT_EQ(prepares.size(), 1U);
    EXPECT_EQ(prepares.front().disk, HelperDiskRef(usbStick("sdb")));
    EXPECT_EQ(prepares.front().assets.version, options.selectedVentoyVersion);
    EXPECT_EQ(prepares.front().assets.bootImgPath, (harness.folder.path() / "boot.img").string());
    EXPECT_FALSE(prepares.front().assets.registry.has_value());
    HelperInstallOptions expected = options.helperInstallOptions(*harness.catalog->catalog());
    expected.dataClusterBytes = 32'768;  // "Automatic": the size the formatter picks for this stick's data partition
    EXPECT_EQ(prepares.front().options, expected);
    EXPECT_EQ(prepares.front().options.volumeLabel, "STICK");
    EXPECT_FALSE(prepares.front().diskSignature.has_value());

    ASSERT_TRUE(home->lastDiagnostics().has_value());
    EXPECT_EQ(home->lastDiagnostics()->operation, "Prepare");
    EXPECT_EQ(home->lastDiagnostics()->outcome, "succeeded");
    EXPECT_TRUE(logged("Prepare succeeded"));
}

TEST_F(HomeViewModelRun, AnUpdateAsksForTheRecommendedRelease) {
    engineAnswer = testing::operationSucceeded(HelperDriveOperationReport::Kind::update);
    const auto home = model(readyState);
    home->invokeDriveMenuCommand(DriveMenuCommand::update);
    home->confirmPendingOperation();
    harness.settle();
    EXPECT_EQ(askedVersions, std::vector<std::optional<std::string>>{std::nullopt});
    EXPECT_EQ(sent<HelperCommand::Update>(*harness.runner).size(), 1U);
    EXPECT_EQ(home->state(),
              HomeDriveState(HomeDriveState::Done{Kind::update, HomeOperationOutcome::succeeded("USB ready")}));
}

struct AcquisitionFailureCase {
    const char* name;
    VentoyAcquisitionReason reason;
    const char* reasonText;
    const char* message;
};

class HomeViewModelAcquisitionFailure : public HomeViewModelRun,
                                        public ::testing::WithParamInterface<AcquisitionFailureCase> {};

TEST_P(HomeViewModelAcquisitionFailure, EndsTheRunBeforeTheDriveIsTouched) {
    const AcquisitionFailureCase& c = GetParam();
    acquisition = VentoyAcquisitionResult{VentoyAcquisitionResult::Failure{c.reason, "the detail"}};
    const auto home = model(HomeDriveState::Prepare{"blank"});
    home->primaryAction();
    home->confirmPendingOperation();
    harness.settle();

    EXPECT_EQ(home->state(),
              HomeDriveState(HomeDriveState::Done{Kind::prepare, HomeOperationOutcome::failed(c.message)}));
    EXPECT_TRUE(harness.runner->commands().empty());
    ASSERT_TRUE(home->lastDiagnostics().has_value());
    EXPECT_EQ(home->lastDiagnostics()->operation, "Prepare");
    EXPECT_EQ(home->lastDiagnostics()->outcome, "failed");
    EXPECT_EQ(home->lastDiagnostics()->details,
              std::vector<std::string>{std::string("asset acquisition failed: ") + c.reasonText + " \u2014 the detail"});
    EXPECT_TRUE(logged(std::string("assets failed: ") + c.reasonText + " \u2014 <private>"));
    EXPECT_FALSE(home->isOperationInFlight());
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, HomeViewModelAcquisitionFailure,
    ::testing::Values(
        AcquisitionFailureCase{"download", {VentoyAcquisitionReason::Download{}}, "download",
                               "Couldn't download the Ventoy boot files. Check your internet connection and try again."},
        AcquisitionFailureCase{"extraction",
                               {VentoyAcquisitionReason::Extraction{VentoyExtractionReason::hashMismatch}},
                               "extraction(hashMismatch)", "The Ventoy boot files couldn't be verified. Please try again."},
        AcquisitionFailureCase{"cache", {VentoyAcquisitionReason::Cache{VentoyCacheReason::io}}, "cache(io)",
                               "The Ventoy boot files couldn't be verified. Please try again."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HomeViewModelRun, WithoutADriveNothingStarts) {
    const auto home = harness.make(std::nullopt, HomeDriveState::NoDrive{});
    home->setUiTestAutoOperation(Kind::removeVentoy);
    home->runUiTestAutoOperation();
    EXPECT_EQ(home->state(), HomeDriveState(HomeDriveState::Done{Kind::removeVentoy,
                                                                 HomeOperationOutcome::failed("No drive connected.")}));
    EXPECT_FALSE(home->stateBeforeOperation().has_value());
    EXPECT_FALSE(home->isOperationInFlight());
    EXPECT_EQ(harness.background.pending(), 0U);
}

TEST_F(HomeViewModelRun, CancelDuringTheAcquisitionDropsWhateverItBrings) {
    const auto home = model(HomeDriveState::Prepare{"blank"});
    home->primaryAction();
    home->confirmPendingOperation();
    ASSERT_TRUE(home->state().is<HomeDriveState::OperationRunning>());
    home->cancelOperation();
    EXPECT_EQ(home->state(), HomeDriveState(HomeDriveState::Prepare{"blank"}));
    EXPECT_TRUE(home->isOperationCancelRequested());

    harness.settle();  // the acquisition returns its boot files, and late phases arrive
    EXPECT_EQ(home->state(), HomeDriveState(HomeDriveState::Prepare{"blank"}));
    EXPECT_TRUE(harness.runner->commands().empty());
    EXPECT_FALSE(home->lastDiagnostics().has_value());
}

TEST_F(HomeViewModelRun, ACancelledWriteLooksAtTheDriveAgainWhenTheHelperAnswers) {
    engineAnswer = HelperResult{HelperResult::DriveOperation{HelperDriveOperationReport(
        HelperDriveOperationReport::Kind::removeVentoy, true, false, true, {}, std::nullopt, std::nullopt)}};
    detectAnswer = testing::detectedNotVentoy("half wiped");
    const auto home = cancelledRemoval();

    harness.settle();
    EXPECT_FALSE(home->lastDiagnostics().has_value());
    EXPECT_EQ(sent<HelperCommand::Detect>(*harness.runner).size(), 1U);
    EXPECT_EQ(home->state(), HomeDriveState(HomeDriveState::Prepare{"half wiped"}))
        << "the screen still showed the Ventoy drive that the cancelled remove had changed";
}

// Every operation that writes the drive, cancelled once the helper has its command and
// stopped part-way by it: the screen goes back at once, then shows the drive as it now is.
TEST_F(HomeViewModelRun, EveryCancelledWriteLooksAtTheDriveAgain) {
    detectAnswer = testing::detectedNotVentoy("half written");
    using ReportKind = HelperDriveOperationReport::Kind;
    struct Row {
        const char* name;
        HomeDriveState before;
        std::function<void(HomeViewModel&)> start;
        ReportKind answers;
    };
    const auto confirmed = [](auto request) {
        return [request](HomeViewModel& home) {
            request(home);
            home.confirmPendingOperation();
        };
    };
    const Row rows[] = {
        {"prepare", HomeDriveState::Prepare{"blank"}, confirmed([](HomeViewModel& home) { home.primaryAction(); }),
         ReportKind::prepare},
        {"reinstall", HomeDriveState::Incompatible{"old layout"},
         confirmed([](HomeViewModel& home) { home.primaryAction(); }), ReportKind::prepare},
        {"update", readyState,
         confirmed([](HomeViewModel& home) { home.invokeDriveMenuCommand(DriveMenuCommand::update); }),
         ReportKind::update},
        {"removeVentoy", readyState,
         confirmed([](HomeViewModel& home) { home.invokeDriveMenuCommand(DriveMenuCommand::removeVentoy); }),
         ReportKind::removeVentoy},
        {"writeRawImage", readyState,
         confirmed([this](HomeViewModel& home) {
             home.invokeDriveMenuCommand(DriveMenuCommand::writeRawImage);
             harness.answerRawImagePick();
         }),
         ReportKind::writeRawImage},
    };
    harness.rawImageToPick = image("disk.img", 8192);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        engineAnswer = HelperResult{HelperResult::DriveOperation{
            HelperDriveOperationReport(row.answers, true, false, true, {}, std::nullopt, std::nullopt)}};
        const auto home = model(row.before);
        const std::size_t detectsBefore = sent<HelperCommand::Detect>(*harness.runner).size();
        const std::size_t commandsBefore = harness.runner->commands().size();
        row.start(*home);
        // Run the background work (boot files, then the engine) until the engine has the
        // command; its answer waits on the main thread.
        while (harness.runner->commands().size() == commandsBefore && harness.background.runOne()) {
            if (harness.runner->commands().size() == commandsBefore) harness.main.runAll();
        }
        ASSERT_EQ(harness.runner->commands().size(), commandsBefore + 1) << "the engine never had the command";
        home->cancelOperation();
        EXPECT_EQ(home->state(), row.before);

        harness.settle();
        EXPECT_EQ(sent<HelperCommand::Detect>(*harness.runner).size(), detectsBefore + 1);
        EXPECT_EQ(home->state(), HomeDriveState(HomeDriveState::Prepare{"half written"}));
        EXPECT_FALSE(home->lastDiagnostics().has_value());
    }
}

// After Cancel the window tells what the helper answered, by the answer's type: a stop the
// helper made leaves the drive unchanged or read again, and is no outcome of its own to
// record; any other answer (it finished before the stop reached it, or failed for a reason
// of its own) shows and is recorded as it is.
TEST_F(HomeViewModelRun, AfterCancelTellsWhatTheHelperAnswered) {
    using ReportKind = HelperDriveOperationReport::Kind;
    const auto removal = [](bool completed, bool success, bool cancelled, std::vector<std::string> notes = {}) {
        return HelperResult{HelperResult::DriveOperation{HelperDriveOperationReport(
            ReportKind::removeVentoy, completed, success, cancelled, std::move(notes), std::nullopt, std::nullopt)}};
    };
    const auto failed = [](std::string message) {
        return HomeDriveState(HomeDriveState::Done{Kind::removeVentoy, HomeOperationOutcome::failed(std::move(message))});
    };
    const std::string finishedFirst =
        "The operation had already finished when the stop reached it, so it wasn't stopped.";
    const std::string unchanged = "The drive wasn't changed.";
    const std::string partWay =
        "Removing Ventoy was stopped part-way. The drive is only partly erased and can't be used until it is prepared "
        "again.";
    const HomeDriveState readAgain = HomeDriveState::Prepare{"no Ventoy layout"};
    const struct {
        const char* name;
        HelperResult answer;
        HomeDriveState screen;
        std::optional<std::string> notice;
        std::optional<std::string> recorded;  // the diagnostics' outcome; none: nothing recorded
        bool readsTheDrive;
    } rows[] = {
        {"stoppedBeforeItBegan", *HelperResult::cancelledBeforeStart(HelperCommand{HelperCommand::RemoveVentoy{
                                     HelperDiskRef(usbStick("sdb")), HelperRemoveOptions{}}}),
         readyState, unchanged, std::nullopt, false},
        {"stoppedPartWay", removal(true, false, true), readAgain, partWay, std::nullopt, true},
        {"finishedFirst", testing::operationSucceeded(ReportKind::removeVentoy),
         HomeDriveState::Done{Kind::removeVentoy, HomeOperationOutcome::succeeded("Ventoy removed")}, finishedFirst,
         "succeeded", false},
        {"failedPartWay", removal(true, false, false, {"lba 2048: errno 5 (Input/output error)"}),
         failed("The drive may be only partly written, so don't rely on it to boot — run the operation again."),
         std::nullopt, "failed", false},
        {"refusedBeforeItBegan",
         HelperResult{HelperResult::DriveOperation{HelperDriveOperationReport::aborted(
             ReportKind::removeVentoy, "image too large", DriveRefusal::layoutRefused)}},
         failed("This drive can't be laid out with the chosen options — its size or sector size doesn't allow "
                "them — so it wasn't changed. Choose other options under Advanced options, such as a larger "
                "cluster size, another file system or another partition style."),
         std::nullopt, "failed", false},
        {"driveInUse", HelperResult::failed(HelperCommandError::CouldNotOpenDevice{std::string(BlockErrorText::driveInUse)}),
         failed(std::string(BlockErrorText::driveInUse)), std::nullopt, "failed", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        engineAnswer = row.answer;
        const std::size_t detectsBefore = sent<HelperCommand::Detect>(*harness.runner).size();
        const auto home = cancelledRemoval();

        harness.settle();
        EXPECT_EQ(home->state(), row.screen);
        EXPECT_EQ(home->cancelNotice(), row.notice);
        EXPECT_EQ(home->lastDiagnostics() ? std::optional(home->lastDiagnostics()->outcome) : std::nullopt,
                  row.recorded);
        EXPECT_EQ(sent<HelperCommand::Detect>(*harness.runner).size(), detectsBefore + (row.readsTheDrive ? 1 : 0));
        EXPECT_FALSE(home->isDriveHeldByStop());
    }
}

// A helper that never answered its cancel, given up by the runner: whether Cancel put the
// screen back or a quit waits for the run, the drive's screen says the drive may be partly
// written or still held, and nothing is read from the drive meanwhile. Either way (the user
// may stay rather than quit) the drive stays in use until the helper has ended; then it is
// read again, and its screen says it is free.
TEST_F(HomeViewModelRun, AHelperThatNeverAnsweredItsCancelIsSaidSoOnTheDrivesScreen) {
    engineAnswer = HelperRunOutcome::NotAnswered{};
    const HomeDriveState said = HomeDriveState::Done{
        Kind::removeVentoy,
        HomeOperationOutcome::failed(
            "Marlowick asked its helper program to stop, but it didn't answer in time, so Marlowick stopped waiting "
            "for it. The drive may be partly written, and the helper may hold it until it has ended \u2014 don't "
            "rely on it to boot. You can quit Marlowick, or try again once the drive is free.")};
    for (const bool byQuitting : {false, true}) {
        SCOPED_TRACE(byQuitting ? "quitting" : "Cancel");
        const auto home = model(readyState);
        home->invokeDriveMenuCommand(DriveMenuCommand::removeVentoy);
        home->confirmPendingOperation();
        ASSERT_EQ(harness.background.pending(), 1U);  // the engine call
        int stopped = 0;
        if (byQuitting) {
            home->stopOperation([&](const StopEnd&) { ++stopped; });
        } else {
            home->cancelOperation();
            EXPECT_EQ(home->state(), readyState);
        }
        const std::size_t detectsBefore = sent<HelperCommand::Detect>(*harness.runner).size();

        harness.settle();
        EXPECT_EQ(home->state(), said);
        EXPECT_EQ(sent<HelperCommand::Detect>(*harness.runner).size(), detectsBefore)
            << "the drive was read while the helper may still hold it";
        // The device was open: the diagnostics say the helper didn't answer, not that it
        // couldn't open the drive.
        ASSERT_TRUE(home->lastDiagnostics().has_value());
        EXPECT_EQ(home->lastDiagnostics()->outcome, "not answered");
        ASSERT_EQ(home->lastDiagnostics()->details.size(), 1U);
        EXPECT_TRUE(home->lastDiagnostics()->details.front().starts_with(
            "the helper didn't answer after it was asked to stop"));
        EXPECT_FALSE(home->isRunOutstanding());
        EXPECT_EQ(stopped, byQuitting ? 1 : 0);

        // Stopped by Cancel, or for quitting and the user stayed, the helper may still hold
        // the drive: it stays in use until the helper has ended. Quitting doesn't wait for
        // it, and so asks first.
        EXPECT_TRUE(home->isDriveHeldByStop());
        EXPECT_EQ(home->cancelNotice(), givenUpHoldNotice());
        EXPECT_FALSE(home->isOffered(DriveAction::eject));
        const std::optional<QuitQuestion> asked = home->quitQuestion();
        ASSERT_TRUE(asked.has_value());
        EXPECT_EQ(asked->title, "Quit while the stopped operation still holds sdb?");
        int quit = 0;
        home->stopOperation([&](const StopEnd&) { ++quit; });
        EXPECT_EQ(quit, 1);
        home->primaryAction();
        harness.settle();
        EXPECT_EQ(sent<HelperCommand::Detect>(*harness.runner).size(), detectsBefore)
            << "the drive was read while the helper may still hold it";
        EXPECT_EQ(home->state(), said);

        harness.runner->endGivenUpHelpers();
        harness.settle();
        EXPECT_FALSE(home->isDriveHeldByStop());
        EXPECT_EQ(sent<HelperCommand::Detect>(*harness.runner).size(), detectsBefore + 1);
        EXPECT_EQ(home->state(), HomeDriveState(HomeDriveState::Prepare{"no Ventoy layout"}));
        EXPECT_EQ(home->cancelNotice(),
                  "Marlowick's helper program has ended, and the drive is free again. If it had begun, the drive "
                  "may be left partly erased. Prepare it again before you rely on it.");
        EXPECT_EQ(home->quitQuestion(), std::nullopt);
    }
}

// A helper that ended part-way without answering (killed, crashed), with or without Cancel
// or a stop for quitting before it: a failure, recorded as such, never a stop the helper
// made; it has ended, so the drive is read again at once (in the same event as its failure
// shows: the road's table lists both) and what it may have left is said under it.
TEST_F(HomeViewModelRun, AHelperThatEndedPartWayIsAFailureAndTheDriveIsReadAgain) {
    engineAnswer = HelperRunOutcome::EndedPartWay{"killed by signal 9 (SIGKILL)"};
    const std::string said =
        "Marlowick's helper program ended part-way through removing Ventoy without answering, so the operation "
        "failed. The drive may be left partly erased, and can't be used until it is prepared again.";
    enum class Before { nothing, cancel, quit };
    for (const Before before : {Before::nothing, Before::cancel, Before::quit}) {
        SCOPED_TRACE(before == Before::nothing ? "nothing" : before == Before::cancel ? "Cancel" : "quitting");
        log->clear();
        const auto home = model(readyState);
        home->invokeDriveMenuCommand(DriveMenuCommand::removeVentoy);
        home->confirmPendingOperation();
        ASSERT_EQ(harness.background.pending(), 1U);  // the engine call
        int stopped = 0;
        if (before == Before::cancel) home->cancelOperation();
        if (before == Before::quit) home->stopOperation([&](const StopEnd&) { ++stopped; });
        const std::size_t detectsBefore = sent<HelperCommand::Detect>(*harness.runner).size();

        harness.settle();
        EXPECT_EQ(sent<HelperCommand::Detect>(*harness.runner).size(), detectsBefore + 1)
            << "the drive was not read again";
        EXPECT_EQ(home->state(), HomeDriveState(HomeDriveState::Prepare{"no Ventoy layout"}));
        EXPECT_EQ(home->cancelNotice(), said);
        ASSERT_TRUE(home->lastDiagnostics().has_value());
        EXPECT_EQ(home->lastDiagnostics()->outcome, "failed");
        ASSERT_EQ(home->lastDiagnostics()->details.size(), 1U);
        EXPECT_EQ(home->lastDiagnostics()->details.front(),
                  "the helper ended part-way (killed by signal 9 (SIGKILL)) without answering: what it did to the "
                  "drive is not known, and the drive may be partly written");
        EXPECT_TRUE(logged("Remove Ventoy failed: " + home->lastDiagnostics()->details.front()));
        EXPECT_FALSE(home->isDriveHeldByStop());
        EXPECT_FALSE(home->isRunOutstanding());
        EXPECT_EQ(stopped, before == Before::quit ? 1 : 0);
    }
}

// A helper given up on may end long after the window has gone: what waits for its end holds
// nothing of the model, which is freed while the helper still runs, and its end then does
// nothing.
TEST_F(HomeViewModelRun, AHelperGivenUpOnKeepsNoModelAlive) {
    engineAnswer = HelperRunOutcome::NotAnswered{};
    std::weak_ptr<HomeViewModel> freed;
    {
        const auto home = cancelledRemoval();
        harness.settle();
        ASSERT_TRUE(home->isDriveHeldByStop()) << "the helper was not given up on";
        freed = home;
    }
    harness.model.reset();
    harness.settle();
    EXPECT_TRUE(freed.expired()) << "the model outlived its window while a helper given up on still runs";

    harness.runner->endGivenUpHelpers();
    harness.settle();
    EXPECT_TRUE(freed.expired());
}

// What an observer reads of the model: the screen, what is said under it, what quitting and
// Cancel would ask, and the run as the window shows it.
std::string seenOf(const HomeViewModel& home) {
    std::ostringstream seen;
    seen << render(home.state()) << "\nnotice: " << home.cancelNotice().value_or("none") << "\nquit: ";
    if (const std::optional<QuitQuestion> question = home.quitQuestion()) {
        PrintTo(*question, &seen);
    } else {
        seen << "none";
    }
    seen << "\ncancel: ";
    if (const std::optional<StopQuestion> question = home.stopQuestion()) {
        PrintTo(*question, &seen);
    } else {
        seen << "none";
    }
    seen << "\nin flight " << home.isOperationInFlight() << ", stopping " << home.isStoppingOperation()
         << ", outstanding " << home.isRunOutstanding() << ", held " << home.isDriveHeldByStop() << ", moment "
         << static_cast<int>(home.runMoment()) << ", before "
         << (home.stateBeforeOperation() ? render(*home.stateBeforeOperation()) : "none")
         << "\ndiagnostics: " << (home.lastDiagnostics() ? home.lastDiagnostics()->outcome : "none");
    return seen.str();
}

// Each event of a run, from its start through a frame, Cancel's question, a quit whose stop
// the runner gives up on, to the helper's end at last: whatever an observer is told, it
// reads the model as the event left it, never between what the event changed of the run
// and what it changed on screen (the quit question built from the screen before, a notice
// still to come).
TEST_F(HomeViewModelRun, ObserversReadTheModelAsEachEventLeftIt) {
    harness.rawImageToPick = image("disk.img", 8192);
    engineAnswer = HelperRunOutcome::NotAnswered{};
    const auto home = model(HomeDriveState::Prepare{"blank"});
    home->invokeDriveMenuCommand(DriveMenuCommand::writeRawImage);
    harness.answerRawImagePick();
    ASSERT_EQ(home->pendingOperation(), Kind::writeRawImage);

    std::vector<std::string> heard;
    home->observers().subscribe([&heard, &home](HomeViewModel::Property) { heard.push_back(seenOf(*home)); });
    int told = 0;
    const auto event = [&](const std::string& name, const std::function<void()>& happen) {
        SCOPED_TRACE(name);
        heard.clear();
        happen();
        const std::string left = seenOf(*home);
        for (const std::string& read : heard) EXPECT_EQ(read, left);
        return heard.size();
    };
    const auto eachPosted = [&](const std::string& name) {
        std::size_t closures = 0;
        while (harness.main.pending() > 0) {
            (void)event(name + " " + std::to_string(++closures), [&] { harness.main.runOne(); });
        }
    };

    EXPECT_GT(event("the write starts", [&] { home->confirmPendingOperation(); }), 0U);
    EXPECT_GT(event("a frame", [&] {
        home->applyEngineProgress(HelperProgress(HelperProgress::Stage::writeRawImage, 4096, 8192),
                                  Kind::writeRawImage);
    }), 0U);
    EXPECT_GT(event("Cancel asks", [&] { home->requestCancel(); }), 0U);
    EXPECT_GT(event("the write goes on", [&] { home->keepRunning(); }), 0U);
    EXPECT_GT(event("quitting stops it", [&] { home->stopOperation([&told](const StopEnd&) { ++told; }); }), 0U);
    ASSERT_TRUE(harness.background.runOne());  // the runner gives up on the stopped helper
    eachPosted("the runner's word");
    EXPECT_EQ(told, 1);
    ASSERT_TRUE(home->isDriveHeldByStop());
    harness.runner->endGivenUpHelpers();
    eachPosted("the helper's end");
    EXPECT_FALSE(home->isDriveHeldByStop());
    harness.settle();
}

// Quitting waits for the stopped helper; whoever waits hears how the wait ended: answered,
// or given up on by the runner at its deadline (the helper may still hold the drive), with
// the question quitting asks then; and hears it once the screen shows the answer, with what
// is said under it. So whether the quit stopped the run itself or Cancel had stopped it
// before.
TEST_F(HomeViewModelRun, AQuitsWaitHearsWhetherTheHelperAnsweredOrWasGivenUpOn) {
    const HelperRunOutcome stoppedBeforeItBegan = *HelperResult::cancelledBeforeStart(
        HelperCommand{HelperCommand::RemoveVentoy{HelperDiskRef(usbStick("sdb")), HelperRemoveOptions{}}});
    const StopEnd answered{StopEnd::Answered{}};
    const StopEnd gaveUp{StopEnd::GaveUp{
        QuitQuestion::whileHeld(Kind::removeVentoy, "sdb", RunMoment::commandSent, true, false)}};
    const struct {
        const char* name;
        bool cancelledFirst;
        HelperRunOutcome answer;
        StopEnd told;
    } rows[] = {
        {"quitGivenUp", false, HelperRunOutcome::NotAnswered{}, gaveUp},
        {"quitAnswered", false, stoppedBeforeItBegan, answered},
        {"cancelledThenQuitGivenUp", true, HelperRunOutcome::NotAnswered{}, gaveUp},
        {"cancelledThenQuitAnswered", true, stoppedBeforeItBegan, answered},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        engineAnswer = row.answer;
        const auto home = model(readyState);
        home->invokeDriveMenuCommand(DriveMenuCommand::removeVentoy);
        home->confirmPendingOperation();
        ASSERT_EQ(harness.background.pending(), 1U);  // the engine call
        if (row.cancelledFirst) home->cancelOperation();
        std::vector<StopEnd> told;
        std::vector<std::string> shownWhenTold;
        home->stopOperation([&](const StopEnd& how) {
            told.push_back(how);
            shownWhenTold.push_back(render(home->state()) + " / " + home->cancelNotice().value_or("nothing said"));
        });
        EXPECT_TRUE(told.empty()) << "the quit did not wait";

        harness.settle();
        EXPECT_EQ(told, std::vector<StopEnd>{row.told});
        EXPECT_EQ(shownWhenTold,
                  std::vector<std::string>{render(home->state()) + " / " +
                                           home->cancelNotice().value_or("nothing said")})
            << "told before the screen showed the answer";
        harness.runner->endGivenUpHelpers();
        harness.settle();
        EXPECT_EQ(told.size(), 1U) << "told again when the helper ended";
    }
}

// What a raw write left part-way is said under the drive read again, and stays said of the
// drive through Rescan and through a write stopped before it began, which changed nothing; a
// write that changes the drive replaces it. So whether the write failed, was stopped, or its
// helper ended without answering, at once or after the runner had given up on it. A .gz
// image is counted as the helper counts it, unpacked, and said to be so: its file is smaller.
TEST_F(HomeViewModelRun, WhatAWriteLeftPartWayStaysSaidOfTheDriveUntilAWriteChangesIt) {
    const HelperDiskRef stick(usbStick("sdb"));
    harness.disks = {usbStick("sdb")};
    image("disk.img", 8192);
    const test::CommandOutput packed = test::runCommand(
        "cd '" + harness.folder.path().string() + "' && truncate -s 8K packed.img && gzip packed.img");
    ASSERT_EQ(packed.exitCode, 0) << packed.output;
    const auto halfWritten = [](bool cancelled) {
        return HelperRunOutcome{HelperResult{HelperResult::DriveOperation{testing::rawWriteCutShort(cancelled)}}};
    };
    // A .gz image's size is known only at its end.
    const auto halfUnpacked = [](bool cancelled) {
        HelperDriveOperationReport report = testing::rawWriteCutShort(cancelled);
        report.imageSize.reset();
        return HelperRunOutcome{HelperResult{HelperResult::DriveOperation{report}}};
    };
    const struct {
        const char* name;
        HelperRunOutcome answer;
        bool cancelled;
        bool helperEndsLater;  // the runner gave up on it, and it ends afterwards
        bool back;             // its answer shows until Back
        std::string left;
        const char* file = "disk.img";
    } rows[] = {
        {"failed", halfWritten(false), false, false, true,
         "Writing failed after 4 KB of 8 KB. The drive is only partly written and won't start a computer. Write the "
         "image again or prepare the drive."},
        {"stopped", halfWritten(true), true, false, false,
         "Writing was stopped after 4 KB of 8 KB. The drive is only partly written and won't start a computer. Write "
         "the image again or prepare the drive."},
        {"helperEndedPartWay", HelperRunOutcome::EndedPartWay{"killed by signal 9 (SIGKILL)"}, true, false, false,
         HomeDriveState::endedPartWayMessage(Kind::writeRawImage)},
        {"helperEndedAfterTheRunnerGaveUp", HelperRunOutcome::NotAnswered{}, true, true, false,
         helperEndedNotice(Kind::writeRawImage, RunMoment::commandSent, "disk.img")},
        {"gzFailed", halfUnpacked(false), false, false, true,
         "Writing failed after 4 KB of the unpacked image. The drive is only partly written and won't start a "
         "computer. Write the image again or prepare the drive.",
         "packed.img.gz"},
        {"gzStopped", halfUnpacked(true), true, false, false,
         "Writing was stopped after 4 KB of the unpacked image. The drive is only partly written and won't start a "
         "computer. Write the image again or prepare the drive.",
         "packed.img.gz"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        harness.rawImageToPick = harness.folder.path() / row.file;
        const auto home = model(HomeDriveState::Prepare{"blank"});
        const auto write = [&](const HelperRunOutcome& answer, bool cancel) {
            engineAnswer = answer;
            home->invokeDriveMenuCommand(DriveMenuCommand::writeRawImage);
            harness.answerRawImagePick();
            home->confirmPendingOperation();
            ASSERT_EQ(harness.background.pending(), 1U);  // the engine call
            if (cancel) home->cancelOperation();
            harness.settle();
        };
        const auto rescan = [&] {
            home->refreshDisks();
            harness.settle();
        };

        write(row.answer, row.cancelled);
        if (row.helperEndsLater) {
            ASSERT_TRUE(home->isDriveHeldByStop()) << "the helper was not given up on";
            harness.runner->endGivenUpHelpers();
            harness.settle();
        }
        if (row.back) {
            home->primaryAction();
            harness.settle();
        }
        EXPECT_EQ(home->state(), HomeDriveState(HomeDriveState::Prepare{"no Ventoy layout"}));
        EXPECT_EQ(home->cancelNotice(), row.left);
        const std::size_t detects = sent<HelperCommand::Detect>(*harness.runner).size();
        rescan();
        EXPECT_EQ(sent<HelperCommand::Detect>(*harness.runner).size(), detects + 1) << "Rescan did not read the drive";
        EXPECT_EQ(home->state(), HomeDriveState(HomeDriveState::Prepare{"no Ventoy layout"}));
        EXPECT_EQ(home->cancelNotice(), row.left) << "Rescan dropped what the write left";

        // Stopped before the helper began: the drive is as the write before left it.
        write(*HelperResult::cancelledBeforeStart(
                  HelperCommand{HelperCommand::WriteRawImage{stick, harness.rawImageToPick->string(), true}}),
              true);
        EXPECT_EQ(home->state(), HomeDriveState(HomeDriveState::Prepare{"no Ventoy layout"}));
        EXPECT_EQ(home->cancelNotice(), row.left) << "a stop that changed nothing replaced what the write left";
        rescan();
        EXPECT_EQ(home->cancelNotice(), row.left);

        // A write that succeeds changes the drive: nothing of the one before is said any more.
        write(testing::operationSucceeded(HelperDriveOperationReport::Kind::writeRawImage), false);
        home->primaryAction();
        harness.settle();
        EXPECT_EQ(home->cancelNotice(), std::nullopt);
        rescan();
        EXPECT_EQ(home->cancelNotice(), std::nullopt);
    }
}

TEST_F(HomeViewModelRun, ACancelledImageCopyLeavesTheStateAsRestored) {
    engineAnswer = HelperResult{HelperResult::AddImage{HelperAddImageOutcome{HelperAddImageOutcome::Cancelled{}}}};
    harness.imageToPick = image("a.iso", 10);
    const auto home = model(readyState);
    home->primaryAction();
    harness.main.runAll();  // the picker's answer
    home->cancelOperation();
    harness.settle();
    EXPECT_EQ(home->state(), readyState);
    EXPECT_TRUE(sent<HelperCommand::Detect>(*harness.runner).empty());
}

// Cancel pressed while the add waits for the drive's data partition to show: the add's
// cancel reaches that wait, which ends there, and the add answers as a cancel that
// changed nothing, long before its 20 s wait would have ended.
TEST_F(HomeViewModelRun, ACancelReachesAnAddWaitingForTheDataPartition) {
    auto volumes = std::make_shared<test::ScriptedVolumeProbe>();
    volumes->watchable = true;
    volumes->wakes = 3;
    auto devices = std::make_shared<test::FakeDeviceProbe>(std::vector<DiscoveredDisk>{usbStick("sdb")});
    MountedVolumeEngineRunner adds(harness.runner, devices, volumes, MountedImageCopier());
    std::shared_ptr<HomeViewModel> home;
    volumes->onWait = [&] { home->cancelOperation(); };
    std::optional<HelperResult> answered;
    harness.runner->script([&](const HelperCommand& command, const HelperProgressHandler& onProgress,
                               const HelperCancelCheck& isCancelled) -> HelperRunOutcome {
        if (std::holds_alternative<HelperCommand::Detect>(command.value)) return detectAnswer;
        if (std::holds_alternative<HelperCommand::ListImages>(command.value)) return testing::imageListing({});
        answered = adds.run(command, onProgress, isCancelled);
        return *answered;
    });
    harness.imageToPick = image("a.iso", 10);
    home = model(readyState);
    home->primaryAction();
    harness.main.runAll();  // the picker's answer
    harness.settle();

    ASSERT_TRUE(answered.has_value()) << "the add never ran";
    EXPECT_EQ(*answered,
              HelperResult{HelperResult::AddImage{HelperAddImageOutcome{HelperAddImageOutcome::Cancelled{}}}});
    EXPECT_EQ(volumes->waits, 1) << "the wait went on after the cancel";
    EXPECT_TRUE(volumes->mountsAsked.empty());
    EXPECT_EQ(home->state(), readyState);
    EXPECT_FALSE(home->isRunOutstanding());
    EXPECT_TRUE(sent<HelperCommand::Detect>(*harness.runner).empty()) << "a cancel that changed nothing read the drive";
}

TEST_F(HomeViewModelRun, ACancelledWriteIsNotDetectedWhileAnotherRuns) {
    engineAnswer = testing::operationSucceeded(HelperDriveOperationReport::Kind::writeRawImage);
    const auto home = model(HomeDriveState::Prepare{"blank"});
    home->setUiTestAutoOperation(Kind::removeVentoy);
    home->runUiTestAutoOperation();
    home->cancelOperation();
    home->runUiTestAutoOperation();  // a new run is under way when the first answers
    harness.background.runOne();
    harness.main.runAll();
    EXPECT_TRUE(home->state().is<HomeDriveState::OperationRunning>());
    EXPECT_TRUE(sent<HelperCommand::Detect>(*harness.runner).empty());
}

// A copy half done fills a quarter of the helper's part of the bar when it is read back
// after, and half of it when it is not.
TEST_F(HomeViewModelRun, ACopyWithoutReadBackFillsTheBarAlone) {
    for (const bool readBack : {true, false}) {
        SCOPED_TRACE(readBack ? "read back" : "not read back");
        engineAnswer = HelperResult{HelperResult::AddImage{HelperAddImageOutcome{
            HelperAddImageOutcome::Success{HelperImageEntry("/a.iso", "a.iso", 1234, false), 100, 200}}}};
        reports = {HelperProgress(HelperProgress::Stage::copyImage, 617, 1234)};
        harness.imageToPick = image("a.iso", 1234);
        const auto home = model(readyState);
        home->setVerifyCopiedImages(readBack);
        home->primaryAction();
        harness.main.runAll();  // the picker's answer
        harness.states.clear();
        harness.settle();
        ASSERT_GE(harness.states.size(), 2U);
        const auto* copying = std::get_if<HomeDriveState::OperationRunning>(&harness.states.front().value);
        ASSERT_NE(copying, nullptr);
        EXPECT_NEAR(copying->progress.fraction, 0.05 + 0.95 * (readBack ? 0.25 : 0.5), 1e-9);
    }
}

TEST_F(HomeViewModelRun, TheAddImageCommandCarriesTheFileAndTheSetting) {
    engineAnswer = HelperResult{HelperResult::AddImage{HelperAddImageOutcome{
        HelperAddImageOutcome::Success{HelperImageEntry("/a.iso", "a.iso", 1234, false), 100, 200}}}};
    harness.imageToPick = image("a.iso", 1234);
    const auto home = model(readyState);
    home->setVerifyCopiedImages(false);
    home->primaryAction();
    harness.main.runAll();  // the picker's answer
    const auto* running = std::get_if<HomeDriveState::OperationRunning>(&home->state().value);
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(running->progress, HomeOperationProgress(0.05, "Writing to the drive…", "a.iso", std::nullopt));
    harness.settle();

    const auto adds = sent<HelperCommand::AddImage>(*harness.runner);
    ASSERT_EQ(adds.size(), 1U);
    EXPECT_EQ(adds.front().name, "a.iso");
    EXPECT_EQ(adds.front().sizeBytes, 1234);
    EXPECT_EQ(adds.front().sourcePath, harness.imageToPick->string());
    EXPECT_EQ(adds.front().ventoyLayout, readyLayout);
    EXPECT_FALSE(adds.front().verifyContentHash);
    EXPECT_EQ(home->state(),
              HomeDriveState(HomeDriveState::Done{Kind::addImage, HomeOperationOutcome::succeeded("Added a.iso")}));
}

TEST_F(HomeViewModelRun, ACommandThatCannotBeBuiltDoesNotStart) {
    const auto home = model(readyState);
    home->setUiTestAutoOperation(Kind::addImage);  // no file, no layout
    home->runUiTestAutoOperation();
    EXPECT_EQ(home->state(), HomeDriveState(HomeDriveState::Done{
                                 Kind::addImage, HomeOperationOutcome::failed("Couldn't start the operation.")}));
    EXPECT_FALSE(home->isOperationInFlight());
    EXPECT_EQ(harness.background.pending(), 0U);
    EXPECT_FALSE(home->lastDiagnostics().has_value());
}

// A stop the helper made is no outcome of its own to record.
TEST_F(HomeViewModelRun, CancelDuringTheEngineCallLeavesTheDiagnosticsAlone) {
    harness.rawImageToPick = image("disk.img", 4096);
    engineAnswer = *HelperResult::cancelledBeforeStart(HelperCommand{HelperCommand::WriteRawImage{
        HelperDiskRef(usbStick("sdb")), harness.rawImageToPick->string(), true}});
    const auto home = model(HomeDriveState::Prepare{"blank"});
    home->invokeDriveMenuCommand(DriveMenuCommand::writeRawImage);
    harness.answerRawImagePick();
    ASSERT_EQ(home->pendingOperation(), Kind::writeRawImage);
    home->confirmPendingOperation();
    home->cancelOperation();
    harness.background.runOne();
    harness.main.runAll();
    EXPECT_FALSE(home->lastDiagnostics().has_value());
    const auto writes = sent<HelperCommand::WriteRawImage>(*harness.runner);
    ASSERT_EQ(writes.size(), 1U);
    EXPECT_TRUE(writes.front().verify);
    EXPECT_EQ(writes.front().sourcePath, harness.rawImageToPick->string());
}

// The moments of a run, as a user meets them: what quitting would say the drive is left as,
// and what Cancel leaves on screen then and once the helper has answered. Only where nothing
// can have reached the drive does the window say it wasn't changed: while the boot files are
// acquired, or once the helper answers that it never began; once it had begun, the drive
// read again says what the stop left.
struct MomentCase {
    const char* name;
    Kind kind;
    bool inTheHelper;                    // false: looked at while the boot files are acquired
    std::vector<HelperProgress> reports;  // what the helper has reported when looked at
    const char* quitMessage;
    std::optional<std::string> noticeAtCancel;
    HomeDriveState finalState;
    std::optional<std::string> finalNotice;
    std::size_t helperRuns;
};

class HomeViewModelMoments : public HomeViewModelRun, public ::testing::WithParamInterface<MomentCase> {};

TEST_P(HomeViewModelMoments, SayWhatQuittingAndCancelLeaveOnTheDrive) {
    const MomentCase& c = GetParam();
    const HomeDriveState before = HomeDriveState::Prepare{"blank"};
    detectAnswer = testing::detectedNotVentoy("half written");
    std::shared_ptr<HomeViewModel> home;
    // The user looks at the quit question, then presses Cancel.
    const auto lookThenCancel = [&] {
        const std::optional<QuitQuestion> question = home->quitQuestion();
        ASSERT_TRUE(question.has_value());
        EXPECT_EQ(question->message, c.quitMessage);
        home->cancelOperation();
        EXPECT_EQ(home->state(), before);
        EXPECT_EQ(home->cancelNotice(), c.noticeAtCancel);
    };
    // The helper reports, lets the reports reach the main thread, and answers as the helper
    // does: never begun when the cancel came before it touched the drive, cut short after.
    std::size_t helperRuns = 0;
    harness.runner->script([&](const HelperCommand& command, const HelperProgressHandler& onProgress,
                               const HelperCancelCheck& isCancelled) -> HelperResult {
        if (std::holds_alternative<HelperCommand::Detect>(command.value)) return detectAnswer;
        ++helperRuns;
        for (const HelperProgress& report : c.reports) onProgress(report);
        harness.main.runAll();
        if (c.inTheHelper) lookThenCancel();
        if (!isCancelled()) return testing::operationSucceeded(HelperDriveOperationReport::Kind::prepare);
        const bool touched = std::any_of(c.reports.begin(), c.reports.end(),
                                         [](const HelperProgress& report) { return touchesDrive(report.stage); });
        if (!touched) return *HelperResult::cancelledBeforeStart(command);
        return HelperResult{HelperResult::DriveOperation{HelperDriveOperationReport(
            HelperDriveOperationReport::Kind::prepare, true, false, true, {}, std::nullopt, std::nullopt)}};
    });
    harness.rawImageToPick = image("disk.img", 8192);
    home = model(before);
    if (c.kind == Kind::prepare) {
        home->primaryAction();
    } else {
        home->invokeDriveMenuCommand(DriveMenuCommand::writeRawImage);
        harness.answerRawImagePick();
    }
    home->confirmPendingOperation();
    ASSERT_TRUE(home->state().is<HomeDriveState::OperationRunning>());
    if (!c.inTheHelper) lookThenCancel();

    harness.settle();
    EXPECT_EQ(helperRuns, c.helperRuns);
    EXPECT_EQ(home->state(), c.finalState);
    EXPECT_EQ(home->cancelNotice(), c.finalNotice);
    EXPECT_FALSE(home->lastDiagnostics().has_value());
    EXPECT_FALSE(home->isRunOutstanding());
}

const std::string unchangedDrive = "The drive wasn't changed.";
// Said under the screen Cancel put back until the stopped helper has answered.
const std::string stillHeld =
    "Stopping\u2026 The drive stays in use until Marlowick's helper program has let go of it. ";
const std::string stoppingPrepareSent =
    stillHeld + "If the helper hadn't begun writing yet, the drive is unchanged; otherwise it is left partly prepared.";
const std::string stoppingRawSent =
    stillHeld + "If the helper hadn't begun writing yet, the drive is unchanged; otherwise it is left partly written.";
const HomeDriveState readAgain = HomeDriveState::Prepare{"half written"};
const HelperProgress layoutWorkedOut(HelperProgress::Stage::layout, {}, {});

INSTANTIATE_TEST_SUITE_P(
    Runs, HomeViewModelMoments,
    ::testing::Values(
        MomentCase{"prepareAcquiringBootFiles", Kind::prepare, false, {},
                   "Marlowick is still getting the Ventoy boot files and hasn't changed the drive. Quitting now "
                   "leaves the drive as it was.",
                   unchangedDrive, HomeDriveState::Prepare{"blank"}, unchangedDrive, 0},
        MomentCase{"prepareCommandSent", Kind::prepare, true, {},
                   "Quitting stops the operation. If it has begun writing, the drive is left partly prepared and can't "
                   "be used until it is prepared again.",
                   stoppingPrepareSent, HomeDriveState::Prepare{"blank"}, unchangedDrive, 1},
        MomentCase{"prepareLayoutWorkedOut", Kind::prepare, true, {layoutWorkedOut},
                   "Quitting stops the operation. If it has begun writing, the drive is left partly prepared and can't "
                   "be used until it is prepared again.",
                   stoppingPrepareSent, HomeDriveState::Prepare{"blank"}, unchangedDrive, 1},
        MomentCase{"prepareWriting", Kind::prepare, true,
                   {layoutWorkedOut, HelperProgress(HelperProgress::Stage::writeCore, 1 << 20, 2 << 20)},
                   "Quitting stops the operation part-way. The drive is left partly prepared and can't be used until "
                   "it is prepared again.",
                   stillHeld + "It is left partly prepared.", readAgain,
                   "Preparing was stopped part-way. The drive is only partly prepared and can't be used until it is "
                   "prepared again.",
                   1},
        MomentCase{"rawWriteCommandSent", Kind::writeRawImage, true, {},
                   "Quitting stops the operation. If it has begun writing, the image is left partly written and the "
                   "drive can't be used until it is written or prepared again.",
                   stoppingRawSent, HomeDriveState::Prepare{"blank"}, unchangedDrive, 1},
        MomentCase{"rawWriteWriting", Kind::writeRawImage, true,
                   {HelperProgress(HelperProgress::Stage::writeRawImage, 4096, 8192)},
                   "Quitting stops the operation part-way. The image is left partly written and the drive can't be "
                   "used until it is written or prepared again.",
                   stillHeld + "It is left partly written.", readAgain,
                   // The helper's answer does not say how much it overwrote.
                   "Writing was stopped part-way. The drive is only partly written and won't start a computer. Write "
                   "the image again or prepare the drive.",
                   1}),
    [](const auto& info) { return std::string(info.param.name); });

// Quitting during a raw write: the stop goes through the run's cancel latch, but the run is
// kept, so its answer is awaited, recorded and shown before the caller hears it has stopped.
TEST_F(HomeViewModelRun, AStopForQuittingWaitsForTheHelperAndRecordsTheCancelledWrite) {
    harness.runner->script([](const HelperCommand& command, const HelperProgressHandler& onProgress,
                              const HelperCancelCheck& isCancelled) {
        if (!std::holds_alternative<HelperCommand::WriteRawImage>(command.value)) return testing::detectedNotVentoy();
        onProgress(HelperProgress(HelperProgress::Stage::writeRawImage, 4096, 8192));
        const bool cancelled = isCancelled();
        return HelperResult{HelperResult::DriveOperation{HelperDriveOperationReport(
            HelperDriveOperationReport::Kind::writeRawImage, true, !cancelled, cancelled, {}, std::nullopt,
            std::nullopt)}};
    });
    harness.rawImageToPick = image("disk.img", 8192);
    const auto home = model(HomeDriveState::Prepare{"blank"});
    EXPECT_EQ(home->quitQuestion(), std::nullopt) << "nothing runs yet";
    home->invokeDriveMenuCommand(DriveMenuCommand::writeRawImage);
    harness.answerRawImagePick();
    home->confirmPendingOperation();
    ASSERT_EQ(harness.background.pending(), 1U);  // the engine call
    EXPECT_EQ(home->quitQuestion(), QuitQuestion::about(Kind::writeRawImage, "sdb", RunMoment::commandSent));

    int stopped = 0;
    home->stopOperation([&](const StopEnd&) { ++stopped; });
    home->stopOperation([&](const StopEnd&) { ++stopped; });  // a second quit waits for the same end
    EXPECT_EQ(stopped, 0);
    EXPECT_TRUE(home->isOperationCancelRequested());
    EXPECT_TRUE(home->isStoppingOperation());
    const std::string waiting = QuitQuestion::about(Kind::writeRawImage, "sdb", RunMoment::commandSent).waiting;
    const auto* running = std::get_if<HomeDriveState::OperationRunning>(&home->state().value);
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(running->progress.stageLabel, waiting);

    harness.background.runOne();  // the helper reports progress, sees the cancel, answers
    EXPECT_EQ(stopped, 0) << "the answer has not reached the main thread yet";
    harness.main.runAll();
    EXPECT_EQ(stopped, 2);
    EXPECT_FALSE(home->isStoppingOperation());
    ASSERT_TRUE(home->lastDiagnostics().has_value());
    EXPECT_EQ(home->lastDiagnostics()->outcome, "failed");
    EXPECT_EQ(home->lastDiagnostics()->details,
              (std::vector<std::string>{"cancelled mid-write", "a stage wrote but did not verify"}));
    EXPECT_TRUE(logged("Write a disk image failed: cancelled mid-write | a stage wrote but did not verify"));
    EXPECT_EQ(home->state(),
              HomeDriveState(HomeDriveState::Done{
                  Kind::writeRawImage,
                  HomeOperationOutcome::failed("Cancelled — the drive may be partially written. Run the "
                                               "operation again.")}));
    EXPECT_EQ(harness.runner->commands().size(), 1U) << "nothing else was sent to the drive";
}

TEST_F(HomeViewModelRun, AStopWaitsForWhatRunsAndNoLonger) {
    const auto home = model(HomeDriveState::Prepare{"blank"});
    int stopped = 0;
    home->stopOperation([&](const StopEnd&) { ++stopped; });
    EXPECT_EQ(stopped, 1) << "with nothing running the stop is at once";

    // Stopped while the boot files are fetched: no command goes out, the screen goes back.
    home->primaryAction();
    home->confirmPendingOperation();
    home->stopOperation([&](const StopEnd&) { ++stopped; });
    EXPECT_EQ(stopped, 1);
    harness.settle();
    EXPECT_EQ(stopped, 2);
    EXPECT_TRUE(harness.runner->commands().empty());
    EXPECT_EQ(home->state(), HomeDriveState(HomeDriveState::Prepare{"blank"}));
    EXPECT_FALSE(home->lastDiagnostics().has_value());

    // Cancelled first: quitting then asks nothing, but still waits for the engine call.
    harness.rawImageToPick = image("disk.img", 4096);
    home->invokeDriveMenuCommand(DriveMenuCommand::writeRawImage);
    harness.answerRawImagePick();
    home->confirmPendingOperation();
    ASSERT_EQ(harness.background.pending(), 1U);  // the engine call
    home->cancelOperation();
    EXPECT_EQ(home->quitQuestion(), std::nullopt);
    const HomeDriveState restored = home->state();
    home->stopOperation([&](const StopEnd&) { ++stopped; });
    EXPECT_EQ(stopped, 2);
    // Meanwhile the run that Cancel stopped shows again, saying that it is stopping.
    EXPECT_TRUE(home->isStoppingOperation());
    EXPECT_EQ(home->state(), HomeDriveState(HomeDriveState::OperationRunning{
                                 Kind::writeRawImage,
                                 HomeOperationProgress(0.05, "Stopping\u2026 Marlowick quits when the operation "
                                                             "stops, or asks after 10 s.")}));
    harness.settle();
    EXPECT_EQ(stopped, 3);
    EXPECT_FALSE(home->isStoppingOperation());
    EXPECT_EQ(home->state(), restored) << "the screen Cancel put back";
}

// Stopped while the run waits for an earlier read of the drive to give the helper back:
// when its turn comes, the application's runner starts no helper (and so asks for no
// password), and the stop is recorded as a cancelled run that left the drive unchanged.
TEST_F(HomeViewModelRun, AStopWhileWaitingForAnEarlierReadStartsNoHelper) {
    // A stand-in helper that notes each start and answers with an empty listing.
    const std::filesystem::path launches = harness.folder.path() / "launches";
    const std::filesystem::path helper = harness.folder.path() / "helper";
    const std::string listing = *encodeJson(HelperWireFrame{HelperWireFrame::Result{testing::imageListing({})}});
    std::ofstream(helper) << "#!/bin/sh\nIFS= read -r command\necho launched >> '" << launches.string()
                          << "'\nprintf '%s\\n' '" << listing << "'\n";
    ASSERT_EQ(::chmod(helper.c_str(), 0755), 0);
    PrivilegedSubprocessEngineRunner privileged(helper, PrivilegedSubprocessEngineRunner::Elevation::alreadyRoot);
    harness.runner->script([&](const HelperCommand& command, const HelperProgressHandler& onProgress,
                               const HelperCancelCheck& isCancelled) {
        if (std::holds_alternative<HelperCommand::Detect>(command.value)) return detectAnswer;
        return privileged.run(command, onProgress, isCancelled);
    });
    const auto home = model(readyState);
    home->refreshDriveImages();  // the listing has the helper first
    harness.rawImageToPick = image("disk.img", 4096);
    home->invokeDriveMenuCommand(DriveMenuCommand::writeRawImage);
    harness.answerRawImagePick();
    home->confirmPendingOperation();
    const auto* running = std::get_if<HomeDriveState::OperationRunning>(&home->state().value);
    ASSERT_NE(running, nullptr) << render(home->state());
    EXPECT_EQ(running->progress.stageLabel, "Waiting for the drive to finish an earlier read\u2026");

    int stopped = 0;
    home->stopOperation([&](const StopEnd&) { ++stopped; });
    harness.settle();

    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(sent<HelperCommand::WriteRawImage>(*harness.runner).size(), 1U);
    std::ostringstream started;
    started << std::ifstream(launches).rdbuf();
    EXPECT_EQ(started.str(), "launched\n") << "a helper was started for the stopped write";
    EXPECT_EQ(home->state(), HomeDriveState(HomeDriveState::Done{
                                 Kind::writeRawImage, HomeOperationOutcome::failed("The drive wasn't changed.")}));
    ASSERT_TRUE(home->lastDiagnostics().has_value());
    EXPECT_EQ(home->lastDiagnostics()->details, std::vector<std::string>{"cancelled before writing"});
}

// "Automatic" carries the cluster size the drive's own data partition needs: on a large
// drive, the first one above the recommended size whose FAT the formatter can hold.
TEST_F(HomeViewModelRun, AutomaticCarriesTheClusterSizeOfTheDrivesDataPartition) {
    const struct {
        const char* name;
        std::int64_t sectors;
        Kind kind;
        HomeDriveState state;
        std::int64_t clusterBytes;
    } rows[] = {
        {"prepareFourTiB", std::int64_t{1} << 33, Kind::prepare, HomeDriveState::Prepare{"blank"}, 262'144},
        {"reinstallEightTiB", std::int64_t{1} << 34, Kind::reinstall, HomeDriveState::Incompatible{"odd"}, 524'288},
        {"removeFromAStick", 31'250'000, Kind::removeVentoy, readyState, 32'768},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DiscoveredDisk large = usbStick("sdb");
        large.geometry = BlockGeometry{512, row.sectors, row.sectors * 512};
        const auto home = harness.make(HelperDiskRef(large), row.state);
        home->requestOperation(row.kind);
        AdvancedInstallOptions options = home->advancedOptions();
        options.partitionStyle = PartitionStyle::gpt;
        home->setAdvancedOptions(options);
        EXPECT_EQ(options.driveRefusal(row.kind, {512, row.sectors}), std::nullopt);
        home->confirmPendingOperation();
        harness.settle();
        if (row.kind == Kind::removeVentoy) {
            const auto removes = sent<HelperCommand::RemoveVentoy>(*harness.runner);
            ASSERT_FALSE(removes.empty());
            EXPECT_EQ(removes.back().options.dataClusterBytes, row.clusterBytes);
        } else {
            const auto prepares = sent<HelperCommand::Prepare>(*harness.runner);
            ASSERT_FALSE(prepares.empty());
            EXPECT_EQ(prepares.back().options.dataClusterBytes, row.clusterBytes);
        }
    }
}

}  // namespace
}  // namespace marlowick
