// The running program on a real X server (on-xvfb.sh; ctests RunningProgramOnX and
// RunningProgramOnXAtTwiceTheScale), as root on a loop device (LiveWorldOnLoop), judged by
// what the X server shows: its pixels, read by this process as a screenshot tool reads
// them, and where the program's elements lie on the screen. Skipped anywhere else.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <stdlib.h>

#include <QGuiApplication>
#include <QImage>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <chrono>

#include "Design/BrandStyle.hpp"
#include "Files/LiveVolumeMountProbe.hpp"
#include "Files/MountedVolumeResolver.hpp"
#include "Files/UdisksFixture.hpp"
#include "HelperEngine/EngineTestSupport.hpp"
#include "HelperTestDrive.hpp"
#include "StoppableFuseDaemon.hpp"
#include "Image/ByteCountText.hpp"
#include "WidgetSupport/LiveWorldOnLoop.hpp"
#include "WidgetSupport/MainThreadWatch.hpp"
#include "WidgetSupport/StalledEntryFolder.hpp"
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
            MARLOWICK_SKIP(test::CiProvides::yes,
                           "needs an X server of the run's own: runs through on-xvfb.sh (ctest RunningProgramOnX)");
        }
        LiveWorldOnLoop::SetUp();
    }

    // Waits until the element shows, picking this test's drive whenever the window asks
    // which drive to use (other loop devices may be attached).
    bool awaitShown(ProgramDriver& app, const std::string& identifier, int seconds) {
        for (int tries = 0; tries < seconds * 2; ++tries) {
            if (app.send("wait " + identifier + " 500") == "ok") return true;
            if (app.send("state home.picker.row." + loopName).starts_with("ok visible=1")) {
                (void)app.send("click home.picker.row." + loopName);
            }
        }
        return false;
    }

    // A compressed image of eight streams of text, 96 MiB unpacked, made once for the test;
    // none (with a failure) when it could not be made.
    std::optional<fs::path> slowImage();
    // Writes that image (made now unless made already) over the blank drive; the helper's
    // process once it writes, held, or 0 (with a failure) when it never did.
    pid_t beginSlowWrite(ProgramDriver& app);
    // Lets the held `writer` run in slices until what `left` says it has still to do (none
    // while it cannot tell) is at most four slices' worth, as the largest step between two
    // slices seen so far measures it; the helper is then held, short of its end. What it
    // still does once let go is then the work of a few slices at the machine's present
    // load, well inside the runner's deadline after a stop. Whether it got there.
    static bool holdNearItsEnd(pid_t writer, const std::function<std::optional<std::int64_t>()>& left);

    // Starts udisks and has it mount the exFAT volume, as a file manager does; the mount
    // point, or none (the test skipped or failed, with the reason).
    std::optional<std::string> mountThroughUdisks(const std::string& volume) {
        std::string skip;
        udisks = test::UdisksFixture::start(skip);
        if (!udisks) {
            [&] { MARLOWICK_SKIP(test::CiProvides::yes, skip); }();
            return std::nullopt;
        }
        if (!udisks->waitForType(volume, "exfat")) {
            ADD_FAILURE() << "udisks did not see the file system of " << volume;
            return std::nullopt;
        }
        const test::CommandOutput mounted = test::runCommand("udisksctl mount -b " + volume);
        const std::size_t at = mounted.output.find(" at ");
        if (mounted.exitCode != 0 || at == std::string::npos) {
            ADD_FAILURE() << mounted.output;
            return std::nullopt;
        }
        std::string mountPoint = mounted.output.substr(at + 4);
        while (!mountPoint.empty() && (mountPoint.back() == '\n' || mountPoint.back() == '.')) mountPoint.pop_back();
        return mountPoint;
    }

    std::unique_ptr<test::UdisksFixture> udisks;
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
// while the percent below the bar changes. The helper is held (SIGSTOP) from its start and
// let run in short slices until the percent has moved on by eight or more; then the X
// server's pixels along the bar's middle row are read: the painted fill must be the
// percent shown, within 2 % of the track.
TEST_P(LiveWorldOnXBar, PaintsTheFillThePercentShowsThroughARawWrite) {
    const char* appearanceName = GetParam();
    const Appearance appearance = std::string(appearanceName) == "dark" ? Appearance::dark : Appearance::light;
    const std::optional<fs::path> rawImage = slowImage();
    ASSERT_TRUE(rawImage.has_value());

    const ScopedEnvironment look("MARLOWICK_APPEARANCE", appearanceName);
    ProgramDriver app(QString::fromStdString(programPath().string()), programArguments(), home.path());
    ASSERT_EQ(app.send("wait home.window"), "ok") << app.errors();
    if (std::string why; !awaitBlankDrive(app, why)) FAIL() << why;
    pid_t writer = beginRawWrite(app, *rawImage);
    ASSERT_NE(writer, 0);
    const testing::ResumeOnExit resume{writer};

    const QColor fill = BrandStyle::color(BrandColor::primary, appearance);
    const QColor track = BrandStyle::color(BrandColor::surfaceSunken, appearance);
    int moments = 0;
    int measuredAt = 0;
    while (moments < 4) {
        const bool movedOn = runHeldHelperUntil(writer, [&] {
            const std::string read = app.send("text home.operation.progress.percent");
            return !read.starts_with("ok ") || !read.ends_with("%") || std::stoi(read.substr(3)) >= measuredAt + 8;
        });
        if (!movedOn) break;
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
    }
    EXPECT_EQ(moments, 4) << "the write ended before the bar could be read four times on its way";

    (void)::kill(writer, SIGCONT);
    writer = 0;
    EXPECT_EQ(app.send("gone home.operation.progress 120000"), "ok") << "the write did not end";
    EXPECT_EQ(app.quit(), 0) << app.errors();
}

