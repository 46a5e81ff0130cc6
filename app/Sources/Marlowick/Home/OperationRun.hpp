#pragma once
// One operation of the home screen, from its confirmation until the helper program's answer
// is in (or until it ends without one): how far it has gone towards the drive, Cancel's
// question, a Cancel or a stop asked of it, the progress and time left it measures, the
// cancel latch the engine polls, the screen to put back, who waits for its end, and what a
// Cancel or a stop left on the drive.
//
// The run starts no work and knows no model: the road its runs take (HomeRuns) gets the boot
// files and runs the engine, tells the run what happened (the events below), shows the screen
// the run then gives, and does what its verdict on an answer calls for. The run is in one
// state at a time; these are all its transitions (state, event → state, what the screen
// shows), and every other event leaves it as it is:
//
//   GettingBootFiles   the helper has been sent nothing
//     commandSent        → CommandSent        the step "Writing to the drive…"
//     waitForDrive       → WaitingForDrive    the progress, saying it waits for the drive
//     a boot-file phase  → GettingBootFiles   the phase (so too in CommandSent and Writing)
//     bootFilesCame      → GettingBootFiles   (it goes on; in any other state it ends)
//     earlierLetGo       → GettingBootFiles   what the earlier stop left, kept for this run's Cancel
//     cancel             → Cancelled          the screen from before, "The drive wasn't changed."
//     stop               → StopAsked          the progress, saying it waits
//     end                → Answered           (stopped: the screen from before)
//   WaitingForDrive    the command is ready (the road keeps it), but a run that Cancel stopped
//                      still holds the drive: nothing is sent until that one lets go of it
//     commandSent        → CommandSent        the step "Writing to the drive…"
//     earlierLetGo       → WaitingForDrive    what that stop left, kept for this run's Cancel;
//                                             the road sends the command
//     earlierGivenUp     → Answered           failed: it never started, and says so
//     cancel             → Cancelled          the screen from before (the road says under it
//                                             that the earlier stop is still under way)
//     stop               → StopAsked          the progress, saying it waits
//   CommandSent        the helper has the command (or waits for its turn) and has reported
//                      no step on the drive; Cancel asks first
//     a frame            → CommandSent, or Writing once the step is on the drive; the frame
//     askToStop, keepRunning: Cancel's question up or down
//     cancel             → Cancelled          the screen from before
//     stop               → StopAsked          the progress, saying it waits
//     answered           → Answered           the answer, recorded
//   Writing            a step on the drive was reported (moment writing), or the read-back
//                      of a raw image (moment checking); Cancel asks first
//     a frame            → Writing            the frame, and the moment of its step
//     askToStop, keepRunning, cancel, stop, answered: as from CommandSent
//   StopAsked          stopped for quitting: the latch is set
//     answered           → Answered           the answer, recorded
//     answered (the runner gave up on the helper, once its command had gone out)
//                        → GivenUp            as from Cancelled: the runner's word (Answered
//                                             if the helper has ended already: the drive read
//                                             again)
//     bootFilesCame, earlierLetGo or earlierGivenUp while it waited for the drive
//                        → Answered           (nothing sent yet: the screen from before)
//   Cancelled          Cancel put back the screen from before; the work is still out
//     earlierLetGo, earlierGivenUp while it waited for the drive, bootFilesCame
//                        → Answered           (it never sent anything)
//     stop               → StoppingCancelled  the progress Cancel took down, saying it waits
//     answered           → Answered           from the answer first: a stop the helper made
//                                             leaves the drive unchanged (or, when an earlier
//                                             stop had changed it, as that one left it), or
//                                             part-way (the drive read again, and what the
//                                             stop left said under it); any other answer, a
//                                             success or a failure, is recorded and shown as
//                                             it is
//     answered (the runner gave up on the helper at its deadline)
//                        → GivenUp            the runner's word (Answered if the helper has
//                                             ended already: the drive read again)
//     answered (the helper ended part-way without answering), here as from any state
//                        → Answered           the failure, recorded; the drive read again
//   StoppingCancelled  stopped after Cancel, waiting for the answer
//     answered           → Answered           the screen Cancel had put back (GivenUp when the
//                                             runner gave up on the helper)
//   GivenUp            the runner stopped waiting for the stopped helper's answer, but the
//                      helper may still hold the drive: the hold lasts until it has ended
//     helperEnded        → Answered           the drive read again, and what the stop may
//                                             have left said under it
//   (helperEnded before the answer is taken in is kept: the answer then finds it ended.)
//   Answered           the work is back, or never went out (also a run not yet begun); one
//                      that failed before it sent anything shows its failure
//     (failedBeforeSending ends a run on the failure it shows)
//     a frame, a boot-file phase → Answered   the frame or the phase (the model takes only
//                                             the current run's reports, on a screen of its kind)
//     cancel             → Answered           the screen from before, if one is kept
//
// Each state past the boot files keeps the moment it had reached (RunMoment): what Cancel's
// question, the quit question and the notice after a stop say depends on it.
//
// The drive is held by a run Cancel stopped once its command had gone out (Cancelled,
// StoppingCancelled) and by one given up on (GivenUp), whether Cancel or quitting stopped
// it: its helper may still be writing, flushing or waiting on the image's storage. A run
// begun meanwhile waits for it before it sends its own command. (A run stopped for quitting
// shows its own progress until its answer, and holds nothing else meanwhile.) This table is
// the one place that says whether the drive may be touched: holdsDrive().
//
// Main thread only, but for the latch, which the engine polls on its own thread.

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "HelperWire/HelperCancelLatch.hpp"
#include "HelperWire/HelperCommand.hpp"
#include "HelperWire/HelperResult.hpp"
#include "HelperWire/HelperRunOutcome.hpp"
#include "Home/HomeDriveState.hpp"
#include "Home/RunMoment.hpp"
#include "Home/RunNotice.hpp"
#include "Home/RunProgress.hpp"
#include "Home/StopEnd.hpp"
#include "Image/ImageCompression.hpp"

