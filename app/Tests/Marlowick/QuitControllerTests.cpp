// Quitting the main window while a disk image is being written, answered both ways as a
// user would, and stopped without asking as a termination signal does: the engine call is
// run by hand, so what the window shows before the helper answers can be looked at.
#include "QuitController.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <fstream>

#include "UI/DestructiveQuestion.hpp"
#include "WidgetSupport/HomeWindow.hpp"

namespace marlowick {
namespace {

using testing::HomeWindow;
using Kind = HomeOperationKind;

const std::string waiting =
    "Stopping\u2026 Marlowick quits when the operation stops, or asks after 10 s.";

class QuitControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The helper reports progress and answers; cancelled when asked before it answers.
        home.harness.runner->script([](const HelperCommand& command, const HelperProgressHandler& onProgress,
                                       const HelperCancelCheck& isCancelled) {
            if (!std::holds_alternative<HelperCommand::WriteRawImage>(command.value)) {
                return testing::detectedNotVentoy();
            }
            onProgress(HelperProgress(HelperProgress::Stage::writeRawImage, 1 << 20, 8 << 20));
            const bool cancelled = isCancelled();
            return HelperResult{HelperResult::DriveOperation{HelperDriveOperationReport(
                HelperDriveOperationReport::Kind::writeRawImage, true, !cancelled, cancelled, {}, std::nullopt,
                std::nullopt)}};
        });
        home.harness.acquire = [this](const std::optional<std::string>& version, const auto&, const auto&) {
            return testing::acquiredAssets(version.value_or("1.1.17"), home.harness.folder.path());
        };
        const std::filesystem::path image = home.harness.folder.path() / "disk.img";
        std::ofstream(image, std::ios::binary) << std::string(4096, 'x');
        home.harness.rawImageToPick = image;
        home.show();
        quitter = std::make_unique<QuitController>(*home.window, home.harness.model, [this] { ++quits; });
        ASSERT_TRUE(model().state().is<HomeDriveState::Prepare>()) << render(model().state());
    }

    HomeViewModel& model() { return *home.harness.model; }

    // Starts writing the image; the engine call waits until the test runs it.
    void startWriting() {
        model().invokeDriveMenuCommand(DriveMenuCommand::writeRawImage);
        home.harness.answerRawImagePick();
        model().confirmPendingOperation();
        show();
        ASSERT_EQ(home.harness.background.pending(), 1U);
        ASSERT_TRUE(model().quitQuestion().has_value());
    }
    // What the model posted, on screen; background work stays queued.
    void show() {
        home.harness.main.runAll();
        QApplication::processEvents();
        home.view->renderPending();
    }
    // The window's close, as the window manager's close button sends it.
    void closeWindow() {
        EXPECT_FALSE(home.window->close()) << "the window closed while an operation ran";
        show();
    }

    HomeWindow home;
    std::unique_ptr<QuitController> quitter;
    int quits = 0;
};

TEST_F(QuitControllerTest, WithNothingRunningTheWindowClosesAtOnce) {
    EXPECT_TRUE(home.window->close());
    EXPECT_EQ(quitter->question(), nullptr);
    quitter->quitWithoutAsking();
    EXPECT_EQ(quits, 1);
}