INSTANTIATE_TEST_SUITE_P(Appearances, LiveWorldOnXBar, ::testing::Values("light", "dark"),
                         [](const auto& info) { return std::string(info.param); });

std::optional<fs::path> LiveWorldOnX::slowImage() {
    const fs::path stream = home.path() / "stream.xz";
    const fs::path rawImage = home.path() / "streams.img.xz";
    if (fs::exists(rawImage)) return rawImage;
    const test::CommandOutput made =
        test::runCommand("head -c 9M /dev/urandom | base64 -w 76 | xz -T1 -0 > '" + stream.string() +
                         "' && for copy in 1 2 3 4 5 6 7 8; do cat '" + stream.string() + "'; done > '" +
                         rawImage.string() + "'");
    if (made.exitCode != 0) {
        ADD_FAILURE() << made.output;
        return std::nullopt;
    }
    return rawImage;
}

pid_t LiveWorldOnX::beginSlowWrite(ProgramDriver& app) {
    const std::optional<fs::path> rawImage = slowImage();
    if (!rawImage) return 0;
    if (app.send("wait home.window") != "ok") {
        ADD_FAILURE() << app.errors();
        return 0;
    }
    if (std::string why; !awaitBlankDrive(app, why)) {
        ADD_FAILURE() << why;
        return 0;
    }
    return beginRawWrite(app, *rawImage);
}

// A raw write, as a user stops it: Escape part-way asks before anything stops, and Escape
// again keeps the write going; Cancel, then Stop, stops it, and the drive, read again, says
// how far the write got.
TEST_F(LiveWorldOnX, EscapeAsksBeforeAWriteStopsAndTheStopSaysHowFarItGot) {
    ProgramDriver app(QString::fromStdString(programPath().string()), programArguments(), home.path());
    // Held, so that the question is read while the write is surely under way.
    pid_t writer = beginSlowWrite(app);
    ASSERT_NE(writer, 0);
    const testing::ResumeOnExit resume{writer};

    ASSERT_EQ(app.send("shortcut Escape"), "ok");
    ASSERT_EQ(app.send("wait home.stopQuestion 10000"), "ok") << "Escape asked nothing\n" << app.errors();
    EXPECT_TRUE(app.send("text home.stopQuestion.title").starts_with("ok Stop writing the image to "));
    EXPECT_EQ(app.send("text home.stopQuestion.message"),
              "ok The image is left partly written and the drive can't be used until it is written or prepared "
              "again.");
    EXPECT_EQ(app.send("text home.stopQuestion.keep"), "ok Keep writing");
    QThread::msleep(300);
    const QImage asking = testing::screenPixels();
    EXPECT_TRUE(asking.save(testing::screenshotPath("live-stop-question", asking.devicePixelRatio()), "PNG"));
    EXPECT_EQ(testing::processRunning(helperPath()), writer) << "the helper was stopped before the answer";

    ASSERT_EQ(app.send("shortcut Escape"), "ok");
    ASSERT_EQ(app.send("gone home.stopQuestion 10000"), "ok") << "Escape did not answer the question";
    // The write goes on: let run in slices, the helper moves the bar on, and is held again
    // well before the end, so that the stop below finds it part-way.
    const std::optional<int> before = settledPercent(app);
    ASSERT_TRUE(before.has_value()) << "the write ended on the safe answer\n" << app.errors();
    std::optional<int> after;
    EXPECT_TRUE(runHeldHelperUntil(writer, [&] {
        after = settledPercent(app);
        return !after || *after > *before;
    }));
    ASSERT_TRUE(after.has_value()) << "the write ended on the safe answer\n" << app.errors();
    EXPECT_GT(*after, *before) << "the write did not go on";
    EXPECT_LT(*after, 50) << "the writing ended before the stop";
    EXPECT_EQ(testing::processRunning(helperPath()), writer);

    ASSERT_EQ(app.send("click home.operation.cancel"), "ok");
    ASSERT_EQ(app.send("wait home.stopQuestion 10000"), "ok") << "Cancel asked nothing";
    ASSERT_EQ(app.send("click home.stopQuestion.stop"), "ok");
    // The drive's screen is back at once; while the held helper still has the drive, the
    // screen says the stop is under way and keeps Eject.
    ASSERT_EQ(app.send("gone home.operation.progress 10000"), "ok") << "the screen did not come back";
    ASSERT_EQ(app.send("wait home.hero.notice 10000"), "ok") << "the drive's screen says nothing of the stop\n"
                                                             << app.errors();
    EXPECT_EQ(app.send("text home.hero.notice"),
              "ok Stopping\u2026 The drive stays in use until Marlowick's helper program has let go of it. It is "
              "left partly written.");
    EXPECT_EQ(app.send("menu Drive/Eject"), "ok enabled=0 checked=0");
    // Let go, the helper reads the cancel and stops part-way; its answer has the drive read
    // again, and what the stop left takes the notice's place.
    ASSERT_EQ(::kill(writer, SIGCONT), 0);
    writer = 0;
    std::string notice;
    for (int tries = 0; tries < 600; ++tries) {
        notice = app.send("text home.hero.notice");
        if (notice.starts_with("ok ") && !notice.starts_with("ok Stopping")) break;
        QThread::msleep(100);
    }
    EXPECT_TRUE(notice.starts_with("ok Writing was stopped after ")) << notice;
    // How much the helper wrote, of the image's 102 MB unpacked: its .xz file is smaller.
    EXPECT_NE(notice.find(" MB of the 102 MB unpacked image. The drive is only partly written and won't start a "
                          "computer."),
              std::string::npos)
        << notice;
    QThread::msleep(300);
    const QImage stopped = testing::screenPixels();
    EXPECT_TRUE(stopped.save(testing::screenshotPath("live-stopped-part-way", stopped.devicePixelRatio()), "PNG"));
    EXPECT_EQ(app.quit(), 0) << app.errors();
}

