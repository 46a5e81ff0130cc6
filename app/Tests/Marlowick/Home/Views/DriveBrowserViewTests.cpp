// The drive browser window over its model and an in-memory drive, driven as a user would:
// rows clicked and double-clicked, crumbs followed, the Delete key and the context menu, the
// alert answered, the notice dismissed, Done pressed with Return, the window closed while a
// delete runs. Screenshots in both appearances land in the build tree.
#include "Home/Views/DriveBrowserView.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdlib>

#include "Home/HomeViewModel.hpp"
#include "Home/Views/ViewElements.hpp"
#include "StandIns/MemoryDriveFileAccess.hpp"
#include "Support/HomeModelHarness.hpp"
#include "Support/ManualBackground.hpp"
#include "Support/ManualExecutor.hpp"
#include "UI/DestructiveQuestion.hpp"
#include "WidgetSupport/WidgetTesting.hpp"

namespace marlowick {
namespace {

using testing::findElement;

// Dereferences the parse result, so use it only with paths the test knows are well formed.
VolumePath at(const std::string& text) { return *VolumePath::parse(text); }

// Matches a top-level row by its first-column text; when nothing matches it records a test failure
// and returns null, so callers can skip acting on it.
QTreeWidgetItem* row(QTreeWidget& list, const QString& name) {
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        if (list.topLevelItem(i)->text(0) == name) return list.topLevelItem(i);
    }
    ADD_FAILURE() << "no row " << name.toStdString();
    return nullptr;
}

// Names in display order, so comparisons also check the list's sorting.
QStringList rowNames(QTreeWidget& list) {
    QStringList names;
    for (int i = 0; i < list.topLevelItemCount(); ++i) names << list.topLevelItem(i)->text(0);
    return names;
}

// QTest mouse events must go to the tree's viewport at the row's centre; passing
// Qt::ControlModifier adds the row to the selection instead of replacing it.
void click(QTreeWidget& list, const QString& name, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTreeWidgetItem* item = row(list, name);
    if (item != nullptr) {
        QTest::mouseClick(list.viewport(), Qt::LeftButton, modifiers, list.visualItemRect(item).center());
    }
}

// Clicks once before the double-click so the row is current and selected, as a user's double-click
// would leave it.
void doubleClick(QTreeWidget& list, const QString& name) {
    QTreeWidgetItem* item = row(list, name);
    if (item == nullptr) return;
    const QPoint centre = list.visualItemRect(item).center();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, centre);
}

// Returns null when no delete alert is open, which the tests check before pressing its buttons.
ui::DestructiveQuestion* openAlert(QWidget& window) {
    return window.findChild<ui::DestructiveQuestion*>(QStringLiteral("browser.deleteAlert"));
}

