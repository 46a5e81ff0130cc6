#include "Home/HomeModelWork.hpp"

#include <mutex>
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
    // The helper may end before the runner has answered: its end is told only once the answer
    // has been posted, so that the main thread takes the two in that order.
    struct EndOrder {
        std::mutex lock;
        bool answered = false;
        bool endedFirst = false;
    };
    auto order = std::make_shared<EndOrder>();
    HelperEndedHandler onEnded;
    if (ended) {
        // It holds nothing of the model: a helper may end long after the model is gone.
        onEnded = [order, post = executor, ended = std::move(ended)] {
            {
                const std::lock_guard hold(order->lock);
                if (!order->answered) {
                    order->endedFirst = true;
                    return;
                }
            }
            post(ended);
        };
    }
    try {
        startBackground([runner = runner, command = std::move(command), onProgress = std::move(onProgress),
                         isCancelled = std::move(isCancelled), post = executor, continuation, onEnded, order,
                         complete = std::move(complete), held = owner()]() mutable {
            if (complete) complete(command);
            HelperRunOutcome result = runner->runReportingEnd(command, onProgress, isCancelled, onEnded);
            post([continuation = std::move(continuation), result = std::move(result), held] {
                (*continuation)(result);
            });
            bool endedFirst = false;
            {
                const std::lock_guard hold(order->lock);
                order->answered = true;
                endedFirst = order->endedFirst;
            }
            if (endedFirst && onEnded) {
                // Told once more now that the answer is posted; it goes through this time.
                onEnded();
            }
        });
    } catch (const std::system_error&) {
        executor([continuation, held = owner()] {
            (*continuation)(
                HelperResult::failed(HelperCommandError::CouldNotOpenDevice{std::string(noWorkerThreadDetail)}));
        });
    }
}

}  // namespace marlowick
