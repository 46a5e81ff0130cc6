// An operation run's transitions, as the home model goes through them: each row reaches a
// state by the steps a user and the helper program take, takes one more step, and says
// where the run is then and what the window shows, Cancel's question and the notice under
// the screen included. After Cancel, until the stopped helper answers, the drive is in use:
// the rows take what would read it, let it go or change the selection, and a new run. The model runs on the manual executor and clock; the helper's job
// runs on a thread of its own, so that it can be at work (its command taken, frames
// reported) while the window is cancelled or stopped, and answer only when the row says so.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "Block/BlockErrorText.hpp"
#include "Home/HomeViewModel.hpp"
#include "Support/HomeModelHarness.hpp"

namespace marlowick {
namespace {

using testing::HomeModelHarness;
using testing::usbStick;
using Kind = HomeOperationKind;
using Phase = OperationRun::Phase;
using Stage = HelperProgress::Stage;

constexpr std::chrono::seconds watchdog{30};

// The helper program at work on one command: its job runs on a thread of its own, reports
// the frames the test hands it, and answers when told, as the helper does: done when no one
// asked it to stop, otherwise never begun, or cut short once it has written; or, given up
// on, as the runner answers for a helper that let its deadline after a stop pass. Told to
// end its own way, it answers so whether it was asked to stop or not, as a helper does that
// looks for a stop no more: done, its read-back failed, its write failed, or it found the
// drive in use.
class HelperAtWork {
public:
    enum class Ending { asAsked, done, checkFailed, writeFailed, imageDamaged, driveInUse };

    explicit HelperAtWork(HomeModelHarness& harness) : harness(harness) {}
    HelperAtWork(const HelperAtWork&) = delete;
    HelperAtWork& operator=(const HelperAtWork&) = delete;
    ~HelperAtWork() { finish(); }

    // The runner's script for a drive command.
    HelperRunOutcome work(const HelperCommand& command, const HelperProgressHandler& onProgress,
                          const HelperCancelCheck& isCancelled) {
        bool wrote = false;
        std::optional<std::int64_t> overwritten;
        std::optional<std::int64_t> imageSize;  // a plain image's: its frames count its bytes
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return !frames.empty() || answerNow; });
            if (frames.empty()) break;
            const HelperProgress frame = frames.front();
            lock.unlock();
            onProgress(frame);
            lock.lock();
            frames.pop_front();
            wrote = wrote || touchesDrive(frame.stage);
            if (frame.stage == Stage::writeRawImage) {
                overwritten = frame.currentBytes;
                imageSize = frame.totalBytes;
            }
            changed.notify_all();
        }
        lock.unlock();
        if (givenUp) return HelperRunOutcome::NotAnswered{};
        const auto kind = std::holds_alternative<HelperCommand::Prepare>(command.value)
                              ? HelperDriveOperationReport::Kind::prepare
                              : HelperDriveOperationReport::Kind::writeRawImage;
        switch (ending) {
            case Ending::asAsked: break;
            case Ending::done: return testing::operationSucceeded(kind);
            case Ending::checkFailed:
            case Ending::writeFailed:
            case Ending::imageDamaged: {
                HelperDriveOperationReport failed(kind, true, false, false, {"lba 8: errno 5 (Input/output error)"},
                                                  std::nullopt, RawWriteVerification::none);
                failed.failedAt = ending == Ending::checkFailed ? RawWriteStage::verify : RawWriteStage::write;
                if (ending == Ending::imageDamaged) failed.imageDefect = RawImageDefect::damaged;
                failed.bytesOverwritten = failed.imageBytesWritten = overwritten;
                failed.imageSize = imageSize;
                return HelperResult{HelperResult::DriveOperation{failed}};
            }
            case Ending::driveInUse:
                return HelperResult::failed(
                    HelperCommandError::CouldNotOpenDevice{std::string(BlockErrorText::driveInUse)});
        }
        if (!isCancelled()) return testing::operationSucceeded(kind);
        if (!wrote) return *HelperResult::cancelledBeforeStart(command);
        HelperDriveOperationReport report(kind, true, false, true, {}, std::nullopt, std::nullopt);
        report.bytesOverwritten = report.imageBytesWritten = overwritten;
        report.imageSize = imageSize;
        return HelperResult{HelperResult::DriveOperation{report}};
    }

    // Reports `frame` (taking the queued command first) and waits until it has.
    void report(const HelperProgress& frame) {
        take();
        std::unique_lock lock(mutex);
        frames.push_back(frame);
        changed.notify_all();
        ASSERT_TRUE(changed.wait_for(lock, watchdog, [this] { return frames.empty(); })) << "the helper never reported";
    }
    // Answers (taking the queued command first) and waits for its job to end.
    void answer() {
        take();
        finish();
    }
    // Answers its own way (taking the queued command first), and its job ends.
    void endAs(Ending way) {
        {
            const std::lock_guard lock(mutex);
            ending = way;
        }
        answer();
    }
    // The runner gives up on it (taking the queued command first), and its job ends.
    void giveUp() {
        {
            const std::lock_guard lock(mutex);
            givenUp = true;
        }
        answer();
    }
    // From now on answers at once: what it holds, and any command it is given later.
    void finish() {
        {
            const std::lock_guard lock(mutex);
            answerNow = true;
        }
        changed.notify_all();
        if (thread.joinable()) thread.join();
    }

private:
    // The command's job is the oldest background job.
    void take() {
        if (!thread.joinable()) thread = std::thread([this] { harness.background.runOne(); });
    }

    HomeModelHarness& harness;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<HelperProgress> frames;
    bool answerNow = false;
    bool givenUp = false;
    Ending ending = Ending::asAsked;
    std::thread thread;
};

enum class Step {
    confirmPrepare,    // a prepare is confirmed: its boot files are being fetched
    confirmRawWrite,   // a disk image is picked and its write confirmed: the helper has the command
    bootFilesArrive,   // the boot files are there: the helper gets the prepare command
    bootFilesFail,     // the boot files could not be downloaded
    helperLaysOut,     // the helper reports working out the layout, which writes nothing
    helperWrites,      // the helper reports its first chunk on the drive
    helperAnswers,     // the helper's answer comes back
    helperChecks,      // the helper reports reading the image back
    cancel,            // Cancel's stop: at once, or the Stop of its question
    cancelButton,      // Cancel (or Escape), which asks once the helper may be writing
    keepRunning,       // the safe answer of Cancel's question
    stop,              // quitting: a stop, with someone waiting for its end
    driveReadAgain,    // the drive is read again after a stop that changed it
    helperGivenUp,     // the helper lets the deadline after its stop pass: the runner answers for it
    eject,             // Drive ▸ Eject
    addImage,          // the primary action of a ready drive: an image is picked to add
    pickDrive,         // the drive picker, and another drive picked in it
    anotherRawWrite,   // a disk image's write confirmed while the first run's helper may be out
    helperEnds,        // a helper the runner gave up on ends at last
    anotherPrepare,    // a prepare confirmed while the first run's helper may be out
    // The helper lets the deadline after its stop pass, and has ended by the time the
    // runner answers for it: its end reaches the window before the runner's word does.
    helperGivenUpHavingEnded,
    // The helper answers its own way, whatever it was asked: it looked for a stop no more.
    helperFinishedFirst,   // done, the stop too late to reach it
    helperCheckFails,      // its read-back found the drive doesn't give back what it wrote
    helperWriteFails,      // a write of the drive failed part-way
    helperFindsDriveInUse, // another program held the drive: it never opened it
    helperFindsImageDamaged,  // part of the image didn't unpack: the write ended there
    back,                  // the primary action of an operation's end: the drive is read again
    rescan,                // Rescan: the drives are listed, and the selected one read again
};

void PrintTo(Step step, std::ostream* os) {
    constexpr const char* names[] = {"confirmPrepare", "confirmRawWrite", "bootFilesArrive", "bootFilesFail",
                                     "helperLaysOut",  "helperWrites",    "helperAnswers",   "helperChecks",
                                     "cancel",         "cancelButton",    "keepRunning",     "stop",
                                     "driveReadAgain", "helperGivenUp",   "eject",           "addImage",
                                     "pickDrive",      "anotherRawWrite", "helperEnds",      "anotherPrepare",
                                     "helperGivenUpHavingEnded", "helperFinishedFirst", "helperCheckFails",
                                     "helperWriteFails", "helperFindsDriveInUse", "helperFindsImageDamaged",
                                     "back", "rescan"};
    *os << names[static_cast<int>(step)];
}