class DriveBrowserViewTest : public ::testing::Test {
protected:
    // Sizes are chosen so a.iso shows as 1 MB and a.iso plus B.IMG as 3 MB; /tools/deep is an
    // empty folder used to reach the empty page.
    void SetUp() override {
        files->addFile("/a.iso", 1'000'000, 20'000);
        files->addFile("/B.IMG", 2'000'000, 20'100);
        files->addFile("/notes.md", 1'500, 20'200);
        files->addFolder("/tools");
        files->addFile("/tools/x.efi", 10);
        files->addFolder("/tools/deep");
    }
    void TearDown() override { testing::useAppearance(nullptr); }

    // Builds the model over the in-memory drive with the display name "Stick", which becomes the
    // first breadcrumb; settle() then runs the listing that reload() queued, so the list has rows
    // before the test looks at them.
    void open(const char* appearance = "light") {
        testing::useAppearance(appearance);
        model = DriveBrowserModel::create(files, HelperDiskRef(testing::usbStick("sdb")), testing::ventoyLayout(),
                                          "Stick", main.executor(), background.starter());
        view = std::make_unique<DriveBrowserView>(model);
        model->reload();
        view->show();
        settle();
        list = findElement<QTreeWidget>(*view, QStringLiteral("browser.list"));
        ASSERT_NE(list, nullptr);
    }
    // Loops while either executor ran something, because background work posts main-thread work
    // and main-thread work can start more background work; only when both are idle are Qt events
    // processed.
    void settle() {
        while (background.runAll() + main.runAll() > 0) {
        }
        QApplication::processEvents();
    }
    // The stacked widget's current page, which tests compare with the named empty and unavailable
    // pages.
    [[nodiscard]] QWidget* page() const {
        return view->findChild<QStackedWidget*>()->currentWidget();
    }

    testing::ManualExecutor main;
    testing::ManualBackground background;
    std::shared_ptr<testing::MemoryDriveFileAccess> files = std::make_shared<testing::MemoryDriveFileAccess>();
    std::shared_ptr<DriveBrowserModel> model;
    std::unique_ptr<DriveBrowserView> view;
    QTreeWidget* list = nullptr;
};

TEST_F(DriveBrowserViewTest, WalksIntoAFolderAndBackByTheCrumbs) {
    open();
    EXPECT_EQ(view->objectName(), QStringLiteral("browser"));
    // a.iso comes before B.IMG, so names are not ordered by raw character value, which would put
    // uppercase first.
    EXPECT_EQ(rowNames(*list), (QStringList{"a.iso", "B.IMG", "notes.md", "tools"}));
    // Up is disabled at the drive's root.
    EXPECT_FALSE(findElement<QToolButton>(*view, QStringLiteral("browser.up"))->isEnabled());
    auto* crumbs = findElement(*view, QStringLiteral("browser.breadcrumbs"));
    ASSERT_NE(crumbs, nullptr);
    // The drive crumb is a label; only crumbs for folders above the current one are buttons.
    auto* driveCrumb = findElement<views::ElidedLabel>(*crumbs, QStringLiteral("browser.breadcrumbs.0"));
    ASSERT_NE(driveCrumb, nullptr);
    EXPECT_EQ(driveCrumb->text(), QStringLiteral("Stick"));

    // The row reads as its name and size, a folder as a folder, with "—" for its size.
    EXPECT_EQ(row(*list, "a.iso")->data(0, Qt::AccessibleTextRole).toString(), QStringLiteral("a.iso, 1 MB"));
    EXPECT_EQ(row(*list, "tools")->data(0, Qt::AccessibleTextRole).toString(), QStringLiteral("tools, folder"));
    EXPECT_EQ(row(*list, "tools")->text(2), QStringLiteral("—"));

    doubleClick(*list, "a.iso");
    settle();
    // Double-clicking a file leaves the directory unchanged.
    EXPECT_EQ(model->directory(), VolumePath::root) << "a file opened like a folder";

    doubleClick(*list, "tools");
    // The spinner shows before settle() because the folder listing is still queued on the
    // background executor.
    EXPECT_TRUE(findElement(*view, QStringLiteral("browser.loading"))->isVisible())
        << "no spinner while the folder is read";
    settle();
    EXPECT_EQ(model->directory(), at("/tools"));
    EXPECT_EQ(rowNames(*list), (QStringList{"deep", "x.efi"}));
    EXPECT_TRUE(findElement<QToolButton>(*view, QStringLiteral("browser.up"))->isEnabled());
    doubleClick(*list, "deep");
    settle();
    // /tools/deep has no entries, so the empty page is shown instead of the list.
    EXPECT_EQ(findElement(*view, QStringLiteral("browser.empty")), page());

    auto* toTools = findElement<QPushButton>(*view, QStringLiteral("browser.breadcrumbs.1"));
    ASSERT_NE(toTools, nullptr);
    EXPECT_EQ(toTools->text(), QStringLiteral("tools"));
    toTools->click();
    settle();
    EXPECT_EQ(model->directory(), at("/tools"));
    findElement<QToolButton>(*view, QStringLiteral("browser.up"))->click();
    settle();
    EXPECT_EQ(model->directory(), VolumePath::root);
    EXPECT_EQ(rowNames(*list), (QStringList{"a.iso", "B.IMG", "notes.md", "tools"}));
}

TEST_F(DriveBrowserViewTest, DeletesTheSelectedFilesAfterTheAlert) {
    open();
    auto* remove = findElement<QPushButton>(*view, QStringLiteral("browser.delete"));
    auto* summary = findElement<QLabel>(*view, QStringLiteral("browser.summary"));
    ASSERT_TRUE(remove && summary);
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_EQ(summary->text(), QString());
    EXPECT_EQ(remove->toolTip(), QStringLiteral("Delete the selected files from the drive"));

    // With a folder in the selection the delete button is disabled and its tooltip changes to the
    // model's foldersNotDeletable text.
    click(*list, "tools");
    click(*list, "a.iso", Qt::ControlModifier);
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_EQ(remove->toolTip(), QString::fromStdString(std::string(DriveBrowserModel::foldersNotDeletable)));

    click(*list, "a.iso");
    click(*list, "B.IMG", Qt::ControlModifier);
    EXPECT_EQ(model->selection(), (DriveBrowserModel::Selection{at("/a.iso"), at("/B.IMG")}));
    // 1,000,000 + 2,000,000 bytes gives "3 MB" in the summary.
    EXPECT_EQ(summary->text(), QStringLiteral("2 selected · 3 MB"));
    ASSERT_TRUE(remove->isEnabled());

    // The Delete key asks; Cancel leaves everything as it was.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Delete);
    ui::DestructiveQuestion* alert = openAlert(*view);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), QStringLiteral("Delete 2 files?"));
    EXPECT_EQ(alert->message(),
              QStringLiteral("They will be removed from the drive, freeing 3 MB. This can't be undone."));
    // Cancel is the default button, so pressing Return in the alert does not delete.
    EXPECT_EQ(alert->defaultButton()->objectName(), QStringLiteral("browser.deleteAlert.cancel"));
    alert->findChild<QPushButton*>(QStringLiteral("browser.deleteAlert.cancel"))->click();
    QApplication::processEvents();
    EXPECT_FALSE(model->pendingDelete());
    // Cancelling queues no background work and leaves no pending delete.
    EXPECT_EQ(background.pending(), 0U);

