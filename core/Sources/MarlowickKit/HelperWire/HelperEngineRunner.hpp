#pragma once
// The one interface every drive operation runs through: a command in, one result out,
// progress reported and cancellation polled on the caller's thread along the way. The
// engine itself, the runner that re-identifies the target first, and the runner that
// ships the command to the privileged helper all have this shape.
//
// Most runners' work ends with their answer. The privileged runner's may not: a helper it
// gave up on after a cancel may still hold the drive, so a caller that must know when the
// drive is free again asks through runReportingEnd.

#include <functional>

#include "HelperWire/HelperCommand.hpp"
#include "HelperWire/HelperProgress.hpp"
#include "HelperWire/HelperResult.hpp"
#include "HelperWire/HelperRunOutcome.hpp"

namespace marlowick {

using HelperProgressHandler = std::function<void(const HelperProgress&)>;
using HelperCancelCheck = std::function<bool()>;
// Told once, on any thread, that a helper the runner had given up on has ended.
using HelperEndedHandler = std::function<void()>;

class HelperEngineRunner {
public:
    virtual ~HelperEngineRunner() = default;

    [[nodiscard]] virtual HelperResult run(const HelperCommand& command, const HelperProgressHandler& onProgress,
                                           const HelperCancelCheck& isCancelled) = 0;

    // No progress wanted, never cancelled.
    [[nodiscard]] HelperResult run(const HelperCommand& command) {
        return run(command, [](const HelperProgress&) {}, [] { return false; });
    }

    // As run(), for a caller that must know when the drive is free again. When the runner
    // gave up waiting for a helper it had asked to stop (HelperRunOutcome::NotAnswered), that
    // helper may still hold the drive: `onEnded` is called once, on any thread, when it has
    // ended (possibly before this returns). After an answer it is never called. A runner
    // whose work ends with its answer runs as run() does; a runner that wraps another hands
    // `onEnded` on with the command.
    [[nodiscard]] virtual HelperRunOutcome runReportingEnd(const HelperCommand& command,
                                                           const HelperProgressHandler& onProgress,
                                                           const HelperCancelCheck& isCancelled,
                                                           const HelperEndedHandler& onEnded) {
        (void)onEnded;
        return run(command, onProgress, isCancelled);
    }
};

}  // namespace marlowick
