#pragma once
// One operation of the home screen, from its confirmation until the helper program's answer
// is in (or until it ends without one): how far it has gone towards the drive, a Cancel or a
// stop asked of it, the progress and time left it shows, the cancel latch the engine polls,
// the screen to put back, and who waits for its end.
//
// The run starts no work and knows no model: the home model gets the boot files and runs
// the engine, tells the run what happened (the events below), and shows what the run then
// says. Its phases, and the events that leave each:
//
//   gettingBootFiles   the helper has been sent nothing     commandSent, cancel, stop, end
//   commandSent        the helper has the command (or waits for its turn) and has reported
//                      no step on the drive                 a frame on the drive, cancel, stop, end
//   writing            a step on the drive was reported     cancel, stop, end
//   stopAsked          stopped for quitting: the latch is set, the screen says it waits,
//                      and the answer is recorded and shown as any other          end
//   cancelled          Cancel put back the screen from before; the work is still out
//                                                           stop, end
//   stoppingCancelled  stopped after Cancel: the progress it showed is back, saying that it
//                      waits, until the answer; then the screen Cancel put back   end
//   answered           the work is back, or never went out (also a run not yet begun)
//
// Every event may come in every phase; where it does not apply it changes nothing (a
// Cancel while a stop is awaited, a frame after Cancel). Main thread only, but for the
// latch, which the engine polls on its own thread.

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "HelperWire/HelperCancelLatch.hpp"
#include "Home/HomeDriveState.hpp"
#include "Home/RunMoment.hpp"
#include "Home/RunProgress.hpp"

namespace marlowick {

class OperationRun {
public:
    enum class Phase { gettingBootFiles, commandSent, writing, stopAsked, cancelled, stoppingCancelled, answered };
    using Waiter = std::function<void()>;

    // What Cancel changes on screen.
    struct Cancelled {
        std::optional<HomeDriveState> putBack;  // the screen from before the run
        std::optional<std::string> notice;      // what to say under it ("The drive wasn't changed.")
    };
    // What is left to do once the run has ended.
    struct Ended {
        std::optional<HomeDriveState> putBack;  // the screen to show again, when the run has no answer of its own to show
        std::vector<Waiter> waiters;            // to be told, once the screen is right
    };

    // No run yet: answered, with a latch no one has set and nothing to put back.
    OperationRun() = default;
    // A run of `kind` confirmed while `screenBefore` showed; `detail` names the file it
    // writes, whose stages move `work`. A kind that needs the boot files begins by getting
    // them; any other sends its command at once.
    OperationRun(HomeOperationKind kind, HomeDriveState screenBefore, std::optional<std::string> detail,
                 RunWork work = RunWork());
    // One run, one latch: a copy would share it.
    OperationRun(const OperationRun&) = delete;
    OperationRun& operator=(const OperationRun&) = delete;

    // --- Events. Those that change the progress screen return the screen to show.

    // A phase of the boot-file acquisition, for the operation of `kind` on screen. Shown
    // unless the run stops or was cancelled.
    std::optional<HomeDriveState::OperationRunning> bootFilesPhase(const VentoyAcquisitionPhase& phase,
                                                                   HomeOperationKind kind,
                                                                   const std::function<std::string()>& downloadVersion);
    // The command goes to the helper (from gettingBootFiles or commandSent); `waitingForRead`:
    // an image listing still holds the helper.
    void commandSent(bool waitingForRead);
    // A frame of the helper's for the operation of `kind` on screen, arrived at `now`
    // seconds. A step on the drive turns commandSent into writing. Dropped while the run
    // gets its boot files (the helper has nothing of it yet), stops or was cancelled, and
    // when the stage is not one of the kind's.
    std::optional<HomeDriveState::OperationRunning> frame(const HelperProgress& progress, HomeOperationKind kind,
                                                          double now);
    // A look at the clock at `now` while the helper works: once the bytes have stopped
    // coming for a few seconds, the time left goes from the screen, which is returned.
    // Nothing changes otherwise, or while the run stops or was cancelled.
    std::optional<HomeDriveState::OperationRunning> look(double now);
    // Cancel: sets the latch and gives back the screen from before the run. A run still
    // live is cancelled; one getting its boot files says the drive wasn't changed. Ignored
    // while a stop is awaited.
    Cancelled cancel();
    // A stop for quitting. With no work out, `waiter` is given back to be told at once.
    // Otherwise it waits for the end; the first stop sets the latch and makes the screen say
    // `waiting`: a live run goes to stopAsked, a cancelled one to stoppingCancelled, keeping
    // `shownNow` (the screen Cancel put back) for its end.
    std::vector<Waiter> stop(Waiter waiter, const std::string& waiting, const HomeDriveState& shownNow);
    // The run's work has come back, or the run ends without the helper (the boot files
    // failed or were not used, the command could not be built): answered.
    Ended end();
    // The screen from before is no longer one to go back to.
    void forgetScreenBefore();
    // This run replaces `replaced`: whoever waited for that one's end waits for this one's.
    void takeWaitersOf(OperationRun& replaced);

    // --- What it is and shows.
    [[nodiscard]] Phase phase() const { return phaseValue; }
    [[nodiscard]] const std::optional<HomeOperationKind>& kind() const { return kindValue; }
    // How far it has gone towards the drive; kept as it was once the run is stopped.
    [[nodiscard]] RunMoment moment() const { return momentValue; }
    // Its answer will be recorded and shown: gettingBootFiles, commandSent, writing, stopAsked.
    [[nodiscard]] bool isLive() const;
    // Its work is still out: every phase but answered.
    [[nodiscard]] bool isOutstanding() const { return phaseValue != Phase::answered; }
    // A stop is awaited: stopAsked, stoppingCancelled.
    [[nodiscard]] bool isStopping() const;
    // Shared with the engine's cancel query; set by Cancel and by a stop.
    [[nodiscard]] const std::shared_ptr<HelperCancelLatch>& latch() const { return latchValue; }
    [[nodiscard]] const std::optional<HomeDriveState>& screenBefore() const { return screenBeforeValue; }
    // The progress screen it shows now: while it is live or stopping.
    [[nodiscard]] std::optional<HomeDriveState::OperationRunning> screen() const;
    // Where the helper was and how big the image it wrote: what a stop left is told by them.
    [[nodiscard]] std::optional<HelperProgress::Stage> lastStage() const { return progress.lastStage(); }
    [[nodiscard]] std::optional<std::int64_t> imageBytes(HelperProgress::Stage stage) const {
        return progress.imageBytes(stage);
    }

private:
    Phase phaseValue = Phase::answered;
    std::optional<HomeOperationKind> kindValue;
    RunMoment momentValue = RunMoment::commandSent;
    std::shared_ptr<HelperCancelLatch> latchValue = std::make_shared<HelperCancelLatch>();
    std::optional<HomeDriveState> screenBeforeValue;
    RunProgress progress;
    // The progress it shows, or showed when Cancel came.
    std::optional<HomeDriveState::OperationRunning> shown;
    // A stop after Cancel: the screen Cancel had put back.
    std::optional<HomeDriveState> shownBeforeStop;
    std::vector<Waiter> waiters;
};

void PrintTo(OperationRun::Phase phase, std::ostream* os);

}  // namespace marlowick
