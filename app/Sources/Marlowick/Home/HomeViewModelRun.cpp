// Operations: a confirmed operation becomes an order for the road its runs take (HomeRuns),
// with the command the settings make of it, and the model does what the road asks (a screen,
// a notice, a record, the drive read again, waiters told).

#include "Diagnostics/MarlowickLog.hpp"
#include "Home/HomeViewModel.hpp"
#include "Image/ImageCompression.hpp"

namespace marlowick {
namespace {

constexpr std::string_view noDriveMessage = "No drive connected.";
constexpr std::string_view downloadFailedMessage =
    "Couldn't download the Ventoy boot files. Check your internet connection and try again.";
constexpr std::string_view unverifiedAssetsMessage = "The Ventoy boot files couldn't be verified. Please try again.";

// The drive's sectors, on which "Automatic" finds the data volume's cluster size.
DataVolumePlan::Drive dataVolumeDrive(const HelperDiskRef& disk) { return {disk.sectorSize, disk.sectorCount}; }

}  // namespace

void HomeViewModel::run(HomeOperationKind kind, std::optional<std::filesystem::path> pickedFile,
                        std::optional<HelperVentoyLayout> layout) {
    if (!drives.disk()) {
        setState(HomeDriveState::Done{kind, HomeOperationOutcome::failed(std::string(noDriveMessage))});
        return;
    }
    const HelperDiskRef disk = *drives.disk();
    const std::optional<std::string> fileName =
        pickedFile ? std::optional<std::string>(pickedFile->filename().string()) : std::nullopt;
    HomeRuns::Order order{
        .kind = kind,
        .disk = disk,
        .detail = fileName,
        .moves = {.readsBack = kind != HomeOperationKind::addImage || verifyCopiedImagesValue,
                  .writeCountsImageBytes =
                      !fileName || ImageCompressionNames::detect(*fileName) != ImageCompression::gzip},
        .bootFilesVersion = kind == HomeOperationKind::update
                                ? std::nullopt
                                : std::optional<std::string>(advancedOptionsValue.selectedVentoyVersion),
        .downloadVersion = downloadVersion(kind),
        .command = {}};
    // Built from the settings as they are now, which stay while the operation runs.
    order.command = [kind, disk, pickedFile, layout, options = advancedOptionsValue, catalog = catalog,
                     verify = verifyCopiedImagesValue](
                        const std::optional<VentoyAssetSet>& bootFiles) -> std::optional<HelperCommand> {
        const std::optional<HelperAssetRefSet> assets =
            bootFiles ? std::optional(HelperAssetRefSet(*bootFiles, catalog->signedRegistry())) : std::nullopt;
        switch (kind) {
            case HomeOperationKind::prepare:
            case HomeOperationKind::reinstall:
                // Without a disk signature the engine makes its own.
                if (!assets) return std::nullopt;
                return HelperCommand{HelperCommand::Prepare{
                    disk, *assets, options.helperInstallOptions(*catalog->catalog(), dataVolumeDrive(disk)),
                    std::nullopt}};
            case HomeOperationKind::update:
                if (!assets) return std::nullopt;
                return HelperCommand{HelperCommand::Update{disk, *assets}};
            case HomeOperationKind::removeVentoy:
                return HelperCommand{
                    HelperCommand::RemoveVentoy{disk, options.helperRemoveOptions(dataVolumeDrive(disk))}};
            case HomeOperationKind::addImage:
                if (!pickedFile || !layout) return std::nullopt;
                // Its size is read off the main thread, as the command goes out.
                return HelperCommand{HelperCommand::AddImage{disk, *layout, pickedFile->filename().string(), 0,
                                                             pickedFile->string(), verify}};
            case HomeOperationKind::writeRawImage:
                if (!pickedFile) return std::nullopt;
                return HelperCommand{HelperCommand::WriteRawImage{disk, pickedFile->string(), true}};
        }
        return std::nullopt;
    };
    apply(runs.start(std::move(order), context()));
}

HomeRuns::Context HomeViewModel::context() const {
    return HomeRuns::Context{stateValue, runNoticeValue, drives.disk(), images.helperListingsInFlight(),
                             drives.deviceName()};
}

void HomeViewModel::apply(HomeRuns::Effects effects) {
    // Every effect the road can ask for is handled here: one left out doesn't compile.
    struct Doing {
        HomeViewModel& model;
        std::vector<HomeRuns::Tell>& waitersToTell;
        void operator()(HomeRuns::Show& step) const { model.showScreen(std::move(step.screen)); }
        void operator()(HomeRuns::Say& step) const { model.setRunNotice(std::move(step.notice)); }
        void operator()(HomeRuns::Record& step) const { model.recordDiagnostics(step.kind, step.outcome); }
        void operator()(HomeRuns::RecordBootFilesFailure& step) const {
            const std::string reason = render(step.failure.reason);
            MarlowickLog::assetFailure(reason, step.failure.detail);
            model.setLastDiagnostics(DiagnosticReport{
                diagnosticEnvironment(), std::string(diagnosticName(step.kind)), "failed", model.driveSummary(),
                {"asset acquisition failed: " + reason + " \u2014 " + step.failure.detail}});
            const bool download = std::holds_alternative<VentoyAcquisitionReason::Download>(step.failure.reason.value);
            const std::string_view message = download ? downloadFailedMessage : unverifiedAssetsMessage;
            model.setState(HomeDriveState::Done{step.kind, HomeOperationOutcome::failed(std::string(message))});
        }
        void operator()(HomeRuns::ReadDriveAgain& step) const { model.readDriveAgain(std::move(step.notice)); }
        void operator()(HomeRuns::Announce& step) const {
            for (const Property property : step.changed) model.observerList.notify(property);
        }
        void operator()(HomeRuns::Tell& step) const { waitersToTell.push_back(std::move(step)); }
    };
    std::vector<HomeRuns::Tell> tells;
    {
        // Observers hear of what changed once every effect is done: none reads the model
        // half-updated.
        const auto held = observerList.hold();
        for (HomeRuns::Effect& effect : effects) std::visit(Doing{*this, tells}, effect);
    }
    // The road lists its waiters last: they are told once the observers have heard.
    for (const HomeRuns::Tell& tell : tells) {
        for (const HomeRuns::Waiter& waiter : tell.waiters) waiter(tell.how);
    }
}

void HomeViewModel::readDriveAgain(std::optional<RunNotice> notice) {
    if (detectTask) detectTask->cancel();
    auto task = std::make_shared<ModelTask>();
    observerList.assign(detectTask, task, Property::detectTask);
    std::weak_ptr<HomeViewModel> weakSelf = shared_from_this();
    performDetect(task, [weakSelf, notice = std::move(notice)] {
        if (const auto self = weakSelf.lock(); self && notice) self->setRunNotice(notice);
    });
}

std::string HomeViewModel::downloadVersion(HomeOperationKind kind) const {
    const bool chosen = kind == HomeOperationKind::prepare || kind == HomeOperationKind::reinstall ||
                        kind == HomeOperationKind::removeVentoy;
    return catalog->catalog()
        ->manifest(chosen ? std::optional<std::string>(advancedOptionsValue.selectedVentoyVersion) : std::nullopt)
        .version();
}

}  // namespace marlowick
