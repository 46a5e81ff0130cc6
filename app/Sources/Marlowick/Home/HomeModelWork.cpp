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

void HomeModelWork::runCommand(HelperCommand command, HelperProgressHandler onProgress, HelperCancelCheck isCancelled,
                               std::function<void(const HelperResult&)> resume) const {
    using Continuation = std::function<void(const HelperResult&)>;
    // Shared between the job and the fallback below: whichever runs hands it on once.
    auto continuation = std::make_shared<Continuation>(std::move(resume));
    try {
        startBackground([runner = runner, command = std::move(command), onProgress = std::move(onProgress),
                         isCancelled = std::move(isCancelled), post = executor, continuation,
                         held = owner()]() mutable {
            HelperResult result = runner->run(command, onProgress, isCancelled);
            post([continuation = std::move(continuation), result = std::move(result), held = std::move(held)] {
                (*continuation)(result);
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
