#pragma once
// The home screen's central state holder: the drives on offer and the selected one, what
// the selected drive holds (HomeDriveState), the operation waiting for confirmation and the
// one that runs, the images on a Ventoy drive, the drive browser while it is open, and the
// settings the menus toggle. The views read its properties and call its operations.
//
// It is a composition of parts, each answering for one thing: the drives on offer, the
// selection and Eject (HomeDrives), the raw image picked for a write (HomeRawImage), the
// images on the drive with its browser (HomeDriveImages), and the road of the operations
// with their runs (HomeRuns). The model keeps what joins them: the screen's state and the
// notices that go with it, the detection, the requests and their confirmation. Its
// interface is the one the views have always read; the parts announce through its one
// observer list.
//
// Main thread only. Every member runs there, and so does every continuation of the work it
// starts. Whatever may block leaves the main thread, each on a job of the background
// starter it was given: engine commands (through the injected runner), file listings
// (through the injected file access), boot-file acquisition, and the look into a picked
// image, the read of an .xz image's indexes and the measure of one to add (their files may
// lie on storage that answers slowly, or not at all). Each comes back as a closure posted through the main executor, so the
// model needs no lock.
//
// At most three pieces of work are tracked: a detection, an image refresh and an
// operation, whose run (OperationRun) holds its state: how far it has gone, Cancel's
// question, what stopping it asked, and what a stop left on the drive. A run that Cancel
// stopped after its command went out holds the drive until its helper has let go of it (its
// answer, or, given up on at the runner's deadline, its end); a run begun meanwhile waits
// for it before sending its own command. Meanwhile the drive counts as in use: isOffered()
// says what may be done, and every entry point, the home screen and the Drive menu ask it.
// Starting a detection or a refresh cancels the one before it; a cancelled piece of work
// runs to its end off the main thread and the model drops what it brings. Only the
// operation passes a real cancel query to the engine (its run's latch): detections and
// listings always answer no. While work is out, it holds the model alive, but for the
// reads of a picked image (its look, an .xz image's indexes), which hold nothing of it;
// progress and acquisition-phase reports hold it weakly and do nothing once it is gone. Every report of
// a run names its run, and one whose run is no longer the current one is dropped.
//
// Observers are told which property changed, only when the new value differs from the
// stored one; opening or closing the browser and every change of helperListingsInFlight
// always notify. What one event of the runs' road changes (the run's properties, the screen,
// the notice, the diagnostics) is told once all of it is done, so that an observer reads
// the model as the event left it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Download/VentoyAssetAcquirer.hpp"
#include "Block/DiscoveredDisk.hpp"
#include "Block/DriveVisibility.hpp"
#include "Diagnostics/DiagnosticReport.hpp"
#include "Files/DriveEjectResult.hpp"
#include "Files/DriveFileAccess.hpp"
#include "Block/HelperDeviceProbe.hpp"
#include "HelperWire/HelperEngineRunner.hpp"
#include "HelperWire/TargetVerification.hpp"
#include "Home/AdvancedInstallOptions.hpp"
#include "Home/BackgroundStarter.hpp"
#include "Home/DriveAction.hpp"
#include "Home/DriveBrowserModel.hpp"
#include "Home/HomeDriveImages.hpp"
#include "Home/HomeDrives.hpp"
#include "Home/HomeDriveState.hpp"
#include "Home/HomeOperationKind.hpp"
#include "Home/MainExecutor.hpp"
#include "Home/HomeModelProperty.hpp"
#include "Home/HomeModelWork.hpp"
#include "Home/HomeRawImage.hpp"
#include "Home/HomeRuns.hpp"
#include "Home/ModelTask.hpp"
#include "Home/OperationRun.hpp"
#include "Home/QuitQuestion.hpp"
#include "Home/RunMoment.hpp"
#include "Home/RunNotice.hpp"
#include "Home/VentoyCatalogModel.hpp"

namespace marlowick {

class HomeViewModel : public std::enable_shared_from_this<HomeViewModel> {
public:
    using Property = HomeModelProperty;

    using PendingRawImage = marlowick::PendingRawImage;

