#include "Home/ThroughputEstimator.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace marlowick {
namespace {

// A scripted clock: each report `step` bytes and `interval` seconds after the one before.
struct ScriptedRun {
    ThroughputEstimator estimator;
    std::int64_t bytes = 0;
    double now = 100;  // an arbitrary epoch: only differences count

    void report(std::int64_t step, double interval) {
        bytes += step;
        now += interval;
        estimator.record(bytes, now);
    }
};

TEST(ThroughputEstimator, ClampsItsSettings) {
    constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        double smoothing;
        int minimum;
        double interval;
        double heldSmoothing;
        int heldMinimum;
        double heldInterval;
    };
    const Row rows[] = {{0.25, 4, 0.5, 0.25, 4, 0.5},  {0.01, 1, 0, 0.01, 1, 0},        {0.0, 0, -1, 0.01, 1, 0},
                        {-3, -5, 2, 0.01, 1, 2},        {1.5, 9, 0.1, 1, 9, 0.1},
                        {notANumber, 2, notANumber, 0.01, 2, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.smoothing);
        const ThroughputEstimator estimator(row.smoothing, row.minimum, row.interval);
        EXPECT_EQ(estimator.smoothing, row.heldSmoothing);
        EXPECT_EQ(estimator.minimumSamples, row.heldMinimum);
        EXPECT_EQ(estimator.minimumInterval, row.heldInterval);
        EXPECT_EQ(estimator.samples, 0);
        EXPECT_FALSE(estimator.windowStartBytes || estimator.windowStartTime || estimator.smoothedBytesPerSecond);
    }
    EXPECT_EQ(ThroughputEstimator().minimumInterval, 0.5);
}

TEST(ThroughputEstimator, TheFifthGrowingReportGivesTheFirstEstimate) {
    ScriptedRun run{ThroughputEstimator(0.25, 4)};
    for (int report = 1; report <= 4; ++report) {
        run.report(1'000'000, 1.0);
        EXPECT_EQ(run.estimator.secondsRemaining(run.bytes, 100'000'000), std::nullopt) << "report " << report;
    }
    run.report(1'000'000, 1.0);
    EXPECT_EQ(run.estimator.samples, 4);
    ASSERT_TRUE(run.estimator.secondsRemaining(run.bytes, 100'000'000));
    EXPECT_DOUBLE_EQ(*run.estimator.secondsRemaining(run.bytes, 100'000'000), 95.0);
}

