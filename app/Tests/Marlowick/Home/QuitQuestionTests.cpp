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
// files are still being acquired, perhaps a half-done drive once the helper has the command,
// a half-done drive once it writes.
TEST_P(QuitQuestionAbout, NamesTheOperationTheDriveAndWhatStoppingLeaves) {
    const QuestionCase& c = GetParam();
    const QuitQuestion question = QuitQuestion::about(c.kind, "SanDisk Ultra", c.moment);
    EXPECT_EQ(question.title, c.title);
    EXPECT_EQ(question.message, c.message);
    EXPECT_EQ(question.stopLabel, "Stop and quit");
    EXPECT_EQ(question.keepLabel, "Don't quit");
    EXPECT_EQ(question.waiting, "Stopping\u2026 Marlowick quits as soon as the operation has stopped.");
}

constexpr const char* unchanged =
    "Marlowick is still getting the Ventoy boot files and hasn't changed the drive. Quitting now leaves the drive as "
    "it was.";
constexpr const char* halfPrepared =
    "Quitting stops the operation part-way. The drive is left half-prepared and can't be used until it is prepared "
    "again.";
constexpr const char* copyStopped =
    "Quitting stops the copy. The image isn't added; the drive and the images already on it stay as they were.";

INSTANTIATE_TEST_SUITE_P(
    EveryKind, QuitQuestionAbout,
    ::testing::Values(
        QuestionCase{"prepareAcquiring", Kind::prepare, Moment::acquiringBootFiles,
                     "Quit while preparing SanDisk Ultra?", unchanged},
        QuestionCase{"prepareSent", Kind::prepare, Moment::commandSent, "Quit while preparing SanDisk Ultra?",
                     "Quitting stops the operation. If it has begun writing, the drive is left half-prepared and "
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
                     "half-written, so it may not start a computer until Ventoy is updated again."},
        QuestionCase{"updateWriting", Kind::update, Moment::writing, "Quit while updating Ventoy on SanDisk Ultra?",
                     "Quitting stops the operation part-way. The drive's boot files are left half-written, so it may "
                     "not start a computer until Ventoy is updated again."},
        QuestionCase{"removeSent", Kind::removeVentoy, Moment::commandSent,
                     "Quit while removing Ventoy from SanDisk Ultra?",
                     "Quitting stops the operation. If it has begun erasing, the drive is left half-erased and can't "
                     "be used until it is prepared again."},
        QuestionCase{"removeWriting", Kind::removeVentoy, Moment::writing,
                     "Quit while removing Ventoy from SanDisk Ultra?",
                     "Quitting stops the operation part-way. The drive is left half-erased and can't be used until it "
                     "is prepared again."},
        QuestionCase{"addSent", Kind::addImage, Moment::commandSent, "Quit while copying an image to SanDisk Ultra?",
                     copyStopped},
        QuestionCase{"addWriting", Kind::addImage, Moment::writing, "Quit while copying an image to SanDisk Ultra?",
                     copyStopped},
        QuestionCase{"rawSent", Kind::writeRawImage, Moment::commandSent,
                     "Quit while writing a disk image to SanDisk Ultra?",
                     "Quitting stops the operation. If it has begun writing, the image is left half-written and the "
                     "drive can't be used until it is written or prepared again."},
        QuestionCase{"rawWriting", Kind::writeRawImage, Moment::writing,
                     "Quit while writing a disk image to SanDisk Ultra?",
                     "Quitting stops the operation part-way. The image is left half-written and the drive can't be "
                     "used until it is written or prepared again."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace marlowick
