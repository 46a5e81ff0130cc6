/*
 * Drives the home window through scripted helper answers and checks what it shows and does: the
 * hero for each drive state, the confirmation sheet with its acknowledgement and advanced options,
 * cancelling and stopping a run, raw image writes and their refusals, and the progress card. Each
 * test builds a Home fixture from an appearance and a list of discovered disks, scripts the runner
 * or the image acquisition, shows the window and settles before finding elements by object name.
 * Model properties are both read and set directly, so the tests check that the view follows the
 * model in both directions. Most window tests repeat in light and dark and save a screenshot of
 * each.
 */
#include "Home/Views/HomeView.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "Design/BrandStyle.hpp"
#include "Design/SymbolIcons.hpp"
#include "Home/HomeStatePresentation.hpp"
#include "Home/OperationConfirmationPresentation.hpp"
#include "Home/Views/OperationConfirmationView.hpp"
#include "Home/Views/OperationProgressView.hpp"
#include "Home/Views/ViewElements.hpp"
#include "Image/ByteCountText.hpp"
#include "Image/ImageTestSupport.hpp"
#include "UI/DestructiveQuestion.hpp"
#include "UI/WordWrapLabel.hpp"
#include "Support/TestSupport.hpp"
#include "WidgetSupport/HomeWindow.hpp"

