// Every control of the home screen's cards and sheets is reached with Tab, in reading
// order, and shows that it has the focus.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "Home/Views/BootGuideView.hpp"
#include "Home/Views/DiagnosticsView.hpp"
#include "Home/Views/DriveImagesView.hpp"
#include "Home/Views/DrivePickerView.hpp"
#include "Home/Views/GetMobileAppView.hpp"
#include "Support/HomeModelHarness.hpp"
#include "WidgetSupport/WidgetTesting.hpp"

namespace marlowick {
namespace {

struct KeyboardCase {
    const char* name;
    // Builds the view in `window` (a card laid into it, or a sheet over it) and returns it.
    std::function<QWidget*(QWidget& window)> build;
    QStringList order;
};

// Lays `view` into a new vertical layout on `window`, so `window` becomes its parent and owns it;
// it returns the same pointer so the build lambdas can return it directly.
QWidget* card(QWidget& window, QWidget* view) {
    auto* column = new QVBoxLayout(&window);
    column->addWidget(view);
    return view;
}

class HomeViewsKeyboard : public ::testing::TestWithParam<KeyboardCase> {};

// The test gives focus to the first named control, then for each entry records the focused
// widget's name, checks that focus changes its look, and presses Tab; `visited` must end equal to
// `order`.
TEST_P(HomeViewsKeyboard, TabReachesEveryControlInOrderAndFocusShows) {
    const KeyboardCase& c = GetParam();
    QWidget window;
    window.resize(520, 700);
    QWidget* view = c.build(window);
    window.show();
    // A sheet is built over the window rather than laid into it, so the view is shown separately.
    view->show();
    view->activateWindow();
    // Lets show and activation events run before any focus is queried.
    QApplication::processEvents();

    // `order` must not be empty, since `front()` is read here.
    auto* first = testing::findElement(*view, c.order.front());
    ASSERT_NE(first, nullptr);
    first->setFocus(Qt::TabFocusReason);
    QStringList visited;
    // Runs exactly `order.size()` times, so any control reached after the last expected one is
    // never checked.
    for (qsizetype step = 0; step < c.order.size(); ++step) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        visited << focused->objectName();
        // A focused control looks different from the same control without focus.
        const QImage withFocus = focused->grab().toImage();
        // Clearing focus and letting the repaint run gives the unfocused image to compare against.
        focused->clearFocus();
        QApplication::processEvents();
        const QImage withoutFocus = focused->grab().toImage();
        EXPECT_NE(withFocus, withoutFocus) << focused->objectName().toStdString() << " shows no focus";
        // Focus is put back first so that Tab moves from this control to the next one in the
        // chain.
        focused->setFocus(Qt::TabFocusReason);
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    // Comparing whole lists catches a wrong order, a skipped control and a repeated one alike.
    EXPECT_EQ(visited, c.order);
}

// A report with outcome "failed" and one detail line, used only by the diagnostics case.
DiagnosticReport someReport() {
    DiagnosticReport report;
    report.outcome = "failed";
    report.details = {"error: write failed"};
    return report;
}

// Each case becomes its own test, with its suffix taken from `KeyboardCase::name`, e.g.
// Views/HomeViewsKeyboard.TabReachesEveryControlInOrderAndFocusShows/picker.
INSTANTIATE_TEST_SUITE_P(
    Views, HomeViewsKeyboard,
    ::testing::Values(
        KeyboardCase{"picker",
                     [](QWidget& window) -> QWidget* {
                         // The picker is a sheet over `window`, not passed to `card`. Its two
                         // sticks, sdb and sdc, give the two row controls expected first.
                         return new DrivePickerView(
                             window, {testing::usbStick("sdb"), testing::usbStick("sdc", "S2")}, "", {}, {}, {});
                     },
                     {"home.picker.row.sdb", "home.picker.row.sdc", "home.picker.rescan", "home.picker.cancel"}},
        KeyboardCase{"bootGuide",
                     [](QWidget& window) -> QWidget* { return new BootGuideView(window, {}); },
                     {"home.bootGuide.close"}},
        KeyboardCase{"driveImages",
                     [](QWidget& window) {
                         // One image entry and two empty callbacks are enough to build the card.
                         return card(window, new DriveImagesView({HelperImageEntry("/a.iso", "a.iso", 1, false)},
                                                                 [] {}, [] {}));
                     },
                     {"home.driveImages.browse", "home.driveImages.refresh"}},
        KeyboardCase{"diagnostics",
                     [](QWidget& window) { return card(window, new DiagnosticsView(someReport())); },
                     {"home.diagnostics.toggle", "home.diagnostics.copy"}},
        KeyboardCase{"phoneApp",
                     [](QWidget& window) { return card(window, new GetMobileAppView(true)); },
                     {"home.done.getApp.qr", "home.done.getApp.link"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace marlowick