TEST(ThroughputEstimator, SmoothsTowardsTheNewestSample) {
    ScriptedRun run{ThroughputEstimator(0.25, 1)};
    run.report(0, 0);           // reference only
    run.report(1'000, 1.0);     // 1000 B/s: the first sample is the rate
    EXPECT_DOUBLE_EQ(*run.estimator.smoothedBytesPerSecond, 1'000);
    run.report(5'000, 1.0);     // 5000 B/s: 1000 + 0.25 × 4000
    EXPECT_DOUBLE_EQ(*run.estimator.smoothedBytesPerSecond, 2'000);
    run.report(1'000, 0.5);     // 2000 B/s: unchanged
    EXPECT_DOUBLE_EQ(*run.estimator.smoothedBytesPerSecond, 2'000);
    EXPECT_DOUBLE_EQ(*run.estimator.secondsRemaining(7'000, 11'000), 2.0);
}

TEST(ThroughputEstimator, WithFullSmoothingTheRateIsTheLatestSample) {
    ScriptedRun run{ThroughputEstimator(1, 1)};
    run.report(0, 0);
    run.report(4'000, 2.0);
    run.report(9'000, 1.0);
    EXPECT_DOUBLE_EQ(*run.estimator.smoothedBytesPerSecond, 9'000);
}

// Eight reports of 512 KiB within half a millisecond, then nothing for 150 ms while the next
// 4 MiB are decoded: 28 MB/s, each burst at about 8 GB/s.
TEST(ThroughputEstimator, ReportsInBurstsGiveTheRateOverTheWholeWindow) {
    constexpr std::int64_t chunk = 512 * 1024;
    constexpr double trueRate = 8.0 * chunk / 0.15;
    ScriptedRun run{ThroughputEstimator(0.25, 4)};
    for (int burst = 0; burst < 40; ++burst) {
        run.report(chunk, 0.15);
        for (int frame = 1; frame < 8; ++frame) run.report(chunk, 0.00007);
    }
    // Each window spans 0.6 s: four bursts' worth of gaps, never one burst alone.
    EXPECT_EQ(run.estimator.samples, 9);
    ASSERT_TRUE(run.estimator.smoothedBytesPerSecond);
    EXPECT_NEAR(*run.estimator.smoothedBytesPerSecond, trueRate, 0.25 * trueRate);
    const auto left = run.estimator.secondsRemaining(run.bytes, run.bytes + 20 * 8 * chunk);
    ASSERT_TRUE(left);
    EXPECT_NEAR(*left, 20 * 0.15, 0.25 * 20 * 0.15);
}

TEST(ThroughputEstimator, ReportsWithinTheIntervalOnlyWaitForItsEnd) {
    ScriptedRun run{ThroughputEstimator(0.5, 1, 0.5)};
    run.report(0, 0);
    run.report(1'000, 0.2);
    run.report(1'000, 0.2);
    EXPECT_EQ(run.estimator.samples, 0);
    EXPECT_EQ(run.estimator.windowStartBytes, 0);
    run.report(1'000, 0.1);  // 3000 bytes in 0.5 s
    EXPECT_EQ(run.estimator.samples, 1);
    EXPECT_DOUBLE_EQ(*run.estimator.smoothedBytesPerSecond, 6'000);
    EXPECT_EQ(run.estimator.windowStartBytes, 3'000);
    EXPECT_EQ(run.estimator.windowStartTime, run.now);
}

// A window in which nothing was written is a sample of no speed: a stall brings the rate
// down rather than leaving the speed from before it in place.
TEST(ThroughputEstimator, AStalledWindowSlowsTheRate) {
    ScriptedRun run{ThroughputEstimator(0.5, 1)};
    run.report(0, 0);
    run.report(1'000, 1.0);
    run.report(0, 0.3);
    EXPECT_DOUBLE_EQ(*run.estimator.smoothedBytesPerSecond, 1'000) << "the window is still open";
    run.report(0, 0.3);
    EXPECT_DOUBLE_EQ(*run.estimator.smoothedBytesPerSecond, 500);
    run.report(0, 0.5);
    EXPECT_DOUBLE_EQ(*run.estimator.smoothedBytesPerSecond, 250);
    EXPECT_EQ(run.estimator.samples, 3);
    EXPECT_DOUBLE_EQ(*run.estimator.secondsRemaining(run.bytes, run.bytes + 1'000), 4.0);
}

// Bytes that come again after a long stall open a new window without a sample: the rate
// from before the stall stands, not the bytes over the stall's whole length.
TEST(ThroughputEstimator, ARestartedWindowKeepsTheRate) {
    ScriptedRun run{ThroughputEstimator(0.5, 1)};
    run.report(0, 0);
    run.report(1'000, 1.0);
    run.bytes += 1'000;
    run.now += 60;
    run.estimator.restartWindow(run.bytes, run.now);
    EXPECT_DOUBLE_EQ(*run.estimator.smoothedBytesPerSecond, 1'000);
    EXPECT_EQ(run.estimator.samples, 1);
    run.report(1'000, 1.0);
    EXPECT_DOUBLE_EQ(*run.estimator.smoothedBytesPerSecond, 1'000);
    EXPECT_EQ(run.estimator.samples, 2);
}

TEST(ThroughputEstimator, AReportAtTheSameInstantOrGoingBackGivesNoSample) {
    ScriptedRun run{ThroughputEstimator(0.5, 1, 0)};
    run.report(0, 0);
    run.report(1'000, 1.0);
    const auto rate = run.estimator.smoothedBytesPerSecond;
    run.report(500, 0.0);      // same instant, even with no interval to wait for
    EXPECT_EQ(run.estimator.windowStartBytes, 1'000);
    run.report(-700, 1.0);     // a count below the window's start: a new window from here
    EXPECT_EQ(run.estimator.windowStartBytes, run.bytes);
    run.report(1'000, -1.0);   // a clock that went back: likewise
    EXPECT_EQ(run.estimator.windowStartTime, run.now);
    run.estimator.record(run.bytes + 1, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(run.estimator.smoothedBytesPerSecond, rate);
    EXPECT_EQ(run.estimator.samples, 1);
    EXPECT_EQ(run.estimator.windowStartBytes, run.bytes);
    EXPECT_EQ(run.estimator.windowStartTime, run.now);
}

TEST(ThroughputEstimator, NoEstimateWithoutSomethingLeftToMeasure) {
    ScriptedRun run{ThroughputEstimator(0.25, 1)};
    run.report(0, 0);
    run.report(1'000, 1.0);
    EXPECT_EQ(run.estimator.secondsRemaining(1'000, 1'000), std::nullopt) << "current equals total";
    EXPECT_EQ(run.estimator.secondsRemaining(2'000, 1'000), std::nullopt) << "current beyond total";
    EXPECT_EQ(run.estimator.secondsRemaining(0, std::nullopt), std::nullopt) << "no total";
    EXPECT_EQ(run.estimator.secondsRemaining(0, 0), std::nullopt) << "empty total";
    EXPECT_EQ(run.estimator.secondsRemaining(-1, -1), std::nullopt) << "unknown total";
    EXPECT_EQ(run.estimator.secondsRemaining(std::numeric_limits<std::int64_t>::min(),
                                             std::numeric_limits<std::int64_t>::max()),
              std::nullopt)
        << "a difference beyond 64 bits is not wrapped into a small one";
    EXPECT_DOUBLE_EQ(*run.estimator.secondsRemaining(0, 3'000), 3.0);
}

TEST(ThroughputEstimator, ResetForgetsEverythingButItsSettings) {
    ScriptedRun run{ThroughputEstimator(0.5, 2)};
    run.report(0, 0);
    run.report(1'000, 1.0);
    run.report(1'000, 1.0);
    ASSERT_TRUE(run.estimator.secondsRemaining(0, 10'000));
    run.estimator.reset();
    EXPECT_EQ(run.estimator, ThroughputEstimator(0.5, 2));
    run.report(1'000, 1.0);  // the first report after a reset gives no sample
    EXPECT_EQ(run.estimator.samples, 0);
}

}  // namespace
}  // namespace marlowick
