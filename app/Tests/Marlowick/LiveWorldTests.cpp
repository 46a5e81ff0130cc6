// The program in the real world, as root, end to end on a loop device (LiveWorldOnLoop):
// driven through its windows; the drive is then judged by outside tools.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <QThread>
#include <filesystem>
#include <fstream>

#include "HelperProgramSession.hpp"
#include "HelperTestDrive.hpp"
#include "Home/UnavailableEngineRunner.hpp"
#include "LiveWorld.hpp"
#include "MarlowickApp.hpp"
#include "Support/ManualExecutor.hpp"
#include "Support/ThreadedBackground.hpp"
#include "WidgetSupport/LiveWorldOnLoop.hpp"
#include "WidgetSupport/ProgramDriver.hpp"

namespace marlowick {
namespace {

namespace fs = std::filesystem;
using testing::ProgramDriver;

using testing::LiveWorldOnLoop;
using testing::processRunning;

TEST_F(LiveWorldOnLoop, PreparesAddsAnImageAndRemovesVentoyThroughTheWindow) {
    ProgramDriver app(QString::fromStdString(programPath().string()), programArguments(), home.path());
    ASSERT_EQ(app.send("wait home.window"), "ok") << app.errors();

    // Listed from sysfs and detected through the helper, started as a plain child.
    ASSERT_EQ(awaitDriveMenu(app, "P---WE", 60'000), "P---WE")
        << "the loop device was not listed and detected as blank";
    ASSERT_EQ(app.send("wait home.primaryAction 10000"), "ok") << "the window shows no home view";

    ASSERT_EQ(app.send("click home.primaryAction"), "ok");  // "Prepare…"
    confirm(app);
    ASSERT_EQ(awaitDriveMenu(app, "-----E"), "-----E") << "the prepare did not end";
    EXPECT_EQ(app.send("grab home.window " + std::string(MARLOWICK_SCREENSHOT_DIR) + "/live-prepared.png"), "ok");
    // The kernel lists a loop device's partitions only when asked (a real drive's at once).
    ASSERT_EQ(test::runCommand("partx -a " + drive->devicePath()).exitCode, 0);
    ASSERT_EQ(app.send("click home.primaryAction"), "ok");  // detect again
    ASSERT_EQ(awaitDriveMenu(app, "-U-XWE"), "-U-XWE") << "the prepared drive is not ready";

    // An image, picked in the file dialog and copied as the user through the mounted volume.
    ASSERT_EQ(app.send("click home.primaryAction"), "ok");  // "Add Image…"
    ASSERT_EQ(app.send("wait app.imagePicker 10000"), "ok");
    ASSERT_EQ(app.send("type app.imagePicker.name " + image.string()), "ok");
    ASSERT_EQ(app.send("key app.imagePicker.name Return"), "ok");
    ASSERT_EQ(awaitDriveMenu(app, "-----E"), "-----E") << "the copy did not end";
    ASSERT_EQ(app.send("click home.primaryAction"), "ok");
    ASSERT_EQ(awaitDriveMenu(app, "-U-XWE"), "-U-XWE");
    const HelperResult listed = test::helperProgramRunner()->run(HelperCommand{HelperCommand::Detect{drive->disk()}});
    const auto* detected = std::get_if<HelperResult::Detected>(&listed.value);
    ASSERT_NE(detected, nullptr);
    const auto* ventoy = std::get_if<HelperDriveStatus::Ventoy>(&detected->status.value);
    ASSERT_NE(ventoy, nullptr);
    const HelperResult images =
        test::helperProgramRunner()->run(HelperCommand{HelperCommand::ListImages{drive->disk(), ventoy->layout}});
    const auto* listing = std::get_if<HelperResult::ImageListing>(&images.value);
    ASSERT_NE(listing, nullptr);
    const auto* found = std::get_if<HelperImageListing::Success>(&listing->listing.value);
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->images.size(), 1U);
    EXPECT_EQ(found->images[0].name, "rescue.iso");
    EXPECT_EQ(found->images[0].sizeBytes, static_cast<std::int64_t>(fs::file_size(image)));

    // Remove Ventoy: one plain exFAT volume over the drive.
    EXPECT_EQ(app.send("trigger Drive/Remove Ventoy…"), "ok");
    confirm(app);
    ASSERT_EQ(awaitDriveMenu(app, "-----E"), "-----E") << "the removal did not end";
    EXPECT_EQ(app.quit(), 0) << app.errors();

    const test::CommandOutput table = test::runCommand("sfdisk --dump " + drive->devicePath());
    ASSERT_EQ(table.exitCode, 0) << table.output;
    std::size_t partitions = 0;
    std::istringstream rows(table.output);
    for (std::string row; std::getline(rows, row);) {
        if (row.rfind(drive->devicePath() + "p", 0) == 0) ++partitions;
    }
    EXPECT_EQ(partitions, 1U) << table.output;
    (void)test::runCommand("partx -d " + drive->devicePath());
    ASSERT_EQ(test::runCommand("partx -a " + drive->devicePath()).exitCode, 0);
    const test::CommandOutput checked = test::runCommand("fsck.exfat -n " + drive->devicePath() + "p1");
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
}

// A pseudo-terminal of the test's own, with the line settings of an ordinary one: typing
// its interrupt character (Ctrl-C) sends SIGINT to its foreground process group, and
// closing it hangs it up. Closed on every way out.
class PseudoTerminal {
public:
    PseudoTerminal() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
            ::ptsname_r(master, name, sizeof name) != 0) {
            return;
        }
        termios settings{};
        if (::tcgetattr(master, &settings) != 0) return;
        settings.c_lflag |= ISIG;
        settings.c_cc[VINTR] = '\x03';
        if (::tcsetattr(master, TCSANOW, &settings) != 0) return;
        slave = name;
    }
    ~PseudoTerminal() { hangUp(); }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Empty when none could be made.
    [[nodiscard]] const fs::path& slavePath() const { return slave; }
    [[nodiscard]] bool type(char character) const { return master >= 0 && ::write(master, &character, 1) == 1; }
    // As a terminal window that is closed.
    void hangUp() {
        if (master >= 0) ::close(master);
        master = -1;
    }

private:
    int master = -1;
    fs::path slave;
};

// How the program is told to end while it writes a disk image: its Quit command, answered
// "Stop and quit"; one of the three termination signals, which stop without asking; or,
// started from a terminal, Ctrl-C typed there or the terminal closed, whose signals reach
// the program's process group but never the helper.
enum class StopWay { quitCommand, signal, ctrlC, terminalClosed };

struct StopCase {
    const char* name;
    StopWay way;
    int signal;  // for StopWay::signal
};

// An image of `mebibytes` MiB that no compression shrinks, written much slower than read.
void writeNoise(const fs::path& file, int mebibytes) {
    std::ofstream out(file, std::ios::binary);
    std::vector<char> chunk(1024 * 1024);
    std::uint32_t state = 2463534242U;
    for (int mebibyte = 0; mebibyte < mebibytes; ++mebibyte) {
        for (char& byte : chunk) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            byte = static_cast<char>(state);
        }
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
}

class LiveWorldHeldWrite : public LiveWorldOnLoop {
protected:
    // Writes `image` over the blank drive in the window `app` shows; the helper's process,
    // held (SIGSTOP) once it has begun to write, or 0 (with a failure) when it never did.
    pid_t heldWrite(ProgramDriver& app, const fs::path& image) {
        if (app.send("wait home.window") != "ok") {
            ADD_FAILURE() << app.errors();
            return 0;
        }
        if (std::string why; !awaitBlankDrive(app, why)) {
            ADD_FAILURE() << why;
            return 0;
        }
        const pid_t writer = beginRawWrite(app, image);
        if (writer != 0 && ::kill(writer, SIGSTOP) != 0) ADD_FAILURE() << "the helper could not be held";
        return writer;
    }
};

class LiveWorldStopsARawWrite : public LiveWorldHeldWrite, public ::testing::WithParamInterface<StopCase> {};

// The helper is held (SIGSTOP) once it has begun to write, so that everything the program
// does before the helper answers can be watched: it must say it waits, and wait. Let go,
// the helper sees the cancel, answers, and only then does the program record the outcome
// and end.
TEST_P(LiveWorldStopsARawWrite, ThroughItsCancelAndRecordsItBeforeTheProgramEnds) {
    const StopCase& c = GetParam();
    const fs::path rawImage = home.path() / "disk.img";
    writeNoise(rawImage, 200);
    const fs::path helper = helperPath();

    // Outlives the program: hung up only after it has ended, unless the test closes it.
    PseudoTerminal terminal;
    const bool onTerminal = c.way == StopWay::ctrlC || c.way == StopWay::terminalClosed;
    if (onTerminal) {
        ASSERT_FALSE(terminal.slavePath().empty()) << "no pseudo-terminal to start the program on";
    }
    ProgramDriver app(QString::fromStdString(programPath().string()), programArguments(), home.path(),
                      onTerminal ? terminal.slavePath() : fs::path());
    pid_t writer = heldWrite(app, rawImage);
    ASSERT_NE(writer, 0);
    // However the test ends, the helper is not left stopped.
    const testing::ResumeOnExit resume{writer};

    switch (c.way) {
        case StopWay::quitCommand:
            ASSERT_EQ(app.send("trigger File/Quit Marlowick"), "ok");
            ASSERT_EQ(app.send("wait app.quitQuestion 10000"), "ok");
            EXPECT_TRUE(app.send("text app.quitQuestion.title").starts_with("ok Quit while writing a disk image to "));
            ASSERT_EQ(app.send("click app.quitQuestion.stop"), "ok");
            break;
        case StopWay::signal: app.signal(c.signal); break;
        case StopWay::ctrlC: ASSERT_TRUE(terminal.type('\x03')); break;
        case StopWay::terminalClosed: terminal.hangUp(); break;
    }
    const std::string waiting =
        "ok Stopping… Marlowick quits when the operation stops, or asks after 10 s.";
    std::string shown;
    for (int tries = 0; tries < 200 && shown != waiting; ++tries) {
        shown = app.send("text home.operation.stage");
        if (shown != waiting) QThread::msleep(50);
    }
    EXPECT_EQ(shown, waiting);
    EXPECT_EQ(app.send("state home.operation.cancel"), "ok visible=1 enabled=0 checked=0");
    EXPECT_EQ(app.awaitExit(1000), -1) << "the program ended while its helper was still writing";

    ASSERT_EQ(::kill(writer, SIGCONT), 0);
    writer = 0;
    ASSERT_EQ(app.awaitExit(120'000), 0) << app.errors();
    EXPECT_EQ(processRunning(helper), 0) << "the helper outlived the program";
    const std::string written = app.errors();
    EXPECT_NE(written.find("log [operation] Write a disk image failed: cancelled mid-write"), std::string::npos)
        << written;
}

INSTANTIATE_TEST_SUITE_P(Ways, LiveWorldStopsARawWrite,
                         ::testing::Values(StopCase{"quitCommand", StopWay::quitCommand, 0},
                                           StopCase{"sigterm", StopWay::signal, SIGTERM},
                                           StopCase{"sigint", StopWay::signal, SIGINT},
                                           StopCase{"sighup", StopWay::signal, SIGHUP},
                                           StopCase{"ctrlCOnItsTerminal", StopWay::ctrlC, 0},
                                           StopCase{"itsTerminalClosed", StopWay::terminalClosed, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// File ▸ Quit during a raw write, "Stop and quit", and the helper, held (SIGSTOP), never
// answers its stop: at the runner's deadline the program doesn't quit behind the user's
// back while the helper may still hold the drive, but asks. Quit then ends it. Don't quit
// stays: the window says the drive is held, offers no Eject and asks again at the next
// Quit, until the helper, let go, has ended; then it says so, and Quit quits. Let go while
// the question shows, the helper ends and nothing holds the drive: the question goes, and
// the program quits as it was asked to.
enum class GivenUpAnswer { quit, dontQuit, helperEndsWhileItAsks };

std::string nameOf(GivenUpAnswer answer) {
    switch (answer) {
        case GivenUpAnswer::quit: return "quit";
        case GivenUpAnswer::dontQuit: return "dontQuit";
        case GivenUpAnswer::helperEndsWhileItAsks: return "helperEndsWhileItAsks";
    }
    return "?";
}

void PrintTo(GivenUpAnswer answer, std::ostream* os) { *os << nameOf(answer); }

class LiveWorldQuitGivenUp : public LiveWorldHeldWrite, public ::testing::WithParamInterface<GivenUpAnswer> {};

TEST_P(LiveWorldQuitGivenUp, AQuitWhoseStopTheHelperNeverAnswersAsksBeforeItQuits) {
    const GivenUpAnswer answer = GetParam();
    const fs::path rawImage = home.path() / "disk.img";
    writeNoise(rawImage, 200);
    ProgramDriver app(QString::fromStdString(programPath().string()), programArguments(), home.path());
    pid_t writer = heldWrite(app, rawImage);
    ASSERT_NE(writer, 0);
    const testing::ResumeOnExit resume{writer};

    ASSERT_EQ(app.send("trigger File/Quit Marlowick"), "ok");
    ASSERT_EQ(app.send("wait app.quitQuestion 10000"), "ok");
    ASSERT_EQ(app.send("click app.quitQuestion.stop"), "ok");
    ASSERT_EQ(app.send("gone app.quitQuestion 10000"), "ok");
    EXPECT_EQ(app.send("text home.operation.stage"),
              "ok Stopping… Marlowick quits when the operation stops, or asks after 10 s.");

    // The deadline is 10 s after the stop.
    ASSERT_EQ(app.send("wait app.quitQuestion 30000", 40'000), "ok") << app.errors();
    EXPECT_TRUE(app.send("text app.quitQuestion.title").starts_with("ok Quit while the stopped operation still holds "))
        << app.errors();
    EXPECT_TRUE(app.send("text app.quitQuestion.message")
                    .starts_with("ok Marlowick's helper program didn't answer when writing a disk image to "));
    EXPECT_EQ(app.send("text app.quitQuestion.stop"), "ok Quit");
    EXPECT_EQ(app.awaitExit(1000), -1) << "the program quit while the helper may still hold the drive";

    if (answer == GivenUpAnswer::helperEndsWhileItAsks) {
        // Let go, the helper reads its stop and ends while the question shows.
        ASSERT_EQ(::kill(writer, SIGCONT), 0);
        const pid_t helper = writer;
        writer = 0;
        EXPECT_EQ(app.awaitExit(120'000), 0) << "the question stood with the drive free\n" << app.errors();
        EXPECT_NE(::kill(helper, 0), 0) << "the program quit while its helper runs";
        EXPECT_EQ(processRunning(helperPath()), 0) << "a helper outlived the program";
        return;
    }
    if (answer == GivenUpAnswer::dontQuit) {
        ASSERT_EQ(app.send("click app.quitQuestion.keep"), "ok");
        ASSERT_EQ(app.send("gone app.quitQuestion 10000"), "ok");
        EXPECT_EQ(app.awaitExit(1000), -1) << "the program quit on Don't quit";
        // The helper, still held, may hold the drive: the window says so and lets it be.
        EXPECT_EQ(app.send("text home.hero.notice"),
                  "ok Marlowick's helper program didn't answer when it was stopped, and may still hold the drive: it "
                  "stays in use until the helper has ended. Marlowick says so here when it has.")
            << app.errors();
        EXPECT_EQ(app.send("menu Drive/Eject"), "ok enabled=0 checked=0");
        ASSERT_EQ(app.send("trigger File/Quit Marlowick"), "ok");
        ASSERT_EQ(app.send("wait app.quitQuestion 10000"), "ok") << "a later Quit didn't ask while the drive is held";
        EXPECT_TRUE(
            app.send("text app.quitQuestion.title").starts_with("ok Quit while the stopped operation still holds "));
        ASSERT_EQ(app.send("click app.quitQuestion.keep"), "ok");
        ASSERT_EQ(app.send("gone app.quitQuestion 10000"), "ok");

        // Let go, the helper reads its stop and ends: the drive is read again, and the
        // window says the helper has ended.
        ASSERT_EQ(::kill(writer, SIGCONT), 0);
        const pid_t helper = writer;
        writer = 0;
        std::string notice;
        for (int tries = 0; tries < 600; ++tries) {
            notice = app.send("text home.hero.notice");
            if (notice.starts_with("ok Marlowick's helper program has ended")) break;
            QThread::msleep(100);
        }
        EXPECT_TRUE(notice.starts_with("ok Marlowick's helper program has ended, and the drive is free again."))
            << notice << "\n"
            << app.errors();
        // Reaped before the window hears of its end (the drive's reading, begun since, runs
        // a helper of its own).
        EXPECT_NE(::kill(helper, 0), 0) << "the window says the helper ended while it runs";
        std::string eject;
        for (int tries = 0; tries < 600 && eject != "ok enabled=1 checked=0"; ++tries) {
            eject = app.send("menu Drive/Eject");
            if (eject != "ok enabled=1 checked=0") QThread::msleep(100);
        }
        EXPECT_EQ(eject, "ok enabled=1 checked=0") << "the drive was not let go of";
        // Nothing holds the drive: Quit quits without asking.
        ASSERT_EQ(app.send("trigger File/Quit Marlowick"), "ok");
        EXPECT_EQ(app.awaitExit(30'000), 0) << app.errors();
        return;
    }

    ASSERT_EQ(app.send("click app.quitQuestion.stop"), "ok");
    EXPECT_EQ(app.awaitExit(30'000), 0) << app.errors();
    // Let go, the helper finds its program gone and ends.
    ASSERT_EQ(::kill(writer, SIGCONT), 0);
    const pid_t helper = writer;
    writer = 0;
    for (int tries = 0; tries < 600 && ::kill(helper, 0) == 0 && processRunning(helperPath()) != 0; ++tries) {
        QThread::msleep(100);
    }
    EXPECT_EQ(processRunning(helperPath()), 0) << "the helper outlived the program";
}

INSTANTIATE_TEST_SUITE_P(Answers, LiveWorldQuitGivenUp,
                         ::testing::Values(GivenUpAnswer::quit, GivenUpAnswer::dontQuit,
                                           GivenUpAnswer::helperEndsWhileItAsks),
                         [](const auto& info) { return nameOf(info.param); });

// The live world built in this process over the same installed layout, the drive picked by
// hand: the model reaches the helper beside the prefix, as a plain child since we are root.
TEST_F(LiveWorldOnLoop, ReachesTheInstalledHelperAndWithoutItFailsEveryDetection) {
    testing::ManualExecutor main;
    testing::ThreadedBackground background;
    const auto catalog = offlineCatalog(main);
    AppSettings::Startup settings;
    settings.showNonUsbDisks = true;
    const fs::path elsewhere = home.path() / "elsewhere" / "bin";
    fs::create_directories(elsewhere);
    EXPECT_EQ(LiveWorld::installedHelper(prefix / "bin"), prefix / "libexec" / "marlowick" / "marlowick-helper");
    EXPECT_EQ(LiveWorld::installedHelper(elsewhere), std::nullopt);

    for (const bool installed : {true, false}) {
        SCOPED_TRACE(installed ? "helper installed" : "helper missing");
        const auto model =
            LiveWorld::makeModel(main.executor(), catalog, settings, background.starter(), installed ? prefix / "bin" : elsewhere,
                                 main.delayedExecutor());
        EXPECT_EQ(model->driveVisibility(), DriveVisibility::allExternal);
        ASSERT_NO_FATAL_FAILURE(pickOurDrive(*model, main));
        if (installed) {
            EXPECT_TRUE(model->state().is<HomeDriveState::Prepare>()) << render(model->state());
        } else {
            EXPECT_EQ(render(model->state()), "error(message: \"" + std::string(UnavailableEngineRunner::detail) + "\")");
        }
        main.runUntilIdle(std::chrono::milliseconds(200));
    }
}

// A run driven by the tests may be shown one disk alone: the live world lists that one
// among every disk attached, and none when it is not there.
TEST_F(LiveWorldOnLoop, ListsOnlyTheDiskARunWasShown) {
    testing::ManualExecutor main;
    testing::ThreadedBackground background;
    AppSettings::Startup settings;
    settings.showNonUsbDisks = true;
    for (const std::string& only : {loopName, std::string("loop-not-attached")}) {
        SCOPED_TRACE(only);
        settings.onlyDisk = only;
        const auto model = LiveWorld::makeModel(main.executor(), offlineCatalog(main), settings, background.starter(), prefix / "bin",
                                                  main.delayedExecutor());
        model->refreshDisks();
        std::vector<std::string> listed;
        for (const DiscoveredDisk& disk : model->availableDisks()) listed.push_back(disk.bsdName);
        EXPECT_EQ(listed, only == loopName ? std::vector<std::string>{loopName} : std::vector<std::string>{});
        main.runUntilIdle(std::chrono::milliseconds(200));
    }
}

// The live world over the real sysfs listing: the picked loop device grows under the same
// name, as another stick taking its place would read, and eject lets nothing go. Back at
// its size, it is the picked drive again and eject goes ahead.
TEST_F(LiveWorldOnLoop, EjectRefusesTheDriveWhenItIsNoLongerThePickedOne) {
    testing::ManualExecutor main;
    testing::ThreadedBackground background;
    AppSettings::Startup settings;
    settings.showNonUsbDisks = true;
    const auto model = LiveWorld::makeModel(main.executor(), offlineCatalog(main), settings, background.starter(), prefix / "bin",
                                                  main.delayedExecutor());
    const auto pick = [&] {
        ASSERT_NO_FATAL_FAILURE(pickOurDrive(*model, main));
        ASSERT_TRUE(model->state().is<HomeDriveState::Prepare>()) << render(model->state());
    };
    const auto resize = [&](std::uintmax_t bytes) {
        fs::resize_file(drive->imagePath(), bytes);
        ASSERT_EQ(test::runCommand("losetup -c " + drive->devicePath()).exitCode, 0);
    };
    const std::uintmax_t size = fs::file_size(drive->imagePath());

    ASSERT_NO_FATAL_FAILURE(pick());
    ASSERT_NO_FATAL_FAILURE(resize(size + 1024 * 1024));
    model->ejectDrive();
    const TargetVerification::Verdict swapped{
        TargetVerification::Verdict::FingerprintMismatch{loopName, DeviceFingerprint::Field::capacity}};
    EXPECT_EQ(model->state(), HomeDriveState(HomeDriveState::Error{userMessage(swapped)}));
    EXPECT_FALSE(model->disk().has_value());
    ASSERT_TRUE(model->lastDiagnostics().has_value());
    EXPECT_EQ(model->lastDiagnostics()->details, std::vector<std::string>{diagnosticDescription(swapped)});

    ASSERT_NO_FATAL_FAILURE(resize(size));
    ASSERT_NO_FATAL_FAILURE(pick());
    const std::string name = model->deviceName();
    model->ejectDrive();
    // Nothing of the drive is mounted: a loop device, which cannot be powered off, is let go of.
    ASSERT_TRUE(main.runUntil([&] { return !model->isEjecting(); }));
    EXPECT_EQ(model->state(), HomeDriveState(HomeDriveState::NoDrive{}));
    EXPECT_FALSE(model->disk().has_value());
    EXPECT_EQ(model->ejectNotice(), name + " can be unplugged now.");
    main.runUntilIdle(std::chrono::milliseconds(200));
}

TEST(MarlowickAppWorld, AScenarioNameSelectsItsWorldAndAnyOtherTheLiveOne) {
    testing::ManualExecutor main;
    testing::ThreadedBackground background;
    for (const auto& [name, scenario] : std::vector<std::pair<std::optional<std::string>, std::optional<UITestScenario>>>{
             {"picker", UITestScenario::picker},
             {"done", UITestScenario::done},
             {"Picker", std::nullopt},
             {"", std::nullopt},
             {std::nullopt, std::nullopt}}) {
        SCOPED_TRACE(name.value_or("(none)"));
        AppSettings::Startup settings;
        settings.uitest = name;
        settings.showNonUsbDisks = true;
        const MarlowickApp::World world = MarlowickApp::makeWorld(main.executor(), settings, background.starter(),
                                                                  main.delayedExecutor());
        EXPECT_EQ(world.scenario, scenario);
        ASSERT_NE(world.model, nullptr);
        // The live world reads the settings; a scenario has its own.
        EXPECT_EQ(world.model->driveVisibility(),
                  scenario ? DriveVisibility::usbOnly : DriveVisibility::allExternal);
        EXPECT_EQ(world.model->uiTestAutoOperation().has_value(), scenario == UITestScenario::done);
    }
}

}  // namespace
}  // namespace marlowick