namespace marlowick {

class OperationRun {
public:
    using Running = HomeDriveState::OperationRunning;
    // Told how the wait for the run's end ended.
    using Waiter = std::function<void(const StopEnd&)>;

    // --- Its states.
    struct GettingBootFiles {
        bool operator==(const GettingBootFiles&) const = default;
    };
    struct WaitingForDrive {
        bool operator==(const WaitingForDrive&) const = default;
    };
    struct CommandSent {
        bool asking = false;  // Cancel's question is up
        bool operator==(const CommandSent&) const = default;
    };
    struct Writing {
        RunMoment moment = RunMoment::writing;
        bool asking = false;
        bool operator==(const Writing&) const = default;
    };
    struct StopAsked {
        RunMoment left;
        bool operator==(const StopAsked&) const = default;
    };
    struct Cancelled {
        RunMoment left;
        std::optional<Running> shown;  // the progress Cancel took down, for a stop to show again
        bool operator==(const Cancelled&) const = default;
    };
    struct StoppingCancelled {
        RunMoment left;
        HomeDriveState putBack;  // the screen Cancel had put back, shown again at the end
        bool operator==(const StoppingCancelled&) const = default;
    };
    struct GivenUp {
        RunMoment left;
        bool operator==(const GivenUp&) const = default;
    };
    struct Answered {
        RunMoment left = RunMoment::commandSent;
        bool failedBeforeSending = false;  // its own failure is on screen; nothing was sent
        bool operator==(const Answered&) const = default;
    };
    using State = std::variant<GettingBootFiles, WaitingForDrive, CommandSent, Writing, StopAsked, Cancelled,
                               StoppingCancelled, GivenUp, Answered>;
    // The states' names, in the variant's order.
    enum class Phase {
        gettingBootFiles,
        waitingForDrive,
        commandSent,
        writing,
        stopAsked,
        cancelled,
        stoppingCancelled,
        givenUp,
        answered
    };

    // --- What events give back.

