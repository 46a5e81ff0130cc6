#pragma once
// An engine runner whose answers the test writes: every command is recorded, and the
// current script decides the result, reporting progress or reading the cancel query on
// the way if it likes. A helper the script gives up on (HelperRunOutcome::NotAnswered) is
// kept running until the test ends it (endGivenUpHelpers), or, once the test says so
// (endGivenUpHelpersAtOnce), has ended already when the runner gives up on it: its end is
// told before the runner's word is returned. Safe to run from several threads.

#include <functional>
#include <mutex>
#include <vector>

#include "HelperWire/HelperEngineRunner.hpp"

namespace marlowick::testing {

class ScriptedEngineRunner final : public HelperEngineRunner {
public:
    using Script =
        std::function<HelperRunOutcome(const HelperCommand&, const HelperProgressHandler&, const HelperCancelCheck&)>;

    // Without a script every command fails as malformed, naming itself.
    void script(Script answer);
    // Answers every command with `result`.
    void answer(HelperResult result);

    [[nodiscard]] HelperResult run(const HelperCommand& command, const HelperProgressHandler& onProgress,
                                   const HelperCancelCheck& isCancelled) override;
    using HelperEngineRunner::run;
    [[nodiscard]] HelperRunOutcome runReportingEnd(const HelperCommand& command, const HelperProgressHandler& onProgress,
                                               const HelperCancelCheck& isCancelled,
                                               const HelperEndedHandler& onEnded) override;
    // Ends every helper given up on so far: each caller is told, on this thread.
    void endGivenUpHelpers();
    // From now on, a helper given up on has ended by the time the runner gives up on it.
    void endGivenUpHelpersAtOnce();

    [[nodiscard]] std::vector<HelperCommand> commands() const;

private:
    mutable std::mutex mutex;
    Script current;
    std::vector<HelperCommand> received;
    std::vector<HelperEndedHandler> givenUp;
    bool endAtOnce = false;
};

}  // namespace marlowick::testing
