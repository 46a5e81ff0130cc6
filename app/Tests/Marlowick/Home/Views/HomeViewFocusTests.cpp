// Every control the keyboard reaches in the home window shows that it has the focus, and Tab
// visits the controls in reading order: in each state of the home view and in its sheets.
// The states are the scripted worlds the program itself offers for its UI tests.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QScrollArea>
#include <QTest>
#include <ostream>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "Home/Views/HomeView.hpp"
#include "MainWindow.hpp"
#include "StandIns/UITestScenario.hpp"
#include "Support/HomeModelHarness.hpp"
#include "WidgetSupport/WidgetTesting.hpp"

namespace marlowick {
namespace {

// When the window manager activates the window: at once, or only once the window shows
// its first content, before the work behind it (the scan, the scenario's operation) ends.
enum class Activation { atOnce, onFirstContent };

void PrintTo(Activation activation, std::ostream* os) {
    *os << (activation == Activation::atOnce ? "activated at once" : "activated on its first content");
}

// The main window over a scenario's model, activated, and settled in the scenario's state.
struct ScenarioWindow {
    explicit ScenarioWindow(UITestScenario scenario, Activation activation = Activation::atOnce)
        : running(scenario == UITestScenario::running),
          // Delayed work waits on the manual clock: a thread sleeping it out would post into
          // this window's executor after the test has ended.
          model(UITestWorld::makeModel(scenario, {harness.main.executor(), harness.catalog, quitting,
                                                  harness.background.starter(), harness.main.delayedExecutor()})) {
        view = new HomeView(model);
        window.setContent(view);
        window.resize(900, 760);
        window.show();
        if (activation == Activation::onFirstContent) {
            QApplication::processEvents();
            view->renderPending();
        }
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        settle();
    }
    ~ScenarioWindow() { quitting->cancel(); }
    ScenarioWindow(const ScenarioWindow&) = delete;
    ScenarioWindow& operator=(const ScenarioWindow&) = delete;

    void settle() {
        for (int round = 0; round < 6; ++round) {
            // The running scenario's download waits until it is cancelled: its job is never run.
            if (running) {
                harness.main.runAll();
            } else {
                harness.settle();
            }
            QApplication::processEvents();
            view->renderPending();
        }
    }
    void click(const char* identifier) {
        auto* button = testing::findElement<QAbstractButton>(window, QString::fromUtf8(identifier));
        ASSERT_NE(button, nullptr) << identifier;
        button->click();
        settle();
    }
    [[nodiscard]] QWidget* openDialog(const char* identifier) const {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() == QString::fromUtf8(identifier) && top->isVisible()) return top;
        }
        return nullptr;
    }

    bool running;
    testing::HomeModelHarness harness;
    std::shared_ptr<HelperCancelLatch> quitting = std::make_shared<HelperCancelLatch>();
    std::shared_ptr<HomeViewModel> model;
    MainWindow window;
    HomeView* view = nullptr;
};

struct TabStop {
    QWidget* widget;
    QImage focused;
    QImage unfocused;
};

// Presses Tab, as a user presses it into the window, from where the focus is when the
// window opens until the focus comes back to the first stop; then grabs each stop with the
// focus and without.
std::vector<TabStop> walkTabStops(QWidget& top) {
    top.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&top));
    std::vector<TabStop> stops;
    // The focus on no control (or nowhere): the first Tab finds the first stop.
    if (QWidget* held = QApplication::focusWidget();
        held == nullptr || !top.isAncestorOf(held) || (held->focusPolicy() & Qt::TabFocus) == 0) {
        QTest::keyClick(top.windowHandle(), Qt::Key_Tab);
        QApplication::processEvents();
    }
    for (int step = 0; step < 60; ++step) {
        QWidget* now = QApplication::focusWidget();
        if (now == nullptr || !top.isAncestorOf(now) || (!stops.empty() && now == stops.front().widget)) break;
        stops.push_back({now, {}, {}});
        QTest::keyClick(now, Qt::Key_Tab);
        QApplication::processEvents();
    }
    for (TabStop& stop : stops) {
        stop.widget->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        stop.focused = stop.widget->grab().toImage();
        stop.widget->clearFocus();
        QApplication::processEvents();
        stop.unfocused = stop.widget->grab().toImage();
    }
    return stops;
}

