#include "Home/RunProgress.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <span>
#include <type_traits>

namespace marlowick {
namespace {

using Stage = HelperProgress::Stage;

constexpr std::string_view preparingBootFilesLabel = "Preparing the Ventoy boot files…";
constexpr std::string_view writingLabel = "Writing to the drive…";
constexpr std::string_view waitingForReadLabel = "Waiting for the drive to finish an earlier read…";
constexpr std::string_view waitingForDriveLabel = "Waiting for the stopped operation to let go of the drive…";

// How a stage's work is sized. A brief step takes next to no time and a sliver of the bar;
// a stage of its own size knows its bytes once it reports them; a check reads back the
// bytes of the step it checks, so its size is known as soon as that step's is.
enum class Size { brief, own, sameAs };

struct StageShare {
    Stage stage;
    Size size;
    Stage checks = Stage::layout;  // with Size::sameAs: the step whose bytes it reads back
};

constexpr StageShare installStages[] = {{Stage::layout, Size::brief},
                                        {Stage::writeCore, Size::own},
                                        {Stage::verifyCore, Size::sameAs, Stage::writeCore},
                                        {Stage::formatPart1, Size::own},
                                        {Stage::writeVentoyDisk, Size::own},
                                        {Stage::verifyVentoyDisk, Size::sameAs, Stage::writeVentoyDisk},
                                        {Stage::writeMbr, Size::brief},
                                        {Stage::flush, Size::brief},
                                        {Stage::verifyMbr, Size::brief}};
constexpr StageShare updateStages[] = {{Stage::layout, Size::brief},
                                       {Stage::writeCore, Size::own},
                                       {Stage::verifyCore, Size::sameAs, Stage::writeCore},
                                       {Stage::writeVentoyDisk, Size::own},
                                       {Stage::verifyVentoyDisk, Size::sameAs, Stage::writeVentoyDisk},
                                       {Stage::writeMbr, Size::brief},
                                       {Stage::flush, Size::brief},
                                       {Stage::verifyMbr, Size::brief}};
constexpr StageShare removeStages[] = {{Stage::layout, Size::brief},   {Stage::writeMbr, Size::brief},
                                       {Stage::verifyMbr, Size::brief}, {Stage::scrubReserved, Size::own},
                                       {Stage::format, Size::own},      {Stage::verifyFormat, Size::own},
                                       {Stage::flush, Size::brief}};
constexpr StageShare addImageStages[] = {{Stage::copyImage, Size::own},
                                         {Stage::verifyImage, Size::sameAs, Stage::copyImage}};
constexpr StageShare rawWriteStages[] = {{Stage::writeRawImage, Size::own},
                                         {Stage::flush, Size::brief},
                                         {Stage::verifyRawImage, Size::sameAs, Stage::writeRawImage}};

std::span<const StageShare> stagesOf(HomeOperationKind kind, bool readsBack) {
    switch (kind) {
        case HomeOperationKind::prepare:
        case HomeOperationKind::reinstall: return installStages;
        case HomeOperationKind::update: return updateStages;
        case HomeOperationKind::removeVentoy: return removeStages;
        case HomeOperationKind::addImage: return std::span(addImageStages).first(readsBack ? 2 : 1);
        case HomeOperationKind::writeRawImage: return rawWriteStages;
    }
    return {};
}

// A stage's part of the bar. A raw write and a copy move the image's bytes twice, writing
// then reading back, and flush once in between: their bar is shared by those bytes, so that
// it passes half way about when the writing ends. The other kinds' steps move amounts that
// are not known ahead: each has an equal part.
double shareOf(HomeOperationKind kind, const StageShare& stage) {
    const bool byBytes = kind == HomeOperationKind::writeRawImage || kind == HomeOperationKind::addImage;
    if (byBytes && stage.size == Size::brief) return 0.02;
    return 1.0;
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

// The bytes a stage moves, once known: its own reported total, or for a check not yet
// begun, that of the step it reads back when that step counted the same bytes.
std::optional<std::int64_t> sizeOf(const StageShare& stage, const std::map<Stage, std::int64_t>& totals,
                                   bool checksCountedBytes) {
    auto known = totals.find(stage.stage);
    if (known == totals.end() && stage.size == Size::sameAs && checksCountedBytes) known = totals.find(stage.checks);
    if (known == totals.end()) return std::nullopt;
    return known->second;
}

// The seconds the run has left at `current` bytes into the stage at `position`: the rest of
// that stage and every stage after it, at `rate` bytes a second.
std::optional<double> timeLeft(std::span<const StageShare> stages, std::span<const StageShare>::iterator position,
                               std::int64_t current, double rate, const std::map<Stage, std::int64_t>& totals,
                               bool checksCountedBytes) {
    double seconds = 0;
    bool unknownRemains = false;
    if (position->size != Size::brief) {
        if (const std::optional<std::int64_t> total = sizeOf(*position, totals, checksCountedBytes)) {
            seconds += static_cast<double>(std::max<std::int64_t>(*total - current, 0)) / rate;
        } else {
            unknownRemains = true;
        }
    }
    for (auto later = std::next(position); later != stages.end(); ++later) {
        if (later->size == Size::brief) continue;
        if (const std::optional<std::int64_t> total = sizeOf(*later, totals, checksCountedBytes)) {
            seconds += static_cast<double>(*total) / rate;
        } else {
            unknownRemains = true;
        }
    }
    // What can be known is all that is said; while a stage of unknown size remains, that is
    // never "almost done".
    if (!(seconds > 0) || (unknownRemains && seconds < RunProgress::almostDoneSeconds)) return std::nullopt;
    return seconds;
}

// Where the helper's share of the bar starts: after the boot files for the kinds that need
// them, near the start for the others.
double engineBase(HomeOperationKind kind) { return needsVentoyAssets(kind) ? 0.62 : 0.05; }

}  // namespace

RunProgress::RunProgress(std::optional<std::string> fileName, Work kindOfWork)
    : detail(std::move(fileName)), work(kindOfWork) {}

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

HomeOperationProgress RunProgress::waitingForDrive(HomeOperationKind kind) const {
    return HomeOperationProgress(engineBase(kind), std::string(waitingForDriveLabel), detail, std::nullopt);
}

std::optional<HomeOperationProgress> RunProgress::frame(const HelperProgress& progress, HomeOperationKind kind,
                                                        double now) {
    lastStageValue = progress.stage;
    if (measuredStage != progress.stage) {
        measuredStage = progress.stage;
        throughput.reset();
        lastBytes.reset();
    }
    const std::span<const StageShare> stages = stagesOf(kind, work.readsBack);
    const auto position = std::find_if(stages.begin(), stages.end(),
                                       [&progress](const StageShare& share) { return share.stage == progress.stage; });
    std::optional<double> remaining;
    // A negative count says nothing about speed: it is not measured.
    const bool counted = progress.currentBytes && *progress.currentBytes >= 0;
    if (counted) {
        const std::int64_t bytes = *progress.currentBytes;
        if (progress.totalBytes && *progress.totalBytes >= 1) {
            const auto checked = position != stages.end() && position->size == Size::sameAs
                                     ? totals.find(position->checks)
                                     : totals.end();
            // A check that reads back more or fewer bytes than its step counted (a .gz
            // image's write counts the file's bytes, its check the image's): the step's rate
            // says nothing of the check's.
            if (checked != totals.end() && checked->second != *progress.totalBytes &&
                !totals.contains(progress.stage)) {
                runRate.reset();
            }
            totals[progress.stage] = *progress.totalBytes;
        }
        if (lastBytes && isStalled(now)) {
            // The bytes come again after a stall: how long it lasted says nothing of the
            // rate they flow at, which is measured afresh from here.
            throughput.restartWindow(bytes, now);
        } else {
            throughput.record(bytes, now);
        }
        if (!lastBytes || bytes > *lastBytes) lastGrowth = now;
        lastBytes = bytes;
    }

    if (position == stages.end()) return std::nullopt;
    // The stage's own rate once it has one; until then the rate of the run so far.
    std::optional<double> rate = runRate;
    if (throughput.samples >= throughput.minimumSamples && throughput.smoothedBytesPerSecond &&
        *throughput.smoothedBytesPerSecond > 0) {
        rate = throughput.smoothedBytesPerSecond;
    }
    if (rate) runRate = rate;
    if (counted && rate && !isStalled(now)) {
        remaining = timeLeft(stages, position, *progress.currentBytes, *rate, totals, work.writeCountsImageBytes);
    }

    double within = 1.0;
    if (progress.currentBytes && progress.totalBytes && *progress.totalBytes != 0) {
        within = std::clamp(static_cast<double>(*progress.currentBytes) / static_cast<double>(*progress.totalBytes),
                            0.0, 1.0);
    }
    double before = 0;
    double all = 0;
    for (auto stage = stages.begin(); stage != stages.end(); ++stage) {
        if (stage < position) before += shareOf(kind, *stage);
        all += shareOf(kind, *stage);
    }
    const double overall = (before + shareOf(kind, *position) * within) / all;
    const double base = engineBase(kind);
    return HomeOperationProgress(std::clamp(base + (1.0 - base) * overall, 0.0, 1.0),
                                 std::string(label(progress.stage)), detail, remaining);
}

bool RunProgress::isStalled(double now) const {
    return lastBytes && lastGrowth && now - *lastGrowth >= stallSeconds;
}

}  // namespace marlowick
