// The About window and each legal document's window close with Escape and with Ctrl+W,
// pressed as a user presses them: into the window, to whichever of its controls has the
// focus.

#include "UI/WindowKeys.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWindow>
#include <functional>
#include <ostream>
#include <string>

#include "AboutWindow.hpp"
#include "LegalWindowPresenter.hpp"

namespace marlowick {
namespace {

struct ClosingCase {
    const char* name;
    // Opens the window (made, or shown again) and returns it.
    std::function<QWidget*()> open;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

void PrintTo(const ClosingCase& c, std::ostream* os) { *os << c.name; }

QWidget* openAbout() {
    AboutWindowPresenter::show();
    return AboutWindowPresenter::window();
}

QWidget* openDocument(LegalDocument document) {
    LegalWindowPresenter::show(document);
    return LegalWindowPresenter::window(document);
}

class WindowKeys : public ::testing::TestWithParam<ClosingCase> {};

TEST_P(WindowKeys, CloseTheWindow) {
    const ClosingCase& c = GetParam();
    QWidget* window = c.open();
    ASSERT_NE(window, nullptr);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_TRUE(window->isVisible());

    QTest::keyClick(window->windowHandle(), c.key, c.modifiers);
    QApplication::processEvents();
    EXPECT_FALSE(window->isVisible());

    // Closed, not gone: asked for again, the same window comes back.
    EXPECT_EQ(c.open(), window);
    EXPECT_TRUE(window->isVisible());
    window->close();
}

INSTANTIATE_TEST_SUITE_P(
    AboutAndLegal, WindowKeys,
    ::testing::Values(ClosingCase{"aboutEscape", openAbout, Qt::Key_Escape, Qt::NoModifier},
                      ClosingCase{"aboutCtrlW", openAbout, Qt::Key_W, Qt::ControlModifier},
                      ClosingCase{"licenceEscape", [] { return openDocument(LegalDocument::license); },
                                  Qt::Key_Escape, Qt::NoModifier},
                      ClosingCase{"licenceCtrlW", [] { return openDocument(LegalDocument::license); }, Qt::Key_W,
                                  Qt::ControlModifier},
                      ClosingCase{"noticesEscape", [] { return openDocument(LegalDocument::thirdPartyNotices); },
                                  Qt::Key_Escape, Qt::NoModifier},
                      ClosingCase{"noticesCtrlW", [] { return openDocument(LegalDocument::thirdPartyNotices); },
                                  Qt::Key_W, Qt::ControlModifier}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace marlowick