    using ListDisks = HomeDrives::ListDisks;
    // Asks the user for a file without waiting for the answer: `answer` is called once, later
    // (from any thread, or even before the pick returns), with the file, or none when the
    // user cancels. The model takes the answer on its main executor, so a picker never runs
    // the model's work inside its own call.
    using PickFileAnswer = std::function<void(std::optional<std::filesystem::path> file)>;
    using PickFile = std::function<void(PickFileAnswer answer)>;
    using EjectDisk = HomeDrives::EjectDisk;
    // Whether the boot files of that release (none: the recommended one) are cached.
    using IsAssetCached = std::function<bool(const std::optional<std::string>& version)>;
    using ListDriveImages = marlowick::ListDriveImages;
    // Obtains the boot files of that release (none: the recommended one). Blocking, called
    // off the main thread; phases may be reported on any thread; the cancel query is the
    // operation's.
    using AcquireAssets = HomeRuns::AcquireAssets;

    static constexpr std::string_view unwiredAcquisitionDetail = "Asset acquisition isn't wired in this context.";

    // What the model is built from, in the order the application passes it.
    struct Arguments {
        std::shared_ptr<HelperEngineRunner> runner;
        std::optional<HelperDiskRef> disk;
        HomeDriveState initialState;
        DriveVisibility driveVisibility = DriveVisibility::usbOnly;
        bool includeFixedStorage = false;
        bool verifyCopiedImages = true;
        ListDisks listDisks;
        PickFile pickImageFile;     // none: every pick answers none
        PickFile pickRawImageFile;  // none: every pick answers none
        EjectDisk ejectDisk;
        IsAssetCached isAssetCached;
        AcquireAssets acquireAssets;  // none: every acquisition fails with reason download
        ListDriveImages listDriveImages;  // none: from fileAccess when given, else through the helper program
        // The files of the drive's mounted data partition, for the drive browser; none: no
        // browser.
        std::shared_ptr<DriveFileAccess> fileAccess;
        // The application's release catalog: the recommended release, the names of releases
        // being downloaded, and the signed registry handed to the helper program.
        std::shared_ptr<VentoyCatalogModel> catalog;
        BackgroundStarter startBackground;  // required
        std::function<double()> clock;      // seconds, for the time remaining; none: a steady clock
        // Work for the main thread once some time has passed; required.
        DelayedMainExecutor postLater;
    };

    // Logs nothing, starts nothing and does not scan. Throws std::invalid_argument without a
    // background starter or a delayed main executor: the model starts no thread of its own.
    [[nodiscard]] static std::shared_ptr<HomeViewModel> create(MainExecutor mainExecutor, Arguments arguments);
    HomeViewModel(const HomeViewModel&) = delete;
    HomeViewModel& operator=(const HomeViewModel&) = delete;
    ~HomeViewModel() = default;

    ModelObservers<Property>& observers() { return observerList; }