    remove->click();
    alert = openAlert(*view);
    ASSERT_NE(alert, nullptr);
    alert->findChild<QPushButton*>(QStringLiteral("browser.deleteAlert.delete"))->click();
    QApplication::processEvents();
    // Right after confirming, the delete is only queued: the model reports deleting, the progress
    // bar shows and Delete is disabled until settle() runs it.
    EXPECT_TRUE(model->isDeleting());
    EXPECT_TRUE(findElement<QProgressBar>(*view, QStringLiteral("browser.deleting"))->isVisible());
    EXPECT_FALSE(remove->isEnabled());
    testing::saveScreenshot(*view, "drive-browser-deleting");

    settle();
    EXPECT_FALSE(findElement<QProgressBar>(*view, QStringLiteral("browser.deleting"))->isVisible());
    EXPECT_EQ(rowNames(*list), (QStringList{"notes.md", "tools"}));
    // When every file is deleted no notice appears, and the emptied selection clears the summary.
    EXPECT_FALSE(findElement(*view, QStringLiteral("browser.notice"))->isVisible()) << "a full success tells nothing";
    EXPECT_EQ(summary->text(), QString());
}

TEST_F(DriveBrowserViewTest, TheContextMenuOffersDeleteForFilesOnly) {
    open();
    click(*list, "tools");
    click(*list, "notes.md", Qt::ControlModifier);
    // Emits the signal directly at the centre of notes.md, a row inside the selection, so the menu
    // acts on the whole selection; its folder disables Delete.
    emit list->customContextMenuRequested(list->visualItemRect(row(*list, "notes.md")).center());
    auto* menu = findElement<QMenu>(*view, QStringLiteral("browser.list.contextMenu"));
    ASSERT_NE(menu, nullptr);
    QAction* remove = menu->findChild<QAction*>(QStringLiteral("browser.list.contextMenu.delete"));
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->text(), QStringLiteral("Delete…"));
    EXPECT_FALSE(remove->isEnabled());
    menu->close();
    QApplication::processEvents();

    // A click on a row outside the selection acts on that row alone.
    emit list->customContextMenuRequested(list->visualItemRect(row(*list, "a.iso")).center());
    menu = findElement<QMenu>(*view, QStringLiteral("browser.list.contextMenu"));
    ASSERT_NE(menu, nullptr);
    remove = menu->findChild<QAction*>(QStringLiteral("browser.list.contextMenu.delete"));
    ASSERT_TRUE(remove->isEnabled());
    remove->trigger();
    menu->close();
    QApplication::processEvents();
    EXPECT_EQ(model->selection(), DriveBrowserModel::Selection{at("/a.iso")});
    ui::DestructiveQuestion* alert = openAlert(*view);
    ASSERT_NE(alert, nullptr);
    // A single file is named in the title instead of being counted.
    EXPECT_EQ(alert->title(), QStringLiteral("Delete “a.iso”?"));
    EXPECT_EQ(alert->message(),
              QStringLiteral("It will be removed from the drive, freeing 1 MB. This can't be undone."));
}

