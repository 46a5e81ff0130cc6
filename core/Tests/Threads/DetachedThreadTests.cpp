#include "Threads/DetachedThread.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "Support/Gate.hpp"

namespace marlowick {
namespace {

using namespace std::chrono_literals;

// Its end is told only once the work has returned and dropped what it captured: whoever
// waits for it may free what the work used. Until then the process counts it as running.
TEST(DetachedThread, EndsOnceItsWorkHasLetGoOfWhatItHeld) {
    auto held = std::make_shared<int>(7);
    const std::weak_ptr<int> watched = held;
    test::Gate gate;
    const DetachedThread thread = DetachedThread::start([held = std::move(held), &gate](DetachedThread&) { gate.pass(); });
    gate.awaitReached();
    EXPECT_FALSE(DetachedThread::awaitAllEnded(0ms)) << "a thread held at the gate counts as ended";

    gate.open();
    thread.awaitEnd();
    EXPECT_TRUE(watched.expired()) << "the end was told while the work still held its capture";
    EXPECT_TRUE(DetachedThread::awaitAllEnded(0ms));
}

// Its owner may wait for it everywhere but inside a call that may not return: there the
// wait gives way at once, and outside one it lasts until the end.
TEST(DetachedThread, IsWaitedForOutsideACallThatMayNotReturn) {
    test::Gate inCall;
    test::Gate afterCall;
    const DetachedThread thread = DetachedThread::start([&](DetachedThread& self) {
        self.enterUnboundedCall();
        inCall.pass();
        self.leaveUnboundedCall();
        afterCall.pass();
    });
    inCall.awaitReached();
    thread.awaitEndOrUnboundedCall();  // held in the call: returns

    // Held outside it next: the wait lasts until the thread, once let go, has ended.
    inCall.open();
    afterCall.awaitReached();
    std::thread letGo([&] { afterCall.open(); });
    thread.awaitEndOrUnboundedCall();
    EXPECT_TRUE(DetachedThread::awaitAllEnded(0ms)) << "the wait gave way while the thread was outside the call";
    letGo.join();
}

}  // namespace
}  // namespace marlowick