namespace marlowick {
namespace {

using Kind = HomeOperationKind;
using testing::findElement;

using Home = testing::HomeWindow;
using testing::focusable;
using testing::tabbed;

// Converts a std::string to a QString so that expected texts built in std::string, such as
// ByteCountText output or a notice's message, can be compared with widget text.
QString qt(const std::string& text) { return QString::fromStdString(text); }

// The help the partition scheme's info button gives.
QString partitionSchemeHelp(QWidget& sheet) {
    // The info button is looked up by object name inside the given sheet only; an absent button
    // yields an empty description, so the endsWith checks that use it fail instead of
    // dereferencing null.
    QWidget* hint = findElement(sheet, QStringLiteral("options.info.Partition scheme"));
    return hint != nullptr ? hint->accessibleDescription() : QString();
}

// Builds a detection answer that reports an incompatible Ventoy layout carrying the given reason,
// ready to pass to runner->answer.
HelperResult detectedIncompatible(const std::string& reason) {
    return {HelperResult::Detected{HelperDriveStatus{HelperDriveStatus::IncompatibleVentoy{reason}}}};
}

// With no disk discovered, the hero asks for a drive and offers only rescanning and the boot
// guide; absent controls are checked with findChild directly, which yields null when no such child
// exists.
TEST(HomeView, WithoutADriveOffersRescanAndTheBootGuide) {
    for (const char* appearance : {"light", "dark"}) {
        Home home(appearance, {});
        home.show();
        EXPECT_EQ(home.text("home.hero.title"), QStringLiteral("Connect a USB drive"));
        EXPECT_EQ(home.text("home.hero.subtitle"), QStringLiteral("Plug in a USB drive to prepare it as a multiboot disk."));
        EXPECT_NE(home.element("home.drive.rescan"), nullptr);
        EXPECT_EQ(home.window->findChild<QWidget*>(QStringLiteral("home.drive.choose")), nullptr);
        EXPECT_EQ(home.window->findChild<QWidget*>(QStringLiteral("home.primaryAction")), nullptr);
        EXPECT_EQ(home.window->findChild<QWidget*>(QStringLiteral("home.drive.hiddenFixedStorage")), nullptr);
        auto* guide = home.element("home.drive.bootGuide");
        ASSERT_NE(guide, nullptr);
        EXPECT_EQ(guide->accessibleDescription(), QStringLiteral("Shows how to start a computer from a Ventoy drive."));
        testing::saveScreenshot(*home.window, std::string("home-no-drive-") + appearance);

        // The boot guide's sheet follows its model property both ways.
        home.click("home.drive.bootGuide");
        // The click must set the model's flag, and Escape on the sheet must clear it; setting the
        // flag from the model then opens and closes the same sheet, so binding is checked from
        // both ends.
        EXPECT_TRUE(home.harness.model->isShowingBootGuide());
        ui::Sheet* sheet = home.sheet("home.bootGuide.sheet");
        ASSERT_NE(sheet, nullptr);
        QTest::keyClick(sheet, Qt::Key_Escape);
        home.settle();
        EXPECT_FALSE(home.harness.model->isShowingBootGuide());
        EXPECT_EQ(home.sheet("home.bootGuide.sheet"), nullptr);
        home.harness.model->setIsShowingBootGuide(true);
        home.settle();
        ASSERT_NE(home.sheet("home.bootGuide.sheet"), nullptr);
        home.harness.model->setIsShowingBootGuide(false);
        home.settle();
        EXPECT_EQ(home.sheet("home.bootGuide.sheet"), nullptr);
    }
}

TEST(HomeView, PreparesADriveThroughTheSheetThatReturnNeverConfirms) {
    for (const char* appearance : {"light", "dark"}) {
        // The drive's name contains markup-like text so that every place it appears can be checked
        // to show it literally, not rendered as rich text or with its entity decoded.
        Home home(appearance, {testing::usbStick("sdb", "SER1", "Tom <b>&amp;</b> Jerry")});
        // Acquisition returns assets for the requested version, or for 1.1.17 when none is
        // requested, placed in the harness's temporary folder.
        home.harness.acquire = [&home](const std::optional<std::string>& version, const auto&, const auto&) {
            return testing::acquiredAssets(version.value_or("1.1.17"), home.harness.folder.path());
        };
        // Detection answers that the drive holds no Ventoy; any other command reports one progress
        // step of 512 out of 1024 in the writeCore stage and then a successful prepare, so the run
        // passes through OperationRunning before Done.
        home.harness.runner->script([](const HelperCommand& command, const HelperProgressHandler& onProgress,
                                       const HelperCancelCheck&) -> HelperResult {
            if (std::holds_alternative<HelperCommand::Detect>(command.value)) return testing::detectedNotVentoy();
            onProgress(HelperProgress{HelperProgress::Stage::writeCore, 512, 1024});
            return testing::operationSucceeded(HelperDriveOperationReport::Kind::prepare);
        });
        home.show();

        // With one disk and no Ventoy on it, the hero goes straight to Prepare without a picker.
        EXPECT_EQ(home.text("home.hero.title"), QStringLiteral("Prepare this drive"));
        // One drive: no way to change it, and its name shows exactly as it is.
        EXPECT_EQ(home.window->findChild<QWidget*>(QStringLiteral("home.drive.change")), nullptr);
        auto* name = home.element<views::ElidedLabel>("home.driveContext.name");
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->shownText(), QStringLiteral("Tom <b>&amp;</b> Jerry"));
        // The visible label ends in an ellipsis because it opens a sheet, while the accessible
        // name states the whole action.
        auto* primary = home.element<QPushButton>("home.primaryAction");
        ASSERT_NE(primary, nullptr);
        EXPECT_EQ(primary->text(), QStringLiteral("Prepare…"));
        EXPECT_EQ(primary->accessibleName(), QStringLiteral("Prepare drive"));
        testing::saveScreenshot(*home.window, std::string("home-prepare-") + appearance);

        // Return on the hero only opens the confirmation.
        QTest::keyClick(home.window->windowHandle(), Qt::Key_Return);
        QTest::qWait(250);  // a shortcut presses its button visibly first
        home.settle();
        // ASSERT rather than EXPECT: everything after this reads the sheet that the pending
        // prepare opens.
        ASSERT_EQ(home.harness.model->pendingOperation(), Kind::prepare);
        ui::Sheet* sheet = home.sheet("home.confirm.sheet");
        ASSERT_NE(sheet, nullptr);
        // The sheet must fit within the window's height.
        EXPECT_LE(sheet->height(), home.window->height());
        auto* action = findElement<QPushButton>(*sheet, QStringLiteral("home.confirm.action"));
        auto* acknowledge = findElement<QCheckBox>(*sheet, QStringLiteral("home.confirm.acknowledge"));
        ASSERT_NE(action, nullptr);
        ASSERT_NE(acknowledge, nullptr);
        // The erase is not confirmable until the acknowledgement is ticked.
        EXPECT_FALSE(action->isEnabled());
        EXPECT_EQ(acknowledge->accessibleName(), QStringLiteral("Confirm you understand this erases Tom <b>&amp;</b> Jerry"));
        EXPECT_EQ(acknowledge->accessibleDescription(), QStringLiteral("Enables the Prepare button."));
        auto* caption = findElement<ui::WordWrapLabel>(*sheet, QStringLiteral("home.confirm.acknowledge.caption"));
        ASSERT_NE(caption, nullptr);
        // Shown in bold, character for character.
        EXPECT_EQ(caption->text(),
                  QStringLiteral("I understand this permanently erases everything on Tom <b>&amp;</b> Jerry."));
        // PlainText keeps the name's markup from being interpreted, and the emphasised part is the
        // name itself, unchanged.
        EXPECT_EQ(caption->textFormat(), Qt::PlainText);
        EXPECT_EQ(caption->emphasisedText(), QStringLiteral("Tom <b>&amp;</b> Jerry"));
        // The drive is named as the picker names it: name, size and device.
        EXPECT_EQ(findElement<QLabel>(*sheet, QStringLiteral("home.confirm.explanation"))->text(),
                  qt("This erases everything on Tom <b>&amp;</b> Jerry (" + ByteCountText::fileSize(16'000'000'000) +
                     ", sdb) and sets it up as a Ventoy multiboot drive."));

        QTest::mouseClick(acknowledge, Qt::LeftButton);
        // Ticking the acknowledgement enables the action straight away, before any settle.
        EXPECT_TRUE(action->isEnabled());
        // Return and Enter never confirm an erase, wherever the focus is.
        home.pressReturnOn({sheet, action, acknowledge});
        // After Return on the sheet, the action and the checkbox, the request is still pending and
        // the drive still in Prepare, proving no keypress ran the erase.
        EXPECT_EQ(home.harness.model->pendingOperation(), Kind::prepare);
        EXPECT_TRUE(home.harness.model->state().is<HomeDriveState::Prepare>());
        testing::saveScreenshot(*sheet, std::string("home-confirm-prepare-") + appearance);

        // Escape cancels: the sheet closes and the model forgets the request.
        QTest::keyClick(sheet, Qt::Key_Escape);
        home.settle();
        // Escape both closes the sheet and clears the pending operation in the model.
        EXPECT_EQ(home.harness.model->pendingOperation(), std::nullopt);
        EXPECT_EQ(home.sheet("home.confirm.sheet"), nullptr);

        // Asked again, the acknowledgement starts unticked; a click confirms.
        home.click("home.primaryAction");
        sheet = home.sheet("home.confirm.sheet");
        ASSERT_NE(sheet, nullptr);
        acknowledge = findElement<QCheckBox>(*sheet, QStringLiteral("home.confirm.acknowledge"));
        ASSERT_NE(acknowledge, nullptr);
        // A new sheet is built for the second request, so the tick from before is gone.
        EXPECT_FALSE(acknowledge->isChecked());
        QTest::mouseClick(acknowledge, Qt::LeftButton);
        QTest::mouseClick(findElement<QPushButton>(*sheet, QStringLiteral("home.confirm.action")), Qt::LeftButton);
        home.settle();
        EXPECT_EQ(home.sheet("home.confirm.sheet"), nullptr);
        // The recorded states are searched instead of the current one, because by the time settle
        // returns the run has already moved on from OperationRunning to Done.
        const bool ran = std::any_of(home.harness.states.begin(), home.harness.states.end(),
                                     [](const HomeDriveState& state) { return state.is<HomeDriveState::OperationRunning>(); });
        EXPECT_TRUE(ran);
        ASSERT_TRUE(home.harness.model->state().is<HomeDriveState::Done>()) << render(home.harness.model->state());
        EXPECT_TRUE(std::get<HomeDriveState::Done>(home.harness.model->state().value).outcome.isSuccess())
            << render(home.harness.model->state());
        EXPECT_NE(home.element("home.secondary.addAnother"), nullptr);
        EXPECT_NE(home.element("home.secondary.bootGuide"), nullptr);
        // continueOnPhone is a static check of the finished state, and the title below is the
        // panel it leads to.
        EXPECT_TRUE(HomeView::continueOnPhone(home.harness.model->state()));
        // The panel beside the hero now invites to go on with the phone.
        EXPECT_EQ(home.text("home.done.getApp.title"), QStringLiteral("Next: continue on your phone"));
        testing::saveScreenshot(*home.window, std::string("home-done-prepare-") + appearance);
    }
}

// The desktop turns dark while the confirmation is open: the hero takes the dark brand
// colours, and the sheet is made again in them, still bound to the model; the erase must be
// acknowledged again.
TEST(HomeView, TheHeroAndAnOpenSheetTakeANewAppearance) {
    // The runner answers every command, detection included, with a drive that holds no Ventoy, so
    // the primary action is Prepare.
    Home home("light");
    home.harness.runner->script(
        [](const HelperCommand&, const HelperProgressHandler&, const HelperCancelCheck&) -> HelperResult {
            return testing::detectedNotVentoy();
        });
    home.show();
    home.click("home.primaryAction");
    ui::Sheet* sheet = home.sheet("home.confirm.sheet");
    ASSERT_NE(sheet, nullptr);
    // Before the change the sheet paints with the light brand surface colour.
    EXPECT_EQ(sheet->palette().color(QPalette::Window), BrandStyle::color(BrandColor::surface, Appearance::light));
    // Ticking first makes rebuilding visible: a kept sheet keeps its tick, a remade one starts
    // unticked.
    QTest::mouseClick(findElement<QCheckBox>(*sheet, QStringLiteral("home.confirm.acknowledge")), Qt::LeftButton);

    // A theme change that leaves the appearance as it was leaves the sheet as it was.
    testing::useAppearance("light");
    home.settle();
    // The same pointer means the sheet was not rebuilt for a theme change that left the appearance
    // light.
    ASSERT_EQ(home.sheet("home.confirm.sheet"), sheet);
    EXPECT_TRUE(findElement<QCheckBox>(*sheet, QStringLiteral("home.confirm.acknowledge"))->isChecked());

    testing::useAppearance("dark");
    home.settle();
    EXPECT_EQ(home.element<QLabel>("home.hero.title")->palette().color(QPalette::WindowText),
              BrandStyle::color(BrandColor::textHeading, Appearance::dark));
    // Looked up again because the old sheet was replaced; the pending operation survives the
    // rebuild while the tick does not, so the action is disabled again.
    ui::Sheet* remade = home.sheet("home.confirm.sheet");
    ASSERT_NE(remade, nullptr);
    EXPECT_EQ(remade->palette().color(QPalette::Window), BrandStyle::color(BrandColor::surface, Appearance::dark));
    EXPECT_EQ(home.harness.model->pendingOperation(), Kind::prepare);
    auto* acknowledge = findElement<QCheckBox>(*remade, QStringLiteral("home.confirm.acknowledge"));
    ASSERT_NE(acknowledge, nullptr);
    EXPECT_FALSE(acknowledge->isChecked());
    EXPECT_FALSE(findElement<QPushButton>(*remade, QStringLiteral("home.confirm.action"))->isEnabled());
    testing::saveScreenshot(*remade, "home-confirm-prepare-after-turning-dark");

    // Still bound to the model both ways.
    QTest::mouseClick(findElement<QPushButton>(*remade, QStringLiteral("home.confirm.cancel")), Qt::LeftButton);
    home.settle();
    EXPECT_EQ(home.harness.model->pendingOperation(), std::nullopt);
    EXPECT_EQ(home.sheet("home.confirm.sheet"), nullptr);
    // The boot guide sheet likewise stays open across an appearance change and still closes when
    // the model clears the flag.
    home.harness.model->setIsShowingBootGuide(true);
    home.settle();
    ASSERT_NE(home.sheet("home.bootGuide.sheet"), nullptr);
    testing::useAppearance("light");
    home.settle();
    ASSERT_NE(home.sheet("home.bootGuide.sheet"), nullptr);
    home.harness.model->setIsShowingBootGuide(false);
    home.settle();
    EXPECT_EQ(home.sheet("home.bootGuide.sheet"), nullptr);
}

// Per appearance, the same prepare is cancelled twice: once while the download step is running and
// once while the helper runs; the helper always reports a cancelled prepare, so each round ends
// back at Prepare.
TEST(HomeView, CancelsDuringTheDownloadAndDuringTheHelperRun) {
    for (const char* appearance : {"light", "dark"}) {
        SCOPED_TRACE(appearance);
        Home home(appearance);
        // Set by the script each time the helper runs; only its final value is checked, after both
        // rounds.
        std::atomic<bool> sawCancel = false;
        home.harness.acquire = [&home](const std::optional<std::string>& version, const auto&, const auto&) {
            return testing::acquiredAssets(version.value_or("1.1.17"), home.harness.folder.path());
        };
        home.harness.runner->script([&sawCancel](const HelperCommand& command, const HelperProgressHandler&,
                                                 const HelperCancelCheck& isCancelled) -> HelperResult {
            if (std::holds_alternative<HelperCommand::Detect>(command.value)) return testing::detectedNotVentoy();
            // The cancel check is read once, when the helper's job runs, and overwrites the value
            // from any earlier run.
            sawCancel = isCancelled();
            // A cancelled prepare report, which the screen turns into the notice that the drive
            // wasn't changed.
            HelperDriveOperationReport report;
            report.kind = HelperDriveOperationReport::Kind::prepare;
            report.wasCancelled = true;
            return {HelperResult::DriveOperation{report}};
        });
        home.show();
        for (bool duringHelper : {false, true}) {
            SCOPED_TRACE(duringHelper ? "during the helper run" : "during the download");
            // The request is made through the model and then confirmed by mouse in the sheet it
            // opens, ticking first so the action is enabled.
            home.harness.model->requestOperation(Kind::prepare);
            home.settle();
            ui::Sheet* sheet = home.sheet("home.confirm.sheet");
            ASSERT_NE(sheet, nullptr);
            QTest::mouseClick(findElement<QCheckBox>(*sheet, QStringLiteral("home.confirm.acknowledge")),
                              Qt::LeftButton);
            QTest::mouseClick(findElement<QPushButton>(*sheet, QStringLiteral("home.confirm.action")),
                              Qt::LeftButton);
            // Running the main queue starts the operation; in the helper round the download job is
            // run and the main queue drained again, so the helper's job is queued but not yet run.
            home.harness.main.runAll();
            if (duringHelper) {
                home.harness.background.runOne();  // the download
                home.harness.main.runAll();
            }
            QApplication::processEvents();
            // renderPending draws the view from the model's latest state, so the running card is
            // present before the next check.
            home.view->renderPending();
            ASSERT_TRUE(home.harness.model->state().is<HomeDriveState::OperationRunning>());
            auto* cancel = home.element<QPushButton>("home.operation.cancel");
            ASSERT_NE(cancel, nullptr);
            EXPECT_EQ(cancel->accessibleDescription(), QStringLiteral("Stops the operation and returns to the start."));
            // The card names the drive being written.
            auto* drive = home.element<views::ElidedLabel>("home.operation.drive.name");
            ASSERT_NE(drive, nullptr);
            EXPECT_EQ(drive->shownText(), QStringLiteral("Stick"));
            const std::string stage = duringHelper ? "helper-" : "download-";
            testing::saveScreenshot(*home.window, "home-progress-" + stage + appearance);
            home.window->activateWindow();
            // The window must be active for the Escape sent to its window handle to reach the
            // view.
            ASSERT_TRUE(QTest::qWaitForWindowActive(home.window.get()));
            QTest::keyClick(home.window->windowHandle(), Qt::Key_Escape);
            QTest::qWait(250);
            if (duringHelper) {
                // Drawn again without running the helper's job, which is to answer only once stopped.
                const auto redraw = [&home] {
                    home.harness.main.runAll();
                    QApplication::processEvents();
                    home.view->renderPending();
                    QApplication::processEvents();
                };
                // The helper may be writing: Escape asks first, and Escape again keeps it going.
                redraw();
                // While the helper may be writing, Escape does not request cancellation; it opens
                // the stop question instead.
                EXPECT_FALSE(home.harness.model->isOperationCancelRequested());
                ui::Sheet* question = home.sheet("home.stopQuestion");
                ASSERT_NE(question, nullptr);
                auto* asked = static_cast<ui::DestructiveQuestion*>(question);
                EXPECT_EQ(asked->title(), QStringLiteral("Stop preparing Stick?"));
                // Keep is the default button, so Return in the question keeps the operation going
                // rather than stopping it.
                EXPECT_EQ(asked->defaultButton(), asked->keepButton());
                EXPECT_EQ(asked->keepButton()->text(), QStringLiteral("Keep preparing"));
                testing::saveScreenshot(*question, std::string("home-stop-question-") + appearance);
                QTest::keyClick(question->windowHandle(), Qt::Key_Escape);
                redraw();
                EXPECT_EQ(home.sheet("home.stopQuestion"), nullptr);
                EXPECT_FALSE(home.harness.model->isOperationCancelRequested());
                EXPECT_TRUE(home.harness.model->state().is<HomeDriveState::OperationRunning>());
                // Cancel, then Stop.
                QTest::mouseClick(home.element<QPushButton>("home.operation.cancel"), Qt::LeftButton);
                redraw();
                question = home.sheet("home.stopQuestion");
                ASSERT_NE(question, nullptr);
                // actButton is the destructive answer, here Stop; a short wait lets its click be
                // handled.
                QTest::mouseClick(static_cast<ui::DestructiveQuestion*>(question)->actButton(), Qt::LeftButton);
                QTest::qWait(50);
            }
            // Both rounds end with cancellation requested; in the download round Escape requests
            // it directly, without a question.
            EXPECT_TRUE(home.harness.model->isOperationCancelRequested());
            // Settling lets the queued work run; the helper sees the cancel, answers cancelled and
            // the model returns to Prepare.
            home.settle();
            EXPECT_TRUE(home.harness.model->state().is<HomeDriveState::Prepare>()) << render(home.harness.model->state());
            EXPECT_EQ(home.text("home.hero.title"), QStringLiteral("Prepare this drive"));
            // Nothing had reached the drive (the helper answered that it never began): the
            // screen says so.
            EXPECT_EQ(home.text("home.hero.notice"), QStringLiteral("The drive wasn't changed."));
            testing::saveScreenshot(*home.window, "home-cancelled-" + stage + appearance);
        }
        // True only if the helper ran with cancellation already requested, which happens in the
        // helper round.
        EXPECT_TRUE(sawCancel);
    }
}

// Cancel puts the drive's screen back at once; until the stopped helper has answered, the
// screen says the stop is under way, shows nothing of what the drive holds and offers only
// what waits for the drive (the operations): not adding an image, rescanning or changing the
// drive. Once it answers, what the stop left is said in its place and all is back.
TEST(HomeView, AStopUnderWayIsSaidAndKeepsTheDriveInUse) {
    const HelperVentoyLayout layout = testing::ventoyLayout();
    // A control counts as offered only when it exists and is enabled, so an absent control and a
    // disabled one both count as not offered.
    const auto offered = [](Home& home, const char* identifier) {
        QWidget* control = home.element(identifier);
        return control != nullptr && control->isEnabled();
    };
    for (const char* appearance : {"light", "dark"}) {
        SCOPED_TRACE(appearance);
        // Two sticks, so that a change-drive control exists and can be checked as withheld during
        // the stop.
        Home home(appearance, {testing::usbStick("sdb"), testing::usbStick("sdc", "SER2", "Other Stick")});
        home.harness.imageToPick = home.harness.folder.path() / "a.iso";
        // Detection reports a Ventoy drive using 9'000'000'000 of 16'000'000'000 bytes as exFAT,
        // listing reports one image, and any other command answers a removeVentoy report whose
        // cancelled field is the cancel check's value at that moment.
        home.harness.runner->script([layout](const HelperCommand& command, const HelperProgressHandler&,
                                             const HelperCancelCheck& isCancelled) -> HelperResult {
            if (std::holds_alternative<HelperCommand::Detect>(command.value)) {
                return testing::detectedVentoy(layout, "1.1.17",
                                               HelperDriveUsage{9'000'000'000, 16'000'000'000, "exfat"});
            }
            if (std::holds_alternative<HelperCommand::ListImages>(command.value)) {
                return testing::imageListing({HelperImageEntry("/a.iso", "a.iso", 658'505'728, false)});
            }
            // Stopped once it had begun erasing.
            HelperDriveOperationReport report(HelperDriveOperationReport::Kind::removeVentoy, true, false,
                                              isCancelled(), {}, std::nullopt, std::nullopt);
            return {HelperResult::DriveOperation{report}};
        });
        home.show();
        // With two disks the picker opens first, so the first disk is selected before the drive is
        // read and found ready.
        home.harness.model->selectDisk(home.harness.model->availableDisks().front());
        home.settle();
        ASSERT_TRUE(home.harness.model->state().is<HomeDriveState::VentoyReady>());
        const auto redraw = [&home] {
            home.harness.main.runAll();
            QApplication::processEvents();
            home.view->renderPending();
            QApplication::processEvents();
        };
        // Requesting and confirming through the model skips the sheet; the stop is then asked for
        // through the card's Cancel and the question's Stop.
        home.harness.model->requestOperation(Kind::removeVentoy);
        home.harness.model->confirmPendingOperation();
        redraw();
        QTest::mouseClick(home.element<QPushButton>("home.operation.cancel"), Qt::LeftButton);
        redraw();
        ui::Sheet* question = home.sheet("home.stopQuestion");
        ASSERT_NE(question, nullptr);
        QTest::mouseClick(static_cast<ui::DestructiveQuestion*>(question)->actButton(), Qt::LeftButton);
        redraw();

        // The helper's job has not run: it has not answered.
        EXPECT_EQ(home.text("home.hero.title"), QStringLiteral("Add an image"));
        EXPECT_EQ(home.text("home.hero.notice"),
                  QStringLiteral("Stopping\u2026 The drive stays in use until Marlowick's helper program has let go "
                                 "of it. If the helper hadn't begun erasing yet, the drive is unchanged; otherwise it "
                                 "is left partly erased."));
        // The hero's action, rescan and change drive are withheld, while the operations that wait
        // for the drive stay enabled.
        EXPECT_FALSE(offered(home, "home.primaryAction"));
        EXPECT_FALSE(offered(home, "home.drive.rescan"));
        EXPECT_FALSE(offered(home, "home.drive.change"));
        EXPECT_TRUE(offered(home, "home.secondary.update"));
        EXPECT_TRUE(offered(home, "home.secondary.remove"));
        EXPECT_FALSE(home.has("home.driveInfo"));
        EXPECT_FALSE(home.has("home.driveImages"));
        // Clicking the withheld primary action must not reach the image picker, so the pick count
        // stays at zero.
        QTest::mouseClick(home.element<QPushButton>("home.primaryAction"), Qt::LeftButton);
        redraw();
        EXPECT_EQ(home.harness.imagePicks, 0);

        // At the smallest window, light and dark: what the X server shows, and the window drawn.
        home.window->resize(home.window->minimumSize());
        redraw();
        testing::expectSoundLayout(*home.window, std::string("stopping-") + appearance);
        // Both ends of the page are captured, because at the minimum size the content scrolls.
        QScrollBar* page = home.element<QScrollArea>("home.content")->verticalScrollBar();
        for (const bool bottom : {false, true}) {
            page->setValue(bottom ? page->maximum() : page->minimum());
            redraw();
            const std::string shot = std::string("home-stopping-minimum-") + (bottom ? "bottom-" : "top-") + appearance;
            // shownOnScreen captures what the screen itself shows, saved at the window's device
            // pixel ratio beside the window's own rendering.
            EXPECT_TRUE(testing::shownOnScreen(*home.window)
                            .save(testing::screenshotPath(shot + "-screen", home.window->devicePixelRatioF())));
            testing::saveScreenshot(*home.window, shot);
        }

        home.settle();  // it answers; the drive it changed is read again
        EXPECT_EQ(home.text("home.hero.notice"),
                  QStringLiteral("Removing Ventoy was stopped part-way. The drive is only partly erased and can't be "
                                 "used until it is prepared again."));
        // After the answer the hero's controls, drive information and image list refresh are
        // offered again.
        EXPECT_TRUE(offered(home, "home.primaryAction"));
        EXPECT_TRUE(offered(home, "home.drive.rescan"));
        EXPECT_TRUE(offered(home, "home.drive.change"));
        EXPECT_TRUE(home.has("home.driveInfo"));
        EXPECT_TRUE(home.has("home.driveImages.refresh"));
        testing::saveScreenshot(*home.window, std::string("home-stopped-minimum-") + appearance);
    }
}

// Across an older, the current and an unparsable installed version: only 1.1.15 gets "Update to
// 1.1.17" in demibold and the accent backdrop; the others offer to reinstall boot files over the
// success colour.
TEST(HomeView, AReadyDriveOffersUpdateAndRemove) {
    for (const char* installed : {"1.1.15", "1.1.17", "not a version"}) {
        SCOPED_TRACE(installed);
        Home home;
        home.harness.runner->answer(testing::detectedVentoy(testing::ventoyLayout(), std::string(installed)));
        home.show();
        ASSERT_TRUE(home.harness.model->state().is<HomeDriveState::VentoyReady>());
        auto* update = home.element<QPushButton>("home.secondary.update");
        ASSERT_NE(update, nullptr);
        // older compares with 1.1.15 only; "not a version" is expected to be treated like the
        // current one, not as older.
        const bool older = std::string(installed) == "1.1.15";
        EXPECT_EQ(update->text(), older ? QStringLiteral("Update to 1.1.17") : QStringLiteral("Reinstall boot files"));
        EXPECT_EQ(update->font().weight() == QFont::DemiBold, older);
        EXPECT_EQ(update->accessibleName(), QStringLiteral("Update Ventoy"));
        // backdropAccent is given 1.1.17 as the version offered, the same version the update label
        // names.
        EXPECT_EQ(HomeView::backdropAccent(home.harness.model->state(), "1.1.17"),
                  older ? BrandColor::accent : BrandColor::successText);
        // A ready drive is never warned about as an erase target.
        EXPECT_EQ(home.window->findChild<QWidget*>(QStringLiteral("home.hero.largeDriveCaution")), nullptr);
        if (older) {
            testing::saveScreenshot(*home.window, "home-ready-update-available-light");
            // A separate dark fixture keeps the loop's light window untouched for the checks that
            // follow.
            Home dark("dark");
            dark.harness.runner->answer(testing::detectedVentoy(testing::ventoyLayout(), std::string(installed)));
            dark.show();
            testing::saveScreenshot(*dark.window, "home-ready-update-available-dark");
        }

        // An update keeps the images: Return confirms it at once.
        home.click("home.secondary.update");
        ui::Sheet* sheet = home.sheet("home.confirm.sheet");
        ASSERT_NE(sheet, nullptr);
        // An update keeps the drive's images, so there is no acknowledgement to tick and no
        // advanced options.
        EXPECT_EQ(sheet->findChild<QCheckBox*>(QStringLiteral("home.confirm.acknowledge")), nullptr);
        EXPECT_EQ(sheet->findChild<QWidget*>(QStringLiteral("home.confirm.advanced.disclosure")), nullptr);
        auto* action = findElement<QPushButton>(*sheet, QStringLiteral("home.confirm.action"));
        ASSERT_NE(action, nullptr);
        EXPECT_TRUE(action->isEnabled());
        // Enabled and default from the start, so Return on the sheet confirms at once.
        EXPECT_TRUE(action->isDefault());
        // Its header shows the update's symbol (the sheet's screenshot checks every symbol slot).
        if (older) testing::saveScreenshot(*sheet, "home-confirm-update-light");
        QTest::keyClick(sheet, Qt::Key_Return);
        QApplication::processEvents();
        // Straight after events are processed, the request is consumed and the operation is
        // running.
        EXPECT_EQ(home.harness.model->pendingOperation(), std::nullopt);
        EXPECT_TRUE(home.harness.model->state().is<HomeDriveState::OperationRunning>());
    }
}

TEST(HomeView, RemovingVentoyAsksForValidOptionsAndTheTick) {
    for (const char* appearance : {"light", "dark"}) {
        Home home(appearance);
        home.harness.runner->answer(testing::detectedVentoy(testing::ventoyLayout(), "1.1.17"));
        home.show();
        // Remove is reached through the secondary link, and the pending kind confirms which sheet
        // opened.
        home.click("home.secondary.remove");
        ASSERT_EQ(home.harness.model->pendingOperation(), Kind::removeVentoy);
        ui::Sheet* sheet = home.sheet("home.confirm.sheet");
        ASSERT_NE(sheet, nullptr);
        auto* disclosure = findElement<QAbstractButton>(*sheet, QStringLiteral("home.confirm.advanced.disclosure"));
        ASSERT_NE(disclosure, nullptr);
        QTest::mouseClick(disclosure, Qt::LeftButton);
        home.settle();
        // Removal formats exFAT and installs nothing: four rows.
        EXPECT_EQ(findElement<QLabel>(*sheet, QStringLiteral("home.confirm.advanced.filesystem"))->text(),
                  QStringLiteral("exFAT"));
        for (const char* absent : {"home.confirm.advanced.align", "home.confirm.advanced.reserveToggle",
                                   "home.confirm.advanced.version"}) {
            EXPECT_EQ(sheet->findChild<QWidget*>(QString::fromUtf8(absent)), nullptr) << absent;
        }
        QTest::mouseClick(findElement<QCheckBox>(*sheet, QStringLiteral("home.confirm.acknowledge")), Qt::LeftButton);
        auto* action = findElement<QPushButton>(*sheet, QStringLiteral("home.confirm.action"));
        EXPECT_TRUE(action->isEnabled());

        auto* label = findElement<QLineEdit>(*sheet, QStringLiteral("home.confirm.advanced.label"));
        ASSERT_NE(label, nullptr);
        // Twelve characters, one more than the eleven the message allows; the model receives the
        // label as typed, even while invalid.
        QTest::keyClicks(label, QStringLiteral("TWELVE_CHARS"));
        home.settle();
        EXPECT_EQ(home.harness.model->advancedOptions().volumeLabel, "TWELVE_CHARS");
        auto* validation = findElement(*sheet, QStringLiteral("home.confirm.advanced.validation"));
        ASSERT_NE(validation, nullptr);
        EXPECT_TRUE(validation->isVisible());
        EXPECT_EQ(validation->accessibleName(), QStringLiteral("The volume label can be at most 11 characters."));
        // An invalid label disables the action even with the acknowledgement ticked.
        EXPECT_FALSE(action->isEnabled());
        testing::saveScreenshot(*sheet, std::string("home-confirm-remove-invalid-") + appearance);
        // Backspace leaves eleven characters: the message hides and the action is enabled again.
        QTest::keyClick(label, Qt::Key_Backspace);
        home.settle();
        EXPECT_FALSE(validation->isVisible());
        EXPECT_TRUE(action->isEnabled());

        // Tab reaches every control of the sheet.
        QWidget* first = findElement(*sheet, QStringLiteral("home.confirm.advanced.disclosure"));
        // The set that tabbed returns, starting from the disclosure, must contain every widget
        // that focusable lists for the sheet.
        const std::set<QWidget*> reached = tabbed(*first, *sheet);
        for (QWidget* control : focusable(*sheet)) {
            EXPECT_TRUE(reached.count(control)) << control->objectName().toStdString();
        }
        // Closing the window's sheet by its own Cancel clears the request.
        QTest::mouseClick(findElement<QPushButton>(*sheet, QStringLiteral("home.confirm.cancel")), Qt::LeftButton);
        home.settle();
        EXPECT_EQ(home.harness.model->pendingOperation(), std::nullopt);
        EXPECT_EQ(home.sheet("home.confirm.sheet"), nullptr);
    }
}

TEST(HomeView, AnIncompatibleDriveIsReinstalledAndALargeOneIsNamed) {
    // 390'625'000 sectors of 512 bytes make 200'000'000'000 bytes: large enough for the caution,
    // yet, as the scheme help checked below shows, still within MBR's reach.
    DiscoveredDisk large = testing::usbStick("sdc");
    large.geometry = BlockGeometry{512, 390'625'000, 200'000'000'000};
    for (const char* appearance : {"light", "dark"}) {
        SCOPED_TRACE(appearance);
        Home home(appearance, {large});
        // The reason contains markup, and the subtitle checked below does not show it at all.
        home.harness.runner->answer(detectedIncompatible("Partition 2 is <b>too small</b>."));
        home.show();
        EXPECT_EQ(home.text("home.hero.title"), QStringLiteral("This drive can't be updated in place"));
        // The detector's reason is a technical line: the subtitle is the sentence for every such drive.
        EXPECT_EQ(home.text("home.hero.subtitle"),
                  QStringLiteral("This drive has a Ventoy layout that Marlowick can't update in place. A full reinstall "
                                 "is required, which erases the drive."));
        // The caution is shown on the hero and again in the sheet, so a large erase target is
        // named in both places.
        EXPECT_NE(home.element("home.hero.largeDriveCaution"), nullptr);
        EXPECT_NE(home.element("home.stateInfo"), nullptr);
        testing::saveScreenshot(*home.window, std::string("home-incompatible-large-") + appearance);
        home.click("home.primaryAction");
        ui::Sheet* sheet = home.sheet("home.confirm.sheet");
        ASSERT_NE(sheet, nullptr);
        EXPECT_NE(findElement(*sheet, QStringLiteral("home.confirm.largeDriveCaution")), nullptr);
        EXPECT_EQ(findElement(*sheet, QStringLiteral("home.confirm.acknowledge"))->accessibleDescription(),
                  QStringLiteral("Enables the Reinstall button."));
        // For an incompatible drive the primary action is a reinstall, so the sheet's action and
        // the acknowledgement's description name Reinstall.
        EXPECT_EQ(findElement<QPushButton>(*sheet, QStringLiteral("home.confirm.action"))->text(), QStringLiteral("Reinstall"));
        QTest::mouseClick(findElement<QAbstractButton>(*sheet, QStringLiteral("home.confirm.advanced.disclosure")),
                          Qt::LeftButton);
        home.settle();
        // A drive MBR can address keeps the advice to leave MBR.
        EXPECT_TRUE(partitionSchemeHelp(*sheet).endsWith(QStringLiteral("Leave on MBR unless you know you need GPT.")));
        // The sheet never outgrows the window; what does not fit scrolls.
        EXPECT_LE(sheet->height(), home.window->height());
        testing::saveScreenshot(*sheet, std::string("home-confirm-reinstall-advanced-") + appearance);
    }
}

// A 4 TiB drive: MBR cannot address it, so the sheet opens on GPT with exFAT and
// "Automatic", its options closed with nothing to mend, and Prepare is enabled once
// acknowledged. MBR, a cluster size whose FAT cannot be held or FAT32 keep Prepare disabled,
// each said in a sentence, in the options and beside the action; "Reset to proven defaults"
// goes back to GPT; with GPT and "Automatic" the request carries the cluster size the data
// partition needs.
TEST(HomeView, OptionsThatCannotFitAVeryLargeDriveKeepPrepareDisabled) {
    DiscoveredDisk huge = testing::usbStick("sdc");
    // 2^33 sectors of 512 bytes give 2^42 bytes, which is the 4 TiB the test's comment refers to.
    huge.geometry = BlockGeometry{512, std::int64_t{1} << 33, std::int64_t{1} << 42};
    for (const char* appearance : {"light", "dark"}) {
        SCOPED_TRACE(appearance);
        Home home(appearance, {huge});
        home.harness.runner->answer(testing::detectedNotVentoy());
        home.harness.acquire = [&home](const std::optional<std::string>& version, const auto&, const auto&) {
            return testing::acquiredAssets(version.value_or("1.1.17"), home.harness.folder.path());
        };
        home.show();
        home.click("home.primaryAction");
        ui::Sheet* sheet = home.sheet("home.confirm.sheet");
        ASSERT_NE(sheet, nullptr);
        auto* section = findElement(*sheet, QStringLiteral("home.confirm.advanced.section"));
        ASSERT_NE(section, nullptr);
        // The options stay closed because the drive's defaults, GPT among them, need no mending.
        EXPECT_FALSE(section->isVisible()) << "the options open with nothing to mend";
        EXPECT_EQ(home.harness.model->advancedOptions().partitionStyle, PartitionStyle::gpt);
        auto* validation = findElement(*sheet, QStringLiteral("home.confirm.advanced.validation"));
        ASSERT_NE(validation, nullptr);
        auto* besideAction = findElement(*sheet, QStringLiteral("home.confirm.blockedReason"));
        ASSERT_NE(besideAction, nullptr);
        auto* action = findElement<QPushButton>(*sheet, QStringLiteral("home.confirm.action"));
        // Ticking and settling before any option changes, so every later disabled action is down
        // to the options.
        QTest::mouseClick(findElement<QCheckBox>(*sheet, QStringLiteral("home.confirm.acknowledge")), Qt::LeftButton);
        home.settle();
        // says(sentence) checks the options' validation and the reason beside the action together:
        // both visible with that sentence as accessible name and the action disabled, or, for
        // nullptr, both hidden and the action enabled.
        const auto says = [&](const char* sentence) {
            for (QWidget* shown : {validation, besideAction}) {
                EXPECT_EQ(shown->isVisible(), sentence != nullptr) << shown->objectName().toStdString();
                if (sentence != nullptr) {
                    EXPECT_EQ(shown->accessibleName(), QString::fromUtf8(sentence));
                }
            }
            EXPECT_EQ(action->isEnabled(), sentence == nullptr);
        };
        EXPECT_FALSE(besideAction->isVisible());
        EXPECT_TRUE(action->isEnabled());
        QTest::mouseClick(findElement<QAbstractButton>(*sheet, QStringLiteral("home.confirm.advanced.disclosure")),
                          Qt::LeftButton);
        home.settle();
        says(nullptr);
        const QString needsGpt = QStringLiteral("This drive is too large for MBR and needs GPT.");
        EXPECT_TRUE(partitionSchemeHelp(*sheet).endsWith(needsGpt)) << partitionSchemeHelp(*sheet).toStdString();
        auto* reset = findElement(*sheet, QStringLiteral("home.confirm.advanced.reset"));
        ASSERT_NE(reset, nullptr);
        // The reset link is hidden while the options equal the drive's defaults.
        EXPECT_FALSE(reset->isVisible()) << "the drive's defaults are in place";

        QTest::mouseClick(findElement<QPushButton>(*sheet, QStringLiteral("home.confirm.advanced.partitionStyle.MBR")),
                          Qt::LeftButton);
        home.settle();
        says("MBR can't hold a drive this large; choose GPT.");
        // The scheme help keeps its GPT advice even while MBR is chosen.
        EXPECT_TRUE(partitionSchemeHelp(*sheet).endsWith(needsGpt)) << "with MBR just chosen";
        testing::saveScreenshot(*sheet, std::string("home-confirm-prepare-too-large-for-mbr-") + appearance);
        ASSERT_TRUE(reset->isVisible());
        QTest::mouseClick(static_cast<QAbstractButton*>(reset), Qt::LeftButton);
        home.settle();
        says(nullptr);
        // Reset restores exactly the model's prepare defaults, which for this drive are GPT, and
        // then hides itself again.
        EXPECT_EQ(home.harness.model->advancedOptions(), home.harness.model->defaultAdvancedOptions(Kind::prepare));
        EXPECT_EQ(home.harness.model->advancedOptions().partitionStyle, PartitionStyle::gpt);
        EXPECT_FALSE(reset->isVisible());

        auto* cluster = findElement<QComboBox>(*sheet, QStringLiteral("home.confirm.advanced.cluster"));
        ASSERT_NE(cluster, nullptr);
        // The entry is found by its data, the choice's raw value; setCurrentIndex does not emit
        // activated, so it is emitted by hand to reach the handler a user's pick would.
        const auto choose = [&](ClusterChoice choice) {
            const int index = cluster->findData(QVariant::fromValue<qlonglong>(rawValue(choice)));
            ASSERT_GE(index, 0);
            cluster->setCurrentIndex(index);
            emit cluster->activated(index);
            home.settle();
        };
        // 128 KB clusters are refused on this drive and 256 KB accepted, matching the sentence's
        // minimum.
        choose(ClusterChoice::k128);
        says("exFAT needs clusters of at least 256 KB on this drive.");
        choose(ClusterChoice::k256);
        says(nullptr);
        // Automatic is chosen back before the filesystem checks, so the command sent at the end
        // carries Automatic's choice.
        choose(ClusterChoice::automatic);
        QTest::mouseClick(findElement<QPushButton>(*sheet, QStringLiteral("home.confirm.advanced.filesystem.FAT32")),
                          Qt::LeftButton);
        home.settle();
        says("FAT32 can't hold a drive this large; choose exFAT.");
        QTest::mouseClick(findElement<QPushButton>(*sheet, QStringLiteral("home.confirm.advanced.filesystem.exFAT")),
                          Qt::LeftButton);
        home.settle();
        says(nullptr);

        QTest::mouseClick(action, Qt::LeftButton);
        home.settle();
        // The last Prepare command sent carries the data cluster size; with Automatic it must be
        // 262'144 bytes, the 256 KB the message asked for.
        std::optional<std::int64_t> sentCluster;
        for (const HelperCommand& command : home.harness.runner->commands()) {
            if (const auto* prepare = std::get_if<HelperCommand::Prepare>(&command.value)) {
                sentCluster = prepare->options.dataClusterBytes;
            }
        }
        EXPECT_EQ(sentCluster, 262'144);
    }
}

TEST(HomeView, UnreadableDrivesAndErrorsOfferToReadAgain) {
    const struct {
        HelperResult answer;
        const char* title;
        const char* retry;  // the control that reads again
    } rows[] = {
        {HelperResult{HelperResult::DetectReadFailed{HelperBlockError{BlockError::DeviceFailure{"read", "I/O error"}}}},
         "This drive couldn't be read", "home.secondary.tryAgain"},
        {HelperResult::failed(HelperCommandError::CouldNotOpenDevice{"Tom &amp; <i>Jerry</i> took the drive."}),
         "Something went wrong",
         "home.primaryAction"},
    };
    for (const auto& row : rows) {
        for (const char* appearance : {"light", "dark"}) {
            SCOPED_TRACE(std::string(row.title) + ", " + appearance);
            Home home(appearance);
            home.harness.runner->answer(row.answer);
            home.show();
            EXPECT_EQ(home.text("home.hero.title"), QString::fromUtf8(row.title));
            // Only the Error state is checked to show the command error's message as its subtitle,
            // markup and entity as written.
            if (home.harness.model->state().is<HomeDriveState::Error>()) {
                EXPECT_EQ(home.text("home.hero.subtitle"), QStringLiteral("Tom &amp; <i>Jerry</i> took the drive."));
            }
            // Character 5 of the retry name tells the rows apart: "home.secondary.tryAgain" has
            // 's' there, giving "unreadable-", and "home.primaryAction" has 'p', giving "error-".
            testing::saveScreenshot(*home.window, std::string("home-") + (row.retry[5] == 's' ? "unreadable-" : "error-") +
                                                      appearance);
            // One label for reading again, wherever it is offered.
            EXPECT_EQ(findElement<QAbstractButton>(*home.window, QString::fromUtf8(row.retry))->text(),
                      QStringLiteral("Try again"));
            // Reading again sends exactly one more command to the runner.
            const auto before = home.harness.runner->commands().size();
            home.click(row.retry);
            EXPECT_EQ(home.harness.runner->commands().size(), before + 1);
        }
    }
}

TEST(HomeView, ARawWriteShowsTheImageItsNoticesAndNeedsOnlyTheTick) {
    using Notice = RawWritePreflightNotice;
    const struct {
        RawWriteRouting::Bootability bootability;
        std::vector<Notice> notices;
        const char* name;
    } rows[] = {
        {RawWriteRouting::Bootability::biosAndUefi, {}, "plain"},
        {RawWriteRouting::Bootability::unverified, {Notice{Notice::Truncated{4'000'000'000, 3'000'000'000}}}, "truncated"},
        {RawWriteRouting::Bootability::unverified, {Notice{Notice::NoBootRecord{}}}, "no-boot-record"},
        {RawWriteRouting::Bootability::biosOnly, {Notice{Notice::BiosOnly{}}}, "bios-only"},
    };
    for (const auto& row : rows) {
        for (const char* appearance : {"light", "dark"}) {
            SCOPED_TRACE(std::string(row.name) + ", " + appearance);
            Home home(appearance);
            home.harness.runner->answer(testing::detectedNotVentoy());
            home.show();
            const RawWriteRouting::Verdict verdict{RawWriteRouting::Verdict::RawWrite{row.bootability}};
            // The pending image is set directly in the model, its file name holding markup-like
            // text to check that it shows as written.
            home.harness.model->setPendingRawImage(HomeViewModel::PendingRawImage{
                home.harness.folder.path() / "Tom <b> &amp; x.img", 3'000'000'000, verdict, row.notices});
            home.harness.model->setPendingOperation(Kind::writeRawImage);
            home.settle();
            ui::Sheet* sheet = home.sheet("home.confirm.sheet");
            ASSERT_NE(sheet, nullptr);
            EXPECT_EQ(findElement<QLabel>(*sheet, QStringLiteral("home.confirm.rawImage.name"))->text(),
                      QStringLiteral("Tom <b> &amp; x.img"));
            // The bootability row appears exactly when the verdict has a bootability note, so the
            // check follows the verdict rather than a fixed answer per row.
            EXPECT_EQ(sheet->findChild<QWidget*>(QStringLiteral("home.confirm.rawImage.bootability")) != nullptr,
                      verdict.bootabilityNote().has_value());
            // Each notice has its own label, numbered in its object name, showing the notice's
            // message unchanged.
            for (std::size_t index = 0; index < row.notices.size(); ++index) {
                auto* notice = findElement<QLabel>(*sheet, QStringLiteral("home.confirm.rawImage.notice.%1.text").arg(index));
                ASSERT_NE(notice, nullptr);
                EXPECT_EQ(notice->text(), qt(row.notices[index].message()));
            }
            // A raw write has no options to disclose, only the tick.
            EXPECT_EQ(sheet->findChild<QWidget*>(QStringLiteral("home.confirm.advanced.disclosure")), nullptr);
            auto* action = findElement<QPushButton>(*sheet, QStringLiteral("home.confirm.action"));
            EXPECT_EQ(action->text(), QStringLiteral("Write"));
            EXPECT_FALSE(action->isEnabled());
            QTest::mouseClick(findElement<QCheckBox>(*sheet, QStringLiteral("home.confirm.acknowledge")), Qt::LeftButton);
            EXPECT_TRUE(action->isEnabled());
            // Return after the tick leaves the request pending: the write is not confirmed from
            // the keyboard.
            QTest::keyClick(sheet, Qt::Key_Return);
            home.settle();
            EXPECT_EQ(home.harness.model->pendingOperation(), Kind::writeRawImage);
            testing::saveScreenshot(*sheet, std::string("home-confirm-raw-") + row.name + "-" + appearance);
            // Closed by the window manager: the model forgets the image too.
            sheet->close();
            home.settle();
            EXPECT_EQ(home.harness.model->pendingOperation(), std::nullopt);
            // Closing the sheet clears both the pending operation and the pending image.
            EXPECT_EQ(home.harness.model->pendingRawImage(), std::nullopt);
        }
    }
}

// The sheet opens while an .xz image's size is still being read: Write waits for it, even
// with the erase acknowledged. Once read, an image larger than the drive keeps Write
// disabled under the sentence that says so, and one that fits lets it be pressed; the same
// sheet stays open throughout, its tick kept.
TEST(HomeView, ARawWriteWaitsForTheImagesSizeAndIsRefusedWhenItIsLargerThanTheDrive) {
    using Size = ImageSizeOnDrive;
    for (const char* appearance : {"light", "dark"}) {
        SCOPED_TRACE(appearance);
        Home home(appearance);
        home.harness.runner->answer(testing::detectedNotVentoy());
        home.show();
        // The image starts with its size on the drive still being read, which keeps Write disabled
        // whatever the tick says.
        HomeViewModel::PendingRawImage image{
            home.harness.folder.path() / "large.img.xz", 491'000,
            RawWriteRouting::Verdict{RawWriteRouting::Verdict::RawWrite{RawWriteRouting::Bootability::unverified}},
            {}, Size{Size::Reading{}}};
        home.harness.model->setPendingRawImage(image);
        home.harness.model->setPendingOperation(Kind::writeRawImage);
        home.settle();
        ui::Sheet* sheet = home.sheet("home.confirm.sheet");
        ASSERT_NE(sheet, nullptr);
        auto* sentence = findElement<QLabel>(*sheet, QStringLiteral("home.confirm.rawImage.sizeOnDrive.text"));
        auto* action = findElement<QPushButton>(*sheet, QStringLiteral("home.confirm.action"));
        auto* acknowledge = findElement<QCheckBox>(*sheet, QStringLiteral("home.confirm.acknowledge"));
        ASSERT_NE(sentence, nullptr);
        EXPECT_EQ(sentence->text(), QStringLiteral("Reading how much room this image needs\u2026 Stick holds 16 GB."));
        QTest::mouseClick(acknowledge, Qt::LeftButton);
        // Still disabled after the tick because the size is not yet known.
        EXPECT_FALSE(action->isEnabled());

        // 17'000'000'000 bytes is more than the stick's 16 GB.
        image.sizeOnDrive = Size{Size::Known{17'000'000'000}};
        home.harness.model->setPendingRawImage(image);
        home.settle();
        // Updating the pending image refreshes the open sheet instead of opening a new one, which
        // is why the same pointer and the same labels are checked.
        ASSERT_EQ(home.sheet("home.confirm.sheet"), sheet);
        EXPECT_EQ(sentence->text(), QStringLiteral("This image needs 17 GB; Stick holds 16 GB."));
        EXPECT_TRUE(acknowledge->isChecked());
        EXPECT_FALSE(action->isEnabled());
        const auto commands = home.harness.runner->commands().size();
        // Clicking the disabled action sends no command and leaves the request pending.
        QTest::mouseClick(action, Qt::LeftButton);
        home.settle();
        EXPECT_EQ(home.harness.runner->commands().size(), commands);
        EXPECT_EQ(home.harness.model->pendingOperation(), Kind::writeRawImage);
        testing::saveScreenshot(*sheet, std::string("home-confirm-raw-too-large-") + appearance);

        // 2'730'000'000 bytes, shown as 2.73 GB, fits the stick, so the ticked sheet enables
        // Write.
        image.sizeOnDrive = Size{Size::Known{2'730'000'000}};
        home.harness.model->setPendingRawImage(image);
        home.settle();
        EXPECT_EQ(sentence->text(), QStringLiteral("This image needs 2.73 GB; Stick holds 16 GB."));
        EXPECT_TRUE(action->isEnabled());
        sheet->close();
        home.settle();
    }
}

// While the picked image's first blocks are read (here the read waits until the test lets
// it end, as storage that doesn't answer), a sheet says so over the window, with the file's
// name as it is and Cancel; Return does nothing in it. Cancel and Escape close it at once,
// the read still out, and what the read brings when it ends is dropped. Left alone, the
// sheet gives way to the confirmation once the read is in.
TEST(HomeView, APickedImageIsReadUnderASheetThatCancelClosesAtOnce) {
    enum class Ending { cancel, escape, readEnds };
    const struct {
        const char* name;
        Ending ending;
        const char* appearance;
    } rows[] = {{"cancel", Ending::cancel, "light"},
                {"cancelInTheDark", Ending::cancel, "dark"},
                {"escape", Ending::escape, "dark"},
                {"readEnds", Ending::readEnds, "light"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Home home(row.appearance);
        home.harness.runner->answer(testing::detectedNotVentoy());
        home.show();
        const std::filesystem::path image = home.harness.folder.path() / "Tom <b> &amp; x.img";
        // 8192 zero bytes give the picked file something to read.
        test::writeFile(image, std::vector<std::uint8_t>(8192, 0));
        home.harness.rawImageToPick = image;
        // The drive menu's raw write command opens the picker, whose answer is the file set just
        // above.
        home.harness.model->invokeDriveMenuCommand(DriveMenuCommand::writeRawImage);
        home.harness.main.runAll();  // the picker's answer: the read goes out
        // The queued read is taken from the background queue as a function the test calls later;
        // it must be non-empty for the rest to mean anything.
        const std::function<void()> read = home.harness.background.setAside();
        ASSERT_TRUE(read);
        home.settle();

        ui::Sheet* sheet = home.sheet("home.rawImage.reading.sheet");
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->accessibleName(), QStringLiteral("Reading the image\u2026"));
        EXPECT_EQ(findElement<QLabel>(*sheet, QStringLiteral("home.rawImage.reading.title"))->text(),
                  QStringLiteral("Reading the image\u2026"));
        EXPECT_EQ(findElement<QLabel>(*sheet, QStringLiteral("home.rawImage.reading.name"))->text(),
                  QStringLiteral("Tom <b> &amp; x.img"));
        // Alive while it waits: a busy bar that moves, with a name for assistive technology.
        auto* busy = findElement<QProgressBar>(*sheet, QStringLiteral("home.rawImage.reading.busy"));
        ASSERT_NE(busy, nullptr);
        EXPECT_TRUE(busy->isVisible());
        EXPECT_EQ(busy->minimum(), 0);
        // A zero maximum with a zero minimum puts the bar in its busy mode instead of showing a
        // fraction.
        EXPECT_EQ(busy->maximum(), 0) << "the bar does not move while it waits";
        EXPECT_EQ(busy->accessibleName(), QStringLiteral("Reading the image\u2026"));
        auto* cancel = findElement<QPushButton>(*sheet, QStringLiteral("home.rawImage.reading.cancel"));
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->accessibleName(), QStringLiteral("Cancel"));
        EXPECT_EQ(home.sheet("home.confirm.sheet"), nullptr);
        // Return on Cancel and on the sheet itself must leave the sheet open and the read still in
        // progress.
        home.pressReturnOn({cancel, sheet});
        ASSERT_EQ(home.sheet("home.rawImage.reading.sheet"), sheet) << "Return closed the sheet";
        EXPECT_TRUE(home.harness.model->rawImageReading().has_value());
        if (row.ending == Ending::cancel) {
            testing::saveScreenshot(*sheet, std::string("home-raw-image-reading-") + row.appearance);
        }

        if (row.ending == Ending::cancel) QTest::mouseClick(cancel, Qt::LeftButton);
        if (row.ending == Ending::escape) QTest::keyClick(sheet, Qt::Key_Escape);
        // At once: nothing has been run since, and the read is still out.
        EXPECT_EQ(home.harness.model->rawImageReading().has_value(), row.ending == Ending::readEnds);

        // The read finishes late: after Cancel or Escape its result is dropped and no confirmation
        // opens; left alone, the confirmation opens with the image pending.
        read();
        home.settle();
        EXPECT_EQ(home.sheet("home.rawImage.reading.sheet"), nullptr);
        EXPECT_EQ(home.harness.model->rawImageReading(), std::nullopt);
        const bool confirms = row.ending == Ending::readEnds;
        EXPECT_EQ(home.sheet("home.confirm.sheet") != nullptr, confirms);
        EXPECT_EQ(home.harness.model->pendingRawImage().has_value(), confirms);
    }
}

TEST(HomeView, TheRawWriteRefusalIsANoticeThatShowsItsTextAsItIs) {
    for (const char* appearance : {"light", "dark"}) {
        Home home(appearance);
        home.harness.runner->answer(testing::detectedNotVentoy());
        home.show();
        // Both the title and the message carry markup, which the alert must show as written.
        home.harness.model->setRawWriteBlocked(
            RawWriteRouting::Blocked{"This <i>image</i> is damaged", "This is <b>an ISO</b> &amp; more."});
        home.settle();
        const QPointer<ui::DestructiveQuestion> alert =
            home.window->findChild<ui::DestructiveQuestion*>(QStringLiteral("home.rawWriteBlocked.alert"));
        ASSERT_FALSE(alert.isNull());
        EXPECT_TRUE(alert->isVisible());
        EXPECT_EQ(alert->windowTitle(), QStringLiteral("This <i>image</i> is damaged"));
        EXPECT_EQ(alert->title(), alert->windowTitle());
        EXPECT_EQ(alert->message(), QStringLiteral("This is <b>an ISO</b> &amp; more."));
        // One answer, which Return presses: nothing here acts on the drive.
        EXPECT_EQ(alert->actButton(), nullptr);
        auto* ok = findElement<QPushButton>(*alert, QStringLiteral("home.rawWriteBlocked.ok"));
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->text(), QStringLiteral("OK"));
        EXPECT_EQ(alert->defaultButton(), ok);
        testing::saveScreenshot(*alert, std::string("home-raw-write-refused-") + appearance);
        QTest::mouseClick(ok, Qt::LeftButton);
        home.settle();
        EXPECT_EQ(home.harness.model->rawWriteBlocked(), std::nullopt);
        // The QPointer turns null if the alert was deleted, so a deleted alert and a hidden one
        // both pass.
        EXPECT_TRUE(alert.isNull() || !alert->isVisible());
    }
}

// A picked file that is turned away is titled for what is wrong with it: a damaged or
// incomplete image (an .xz whose index is missing, however well its data decodes, included)
// says so, and so does one that needs more memory to unpack than Marlowick allows; none is
// told it "can't be written that way", and no sheet offers to write it.
TEST(HomeView, APickedFileThatIsTurnedAwayIsTitledForWhatIsWrongWithIt) {
    // The test needs gzip and xz on the path to build its damaged and oversized images.
    MARLOWICK_REQUIRE_TOOL("gzip");
    MARLOWICK_REQUIRE_TOOL("xz");
    const struct {
        const char* file;
        const char* title;
    } rows[] = {
        {"start.img.gz", "This image is damaged"},
        {"start.img.xz", "This image is damaged"},
        {"cut.img.gz", "This image is incomplete"},
        {"unindexed.img.xz", "This image is incomplete"},
        {"dict512.img.xz", "This image needs too much memory to unpack"},
        {"notes.txt", "That file isn't a disk image"},
        {"folder.img", "That file couldn't be read"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        Home home("light");
        const std::filesystem::path folder = home.harness.folder.path();
        test::writeImagesDamagedAtTheirStart(folder);
        // Stops here if writing the damaged images failed fatally inside the helper.
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        // cut.img.gz keeps only the first 20000 bytes of whole.img.gz, and dict512.img.xz is
        // compressed single-threaded with a 512 MiB dictionary; both rely on whole.img and
        // whole.img.gz already being in the folder.
        ASSERT_EQ(test::runCommand("cd '" + folder.string() + "' && head -c 20000 whole.img.gz > cut.img.gz && "
                                   "xz -T1 --lzma2=preset=0,dict=512MiB -c whole.img > dict512.img.xz")
                      .exitCode,
                  0);
        test::writeXzCutBeforeItsIndex(folder / "whole.img.xz", folder / "unindexed.img.xz");
        test::writeFile(folder / "notes.txt", std::vector<std::uint8_t>(4096, 'a'));
        // A directory with an image's extension stands for a file that can't be read.
        std::filesystem::create_directory(folder / "folder.img");
        home.harness.runner->answer(testing::detectedNotVentoy());
        home.show();
        home.harness.rawImageToPick = folder / row.file;
        home.harness.model->invokeDriveMenuCommand(DriveMenuCommand::writeRawImage);
        // The picker answers with the row's file and the file is looked at within this settle, so
        // the refusal is already shown.
        home.settle();  // the picker's answer, and the look at the file

        const auto* alert =
            home.window->findChild<ui::DestructiveQuestion*>(QStringLiteral("home.rawWriteBlocked.alert"));
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->windowTitle(), QString::fromUtf8(row.title));
        EXPECT_EQ(home.sheet("home.confirm.sheet"), nullptr);
    }
}

TEST(HomeView, TheLinkThatRemovesVentoyIsRedInBothAppearances) {
    for (const char* appearance : {"light", "dark"}) {
        SCOPED_TRACE(appearance);
        Home home(appearance);
        home.harness.runner->answer(testing::detectedVentoy(testing::ventoyLayout(), "1.1.17"));
        home.show();
        auto* remove = home.element<QPushButton>("home.secondary.remove");
        ASSERT_NE(remove, nullptr);
        // The link is grabbed as drawn, so the check sees the colour actually painted rather than
        // the palette.
        const QImage drawn = remove->grab().toImage();
        int red = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor pixel = drawn.pixelColor(x, y);
                // A pixel counts as red when its red is at least 150 and exceeds both green and
                // blue by at least 60: (200, 120, 90) counts, (160, 120, 110) does not.
                if (pixel.red() >= 150 && pixel.red() - std::max(pixel.green(), pixel.blue()) >= 60) ++red;
            }
        }
        EXPECT_GT(red, 0) << "no red in the link's text";
    }
}

TEST(HomeView, TabReachesEveryControlOfTheHero) {
    // Two disks make the drive's change control appear in the hero, so the tab chain must reach it
    // too.
    Home home("light", {testing::usbStick("sdb"), testing::usbStick("sdc", "SER2")});
    home.harness.runner->answer(testing::detectedNotVentoy());
    home.show();
    // Two drives: the picker opens first; pick one.
    if (home.harness.model->isPickingDisk()) home.harness.model->selectDisk(home.harness.model->availableDisks().front());
    home.settle();
    ASSERT_TRUE(home.harness.model->state().is<HomeDriveState::Prepare>()) << render(home.harness.model->state());
    auto* change = home.element<QPushButton>("home.drive.change");
    ASSERT_NE(change, nullptr);
    // The change control names the drive in use and the action together in one label.
    EXPECT_EQ(change->text(), QStringLiteral("Using Stick · Change drive"));
    QWidget* root = home.view;
    const std::set<QWidget*> reached = tabbed(*home.element("home.primaryAction"), *root);
    for (QWidget* control : focusable(*root)) {
        EXPECT_TRUE(reached.count(control)) << control->objectName().toStdString();
    }
}

// The percent is rounded to the nearest whole number, half up: 0.625 gives 63%, 0.005 gives 1% and
// 0.004 gives 0%.
TEST(OperationProgressView, PercentAndTimeRemaining) {
    const struct {
        double fraction;
        const char* text;
    } percents[] = {{0.625, "63%"}, {0.004, "0%"}, {1.0, "100%"}, {0.0, "0%"}, {0.005, "1%"}};
    for (const auto& row : percents) EXPECT_EQ(OperationProgressView::percentText(row.fraction), row.text);
    // Zero, negative, infinite and NaN estimates show nothing; under 10 seconds reads "almost
    // done"; up to a minute is rounded to tens, so 14.9 gives 10 and 15 gives 20; from 90 seconds
    // whole minutes, until 1830 seconds reads as over half an hour.
    const struct {
        double seconds;
        std::optional<std::string> text;
    } etas[] = {
        {0, std::nullopt},           {-5, std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {0.5, "almost done"},         {9.99, "almost done"},
        {10, "about 10 seconds remaining"}, {14.9, "about 10 seconds remaining"},
        {15, "about 20 seconds remaining"}, {55, "about 60 seconds remaining"},
        {60, "about a minute remaining"}, {89.9, "about a minute remaining"},
        {90, "about 2 minutes remaining"}, {1829, "about 30 minutes remaining"},
        {1830, "over half an hour remaining"},
    };
    for (const auto& row : etas) EXPECT_EQ(OperationProgressView::etaText(row.seconds), row.text) << row.seconds;
}

TEST(OperationProgressView, WhatRunsOrStopsShowsItsSymbolAndNeverACheckmark) {
    const struct {
        Kind kind;
        const char* symbol;
    } rows[] = {
        {Kind::prepare, "externaldrive.badge.plus"},     {Kind::reinstall, "arrow.triangle.2.circlepath"},
        {Kind::update, "arrow.down.circle"},             {Kind::removeVentoy, "externaldrive.badge.minus"},
        {Kind::addImage, "opticaldisc"},                 {Kind::writeRawImage, "externaldrive.fill"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.symbol);
        EXPECT_EQ(OperationProgressView::symbol(row.kind), row.symbol);
        // A running kind's symbol must be one that draws no checkmark, and each must have a theme
        // icon name.
        EXPECT_FALSE(SymbolIcons::showsCheckmark(row.symbol));
        EXPECT_FALSE(SymbolIcons::themeIconName(row.symbol).empty());
    }
    // Of the hero's states, only a ready drive and a finished run show one.
    const struct {
        HomeDriveState state;
        bool checkmark;
    } states[] = {
        {HomeDriveState::NoDrive{}, false},
        {HomeDriveState::Detecting{}, false},
        {HomeDriveState::Prepare{"blank"}, false},
        {HomeDriveState::VentoyReady{testing::ventoyLayout(), "1.1.17", std::nullopt}, true},
        {HomeDriveState::Incompatible{"foreign"}, false},
        {HomeDriveState::Unreadable{"No table."}, false},
        {HomeDriveState::Error{"Failed."}, false},
        {HomeDriveState::OperationRunning{Kind::writeRawImage, HomeOperationProgress{0.5, "Writing…", std::nullopt,
                                                                                      std::nullopt}},
         false},
        {HomeDriveState::Done{Kind::writeRawImage,
                              HomeOperationOutcome{HomeOperationOutcome::Succeeded{"Image written"}}},
         true},
        {HomeDriveState::Done{Kind::writeRawImage, HomeOperationOutcome{HomeOperationOutcome::Failed{"Failed."}}},
         false},
    };
    for (const auto& row : states) {
        SCOPED_TRACE(render(row.state));
        // HomeStatePresentation picks each state's symbol; a checkmark appears only for a ready
        // drive and a successful Done.
        EXPECT_EQ(SymbolIcons::showsCheckmark(HomeStatePresentation(row.state).systemImage), row.checkmark);
    }
}

TEST(OperationProgressView, TheDetailRowAndTheBarThatNeverGoesBack) {
    testing::HomeModelHarness harness;
    const auto catalog = harness.catalog->catalog();
    const struct {
        std::optional<std::string> detail;
        std::optional<double> eta;
        // Each row says which parts of the detail row are expected: the name alone, the time
        // alone, or both joined by the separator.
        bool detailShown, separatorShown, etaShown;
    } rows[] = {
        {std::nullopt, std::nullopt, false, false, false},
        {"a-very-long-file-name-of-a-disk-image-that-does-not-fit-on-one-line-at-all-really.iso", std::nullopt, true,
         false, false},
        {std::nullopt, 120.0, false, false, true},
        {"<b>a.iso</b>", 120.0, true, true, true},
        {"a-very-long-file-name-of-a-disk-image-that-does-not-fit-on-one-line-at-all-really.iso", 120.0, true, true,
         true},
    };
    for (const auto& row : rows) {
        // A progress view built directly with a catalog and a no-op cancel callback, for an image
        // being added.
        OperationProgressView view(Kind::addImage, HomeOperationProgress{0.5, "Copying image…", row.detail, row.eta},
                                   std::nullopt, *catalog, [] {});
        view.resize(600, 500);
        view.show();
        QApplication::processEvents();
        auto* detail = findElement<QLabel>(view, QStringLiteral("home.operation.progress.detail"));
        EXPECT_EQ(detail->isVisible(), row.detailShown);
        EXPECT_EQ(findElement(view, QStringLiteral("home.operation.progress.separator"))->isVisible(), row.separatorShown);
        EXPECT_EQ(findElement(view, QStringLiteral("home.operation.progress.eta"))->isVisible(), row.etaShown);
        if (row.detailShown) {
            // The detail is plain text, and its accessible name keeps the whole name even when the
            // shown text is shortened.
            EXPECT_EQ(detail->textFormat(), Qt::PlainText);
            EXPECT_EQ(detail->accessibleName(), qt(*row.detail));
            // The shown text fits its label, one pixel of rounding allowed.
            EXPECT_LE(detail->fontMetrics().horizontalAdvance(detail->text()), detail->width() + 1);
        }
        // The name, the dot and the time left read as one phrase from the row's left edge,
        // the time whole; a long name gives way.
        if (row.separatorShown) {
            auto* separator = findElement<QLabel>(view, QStringLiteral("home.operation.progress.separator"));
            auto* eta = findElement<QLabel>(view, QStringLiteral("home.operation.progress.eta"));
            // A shortened name may end up to a character or two short of its label's edge.
            const QFontMetrics metrics = detail->fontMetrics();
            const int nameEnds = detail->x() + metrics.horizontalAdvance(detail->text());
            // A whole name may end within 2 pixels of the label's edge; a shortened one within two
            // average character widths.
            const int slack = detail->text() == qt(*row.detail) ? 2 : 2 * metrics.averageCharWidth();
            // The separator follows the name within 6 pixels plus that slack, and the time follows
            // the separator within 8, so the three read as one phrase.
            EXPECT_LE(separator->x() - nameEnds, 6 + slack) << detail->text().toStdString();
            EXPECT_LE(eta->x() - separator->geometry().right(), 8);
            // The time left is never shortened: its label is at least as wide as its text and ends
            // inside the row.
            EXPECT_GE(eta->width(), eta->fontMetrics().horizontalAdvance(eta->text()));
            EXPECT_LE(eta->geometry().right(), eta->parentWidget()->width());
        }
        // Adding an image installs no boot files: no licence notice.
        EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("home.operation.gplNotice")), nullptr);
    }

    OperationProgressView view(Kind::update, HomeOperationProgress{0.5, "Writing boot image…", std::nullopt, std::nullopt},
                               std::nullopt, *catalog, [] {});
    auto* bar = findElement(view, QStringLiteral("home.operation.progress"));
    // Progress going from 0.5 to 0.3 keeps the bar at 0.5, while the stage text still updates.
    view.setProgress(HomeOperationProgress{0.3, "Verifying boot image…", std::nullopt, std::nullopt});
    EXPECT_EQ(view.shownFraction(), 0.5);
    EXPECT_EQ(bar->accessibleName(), QStringLiteral("Updating Ventoy, Verifying boot image…, 50 percent"));
    EXPECT_EQ(findElement<QLabel>(view, QStringLiteral("home.operation.progress.percent"))->text(), QStringLiteral("50%"));
    view.setProgress(HomeOperationProgress{0.625, "Writing partition table…", std::nullopt, std::nullopt});
    // 0.625 is shown as 63 percent in the accessible name, matching percentText.
    EXPECT_EQ(bar->accessibleName(), QStringLiteral("Updating Ventoy, Writing partition table…, 63 percent"));
    auto* notice = findElement(view, QStringLiteral("home.operation.gplNotice"));
    ASSERT_NE(notice, nullptr);
    // An update installs boot files, so the licence notice appears, naming the catalog's
    // recommended version.
    EXPECT_EQ(notice->accessibleName(),
              qt("Ventoy " + catalog->recommended().version() +
                 " boot files are downloaded from the Ventoy project and licensed under the GNU GPL v3."));
}

// A name squeezed by a long time left, then a longer one that shortens to the same text at
// that width (they differ only in the middle): once the time left goes, the longer name
// takes the room it now has, whole.
TEST(OperationProgressView, ALongerNameThatShortensAlikeTakesTheRoomItHas) {
    testing::HomeModelHarness harness;
    const auto catalog = harness.catalog->catalog();
    // The two names differ only in the middle, "a" against "abc", so at the squeezed width both
    // shorten to the same text.
    const std::string first = "linux-live-2024-a-desktop-e.img";
    const std::string longer = "linux-live-2024-abc-desktop-e.img";
    OperationProgressView view(Kind::writeRawImage, HomeOperationProgress{0.1, "Writing image…", first, 3600.0},
                               std::nullopt, *catalog, [] {});
    view.resize(600, 500);
    view.show();
    QApplication::processEvents();
    auto* detail = findElement<QLabel>(view, QStringLiteral("home.operation.progress.detail"));
    ASSERT_NE(detail, nullptr);
    const QString squeezed = detail->text();
    // An hour left takes enough room that the first name can't be shown whole.
    ASSERT_NE(squeezed, qt(first)) << "the time left leaves the name too little room to be whole";

    view.setProgress(HomeOperationProgress{0.2, "Writing image…", longer, 3600.0});
    QApplication::processEvents();
    ASSERT_EQ(detail->text(), squeezed) << "the longer name shortens to the same text";

    view.setProgress(HomeOperationProgress{0.9, "Writing image…", longer, std::nullopt});
    QApplication::processEvents();
    // With the time left gone, the longer name shows whole and the label's width equals its size
    // hint.
    EXPECT_EQ(detail->text(), qt(longer));
    EXPECT_EQ(detail->width(), detail->sizeHint().width());
}

TEST(OperationProgressView, NamesTheDriveItWorksOnAsItIsCalled) {
    testing::HomeModelHarness harness;
    const auto catalog = harness.catalog->catalog();
    const HomeOperationProgress running{0.5, "Writing boot image…", std::nullopt, std::nullopt};
    OperationProgressView view(Kind::prepare, running, std::nullopt, *catalog, [] {},
                               OperationProgressView::Target{"Tom <b>&amp;</b> Stick", 16'000'000'000});
    view.resize(600, 560);
    view.show();
    QApplication::processEvents();
    auto* drive = findElement(view, QStringLiteral("home.operation.drive"));
    ASSERT_NE(drive, nullptr);
    // The card's accessible name joins the name with the formatted size, using the same
    // ByteCountText output.
    EXPECT_EQ(drive->accessibleName(), qt("Tom <b>&amp;</b> Stick, " + ByteCountText::fileSize(16'000'000'000)));
    auto* name = findElement<views::ElidedLabel>(view, QStringLiteral("home.operation.drive.name"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->shownText(), QStringLiteral("Tom <b>&amp;</b> Stick"));
    // Without a drive to name, the card names none.
    OperationProgressView unnamed(Kind::prepare, running, std::nullopt, *catalog, [] {});
    // Built without a target, the view has no drive card at all.
    EXPECT_EQ(unnamed.findChild<QWidget*>(QStringLiteral("home.operation.drive")), nullptr);
}

TEST(OperationConfirmationView, TitlesAndActionsOfEachKind) {
    const struct {
        Kind kind;
        const char* title;
        const char* action;
    } rows[] = {
        {Kind::prepare, "Prepare this drive?", "Prepare"},
        {Kind::reinstall, "Reinstall Ventoy?", "Reinstall"},
        {Kind::update, "Update Ventoy?", "Update"},
        {Kind::removeVentoy, "Remove Ventoy?", "Remove"},
        {Kind::addImage, "Add an image", "Add"},
        {Kind::writeRawImage, "Write this image over the drive?", "Write"},
    };
    for (const auto& row : rows) {
        // Each kind has its own title and action label; adding an image has no question mark,
        // since it erases nothing.
        EXPECT_EQ(OperationConfirmationPresentation::title(row.kind), row.title);
        EXPECT_EQ(OperationConfirmationPresentation::actionLabel(row.kind), row.action);
    }
}

}  // namespace
}  // namespace marlowick