struct TransitionCase {
    const char* name;
    std::vector<Step> from;  // the steps that reach the phase the row starts in
    Step event;
    Phase phase;
    RunMoment moment;
    HomeDriveState screen;  // compared as rendered: the kind, the bar and the step
    std::optional<std::string> notice;  // under the screen: what an eject says, else what Cancel left
    bool stopping;
    int told;          // how many who waited for a stop have been told it ended
    bool helperAsked;  // whether the helper is sent the drive command, once everything has settled
    std::optional<std::string> asks = std::nullopt;  // what Cancel's question says; none: it is not up
    HomeDriveState before = HomeDriveState::Prepare{"blank"};  // the screen the window starts on
};

void PrintTo(const TransitionCase& c, std::ostream* os) { *os << c.name; }

// A run the test takes step by step; `Case` is the row type of its table.
template <class Case>
class RunSteps : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        harness.rawImageToPick = harness.folder.path() / "disk.img";
        std::ofstream(*harness.rawImageToPick, std::ios::binary) << std::string(8192, 'x');
        harness.imageToPick = harness.folder.path() / "a.iso";
        std::ofstream(*harness.imageToPick, std::ios::binary) << std::string(4096, 'x');
        harness.disks = {usbStick("sdb"), usbStick("sdc", "SER2", "Other")};
        harness.acquire = [this](const std::optional<std::string>& version, const VentoyAssetAcquirer::PhaseCallback&,
                                 const std::function<bool()>&) {
            if (bootFilesFail) {
                return VentoyAcquisitionResult{VentoyAcquisitionResult::Failure{
                    VentoyAcquisitionReason{VentoyAcquisitionReason::Download{}}, "offline"}};
            }
            return testing::acquiredAssets(version.value_or("1.1.16"), harness.folder.path());
        };
        harness.runner->script([this](const HelperCommand& command, const HelperProgressHandler& onProgress,
                                      const HelperCancelCheck& isCancelled) -> HelperRunOutcome {
            if (std::holds_alternative<HelperCommand::Detect>(command.value)) return testing::detectedNotVentoy();
            return helper.work(command, onProgress, isCancelled);
        });
        home = harness.make(HelperDiskRef(usbStick("sdb")), this->GetParam().before);
    }

    void take(Step step) {
        switch (step) {
            case Step::confirmPrepare:
            case Step::anotherPrepare:
                kind = Kind::prepare;
                home->primaryAction();
                home->confirmPendingOperation();
                return;
            case Step::confirmRawWrite:
            case Step::anotherRawWrite:
                kind = Kind::writeRawImage;
                home->invokeDriveMenuCommand(DriveMenuCommand::writeRawImage);
                harness.answerRawImagePick();
                home->confirmPendingOperation();
                return;
            case Step::bootFilesFail:
                bootFilesFail = true;
                [[fallthrough]];
            case Step::bootFilesArrive:
                ASSERT_TRUE(harness.background.runOne());
                harness.main.runAll();
                return;
            case Step::helperLaysOut:
                helper.report(HelperProgress(Stage::layout, {}, {}));
                harness.main.runAll();
                return;
            case Step::helperWrites:
                helper.report(kind == Kind::prepare ? HelperProgress(Stage::writeCore, 1 << 20, 2 << 20)
                                                    : HelperProgress(Stage::writeRawImage, 4096, 8192));
                harness.main.runAll();
                return;
            case Step::helperAnswers:
                helper.answer();
                harness.main.runAll();
                return;
            case Step::helperChecks:
                helper.report(HelperProgress(Stage::verifyRawImage, 4096, 8192));
                harness.main.runAll();
                return;
            case Step::cancel: home->cancelOperation(); return;
            case Step::cancelButton: home->requestCancel(); return;
            case Step::keepRunning: home->keepRunning(); return;
            case Step::stop: home->stopOperation([this](const StopEnd&) { ++told; }); return;
            case Step::driveReadAgain:
                ASSERT_TRUE(harness.background.runOne());
                harness.main.runAll();
                return;
            case Step::helperGivenUp:
                helper.giveUp();
                harness.main.runAll();
                return;
            case Step::helperEnds:
                harness.runner->endGivenUpHelpers();
                harness.main.runAll();
                return;
            case Step::helperFinishedFirst:
            case Step::helperCheckFails:
            case Step::helperWriteFails:
            case Step::helperFindsDriveInUse:
            case Step::helperFindsImageDamaged: {
                using Ending = HelperAtWork::Ending;
                helper.endAs(step == Step::helperFinishedFirst ? Ending::done
                             : step == Step::helperCheckFails  ? Ending::checkFailed
                             : step == Step::helperWriteFails  ? Ending::writeFailed
                             : step == Step::helperFindsImageDamaged ? Ending::imageDamaged
                                                                     : Ending::driveInUse);
                harness.main.runAll();
                return;
            }
            case Step::back:
                home->primaryAction();
                harness.main.runAll();
                return;
            case Step::rescan:
                home->refreshDisks();
                harness.main.runAll();
                return;
            case Step::helperGivenUpHavingEnded:
                harness.runner->endGivenUpHelpersAtOnce();
                helper.giveUp();
                harness.main.runAll();
                return;
            case Step::eject:
                home->invokeDriveMenuCommand(DriveMenuCommand::eject);
                harness.main.runAll();
                return;
            case Step::addImage:
                home->primaryAction();
                harness.main.runAll();  // the picker's answer
                return;
            case Step::pickDrive:
                home->presentDiskPicker();
                if (home->isPickingDisk()) home->selectDisk(harness.disks.back());
                harness.main.runAll();
                return;
        }
    }

    void takeAll(const std::vector<Step>& steps) {
        for (const Step step : steps) {
            SCOPED_TRACE(::testing::PrintToString(step));
            take(step);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }

    [[nodiscard]] bool helperAsked() const {
        for (const HelperCommand& command : harness.runner->commands()) {
            if (!std::holds_alternative<HelperCommand::Detect>(command.value)) return true;
        }
        return false;
    }

    HomeModelHarness harness;
    HelperAtWork helper{harness};
    std::shared_ptr<HomeViewModel> home;
    Kind kind = Kind::prepare;
    bool bootFilesFail = false;
    int told = 0;
};

using OperationRunTransitions = RunSteps<TransitionCase>;

TEST_P(OperationRunTransitions, GoWhereTheRowSaysAndShowIt) {
    const TransitionCase& c = GetParam();
    takeAll(c.from);
    if (HasFatalFailure()) return;
    take(c.event);
    EXPECT_EQ(home->operationRun().phase(), c.phase);
    EXPECT_EQ(home->runMoment(), c.moment);
    EXPECT_EQ(render(home->state()), render(c.screen));
    EXPECT_EQ(home->ejectNotice() ? home->ejectNotice() : home->cancelNotice(), c.notice);
    EXPECT_EQ(home->isStoppingOperation(), c.stopping);
    EXPECT_EQ(told, c.told);
    // Only a run still live has an answer to record.
    EXPECT_EQ(home->isOperationInFlight(), c.phase == Phase::gettingBootFiles || c.phase == Phase::waitingForDrive ||
                                               c.phase == Phase::commandSent || c.phase == Phase::writing ||
                                               c.phase == Phase::stopAsked);
    // Its work is awaited, or that of the stop that holds the drive, unless given up on.
    if (c.phase != Phase::answered && c.phase != Phase::givenUp) {
        EXPECT_TRUE(home->isRunOutstanding());
    } else if (c.phase == Phase::givenUp || !home->isDriveHeldByStop()) {
        EXPECT_FALSE(home->isRunOutstanding());
    }
    const std::optional<StopQuestion> question = home->stopQuestion();
    EXPECT_EQ(question ? std::optional(question->message) : std::nullopt, c.asks);
    if (question) {
        const bool checking = c.moment == RunMoment::checking;
        EXPECT_EQ(question->title,
                  (checking ? "Stop checking the image on " : "Stop writing the image to ") + home->deviceName() + "?");
        EXPECT_EQ(question->keepLabel, checking ? "Keep checking" : "Keep writing");
        EXPECT_EQ(question->stopLabel, "Stop");
    }

    helper.finish();
    harness.settle();
    EXPECT_EQ(helperAsked(), c.helperAsked);
}

const HomeDriveState blank = HomeDriveState::Prepare{"blank"};
const std::string unchanged = "The drive wasn't changed.";
const std::string waiting =
    "Stopping\u2026 Marlowick quits when the operation stops, or asks after 10 s.";

HomeDriveState running(Kind kind, double fraction, const std::string& label) {
    return HomeDriveState::OperationRunning{kind, HomeOperationProgress(fraction, label)};
}
HomeDriveState done(Kind kind, HomeOperationOutcome outcome) { return HomeDriveState::Done{kind, std::move(outcome)}; }

