#pragma once
// How the home model and its parts send blocking work off the main thread and take what it
// brings back there. Each piece of work runs on a job of the background starter and hands
// its result to a continuation posted through the main executor; until that continuation
// has run, the work holds the model the parts live in (`owner`), so a part's continuation
// may use the part itself.

#include <functional>
#include <memory>

#include "HelperWire/HelperEngineRunner.hpp"
#include "Home/BackgroundStarter.hpp"
#include "Home/MainExecutor.hpp"

namespace marlowick {

struct HomeModelWork {
    MainExecutor executor;
    BackgroundStarter startBackground;
    // Runs the helper commands.
    std::shared_ptr<HelperEngineRunner> runner;
    // The model the parts belong to.
    std::function<std::shared_ptr<const void>()> owner;
    // Work for the main thread once some time has passed.
    DelayedMainExecutor postLater;

    // Runs `work` on a background job and hands what it returns to `resume` on the main
    // thread. Throws std::system_error, having run nothing, when no job can be started.
    template <class Value>
    void offMain(std::function<Value()> work, std::function<void(Value)> resume) const;
    // The same for work that may not return for as long as the storage it reads stalls: it
    // holds nothing of the model meanwhile, and what it brings once the model is gone is
    // dropped.
    template <class Value>
    void offMainHoldingNothing(std::function<Value()> work, std::function<void(Value)> resume) const;

    // Runs the command on a background job and hands what the runner made of it to `resume`
    // on the main thread. When no job can be started, `resume` is posted an answer saying so:
    // the drive was never reached. `ended` is posted to the main thread once a helper the
    // runner gave up on has ended (HelperEngineRunner::runReportingEnd), which may be before
    // `resume` runs; it does not hold the model alive.
    // `complete`, when given, finishes the command on the job before it runs (what it reads
    // may lie on storage that answers slowly, which the main thread must not wait for).
    void runOperation(HelperCommand command, HelperProgressHandler onProgress, HelperCancelCheck isCancelled,
                      std::function<void(const HelperRunOutcome&)> resume, std::function<void()> ended,
                      std::function<void(HelperCommand&)> complete = {}) const;
    // A command that only reads and is never stopped, whose runner therefore always answers:
    // its answer goes to `resume` on the main thread.
    void runCommand(HelperCommand command, std::function<void(const HelperResult&)> resume) const;
};

template <class Value>
void HomeModelWork::offMain(std::function<Value()> work, std::function<void(Value)> resume) const {
    auto continuation = std::make_shared<std::function<void(Value)>>(std::move(resume));
    startBackground([work = std::move(work), post = executor, continuation, held = owner()]() mutable {
        Value value = work();
        post([continuation = std::move(continuation), value = std::move(value), held = std::move(held)] {
            (*continuation)(value);
        });
    });
}

template <class Value>
void HomeModelWork::offMainHoldingNothing(std::function<Value()> work, std::function<void(Value)> resume) const {
    auto continuation = std::make_shared<std::function<void(Value)>>(std::move(resume));
    startBackground([work = std::move(work), post = executor, continuation,
                     alive = std::weak_ptr<const void>(owner())]() mutable {
        Value value = work();
        post([continuation = std::move(continuation), value = std::move(value), alive = std::move(alive)] {
            if (const std::shared_ptr<const void> held = alive.lock()) (*continuation)(value);
        });
    });
}

}  // namespace marlowick
