// The home window in each of its states, each sheet and each popover, reached as a user
// reaches them, in light and dark, at the window's minimum and default sizes, scrolled to the
// top and to the bottom: the layout holds (testing::expectSoundLayout), and a screenshot of
// each is left in the build tree for a person to look at. Child windows open centred on the
// main window. The same tests run a second time at twice the scale (a test of its own in
// CTest).

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <fstream>
#include <functional>

#include "AboutWindow.hpp"
#include "AppMenus.hpp"
#include "AppUpdater.hpp"
#include "Home/DriveBrowserModel.hpp"
#include "LegalWindowPresenter.hpp"
#include "UI/DestructiveQuestion.hpp"
#include "UI/PlainText.hpp"
#include "UI/Popover.hpp"
#include "UI/WordWrapLabel.hpp"
#include "WidgetSupport/HomeWindow.hpp"

namespace marlowick {
namespace {

using Kind = HomeOperationKind;
using testing::findElement;
using testing::HomeWindow;

// A stick with a long model name, so drive labels wrap. It has 976,562,500 sectors of 512 bytes,
// which is 976,562,500 × 512 = 500,000,000,000 bytes, the third field. The advanced options then
// have a large drive to size their choices against.
DiscoveredDisk largeStick(const std::string& bsdName) {
    DiscoveredDisk disk = testing::usbStick(bsdName, "SER-" + bsdName, "Archive Stick with a Long Name");
    disk.geometry = BlockGeometry{512, 976'562'500, 500'000'000'000};
    return disk;
}

// 4 TiB of 512-byte sectors: more than MBR addresses.
DiscoveredDisk fourTiBDrive(const std::string& bsdName) {
    DiscoveredDisk disk = testing::usbStick(bsdName, "SER-" + bsdName, "Archive Drive with a Long Name");
    // 2^33 sectors × 2^9 bytes per sector = 2^42 bytes, the third field. The sector count alone is
    // past 2^32, the most sectors a 32-bit MBR field can count.
    disk.geometry = BlockGeometry{512, std::int64_t{1} << 33, std::int64_t{1} << 42};
    return disk;
}

// The image sits at the volume's root, so its path is its name with a leading slash. The last
// argument is false for every entry built here.
HelperImageEntry imageEntry(const std::string& name, std::int64_t bytes) {
    return HelperImageEntry("/" + name, name, bytes, false);
}

// The default listing for answerWith. There are two entries: 658,505,728 bytes (about 628 MiB) and
// 6,114,656,256 bytes (about 5.7 GiB), so the list shows a small and a large size side by side.
std::vector<HelperImageEntry> twoImages() {
    return {imageEntry("debian-12.5.0-amd64-netinst.iso", 658'505'728),
            imageEntry("ubuntu-24.04-desktop-amd64.iso", 6'114'656'256)};
}

// A drive that detects as `detected`, lists `images` when ready, and is prepared when asked
// (with boot files at hand).
void answerWith(HomeWindow& home, HelperResult detected, std::vector<HelperImageEntry> images = twoImages()) {
    // Boot files come from the harness's own folder, under the version the model asks for, or
    // "1.1.17" when it asks for none. The lambda holds `home` by reference and is stored in home's
    // own harness, so it never outlives the window it refers to.
    home.harness.acquire = [&home](const std::optional<std::string>& version, const auto&, const auto&) {
        return testing::acquiredAssets(version.value_or("1.1.17"), home.harness.folder.path());
    };
    // The script picks its answer by the command's type. ListImages gets `images`, Detect gets
    // `detected`, and every other command (prepare, update, remove and the rest) gets a successful
    // prepare report. Both values are captured by copy, so the script keeps them after answerWith
    // returns.
    home.harness.runner->script([detected, images](const HelperCommand& command, const HelperProgressHandler&,
                                                   const HelperCancelCheck&) -> HelperResult {
        if (std::holds_alternative<HelperCommand::ListImages>(command.value)) return testing::imageListing(images);
        if (std::holds_alternative<HelperCommand::Detect>(command.value)) return detected;
        return testing::operationSucceeded(HelperDriveOperationReport::Kind::prepare);
    });
}

// Starts a prepare through its sheet, as a user confirms it.
void confirmPrepare(HomeWindow& home) {
    // This only clicks the main action; what it opens depends on the drive's state, which for the
    // scenes that call it is a drive detected as not prepared.
    home.click("home.primaryAction");
    ui::Sheet* sheet = home.sheet("home.confirm.sheet");
    ASSERT_NE(sheet, nullptr);
    // The erase acknowledgement is ticked before the action is clicked, in the order a user goes
    // through the sheet.
    QTest::mouseClick(findElement<QCheckBox>(*sheet, QStringLiteral("home.confirm.acknowledge")), Qt::LeftButton);
    QTest::mouseClick(findElement<QPushButton>(*sheet, QStringLiteral("home.confirm.action")), Qt::LeftButton);
}

// The reason is a long sentence, so the incompatible state's text has to wrap within the card.
HelperResult detectedIncompatible() {
    const std::string reason = "Foreign 32 MB EFI layout with a partition table Marlowick can't update.";
    return {HelperResult::Detected{HelperDriveStatus{HelperDriveStatus::IncompatibleVentoy{reason}}}};
}

// One state of the home window, set up by two steps, `script` and then `reach`. Each scene is run
// under four names, one for each appearance and size (see eachAppearanceAndSize).
struct Scene {
    // The prefix of each case's trace name and of its screenshot file names.
    const char* name;
    // The drives present when the window opens. An empty list gives the no-drive state; two drives
    // or more with none chosen open the picker.
    std::vector<DiscoveredDisk> disks;
    // Before the window shows: what the drive answers.
    std::function<void(HomeWindow&)> script;
    // After it shows: what the user does to get there.
    std::function<void(HomeWindow&)> reach;
    // What shows whole at the default size without scrolling, besides the main action
    // (which every state shows whole there).
    std::vector<const char*> wholeAtDefault;
};

// Every home state these layout checks cover, each reached through the model or the controls as
// the program reaches it.
std::vector<Scene> scenes() {
    // Builds a `script` that answers detection with `result` and lists the default two images.
    const auto detect = [](HelperResult result) { return [result](HomeWindow& home) { answerWith(home, result); }; };
    // For scenes whose state shows without any user action, or that need no scripted answers.
    const auto nothing = [](HomeWindow&) {};
    // Detection fails while reading the drive, which gives the unreadable state rather than the
    // general error state.
    const HelperResult unreadable{
        HelperResult::DetectReadFailed{HelperBlockError{BlockError::DeviceFailure{"read", "I/O error"}}}};
    return {
        {"no-drive", {}, nothing, nothing, {"home.drive.rescan", "home.drive.bootGuide"}},
        {"no-drive-hidden-ssd", {testing::portableSsd("sdb")}, nothing, nothing, {"home.drive.hiddenFixedStorage"}},
        {"prepare", {testing::usbStick("sdb")}, detect(testing::detectedNotVentoy()), nothing,
         {"home.primaryAction", "home.drive.rescan"}},
        {"prepare-two-drives", {testing::usbStick("sdb"), testing::usbStick("sdc", "SER2", "Other Stick")},
         detect(testing::detectedNotVentoy()),
         [](HomeWindow& home) {
             // With two drives the picker is open. Choosing the first closes it and leaves the
             // prepare state for that drive.
             home.harness.model->selectDisk(home.harness.model->availableDisks().front());
             home.settle();
         },
         {"home.primaryAction", "home.drive.change"}},
        {"ready-update", {testing::usbStick("sdb")},
         detect(testing::detectedVentoy(testing::ventoyLayout(), "1.1.15",
                                        HelperDriveUsage{9'000'000'000, 16'000'000'000, "exfat"})),
         nothing, {"home.secondary.update", "home.secondary.remove", "home.drive.rescan"}},
        {"ready-many-images", {testing::usbStick("sdb")},
         [](HomeWindow& home) {
             // Twelve images of 700,000,000 bytes each, 8.4 GB in all, named
             // tools/rescue-disk-1.iso to tools/rescue-disk-12.iso. This makes the longest image
             // list of the scenes.
             std::vector<HelperImageEntry> images;
             for (int number = 1; number <= 12; ++number) {
                 images.push_back(imageEntry("tools/rescue-disk-" + std::to_string(number) + ".iso", 700'000'000));
             }
             answerWith(home,
                        testing::detectedVentoy(testing::ventoyLayout(), "1.1.17",
                                                HelperDriveUsage{9'000'000'000, 16'000'000'000, "exfat"}),
                        images);
         },
         nothing, {"home.secondary.update", "home.secondary.remove"}},
        {"incompatible-large", {largeStick("sdc")}, detect(detectedIncompatible()), nothing, {"home.primaryAction"}},
        {"unreadable", {testing::usbStick("sdb")}, detect(unreadable), nothing,
         {"home.primaryAction", "home.secondary.tryAgain", "home.drive.rescan"}},
        {"error",
         {testing::usbStick("sdb")},
         detect(HelperResult::failed(HelperCommandError::CouldNotOpenDevice{"The drive was taken away."})),
         nothing,
         {"home.primaryAction", "home.drive.rescan"}},
        {"progress", {testing::usbStick("sdb")}, detect(testing::detectedNotVentoy()),
         [](HomeWindow& home) {
             // Only the main executor's work runs here, unlike settle. The download and other
             // background jobs stay queued, so the state stops at the progress screen.
             confirmPrepare(home);
             // The download waits in the background: the progress screen shows.
             home.harness.main.runAll();
             // Events first, then renderPending, so the view draws the state the model reached
             // after runAll.
             QApplication::processEvents();
             home.view->renderPending();
         },
         {"home.operation.cancel"}},
        // Cancel put the drive's screen back while the stopped helper may still hold the
        // drive (its job waits): the notice says so, and what would act on the drive at once
        // is shown but not offered.
        {"stopping-two-drives",
         {testing::usbStick("sdb"), testing::usbStick("sdc", "SER2", "Other Stick")},
         detect(testing::detectedNotVentoy()),
         [](HomeWindow& home) {
             // Choosing a drive first closes the picker, so confirmPrepare finds the main action
             // of the prepare state.
             home.harness.model->selectDisk(home.harness.model->availableDisks().front());
             home.settle();
             confirmPrepare(home);
             home.harness.main.runAll();
             ASSERT_TRUE(home.harness.background.runOne());  // the boot files
             home.harness.main.runAll();                     // the command goes out
             // The cancel comes while the command is out and its background job has not run. No
             // further settle follows, so the helper never finishes and the screen stays in its
             // stopping form.
             home.harness.model->cancelOperation();
             QApplication::processEvents();
             home.view->renderPending();
         },
         {"home.hero.notice", "home.drive.change"}},
        {"stopping-ready",
         {testing::usbStick("sdb")},
         detect(testing::detectedVentoy(testing::ventoyLayout(), "1.1.15",
                                        HelperDriveUsage{9'000'000'000, 16'000'000'000, "exfat"})),
         [](HomeWindow& home) {
             // The operation is requested and confirmed through the model, skipping the sheet, so
             // no sheet is left over the window in the screenshot.
             home.harness.model->requestOperation(Kind::removeVentoy);
             home.harness.model->confirmPendingOperation();
             home.harness.main.runAll();
             // Cancelled after only the main executor has run, leaving the background work
             // waiting, as in stopping-two-drives.
             home.harness.model->cancelOperation();
             QApplication::processEvents();
             home.view->renderPending();
         },
         {"home.hero.notice", "home.secondary.update", "home.secondary.remove"}},
        {"done-prepare", {testing::usbStick("sdb")}, detect(testing::detectedNotVentoy()),
         [](HomeWindow& home) {
             // settle here runs the background work too, so the prepare runs to its end and the
             // done screen shows.
             confirmPrepare(home);
             home.settle();
         },
         {"home.primaryAction"}},
        {"done-failed",
         {testing::usbStick("sdb")},
         [](HomeWindow& home) {
             // answerWith is called only for its boot-file source. The script it sets is replaced
             // at once by one that fails every command except Detect, including ListImages.
             answerWith(home, testing::detectedNotVentoy());
             home.harness.runner->script([](const HelperCommand& command, const HelperProgressHandler&,
                                            const HelperCancelCheck&) -> HelperResult {
                 if (std::holds_alternative<HelperCommand::Detect>(command.value)) return testing::detectedNotVentoy();
                 return HelperResult::failed(HelperCommandError::CouldNotOpenDevice{"The drive was taken away."});
             });
         },
         [](HomeWindow& home) {
             confirmPrepare(home);
             home.settle();
             // The diagnostics are opened, so the failure's details are part of the layout
             // checked.
             home.click("home.diagnostics.toggle");
         },
         {"home.primaryAction"}},
    };
}

// `minimum` is the window's own minimumSize and `standard` is MainWindow::defaultSize (see
// resize).
enum class Size { minimum, standard };

// `standard` is called "default" in case names, as in "prepare-default-light".
const char* sizeName(Size size) { return size == Size::minimum ? "minimum" : "default"; }

// Only the window's own events run: work the model has waiting stays waiting.
void resize(HomeWindow& home, Size size) {
    // Only the window's size changes; the scene's state stays as `reach` left it.
    home.window->resize(size == Size::minimum ? home.window->minimumSize() : MainWindow::defaultSize);
    QApplication::processEvents();
    home.view->renderPending();
    // A second pass of events handles what rendering posted, so the caller measures a settled
    // layout.
    QApplication::processEvents();
}

// Every part of `widget` lies in the content's visible area.
bool wholeInView(HomeWindow& home, const char* identifier) {
    // A missing content area or element counts as not whole, so a state that lacks a listed
    // control fails its expectation rather than passing.
    auto* content = home.element<QScrollArea>("home.content");
    QWidget* widget = home.element(identifier);
    if (content == nullptr || widget == nullptr) return false;
    // The element's rectangle in viewport coordinates. With a viewport 700 px tall, a widget at y
    // 680 that is 40 px high ends at 719 and is not contained, so it counts as below the fold.
    const QRect placed(widget->mapTo(content->viewport(), QPoint(0, 0)), widget->size());
    return content->viewport()->rect().contains(placed);
}

// Runs `check` in light and dark, at the default and the minimum size, each case named
// "<prefix>-<size>-<appearance>".
using Check = std::function<void(const char* appearance, Size size, const std::string& name)>;
// The order is light-default, light-minimum, dark-default, dark-minimum. The trace is scoped per
// case, so a failure names it, as in "error-minimum-dark".
void eachAppearanceAndSize(const std::string& prefix, const Check& check) {
    for (const char* appearance : {"light", "dark"}) {
        for (const Size size : {Size::standard, Size::minimum}) {
            const std::string name = prefix + "-" + sizeName(size) + "-" + appearance;
            SCOPED_TRACE(name);
            check(appearance, size, name);
        }
    }
}

// The scroll area is used without a null check: every home state has "home.content".
void scrollContent(HomeWindow& home, bool toBottom) {
    QScrollBar* bar = home.element<QScrollArea>("home.content")->verticalScrollBar();
    // Scrolling to the maximum or minimum shows the page's bottom or top; with no scroll range
    // both are 0 and the page does not move.
    bar->setValue(toBottom ? bar->maximum() : bar->minimum());
    QApplication::processEvents();
}

// Each scene gets four cases, and each case is checked and photographed twice, scrolled to the top
// and then to the bottom.
TEST(HomeViewLayout, EachStateAtEachSizeScrolledEachWay) {
    for (const Scene& scene : scenes()) {
        eachAppearanceAndSize(scene.name, [&scene](const char* appearance, Size size, const std::string& name) {
            // A new window per case, so no state carries over from one size or appearance to the
            // next.
            HomeWindow home(appearance, scene.disks);
            scene.script(home);
            home.show();
            // The menu bar takes its room, as in the program.
            AppUpdater updater(UpdaterConfiguration{});
            AppMenus menus(*home.window, updater);
            scene.reach(home);
            resize(home, size);
            // The fit checks hold only at the default size; at the minimum size only the scroll
            // checks below apply.
            if (size == Size::standard) {
                // Every state fits the default window: the page needs no scroll bar.
                auto* content = home.element<QScrollArea>("home.content");
                EXPECT_FALSE(content->verticalScrollBar()->isVisible())
                    << "the page scrolls by " << content->verticalScrollBar()->maximum() << " px";
                // The main action shows whole at the default size in every state.
                if (home.has("home.primaryAction")) {
                    EXPECT_TRUE(wholeInView(home, "home.primaryAction")) << "the main action is below the fold";
                }
                for (const char* identifier : scene.wholeAtDefault) {
                    EXPECT_TRUE(wholeInView(home, identifier)) << identifier << " is below the fold";
                }
            }
            // It starts true when the state has no main action, so such states pass the check
            // after the loop. Otherwise it becomes true once the action is whole at the top or at
            // the bottom.
            bool primaryShown = !home.has("home.primaryAction");
            for (const bool toBottom : {false, true}) {
                scrollContent(home, toBottom);
                const std::string where = name + (toBottom ? "-bottom" : "-top");
                testing::expectSoundLayout(*home.window, where);
                testing::saveScreenshot(*home.window, "layout-" + where);
                primaryShown = primaryShown || wholeInView(home, "home.primaryAction");
            }
            // However small the window, the main action can be scrolled into view.
            EXPECT_TRUE(primaryShown);
        });
    }
}

// A sheet or dialog over the window, reached as a user reaches it.
struct SheetScene {
    // The trace and screenshot name prefix.
    const char* name;
    // The object name of the dialog the scene opens, looked up among the visible top-level
    // dialogs.
    const char* identifier;
    std::vector<DiscoveredDisk> disks;
    // What detection answers, passed to answerWith before the window shows.
    HelperResult detected;
    std::function<void(HomeWindow&)> open;
};

std::vector<SheetScene> sheetScenes() {
    // The returned sheet is dropped; the test finds the dialog again by its identifier.
    const auto openAdvanced = [](HomeWindow& home) { (void)home.confirmWithAdvancedOptions(); };
    return {
        {"confirm-prepare-advanced", "home.confirm.sheet", {largeStick("sdc")}, testing::detectedNotVentoy(),
         openAdvanced},
        {"confirm-prepare-4tib-advanced", "home.confirm.sheet", {fourTiBDrive("sdc")}, testing::detectedNotVentoy(),
         openAdvanced},
        {"confirm-update", "home.confirm.sheet", {testing::usbStick("sdb")},
         testing::detectedVentoy(testing::ventoyLayout(), "1.1.15"),
         [](HomeWindow& home) { home.click("home.secondary.update"); }},
        {"confirm-raw-write", "home.confirm.sheet", {largeStick("sdc")}, testing::detectedNotVentoy(),
         [](HomeWindow& home) {
             using Notice = RawWritePreflightNotice;
             // A 3,000,000,000-byte image with two notices, a truncation and a missing boot
             // record, so the sheet's body carries its notices as well as a long file name.
             home.harness.model->setPendingRawImage(HomeViewModel::PendingRawImage{
                 home.harness.folder.path() / "a-rather-long-name-of-a-disk-image-2024.img", 3'000'000'000,
                 RawWriteRouting::Verdict{RawWriteRouting::Verdict::RawWrite{RawWriteRouting::Bootability::unverified}},
                 {Notice{Notice::Truncated{4'000'000'000, 3'000'000'000}}, Notice{Notice::NoBootRecord{}}}});
             // Setting the pending operation to a raw write opens the confirmation for it
             // directly, without a button.
             home.harness.model->setPendingOperation(Kind::writeRawImage);
             home.settle();
         }},
        {"raw-image-reading", "home.rawImage.reading.sheet", {largeStick("sdc")}, testing::detectedNotVentoy(),
         [](HomeWindow& home) {
             const std::filesystem::path image =
                 home.harness.folder.path() / "a-rather-long-name-of-a-disk-image-2024.img";
             // An 8192-byte file of zeros, so the picked path exists on disk.
             test::writeFile(image, std::vector<std::uint8_t>(8192, 0));
             home.harness.rawImageToPick = image;
             home.harness.model->invokeDriveMenuCommand(DriveMenuCommand::writeRawImage);
             home.harness.main.runAll();  // the picker's answer
             (void)home.harness.background.setAside();  // the read, on storage that never answers
             // The read was set aside and never runs, so the reading sheet stays open through the
             // settle.
             home.settle();
         }},
        {"picker", "home.picker.sheet",
         {testing::usbStick("sdb"), largeStick("sdc"), testing::usbStick("sdd", "SER3", "Third Stick"),
          testing::usbStick("sde", "SER4", "Fourth Stick")},
         testing::detectedNotVentoy(), [](HomeWindow&) {}},
        {"boot-guide", "home.bootGuide.sheet", {}, testing::detectedNotVentoy(),
         [](HomeWindow& home) { home.click("home.drive.bootGuide"); }},
        {"browser", "browser", {testing::usbStick("sdb")}, testing::detectedVentoy(testing::ventoyLayout(), "1.1.17"),
         [](HomeWindow& home) {
             // The browser is opened through the model rather than by the browse button.
             home.harness.model->openDriveBrowser();
             home.settle();
         }},
        {"browser-delete", "browser.deleteAlert", {testing::usbStick("sdb")},
         testing::detectedVentoy(testing::ventoyLayout(), "1.1.17"),
         [](HomeWindow& home) {
             // One file at the volume's root, so there is something to select and delete.
             home.harness.files->addFile("/a.iso", 1'000'000, 20'000);
             home.harness.model->openDriveBrowser();
             home.settle();
             DriveBrowserModel* browser = home.harness.model->browser().get();
             ASSERT_NE(browser, nullptr);
             browser->setSelection({*VolumePath::parse("/a.iso")});
             // Asking to delete the selection raises the delete alert, which is the dialog this
             // scene checks.
             browser->requestDelete();
             home.settle();
         }},
        {"raw-write-refused", "home.rawWriteBlocked.alert", {testing::usbStick("sdb")}, testing::detectedNotVentoy(),
         [](HomeWindow& home) {
             // A short title and a longer explanation, so the alert's text has to wrap.
             home.harness.model->setRawWriteBlocked(RawWriteRouting::Blocked{
                 "This image can't be written directly to a drive",
                 "This is an installer ISO. Write it with Prepare and add it as an image instead."});
             home.settle();
         }},
    };
}

// The dialog open over the window with this identifier; null when none is.
QDialog* openDialog(const char* identifier) {
    // The first visible top-level dialog with this object name; top-level widgets that are not
    // dialogs are skipped.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(top);
        if (dialog != nullptr && dialog->isVisible() && dialog->objectName() == QString::fromUtf8(identifier)) {
            return dialog;
        }
    }
    return nullptr;
}

// A picture of the window as it shows under `dialog` (a sheet's shade and shadow on it), with
// the dialog where it stands, for a person to look at.
void saveOverItsWindow(QDialog& dialog, const std::string& name) {
    // The dialog must have a parent widget; its window is the one photographed.
    QWidget& window = *dialog.parentWidget()->window();
    QPixmap picture = window.grab();
    QPainter painter(&picture);
    // The dialog's global position is mapped into the window's coordinates, so its picture lands
    // where the dialog stands over the window.
    painter.drawPixmap(window.mapFromGlobal(dialog.mapToGlobal(QPoint(0, 0))), dialog.grab());
    painter.end();
    EXPECT_TRUE(picture.save(testing::screenshotPath(name, dialog.devicePixelRatioF()), "PNG")) << name;
}

// Each sheet and dialog scene at each size and appearance. The window is resized before the dialog
// opens, so the dialog sizes itself against the window it will stay over.
TEST(HomeViewLayout, EachSheetAndDialogKeepsItsButtonsInViewAtEachSize) {
    for (const SheetScene& scene : sheetScenes()) {
        eachAppearanceAndSize(scene.name, [&scene](const char* appearance, Size size, const std::string& name) {
            HomeWindow home(appearance, scene.disks);
            answerWith(home, scene.detected);
            home.show(true);
            AppUpdater updater(UpdaterConfiguration{});
            AppMenus menus(*home.window, updater);
            resize(home, size);
            scene.open(home);
            QDialog* dialog = openDialog(scene.identifier);
            ASSERT_NE(dialog, nullptr);
            // A second settle after the dialog is found lets content that arrives late, such as
            // the browser's listing, fill it before it is measured.
            home.settle();
            auto* sheet = qobject_cast<ui::Sheet*>(dialog);
            if (sheet != nullptr) {
                // A sheet leaves the window margin free above and below. With a window 760 px tall
                // and a margin of 20, the sheet can be at most 720 px tall.
                EXPECT_LE(sheet->height(), home.window->height() - 2 * ui::Sheet::windowMargin);
            }
            // A sheet's body scrolls; a dialog's whole content is in view.
            for (const bool toBottom : {false, true}) {
                // A plain dialog has no body to scroll, so it is checked once, at the top; a sheet
                // is checked at the top and at the bottom of its body.
                if (sheet == nullptr && toBottom) break;
                if (sheet != nullptr) {
                    QScrollBar* bar = sheet->bodyArea()->verticalScrollBar();
                    bar->setValue(toBottom ? bar->maximum() : bar->minimum());
                    QApplication::processEvents();
                }
                const std::string where = name + (toBottom ? "-bottom" : "-top");
                testing::expectSoundLayout(*home.window, where);
                testing::saveScreenshot(*dialog, "layout-sheet-" + where);
                // The composite over the window is saved only once per case, at the top.
                if (!toBottom) saveOverItsWindow(*dialog, "layout-sheet-" + where + "-over-window");
            }
        });
    }
}

// Prepare's sheet on a 4 TiB drive with MBR chosen, which cannot hold it, and the erase
// acknowledged: whether the body is scrolled to its top or its bottom, the reason Prepare is
// disabled stands whole in the footer beside the buttons, on their row and before Cancel.
TEST(HomeViewLayout, WhyPrepareIsDisabledStandsBesideItAtAnyScroll) {
    // The MBR choice and the ticked acknowledgement together leave Prepare disabled with a reason
    // to show. Each of the four cases checks that reason at both scroll positions.
    eachAppearanceAndSize("confirm-prepare-4tib-mbr", [](const char* appearance, Size size, const std::string& name) {
        HomeWindow home(appearance, {fourTiBDrive("sdc")});
        answerWith(home, testing::detectedNotVentoy());
        home.show(true);
        AppUpdater updater(UpdaterConfiguration{});
        AppMenus menus(*home.window, updater);
        resize(home, size);
        ui::Sheet* sheet = home.confirmWithAdvancedOptions();
        ASSERT_NE(sheet, nullptr);
        // The partition style control named for MBR is clicked after the advanced options open.
        QTest::mouseClick(findElement<QPushButton>(*sheet, QStringLiteral("home.confirm.advanced.partitionStyle.MBR")),
                          Qt::LeftButton);
        QTest::mouseClick(findElement<QCheckBox>(*sheet, QStringLiteral("home.confirm.acknowledge")), Qt::LeftButton);
        home.settle();
        auto* action = findElement<QPushButton>(*sheet, QStringLiteral("home.confirm.action"));
        auto* cancel = findElement<QPushButton>(*sheet, QStringLiteral("home.confirm.cancel"));
        QWidget* reason = findElement(*sheet, QStringLiteral("home.confirm.blockedReason"));
        ASSERT_NE(reason, nullptr);
        EXPECT_FALSE(action->isEnabled());
        // The reason has to sit in the footer: in the body it would scroll out of view.
        EXPECT_TRUE(sheet->footer()->isAncestorOf(reason)) << "the reason scrolls with the body";
        QScrollBar* bar = sheet->bodyArea()->verticalScrollBar();
        // At the minimum size the body has to scroll, or the scroll loop would not test the reason
        // against a moving body.
        if (size == Size::minimum) {
            EXPECT_GT(bar->maximum(), 0) << "the body does not scroll at the minimum size";
        }
        // Rectangles in the sheet's coordinates, so the reason, Cancel and the action can be
        // compared with each other.
        const auto placed = [sheet](const QWidget* widget) {
            return QRect(widget->mapTo(sheet, QPoint(0, 0)), widget->size());
        };
        for (const bool toBottom : {false, true}) {
            bar->setValue(toBottom ? bar->maximum() : bar->minimum());
            QApplication::processEvents();
            const std::string where = name + (toBottom ? "-bottom" : "-top");
            SCOPED_TRACE(where);
            EXPECT_TRUE(reason->isVisible());
            EXPECT_EQ(reason->accessibleName(), QStringLiteral("MBR can't hold a drive this large; choose GPT."));
            const QRect shown = placed(reason);
            EXPECT_TRUE(sheet->rect().contains(shown)) << "the reason is cut by the sheet's edge";
            // The reason ends left of Cancel, so it never runs under the buttons.
            EXPECT_LT(shown.right(), placed(cancel).left()) << "the reason runs under Cancel";
            // These two checks require the reason's rectangle to overlap the action's vertically.
            // An action from 500 to 530 accepts a reason from 505 to 525, and rejects one from 540
            // to 560 on the first check.
            EXPECT_LE(shown.top(), placed(action).bottom()) << "the reason is not on the buttons' row";
            EXPECT_GE(shown.bottom(), placed(action).top()) << "the reason is not on the buttons' row";
            // Every wrapping label in the reason is at least as tall as its text needs at its own
            // width; empty or single-line labels are skipped.
            for (const QLabel* text : reason->findChildren<QLabel*>()) {
                if (text->text().isEmpty() || !text->wordWrap()) continue;
                EXPECT_GE(text->height(), text->heightForWidth(text->width())) << "the reason's lines are cut";
            }
            testing::expectSoundLayout(*home.window, where);
            testing::saveScreenshot(*sheet, "layout-sheet-" + where);
        }
    });
}

// The state-info popover on the home card, then every visible hint popover in Prepare's advanced
// options, at each size and appearance.
TEST(HomeViewLayout, EachPopoverShowsItsWholeText) {
    eachAppearanceAndSize("popover", [](const char* appearance, Size size, const std::string& name) {
        HomeWindow home(appearance);
        answerWith(home, testing::detectedNotVentoy());
        home.show();
        resize(home, size);
        auto* info = home.element<QAbstractButton>("home.stateInfo");
        ASSERT_NE(info, nullptr);
        // At the minimum size the info button may be scrolled out of view. It is brought into view
        // first so the click lands on it.
        home.element<QScrollArea>("home.content")->ensureWidgetVisible(info);
        QTest::mouseClick(info, Qt::LeftButton);
        auto* popover = home.window->findChild<ui::Popover*>(QStringLiteral("home.stateInfo.popover"));
        ASSERT_NE(popover, nullptr);
        testing::expectSoundLayout(*home.window, name + ", state info");
        testing::saveScreenshot(*popover, "layout-" + name + "-state-info");
        // The popover is closed before the sheet opens, so only one popover shows at a time.
        popover->close();

        ui::Sheet* sheet = home.confirmWithAdvancedOptions();
        ASSERT_NE(sheet, nullptr);
        // Every hint button's name starts with "options.info.", which the regular expression
        // matches.
        const auto hints =
            sheet->findChildren<QAbstractButton*>(QRegularExpression(QStringLiteral("^options\\.info\\.")));
        ASSERT_FALSE(hints.isEmpty());
        for (QAbstractButton* hint : hints) {
            // Options hidden for this drive or choice have no hint to open.
            if (!hint->isVisible()) continue;
            // "options.info.Cluster size" is "Cluster-size" in a file name.
            const std::string option =
                hint->objectName().mid(13).replace(QLatin1Char(' '), QLatin1Char('-')).toStdString();
            // Each hint is scrolled into the body's view before the click, as a user would scroll
            // to it.
            sheet->bodyArea()->ensureWidgetVisible(hint);
            QTest::mouseClick(hint, Qt::LeftButton);
            // Every hint opens a popover with the same name. Each one is closed and its events
            // handled before the next click, so findChild finds the newly opened one.
            auto* shown = sheet->findChild<ui::Popover*>(QStringLiteral("options.info.popover"));
            ASSERT_NE(shown, nullptr) << option;
            testing::expectSoundLayout(*home.window, name + ", " + option);
            testing::saveScreenshot(*shown, "layout-" + name + "-" + option);
            shown->close();
            QApplication::processEvents();
        }
    });
}

// Where a name shows inside a sentence that wraps, reached as a user reaches it with a
// drive or an image of that name.
struct NamePlace {
    // The trace and screenshot name prefix.
    const char* name;
    // Passed to show(). Only the delete question sets it.
    bool withFileAccess;
    // Before the window shows: what the drive answers.
    std::function<void(HomeWindow& home, const std::string& name)> script;
    // After it shows: what the user does to get there; the label that shows the name.
    std::function<ui::WordWrapLabel*(HomeWindow& home, const std::string& name)> open;
    // What a screen reader reads for the sentence: the label's own name, or that of the
    // control it is the caption of.
    std::function<QString(HomeWindow& home, ui::WordWrapLabel& label)> spoken;
};

// Returns an empty string when the widget is null or has no accessible interface, so the
// containment check then fails.
QString spokenName(QWidget* widget) {
    QAccessibleInterface* spoken = widget != nullptr ? QAccessible::queryAccessibleInterface(widget) : nullptr;
    return spoken != nullptr ? spoken->text(QAccessible::Name) : QString();
}

std::vector<NamePlace> namePlaces() {
    // For places where the label itself is what a screen reader reads.
    const auto ownName = [](HomeWindow&, ui::WordWrapLabel& label) { return spokenName(&label); };
    return {
        {"success-heading", false,
         [](HomeWindow& home, const std::string& name) {
             // The image the file picker will return, a 3-byte file containing "iso" in the
             // harness's folder.
             home.harness.imageToPick = home.harness.folder.path() / name;
             std::ofstream(*home.harness.imageToPick) << "iso";
             // The drive detects as ready and lists no images. Every other command returns a
             // successful add of an image under this name, so the success screen's heading carries
             // it.
             home.harness.runner->script([name](const HelperCommand& command, const HelperProgressHandler&,
                                                const HelperCancelCheck&) -> HelperResult {
                 if (std::holds_alternative<HelperCommand::Detect>(command.value)) {
                     return testing::detectedVentoy(testing::ventoyLayout(), "1.1.17");
                 }
                 if (std::holds_alternative<HelperCommand::ListImages>(command.value)) return testing::imageListing({});
                 const HelperImageEntry added("/" + name, name, 3, false);
                 return {HelperResult::AddImage{HelperAddImageOutcome{HelperAddImageOutcome::Success{added, 100, 200}}}};
             });
         },
         [](HomeWindow& home, const std::string&) {
             // On a ready drive the main action adds the picked image, and the settle runs the add
             // through to its result.
             home.click("home.primaryAction");
             home.settle();
             return home.element<ui::WordWrapLabel>("home.hero.title");
         },
         ownName},
        {"delete-question", true,
         [](HomeWindow& home, const std::string& name) {
             answerWith(home, testing::detectedVentoy(testing::ventoyLayout(), "1.1.17"));
             // The file is placed at the volume's root under this name, so the browser can select
             // it by "/" plus the name.
             home.harness.files->addFile("/" + name, 1'000'000);
         },
         [](HomeWindow& home, const std::string& name) -> ui::WordWrapLabel* {
             home.harness.model->openDriveBrowser();
             home.settle();
             DriveBrowserModel* browser = home.harness.model->browser().get();
             // A missing browser or dialog gives null, which fails the ASSERT_NE in the test.
             if (browser == nullptr) return nullptr;
             browser->setSelection({*VolumePath::parse("/" + name)});
             browser->requestDelete();
             home.settle();
             QDialog* question = openDialog("browser.deleteAlert");
             return question != nullptr
                        ? findElement<ui::WordWrapLabel>(*question, QStringLiteral("browser.deleteAlert.title"))
                        : nullptr;
         },
         ownName},
        {"erase-acknowledgement", false,
         [](HomeWindow& home, const std::string&) { answerWith(home, testing::detectedNotVentoy()); },
         [](HomeWindow& home, const std::string&) -> ui::WordWrapLabel* {
             // The acknowledgement's caption is a label of its own; the spoken name is read from
             // the checkbox it captions (see below).
             home.click("home.primaryAction");
             ui::Sheet* sheet = home.sheet("home.confirm.sheet");
             return sheet != nullptr
                        ? findElement<ui::WordWrapLabel>(*sheet, QStringLiteral("home.confirm.acknowledge.caption"))
                        : nullptr;
         },
         [](HomeWindow& home, ui::WordWrapLabel&) {
             ui::Sheet* sheet = home.sheet("home.confirm.sheet");
             // The sheet is not checked for null here because `open` has already found it.
             return spokenName(findElement<QCheckBox>(*sheet, QStringLiteral("home.confirm.acknowledge")));
         }},
    };
}

// A name with hyphens is never cut at a hyphen where its sentence wraps: it stands whole on
// one line or, too long for any line, shortened in its middle, and whole on hover and to a
// screen reader.
TEST(HomeViewLayout, NamesWrapWholeOrShortenInTheMiddle) {
    // A single hyphenated name too long for any line at either size, so it has to be shortened.
    const std::string longName = "a-long-hyphenated-name-of-a-rescue-disk-image-for-amd64-and-arm64-2024-06.iso";
    for (const NamePlace& place : namePlaces()) {
        // Two short names, with and without an extension, and the long one. Each name is used as
        // the drive's model name and, where the place uses it, as a file name.
        for (const std::string& name : {std::string("rescue-disk.iso"), std::string("usb-stick"), longName}) {
            for (const Size size : {Size::standard, Size::minimum}) {
                // The trace uses the name's first 12 characters: "rescue-disk.", "usb-stick" (all
                // 9 of its characters) and "a-long-hyphe".
                const std::string where = std::string(place.name) + "-" + name.substr(0, 12) + "-" + sizeName(size);
                SCOPED_TRACE(where);
                // The drive's model name is the name under test, so sentences about the drive show
                // it as well.
                HomeWindow home("light", {testing::usbStick("sdb", "SER1", name)});
                place.script(home, name);
                home.show(place.withFileAccess);
                resize(home, size);
                ui::WordWrapLabel* label = place.open(home, name);
                ASSERT_NE(label, nullptr);
                home.settle();
                const QString whole = ui::qtText(name);
                // The label's text holds the whole name even when it is elided; only the lines it
                // shows are shortened.
                ASSERT_TRUE(label->text().contains(whole)) << label->text().toStdString();
                const QStringList lines = label->shownLines();
                SCOPED_TRACE(lines.join(QStringLiteral(" | ")).toStdString());
                if (name == longName) {
                    EXPECT_TRUE(label->isElided());
                    // U+2026 is the horizontal ellipsis that marks the cut.
                    const auto cut = std::find_if(lines.begin(), lines.end(),
                                                  [](const QString& line) { return line.contains(QChar(0x2026)); });
                    ASSERT_NE(cut, lines.end());
                    // Both ends of the name are kept, its first seven characters and its last
                    // seven, so the cut falls in the middle.
                    EXPECT_TRUE(cut->contains(QStringLiteral("a-long-")));
                    EXPECT_TRUE(cut->contains(QStringLiteral("-06.iso")));
                    // The tooltip shows the label's whole text, so the full name is there on
                    // hover.
                    EXPECT_EQ(label->toolTip(), label->text());
                } else {
                    EXPECT_FALSE(label->isElided());
                    // The shown lines joined with single spaces must give back the text, so lines
                    // break only at spaces. If "usb-stick" broke at its hyphen, the join would
                    // give "usb- stick" and fail.
                    EXPECT_EQ(lines.join(QLatin1Char(' ')), label->text()) << "a line broke inside a word";
                    // The whole name appears on exactly one line, so it is not split across two.
                    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                            [&](const QString& line) { return line.contains(whole); }),
                              1);
                }
                const QString spoken = place.spoken(home, *label);
                EXPECT_TRUE(spoken.contains(whole)) << spoken.toStdString();
                testing::expectSoundLayout(*home.window, where);
                testing::saveScreenshot(*label->window(), "layout-name-" + where);
            }
        }
    }
}

// The centre of a window's frame, and how far another's is from it.
int offCentre(const QWidget& child, const QWidget& window) {
    // The Manhattan distance between the two frame centres. Centres at (500,400) and (501,401) are
    // 2 apart, the most the tests below allow.
    return (child.frameGeometry().center() - window.frameGeometry().center()).manhattanLength();
}

TEST(HomeViewLayout, ChildWindowsOpenCentredOnTheMainWindow) {
    // Two drives with none chosen, so the picker opens by itself once the window shows.
    HomeWindow home("light", {testing::usbStick("sdb"), testing::usbStick("sdc", "SER2", "Other Stick")});
    answerWith(home, testing::detectedVentoy(testing::ventoyLayout(), "1.1.15"));
    home.show(true);
    // Away from the screen's corner, as a window manager places it.
    home.window->move(180, 90);
    home.settle();
    // The picker opened by itself (two drives, none chosen).
    ui::Sheet* picker = home.sheet("home.picker.sheet");
    ASSERT_NE(picker, nullptr);
    // The 2 px limit leaves room for rounding in the halves of odd widths and heights.
    EXPECT_LE(offCentre(*picker, *home.window), 2);
    // The window moves (the window manager places it late): the sheet follows.
    home.window->move(260, 140);
    home.settle();
    EXPECT_LE(offCentre(*picker, *home.window), 2);
    // The drives detect as prepared, so choosing the first gives the ready state that the openers
    // below need.
    home.harness.model->selectDisk(home.harness.model->availableDisks().front());
    home.settle();
    ASSERT_TRUE(home.harness.model->state().is<HomeDriveState::VentoyReady>());

    // Five ways to open a child window from the ready state: update, remove, the boot guide, the
    // drive browser and a refused raw write.
    const std::function<void()> openers[] = {
        [&home] { home.click("home.secondary.update"); },
        [&home] { home.click("home.secondary.remove"); },
        [&home] { home.harness.model->setIsShowingBootGuide(true); },
        [&home] { home.harness.model->openDriveBrowser(); },
        [&home] {
            home.harness.model->setRawWriteBlocked(
                RawWriteRouting::Blocked{"This image is damaged", "This image is damaged: it doesn't unpack."});
        },
    };
    for (const auto& open : openers) {
        open();
        home.settle();
        QDialog* dialog = nullptr;
        // Of the visible dialogs, the last one in the top-level list is taken.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* shown = qobject_cast<QDialog*>(top); shown != nullptr && shown->isVisible()) dialog = shown;
        }
        ASSERT_NE(dialog, nullptr);
        SCOPED_TRACE(dialog->objectName().toStdString());
        EXPECT_LE(offCentre(*dialog, *home.window), 2);
        testing::expectSoundLayout(*home.window, dialog->objectName().toStdString());
        // Each dialog is rejected and settled before the next opener runs, so only one is open at
        // a time.
        dialog->reject();
        home.settle();
    }
    // A question before something that can't be undone is a sheet like the others.
    auto* question = new ui::DestructiveQuestion(
        *home.window, QStringLiteral("test.question"),
        {"Quit while writing?", "The drive is left partly written.", {"Quit", "test.question.quit"},
         {"Keep Writing", "test.question.keep"}});
    // The question is a sheet over the window and is measured like the others.
    question->open();
    home.settle();
    EXPECT_LE(offCentre(*question, *home.window), 2);
    testing::expectSoundLayout(*home.window, "question");
    question->reject();
    // The question was made with new and no owner taking it over here, so it is deleted once
    // rejected.
    delete question;

    // About and the legal documents, from the menus, open over the window too (a window
    // already open is only brought forward, where the user left it).
    if (QWidget* shown = AboutWindowPresenter::window()) shown->close();
    // Windows left open by earlier tests are closed, so each one is opened fresh and placed by its
    // presenter rather than brought forward where it stood.
    for (const LegalDocument document : allLegalDocuments) {
        if (QWidget* shown = LegalWindowPresenter::window(document)) shown->close();
    }
    AppUpdater updater(UpdaterConfiguration{});
    AppMenus menus(*home.window, updater);
    // The menu item is found by its menu's title and its own text.
    menus.action(QStringLiteral("Help"), QStringLiteral("About Marlowick"))->trigger();
    QWidget* about = AboutWindowPresenter::window();
    ASSERT_NE(about, nullptr);
    EXPECT_LE(offCentre(*about, *home.window), 2);
    about->close();
    for (const LegalDocument document : allLegalDocuments) {
        // Each legal document's item is found by the document's title, converted to Qt's text
        // type.
        menus.action(QStringLiteral("Help"), ui::qtText(title(document)))->trigger();
        QWidget* legal = LegalWindowPresenter::window(document);
        ASSERT_NE(legal, nullptr);
        EXPECT_LE(offCentre(*legal, *home.window), 2) << rawValue(document);
        legal->close();
    }
}

}  // namespace
}  // namespace marlowick
