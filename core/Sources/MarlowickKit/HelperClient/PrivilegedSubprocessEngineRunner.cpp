#include "HelperClient/PrivilegedSubprocessEngineRunner.hpp"

#include <poll.h>
#include <string.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "Text/ErrnoText.hpp"
#include "HelperWire/HelperLineCoding.hpp"
#include "HelperWire/HelperLineReader.hpp"
#include "HelperClient/HelperProcess.hpp"
#include "HelperClient/HelperTurn.hpp"
#include "HelperWire/HelperWireCodec.hpp"

namespace marlowick {
namespace {

// pkexec's own exit statuses, when it never started the helper.
constexpr int pkexecDismissedStatus = 126;  // the user dismissed the authentication dialog
constexpr int pkexecRefusedStatus = 127;    // not authorised, or authentication failed

constexpr auto cancelPollInterval = std::chrono::milliseconds(50);
// How often a run that ended its output without a result looks whether its helper ended.
constexpr auto exitPollInterval = std::chrono::milliseconds(10);

using Clock = std::chrono::steady_clock;

HelperResult deviceFailure(std::string detail) {
    return HelperResult::failed(HelperCommandError::CouldNotOpenDevice{std::move(detail)});
}

// The run's deadline, which starts once a cancel is seen: the watcher notes it, the reading
// thread asks how much of it is left.
class StopDeadline {
public:
    explicit StopDeadline(std::chrono::milliseconds afterCancel) : patience(afterCancel) {}

