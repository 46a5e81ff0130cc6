// The image pickers as a user meets them, in a folder of the test's own under a home of the
// test's own, with the program started from yet another folder: what each lists under its
// filters, where it opens (also while the folder it last opened in is on a mount that has
// stalled), and whether its details show every text whole.

#include "ImagePickers.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPointer>
#include <QPushButton>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QSettings>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppSettings.hpp"
#include "FolderLook.hpp"
#include "StoppableFuseDaemon.hpp"
#include "Support/TestSupport.hpp"
#include "Threads/DetachedThread.hpp"
#include "WidgetSupport/HomeWindow.hpp"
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

// How long the pickers made here wait for the places they list: a folder that answers has
// answered well within it however busy the machine, where the program's own patience, a wait a
// user sees, may pass first. A folder on a stopped volume never answers, and holds the picker
// this long each time it is waited for.
constexpr std::chrono::milliseconds patience{5'000};

// A picker opened as the model opens it, once its dialog shows (it shows from the event loop
// once the folder it opens in is known, or `patience` has passed; a generous while for a busy
// machine); what it answered once it closed.
struct OpenPicker {
    OpenPicker(const HomeViewModel::PickFile& picker, const char* identifier) {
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
    // Picks `file` by typing its path and pressing Return; the dialog answers once a look
    // off the main thread has told a file from a folder (a generous while for a busy machine),
    // and is gone once it has.
    void pick(const fs::path& file) {
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(file.string()));
        QTest::keyClick(name, Qt::Key_Return);
        (void)QTest::qWaitFor([this] { return answered; }, 10'000);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(dialog, nullptr) << "the dialog is still there once it answered";
    }

    // Null once the dialog is deleted, as it is when a test closes it.
    QPointer<QFileDialog> dialog;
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

    OpenPicker open(c.picker.picker(patience), c.picker.identifier);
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
        OpenPicker open(picker.picker(patience), picker.identifier);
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
    OpenPicker open(c.picker(patience), c.identifier);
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
        OpenPicker open(ImagePickers::imagePicker(patience), "app.imagePicker");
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

// The recent places of Qt's dialogs, and the places of their sidebar when given, in Qt's own
// settings, as a dialog of an earlier run leaves them. Qt's dialog takes them only from
// settings that also keep the width of its sidebar, which every one of its dialogs writes as
// it closes: without it, the first dialog of a run would list none of them.
void leaveRecentPlacesInQtSettings(const std::vector<fs::path>& folders,
                                   const std::optional<QStringList>& sidebar = std::nullopt) {
    QSettings qtSettings(QSettings::UserScope, QStringLiteral("QtProject"));
    QStringList urls;
    for (const fs::path& folder : folders) urls << QUrl::fromLocalFile(QString::fromStdString(folder.string())).toString();
    qtSettings.setValue(QStringLiteral("FileDialog/history"), urls);
    if (sidebar) qtSettings.setValue(QStringLiteral("FileDialog/shortcuts"), *sidebar);
    if (!qtSettings.contains(QStringLiteral("FileDialog/sidebarWidth"))) {
        qtSettings.setValue(QStringLiteral("FileDialog/sidebarWidth"), 150);
    }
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
        OpenPicker open(ImagePickers::imagePicker(patience), "app.imagePicker");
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
        OpenPicker open(c.picker(patience), c.identifier);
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

// How long the main thread was held, at worst, while the watch lasted: asleep in a call that
// is none of the event loop's waits (a stat on a stalled mount waits for the FUSE daemon, a
// lock another thread holds waits on a futex), sampled every 5 ms. Work the main thread does
// meanwhile, however slow on a busy machine, holds nothing, nor does the kernel's memory
// management (mapping memory, a page fault): only a wait for storage or a lock does. The watch also
// keeps how late what another thread posts to the event loop every 20 ms ran, for the
// failure's message.
class EventLoopWatch {
public:
    EventLoopWatch() : mainThread(gettid()), watcher([this] { watch(); }) {}
    ~EventLoopWatch() { stop(); }
    EventLoopWatch(const EventLoopWatch&) = delete;
    EventLoopWatch& operator=(const EventLoopWatch&) = delete;

    [[nodiscard]] std::chrono::milliseconds longestHeld() {
        const std::lock_guard hold(state->lock);
        return std::chrono::duration_cast<std::chrono::milliseconds>(state->longestHeld);
    }
    [[nodiscard]] std::string heldIn() {
        const std::lock_guard hold(state->lock);
        return state->heldIn;
    }
    // The longest wait of a post so far, a post still waiting included.
    [[nodiscard]] std::chrono::milliseconds latestPost() {
        const std::lock_guard hold(state->lock);
        Clock::duration longest = state->latestPost;
        if (!state->waiting.empty()) longest = std::max(longest, Clock::now() - state->waiting.front());
        return std::chrono::duration_cast<std::chrono::milliseconds>(longest);
    }

    void stop() {
        stopping = true;
        if (watcher.joinable()) watcher.join();
    }

private:
    using Clock = std::chrono::steady_clock;
    struct State {
        std::mutex lock;
        std::deque<Clock::time_point> waiting;
        Clock::duration latestPost{};
        Clock::duration longestHeld{};
        std::string heldIn;
    };

    // A wait of the kernel's memory management (mapping memory, a page fault), which only a
    // busy machine makes long: no storage or lock of the program's holds it.
    static bool isMemoryWait(const std::string& where) {
        for (const char* memory : {"mmap", "munmap", "brk", "fault", "madvise", "mprotect"}) {
            if (where.find(memory) != std::string::npos) return true;
        }
        return false;
    }

    // Where the main thread sleeps in the kernel: "0" while it runs.
    [[nodiscard]] std::string mainThreadWaitsIn() const {
        std::ifstream file("/proc/self/task/" + std::to_string(mainThread) + "/wchan");
        std::string where;
        file >> where;
        return where;
    }

    void watch() {
        bool held = false;
        Clock::time_point heldSince = Clock::now();
        Clock::time_point nextPost = Clock::now();
        while (!stopping) {
            const std::string where = mainThreadWaitsIn();
            const bool idle = where.empty() || where == "0" || where.find("poll") != std::string::npos ||
                              where.find("nanosleep") != std::string::npos || isMemoryWait(where);
            const Clock::time_point now = Clock::now();
            if (idle) {
                held = false;
            } else {
                if (!held) heldSince = now;
                held = true;
                const std::lock_guard hold(state->lock);
                if (now - heldSince > state->longestHeld) {
                    state->longestHeld = now - heldSince;
                    state->heldIn = where;
                }
            }
            if (now >= nextPost) {
                nextPost = now + std::chrono::milliseconds(20);
                {
                    const std::lock_guard hold(state->lock);
                    state->waiting.push_back(now);
                }
                QMetaObject::invokeMethod(
                    qApp,
                    [state = state] {
                        const std::lock_guard hold(state->lock);
                        if (state->waiting.empty()) return;
                        state->latestPost = std::max(state->latestPost, Clock::now() - state->waiting.front());
                        state->waiting.pop_front();
                    },
                    Qt::QueuedConnection);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    const pid_t mainThread;
    std::shared_ptr<State> state = std::make_shared<State>();
    std::atomic<bool> stopping{false};
    std::thread watcher;
};

constexpr std::chrono::milliseconds answersWithin{500};

// The main thread was never held for `answersWithin` or longer while `watch` lasted.
void expectWindowAnswered(EventLoopWatch& watch) {
    watch.stop();
    EXPECT_LT(watch.longestHeld(), answersWithin)
        << "the main thread was held for " << watch.longestHeld().count() << " ms in " << watch.heldIn()
        << "; a post to its event loop waited up to " << watch.latestPost().count() << " ms";
}

// Waits `milliseconds` with the event loop turning.
void turnFor(int milliseconds) { QTest::qWait(milliseconds); }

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
        if (volume) AppSettings::setLastImageFolder(QString::fromStdString(images().string()));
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
    // The kernel forgets what it read of the volume, then the daemon stops; it is let go
    // after 30 s at the latest, and the test fails instead of hanging.
    test::StoppableFuseDaemon& stall() {
        std::ofstream("/proc/sys/vm/drop_caches") << "3\n";
        test::StoppableFuseDaemon& daemon = volume->daemon();
        daemon.stop();
        daemon.resumeWithin(std::chrono::seconds(30));
        return daemon;
    }
    // The daemon serves what it has in memory (what a folder it has listed holds), and each
    // of its reads of the volume waits; it is let go after 30 s at the latest. None when the
    // reads could not be held.
    test::StoppableFuseDaemon* holdReads() {
        test::StoppableFuseDaemon& daemon = volume->daemon();
        if (!daemon.holdReads()) return nullptr;
        daemon.resumeWithin(std::chrono::seconds(30));
        return &daemon;
    }

private:
    test::TempDir volumeFolder;
    std::unique_ptr<test::FuseVolume> volume;
};

// The row of `name` in the dialog's details; invalid when it is not listed.
QModelIndex listedRow(QTreeView& view, const QString& name) {
    const QAbstractItemModel* model = view.model();
    for (int row = 0; row < model->rowCount(view.rootIndex()); ++row) {
        const QModelIndex index = model->index(row, 0, view.rootIndex());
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
    QFileDialog* dialog = shownPicker("app.rawImagePicker");
    ASSERT_NE(dialog, nullptr);
    auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_TRUE(view != nullptr && name != nullptr && buttons != nullptr);
    ASSERT_EQ(fs::path(dialog->directory().absolutePath().toStdString()), folder.images());
    (void)QTest::qWaitFor([&] { return listedRow(*view, QStringLiteral("rescue.iso")).isValid(); }, 10'000);
    const QModelIndex row = listedRow(*view, QStringLiteral("rescue.iso"));
    ASSERT_TRUE(row.isValid()) << "the image is not listed";
    const QPoint onTheRow = view->visualRect(row).center();

    test::StoppableFuseDaemon& daemon = folder.stall();
    EventLoopWatch watch;
    switch (c.how) {
    case Choosing::acceptButton:
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, onTheRow);
        EXPECT_EQ(name->text(), QStringLiteral("rescue.iso"));
        turnFor(100);
        QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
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
        // to say so (a while on a busy machine): until then the name line has no focus, and
        // the name typed selects no row.
        dialog->activateWindow();
        name->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return name->hasFocus(); }, 10'000))
            << "the dialog did not become the active window";
        QTest::keyClicks(name, QStringLiteral("rescue.iso"));
        turnFor(100);
        QTest::keyClick(name, Qt::Key_Return);
        break;
    }
    // A name the dialog does not list is looked at first, for as long as `patience`.
    EXPECT_TRUE(QTest::qWaitFor([] { return shownPicker("app.rawImagePicker") == nullptr; },
                                 static_cast<int>(patience.count()) + 5'000))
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

// The places "Look in" lists after its parents of the folder shown (its recent places), by
// the place each names.
std::vector<std::string> recentPlaces(QComboBox& lookIn) {
    std::vector<std::string> places;
    bool recent = false;
    for (int row = 0; row < lookIn.count(); ++row) {
        const QUrl place = lookIn.itemData(row, Qt::UserRole + 1).toUrl();
        if (!place.isValid()) {
            recent = true;  // the "Recent Places" heading
        } else if (recent) {
            places.push_back(place.toLocalFile().toStdString());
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
        if (lookIn.itemData(row, Qt::UserRole + 1).toUrl().toLocalFile().toStdString() == folder.string()) wanted = row;
    }
    ASSERT_GE(wanted, 0) << folder << " is not listed";
    list->setCurrentIndex(list->model()->index(0, 0));
    for (int row = 0; row < wanted; ++row) QTest::keyClick(list, Qt::Key_Down);
}

// The place the open "Look in" list has highlighted.
fs::path highlightedInLookIn(QComboBox& lookIn) {
    return lookIn.itemData(lookIn.view()->currentIndex().row(), Qt::UserRole + 1).toUrl().toLocalFile().toStdString();
}

// Chooses the row of "Look in" that names `folder`, from the keyboard in its open list.
void chooseInLookIn(QComboBox& lookIn, const fs::path& folder) {
    highlightInLookIn(lookIn, folder);
    QTest::keyClick(lookIn.view(), Qt::Key_Return);
}

// The picker shows the folder of the image on a volume whose daemon then stops, with the
// volume's folders and the home folder among its recent places. "Look in" opens at once,
// listing among its recent places only those that answered; choosing the volume's folder
// there says it did not answer, and choosing the home folder shows it. The window answers
// all the while.
TEST(ImagePickers, LookInKeepsTheWindowAnsweringWhileTheFolderShownStalls) {
    MARLOWICK_REQUIRE_ROOT();
    PickerPlaces places;
    std::string whyNot;
    StalledPickerFolder folder(whyNot);
    if (!folder.made()) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
    leaveRecentPlacesInQtSettings({places.home(), folder.images() / "older"});
    OpenPicker open(ImagePickers::rawImagePicker(patience), "app.rawImagePicker");
    ASSERT_NE(open.dialog, nullptr);
    ASSERT_EQ(fs::path(open.dialog->directory().absolutePath().toStdString()), folder.images());
    const std::vector<std::string> listed{"older", "rescue.iso"};
    ASSERT_EQ(open.awaitListing(listed), listed);
    auto* lookIn = open.dialog->findChild<QComboBox*>(QStringLiteral("lookInCombo"));
    ASSERT_NE(lookIn, nullptr);

    test::StoppableFuseDaemon& daemon = folder.stall();
    EventLoopWatch watch;
    QTest::mouseClick(lookIn, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lookIn->view()->isVisible(); }, 20'000)) << "Look in did not open";
    EXPECT_EQ(recentPlaces(*lookIn), std::vector<std::string>{places.home().string()});

    // The folder shown, at the top of the list: it does not answer, and the dialog says so.
    chooseInLookIn(*lookIn, folder.images());
    const QString notShown = QStringLiteral("app.rawImagePicker.folderNotShown");
    EXPECT_TRUE(QTest::qWaitFor([&] { return open.dialog->findChild<QMessageBox*>(notShown) != nullptr; }, 10'000))
        << "the dialog did not say the folder did not answer";
    if (auto* told = open.dialog->findChild<QMessageBox*>(notShown)) {
        EXPECT_TRUE(told->text().contains(QStringLiteral("didn't answer"))) << told->text().toStdString();
        told->accept();
    }
    EXPECT_EQ(fs::path(open.dialog->directory().absolutePath().toStdString()), folder.images());

    QTest::mouseClick(lookIn, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lookIn->view()->isVisible(); }, 20'000)) << "Look in did not open again";
    chooseInLookIn(*lookIn, places.home());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return fs::path(open.dialog->directory().absolutePath().toStdString()) == places.home(); }, 5'000));
    turnFor(300);
    expectWindowAnswered(watch);
    EXPECT_FALSE(daemon.wasResumedByWatchdog()) << "the main thread waited for the stalled volume";
}

// Qt's dialog lists the folder it goes into on a thread of its own, and what it lists with is
// deleted with the dialog once that thread's call has returned. The volume's daemon serves
// what it has in memory but each of its reads of the volume waits: the dialog goes into
// "older", which it has never listed, and its thread waits on the listing. The user closes
// the dialog then: the window answers all the while, and once the volume answers again,
// nothing of the dialog is left.
TEST(ImagePickers, ClosingWhileItsFolderIsStillBeingListedKeepsTheWindowAnswering) {
    MARLOWICK_REQUIRE_ROOT();
    PickerPlaces places;
    std::string whyNot;
    StalledPickerFolder folder(whyNot);
    if (!folder.made()) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
    OpenPicker open(ImagePickers::rawImagePicker(patience), "app.rawImagePicker");
    ASSERT_NE(open.dialog, nullptr);
    ASSERT_EQ(fs::path(open.dialog->directory().absolutePath().toStdString()), folder.images());
    const std::vector<std::string> listed{"older", "rescue.iso"};
    ASSERT_EQ(open.awaitListing(listed), listed);
    const QPointer<QFileSystemModel> files =
        open.dialog->findChild<QFileSystemModel*>(QStringLiteral("qt_filesystem_model"));
    ASSERT_NE(files, nullptr);
    QTreeView* view = open.details();
    ASSERT_NE(view, nullptr);
    const QModelIndex older = listedRow(*view, QStringLiteral("older"));
    ASSERT_TRUE(older.isValid());

    test::StoppableFuseDaemon* daemon = folder.holdReads();
    ASSERT_NE(daemon, nullptr) << "the daemon's reads could not be held";
    view->setFocus();
    view->setCurrentIndex(older);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return fs::path(open.dialog->directory().absolutePath().toStdString()) == folder.images() / "older"; },
        10'000))
        << "the dialog did not go into the folder";
    turnFor(300);

    EventLoopWatch watch;
    open.dialog->reject();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    turnFor(300);
    expectWindowAnswered(watch);
    EXPECT_FALSE(daemon->wasResumedByWatchdog()) << "the main thread waited for the stalled volume";
    EXPECT_EQ(open.dialog, nullptr) << "the dialog is still there";

    daemon->resumeNow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return files.isNull(); }, 10'000))
        << "what the dialog listed with was never deleted";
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
    const QString older = QString::fromStdString((folder.images() / "older").string());
    leaveRecentPlacesInQtSettings({folder.images() / "older"});
    constexpr std::chrono::seconds stoppedFor(1);
    static_assert(stoppedFor > ImagePickers::placesPatience);
    test::StoppableFuseDaemon& daemon = folder.stall();
    const QObject whileTheTestLasts;
    QTimer::singleShot(stoppedFor, &whileTheTestLasts, [&daemon] { daemon.resumeNow(); });
    OpenPicker open(ImagePickers::rawImagePicker(std::chrono::seconds(20)), "app.rawImagePicker");
    ASSERT_NE(open.dialog, nullptr);
    EXPECT_EQ(fs::path(open.dialog->directory().absolutePath().toStdString()), folder.images());
    EXPECT_TRUE(open.dialog->history().contains(older)) << open.dialog->history().join(u' ').toStdString();
    const std::vector<std::string> listed{"older", "rescue.iso"};
    EXPECT_EQ(open.awaitListing(listed), listed);
    EXPECT_FALSE(daemon.wasResumedByWatchdog());
}

// The picker shows the folder of the image on a volume whose daemon then stops, with the
// volume's folders and the home folder among its recent places. "Look in" opens listing the
// home folder alone among them, and the user highlights it. The volume goes on: its folders
// are listed in the open list, in their places among the recent ones, the home folder still
// highlighted, and Return shows it.
TEST(ImagePickers, LookInListsARecentPlaceOnceItAnswersLate) {
    MARLOWICK_REQUIRE_ROOT();
    PickerPlaces places;
    std::string whyNot;
    StalledPickerFolder folder(whyNot);
    if (!folder.made()) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
    const fs::path older = folder.images() / "older";
    leaveRecentPlacesInQtSettings({older, places.home()});
    OpenPicker open(ImagePickers::rawImagePicker(patience), "app.rawImagePicker");
    ASSERT_NE(open.dialog, nullptr);
    ASSERT_EQ(fs::path(open.dialog->directory().absolutePath().toStdString()), folder.images());
    auto* lookIn = open.dialog->findChild<QComboBox*>(QStringLiteral("lookInCombo"));
    ASSERT_NE(lookIn, nullptr);

    test::StoppableFuseDaemon& daemon = folder.stall();
    QTest::mouseClick(lookIn, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lookIn->view()->isVisible(); }, 20'000)) << "Look in did not open";
    ASSERT_EQ(recentPlaces(*lookIn), std::vector<std::string>{places.home().string()});
    highlightInLookIn(*lookIn, places.home());
    ASSERT_EQ(highlightedInLookIn(*lookIn), places.home());

    daemon.resumeNow();
    // The newest first, as Qt lists them: the folder shown, then the home folder, then "older".
    const std::vector<std::string> allRecent{folder.images().string(), places.home().string(), older.string()};
    EXPECT_TRUE(QTest::qWaitFor([&] { return recentPlaces(*lookIn) == allRecent; }, 20'000))
        << "the places that answered late are not listed";
    EXPECT_EQ(recentPlaces(*lookIn), allRecent);
    EXPECT_TRUE(lookIn->view()->isVisible()) << "the list closed as it filled";
    EXPECT_EQ(highlightedInLookIn(*lookIn), places.home());
    QTest::keyClick(lookIn->view(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return fs::path(open.dialog->directory().absolutePath().toStdString()) == places.home(); }, 10'000));
    EXPECT_FALSE(daemon.wasResumedByWatchdog());
}

// Qt's settings name, among the recent places of its dialogs and the places of their
// sidebar, a folder on a volume whose daemon is stopped: the picker opens without waiting
// for it and lists it in neither; a folder that answers stays in both. The sidebar's places
// are as they were in Qt's settings once the picker has closed.
TEST(ImagePickers, PlacesThatDoNotAnswerAreLeftOutOfLookInAndTheSidebar) {
    MARLOWICK_REQUIRE_ROOT();
    PickerPlaces places;
    std::string whyNot;
    StalledPickerFolder folder(whyNot);
    if (!folder.made()) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
    AppSettings::setLastImageFolder(QString());
    const QString home = QString::fromStdString(places.home().string());
    const QString stalled = QString::fromStdString(folder.images().string());
    const QStringList sidebar{QStringLiteral("file:"), QUrl::fromLocalFile(home).toString(),
                              QUrl::fromLocalFile(stalled).toString()};
    leaveRecentPlacesInQtSettings({folder.images(), places.home()}, sidebar);
    test::StoppableFuseDaemon& daemon = folder.stall();
    {
        // Were it to wait for the stalled volume as it opens, only the watchdog would let it
        // go on; once it shows, it answers at once.
        OpenPicker open(ImagePickers::imagePicker(patience), "app.imagePicker");
        ASSERT_NE(open.dialog, nullptr);
        EventLoopWatch watch;
        EXPECT_EQ(open.dialog->history(), QStringList{home});
        EXPECT_EQ(QUrl::toStringList(open.dialog->sidebarUrls()),
                  (QStringList{QStringLiteral("file:"), QUrl::fromLocalFile(home).toString()}));
        turnFor(300);
        expectWindowAnswered(watch);
    }
    EXPECT_FALSE(daemon.wasResumedByWatchdog()) << "the main thread waited for the stalled volume";
    const QSettings qtSettings(QSettings::UserScope, QStringLiteral("QtProject"));
    EXPECT_EQ(qtSettings.value(QStringLiteral("FileDialog/shortcuts")).toStringList(), sidebar);
}

// Going into a folder of the list, up, back and forward, each from the keyboard or the
// dialog's buttons, shows each folder once it has answered, as Qt's dialog does at once;
// back and forward follow the folders shown.
TEST(ImagePickers, GoIntoAFolderUpBackAndForward) {
    PickerPlaces places;
    fs::create_directories(places.home() / "images" / "older");
    makeFile(places.home() / "images" / "rescue.iso", 100);
    OpenPicker open(ImagePickers::rawImagePicker(patience), "app.rawImagePicker");
    ASSERT_NE(open.dialog, nullptr);
    QTreeView* view = open.details();
    ASSERT_NE(view, nullptr);
    const auto shows = [&](const fs::path& folder) {
        return QTest::qWaitFor([&] { return fs::path(open.dialog->directory().absolutePath().toStdString()) == folder; },
                               10'000);
    };
    const auto button = [&](const char* name) { return open.dialog->findChild<QAbstractButton*>(QString::fromLatin1(name)); };
    ASSERT_TRUE(button("backButton") && button("forwardButton") && button("toParentButton"));
    const std::vector<std::string> home{"images"};
    ASSERT_EQ(open.awaitListing(home), home);

    const QModelIndex images = listedRow(*view, QStringLiteral("images"));
    ASSERT_TRUE(images.isValid());
    view->setFocus();
    view->setCurrentIndex(images);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_TRUE(shows(places.home() / "images"));
    EXPECT_TRUE(button("backButton")->isEnabled());
    EXPECT_FALSE(button("forwardButton")->isEnabled());
    const std::vector<std::string> inImages{"older", "rescue.iso"};
    EXPECT_EQ(open.awaitListing(inImages), inImages);

    QTest::keyClick(view, Qt::Key_Backspace);
    EXPECT_TRUE(shows(places.home()));
    QTest::mouseClick(button("backButton"), Qt::LeftButton);
    EXPECT_TRUE(shows(places.home() / "images"));
    EXPECT_TRUE(button("forwardButton")->isEnabled());
    QTest::mouseClick(button("forwardButton"), Qt::LeftButton);
    EXPECT_TRUE(shows(places.home()));
    EXPECT_FALSE(button("forwardButton")->isEnabled());
    QTest::keyClick(view, Qt::Key_Left, Qt::AltModifier);
    EXPECT_TRUE(shows(places.home() / "images"));
    QTest::mouseClick(button("toParentButton"), Qt::LeftButton);
    EXPECT_TRUE(shows(places.home()));
    EXPECT_FALSE(button("forwardButton")->isEnabled()) << "going up is a step of its own";
    EXPECT_FALSE(open.answered);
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
        OpenPicker open(c.picker(patience), c.identifier);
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
