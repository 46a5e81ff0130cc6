#pragma once
// An estimate of the seconds an operation has left, from the byte counts it reports and
// the times they arrive: an exponentially smoothed bytes-per-second rate, trusted only
// once enough samples have been folded in. A sample is the bytes over a window of at least
// `minimumInterval` seconds of the caller's clock, however the reports within it were
// spaced: work that reports in bursts (a decoder filling a buffer, then the writer sending
// a report per chunk at once) would otherwise be measured at the speed of the burst. A plain
// value: the caller supplies the clock.

#include <cstdint>
#include <optional>
#include <ostream>

namespace marlowick {

struct ThroughputEstimator {
    double smoothing = 0.25;          // weight of the newest sample, within 0.01 … 1
    int minimumSamples = 4;           // samples needed before an estimate, at least 1
    double minimumInterval = 0.5;     // seconds a sample spans at least, 0 or more
    std::optional<std::int64_t> windowStartBytes;  // the report that opened the current window
    std::optional<double> windowStartTime;         // seconds
    std::optional<double> smoothedBytesPerSecond;
    int samples = 0;

    // Smoothing of 0.01 or less becomes 0.01, above 1 becomes 1; a minimum below 1 becomes 1;
    // an interval below 0 (or not a number) becomes 0.
    explicit ThroughputEstimator(double smoothing = 0.25, int minimumSamples = 4, double minimumInterval = 0.5);

    // Opens a window at the first report. A later report at least `minimumInterval` after
    // the window's start closes it: its bytes over its time become a sample (none grown: a
    // sample of 0, so that a stall slows the rate down) and the report opens the next one.
    // Reports within the window only wait for it to close. A count or a clock that went back
    // opens a new window with no sample.
    void record(std::int64_t bytes, double atSeconds);
    // Opens a new window at this report without a sample, keeping the rate: the time since
    // the window opened says nothing of it (the bytes had stopped coming, and come again).
    void restartWindow(std::int64_t bytes, double atSeconds);
    // Forgets the reports and the rate; the settings stay.
    void reset();
    // None until `minimumSamples` samples exist, without a positive rate, without a total
    // of at least 1, or when less than one byte is left.
    [[nodiscard]] std::optional<double> secondsRemaining(std::int64_t currentBytes,
                                                         std::optional<std::int64_t> totalBytes) const;

    bool operator==(const ThroughputEstimator&) const = default;
};

void PrintTo(const ThroughputEstimator& estimator, std::ostream* os);

}  // namespace marlowick