    // What Cancel changes on screen.
    struct CancelShows {
        std::optional<HomeDriveState> putBack;  // the screen from before the run
        std::optional<std::string> notice;      // what to say under it ("The drive wasn't changed.")
    };
    // What a stop changes: the screen to show while it is awaited, and who to tell at once
    // (there being no work out to wait for).
    struct StopShows {
        std::optional<Running> screen;
        std::vector<Waiter> toldNow;
    };
    // What the helper's answer calls for. Record it and show it: a success as the success it
    // is, a failure as that failure. After a stop it is the helper's own answer, no stop of
    // its: `notice` says under it that the stop came too late, and `left` what the answer
    // says of the drive, for a run that waited for it.
    struct ShowAnswer {
        std::optional<std::string> notice;
        std::optional<std::string> left;
        bool operator==(const ShowAnswer&) const = default;
    };
    // Nothing: the screen stays, or is put back.
    struct KeepScreen {
        bool operator==(const KeepScreen&) const = default;
    };
    // The drive is as the screen Cancel put back shows it: say so under it.
    struct DriveUnchanged {
        bool operator==(const DriveUnchanged&) const = default;
    };
    // The stop changed the drive: read it again, and say what the stop left under its screen.
    struct ReadDriveAgain {
        std::string notice;
        bool operator==(const ReadDriveAgain&) const = default;
    };
    using Verdict = std::variant<ShowAnswer, KeepScreen, DriveUnchanged, ReadDriveAgain>;
    // What is left to do once the run has ended.
    struct Ended {
        Verdict verdict = KeepScreen{};
        // The verdict is about the drive the run ran on, under the screen Cancel put back:
        // it holds only while that drive is still the one selected.
        bool afterCancel = false;
        // The helper ended without answering: the runner gave up on it and it had ended
        // already by then, or it ended part-way (HelperRunOutcome::EndedPartWay). The drive is
        // free, to be read again, and this is what the helper may have left on it.
        std::optional<std::string> helperEnded;
        std::optional<HomeDriveState> screen;  // to show: the screen put back, or a failure
        std::vector<Waiter> waiters;           // to be told, once the screen is right
        // The waiters' wait ended because the runner gave up on a helper that had not ended:
        // it may still hold the drive.
        bool runnerGaveUp = false;
    };
    // What a run that waited for the drive does once the run that held it has let go.
    struct EarlierLetGo {
        std::optional<Ended> ended;  // it was stopped or cancelled meanwhile, and has ended
        bool send = false;           // its command goes out now
        // Neither: it is not live (what the earlier stop left is said of the drive), or it
        // is still getting its boot files (it has learnt what the stop left).
        bool sayWhatItLeft = false;
        // Its failure on screen, worded for a drive that is free now.
        std::optional<HomeDriveState> screen;
    };
    // What observers see of it; compared before and after an event.
    struct Outline {
        bool live = false;
        RunMoment moment = RunMoment::commandSent;
        bool stopping = false;
        bool asking = false;
        std::optional<HomeDriveState> screenBefore;
        bool operator==(const Outline&) const = default;
    };

    // No run yet: answered, with a latch no one has set and nothing to put back.
    OperationRun() = default;
    // A run of `kind` confirmed while `screenBefore` showed; `detail` names the file it
    // writes, whose stages move `work`. A kind that needs the boot files begins by getting
    // them; any other is about to send its command.
    OperationRun(HomeOperationKind kind, HomeDriveState screenBefore, std::optional<std::string> detail,
                 RunWork work = RunWork());
    // One run, one latch: a copy would share it.
    OperationRun(const OperationRun&) = delete;
    OperationRun& operator=(const OperationRun&) = delete;

    // --- Events.

    // The screen a run getting its boot files begins on.
    [[nodiscard]] std::optional<Running> bootFilesScreen() const;
    // A phase of the boot-file acquisition, for the progress of `kind` on screen (a run's
    // own kind; before the first run, the screen's).
    std::optional<Running> bootFilesPhase(const VentoyAcquisitionPhase& phase, HomeOperationKind kind,
                                          const std::function<std::string()>& downloadVersion);
    // The boot files came (or their fetch failed): none while it is still getting them, and
    // the run goes on; otherwise it was cancelled or stopped meanwhile, and ends here.
    std::optional<Ended> bootFilesCame();
    // The command goes to the helper; `waitingForRead`: an image listing still holds it.
    std::optional<Running> commandSent(bool waitingForRead);
    // The command is ready, but a run that Cancel stopped still holds the drive: it waits.
    std::optional<Running> waitForDrive();
    // The run that held the drive when this one began has let go of it, having left what
    // `left` says. Should this run then be cancelled before it changes the drive itself, the
    // drive is read again and its screen says what the earlier stop left.
    EarlierLetGo earlierLetGo(const Verdict& left);
    // The runner gave up on the helper that holds the drive this run waits for: a run that
    // waited to send its command ends, failed, saying it never started; one stopped or
    // cancelled while it waited ends. None: this run goes on as it was.
    std::optional<Ended> earlierGivenUp();
    // A frame of the helper's for the progress of `kind` on screen, arrived at `now` seconds;
    // none when its stage is not one of the kind's.
    std::optional<Running> frame(const HelperProgress& progress, HomeOperationKind kind, double now);
    // A look at the clock at `now` while the helper works, `onScreen` showing: once the
    // bytes have stopped coming for a few seconds, the time left goes from the screen.
    std::optional<Running> look(double now, const Running& onScreen);
    // Cancel (or Escape): whether it asks first (the helper may be at work on the drive, and
    // stopping a copy is harmless). When it does not, the caller cancels at once.
    bool askToStop();
    // The question's safe answer.
    void keepRunning();
    // Cancel's stop, `onScreen` showing: sets the latch and gives back the screen from
    // before. Ignored while a stop is awaited.
    CancelShows cancel(const HomeDriveState& onScreen);
    // A stop for quitting, `onScreen` showing; `waiting` is what the screen says until the
    // end. The first stop sets the latch.
    StopShows stop(Waiter waiter, const std::string& waiting, const HomeDriveState& onScreen);
    // The helper's answer is in, or the runner's word that it gave up on the helper.
    Ended answered(const HelperRunOutcome& outcome);
    // The run ends without the helper's answer (the boot files were not used, nothing was
    // sent).
    Ended end();
    // The run ends on a failure of its own before it sent anything (the boot files failed,
    // the command could not be built, the drive it waited for was given up on).
    Ended failedBeforeSending();
    // The helper the runner had given up on has ended: the drive is free. What the stop may
    // have left on it, to be said under the drive read again; none unless the run was given
    // up on. Told before the runner's word is taken in, it is kept for answered().
    std::optional<std::string> helperEnded();
    // The screen from before is no longer one to go back to.
    void forgetScreenBefore();
    // This run replaces `replaced`: whoever waited for that one's end waits for this one's.
    void takeWaitersOf(OperationRun& replaced);
    // `waiter` is told at the end, which this changes in nothing else. When the work is back
    // already, it is given back, to be told at once.
    [[nodiscard]] std::optional<Waiter> awaitEnd(Waiter waiter);