TEST_F(QuitControllerTest, DontQuitKeepsTheWriteAndStopAndQuitWaitsForTheHelper) {
    startWriting();
    const QImage cancelWhileRunning = home.element<QPushButton>("home.operation.cancel")->grab().toImage();
    closeWindow();
    ui::DestructiveQuestion* question = quitter->question();
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(question->isVisible());
    const QuitQuestion asked = QuitQuestion::about(Kind::writeRawImage, "Stick", RunMoment::commandSent);
    EXPECT_EQ(question->title().toStdString(), asked.title);
    EXPECT_EQ(question->message().toStdString(), asked.message);
    EXPECT_EQ(question->objectName(), QStringLiteral("app.quitQuestion"));
    EXPECT_EQ(question->defaultButton()->objectName(), QStringLiteral("app.quitQuestion.keep"));
    testing::saveScreenshot(*question, "quit-question");

    // "Don't quit": the write goes on, nothing stops, nothing quits.
    QTest::mouseClick(question->keepButton(), Qt::LeftButton);
    show();
    EXPECT_EQ(quitter->question(), nullptr);
    EXPECT_FALSE(model().isOperationCancelRequested());
    EXPECT_TRUE(model().state().is<HomeDriveState::OperationRunning>());
    EXPECT_TRUE(home.window->isVisible());
    EXPECT_EQ(quits, 0);

    // Asked again: Return on the action still answers safely.
    closeWindow();
    question = quitter->question();
    ASSERT_NE(question, nullptr);
    question->actButton()->setFocus();
    QTest::keyClick(question->actButton(), Qt::Key_Return);
    show();
    EXPECT_FALSE(model().isOperationCancelRequested());
    EXPECT_EQ(quits, 0);

    // "Stop and quit": the run's cancel is set, and the window says it waits for the helper.
    closeWindow();
    question = quitter->question();
    ASSERT_NE(question, nullptr);
    QTest::mouseClick(question->actButton(), Qt::LeftButton);
    show();
    EXPECT_TRUE(model().isOperationCancelRequested());
    EXPECT_TRUE(model().isStoppingOperation());
    EXPECT_EQ(home.text("home.operation.stage").toStdString(), waiting);
    EXPECT_FALSE(home.element<QPushButton>("home.operation.cancel")->isEnabled());
    EXPECT_NE(home.element<QPushButton>("home.operation.cancel")->grab().toImage(), cancelWhileRunning)
        << "the disabled Cancel looks like the one that can be pressed";
    EXPECT_TRUE(home.window->isVisible());
    testing::saveScreenshot(*home.window, "quit-waiting");
    closeWindow();  // asked once is enough: closing again asks nothing and waits on
    EXPECT_EQ(quitter->question(), nullptr);
    EXPECT_EQ(quits, 0);

    // The helper answers: the cancelled write is recorded, then the application quits.
    home.harness.background.runOne();
    show();
    EXPECT_EQ(quits, 1);
    ASSERT_TRUE(model().lastDiagnostics().has_value());
    EXPECT_EQ(model().lastDiagnostics()->details.front(), "cancelled mid-write");
}

// A termination signal, or the test driver's end: no question, even one already open.
TEST_F(QuitControllerTest, QuittingWithoutAskingStopsAndWaitsAllTheSame) {
    startWriting();
    closeWindow();
    QPointer<ui::DestructiveQuestion> question = quitter->question();
    ASSERT_FALSE(question.isNull());
    quitter->quitWithoutAsking();
    show();
    EXPECT_TRUE(question.isNull() || !question->isVisible());
    EXPECT_TRUE(model().isOperationCancelRequested());
    EXPECT_EQ(home.text("home.operation.stage").toStdString(), waiting);
    EXPECT_EQ(quits, 0);
    home.harness.background.runOne();
    show();
    EXPECT_EQ(quits, 1);
}

// The write ends on its own while the question is open: nothing is left to stop, so the
// question goes away, the window stays with the outcome, and nothing quits.
TEST_F(QuitControllerTest, AQuestionWhoseWriteEndsOnItsOwnGoesAway) {
    startWriting();
    closeWindow();
    QPointer<ui::DestructiveQuestion> question = quitter->question();
    ASSERT_FALSE(question.isNull());
    home.harness.background.runOne();
    show();
    EXPECT_EQ(quitter->question(), nullptr);
    EXPECT_TRUE(question.isNull() || !question->isVisible());
    EXPECT_FALSE(model().isOperationCancelRequested());
    EXPECT_TRUE(model().state().is<HomeDriveState::Done>()) << render(model().state());
    EXPECT_TRUE(home.window->isVisible());
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(home.window->close());
}

