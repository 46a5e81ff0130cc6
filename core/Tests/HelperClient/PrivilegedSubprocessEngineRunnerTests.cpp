#include "HelperClient/PrivilegedSubprocessEngineRunner.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "HelperWire/HelperLineCoding.hpp"
#include "HelperWire/HelperWireCodec.hpp"
#include "Support/TestSupport.hpp"

namespace marlowick {
namespace {

using Elevation = PrivilegedSubprocessEngineRunner::Elevation;
using Stage = HelperProgress::Stage;

const HelperCommand detect{HelperCommand::Detect{HelperDiskRef("/dev/loop-standin", 512, 65536, std::nullopt)}};
const HelperResult notVentoy{HelperResult::Detected{HelperDriveStatus(HelperDriveStatus::NotVentoy{"blank"})}};
const HelperProgress firstProgress(Stage::writeRawImage, 512, 1024);
const HelperProgress secondProgress(Stage::verifyRawImage, 1024, 1024);

std::string line(const HelperWireFrame& frame) { return *encodeJson(frame); }
std::string progressLine(const HelperProgress& progress) { return line({HelperWireFrame::Progress{progress}}); }
std::string resultLine(const HelperResult& result) { return line({HelperWireFrame::Result{result}}); }
// A shell word that prints the frame as one line.
std::string printLine(const std::string& text) { return "printf '%s\\n' '" + text + "'\n"; }

std::string text(const std::filesystem::path& path) {
    const std::vector<std::uint8_t> bytes = test::readFile(path);
    return {bytes.begin(), bytes.end()};
}

// Stand-in helpers and pkexec: small sh scripts in a temporary folder, which record what
// they saw into files beside them.
class StandIns {
public:
    std::filesystem::path script(const std::string& name, const std::string& body, mode_t mode = 0755) const {
        const std::filesystem::path path = dir.file(name);
        const std::string whole = "#!/bin/sh\n" + body;
        test::writeFile(path, {whole.begin(), whole.end()});
        ::chmod(path.c_str(), mode);
        return path;
    }
    [[nodiscard]] std::filesystem::path file(const std::string& name) const { return dir.file(name); }
    // The file's path as one shell word: single-quoted.
    [[nodiscard]] std::string quoted(const std::string& name) const { return "'" + dir.file(name).string() + "'"; }
    // The file's path as the last word of a shell command: quoted, then a newline.
    [[nodiscard]] std::string endingIn(const std::string& name) const { return quoted(name) + "\n"; }

private:
    test::TempDir dir;
};

struct Outcome {
    std::vector<HelperProgress> progress;
    HelperResult result;
};

Outcome runOnce(PrivilegedSubprocessEngineRunner& runner, const HelperCancelCheck& isCancelled = [] { return false; }) {
    Outcome outcome;
    outcome.result = runner.run(
        detect, [&](const HelperProgress& progress) { outcome.progress.push_back(progress); }, isCancelled);
    return outcome;
}

HelperResult deviceFailure(std::string detail) {
    return HelperResult::failed(HelperCommandError::CouldNotOpenDevice{std::move(detail)});
}
HelperResult noResult() {
    return HelperResult::failed(HelperCommandError::MalformedCommand{"helper closed without returning a result"});
}
// The runner's own word for a helper it gave up on: never a result from the helper.
const HelperRunOutcome notAnswered = HelperRunOutcome::NotAnswered{};

// Polls until the condition holds; false if it still does not after `limit`, which only
// bounds a failing test.
bool becomesTrue(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool processExists(pid_t pid) { return std::filesystem::exists("/proc/" + std::to_string(pid)); }

// Records the calls of a runReportingEnd's onEnded, and what was true at the first one.
// Shared with the handler, which a reaper thread may call after a failed test has ended.
class EndNotice {
public:
    // `whenTold` is asked at the first call.
    explicit EndNotice(std::function<bool()> whenTold = [] { return true; }) {
        state->check = std::move(whenTold);
    }

    [[nodiscard]] HelperEndedHandler handler() const {
        return [state = state] {
            if (state->calls++ == 0) state->told.set_value(state->check());
        };
    }
    // Whether `whenTold` held at the first call; none if no call came within a minute.
    [[nodiscard]] std::optional<bool> awaitFirst() const {
        if (first.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return std::nullopt;
        return first.get();
    }
    [[nodiscard]] int calls() const { return state->calls.load(); }

private:
    struct State {
        std::atomic<int> calls{0};
        std::function<bool()> check;
        std::promise<bool> told;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    std::shared_future<bool> first = state->told.get_future().share();
};

TEST(PrivilegedSubprocessEngineRunner, SkipsWhatIsNoFrameAndStopsAtTheFirstResult) {
    StandIns standIns;
    const auto helper = standIns.script(
        "helper", "IFS= read -r command\nprintf '%s\\n' \"$command\" > " + standIns.endingIn("command") +
                      "echo 'starting up'\necho\n" + printLine(progressLine(firstProgress)) +
                      printLine(R"({"progress":{"_0":{"stage":"noSuchStage"}}})") + "echo '{\"bogus\":true}'\n" +
                      printLine(progressLine(secondProgress)) + printLine(resultLine(notVentoy)) +
                      printLine(progressLine(firstProgress)) + printLine(resultLine(noResult())));
    PrivilegedSubprocessEngineRunner runner(helper, Elevation::alreadyRoot);

    const Outcome outcome = runOnce(runner);

    EXPECT_EQ(outcome.result, notVentoy);
    EXPECT_EQ(outcome.progress, (std::vector<HelperProgress>{firstProgress, secondProgress}));
    EXPECT_EQ(text(standIns.file("command")), *encodeJson(detect) + "\n");
}

// Empty callbacks mean no progress wanted and never cancelled, as for the engine itself:
// calling one would end the process with std::terminate.
TEST(PrivilegedSubprocessEngineRunner, EmptyCallbacksWantNoProgressAndNeverCancel) {
    StandIns standIns;
    const auto helper = standIns.script("helper", "IFS= read -r command\n" + printLine(progressLine(firstProgress)) +
                                                      "sleep 0.2\n" + printLine(resultLine(notVentoy)));
    PrivilegedSubprocessEngineRunner runner(helper, Elevation::alreadyRoot);
    EXPECT_EQ(runner.run(detect, HelperProgressHandler{}, HelperCancelCheck{}), notVentoy);
}

// The exit status says something only when pkexec itself refused to start the helper.
struct MissingResultCase {
    const char* name;
    Elevation elevation;
    const char* pkexecBody;  // null: no pkexec at the given path
    const char* helperBody;  // null: no helper at the given path
    mode_t helperMode;
    const char* detail;
    bool couldNotOpenDevice;  // else malformedCommand
};

class PrivilegedSubprocessEngineRunnerWithoutResult : public ::testing::TestWithParam<MissingResultCase> {};

TEST_P(PrivilegedSubprocessEngineRunnerWithoutResult, ReportsWhy) {
    const MissingResultCase& c = GetParam();
    StandIns standIns;
    const auto helper = c.helperBody != nullptr ? standIns.script("helper", c.helperBody, c.helperMode)
                                                : standIns.file("no-such-helper");
    const auto pkexec = c.pkexecBody != nullptr ? standIns.script("pkexec", c.pkexecBody) : standIns.file("no-pkexec");
    PrivilegedSubprocessEngineRunner runner(helper, c.elevation, pkexec);

    const HelperResult expected = c.couldNotOpenDevice
                                      ? deviceFailure(c.detail)
                                      : HelperResult::failed(HelperCommandError::MalformedCommand{c.detail});
    EXPECT_EQ(runOnce(runner).result, expected);
}

constexpr const char* execArguments = "exec \"$@\"\n";
constexpr const char* silentExit = "echo 'not a frame'\nexit 0\n";
constexpr const char* helperExit126 = "exit 126\n";
constexpr const char* noResultText = "helper closed without returning a result";

INSTANTIATE_TEST_SUITE_P(
    Runs, PrivilegedSubprocessEngineRunnerWithoutResult,
    ::testing::Values(
        MissingResultCase{"silentHelper", Elevation::alreadyRoot, nullptr, silentExit, 0755, noResultText, false},
        MissingResultCase{"plainHelperExit126", Elevation::alreadyRoot, nullptr, helperExit126, 0755, noResultText,
                          false},
        MissingResultCase{"silentHelperThroughPkexec", Elevation::adminPrompt, execArguments, silentExit, 0755,
                          noResultText, false},
        MissingResultCase{"pkexecDismissed", Elevation::adminPrompt, "exit 126\n", silentExit, 0755,
                          "administrator authorization was cancelled", true},
        MissingResultCase{"pkexecRefused", Elevation::adminPrompt, "exit 127\n", silentExit, 0755,
                          "administrator authorization failed (pkexec exit 127)", true},
        MissingResultCase{"missingHelper", Elevation::alreadyRoot, nullptr, nullptr, 0755,
                          "could not launch helper: No such file or directory", true},
        MissingResultCase{"helperNotExecutable", Elevation::alreadyRoot, nullptr, silentExit, 0644,
                          "could not launch helper: Permission denied", true},
        MissingResultCase{"missingPkexec", Elevation::adminPrompt, nullptr, silentExit, 0755,
                          "could not launch helper: No such file or directory", true}),
    test::CaseName{});

// How a run ends, as runReportingEnd tells it. A helper that reported progress on a command
// that writes and then ended without its result (killed, crashed) ended part-way, asked to
// stop or not: the runner's own word, a failure that may have left the drive partly
// written, never a stop the helper made nor the internal error that left the drive
// unchanged. One that ended before any progress, or on a command that only reads, left
// nothing part-way.
const HelperCommand rawWrite{HelperCommand::WriteRawImage{detect.disk(), "/home/u/a.img", true}};
const HelperResult rawWriteSucceeded{HelperResult::DriveOperation{HelperDriveOperationReport(
    HelperDriveOperationReport::Kind::writeRawImage, true, true, false, {}, std::nullopt, RawWriteVerification::medium)}};
const HelperRunOutcome killedPartWay = HelperRunOutcome::EndedPartWay{"killed by signal 9 (SIGKILL)"};

struct EndingCase {
    const char* name;
    const HelperCommand* command;
    // The stand-in helper after it has read its command; the test cancels once it has seen
    // a progress frame when `cancelAfterProgress`.
    std::string body;
    bool cancelAfterProgress;
    HelperRunOutcome expected;
};

class PrivilegedSubprocessEngineRunnerEndings : public ::testing::TestWithParam<EndingCase> {};

TEST_P(PrivilegedSubprocessEngineRunnerEndings, GiveTheTypedOutcome) {
    const EndingCase& c = GetParam();
    StandIns standIns;
    const auto helper = standIns.script("helper", "IFS= read -r command\n" + c.body);
    PrivilegedSubprocessEngineRunner runner(helper, Elevation::alreadyRoot);
    std::atomic<bool> progressSeen{false};
    const EndNotice ended;

    const HelperRunOutcome outcome = runner.runReportingEnd(
        *c.command, [&](const HelperProgress&) { progressSeen = true; },
        [&] { return c.cancelAfterProgress && progressSeen.load(); }, ended.handler());

    EXPECT_EQ(outcome, c.expected);
    // The helper has ended by the time any of these is told: no end is left to report.
    EXPECT_EQ(ended.calls(), 0);
}

const std::string progressThenKilled = printLine(progressLine(firstProgress)) + "kill -KILL $$\n";

INSTANTIATE_TEST_SUITE_P(
    Runs, PrivilegedSubprocessEngineRunnerEndings,
    ::testing::Values(
        EndingCase{"answered", &rawWrite, printLine(progressLine(firstProgress)) + printLine(resultLine(rawWriteSucceeded)),
                   false, rawWriteSucceeded},
        EndingCase{"killedBeforeAnyProgress", &rawWrite, "kill -KILL $$\n", false, noResult()},
        EndingCase{"killedPartWay", &rawWrite, progressThenKilled, false, killedPartWay},
        // Killed once the cancel line came: it made no stop of its own, and says nothing of one.
        EndingCase{"killedPartWayAfterACancel", &rawWrite,
                   printLine(progressLine(firstProgress)) + "IFS= read -r cancel\nkill -KILL $$\n", true,
                   killedPartWay},
        EndingCase{"exitedPartWay", &rawWrite, printLine(progressLine(firstProgress)) + "exit 3\n", false,
                   HelperRunOutcome::EndedPartWay{"exited with status 3"}},
        // Detection writes nothing: there is nothing part-way about it.
        EndingCase{"detectKilledAfterProgress", &detect, progressThenKilled, false, noResult()},
        // The runner's words are its own: a helper that claims one has given no answer, and
        // ended part-way as the runner saw it end.
        EndingCase{"claimsNotAnswered", &rawWrite,
                   printLine(progressLine(firstProgress)) +
                       printLine(R"({"result":{"_0":{"failed":{"_0":{"notAnswered":{}}}}}})") + "exit 0\n",
                   false, HelperRunOutcome::EndedPartWay{"exited with status 0"}},
        EndingCase{"claimsEndedPartWay", &rawWrite,
                   printLine(progressLine(firstProgress)) +
                       printLine(R"({"result":{"_0":{"failed":{"_0":{"endedPartWay":{"ending":"as it says"}}}}}})") +
                       "exit 0\n",
                   false, HelperRunOutcome::EndedPartWay{"exited with status 0"}}),
    test::CaseName{});

TEST(PrivilegedSubprocessEngineRunner, PlainRunGivesAHelperThatEndedPartWayAsItsOwnFailure) {
    StandIns standIns;
    const auto helper = standIns.script("helper", "IFS= read -r command\n" + progressThenKilled);
    PrivilegedSubprocessEngineRunner runner(helper, Elevation::alreadyRoot);

    const HelperResult result = runner.run(rawWrite, [](const HelperProgress&) {}, [] { return false; });

    const HelperResult expected = HelperResult::failed(HelperCommandError::EndedPartWay{"killed by signal 9 (SIGKILL)"});
    EXPECT_EQ(result, expected);
    EXPECT_FALSE(result.succeeded());
}

// A run stopped while an earlier one held the helper starts none (and so asks for no
// password), and does not wait for the earlier one to end: a drive operation ends
// cancelled with the drive untouched.
TEST(PrivilegedSubprocessEngineRunner, ARunCancelledWhileWaitingItsTurnStartsNoHelperAndAnswersAtOnce) {
    StandIns standIns;
    const auto helper = standIns.script(
        "helper", "echo launched >> " + standIns.endingIn("launches") + "IFS= read -r command\nwhile [ ! -e '" +
                      standIns.file("release").string() + "' ]; do sleep 0.02; done\n" +
                      printLine(resultLine(notVentoy)));
    PrivilegedSubprocessEngineRunner runner(helper, Elevation::alreadyRoot);
    std::atomic<bool> stopped{false};
    HelperResult first;
    HelperResult second;
    bool earlierStillHeld = false;
    {
        std::jthread earlier([&] { first = runner.run(detect); });
        // The earlier run holds the helper once its helper has started.
        while (!std::filesystem::exists(standIns.file("launches"))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Were the stopped run to wait for the earlier one, a minute lets that one end.
        std::atomic<bool> answered{false};
        std::jthread watchdog([&] {
            for (int i = 0; i < 6000 && !answered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            test::writeFile(standIns.file("release"), {});
        });
        std::jthread waiting([&] {
            second = runner.run(rawWrite, {}, [&] { return stopped.load(); });
            earlierStillHeld = !std::filesystem::exists(standIns.file("release"));
            answered = true;
        });
        stopped = true;
    }

    EXPECT_EQ(first, notVentoy);
    EXPECT_EQ(second, *HelperResult::cancelledBeforeStart(rawWrite));
    EXPECT_TRUE(earlierStillHeld) << "the stopped run waited for the earlier one to end";
    EXPECT_EQ(text(standIns.file("launches")), "launched\n") << "a helper started for the stopped run";
}

// A helper that has answered but cannot end at once (its exit held by the kernel, as a
// close on a stalled FUSE mount holds it, here until the test lets it go) does not hold the
// answer, nor the next run, which starts its own helper at once; it is still reaped once it
// ends, and no end is reported for it: it was never given up on.
TEST(PrivilegedSubprocessEngineRunner, NeitherTheAnswerNorTheNextRunWaitsForAHelperWhoseExitIsHeld) {
    StandIns standIns;
    const auto helper = standIns.script(
        "helper", "IFS= read -r command\nif ! mkdir " + standIns.quoted("held") + " 2>/dev/null; then\n" +
                      printLine(resultLine(notVentoy)) + "exit 0\nfi\necho $$ > " + standIns.endingIn("pid") +
                      printLine(resultLine(notVentoy)) + "exec >&- <&-\nwhile [ ! -e " + standIns.quoted("release") +
                      " ]; do sleep 0.02; done\n");
    PrivilegedSubprocessEngineRunner runner(helper, Elevation::alreadyRoot);
    EndNotice ended;
    // Were the next run to wait for the held helper, a minute lets that one go.
    std::atomic<bool> answered{false};
    std::jthread watchdog([&] {
        for (int i = 0; i < 6000 && !answered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        test::writeFile(standIns.file("release"), {});
    });

    EXPECT_EQ(runner.runReportingEnd(detect, {}, {}, ended.handler()), notVentoy);
    const pid_t pid = std::stoi(text(standIns.file("pid")));
    EXPECT_TRUE(processExists(pid)) << "the answer waited for the helper to end";
    EXPECT_EQ(runner.run(detect), notVentoy);
    EXPECT_TRUE(processExists(pid) && !std::filesystem::exists(standIns.file("release")))
        << "the next run waited for the held helper to end";
    answered = true;

    test::writeFile(standIns.file("release"), {});
    // Reaped: the process entry goes (a zombie would keep it). The limit only catches a leak.
    EXPECT_TRUE(becomesTrue([&] { return !processExists(pid); })) << "the helper was left unreaped";
    EXPECT_EQ(ended.calls(), 0) << "an end was reported for a helper that answered";
}

// Asked to stop, a helper that neither answers nor ends is given up once the deadline
// has passed: silent with its output open, or with its output closed but its exit held.
// The run answers that the helper did not answer; the helper left behind is reaped
// whenever it ends (here when the test kills it), and only then is its end reported.
struct UnansweredCase {
    const char* name;
    const char* afterProgress;  // what the stand-in does once it has reported progress
};

class PrivilegedSubprocessEngineRunnerUnanswered : public ::testing::TestWithParam<UnansweredCase> {};

TEST_P(PrivilegedSubprocessEngineRunnerUnanswered, GivesTheHelperUpAfterTheDeadline) {
    StandIns standIns;
    const auto helper = standIns.script(
        "helper", "IFS= read -r command\ncase \"$command\" in *detect*) " + printLine(resultLine(notVentoy)) +
                      "exit 0;; esac\necho $$ > " + standIns.endingIn("pid") + printLine(progressLine(firstProgress)) +
                      GetParam().afterProgress + "while :; do sleep 0.05; done\n");
    PrivilegedSubprocessEngineRunner runner(helper, Elevation::alreadyRoot, "/usr/bin/pkexec",
                                            std::chrono::milliseconds(300));
    std::atomic<bool> progressSeen{false};
    // Were the run to wait for the helper, a minute ends the helper, and with it the run.
    std::atomic<bool> answered{false};
    std::jthread watchdog([&] {
        for (int i = 0; i < 6000 && !answered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!answered && std::filesystem::exists(standIns.file("pid"))) {
            (void)::kill(std::stoi(text(standIns.file("pid"))), SIGKILL);
        }
    });

    EndNotice ended([&] { return !processExists(std::stoi(text(standIns.file("pid")))); });

    const auto started = std::chrono::steady_clock::now();
    const HelperRunOutcome result = runner.runReportingEnd(
        rawWrite, [&](const HelperProgress&) { progressSeen = true; }, [&] { return progressSeen.load(); },
        ended.handler());
    answered = true;
    const auto waited = std::chrono::steady_clock::now() - started;
    std::cout << "[ answered ] after " << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()
              << " ms\n";

    EXPECT_EQ(result, notAnswered);
    const pid_t pid = std::stoi(text(standIns.file("pid")));
    EXPECT_TRUE(processExists(pid)) << "the helper was ended rather than left";
    EXPECT_EQ(ended.calls(), 0) << "its end was reported while it runs";

    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    // Reaped before it is reported: the process entry is gone (a zombie would keep it).
    EXPECT_EQ(ended.awaitFirst(), std::optional<bool>(true)) << "its end was not reported, or before it was reaped";
    EXPECT_EQ(runner.run(detect), notVentoy);
    EXPECT_EQ(ended.calls(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, PrivilegedSubprocessEngineRunnerUnanswered,
    ::testing::Values(UnansweredCase{"silentWithItsOutputOpen", ""},
                      UnansweredCase{"outputClosedExitHeld", "IFS= read -r cancel\nexec >&-\n"}),
    test::CaseName{});

// A helper given up on may still be writing to the drive or flushing it: until it has
// ended, the runner starts no other. The stand-in logs "start <pid>" as it starts and
// "end <pid>" as it ends. The first one started reports progress, takes the cancel line
// and then stays until the test lets it go; any later one answers at once.
class PrivilegedSubprocessEngineRunnerGivenUp : public ::testing::Test {
protected:
    ~PrivilegedSubprocessEngineRunnerGivenUp() override {
        // Whatever the test did, the held helper ends before its folder goes.
        letTheHeldHelperGo();
        if (gaveUp) (void)ended.awaitFirst();
    }

    // Runs a raw write, cancelled once it reported progress; its helper is the held one.
    HelperRunOutcome giveUpOnTheHeldHelper() {
        std::atomic<bool> progressSeen{false};
        HelperRunOutcome result = runner.runReportingEnd(
            rawWrite, [&](const HelperProgress&) { progressSeen = true; }, [&] { return progressSeen.load(); },
            ended.handler());
        heldPid = std::stoi(text(standIns.file("pid")));
        gaveUp = result == notAnswered;
        return result;
    }
    // Starts a raw write on a thread of its own, cancelled once stopNext is set; counts the
    // cancel checks taken on that thread, as the runner takes them while the run waits for
    // its turn (and once more as it takes it).
    void startNextRun() {
        nextRun = std::jthread([this] {
            const std::thread::id caller = std::this_thread::get_id();
            next = runner.run(rawWrite, {}, [&] {
                if (std::this_thread::get_id() == caller) ++checksWhileWaiting;
                return stopNext.load();
            });
            nextDone = true;
        });
    }
    void letTheHeldHelperGo() { test::writeFile(standIns.file("release"), {}); }
    [[nodiscard]] std::string log() const { return text(standIns.file("log")); }
    [[nodiscard]] std::string heldLog(bool ended) const {
        const std::string pid = std::to_string(heldPid);
        return "start " + pid + "\n" + (ended ? "end " + pid + "\n" : "");
    }

    StandIns standIns;
    std::filesystem::path helper = standIns.script(
        "helper", "echo \"start $$\" >> " + standIns.endingIn("log") + "IFS= read -r command\nif mkdir " +
                      standIns.quoted("held") + " 2>/dev/null; then\necho $$ > " + standIns.endingIn("pid") +
                      printLine(progressLine(firstProgress)) + "IFS= read -r cancel\nwhile [ ! -e " +
                      standIns.quoted("release") + " ]; do sleep 0.02; done\nfi\necho \"end $$\" >> " +
                      standIns.endingIn("log") + printLine(resultLine(notVentoy)));
    PrivilegedSubprocessEngineRunner runner{helper, Elevation::alreadyRoot, "/usr/bin/pkexec",
                                            std::chrono::milliseconds(300)};
    // Told when the held helper has ended: its end is logged and it has been reaped. (A next
    // run may have started its own helper by then.)
    EndNotice ended{[this] { return log().starts_with(heldLog(true)) && !processExists(heldPid); }};
    std::atomic<pid_t> heldPid{0};
    bool gaveUp = false;
    std::atomic<int> checksWhileWaiting{0};
    std::atomic<bool> stopNext{false};
    std::atomic<bool> nextDone{false};
    HelperResult next;
    std::jthread nextRun;
};

TEST_F(PrivilegedSubprocessEngineRunnerGivenUp, ReportsTheHelpersEndOnceItHasEnded) {
    EXPECT_EQ(giveUpOnTheHeldHelper(), notAnswered);
    EXPECT_TRUE(processExists(heldPid));
    EXPECT_EQ(ended.calls(), 0) << "its end was reported while it runs";

    letTheHeldHelperGo();

    EXPECT_EQ(ended.awaitFirst(), std::optional<bool>(true)) << "its end was not reported, or before it ended";
    EXPECT_EQ(runner.run(detect), notVentoy);
    EXPECT_EQ(ended.calls(), 1);
}

// A few cancel checks on the next run's own thread, with no helper of its own started, show
// it waiting for its turn. Its helper starts only after the held one's end.
TEST_F(PrivilegedSubprocessEngineRunnerGivenUp, TheNextRunStartsItsHelperOnlyOnceTheHeldOneHasEnded) {
    ASSERT_EQ(giveUpOnTheHeldHelper(), notAnswered);
    startNextRun();

    ASSERT_TRUE(becomesTrue([&] { return checksWhileWaiting >= 3 || log() != heldLog(false) || nextDone; }));
    EXPECT_EQ(log(), heldLog(false)) << "a helper started while the held one runs";
    EXPECT_FALSE(nextDone);

    letTheHeldHelperGo();
    nextRun.join();

    EXPECT_EQ(next, notVentoy);
    const std::string entries = log();
    ASSERT_EQ(entries.substr(0, heldLog(true).size()), heldLog(true)) << entries;
    EXPECT_EQ(entries.substr(heldLog(true).size(), 6), "start ") << entries;
}

TEST_F(PrivilegedSubprocessEngineRunnerGivenUp, ANextRunCancelledWhileItWaitsStartsNoHelper) {
    ASSERT_EQ(giveUpOnTheHeldHelper(), notAnswered);
    startNextRun();

    ASSERT_TRUE(becomesTrue([&] { return checksWhileWaiting >= 2 || nextDone; }));
    stopNext = true;
    nextRun.join();

    EXPECT_EQ(next, *HelperResult::cancelledBeforeStart(rawWrite));
    EXPECT_EQ(log(), heldLog(false)) << "a helper started for the cancelled run";
    EXPECT_TRUE(processExists(heldPid));
    EXPECT_EQ(ended.calls(), 0);
}

TEST(PrivilegedSubprocessEngineRunner, AdminPromptHandsPkexecOnlyTheHelperPath) {
    StandIns standIns;
    const auto pkexec =
        standIns.script("pkexec", "printf '%s|%s\\n' \"$#\" \"$1\" > " + standIns.endingIn("arguments") + execArguments);
    const auto helper = standIns.script("helper", "printf '%s\\n' \"$#\" > " + standIns.endingIn("helperArguments") +
                                                      "IFS= read -r command\n" + printLine(progressLine(firstProgress)) +
                                                      printLine(resultLine(notVentoy)));
    PrivilegedSubprocessEngineRunner runner(helper, Elevation::adminPrompt, pkexec);

    const Outcome outcome = runOnce(runner);

    EXPECT_EQ(outcome.result, notVentoy);
    EXPECT_EQ(outcome.progress, std::vector<HelperProgress>{firstProgress});
    EXPECT_EQ(text(standIns.file("arguments")), "1|" + helper.string() + "\n");
    EXPECT_EQ(text(standIns.file("helperArguments")), "0\n");
}

// The stand-in records every byte of its input until the runner closes it, so a second
// cancel line, or one written after the result, would show. It takes its time to answer
// the cancel line, as a helper finishing its current chunk does, so a watcher that kept
// writing would get the chance.
struct CancelCase {
    const char* name;
    bool cancelledFromTheStart;
};

class PrivilegedSubprocessEngineRunnerCancel : public ::testing::TestWithParam<CancelCase> {};

TEST_P(PrivilegedSubprocessEngineRunnerCancel, SendsExactlyOneCancelLine) {
    StandIns standIns;
    const HelperResult cancelled = notVentoy;
    const auto helper = standIns.script(
        "helper", "IFS= read -r command\nprintf '%s\\n' \"$command\" > " + standIns.endingIn("input") +
                      printLine(progressLine(firstProgress)) + "IFS= read -r cancel\nprintf '%s\\n' \"$cancel\" >> " +
                      standIns.endingIn("input") + "sleep 0.2\n" + printLine(resultLine(cancelled)) + "cat >> " +
                      standIns.endingIn("input"));
    PrivilegedSubprocessEngineRunner runner(helper, Elevation::alreadyRoot);
    std::atomic<bool> progressSeen{false};
    std::atomic<int> polls{0};
    const bool fromStart = GetParam().cancelledFromTheStart;

    HelperResult result = runner.run(
        detect, [&](const HelperProgress&) { progressSeen = true; },
        [&] {
            ++polls;
            return fromStart || progressSeen.load();
        });

    EXPECT_EQ(result, cancelled);
    EXPECT_EQ(text(standIns.file("input")), *encodeJson(detect) + "\n" + std::string(HelperLineCoding::cancelFrame) + "\n");
    // Polling stopped with the run: nothing asks or writes once run has returned.
    const int pollsAtReturn = polls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(polls.load(), pollsAtReturn);
}

INSTANTIATE_TEST_SUITE_P(Runs, PrivilegedSubprocessEngineRunnerCancel,
                         ::testing::Values(CancelCase{"afterFirstProgress", false}, CancelCase{"withTheCommand", true}),
                         test::CaseName{});

// A helper that closed its input cannot take the cancel line: the failed write must not
// kill the caller with SIGPIPE, and the helper's result still arrives.
TEST(PrivilegedSubprocessEngineRunner, SurvivesAHelperThatClosedItsInput) {
    StandIns standIns;
    const auto helper = standIns.script("helper", "exec 0<&-\n" + printLine(progressLine(firstProgress)) +
                                                      "sleep 0.2\n" + printLine(resultLine(notVentoy)));
    PrivilegedSubprocessEngineRunner runner(helper, Elevation::alreadyRoot);
    std::atomic<bool> progressSeen{false};

    const HelperResult result = runner.run(
        detect, [&](const HelperProgress&) { progressSeen = true; }, [&] { return progressSeen.load(); });

    EXPECT_EQ(result, notVentoy);
}

// The helper never reads its input and keeps writing after its result. Once the runner has
// stopped reading, the helper must die of the broken pipe (even when the caller blocks
// SIGPIPE), be reaped, and have seen none of the caller's other descriptors.
TEST(PrivilegedSubprocessEngineRunner, ReapsTheHelperAndLeaksNoDescriptor) {
    StandIns standIns;
    const int leaked = ::open(standIns.file("leak-marker").c_str(), O_RDWR | O_CREAT, 0600);  // no O_CLOEXEC
    ASSERT_GE(leaked, 0);
    const auto helper =
        standIns.script("helper", "echo $$ > " + standIns.endingIn("pid") + "ls -l /proc/$$/fd > " +
                                      standIns.endingIn("descriptors") + printLine(resultLine(notVentoy)) +
                                      "while echo 'after the result'; do :; done\necho survived > " +
                                      standIns.endingIn("survived"));
    PrivilegedSubprocessEngineRunner runner(helper, Elevation::alreadyRoot);

    sigset_t pipeOnly;
    sigset_t previous;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous), 0);
    const Outcome outcome = runOnce(runner);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(leaked);

    EXPECT_EQ(outcome.result, notVentoy);
    const pid_t pid = std::stoi(text(standIns.file("pid")));
    // Reaped on a thread of the runner's: the process entry goes (a zombie would keep it).
    // The limit only catches a leak.
    const std::filesystem::path entry = "/proc/" + std::to_string(pid);
    for (int i = 0; i < 3000 && std::filesystem::exists(entry); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(std::filesystem::exists(entry)) << "the helper is still there, or a zombie";
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_FALSE(std::filesystem::exists(standIns.file("survived")));
    EXPECT_EQ(text(standIns.file("descriptors")).find("leak-marker"), std::string::npos);
}

TEST(PrivilegedSubprocessEngineRunner, RunsOneHelperAtATime) {
    StandIns standIns;
    const auto helper = standIns.script("helper", "echo \"start $$\" >> " + standIns.endingIn("log") + "sleep 0.1\n" +
                                                      "echo \"end $$\" >> " + standIns.endingIn("log") +
                                                      printLine(resultLine(notVentoy)));
    PrivilegedSubprocessEngineRunner runner(helper, Elevation::alreadyRoot);

    std::vector<HelperResult> results(3);
    {
        std::vector<std::jthread> callers;
        for (HelperResult& result : results) {
            callers.emplace_back([&runner, &result] { result = runner.run(detect); });
        }
    }

    EXPECT_EQ(results, std::vector<HelperResult>(3, notVentoy));
    std::vector<std::string> entries;
    const std::string log = text(standIns.file("log"));
    for (std::size_t at = 0; at < log.size();) {
        const std::size_t end = log.find('\n', at);
        entries.push_back(log.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(entries.size(), 6U) << log;
    for (std::size_t i = 0; i < entries.size(); i += 2) {
        EXPECT_EQ(entries[i].substr(0, 6), "start ") << log;
        EXPECT_EQ(entries[i + 1], "end " + entries[i].substr(6)) << log;
    }
}

}  // namespace
}  // namespace marlowick
