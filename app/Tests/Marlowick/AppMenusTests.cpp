/*
 * Checks that AppMenus enables its Drive, View and Help items from the state of the home model it
 * is given, and that its toggles store settings and reach the model only when the drive is free.
 * HomeModelHarness makes the models and a scripted helper runner; settle() lets the queued helper
 * jobs run, so everything before it sees the helper as not yet answered. Drive items are compared
 * as a string with one letter from testing::driveMenuLetters per enabled item and '-' per disabled
 * one. A last test checks the keyboard letters of every menu and item.
 */
#include "AppMenus.hpp"

#include <gtest/gtest.h>

#include <set>

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "AppSettings.hpp"
#include "AppUpdater.hpp"
#include "MainWindow.hpp"
#include "Support/HomeModelHarness.hpp"
#include "WidgetSupport/WidgetTesting.hpp"

namespace marlowick {
namespace {

using testing::HomeModelHarness;
using State = HomeDriveState;

// One row of the state table; name becomes the test's suffix, so it must be a valid gtest name.
struct MenuCase {
    const char* name;
    std::optional<HomeDriveState> state;  // none: no model
    // The enabled Drive items, in menu order: P U R X W E, '-' for disabled.
    const char* driveItems;
    // verifyEnabled covers the Drive menu's Verify Copied Images toggle; visibilityEnabled covers
    // both View toggles.
    bool verifyEnabled;
    bool visibilityEnabled;
};

// A drive Ventoy already runs on, with version "1.1.17" and nullopt as its last field; several
// tests compare states against this value.
HomeDriveState ready() { return State{State::VentoyReady{testing::ventoyLayout(), "1.1.17", std::nullopt}}; }

class MenusPerDriveState : public ::testing::TestWithParam<MenuCase> {};

// Each case builds its own window, updater and menus, so no state from another row leaks in.
TEST_P(MenusPerDriveState, EnableWhatTheStateAllows) {
    const MenuCase& c = GetParam();
    HomeModelHarness harness;
    MainWindow window;
    AppUpdater updater(UpdaterConfiguration{});
    AppMenus menus(window, updater);
    // With no state the menus never get a model, which is the noModel row.
    if (c.state) menus.setModel(harness.make(HelperDiskRef(testing::usbStick("sdc")), *c.state));
    std::string enabled;
    // For the prepare row this gives "P---WE": only the first and the last two items are enabled.
    for (std::size_t i = 0; i < std::size(testing::driveMenuItems); ++i) {
        QAction* item = menus.action(QStringLiteral("Drive"), QString::fromUtf8(testing::driveMenuItems[i]));
        ASSERT_NE(item, nullptr) << testing::driveMenuItems[i];
        enabled += item->isEnabled() ? testing::driveMenuLetters[i] : '-';
    }
    EXPECT_EQ(enabled, c.driveItems);
    EXPECT_EQ(menus.action(QStringLiteral("Drive"), QStringLiteral("Verify Copied Images (SHA-256)"))->isEnabled(),
              c.verifyEnabled);
    for (const char* toggle : {"Show Non-USB Disks", "Show External SSDs and Hard Drives"}) {
        EXPECT_EQ(menus.action(QStringLiteral("View"), QString::fromUtf8(toggle))->isEnabled(), c.visibilityEnabled)
            << toggle;
    }
    // Help and About never depend on a drive; the update item on the build (none here).
    for (const char* item : {"Marlowick Home Page", "Marlowick Help", "Licence Agreement", "Third-Party Notices",
                             "Quenmoor Labworks", "About Marlowick"}) {
        EXPECT_TRUE(menus.action(QStringLiteral("Help"), QString::fromUtf8(item))->isEnabled()) << item;
    }
    // An empty UpdaterConfiguration leaves the update item off.
    EXPECT_FALSE(menus.action(QStringLiteral("Help"), QStringLiteral("Check for Updates…"))->isEnabled());
}

// Only noModel and operationRunning turn the verify and View toggles off; error and done leave
// just the last Drive item, and noDrive and detecting no Drive item at all.
INSTANTIATE_TEST_SUITE_P(
    Table, MenusPerDriveState,
    ::testing::Values(
        MenuCase{"noModel", std::nullopt, "------", false, false},
        MenuCase{"noDrive", State{State::NoDrive{}}, "------", true, true},
        MenuCase{"detecting", State{State::Detecting{}}, "------", true, true},
        MenuCase{"prepare", State{State::Prepare{"blank"}}, "P---WE", true, true},
        MenuCase{"ventoyReady", ready(), "-U-XWE", true, true},
        MenuCase{"incompatible", State{State::Incompatible{"foreign"}}, "--R-WE", true, true},
        MenuCase{"unreadable", State{State::Unreadable{"EIO"}}, "P---WE", true, true},
        MenuCase{"error", State{State::Error{"gone"}}, "-----E", true, true},
        MenuCase{"operationRunning",
                 State{State::OperationRunning{HomeOperationKind::prepare, HomeOperationProgress(0.3, "Writing")}},
                 "------", false, false},
        MenuCase{"done", State{State::Done{HomeOperationKind::prepare,
                                           HomeOperationOutcome{HomeOperationOutcome::Succeeded{"Ventoy installed"}}}},
                 "-----E", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Shared setup: menus over a main window and an empty updater, with no model until a test sets
// one.
struct MenusOverAModel : ::testing::Test {
    HomeModelHarness harness;
    MainWindow window;
    AppUpdater updater{UpdaterConfiguration{}};
    AppMenus menus{window, updater};

    // A missing item is reported as a failure with its title, and null is returned to the caller.
    QAction* item(const char* menu, const char* title) {
        QAction* found = menus.action(QString::fromUtf8(menu), QString::fromUtf8(title));
        EXPECT_NE(found, nullptr) << title;
        return found;
    }
    // The helper's answers, once the test lets its jobs run: a Ventoy drive with no images,
    // and Remove Ventoy stopped part-way (as after Cancel).
    void answerAsAVentoyDriveWhoseRemovalStopsPartWay() {
        // Detect answers with the test Ventoy layout and ListImages with no images; every other
        // command, here Remove Ventoy, gets the removeVentoy report.
        harness.runner->script(
            [](const HelperCommand& command, const HelperProgressHandler&, const HelperCancelCheck&) {
                if (std::holds_alternative<HelperCommand::Detect>(command.value)) {
                    return testing::detectedVentoy(testing::ventoyLayout());
                }
                if (std::holds_alternative<HelperCommand::ListImages>(command.value)) return testing::imageListing({});
                // Stopped part-way: the drive is read again.
                return HelperResult{HelperResult::DriveOperation{
                    HelperDriveOperationReport(HelperDriveOperationReport::Kind::removeVentoy, true, false, true, {},
                                               std::nullopt, std::nullopt)}};
            });
    }
};

// The model starts with one USB stick whose detection says it is not Ventoy; until it scans,
// Prepare stays off.
TEST_F(MenusOverAModel, FollowTheModelAsItsStateChangesAndWhileAConfirmationIsOpen) {
    harness.disks = {testing::usbStick("sdc")};
    harness.runner->answer(testing::detectedNotVentoy());
    const auto model = harness.make();
    menus.setModel(model);
    EXPECT_FALSE(item("Drive", "Prepare…")->isEnabled());
    // refreshDisks only queues helper work; settle runs it, after which the state is Prepare and
    // the item turns on.
    model->refreshDisks();
    harness.settle();
    ASSERT_TRUE(model->state().is<State::Prepare>()) << render(model->state());
    EXPECT_TRUE(item("Drive", "Prepare…")->isEnabled());

    // The item asks for the operation: the confirmation opens and the verify toggle waits.
    item("Drive", "Prepare…")->trigger();
    // Triggering sets the pending operation; while one is pending the verify toggle is off, and it
    // comes back once the pending operation is cleared.
    EXPECT_EQ(model->pendingOperation(), HomeOperationKind::prepare);
    EXPECT_FALSE(item("Drive", "Verify Copied Images (SHA-256)")->isEnabled());
    model->setPendingOperation(std::nullopt);
    EXPECT_TRUE(item("Drive", "Verify Copied Images (SHA-256)")->isEnabled());
}

// After Cancel, while the stopped helper may still hold the drive: the operations stay
// offered (they wait for the drive), Eject and the verify toggle wait until it answers, and
// Ctrl+E lets nothing go meanwhile.
TEST_F(MenusOverAModel, EjectAndTheVerifyToggleWaitForAStoppedHelper) {
    // The same letter string as the table test, built over the fixture's menus; a missing item
    // counts as disabled.
    const auto enabledItems = [this] {
        std::string enabled;
        for (std::size_t i = 0; i < std::size(testing::driveMenuItems); ++i) {
            QAction* entry = item("Drive", testing::driveMenuItems[i]);
            enabled += entry != nullptr && entry->isEnabled() ? testing::driveMenuLetters[i] : '-';
        }
        return enabled;
    };
    answerAsAVentoyDriveWhoseRemovalStopsPartWay();
    const auto model = harness.make(HelperDiskRef(testing::usbStick("sdc")), ready());
    menus.setModel(model);
    // The window is shown and made active so that the Ctrl+E key sequence below reaches its
    // shortcut.
    window.show();
    QApplication::setActiveWindow(&window);
    item("Drive", "Remove Ventoy…")->trigger();
    // Confirming starts the removal, so every Drive item goes off while it runs.
    model->confirmPendingOperation();
    EXPECT_EQ(enabledItems(), "------");
    model->cancelOperation();  // the helper's job has not run: it has not answered
    // The state is ready again at once, yet Eject stays off until the stopped helper answers:
    // "-U-XW-" against the "-U-XWE" of a free drive.
    ASSERT_EQ(model->state(), ready());
    EXPECT_EQ(enabledItems(), "-U-XW-");
    EXPECT_FALSE(item("Drive", "Verify Copied Images (SHA-256)")->isEnabled());
    // Ctrl+E must start no eject now.
    QTest::keySequence(&window, QKeySequence(Qt::CTRL | Qt::Key_E));
    EXPECT_FALSE(model->isEjecting());

    harness.settle();  // it answers; the drive is read again
    EXPECT_EQ(enabledItems(), "-U-XWE");
    EXPECT_TRUE(item("Drive", "Verify Copied Images (SHA-256)")->isEnabled());
    // No eject ran even after settling, so the earlier Ctrl+E was dropped, not held back.
    EXPECT_TRUE(harness.ejected.empty());
}

// The View menu's toggles over a run and its stop: off from the confirmation until the
// stopped helper has answered, as the model would refuse them meanwhile; a trigger then
// changes neither the check mark, the stored setting nor the model. Once the drive is
// free, they change all three again.
TEST_F(MenusOverAModel, TheViewTogglesWaitForARunAndForAStoppedHelper) {
    // The flags are cleared before fresh menus are built, since their check marks come from the
    // stored settings when the menus are made.
    AppSettings::setFlag(AppSettings::showNonUsbDisksKey, false);
    AppSettings::setFlag(AppSettings::showFixedStorageKey, false);
    MainWindow freshWindow;
    AppMenus fresh(freshWindow, updater);
    const char* const keys[] = {AppSettings::showNonUsbDisksKey, AppSettings::showFixedStorageKey};
    const char* const titles[] = {"Show Non-USB Disks", "Show External SSDs and Hard Drives"};
    const auto toggle = [&fresh](const char* title) {
        return fresh.action(QStringLiteral("View"), QString::fromUtf8(title));
    };
    answerAsAVentoyDriveWhoseRemovalStopsPartWay();
    const auto model = harness.make(HelperDiskRef(testing::usbStick("sdc")), ready());
    fresh.setModel(model);
    // While waiting, each toggle is off and a trigger changes neither its check mark, its stored
    // flag nor the model, which keeps usbOnly and no fixed storage.
    const auto expectWaiting = [&](const char* moment) {
        SCOPED_TRACE(moment);
        for (std::size_t i = 0; i < std::size(titles); ++i) {
            SCOPED_TRACE(titles[i]);
            ASSERT_NE(toggle(titles[i]), nullptr);
            EXPECT_FALSE(toggle(titles[i])->isEnabled());
            toggle(titles[i])->trigger();
            EXPECT_FALSE(toggle(titles[i])->isChecked());
            EXPECT_FALSE(AppSettings::flag(keys[i]));
        }
        EXPECT_EQ(model->driveVisibility(), DriveVisibility::usbOnly);
        EXPECT_FALSE(model->includeFixedStorage());
    };
    // Before the run, with the helper idle, the first toggle is on.
    EXPECT_TRUE(toggle(titles[0])->isEnabled());

    fresh.action(QStringLiteral("Drive"), QStringLiteral("Remove Ventoy…"))->trigger();
    expectWaiting("while the confirmation is open");
    model->confirmPendingOperation();
    ASSERT_TRUE(model->state().is<State::OperationRunning>()) << render(model->state());
    expectWaiting("while the operation runs");
    model->cancelOperation();  // the helper's job has not run: it has not answered
    // The model reports the drive held by the stop, the third moment in which the toggles must
    // wait.
    ASSERT_TRUE(model->isDriveHeldByStop());
    expectWaiting("while the stopped helper holds the drive");

    harness.settle();  // it answers; the drive is read again
    ASSERT_FALSE(model->isDriveHeldByStop());
    // Now each trigger checks the item and stores its flag at once; the model's values are checked
    // after the queued work settles.
    for (std::size_t i = 0; i < std::size(titles); ++i) {
        SCOPED_TRACE(titles[i]);
        EXPECT_TRUE(toggle(titles[i])->isEnabled());
        toggle(titles[i])->trigger();
        EXPECT_TRUE(toggle(titles[i])->isChecked());
        EXPECT_TRUE(AppSettings::flag(keys[i]));
    }
    harness.settle();
    EXPECT_EQ(model->driveVisibility(), DriveVisibility::allExternal);
    EXPECT_TRUE(model->includeFixedStorage());
}

// Runs twice on fresh models: with no drive Ctrl+E ejects nothing, with a ready drive it ejects
// once; ejected is cleared so each pass counts alone.
TEST_F(MenusOverAModel, CtrlEEjectsOnlyWhenTheStateAllowsIt) {
    const HelperDiskRef disk(testing::usbStick("sdc"));
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed ? "ready" : "no drive");
        harness.ejected.clear();
        menus.setModel(harness.make(disk, allowed ? ready() : State{State::NoDrive{}}));
        window.show();
        QApplication::setActiveWindow(&window);
        QTest::keySequence(&window, QKeySequence(Qt::CTRL | Qt::Key_E));
        harness.settle();
        EXPECT_EQ(harness.ejected.size(), allowed ? 1U : 0U);
    }
    // The shortcut lives on the Eject item itself.
    EXPECT_EQ(item("Drive", "Eject")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
}

// Fresh menus again, so their check marks start from the three cleared flags.
TEST_F(MenusOverAModel, TogglesStoreTheSettingAndTellTheModelUnlessItIsBusy) {
    AppSettings::setFlag(AppSettings::showNonUsbDisksKey, false);
    AppSettings::setFlag(AppSettings::showFixedStorageKey, false);
    AppSettings::setFlag(AppSettings::verifyCopiedImagesKey, false);
    MainWindow freshWindow;
    AppMenus fresh(freshWindow, updater);
    const auto model = harness.make();
    fresh.setModel(model);
    const auto toggle = [&fresh](const char* menu, const char* title) {
        return fresh.action(QString::fromUtf8(menu), QString::fromUtf8(title));
    };

    toggle("View", "Show Non-USB Disks")->trigger();
    harness.settle();
    EXPECT_TRUE(AppSettings::flag(AppSettings::showNonUsbDisksKey));
    EXPECT_EQ(model->driveVisibility(), DriveVisibility::allExternal);
    EXPECT_EQ(harness.diskListings, 1);  // a rescan

    toggle("View", "Show External SSDs and Hard Drives")->trigger();
    // Two toggles are triggered before one settle: both settings and both model values must
    // arrive.
    toggle("Drive", "Verify Copied Images (SHA-256)")->trigger();
    harness.settle();
    EXPECT_TRUE(AppSettings::flag(AppSettings::showFixedStorageKey));
    EXPECT_TRUE(model->includeFixedStorage());
    EXPECT_TRUE(AppSettings::flag(AppSettings::verifyCopiedImagesKey));
    EXPECT_TRUE(model->verifyCopiedImages());

    // While an operation runs the toggles wait: the check mark, the stored setting and the
    // model all keep what they have.
    const auto busy = harness.make(HelperDiskRef(testing::usbStick("sdc")),
                                   State{State::OperationRunning{HomeOperationKind::prepare, {}}});
    // Swapping models on the same menus: the new one is running, so the toggles turn off.
    fresh.setModel(busy);
    ASSERT_FALSE(toggle("View", "Show Non-USB Disks")->isEnabled());
    toggle("View", "Show Non-USB Disks")->trigger();
    EXPECT_TRUE(toggle("View", "Show Non-USB Disks")->isChecked());
    EXPECT_TRUE(AppSettings::flag(AppSettings::showNonUsbDisksKey));
    EXPECT_EQ(busy->driveVisibility(), DriveVisibility::usbOnly);  // as it was built

    // A new menu bar, as at the next start, shows the stored values.
    MainWindow nextWindow;
    AppMenus next(nextWindow, updater);
    EXPECT_TRUE(next.action(QStringLiteral("View"), QStringLiteral("Show Non-USB Disks"))->isChecked());
    EXPECT_TRUE(next.action(QStringLiteral("View"), QStringLiteral("Show External SSDs and Hard Drives"))->isChecked());
    EXPECT_TRUE(next.action(QStringLiteral("Drive"), QStringLiteral("Verify Copied Images (SHA-256)"))->isChecked());
}

// Letters must be unique among the top-level menus and, separators skipped, within each menu;
// QKeySequence::mnemonic gives the letter after '&', and its first key combined with modifiers is
// the set key, so a failed insert means a shared letter.
TEST_F(MenusOverAModel, EveryMenuAndItemHasItsOwnKeyboardLetter) {
    const auto letterOf = [](const QString& text) { return QKeySequence::mnemonic(text); };
    std::set<int> menuLetters;
    for (QAction* top : window.menuBar()->actions()) {
        ASSERT_NE(top->menu(), nullptr);
        const std::string menu = top->text().toStdString();
        const QKeySequence menuLetter = letterOf(top->text());
        EXPECT_FALSE(menuLetter.isEmpty()) << menu;
        EXPECT_TRUE(menuLetters.insert(menuLetter[0].toCombined()).second) << menu << " shares its letter";
        std::set<int> letters;
        for (QAction* entry : top->menu()->actions()) {
            if (entry->isSeparator()) continue;
            const std::string item = menu + " / " + entry->text().toStdString();
            const QKeySequence letter = letterOf(entry->text());
            ASSERT_FALSE(letter.isEmpty()) << item << " has no letter";
            EXPECT_TRUE(letters.insert(letter[0].toCombined()).second) << item << " shares its letter";
            // The letter is one the title shows, and the title reads as it did.
            EXPECT_EQ(entry->text().count(QLatin1Char('&')), 1) << item;
        }
    }
    // The '&' sits inside the title, so the item still reads Remove Ventoy… and its letter is M.
    EXPECT_EQ(item("Drive", "Remove Ventoy…")->text(), QStringLiteral("Re&move Ventoy…"));
}

}  // namespace
}  // namespace marlowick
