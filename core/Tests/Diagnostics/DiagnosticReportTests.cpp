/*
 * Checks that DiagnosticReport renders a plain-text summary: a header, the environment line, the
 * operation with its outcome (or just the outcome), an optional drive line and a list of detail
 * lines, with the home directory replaced by "~" wherever it appears as a whole path prefix. It
 * also checks how each HelperResult kind maps to the outcome word and detail lines that feed a
 * report. One test compares a full rendering exactly, which pins line order and separators.
 */
#include "Diagnostics/DiagnosticReport.hpp"

#include <gtest/gtest.h>

#include "HelperWire/HelperResult.hpp"

namespace marlowick {
namespace {

using Report = DiagnosticReport;
using Kind = HelperDriveOperationReport::Kind;

// Rendered as "app: 1.2 (40)  Linux: ...": the first field is the app version, the second the
// value shown in parentheses, the third the system name.
const Report::Environment environment{"1.2", "40", "Debian GNU/Linux 12 (bookworm)"};

TEST(DiagnosticReport, RendersARefusedWriteWithItsDrive) {
    // A fingerprint mismatch on the serial number is a refusal: diagnosticOutcome gives "refused"
    // and a single detail line naming the device and the changed field.
    const HelperResult refused = HelperResult::failed(HelperCommandError::TargetVerificationFailed{
        {TargetVerification::Verdict::FingerprintMismatch{"sdb", DeviceFingerprint::Field::serialNumber}}});
    // The report takes the outcome and details straight from the HelperResult, so this also checks
    // the two fit the report format.
    const Report report{environment, "Write a disk image", refused.diagnosticOutcome(),
                        Report::DriveSummary("sdb", 32010928128, 512, "USB", true, DeviceFingerprint::Strength::unit),
                        refused.diagnosticDetails()};
    // A removable drive prints "removable", and Strength::unit prints as identity=unit.
    EXPECT_EQ(report.rendered("/home/ann"),
              "Marlowick diagnostics\n"
              "app: 1.2 (40)  Linux: Debian GNU/Linux 12 (bookworm)\n"
              "operation: Write a disk image \xE2\x80\x94 refused\n"
              "drive: sdb, 32010928128 bytes, 512B sectors, USB, removable, identity=unit\n"
              "details:\n"
              "  - target refused: sdb is a different device: serialNumber changed");
}

TEST(DiagnosticReport, RendersWithoutDriveOrDetails) {
    // With no operation, the line reads "outcome: succeeded"; with no drive there is no drive
    // line; an empty detail list prints "details: none recorded"; an empty home leaves the text
    // unchanged.
    const Report bare{environment, std::nullopt, "succeeded", std::nullopt, {}};
    EXPECT_EQ(bare.rendered(""),
              "Marlowick diagnostics\napp: 1.2 (40)  Linux: Debian GNU/Linux 12 (bookworm)\noutcome: succeeded\n"
              "details: none recorded");
    // A non-removable drive prints "fixed", and a missing protocol or identity drops that field
    // from the drive line.
    const Report fixed{environment, std::nullopt, "failed",
                       Report::DriveSummary("sdc", 8004304896, 512, std::nullopt, false, std::nullopt), {"x"}};
    EXPECT_NE(fixed.rendered("").find("\ndrive: sdc, 8004304896 bytes, 512B sectors, fixed\ndetails:\n  - x"),
              std::string::npos);
}

TEST(DiagnosticReport, HidesTheHomeDirectoryEverywhere) {
    // The home directory is redacted in every field, including the environment.
    // "/home/ann/home/ann" becomes "~~": the slash after the first match begins the second match,
    // so the text never reads "~/home/ann".
    const Report report{{"/home/ann", "1", "2"}, "Copy /home/ann/a.iso", "failed", std::nullopt,
                        {"could not open source: /home/ann/Downloads/b.iso", "/home/ann/home/ann"}};
    const std::string text = report.rendered("/home/ann");
    EXPECT_EQ(text.find("/home/ann"), std::string::npos) << text;
    EXPECT_NE(text.find("app: ~ (1)"), std::string::npos);
    EXPECT_NE(text.find("operation: Copy ~/a.iso"), std::string::npos);
    EXPECT_NE(text.find("  - could not open source: ~/Downloads/b.iso\n  - ~~"), std::string::npos);
    // A home of "/" or an empty home redacts nothing, and matching is case-sensitive.
    EXPECT_EQ(Report::redact("/a/b", "/"), "/a/b");
    EXPECT_EQ(Report::redact("/a/b", ""), "/a/b");
    EXPECT_EQ(Report::redact("/Home/ann/x", "/home/ann"), "/Home/ann/x");
}

// Only a whole path prefix is the home directory: a longer name beside it is another folder.
TEST(DiagnosticReport, HidesTheHomeDirectoryOnlyAsAWholePathPrefix) {
    // Per these cases, a match counts when it is followed by the end of the text, '/', ':', '"', a
    // space or ')'. A following letter, '.', '-' or non-ASCII byte leaves the text as it is.
    const struct {
        const char* text;
        const char* redacted;
    } cases[] = {
        {"/home/alice/x", "/home/alice/x"},
        {"/home/al", "~"},
        {"/home/al/x and /home/alice/y", "~/x and /home/alice/y"},
        {"read /home/al.bak/x", "read /home/al.bak/x"},
        {"read /home/al-2/x", "read /home/al-2/x"},
        {"read /home/al\xC3\xA9/x", "read /home/al\xC3\xA9/x"},
        {"source: /home/al: errno 2", "source: ~: errno 2"},
        {"\"/home/al\" (/home/al)", "\"~\" (~)"},
        {"/home/al/home/al", "~~"},
        {"aaaa", "aaaa"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Report::redact(c.text, "/home/al"), c.redacted);
    }
    // Every occurrence in one text is replaced, not only the first.
    EXPECT_EQ(Report::redact("/home/al/a /home/al", "/home/al"), "~/a ~");
}

// The geometry holds sector size, sector count and byte size (512 * 62521344 = 32010928128); the
// summary takes the first and last.
TEST(DiagnosticReport, SummarisesADiscoveredDisk) {
    DiscoveredDisk disk;
    disk.bsdName = "sdb";
    disk.geometry = {512, 62521344, 32010928128};
    disk.isRemovable = true;
    disk.deviceProtocol = "USB";
    disk.vendor = "  ";
    // A vendor of only spaces counts as absent, while a padded model still gives identity=model.
    // With no model either, the identity falls to capacityOnly.
    disk.model = " Stick ";
    EXPECT_EQ(Report::DriveSummary(disk),
              Report::DriveSummary("sdb", 32010928128, 512, "USB", true, DeviceFingerprint::Strength::model));
    disk.model = std::nullopt;
    EXPECT_EQ(Report::DriveSummary(disk).identity, DeviceFingerprint::Strength::capacityOnly);
}

TEST(HelperResultDiagnostics, OutcomesAndDetailLines) {
    const HelperBlockError closed(BlockError::Closed{"read"});
    const auto operation = [](HelperDriveOperationReport r) {
        return HelperResult{HelperResult::DriveOperation{std::move(r)}};
    };
    // Outcome words per result kind: target-verification and source-on-target failures are
    // "refused" even when the verdict is Verified; option errors, aborted or cancelled operations
    // and add-image or listing problems are "failed"; detection gives "detected" or "unreadable".
    // Successful operations have no detail lines, and notes follow the generated lines in order.
    const struct {
        HelperResult result;
        std::string outcome;
        std::vector<std::string> details;
    } cases[] = {
        {HelperResult::failed(HelperCommandError::TargetVerificationFailed{{TargetVerification::Verdict::Verified{}}}),
         "refused",
         {"target refused: verified"}},
        {HelperResult::failed(HelperCommandError::SourceOnTarget{}), "refused",
         {"refused: the raw-write source lives on the target disk"}},
        {HelperResult::failed(HelperCommandError::InvalidOptions{"blankVolumeLabel"}), "failed",
         {"invalid options: blankVolumeLabel"}},
        {{HelperResult::Detected{HelperDriveStatus(HelperDriveStatus::Ventoy{{}, std::nullopt, std::nullopt})}},
         "detected",
         {"Ventoy drive, installed version unreadable"}},
        {{HelperResult::Detected{HelperDriveStatus(HelperDriveStatus::NotVentoy{"empty"})}},
         "detected",
         {"not a Ventoy drive: empty"}},
        {{HelperResult::DetectReadFailed{closed}}, "unreadable", {"detect read failed: device already closed during read"}},
        {operation(HelperDriveOperationReport::aborted(Kind::prepare, "too small")),
         "failed",
         {"refused before writing: too small"}},
        {operation({Kind::update, true, true, false, {}, std::nullopt, std::nullopt}), "succeeded", {}},
        {operation({Kind::prepare, true, false, true, {"n1", "n2"}, std::nullopt, std::nullopt}),
         "failed",
         {"cancelled mid-write", "a stage wrote but did not verify", "n1", "n2"}},
        {operation({Kind::writeRawImage, false, false, true, {}, std::nullopt, std::nullopt}),
         "failed",
         {"cancelled before writing"}},
        {{HelperResult::AddImage{{HelperAddImageOutcome::Cancelled{}}}},
         "failed",
         {"cancelled \xE2\x80\x94 nothing was added to the drive"}},
        {{HelperResult::AddImage{{HelperAddImageOutcome::NotEnoughSpace{10, 4}}}},
         "failed",
         {"not enough space: needs 10 bytes, 4 free"}},
        {{HelperResult::AddImage{{HelperAddImageOutcome::WriteFailed{"fat", closed}}}},
         "failed",
         {"write failed at fat: device already closed during read"}},
        {{HelperResult::AddImage{{HelperAddImageOutcome::Success{{"a", "a", 1, false}, 1, 2}}}}, "succeeded", {}},
        {{HelperResult::ImageListing{HelperImageListing(HelperImageListing::NotExfat{})}},
         "failed",
         {"the data partition is not a readable exFAT volume"}},
        {{HelperResult::ImageListing{HelperImageListing(HelperImageListing::ReadFailed{closed})}},
         "failed",
         {"listing read failed: device already closed during read"}},
    };
    // The trace shows the outcome word, which several cases share, so a failure identifies the
    // case only together with the compared values.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcome);
        EXPECT_EQ(c.result.diagnosticOutcome(), c.outcome);
        EXPECT_EQ(c.result.diagnosticDetails(), c.details);
    }
}

}  // namespace
}  // namespace marlowick