    void cancelSeen() {
        const std::lock_guard hold(lock);
        if (!passesAt) passesAt = Clock::now() + patience;
    }
    // None while no cancel has been seen; zero or less once the deadline has passed.
    [[nodiscard]] std::optional<std::chrono::milliseconds> left() const {
        const std::lock_guard hold(lock);
        if (!passesAt) return std::nullopt;
        return std::chrono::ceil<std::chrono::milliseconds>(*passesAt - Clock::now());
    }
    [[nodiscard]] bool passed() const {
        const std::optional<std::chrono::milliseconds> remaining = left();
        return remaining && remaining->count() <= 0;
    }

private:
    const std::chrono::milliseconds patience;
    mutable std::mutex lock;
    std::optional<Clock::time_point> passesAt;
};

// How reading the frames ended: with the result frame, at the end of the output, or with
// the deadline after a cancel passed first.
struct OutputEnded {};
struct DeadlinePassed {};
using FramesEnd = std::variant<HelperResult, OutputEnded, DeadlinePassed>;

// Waits at most `limit` for the descriptor to have something to read (bytes, its end or
// an error); a signal or a failed poll only ends the wait early.
void awaitReadable(int descriptor, std::chrono::milliseconds limit) {
    pollfd waiting{descriptor, POLLIN, 0};
    (void)::poll(&waiting, 1, static_cast<int>(std::max<std::int64_t>(limit.count(), 0)));
}

// Reads frames until the first result frame, handing each progress frame to onProgress as
// it comes and noting that one came. Empty lines, over-long lines and lines that are no
// frame are skipped. Never waits for the output beyond the deadline once it runs.
FramesEnd pumpFrames(int outputDescriptor, const HelperProgressHandler& onProgress, bool& sawProgress,
                     const StopDeadline& deadline) {
    HelperLineReader reader(outputDescriptor);
    for (;;) {
        std::optional<HelperLineReadResult> next = reader.nextWithoutWaiting();
        if (!next) {
            const std::optional<std::chrono::milliseconds> left = deadline.left();
            if (left && left->count() <= 0) return DeadlinePassed{};
            // Until a cancel is seen, the wait is cut short now and then to look for one.
            awaitReadable(outputDescriptor, left.value_or(cancelPollInterval));
            continue;
        }
        if (std::holds_alternative<HelperEndOfInput>(*next)) return OutputEnded{};
        const auto* line = std::get_if<HelperLine>(&*next);
        if (line == nullptr || line->bytes.empty()) continue;
        auto frame = HelperLineCoding::decodeFrame(line->bytes);
        if (!frame) continue;
        if (auto* result = std::get_if<HelperWireFrame::Result>(&frame->value)) return std::move(result->result);
        sawProgress = true;
        // An empty handler wants no progress.
        if (onProgress) onProgress(std::get<HelperWireFrame::Progress>(frame->value).progress);
    }
}

// The helper's wait status once it has ended; none when the deadline after a cancel passed
// first. A cancel asked for meanwhile starts the deadline.
std::optional<int> awaitExit(HelperProcess& helper, StopDeadline& deadline, const HelperCancelCheck& isCancelled) {
    for (;;) {
        if (const std::optional<int> status = helper.tryWait()) return status;
        if (isCancelled && isCancelled()) deadline.cancelSeen();
        if (deadline.passed()) return std::nullopt;
        std::this_thread::sleep_for(exitPollInterval);
    }
}

// Polls isCancelled until the caller stops it; once it answers true, sends the cancel line
// once and ends; the run's deadline starts when it first answers true. A full pipe (a
// helper that does not read its input) is retried on the next tick rather than waited
// on, so stopping the watcher is always prompt.
void watchForCancel(const std::stop_token& stop, HelperProcess& helper, const HelperCancelCheck& isCancelled,
                    StopDeadline& deadline) {
    std::mutex tickLock;
    std::condition_variable_any tick;
    std::unique_lock hold(tickLock);
    while (!stop.stop_requested()) {
        if (isCancelled()) {
            deadline.cancelSeen();
            if (helper.tryWriteLine(HelperLineCoding::cancelFrame) != HelperProcess::LineDelivery::wouldBlock) return;
        }
        tick.wait_for(hold, stop, cancelPollInterval, [] { return false; });
    }
}

// "killed by signal 9 (SIGKILL)", "exited with status 1".
std::string endingOf(int waitStatus) {
    if (WIFSIGNALED(waitStatus)) {
        const int signal = WTERMSIG(waitStatus);
        const char* name = ::sigabbrev_np(signal);
        return "killed by signal " + std::to_string(signal) + (name != nullptr ? " (SIG" + std::string(name) + ")" : "");
    }
    if (WIFEXITED(waitStatus)) return "exited with status " + std::to_string(WEXITSTATUS(waitStatus));
    return "wait status " + std::to_string(waitStatus);
}

// Why the helper gave no result: a helper that had begun on a command that writes and
// ended part-way (killed, crashed, asked to stop or not), pkexec's own refusal, or the
// helper's silence. A command that only reads leaves nothing part-way.
HelperRunOutcome missingResult(PrivilegedSubprocessEngineRunner::Elevation elevation, int waitStatus,
                               const HelperCommand& command, bool sawProgress) {
    using Runner = PrivilegedSubprocessEngineRunner;
    // Only a helper that has begun reports progress: pkexec reports none of its own.
    if (sawProgress && command.writesToDevice()) return HelperRunOutcome::EndedPartWay{endingOf(waitStatus)};
    if (elevation == Runner::Elevation::adminPrompt && WIFEXITED(waitStatus)) {
        if (WEXITSTATUS(waitStatus) == pkexecDismissedStatus) {
            return deviceFailure(std::string(Runner::authorizationCancelledDetail));
        }
        if (WEXITSTATUS(waitStatus) == pkexecRefusedStatus) {
            return deviceFailure(std::string(Runner::authorizationFailedDetail));
        }
    }
    return HelperResult::failed(HelperCommandError::MalformedCommand{std::string(Runner::noResultDetail)});
}

// Gives the run's turn back when the run returns, however it returns.
class TurnGiven {
public:
    explicit TurnGiven(HelperTurn& taken) : turn(taken) {}
    ~TurnGiven() { turn.give(); }
    TurnGiven(const TurnGiven&) = delete;
    TurnGiven& operator=(const TurnGiven&) = delete;

private:
    HelperTurn& turn;
};

}  // namespace

PrivilegedSubprocessEngineRunner::PrivilegedSubprocessEngineRunner(std::string helper, Elevation mode,
                                                                   std::string pkexec,
                                                                   std::chrono::milliseconds answerDeadlineAfterCancel)
    : helperPath(std::move(helper)),
      elevation(mode),
      pkexecPath(std::move(pkexec)),
      answerDeadline(answerDeadlineAfterCancel),
      turn(std::make_shared<HelperTurn>()) {}

HelperResult PrivilegedSubprocessEngineRunner::run(const HelperCommand& command,
                                                   const HelperProgressHandler& onProgress,
                                                   const HelperCancelCheck& isCancelled) {
    return runReportingEnd(command, onProgress, isCancelled, {}).asResult();
}

HelperRunOutcome PrivilegedSubprocessEngineRunner::runReportingEnd(const HelperCommand& command,
                                                               const HelperProgressHandler& onProgress,
                                                               const HelperCancelCheck& isCancelled,
                                                               const HelperEndedHandler& onEnded) {
    const std::optional<std::string> commandLine = encodeJson(command);
    if (!commandLine) {
        return HelperResult::failed(HelperCommandError::MalformedCommand{std::string(encodingFailedDetail)});
    }

    // Waiting for its turn, a run that is stopped starts no helper (and asks for no
    // password); a command that cannot end cancelled waits on.
    const std::optional<HelperResult> cancelled = HelperResult::cancelledBeforeStart(command);
    const auto stopped = [&] { return cancelled && isCancelled && isCancelled(); };
    if (!turn->take(stopped, cancelPollInterval)) return *cancelled;
    const TurnGiven endOfTurn{*turn};
    if (stopped()) return *cancelled;
    // pkexec gets the helper's path and nothing else; the helper takes no arguments.
    const std::vector<std::string> arguments = elevation == Elevation::adminPrompt
                                                   ? std::vector<std::string>{pkexecPath, helperPath}
                                                   : std::vector<std::string>{helperPath};
    auto launched = HelperProcess::launch(arguments);
    if (const int* error = std::get_if<int>(&launched)) {
        return deviceFailure(std::string(launchFailedPrefix) + errnoMessage(*error));
    }
    HelperProcess& helper = std::get<HelperProcess>(launched);

    // A failed write means the helper stopped reading; whatever it wrote is still read below.
    // The helper reads its command before it writes anything, so a command larger than the
    // pipe cannot deadlock against a full output pipe.
    (void)helper.writeLine(*commandLine);

    StopDeadline deadline(answerDeadline);
    FramesEnd framesEnd = OutputEnded{};
    std::optional<int> waitStatus;
    bool sawProgress = false;
    {
        // Stopped and joined at the end of this block, before the input is closed: the
        // watcher never writes to a descriptor that may have been reused.
        std::optional<std::jthread> watcher;
        try {
            // An empty cancel check is never cancelled: there is nothing to watch.
            if (isCancelled) {
                watcher.emplace([&helper, &isCancelled, &deadline](const std::stop_token& stop) {
                    watchForCancel(stop, helper, isCancelled, deadline);
                });
            }
        } catch (const std::system_error&) {
            // No thread to spare: the command still runs to its result, it just cannot be cancelled.
        }
        framesEnd = pumpFrames(helper.outputDescriptor(), onProgress, sawProgress, deadline);
    }
    if (auto* result = std::get_if<HelperResult>(&framesEnd)) {
        helper.leaveToReaper();
        return std::move(*result);
    }
    if (std::holds_alternative<OutputEnded>(framesEnd)) {
        // Ended without its result: its exit status may say why (pkexec's refusals). With
        // its input closed, a helper that waits for the end of it ends too.
        helper.closeInput();
        helper.closeOutput();
        waitStatus = awaitExit(helper, deadline, isCancelled);
    }
    if (!waitStatus) {
        // Asked to stop and silent past the deadline: whatever holds it may hold it for
        // ever, and the caller is told so now. It may still be writing to the drive, so it
        // keeps the next run waiting until it has ended.
        turn->holdForGivenUpHelper();
        helper.leaveToReaper([turn = turn, onEnded] {
            turn->givenUpHelperEnded();
            if (onEnded) onEnded();
        });
        return HelperRunOutcome::NotAnswered{};
    }
    return missingResult(elevation, *waitStatus, command, sawProgress);
}

}  // namespace marlowick