// Asked while the boot files are still being acquired, the question says the drive is
// unchanged; once the helper has the command it is asked again, in the words that hold then.
TEST_F(QuitControllerTest, TheQuestionFollowsHowFarThePrepareHasGone) {
    model().primaryAction();
    model().confirmPendingOperation();
    show();
    ASSERT_EQ(model().runMoment(), RunMoment::acquiringBootFiles);
    closeWindow();
    QPointer<ui::DestructiveQuestion> first = quitter->question();
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first->message().toStdString(),
              QuitQuestion::about(Kind::prepare, "Stick", RunMoment::acquiringBootFiles).message);
    testing::saveScreenshot(*first, "quit-question-acquiring");

    home.harness.background.runOne();  // the boot files are there: the helper gets the command
    show();
    ASSERT_EQ(model().runMoment(), RunMoment::commandSent);
    ui::DestructiveQuestion* second = quitter->question();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(first.isNull() || !first->isVisible());
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(second->message().toStdString(),
              QuitQuestion::about(Kind::prepare, "Stick", RunMoment::commandSent).message);
    QTest::mouseClick(second->keepButton(), Qt::LeftButton);
    show();
    EXPECT_EQ(quitter->question(), nullptr);
    EXPECT_FALSE(model().isOperationCancelRequested());
    EXPECT_EQ(quits, 0);
}

// "Stop and quit", and the helper never answers its stop: at its deadline the runner gives
// up on it, and it may still hold the drive. The quit that was asked for asks once more,
// naming that; the user quits or stays. Stayed, the drive is held until the helper has
// ended, and a later quit asks again until then. Should the helper end while the question
// shows, nothing holds the drive any more: the question goes, and the quit asked for goes
// on. A termination signal quits without asking.
struct GivenUpCase {
    const char* name;
    bool signalled;     // the quit came from a termination signal, not from the user
    const char* press;  // the answer to the question the give-up asks; none: the helper ends first, or a signal
    int quits;
};

void PrintTo(const GivenUpCase& c, std::ostream* os) { *os << c.name; }

class QuitControllerGivenUp : public QuitControllerTest, public ::testing::WithParamInterface<GivenUpCase> {};

