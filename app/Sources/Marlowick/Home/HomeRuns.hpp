#pragma once
// The road every confirmed operation of the home screen takes, and the runs on it: the
// boot files when the kind needs them, the one command (kept while a stopped run's helper
// still holds the drive), the helper's work off the main thread with its progress hopping
// back, its answer, the helper's end after the runner gave up on it, and the drive read
// again; Cancel, Cancel's question, and the stop that quitting asks for.
//
// It owns the current run (OperationRun, whose table says where the run is and whether it
// holds the drive), the run that held the drive when the current one began, the command
// that waits for the drive, and the notice said under the screen: what it says, and which
// notice stays when the screen changes (one that speaks of a helper still holding the
// drive, and what a write left on the drive until an operation changes it).
//
// Each event comes with what the road needs to know of the model (Context) and gives back
// what to do (Effects): a screen to show, a notice to say, an outcome to record, the drive
// to read again, then which of the run's properties the event changed (for the model's
// observers), and last the waiters to tell. It calls nothing of the model, nor of its
// observers: the model does each effect after the call, in the order given. What the
// road's background work brings comes back through the main executor and enters the model
// as an event (Enter), whose effects the model applies in the same way.
//
// Main thread only, a part of HomeViewModel. The boot files and the command run on
// background jobs; a report of a run that is no longer the current one is dropped. The
// helper's end after the runner gave up on it holds nothing of the model: it may come long
// after the model is gone.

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
#include "Home/StopEnd.hpp"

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
        bool operator==(const Show&) const = default;
    };
    // What is said under the screen; none: nothing.
    struct Say {
        std::optional<RunNotice> notice;
        bool operator==(const Say&) const = default;
    };
    // The outcome of `kind` goes to the diagnostics and the log.
    struct Record {
        HomeOperationKind kind;
        HelperRunOutcome outcome;
        bool operator==(const Record&) const = default;
    };
    // The boot files of `kind` couldn't be had: the diagnostics and the log say why, and the
    // screen shows the failure.
    struct RecordBootFilesFailure {
        HomeOperationKind kind;
        VentoyAcquisitionResult::Failure failure;
    };
    // The drive is read again, and `notice` said under what it shows then.
    struct ReadDriveAgain {
        std::optional<RunNotice> notice;
        bool operator==(const ReadDriveAgain&) const = default;
    };
    // The model's observers are told that these properties of the runs changed; they hear
    // it with the rest of what the event changed, once every effect is done.
    struct Announce {
        std::vector<HomeModelProperty> changed;
        bool operator==(const Announce&) const = default;
    };
    // Who waited for a stop is told how the wait ended, once the screen is right and the
    // observers have heard: always last of an event's effects.
    struct Tell {
        std::vector<Waiter> waiters;
        StopEnd how;
    };
    using Effect = std::variant<Show, Say, Record, RecordBootFilesFailure, ReadDriveAgain, Announce, Tell>;
    using Effects = std::vector<Effect>;

    // What the road needs to know of the model with each event.
    struct Context {
        HomeDriveState screen;  // what shows now
        std::optional<RunNotice> notice;  // what is said under it now
        std::optional<HelperDiskRef> selectedDisk;
        // Image listings through the helper still running: the command waits behind them.
        int listingsInFlight = 0;
        std::string deviceName;  // the selected drive's name, as the questions name it
    };
    // An event that came back through the main executor: the model gives it the context and
    // applies the effects it returns.
    using Event = std::function<Effects(const Context&)>;
    using Enter = std::function<void(const Event&)>;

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

    // `clock` gives seconds, for the time left; `enter` takes the events the road's work
    // brings back.
    HomeRuns(HomeModelWork work, std::function<double()> clock, AcquireAssets acquire, Enter enter);
    HomeRuns(const HomeRuns&) = delete;
    HomeRuns& operator=(const HomeRuns&) = delete;

    // --- Events of the model.
    // A run of the order begins, with the screen now showing as the one to go back to.
    [[nodiscard]] Effects start(Order order, const Context& context);
    // Cancel: asks first once the helper may be at work on the drive, else cancels.
    [[nodiscard]] Effects requestCancel(const Context& context);
    // Cancel's question answered safely: the run goes on.
    [[nodiscard]] Effects keepRunning(const Context& context);
    [[nodiscard]] Effects cancel(const Context& context);
    // Quitting: stops what runs, and `stopped` is told once the run that holds the drive has
    // let go of it (at once when nothing is out), or once the runner gave up on its helper.
    [[nodiscard]] Effects stop(Waiter stopped, const Context& context);
    // The screen from before the latest run is no longer one to go back to.
    [[nodiscard]] Effects forgetScreenBefore(const Context& context);
    // Back from a finished run's screen: the drive is read again, and what the answer on
    // screen left on the drive (how far a write that failed got) is said under the drive
    // from then on, until an operation changes it.
    [[nodiscard]] Effects back(const Context& context);
    // The model showed a screen of its own (a detection, a selection, an eject): the notice
    // that stays under it.
    [[nodiscard]] Effects screenChanged(const Context& context) const;
    // A report of the current run for the progress of `kind`, taken only while the screen
    // shows an operation of that kind: a phase of its boot files (`version` names the release
    // a download fetches), or a frame of its helper's.
    [[nodiscard]] Effects bootFilesPhase(const VentoyAcquisitionPhase& phase, HomeOperationKind kind,
                                         const std::string& version, const Context& context);
    [[nodiscard]] Effects frame(const HelperProgress& progress, HomeOperationKind kind, const Context& context);

    // --- What it is.
    // The latest run (before the first, one that never began).
    [[nodiscard]] const OperationRun& current() const { return *currentRun; }
    // The run that holds the drive: the current one, or the one that held it when the
    // current one began, until it lets go; none while the drive is free.
    [[nodiscard]] const OperationRun* heldBy() const;
    // Work of the current run, or of the run that holds the drive, is still to come.
    [[nodiscard]] bool isOutstanding() const;
    [[nodiscard]] std::optional<StopQuestion> stopQuestion(const Context& context) const;
    [[nodiscard]] std::optional<QuitQuestion> quitQuestion(const Context& context) const;

