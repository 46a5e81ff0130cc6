// The image pickers as a user meets them, in a folder of the test's own under a home of the
// test's own, with the program started from yet another folder: what each lists under its
// filters, where it opens, how it goes from folder to folder, whether its details show every
// text whole, and that the window keeps answering, touching no file the picker shows, while
// what it shows stalls: an entry of the folder shown that is a mount whose daemon is stopped,
// the folder shown itself on such a mount, a folder whose listing never ends, a folder gone
// into and left while it stalls.

#include "ImagePickers.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppSettings.hpp"
#include "FolderListing.hpp"
#include "ImagePickerDialog.hpp"
#include "StoppableFuseDaemon.hpp"
#include "Support/TestSupport.hpp"
#include "Threads/DetachedThread.hpp"
#include "WidgetSupport/HeldListingVolume.hpp"
#include "WidgetSupport/HomeWindow.hpp"
#include "WidgetSupport/MainThreadWatch.hpp"
#include "WidgetSupport/StalledEntryFolder.hpp"
#include "WidgetSupport/WidgetTesting.hpp"

namespace marlowick {
namespace {

namespace fs = std::filesystem;
using testing::expectWindowAnswered;
using testing::MainThreadWatch;
using testing::threadsComeDownTo;
using testing::threadsOfThisProcess;

// A home folder and a working folder of the test's own, and no folder remembered; the
// process's own are back when it goes.
class PickerPlaces {
public:
    PickerPlaces() : formerHome(qgetenv("HOME")), formerFolder(fs::current_path()) {
        fs::create_directories(home());
        fs::create_directories(startedIn());
        setenv("HOME", home().c_str(), 1);
        fs::current_path(startedIn());
        forget();
    }
    ~PickerPlaces() {
        fs::current_path(formerFolder);
        setenv("HOME", formerHome.constData(), 1);
        forget();
    }
    PickerPlaces(const PickerPlaces&) = delete;
    PickerPlaces& operator=(const PickerPlaces&) = delete;

    [[nodiscard]] fs::path home() const { return root.path() / "home"; }
    [[nodiscard]] fs::path startedIn() const { return root.path() / "started-in"; }

private:
    static void forget() {
        AppSettings::setLastImageFolder(QString());
        AppSettings::setImageFolders({});
        AppSettings::setRecentFolders({});
    }

    test::TempDir root;
    QByteArray formerHome;
    fs::path formerFolder;
};

QString text(const fs::path& path) { return QString::fromStdString(path.string()); }

void makeFile(const fs::path& path, std::size_t bytes, const std::string& start = {}) {
    std::ofstream file(path, std::ios::binary);
    file << start << std::string(bytes - start.size(), 'x');
}

// The picker's dialog while it shows; null while none does.
ImagePickerDialog* shownPicker(const char* identifier) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->objectName() == QString::fromLatin1(identifier)) {
            return qobject_cast<ImagePickerDialog*>(top);
        }
    }
    return nullptr;
}