TEST_F(DriveBrowserViewTest, TheNoticeNamesWhatStayedUntilDismissed) {
    open();
    click(*list, "a.iso");
    click(*list, "notes.md", Qt::ControlModifier);
    findElement<QPushButton>(*view, QStringLiteral("browser.delete"))->click();
    (void)files->remove({at("/notes.md")}, {}, {}, [] { return false; });  // gone meanwhile
    openAlert(*view)->findChild<QPushButton*>(QStringLiteral("browser.deleteAlert.delete"))->click();
    settle();
    auto* notice = findElement(*view, QStringLiteral("browser.notice"));
    ASSERT_TRUE(notice->isVisible());
    EXPECT_EQ(findElement<QLabel>(*notice, QStringLiteral("browser.notice.text"))->text(),
              QStringLiteral("1 file was deleted.\n“notes.md” wasn't deleted: it's no longer on the drive."));
    testing::saveScreenshot(*view, "drive-browser-notice");
    findElement<QToolButton>(*notice, QStringLiteral("browser.notice.dismiss"))->click();
    EXPECT_FALSE(notice->isVisible());
}

TEST_F(DriveBrowserViewTest, AnUnavailableFolderOffersTryAgain) {
    // Every access is refused as read-only for partition sdb1, so the view opens on the
    // unavailable page.
    files->refuseWith(MountedVolumeRefusal{MountedVolumeRefusal::ReadOnly{"sdb1"}});
    testing::useAppearance("light");
    // Repeats open()'s steps without looking up the list, since this test is about the unavailable
    // page.
    model = DriveBrowserModel::create(files, HelperDiskRef(testing::usbStick("sdb")), testing::ventoyLayout(), "Stick",
                                      main.executor(), background.starter());
    view = std::make_unique<DriveBrowserView>(model);
    model->reload();
    view->show();
    settle();
    auto* unavailable = findElement(*view, QStringLiteral("browser.unavailable"));
    ASSERT_EQ(page(), unavailable);
    EXPECT_EQ(findElement<QLabel>(*unavailable, QStringLiteral("browser.unavailable.message"))->text(),
              QStringLiteral("Linux has this drive read-only, so nothing on it can be changed."));
    testing::saveScreenshot(*view, "drive-browser-unavailable");

    // Clearing the refusal lets Try again reload the folder and show the list.
    files->refuseWith(std::nullopt);
    auto* retry = findElement<QPushButton>(*unavailable, QStringLiteral("browser.unavailable.retry"));
    EXPECT_EQ(retry->text(), QStringLiteral("Try again"));
    retry->click();
    settle();
    EXPECT_TRUE(findElement(*view, QStringLiteral("browser.list"))->isVisible());
}

