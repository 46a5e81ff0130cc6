// The running program on a real X server (on-xvfb.sh; ctests RunningProgramOnX and
// RunningProgramOnXAtTwiceTheScale), as root on a loop device (LiveWorldOnLoop), judged by
// what the X server shows: its pixels, read by this process as a screenshot tool reads
// them, and where the program's elements lie on the screen. Skipped anywhere else.

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <QGuiApplication>
#include <QImage>
#include <QThread>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>

#include "Design/BrandStyle.hpp"
#include "WidgetSupport/LiveWorldOnLoop.hpp"
#include "WidgetSupport/ProgramDriver.hpp"
#include "WidgetSupport/WidgetTesting.hpp"

namespace marlowick {
namespace {

namespace fs = std::filesystem;
using testing::ProgramDriver;

class LiveWorldOnX : public testing::LiveWorldOnLoop {
protected:
    void SetUp() override {
        if (!ProgramDriver::onX() || QGuiApplication::platformName() != QStringLiteral("xcb")) {
            GTEST_SKIP() << "needs an X server of the run's own: runs through on-xvfb.sh (ctest RunningProgramOnX)";
        }
        LiveWorldOnLoop::SetUp();
    }
};

// Where an element lies on the screen and the part of it that shows, as the driver's
// geometry command tells them.
struct ScreenPlace {
    QRect placed;
    QRect shown;
};

std::optional<ScreenPlace> screenPlace(ProgramDriver& app, const std::string& identifier) {
    std::istringstream words(app.send("geometry " + identifier));
    std::string ok, shownWord;
    int x = 0, y = 0, w = 0, h = 0, sx = 0, sy = 0, sw = 0, sh = 0;
    if (!(words >> ok >> x >> y >> w >> h >> shownWord >> sx >> sy >> sw >> sh) || ok != "ok") return std::nullopt;
    return ScreenPlace{QRect(x, y, w, h), QRect(sx, sy, sw, sh)};
}

std::string describe(const QRect& rect) {
    return std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " " + std::to_string(rect.width()) + "x" +
           std::to_string(rect.height());
}

// The percent the window shows once the reports already sent have all reached it (two
// readings a moment apart agree); none once the progress no longer shows.
std::optional<int> settledPercent(ProgramDriver& app) {
    std::string last;
    for (int tries = 0; tries < 40; ++tries) {
        const std::string read = app.send("text home.operation.progress.percent");
        if (!read.starts_with("ok ") || !read.ends_with("%")) return std::nullopt;
        if (read == last) return std::stoi(read.substr(3));
        last = read;
        QThread::msleep(100);
    }
    return std::nullopt;
}

// Keeps an environment variable at a value for the test's time.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : key(name) {
        if (const char* old = std::getenv(name)) before = old;
        ::setenv(name, value, 1);
    }
    ~ScopedEnvironment() {
        if (before) {
            ::setenv(key, before->c_str(), 1);
        } else {
            ::unsetenv(key);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* key;
    std::optional<std::string> before;
};

class LiveWorldOnXBar : public LiveWorldOnX, public ::testing::WithParamInterface<const char*> {};

// A compressed image of eight streams of text, 96 MiB unpacked, as large downloads come: it
// unpacks slowly enough that the window takes in each of the helper's reports before the
// next, and each moves the bar by about a percent, less than Qt judges worth a repaint,
// while the percent below the bar changes. Each time the percent has moved on by eight or
// more, the helper is held (SIGSTOP) and the X server's pixels along the bar's middle row
// are read: the painted fill must be the percent shown, within 2 % of the track.
TEST_P(LiveWorldOnXBar, PaintsTheFillThePercentShowsThroughARawWrite) {
    const char* appearanceName = GetParam();
    const Appearance appearance = std::string(appearanceName) == "dark" ? Appearance::dark : Appearance::light;
    const fs::path stream = home.path() / "stream.xz";
    const fs::path rawImage = home.path() / "streams.img.xz";
    ASSERT_EQ(test::runCommand("head -c 9M /dev/urandom | base64 -w 76 | xz -T1 -0 > '" + stream.string() +
                               "' && for copy in 1 2 3 4 5 6 7 8; do cat '" + stream.string() + "'; done > '" +
                               rawImage.string() + "'")
                  .exitCode,
              0);

    const ScopedEnvironment look("MARLOWICK_APPEARANCE", appearanceName);
    ProgramDriver app(QString::fromStdString(programPath().string()), {}, home.path());
    ASSERT_EQ(app.send("wait home.window"), "ok") << app.errors();
    if (std::string why; !awaitBlankDrive(app, why)) GTEST_SKIP() << why;
    pid_t writer = beginRawWrite(app, rawImage);
    ASSERT_NE(writer, 0);
    const testing::ResumeOnExit resume{writer};

    const QColor fill = BrandStyle::color(BrandColor::primary, appearance);
    const QColor track = BrandStyle::color(BrandColor::surfaceSunken, appearance);
    int moments = 0;
    int measuredAt = 0;
    for (int reads = 0; reads < 12'000 && moments < 4; ++reads) {
        const std::string read = app.send("text home.operation.progress.percent");
        if (!read.starts_with("ok ") || !read.ends_with("%")) break;
        if (std::stoi(read.substr(3)) < measuredAt + 8) {
            QThread::msleep(10);
            continue;
        }
        // The helper may have ended since: then the write is over.
        if (::kill(writer, SIGSTOP) != 0) break;
        const std::optional<int> percent = settledPercent(app);
        if (!percent || *percent >= 100) break;
        measuredAt = *percent;
        ++moments;

        const std::optional<ScreenPlace> bar = screenPlace(app, "home.operation.progress");
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->shown, bar->placed)
            << "the bar at " << describe(bar->placed) << " shows only " << describe(bar->shown);
        // The window's last paint may still be on its way to the server.
        QImage screen;
        double painted = 0;
        for (int tries = 0; tries < 20; ++tries) {
            screen = testing::screenPixels();
            painted = testing::filledShare(screen, bar->placed, fill, track);
            if (std::abs(painted - *percent / 100.0) <= 0.02) break;
            QThread::msleep(100);
        }
        std::cout << "[ moment   ] " << appearanceName << ": " << *percent << " % shown, "
                  << std::lround(painted * 1000) / 10.0 << " % of the track painted\n";
        EXPECT_NEAR(painted, *percent / 100.0, 0.02) << "at " << *percent << " % shown";
        EXPECT_TRUE(screen.save(testing::screenshotPath("live-raw-write-" + std::string(appearanceName) + "-" +
                                                            std::to_string(*percent),
                                                        screen.devicePixelRatio()),
                                "PNG"));
        ASSERT_EQ(::kill(writer, SIGCONT), 0);
    }
    EXPECT_GE(moments, 2) << "the write ended before the bar could be read twice on its way";

    (void)::kill(writer, SIGCONT);
    writer = 0;
    EXPECT_EQ(app.send("gone home.operation.progress 120000"), "ok") << "the write did not end";
    EXPECT_EQ(app.quit(), 0) << app.errors();
}

INSTANTIATE_TEST_SUITE_P(Appearances, LiveWorldOnXBar, ::testing::Values("light", "dark"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace marlowick