// Reads the window's drive screen until its title is `title` (the answer has come), for at
// most two minutes; the last reading.
std::string awaitHeroTitle(ProgramDriver& app, const std::string& title) {
    std::string read;
    for (int tries = 0; tries < 1200; ++tries) {
        read = app.send("text home.hero.title");
        if (read == "ok " + title) break;
        QThread::msleep(100);
    }
    return read;
}

// Cancel, then Stop, while the held helper writes: the drive's screen comes back at once and
// says the stop is under way.
void stopTheWrite(ProgramDriver& app) {
    ASSERT_EQ(app.send("click home.operation.cancel"), "ok");
    ASSERT_EQ(app.send("wait home.stopQuestion 10000"), "ok") << "Cancel asked nothing";
    ASSERT_EQ(app.send("click home.stopQuestion.stop"), "ok");
    ASSERT_EQ(app.send("gone home.operation.progress 10000"), "ok") << "the screen did not come back";
    ASSERT_EQ(app.send("wait home.hero.notice 10000"), "ok") << app.errors();
    // "Stopping…", or during the read-back "Stopping the check…".
    EXPECT_TRUE(app.send("text home.hero.notice").starts_with("ok Stopping")) << app.errors();
}

bool LiveWorldOnX::holdNearItsEnd(pid_t writer, const std::function<std::optional<std::int64_t>()>& left) {
    std::optional<std::int64_t> last;
    std::int64_t largestStep = 0;
    return runHeldHelperUntil(writer, [&] {
        const std::optional<std::int64_t> now = left();
        if (!now) return false;
        if (last) largestStep = std::max(largestStep, *last - *now);
        last = now;
        if (largestStep == 0 || *now > 4 * largestStep) return false;
        std::cout << "[ held ] " << *now << " left, the largest step " << largestStep << "\n";
        return true;
    });
}

// The bytes the process has read through read() and pread(), its threads' together: the
// drive's read-back counts here; none once it has gone.
std::optional<std::int64_t> bytesRead(pid_t process) {
    std::ifstream io("/proc/" + std::to_string(process) + "/io");
    std::string key;
    std::int64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    return std::nullopt;
}

// A stop that reaches the helper only after its last look for one (here the helper hears its
// command and nothing after it) stops nothing: the write goes on and passes its check, and
// the window says what the helper answered, not what was asked of it. The helper is held
// near the end of its check before the stop, so that what it still has to do once the stop
// is sent is bounded and small: it never races the runner's deadline.
TEST_F(LiveWorldOnX, AStopTooLateForTheHelperShowsTheWriteAsItEnded) {
    const std::optional<fs::path> rawImage = slowImage();
    ASSERT_TRUE(rawImage.has_value());
    const test::CommandOutput unpacked = test::runCommand("xz -dc '" + rawImage->string() + "' | wc -c");
    ASSERT_EQ(unpacked.exitCode, 0) << unpacked.output;
    // The helper reads at least the compressed image once and the drive back once: the
    // window, busy on a loaded machine, may show its progress late, but what it has read
    // is counted as it reads.
    const std::int64_t toRead = static_cast<std::int64_t>(fs::file_size(*rawImage)) + std::stoll(unpacked.output);

    ProgramDriver app(QString::fromStdString(programPath().string()), programArguments(), home.path());
    deafenNextHelper();
    // An image whose decoding paces the write: an image the drive takes in a few slices of
    // the held helper could be written whole before the window ever says it writes.
    pid_t writer = beginSlowWrite(app);
    ASSERT_NE(writer, 0);
    const testing::ResumeOnExit resume{writer};
    // Measured from the read-back on, whose slices read the most.
    ASSERT_TRUE(holdNearItsEnd(writer, [&]() -> std::optional<std::int64_t> {
        if (app.send("text home.operation.stage") != "ok Verifying the written image\u2026") return std::nullopt;
        const std::optional<std::int64_t> read = bytesRead(writer);
        if (!read) return std::nullopt;
        return toRead - *read;
    })) << app.errors();
    EXPECT_EQ(app.send("text home.operation.stage"), "ok Verifying the written image\u2026");

    stopTheWrite(app);
    if (HasFatalFailure()) return;
    ASSERT_EQ(::kill(writer, SIGCONT), 0);
    writer = 0;
    EXPECT_EQ(awaitHeroTitle(app, "Image written and verified"), "ok Image written and verified") << app.errors();
    EXPECT_EQ(app.send("text home.hero.notice"),
              "ok The operation had already finished when the stop reached it, so it wasn't stopped.");
    QThread::msleep(300);
    const QImage shown = testing::screenPixels();
    EXPECT_TRUE(shown.save(testing::screenshotPath("live-stop-too-late", shown.devicePixelRatio()), "PNG"));
    const std::string logged = app.errors();
    EXPECT_NE(logged.find("log [operation] Write a disk image succeeded"), std::string::npos) << logged;
    EXPECT_EQ(app.quit(), 0) << app.errors();
}

