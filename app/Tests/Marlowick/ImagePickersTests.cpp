// The image pickers as a user meets them, in a folder of the test's own under a home of the
// test's own, with the program started from yet another folder: what each lists under its
// filters, where it opens (also while the folder it last opened in is on a mount that has
// stalled), and whether its details show every text whole.

#include "ImagePickers.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QSettings>
#include <QStyle>
#include <QTest>
#include <QTreeView>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppSettings.hpp"
#include "StoppableFuseDaemon.hpp"
#include "Support/TestSupport.hpp"
#include "Threads/DetachedThread.hpp"
#include "WidgetSupport/WidgetTesting.hpp"

namespace marlowick {
namespace {

namespace fs = std::filesystem;

// A home folder and a working folder of the test's own, and no folder remembered; the
// process's own are back when it goes.
class PickerPlaces {
public:
    PickerPlaces() : formerHome(qgetenv("HOME")), formerFolder(fs::current_path()) {
        fs::create_directories(home());
        fs::create_directories(startedIn());
        setenv("HOME", home().c_str(), 1);
        fs::current_path(startedIn());
        AppSettings::setLastImageFolder(QString());
    }
    ~PickerPlaces() {
        fs::current_path(formerFolder);
        setenv("HOME", formerHome.constData(), 1);
        AppSettings::setLastImageFolder(QString());
    }
    PickerPlaces(const PickerPlaces&) = delete;
    PickerPlaces& operator=(const PickerPlaces&) = delete;

    [[nodiscard]] fs::path home() const { return root.path() / "home"; }
    [[nodiscard]] fs::path startedIn() const { return root.path() / "started-in"; }

private:
    test::TempDir root;
    QByteArray formerHome;
    fs::path formerFolder;
};

void makeFile(const fs::path& path, std::size_t bytes, const std::string& start = {}) {
    std::ofstream file(path, std::ios::binary);
    file << start << std::string(bytes - start.size(), 'x');
}

// The picker's dialog while it shows; null while none does.
QFileDialog* shownPicker(const char* identifier) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->objectName() == QString::fromLatin1(identifier)) {
            return qobject_cast<QFileDialog*>(top);
        }
    }
    return nullptr;
}

