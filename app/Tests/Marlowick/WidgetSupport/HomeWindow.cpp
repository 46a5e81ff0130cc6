/*
 * Builds the main window over a HomeModelHarness and drives it as a user would, running settle
 * after each action so that queued work, redraws and deferred deletes are done before the test
 * looks again. show must run before any lookup, since those go through window and view. The free
 * functions tabbed and focusable compare the widgets that Tab reaches with those that accept Tab
 * focus.
 */
#include "WidgetSupport/HomeWindow.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <cstdlib>

namespace marlowick::testing {

HomeWindow::HomeWindow(const char* appearance, std::vector<DiscoveredDisk> disks) {
    useAppearance(appearance);
    harness.disks = std::move(disks);
}

// The window goes before the appearance is reset, so it is never shown under the default
// appearance.
HomeWindow::~HomeWindow() {
    window.reset();
    useAppearance(nullptr);
}

void HomeWindow::settle() {
    // Four passes: work finished in one pass can queue more work, redraws or deletes for the next.
    for (int round = 0; round < 4; ++round) {
        harness.settle();
        QApplication::processEvents();
        view->renderPending();
        // What was replaced goes, as it does at the event loop's next turn in the program.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void HomeWindow::show(bool withFileAccess) {
    // The model starts with no drive and no fixed selection; the disks given to the constructor
    // are what its drive listing then answers.
    harness.make(std::nullopt, HomeDriveState::NoDrive{}, withFileAccess);
    window = std::make_unique<MainWindow>();
    view = new HomeView(harness.model);
    window->setContent(view);
    window->resize(900, 760);
    window->show();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    settle();
}

bool HomeWindow::has(const char* identifier) const {
    return window->findChild<QWidget*>(QString::fromUtf8(identifier)) != nullptr;
}

ui::Sheet* HomeWindow::sheet(const char* identifier) const {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // Only visible top-level widgets count, so a sheet that is closed but not yet deleted is
        // not found; a match that is not a ui::Sheet gives null.
        if (top->objectName() == QString::fromUtf8(identifier) && top->isVisible()) return qobject_cast<ui::Sheet*>(top);
    }
    return nullptr;
}

QString HomeWindow::text(const char* identifier) {
    auto* label = element<QLabel>(identifier);
    return label != nullptr ? label->text() : QString();
}

void HomeWindow::click(const char* identifier) {
    auto* button = element<QAbstractButton>(identifier);
    // On failure, ASSERT_NE returns from this function, so nothing is clicked and settle does not
    // run.
    ASSERT_NE(button, nullptr) << identifier;
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
}

ui::Sheet* HomeWindow::confirmWithAdvancedOptions() {
    click("home.primaryAction");
    ui::Sheet* confirmation = sheet("home.confirm.sheet");
    EXPECT_NE(confirmation, nullptr) << "no confirmation opened";
    if (confirmation == nullptr) return nullptr;
    auto* disclosure = findElement<QAbstractButton>(*confirmation, QStringLiteral("home.confirm.advanced.disclosure"));
    // A missing disclosure returns null without recording a failure.
    if (disclosure == nullptr) return nullptr;
    QTest::mouseClick(disclosure, Qt::LeftButton);
    settle();
    return confirmation;
}

void HomeWindow::pressReturnOn(std::initializer_list<QWidget*> targets) {
    for (QWidget* target : targets) {
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Return);
        QTest::keyClick(target, Qt::Key_Enter);
        QTest::keyClick(target, Qt::Key_Enter, Qt::KeypadModifier);
        settle();
    }
}

// Follows nextInFocusChain from first, skipping widgets that are hidden, disabled, without Tab
// focus or outside root, until the walk comes back to first; the 200-step cap ends a chain that
// never does.
std::set<QWidget*> tabbed(QWidget& first, QWidget& root) {
    std::set<QWidget*> reached;
    first.setFocus(Qt::TabFocusReason);
    QWidget* current = &first;
    for (int step = 0; step < 200 && current != nullptr; ++step) {
        reached.insert(current);
        current = current->nextInFocusChain();
        while (current != nullptr && !(current->isVisible() && current->isEnabled() &&
                                       (current->focusPolicy() & Qt::TabFocus) && root.isAncestorOf(current))) {
            if (current == &first) break;
            current = current->nextInFocusChain();
        }
        if (current == &first) break;
    }
    return reached;
}

std::set<QWidget*> focusable(QWidget& root) {
    std::set<QWidget*> controls;
    for (QWidget* child : root.findChildren<QWidget*>()) {
        if (child->isVisible() && child->isEnabled() && (child->focusPolicy() & Qt::TabFocus)) controls.insert(child);
    }
    return controls;
}

}  // namespace marlowick::testing