// Where a stop is read: its rectangle on the page it scrolls with (the content of the
// scroll area around it, or the window), and the box that page is seen through.
struct Placement {
    QWidget* page;
    QRect onPage;
    QRect pageBox;
};

Placement placement(QWidget& widget, QWidget& top) {
    QWidget* page = &top;
    QRect box;
    for (QWidget* up = widget.parentWidget(); up != nullptr && up != &top; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(up); area != nullptr && area->widget() != nullptr &&
                                                          area->widget()->isAncestorOf(&widget)) {
            page = area->widget();
            box = QRect(area->mapTo(&top, QPoint(0, 0)), area->size());
        }
    }
    const QRect onPage(widget.mapTo(page, QPoint(0, 0)), widget.size());
    return {page, onPage, page == &top ? onPage : box};
}

// Whether `next` comes after `previous` when reading top to bottom and left to right: on a
// later line, or on the same line further right.
bool readsAfter(const QRect& previous, const QRect& next) {
    constexpr int slack = 4;
    if (next.top() >= previous.bottom() - slack) return true;
    const bool sameLine = next.top() <= previous.bottom() && next.bottom() >= previous.top();
    return sameLine && next.left() >= previous.left();
}

std::string nameOf(const QWidget& widget) {
    const QString name = widget.objectName().isEmpty() ? QString::fromLatin1(widget.metaObject()->className())
                                                        : widget.objectName();
    return name.toStdString();
}

void expectVisibleFocusInReadingOrder(QWidget& top, const std::string& where) {
    SCOPED_TRACE(where);
    const std::vector<TabStop> stops = walkTabStops(top);
    ASSERT_FALSE(stops.empty()) << "no Tab stop";
    std::string order;
    for (const TabStop& stop : stops) order += nameOf(*stop.widget) + " ";
    SCOPED_TRACE("Tab order: " + order);
    for (const TabStop& stop : stops) EXPECT_NE(stop.focused, stop.unfocused) << nameOf(*stop.widget) << " shows no focus";
    // The walk starts where the focus was, which need not be the top: Tab goes round the
    // controls in reading order, so reading order breaks once, where the round starts
    // again at the top.
    if (stops.size() < 2) return;
    std::vector<std::string> breaks;
    for (std::size_t index = 0; index < stops.size(); ++index) {
        QWidget& previous = *stops[index].widget;
        QWidget& next = *stops[(index + 1) % stops.size()].widget;
        const Placement before = placement(previous, top);
        const Placement after = placement(next, top);
        const bool inOrder = before.page == after.page ? readsAfter(before.onPage, after.onPage)
                                                       : readsAfter(before.pageBox, after.pageBox);
        if (!inOrder) breaks.push_back(nameOf(next) + " comes after " + nameOf(previous));
    }
    EXPECT_LE(breaks.size(), 1U) << ::testing::PrintToString(breaks);
}

// Both appearances: a focus ring must stand out in each.
class HomeViewFocus : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { testing::useAppearance(GetParam()); }
    void TearDown() override { testing::useAppearance(nullptr); }
};

TEST_P(HomeViewFocus, EveryStateShowsTheFocusOfEachTabStopInReadingOrder) {
    for (const UITestScenario scenario : allUITestScenarios) {
        const std::string name(rawValue(scenario));
        ScenarioWindow home(scenario);
        // With several drives the picker opens over the window, which waits behind it.
        if (scenario == UITestScenario::picker) {
            QWidget* picker = home.openDialog("home.picker.sheet");
            ASSERT_NE(picker, nullptr);
            expectVisibleFocusInReadingOrder(*picker, "the picker");
        } else {
            expectVisibleFocusInReadingOrder(home.window, name);
        }
    }
}

