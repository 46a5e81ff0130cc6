/*
 * Checks how HomeDriveState turns what the helper answers into what the window shows. fromDetect
 * maps detection results to drive states; fromOperationResult maps operation reports, add-image
 * outcomes and the runner's own outcomes to a Done state whose outcome carries the sentence the
 * user reads. stopIn tells whether the helper itself stopped and where, and
 * enabledDriveMenuCommands lists the menu commands each state offers. The builders at the top make
 * results from fixed values, and expected sentences that quote userMessage or ByteCountText are
 * built from those calls rather than written out. Last, DriveMenuCommand's raw values are checked
 * to round-trip.
 */
#include "Home/HomeDriveState.hpp"

#include <gtest/gtest.h>

#include "Image/ByteCountText.hpp"
#include "Text/PlatformWording.hpp"

namespace marlowick {
namespace {

using State = HomeDriveState;
using Kind = HomeOperationKind;
using Outcome = HomeOperationOutcome;
using Command = DriveMenuCommand;
using Add = HelperAddImageOutcome;

// One read failure serves the detection and add-image tables; expectations embed
// userMessage(readError) instead of its words, so they follow whatever that function says.
const HelperBlockError readError{BlockError::DeviceFailure{"read", "errno 5 (Input/output error)"}};
// A command failure naming a source path; its userMessage text is what both tables expect for a
// Failed result.
const HelperCommandError openError{HelperCommandError::CouldNotOpenSource{"/home/u/a.iso"}};
// Expected word for word both from a NotAnswered outcome and from that outcome's asResult().
constexpr const char* notAnsweredSentence =
    "Marlowick asked its helper program to stop, but it didn't answer in time, so Marlowick stopped waiting for it. "
    "The drive may be partly written, and the helper may hold it until it has ended \u2014 don't rely on it to boot. "
    "You can quit Marlowick, or try again once the drive is free.";

// A fixed layout used as input and as expected value alike, so only equality between the two
// matters here, not its figures.
HelperVentoyLayout layout() { return HelperVentoyLayout(62'521'344, 512, 2048, 62'453'760, 62'455'808, 65'536, "gpt", 34); }

HelperResult detected(HelperDriveStatus::Case status) { return {HelperResult::Detected{HelperDriveStatus(std::move(status))}}; }

// Every report built here has the prepare kind, whatever Kind a row passes to fromOperationResult;
// after the three flags come notes, an abort reason and a raw-write verification, all empty by
// default.
HelperResult report(bool completed, bool success, bool cancelled, std::vector<std::string> notes = {},
                    std::optional<std::string> aborted = std::nullopt,
                    std::optional<RawWriteVerification> verification = std::nullopt) {
    return {HelperResult::DriveOperation{HelperDriveOperationReport(HelperDriveOperationReport::Kind::prepare, completed,
                                                                    success, cancelled, std::move(notes),
                                                                    std::move(aborted), verification)}};
}

// The raw-write command that cancelledBeforeStart is asked about; the rows dereference its result,
// so they rely on it giving one for this command.
const HelperCommand rawWrite{
    HelperCommand::WriteRawImage{HelperDiskRef("/dev/sdb", 512, 62'521'344, std::nullopt), "/home/u/a.img", true}};

HelperResult added(Add::Case outcome) { return {HelperResult::AddImage{Add{std::move(outcome)}}}; }

// An image listing answers neither a detection nor a drive operation, so both tables use it as an
// unexpected reply.
const HelperResult imageListing{HelperResult::ImageListing{HelperImageListing(HelperImageListing::NotExfat{})}};

TEST(HomeDriveStateFromDetect, MapsEveryResult) {
    // These usage figures pass through unchanged into VentoyReady; a missing version and usage
    // stay missing.
    const HelperDriveUsage usage{1'000, 4'000, "exfat"};
    struct Row {
        const char* name;
        HelperResult result;
        State state;
    };
    // A read failure gets a three-part sentence around userMessage, a Failed result gets
    // userMessage alone, and every answer that is no detection becomes the same Error sentence.
    const Row rows[] = {
        {"notVentoy", detected(HelperDriveStatus::NotVentoy{"No Ventoy partition table."}),
         State::Prepare{"No Ventoy partition table."}},
        {"ventoy", detected(HelperDriveStatus::Ventoy{layout(), "1.1.17", usage}),
         State::VentoyReady{layout(), "1.1.17", usage}},
        {"ventoyWithoutVersion", detected(HelperDriveStatus::Ventoy{layout(), std::nullopt, std::nullopt}),
         State::VentoyReady{layout(), std::nullopt, std::nullopt}},
        {"incompatible", detected(HelperDriveStatus::IncompatibleVentoy{"The EFI partition is 16 MiB."}),
         State::Incompatible{"The EFI partition is 16 MiB."}},
        {"readFailed", {HelperResult::DetectReadFailed{readError}},
         State::Unreadable{"This drive is connected but its layout couldn't be read. " + userMessage(readError) +
                           " It may also have been left partly written by an interrupted operation."}},
        {"failed", {HelperResult::Failed{openError}}, State::Error{userMessage(openError)}},
        {"driveOperation", report(true, true, false),
         State::Error{"Unexpected response while detecting the drive."}},
        {"addImage", added(Add::Cancelled{}), State::Error{"Unexpected response while detecting the drive."}},
        {"imageListing", imageListing, State::Error{"Unexpected response while detecting the drive."}},
    };
    for (const Row& row : rows) {
        // SCOPED_TRACE names the row in any failure inside the loop.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(State::fromDetect(row.result), row.state);
    }
}

// Wraps the expected outcome in the Done state that fromOperationResult gives for the run's kind.
State done(Kind kind, Outcome outcome) { return State::Done{kind, std::move(outcome)}; }

TEST(HomeDriveStateFromOperationResult, MapsDriveOperationReportsInRuleOrder) {
    // Also the words for a completed run that failed, with or without notes.
    const char* partly = "The drive may be only partly written, so don't rely on it to boot — run the operation again.";
    // Said for a cancel even when the report also claims success.
    const char* cancelled = "Cancelled — the drive may be partially written. Run the operation again.";
    using V = RawWriteVerification;
    struct Row {
        const char* name;
        Kind kind;
        HelperResult result;
        Outcome outcome;
    };
    // Rows follow rule order: an abort reason wins even over a cancel; a cancel with no reason
    // says the drive wasn't changed; a cancel beats success; success words follow the kind, and a
    // raw write says verified only for RawWriteVerification::medium. A technical abort reason gets
    // the generic retry sentence, while a reason that opens with a sentence keeps only that
    // sentence, without the bracketed detail.
    const Row rows[] = {
        {"abortedWithReason", Kind::prepare, report(false, false, true, {}, "The drive is too small."),
         Outcome::failed("The drive is too small.")},
        {"abortedAndCancelledWithoutReason", Kind::update, report(false, false, true),
         Outcome::failed("The drive wasn't changed.")},
        {"cancelledBeatsSuccess", Kind::prepare, report(true, true, true), Outcome::failed(cancelled)},
        {"prepare", Kind::prepare, report(true, true, false), Outcome::succeeded("USB ready")},
        {"reinstall", Kind::reinstall, report(true, true, false), Outcome::succeeded("USB ready")},
        {"update", Kind::update, report(true, true, false), Outcome::succeeded("USB ready")},
        {"remove", Kind::removeVentoy, report(true, true, false),
         Outcome::succeeded("Ventoy removed")},
        {"addImageReport", Kind::addImage, report(true, true, false), Outcome::succeeded("Image added")},
        {"rawVerifiedOnMedium", Kind::writeRawImage, report(true, true, false, {}, {}, V::medium),
         Outcome::succeeded("Image written and verified")},
        {"rawCacheUncertain", Kind::writeRawImage,
         report(true, true, false, {}, {}, V::cacheUncertain), Outcome::succeeded("Image written")},
        {"rawNotVerified", Kind::writeRawImage, report(true, true, false, {}, {}, V::none),
         Outcome::succeeded("Image written")},
        {"rawWithoutVerification", Kind::writeRawImage, report(true, true, false),
         Outcome::succeeded("Image written")},
        {"failedWithoutNotes", Kind::prepare, report(true, false, false), Outcome::failed(partly)},
        // The notes are technical lines: they stay in the diagnostics.
        {"failedWithNotes", Kind::prepare,
         report(true, false, false, {"core.img read-back differs", "exFAT format rejected"}), Outcome::failed(partly)},
        {"abortedWithATechnicalReason", Kind::prepare, report(false, false, false, {}, "disk too small: 2048 < 131072"),
         Outcome::failed("Marlowick stopped before changing the drive. Read the drive again and retry; if it stops "
                         "again, copy the details below when you ask for help.")},
        {"abortedWithASentenceAndItsReason", Kind::update,
         report(false, false, false, {}, "Marlowick couldn't read this drive's GPT header, so nothing was changed. "
                                         "(read: errno 5 (Input/output error))"),
         Outcome::failed("Marlowick couldn't read this drive's GPT header, so nothing was changed.")},
        {"commandFailed", Kind::removeVentoy, {HelperResult::Failed{openError}}, Outcome::failed(userMessage(openError))},
        {"cancelledBeforeItsTurn", Kind::writeRawImage, *HelperResult::cancelledBeforeStart(rawWrite),
         Outcome::failed("The drive wasn't changed.")},
        {"detected", Kind::prepare, detected(HelperDriveStatus::NotVentoy{"x"}),
         Outcome::failed("Unexpected response while running the operation.")},
        {"detectReadFailed", Kind::update, {HelperResult::DetectReadFailed{readError}},
         Outcome::failed("Unexpected response while running the operation.")},
        {"imageListing", Kind::addImage, imageListing, Outcome::failed("Unexpected response while running the operation.")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The row's kind, not the report's, picks the words, since report() always builds the
        // prepare kind.
        EXPECT_EQ(State::fromOperationResult(row.kind, row.result), done(row.kind, row.outcome));
    }
}

// A refusal is said by its kind, whatever words the helper gave it: what can't succeed is
// never met with advice to read the drive again and retry. A kind without words of its own
// falls back to the reason's sentence.
TEST(HomeDriveStateFromOperationResult, SaysARefusalByItsKind) {
    // A technical reason that never reaches the sentence; the refusal kind picks the words.
    const std::string technical = "image (2730000000 bytes) is larger than the device (2147483648 bytes)";
    // Shared by the layout refusals of prepare, reinstall and removeVentoy; an update refused for
    // its layout gets its own sentence.
    const std::string layoutOptions =
        "This drive can't be laid out with the chosen options \u2014 its size or sector size doesn't allow them \u2014 "
        "so it wasn't changed. Choose other options under Advanced options, such as a larger cluster size, another "
        "file system or another partition style.";
    struct Row {
        const char* name;
        Kind kind;
        DriveRefusal refusal;
        std::string reason;
        std::string sentence;
        // Only the needsMoreMemory row sets it: 805,371,960 bytes is just over 768 MiB
        // (805,306,368 bytes), and the sentence says 769 MiB, so the figure is rounded up to whole
        // MiB.
        std::optional<std::int64_t> memoryNeeded = std::nullopt;
    };
    const Row rows[] = {
        {"tooLarge", Kind::writeRawImage, DriveRefusal::imageTooLarge, technical,
         "This image is larger than the drive, so the drive wasn't changed. Write it to a larger drive."},
        {"empty", Kind::writeRawImage, DriveRefusal::imageEmpty, "image is empty (0 bytes)",
         "This image is empty \u2014 it holds nothing to write \u2014 so the drive wasn't changed."},
        {"incomplete", Kind::writeRawImage, DriveRefusal::imageIncomplete, "xz stream ends early",
         "This image is incomplete or damaged: its end is missing, as after a download that didn't finish. The drive "
         "wasn't changed. Download the image again."},
        {"damaged", Kind::writeRawImage, DriveRefusal::imageDamaged,
         "image is damaged: the compressed image could not be decoded (corrupt or not gzip)",
         "This image is damaged: its compressed data doesn't unpack as the file says it should. The drive wasn't "
         "changed. Download the image again."},
        {"unreadable", Kind::writeRawImage, DriveRefusal::imageUnreadable, "open: errno 13 (Permission denied)",
         "Marlowick couldn't read this image, so the drive wasn't changed. Check that the file is still where you "
         "picked it and that you can open it."},
        // Said in the words the image was refused in when picked, with the figure the report
        // carries (never the reason's): what can help is unpacking it, not reading it again.
        {"needsMoreMemory", Kind::writeRawImage, DriveRefusal::imageNeedsMoreMemory,
         "image needs more memory to decode than allowed: the compressed image needs 769 MiB of memory to decode, "
         "more than the 512 MiB allowed",
         "This image needs 769 MiB of memory to unpack, more than the 512 MiB Marlowick allows, so it can't be "
         "written as it is. The drive wasn't changed. Unpack the image first (for example with xz -d) and write the "
         "unpacked image.",
         805371960},
        {"needsMoreMemoryUntold", Kind::writeRawImage, DriveRefusal::imageNeedsMoreMemory, "image needs memory",
         "This image needs more memory to unpack than the 512 MiB Marlowick allows, so it can't be written as it "
         "is. The drive wasn't changed. Unpack the image first (for example with xz -d) and write the unpacked "
         "image."},
        {"onTarget", Kind::writeRawImage, DriveRefusal::imageOnTarget, "the image lives on sdb",
         "This image is stored on the drive it would overwrite, so the drive wasn't changed. Copy the image to "
         "another disk and write it from there."},
        // A kind's words win over a sentence the reason may hold too.
        {"layoutOnPrepare", Kind::prepare, DriveRefusal::layoutRefused,
         "Marlowick can't format this drive. (exFAT format rejected: geometryTooLargeToFormat)", layoutOptions},
        {"layoutOnReinstall", Kind::reinstall, DriveRefusal::layoutRefused, "disk too large for 32-bit MBR: 1 sectors",
         layoutOptions},
        {"layoutOnRemove", Kind::removeVentoy, DriveRefusal::layoutRefused,
         "disk too small for a GPT layout: 2081 sectors", layoutOptions},
        {"layoutOnUpdate", Kind::update, DriveRefusal::layoutRefused, "core.img does not fit before partition 1",
         "The new boot files don't fit this drive's layout, so the drive wasn't changed. Reinstall Ventoy to lay the "
         "drive out afresh \u2014 this erases it."},
        {"otherWithASentence", Kind::update, DriveRefusal::other,
         "Marlowick couldn't read this drive's GPT header, so nothing was changed. (read: errno 5)",
         "Marlowick couldn't read this drive's GPT header, so nothing was changed."},
        {"otherWithATechnicalLine", Kind::prepare, DriveRefusal::other, "no Ventoy layout for this drive",
         "Marlowick stopped before changing the drive. Read the drive again and retry; if it stops again, copy the "
         "details below when you ask for help."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The window reads the kind of the run it started, not the report's.
        const HelperResult refused{HelperResult::DriveOperation{HelperDriveOperationReport::aborted(
            HelperDriveOperationReport::Kind::prepare, row.reason, row.refusal, row.memoryNeeded)}};
        EXPECT_EQ(State::fromOperationResult(row.kind, refused), done(row.kind, Outcome::failed(row.sentence)));
    }
}

// A raw write that its image ended part-way says what is wrong with the image, that the
// drive is only partly written, and what to do instead of writing the image again; a write
// that failed for anything else (the drive, a read of the file) keeps the words of a
// failure part-way, but for a read-back that failed, which says the check failed; a stop
// keeps its own words.
TEST(HomeDriveStateFromOperationResult, SaysWhatAboutTheImageEndedARawWrite) {
    // The same words as a completed, failed run in the drive-operation table.
    const char* partly = "The drive may be only partly written, so don't rely on it to boot — run the operation again.";
    struct Row {
        const char* name;
        std::optional<RawImageDefect> defect;
        bool cancelled;
        std::string sentence;
        // Defaults to the write stage; rows override it with flush, verify or no stage at all.
        std::optional<RawWriteStage> failedAt = RawWriteStage::write;
        std::optional<std::int64_t> memoryNeeded = std::nullopt;
    };
    // Each image defect has its own sentence; with no defect, a write, a flush or an untold stage
    // all say partly written, a verify stage says the read-back check failed, and a cancel keeps
    // the cancel words even though the run also failed.
    const Row rows[] = {
        {"incomplete", RawImageDefect::incomplete, false,
         "This image is incomplete: its data ends before the image does, as after a download that didn't finish. The "
         "drive is only partly written and won't start a computer. Download the image again."},
        {"damaged", RawImageDefect::damaged, false,
         "This image is damaged: part of its compressed data doesn't unpack as the file says it should. The drive is "
         "only partly written and won't start a computer. Download the image again."},
        {"tooLarge", RawImageDefect::tooLarge, false,
         "This image is larger than the drive once it's unpacked, which showed only while it was written. The drive "
         "is only partly written and won't start a computer. Write the image to a larger drive."},
        {"checksumMismatch", RawImageDefect::checksumMismatch, false,
         "The whole image was written, but it doesn't match the checksum its file holds, so it may not be the image "
         "that was published. Don't rely on the drive to start a computer. Download the image again."},
        {"changedWhileWritten", RawImageDefect::changedWhileWritten, false,
         "This image file changed while it was written, as when a download is still running, so the drive doesn't "
         "hold the image as it is now and won't start a computer reliably. Wait for the download to finish and write "
         "the image again."},
        // Writing it again would stop at the same block: unpacking it is what helps.
        {"needsMoreMemory", RawImageDefect::needsMoreMemory, false,
         "Part of this image further in needs 769 MiB of memory to unpack, more than the 512 MiB Marlowick allows. "
         "The drive is only partly written and won't start a computer. Unpack the image first (for example with "
         "xz -d) and write the unpacked image.",
         RawWriteStage::write, 805371960},
        {"noDefect", std::nullopt, false, partly},
        {"flushFailed", std::nullopt, false, partly, RawWriteStage::flush},
        {"stepUntold", std::nullopt, false, partly, std::nullopt},
        {"checkFailed", std::nullopt, false,
         "The image was written, but the check that reads it back failed: the drive doesn't give back what was "
         "written, so don't rely on it to start a computer. Write the image again; if the check fails again, the "
         "drive may be failing.",
         RawWriteStage::verify},
        {"cancelled", std::nullopt, true, "Cancelled — the drive may be partially written. Run the operation again."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row shares one completed, failed report with a single technical note and no
        // verification; only the cancel flag and the fields set below differ, and the note never
        // reaches the sentence.
        HelperDriveOperationReport report(HelperDriveOperationReport::Kind::writeRawImage, true, false, row.cancelled,
                                          {"source read failed after 7340032 bytes: the compressed image ended "
                                           "mid-stream"},
                                          std::nullopt, RawWriteVerification::none);
        report.imageDefect = row.defect;
        report.imageMemoryNeeded = row.memoryNeeded;
        report.failedAt = row.failedAt;
        // 7,340,032 bytes is 7 MiB, the count the note quotes; no expected sentence mentions it.
        report.bytesOverwritten = 7340032;
        EXPECT_EQ(State::fromOperationResult(Kind::writeRawImage, {HelperResult::DriveOperation{report}}),
                  done(Kind::writeRawImage, Outcome::failed(row.sentence)));
    }
}

// Only the helper's own stop says a stop happened, and where: what the window says after
// Cancel rests on nothing else. An answer that is no stop (a success, a refusal, a failure
// of its own) is told as it is.
TEST(HomeDriveState, KnowsAStopTheHelperMade) {
    using Stop = State::HelperStop;
    // A stop before starting (a cancelled-before-start result or a cancelled copy) or part-way (a
    // completed, cancelled report) is reported; every other answer gives nullopt, including a
    // refusal before any step.
    const struct {
        const char* name;
        HelperResult result;
        std::optional<Stop> stop;
    } rows[] = {
        {"cancelledBeforeItsTurn", *HelperResult::cancelledBeforeStart(rawWrite), Stop::beforeStart},
        {"copyCancelled", added(Add::Cancelled{}), Stop::beforeStart},
        {"cancelledPartWay", report(true, false, true), Stop::partWay},
        {"refusedBeforeAnyStep", report(false, false, false, {}, "The drive is too small."), std::nullopt},
        {"succeeded", report(true, true, false), std::nullopt},
        {"failedPartWay", report(true, false, false, {"write failed at lba 2048: errno 5 (Input/output error)"}),
         std::nullopt},
        {"commandFailed", {HelperResult::Failed{openError}}, std::nullopt},
        {"copied", added(Add::Success{HelperImageEntry("/a.iso", "a.iso", 1, false), 1, 2}), std::nullopt},
        {"detected", detected(HelperDriveStatus::NotVentoy{"x"}), std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(State::stopIn(row.result), row.stop);
    }
}

// A helper the runner gave up on after its cancel is the runner's own word, not an answer:
// the drive may be written, or still held by the helper. A caller of the plain run() gets
// it as a failure, in the same words.
TEST(HomeDriveState, SaysSoOfAHelperTheRunnerGaveUpOn) {
    // The runner's outcome for a helper that didn't answer after a cancel.
    const HelperRunOutcome notAnswered = HelperRunOutcome::NotAnswered{};
    const HomeDriveState said = State::Done{Kind::writeRawImage, Outcome::failed(notAnsweredSentence)};
    // Given directly or through asResult(), the same Done state results, so a caller of plain
    // run() says the same thing.
    EXPECT_EQ(State::fromOperationResult(Kind::writeRawImage, notAnswered), said);
    EXPECT_EQ(State::fromOperationResult(Kind::writeRawImage, notAnswered.asResult()), said);
    // Unlike EndedPartWay, whose diagnostic outcome is "failed" below, this one has a label of its
    // own.
    EXPECT_EQ(notAnswered.diagnosticOutcome(), "not answered");
}

// A helper that ended part-way without answering (killed, crashed, with or without a stop
// asked of it) is the runner's own word: a failure that says so and what it may have left,
// by kind, never a stop or an unchanged drive. A caller of the plain run() gets it as a
// failure in general words; the diagnostics record it as a failure.
TEST(HomeDriveState, SaysWhatAHelperThatEndedPartWayMayHaveLeft) {
    // The signal detail appears in the plain-run failure and the diagnostic line, never in the
    // kind's sentence.
    const HelperRunOutcome ended = HelperRunOutcome::EndedPartWay{"killed by signal 9 (SIGKILL)"};
    // Every expected sentence starts with this prefix; prepare and reinstall share their whole
    // sentence.
    const std::string began = "Marlowick's helper program ended part-way through ";
    const struct {
        const char* name;
        Kind kind;
        std::string said;
    } rows[] = {
        {"prepare", Kind::prepare,
         began + "preparing the drive without answering, so the operation failed. The drive may be left partly "
                 "prepared, and can't be used until it is prepared again."},
        {"reinstall", Kind::reinstall,
         began + "preparing the drive without answering, so the operation failed. The drive may be left partly "
                 "prepared, and can't be used until it is prepared again."},
        {"update", Kind::update,
         began + "updating Ventoy without answering, so the operation failed. The drive's boot files may be left "
                 "partly written, so it may not start a computer until Ventoy is updated again."},
        {"removeVentoy", Kind::removeVentoy,
         began + "removing Ventoy without answering, so the operation failed. The drive may be left partly erased, "
                 "and can't be used until it is prepared again."},
        {"addImage", Kind::addImage,
         began + "copying the image without answering, so the operation failed. The image may not have been added; "
                 "check the drive's images before you rely on it."},
        {"writeRawImage", Kind::writeRawImage,
         began + "writing the image without answering, so the operation failed. The image may be left partly "
                 "written on the drive, which won't start a computer until the image is written again or the drive "
                 "prepared again."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const HomeDriveState said = State::Done{row.kind, Outcome::failed(row.said)};
        // The runner outcome itself gives the kind's sentence, which endedPartWayMessage returns
        // too.
        EXPECT_EQ(State::fromOperationResult(row.kind, ended), said);
        EXPECT_EQ(State::endedPartWayMessage(row.kind), row.said);
        const HomeDriveState plain =
            State::Done{row.kind, Outcome::failed(userMessage(HelperCommandError{
                                      HelperCommandError::EndedPartWay{"killed by signal 9 (SIGKILL)"}}))};
        // Through asResult() the words are the general userMessage ones for the same detail, alike
        // for every kind.
        EXPECT_EQ(State::fromOperationResult(row.kind, ended.asResult()), plain);
    }
    // Recorded as a failure, never as a stop or a success.
    EXPECT_EQ(ended.diagnosticOutcome(), "failed");
    EXPECT_FALSE(ended.succeeded());
    EXPECT_EQ(ended.diagnosticDetails(),
              std::vector<std::string>{"the helper ended part-way (killed by signal 9 (SIGKILL)) without answering: "
                                       "what it did to the drive is not known, and the drive may be partly written"});
}

TEST(HomeDriveStateFromOperationResult, MapsEveryAddImageOutcome) {
    // The success sentence names the entry's second field, debian-12.iso, not its path.
    const HelperImageEntry image("iso/debian-12.iso", "debian-12.iso", 659'554'304, false);
    // Built with ByteCountText so the room sentence follows its formatting of 4,700,000,000 needed
    // and 1,250,000,000 free.
    const std::string needs = ByteCountText::fileSize(4'700'000'000);
    const std::string free = ByteCountText::fileSize(1'250'000'000);
    struct Row {
        const char* name;
        Add::Case outcome;
        Outcome expected;
    };
    // The wait arrives in milliseconds and is said in whole seconds: 20,004 gives "20 seconds",
    // 1,200 gives "1 second", singular. An unsupported file system, a failed check and an
    // unavailable volume leave the detail they carry out of the sentence.
    const Row rows[] = {
        {"success", Add::Success{image, 1'000, 2'000}, Outcome::succeeded("Added debian-12.iso")},
        {"notEnoughSpace", Add::NotEnoughSpace{4'700'000'000, 1'250'000'000},
         Outcome::failed("Not enough room: needs " + needs + ", " + free + " free.")},
        {"invalid", Add::Invalid{"The image name is empty."}, Outcome::failed("The image name is empty.")},
        {"writeFailed", Add::WriteFailed{"copy", readError},
         Outcome::failed("The image wasn't copied. " + userMessage(readError))},
        {"readFailed", Add::ReadFailed{readError}, Outcome::failed("Couldn't read the image. " + userMessage(readError))},
        {"unsupported", Add::Unsupported{"TexFAT"},
         Outcome::failed("Marlowick couldn't work with this drive's file system, so the image wasn't copied. Preparing "
                         "the drive again will fix it — that erases everything on it.")},
        {"verificationFailed", Add::VerificationFailed{"digest differs"},
         Outcome::failed("The copy on the drive didn't match the image you picked, so Marlowick removed it. Try again "
                         "— if it happens again, the drive may be failing.")},
        {"volumeUnavailable", Add::VolumeUnavailable{"mount timed out"},
         Outcome::failed("Linux didn't make this drive's storage available, so nothing was copied. Eject the drive, "
                         "plug it back in, and try again. If it has a write-protect switch, turn it off.")},
        {"notExfat", Add::NotExfat{}, Outcome::failed("This drive's data partition isn't exFAT — prepare it first.")},
        {"noPartitionsShown", Add::PartitionNotShown{{PartitionWaitGaveUp::Missing::partitions, 20'004}},
         Outcome::failed("Linux still listed no partitions on this drive after 20 seconds, so nothing was copied. "
                         "Try again in a moment.")},
        {"dataPartitionNotShown", Add::PartitionNotShown{{PartitionWaitGaveUp::Missing::dataPartition, 1'200}},
         Outcome::failed("Linux still hadn't listed this drive's data partition after 1 second, so nothing was "
                         "copied. Try again in a moment.")},
        {"cancelled", Add::Cancelled{}, Outcome::failed("Cancelled — nothing was added to the drive.")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(State::fromOperationResult(Kind::addImage, added(row.outcome)), done(Kind::addImage, row.expected));
    }
    // addImageOutcome gives the outcome alone, in the same words as through fromOperationResult.
    EXPECT_EQ(State::addImageOutcome(Add{Add::Cancelled{}}), Outcome::failed("Cancelled — nothing was added to the drive."));
}

// A size the volume could not tell arrives as -1; it never reaches the sentence as "-1 byte".
TEST(HomeDriveStateFromOperationResult, LeavesUnknownByteCountsOutOfTheSentence) {
    const std::string needs = ByteCountText::fileSize(4'700'000'000);
    const std::string free = ByteCountText::fileSize(1'250'000'000);
    struct Row {
        std::int64_t bytesNeeded, bytesFree;
        std::string message;
    };
    // Any negative figure counts as unknown, down to the int64 minimum; a known figure is kept,
    // zero included, and with both unknown a general sentence remains.
    const Row rows[] = {
        {4'700'000'000, -1, "Not enough room: needs " + needs + "."},
        {-1, 1'250'000'000, "Not enough room: " + free + " free."},
        {-1, -1, "Not enough room on the drive for this image."},
        {std::numeric_limits<std::int64_t>::min(), -5, "Not enough room on the drive for this image."},
        {0, 0, "Not enough room: needs " + ByteCountText::fileSize(0) + ", " + ByteCountText::fileSize(0) + " free."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        const auto state = State::fromOperationResult(Kind::addImage, added(Add::NotEnoughSpace{row.bytesNeeded, row.bytesFree}));
        EXPECT_EQ(state, done(Kind::addImage, Outcome::failed(row.message)));
        // No minus sign may appear anywhere in the rendered state.
        EXPECT_EQ(render(state).find("-"), std::string::npos) << render(state);
    }
}

TEST(HomeDriveState, TheVolumeSentenceComesFromThePlatformWording) {
    // An empty detail still gives the platform's sentence, since the detail never reaches it.
    EXPECT_EQ(State::addImageOutcome(Add{Add::VolumeUnavailable{""}}),
              Outcome::failed(std::string(PlatformWording::volumeUnavailable)));
    // Ties the sentence to the platform name it opens with; the add-image table expects it to open
    // with Linux.
    EXPECT_TRUE(PlatformWording::volumeUnavailable.starts_with(PlatformWording::operatingSystem));
}

TEST(HomeDriveState, EnablesTheDriveMenuCommandsOfEachState) {
    struct Row {
        const char* name;
        State state;
        DriveMenuCommands commands;
    };
    // Each settled drive state but Error and Done offers its own operations plus writeRawImage and
    // eject; an error or a finished run offers only eject, and a running operation, no drive or
    // detection offers nothing.
    const Row rows[] = {
        {"prepare", State::Prepare{"r"}, {Command::prepare, Command::writeRawImage, Command::eject}},
        {"ventoyReady",
         State::VentoyReady{layout(), "1.1.17", std::nullopt},
         {Command::update, Command::removeVentoy, Command::writeRawImage, Command::eject}},
        {"incompatible", State::Incompatible{"r"}, {Command::reinstall, Command::writeRawImage, Command::eject}},
        {"unreadable", State::Unreadable{"r"}, {Command::prepare, Command::writeRawImage, Command::eject}},
        {"error", State::Error{"m"}, {Command::eject}},
        {"done", done(Kind::prepare, Outcome::succeeded("USB ready")), {Command::eject}},
        {"operationRunning", State::OperationRunning{Kind::prepare, HomeOperationProgress(0.5, "Writing")}, {}},
        {"noDrive", State::NoDrive{}, {}},
        {"detecting", State::Detecting{}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.state.enabledDriveMenuCommands(), row.commands);
    }
    // A default-constructed state equals NoDrive.
    EXPECT_EQ(State(), State(State::NoDrive{})) << "a new state has no drive";
}

TEST(DriveMenuCommand, RawValuesAreTheCaseNamesExactly) {
    const char* names[] = {"prepare", "update", "reinstall", "removeVentoy", "writeRawImage", "eject"};
    // Names are listed in the order all() returns them, which the loop pairs index by index.
    const auto all = driveMenuCommandRawValues.all();
    ASSERT_EQ(all.size(), std::size(names));
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(rawValue(all[i]), names[i]);
        EXPECT_EQ(driveMenuCommandFromRaw(names[i]), all[i]);
    }
    // Parsing is exact: a case difference, an empty string and a trailing space all give nullopt.
    for (const char* other : {"Prepare", "REMOVEVENTOY", "removeventoy", "", "eject "}) {
        EXPECT_EQ(driveMenuCommandFromRaw(other), std::nullopt) << other;
    }
}

}  // namespace
}  // namespace marlowick
