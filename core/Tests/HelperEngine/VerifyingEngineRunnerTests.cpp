/*
 * Tests that the verifying runner checks a command's target disk against a fake device probe
 * before handing the command to an inner runner, and logs the command, the verdict and the result.
 * The scripted inner runner keeps each command it receives, sends one progress record, samples the
 * cancel check and returns a fixed outcome. That lets a test tell whether a command got through
 * and whether the caller's own callbacks reached it. A memory sink installed in SetUp and removed
 * in TearDown collects the exact log lines each test compares.
 */
#include "HelperEngine/VerifyingEngineRunner.hpp"

#include <gtest/gtest.h>

#include "Diagnostics/LogSinks.hpp"
#include "Diagnostics/MarlowickLog.hpp"
#include "Block/FakeProbes.hpp"

namespace marlowick {
namespace {

using Verdict = TargetVerification::Verdict;
using MarlowickLog::Category;
using MarlowickLog::Level;

// Answers every command with one progress record and a fixed result, and keeps the commands.
// Reports the end of a helper it gave up on whenever it is given a handler for it.
class ScriptedRunner final : public HelperEngineRunner {
public:
    using HelperEngineRunner::run;
    // Plain run goes through runReportingEnd with no end handler and converts the outcome to a
    // result, so both entry points share one recording path.
    [[nodiscard]] HelperResult run(const HelperCommand& command, const HelperProgressHandler& onProgress,
                                   const HelperCancelCheck& isCancelled) override {
        return runReportingEnd(command, onProgress, isCancelled, {}).asResult();
    }
    // Calls the progress and cancel callbacks so a test can see the caller's own callbacks arrive
    // unchanged; onEnded is called only when it is non-empty.
    [[nodiscard]] HelperRunOutcome runReportingEnd(const HelperCommand& command, const HelperProgressHandler& onProgress,
                                               const HelperCancelCheck& isCancelled,
                                               const HelperEndedHandler& onEnded) override {
        commands.push_back(command);
        onProgress(HelperProgress(HelperProgress::Stage::flush, std::nullopt, std::nullopt));
        sawCancel = isCancelled();
        if (onEnded) onEnded();
        return answer;
    }

    // The default outcome is an aborted raw-image write, a real result that a test can check comes
    // back unaltered and that logs as failed.
    HelperRunOutcome answer{HelperResult{HelperResult::DriveOperation{HelperDriveOperationReport::aborted(
        HelperDriveOperationReport::Kind::writeRawImage, "the image is larger than the drive")}}};
    std::vector<HelperCommand> commands;
    bool sawCancel = false;
};

// One log record reduced to the fields tests compare; the defaulted equality lets whole vectors be
// compared, and PrintTo makes failure output readable.
struct Logged {
    Category category;
    Level level;
    std::string message;
    bool operator==(const Logged&) const = default;
};
void PrintTo(const Logged& line, std::ostream* os) { *os << MarlowickLog::rawValue(line.category) << ": " << line.message; }

class VerifyingEngineRunnerTest : public ::testing::Test {
protected:
    void SetUp() override { MarlowickLog::setSink(sink); }
    void TearDown() override { MarlowickLog::setSink(nullptr); }

    // A new verifying runner on each call, wrapping the same inner runner and probe, so their
    // recorded state accumulates across runs within a test.
    [[nodiscard]] VerifyingEngineRunner runner() { return VerifyingEngineRunner(inner, probe); }
    [[nodiscard]] std::vector<Logged> logged() const {
        std::vector<Logged> lines;
        for (const auto& record : sink->records()) lines.push_back({record.category, record.level, record.message});
        return lines;
    }

