#include "Home/HomeModelWork.hpp"

#include <string_view>
#include <system_error>
#include <utility>

namespace marlowick {
namespace {

// The answer of a command whose job could not be started: the drive was never reached.
constexpr std::string_view noWorkerThreadDetail =
    "Marlowick couldn't start a background task for the drive. Nothing was changed. Try again.";

}  // namespace

void HomeModelWork::runCommand(HelperCommand command, std::function<void(const HelperResult&)> resume) const {
    runOperation(
        std::move(command), [](const HelperProgress&) {}, [] { return false; },
        [resume = std::move(resume)](const HelperRunOutcome& outcome) { resume(outcome.asResult()); }, {});
}

void HomeModelWork::runOperation(HelperCommand command, HelperProgressHandler onProgress,
                                 HelperCancelCheck isCancelled, std::function<void(const HelperRunOutcome&)> resume,
                                 std::function<void()> ended, std::function<void(HelperCommand&)> complete) const {
    using Continuation = std::function<void(const HelperRunOutcome&)>;
    // Shared between the job and the fallback below: whichever runs hands it on once.
    auto continuation = std::make_shared<Continuation>(std::move(resume));
    HelperEndedHandler onEnded;
    if (ended) {
        // It holds nothing of the model: a helper may end long after the model is gone. It
        // may be told before the answer is taken in; the run keeps it until then.
        onEnded = [post = executor, ended = std::move(ended)] { post(ended); };
    }
    try {
        startBackground([runner = runner, command = std::move(command), onProgress = std::move(onProgress),
                         isCancelled = std::move(isCancelled), post = executor, continuation, onEnded,
                         complete = std::move(complete), held = owner()]() mutable {
            if (complete) complete(command);
            HelperRunOutcome outcome = runner->runReportingEnd(command, onProgress, isCancelled, onEnded);
            post([continuation = std::move(continuation), outcome = std::move(outcome), held] {
                (*continuation)(outcome);
            });
        });
    } catch (const std::system_error&) {
        executor([continuation, held = owner()] {
            (*continuation)(
                HelperResult::failed(HelperCommandError::CouldNotOpenDevice{std::string(noWorkerThreadDetail)}));
        });
    }
}

}  // namespace marlowick