const HomeDriveState prepareFetching = running(Kind::prepare, 0.02, "Preparing the Ventoy boot files…");
const HomeDriveState prepareSent = running(Kind::prepare, 0.62, "Writing to the drive…");
const HomeDriveState rawSent = running(Kind::writeRawImage, 0.05, "Writing to the drive…");
// Half the first of the write's three stages.
// Half the read-back, the last of the three stages (the flush between is a sliver).
constexpr double rawCheckingFraction = 0.05 + 0.95 * 1.52 / 2.02;
const HomeDriveState rawChecking = running(Kind::writeRawImage, rawCheckingFraction, "Verifying the written image…");
// The drive's screen once read again, as the helper finds it.
const HomeDriveState readAgain = HomeDriveState::Prepare{"no Ventoy layout"};
const HomeDriveState rawWriting = running(Kind::writeRawImage, 0.05 + 0.95 * 0.5 / 2.02, "Writing image to the drive…");

// What Cancel's question says stopping a raw write leaves.
const std::string ifBegun =
    "If it has begun writing, the image is left partly written and the drive can't be used until it is written or "
    "prepared again.";
const std::string partWay =
    "The image is left partly written and the drive can't be used until it is written or prepared again.";
const std::string unchecked =
    "The image is written whole, but stopping now leaves it unchecked: Marlowick can't tell whether the drive holds "
    "it correctly.";

// What the screen Cancel put back says under it until the stopped helper answers, by the
// moment it was stopped at.
const std::string stoppingSent =
    "Stopping… The drive stays in use until Marlowick's helper program has let go of it. If the helper hadn't "
    "begun writing yet, the drive is unchanged; otherwise it is left partly written.";
const std::string stoppingWriting =
    "Stopping… The drive stays in use until Marlowick's helper program has let go of it. It is left partly "
    "written.";
const std::string stoppingChecking =
    "Stopping the check… The drive stays in use until Marlowick's helper program has let go of it. The image on "
    "it is written whole, but not checked.";
// What the stop left, once the drive has been read again.
const std::string stoppedAfterHalf =
    "Writing was stopped after 4 KB of 8 KB. The drive is only partly written and won't start a computer. Write the "
    "image again or prepare the drive.";
// Said under an answer that came after a stop the helper never made.
const std::string finishedFirst =
    "The operation had already finished when the stop reached it, so it wasn't stopped.";
// What a raw write whose read-back failed, and one whose write failed, say.
const HomeOperationOutcome checkFailed = HomeOperationOutcome::failed(
    "The image was written, but the check that reads it back failed: the drive doesn't give back what was written, "
    "so don't rely on it to start a computer. Write the image again; if the check fails again, the drive may be "
    "failing.");
const HomeOperationOutcome writeFailed = HomeOperationOutcome::failed(
    "The drive may be only partly written, so don't rely on it to boot — run the operation again.");
// The runner's words for a helper that let the deadline after its stop pass.
const HomeOperationOutcome givenUp = HomeOperationOutcome::failed(
    "Marlowick asked its helper program to stop, but it didn't answer in time, so Marlowick stopped waiting for it. "
    "The drive may be partly written, and the helper may hold it until it has ended — don't rely on it to boot. "
    "You can quit Marlowick, or try again once the drive is free.");
// Said under the screen while a helper the runner gave up on may still hold the drive.
const std::string givenUpHold =
    "Marlowick's helper program didn't answer when it was stopped, and may still hold the drive: it stays in use "
    "until the helper has ended. Marlowick says so here when it has.";
// What the drive read again says once that helper has ended.
// How much the helper wrote is not known: partly, and the image it wrote is named.
const std::string helperEndedWhileWriting =
    "Marlowick's helper program has ended, and the drive is free again. disk.img may be left partly written on the "
    "drive. Write it again, or prepare the drive, before you rely on it.";
// What a raw write that failed half-way left, said under the drive read again.
const std::string writeFailedLeft =
    "Writing failed after 4 KB of 8 KB. The drive is only partly written and won't start a computer. Write the image "
    "again or prepare the drive.";
// A second write's screen when the helper it waited for was given up on.
const HomeOperationOutcome writeNotStarted = HomeOperationOutcome::failed(
    "Writing the disk image wasn't started: Marlowick's helper program didn't answer when the operation before it "
    "was stopped, and may still hold the drive. Nothing of this operation reached the drive. Try again once the "
    "drive is free; Marlowick says so here when it is.");
const HomeOperationOutcome downloadFailed = HomeOperationOutcome::failed(
    "Couldn't download the Ventoy boot files. Check your internet connection and try again.");
// What the screen says while quitting waits for a stopped helper to let go of the drive.
const std::string quitWaitsForTheHelper =
    "Stopping… Marlowick quits as soon as its helper program has let go of the drive, or asks you 10 seconds after "
    "the stop if it doesn't answer.";
// A prepare's progress while the first run's helper is still out.
const HomeDriveState prepareWaiting =
    running(Kind::prepare, 0.62, "Waiting for the stopped operation to let go of the drive…");
// A second write's progress while the first run's helper is still out.
const HomeDriveState rawWaiting =
    running(Kind::writeRawImage, 0.05, "Waiting for the stopped operation to let go of the drive…");
const HomeDriveState ready = HomeDriveState::VentoyReady{testing::ventoyLayout(), "1.1.16", std::nullopt};

using S = Step;
using M = RunMoment;