    std::shared_ptr<MarlowickLog::MemorySink> sink = std::make_shared<MarlowickLog::MemorySink>();
    std::shared_ptr<ScriptedRunner> inner = std::make_shared<ScriptedRunner>();
    // The probe knows the single device usbStick, and the target reference is built from it, so an
    // unchanged reference verifies.
    std::shared_ptr<test::FakeDeviceProbe> probe =
        std::make_shared<test::FakeDeviceProbe>(std::vector{test::usbStick()});
    HelperDiskRef stick{test::usbStick()};
    HelperCommand writeImage{HelperCommand::WriteRawImage{stick, "/media/u/stick/debian.img", true}};
};

// A progress count of 1 and sawCancel true show that the caller's progress and cancel callbacks
// reached the inner runner. The log then reads command, verified, result, in that order.
TEST_F(VerifyingEngineRunnerTest, AVerifiedTargetRunsTheInnerRunnerWithTheSameCallbacks) {
    std::vector<HelperProgress> progress;
    const HelperResult result = runner().run(
        writeImage, [&](const HelperProgress& p) { progress.push_back(p); }, [] { return true; });

    EXPECT_EQ(result, inner->answer);
    EXPECT_EQ(inner->commands, std::vector{writeImage});
    EXPECT_EQ(progress.size(), 1U);
    EXPECT_TRUE(inner->sawCancel);
    EXPECT_EQ(logged(), (std::vector<Logged>{
                            {Category::helper, Level::standard, "command writeRawImage \u2192 sdb"},
                            {Category::target, Level::info, "verified sdb"},
                            {Category::helper, Level::standard, "result writeRawImage \u2192 failed"},
                        }));
}

// Changing only the serial number makes the fingerprint mismatch on that field. The refusal comes
// back as a failed result, the inner runner records nothing, and the log ends on an error line
// with no result line.
TEST_F(VerifyingEngineRunnerTest, ARefusedTargetNeverReachesTheInnerRunner) {
    HelperDiskRef swapped = stick;
    swapped.fingerprint->serialNumber = "0000";
    const HelperResult result = runner().run(HelperCommand{HelperCommand::Prepare{swapped, {}, {}, std::nullopt}});

    EXPECT_EQ(result, HelperResult::failed(HelperCommandError::TargetVerificationFailed{
                          {Verdict::FingerprintMismatch{"sdb", DeviceFingerprint::Field::serialNumber}}}));
    EXPECT_TRUE(inner->commands.empty());
    EXPECT_EQ(logged(), (std::vector<Logged>{
                            {Category::helper, Level::standard, "command prepare \u2192 sdb"},
                            {Category::target, Level::error,
                             "refused sdb: sdb is a different device: serialNumber changed \u2014 nothing was opened "
                             "or written"},
                        }));
}

// When the inner runner answers NotAnswered, the end handler is forwarded and called once. A
// refused target never reaches the inner runner, so the count stays at 1 and only the first
// command is recorded.
TEST_F(VerifyingEngineRunnerTest, HandsOnTheEndOfAHelperGivenUpOnAndReportsNoneForARefusal) {
    int ends = 0;
    const auto ended = [&] { ++ends; };
    const auto ignored = [](const HelperProgress&) {};
    const auto never = [] { return false; };

    inner->answer = HelperRunOutcome::NotAnswered{};
    EXPECT_EQ(runner().runReportingEnd(writeImage, ignored, never, ended), inner->answer);
    EXPECT_EQ(ends, 1);

    HelperDiskRef swapped = stick;
    swapped.fingerprint->serialNumber = "0000";
    const HelperCommand refused{HelperCommand::WriteRawImage{swapped, "/media/u/stick/debian.img", true}};
    (void)runner().runReportingEnd(refused, ignored, never, ended);
    EXPECT_EQ(inner->commands, std::vector{writeImage});
    EXPECT_EQ(ends, 1);
}

// A by-id path yields no kernel name, so it is refused as malformed without asking the probe, and
// the command line logs the path exactly as given.
TEST_F(VerifyingEngineRunnerTest, APathWithoutAKernelNameIsLoggedAsItCame) {
    const HelperDiskRef byId("/dev/disk/by-id/usb-SanDisk", 512, 62521344, std::nullopt);
    const HelperResult result = runner().run(HelperCommand{HelperCommand::Detect{byId}});

    EXPECT_EQ(result, HelperResult::failed(HelperCommandError::TargetVerificationFailed{
                          {Verdict::MalformedDevicePath{"/dev/disk/by-id/usb-SanDisk"}}}));
    EXPECT_TRUE(probe->asked.empty());
    EXPECT_EQ(logged().front().message, "command detect \u2192 /dev/disk/by-id/usb-SanDisk");
}

// A path is the caller's text: logged escaped, it forges no line of its own and sends no
// escape to the terminal of whoever reads the log.
TEST_F(VerifyingEngineRunnerTest, AMalformedPathIsLoggedEscaped) {
    // Newline, ESC and the 0xff byte must appear as backslash escapes in the first line, and no
    // logged line may contain any of them raw.
    const HelperDiskRef forged("/dev/sdb\nrefused sda: forged\x1b[2J\xff", 512, 62521344, std::nullopt);
    (void)runner().run(HelperCommand{HelperCommand::Detect{forged}});
    const std::vector<Logged> lines = logged();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().message, "command detect \u2192 /dev/sdb\\nrefused sda: forged\\x1b[2J\\xff");
    for (const Logged& line : lines) {
        EXPECT_EQ(line.message.find_first_of("\n\x1b\xff"), std::string::npos) << line.message;
    }
}

}  // namespace
}  // namespace marlowick