// The same stop too late, but the drive changes under the helper before it has read it all
// back: its check fails, and the window says the check failed, not that it was stopped.
// Everything slow happens before the stop: the image is measured before the program starts,
// and the drive changed while the helper is held in its check.
TEST_F(LiveWorldOnX, AStopTooLateForTheHelperShowsTheCheckThatFailed) {
    const std::optional<fs::path> rawImage = slowImage();
    ASSERT_TRUE(rawImage.has_value());
    const test::CommandOutput unpacked = test::runCommand("xz -dc '" + rawImage->string() + "' | wc -c");
    ASSERT_EQ(unpacked.exitCode, 0) << unpacked.output;
    const std::int64_t imageBytes = std::stoll(unpacked.output);
    // The last mebibyte of the image on the drive: the last percent of its read-back, which
    // the bar shows past 99 %.
    const std::int64_t changedAt = (imageBytes - (1 << 20)) / 4096 * 4096;

    ProgramDriver app(QString::fromStdString(programPath().string()), programArguments(), home.path());
    deafenNextHelper();
    pid_t writer = beginSlowWrite(app);
    ASSERT_NE(writer, 0);
    const testing::ResumeOnExit resume{writer};
    // Held in the read-back, well before its end.
    ASSERT_TRUE(runHeldHelperUntil(writer, [&app] {
        return app.send("text home.operation.stage") == "ok Verifying the written image\u2026";
    })) << app.errors();
    const std::optional<int> percent = settledPercent(app);
    ASSERT_TRUE(percent.has_value());
    ASSERT_LE(*percent, 95) << "the read-back was too far on to change what it has still to read";

    // The region the read-back has yet to reach changes under it, while the helper is held.
    const test::CommandOutput changed =
        test::runCommand("dd if=/dev/zero of='" + drive->disk().rawDevicePath + "' bs=4096 seek=" +
                         std::to_string(changedAt / 4096) + " count=256 oflag=direct,sync conv=notrunc status=none");
    ASSERT_EQ(changed.exitCode, 0) << changed.output;
    // From here it reads back the rest of the image, finds the change and then reads the
    // whole image once more for the failure's note: at least the image's bytes. It is held
    // near the end of that.
    const std::optional<std::int64_t> readBefore = bytesRead(writer);
    ASSERT_TRUE(readBefore.has_value());
    ASSERT_TRUE(holdNearItsEnd(writer, [&]() -> std::optional<std::int64_t> {
        const std::optional<std::int64_t> read = bytesRead(writer);
        if (!read) return std::nullopt;
        return *readBefore + imageBytes - *read;
    })) << app.errors();
    EXPECT_EQ(app.send("text home.operation.stage"), "ok Verifying the written image\u2026");

    stopTheWrite(app);
    if (HasFatalFailure()) return;
    ASSERT_EQ(::kill(writer, SIGCONT), 0);
    writer = 0;
    EXPECT_EQ(awaitHeroTitle(app, "Something went wrong"), "ok Something went wrong") << app.errors();
    EXPECT_EQ(app.send("text home.hero.subtitle"),
              "ok The image was written, but the check that reads it back failed: the drive doesn't give back what "
              "was written, so don't rely on it to start a computer. Write the image again; if the check fails "
              "again, the drive may be failing.");
    QThread::msleep(300);
    const QImage shown = testing::screenPixels();
    EXPECT_TRUE(shown.save(testing::screenshotPath("live-stop-too-late-check-failed", shown.devicePixelRatio()), "PNG"));

    // Back: the drive read again says what the write left, as it does after a stop.
    ASSERT_EQ(app.send("click home.primaryAction"), "ok");
    std::string notice;
    for (int tries = 0; tries < 600 && !notice.starts_with("ok "); ++tries) {
        notice = app.send("text home.hero.notice");
        if (!notice.starts_with("ok ")) QThread::msleep(100);
    }
    EXPECT_EQ(notice,
              "ok The image was written, but its check found the drive doesn't give back what was written. Don't rely "
              "on it to start a computer: write the image again.")
        << app.errors();
    QThread::msleep(300);
    const QImage back = testing::screenPixels();
    EXPECT_TRUE(back.save(testing::screenshotPath("live-check-failed-back", back.devicePixelRatio()), "PNG"));
    EXPECT_EQ(app.quit(), 0) << app.errors();
}