TEST_P(QuitControllerGivenUp, AsksOnceMoreUnlessSignalled) {
    const GivenUpCase& row = GetParam();
    // The helper reports progress and, once asked to stop, lets the deadline pass.
    home.harness.runner->script([](const HelperCommand& command, const HelperProgressHandler& onProgress,
                                   const HelperCancelCheck& isCancelled) -> HelperRunOutcome {
        if (!std::holds_alternative<HelperCommand::WriteRawImage>(command.value)) return testing::detectedNotVentoy();
        onProgress(HelperProgress(HelperProgress::Stage::writeRawImage, 1 << 20, 8 << 20));
        if (isCancelled()) return HelperRunOutcome::NotAnswered{};
        return testing::operationSucceeded(HelperDriveOperationReport::Kind::writeRawImage);
    });
    startWriting();
    if (row.signalled) {
        quitter->quitWithoutAsking();
    } else {
        closeWindow();
        ASSERT_NE(quitter->question(), nullptr);
        QTest::mouseClick(quitter->question()->actButton(), Qt::LeftButton);
    }
    show();
    EXPECT_EQ(home.text("home.operation.stage").toStdString(), waiting);
    EXPECT_EQ(quits, 0);

    home.harness.background.runOne();  // the runner gives up on the helper
    show();
    if (row.signalled) {
        EXPECT_EQ(quitter->question(), nullptr);
        EXPECT_EQ(quits, 1);
        home.harness.runner->endGivenUpHelpers();
        return;
    }
    // The question answered first is gone once deleted, as the event loop deletes it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* question = home.element<ui::DestructiveQuestion>("app.quitQuestion");
    ASSERT_NE(question, nullptr) << "the quit went ahead while the helper may still hold the drive";
    EXPECT_EQ(question, quitter->question());
    EXPECT_TRUE(question->isVisible());
    const QuitQuestion asked =
        QuitQuestion::whileHeld(Kind::writeRawImage, "Stick", RunMoment::commandSent, true, false);
    EXPECT_EQ(question->title().toStdString(), asked.title);
    EXPECT_EQ(question->message().toStdString(), asked.message);
    EXPECT_EQ(question->defaultButton()->objectName(), QStringLiteral("app.quitQuestion.keep"));
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(home.window->isVisible());
    testing::saveScreenshot(*question, "quit-question-given-up");

    if (row.press == nullptr) {
        const QPointer<ui::DestructiveQuestion> shown = question;
        home.harness.runner->endGivenUpHelpers();
        show();
        EXPECT_FALSE(model().isDriveHeldByStop());
        EXPECT_EQ(quitter->question(), nullptr) << "the question still stands with the drive free";
        EXPECT_TRUE(shown.isNull() || !shown->isVisible());
        EXPECT_EQ(quits, 1);
        return;
    }
    QTest::mouseClick(home.element<QPushButton>(row.press), Qt::LeftButton);
    show();
    EXPECT_EQ(quitter->question(), nullptr);
    EXPECT_EQ(quits, row.quits);
    if (row.quits == 0) {
        // Stayed: the window says what the runner gave up on, and that the helper may still
        // hold the drive. A later quit asks again, in the same words.
        EXPECT_TRUE(home.window->isVisible());
        EXPECT_TRUE(model().state().is<HomeDriveState::Done>()) << render(model().state());
        EXPECT_EQ(home.text("home.hero.notice").toStdString(), givenUpHoldNotice());
        closeWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* again = home.element<ui::DestructiveQuestion>("app.quitQuestion");
        ASSERT_NE(again, nullptr) << "a later quit didn't ask while the helper may still hold the drive";
        EXPECT_EQ(again->title().toStdString(), asked.title);
        EXPECT_EQ(again->message().toStdString(), asked.message);
        QTest::mouseClick(home.element<QPushButton>("app.quitQuestion.keep"), Qt::LeftButton);
        show();
        EXPECT_EQ(quits, 0);
        EXPECT_TRUE(home.window->isVisible());

        // Once the helper has ended, the window closes as any other, and a quit quits
        // without asking.
        home.harness.runner->endGivenUpHelpers();
        show();
        EXPECT_FALSE(model().isDriveHeldByStop());
        EXPECT_TRUE(home.window->close());
        quitter->requestQuit();
        show();
        EXPECT_EQ(quitter->question(), nullptr);
        EXPECT_EQ(quits, 1);
        return;
    }
    home.harness.runner->endGivenUpHelpers();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, QuitControllerGivenUp,
    ::testing::Values(GivenUpCase{"quit", false, "app.quitQuestion.stop", 1},
                      GivenUpCase{"dontQuit", false, "app.quitQuestion.keep", 0},
                      GivenUpCase{"helperEndsWhileItAsks", false, nullptr, 1},
                      GivenUpCase{"terminationSignal", true, nullptr, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// After Cancel the screen is back, but the helper may still be finishing its chunk: every
// way of quitting waits for the run's end, asking nothing, before the application quits.
struct AfterCancelCase {
    const char* name;
    void (*quit)(QWidget& window, QuitController& quitter);
};

class QuitControllerAfterCancel : public QuitControllerTest, public ::testing::WithParamInterface<AfterCancelCase> {};

TEST_P(QuitControllerAfterCancel, WaitsForTheHelperToFinish) {
    startWriting();
    model().cancelOperation();
    show();
    ASSERT_FALSE(model().quitQuestion().has_value());
    ASSERT_TRUE(model().isRunOutstanding());

    GetParam().quit(*home.window, *quitter);
    show();
    EXPECT_EQ(quitter->question(), nullptr);
    EXPECT_TRUE(home.window->isVisible()) << "the window closed while the helper was finishing";
    EXPECT_EQ(quits, 0);
    // The window says that it waits: the cancelled write, stopping, and nothing to press.
    EXPECT_EQ(home.text("home.operation.stage").toStdString(), waiting);
    auto* cancel = home.element<QPushButton>("home.operation.cancel");
    ASSERT_NE(cancel, nullptr);
    EXPECT_FALSE(cancel->isEnabled());
    testing::saveScreenshot(*home.window, std::string("quit-after-cancel-") + GetParam().name);

    home.harness.background.runOne();  // the helper ends
    show();
    EXPECT_FALSE(model().isRunOutstanding());
    EXPECT_EQ(quits, 1);
}

INSTANTIATE_TEST_SUITE_P(
    EveryWayOut, QuitControllerAfterCancel,
    ::testing::Values(AfterCancelCase{"windowClose", [](QWidget& window, QuitController&) { window.close(); }},
                      AfterCancelCase{"quitCommand", [](QWidget&, QuitController& quitter) { quitter.requestQuit(); }},
                      AfterCancelCase{"terminationSignal",
                                      [](QWidget&, QuitController& quitter) { quitter.quitWithoutAsking(); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace marlowick
