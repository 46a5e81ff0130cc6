#pragma once
// The road every confirmed operation of the home screen takes, and the runs on it: the
// boot files when the kind needs them, the one command (kept while a stopped run's helper
// still holds the drive), the helper's work off the main thread with its progress hopping
// back, its answer, the helper's end after the runner gave up on it, and the drive read
// again; Cancel, Cancel's question, and the stop that quitting asks for.
//
// It owns the current run (OperationRun, whose table says where the run is and whether it
// holds the drive), the run that held the drive when the current one began, and the command
// that waits for the drive. It decides each next step from what the run's table answers to
// an event, and hands the model it belongs to what to do (Effect): a screen to show, a
// notice to say or drop, an outcome to record, the drive to read again, waiters to tell.
// The model does each at once, in the order given.
//
// Main thread only, a part of HomeViewModel that announces the run's properties through the
// model's observer list. The boot files and the command run on background jobs; what they
// bring comes back through the main executor, and a report of a run that is no longer the
// current one is dropped. The helper's end after the runner gave up on it holds nothing of
// the model: it may come long after the model is gone.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Download/VentoyAssetAcquirer.hpp"
#include "HelperWire/HelperCommand.hpp"
#include "HelperWire/HelperRunOutcome.hpp"
#include "Home/HomeDriveState.hpp"
#include "Home/HomeModelProperty.hpp"
#include "Home/HomeModelWork.hpp"
#include "Home/OperationRun.hpp"
#include "Home/QuitQuestion.hpp"
#include "Home/RunNotice.hpp"

namespace marlowick {

class HomeRuns {
public:
    using Waiter = OperationRun::Waiter;
    // Obtains the boot files of that release (none: the recommended one). Blocking, called
    // off the main thread; phases may be reported on any thread; the cancel query is the
    // run's.
    using AcquireAssets = std::function<VentoyAcquisitionResult(const std::optional<std::string>& version,
                                                                const VentoyAssetAcquirer::PhaseCallback& onPhase,
                                                                const std::function<bool()>& isCancelled)>;

    // --- What the road asks of the model.
    struct Show {
        HomeDriveState screen;
    };
    // What is said under the screen; none: nothing.
    struct Say {
        std::optional<RunNotice> notice;
    };
    // A notice that speaks of the hold gives way: the drive is free.
    struct StopSayingTheHold {};
    // The outcome of `kind` goes to the diagnostics and the log.
    struct Record {
        HomeOperationKind kind;
        HelperRunOutcome outcome;
    };
    // The boot files of `kind` couldn't be had: the diagnostics and the log say why.
    struct RecordBootFilesFailure {
        HomeOperationKind kind;
        VentoyAcquisitionResult::Failure failure;
    };
    // The drive is read again, and `notice` said under what it shows then.
    struct ReadDriveAgain {
        std::optional<RunNotice> notice;
    };
    struct Tell {
        std::vector<Waiter> waiters;
    };
    using Effect = std::variant<Show, Say, StopSayingTheHold, Record, RecordBootFilesFailure, ReadDriveAgain, Tell>;

    struct Hooks {
        std::function<const HomeDriveState&()> screen;
        std::function<const std::optional<HelperDiskRef>&()> selectedDisk;
        // Image listings through the helper still running: the command waits behind them.
        std::function<int()> listingsInFlight;
        std::function<std::string()> deviceName;
        std::function<void(Effect)> apply;
    };

    // One operation as confirmed.
    struct Order {
        HomeOperationKind kind = HomeOperationKind::prepare;
        HelperDiskRef disk;
        std::optional<std::string> detail;  // the file it writes, named under the step
        RunWork moves;
        // The release whose boot files it needs (none: the recommended one), and its version
        // as a download names it; only for a kind that needs them.
        std::optional<std::string> bootFilesVersion;
        std::string downloadVersion;
        // The command, once the boot files (for a kind that needs them) are there; none when
        // it can't be built.
        std::function<std::optional<HelperCommand>(const std::optional<VentoyAssetSet>& bootFiles)> command;
    };

    HomeRuns(HomeModelObservers& observers, HomeModelWork work, std::function<double()> clock, AcquireAssets acquire,
             Hooks hooks);
    HomeRuns(const HomeRuns&) = delete;
    HomeRuns& operator=(const HomeRuns&) = delete;