// The bar of a raw write shares the run by the bytes each stage moves: the write and its
// read-back alike, the flush a sliver. It is about half full when the writing ends.
TEST_F(LiveWorldOnX, TheBarIsAboutHalfFullWhenTheWritingEnds) {
    ProgramDriver app(QString::fromStdString(programPath().string()), programArguments(), home.path());
    pid_t writer = beginSlowWrite(app);
    ASSERT_NE(writer, 0);
    const testing::ResumeOnExit resume{writer};

    // The percent read between two readings of the step that agree. The helper, held from
    // its start, is let run in short slices and read while it is held, so that a read-back
    // quicker than a reading (a loaded machine) is still seen.
    std::optional<int> lastWhileWriting;
    std::optional<int> firstAfterWriting;
    const std::string writing = "ok Writing image to the drive\u2026";
    (void)runHeldHelperUntil(writer, [&] {
        const std::string stage = app.send("text home.operation.stage");
        const std::string read = app.send("text home.operation.progress.percent");
        if (!stage.starts_with("ok ") || !read.starts_with("ok ") || !read.ends_with("%")) return true;
        if (app.send("text home.operation.stage") != stage) return false;
        const int percent = std::stoi(read.substr(3));
        if (stage == writing) {
            lastWhileWriting = percent;
        } else {
            firstAfterWriting = percent;
        }
        return firstAfterWriting.has_value();
    });
    ::kill(writer, SIGCONT);
    writer = 0;
    ASSERT_TRUE(lastWhileWriting && firstAfterWriting) << app.errors();
    std::cout << "[ half way ] " << *lastWhileWriting << " % the last read while writing, " << *firstAfterWriting
              << " % the first after\n";
    EXPECT_GE(*lastWhileWriting, 44);
    EXPECT_LE(*lastWhileWriting, 53);
    EXPECT_GE(*firstAfterWriting, 50);
    EXPECT_LE(*firstAfterWriting, 60);
    EXPECT_EQ(app.send("gone home.operation.progress 120000"), "ok") << "the write did not end";
    EXPECT_EQ(app.quit(), 0) << app.errors();
}