    // --- What the views read.
    [[nodiscard]] const HomeDriveState& state() const { return stateValue; }
    [[nodiscard]] const std::optional<HomeOperationKind>& pendingOperation() const { return pendingOperationValue; }
    [[nodiscard]] const AdvancedInstallOptions& advancedOptions() const { return advancedOptionsValue; }
    [[nodiscard]] const std::vector<DiscoveredDisk>& availableDisks() const { return drives.availableDisks(); }
    [[nodiscard]] DriveVisibility driveVisibility() const { return drives.driveVisibility(); }
    [[nodiscard]] bool includeFixedStorage() const { return drives.includeFixedStorage(); }
    [[nodiscard]] std::int64_t hiddenFixedStorageCount() const { return drives.hiddenFixedStorageCount(); }
    [[nodiscard]] bool verifyCopiedImages() const { return verifyCopiedImagesValue; }
    [[nodiscard]] const std::optional<std::vector<HelperImageEntry>>& driveImages() const { return images.images(); }
    [[nodiscard]] const std::shared_ptr<DriveBrowserModel>& browser() const { return images.browser(); }
    [[nodiscard]] const std::optional<PendingRawImage>& pendingRawImage() const { return rawImage.pending(); }
    [[nodiscard]] const std::optional<RawWriteRouting::Blocked>& rawWriteBlocked() const { return rawImage.blocked(); }
    // The image picked to be written over the drive while its first blocks are read.
    [[nodiscard]] const std::optional<RawImageReading>& rawImageReading() const { return rawImage.reading(); }
    [[nodiscard]] bool isPickingDisk() const { return drives.isPickingDisk(); }
    [[nodiscard]] bool isShowingBootGuide() const { return isShowingBootGuideValue; }
    [[nodiscard]] const std::optional<HelperDiskRef>& disk() const { return drives.disk(); }
    [[nodiscard]] const std::optional<std::string>& selectedDiskName() const { return drives.selectedDiskName(); }
    [[nodiscard]] const std::optional<DiagnosticReport>& lastDiagnostics() const { return lastDiagnosticsValue; }
    [[nodiscard]] const std::optional<HomeOperationKind>& uiTestAutoOperation() const { return uiTestAutoValue; }
    [[nodiscard]] int helperListingsInFlight() const { return images.helperListingsInFlight(); }
    // The latest operation run (before the first, one that never began), and what it keeps
    // aside; read by the views, the quit controller, tests and the diagnostics panel.
    [[nodiscard]] const OperationRun& operationRun() const { return runs.current(); }
    [[nodiscard]] const std::optional<HomeDriveState>& stateBeforeOperation() const {
        return runs.current().screenBefore();
    }
    [[nodiscard]] bool isOperationCancelRequested() const { return runs.current().latch()->isCancelled(); }
    // From the start of a run until its answer is in, unless Cancel stopped it.
    [[nodiscard]] bool isOperationInFlight() const { return runs.current().isLive(); }
    // Between stopOperation and the end of the run it stops.
    [[nodiscard]] bool isStoppingOperation() const { return runs.current().isStopping(); }
    // From the start of a run until its work has come back, also after Cancel: the helper
    // program may still be finishing (also that of a run Cancel stopped before this one),
    // unless the runner has given up waiting for it.
    [[nodiscard]] bool isRunOutstanding() const { return runs.isOutstanding(); }
    // Cancel stopped a run after its command went out, and its helper has not let go of the
    // drive: it has not answered, or the runner gave up waiting for its answer and it has not
    // ended. It may still be writing, flushing or waiting on the image's storage. Until then
    // the drive counts as in use (isOffered), a new operation's command waits for the drive
    // (its progress says so), and the screen says the stop is under way.
    [[nodiscard]] bool isDriveHeldByStop() const { return runs.heldBy() != nullptr; }
    // Whether `action` can be taken now. While a stop holds the drive only an operation (which
    // waits for it) and the boot guide are; while an operation runs or waits for confirmation,
    // neither the drive picker, Eject nor the settings are.
    [[nodiscard]] bool isOffered(DriveAction action) const;
    // The Drive menu's commands that can be taken now: the state's, none while an eject runs,
    // and Eject only when it is offered.
    [[nodiscard]] DriveMenuCommands enabledDriveMenuCommands() const;
    // How far the latest run has gone towards the drive.
    [[nodiscard]] RunMoment runMoment() const { return runs.current().moment(); }
    // What Cancel left on the drive, said under the screen it put back: "The drive wasn't
    // changed." when nothing reached it; once the helper had begun, what the stop left, under
    // the drive's screen read again. It goes when the screen does, but for one that speaks of
    // a helper still holding the drive, which stays under every screen until it lets go, and
    // what a write that failed part-way left, said under the drive's screens (Rescan
    // included) until an operation changes the drive. Nothing is said under a run's progress.
    [[nodiscard]] std::optional<RunNotice> runNotice() const;
    [[nodiscard]] std::optional<std::string> cancelNotice() const {
        const std::optional<RunNotice> notice = runNotice();
        return notice ? std::optional<std::string>(notice->text) : std::nullopt;
    }
    // From Eject until the drive's answer is in; operations and another eject wait for it.
    [[nodiscard]] bool isEjecting() const { return drives.isEjecting(); }
    // What Eject is doing or came to ("Ejecting stick.img…", "stick.img can be unplugged
    // now."), said under the screen; it goes when the screen does.
    [[nodiscard]] const std::optional<std::string>& ejectNotice() const { return drives.ejectNotice(); }

    // The release catalog the model installs from.
    [[nodiscard]] const std::shared_ptr<VentoyCatalogModel>& catalogModel() const { return catalog; }

    // The selected drive's display name, else its device name ("sdb"), else "the drive".
    [[nodiscard]] std::string deviceName() const { return drives.deviceName(); }
    // The selected drive's kernel name ("sdb"); empty without a drive.
    [[nodiscard]] std::string bsdName() const { return drives.bsdName(); }
    // File access, a drive, no pending confirmation and a ready Ventoy drive that no stop holds.
    [[nodiscard]] bool canBrowseDrive() const;
    // The images of a ready drive that no stop holds can be listed again.
    [[nodiscard]] bool canRefreshDriveImages() const;
    // The archive size the confirmation sheet announces as still to download, if any.
    [[nodiscard]] std::optional<std::int64_t> pendingOperationDownloadBytes() const;
    // The options `kind`'s sheet opens on for the selected drive, and what "Reset to proven
    // defaults" puts back (AdvancedInstallOptions::forDrive).
    [[nodiscard]] AdvancedInstallOptions defaultAdvancedOptions(HomeOperationKind kind) const;

