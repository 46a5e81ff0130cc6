#pragma once
// What a part of the home model is made over in its own tests: a main executor and a
// background that run nothing until the test says so, the model's one observer list with
// everything announced through it, and the model the part's work holds.

#include <memory>
#include <vector>

#include "Home/HomeModelProperty.hpp"
#include "Home/HomeModelWork.hpp"
#include "Support/ManualBackground.hpp"
#include "Support/ManualExecutor.hpp"

namespace marlowick::testing {

struct HomePartWorld {
    HomePartWorld();
    HomePartWorld(const HomePartWorld&) = delete;
    HomePartWorld& operator=(const HomePartWorld&) = delete;

    // The work a part is given: jobs on `starter`, or on the manual background without one.
    [[nodiscard]] HomeModelWork work(std::shared_ptr<HelperEngineRunner> runner = nullptr,
                                     BackgroundStarter starter = {});
    // How many times `property` was announced.
    [[nodiscard]] int count(HomeModelProperty property) const;
    // Runs queued jobs and posted continuations until neither has any left.
    void settle();

    ManualExecutor main;
    ManualBackground background;
    std::shared_ptr<const void> owner = std::make_shared<int>(0);
    HomeModelObservers observers;
    std::vector<HomeModelProperty> announced;
};

}  // namespace marlowick::testing