TEST_P(HomeViewFocus, EverySheetShowsTheFocusOfEachTabStopInReadingOrder) {
    {
        ScenarioWindow home(UITestScenario::prepare);
        home.click("home.primaryAction");
        QWidget* sheet = home.openDialog("home.confirm.sheet");
        ASSERT_NE(sheet, nullptr);
        expectVisibleFocusInReadingOrder(*sheet, "the confirmation");
        testing::findElement<QAbstractButton>(*sheet, QStringLiteral("home.confirm.advanced.disclosure"))->click();
        home.settle();
        expectVisibleFocusInReadingOrder(*sheet, "the confirmation with its options");
    }
    {
        ScenarioWindow home(UITestScenario::noDrive);
        home.click("home.drive.bootGuide");
        QWidget* sheet = home.openDialog("home.bootGuide.sheet");
        ASSERT_NE(sheet, nullptr);
        expectVisibleFocusInReadingOrder(*sheet, "the boot guide");
    }
    {
        ScenarioWindow home(UITestScenario::ventoyReady);
        home.click("home.driveImages.browse");
        QWidget* browser = home.openDialog("browser");
        ASSERT_NE(browser, nullptr);
        home.settle();
        expectVisibleFocusInReadingOrder(*browser, "the drive browser");
    }
}

// A sheet opens with the focus on the control a person acts on first: the acknowledgement
// of an erase, else Cancel, Done or the first drive; never on a link in its text, where
// Space would leave the sheet for another window.
TEST(HomeViewSheetFocus, EverySheetOpensOnItsFirstControl) {
    const struct {
        const char* name;
        UITestScenario scenario;
        const char* opener;  // none: the scenario opens the sheet itself
        const char* sheet;
        const char* focused;
    } rows[] = {
        {"prepare", UITestScenario::prepare, "home.primaryAction", "home.confirm.sheet", "home.confirm.acknowledge"},
        {"reinstall", UITestScenario::incompatible, "home.primaryAction", "home.confirm.sheet",
         "home.confirm.acknowledge"},
        {"removeVentoy", UITestScenario::ventoyReady, "home.secondary.remove", "home.confirm.sheet",
         "home.confirm.acknowledge"},
        {"update", UITestScenario::ventoyReady, "home.secondary.update", "home.confirm.sheet", "home.confirm.cancel"},
        {"bootGuide", UITestScenario::noDrive, "home.drive.bootGuide", "home.bootGuide.sheet", "home.bootGuide.close"},
        {"picker", UITestScenario::picker, nullptr, "home.picker.sheet", "home.picker.row.sdd"},
        // At the drive's top the way up is off and the trail has no links: Refresh comes first.
        {"browser", UITestScenario::ventoyReady, "home.driveImages.browse", "browser", "browser.refresh"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScenarioWindow home(row.scenario);
        if (row.opener != nullptr) home.click(row.opener);
        QWidget* sheet = home.openDialog(row.sheet);
        ASSERT_NE(sheet, nullptr);
        sheet->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
        QApplication::processEvents();
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(nameOf(*focused), row.focused);
        EXPECT_TRUE(sheet->isAncestorOf(focused));
    }
}

// In every state whose card has a main action, the first Tab into the window lands on it,
// the next ones on the card's links and the drive row in reading order, then on the phone
// panel; what the card shows above the action comes last in the round. Whenever the window
// manager activates the window.
struct FirstTabCase {
    const char* name;
    UITestScenario scenario;
    std::vector<const char*> round;  // from the first Tab until the focus is back on the first stop
};

void PrintTo(const FirstTabCase& c, std::ostream* os) { *os << c.name; }

class HomeViewTabOrder : public ::testing::TestWithParam<std::tuple<FirstTabCase, Activation>> {};

TEST_P(HomeViewTabOrder, TheFirstTabLandsOnTheMainActionThenTheCardsLinksThenThePhonePanel) {
    const auto& [c, activation] = GetParam();
    ScenarioWindow home(c.scenario, activation);
    std::vector<std::string> visited;
    for (std::size_t press = 0; press <= c.round.size(); ++press) {
        QTest::keyClick(home.window.windowHandle(), Qt::Key_Tab);
        QApplication::processEvents();
        QWidget* focused = QApplication::focusWidget();
        visited.push_back(focused != nullptr ? nameOf(*focused) : "nothing");
    }
    std::vector<std::string> expected(c.round.begin(), c.round.end());
    expected.push_back(c.round.front());
    EXPECT_EQ(visited, expected);
}

INSTANTIATE_TEST_SUITE_P(
    States, HomeViewTabOrder,
    ::testing::Combine(
        ::testing::Values(
            FirstTabCase{"prepare", UITestScenario::prepare,
                         {"home.primaryAction", "home.drive.rescan", "home.done.getApp.qr", "home.done.getApp.link",
                          "home.stateInfo"}},
            FirstTabCase{"ventoyReady", UITestScenario::ventoyReady,
                         {"home.primaryAction", "home.secondary.update", "home.secondary.remove", "home.drive.rescan",
                          "home.done.getApp.qr", "home.done.getApp.link", "home.driveImages.browse",
                          "home.driveImages.refresh"}},
            FirstTabCase{"incompatible", UITestScenario::incompatible,
                         {"home.primaryAction", "home.drive.rescan", "home.done.getApp.qr", "home.done.getApp.link",
                          "home.stateInfo"}},
            FirstTabCase{"unreadable", UITestScenario::unreadable,
                         {"home.primaryAction", "home.secondary.tryAgain", "home.drive.rescan", "home.done.getApp.qr",
                          "home.done.getApp.link", "home.stateInfo"}},
            FirstTabCase{"error", UITestScenario::error,
                         {"home.primaryAction", "home.drive.rescan", "home.done.getApp.qr", "home.done.getApp.link"}},
            FirstTabCase{"done", UITestScenario::done,
                         {"home.primaryAction", "home.secondary.addAnother", "home.secondary.bootGuide",
                          "home.done.getApp.qr", "home.done.getApp.link"}}),
        ::testing::Values(Activation::atOnce, Activation::onFirstContent)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == Activation::atOnce ? "ActivatedAtOnce" : "ActivatedOnFirstContent");
    });

