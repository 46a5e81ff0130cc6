#include "Home/OperationRun.hpp"

#include <utility>

namespace marlowick {

OperationRun::OperationRun(HomeOperationKind kind, HomeDriveState screenBefore, std::optional<std::string> detail,
                           RunProgress::Work work)
    : phaseValue(needsVentoyAssets(kind) ? Phase::gettingBootFiles : Phase::commandSent),
      kindValue(kind),
      momentValue(needsVentoyAssets(kind) ? RunMoment::acquiringBootFiles : RunMoment::commandSent),
      screenBeforeValue(std::move(screenBefore)),
      progress(std::move(detail), work) {
    if (phaseValue == Phase::gettingBootFiles) {
        shown = HomeDriveState::OperationRunning{kind, RunProgress::gettingBootFiles()};
    }
}

bool OperationRun::isLive() const {
    switch (phaseValue) {
        case Phase::gettingBootFiles:
        case Phase::commandSent:
        case Phase::writing:
        case Phase::stopAsked: return true;
        case Phase::cancelled:
        case Phase::stoppingCancelled:
        case Phase::answered: return false;
    }
    return false;
}

bool OperationRun::isStopping() const {
    return phaseValue == Phase::stopAsked || phaseValue == Phase::stoppingCancelled;
}

std::optional<HomeDriveState::OperationRunning> OperationRun::screen() const {
    if (phaseValue == Phase::cancelled || phaseValue == Phase::answered) return std::nullopt;
    return shown;
}

std::optional<HomeDriveState::OperationRunning> OperationRun::bootFilesPhase(
    const VentoyAcquisitionPhase& phase, HomeOperationKind kind, const std::function<std::string()>& downloadVersion) {
    // While a stop is awaited, the screen keeps saying so.
    if (isStopping() || phaseValue == Phase::cancelled) return std::nullopt;
    shown = HomeDriveState::OperationRunning{kind, RunProgress::bootFilesPhase(phase, downloadVersion)};
    return shown;
}

void OperationRun::commandSent(bool waitingForRead) {
    if ((phaseValue != Phase::gettingBootFiles && phaseValue != Phase::commandSent) || !kindValue) return;
    phaseValue = Phase::commandSent;
    momentValue = RunMoment::commandSent;
    shown = HomeDriveState::OperationRunning{*kindValue, progress.commandSent(*kindValue, waitingForRead)};
}

std::optional<HomeDriveState::OperationRunning> OperationRun::frame(const HelperProgress& report,
                                                                    HomeOperationKind kind, double now) {
    if (isStopping() || phaseValue == Phase::cancelled || phaseValue == Phase::gettingBootFiles) return std::nullopt;
    if (phaseValue == Phase::commandSent && touchesDrive(report.stage)) {
        phaseValue = Phase::writing;
        momentValue = RunMoment::writing;
    }
    std::optional<HomeOperationProgress> mapped = progress.frame(report, kind, now);
    if (!mapped) return std::nullopt;
    shown = HomeDriveState::OperationRunning{kind, std::move(*mapped)};
    return shown;
}

std::optional<HomeDriveState::OperationRunning> OperationRun::look(double now) {
    if (phaseValue != Phase::commandSent && phaseValue != Phase::writing) return std::nullopt;
    if (!shown || !shown->progress.etaSeconds || !progress.isStalled(now)) return std::nullopt;
    shown->progress.etaSeconds.reset();
    return shown;
}

OperationRun::Cancelled OperationRun::cancel() {
    if (isStopping()) return {};
    latchValue->cancel();
    Cancelled cancelled{std::exchange(screenBeforeValue, std::nullopt), std::nullopt};
    // Only a run still getting its boot files has sent the helper nothing.
    if (phaseValue == Phase::gettingBootFiles) cancelled.notice = std::string(driveUnchangedMessage);
    if (isLive()) phaseValue = Phase::cancelled;
    return cancelled;
}

std::vector<OperationRun::Waiter> OperationRun::stop(Waiter waiter, const std::string& waiting,
                                                     const HomeDriveState& shownNow) {
    if (!isOutstanding()) {
        if (!waiter) return {};
        return {std::move(waiter)};
    }
    if (waiter) waiters.push_back(std::move(waiter));
    if (isStopping()) return {};
    latchValue->cancel();
    if (phaseValue == Phase::cancelled) {
        shownBeforeStop = shownNow;
        phaseValue = Phase::stoppingCancelled;
    } else {
        phaseValue = Phase::stopAsked;
    }
    if (shown) shown->progress = HomeOperationProgress(shown->progress.fraction, waiting);
    return {};
}

OperationRun::Ended OperationRun::end() {
    Ended ended;
    if (phaseValue == Phase::stoppingCancelled) {
        ended.putBack = std::exchange(shownBeforeStop, std::nullopt);
    } else if (phaseValue == Phase::stopAsked && momentValue == RunMoment::acquiringBootFiles) {
        // Stopped before anything was sent to the drive: there is no answer to show.
        ended.putBack = std::exchange(screenBeforeValue, std::nullopt);
    }
    ended.waiters = std::exchange(waiters, {});
    phaseValue = Phase::answered;
    return ended;
}

void OperationRun::forgetScreenBefore() { screenBeforeValue.reset(); }

void OperationRun::takeWaitersOf(OperationRun& replaced) {
    for (Waiter& waiter : std::exchange(replaced.waiters, {})) waiters.push_back(std::move(waiter));
}

void PrintTo(OperationRun::Phase phase, std::ostream* os) {
    switch (phase) {
        case OperationRun::Phase::gettingBootFiles: *os << "gettingBootFiles"; return;
        case OperationRun::Phase::commandSent: *os << "commandSent"; return;
        case OperationRun::Phase::writing: *os << "writing"; return;
        case OperationRun::Phase::stopAsked: *os << "stopAsked"; return;
        case OperationRun::Phase::cancelled: *os << "cancelled"; return;
        case OperationRun::Phase::stoppingCancelled: *os << "stoppingCancelled"; return;
        case OperationRun::Phase::answered: *os << "answered"; return;
    }
}

}  // namespace marlowick
