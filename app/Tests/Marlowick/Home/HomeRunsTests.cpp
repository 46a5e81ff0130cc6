// The road of the runs on its own, without the model: each row brings a road to a state
// through the events a model would hand it (each with its context, kept as a model keeps its
// screen and notice: from the effects), takes one more event, and lists the effects it
// returns, what the model's observers are told among them. The helper's job and what it
// brings back run on the manual background and main executor, when the row says so.

#include <gtest/gtest.h>

#include "HelperWire/HelperResult.hpp"
#include "Home/HomeRuns.hpp"
#include "StandIns/ScriptedEngineRunner.hpp"
#include "Support/HomeModelHarness.hpp"
#include "Support/HomePartWorld.hpp"

namespace marlowick {
namespace {

using Kind = HomeOperationKind;
using ReportKind = HelperDriveOperationReport::Kind;

const HelperDiskRef stick = HelperDiskRef(testing::usbStick("sdb"));
const HomeDriveState blank = HomeDriveState::Prepare{"blank"};
const HomeDriveState unreadable = HomeDriveState::Unreadable{"no partition table"};

const HelperDriveOperationReport stoppedReport = testing::rawWriteCutShort(true);
const HelperCommand rawWrite{HelperCommand::WriteRawImage{stick, "/images/disk.img", true}};
const HelperRunOutcome failedHalfWay{HelperResult{HelperResult::DriveOperation{testing::rawWriteCutShort(false)}}};
const HelperRunOutcome stoppedHalfWay{HelperResult{HelperResult::DriveOperation{testing::rawWriteCutShort(true)}}};
const HelperRunOutcome stoppedBeforeItBegan{*HelperResult::cancelledBeforeStart(rawWrite)};
const HelperRunOutcome written{testing::operationSucceeded(ReportKind::writeRawImage)};
const HelperRunOutcome notAnswered{HelperRunOutcome::NotAnswered{}};
const HelperRunOutcome endedPartWay{HelperRunOutcome::EndedPartWay{"killed by signal 9 (SIGKILL)"}};

// What the failed write left on the drive, as the road says it.
const std::string leftByTheFailure = *failedPartWayNotice(testing::rawWriteCutShort(false), ImageCompression::none);

std::string aboutName(RunNotice::About about) {
    switch (about) {
        case RunNotice::About::stopUnderWay: return "stopUnderWay";
        case RunNotice::About::helperGivenUp: return "helperGivenUp";
        case RunNotice::About::quitWaiting: return "quitWaiting";
        case RunNotice::About::stopLeft: return "stopLeft";
        case RunNotice::About::driveUnchanged: return "driveUnchanged";
    }
    return "?";
}

// The run's properties, as the road announces them.
std::string propertyName(HomeModelProperty property) {
    switch (property) {
        case HomeModelProperty::driveHeldByStop: return "driveHeldByStop";
        case HomeModelProperty::operationTask: return "operationTask";
        case HomeModelProperty::stateBeforeOperation: return "stateBeforeOperation";
        case HomeModelProperty::runMoment: return "runMoment";
        case HomeModelProperty::operationStopping: return "operationStopping";
        case HomeModelProperty::stopQuestion: return "stopQuestion";
        default: return "property " + std::to_string(static_cast<int>(property));
    }
}

std::string screenText(const HomeDriveState& screen) {
    // A progress is named by its step alone: its bar is the progress's own tests' matter.
    if (const auto* running = std::get_if<HomeDriveState::OperationRunning>(&screen.value)) {
        return "running " + std::string(caseName(running->kind));
    }
    return render(screen);
}

// One line per effect, in order.
struct EffectText {
    std::string operator()(const HomeRuns::Show& show) const { return "show " + screenText(show.screen); }
    std::string operator()(const HomeRuns::Say& say) const {
        return say.notice ? "say " + aboutName(say.notice->about) + ": " + say.notice->text : "say nothing";
    }
    std::string operator()(const HomeRuns::Record& record) const {
        return "record " + std::string(caseName(record.kind)) + " " + record.outcome.diagnosticOutcome();
    }
    std::string operator()(const HomeRuns::RecordBootFilesFailure& failure) const {
        return "recordBootFilesFailure " + std::string(caseName(failure.kind));
    }
    std::string operator()(const HomeRuns::ReadDriveAgain& read) const {
        return read.notice ? "readDriveAgain: " + read.notice->text : "readDriveAgain";
    }
    std::string operator()(const HomeRuns::Announce& announce) const {
        std::string line = "announce";
        for (const HomeModelProperty property : announce.changed) line += " " + propertyName(property);
        return line;
    }
    std::string operator()(const HomeRuns::Tell& tell) const {
        const auto* gaveUp = std::get_if<StopEnd::GaveUp>(&tell.how.value);
        return "tell " + std::to_string(tell.waiters.size()) +
               (gaveUp != nullptr ? " gaveUp: " + gaveUp->question.title : " answered");
    }
};

// What a user, the model and the helper do; each row is a list of them.
enum class Step {
    startRawWrite,
    startPrepare,  // it gets its boot files first, which never come in these rows
    askToCancel,   // Cancel, which asks first once the helper has the command
    keepRunning,   // the question's safe answer
    cancel,
    stop,
    // The helper's job runs and its answer is back on the main thread.
    answerFailedHalfWay,
    answerStoppedHalfWay,
    answerStoppedBeforeItBegan,
    answerWritten,
    answerEndedPartWay,  // the helper ended without answering
    runnerGivesUp,
    helperEnds,   // a helper the runner gave up on ends at last
    back,         // from the answer's screen, the drive is read again
    detecting,    // the model shows that it reads the drive (Back, Rescan)
    readUnreadable,  // and what it read
    noticeAfterTheRead,  // and says what the read was asked to say
};

struct RoadCase {
    const char* name;
    std::vector<Step> given;
    Step event;
    std::vector<std::string> effects;
};

void PrintTo(const RoadCase& c, std::ostream* os) { *os << c.name; }

class HomeRunsRoad : public ::testing::TestWithParam<RoadCase> {
protected:
    void SetUp() override {
        runner->script([this](const HelperCommand&, const HelperProgressHandler&, const HelperCancelCheck&) {
            return answer;
        });
    }
    void TearDown() override { runner->endGivenUpHelpers(); }

