#include "Home/QuitQuestion.hpp"

#include <gtest/gtest.h>

namespace marlowick {
namespace {

using Kind = HomeOperationKind;

using Moment = RunMoment;

struct QuestionCase {
    const char* name;
    Kind kind;
    Moment moment;
    const char* title;
    const char* message;
};

class QuitQuestionAbout : public ::testing::TestWithParam<QuestionCase> {};

// What runs, on which drive, and what stopping it now leaves there: nothing while the boot
// files are still being acquired, perhaps a partly done drive once the helper has the command,
// a partly done drive once it writes.
TEST_P(QuitQuestionAbout, NamesTheOperationTheDriveAndWhatStoppingLeaves) {
    const QuestionCase& c = GetParam();
    const QuitQuestion question = QuitQuestion::about(c.kind, "SanDisk Ultra", c.moment);
    EXPECT_EQ(question.title, c.title);
    EXPECT_EQ(question.message, c.message);
    EXPECT_EQ(question.stopLabel, "Stop and quit");
    EXPECT_EQ(question.keepLabel, "Don't quit");
    EXPECT_EQ(question.waiting,
              "Stopping\u2026 Marlowick quits when the operation stops, or asks after 10 s.");
}

constexpr const char* unchanged =
    "Marlowick is still getting the Ventoy boot files and hasn't changed the drive. Quitting now leaves the drive as "
    "it was.";
constexpr const char* halfPrepared =
    "Quitting stops the operation part-way. The drive is left partly prepared and can't be used until it is prepared "
    "again.";
constexpr const char* copyStopped =
    "Quitting stops the copy. The image isn't added; the drive and the images already on it stay as they were.";

INSTANTIATE_TEST_SUITE_P(
    EveryKind, QuitQuestionAbout,
    ::testing::Values(
        QuestionCase{"prepareAcquiring", Kind::prepare, Moment::acquiringBootFiles,
                     "Quit while preparing SanDisk Ultra?", unchanged},
        QuestionCase{"prepareSent", Kind::prepare, Moment::commandSent, "Quit while preparing SanDisk Ultra?",
                     "Quitting stops the operation. If it has begun writing, the drive is left partly prepared and "
                     "can't be used until it is prepared again."},
        QuestionCase{"prepareWriting", Kind::prepare, Moment::writing, "Quit while preparing SanDisk Ultra?",
                     halfPrepared},
        QuestionCase{"reinstallAcquiring", Kind::reinstall, Moment::acquiringBootFiles,
                     "Quit while reinstalling Ventoy on SanDisk Ultra?", unchanged},
        QuestionCase{"reinstallWriting", Kind::reinstall, Moment::writing,
                     "Quit while reinstalling Ventoy on SanDisk Ultra?", halfPrepared},
        QuestionCase{"updateAcquiring", Kind::update, Moment::acquiringBootFiles,
                     "Quit while updating Ventoy on SanDisk Ultra?", unchanged},
        QuestionCase{"updateSent", Kind::update, Moment::commandSent, "Quit while updating Ventoy on SanDisk Ultra?",
                     "Quitting stops the operation. If it has begun writing, the drive's boot files are left "
                     "partly written, so it may not start a computer until Ventoy is updated again."},
        QuestionCase{"updateWriting", Kind::update, Moment::writing, "Quit while updating Ventoy on SanDisk Ultra?",
                     "Quitting stops the operation part-way. The drive's boot files are left partly written, so it may "
                     "not start a computer until Ventoy is updated again."},
        QuestionCase{"removeSent", Kind::removeVentoy, Moment::commandSent,
                     "Quit while removing Ventoy from SanDisk Ultra?",
                     "Quitting stops the operation. If it has begun erasing, the drive is left partly erased and can't "
                     "be used until it is prepared again."},
        QuestionCase{"removeWriting", Kind::removeVentoy, Moment::writing,
                     "Quit while removing Ventoy from SanDisk Ultra?",
                     "Quitting stops the operation part-way. The drive is left partly erased and can't be used until "
                     "it is prepared again."},
        QuestionCase{"addSent", Kind::addImage, Moment::commandSent, "Quit while copying an image to SanDisk Ultra?",
                     copyStopped},
        QuestionCase{"addWriting", Kind::addImage, Moment::writing, "Quit while copying an image to SanDisk Ultra?",
                     copyStopped},
        // Waiting for a stopped run to let go of the drive, this one has changed nothing.
        QuestionCase{"rawWaitingForDrive", Kind::writeRawImage, Moment::waitingForDrive,
                     "Quit while writing a disk image to SanDisk Ultra?",
                     "Marlowick is waiting for the stopped operation to let go of the drive and hasn't begun on it. "
                     "Quitting now leaves the drive as the stopped operation left it."},
        QuestionCase{"rawSent", Kind::writeRawImage, Moment::commandSent,
                     "Quit while writing a disk image to SanDisk Ultra?",
                     "Quitting stops the operation. If it has begun writing, the image is left partly written and the "
                     "drive can't be used until it is written or prepared again."},
        QuestionCase{"rawWriting", Kind::writeRawImage, Moment::writing,
                     "Quit while writing a disk image to SanDisk Ultra?",
                     "Quitting stops the operation part-way. The image is left partly written and the drive can't be "
                     "used until it is written or prepared again."},
        // Read back, the image is whole on the drive: stopping leaves it unchecked, not partly written.
        QuestionCase{"rawChecking", Kind::writeRawImage, Moment::checking,
                     "Quit while checking the image on SanDisk Ultra?",
                     "Quitting stops the check of the written image. The image is written whole, but stopping now "
                     "leaves it unchecked: Marlowick can't tell whether the drive holds it correctly."}),
    [](const auto& info) { return std::string(info.param.name); });

struct WhileHeldCase {
    const char* name;
    Kind kind;
    Moment moment;
    bool givenUp;
    bool laterRun;
    const char* message;
};

void PrintTo(const WhileHeldCase& c, std::ostream* os) { *os << c.name; }

class QuitQuestionWhileHeld : public ::testing::TestWithParam<WhileHeldCase> {};

// While a stopped helper holds the drive, quitting says so. Of a helper the runner gave up
// on, whose answer was never read, it says what the drive may be left as ("partly", never
// "half"), and names no cause of the silence it can't know; quitting doesn't wait for it.
TEST_P(QuitQuestionWhileHeld, SaysWhatTheHelperMayHaveLeft) {
    const WhileHeldCase& c = GetParam();
    const QuitQuestion question = QuitQuestion::whileHeld(c.kind, "sdb", c.moment, c.givenUp, c.laterRun);
    EXPECT_EQ(question.title, "Quit while the stopped operation still holds sdb?");
    EXPECT_EQ(question.message, c.message);
    EXPECT_EQ(question.stopLabel, "Quit");
    EXPECT_EQ(question.keepLabel, "Don't quit");
    if (c.givenUp) {
        EXPECT_EQ(question.waiting, "Quitting\u2026");
        for (const char* unknown : {"half", "storage", " is left", "10 seconds"}) {
            EXPECT_EQ(question.message.find(unknown), std::string::npos) << unknown;
        }
    } else {
        EXPECT_EQ(question.waiting,
                  "Stopping\u2026 Marlowick quits as soon as its helper program has let go of the drive, or asks "
                  "you 10 seconds after the stop if it doesn't answer.");
    }
}

#define GIVEN_UP_WHILE(doing) \
    "Marlowick's helper program didn't answer when " doing " sdb was stopped, and may still hold the drive until it " \
    "has ended. Quitting doesn't wait for it. "
constexpr const char* mayBeLeftPartlyWritten =
    "The image may be left partly written on the drive. Write it again, or prepare the drive, before you rely on it.";

INSTANTIATE_TEST_SUITE_P(
    KindsAndMoments, QuitQuestionWhileHeld,
    ::testing::Values(
        WhileHeldCase{"rawWritingGivenUp", Kind::writeRawImage, Moment::writing, true, false,
                 GIVEN_UP_WHILE("writing a disk image to") "The image may be left partly written on the drive. Write "
                                                           "it again, or prepare the drive, before you rely on it."},
        WhileHeldCase{"rawWritingGivenUpUnderALaterRun", Kind::writeRawImage, Moment::writing, true, true,
                 GIVEN_UP_WHILE("writing a disk image to") "The image may be left partly written on the drive. Write "
                                                           "it again, or prepare the drive, before you rely on it. The "
                                                           "operation you started since hasn't reached the drive and "
                                                           "won't."},
        WhileHeldCase{"rawSentGivenUp", Kind::writeRawImage, Moment::commandSent, true, false,
                 GIVEN_UP_WHILE("writing a disk image to") "If it had begun, the image may be left partly written on "
                                                           "the drive. Write it again, or prepare the drive, before "
                                                           "you rely on it."},
        // The check may have ended, or not: the image was whole on the drive when it began.
        WhileHeldCase{"rawCheckingGivenUp", Kind::writeRawImage, Moment::checking, true, false,
                 GIVEN_UP_WHILE("writing a disk image to") "The image was written whole, but its check may not have "
                                                           "finished: write it again to be sure the drive starts a "
                                                           "computer."},
        WhileHeldCase{"prepareWritingGivenUp", Kind::prepare, Moment::writing, true, false,
                 GIVEN_UP_WHILE("preparing") "The drive may be left partly prepared. Prepare it again before you rely "
                                             "on it."},
        WhileHeldCase{"reinstallCheckingGivenUp", Kind::reinstall, Moment::checking, true, false,
                 GIVEN_UP_WHILE("reinstalling Ventoy on") "The drive may be left partly prepared. Prepare it again "
                                                          "before you rely on it."},
        WhileHeldCase{"updateWritingGivenUp", Kind::update, Moment::writing, true, false,
                 GIVEN_UP_WHILE("updating Ventoy on") "The drive's boot files may be left partly written, so it may "
                                                      "not start a computer until Ventoy is updated again."},
        WhileHeldCase{"removeSentGivenUp", Kind::removeVentoy, Moment::commandSent, true, false,
                 GIVEN_UP_WHILE("removing Ventoy from") "If it had begun, the drive may be left partly erased. "
                                                        "Prepare it again before you rely on it."},
        WhileHeldCase{"addWritingGivenUp", Kind::addImage, Moment::writing, true, false,
                 GIVEN_UP_WHILE("copying an image to") "The image may not have been added; the images already on the "
                                                       "drive stay as they were."},
        // A helper still stopping answers, and quitting waits for that answer.
        WhileHeldCase{"rawWritingStillStopping", Kind::writeRawImage, Moment::writing, false, true,
                 "Marlowick's helper program is still stopping writing a disk image to sdb and holds the drive until "
                 "it has. Quitting waits for it to let go. The image is left partly written and the drive can't be "
                 "used until it is written or prepared again. The operation you started since hasn't reached the "
                 "drive and won't."}),
    [](const auto& info) { return std::string(info.param.name); });

#undef GIVEN_UP_WHILE

struct StopCase {
    const char* name;
    Kind kind;
    Moment moment;
    const char* title;
    const char* keep;
    const char* message;
};

class StopQuestionAbout : public ::testing::TestWithParam<StopCase> {};

// Cancel's question names what the run does and goes on doing, and says what stopping
// leaves as the quit question says it, without the quitting.
TEST_P(StopQuestionAbout, NamesWhatTheRunDoesAndWhatStoppingLeaves) {
    const StopCase& c = GetParam();
    const StopQuestion question = StopQuestion::about(c.kind, "stick.img", c.moment);
    EXPECT_EQ(question.title, c.title);
    EXPECT_EQ(question.keepLabel, c.keep);
    EXPECT_EQ(question.stopLabel, "Stop");
    EXPECT_EQ(question.message, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, StopQuestionAbout,
    ::testing::Values(
        StopCase{"prepareSent", Kind::prepare, Moment::commandSent, "Stop preparing stick.img?", "Keep preparing",
                 "If it has begun writing, the drive is left partly prepared and can't be used until it is prepared "
                 "again."},
        StopCase{"reinstallWriting", Kind::reinstall, Moment::writing, "Stop reinstalling Ventoy on stick.img?",
                 "Keep reinstalling",
                 "The drive is left partly prepared and can't be used until it is prepared again."},
        StopCase{"updateWriting", Kind::update, Moment::writing, "Stop updating Ventoy on stick.img?",
                 "Keep updating",
                 "The drive's boot files are left partly written, so it may not start a computer until Ventoy is "
                 "updated again."},
        StopCase{"removeSent", Kind::removeVentoy, Moment::commandSent, "Stop removing Ventoy from stick.img?",
                 "Keep removing",
                 "If it has begun erasing, the drive is left partly erased and can't be used until it is prepared "
                 "again."},
        StopCase{"rawWriting", Kind::writeRawImage, Moment::writing, "Stop writing the image to stick.img?",
                 "Keep writing",
                 "The image is left partly written and the drive can't be used until it is written or prepared "
                 "again."},
        StopCase{"rawChecking", Kind::writeRawImage, Moment::checking, "Stop checking the image on stick.img?",
                 "Keep checking",
                 "The image is written whole, but stopping now leaves it unchecked: Marlowick can't tell whether the "
                 "drive holds it correctly."}),
    [](const auto& info) { return std::string(info.param.name); });

struct NoticeCase {
    const char* name;
    Kind kind;
    std::optional<HelperProgress::Stage> lastStage;  // the run's last frame
    // What the helper's report said: the step it was stopped in, the drive's bytes it
    // overwrote, the image's decoded bytes it wrote and the image's decoded size.
    std::optional<RawWriteStage> stoppedAt;
    std::optional<std::int64_t> overwritten;
    std::optional<std::int64_t> imageWritten;
    std::optional<std::int64_t> imageSize;
    const char* notice;
    // The file the run wrote: a compressed one's image is counted unpacked.
    ImageCompression compression = ImageCompression::none;
};

class StoppedPartWayNotice : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(StoppedPartWayNotice, SaysWhatTheStopLeft) {
    const NoticeCase& c = GetParam();
    HelperDriveOperationReport report(HelperDriveOperationReport::Kind::writeRawImage, true, false, true, {},
                                      std::nullopt, RawWriteVerification::none);
    report.stoppedAt = c.stoppedAt;
    report.bytesOverwritten = c.overwritten;
    report.imageBytesWritten = c.imageWritten;
    report.imageSize = c.imageSize;
    EXPECT_EQ(stoppedPartWayNotice(c.kind, c.lastStage, &report, c.compression), c.notice);
}

// A helper's answer without a report (one that failed to run) says nothing of how far it got.
TEST(StoppedPartWayNotice, WithoutAReportSaysItWasStoppedPartWay) {
    EXPECT_EQ(stoppedPartWayNotice(Kind::writeRawImage, HelperProgress::Stage::writeRawImage, nullptr,
                                   ImageCompression::gzip),
              "Writing was stopped part-way. The drive is only partly written and won't start a computer. Write the "
              "image again or prepare the drive.");
}

using Stage = HelperProgress::Stage;
constexpr auto writeStep = RawWriteStage::write;
constexpr std::optional<std::int64_t> unknown;

INSTANTIATE_TEST_SUITE_P(
    KindsAndSteps, StoppedPartWayNotice,
    ::testing::Values(
        NoticeCase{"rawWriting", Kind::writeRawImage, Stage::writeRawImage, writeStep, 410'000'000, 410'000'000,
                   1'600'000'000,
                   "Writing was stopped after 410 MB of 1.6 GB. The drive is only partly written and won't start a "
                   "computer. Write the image again or prepare the drive."},
        // A .gz image of 400 MB in a 100 MB file, stopped after a quarter: its decoded size is
        // known only at its end, and the quarter written matches the file's size, yet is of
        // the image unpacked, and says so.
        NoticeCase{"gzStoppedAtAQuarter", Kind::writeRawImage, Stage::writeRawImage, writeStep, 100'000'000,
                   100'000'000, unknown,
                   "Writing was stopped after 100 MB of the unpacked image. The drive is only partly written and "
                   "won't start a computer. Write the image again or prepare the drive.",
                   ImageCompression::gzip},
        // A 1.61 GB image in a 319 MB .gz file, stopped at 43 %: far past the file's size.
        NoticeCase{"gzStoppedPastItsFilesSize", Kind::writeRawImage, Stage::writeRawImage, writeStep, 692'300'288,
                   692'300'000, unknown,
                   "Writing was stopped after 692.3 MB of the unpacked image. The drive is only partly written and "
                   "won't start a computer. Write the image again or prepare the drive.",
                   ImageCompression::gzip},
        // A .gz image whose stream ended: its size is what it held.
        NoticeCase{"gzWrittenToItsEnd", Kind::writeRawImage, Stage::writeRawImage, writeStep, 400'000'256,
                   400'000'000, 400'000'000,
                   "Writing was stopped once the whole unpacked image (400 MB) was written, before it was checked: "
                   "write it again to be sure the drive starts a computer.",
                   ImageCompression::gzip},
        // An .xz image tells its unpacked size from the start: both counts are of the image
        // unpacked, not of the file.
        NoticeCase{"xzStoppedPartWay", Kind::writeRawImage, Stage::writeRawImage, writeStep, 410'000'256,
                   410'000'000, 1'600'000'000,
                   "Writing was stopped after 410 MB of the 1.6 GB unpacked image. The drive is only partly written "
                   "and won't start a computer. Write the image again or prepare the drive.",
                   ImageCompression::xz},
        // An older helper tells a .gz image's write only in the drive's bytes.
        NoticeCase{"gzOfUntoldSize", Kind::writeRawImage, Stage::writeRawImage, std::nullopt, 410'000'000, unknown,
                   unknown,
                   "Writing was stopped after 410 MB written to the drive. The drive is only partly written and won't "
                   "start a computer. Write the image again or prepare the drive.",
                   ImageCompression::gzip},
        NoticeCase{"gzUntold", Kind::writeRawImage, Stage::writeRawImage, writeStep, unknown, unknown, unknown,
                   "Writing was stopped part-way. The drive is only partly written and won't start a computer. Write "
                   "the image again or prepare the drive.",
                   ImageCompression::gzip},
        // An older helper, which tells only the drive's bytes.
        NoticeCase{"rawWritingOfUntoldSize", Kind::writeRawImage, Stage::writeRawImage, std::nullopt, 410'000'000,
                   unknown, unknown,
                   "Writing was stopped after 410 MB. The drive is only partly written and won't start a computer. "
                   "Write the image again or prepare the drive."},
        NoticeCase{"rawWritingUntold", Kind::writeRawImage, Stage::writeRawImage, writeStep, unknown, unknown,
                   1'600'000'000,
                   "Writing was stopped part-way. The drive is only partly written and won't start a computer. Write "
                   "the image again or prepare the drive."},
        // Stopped after the last chunk, before the read-back said anything.
        NoticeCase{"rawWrittenWhole", Kind::writeRawImage, Stage::writeRawImage, writeStep, 1'600'000'256,
                   1'600'000'000, 1'600'000'000,
                   "Writing was stopped once the whole image (1.6 GB) was written, before it was checked: write it "
                   "again to be sure the drive starts a computer."},
        // The drive's count holds the last sector's padding: past the image, yet one sector short.
        NoticeCase{"rawWrittenAllButOneSector", Kind::writeRawImage, Stage::writeRawImage, writeStep, 1'600'000'000,
                   1'599'999'744, 1'600'000'000,
                   "Writing was stopped after 1.6 GB of 1.6 GB. The drive is only partly written and won't start a "
                   "computer. Write the image again or prepare the drive."},
        NoticeCase{"rawChecking", Kind::writeRawImage, Stage::verifyRawImage, RawWriteStage::verify, 1'600'000'256,
                   1'600'000'000, 1'600'000'000,
                   "Checking was stopped. The image was written whole but not checked: write it again to be sure "
                   "the drive starts a computer."},
        // The step the helper says it was stopped in is the one the words follow, whatever
        // frame the window saw last; the frame only for a helper that doesn't say.
        NoticeCase{"helperSaysItWasWriting", Kind::writeRawImage, Stage::verifyRawImage, writeStep, 410'000'000,
                   410'000'000, 1'600'000'000,
                   "Writing was stopped after 410 MB of 1.6 GB. The drive is only partly written and won't start a "
                   "computer. Write the image again or prepare the drive."},
        NoticeCase{"olderHelperLastSeenChecking", Kind::writeRawImage, Stage::verifyRawImage, std::nullopt,
                   1'600'000'256, unknown, unknown,
                   "Checking was stopped. The image was written whole but not checked: write it again to be sure "
                   "the drive starts a computer."},
        // The helper stopped in the read-back before it reported any of it.
        NoticeCase{"rawCheckingUnreported", Kind::writeRawImage, Stage::writeRawImage, RawWriteStage::verify,
                   400'000'256, 400'000'000, 400'000'000,
                   "Checking was stopped. The image was written whole but not checked: write it again to be sure "
                   "the drive starts a computer."},
        NoticeCase{"update", Kind::update, Stage::writeCore, std::nullopt, unknown, unknown, unknown,
                   "Updating was stopped part-way. The drive's boot files are only partly written, so it may not "
                   "start a computer until Ventoy is updated again."},
        NoticeCase{"remove", Kind::removeVentoy, Stage::format, std::nullopt, unknown, unknown, unknown,
                   "Removing Ventoy was stopped part-way. The drive is only partly erased and can't be used until it "
                   "is prepared again."}),
    [](const auto& info) { return std::string(info.param.name); });

// What a raw write that failed part-way left, said under the drive read again: how far it
// got and why it ended; nothing for a write that wrote nothing, one that was stopped, or one
// that succeeded.
TEST(FailedPartWayNotice, SaysHowFarTheWriteGotAndWhy) {
    constexpr const char* partly = " The drive is only partly written and won't start a computer. ";
    const struct {
        const char* name;
        std::optional<RawImageDefect> defect;
        std::optional<RawWriteStage> failedAt;
        std::optional<std::int64_t> overwritten;
        bool cancelled;
        bool succeeded;
        std::optional<std::string> notice;
        // The image's decoded bytes the helper told, and the file it wrote.
        std::optional<std::int64_t> imageWritten = std::nullopt;
        std::optional<std::int64_t> imageSize = std::nullopt;
        ImageCompression compression = ImageCompression::none;
        std::optional<std::int64_t> memoryNeeded = std::nullopt;
    } rows[] = {
        {"incomplete", RawImageDefect::incomplete, RawWriteStage::write, 410'000'000, false, false,
         "Writing ended after 410 MB: the image's data ran out before its end." + std::string(partly) +
             "Download the image again, then write it."},
        {"tooLarge", RawImageDefect::tooLarge, RawWriteStage::write, 410'000'000, false, false,
         "Writing ended after 410 MB with the drive full: the image is larger than the drive." + std::string(partly) +
             "Write the image to a larger drive."},
        {"checksumMismatch", RawImageDefect::checksumMismatch, RawWriteStage::write, 410'000'000, false, false,
         "The whole image was written, but it doesn't match the checksum its file holds. Don't rely on the drive to "
         "start a computer: download the image again, then write it."},
        {"changedWhileWritten", RawImageDefect::changedWhileWritten, RawWriteStage::write, 410'000'000, false, false,
         "The image file changed while it was written, so the drive doesn't hold the image as it is now and won't "
         "start a computer reliably. Write the image again once its download has finished."},
        // Writing it again would end at the same block: unpacking it first is what helps.
        {"needsMoreMemory", RawImageDefect::needsMoreMemory, RawWriteStage::write, 410'000'256, false, false,
         "Writing ended after 410 MB of the unpacked image: the rest of the image needs 513 MiB of memory to unpack, "
         "more than the 512 MiB Marlowick allows." +
             std::string(partly) + "Unpack the image first (for example with xz -d) and write the unpacked image.",
         410'000'000, std::nullopt, ImageCompression::xz, 536936504},
        {"driveFailed", std::nullopt, RawWriteStage::write, 410'000'000, false, false,
         "Writing failed after 410 MB." + std::string(partly) + "Write the image again or prepare the drive."},
        {"driveFailedOfKnownSize", std::nullopt, RawWriteStage::write, 410'000'000, false, false,
         "Writing failed after 410 MB of 1.6 GB." + std::string(partly) + "Write the image again or prepare the drive.",
         410'000'000, 1'600'000'000},
        // A .gz image's count is of the image unpacked: so it says, beside a file that may be
        // smaller than the count.
        {"gzIncomplete", RawImageDefect::incomplete, RawWriteStage::write, 195'000'320, false, false,
         "Writing ended after 195 MB of the unpacked image: the image's data ran out before its end." +
             std::string(partly) + "Download the image again, then write it.",
         195'000'000, std::nullopt, ImageCompression::gzip},
        {"gzDamaged", RawImageDefect::damaged, RawWriteStage::write, 195'000'320, false, false,
         "Writing ended after 195 MB of the unpacked image: part of the image doesn't unpack." + std::string(partly) +
             "Download the image again, then write it.",
         195'000'000, std::nullopt, ImageCompression::gzip},
        {"gzTooLarge", RawImageDefect::tooLarge, RawWriteStage::write, 8'000'000'000, false, false,
         "Writing ended after 8 GB of the unpacked image with the drive full: the image is larger than the drive." +
             std::string(partly) + "Write the image to a larger drive.",
         8'000'000'000, std::nullopt, ImageCompression::gzip},
        {"xzDriveFailed", std::nullopt, RawWriteStage::write, 410'000'256, false, false,
         "Writing failed after 410 MB of the 1.6 GB unpacked image." + std::string(partly) +
             "Write the image again or prepare the drive.",
         410'000'000, 1'600'000'000, ImageCompression::xz},
        // An older helper tells only the drive's bytes.
        {"gzDriveFailedOfDrivesBytes", std::nullopt, RawWriteStage::write, 410'000'000, false, false,
         "Writing failed after 410 MB written to the drive." + std::string(partly) +
             "Write the image again or prepare the drive.",
         std::nullopt, std::nullopt, ImageCompression::gzip},
        {"nothingWritten", std::nullopt, RawWriteStage::write, std::nullopt, false, false, std::nullopt},
        {"stopped", std::nullopt, std::nullopt, 410'000'000, true, false, std::nullopt},
        {"succeeded", std::nullopt, std::nullopt, 410'000'000, false, true, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HelperDriveOperationReport report(HelperDriveOperationReport::Kind::writeRawImage, true, row.succeeded,
                                          row.cancelled, {}, std::nullopt, RawWriteVerification::none);
        report.imageDefect = row.defect;
        report.imageMemoryNeeded = row.memoryNeeded;
        report.failedAt = row.failedAt;
        report.bytesOverwritten = row.overwritten;
        report.imageBytesWritten = row.imageWritten;
        report.imageSize = row.imageSize;
        EXPECT_EQ(failedPartWayNotice(report, row.compression), row.notice);
    }
    // Only a raw write says how far it got.
    HelperDriveOperationReport prepare(HelperDriveOperationReport::Kind::prepare, true, false, false, {}, std::nullopt,
                                       std::nullopt);
    prepare.bytesOverwritten = 1 << 20;
    EXPECT_EQ(failedPartWayNotice(prepare, ImageCompression::none), std::nullopt);
}

struct StoppingCase {
    const char* name;
    Kind kind;
    Moment moment;
    std::string notice;
};

class StoppingNotice : public ::testing::TestWithParam<StoppingCase> {};

// Under the screen Cancel put back while the stopped helper may still hold the drive: the
// stop is under way, the drive is in use until the helper lets go, and it is left as the
// moment of the stop tells: perhaps unchanged before the helper reported writing, partly
// done once it had, written whole but unchecked in a raw image's read-back.
TEST_P(StoppingNotice, SaysTheStopIsUnderWayAndWhatItLeaves) {
    const StoppingCase& c = GetParam();
    EXPECT_EQ(stoppingNotice(c.kind, c.moment), c.notice);
}

const std::string held = " The drive stays in use until Marlowick's helper program has let go of it. ";
const std::string stopping = "Stopping\u2026" + held;

INSTANTIATE_TEST_SUITE_P(
    KindsAndMoments, StoppingNotice,
    ::testing::Values(
        StoppingCase{"rawSent", Kind::writeRawImage, Moment::commandSent,
                     stopping + "If the helper hadn't begun writing yet, the drive is unchanged; otherwise it is left "
                                "partly written."},
        StoppingCase{"rawWriting", Kind::writeRawImage, Moment::writing, stopping + "It is left partly written."},
        StoppingCase{"rawChecking", Kind::writeRawImage, Moment::checking,
                     "Stopping the check\u2026" + held + "The image on it is written whole, but not checked."},
        StoppingCase{"prepareSent", Kind::prepare, Moment::commandSent,
                     stopping + "If the helper hadn't begun writing yet, the drive is unchanged; otherwise it is left "
                                "partly prepared."},
        // Only a raw image is read back whole: another kind's check is still part of its writing.
        StoppingCase{"reinstallChecking", Kind::reinstall, Moment::checking, stopping + "It is left partly prepared."},
        StoppingCase{"updateWriting", Kind::update, Moment::writing,
                     stopping + "Its boot files are left partly written."},
        StoppingCase{"removeSent", Kind::removeVentoy, Moment::commandSent,
                     stopping + "If the helper hadn't begun erasing yet, the drive is unchanged; otherwise it is left "
                                "partly erased."},
        StoppingCase{"removeWriting", Kind::removeVentoy, Moment::writing, stopping + "It is left partly erased."},
        StoppingCase{"addWriting", Kind::addImage, Moment::writing,
                     "Stopping the copy\u2026 The drive stays in use until the copy has let go of it. The image isn't "
                     "added; the images already on the drive stay as they were."}),
    [](const auto& info) { return std::string(info.param.name); });

struct HelperEndedCase {
    const char* name;
    Kind kind;
    Moment moment;
    std::optional<std::string> image;
    const char* notice;
};

void PrintTo(const HelperEndedCase& c, std::ostream* os) { *os << c.name; }

class HelperEndedNotice : public ::testing::TestWithParam<HelperEndedCase> {};

// Once a helper the runner gave up on has ended, the drive is free; its answer was never
// read, so what it left is said as what it may have left, as far as the moment of the stop
// tells, naming the image a raw write wrote.
TEST_P(HelperEndedNotice, SaysTheDriveIsFreeAndWhatItMayHoldNow) {
    const HelperEndedCase& c = GetParam();
    const std::string notice = helperEndedNotice(c.kind, c.moment, c.image);
    EXPECT_EQ(notice, "Marlowick's helper program has ended, and the drive is free again. " + std::string(c.notice));
    for (const char* unknown : {"half", "storage", " is left"}) EXPECT_EQ(notice.find(unknown), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    KindsAndMoments, HelperEndedNotice,
    ::testing::Values(
        HelperEndedCase{"rawWriting", Kind::writeRawImage, Moment::writing, "disk.img",
                  "disk.img may be left partly written on the drive. Write it again, or prepare the drive, before you "
                  "rely on it."},
        HelperEndedCase{"rawWritingUnnamed", Kind::writeRawImage, Moment::writing, std::nullopt,
                        mayBeLeftPartlyWritten},
        HelperEndedCase{"rawSent", Kind::writeRawImage, Moment::commandSent, "disk.img",
                  "If it had begun, disk.img may be left partly written on the drive. Write it again, or prepare the "
                  "drive, before you rely on it."},
        HelperEndedCase{"rawSentUnnamed", Kind::writeRawImage, Moment::commandSent, std::nullopt,
                  "If it had begun, the image may be left partly written on the drive. Write it again, or prepare the "
                  "drive, before you rely on it."},
        HelperEndedCase{"rawChecking", Kind::writeRawImage, Moment::checking, "disk.img",
                  "disk.img was written whole, but its check may not have finished: write it again to be sure the "
                  "drive starts a computer."},
        HelperEndedCase{"prepareWriting", Kind::prepare, Moment::writing, "disk.img",
                  "The drive may be left partly prepared. Prepare it again before you rely on it."},
        HelperEndedCase{"updateSent", Kind::update, Moment::commandSent, std::nullopt,
                  "If it had begun, the drive's boot files may be left partly written, so it may not start a computer "
                  "until Ventoy is updated again."},
        HelperEndedCase{"removeWriting", Kind::removeVentoy, Moment::writing, std::nullopt,
                  "The drive may be left partly erased. Prepare it again before you rely on it."},
        HelperEndedCase{"addSent", Kind::addImage, Moment::commandSent, "disk.img",
                  "The image may not have been added; the images already on the drive stay as they were."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace marlowick
