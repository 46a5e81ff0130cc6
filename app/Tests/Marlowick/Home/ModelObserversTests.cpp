/*
 * Checks an observer list keyed by a property enum, and the manual executor it is tested with.
 * `assign` writes a value and tells subscribers only when the value differs. `unsubscribe` stops
 * further calls, even when an observer calls it from inside its own callback. Nested holds put off
 * every notification until the outermost hold is let go. The last test checks that posted work
 * runs in first-in, first-out order, and only when `runOne` or `runAll` is called, including work
 * posted by work that is running.
 */
#include "Home/ModelObservers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support/ManualExecutor.hpp"

namespace marlowick {
namespace {

enum class Property { name, count };

TEST(ModelObservers, TellOnlyOfValuesThatChanged) {
    ModelObservers<Property> observers;
    std::vector<Property> told;
    const auto id = observers.subscribe([&](Property p) { told.push_back(p); });
    std::string name = "a";
    int count = 0;

    // Assigning "a" over "a" is no change: it returns false and tells no one, so `told` below gets
    // one entry for name and one for count.
    EXPECT_FALSE(observers.assign(name, std::string("a"), Property::name));
    EXPECT_TRUE(observers.assign(name, std::string("b"), Property::name));
    EXPECT_TRUE(observers.assign(count, 3, Property::count));
    EXPECT_FALSE(observers.assign(count, 3, Property::count));
    EXPECT_EQ(name, "b");
    EXPECT_EQ(told, (std::vector<Property>{Property::name, Property::count}));

    observers.unsubscribe(id);
    // The assignment still writes and reports a change, but the removed observer isn't called, so
    // `told` stays at two.
    EXPECT_TRUE(observers.assign(count, 4, Property::count));
    EXPECT_EQ(told.size(), 2U);
}

TEST(ModelObservers, AnObserverMayUnsubscribeWhileBeingTold) {
    ModelObservers<Property> observers;
    int calls = 0;
    std::size_t id = 0;
    // `id` is declared before `subscribe` so that the lambda, which captures it by reference, sees
    // the id that was returned by the time it first runs.
    id = observers.subscribe([&](Property) {
        ++calls;
        observers.unsubscribe(id);
    });
    observers.notify(Property::name);
    // This second notify reaches no one: the observer removed itself during the first, so `calls`
    // stays at 1.
    observers.notify(Property::name);
    EXPECT_EQ(calls, 1);
}

// Held, the list tells nothing until the last hold is let go; then every change, in order,
// to observers that read the values as the holder left them.
TEST(ModelObservers, HeldTellOnceTheLastHoldIsLetGo) {
    ModelObservers<Property> observers;
    std::string name = "a";
    int count = 0;
    std::vector<std::string> told;
    observers.subscribe([&](Property p) {
        // Reads `name` and `count` when it is called, so each entry shows the values at the time
        // of the telling, not at the time of the assignment.
        told.push_back((p == Property::name ? "name " : "count ") + name + std::to_string(count));
    });
    {
        const auto outer = observers.hold();
        EXPECT_TRUE(observers.assign(name, std::string("b"), Property::name));
        {
            const auto inner = observers.hold();
            EXPECT_TRUE(observers.assign(count, 1, Property::count));
        }
        EXPECT_TRUE(told.empty()) << "told while a hold is taken";
        EXPECT_TRUE(observers.assign(count, 2, Property::count));
    }
    // The three changes are told together once the outer hold ends, in assignment order, and each
    // sees the final values "b" and 2. Letting go of the inner hold told nothing, because the
    // outer hold was still taken.
    EXPECT_EQ(told, (std::vector<std::string>{"name b2", "count b2", "count b2"}));
    observers.notify(Property::name);
    EXPECT_EQ(told.size(), 4U) << "a hold let go holds nothing more";
}

TEST(ManualExecutor, RunsInOrderOnlyWhenAsked) {
    testing::ManualExecutor manual;
    const MainExecutor post = manual.executor();
    std::vector<int> ran;
    post([&] {
        ran.push_back(1);
        post([&] { ran.push_back(3); });
    });
    post([&] { ran.push_back(2); });
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(manual.pending(), 2U);
    // Runs only the first post, which pushes 1 and queues 3 behind the still-pending 2.
    EXPECT_TRUE(manual.runOne());
    EXPECT_EQ(ran, (std::vector<int>{1}));
    // Two jobs run, 2 and then 3, because the job posted from inside work goes to the back of the
    // queue.
    EXPECT_EQ(manual.runAll(), 2U);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace marlowick
