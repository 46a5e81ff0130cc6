// Work posted for later: by the tests' manual clock, in the order of its moments, and by the
// thread-per-delay stand-in of a model given no delayed executor.

#include "Home/MainExecutor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support/ManualExecutor.hpp"

namespace marlowick {
namespace {

using std::chrono::milliseconds;

// Posted at once: a at 30 ms, b at 10 ms, c at 30 ms, d at once, e at 10 ms. Each step
// moves the clock on and runs what is queued; what ran at each step, in order.
TEST(ManualExecutorLater, RunsWhatFallsDueInTheOrderOfItsMoments) {
    testing::ManualExecutor main;
    std::string ran;
    const DelayedMainExecutor later = main.delayedExecutor();
    for (const auto& [delay, name] : std::vector<std::pair<int, char>>{{30, 'a'}, {10, 'b'}, {30, 'c'}, {0, 'd'},
                                                                        {10, 'e'}}) {
        later(milliseconds(delay), [&ran, name = name] { ran += name; });
    }
    EXPECT_EQ(ran, "") << "posting ran work";
    const struct {
        int by;
        std::size_t due;
        const char* ranSoFar;
    } steps[] = {{0, 0, "d"}, {9, 0, "d"}, {1, 2, "dbe"}, {19, 0, "dbe"}, {5, 2, "dbeac"}, {100, 0, "dbeac"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.ranSoFar);
        EXPECT_EQ(main.advance(milliseconds(step.by)), step.due);
        main.runAll();
        EXPECT_EQ(ran, step.ranSoFar);
    }
    EXPECT_EQ(main.elapsed(), milliseconds(134));
    EXPECT_EQ(main.waiting(), 0U);
}

// Work posted while the clock has moved on falls due from then, not from the start.
TEST(ManualExecutorLater, CountsADelayFromWhenItWasPosted) {
    testing::ManualExecutor main;
    int ran = 0;
    main.advance(milliseconds(500));
    main.delayedExecutor()(milliseconds(100), [&] { ++ran; });
    EXPECT_EQ(main.advance(milliseconds(99)), 0U);
    EXPECT_EQ(main.waiting(), 1U);
    EXPECT_EQ(main.advance(milliseconds(1)), 1U);
    main.runAll();
    EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace marlowick