INSTANTIATE_TEST_SUITE_P(
    Runs, OperationRunTransitions,
    ::testing::Values(
        // Getting the boot files.
        TransitionCase{"fetchingThenFilesArrive", {S::confirmPrepare}, S::bootFilesArrive, Phase::commandSent,
                       M::commandSent, prepareSent, std::nullopt, false, 0, true},
        TransitionCase{"fetchingThenFilesFail", {S::confirmPrepare}, S::bootFilesFail, Phase::answered,
                       M::acquiringBootFiles,
                       done(Kind::prepare, HomeOperationOutcome::failed("Couldn't download the Ventoy boot files. "
                                                                        "Check your internet connection and try "
                                                                        "again.")),
                       std::nullopt, false, 0, false},
        TransitionCase{"fetchingThenCancel", {S::confirmPrepare}, S::cancel, Phase::cancelled, M::acquiringBootFiles,
                       blank, unchanged, false, 0, false},
        // Cancel stops at once: the helper has been sent nothing.
        TransitionCase{"fetchingThenCancelButton", {S::confirmPrepare}, S::cancelButton, Phase::cancelled,
                       M::acquiringBootFiles, blank, unchanged, false, 0, false},
        TransitionCase{"fetchingThenStop", {S::confirmPrepare}, S::stop, Phase::stopAsked, M::acquiringBootFiles,
                       running(Kind::prepare, 0.02, waiting), std::nullopt, true, 0, false},
        // The helper has the command.
        TransitionCase{"sentThenLayout", {S::confirmPrepare, S::bootFilesArrive}, S::helperLaysOut,
                       Phase::commandSent, M::commandSent, running(Kind::prepare, 0.62 + 0.38 / 9, "Preparing layout…"),
                       std::nullopt, false, 0, true},
        TransitionCase{"sentThenPrepareWrites", {S::confirmPrepare, S::bootFilesArrive}, S::helperWrites,
                       Phase::writing, M::writing,
                       running(Kind::prepare, 0.62 + 0.38 * 1.5 / 9, "Writing boot image…"), std::nullopt, false, 0,
                       true},
        TransitionCase{"sentThenWrites", {S::confirmRawWrite}, S::helperWrites, Phase::writing, M::writing, rawWriting,
                       std::nullopt, false, 0, true},
        TransitionCase{"sentThenAnswer", {S::confirmRawWrite}, S::helperAnswers, Phase::answered, M::commandSent,
                       done(Kind::writeRawImage, HomeOperationOutcome::succeeded("Image written")), std::nullopt,
                       false, 0, true},
        TransitionCase{"sentThenCancel", {S::confirmRawWrite}, S::cancel, Phase::cancelled, M::commandSent, blank,
                       stoppingSent, false, 0, true},
        TransitionCase{"sentThenStop", {S::confirmRawWrite}, S::stop, Phase::stopAsked, M::commandSent,
                       running(Kind::writeRawImage, 0.05, waiting), std::nullopt, true, 0, true},
        // Cancel asks first once the helper may be writing, in the words of the moment.
        TransitionCase{"sentThenCancelButton", {S::confirmRawWrite}, S::cancelButton, Phase::commandSent,
                       M::commandSent, rawSent, std::nullopt, false, 0, true, ifBegun},
        TransitionCase{"askingThenWrites", {S::confirmRawWrite, S::cancelButton}, S::helperWrites, Phase::writing,
                       M::writing, rawWriting, std::nullopt, false, 0, true, partWay},
        TransitionCase{"askingThenAnswer", {S::confirmRawWrite, S::cancelButton}, S::helperAnswers, Phase::answered,
                       M::commandSent, done(Kind::writeRawImage, HomeOperationOutcome::succeeded("Image written")),
                       std::nullopt, false, 0, true},
        TransitionCase{"askingThenStop", {S::confirmRawWrite, S::cancelButton}, S::stop, Phase::stopAsked,
                       M::commandSent, running(Kind::writeRawImage, 0.05, waiting), std::nullopt, true, 0, true},
        // The helper is writing.
        TransitionCase{"writingThenAnswer", {S::confirmRawWrite, S::helperWrites}, S::helperAnswers, Phase::answered,
                       M::writing, done(Kind::writeRawImage, HomeOperationOutcome::succeeded("Image written")),
                       std::nullopt, false, 0, true},
        TransitionCase{"writingThenCancel", {S::confirmRawWrite, S::helperWrites}, S::cancel, Phase::cancelled,
                       M::writing, blank, stoppingWriting, false, 0, true},
        TransitionCase{"writingThenStop", {S::confirmRawWrite, S::helperWrites}, S::stop, Phase::stopAsked,
                       M::writing, running(Kind::writeRawImage, 0.05 + 0.95 * 0.5 / 2.02, waiting), std::nullopt, true,
                       0, true},
        TransitionCase{"writingThenCancelButton", {S::confirmRawWrite, S::helperWrites}, S::cancelButton,
                       Phase::writing, M::writing, rawWriting, std::nullopt, false, 0, true, partWay},
        // Reading the image back: written whole, and Cancel's question says so.
        TransitionCase{"writingThenChecks", {S::confirmRawWrite, S::helperWrites}, S::helperChecks, Phase::writing,
                       M::checking, rawChecking, std::nullopt, false, 0, true},
        TransitionCase{"checkingThenCancelButton", {S::confirmRawWrite, S::helperWrites, S::helperChecks},
                       S::cancelButton, Phase::writing, M::checking, rawChecking, std::nullopt, false, 0, true,
                       unchecked},
        TransitionCase{"checkingThenCancel", {S::confirmRawWrite, S::helperWrites, S::helperChecks}, S::cancel,
                       Phase::cancelled, M::checking, blank, stoppingChecking, false, 0, true},
        TransitionCase{"checkingThenStop", {S::confirmRawWrite, S::helperWrites, S::helperChecks}, S::stop,
                       Phase::stopAsked, M::checking, running(Kind::writeRawImage, rawCheckingFraction, waiting),
                       std::nullopt, true, 0, true},
        TransitionCase{"askingWhileWritingThenKeep", {S::confirmRawWrite, S::helperWrites, S::cancelButton},
                       S::keepRunning, Phase::writing, M::writing, rawWriting, std::nullopt, false, 0, true},
        TransitionCase{"askingWhileWritingThenCancel", {S::confirmRawWrite, S::helperWrites, S::cancelButton},
                       S::cancel, Phase::cancelled, M::writing, blank, stoppingWriting, false, 0, true},
        // A stop asked of a live run: the answer is recorded and shown, then the waiters hear.
        TransitionCase{"stoppedWhileFetchingThenFilesArrive", {S::confirmPrepare, S::stop}, S::bootFilesArrive,
                       Phase::answered, M::acquiringBootFiles, blank, std::nullopt, false, 1, false},
        TransitionCase{"stoppedThenAFrame", {S::confirmRawWrite, S::helperWrites, S::stop}, S::helperWrites,
                       Phase::stopAsked, M::writing, running(Kind::writeRawImage, 0.05 + 0.95 * 0.5 / 2.02, waiting),
                       std::nullopt, true, 0, true},
        TransitionCase{"stoppedThenStopAgain", {S::confirmRawWrite, S::helperWrites, S::stop}, S::stop,
                       Phase::stopAsked, M::writing, running(Kind::writeRawImage, 0.05 + 0.95 * 0.5 / 2.02, waiting),
                       std::nullopt, true, 0, true},
        TransitionCase{"stoppedThenCancel", {S::confirmRawWrite, S::helperWrites, S::stop}, S::cancel,
                       Phase::stopAsked, M::writing, running(Kind::writeRawImage, 0.05 + 0.95 * 0.5 / 2.02, waiting),
                       std::nullopt, true, 0, true},
        TransitionCase{"stoppedWhileWritingThenAnswer", {S::confirmRawWrite, S::helperWrites, S::stop},
                       S::helperAnswers, Phase::answered, M::writing,
                       done(Kind::writeRawImage, HomeOperationOutcome::failed("Cancelled — the drive may be partially "
                                                                              "written. Run the operation again.")),
                       std::nullopt, false, 1, true},
        TransitionCase{"stoppedBeforeWritingThenAnswer", {S::confirmRawWrite, S::stop}, S::helperAnswers,
                       Phase::answered, M::commandSent, done(Kind::writeRawImage, HomeOperationOutcome::failed(unchanged)),
                       std::nullopt, false, 1, true},
        // The deadline after a stop for quitting passes: the user may stay, and the drive is
        // held until the helper has ended, as after Cancel.
        TransitionCase{"stoppedThenGivenUp", {S::confirmRawWrite, S::helperWrites, S::stop}, S::helperGivenUp,
                       Phase::givenUp, M::writing, done(Kind::writeRawImage, givenUp), givenUpHold, false, 1, true},
        TransitionCase{"stoppedBeforeWritingThenGivenUp", {S::confirmRawWrite, S::stop}, S::helperGivenUp,
                       Phase::givenUp, M::commandSent, done(Kind::writeRawImage, givenUp), givenUpHold, false, 1,
                       true},
        TransitionCase{"stoppedGivenUpThenBack", {S::confirmRawWrite, S::helperWrites, S::stop, S::helperGivenUp},
                       S::back, Phase::givenUp, M::writing, done(Kind::writeRawImage, givenUp), givenUpHold, false, 1,
                       true},
        TransitionCase{"stoppedGivenUpThenRescan", {S::confirmRawWrite, S::helperWrites, S::stop, S::helperGivenUp},
                       S::rescan, Phase::givenUp, M::writing, done(Kind::writeRawImage, givenUp), givenUpHold, false,
                       1, true},
        TransitionCase{"stoppedGivenUpThenEject", {S::confirmRawWrite, S::helperWrites, S::stop, S::helperGivenUp},
                       S::eject, Phase::givenUp, M::writing, done(Kind::writeRawImage, givenUp), givenUpHold, false,
                       1, true},
        TransitionCase{"stoppedGivenUpThenPickADrive",
                       {S::confirmRawWrite, S::helperWrites, S::stop, S::helperGivenUp}, S::pickDrive, Phase::givenUp,
                       M::writing, done(Kind::writeRawImage, givenUp), givenUpHold, false, 1, true},
        // A later quit waits for nothing: the question it asks first names the helper.
        TransitionCase{"stoppedGivenUpThenStop", {S::confirmRawWrite, S::helperWrites, S::stop, S::helperGivenUp},
                       S::stop, Phase::givenUp, M::writing, done(Kind::writeRawImage, givenUp), givenUpHold, false, 2,
                       true},
        TransitionCase{"stoppedGivenUpThenHelperEnds",
                       {S::confirmRawWrite, S::helperWrites, S::stop, S::helperGivenUp}, S::helperEnds,
                       Phase::answered, M::writing, HomeDriveState::Detecting{}, std::nullopt, false, 1, true},
        TransitionCase{"stoppedGivenUpHelperEndedThenDriveReadAgain",
                       {S::confirmRawWrite, S::helperWrites, S::stop, S::helperGivenUp, S::helperEnds},
                       S::driveReadAgain, Phase::answered, M::writing, readAgain, helperEndedWhileWriting, false, 1,
                       true},
        TransitionCase{"stoppedThenGivenUpHavingEnded", {S::confirmRawWrite, S::helperWrites, S::stop},
                       S::helperGivenUpHavingEnded, Phase::answered, M::writing, HomeDriveState::Detecting{},
                       std::nullopt, false, 1, true},
        TransitionCase{"stoppedGivenUpHavingEndedThenDriveReadAgain",
                       {S::confirmRawWrite, S::helperWrites, S::stop, S::helperGivenUpHavingEnded}, S::driveReadAgain,
                       Phase::answered, M::writing, readAgain, helperEndedWhileWriting, false, 1, true},
        // No second write starts a helper of its own on the drive meanwhile, as after Cancel.
        TransitionCase{"stoppedGivenUpThenAnotherWrite",
                       {S::confirmRawWrite, S::helperWrites, S::stop, S::helperGivenUp}, S::anotherRawWrite,
                       Phase::givenUp, M::writing, done(Kind::writeRawImage, givenUp), givenUpHold, false, 1, true},
        // Cancelled: the screen from before is back while the work comes home.
        TransitionCase{"cancelledWhileFetchingThenFilesArrive", {S::confirmPrepare, S::cancel}, S::bootFilesArrive,
                       Phase::answered, M::acquiringBootFiles, blank, unchanged, false, 0, false},
        TransitionCase{"cancelledBeforeWritingThenAnswer", {S::confirmRawWrite, S::cancel}, S::helperAnswers,
                       Phase::answered, M::commandSent, blank, unchanged, false, 0, true},
        TransitionCase{"cancelledWhileWritingThenAnswer", {S::confirmRawWrite, S::helperWrites, S::cancel},
                       S::helperAnswers, Phase::answered, M::writing, HomeDriveState::Detecting{}, std::nullopt, false,
                       0, true},
        TransitionCase{"askedThenCancelledBeforeWritingThenAnswer", {S::confirmRawWrite, S::cancelButton, S::cancel},
                       S::helperAnswers, Phase::answered, M::commandSent, blank, unchanged, false, 0, true},
        // The drive read again says what the stop left on it.
        TransitionCase{"cancelledWhileWritingThenDriveReadAgain",
                       {S::confirmRawWrite, S::helperWrites, S::cancelButton, S::cancel, S::helperAnswers},
                       S::driveReadAgain, Phase::answered, M::writing, readAgain, stoppedAfterHalf, false, 0, true},
        TransitionCase{"cancelledWhileCheckingThenDriveReadAgain",
                       {S::confirmRawWrite, S::helperWrites, S::helperChecks, S::cancelButton, S::cancel,
                        S::helperAnswers},
                       S::driveReadAgain, Phase::answered, M::checking, readAgain,
                       "Checking was stopped. The image was written whole but not checked: write it again to be sure "
                       "the drive starts a computer.",
                       false, 0, true},
        TransitionCase{"cancelledWhilePreparingThenDriveReadAgain",
                       {S::confirmPrepare, S::bootFilesArrive, S::helperWrites, S::cancelButton, S::cancel,
                        S::helperAnswers},
                       S::driveReadAgain, Phase::answered, M::writing, readAgain,
                       "Preparing was stopped part-way. The drive is only partly prepared and can't be used until it "
                       "is prepared again.",
                       false, 0, true},
        // After Cancel, an answer that is no stop of the helper's is told as it is: the helper
        // looked for a stop no more, finished, or failed for a reason of its own.
        TransitionCase{"cancelledThenFinishedFirst", {S::confirmRawWrite, S::helperWrites, S::cancel},
                       S::helperFinishedFirst, Phase::answered, M::writing,
                       done(Kind::writeRawImage, HomeOperationOutcome::succeeded("Image written")), finishedFirst,
                       false, 0, true},
        TransitionCase{"checkingCancelledThenFinishedFirst",
                       {S::confirmRawWrite, S::helperWrites, S::helperChecks, S::cancel}, S::helperFinishedFirst,
                       Phase::answered, M::checking,
                       done(Kind::writeRawImage, HomeOperationOutcome::succeeded("Image written")), finishedFirst,
                       false, 0, true},
        TransitionCase{"checkingCancelledThenCheckFails",
                       {S::confirmRawWrite, S::helperWrites, S::helperChecks, S::cancel}, S::helperCheckFails,
                       Phase::answered, M::checking, done(Kind::writeRawImage, checkFailed), std::nullopt, false, 0,
                       true},
        TransitionCase{"cancelledThenWriteFails", {S::confirmRawWrite, S::helperWrites, S::cancel},
                       S::helperWriteFails, Phase::answered, M::writing, done(Kind::writeRawImage, writeFailed),
                       std::nullopt, false, 0, true},
        TransitionCase{"cancelledThenDriveInUse", {S::confirmRawWrite, S::cancel}, S::helperFindsDriveInUse,
                       Phase::answered, M::commandSent,
                       done(Kind::writeRawImage, HomeOperationOutcome::failed(std::string(BlockErrorText::driveInUse))),
                       std::nullopt, false, 0, true},
        TransitionCase{"preparingCancelledThenFinishedFirst",
                       {S::confirmPrepare, S::bootFilesArrive, S::helperWrites, S::cancel}, S::helperFinishedFirst,
                       Phase::answered, M::writing, done(Kind::prepare, HomeOperationOutcome::succeeded("USB ready")),
                       finishedFirst, false, 0, true},
        // A write that waited for the drive goes out once the stopped one has finished after all.
        TransitionCase{"anotherWriteWaitingThenFinishedFirst",
                       {S::confirmRawWrite, S::helperWrites, S::cancel, S::anotherRawWrite}, S::helperFinishedFirst,
                       Phase::commandSent, M::commandSent, rawSent, std::nullopt, false, 0, true},
        // Back from a write that failed part-way: the drive read again says what the write
        // left, as it does after a stop; after a write that succeeded it says nothing.
        TransitionCase{"writeFailedThenBack", {S::confirmRawWrite, S::helperWrites, S::helperWriteFails}, S::back,
                       Phase::answered, M::writing, HomeDriveState::Detecting{}, std::nullopt, false, 0, true},
        TransitionCase{"writeFailedBackThenDriveReadAgain",
                       {S::confirmRawWrite, S::helperWrites, S::helperWriteFails, S::back}, S::driveReadAgain,
                       Phase::answered, M::writing, readAgain,
                       "Writing failed after 4 KB of 8 KB. The drive is only partly written and won't start a "
                       "computer. Write the image again or prepare the drive.",
                       false, 0, true},
        TransitionCase{"imageDamagedBackThenDriveReadAgain",
                       {S::confirmRawWrite, S::helperWrites, S::helperFindsImageDamaged, S::back}, S::driveReadAgain,
                       Phase::answered, M::writing, readAgain,
                       "Writing ended after 4 KB of 8 KB: part of the image doesn't unpack. The drive is only partly "
                       "written and won't start a computer. Download the image again, then write it.",
                       false, 0, true},
        TransitionCase{"checkFailedBackThenDriveReadAgain",
                       {S::confirmRawWrite, S::helperWrites, S::helperChecks, S::helperCheckFails, S::back},
                       S::driveReadAgain, Phase::answered, M::checking, readAgain,
                       "The image was written, but its check found the drive doesn't give back what was written. "
                       "Don't rely on it to start a computer: write the image again.",
                       false, 0, true},
        // Rescan reads the drive again and says again what the failed write left, until an
        // operation changes the drive: a prepare cancelled before it sent anything doesn't.
        TransitionCase{"writeFailedReadAgainRescanThenDriveReadAgain",
                       {S::confirmRawWrite, S::helperWrites, S::helperWriteFails, S::back, S::driveReadAgain, S::rescan},
                       S::driveReadAgain, Phase::answered, M::writing, readAgain, writeFailedLeft, false, 0, true},
        TransitionCase{"writtenReadAgainRescanThenDriveReadAgain",
                       {S::confirmRawWrite, S::helperWrites, S::helperAnswers, S::back, S::driveReadAgain, S::rescan},
                       S::driveReadAgain, Phase::answered, M::writing, readAgain, std::nullopt, false, 0, true},
        TransitionCase{"writeFailedReadAgainThenPrepareCancelled",
                       {S::confirmRawWrite, S::helperWrites, S::helperWriteFails, S::back, S::driveReadAgain,
                        S::confirmPrepare},
                       S::cancel, Phase::cancelled, M::acquiringBootFiles, readAgain, writeFailedLeft, false, 0, true},
        TransitionCase{"writtenReadAgainThenPrepareCancelled",
                       {S::confirmRawWrite, S::helperWrites, S::helperAnswers, S::back, S::driveReadAgain,
                        S::confirmPrepare},
                       S::cancel, Phase::cancelled, M::acquiringBootFiles, readAgain, unchanged, false, 0, true},
        TransitionCase{"writtenBackThenDriveReadAgain", {S::confirmRawWrite, S::helperWrites, S::helperAnswers, S::back},
                       S::driveReadAgain, Phase::answered, M::writing, readAgain, std::nullopt, false, 0, true},
        TransitionCase{"cancelledThenAFrame", {S::confirmRawWrite, S::helperWrites, S::cancel}, S::helperWrites,
                       Phase::cancelled, M::writing, blank, stoppingWriting, false, 0, true},
        TransitionCase{"cancelledThenCancelAgain", {S::confirmRawWrite, S::cancel}, S::cancel, Phase::cancelled,
                       M::commandSent, blank, stoppingSent, false, 0, true},
        // The deadline after the stop passes: its words take the place of the screen, and the
        // drive stays in use until the helper has ended.
        TransitionCase{"cancelledThenGivenUp", {S::confirmRawWrite, S::helperWrites, S::cancel}, S::helperGivenUp,
                       Phase::givenUp, M::writing, done(Kind::writeRawImage, givenUp), givenUpHold, false, 0, true},
        TransitionCase{"givenUpThenEject", {S::confirmRawWrite, S::helperWrites, S::cancel, S::helperGivenUp},
                       S::eject, Phase::givenUp, M::writing, done(Kind::writeRawImage, givenUp), givenUpHold, false,
                       0, true},
        TransitionCase{"givenUpThenPickADrive", {S::confirmRawWrite, S::helperWrites, S::cancel, S::helperGivenUp},
                       S::pickDrive, Phase::givenUp, M::writing, done(Kind::writeRawImage, givenUp), givenUpHold,
                       false, 0, true},
        TransitionCase{"givenUpThenAnotherWrite", {S::confirmRawWrite, S::helperWrites, S::cancel, S::helperGivenUp},
                       S::anotherRawWrite, Phase::givenUp, M::writing, done(Kind::writeRawImage, givenUp), givenUpHold,
                       false, 0, true},
        // Quitting doesn't wait for a helper the runner gave up on.
        TransitionCase{"givenUpThenStop", {S::confirmRawWrite, S::helperWrites, S::cancel, S::helperGivenUp}, S::stop,
                       Phase::givenUp, M::writing, done(Kind::writeRawImage, givenUp), givenUpHold, false, 1, true},
        // Once it ends, the drive is read again and its screen says it is free.
        TransitionCase{"givenUpThenHelperEnds", {S::confirmRawWrite, S::helperWrites, S::cancel, S::helperGivenUp},
                       S::helperEnds, Phase::answered, M::writing, HomeDriveState::Detecting{}, std::nullopt, false, 0,
                       true},
        TransitionCase{"givenUpHelperEndedThenDriveReadAgain",
                       {S::confirmRawWrite, S::helperWrites, S::cancel, S::helperGivenUp, S::helperEnds},
                       S::driveReadAgain, Phase::answered, M::writing, readAgain, helperEndedWhileWriting, false, 0,
                       true},
        // The helper's end may reach the window before the runner's word that it gave up: the
        // run takes the two in the order they belong in, and the drive is free at once.
        TransitionCase{"cancelledThenGivenUpHavingEnded", {S::confirmRawWrite, S::helperWrites, S::cancel},
                       S::helperGivenUpHavingEnded, Phase::answered, M::writing, HomeDriveState::Detecting{},
                       std::nullopt, false, 0, true},
        TransitionCase{"givenUpHavingEndedThenDriveReadAgain",
                       {S::confirmRawWrite, S::helperWrites, S::cancel, S::helperGivenUpHavingEnded},
                       S::driveReadAgain, Phase::answered, M::writing, readAgain, helperEndedWhileWriting, false, 0,
                       true},
        TransitionCase{"anotherWriteWaitingThenGivenUpHavingEnded",
                       {S::confirmRawWrite, S::helperWrites, S::cancel, S::anotherRawWrite},
                       S::helperGivenUpHavingEnded, Phase::commandSent, M::commandSent, rawSent, std::nullopt, false, 0,
                       true},
        TransitionCase{"givenUpEndedThenEject",
                       {S::confirmRawWrite, S::helperWrites, S::cancel, S::helperGivenUp, S::helperEnds,
                        S::driveReadAgain},
                       S::eject, Phase::answered, M::writing, readAgain, "Ejecting sdb…", false, 0, true},
        // A prepare that was getting its boot files meanwhile waits for the helper's end, and
        // is sent then.
        TransitionCase{"givenUpWhileAPrepareFetches",
                       {S::confirmRawWrite, S::helperWrites, S::cancel, S::anotherPrepare}, S::helperGivenUp,
                       Phase::gettingBootFiles, M::acquiringBootFiles, prepareFetching, std::nullopt, false, 0, true},
        TransitionCase{"givenUpThenPrepareFilesArrive",
                       {S::confirmRawWrite, S::helperWrites, S::cancel, S::anotherPrepare, S::helperGivenUp},
                       S::bootFilesArrive, Phase::waitingForDrive, M::waitingForDrive, prepareWaiting, std::nullopt,
                       false, 0, true},
        TransitionCase{"givenUpPrepareWaitingThenHelperEnds",
                       {S::confirmRawWrite, S::helperWrites, S::cancel, S::anotherPrepare, S::helperGivenUp,
                        S::bootFilesArrive},
                       S::helperEnds, Phase::commandSent, M::commandSent, prepareSent, std::nullopt, false, 0, true},
        TransitionCase{"anotherWriteWaitingThenAnswer",
                       {S::confirmRawWrite, S::helperWrites, S::cancel, S::anotherRawWrite}, S::helperAnswers,
                       Phase::commandSent, M::commandSent, rawSent, std::nullopt, false, 0, true},
        TransitionCase{"anotherWriteWaitingThenCancelButton",
                       {S::confirmRawWrite, S::helperWrites, S::cancel, S::anotherRawWrite}, S::cancelButton,
                       Phase::cancelled, M::waitingForDrive, blank, stoppingWriting, false, 0, true},
        TransitionCase{"anotherWriteCancelledThenDriveReadAgain",
                       {S::confirmRawWrite, S::helperWrites, S::cancel, S::anotherRawWrite, S::cancel,
                        S::helperAnswers},
                       S::driveReadAgain, Phase::answered, M::waitingForDrive, readAgain, stoppedAfterHalf, false, 0,
                       true},
        // The runner gives up on the helper the write waits for: the wait ends, saying the
        // write never started, and the drive stays in use.
        TransitionCase{"anotherWriteWaitingThenGivenUp",
                       {S::confirmRawWrite, S::helperWrites, S::cancel, S::anotherRawWrite}, S::helperGivenUp,
                       Phase::answered, M::waitingForDrive, done(Kind::writeRawImage, writeNotStarted), givenUpHold,
                       false, 0, true},
        // Once the helper has ended, the second write's failure no longer says the drive is held.
        TransitionCase{"anotherWriteGivenUpThenHelperEnds",
                       {S::confirmRawWrite, S::helperWrites, S::cancel, S::anotherRawWrite, S::helperGivenUp},
                       S::helperEnds, Phase::answered, M::waitingForDrive,
                       done(Kind::writeRawImage,
                            HomeOperationOutcome::failed(
                                "Writing the disk image wasn't started: Marlowick's helper program didn't answer when "
                                "the operation before it was stopped. Nothing of this operation reached the drive. "
                                "Try it again now.")),
                       helperEndedWhileWriting, false, 0, true},
        // A second run that fails before it sends anything: the stop's notice stays under its
        // failure, and gives way to what the stop left once the helper answers.
        TransitionCase{"anotherPrepareFailsFirst", {S::confirmRawWrite, S::helperWrites, S::cancel, S::anotherPrepare},
                       S::bootFilesFail, Phase::answered, M::acquiringBootFiles, done(Kind::prepare, downloadFailed),
                       stoppingWriting, false, 0, true},
        TransitionCase{"anotherPrepareFailedThenAnswer",
                       {S::confirmRawWrite, S::helperWrites, S::cancel, S::anotherPrepare, S::bootFilesFail},
                       S::helperAnswers, Phase::answered, M::acquiringBootFiles, done(Kind::prepare, downloadFailed),
                       stoppedAfterHalf, false, 0, true},
        // Quitting while a second run gets its boot files waits for the helper that holds the
        // drive, whatever the second run is doing.
        TransitionCase{"anotherPrepareFetchingThenStop",
                       {S::confirmRawWrite, S::helperWrites, S::cancel, S::anotherPrepare}, S::stop,
                       Phase::stopAsked, M::acquiringBootFiles, running(Kind::prepare, 0.02, waiting), std::nullopt,
                       true, 0, true},
        TransitionCase{"anotherPrepareStoppedThenFilesArrive",
                       {S::confirmRawWrite, S::helperWrites, S::cancel, S::anotherPrepare, S::stop},
                       S::bootFilesArrive, Phase::answered, M::acquiringBootFiles, blank, quitWaitsForTheHelper, false,
                       0, true},
        TransitionCase{"anotherPrepareStoppedThenAnswer",
                       {S::confirmRawWrite, S::helperWrites, S::cancel, S::anotherPrepare, S::stop,
                        S::bootFilesArrive},
                       S::helperAnswers, Phase::answered, M::acquiringBootFiles, HomeDriveState::Detecting{}, std::nullopt, false,
                       1, true},
        TransitionCase{"anotherPrepareFailedThenStop",
                       {S::confirmRawWrite, S::helperWrites, S::cancel, S::anotherPrepare, S::bootFilesFail}, S::stop,
                       Phase::answered, M::acquiringBootFiles, done(Kind::prepare, downloadFailed),
                       quitWaitsForTheHelper, false, 0, true},
        TransitionCase{"anotherWriteWaitingThenStop",
                       {S::confirmRawWrite, S::helperWrites, S::cancel, S::anotherRawWrite}, S::stop,
                       Phase::stopAsked, M::waitingForDrive, running(Kind::writeRawImage, 0.05, waiting), std::nullopt,
                       true, 0, true},
        TransitionCase{"anotherWriteStoppedThenAnswer",
                       {S::confirmRawWrite, S::helperWrites, S::cancel, S::anotherRawWrite, S::stop}, S::helperAnswers,
                       Phase::answered, M::waitingForDrive, blank, std::nullopt, false, 1, true},
        TransitionCase{"cancelledThenStop", {S::confirmRawWrite, S::helperWrites, S::cancel}, S::stop,
                       Phase::stoppingCancelled, M::writing,
                       running(Kind::writeRawImage, 0.05 + 0.95 * 0.5 / 2.02, waiting), std::nullopt, true, 0, true},
        // Stopping after Cancel: the screen Cancel put back returns with the answer.
        TransitionCase{"stoppingCancelledThenStopAgain", {S::confirmRawWrite, S::cancel, S::stop}, S::stop,
                       Phase::stoppingCancelled, M::commandSent, running(Kind::writeRawImage, 0.05, waiting),
                       std::nullopt, true, 0, true},
        TransitionCase{"stoppingCancelledThenAnswer", {S::confirmRawWrite, S::helperWrites, S::cancel, S::stop},
                       S::helperAnswers, Phase::answered, M::writing, blank, std::nullopt, false, 1, true},
        // Answered: nothing is out.
        TransitionCase{"nothingRunsThenStop", {}, S::stop, Phase::answered, M::commandSent, blank, std::nullopt, false,
                       1, false},
        TransitionCase{"answeredThenStop", {S::confirmRawWrite, S::helperAnswers}, S::stop, Phase::answered,
                       M::commandSent, done(Kind::writeRawImage, HomeOperationOutcome::succeeded("Image written")),
                       std::nullopt, false, 1, true},
        TransitionCase{"answeredThenCancel", {S::confirmRawWrite, S::helperAnswers}, S::cancel, Phase::answered,
                       M::commandSent, blank, std::nullopt, false, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// What quitting asks while a stopped helper holds the drive and a run begun since has sent
// nothing: it speaks of that helper, and says whether quitting waits for it. With no run
// going, quitting asks nothing (it waits for the helper, or not, as the transitions show).
struct QuitCase {
    const char* name;
    std::vector<Step> steps;
    std::optional<std::string> message;  // none: nothing to ask
    HomeDriveState before = HomeDriveState::Prepare{"blank"};
};

void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }

using QuitWhileAStopHoldsTheDrive = RunSteps<QuitCase>;

TEST_P(QuitWhileAStopHoldsTheDrive, AsksAboutTheHelperThatHoldsIt) {
    const QuitCase& c = GetParam();
    takeAll(c.steps);
    if (HasFatalFailure()) return;
    const std::optional<QuitQuestion> question = home->quitQuestion();
    EXPECT_EQ(question ? std::optional(question->message) : std::nullopt, c.message);
    if (question && home->isDriveHeldByStop()) {
        EXPECT_EQ(question->title, "Quit while the stopped operation still holds sdb?");
    }
    helper.finish();
    harness.settle();
}

const std::string heldWhileWriting =
    "Marlowick's helper program is still stopping writing a disk image to sdb and holds the drive until it has. "
    "Quitting waits for it to let go. The image is left partly written and the drive can't be used until it is "
    "written or prepared again.";
const std::string laterRun = " The operation you started since hasn't reached the drive and won't.";
// Given up on, the helper's answer was never read: how far it got, and what held it up, are
// not known.
const std::string givenUpWhileWriting =
    "Marlowick's helper program didn't answer when writing a disk image to sdb was stopped, and may still hold the "
    "drive until it has ended. Quitting doesn't wait for it. The image may be left partly written on the drive. "
    "Write it again, or prepare the drive, before you rely on it.";

INSTANTIATE_TEST_SUITE_P(
    Runs, QuitWhileAStopHoldsTheDrive,
    ::testing::Values(
        QuitCase{"heldAfterCancel", {S::confirmRawWrite, S::helperWrites, S::cancel}, std::nullopt},
        QuitCase{"heldWhileAPrepareFetches", {S::confirmRawWrite, S::helperWrites, S::cancel, S::anotherPrepare},
                 heldWhileWriting + laterRun},
        QuitCase{"heldWhileAWriteWaits", {S::confirmRawWrite, S::helperWrites, S::cancel, S::anotherRawWrite},
                 heldWhileWriting + laterRun},
        QuitCase{"heldUnderAFailedPrepare",
                 {S::confirmRawWrite, S::helperWrites, S::cancel, S::anotherPrepare, S::bootFilesFail},
                 std::nullopt},
        QuitCase{"givenUpWhileAPrepareFetches",
                 {S::confirmRawWrite, S::helperWrites, S::cancel, S::anotherPrepare, S::helperGivenUp},
                 givenUpWhileWriting + laterRun},
        // Quitting doesn't wait for a helper the runner gave up on: it asks first.
        QuitCase{"givenUp", {S::confirmRawWrite, S::helperWrites, S::cancel, S::helperGivenUp},
                 givenUpWhileWriting},
        QuitCase{"givenUpUnderTheFailureItCaused",
                 {S::confirmRawWrite, S::helperWrites, S::cancel, S::anotherRawWrite, S::helperGivenUp},
                 givenUpWhileWriting},
        QuitCase{"givenUpThenEnded", {S::confirmRawWrite, S::helperWrites, S::cancel, S::helperGivenUp, S::helperEnds},
                 std::nullopt},
        // So too when quitting stopped it, and the user stayed.
        QuitCase{"givenUpAfterAQuit", {S::confirmRawWrite, S::helperWrites, S::stop, S::helperGivenUp},
                 givenUpWhileWriting},
        QuitCase{"givenUpAfterAQuitThenEnded",
                 {S::confirmRawWrite, S::helperWrites, S::stop, S::helperGivenUp, S::helperEnds}, std::nullopt},
        QuitCase{"answered", {S::confirmRawWrite, S::helperWrites, S::cancel, S::helperAnswers}, std::nullopt},
        QuitCase{"fetchingWithNothingHeld", {S::confirmPrepare},
                 "Marlowick is still getting the Ventoy boot files and hasn't changed the drive. Quitting now leaves "
                 "the drive as it was."}),
    [](const auto& info) { return std::string(info.param.name); });

// The helper program for runs that overlap: each drive command's job runs on a thread of its
// own and keeps the command's progress handler, so that the test can report for any run
// (also one that Cancel stopped and another replaced), and answers when told: done, or cut
// short when it was asked to stop (never begun if it had reported nothing on the drive). The boot files' acquisitions keep their phase handlers
// the same way, and fail.
class HelpersAtWork {
public:
    explicit HelpersAtWork(HomeModelHarness& harness) : harness(harness) {}
    HelpersAtWork(const HelpersAtWork&) = delete;
    HelpersAtWork& operator=(const HelpersAtWork&) = delete;
    ~HelpersAtWork() { answerAll(); }

    // The runner's script for a drive command.
    HelperResult work(const HelperCommand& command, const HelperProgressHandler& onProgress,
                      const HelperCancelCheck& isCancelled) {
        std::unique_lock lock(mutex);
        const std::size_t index = progress.size();
        progress.push_back(onProgress);
        changed.notify_all();
        changed.wait(lock, [&] { return answering || answered.contains(index); });
        if (!isCancelled()) return testing::operationSucceeded(HelperDriveOperationReport::Kind::writeRawImage);
        if (!wrote.contains(index)) return *HelperResult::cancelledBeforeStart(command);
        HelperDriveOperationReport report(HelperDriveOperationReport::Kind::writeRawImage, true, false, true, {},
                                          std::nullopt, std::nullopt);
        report.bytesOverwritten = 4096;
        return HelperResult{HelperResult::DriveOperation{report}};
    }
    // The acquisition's script.
    VentoyAcquisitionResult acquire(const VentoyAssetAcquirer::PhaseCallback& onPhase) {
        const std::lock_guard lock(mutex);
        phases.push_back(onPhase);
        return VentoyAcquisitionResult{VentoyAcquisitionResult::Failure{
            VentoyAcquisitionReason{VentoyAcquisitionReason::Download{}}, "offline"}};
    }

    // Starts the oldest queued job, a drive command's, on a thread of its own and waits
    // until the helper holds it.
    void take() {
        std::unique_lock lock(mutex);
        const std::size_t before = progress.size();
        threads.emplace_back([this] { harness.background.runOne(); });
        ASSERT_TRUE(changed.wait_for(lock, watchdog, [&] { return progress.size() > before; }))
            << "the helper never got the command";
    }
    // The `run`th command (counted from 0) reports `frame`; the acquisition of the `run`th
    // run that got boot files reports `phase`.
    void report(std::size_t run, const HelperProgress& frame) {
        if (touchesDrive(frame.stage)) {
            const std::lock_guard lock(mutex);
            wrote.insert(run);
        }
        handler(progress, run)(frame);
    }
    void report(std::size_t run, const VentoyAcquisitionPhase& phase) { handler(phases, run)(phase); }
    // The `run`th command answers; its job ends.
    void answer(std::size_t run) {
        {
            const std::lock_guard lock(mutex);
            answered.insert(run);
        }
        changed.notify_all();
        if (run < threads.size() && threads[run].joinable()) threads[run].join();
    }
    void answerAll() {
        {
            const std::lock_guard lock(mutex);
            answering = true;
        }
        changed.notify_all();
        for (std::thread& thread : threads) {
            if (thread.joinable()) thread.join();
        }
    }

private:
    template <class Handler>
    Handler handler(const std::vector<Handler>& handlers, std::size_t run) {
        const std::lock_guard lock(mutex);
        return run < handlers.size() ? handlers[run] : Handler([](const auto&) {});
    }

    HomeModelHarness& harness;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<HelperProgressHandler> progress;
    std::vector<VentoyAssetAcquirer::PhaseCallback> phases;
    std::set<std::size_t> wrote;
    std::set<std::size_t> answered;
    bool answering = false;
    std::vector<std::thread> threads;
};

enum class Move {
    confirmRawWrite,  // a disk image is picked and its write confirmed; the helper takes the command
    // Another write confirmed while the first run's helper still holds the drive: its
    // command waits, and goes out when the first answers; then the helper takes it.
    confirmAnotherWrite,
    secondTakesItsCommand,
    confirmPrepare,   // a prepare is confirmed: its boot files are being fetched
    getBootFiles,     // the oldest acquisition runs; what it brings waits for the main thread
    cancel,
    firstWrites,      // the first run's helper reports its first chunk on the drive
    firstAnswers,
    // The reports that come late, each of the first run, and one of the second for contrast.
    firstReportsAChunk,
    secondReportsAChunk,
    firstReportsAPhase,
    firstBootFilesCome,
};

struct ReportCase {
    const char* name;
    std::vector<Move> moves;  // the last one is the report the row is about
    Phase phase;              // of the run that is current once it has come
    RunMoment moment;
    HomeDriveState screen;                    // compared as rendered
    std::optional<std::string> quitMessage;  // what quitting would say the drive is left as
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class ReportsOfTheirRun : public ::testing::TestWithParam<ReportCase> {
protected:
    void SetUp() override {
        harness.rawImageToPick = harness.folder.path() / "disk.img";
        std::ofstream(*harness.rawImageToPick, std::ios::binary) << std::string(8192, 'x');
        harness.acquire = [this](const std::optional<std::string>&, const VentoyAssetAcquirer::PhaseCallback& onPhase,
                                 const std::function<bool()>&) { return helpers.acquire(onPhase); };
        harness.runner->script([this](const HelperCommand& command, const HelperProgressHandler& onProgress,
                                      const HelperCancelCheck& isCancelled) {
            if (std::holds_alternative<HelperCommand::Detect>(command.value)) return testing::detectedNotVentoy();
            return helpers.work(command, onProgress, isCancelled);
        });
        home = harness.make(HelperDiskRef(usbStick("sdb")), HomeDriveState::Prepare{"blank"});
    }
    void TearDown() override {
        helpers.answerAll();
        harness.settle();
    }

    void take(Move move) {
        switch (move) {
            case Move::confirmRawWrite:
            case Move::confirmAnotherWrite:
                home->invokeDriveMenuCommand(DriveMenuCommand::writeRawImage);
                harness.answerRawImagePick();
                home->confirmPendingOperation();
                if (move == Move::confirmRawWrite) helpers.take();
                return;
            case Move::secondTakesItsCommand: helpers.take(); return;
            case Move::confirmPrepare:
                home->primaryAction();
                home->confirmPendingOperation();
                return;
            case Move::getBootFiles: ASSERT_TRUE(harness.background.runOne()); return;
            case Move::cancel: home->cancelOperation(); return;
            case Move::firstWrites: helpers.report(0, HelperProgress(Stage::writeRawImage, 4096, 8192)); break;
            case Move::firstAnswers: helpers.answer(0); break;
            case Move::firstReportsAChunk: helpers.report(0, HelperProgress(Stage::writeRawImage, 6144, 8192)); break;
            case Move::secondReportsAChunk: helpers.report(1, HelperProgress(Stage::writeRawImage, 6144, 8192)); break;
            case Move::firstReportsAPhase: helpers.report(0, VentoyAcquisitionPhase{VentoyAcquisitionPhase::Extracting{}}); break;
            case Move::firstBootFilesCome: ASSERT_TRUE(harness.background.runOne()); break;
        }
        harness.main.runAll();
    }

    HomeModelHarness harness;
    HelpersAtWork helpers{harness};
    std::shared_ptr<HomeViewModel> home;
};

// A report names the run that sent it: once Cancel has stopped a run and another has begun,
// whatever the first one's helper or boot files still report moves nothing of the second.
TEST_P(ReportsOfTheirRun, MoveOnlyTheRunThatSentThem) {
    const ReportCase& c = GetParam();
    for (const Move move : c.moves) {
        take(move);
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(home->operationRun().phase(), c.phase);
    EXPECT_EQ(home->runMoment(), c.moment);
    EXPECT_EQ(render(home->state()), render(c.screen));
    const std::optional<QuitQuestion> quit = home->quitQuestion();
    EXPECT_EQ(quit ? std::optional(quit->message) : std::nullopt, c.quitMessage);
}

const std::string quitIfBegun =
    "Quitting stops the operation. If it has begun writing, the image is left partly written and the drive can't be "
    "used until it is written or prepared again.";
const std::string quitPartWay =
    "Quitting stops the operation part-way. The image is left partly written and the drive can't be used until it is "
    "written or prepared again.";
const std::string quitFetching =
    "Marlowick is still getting the Ventoy boot files and hasn't changed the drive. Quitting now leaves the drive as "
    "it was.";
// While the first run's helper still holds the drive, quitting speaks of it, whatever the
// second run is doing.
const std::string quitWhileHeld =
    "Marlowick's helper program is still stopping writing a disk image to sdb and holds the drive until it has. "
    "Quitting waits for it to let go. The image is left partly written and the drive can't be used until it is "
    "written or prepared again. The operation you started since hasn't reached the drive and won't.";
using R = Move;

INSTANTIATE_TEST_SUITE_P(
    Runs, ReportsOfTheirRun,
    ::testing::Values(
        ReportCase{"aChunkOfTheCancelledRun",
                   {R::confirmRawWrite, R::firstWrites, R::cancel, R::confirmAnotherWrite, R::firstReportsAChunk},
                   Phase::waitingForDrive, M::waitingForDrive, rawWaiting, quitWhileHeld},
        ReportCase{"aChunkOfTheCurrentRun",
                   {R::confirmRawWrite, R::firstWrites, R::cancel, R::confirmAnotherWrite, R::firstAnswers,
                    R::secondTakesItsCommand, R::secondReportsAChunk},
                   Phase::writing, M::writing,
                   running(Kind::writeRawImage, 0.05 + 0.95 * 0.75 / 2.02, "Writing image to the drive…"),
                   quitPartWay},
        ReportCase{"aChunkOfARunAnsweredSince",
                   {R::confirmRawWrite, R::cancel, R::firstAnswers, R::confirmRawWrite, R::firstReportsAChunk},
                   Phase::commandSent, M::commandSent, rawSent, quitIfBegun},
        // The answer of the run that held the drive sends the waiting command, and moves nothing else.
        ReportCase{"theAnswerOfTheCancelledRun",
                   {R::confirmRawWrite, R::firstWrites, R::cancel, R::confirmAnotherWrite, R::firstAnswers},
                   Phase::commandSent, M::commandSent, rawSent, quitIfBegun},
        ReportCase{"aBootFilePhaseOfTheCancelledRun",
                   {R::confirmPrepare, R::getBootFiles, R::cancel, R::confirmPrepare, R::firstReportsAPhase},
                   Phase::gettingBootFiles, M::acquiringBootFiles, prepareFetching, quitFetching},
        ReportCase{"theBootFilesOfTheCancelledRun",
                   {R::confirmPrepare, R::cancel, R::confirmPrepare, R::firstBootFilesCome},
                   Phase::gettingBootFiles, M::acquiringBootFiles, prepareFetching, quitFetching},
        ReportCase{"aChunkOfACancelledRunDuringAPrepare",
                   {R::confirmRawWrite, R::firstWrites, R::cancel, R::confirmPrepare, R::firstReportsAChunk},
                   Phase::gettingBootFiles, M::acquiringBootFiles, prepareFetching, quitWhileHeld}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace marlowick
