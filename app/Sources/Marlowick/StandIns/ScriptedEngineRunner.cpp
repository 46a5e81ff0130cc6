/*
 * Records each command and answers it with a copy of the current script, taken under the lock. The
 * script then runs with the lock released, so it may call script or commands itself. When a script
 * gives up on a helper, its end handler is either called at once or kept until endGivenUpHelpers
 * swaps the kept handlers out and calls them outside the lock.
 */
#include "StandIns/ScriptedEngineRunner.hpp"

#include <string>
#include <utility>


namespace marlowick::testing {

void ScriptedEngineRunner::script(Script answer) {
    const std::lock_guard lock(mutex);
    current = std::move(answer);
}

void ScriptedEngineRunner::answer(HelperResult result) {
    // The result is captured by value; each call returns a copy of it and ignores progress and
    // cancellation.
    script([result](const HelperCommand&, const HelperProgressHandler&, const HelperCancelCheck&) { return result; });
}

HelperResult ScriptedEngineRunner::run(const HelperCommand& command, const HelperProgressHandler& onProgress,
                                       const HelperCancelCheck& isCancelled) {
    // An empty end handler means a NotAnswered outcome is returned as is and never kept as given
    // up.
    return runReportingEnd(command, onProgress, isCancelled, {}).asResult();
}

HelperRunOutcome ScriptedEngineRunner::runReportingEnd(const HelperCommand& command,
                                                       const HelperProgressHandler& onProgress,
                                                       const HelperCancelCheck& isCancelled,
                                                       const HelperEndedHandler& onEnded) {
    Script answer;
    {
        const std::lock_guard lock(mutex);
        received.push_back(command);
        // Copied so a re-script during this run only takes effect for the next command.
        answer = current;
    }
    // The command is recorded even when it fails for want of a script.
    if (!answer) {
        return HelperResult::failed(
            HelperCommandError::MalformedCommand{"no scripted answer for " + std::string(command.caseName())});
    }
    HelperRunOutcome outcome = answer(command, onProgress, isCancelled);
    // Only a NotAnswered outcome with a handler to tell goes on; every answered outcome returns
    // here.
    if (!outcome.isNotAnswered() || !onEnded) return outcome;
    bool endNow = false;
    {
        const std::lock_guard lock(mutex);
        endNow = endAtOnce;
        if (!endNow) givenUp.push_back(onEnded);
    }
    // Called outside the lock, so the handler may call back into the runner.
    if (endNow) onEnded();
    return outcome;
}

void ScriptedEngineRunner::endGivenUpHelpersAtOnce() {
    const std::lock_guard lock(mutex);
    endAtOnce = true;
}

void ScriptedEngineRunner::endGivenUpHelpers() {
    std::vector<HelperEndedHandler> ending;
    {
        const std::lock_guard lock(mutex);
        // Swapping empties the list, so each handler is told once; handlers given up during this
        // loop wait for the next call.
        ending.swap(givenUp);
    }
    for (const HelperEndedHandler& ended : ending) ended();
}

std::vector<HelperCommand> ScriptedEngineRunner::commands() const {
    const std::lock_guard lock(mutex);
    return received;
}

}  // namespace marlowick::testing