// Return on the focused list finishes the dialog through Done rather than opening the selected
// file; the directory stays at root.
TEST_F(DriveBrowserViewTest, ReturnPressesDone) {
    open();
    QSignalSpy finished(view.get(), &QDialog::finished);
    click(*list, "a.iso");
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(model->directory(), VolumePath::root);
}

TEST_F(DriveBrowserViewTest, ScreenshotsInBothAppearances) {
    for (const char* appearance : {"light", "dark"}) {
        SCOPED_TRACE(appearance);
        open(appearance);
        click(*list, "a.iso");
        click(*list, "B.IMG", Qt::ControlModifier);
        testing::saveScreenshot(*view, std::string("drive-browser-") + appearance);
        // Destroys the view before the next pass opens a new one.
        view.reset();
    }
}

// The home screen closes the browser (its window finished, then dropped) while a delete of
// two files runs: nothing is drawn into the gone window, and the home screen lists the
// drive's images again once the delete has ended.
TEST(DriveBrowserViewClosing, WhileADeleteRunsTheHomeScreenStillLearnsTheDriveChanged) {
    testing::HomeModelHarness harness;
    harness.runner->answer(testing::detectedVentoy(testing::ventoyLayout()));
    // An empty listing, as opposed to none, gives the drive a known image list; mountedListings
    // counts each time the drive's images are listed.
    harness.mountedImages = std::vector<HelperImageEntry>{};
    harness.files->addFile("/a.iso", 10);
    harness.files->addFile("/b.iso", 10);
    const auto home = harness.make(HelperDiskRef(testing::usbStick("sdb")), HomeDriveState::NoDrive{}, true);
    home->detect();
    harness.settle();
    home->openDriveBrowser();
    harness.settle();
    ASSERT_NE(home->browser(), nullptr);
    // Created with new and freed through deleteLater when finished, as the home screen does, so
    // the deferred delete can be flushed by hand below.
    auto* view = new DriveBrowserView(home->browser());
    QObject::connect(view, &QDialog::finished, view, [home, view] {
        home->closeDriveBrowser();
        view->deleteLater();
    });
    view->show();
    QApplication::processEvents();
    auto* list = findElement<QTreeWidget>(*view, QStringLiteral("browser.list"));
    ASSERT_NE(list, nullptr);
    click(*list, "a.iso");
    click(*list, "b.iso", Qt::ControlModifier);
    findElement<QPushButton>(*view, QStringLiteral("browser.delete"))->click();
    openAlert(*view)->findChild<QPushButton*>(QStringLiteral("browser.deleteAlert.delete"))->click();
    QApplication::processEvents();
    const int listingsBefore = harness.mountedListings;

    // The user presses Done between the delete's two paths.
    QPointer<DriveBrowserView> watched(view);
    auto* done = findElement<QPushButton>(*view, QStringLiteral("browser.done"));
    // Presses Done right after the first path is deleted, so the browser closes while the delete
    // is still in progress.
    harness.files->afterEachDeletion([done](const VolumePath& path) {
        if (path == at("/a.iso")) done->click();
    });
    // Runs just the delete task; the closing happens inside it.
    harness.background.runOne();
    EXPECT_EQ(home->browser(), nullptr);
    // Flushes deleteLater so the view is destroyed now, before the delete's remaining work runs.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
    // The drive is not listed again at the moment of closing.
    EXPECT_EQ(harness.mountedListings, listingsBefore) << "nothing was known to have changed at the closing";

    harness.settle();
    EXPECT_FALSE(harness.files->contains("/a.iso"));
    // b.iso stays because the delete does not go on to the second path once the browser is closed.
    EXPECT_TRUE(harness.files->contains("/b.iso")) << "the delete went on past the closing";
    // After the delete ends the drive's images are listed exactly once more, so the home screen
    // learns of the change.
    EXPECT_EQ(harness.mountedListings, listingsBefore + 1) << "the drive's images were not listed again";
}

}  // namespace
}  // namespace marlowick
