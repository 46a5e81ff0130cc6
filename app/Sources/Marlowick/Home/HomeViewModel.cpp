/*
 * Builds the home model and holds its stored-property setters and derived queries. create checks
 * the two required executors before anything is built, and the constructor wires the parts
 * (drives, raw image, images, runs) to one shared work bundle and one observer list, putting
 * defaults in place of optional arguments left empty. Every setter goes through the observer
 * list's assign, either directly or through a part. Setting the screen first asks the runs which
 * notice stays, then applies the notice and the screen as one batch of effects. The derived
 * queries combine the screen, the selection and isOffered to gate browsing and refreshing.
 */
#include "Home/HomeViewModel.hpp"

#include <chrono>
#include <stdexcept>
#include <utility>

namespace marlowick {
namespace {

// Seconds on the steady clock; only differences between readings mean anything, which is all the
// runs need to work out the time remaining.
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Ignores its release, its phase callback and its cancel query, and at once returns a failure with
// reason Download and the unwiredAcquisitionDetail text.
HomeViewModel::AcquireAssets unwiredAcquisition() {
    return [](const std::optional<std::string>&, const VentoyAssetAcquirer::PhaseCallback&,
              const std::function<bool()>&) {
        return VentoyAcquisitionResult{VentoyAcquisitionResult::Failure{
            VentoyAcquisitionReason{VentoyAcquisitionReason::Download{}},
            std::string(HomeViewModel::unwiredAcquisitionDetail)}};
    };
}

// Answers synchronously with no file, inside the pick call itself, the same as a user who cancels.
HomeViewModel::PickFile noFile() {
    return [](const HomeViewModel::PickFileAnswer& answer) { answer(std::nullopt); };
}

}  // namespace

// The constructor is private, so make_shared cannot reach it; the object is wrapped in a
// shared_ptr straight away, which gives shared_from_this an owner.
std::shared_ptr<HomeViewModel> HomeViewModel::create(MainExecutor mainExecutor, Arguments arguments) {
    if (!arguments.startBackground || !arguments.postLater) {
        throw std::invalid_argument("the home model needs a background starter and a delayed main executor");
    }
    return std::shared_ptr<HomeViewModel>(new HomeViewModel(std::move(mainExecutor), std::move(arguments)));
}

// Members are built in declaration order, so the drives' hooks reach images and detect only once
// the whole model exists. The work bundle's keep-alive lambda calls shared_from_this, which only
// works after create has wrapped the model in a shared_ptr. The catalog is dereferenced for the
// initial options, so one must be passed. Image listing prefers an explicit listDriveImages, then
// one made from fileAccess, else an empty one.
HomeViewModel::HomeViewModel(MainExecutor mainExecutor, Arguments arguments)
    : work{std::move(mainExecutor), std::move(arguments.startBackground), std::move(arguments.runner),
           [this] { return std::shared_ptr<const void>(shared_from_this()); }, std::move(arguments.postLater)},
      catalog(std::move(arguments.catalog)),
      drives(observerList, work,
             HomeDrives::Hooks{.detect = [this] { detect(); },
                               .showNoDrive = [this] { setState(HomeDriveState::NoDrive{}); },
                               .pickedDiskChanged = [this](const std::optional<HelperDiskRef>& picked) {
                                   images.pickedDiskChanged(picked);
                               }},
             HomeDrives::Arguments{.disk = std::move(arguments.disk),
                                   .driveVisibility = arguments.driveVisibility,
                                   .includeFixedStorage = arguments.includeFixedStorage,
                                   .listDisks = std::move(arguments.listDisks),
                                   .ejectDisk = std::move(arguments.ejectDisk)}),
      rawImage(observerList, work),
      images(observerList, work,
             HomeDriveImages::Hooks{.readyDrive = [this] { return readyDrive(); }},
             arguments.listDriveImages ? std::move(arguments.listDriveImages)
             : arguments.fileAccess    ? driveImageListing(arguments.fileAccess)
                                       : ListDriveImages(),
             arguments.fileAccess),
      runs(work, arguments.clock ? std::move(arguments.clock) : std::function<double()>(steadySeconds),
           arguments.acquireAssets ? std::move(arguments.acquireAssets) : unwiredAcquisition(),
           [this](const HomeRuns::Event& event) { apply(event(context())); }),
      stateValue(std::move(arguments.initialState)),
      advancedOptionsValue(*catalog->catalog()),
      verifyCopiedImagesValue(arguments.verifyCopiedImages),
      pickImageFile(arguments.pickImageFile ? std::move(arguments.pickImageFile) : noFile()),
      pickRawImageFile(arguments.pickRawImageFile ? std::move(arguments.pickRawImageFile) : noFile()),
      isAssetCached(std::move(arguments.isAssetCached)) {}

// --- Stored properties.

void HomeViewModel::setState(HomeDriveState value) {
    // An unchanged screen returns at once, so neither the notice nor the eject notice is touched.
    if (value == stateValue) return;
    // The context carries the new screen, so screenChanged judges which notice stays under the
    // screen being shown rather than the old one.
    HomeRuns::Context next = context();
    next.screen = value;
    // The notice that stays goes with the screen: observers hear of both at once.
    HomeRuns::Effects effects = runs.screenChanged(next);
    // Show goes after any Say from screenChanged; apply tells observers only once both are done.
    effects.emplace_back(HomeRuns::Show{std::move(value)});
    apply(std::move(effects));
}

// The runs' Show effects land here directly; the eject notice is cleared only when the screen
// really changes.
void HomeViewModel::showScreen(HomeDriveState value) {
    // What Eject said goes with the screen it came with.
    if (value != stateValue) drives.clearEjectNotice();
    observerList.assign(stateValue, std::move(value), Property::state);
}

// Stored under the cancelNotice property, which is the name of the view-facing accessor built on
// runNotice().
void HomeViewModel::setRunNotice(std::optional<RunNotice> value) {
    observerList.assign(runNoticeValue, std::move(value), Property::cancelNotice);
}

void HomeViewModel::setLastDiagnostics(DiagnosticReport value) {
    observerList.assign(lastDiagnosticsValue, std::optional<DiagnosticReport>(std::move(value)),
                        Property::lastDiagnostics);
}

void HomeViewModel::setIsPickingDisk(bool value) { drives.setIsPickingDisk(value); }

void HomeViewModel::setIsShowingBootGuide(bool value) {
    observerList.assign(isShowingBootGuideValue, value, Property::isShowingBootGuide);
}

void HomeViewModel::setAdvancedOptions(AdvancedInstallOptions value) {
    observerList.assign(advancedOptionsValue, std::move(value), Property::advancedOptions);
}

void HomeViewModel::setPendingOperation(std::optional<HomeOperationKind> value) {
    observerList.assign(pendingOperationValue, value, Property::pendingOperation);
}

void HomeViewModel::setPendingRawImage(std::optional<PendingRawImage> value) {
    rawImage.setPending(std::move(value));
}

void HomeViewModel::setRawWriteBlocked(std::optional<RawWriteRouting::Blocked> value) {
    rawImage.setBlocked(std::move(value));
}

void HomeViewModel::setBrowser(std::shared_ptr<DriveBrowserModel> value) {
    images.setBrowser(std::move(value));
}

void HomeViewModel::setUiTestAutoOperation(std::optional<HomeOperationKind> value) {
    observerList.assign(uiTestAutoValue, value, Property::uiTestAutoOperation);
}

// --- Derived values.

std::optional<RunNotice> HomeViewModel::runNotice() const {
    // The stored notice is hidden, not cleared, during progress, so it shows again once the screen
    // leaves OperationRunning.
    if (stateValue.is<HomeDriveState::OperationRunning>()) return std::nullopt;
    return runNoticeValue;
}

// For example, while a stop holds the drive, Eject and Add image are both refused; with no stop
// but an operation pending, Add image is offered and Eject is not. Starting an operation and the
// boot guide are always offered.
bool HomeViewModel::isOffered(DriveAction action) const {
    switch (action) {
        case DriveAction::startOperation:
        case DriveAction::bootGuide: return true;
        case DriveAction::readDrive:
        case DriveAction::addImage:
        case DriveAction::selectDrive: return !isDriveHeldByStop();
        case DriveAction::openDrivePicker:
        case DriveAction::eject:
        case DriveAction::changeSetting: return !isDriveHeldByStop() && !isBusy();
    }
    // Reached only for a value outside the listed enumerators.
    return false;
}

// Requires file access, a selected drive, nothing pending, a ready screen, and no stop holding the
// drive (through addImage).
bool HomeViewModel::canBrowseDrive() const {
    return images.hasFileAccess() && drives.disk().has_value() && !pendingOperationValue.has_value() &&
           stateValue.is<HomeDriveState::VentoyReady>() && isOffered(DriveAction::addImage);
}

bool HomeViewModel::canRefreshDriveImages() const {
    return readyDrive().has_value() && isOffered(DriveAction::addImage);
}

// Needs both a ready screen and a selected disk; the layout comes from the screen.
std::optional<HomeDriveImages::ReadyDrive> HomeViewModel::readyDrive() const {
    const auto* ready = std::get_if<HomeDriveState::VentoyReady>(&stateValue.value);
    if (ready == nullptr || !drives.disk()) return std::nullopt;
    return HomeDriveImages::ReadyDrive{*drives.disk(), ready->layout};
}

std::optional<std::int64_t> HomeViewModel::pendingOperationDownloadBytes() const {
    // A missing isAssetCached counts every release as not cached.
    const auto cached = [this](const std::optional<std::string>& version) {
        return isAssetCached && isAssetCached(version);
    };
    return marlowick::pendingOperationDownloadBytes(pendingOperationValue, advancedOptionsValue, cached,
                                                    *catalog->catalog());
}

// --- Images and the drive browser.

void HomeViewModel::refreshDriveImages() {
    // Ignored when no ready drive is selected or a stop holds the drive.
    if (canRefreshDriveImages()) images.refresh();
}

void HomeViewModel::openDriveBrowser() {
    // The browser opens titled with the drive's display name, and only when canBrowseDrive allows
    // it.
    if (canBrowseDrive()) images.openBrowser(deviceName());
}

void HomeViewModel::closeDriveBrowser() { images.closeBrowser(); }

}  // namespace marlowick
