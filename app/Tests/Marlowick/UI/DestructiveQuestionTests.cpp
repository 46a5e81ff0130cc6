// The question before something that can't be undone, over a window, answered as a user
// would: by keys from every place the focus can be, and by clicks. Screenshots of both
// appearances land in the build tree.
#include "UI/DestructiveQuestion.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>
#include <memory>

#include "WidgetSupport/WidgetTesting.hpp"

namespace marlowick::ui {
namespace {

using testing::findElement;

struct QuestionOverWindow {
    QMainWindow window;
    DestructiveQuestion* question;
    std::unique_ptr<QSignalSpy> finished;

    QuestionOverWindow() {
        window.setGeometry(120, 90, 820, 600);
        window.show();
        question = new DestructiveQuestion(window, QStringLiteral("test.question"),
                                           {"Delete \u201Ca.iso\u201D?",
                                            "It will be removed from the drive, freeing 1 MB. This can't be undone.",
                                            {"Delete", "test.question.delete"},
                                            {"Cancel", "test.question.cancel"}});
        finished = std::make_unique<QSignalSpy>(question, &QDialog::finished);
        question->open();
        // Keys go to the active window. A window manager makes the question so; here, without
        // one, the test does, and waits for the X server to say so (a while on a busy
        // machine). The wait is for the question itself: a window-modal one counts as active
        // (isActiveWindow, and so qWaitForWindowActive) as soon as its window is.
        question->activateWindow();
        EXPECT_TRUE(QTest::qWaitFor([this] { return isActiveWithTheSafeAnswerFocused(); }, 10'000))
            << "the question did not become the active window with its safe answer focused";
    }
    [[nodiscard]] bool isActiveWithTheSafeAnswerFocused() const {
        return QApplication::activeWindow() == question && question->keepButton()->hasFocus();
    }
    [[nodiscard]] int answer() const { return finished->count() == 1 ? finished->at(0).at(0).toInt() : -1; }
};

TEST(DestructiveQuestion, OpensCentredOverItsWindowWithTheSafeAnswerFocusedAndDefault) {
    for (const char* appearance : {"light", "dark"}) {
        SCOPED_TRACE(appearance);
        setenv("MARLOWICK_APPEARANCE", appearance, 1);
        QuestionOverWindow fixture;
        DestructiveQuestion& question = *fixture.question;
        EXPECT_EQ(question.title(), QStringLiteral("Delete \u201Ca.iso\u201D?"));
        EXPECT_EQ(question.windowTitle(), question.title());
        EXPECT_EQ(question.message(),
                  QStringLiteral("It will be removed from the drive, freeing 1 MB. This can't be undone."));
        EXPECT_EQ(question.keepButton(), findElement<QPushButton>(question, QStringLiteral("test.question.cancel")));
        EXPECT_EQ(question.actButton(), findElement<QPushButton>(question, QStringLiteral("test.question.delete")));
        EXPECT_EQ(question.keepButton()->text(), QStringLiteral("Cancel"));
        EXPECT_EQ(question.actButton()->text(), QStringLiteral("Delete"));
        EXPECT_EQ(question.defaultButton(), question.keepButton());
        EXPECT_EQ(QApplication::activeWindow(), &question);
        EXPECT_TRUE(question.keepButton()->hasFocus());
        EXPECT_EQ(question.windowModality(), Qt::WindowModal);
        const QPoint offset = question.frameGeometry().center() - fixture.window.frameGeometry().center();
        EXPECT_LE(offset.manhattanLength(), 2) << "centred " << offset.x() << "," << offset.y() << " off";
        testing::saveScreenshot(question, std::string("destructive-question-") + appearance);
        question.reject();
    }
    unsetenv("MARLOWICK_APPEARANCE");
}

// Return, Enter and the keypad's Enter, from the action, the safe answer and the question
// itself, and Escape: each answers safely. Only a click acts.
TEST(DestructiveQuestion, KeysAnswerSafelyAndOnlyAClickActs) {
    struct Press {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Press presses[] = {{"return", Qt::Key_Return, Qt::NoModifier},
                             {"enter", Qt::Key_Enter, Qt::NoModifier},
                             {"keypadEnter", Qt::Key_Enter, Qt::KeypadModifier},
                             {"escape", Qt::Key_Escape, Qt::NoModifier}};
    enum class Focus { act, keep, question };
    for (const Press& press : presses) {
        for (const Focus focus : {Focus::act, Focus::keep, Focus::question}) {
            SCOPED_TRACE(std::string(press.name) + " on " +
                         (focus == Focus::act ? "the action" : focus == Focus::keep ? "the safe answer" : "the question"));
            QuestionOverWindow fixture;
            QWidget* target = focus == Focus::act    ? static_cast<QWidget*>(fixture.question->actButton())
                              : focus == Focus::keep ? static_cast<QWidget*>(fixture.question->keepButton())
                                                     : static_cast<QWidget*>(fixture.question);
            target->setFocus();
            QTest::keyClick(target, press.key, press.modifiers);
            EXPECT_EQ(fixture.answer(), QDialog::Rejected);
        }
    }
    QuestionOverWindow fixture;
    QTest::mouseClick(fixture.question->actButton(), Qt::LeftButton);
    EXPECT_EQ(fixture.answer(), QDialog::Accepted);
}

// Over a window with room for it (the drive browser's size), a question is as tall as its
// texts, however they wrap: its body never scrolls and no line of it is cut. A question
// lays its body out first in its own small, unsized geometry, where the body's scroll bar
// comes on; a title that takes one line more at the width that bar leaves is what once kept
// the bar there, over a cut last line. Which title does that depends on the fonts at hand
// (offscreen or on X, and the scale), so one is looked for first.
TEST(DestructiveQuestion, IsAsTallAsItsTextsWhereverTheyWrap) {
    QMainWindow window;
    window.setGeometry(120, 90, 680, 500);
    window.show();
    const auto ask = [&window](const std::string& title) {
        return new DestructiveQuestion(window, QStringLiteral("test.question"),
                                       {title, "It will be removed from the drive, freeing 1 MB. This can't be undone.",
                                        {"Delete", "test.question.delete"},
                                        {"Cancel", "test.question.cancel"}});
    };
    const auto titleOf = [](DestructiveQuestion& question) {
        return findElement<QLabel>(question, QStringLiteral("test.question.title"));
    };
    int titleWidth = 0;
    int barWidth = 0;
    {
        const std::unique_ptr<DestructiveQuestion> question(ask("Delete \u201Ca.iso\u201D?"));
        question->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(question.get()));
        titleWidth = titleOf(*question)->width();
        barWidth = question->bodyArea()->verticalScrollBar()->sizeHint().width();
        question->reject();
    }
    std::string oneLineMoreBesideABar;
    for (int letters = 1; letters <= 80 && oneLineMoreBesideABar.empty(); ++letters) {
        const std::string title =
            "Delete \u201Cphotos from the old laptop " + std::string(letters, 'x') + ".iso\u201D?";
        const std::unique_ptr<DestructiveQuestion> question(ask(title));
        const QLabel& label = *titleOf(*question);
        if (label.heightForWidth(titleWidth - barWidth) > label.heightForWidth(titleWidth)) {
            oneLineMoreBesideABar = title;
        }
    }
    ASSERT_FALSE(oneLineMoreBesideABar.empty()) << "no title takes one line more beside a scroll bar here";

    const struct {
        const char* name;
        std::string title;
    } rows[] = {
        {"short", "Delete \u201Ca.iso\u201D?"},
        {"hyphenatedName", "Delete \u201Csystem-rescue-toolkit-2024-edition-amd64.img\u201D?"},
        {"longName", "Delete \u201Cthe-monthly-backup-of-the-family-photo-collection-from-the-old-laptop.tar\u201D?"},
        {"oneLineMoreBesideABar", oneLineMoreBesideABar},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto* question = ask(row.title);
        question->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(question));
        QApplication::processEvents();
        const QScrollArea& body = *question->bodyArea();
        EXPECT_FALSE(body.verticalScrollBar()->isVisible());
        for (const char* part : {"test.question.title", "test.question.message"}) {
            auto* label = findElement<QLabel>(*question, QString::fromLatin1(part));
            ASSERT_NE(label, nullptr);
            const QRect placed(label->mapTo(body.viewport(), QPoint(0, 0)), label->size());
            EXPECT_TRUE(body.viewport()->rect().contains(placed)) << part << " is cut by the body's edge";
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << part << " is shorter than its lines";
        }
        testing::saveScreenshot(*question, std::string("destructive-question-") + row.name);
        question->reject();
        delete question;
    }
}

}  // namespace
}  // namespace marlowick::ui
