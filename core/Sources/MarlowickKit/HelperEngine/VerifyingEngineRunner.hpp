#pragma once
// Wraps the engine inside the helper: logs each command, re-identifies its target disk
// with a fresh look-up, and only then lets the inner runner at the drive. A refusal never
// reaches the inner runner, so it comes before the drive is unmounted. (Whether a raw
// write's image lives on that very disk is the engine's to judge: it opens the image.)
// Synchronous, on the caller's thread; caches nothing between commands, so a drive swapped
// between two commands is caught.

#include <memory>

#include "Block/HelperDeviceProbe.hpp"
#include "HelperWire/HelperEngineRunner.hpp"

namespace marlowick {

class VerifyingEngineRunner final : public HelperEngineRunner {
public:
    // A null inner runner or probe throws std::invalid_argument.
    VerifyingEngineRunner(std::shared_ptr<HelperEngineRunner> inner, std::shared_ptr<HelperDeviceProbe> probe);

    using HelperEngineRunner::run;
    [[nodiscard]] HelperResult run(const HelperCommand& command, const HelperProgressHandler& onProgress,
                                   const HelperCancelCheck& isCancelled) override;
    // Hands onEnded to the inner runner with the command; a refused target never calls it.
    [[nodiscard]] HelperRunOutcome runReportingEnd(const HelperCommand& command, const HelperProgressHandler& onProgress,
                                               const HelperCancelCheck& isCancelled,
                                               const HelperEndedHandler& onEnded) override;

private:
    std::shared_ptr<HelperEngineRunner> inner;
    std::shared_ptr<HelperDeviceProbe> probe;
};

}  // namespace marlowick