    // --- What the views write directly.
    void setIsPickingDisk(bool value);
    void setIsShowingBootGuide(bool value);
    void setAdvancedOptions(AdvancedInstallOptions value);
    void setPendingOperation(std::optional<HomeOperationKind> value);
    void setPendingRawImage(std::optional<PendingRawImage> value);
    void setRawWriteBlocked(std::optional<RawWriteRouting::Blocked> value);
    void setBrowser(std::shared_ptr<DriveBrowserModel> value);
    // The UI-test harness only, right after construction.
    void setUiTestAutoOperation(std::optional<HomeOperationKind> value);

    // --- Drives: scanning, selection, detection, settings. While a stop holds the drive,
    // each is ignored.
    void refreshDisks();
    void selectDisk(const DiscoveredDisk& disk);
    void presentDiskPicker();
    void detect();
    // Identifies the selected drive afresh, as before a write, and lets it go; a drive that
    // is no longer the one picked is refused: its message shows and the drives are listed again.
    // The drive stays selected until its answer: ejected, the selection is cleared and the
    // screen says the drive can be unplugged; not ejected, the screen stays and says why.
    void ejectDrive();
    // Each is ignored when the value is the current one, while an operation runs, or while
    // one waits for confirmation.
    void setDriveVisibility(DriveVisibility value);
    void setIncludeFixedStorage(bool value);
    void setVerifyCopiedImages(bool value);

    // --- Images and the drive browser.
    void refreshDriveImages();
    void openDriveBrowser();
    void closeDriveBrowser();

    // --- Requests, confirmation, cancellation.
    void primaryAction();
    // Ignored while a confirmation is pending or an operation runs. Adding an image and
    // writing a raw image start with a file pick (ignored while one is open) and go on when
    // it answers; the other kinds wait for confirmation.
    void requestOperation(HomeOperationKind kind);
    // Starts the operation at once, without confirmation.
    void run(HomeOperationKind kind, std::optional<std::filesystem::path> pickedFile,
             std::optional<HelperVentoyLayout> layout);
    void addAnother();
    void invokeDriveMenuCommand(DriveMenuCommand command);
    void confirmPendingOperation();
    // The progress screen's Cancel (and Escape). Once the helper may be at work on the drive
    // (the command is sent), it asks first: stopQuestion() holds the question until it is
    // answered (keepRunning or cancelOperation) or the run ends. Before that, and for adding
    // an image (a copy stopped is just not added), it stops at once (cancelOperation).
    void requestCancel() { apply(runs.requestCancel(context())); }
    // What Cancel asks while it asks: worded for the run's moment as it is now; none once the
    // run has ended, was stopped, or the question was answered.
    [[nodiscard]] std::optional<StopQuestion> stopQuestion() const { return runs.stopQuestion(context()); }
    // The question's safe answer: the run goes on.
    void keepRunning() { apply(runs.keepRunning(context())); }
    // Stops the run and puts back the screen from before it. Cancelled before the helper was
    // sent anything, the screen says the drive wasn't changed; cancelled later, it says so
    // once the helper answers that it never began, and otherwise the drive is read again.
    // Ignored while a stop for quitting is awaited.
    void cancelOperation() { apply(runs.cancel(context())); }
    // What quitting now would ask: none while no operation runs. A run begun while a stopped
    // helper holds the drive has sent it nothing: the question speaks of that helper, whose
    // stop is what the drive is left as. Otherwise what it says the drive is left as follows
    // the run's moment.
    [[nodiscard]] std::optional<QuitQuestion> quitQuestion() const { return runs.quitQuestion(context()); }
    // Quitting: stops the running operation through the cancel latch that cancelOperation
    // sets, but keeps the run, so that its answer (the helper program has exited by then)
    // is recorded and shown as any other; then `stopped` runs on the main thread. Until
    // then the progress shows the question's waiting sentence and late progress is not
    // shown. A run that Cancel already stopped is waited for too: the progress of that run
    // shows again, with the waiting sentence, until its answer comes, and then the screen
    // Cancel put back. A run Cancel stopped before one that has ended since is waited for
    // too, the screen saying so, whatever the current run is doing (unless the runner gave up
    // on its helper). With no run out, `stopped` runs at once. It hears how the wait ended:
    // answered, or given up on by the runner at its deadline (the helper may still hold the
    // drive), with what quitting asks then.
    void stopOperation(HomeRuns::Waiter stopped) { apply(runs.stop(std::move(stopped), context())); }
    // The UI-test harness's operation, run once the home screen shows instead of a scan.
    void runUiTestAutoOperation();

