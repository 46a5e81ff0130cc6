#pragma once
// What the progress screen of a run says: one bar from 0 to 1, the step, the name of the
// file being written and the time left. The boot files fill the bar up to 0.62 for the
// kinds that need them; the helper's stages share the rest (from 0.05 for the other kinds)
// equally, each stage's byte counts moving the bar within its share and feeding the time
// left, which is measured afresh for each stage. A plain value: the caller supplies the
// clock.

#include <functional>
#include <optional>
#include <string>

#include "Download/VentoyAssetAcquirer.hpp"
#include "HelperWire/HelperProgress.hpp"
#include "Home/HomeOperationKind.hpp"
#include "Home/HomeOperationProgress.hpp"
#include "Home/ThroughputEstimator.hpp"

namespace marlowick {

class RunProgress {
public:
    // `detail`: the line under the step, the name of the file the run writes.
    explicit RunProgress(std::optional<std::string> detail = std::nullopt);

    // While the boot files are fetched, before their first phase.
    [[nodiscard]] static HomeOperationProgress gettingBootFiles();
    // A phase of the boot-file acquisition; `downloadVersion` names the release being
    // downloaded and is asked only for a download.
    [[nodiscard]] static HomeOperationProgress bootFilesPhase(const VentoyAcquisitionPhase& phase,
                                                              const std::function<std::string()>& downloadVersion);
    // When the command goes to the helper; `waitingForRead`: an image listing still holds it.
    [[nodiscard]] HomeOperationProgress commandSent(HomeOperationKind kind, bool waitingForRead) const;
    // A frame of the helper's, arrived at `now` seconds. Its byte counts are measured for the
    // time left whatever its stage; none when the stage is not one of the kind's.
    [[nodiscard]] std::optional<HomeOperationProgress> frame(const HelperProgress& progress, HomeOperationKind kind,
                                                             double now);

private:
    std::optional<std::string> detail;
    ThroughputEstimator throughput{0.25, 4, 0.5};
    std::optional<HelperProgress::Stage> measuredStage;  // the stage whose bytes `throughput` measures
};

}  // namespace marlowick