// How long the pickers made here wait for the places they list: a folder that answers has
// answered well within it however busy the machine, where the program's own patience, a wait a
// user sees, may pass first. A folder on a stopped volume never answers, and holds the picker
// this long each time it is waited for.
constexpr std::chrono::milliseconds patience{5'000};

// Waits `milliseconds` with the event loop turning.
void turnFor(int milliseconds) { QTest::qWait(milliseconds); }

// A picker opened as the model opens it, once its dialog shows (it shows from the event loop
// once the folder it opens in is known, or `patience` has passed; a generous while for a busy
// machine); what it answered once it closed.
struct OpenPicker {
    OpenPicker(const HomeViewModel::PickFile& picker, const char* identifier) : id(QString::fromLatin1(identifier)) {
        picker([this](std::optional<fs::path> file) {
            answered = true;
            answer = std::move(file);
        });
        (void)QTest::qWaitFor([&] { return (dialog = shownPicker(identifier)) != nullptr; }, 20'000);
    }
    ~OpenPicker() {
        if (dialog != nullptr && dialog->isVisible()) dialog->reject();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    OpenPicker(const OpenPicker&) = delete;
    OpenPicker& operator=(const OpenPicker&) = delete;

    template <class T>
    [[nodiscard]] T* element(const char* name) const {
        return dialog != nullptr ? dialog->findChild<T*>(id + QString::fromLatin1(name)) : nullptr;
    }
    [[nodiscard]] QTreeView* details() const { return element<QTreeView>(".files"); }
    [[nodiscard]] fs::path shows() const {
        return dialog != nullptr ? fs::path(dialog->shownFolder().toStdString()) : fs::path();
    }
    [[nodiscard]] bool awaitShows(const fs::path& folder) const {
        return QTest::qWaitFor([&] { return shows() == folder; }, 10'000);
    }
    // The names the dialog shows in its folder, sorted.
    [[nodiscard]] std::vector<std::string> listed() const {
        std::vector<std::string> names;
        QTreeView* view = details();
        if (view == nullptr) return names;
        const QAbstractItemModel* model = view->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            names.push_back(model->index(row, 0).data().toString().toStdString());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // Waits until the dialog lists `expected` (a generous while: the folder is read on a
    // thread of its own), then reads the listing.
    [[nodiscard]] std::vector<std::string> awaitListing(const std::vector<std::string>& expected) const {
        (void)QTest::qWaitFor([&] { return listed() == expected; }, 10'000);
        return listed();
    }
    // The text of `column` in the row of `name`; none when it is not listed.
    [[nodiscard]] std::optional<QString> cell(const QString& name, int column) const {
        QTreeView* view = details();
        const QAbstractItemModel* model = view->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 0).data().toString() == name) return model->index(row, column).data().toString();
        }
        return std::nullopt;
    }
    // Waits until every row listed shows its type and date: each entry has been looked at.
    [[nodiscard]] bool awaitDetails() const {
        return QTest::qWaitFor(
            [&] {
                const QAbstractItemModel* model = details()->model();
                for (int row = 0; row < model->rowCount(); ++row) {
                    if (model->index(row, 3).data().toString().isEmpty()) return false;
                }
                return model->rowCount() > 0;
            },
            10'000);
    }
    // Chooses the next filter from the keyboard, in the dialog's list of file types; the
    // filter then in force.
    [[nodiscard]] QString chooseNextFilter() const {
        auto* types = element<QComboBox>(".types");
        if (types == nullptr) return {};
        types->setFocus();
        QTest::keyClick(types, Qt::Key_Down);
        return types->currentText();
    }
    // Picks `file` by typing its path and pressing Return; the dialog answers at once, or
    // once a look off the main thread has told a file from a folder (a generous while for a
    // busy machine), and is gone once it has.
    void pick(const fs::path& file) {
        auto* name = element<QLineEdit>(".name");
        ASSERT_NE(name, nullptr);
        name->setText(text(file));
        QTest::keyClick(name, Qt::Key_Return);
        (void)QTest::qWaitFor([this] { return answered; }, 10'000);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(dialog, nullptr) << "the dialog is still there once it answered";
    }

    const QString id;
    // Null once the dialog is deleted, as it is when a test closes it.
    QPointer<ImagePickerDialog> dialog;
    bool answered = false;
    std::optional<fs::path> answer;
};

struct PickerCase {
    const char* name;
    HomeViewModel::PickFile (*picker)(std::chrono::milliseconds patience);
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
    makeFile(places.home() / ".hidden.iso", 100);

    OpenPicker open(c.picker.picker(patience), c.picker.identifier);
    ASSERT_NE(open.dialog, nullptr);
    auto* types = open.element<QComboBox>(".types");
    ASSERT_NE(types, nullptr);
    QStringList offered;
    for (int row = 0; row < types->count(); ++row) offered << types->itemText(row);
    EXPECT_EQ(offered.join(QLatin1Char('|')).toStdString(), c.filters.join(QLatin1Char('|')).toStdString());
    EXPECT_EQ(types->currentText().toStdString(), c.filters.front().toStdString());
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
        OpenPicker open(picker.picker(patience), picker.identifier);
        ASSERT_NE(open.dialog, nullptr);
        const QString title = open.dialog->windowTitle();
        EXPECT_LE(title.size(), 24) << title.toStdString();
        EXPECT_FALSE(title.endsWith(QLatin1Char('.'))) << title.toStdString();
        auto* explanation = open.element<QLabel>(".explanation");
        ASSERT_NE(explanation, nullptr);
        EXPECT_TRUE(explanation->isVisible());
        EXPECT_TRUE(explanation->text().contains(QString::fromLatin1(purpose))) << explanation->text().toStdString();
        EXPECT_TRUE(explanation->text().contains(QStringLiteral(".iso"))) << explanation->text().toStdString();
        testing::expectNoCutText(*open.dialog, picker.name);
    }
}

// What assistive technology reads of the dialog's elements: the names and roles a file
// dialog of Qt's gives them.
TEST(ImagePickers, NameTheirElementsForAssistiveTechnology) {
    PickerPlaces places;
    OpenPicker open(ImagePickers::rawImagePicker(patience), "app.rawImagePicker");
    ASSERT_NE(open.dialog, nullptr);
    const struct {
        const char* element;
        QAccessible::Role role;
        const char* name;
        const char* description;
    } rows[] = {
        {".back", QAccessible::Button, "Back", "Go back"},
        {".forward", QAccessible::Button, "Forward", "Go forward"},
        {".parent", QAccessible::Button, "Parent Directory", "Go to the parent directory"},
        {".places", QAccessible::List, "Sidebar", "List of places and bookmarks"},
        {".files", QAccessible::Tree, "Files", ""},
        {".name", QAccessible::EditableText, "File name:", ""},
        {".types", QAccessible::ComboBox, "Disk images (*.iso *.img *.iso.gz *.iso.xz *.img.gz *.img.xz)", ""},
        {".lookIn", QAccessible::ComboBox, "", ""},
        {".accept", QAccessible::Button, "Choose", ""},
        {".cancel", QAccessible::Button, "Cancel", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.element);
        QWidget* element = open.element<QWidget>(row.element);
        ASSERT_NE(element, nullptr);
        QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(element);
        ASSERT_NE(interface, nullptr);
        EXPECT_EQ(interface->role(), row.role);
        // "Look in" is named by the folder it shows.
        const QString name = std::string(row.element) == ".lookIn" ? open.dialog->shownFolder() : QString::fromUtf8(row.name);
        EXPECT_EQ(interface->text(QAccessible::Name).toStdString(), name.toStdString());
        EXPECT_EQ(interface->text(QAccessible::Description).toStdString(), row.description);
    }
}

// Where each picker opens.
fs::path openedIn(const PickerCase& c) {
    OpenPicker open(c.picker(patience), c.identifier);
    EXPECT_NE(open.dialog, nullptr) << c.name;
    return open.shows();
}

TEST(ImagePickers, OpenInTheHomeFolderThenInTheFolderAnImageWasLastPickedFrom) {
    PickerPlaces places;
    makeFile(places.startedIn() / "elsewhere.iso", 100);
    for (const PickerCase& c : bothPickers) EXPECT_EQ(openedIn(c), places.home()) << c.name;

    const fs::path images = places.home() / "Downloads" / "images";
    fs::create_directories(images);
    makeFile(images / "rescue.iso", 100);
    {
        OpenPicker open(ImagePickers::imagePicker(patience), "app.imagePicker");
        ASSERT_NE(open.dialog, nullptr);
        EXPECT_EQ(open.dialog->sidebarPlaces(), (QStringList{text(places.home()), QStringLiteral("/")}));
        open.pick(images / "rescue.iso");
        EXPECT_TRUE(open.answered);
        EXPECT_EQ(open.answer, images / "rescue.iso");
    }
    for (const PickerCase& c : bothPickers) EXPECT_EQ(openedIn(c), images) << c.name;
    // Kept in the settings file, for the next run of the program, and among the places.
    const QSettings kept(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Marlowick"),
                         QStringLiteral("Marlowick"));
    EXPECT_EQ(kept.value(QStringLiteral("LastImageFolder")).toString().toStdString(), images.string());
    {
        OpenPicker open(ImagePickers::imagePicker(patience), "app.imagePicker");
        ASSERT_NE(open.dialog, nullptr);
        EXPECT_EQ(open.dialog->sidebarPlaces(), (QStringList{text(places.home()), QStringLiteral("/"), text(images)}));
        EXPECT_TRUE(open.dialog->recentPlaces().contains(text(places.home())));
    }

    // A folder that is gone no more: home again.
    fs::remove_all(images);
    for (const PickerCase& c : bothPickers) EXPECT_EQ(openedIn(c), places.home()) << c.name;
}

// The folder an image was last picked from on an exFAT volume served through FUSE, picked
// in this run. While its daemon answers, the pickers open there. Once it is stopped, as a
// hard network mount stalls, they open in the home folder and list it, while the look at
// the folder waits on, and the event loop turns before they show; nothing on the main
// thread touches the volume. The looks end once the volume answers, and what they find then
// opens nothing.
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
        OpenPicker open(ImagePickers::imagePicker(patience), "app.imagePicker");
        ASSERT_NE(open.dialog, nullptr);
        open.pick(images / "rescue.iso");
        EXPECT_EQ(open.answer, images / "rescue.iso");
    }
    for (const PickerCase& c : bothPickers) EXPECT_EQ(openedIn(c), images) << c.name;

    test::StoppableFuseDaemon& daemon = volume->daemon();
    daemon.stop();
    daemon.resumeWithin(std::chrono::seconds(30));
    // The kernel's word on the folder, kept for a second, is let go: the next look at it
    // asks the daemon.
    turnFor(1500);
    MainThreadWatch watch(0, share);
    for (const PickerCase& c : bothPickers) {
        SCOPED_TRACE(c.name);
        // Queued before the picker is asked for: it runs at the event loop's next turn.
        auto shownAtTheNextTurn = std::make_shared<std::optional<bool>>();
        QMetaObject::invokeMethod(
            qApp, [shownAtTheNextTurn, c] { *shownAtTheNextTurn = shownPicker(c.identifier) != nullptr; },
            Qt::QueuedConnection);
        OpenPicker open(c.picker(patience), c.identifier);
        QApplication::processEvents();
        ASSERT_NE(open.dialog, nullptr);
        EXPECT_EQ(*shownAtTheNextTurn, std::optional<bool>(false)) << "the event loop was held until the dialog showed";
        EXPECT_EQ(open.shows(), places.home());
        const std::vector<std::string> homeImages{"home.iso"};
        EXPECT_EQ(open.awaitListing(homeImages), homeImages);
        // Its sidebar leaves the stalled folder out.
        EXPECT_FALSE(open.dialog->sidebarPlaces().contains(text(images)));
    }
    expectWindowAnswered(watch);
    EXPECT_FALSE(DetachedThread::awaitAllEnded(std::chrono::milliseconds(0))) << "no look waited for the volume";
    EXPECT_FALSE(daemon.wasResumedByWatchdog()) << "the dialogs waited for the stalled volume";
    daemon.resumeNow();

    EXPECT_TRUE(DetachedThread::awaitAllEnded(std::chrono::seconds(60))) << "a look went on once the volume answered";
    QApplication::processEvents();
    for (const PickerCase& c : bothPickers) EXPECT_EQ(shownPicker(c.identifier), nullptr) << c.name;
    for (const PickerCase& c : bothPickers) EXPECT_EQ(openedIn(c), images) << c.name;
}


// The picker opens on a folder one of whose entries is a stalled mount, twenty times over:
// each time it lists the folder, with the image's size and the stalled entry by its name
// alone, and closes at once; the window answers throughout and touches nothing of the
// folder; the look at the stalled entry is made once, and threads do not grow with the
// openings.
TEST(ImagePickers, AFolderWithAStalledEntryOpensAndClosesTwentyTimesWithoutHoldingTheWindow) {
    MARLOWICK_REQUIRE_ROOT();
    PickerPlaces places;
    std::string whyNot;
    testing::StalledEntryFolder folder(whyNot);
    if (!folder.made()) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
    AppSettings::setLastImageFolder(text(folder.images()));
    test::StoppableFuseDaemon& daemon = folder.stall();

    MainThreadWatch watch(0, folder.root());
    std::size_t threadsAfterTheFirst = 0;
    for (int opening = 0; opening < 20; ++opening) {
        SCOPED_TRACE(opening);
        OpenPicker open(ImagePickers::rawImagePicker(patience), "app.rawImagePicker");
        ASSERT_NE(open.dialog, nullptr);
        ASSERT_EQ(open.shows(), folder.images());
        const std::vector<std::string> listed{"remote", "sample.img"};
        ASSERT_EQ(open.awaitListing(listed), listed);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return open.cell(QStringLiteral("sample.img"), 1) == std::optional<QString>(QStringLiteral("4 KB")); },
            10'000))
            << "the image's size did not come while its neighbour stalled";
        EXPECT_EQ(open.cell(QStringLiteral("remote"), 1), std::optional<QString>(QString()));
        EXPECT_EQ(open.cell(QStringLiteral("remote"), 2), std::optional<QString>(QStringLiteral("Folder")));
        // The folder's names are whole: nothing is said, and nothing shows it waits.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !open.element<QProgressBar>(".busy")->isVisible(); }, 5'000));
        if (opening == 0) testing::saveScreenshot(*open.dialog, "rawImagePicker-stalledEntry");
        open.dialog->reject();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(open.dialog, nullptr);
        turnFor(50);
        if (opening == 0) threadsAfterTheFirst = threadsOfThisProcess();
    }
    expectWindowAnswered(watch);
    EXPECT_TRUE(threadsComeDownTo(threadsAfterTheFirst + 2))
        << threadsOfThisProcess() << " threads after twenty openings, " << threadsAfterTheFirst << " after the first";
    EXPECT_EQ(FolderListings::shared().looksOut(), 1U) << "the stalled entry is looked at more than once";
    EXPECT_FALSE(daemon.wasResumedByWatchdog()) << "something waited for the stalled volume";
}

// An exFAT volume served through FUSE, mounted at "share" in a folder of the test's own,
// with an "images" folder holding rescue.iso and a folder "older"; the folder images were
// last picked from. The test stops its daemon as a hard network mount stalls.
class StalledPickerFolder {
public:
    explicit StalledPickerFolder(std::string& whyNot) {
        fs::create_directory(share());
        volume = test::FuseVolume::make(
            volumeFolder, "64M", share(),
            [](const fs::path& root) {
                fs::create_directories(root / "images" / "older");
                makeFile(root / "images" / "rescue.iso", 100);
            },
            whyNot);
        if (volume) AppSettings::setLastImageFolder(text(images()));
    }
    StalledPickerFolder(const StalledPickerFolder&) = delete;
    StalledPickerFolder& operator=(const StalledPickerFolder&) = delete;
    ~StalledPickerFolder() {
        if (!volume) return;
        volume->daemon().resumeNow();
        // Every look at the volume ends before it goes.
        EXPECT_TRUE(DetachedThread::awaitAllEnded(std::chrono::seconds(60))) << "a look went on once the volume answered";
    }

    [[nodiscard]] bool made() const { return volume != nullptr; }
    [[nodiscard]] fs::path share() const { return volumeFolder.file("share"); }
    [[nodiscard]] fs::path images() const { return share() / "images"; }
    // The daemon stops, and the kernel's word on the volume's folders, kept for a second, is
    // let go: a look at one of them asks the daemon. It is let go after 30 s at the latest,
    // and the test fails instead of hanging.
    test::StoppableFuseDaemon& stall() {
        test::StoppableFuseDaemon& daemon = volume->daemon();
        daemon.stop();
        daemon.resumeWithin(std::chrono::seconds(30));
        turnFor(1500);
        return daemon;
    }

private:
    test::TempDir volumeFolder;
    std::unique_ptr<test::FuseVolume> volume;
};

// The row of `name` in the dialog's details; invalid when it is not listed.
QModelIndex listedRow(QTreeView& view, const QString& name) {
    const QAbstractItemModel* model = view.model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data().toString() == name) return index;
    }
    return {};
}

