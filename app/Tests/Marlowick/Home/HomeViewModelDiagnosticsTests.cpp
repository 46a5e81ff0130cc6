/*
 * Tests how the home model builds a diagnostic report after an operation. recordDiagnostics takes
 * the operation kind and the helper's outcome, keeps the newest report as lastDiagnostics, and
 * writes one log record per call to whatever sink is installed. The report joins the process-wide
 * environment, the operation's display name, an outcome word, the outcome's detail lines and a
 * summary of the selected drive. Tests that read the log install a MemorySink before recording and
 * clear it before asserting; the harness supplies disks, a scripted runner and the draining of
 * queued work.
 */
#include <gtest/gtest.h>

#include "Diagnostics/LogSinks.hpp"
#include "Diagnostics/MarlowickLog.hpp"
#include "Home/HomeViewModel.hpp"
#include "Support/HomeModelHarness.hpp"

namespace marlowick {
namespace {

using testing::HomeModelHarness;
using testing::usbStick;

// A failed raw write carrying one detail line with a block number and errno; the tests compare
// against its diagnosticDetails() rather than the literal, so they assume only that this line
// appears among them.
HelperResult failedWrite() {
    return HelperResult{HelperResult::DriveOperation{HelperDriveOperationReport(
        HelperDriveOperationReport::Kind::writeRawImage, true, false, false, {"lba 8: errno 5 (Input/output error)"},
        std::nullopt, std::nullopt)}};
}

TEST(HomeViewModelDiagnostics, AReportNamesTheDriveTheOperationAndItsDetails) {
    HomeModelHarness harness;
    harness.disks = {usbStick("sdb")};
    harness.runner->answer(testing::detectedNotVentoy());
    const auto model = harness.make();
    // Refreshing lists sdb and settle drains the queued detection, so the summary can take
    // transport and the removable flag from the listed disk, which a ref alone does not give.
    model->refreshDisks();
    harness.settle();

    model->recordDiagnostics(HomeOperationKind::writeRawImage, failedWrite());

    ASSERT_TRUE(model->lastDiagnostics().has_value());
    const DiagnosticReport& report = *model->lastDiagnostics();
    EXPECT_EQ(report.environment, HomeViewModel::diagnosticEnvironment());
    EXPECT_EQ(report.environment.appVersion, MARLOWICK_VERSION);
    EXPECT_FALSE(report.environment.osVersion.empty());
    EXPECT_EQ(report.operation, "Write a disk image");
    EXPECT_EQ(report.outcome, "failed");
    EXPECT_EQ(report.details, failedWrite().diagnosticDetails());
    // Everything here comes from usbStick("sdb"): 16,000,000,000 bytes, 512-byte sectors, USB,
    // removable, and a unit-strength fingerprint.
    const DiagnosticReport::DriveSummary expected("sdb", 16'000'000'000, 512, "USB", true,
                                                  DeviceFingerprint::Strength::unit);
    EXPECT_EQ(report.drive, expected);

    // The panel's text, with the real sentences.
    const std::string text = report.rendered("/home/someone");
    // The em dash joins the operation's name to the outcome word, as the panel shows it.
    EXPECT_NE(text.find("operation: Write a disk image \u2014 failed"), std::string::npos) << text;
    EXPECT_NE(text.find("drive: sdb, 16000000000 bytes, 512B sectors, USB, removable, identity=unit"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("lba 8: errno 5 (Input/output error)"), std::string::npos) << text;
}

TEST(HomeViewModelDiagnostics, TheSummaryKnowsOnlyWhatTheSelectionCarries) {
    HomeModelHarness harness;
    // With no disk selected the summary is empty, so a report can carry no drive at all.
    EXPECT_FALSE(harness.make()->driveSummary().has_value());

    // Not a device path of the usual form, no fingerprint, not among the listed drives.
    const HelperDiskRef odd("/dev/disk/by-id/usb-stick", 4096, 1000, std::nullopt);
    const auto model = harness.make(odd);
    const auto summary = model->driveSummary();
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->bsdName, "/dev/disk/by-id/usb-stick");
    // Capacity is sector size times sector count, 4096 × 1000 = 4,096,000 bytes, and the path is
    // kept whole as the name rather than cut to its last part.
    EXPECT_EQ(summary->capacityBytes, 4'096'000);
    EXPECT_EQ(summary->sectorSize, 4096);
    EXPECT_FALSE(summary->transport.has_value());
    EXPECT_FALSE(summary->isRemovable);
    EXPECT_FALSE(summary->identity.has_value());
}

TEST(HomeViewModelDiagnostics, TheLastOperationReplacesTheOneBeforeAndIsLogged) {
    const auto log = std::make_shared<MarlowickLog::MemorySink>();
    // The sink is process-wide: it is set before recording and cleared before asserting, so no
    // other test's records land here.
    MarlowickLog::setSink(log);
    HomeModelHarness harness;
    const auto model = harness.make(HelperDiskRef(usbStick("sdb")));
    model->recordDiagnostics(HomeOperationKind::writeRawImage, failedWrite());
    model->recordDiagnostics(HomeOperationKind::removeVentoy,
                             testing::operationSucceeded(HelperDriveOperationReport::Kind::removeVentoy));
    MarlowickLog::setSink(nullptr);

    ASSERT_TRUE(model->lastDiagnostics().has_value());
    // Only the second call survives; each record replaces the report before it.
    EXPECT_EQ(model->lastDiagnostics()->operation, "Remove Ventoy");
    EXPECT_EQ(model->lastDiagnostics()->outcome, "succeeded");
    std::vector<std::string> messages;
    for (const MarlowickLog::Record& record : log->records()) messages.push_back(record.message);
    std::string failedDetails;
    // A failure's log line is "<operation> failed: " followed by the detail lines joined with " |
    // "; a success's line carries no details.
    for (const std::string& line : failedWrite().diagnosticDetails()) {
        failedDetails += (failedDetails.empty() ? "" : " | ") + line;
    }
    EXPECT_NE(failedDetails.find("lba 8: errno 5 (Input/output error)"), std::string::npos) << failedDetails;
    EXPECT_EQ(messages,
              (std::vector<std::string>{"Write a disk image failed: " + failedDetails, "Remove Ventoy succeeded"}));
}

// Whether the log says an operation succeeded comes from the outcome's type, and agrees with
// the report's word and with what the window shows: a stop is no success, whatever its
// stages said, and neither is a helper that ended part-way or gave no answer.
TEST(HomeViewModelDiagnostics, TheLogSaysSucceededOnlyOfASuccess) {
    using Kind = HelperDriveOperationReport::Kind;
    // Built as a drive operation report, yet the row below expects "failed": success is judged
    // from the outcome's type, not from these flags.
    const HelperResult stoppedAfterItsStages{HelperResult::DriveOperation{
        HelperDriveOperationReport(Kind::prepare, true, true, true, {}, std::nullopt, std::nullopt)}};
    // Each row pairs an outcome with its expected report word and whether succeeded() holds;
    // NotAnswered gets its own word, every other non-success gets "failed".
    const struct {
        const char* name;
        HelperRunOutcome outcome;
        const char* word;
        bool logged;  // as succeeded
    } rows[] = {
        {"succeeded", testing::operationSucceeded(Kind::prepare), "succeeded", true},
        {"stoppedAfterItsStagesPassed", stoppedAfterItsStages, "failed", false},
        {"failedPartWay", failedWrite(), "failed", false},
        {"endedPartWay", HelperRunOutcome::EndedPartWay{"killed by signal 9 (SIGKILL)"}, "failed", false},
        {"notAnswered", HelperRunOutcome::NotAnswered{}, "not answered", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh sink per row, so each row sees exactly one record.
        const auto log = std::make_shared<MarlowickLog::MemorySink>();
        MarlowickLog::setSink(log);
        HomeModelHarness harness;
        const auto model = harness.make(HelperDiskRef(usbStick("sdb")));
        model->recordDiagnostics(HomeOperationKind::prepare, row.outcome);
        MarlowickLog::setSink(nullptr);

        ASSERT_TRUE(model->lastDiagnostics().has_value());
        EXPECT_EQ(model->lastDiagnostics()->outcome, row.word);
        // Checks the table's flag against the outcome itself, so the log's verdict, succeeded()
        // and the Done screen's isSuccess are held to the same answer.
        EXPECT_EQ(row.outcome.succeeded(), row.logged);
        ASSERT_EQ(log->records().size(), 1U);
        const std::string message = log->records().front().message;
        if (row.logged) {
            EXPECT_EQ(message, "Prepare succeeded");
        } else {
            EXPECT_TRUE(message.starts_with("Prepare failed: ")) << message;
        }
        // Every row is expected to yield a Done state; std::get throws on any other alternative,
        // which fails the row.
        const HomeDriveState shown = HomeDriveState::fromOperationResult(HomeOperationKind::prepare, row.outcome);
        EXPECT_EQ(std::get<HomeDriveState::Done>(shown.value).outcome.isSuccess(), row.logged);
    }
}

// A helper that never answered says nothing of why it was silent: the log says only what is
// known of the drive, naming no cause (the image's storage, say) that the helper never told.
TEST(HomeViewModelDiagnostics, AHelperWithoutAnAnswerIsLoggedByWhatIsKnown) {
    // Each row gives the one detail line written in place of helper-supplied details; the
    // EndedPartWay reason appears in parentheses within it.
    const struct {
        const char* name;
        HelperRunOutcome outcome;
        const char* detail;
    } rows[] = {
        {"givenUp", HelperRunOutcome::NotAnswered{},
         "the helper didn't answer after it was asked to stop and was left to end on its own: the drive may be "
         "partly written, and held until the helper has ended"},
        {"endedPartWay", HelperRunOutcome::EndedPartWay{"killed by signal 9 (SIGKILL)"},
         "the helper ended part-way (killed by signal 9 (SIGKILL)) without answering: what it did to the drive is "
         "not known, and the drive may be partly written"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HomeModelHarness harness;
        const auto model = harness.make(HelperDiskRef(usbStick("sdb")));
        model->recordDiagnostics(HomeOperationKind::writeRawImage, row.outcome);
        ASSERT_TRUE(model->lastDiagnostics().has_value());
        // Exactly one line, with no further cause added.
        EXPECT_EQ(model->lastDiagnostics()->details, std::vector<std::string>{row.detail});
    }
}

}  // namespace
}  // namespace marlowick
