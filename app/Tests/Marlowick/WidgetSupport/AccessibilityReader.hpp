#pragma once
// A screen reader of the test's own, over the real accessibility bus: on a thread of its
// own it walks the application's tree again and again through Qt's AT-SPI bridge, as a
// screen reader does after each event (name, role, state, index in parent, children), and
// reads again every path it has seen before, as a reader's cache does. Its calls reach the
// application as D-Bus calls that the bridge answers on the main thread whenever the test
// runs the event loop. It registers for every object event, so the bridge sends them.
//
// Also counts the bridge's complaints about interfaces it can no longer use
// ("Accessible invalid"), which come before a read of a dead object.

#include <QString>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace marlowick::testing {

class AccessibilityReader {
public:
    // Starts reading; none, with the reason, when there is no accessibility bus or Qt's
    // bridge is not on it (offscreen, or outside on-xvfb.sh --accessibility).
    static std::unique_ptr<AccessibilityReader> start(QString& whyNot);
    ~AccessibilityReader();
    AccessibilityReader(const AccessibilityReader&) = delete;
    AccessibilityReader& operator=(const AccessibilityReader&) = delete;

    // Runs the application's event loop until the reader has walked the tree `rounds` more
    // times; false when that took longer than `limit`.
    bool readWhileRunning(int rounds, std::chrono::milliseconds limit = std::chrono::seconds(60));

    [[nodiscard]] long long reads() const { return readCount.load(); }
    // Calls the bridge answered with an error (a path that is gone, most of them).
    [[nodiscard]] long long refusedReads() const { return refusedCount.load(); }
    // The bridge's "Accessible invalid" warnings since the reader started.
    [[nodiscard]] static int invalidInterfaceWarnings();

private:
    explicit AccessibilityReader(QString address);
    void run();

    QString busAddress;
    std::atomic<bool> stopping{false};
    std::atomic<bool> finished{false};
    std::atomic<int> roundCount{0};
    std::atomic<long long> readCount{0};
    std::atomic<long long> refusedCount{0};
    std::thread thread;
};

}  // namespace marlowick::testing
