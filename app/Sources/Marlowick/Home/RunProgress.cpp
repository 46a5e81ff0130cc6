#include "Home/RunProgress.hpp"

#include <algorithm>
#include <span>
#include <type_traits>

namespace marlowick {
namespace {

using Stage = HelperProgress::Stage;

constexpr std::string_view preparingBootFilesLabel = "Preparing the Ventoy boot files…";
constexpr std::string_view writingLabel = "Writing to the drive…";
constexpr std::string_view waitingForReadLabel = "Waiting for the drive to finish an earlier read…";

constexpr Stage installStages[] = {Stage::layout,          Stage::writeCore,        Stage::verifyCore,
                                   Stage::formatPart1,     Stage::writeVentoyDisk,  Stage::verifyVentoyDisk,
                                   Stage::writeMbr,        Stage::flush,            Stage::verifyMbr};
constexpr Stage updateStages[] = {Stage::layout,          Stage::writeCore, Stage::verifyCore, Stage::writeVentoyDisk,
                                  Stage::verifyVentoyDisk, Stage::writeMbr,  Stage::flush,      Stage::verifyMbr};
constexpr Stage removeStages[] = {Stage::layout, Stage::writeMbr,     Stage::verifyMbr, Stage::scrubReserved,
                                  Stage::format, Stage::verifyFormat, Stage::flush};
constexpr Stage addImageStages[] = {Stage::copyImage, Stage::verifyImage};
constexpr Stage rawWriteStages[] = {Stage::writeRawImage, Stage::flush, Stage::verifyRawImage};

std::span<const Stage> stagesOf(HomeOperationKind kind) {
    switch (kind) {
        case HomeOperationKind::prepare:
        case HomeOperationKind::reinstall: return installStages;
        case HomeOperationKind::update: return updateStages;
        case HomeOperationKind::removeVentoy: return removeStages;
        case HomeOperationKind::addImage: return addImageStages;
        case HomeOperationKind::writeRawImage: return rawWriteStages;
    }
    return {};
}

std::string_view label(Stage stage) {
    switch (stage) {
        case Stage::layout: return "Preparing layout…";
        case Stage::writeCore: return "Writing boot image…";
        case Stage::verifyCore: return "Verifying boot image…";
        case Stage::formatPart1: return "Formatting data partition…";
        case Stage::writeVentoyDisk: return "Writing Ventoy image…";
        case Stage::verifyVentoyDisk: return "Verifying Ventoy image…";
        case Stage::writeMbr: return "Writing partition table…";
        case Stage::verifyMbr: return "Verifying partition table…";
        case Stage::flush: return "Saving to the drive…";
        case Stage::scrubReserved: return "Erasing Ventoy boot code…";
        case Stage::format: return "Formatting…";
        case Stage::verifyFormat: return "Verifying format…";
        case Stage::copyImage: return "Copying image…";
        case Stage::verifyImage: return "Verifying image…";
        case Stage::writeRawImage: return "Writing image to the drive…";
        case Stage::verifyRawImage: return "Verifying the written image…";
    }
    return "";
}

// Where the helper's share of the bar starts: after the boot files for the kinds that need
// them, near the start for the others.
double engineBase(HomeOperationKind kind) { return needsVentoyAssets(kind) ? 0.62 : 0.05; }

}  // namespace

RunProgress::RunProgress(std::optional<std::string> fileName) : detail(std::move(fileName)) {}

HomeOperationProgress RunProgress::gettingBootFiles() {
    return HomeOperationProgress(0.02, std::string(preparingBootFilesLabel));
}

HomeOperationProgress RunProgress::bootFilesPhase(const VentoyAcquisitionPhase& phase,
                                                  const std::function<std::string()>& downloadVersion) {
    return std::visit(
        [&downloadVersion](const auto& current) {
            using Phase = std::decay_t<decltype(current)>;
            if constexpr (std::is_same_v<Phase, VentoyAcquisitionPhase::CheckingCache>) {
                return HomeOperationProgress(0.03, "Looking for saved Ventoy boot files…");
            } else if constexpr (std::is_same_v<Phase, VentoyAcquisitionPhase::Downloading>) {
                return HomeOperationProgress(0.05 + 0.45 * current.fraction,
                                             "Downloading Ventoy " + downloadVersion() + "…");
            } else if constexpr (std::is_same_v<Phase, VentoyAcquisitionPhase::AlreadyCached>) {
                return HomeOperationProgress(0.55, "Using saved Ventoy boot files…");
            } else if constexpr (std::is_same_v<Phase, VentoyAcquisitionPhase::Extracting>) {
                return HomeOperationProgress(0.55, "Verifying and unpacking the boot files…");
            } else if constexpr (std::is_same_v<Phase, VentoyAcquisitionPhase::Caching>) {
                return HomeOperationProgress(0.60, "Saving the Ventoy boot files…");
            } else {
                return HomeOperationProgress(0.62, "Ventoy boot files ready");
            }
        },
        phase.value);
}

HomeOperationProgress RunProgress::commandSent(HomeOperationKind kind, bool waitingForRead) const {
    return HomeOperationProgress(engineBase(kind), std::string(waitingForRead ? waitingForReadLabel : writingLabel),
                                 detail, std::nullopt);
}

std::optional<HomeOperationProgress> RunProgress::frame(const HelperProgress& progress, HomeOperationKind kind,
                                                        double now) {
    if (measuredStage != progress.stage) {
        measuredStage = progress.stage;
        throughput.reset();
    }
    std::optional<double> remaining;
    // A negative count says nothing about speed: it is not measured.
    if (progress.currentBytes && *progress.currentBytes >= 0) {
        throughput.record(*progress.currentBytes, now);
        remaining = throughput.secondsRemaining(*progress.currentBytes, progress.totalBytes);
    }

    const std::span<const Stage> stages = stagesOf(kind);
    const auto position = std::find(stages.begin(), stages.end(), progress.stage);
    if (position == stages.end()) return std::nullopt;
    double within = 1.0;
    if (progress.currentBytes && progress.totalBytes && *progress.totalBytes != 0) {
        within = std::clamp(static_cast<double>(*progress.currentBytes) / static_cast<double>(*progress.totalBytes),
                            0.0, 1.0);
    }
    const double overall = (static_cast<double>(position - stages.begin()) + within) /
                           static_cast<double>(stages.size());
    const double base = engineBase(kind);
    return HomeOperationProgress(std::clamp(base + (1.0 - base) * overall, 0.0, 1.0),
                                 std::string(label(progress.stage)), detail, remaining);
}

}  // namespace marlowick
