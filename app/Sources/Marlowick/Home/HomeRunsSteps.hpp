#pragma once
// What one event of the road gives back, gathered as the road decides: the effects in
// order, and the screen and the notice as they will be once the model has done the ones
// gathered so far, so that a later decision of the same event reads what it will find.
// A screen that replaces another keeps only the notice the road's rule keeps under it.
// Taken, they end with what the event changed of the runs as observers see them, and then
// the waiters to tell, so that whoever hears reads the model as the event left it.
// Private to the road's sources.

#include <utility>

#include "Home/HomeRuns.hpp"

namespace marlowick {

class HomeRuns::Steps {
public:
    Steps(const HomeRuns& runs, const Context& given)
        : road(runs), context(given), before(runs.seen()), screenNow(given.screen), noticeNow(given.notice) {}
    Steps(const Steps&) = delete;
    Steps& operator=(const Steps&) = delete;

    void show(HomeDriveState screen) {
        if (screen == screenNow) return;
        // The notice that goes with the old screen goes first, as it would be read under the new.
        std::optional<RunNotice> kept = road.noticeUnder(screen, noticeNow, context.selectedDisk);
        if (kept != noticeNow) say(std::move(kept));
        screenNow = screen;
        effects.emplace_back(Show{std::move(screen)});
    }
    void say(std::optional<RunNotice> notice) {
        if (notice == noticeNow) return;
        noticeNow = notice;
        effects.emplace_back(Say{std::move(notice)});
    }
    // A notice that speaks of the hold gives way: the drive is free.
    void stopSayingTheHold() {
        if (!noticeNow || !noticeNow->speaksOfTheHold()) return;
        say(road.noticeUnder(screenNow, std::nullopt, context.selectedDisk));
    }
    void tell(std::vector<Waiter> waiters, StopEnd how) {
        if (!waiters.empty()) tells.push_back(Tell{std::move(waiters), std::move(how)});
    }
    void push(Effect effect) { effects.push_back(std::move(effect)); }

    [[nodiscard]] const HomeDriveState& screen() const { return screenNow; }
    [[nodiscard]] const Context& facts() const { return context; }
    [[nodiscard]] Effects take() {
        Effects taken = std::exchange(effects, {});
        if (std::vector<HomeModelProperty> changed = road.changedSince(before); !changed.empty()) {
            taken.emplace_back(Announce{std::move(changed)});
        }
        for (Tell& told : std::exchange(tells, {})) taken.emplace_back(std::move(told));
        return taken;
    }

private:
    const HomeRuns& road;
    const Context& context;
    const Seen before;
    HomeDriveState screenNow;
    std::optional<RunNotice> noticeNow;
    Effects effects;
    std::vector<Tell> tells;
};

}  // namespace marlowick