// A picker opened as the model opens it, once its dialog shows (it shows from the event loop
// once the folder it opens in is known; a generous while for a busy machine); what it
// answered once it closed.
struct OpenPicker {
    OpenPicker(const HomeViewModel::PickFile& picker, const char* identifier) {
        picker([this](std::optional<fs::path> file) {
            answered = true;
            answer = std::move(file);
        });
        (void)QTest::qWaitFor([&] { return (dialog = shownPicker(identifier)) != nullptr; }, 10'000);
    }
    ~OpenPicker() {
        if (dialog != nullptr && dialog->isVisible()) dialog->reject();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    OpenPicker(const OpenPicker&) = delete;
    OpenPicker& operator=(const OpenPicker&) = delete;

    [[nodiscard]] QTreeView* details() const {
        return dialog != nullptr ? dialog->findChild<QTreeView*>(QStringLiteral("treeView")) : nullptr;
    }
    // The names the dialog shows in its folder, sorted.
    [[nodiscard]] std::vector<std::string> listed() const {
        std::vector<std::string> names;
        QTreeView* view = details();
        if (view == nullptr) return names;
        const QAbstractItemModel* model = view->model();
        for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
            names.push_back(model->index(row, 0, view->rootIndex()).data().toString().toStdString());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // Waits until the dialog lists `expected` (a generous while: the folder is read on a
    // thread of Qt's), then reads the listing.
    [[nodiscard]] std::vector<std::string> awaitListing(const std::vector<std::string>& expected) const {
        (void)QTest::qWaitFor([&] { return listed() == expected; }, 10'000);
        return listed();
    }
    // Chooses the next filter from the keyboard, in the dialog's list of file types; the
    // filter then in force.
    [[nodiscard]] QString chooseNextFilter() const {
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        if (types == nullptr) return {};
        types->setFocus();
        QTest::keyClick(types, Qt::Key_Down);
        return types->currentText();
    }
    // Picks `file` by typing its path and pressing Return.
    void pick(const fs::path& file) const {
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(file.string()));
        QTest::keyClick(name, Qt::Key_Return);
        QApplication::processEvents();
    }

    QFileDialog* dialog = nullptr;
    bool answered = false;
    std::optional<fs::path> answer;
};

struct PickerCase {
    const char* name;
    HomeViewModel::PickFile (*picker)();
    const char* identifier;
};

const PickerCase bothPickers[] = {{"imagePicker", ImagePickers::imagePicker, "app.imagePicker"},
                                  {"rawImagePicker", ImagePickers::rawImagePicker, "app.rawImagePicker"}};

struct FilterCase {
    PickerCase picker;
    QStringList filters;  // as the dialog offers them; it opens on the first
    std::vector<std::string> listedUnderTheFirst;  // sorted
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.picker.name; }

class ImagePickerFilters : public ::testing::TestWithParam<FilterCase> {};

TEST_P(ImagePickerFilters, ListTheImagesWhateverTheirLetterCaseAndEverythingUnderAllFiles) {
    const FilterCase& c = GetParam();
    PickerPlaces places;
    // Sorted as the listing is read.
    const std::vector<std::string> everything{"B.ISO",        "a.iso",    "archive.tar.gz", "c.Img.XZ", "d.img",
                                              "disk.img.bak", "e.ISO.gz", "f.xz",           "images",   "notes.txt"};
    for (const std::string& name : everything) {
        if (name == "images") {
            fs::create_directory(places.home() / name);
        } else {
            makeFile(places.home() / name, 100);
        }
    }

    OpenPicker open(c.picker.picker(), c.picker.identifier);
    ASSERT_NE(open.dialog, nullptr);
    EXPECT_EQ(open.dialog->nameFilters().join(QLatin1Char('|')).toStdString(),
              c.filters.join(QLatin1Char('|')).toStdString());
    EXPECT_EQ(open.dialog->selectedNameFilter().toStdString(), c.filters.front().toStdString());
    EXPECT_EQ(open.awaitListing(c.listedUnderTheFirst), c.listedUnderTheFirst);

    if (c.filters.size() > 1) {
        EXPECT_EQ(open.chooseNextFilter().toStdString(), c.filters.at(1).toStdString());
        EXPECT_EQ(open.awaitListing(everything), everything);
    }
    open.dialog->reject();
    EXPECT_TRUE(open.answered);
    EXPECT_EQ(open.answer, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    BothPickers, ImagePickerFilters,
    ::testing::Values(
        FilterCase{bothPickers[0], {"Disk images (*.iso *.img)"}, {"B.ISO", "a.iso", "d.img", "images"}},
        FilterCase{bothPickers[1],
                   {"Disk images (*.iso *.img *.iso.gz *.iso.xz *.img.gz *.img.xz)", "All files (*)"},
                   {"B.ISO", "a.iso", "c.Img.XZ", "d.img", "e.ISO.gz", "images"}}),
    [](const auto& info) { return std::string(info.param.picker.name); });

// A title bar shows the title whole: a short name of the step, and what to pick (which
// names, and what happens to the drive) is said inside the dialog.
TEST(ImagePickers, HaveAShortTitleAndSayInsideWhatToPick) {
    PickerPlaces places;
    const std::pair<PickerCase, const char*> cases[] = {{bothPickers[0], "copy onto the drive"},
                                                        {bothPickers[1], "write over the whole drive"}};
    for (const auto& [picker, purpose] : cases) {
        SCOPED_TRACE(picker.name);
        OpenPicker open(picker.picker(), picker.identifier);
        ASSERT_NE(open.dialog, nullptr);
        const QString title = open.dialog->windowTitle();
        EXPECT_LE(title.size(), 24) << title.toStdString();
        EXPECT_FALSE(title.endsWith(QLatin1Char('.'))) << title.toStdString();
        auto* explanation =
            open.dialog->findChild<QLabel*>(QString::fromLatin1(picker.identifier) + QStringLiteral(".explanation"));
        ASSERT_NE(explanation, nullptr);
        EXPECT_TRUE(explanation->isVisible());
        EXPECT_TRUE(explanation->text().contains(QString::fromLatin1(purpose))) << explanation->text().toStdString();
        EXPECT_TRUE(explanation->text().contains(QStringLiteral(".iso"))) << explanation->text().toStdString();
        testing::expectNoCutText(*open.dialog, picker.name);
    }
}

// Where each picker opens.
fs::path openedIn(const PickerCase& c) {
    OpenPicker open(c.picker(), c.identifier);
    EXPECT_NE(open.dialog, nullptr) << c.name;
    return open.dialog != nullptr ? fs::path(open.dialog->directory().absolutePath().toStdString()) : fs::path();
}

TEST(ImagePickers, OpenInTheHomeFolderThenInTheFolderAnImageWasLastPickedFrom) {
    PickerPlaces places;
    makeFile(places.startedIn() / "elsewhere.iso", 100);
    for (const PickerCase& c : bothPickers) EXPECT_EQ(openedIn(c), places.home()) << c.name;

    const fs::path images = places.home() / "Downloads" / "images";
    fs::create_directories(images);
    makeFile(images / "rescue.iso", 100);
    {
        OpenPicker open(ImagePickers::imagePicker(), "app.imagePicker");
        ASSERT_NE(open.dialog, nullptr);
        open.pick(images / "rescue.iso");
        EXPECT_TRUE(open.answered);
        EXPECT_EQ(open.answer, images / "rescue.iso");
    }
    for (const PickerCase& c : bothPickers) EXPECT_EQ(openedIn(c), images) << c.name;
    // Kept in the settings file, for the next run of the program.
    const QSettings kept(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Marlowick"),
                         QStringLiteral("Marlowick"));
    EXPECT_EQ(kept.value(QStringLiteral("LastImageFolder")).toString().toStdString(), images.string());

    // A folder that is gone no more: home again.
    fs::remove_all(images);
    for (const PickerCase& c : bothPickers) EXPECT_EQ(openedIn(c), places.home()) << c.name;
}

// Where Qt's own settings say its dialog last was, as a dialog of an earlier run, or of
// another Qt program, leaves them.
void leaveInQtSettings(const fs::path& folder) {
    QSettings qtSettings(QSettings::UserScope, QStringLiteral("QtProject"));
    qtSettings.setValue(QStringLiteral("FileDialog/lastVisited"),
                        QUrl::fromLocalFile(QString::fromStdString(folder.string())).toString());
}

// The folder an image was last picked from on an exFAT volume served through FUSE, picked
// in this run and left in Qt's own settings too. While its daemon answers, the pickers open
// there. Once it is stopped, as a hard network mount stalls, they open in the home folder
// and list it, while the look at the folder waits on, and the event loop turns before they
// show: neither Qt's dialog nor the picker looks at the folder on the main thread. The looks
// end once the volume answers, and what they find then opens nothing. Were the main thread
// to wait for the volume, only the watchdog would let it go on, and the test fails.
TEST(ImagePickers, OpenInTheHomeFolderWhileTheLastFolderIsOnAStalledMount) {
    MARLOWICK_REQUIRE_ROOT();
    PickerPlaces places;
    makeFile(places.home() / "home.iso", 100);
    const test::TempDir volumeFolder;
    const fs::path share = volumeFolder.file("share");
    fs::create_directory(share);
    std::string whyNot;
    const std::unique_ptr<test::FuseVolume> volume = test::FuseVolume::make(
        volumeFolder, "64M", share,
        [](const fs::path& root) {
            fs::create_directory(root / "images");
            makeFile(root / "images" / "rescue.iso", 100);
        },
        whyNot);
    if (!volume) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
    const fs::path images = share / "images";
    {
        OpenPicker open(ImagePickers::imagePicker(), "app.imagePicker");
        ASSERT_NE(open.dialog, nullptr);
        open.pick(images / "rescue.iso");
        EXPECT_EQ(open.answer, images / "rescue.iso");
    }
    for (const PickerCase& c : bothPickers) EXPECT_EQ(openedIn(c), images) << c.name;

    // The kernel forgets the folder, so that the next look at it asks the daemon.
    std::ofstream("/proc/sys/vm/drop_caches") << "2\n";
    test::StoppableFuseDaemon& daemon = volume->daemon();
    daemon.stop();
    daemon.resumeWithin(std::chrono::seconds(30));
    for (const PickerCase& c : bothPickers) {
        SCOPED_TRACE(c.name);
        leaveInQtSettings(images);
        // Queued before the picker is asked for: it runs at the event loop's next turn.
        auto shownAtTheNextTurn = std::make_shared<std::optional<bool>>();
        QMetaObject::invokeMethod(
            qApp, [shownAtTheNextTurn, c] { *shownAtTheNextTurn = shownPicker(c.identifier) != nullptr; },
            Qt::QueuedConnection);
        OpenPicker open(c.picker(), c.identifier);
        QApplication::processEvents();
        ASSERT_NE(open.dialog, nullptr);
        EXPECT_FALSE(daemon.wasResumedByWatchdog()) << "the dialog showed only once the watchdog let the volume answer";
        EXPECT_EQ(*shownAtTheNextTurn, std::optional<bool>(false)) << "the event loop was held until the dialog showed";
        EXPECT_EQ(fs::path(open.dialog->directory().absolutePath().toStdString()), places.home());
        const std::vector<std::string> homeImages{"home.iso"};
        EXPECT_EQ(open.awaitListing(homeImages), homeImages);
    }
    EXPECT_FALSE(DetachedThread::awaitAllEnded(std::chrono::milliseconds(0))) << "no look waited for the volume";
    EXPECT_FALSE(daemon.wasResumedByWatchdog()) << "closing the dialogs waited for the stalled volume";
    daemon.resumeNow();

    EXPECT_TRUE(DetachedThread::awaitAllEnded(std::chrono::seconds(60))) << "a look went on once the volume answered";
    QApplication::processEvents();
    for (const PickerCase& c : bothPickers) EXPECT_EQ(shownPicker(c.identifier), nullptr) << c.name;
    for (const PickerCase& c : bothPickers) EXPECT_EQ(openedIn(c), images) << c.name;
}

// The width the view leaves for the text of a cell of `column`: the section less the margins
// the style keeps around a text, and less the icon before it in the first column.
int textRoom(QTreeView& view, int column) {
    const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
    int room = view.header()->sectionSize(column) - 2 * margin;
    if (column == 0) {
        const int icon = view.iconSize().isValid() ? view.iconSize().width()
                                                   : view.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &view);
        room -= icon + 2 * margin;
    }
    return room;
}

TEST(ImagePickers, DetailsShowNameSizeTypeAndDateWholeAcrossTheDialogsWidth) {
    PickerPlaces places;
    fs::create_directory(places.home() / "Downloads");
    makeFile(places.home() / "debian-12.5.0-amd64-netinst.iso", 50'000);
    makeFile(places.home() / "rescue-2024.img.xz", 1'500'000);
    makeFile(places.home() / "install.sh", 700, "#!/bin/sh\n");
    makeFile(places.home() / "notes.txt", 12, "Some notes\n");
    const std::vector<std::string> everything{"Downloads", "debian-12.5.0-amd64-netinst.iso", "install.sh",
                                              "notes.txt", "rescue-2024.img.xz"};

    for (const PickerCase& c : bothPickers) {
        SCOPED_TRACE(c.name);
        OpenPicker open(c.picker(), c.identifier);
        ASSERT_NE(open.dialog, nullptr);
        // Every file where the picker offers all files; else its images.
        const bool offersAllFiles = open.dialog->nameFilters().size() > 1;
        if (offersAllFiles) {
            EXPECT_EQ(open.chooseNextFilter().toStdString(), "All files (*)");
        }
        QTreeView* view = open.details();
        ASSERT_NE(view, nullptr);
        // It opens in its details, at the size it opens at.
        EXPECT_EQ(open.dialog->viewMode(), QFileDialog::Detail);
        EXPECT_TRUE(view->isVisible());
        const std::vector<std::string> expected =
            offersAllFiles ? everything : std::vector<std::string>{"Downloads", "debian-12.5.0-amd64-netinst.iso"};
        ASSERT_EQ(open.awaitListing(expected), expected);
        // Sizes and types come on a thread of Qt's after the names.
        const QAbstractItemModel& model = *view->model();
        const QModelIndex root = view->rootIndex();
        (void)QTest::qWaitFor(
            [&] {
                for (int row = 0; row < model.rowCount(root); ++row) {
                    if (model.index(row, 2, root).data().toString().isEmpty()) return false;
                }
                return true;
            },
            10'000);
        QApplication::processEvents();

        const QHeaderView& header = *view->header();
        EXPECT_EQ(header.length(), view->viewport()->width()) << "the columns leave part of the width empty";
        const QFontMetrics metrics = view->fontMetrics();
        for (int row = 0; row < model.rowCount(root); ++row) {
            for (int column = 0; column < 4; ++column) {
                const QString text = model.index(row, column, root).data().toString();
                EXPECT_FALSE(header.isSectionHidden(column)) << column;
                EXPECT_LE(metrics.horizontalAdvance(text), textRoom(*view, column))
                    << "\"" << text.toStdString() << "\" is cut in column " << column;
            }
        }
        testing::saveScreenshot(*open.dialog, std::string(c.name) + "-details");
    }
}

}  // namespace
}  // namespace marlowick