// A drive the helper prepared, with a 1 MB file put on its data partition through udisks,
// under a long name that wraps the question's title; browsed in the program, the file
// selected and Delete… clicked, as a user does: the question over the browser shows its
// title and its whole sentence, with no scroll bar.
TEST_F(LiveWorldOnX, TheDeleteQuestionShowsItsWholeTextOverTheBrowser) {
    std::string skip;
    const std::optional<test::TrustedBootFiles> trusted = test::trustedBootFiles(skip);
    if (!trusted) MARLOWICK_SKIP(test::CiProvides::yes, skip);
    const HelperResult prepared = test::helperProgramRunner()->run(
        HelperCommand{HelperCommand::Prepare{drive->disk(), trusted->assets, HelperInstallOptions{}, std::nullopt}});
    const auto* operation = std::get_if<HelperResult::DriveOperation>(&prepared.value);
    ASSERT_TRUE(operation != nullptr && operation->report.overallSuccess) << ::testing::PrintToString(prepared);
    // The kernel lists a loop device's partitions only when asked.
    ASSERT_EQ(test::runCommand("partx -a " + drive->devicePath()).exitCode, 0);
    const std::optional<std::string> root = mountThroughUdisks(drive->devicePath() + "p1");
    if (!root) return;
    test::writeFile(fs::path(*root) / "system-rescue-toolkit-2024-edition-amd64.img",
                    std::vector<std::uint8_t>(1'000'000, 0x25));

    ProgramDriver app(QString::fromStdString(programPath().string()), programArguments(), home.path());
    ASSERT_EQ(app.send("wait home.window"), "ok") << app.errors();
    ASSERT_TRUE(awaitShown(app, "home.driveImages.browse", 60)) << "the prepared drive is not ready\n" << app.errors();
    // The ready screen fits the window at its default size: no page scroll bar, and its last
    // links (Update and Remove Ventoy) whole in view.
    std::string pageScrolls;
    std::optional<ScreenPlace> remove;
    for (int tries = 0; tries < 30; ++tries) {
        pageScrolls = app.send("scrolls home.content");
        remove = screenPlace(app, "home.secondary.remove");
        if (pageScrolls == "ok vertical=0 horizontal=0" && remove && remove->shown == remove->placed) break;
        QThread::msleep(100);
    }
    EXPECT_EQ(pageScrolls, "ok vertical=0 horizontal=0") << "the ready screen scrolls at the default size";
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->shown, remove->placed)
        << "Remove Ventoy at " << describe(remove->placed) << " shows only " << describe(remove->shown);
    const QImage ready = testing::screenPixels();
    EXPECT_TRUE(ready.save(testing::screenshotPath("live-ready", ready.devicePixelRatio()), "PNG"));
    ASSERT_EQ(app.send("click home.driveImages.browse"), "ok");
    // The browser opens at once and reads the drive; however busy the machine, its reading
    // ends within the program's own bounds (the wait for the data partition, a mount's
    // time-out, udisks' look-ups), with the listing or a sentence saying why not.
    ASSERT_EQ(app.send("wait browser.refresh 10000"), "ok") << "the browser did not open\n" << app.errors();
    const auto readingBound = MountedVolumeResolver::defaultPartitionWait + liveMountTimeout + std::chrono::seconds(60);
    ASSERT_EQ(app.send("gone browser.loading " + std::to_string(readingBound.count())), "ok")
        << "the browser did not finish reading the drive\n" << app.errors();
    ASSERT_EQ(app.send("wait browser.list 10000"), "ok")
        << "the browser listed nothing: " << app.send("text browser.unavailable.message") << "\n" << app.errors();
    ASSERT_EQ(app.send("key browser.list Ctrl+A"), "ok");
    ASSERT_EQ(app.send("click browser.delete"), "ok");
    ASSERT_EQ(app.send("wait browser.deleteAlert 10000"), "ok") << app.errors();
    EXPECT_EQ(app.send("text browser.deleteAlert.message"),
              "ok It will be removed from the drive, freeing 1 MB. This can't be undone.");

    // The question sizes itself once it shows: it is read until it has, or the time is up.
    std::optional<ScreenPlace> title, message;
    std::string scrolls;
    for (int tries = 0; tries < 30; ++tries) {
        title = screenPlace(app, "browser.deleteAlert.title");
        message = screenPlace(app, "browser.deleteAlert.message");
        scrolls = app.send("scrolls browser.deleteAlert.body");
        if (title && message && title->shown == title->placed && message->shown == message->placed &&
            scrolls == "ok vertical=0 horizontal=0") {
            break;
        }
        QThread::msleep(100);
    }
    ASSERT_TRUE(title && message);
    const std::optional<ScreenPlace> body = screenPlace(app, "browser.deleteAlert.body");
    ASSERT_TRUE(body);
    std::cout << "[ question ] title at " << describe(title->placed) << ", shown " << describe(title->shown)
              << "; message at " << describe(message->placed) << ", shown " << describe(message->shown)
              << "; body shows " << describe(body->shown) << "\n";
    EXPECT_EQ(title->shown, title->placed)
        << "the title at " << describe(title->placed) << " shows only " << describe(title->shown);
    EXPECT_EQ(message->shown, message->placed)
        << "the sentence at " << describe(message->placed) << " shows only " << describe(message->shown);
    EXPECT_EQ(scrolls, "ok vertical=0 horizontal=0") << "the question scrolls while its window has room for it";
    const QImage screen = testing::screenPixels();
    EXPECT_TRUE(screen.save(testing::screenshotPath("live-browser-delete-question", screen.devicePixelRatio()), "PNG"));

    ASSERT_EQ(app.send("click browser.deleteAlert.cancel"), "ok");
    ASSERT_EQ(app.send("gone browser.deleteAlert 10000"), "ok");
    ASSERT_EQ(app.send("click browser.done"), "ok");
    EXPECT_EQ(app.quit(), 0) << app.errors();
}

// An .xz image that unpacks to more than the drive holds, picked through Drive ▸ Write a
// Disk Image… as a user does: once its indexes are read, the sheet says what it needs
// beside what the drive holds, and Write stays disabled with the erase acknowledged.
TEST_F(LiveWorldOnX, AnXzImageLargerThanTheDriveLeavesWriteDisabled) {
    const fs::path unpacked = home.path() / "large.img";
    const std::int64_t imageBytes = 300LL << 20;
    ASSERT_EQ(test::runCommand("truncate -s " + std::to_string(imageBytes) + " '" + unpacked.string() +
                               "' && xz -0 -T1 '" + unpacked.string() + "'")
                  .exitCode,
              0);
    const fs::path rawImage = home.path() / "large.img.xz";

    ProgramDriver app(QString::fromStdString(programPath().string()), programArguments(), home.path());
    ASSERT_EQ(app.send("wait home.window"), "ok") << app.errors();
    if (std::string why; !awaitBlankDrive(app, why)) FAIL() << why;
    ASSERT_EQ(app.send("trigger Drive/Write a Disk Image…"), "ok");
    ASSERT_EQ(app.send("wait app.rawImagePicker 10000"), "ok");
    ASSERT_EQ(app.send("type app.rawImagePicker.name " + rawImage.string()), "ok");
    (void)app.send("key app.rawImagePicker.name Return");
    ASSERT_EQ(app.send("wait home.confirm.sheet 20000"), "ok") << app.errors();
    std::string said;
    for (int tries = 0; tries < 200; ++tries) {
        said = app.send("text home.confirm.rawImage.sizeOnDrive.text");
        if (said.starts_with("ok This image needs")) break;
        QThread::msleep(50);
    }
    const std::int64_t driveBytes = drive->disk().sectorCount * drive->disk().sectorSize;
    EXPECT_TRUE(said.starts_with("ok This image needs " + ByteCountText::fileSize(imageBytes) + "; ")) << said;
    EXPECT_TRUE(said.ends_with(" holds " + ByteCountText::fileSize(driveBytes) + ".")) << said;
    ASSERT_EQ(app.send("click home.confirm.acknowledge"), "ok");
    EXPECT_TRUE(app.send("state home.confirm.action").starts_with("ok visible=1 enabled=0"))
        << app.send("state home.confirm.action");
    ASSERT_EQ(app.send("click home.confirm.action"), "ok");
    EXPECT_EQ(app.send("state home.confirm.sheet").substr(0, 12), "ok visible=1") << "the sheet closed";
    EXPECT_EQ(testing::processRunning(helperPath()), 0) << "a helper was started";
    const QImage screen = testing::screenPixels();
    EXPECT_TRUE(screen.save(testing::screenshotPath("live-raw-write-too-large", screen.devicePixelRatio()), "PNG"));

    ASSERT_EQ(app.send("click home.confirm.cancel"), "ok");
    ASSERT_EQ(app.send("gone home.confirm.sheet 10000"), "ok");
    EXPECT_EQ(app.quit(), 0) << app.errors();
}

