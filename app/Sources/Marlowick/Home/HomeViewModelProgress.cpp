// Each report of the running operation, on the main thread, becomes the progress screen that
// the run's RunProgress makes of it, unless the run is being stopped.

#include "Home/HomeViewModel.hpp"

namespace marlowick {
namespace {

bool isRunning(const HomeDriveState& state, HomeOperationKind kind) {
    const auto* running = std::get_if<HomeDriveState::OperationRunning>(&state.value);
    return running != nullptr && running->kind == kind;
}

}  // namespace

std::string HomeViewModel::downloadVersion(HomeOperationKind kind) const {
    const bool chosen = kind == HomeOperationKind::prepare || kind == HomeOperationKind::reinstall ||
                        kind == HomeOperationKind::removeVentoy;
    return catalog->catalog()
        ->manifest(chosen ? std::optional<std::string>(advancedOptionsValue.selectedVentoyVersion) : std::nullopt)
        .version();
}

void HomeViewModel::applyAcquisitionPhase(const VentoyAcquisitionPhase& phase, HomeOperationKind kind) {
    // While a stop is awaited, the screen keeps saying so.
    if (!isRunning(stateValue, kind) || stoppingValue) return;
    setState(HomeDriveState::OperationRunning{
        kind, RunProgress::bootFilesPhase(phase, [this, kind] { return downloadVersion(kind); })});
}

void HomeViewModel::applyEngineProgress(const HelperProgress& progress, HomeOperationKind kind) {
    if (!isRunning(stateValue, kind) || stoppingValue) return;
    if (touchesDrive(progress.stage)) setRunMoment(RunMoment::writing);
    if (std::optional<HomeOperationProgress> shown = runProgress.frame(progress, kind, clock())) {
        setState(HomeDriveState::OperationRunning{kind, std::move(*shown)});
    }
}

}  // namespace marlowick