    // --- Raw images.
    void beginWriteRawImage();
    // Stops waiting for the picked image's first blocks, at once; what they bring is dropped.
    void cancelRawImageReading();
    void dismissRawWriteBlocked();

    // --- Progress: each report of the current run, on the main thread (those of a run
    // replaced since are dropped before they come here).
    void applyAcquisitionPhase(const VentoyAcquisitionPhase& phase, HomeOperationKind kind) {
        apply(runs.bootFilesPhase(phase, kind, downloadVersion(kind), context()));
    }
    void applyEngineProgress(const HelperProgress& progress, HomeOperationKind kind) {
        apply(runs.frame(progress, kind, context()));
    }

    // --- Diagnostics.
    void recordDiagnostics(HomeOperationKind kind, const HelperRunOutcome& outcome);
    // The application's version and build and the system's, read once per process.
    [[nodiscard]] static const DiagnosticReport::Environment& diagnosticEnvironment();
    [[nodiscard]] std::optional<DiagnosticReport::DriveSummary> driveSummary() const;

private:
    HomeViewModel(MainExecutor mainExecutor, Arguments arguments);

    // A screen of the model's own: the road says which notice stays under it.
    void setState(HomeDriveState value);
    // A screen the road shows, with the notice it says in its own effects.
    void showScreen(HomeDriveState value);
    // An operation runs or waits for confirmation.
    [[nodiscard]] bool isBusy() const;
    void setLastDiagnostics(DiagnosticReport value);
    void setRunNotice(std::optional<RunNotice> value);

    // The body of a detection; `finished` runs once it has ended, images listed, unless it
    // was cancelled.
    void performDetect(const ModelTaskHandle& task, std::function<void()> finished);
    // The selected drive while the screen shows it ready, with its layout.
    [[nodiscard]] std::optional<HomeDriveImages::ReadyDrive> readyDrive() const;

    void refuseOperation(HomeOperationKind kind, const TargetVerification::Verdict& verdict);
    // Records and logs the refusal under `operation`'s name, drops the selection and what
    // waited for confirmation, shows `shown` and lists the drives afresh.
    void refuseTarget(std::string_view operation, const TargetVerification::Verdict& verdict, HomeDriveState shown);
    void beginAddImage();
    void imagePicked(const std::optional<std::filesystem::path>& file);
    void rawImagePicked(const std::optional<std::filesystem::path>& file);
    // Opens `pick`; its answer goes to `picked` on the main executor, if the model still
    // lives. No other pick opens until it has answered.
    void askForFile(const PickFile& pick, void (HomeViewModel::*picked)(const std::optional<std::filesystem::path>&));

    // What the road of the runs is told with each event.
    [[nodiscard]] HomeRuns::Context context() const;
    // Does what the road of the runs asks, in order; observers hear of what changed once all
    // of it is done, and the waiters last.
    void apply(HomeRuns::Effects effects);
    // The drive is read again, and `notice` said under its screen.
    void readDriveAgain(std::optional<RunNotice> notice);
    // The screen from before the latest run is no longer one to go back to.
    void forgetStateBeforeOperation() { apply(runs.forgetScreenBefore(context())); }

    [[nodiscard]] std::string downloadVersion(HomeOperationKind kind) const;

    // The main executor, the background starter, the runner and the delayed executor, shared
    // with the parts.
    const HomeModelWork work;
    std::shared_ptr<VentoyCatalogModel> catalog;
    HomeModelObservers observerList;
    HomeDrives drives;
    HomeRawImage rawImage;
    HomeDriveImages images;
    HomeRuns runs;

    // Stored properties, in declaration order.
    HomeDriveState stateValue;
    std::optional<HomeOperationKind> pendingOperationValue;
    AdvancedInstallOptions advancedOptionsValue;
    bool verifyCopiedImagesValue;
    bool isShowingBootGuideValue = false;
    const PickFile pickImageFile;
    const PickFile pickRawImageFile;
    bool isPickingFile = false;
    const IsAssetCached isAssetCached;
    std::optional<DiagnosticReport> lastDiagnosticsValue;
    ModelTaskHandle detectTask;
    std::optional<HomeOperationKind> uiTestAutoValue;
    // What the road says under the screen.
    std::optional<RunNotice> runNoticeValue;
};

}  // namespace marlowick
