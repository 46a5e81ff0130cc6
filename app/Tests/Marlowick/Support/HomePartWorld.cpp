/*
 * Builds the test world for one home-model part: every property announced through the observers is
 * recorded, work() wires in the manual executors and the owner token, and settle() drains both
 * queues.
 */
#include "Support/HomePartWorld.hpp"

#include <algorithm>

namespace marlowick::testing {

HomePartWorld::HomePartWorld() {
    observers.subscribe([this](HomeModelProperty property) { announced.push_back(property); });
}

HomeModelWork HomePartWorld::work(std::shared_ptr<HelperEngineRunner> runner, BackgroundStarter starter) {
    return HomeModelWork{main.executor(), starter ? std::move(starter) : background.starter(), std::move(runner),
                         [this] { return owner; }, main.delayedExecutor()};
}

int HomePartWorld::count(HomeModelProperty property) const {
    return static_cast<int>(std::count(announced.begin(), announced.end(), property));
}

void HomePartWorld::settle() {
    // Repeats while either side ran anything, since a main continuation can queue background jobs
    // and a background job can post continuations.
    while (background.runAll() + main.runAll() > 0) {
    }
}

}  // namespace marlowick::testing
