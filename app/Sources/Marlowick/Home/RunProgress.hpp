#pragma once
// What the progress screen of a run says: one bar from 0 to 1, the step, the name of the
// file being written and the time left. The boot files fill the bar up to 0.62 for the
// kinds that need them; the helper's stages share the rest (from 0.05 for the other kinds),
// each stage's byte counts moving the bar within its share. A raw write and a copy share
// their bar by the bytes each stage moves (the write and the read-back alike, a flush a
// sliver); the other kinds' stages share it equally.
//
// The time left is the whole run's: the rest of the stage and the stages still to come, a
// read-back sized by the bytes it checks, at the stage's own rate once it has measured one
// and at the run's rate so far until then. While a stage of unknown size remains it says
// only what can be known, and never less than "almost done" would. Bytes that stop coming
// for a few seconds (a stalled source or drive sends no frames at all) drop it until they
// flow again; the stall itself is not taken for a rate. A plain value: the caller supplies
// the clock.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "Download/VentoyAssetAcquirer.hpp"
#include "HelperWire/HelperProgress.hpp"
#include "Home/HomeOperationKind.hpp"
#include "Home/HomeOperationProgress.hpp"
#include "Home/ThroughputEstimator.hpp"

namespace marlowick {

// What a run's stages move.
struct RunWork {
    bool readsBack = true;  // a copy is checked by reading it back
    // A raw write counts the image's own bytes, which its check reads back; not so for a .gz
    // image, whose size is known only once written: its write counts the file's.
    bool writeCountsImageBytes = true;
};

class RunProgress {
public:
    // Below this the progress screen says "almost done".
    static constexpr double almostDoneSeconds = 10;
    // Seconds without new bytes after which the time left is no longer said.
    static constexpr double stallSeconds = 3;

    using Work = RunWork;

    // `detail`: the line under the step, the name of the file the run writes.
    explicit RunProgress(std::optional<std::string> detail = std::nullopt, Work work = RunWork());

    // While the boot files are fetched, before their first phase.
    [[nodiscard]] static HomeOperationProgress gettingBootFiles();
    // A phase of the boot-file acquisition; `downloadVersion` names the release being
    // downloaded and is asked only for a download.
    [[nodiscard]] static HomeOperationProgress bootFilesPhase(const VentoyAcquisitionPhase& phase,
                                                              const std::function<std::string()>& downloadVersion);
    // When the command goes to the helper; `waitingForRead`: an image listing still holds it.
    [[nodiscard]] HomeOperationProgress commandSent(HomeOperationKind kind, bool waitingForRead) const;
    // While the command waits for a run that Cancel stopped to let go of the drive.
    [[nodiscard]] HomeOperationProgress waitingForDrive(HomeOperationKind kind) const;
    // A frame of the helper's, arrived at `now` seconds. Its byte counts are measured for the
    // time left whatever its stage; none when the stage is not one of the kind's.
    [[nodiscard]] std::optional<HomeOperationProgress> frame(const HelperProgress& progress, HomeOperationKind kind,
                                                             double now);

    // Whether, at `now`, the stage at work moves bytes and none have come for stallSeconds.
    [[nodiscard]] bool isStalled(double now) const;
    // The last stage the helper reported.
    [[nodiscard]] std::optional<HelperProgress::Stage> lastStage() const { return lastStageValue; }
    // The file the run writes, as named under the step.
    [[nodiscard]] const std::optional<std::string>& fileName() const { return detail; }

private:
    std::optional<std::string> detail;
    Work work;
    ThroughputEstimator throughput{0.25, 4, 0.5};
    std::optional<HelperProgress::Stage> measuredStage;  // the stage whose bytes `throughput` measures
    std::optional<HelperProgress::Stage> lastStageValue;
    std::optional<double> runRate;                        // bytes a second, the latest rate measured
    std::map<HelperProgress::Stage, std::int64_t> totals;  // each stage's bytes in all, as reported
    std::optional<std::int64_t> lastBytes;  // the stage's count so far
    std::optional<double> lastGrowth;       // when it last grew
};

}  // namespace marlowick