// The control that held the focus goes with the screen it was on: the main action that
// opened the confirmation is replaced by the progress while the sheet still shows, and that
// by the result. The focus is never handed on to the phone panel: once the sheet has gone,
// the first Tab lands on the screen's main action.
TEST(HomeViewTabOrderAfterAChange, TheFirstTabLandsOnTheNewScreensMainAction) {
    ScenarioWindow home(UITestScenario::prepare);
    QTest::keyClick(home.window.windowHandle(), Qt::Key_Tab);
    QApplication::processEvents();
    QWidget* prepare = QApplication::focusWidget();
    ASSERT_NE(prepare, nullptr);
    ASSERT_EQ(nameOf(*prepare), "home.primaryAction");
    QTest::keyClick(prepare, Qt::Key_Space);
    home.settle();
    QWidget* sheet = home.openDialog("home.confirm.sheet");
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(testing::findElement<QAbstractButton>(*sheet, QStringLiteral("home.confirm.acknowledge")),
                      Qt::LeftButton);
    QTest::mouseClick(testing::findElement<QAbstractButton>(*sheet, QStringLiteral("home.confirm.action")),
                      Qt::LeftButton);
    for (int round = 0; round < 20 && !std::holds_alternative<HomeDriveState::Done>(home.model->state().value);
         ++round) {
        home.settle();
    }
    ASSERT_TRUE(std::holds_alternative<HomeDriveState::Done>(home.model->state().value));
    home.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&home.window));
    QApplication::processEvents();

    QWidget* held = QApplication::focusWidget();
    ASSERT_NE(held, nullptr);
    EXPECT_FALSE(nameOf(*held).starts_with("home.done.getApp")) << "the focus went to " << nameOf(*held);
    QTest::keyClick(home.window.windowHandle(), Qt::Key_Tab);
    QApplication::processEvents();
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(nameOf(*focused), "home.primaryAction");
}

INSTANTIATE_TEST_SUITE_P(Appearances, HomeViewFocus, ::testing::Values("light", "dark"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace marlowick