    HomeRuns::Order order(Kind kind) const {
        HomeRuns::Order made{.kind = kind, .disk = stick, .detail = "disk.img", .moves = {}, .bootFilesVersion = {},
                             .downloadVersion = "1.1.16", .command = {}};
        made.command = [kind](const std::optional<VentoyAssetSet>&) -> std::optional<HelperCommand> {
            if (kind == Kind::writeRawImage) return rawWrite;
            return std::nullopt;
        };
        return made;
    }

    // Does what the model does with the effects: the screen and the notice change, the drive
    // read again is left for the row's own steps. Their lines.
    std::vector<std::string> take(HomeRuns::Effects effects) {
        std::vector<std::string> lines;
        for (HomeRuns::Effect& effect : effects) {
            lines.push_back(std::visit(EffectText{}, effect));
            if (auto* show = std::get_if<HomeRuns::Show>(&effect)) context.screen = show->screen;
            if (auto* say = std::get_if<HomeRuns::Say>(&effect)) context.notice = say->notice;
            if (auto* read = std::get_if<HomeRuns::ReadDriveAgain>(&effect)) toSayAfterTheRead = read->notice;
            if (auto* tell = std::get_if<HomeRuns::Tell>(&effect)) {
                for (const HomeRuns::Waiter& waiter : tell->waiters) waiter(tell->how);
            }
        }
        return lines;
    }

    // The effects of one step, those that came back through the executor included.
    std::vector<std::string> take(Step step) {
        entered.clear();
        switch (step) {
            case Step::startRawWrite: return take(road.start(order(Kind::writeRawImage), context));
            case Step::startPrepare: return take(road.start(order(Kind::prepare), context));
            case Step::askToCancel: return take(road.requestCancel(context));
            case Step::keepRunning: return take(road.keepRunning(context));
            case Step::cancel: return take(road.cancel(context));
            case Step::stop:
                return take(road.stop([this](const StopEnd& how) { told.push_back(how); }, context));
            case Step::answerFailedHalfWay: return helperAnswers(failedHalfWay);
            case Step::answerStoppedHalfWay: return helperAnswers(stoppedHalfWay);
            case Step::answerStoppedBeforeItBegan: return helperAnswers(stoppedBeforeItBegan);
            case Step::answerWritten: return helperAnswers(written);
            case Step::answerEndedPartWay: return helperAnswers(endedPartWay);
            case Step::runnerGivesUp: return helperAnswers(notAnswered);
            case Step::helperEnds:
                runner->endGivenUpHelpers();
                world.main.runAll();
                return entered;
            case Step::back: return take(road.back(context));
            case Step::detecting: return screen(HomeDriveState::Detecting{});
            case Step::readUnreadable: return screen(unreadable);
            case Step::noticeAfterTheRead:
                if (toSayAfterTheRead) context.notice = std::exchange(toSayAfterTheRead, std::nullopt);
                return {};
        }
        return {};
    }