// Drive ▸ Eject on a loop device whose exFAT volume udisks mounted: while a process works
// in the volume, the window waits for the answer and says why the drive wasn't ejected,
// keeping it selected; once that process has ended, eject again, and the window says the
// drive can be unplugged (a loop device cannot be powered off, which is no failure).
TEST_F(LiveWorldOnX, EjectSaysWhyTheDriveWasNotEjectedThenThatItCanBeUnplugged) {
    ASSERT_EQ(test::runCommand("echo 'start=2048, type=7' | sfdisk -q " + drive->devicePath()).exitCode, 0);
    ASSERT_EQ(test::runCommand("partx -a " + drive->devicePath()).exitCode, 0);
    const std::string volume = drive->devicePath() + "p1";
    ASSERT_EQ(test::runCommand("mkfs.exfat -L STICK " + volume).exitCode, 0);
    const std::optional<std::string> mounted = mountThroughUdisks(volume);
    if (!mounted) return;
    const std::string& mountPoint = *mounted;
    // A process working in the volume's folder keeps it in use until it has ended (a file
    // held open would do too, but FUSE lets go of a closed file only a moment later).
    pid_t holder = ::fork();
    if (holder == 0) {
        if (::chdir(mountPoint.c_str()) != 0) ::_exit(1);
        ::execlp("sleep", "sleep", "600", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(holder, 0);
    struct Reaper {
        pid_t& pid;
        ~Reaper() {
            if (pid <= 0) return;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reaper{holder};
    const fs::path holderFolder = "/proc/" + std::to_string(holder) + "/cwd";
    std::error_code unread;
    for (int tries = 0; tries < 100 && fs::read_symlink(holderFolder, unread) != fs::path(mountPoint); ++tries) {
        QThread::msleep(20);
    }
    ASSERT_EQ(fs::read_symlink(holderFolder, unread), fs::path(mountPoint));

    ProgramDriver app(QString::fromStdString(programPath().string()), programArguments(), home.path());
    ASSERT_EQ(app.send("wait home.window"), "ok") << app.errors();
    if (std::string why; !awaitBlankDrive(app, why)) FAIL() << why;
    // The sentence the window shows once Eject has its answer: a new one, not "Ejecting…".
    std::string shown;
    const auto noticeAfterEject = [&]() -> std::string {
        if (app.send("trigger Drive/Eject") != "ok") return "Eject is not offered";
        for (int tries = 0; tries < 300; ++tries) {
            const std::string notice = app.send("text home.hero.notice");
            if (notice.starts_with("ok ") && !notice.starts_with("ok Ejecting ") && notice.substr(3) != shown) {
                shown = notice.substr(3);
                return shown;
            }
            QThread::msleep(100);
        }
        return "no answer on the screen";
    };

    const std::string refused = noticeAfterEject();
    EXPECT_TRUE(refused.ends_with(" wasn't ejected: " + mountPoint +
                                  " is in use. Close the files and windows open there, then eject it again."))
        << refused;
    EXPECT_EQ(app.send("state home.primaryAction"), "ok visible=1 enabled=1 checked=0") << "the drive was let go";
    QImage screen = testing::screenPixels();
    EXPECT_TRUE(screen.save(testing::screenshotPath("live-eject-in-use", screen.devicePixelRatio()), "PNG"));

    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    holder = 0;
    const std::string ejected = noticeAfterEject();
    EXPECT_TRUE(ejected.ends_with(" can be unplugged now.")) << ejected;
    EXPECT_EQ(test::runCommand("findmnt -rn -S " + volume).exitCode, 1) << "the volume is still mounted";
    screen = testing::screenPixels();
    EXPECT_TRUE(screen.save(testing::screenshotPath("live-eject-unplug", screen.devicePixelRatio()), "PNG"));
    EXPECT_EQ(app.quit(), 0) << app.errors();
}

// Waits until the driver reads `expected` for `command`, a while at most; the last reading.
std::string awaitReading(ProgramDriver& app, const std::string& command,
                         const std::function<bool(const std::string&)>& expected, int milliseconds) {
    std::string read;
    for (int waited = 0; waited <= milliseconds; waited += 100) {
        read = app.send(command);
        if (expected(read)) break;
        QThread::msleep(100);
    }
    return read;
}

// The raw write's picker of the running program, over the folder an image was last picked
// from, one of whose entries is the mount point of an exFAT volume served through FUSE whose
// daemon is stopped (a dead network mount in a home folder): opened, closed and opened
// again; the stalled entry gone into, where the picker says it doesn't answer, then left
// by Back; Cancel; and quitting while that listing is still out. The window answers all the
// while (its main thread is watched from here, and every call it makes on the folder is
// traced), and the program ends within its grace, however long the listing stays out.
TEST_F(LiveWorldOnX, ThePickerOverAStalledEntryNeverHoldsTheWindow) {
    std::string whyNot;
    testing::StalledEntryFolder folder(whyNot);
    if (!folder.made()) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
    const fs::path images = folder.images();
    std::ofstream(home.path() / "config" / "Marlowick" / "Marlowick.conf", std::ios::app)
        << "LastImageFolder=" << images.string() << "\n";

    ProgramDriver app(QString::fromStdString(programPath().string()), programArguments(), home.path());
    ASSERT_EQ(app.send("wait home.window"), "ok") << app.errors();
    if (std::string why; !awaitBlankDrive(app, why)) FAIL() << why;
    const pid_t program = testing::processRunning(programPath());
    ASSERT_GT(program, 0);

    test::StoppableFuseDaemon& daemon = folder.stall(std::chrono::seconds(120));
    testing::MainThreadWatch watch(program, folder.root());
    ASSERT_TRUE(watch.tracing()) << "strace could not trace the program";
    // The driver finds visible elements only: a line that is hidden says nothing.
    const auto saysNothing = [](const std::string& read) { return read == "error no single visible element app.rawImagePicker.status"; };
    for (int opening = 0; opening < 3; ++opening) {
        SCOPED_TRACE(opening);
        ASSERT_EQ(app.send("trigger Drive/Write a Disk Image…"), "ok");
        ASSERT_EQ(app.send("wait app.rawImagePicker 10000"), "ok");
        // Its names are whole at once: it says nothing of the folder, whose stalled entry
        // shows by its name alone.
        QThread::msleep(700);
        EXPECT_TRUE(saysNothing(app.send("text app.rawImagePicker.status"))) << app.send("text app.rawImagePicker.status");
        if (opening == 0) {
            const QImage screen = testing::screenPixels();
            EXPECT_TRUE(screen.save(testing::screenshotPath("live-picker-stalled-entry", screen.devicePixelRatio()), "PNG"));
        }
        ASSERT_EQ(app.send("key app.rawImagePicker.files Escape"), "ok");
        ASSERT_EQ(app.send("gone app.rawImagePicker 10000"), "ok");
    }

    // Into the stalled entry, typed as a user types a name the folder lists.
    ASSERT_EQ(app.send("trigger Drive/Write a Disk Image…"), "ok");
    ASSERT_EQ(app.send("wait app.rawImagePicker 10000"), "ok");
    QThread::msleep(500);
    ASSERT_EQ(app.send("type app.rawImagePicker.name remote"), "ok");
    ASSERT_EQ(app.send("key app.rawImagePicker.name Return"), "ok");
    const std::string said = awaitReading(
        app, "text app.rawImagePicker.status",
        [](const std::string& read) { return read.find("isn't answering") != std::string::npos; }, 15'000);
    EXPECT_EQ(said, "ok “" + (images / "remote").string() +
                        "” isn't answering: the drive or network share it is on may have stopped responding. You "
                        "can go to another folder meanwhile.");
    EXPECT_TRUE(app.send("state app.rawImagePicker.busy").starts_with("ok visible=1"));
    const QImage screen = testing::screenPixels();
    EXPECT_TRUE(screen.save(testing::screenshotPath("live-picker-not-answering", screen.devicePixelRatio()), "PNG"));
    ASSERT_EQ(app.send("click app.rawImagePicker.back"), "ok");
    EXPECT_TRUE(saysNothing(awaitReading(app, "text app.rawImagePicker.status", saysNothing, 5'000)))
        << "the folder gone back to is still said not to answer";
    ASSERT_EQ(app.send("click app.rawImagePicker.cancel"), "ok");
    ASSERT_EQ(app.send("gone app.rawImagePicker 10000"), "ok");
    EXPECT_EQ(app.send("state home.hero.title").substr(0, 12), "ok visible=1");
    testing::expectWindowAnswered(watch);

    // The listing of the stalled entry is still out: the program ends within its grace.
    const auto quitting = std::chrono::steady_clock::now();
    EXPECT_EQ(app.quit(), 0) << app.errors();
    EXPECT_LT(std::chrono::steady_clock::now() - quitting, std::chrono::seconds(10)) << "quitting waited for the listing";
    EXPECT_FALSE(daemon.wasResumedByWatchdog()) << "something waited for the stalled volume";
    daemon.resumeNow();
}

}  // namespace
}  // namespace marlowick
