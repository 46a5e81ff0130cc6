// Cancel, Cancel's question, and the stop that quitting asks for: what each asks of the
// current run, what the screen shows meanwhile, and, while a stopped helper holds the drive,
// what quitting asks and waits for.

#include "Home/HomeRuns.hpp"

namespace marlowick {

std::optional<StopQuestion> HomeRuns::stopQuestion() const {
    if (!currentRun->isAsking() || !currentRun->kind()) return std::nullopt;
    return StopQuestion::about(*currentRun->kind(), hooks.deviceName(), currentRun->moment());
}

std::optional<QuitQuestion> HomeRuns::quitQuestion() const {
    // A run begun while a stopped helper holds the drive has sent it nothing: the question
    // speaks of that helper. So it does of a helper the runner gave up on, which quitting
    // doesn't wait for. With no run going, quitting asks nothing of a helper still stopping;
    // it waits for it.
    const OperationRun* held = heldBy();
    const bool laterRun = held != nullptr && held != currentRun.get() && currentRun->isLive();
    if (held != nullptr && held->kind() && (laterRun || held->isGivenUp())) {
        return QuitQuestion::whileHeld(*held->kind(), hooks.deviceName(), held->moment(), held->isGivenUp(), laterRun);
    }
    const auto* running = std::get_if<HomeDriveState::OperationRunning>(&hooks.screen().value);
    if (!currentRun->isLive() || running == nullptr) return std::nullopt;
    return QuitQuestion::about(running->kind, hooks.deviceName(), currentRun->moment());
}

void HomeRuns::requestCancel() {
    const Facts before = facts();
    const bool asks = currentRun->askToStop();
    publish(before);
    if (!asks) cancel();
}

void HomeRuns::keepRunning() {
    const Facts before = facts();
    currentRun->keepRunning();
    publish(before);
}

void HomeRuns::cancel() {
    const Facts before = facts();
    OperationRun::CancelShows shows = currentRun->cancel(hooks.screen());
    publish(before);
    if (!shows.putBack) return;
    apply(Show{std::move(*shows.putBack)});
    // While a stopped helper holds the drive (this run's, or the one this run waited for),
    // the screen put back says so; else what Cancel left.
    const OperationRun* held = heldBy();
    if (const auto notice = held != nullptr ? held->holdNotice() : std::nullopt) {
        apply(Say{notice});
    } else if (shows.notice) {
        apply(Say{RunNotice{RunNotice::About::driveUnchanged, std::move(*shows.notice)}});
    }
}

void HomeRuns::forgetScreenBefore() {
    const Facts before = facts();
    currentRun->forgetScreenBefore();
    publish(before);
}

void HomeRuns::awaitHolder(Waiter stopped) {
    const OperationRun* held = heldBy();
    if (held == nullptr || !held->isOutstanding() || !held->kind()) {
        if (stopped) stopped();
        return;
    }
    apply(Say{RunNotice{RunNotice::About::quitWaiting,
                        QuitQuestion::whileHeld(*held->kind(), hooks.deviceName(), held->moment(), false, false)
                            .waiting}});
    // Only these runs hold the drive: the current one, or the one it began after.
    (held == currentRun.get() ? currentRun : holder)->awaitEnd(std::move(stopped));
}

void HomeRuns::stop(Waiter stopped) {
    const OperationRun* held = heldBy();
    const bool heldByAnEarlierRun = held != nullptr && held != currentRun.get();
    if (heldByAnEarlierRun && !currentRun->isLive()) {
        // The current run has ended or was cancelled, but a stopped helper still holds the
        // drive: the stop waits for its answer, and the screen says so.
        awaitHolder(std::move(stopped));
        return;
    }
    if (heldByAnEarlierRun) {
        // A run began while a stopped helper held the drive and has sent nothing: it is
        // stopped, and then the stop waits for that helper too.
        const std::weak_ptr<const void> alive = work.owner();
        stopped = [this, alive, stopped = std::move(stopped)]() mutable {
            if (const auto model = alive.lock()) {
                awaitHolder(std::move(stopped));
            } else if (stopped) {
                stopped();
            }
        };
    }
    const std::optional<HomeOperationKind> kind = currentRun->kind();
    const std::string waiting =
        kind ? QuitQuestion::about(*kind, hooks.deviceName(), currentRun->moment()).waiting : std::string();
    const Facts before = facts();
    OperationRun::StopShows shows = currentRun->stop(std::move(stopped), waiting, hooks.screen());
    publish(before);
    // Cancelled already, the run is only waited for: its progress shows again, saying so,
    // in place of the screen Cancel put back, which comes back with the run's answer.
    if (shows.screen) apply(Show{*shows.screen});
    if (!shows.toldNow.empty()) apply(Tell{std::move(shows.toldNow)});
    // A run that waits for a helper the runner gave up on would wait for its end: it ends now.
    if (heldByAnEarlierRun && held->isGivenUp()) {
        const Facts stoppedFacts = facts();
        if (std::optional<OperationRun::Ended> ended = currentRun->earlierGivenUp()) {
            finish(stoppedFacts, std::move(*ended));
        }
    }
}

}  // namespace marlowick