    std::vector<std::string> helperAnswers(const HelperRunOutcome& outcome) {
        answer = outcome;
        EXPECT_TRUE(world.background.runOne()) << "no helper was at work";
        world.main.runAll();
        return entered;
    }

    std::vector<std::string> screen(HomeDriveState shown) {
        context.screen = std::move(shown);
        return take(road.screenChanged(context));
    }

    testing::HomePartWorld world;
    std::shared_ptr<testing::ScriptedEngineRunner> runner = std::make_shared<testing::ScriptedEngineRunner>();
    HelperRunOutcome answer = written;
    HomeRuns::Context context{blank, std::nullopt, stick, 0, "Stick"};
    std::optional<RunNotice> toSayAfterTheRead;
    std::vector<std::string> entered;
    std::vector<StopEnd> told;
    HomeRuns road{world.work(runner), [] { return 1000.0; },
                  [](const std::optional<std::string>&, const VentoyAssetAcquirer::PhaseCallback&,
                     const std::function<bool()>&) {
                      return VentoyAcquisitionResult{VentoyAcquisitionResult::Failure{
                          VentoyAcquisitionReason{VentoyAcquisitionReason::Download{}}, "offline"}};
                  },
                  [this](const HomeRuns::Event& event) {
                      for (std::string& line : take(event(context))) entered.push_back(std::move(line));
                  }};
};

TEST_P(HomeRunsRoad, ReturnsWhatToDo) {
    const RoadCase& row = GetParam();
    for (const Step step : row.given) {
        (void)take(step);
        ASSERT_FALSE(HasFailure()) << "while reaching the row's state";
    }
    EXPECT_EQ(take(row.event), row.effects);
}

const std::vector<Step> failedAndBack = {Step::startRawWrite,     Step::answerFailedHalfWay, Step::back,
                                         Step::detecting,         Step::readUnreadable,      Step::noticeAfterTheRead};
std::vector<Step> afterTheFailure(std::vector<Step> more) {
    std::vector<Step> steps = failedAndBack;
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

const std::string failedScreen =
    "show " + render(HomeDriveState::fromOperationResult(Kind::writeRawImage, failedHalfWay));
const std::string notAnsweredScreen =
    "show " + render(HomeDriveState::fromOperationResult(Kind::writeRawImage, notAnswered));
const std::string stoppedScreen =
    "show " + render(HomeDriveState::fromOperationResult(Kind::writeRawImage, stoppedHalfWay));
const std::string unchanged = "say driveUnchanged: The drive wasn't changed.";
const std::string sayLeft = "say stopLeft: " + leftByTheFailure;
const std::string givenUpTitle = " gaveUp: Quit while the stopped operation still holds Stick?";
const std::string stopUnderWay =
    "say stopUnderWay: " + stoppingNotice(Kind::writeRawImage, RunMoment::commandSent);
// What the drive read again says once a helper given up on has ended, stopped when it had
// the command.
const std::string helperEndedAfterItWasSent = helperEndedNotice(Kind::writeRawImage, RunMoment::commandSent, "disk.img");

INSTANTIATE_TEST_SUITE_P(
    Events, HomeRunsRoad,
    ::testing::Values(
        // What observers are told comes after what the event shows and says: whoever hears
        // reads the model as the event left it.
        RoadCase{"aWriteStarts",
                 {},
                 Step::startRawWrite,
                 {"show running writeRawImage", "announce operationTask stateBeforeOperation"}},
        RoadCase{"cancelAsksFirstOnceTheHelperHasTheCommand",
                 {Step::startRawWrite},
                 Step::askToCancel,
                 {"announce stopQuestion"}},
        RoadCase{"keepWritingTakesTheQuestionDown",
                 {Step::startRawWrite, Step::askToCancel},
                 Step::keepRunning,
                 {"announce stopQuestion"}},
        RoadCase{"aCancelOnceTheHelperHasTheCommandHoldsTheDrive",
                 {Step::startRawWrite},
                 Step::cancel,
                 {"show " + render(blank), stopUnderWay,
                  "announce driveHeldByStop operationTask stateBeforeOperation"}},
        RoadCase{"aQuitStopsTheWriteAndShowsItWaits",
                 {Step::startRawWrite},
                 Step::stop,
                 {"show running writeRawImage", "announce operationStopping"}},
        RoadCase{"aFailedWriteIsRecordedAndShown",
                 {Step::startRawWrite},
                 Step::answerFailedHalfWay,
                 {"record writeRawImage failed", failedScreen, "announce operationTask"}},
        // A helper that ended part-way: its failure shows, and the drive is read again at once,
        // to say what it may have left.
        RoadCase{"aHelperThatEndedPartWayFailsAndTheDriveIsReadAgain",
                 {Step::startRawWrite},
                 Step::answerEndedPartWay,
                 {"record writeRawImage failed",
                  "show " + render(HomeDriveState::fromOperationResult(Kind::writeRawImage, endedPartWay)),
                  "readDriveAgain: " + HomeDriveState::endedPartWayMessage(Kind::writeRawImage),
                  "announce operationTask"}},
        RoadCase{"backFromItReadsTheDriveAndSaysWhatItLeft",
                 {Step::startRawWrite, Step::answerFailedHalfWay},
                 Step::back,
                 {"readDriveAgain: " + leftByTheFailure, "announce stateBeforeOperation"}},
        RoadCase{"backFromAWriteThatWorkedSaysNothing",
                 {Step::startRawWrite, Step::answerWritten},
                 Step::back,
                 {"readDriveAgain", "announce stateBeforeOperation"}},
        // Rescan: the drive is read again, and what the failed write left is said once more.
        RoadCase{"rescanReadingTheDrive", afterTheFailure({}), Step::detecting, {"say nothing"}},
        RoadCase{"rescanKeepsWhatTheWriteLeft",
                 afterTheFailure({Step::detecting}),
                 Step::readUnreadable,
                 {sayLeft}},
        RoadCase{"rescanAfterAWriteThatWorkedSaysNothing",
                 {Step::startRawWrite, Step::answerWritten, Step::back, Step::detecting, Step::readUnreadable,
                  Step::detecting},
                 Step::readUnreadable,
                 {}},
        // A stop that changed nothing leaves what the failed write left said.
        RoadCase{"aCancelBeforeTheHelperBeganKeepsWhatTheWriteLeft",
                 afterTheFailure({Step::startPrepare}),
                 Step::cancel,
                 {sayLeft, "show " + render(unreadable), "announce operationTask stateBeforeOperation"}},
        RoadCase{"aCancelBeforeTheHelperBeganSaysTheDriveIsUnchanged",
                 {Step::startPrepare},
                 Step::cancel,
                 {"show " + render(blank), unchanged, "announce operationTask stateBeforeOperation"}},
        RoadCase{"aStopThatLeftTheDriveUnchangedKeepsWhatTheWriteLeft",
                 afterTheFailure({Step::startRawWrite, Step::cancel}),
                 Step::answerStoppedBeforeItBegan,
                 {sayLeft, "announce driveHeldByStop"}},
        RoadCase{"aStopThatLeftTheDriveUnchangedSaysSo",
                 {Step::startRawWrite, Step::cancel},
                 Step::answerStoppedBeforeItBegan,
                 {"say nothing", unchanged, "announce driveHeldByStop"}},
        // A stop that changed the drive says what it left instead, and the failed write's
        // notice is not said again: Rescan says what the stop left.
        RoadCase{"aStopPartWayReplacesWhatTheWriteLeft",
                 afterTheFailure({Step::startRawWrite, Step::cancel}),
                 Step::answerStoppedHalfWay,
                 {sayLeft,
                  "readDriveAgain: " + stoppedPartWayNotice(Kind::writeRawImage, std::nullopt, &stoppedReport,
                                                            ImageCompression::none),
                  "announce driveHeldByStop"}},
        RoadCase{"afterItRescanSaysWhatTheStopLeft",
                 afterTheFailure({Step::startRawWrite, Step::cancel, Step::answerStoppedHalfWay, Step::detecting}),
                 Step::readUnreadable,
                 {"say stopLeft: " + stoppedPartWayNotice(Kind::writeRawImage, std::nullopt, &stoppedReport,
                                                          ImageCompression::none)}},
        // Quitting's wait: how it ended, as a type.
        RoadCase{"aQuitWithNothingOutEndsAtOnce", {}, Step::stop, {"tell 1 answered"}},
        RoadCase{"aQuitsWaitEndsAnsweredWhenTheHelperAnswers",
                 {Step::startRawWrite, Step::stop},
                 Step::answerStoppedHalfWay,
                 {"record writeRawImage failed", stoppedScreen, "announce operationTask operationStopping",
                  "tell 1 answered"}},
        // Given up on, a helper stopped for quitting may still hold the drive, as one Cancel
        // stopped may: the screen says so, whether the user quits or stays. The wait is told
        // its end once the screen shows the answer.
        RoadCase{"aQuitsWaitEndsGivenUpWhenTheRunnerGivesUp",
                 {Step::startRawWrite, Step::stop},
                 Step::runnerGivesUp,
                 {"record writeRawImage not answered", notAnsweredScreen, "say helperGivenUp: " + givenUpHoldNotice(),
                  "announce driveHeldByStop operationTask operationStopping", "tell 1" + givenUpTitle}},
        // Stayed, a later quit asks (the model's question) and then waits for nothing.
        RoadCase{"aQuitAfterTheRunnerGaveUpOnAQuitsStopIsNotAskedAgain",
                 {Step::startRawWrite, Step::stop, Step::runnerGivesUp},
                 Step::stop,
                 {"tell 1 answered"}},
        // Once that helper ends, the drive is read again and what it may have left said.
        RoadCase{"aHelperGivenUpAfterAQuitsStopEndsAndTheDriveIsReadAgain",
                 {Step::startRawWrite, Step::stop, Step::runnerGivesUp},
                 Step::helperEnds,
                 {"say nothing", "readDriveAgain: " + helperEndedAfterItWasSent, "announce driveHeldByStop"}},
        RoadCase{"aHelperGivenUpAfterCancelEndsAndTheDriveIsReadAgain",
                 {Step::startRawWrite, Step::cancel, Step::runnerGivesUp},
                 Step::helperEnds,
                 {"say nothing", "readDriveAgain: " + helperEndedAfterItWasSent, "announce driveHeldByStop"}},
        RoadCase{"aQuitWaitingForAStoppedHelperEndsGivenUpWhenTheRunnerGivesUp",
                 {Step::startRawWrite, Step::cancel, Step::stop},
                 Step::runnerGivesUp,
                 {"show " + render(blank), "record writeRawImage not answered", notAnsweredScreen,
                  "say helperGivenUp: " + givenUpHoldNotice(), "announce operationStopping",
                  "tell 1" + givenUpTitle}},
        RoadCase{"aQuitAfterTheRunnerGaveUpIsNotAskedAgain",
                 {Step::startRawWrite, Step::cancel, Step::runnerGivesUp},
                 Step::stop,
                 {"tell 1 answered"}}),
    [](const auto& info) { return std::string(info.param.name); });

// What a wait that the runner gave up on asks: the question quitting asks of a helper given
// up on, worded for how far the run had gone.
TEST_F(HomeRunsRoad, AQuitsWaitGivenUpOnCarriesTheQuestionOfAHelperGivenUpOn) {
    (void)take(Step::startRawWrite);
    (void)take(Step::stop);
    (void)take(Step::runnerGivesUp);
    ASSERT_EQ(told.size(), 1U);
    const QuitQuestion asked =
        QuitQuestion::whileHeld(Kind::writeRawImage, "Stick", RunMoment::commandSent, true, false);
    EXPECT_EQ(told.front(), StopEnd{StopEnd::GaveUp{asked}});
}

}  // namespace
}  // namespace marlowick
