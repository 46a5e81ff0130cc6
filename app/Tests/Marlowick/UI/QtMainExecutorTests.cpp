// The Qt application's executors: work posted from another thread runs on the event loop's
// thread, and delayed work no sooner than its delay, in the order of its moments.

#include "UI/QtMainExecutor.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <string>
#include <thread>
#include <vector>

namespace marlowick::ui {
namespace {

using std::chrono::milliseconds;

TEST(QtDelayedMainExecutor, RunsDelayedWorkOnTheLoopsThreadNoSoonerThanAskedInTheOrderOfItsMoments) {
    QObject context;
    const DelayedMainExecutor later = qtDelayedMainExecutor(context);
    struct Ran {
        char name;
        qint64 afterMs;
        bool onTheLoopsThread;
    };
    std::vector<Ran> ran;
    QElapsedTimer clock;
    clock.start();
    const auto post = [&](int delay, char name) {
        later(milliseconds(delay), [&ran, &clock, name] {
            ran.push_back({name, clock.elapsed(), QThread::currentThread() == qApp->thread()});
        });
    };
    std::thread([&] {
        post(150, 'a');
        post(0, 'b');
        post(40, 'c');
    }).join();
    EXPECT_TRUE(ran.empty()) << "posting ran work";

    // The limit only catches work that never comes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.size() == 3; }, 30'000));
    std::string order;
    for (const Ran& each : ran) order += each.name;
    EXPECT_EQ(order, "bca");
    const int delays[] = {0, 40, 150};
    for (std::size_t i = 0; i < ran.size(); ++i) {
        EXPECT_TRUE(ran[i].onTheLoopsThread) << ran[i].name;
        EXPECT_GE(ran[i].afterMs, delays[i]) << ran[i].name << " ran before its delay";
    }
}

// Work for later dies with its context: none runs once the context has gone.
TEST(QtDelayedMainExecutor, DropsWorkWhoseContextHasGone) {
    bool ran = false;
    {
        QObject context;
        qtDelayedMainExecutor(context)(milliseconds(200), [&] { ran = true; });
        QCoreApplication::processEvents();  // the timer is set
    }
    QTest::qWait(400);
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace marlowick::ui