private:
    class Steps;
    // The command a run that waits for the drive will send, and the drive it names.
    struct Queued {
        std::shared_ptr<OperationRun> run;
        HelperCommand command;
        HelperDiskRef disk;
    };
    // What observers see of the runs; taken before an event and compared after it.
    struct Seen {
        const OperationRun* run;
        OperationRun::Outline outline;
        bool held;
    };
    // What an operation left on `disk` part-way (a write that failed or was stopped, a helper
    // that ended without answering): said under the drive once it has been read again
    // (`said`), until an operation changes the drive.
    struct WriteLeft {
        HelperDiskRef disk;
        std::optional<HomeDriveState> screen;  // the answer's, while the answer says it
        RunNotice notice;
        bool said = false;
    };

    [[nodiscard]] Seen seen() const;
    // The properties that changed since `before`.
    [[nodiscard]] std::vector<HomeModelProperty> changedSince(const Seen& before) const;
    // What stays said when `screen` replaces the one under which `notice` is said.
    [[nodiscard]] std::optional<RunNotice> noticeUnder(const HomeDriveState& screen,
                                                       const std::optional<RunNotice>& notice,
                                                       const std::optional<HelperDiskRef>& disk) const;
    // What is said of `disk` when a stop left it unchanged: what a write left there, if
    // that is said of it, else that it wasn't changed.
    [[nodiscard]] RunNotice unchangedNotice(const std::optional<HelperDiskRef>& disk) const;
    // What a stop or a helper's end left on `disk`, said of it until an operation changes it.
    RunNotice leftOn(const HelperDiskRef& disk, const std::string& left);

    [[nodiscard]] bool isCurrent(const std::weak_ptr<OperationRun>& sender) const;
    void fetchBootFiles(const std::shared_ptr<OperationRun>& run, const Order& order, Steps& steps);
    void bootFilesCame(const std::shared_ptr<OperationRun>& run, const Order& order,
                       const VentoyAcquisitionResult& result, Steps& steps);
    // Builds the run's command and sends it, or, while an earlier stop holds the drive, keeps
    // it until that stop has let go.
    void sendCommand(const std::shared_ptr<OperationRun>& run, const Order& order,
                     const std::optional<VentoyAssetSet>& bootFiles, Steps& steps);
    void dispatch(Queued queued, Steps& steps);
    // While `run` is the live run, looks at the clock now and then, so that a stall shows
    // even though no frame comes.
    void lookAtTheClock(const std::shared_ptr<OperationRun>& run);
    void look(const std::shared_ptr<OperationRun>& run, Steps& steps);
    void helperAnswered(const std::shared_ptr<OperationRun>& run, const HelperDiskRef& disk,
                        const HelperRunOutcome& outcome, Steps& steps);
    // Shows the answer of `kind` on `disk` as it is, and keeps what a failed write of an image
    // so compressed left there.
    void showAnswer(HomeOperationKind kind, const HelperDiskRef& disk, const HelperRunOutcome& outcome,
                    ImageCompression compression, Steps& steps);
    // The helper of `run`, given up on, has ended: the drive is free.
    void helperEnded(const std::shared_ptr<OperationRun>& run, const HelperDiskRef& disk, Steps& steps);
    // A stop held `disk` and let go of it, having left what `left` says; `outcome` is what
    // said so, when an answer came. Said where the screen shows the drive, and the run that
    // waited for the drive goes on.
    void holdEnded(const std::shared_ptr<OperationRun>& holder, const HelperDiskRef& disk,
                   const OperationRun::Verdict& left, const std::optional<HelperRunOutcome>& outcome, Steps& steps);
    // The runner gave up on the helper that holds the drive.
    void holderGivenUp(Steps& steps);
    // `stopped` is told once the run that holds the drive has answered, or the runner gave
    // up on its helper; `askedOfAGivenUpHelper`: quitting asked about a helper given up on
    // already, and is not asked again.
    void awaitHolder(Waiter stopped, Steps& steps, bool askedOfAGivenUpHelper);
    // Every end of the current run without the helper's answer; `failed`: on a failure of
    // its own, shown already, before it sent anything.
    void endRun(const std::shared_ptr<OperationRun>& run, Steps& steps, bool failed = false);
    // Shows the screen the end of `run` gives and tells its waiters how their wait ended;
    // once the current run has ended, quitting's waiters that wait for the run holding the
    // drive wait for it now.
    void finish(const OperationRun& run, OperationRun::Ended ended, Steps& steps);
    // Cancel's stop of the current run, and what the screen then shows and says.
    void cancelRun(Steps& steps);

    const HomeModelWork work;
    const std::function<double()> clock;
    const AcquireAssets acquire;
    const Enter enter;
    // Never null: a new run replaces it.
    std::shared_ptr<OperationRun> currentRun = std::make_shared<OperationRun>();
    // The run that held the drive when the current one began; it may since have let go.
    std::shared_ptr<OperationRun> holder;
    std::optional<Queued> queued;
    // Quitting's waiters that, once the current run has ended, wait for the run holding the
    // drive (it began before the current one, which has sent nothing).
    std::vector<Waiter> afterCurrent;
    std::optional<WriteLeft> writeLeft;
};

}  // namespace marlowick
