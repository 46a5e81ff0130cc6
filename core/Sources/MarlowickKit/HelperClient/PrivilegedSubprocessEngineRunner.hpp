#pragma once
// The application's bridge to the privileged helper program: each run starts the helper
// once, writes the command as one line to its standard input, hands its progress frames to
// onProgress, returns its one result frame, and forwards a cancel request as the cancel
// line while the command runs.
//
// Elevation: adminPrompt starts `pkexec <helper>`, so polkit asks for an administrator's
// password (and, with auth_admin_keep, remembers the answer for a short while itself: the
// runner keeps no authorization of its own). alreadyRoot starts the helper directly, for a
// caller that already has the rights.
//
// A helper that ends without its result after it has reported progress on a command that
// writes had begun on it and ended part-way (killed, crashed), whether or not a stop had been asked of it:
// the run answers so in the runner's own word (HelperRunOutcome::EndedPartWay), a failure
// that may have left the drive partly written, never a report of a stop or an unchanged
// drive. The helper has ended by then: the drive is free.
//
// One helper at a time per runner: a second run waits for the first, and one cancelled
// meanwhile starts no helper at all (a drive operation ends cancelled, the drive
// untouched); a command that cannot end cancelled waits on. A helper given up on (below)
// counts as still running until it has ended, since it may still be writing to the drive
// or flushing it: the next run waits for it in the same way. A helper that answered and is
// merely being reaped holds up no run. The result and every progress call come on the
// calling thread; isCancelled is polled from a watcher thread about every 50 ms while the
// helper runs, and from the calling thread while it waits for its turn or for the
// helper's exit.
//
// The answer is the result frame: once it is in, run returns at once, and a thread of its
// own reaps the helper whenever it ends (the kernel may hold its exit while a file it read
// lies on a stalled FUSE or network mount). Otherwise run returns once the helper has ended
// and been reaped; by then the watcher has ended and both pipes are closed.
//
// A run that was asked to stop is given a deadline (answerDeadlineAfterCancel from the
// moment the cancel was seen): a helper that has not answered by then, or not ended after
// closing its output, is given up on: left to end on its own (reaped whenever it does),
// and the run answers that the helper did not answer (HelperRunOutcome::NotAnswered; the
// plain run() gives it as HelperCommandError::NotAnswered): the drive may be partly
// written, and held until the helper has ended. runReportingEnd's
// onEnded is called once that helper has ended and been reaped, on the thread that reaped
// it; never after any other answer. A run never asked to stop has no deadline: a helper
// that neither answers nor exits keeps it waiting.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "HelperWire/HelperEngineRunner.hpp"
#include "HelperWire/HelperLaunchDetail.hpp"

namespace marlowick {

class HelperTurn;

class PrivilegedSubprocessEngineRunner final : public HelperEngineRunner {
public:
    enum class Elevation { adminPrompt, alreadyRoot };

    static constexpr std::string_view encodingFailedDetail = HelperLaunchDetail::encodingFailed;
    static constexpr std::string_view launchFailedPrefix = HelperLaunchDetail::launchFailedPrefix;
    static constexpr std::string_view noResultDetail = HelperLaunchDetail::noResult;
    static constexpr std::string_view authorizationCancelledDetail = HelperLaunchDetail::authorizationCancelled;
    static constexpr std::string_view authorizationFailedDetail = HelperLaunchDetail::authorizationFailed;
    static constexpr std::chrono::milliseconds defaultAnswerDeadlineAfterCancel = std::chrono::seconds(10);

    // pkexecPath is the program that elevates; tests put a stand-in there, and a shorter
    // deadline.
    PrivilegedSubprocessEngineRunner(std::string helperPath, Elevation elevation,
                                     std::string pkexecPath = "/usr/bin/pkexec",
                                     std::chrono::milliseconds answerDeadlineAfterCancel =
                                         defaultAnswerDeadlineAfterCancel);

    PrivilegedSubprocessEngineRunner(const PrivilegedSubprocessEngineRunner&) = delete;
    PrivilegedSubprocessEngineRunner& operator=(const PrivilegedSubprocessEngineRunner&) = delete;

    // runReportingEnd without a handler.
    [[nodiscard]] HelperResult run(const HelperCommand& command, const HelperProgressHandler& onProgress,
                                   const HelperCancelCheck& isCancelled) override;
    using HelperEngineRunner::run;
    [[nodiscard]] HelperRunOutcome runReportingEnd(const HelperCommand& command, const HelperProgressHandler& onProgress,
                                               const HelperCancelCheck& isCancelled,
                                               const HelperEndedHandler& onEnded) override;

private:
    std::string helperPath;
    Elevation elevation;
    std::string pkexecPath;
    std::chrono::milliseconds answerDeadline;
    // Shared with the reapers of helpers given up on, which may outlive the runner.
    std::shared_ptr<HelperTurn> turn;
};

}  // namespace marlowick
