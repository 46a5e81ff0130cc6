/*
 * Turns progress reports into a time-left estimate. record() measures windows of at least
 * minimumInterval seconds and folds each closed window's rate into an exponential moving average.
 * secondsRemaining() divides the bytes still left by that average. restartWindow() and reset()
 * only move or clear the window and the rate.
 */
#include "Home/ThroughputEstimator.hpp"

#include <cmath>

namespace marlowick {
namespace {

double clampedSmoothing(double smoothing) {
    // Written as a negated comparison so that NaN, which fails every comparison, also becomes
    // 0.01.
    if (!(smoothing > 0.01)) return 0.01;
    return smoothing > 1 ? 1 : smoothing;
}

// total − current without wrapping: counts of opposite signs could overflow 64 bits.
std::optional<std::int64_t> difference(std::int64_t later, std::int64_t earlier) {
    std::int64_t delta = 0;
    // The compiler builtin reports overflow instead of wrapping; callers treat an overflowed
    // difference like a count that went back.
    if (__builtin_sub_overflow(later, earlier, &delta)) return std::nullopt;
    return delta;
}

}  // namespace

// `interval > 0 ? interval : 0` also maps NaN to 0, since NaN is not greater than 0.
ThroughputEstimator::ThroughputEstimator(double smoothingWeight, int minimum, double interval)
    : smoothing(clampedSmoothing(smoothingWeight)),
      minimumSamples(minimum < 1 ? 1 : minimum),
      minimumInterval(interval > 0 ? interval : 0) {}

void ThroughputEstimator::record(std::int64_t bytes, double atSeconds) {
    if (!std::isfinite(atSeconds)) return;
    if (windowStartBytes && windowStartTime) {
        const auto delta = difference(bytes, *windowStartBytes);
        const double elapsed = atSeconds - *windowStartTime;
        // A negative or overflowed delta, or a negative elapsed time, skips the sample and reopens
        // the window below. The early return inside keeps the window's start, so closely spaced
        // reports accumulate toward one sample.
        if (delta && *delta >= 0 && elapsed >= 0) {
            // The same instant spans no time at all, whatever the interval.
            if (elapsed < minimumInterval || elapsed == 0) return;
            const double sample = static_cast<double>(*delta) / elapsed;
            // The first sample is taken as it is. After that, for example, a rate of 100 B/s, a
            // sample of 200 and a smoothing of 0.25 give 100 + 0.25 × 100 = 125 B/s.
            smoothedBytesPerSecond =
                smoothedBytesPerSecond ? *smoothedBytesPerSecond + smoothing * (sample - *smoothedBytesPerSecond)
                                       : sample;
            ++samples;
        }
    }
    windowStartBytes = bytes;
    windowStartTime = atSeconds;
}

void ThroughputEstimator::restartWindow(std::int64_t bytes, double atSeconds) {
    if (!std::isfinite(atSeconds)) return;
    windowStartBytes = bytes;
    windowStartTime = atSeconds;
}

void ThroughputEstimator::reset() {
    windowStartBytes.reset();
    windowStartTime.reset();
    smoothedBytesPerSecond.reset();
    samples = 0;
}

std::optional<double> ThroughputEstimator::secondsRemaining(std::int64_t currentBytes,
                                                            std::optional<std::int64_t> totalBytes) const {
    // `!(rate > 0)` rejects a zero, negative or NaN rate, so the division below never uses one.
    if (samples < minimumSamples || !smoothedBytesPerSecond || !(*smoothedBytesPerSecond > 0)) return std::nullopt;
    if (!totalBytes || *totalBytes < 1) return std::nullopt;
    const auto left = difference(*totalBytes, currentBytes);
    if (!left || *left < 1) return std::nullopt;
    // For example, 1000 bytes left at 125 B/s gives 8 seconds.
    return static_cast<double>(*left) / *smoothedBytesPerSecond;
}

void PrintTo(const ThroughputEstimator& estimator, std::ostream* os) {
    *os << "throughput(smoothing: " << estimator.smoothing << ", minimumSamples: " << estimator.minimumSamples
        << ", minimumInterval: " << estimator.minimumInterval << ", samples: " << estimator.samples;
    if (estimator.smoothedBytesPerSecond) *os << ", bytesPerSecond: " << *estimator.smoothedBytesPerSecond;
    *os << ")";
}

}  // namespace marlowick