// How the user chooses the file in the dialog.
enum class Choosing { acceptButton, returnInTheList, doubleClick, typedNameAndReturn };

struct ChoosingCase {
    const char* name;
    Choosing how;
};

void PrintTo(const ChoosingCase& c, std::ostream* os) { *os << c.name; }

class ChoosingOnAStalledMount : public ::testing::TestWithParam<ChoosingCase> {};

// The picker shows the folder of the image on a volume whose daemon then stops: the user
// chooses the image in each way a user does. The window answers all the while (nothing of
// the dialog nor of the model looks at the file on the main thread), the dialog closes, and
// the sheet that says the image is being read shows, for as long as reading it waits.
TEST_P(ChoosingOnAStalledMount, TheWindowKeepsAnsweringAndTheReadingSheetShows) {
    MARLOWICK_REQUIRE_ROOT();
    const ChoosingCase& c = GetParam();
    PickerPlaces places;
    std::string whyNot;
    StalledPickerFolder folder(whyNot);
    if (!folder.made()) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
    const fs::path image = folder.images() / "rescue.iso";

    testing::HomeWindow home;
    home.harness.rawImagePicker = ImagePickers::rawImagePicker(patience);
    home.harness.runner->answer(testing::detectedNotVentoy());
    home.show();
    home.harness.model->invokeDriveMenuCommand(DriveMenuCommand::writeRawImage);
    (void)QTest::qWaitFor([] { return shownPicker("app.rawImagePicker") != nullptr; }, 10'000);
    ImagePickerDialog* dialog = shownPicker("app.rawImagePicker");
    ASSERT_NE(dialog, nullptr);
    auto* view = dialog->findChild<QTreeView*>(QStringLiteral("app.rawImagePicker.files"));
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("app.rawImagePicker.name"));
    auto* choose = dialog->findChild<QPushButton*>(QStringLiteral("app.rawImagePicker.accept"));
    ASSERT_TRUE(view != nullptr && name != nullptr && choose != nullptr);
    ASSERT_EQ(fs::path(dialog->shownFolder().toStdString()), folder.images());
    (void)QTest::qWaitFor([&] { return listedRow(*view, QStringLiteral("rescue.iso")).isValid(); }, 10'000);
    const QModelIndex row = listedRow(*view, QStringLiteral("rescue.iso"));
    ASSERT_TRUE(row.isValid()) << "the image is not listed";
    // As a user sees it: with its size and date.
    (void)QTest::qWaitFor([&] { return !row.sibling(row.row(), 3).data().toString().isEmpty(); }, 10'000);
    const QPoint onTheRow = view->visualRect(row).center();

    test::StoppableFuseDaemon& daemon = folder.stall();
    MainThreadWatch watch(0, folder.share());
    switch (c.how) {
    case Choosing::acceptButton:
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, onTheRow);
        EXPECT_EQ(name->text(), QStringLiteral("rescue.iso"));
        turnFor(100);
        QTest::mouseClick(choose, Qt::LeftButton);
        break;
    case Choosing::returnInTheList:
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, onTheRow);
        turnFor(100);
        QTest::keyClick(view, Qt::Key_Return);
        break;
    case Choosing::doubleClick:
        // A double-click's first press and release, then its second press.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, onTheRow);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, onTheRow);
        break;
    case Choosing::typedNameAndReturn:
        // What a user types goes to the name line of the active window. A window manager
        // makes the dialog so; here, without one, the test does, and waits for the X server
        // to say so (a while on a busy machine).
        dialog->activateWindow();
        name->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return name->hasFocus(); }, 10'000))
            << "the dialog did not become the active window";
        QTest::keyClicks(name, QStringLiteral("rescue.iso"));
        turnFor(100);
        QTest::keyClick(name, Qt::Key_Return);
        break;
    }
    // A name the folder lists is chosen at once: no look at it is waited for.
    EXPECT_TRUE(QTest::qWaitFor([] { return shownPicker("app.rawImagePicker") == nullptr; }, 5'000))
        << "the dialog is still open";
    // The model takes the pick; its read of the file goes to a job of its own, which waits
    // as long as the volume does: here it is set aside, never run.
    home.harness.main.runAll();
    const std::function<void()> read = home.harness.background.setAside();
    EXPECT_TRUE(read) << "the file was not handed on to be read";
    home.settle();
    EXPECT_NE(home.sheet("home.rawImage.reading.sheet"), nullptr) << "the reading sheet does not show";
    EXPECT_EQ(home.harness.model->rawImageReading(), std::optional<RawImageReading>(RawImageReading{image}));
    turnFor(300);
    expectWindowAnswered(watch);
    EXPECT_FALSE(daemon.wasResumedByWatchdog()) << "the main thread waited for the stalled volume";
}

INSTANTIATE_TEST_SUITE_P(EachWay, ChoosingOnAStalledMount,
                         ::testing::Values(ChoosingCase{"acceptButton", Choosing::acceptButton},
                                           ChoosingCase{"returnInTheList", Choosing::returnInTheList},
                                           ChoosingCase{"doubleClick", Choosing::doubleClick},
                                           ChoosingCase{"typedNameAndReturn", Choosing::typedNameAndReturn}),
                         [](const auto& info) { return std::string(info.param.name); });

// The places "Look in" lists after its parents of the folder shown (its recent places).
std::vector<std::string> recentPlaces(QComboBox& lookIn) {
    std::vector<std::string> places;
    bool recent = false;
    for (int row = 0; row < lookIn.count(); ++row) {
        const QString place = lookIn.itemData(row).toString();
        if (place.isEmpty()) {
            recent = true;  // the "Recent Places" heading
        } else if (recent) {
            places.push_back(place.toStdString());
        }
    }
    return places;
}

// Highlights the last row of "Look in" that names `folder`, from the keyboard in its open list.
void highlightInLookIn(QComboBox& lookIn, const fs::path& folder) {
    QAbstractItemView* list = lookIn.view();
    ASSERT_TRUE(list->isVisible()) << "the list is not open";
    int wanted = -1;
    for (int row = 0; row < lookIn.count(); ++row) {
        if (lookIn.itemData(row).toString().toStdString() == folder.string()) wanted = row;
    }
    ASSERT_GE(wanted, 0) << folder << " is not listed";
    list->setCurrentIndex(list->model()->index(0, 0));
    // Down passes over the heading of the recent places, which cannot be chosen.
    for (int presses = 0; presses < lookIn.count() && list->currentIndex().row() < wanted; ++presses) {
        QTest::keyClick(list, Qt::Key_Down);
    }
    ASSERT_EQ(list->currentIndex().row(), wanted);
}

// The place the open "Look in" list has highlighted.
fs::path highlightedInLookIn(QComboBox& lookIn) {
    return lookIn.itemData(lookIn.view()->currentIndex().row()).toString().toStdString();
}

// Chooses the row of "Look in" that names `folder`, from the keyboard in its open list.
void chooseInLookIn(QComboBox& lookIn, const fs::path& folder) {
    highlightInLookIn(lookIn, folder);
    QTest::keyClick(lookIn.view(), Qt::Key_Return);
}

// What the dialog says of the folder it shows, once it says something with `part` in it.
QString awaitStatus(const OpenPicker& open, const QString& part, int milliseconds = 10'000) {
    auto* status = open.element<QLabel>(".status");
    if (status == nullptr) return {};
    (void)QTest::qWaitFor([&] { return status->isVisible() && status->text().contains(part); }, milliseconds);
    return status->isVisible() ? status->text() : QString();
}

// The picker shows the folder of the image on a volume whose daemon then stops, with the
// volume's folder and the home folder among its recent places. "Look in" opens at once,
// listing the recent places that answered as the dialog opened. Choosing the volume's top there
// shows it at once, says it is being read with a sign of waiting, then that it doesn't
// answer; choosing the home folder shows it. The window answers all the while.
TEST(ImagePickers, LookInKeepsTheWindowAnsweringWhileTheFolderShownStalls) {
    MARLOWICK_REQUIRE_ROOT();
    PickerPlaces places;
    std::string whyNot;
    StalledPickerFolder folder(whyNot);
    if (!folder.made()) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
    AppSettings::setRecentFolders({text(places.home()), text(folder.images() / "older")});
    OpenPicker open(ImagePickers::rawImagePicker(patience), "app.rawImagePicker");
    ASSERT_NE(open.dialog, nullptr);
    ASSERT_EQ(open.shows(), folder.images());
    const std::vector<std::string> listed{"older", "rescue.iso"};
    ASSERT_EQ(open.awaitListing(listed), listed);
    auto* lookIn = open.element<QComboBox>(".lookIn");
    ASSERT_NE(lookIn, nullptr);

    test::StoppableFuseDaemon& daemon = folder.stall();
    MainThreadWatch watch(0, folder.share());
    QTest::mouseClick(lookIn, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lookIn->view()->isVisible(); }, 20'000)) << "Look in did not open";
    // Both answered as the dialog opened.
    EXPECT_EQ(recentPlaces(*lookIn), (std::vector<std::string>{places.home().string(), (folder.images() / "older").string()}));

    // The top of the volume, a parent of the folder shown: it does not answer now.
    chooseInLookIn(*lookIn, folder.share());
    EXPECT_EQ(open.shows(), folder.share());
    EXPECT_TRUE(awaitStatus(open, QStringLiteral("Reading")).contains(QString::fromStdString(folder.share().string())));
    EXPECT_TRUE(open.element<QProgressBar>(".busy")->isVisible()) << "nothing shows that the dialog waits";
    const QString said = awaitStatus(open, QStringLiteral("isn't answering"), 20'000);
    EXPECT_TRUE(said.contains(QStringLiteral("isn't answering"))) << said.toStdString();
    testing::saveScreenshot(*open.dialog, "rawImagePicker-notAnswering");

    QTest::mouseClick(lookIn, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lookIn->view()->isVisible(); }, 20'000)) << "Look in did not open again";
    chooseInLookIn(*lookIn, places.home());
    EXPECT_TRUE(open.awaitShows(places.home()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !open.element<QLabel>(".status")->isVisible(); }, 5'000))
        << "the dialog still says something of the home folder";
    turnFor(300);
    open.dialog->reject();
    expectWindowAnswered(watch);
    EXPECT_FALSE(daemon.wasResumedByWatchdog()) << "the main thread waited for the stalled volume";
}

// The user goes into "older", which the dialog has never listed, on a volume whose daemon
// then stops: the dialog shows it at once and waits for its names; the user goes back to the
// home folder through the sidebar, then cancels. The window answers all the while, and the
// dialog is gone at once; once the volume answers, the listing it left ends on its own.
TEST(ImagePickers, AFolderGoneIntoAndLeftWhileItStallsThenCancelKeepsTheWindowAnswering) {
    MARLOWICK_REQUIRE_ROOT();
    PickerPlaces places;
    makeFile(places.home() / "home.iso", 100);
    std::string whyNot;
    StalledPickerFolder folder(whyNot);
    if (!folder.made()) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
    OpenPicker open(ImagePickers::rawImagePicker(patience), "app.rawImagePicker");
    ASSERT_NE(open.dialog, nullptr);
    ASSERT_EQ(open.shows(), folder.images());
    const std::vector<std::string> listed{"older", "rescue.iso"};
    ASSERT_EQ(open.awaitListing(listed), listed);
    ASSERT_TRUE(open.awaitDetails());
    QTreeView* view = open.details();
    const QModelIndex older = listedRow(*view, QStringLiteral("older"));
    ASSERT_TRUE(older.isValid());

    test::StoppableFuseDaemon& daemon = folder.stall();
    MainThreadWatch watch(0, folder.share());
    view->setFocus();
    view->setCurrentIndex(older);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(open.shows(), folder.images() / "older") << "the dialog did not go into the folder at once";
    EXPECT_FALSE(awaitStatus(open, QStringLiteral("Reading")).isEmpty());
    auto* sidebar = open.element<QListWidget>(".places");
    ASSERT_NE(sidebar, nullptr);
    const QList<QListWidgetItem*> homes = sidebar->findItems(QStringLiteral("Home"), Qt::MatchExactly);
    ASSERT_EQ(homes.size(), 1);
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, sidebar->visualItemRect(homes.front()).center());
    EXPECT_EQ(open.shows(), places.home());
    const std::vector<std::string> homeImages{"home.iso"};
    EXPECT_EQ(open.awaitListing(homeImages), homeImages);
    EXPECT_GE(FolderListings::shared().listingsOut(), 1U) << "the stalled folder's listing ended";

    open.dialog->reject();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(open.dialog, nullptr) << "the dialog is still there";
    turnFor(300);
    expectWindowAnswered(watch);
    EXPECT_FALSE(daemon.wasResumedByWatchdog()) << "the main thread waited for the stalled volume";
    EXPECT_TRUE(open.answered);
    EXPECT_EQ(open.answer, std::nullopt);

    daemon.resumeNow();
    EXPECT_TRUE(QTest::qWaitFor([] { return FolderListings::shared().listingsOut() == 0; }, 30'000))
        << "the listing left behind never ended";
}

// The folder an image was last picked from, and a recent place of "Look in", are on a volume
// whose daemon stops as the picker is asked for and goes on a second later, past the program's
// own patience: a picker given a longer one waits for them, opens in that folder and lists
// the place, as it does for a folder that answers however busy the machine.
TEST(ImagePickers, OpenInTheLastFolderThatAnswersWithinThePatienceGiven) {
    MARLOWICK_REQUIRE_ROOT();
    PickerPlaces places;
    std::string whyNot;
    StalledPickerFolder folder(whyNot);
    if (!folder.made()) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
    const QString older = text(folder.images() / "older");
    AppSettings::setRecentFolders({older});
    constexpr std::chrono::seconds stoppedFor(1);
    static_assert(stoppedFor > ImagePickers::placesPatience);
    test::StoppableFuseDaemon& daemon = folder.stall();
    const QObject whileTheTestLasts;
    QTimer::singleShot(stoppedFor, &whileTheTestLasts, [&daemon] { daemon.resumeNow(); });
    OpenPicker open(ImagePickers::rawImagePicker(std::chrono::seconds(20)), "app.rawImagePicker");
    ASSERT_NE(open.dialog, nullptr);
    EXPECT_EQ(open.shows(), folder.images());
    EXPECT_TRUE(open.dialog->recentPlaces().contains(older)) << open.dialog->recentPlaces().join(u' ').toStdString();
    const std::vector<std::string> listed{"older", "rescue.iso"};
    EXPECT_EQ(open.awaitListing(listed), listed);
    EXPECT_FALSE(daemon.wasResumedByWatchdog());
}

// The picker shows the folder of the image on a volume whose daemon then stops, with the
// volume's folder and the home folder among its recent places. "Look in" opens listing the
// home folder alone among them, and the user highlights it. The volume goes on: its folder
// is listed in the open list, in its place among the recent ones, the home folder still
// highlighted, and Return shows it.
TEST(ImagePickers, LookInListsARecentPlaceOnceItAnswersLate) {
    MARLOWICK_REQUIRE_ROOT();
    PickerPlaces places;
    std::string whyNot;
    StalledPickerFolder folder(whyNot);
    if (!folder.made()) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
    const fs::path older = folder.images() / "older";
    test::StoppableFuseDaemon& daemon = folder.stall();
    AppSettings::setLastImageFolder(text(places.home()));
    AppSettings::setRecentFolders({text(places.home() / "Downloads"), text(older), text(places.home())});
    fs::create_directory(places.home() / "Downloads");
    OpenPicker open(ImagePickers::rawImagePicker(std::chrono::milliseconds(300)), "app.rawImagePicker");
    ASSERT_NE(open.dialog, nullptr);
    ASSERT_EQ(open.shows(), places.home());
    auto* lookIn = open.element<QComboBox>(".lookIn");
    ASSERT_NE(lookIn, nullptr);

    QTest::mouseClick(lookIn, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lookIn->view()->isVisible(); }, 20'000)) << "Look in did not open";
    ASSERT_EQ(recentPlaces(*lookIn), std::vector<std::string>{(places.home() / "Downloads").string()});
    highlightInLookIn(*lookIn, places.home() / "Downloads");

    daemon.resumeNow();
    // Newest first, as they were kept; the folder shown is at the top of the list already.
    const std::vector<std::string> allRecent{(places.home() / "Downloads").string(), older.string()};
    EXPECT_TRUE(QTest::qWaitFor([&] { return recentPlaces(*lookIn) == allRecent; }, 20'000))
        << "the place that answered late is not listed";
    EXPECT_TRUE(lookIn->view()->isVisible()) << "the list closed as it filled";
    EXPECT_EQ(highlightedInLookIn(*lookIn), places.home() / "Downloads");
    QTest::keyClick(lookIn->view(), Qt::Key_Return);
    EXPECT_TRUE(open.awaitShows(places.home() / "Downloads"));
    EXPECT_FALSE(daemon.wasResumedByWatchdog());
}

// The program's settings name, among the folders images were picked from and the recent
// places, a folder on a volume whose daemon is stopped: the picker opens without waiting for
// it and lists it in neither the sidebar nor "Look in"; a folder that answers stays in both.
// The program writes no other program's settings: Qt's own file dialog settings are as they
// were.
TEST(ImagePickers, PlacesThatDoNotAnswerAreLeftOutAndNoOtherProgramsSettingsAreWritten) {
    MARLOWICK_REQUIRE_ROOT();
    PickerPlaces places;
    std::string whyNot;
    StalledPickerFolder folder(whyNot);
    if (!folder.made()) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
    AppSettings::setLastImageFolder(QString());
    const QString home = text(places.home());
    const QString stalled = text(folder.images());
    AppSettings::setImageFolders({stalled, home});
    AppSettings::setRecentFolders({stalled, home});
    QSettings qtSettings(QSettings::UserScope, QStringLiteral("QtProject"));
    qtSettings.setValue(QStringLiteral("FileDialog/history"), QStringList{QStringLiteral("file:///elsewhere")});
    qtSettings.sync();
    const QByteArray qtSettingsBefore = [&] {
        QFile file(qtSettings.fileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    test::StoppableFuseDaemon& daemon = folder.stall();
    {
        OpenPicker open(ImagePickers::imagePicker(patience), "app.imagePicker");
        ASSERT_NE(open.dialog, nullptr);
        MainThreadWatch watch(0, folder.share());
        EXPECT_EQ(open.dialog->sidebarPlaces(), (QStringList{home, QStringLiteral("/")}));
        EXPECT_EQ(open.dialog->recentPlaces(), QStringList{});
        QTest::mouseClick(open.element<QComboBox>(".lookIn"), Qt::LeftButton);
        EXPECT_EQ(open.dialog->recentPlaces(), QStringList{}) << "the folder shown is among its own recent places";
        turnFor(300);
        expectWindowAnswered(watch);
    }
    EXPECT_FALSE(daemon.wasResumedByWatchdog()) << "the main thread waited for the stalled volume";
    // Its own places are kept for when the volume answers again.
    EXPECT_EQ(AppSettings::imageFolders(), (QStringList{stalled, home}));
    EXPECT_TRUE(AppSettings::recentFolders().contains(stalled));
    QFile after(qtSettings.fileName());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), qtSettingsBefore) << "Qt's own settings were written";
    qtSettings.remove(QStringLiteral("FileDialog"));
}

// Going into a folder of the list, up, back and forward, each from the keyboard or the
// dialog's buttons, shows each folder at once; back and forward follow the folders shown.
TEST(ImagePickers, GoIntoAFolderUpBackAndForward) {
    PickerPlaces places;
    fs::create_directories(places.home() / "images" / "older");
    makeFile(places.home() / "images" / "rescue.iso", 100);
    OpenPicker open(ImagePickers::rawImagePicker(patience), "app.rawImagePicker");
    ASSERT_NE(open.dialog, nullptr);
    QTreeView* view = open.details();
    ASSERT_NE(view, nullptr);
    const auto button = [&](const char* name) { return open.element<QToolButton>(name); };
    ASSERT_TRUE(button(".back") && button(".forward") && button(".parent"));
    const std::vector<std::string> home{"images"};
    ASSERT_EQ(open.awaitListing(home), home);

    const QModelIndex images = listedRow(*view, QStringLiteral("images"));
    ASSERT_TRUE(images.isValid());
    view->setFocus();
    view->setCurrentIndex(images);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_TRUE(open.awaitShows(places.home() / "images"));
    EXPECT_TRUE(button(".back")->isEnabled());
    EXPECT_FALSE(button(".forward")->isEnabled());
    const std::vector<std::string> inImages{"older", "rescue.iso"};
    EXPECT_EQ(open.awaitListing(inImages), inImages);

    QTest::keyClick(view, Qt::Key_Backspace);
    EXPECT_TRUE(open.awaitShows(places.home()));
    QTest::mouseClick(button(".back"), Qt::LeftButton);
    EXPECT_TRUE(open.awaitShows(places.home() / "images"));
    EXPECT_TRUE(button(".forward")->isEnabled());
    QTest::mouseClick(button(".forward"), Qt::LeftButton);
    EXPECT_TRUE(open.awaitShows(places.home()));
    EXPECT_FALSE(button(".forward")->isEnabled());
    QTest::keyClick(view, Qt::Key_Left, Qt::AltModifier);
    EXPECT_TRUE(open.awaitShows(places.home() / "images"));
    QTest::mouseClick(button(".parent"), Qt::LeftButton);
    EXPECT_TRUE(open.awaitShows(places.home()));
    EXPECT_FALSE(button(".forward")->isEnabled()) << "going up is a step of its own";
    QTest::keyClick(view, Qt::Key_Up, Qt::AltModifier);
    EXPECT_TRUE(open.awaitShows(places.home().parent_path()));
    // A folder's whole path typed goes there; ".." goes up.
    auto* name = open.element<QLineEdit>(".name");
    name->setText(text(places.home() / "images" / "older"));
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(open.awaitShows(places.home() / "images" / "older"));
    name->setText(QStringLiteral(".."));
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(open.awaitShows(places.home() / "images"));
    // A name that is not there is said so, and nothing is chosen.
    name->setText(QStringLiteral("gone.iso"));
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return open.dialog->findChild<QMessageBox*>(QStringLiteral("app.rawImagePicker.fileNotFound")) != nullptr; },
        10'000));
    EXPECT_FALSE(open.answered);
    if (auto* told = open.dialog->findChild<QMessageBox*>(QStringLiteral("app.rawImagePicker.fileNotFound"))) {
        told->accept();
    }
    // Escape closes it.
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return open.answered; }, 5'000));
    EXPECT_EQ(open.answer, std::nullopt);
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

    for (const char* appearance : {"light", "dark"}) {
        testing::useAppearance(appearance);
        for (const PickerCase& c : bothPickers) {
            SCOPED_TRACE(std::string(c.name) + " " + appearance);
            OpenPicker open(c.picker(patience), c.identifier);
            ASSERT_NE(open.dialog, nullptr);
            // Every file where the picker offers all files; else its images.
            const bool offersAllFiles = open.element<QComboBox>(".types")->count() > 1;
            if (offersAllFiles) {
                EXPECT_EQ(open.chooseNextFilter().toStdString(), "All files (*)");
            }
            QTreeView* view = open.details();
            ASSERT_NE(view, nullptr);
            EXPECT_TRUE(view->isVisible());
            const std::vector<std::string> expected =
                offersAllFiles ? everything : std::vector<std::string>{"Downloads", "debian-12.5.0-amd64-netinst.iso"};
            ASSERT_EQ(open.awaitListing(expected), expected);
            // Sizes, types and dates come after the names.
            EXPECT_TRUE(open.awaitDetails());
            const QAbstractItemModel& model = *view->model();
            QApplication::processEvents();
            EXPECT_EQ(open.cell(QStringLiteral("debian-12.5.0-amd64-netinst.iso"), 1),
                      std::optional<QString>(QStringLiteral("50 KB")));
            EXPECT_EQ(open.cell(QStringLiteral("Downloads"), 2), std::optional<QString>(QStringLiteral("Folder")));
            // Folders first, then the files by name.
            EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("Downloads"));

            const QHeaderView& header = *view->header();
            EXPECT_EQ(header.length(), view->viewport()->width()) << "the columns leave part of the width empty";
            const QFontMetrics metrics = view->fontMetrics();
            for (int row = 0; row < model.rowCount(); ++row) {
                for (int column = 0; column < 4; ++column) {
                    const QString cellText = model.index(row, column).data().toString();
                    EXPECT_FALSE(header.isSectionHidden(column)) << column;
                    EXPECT_FALSE(column != 1 && cellText.isEmpty()) << "an empty cell in column " << column;
                    EXPECT_LE(metrics.horizontalAdvance(cellText), textRoom(*view, column))
                        << "\"" << cellText.toStdString() << "\" is cut in column " << column;
                }
            }
            testing::expectNoCutText(*open.dialog, c.name);
            testing::saveScreenshot(*open.dialog, std::string(c.name) + "-details-" + appearance);
            // At the least size it can be given, nothing of its own is cut.
            open.dialog->resize(open.dialog->minimumSize());
            QApplication::processEvents();
            EXPECT_EQ(open.dialog->size(), open.dialog->minimumSize());
            testing::expectNoCutText(*open.dialog, std::string(c.name) + " at its least size");
            testing::saveScreenshot(*open.dialog, std::string(c.name) + "-least-" + appearance);
        }
    }
    testing::useAppearance(nullptr);
}

// A folder whose listing never ends while a look at each entry answers (a share whose
// listing has stalled), the folder images were last picked from: the picker opens on it,
// says it is being read with a sign of waiting, then that it doesn't answer, and the user
// goes home at once. Opened and closed ten times more, it is listed by one thread all along.
// Once the listing goes on, the picker opened last lists the image.
TEST(ImagePickers, AFolderWhoseListingNeverEndsIsSaidNotToAnswerAndListedOnce) {
    MARLOWICK_REQUIRE_ROOT();
    PickerPlaces places;
    makeFile(places.home() / "home.iso", 100);
    const test::TempDir folder;
    std::string whyNot;
    const std::unique_ptr<testing::HeldListingVolume> volume = testing::HeldListingVolume::make(
        folder,
        [](const fs::path& source) {
            fs::create_directory(source / "images");
            makeFile(source / "images" / "rescue.iso", 100);
        },
        whyNot);
    if (!volume) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
    const fs::path images = volume->root() / "images";
    AppSettings::setLastImageFolder(text(images));
    volume->hold("images");

    MainThreadWatch watch(0, volume->root());
    {
        OpenPicker open(ImagePickers::rawImagePicker(patience), "app.rawImagePicker");
        ASSERT_NE(open.dialog, nullptr);
        ASSERT_EQ(open.shows(), images);
        EXPECT_FALSE(awaitStatus(open, QStringLiteral("Reading")).isEmpty());
        EXPECT_TRUE(open.element<QProgressBar>(".busy")->isVisible());
        const QString said = awaitStatus(open, QStringLiteral("isn't answering"), 20'000);
        EXPECT_TRUE(said.contains(QStringLiteral("isn't answering"))) << said.toStdString();
        // At the least size it can be given, what it says is whole.
        open.dialog->resize(open.dialog->minimumSize());
        QApplication::processEvents();
        testing::expectNoCutText(*open.dialog, "the picker at its least size");
        testing::saveScreenshot(*open.dialog, "rawImagePicker-notAnswering-least");
        auto* sidebar = open.element<QListWidget>(".places");
        const QList<QListWidgetItem*> homes = sidebar->findItems(QStringLiteral("Home"), Qt::MatchExactly);
        ASSERT_EQ(homes.size(), 1);
        sidebar->setFocus();
        sidebar->setCurrentItem(homes.front());
        QTest::keyClick(sidebar, Qt::Key_Return);
        EXPECT_EQ(open.shows(), places.home());
        const std::vector<std::string> homeImages{"home.iso"};
        EXPECT_EQ(open.awaitListing(homeImages), homeImages);
    }
    const std::size_t threadsBefore = threadsOfThisProcess();
    std::unique_ptr<OpenPicker> last;
    for (int opening = 0; opening < 10; ++opening) {
        last = std::make_unique<OpenPicker>(ImagePickers::rawImagePicker(patience), "app.rawImagePicker");
        ASSERT_NE(last->dialog, nullptr);
        EXPECT_EQ(last->shows(), images);
        if (opening < 9) last.reset();
    }
    EXPECT_TRUE(threadsComeDownTo(threadsBefore + 1))
        << threadsOfThisProcess() << " threads after ten openings, " << threadsBefore << " before";
    EXPECT_EQ(FolderListings::shared().listingsOut(), 1U);
    expectWindowAnswered(watch);

    volume->letGo("images");
    const std::vector<std::string> listed{"rescue.iso"};
    EXPECT_EQ(last->awaitListing(listed), listed);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !last->element<QLabel>(".status")->isVisible(); }, 5'000));
}

}  // namespace
}  // namespace marlowick