    // --- What it is.
    [[nodiscard]] const State& state() const { return stateValue; }
    [[nodiscard]] Phase phase() const { return static_cast<Phase>(stateValue.index()); }
    [[nodiscard]] const std::optional<HomeOperationKind>& kind() const { return kindValue; }
    // How far it has gone towards the drive; kept as it was once the run is stopped.
    [[nodiscard]] RunMoment moment() const;
    // How the file it writes is compressed, judged by its name as the helper judges it: none
    // for a run that writes no file.
    [[nodiscard]] ImageCompression imageCompression() const;
    // Its answer will be recorded and shown: gettingBootFiles, waitingForDrive, commandSent,
    // writing, stopAsked.
    [[nodiscard]] bool isLive() const;
    // Its answer is still to come: every state but givenUp and answered.
    [[nodiscard]] bool isOutstanding() const {
        return !std::holds_alternative<Answered>(stateValue) && !std::holds_alternative<GivenUp>(stateValue);
    }
    // Its own helper holds the drive: stopped by Cancel after the command went out, until the
    // answer, or given up on, until the helper has ended.
    [[nodiscard]] bool holdsDrive() const;
    // Were the runner to give up on its helper now, the helper would hold the drive: it was
    // stopped, by Cancel or for quitting, once its command had gone out (or holds it already).
    [[nodiscard]] bool holdsDriveOnceGivenUp() const;
    // The runner gave up on its helper, which has not ended yet.
    [[nodiscard]] bool isGivenUp() const { return std::holds_alternative<GivenUp>(stateValue); }
    // What the screen says while it holds the drive; none while it doesn't.
    [[nodiscard]] std::optional<RunNotice> holdNotice() const;
    // It ended on a failure of its own before sending anything.
    [[nodiscard]] bool failedBeforeSent() const;
    // The screen is its own: its progress while it is live, its failure once it failed
    // before sending anything. Another run's answer doesn't take its place.
    [[nodiscard]] bool ownsTheScreen() const { return isLive() || failedBeforeSent(); }
    // A stop is awaited: stopAsked, stoppingCancelled.
    [[nodiscard]] bool isStopping() const;
    // Cancel's question is up.
    [[nodiscard]] bool isAsking() const;
    [[nodiscard]] Outline outline() const;
    // Shared with the engine's cancel query; set by Cancel and by a stop.
    [[nodiscard]] const std::shared_ptr<HelperCancelLatch>& latch() const { return latchValue; }
    [[nodiscard]] const std::optional<HomeDriveState>& screenBefore() const { return screenBeforeValue; }

private:
    // What a stop or Cancel left once the helper had been sent the command.
    [[nodiscard]] Verdict cancelLeft(const HelperRunOutcome& outcome) const;

    State stateValue = Answered{};
    std::optional<HomeOperationKind> kindValue;
    std::shared_ptr<HelperCancelLatch> latchValue = std::make_shared<HelperCancelLatch>();
    std::optional<HomeDriveState> screenBeforeValue;
    RunProgress progress;
    std::vector<Waiter> waiters;
    // What an earlier stop left on the drive, said should this run leave it unchanged.
    std::optional<std::string> earlierStopLeft;
    // Its helper, given up on or about to be, has ended.
    bool helperHasEnded = false;
    // It never started: the runner gave up on the helper it waited for.
    bool failedWhileHeld = false;
};

void PrintTo(OperationRun::Phase phase, std::ostream* os);

}  // namespace marlowick