    // --- Events of the model.
    // A run of the order begins, with the screen now showing as the one to go back to.
    void start(Order order);
    // Cancel: asks first once the helper may be at work on the drive, else cancels.
    void requestCancel();
    void keepRunning();
    void cancel();
    // Quitting: stops what runs, and `stopped` is told once the run that holds the drive has
    // let go of it (at once when nothing is out, or the runner gave up on the helper).
    void stop(Waiter stopped);
    // The screen from before the latest run is no longer one to go back to.
    void forgetScreenBefore();
    // A report of the current run for the progress of `kind`, taken only while the screen
    // shows an operation of that kind: a phase of its boot files (`version` names the release
    // a download fetches), or a frame of its helper's.
    void bootFilesPhase(const VentoyAcquisitionPhase& phase, HomeOperationKind kind, const std::string& version);
    void frame(const HelperProgress& progress, HomeOperationKind kind);

    // --- What it is.
    // The latest run (before the first, one that never began).
    [[nodiscard]] const OperationRun& current() const { return *currentRun; }
    // The run that holds the drive: the current one, or the one that held it when the
    // current one began, until it lets go; none while the drive is free.
    [[nodiscard]] const OperationRun* heldBy() const;
    // Work of the current run, or of the run that holds the drive, is still to come.
    [[nodiscard]] bool isOutstanding() const;
    [[nodiscard]] std::optional<StopQuestion> stopQuestion() const;
    [[nodiscard]] std::optional<QuitQuestion> quitQuestion() const;
    // What the answer on `screen` left on the drive, to be said under the drive once it has
    // been read again: how far a write that failed got. None for any other screen.
    [[nodiscard]] std::optional<RunNotice> leftUnder(const HomeDriveState& screen) const;

private:
    // The command a run that waits for the drive will send, and the drive it names.
    struct Queued {
        std::shared_ptr<OperationRun> run;
        HelperCommand command;
        HelperDiskRef disk;
    };
    // What observers see of the runs; taken before an event and published after it.
    struct Facts {
        const OperationRun* run;
        OperationRun::Outline outline;
        bool held;
    };
    [[nodiscard]] Facts facts() const;
    void publish(const Facts& before);

    [[nodiscard]] bool isCurrent(const std::weak_ptr<OperationRun>& sender) const;
    void fetchBootFiles(const std::shared_ptr<OperationRun>& run, const Order& order);
    // Builds the run's command and sends it, or, while an earlier stop holds the drive, keeps
    // it until that stop has let go.
    void sendCommand(const std::shared_ptr<OperationRun>& run, const Order& order,
                     const std::optional<VentoyAssetSet>& bootFiles);
    void dispatch(Queued queued);
    // While `run` is the live run, looks at the clock now and then, so that a stall shows
    // even though no frame comes.
    void lookAtTheClock(const std::shared_ptr<OperationRun>& run);
    void helperAnswered(const std::shared_ptr<OperationRun>& run, const HelperDiskRef& disk,
                        const HelperRunOutcome& outcome);
    // Shows the answer of `kind` as it is, and keeps what a failed write left on the drive.
    void showAnswer(HomeOperationKind kind, const HelperRunOutcome& outcome);
    // The helper of `run`, given up on, has ended: the drive is free.
    void helperEnded(const std::shared_ptr<OperationRun>& run, const HelperDiskRef& disk);
    // A stop held `disk` and let go of it, having left what `left` says; `outcome` is what
    // said so, when an answer came. Said where the screen shows the drive, and the run that
    // waited for the drive goes on.
    void holdEnded(const std::shared_ptr<OperationRun>& holder, const HelperDiskRef& disk,
                   const OperationRun::Verdict& left, const std::optional<HelperRunOutcome>& outcome);
    // The runner gave up on the helper that holds the drive.
    void holderGivenUp();
    // `stopped` is told once the run that holds the drive has answered.
    void awaitHolder(Waiter stopped);
    // Every end of the current run without the helper's answer; `failed`: on a failure of
    // its own, shown already, before it sent anything.
    void endRun(const std::shared_ptr<OperationRun>& run, bool failed = false);
    // Publishes what the end changed, shows the screen it gives and tells its waiters.
    void finish(const Facts& before, OperationRun::Ended ended);
    void apply(Effect effect) const { hooks.apply(std::move(effect)); }

    HomeModelObservers& observers;
    const HomeModelWork work;
    const std::function<double()> clock;
    const AcquireAssets acquire;
    const Hooks hooks;
    // Never null: a new run replaces it.
    std::shared_ptr<OperationRun> currentRun = std::make_shared<OperationRun>();
    // The run that held the drive when the current one began; it may since have let go.
    std::shared_ptr<OperationRun> holder;
    std::optional<Queued> queued;
    // The answer shown last, when it left the drive partly written, and what to say of that.
    struct AnswerLeft {
        HomeDriveState screen;
        RunNotice notice;
    };
    std::optional<AnswerLeft> answerLeft;
};

}  // namespace marlowick
