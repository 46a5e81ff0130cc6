#include "ImagePickers.hpp"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <chrono>
#include <functional>

#include "AppSettings.hpp"
#include "FolderLook.hpp"
#include "ImagePickerDialog.hpp"
#include "UI/WindowPlacement.hpp"

namespace marlowick::ImagePickers {
namespace {

// The window a picker belongs to: the active one, else the application's visible main window.
QWidget* pickerWindow() {
    if (QWidget* active = QApplication::activeWindow()) return active;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && qobject_cast<QMainWindow*>(top) != nullptr) return top;
    }
    return nullptr;
}

// The dialog opens wide enough for its name, size, type and date columns, within the
// screen, and centred on the window it belongs to.
void placeOverWindow(QFileDialog& dialog, const QWidget* window) {
    const QScreen* screen = window != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    const QSize room = screen != nullptr ? screen->availableGeometry().size() : QSize(1366, 768);
    dialog.resize(dialog.sizeHint().expandedTo(QSize(860, 520)).boundedTo(room));
    ui::centreOn(dialog, window);
}

// What Qt's own settings keep for its dialogs (the dialogs of every Qt program write them as
// they close): the folder a dialog last showed, the recent places of its "Look in" list,
// and the places of its sidebar. Qt's dialog reads them as it is made and looks at each
// folder named there on this thread, however long a stalled mount takes to answer.
struct QtDialogPlaces {
    QStringList history;
    QList<QUrl> sidebar;
    bool hasHistory = false;
    bool hasSidebar = false;
    bool hasLastVisited = false;

    static QtDialogPlaces read() {
        QSettings qtSettings(QSettings::UserScope, QStringLiteral("QtProject"));
        qtSettings.beginGroup(QStringLiteral("FileDialog"));
        QtDialogPlaces places;
        places.hasHistory = qtSettings.contains(QStringLiteral("history"));
        places.hasSidebar = qtSettings.contains(QStringLiteral("shortcuts"));
        places.hasLastVisited = qtSettings.contains(QStringLiteral("lastVisited"));
        for (const QString& kept : qtSettings.value(QStringLiteral("history")).toStringList()) {
            const QUrl url(kept);
            if (url.isLocalFile()) places.history << url.toLocalFile();
        }
        places.sidebar = QUrl::fromStringList(qtSettings.value(QStringLiteral("shortcuts")).toStringList());
        return places;
    }

    // The folders named, each once.
    [[nodiscard]] QStringList folders() const {
        QStringList named = history;
        for (const QUrl& place : sidebar) {
            if (place.isLocalFile() && !place.toLocalFile().isEmpty()) named << place.toLocalFile();
        }
        named.removeDuplicates();
        return named;
    }

    // These places, less the folders that did not answer; the list of drives stays.
    [[nodiscard]] QtDialogPlaces answered(const QStringList& answering) const {
        QtDialogPlaces kept = *this;
        kept.history.clear();
        for (const QString& folder : history) {
            if (answering.contains(folder)) kept.history << folder;
        }
        kept.sidebar.clear();
        for (const QUrl& place : sidebar) {
            const bool folder = place.isLocalFile() && !place.toLocalFile().isEmpty();
            if (!folder || answering.contains(place.toLocalFile())) kept.sidebar << place;
        }
        return kept;
    }

    // Written where they were kept, with `shown` as the folder last shown.
    void write(const QString& shown) const {
        QSettings qtSettings(QSettings::UserScope, QStringLiteral("QtProject"));
        qtSettings.beginGroup(QStringLiteral("FileDialog"));
        if (hasLastVisited) {
            qtSettings.setValue(QStringLiteral("lastVisited"), QUrl::fromLocalFile(shown).toString());
        }
        if (hasHistory) {
            QStringList urls;
            for (const QString& folder : history) urls << QUrl::fromLocalFile(folder).toString();
            qtSettings.setValue(QStringLiteral("history"), urls);
        }
        if (hasSidebar) writeSidebar(sidebar);
    }

    static void writeSidebar(const QList<QUrl>& places) {
        QSettings qtSettings(QSettings::UserScope, QStringLiteral("QtProject"));
        qtSettings.setValue(QStringLiteral("FileDialog/shortcuts"), QUrl::toStringList(places));
    }
};

// Where a picker opens and what Qt's dialog is given to list, once known.
struct StartingPlaces {
    QString folder;
    QtDialogPlaces kept;
    QtDialogPlaces answered;
};

// Calls `open` with the folder a picker opens in and the places of Qt's settings, from the
// event loop once they have been looked at: the folder an image was last picked from, once it
// has answered as a folder, else (gone, no longer a folder, or no answer within `patience`)
// the home folder; and the places, less the folders among them that did not answer in that
// time. At once when there is nothing to look at. Nothing is looked at on this thread: a mount
// that has stalled would hold the window.
void whenStartingPlacesKnown(std::chrono::milliseconds patience, std::function<void(const StartingPlaces&)> open) {
    const std::optional<QString> last = AppSettings::lastImageFolder();
    QtDialogPlaces kept = QtDialogPlaces::read();
    QStringList folders = kept.folders();
    if (last) folders.prepend(*last);
    if (folders.isEmpty()) {
        open(StartingPlaces{QDir::homePath(), kept, kept});
        return;
    }
    FolderLook::answeredFolders(folders, patience,
                                [last, kept = std::move(kept), open = std::move(open)](const QStringList& answering) {
                                    const bool lastAnswered = last && answering.contains(*last);
                                    open(StartingPlaces{lastAnswered ? *last : QDir::homePath(), kept,
                                                        kept.answered(answering)});
                                });
}

// The details show a file's size, type and date whole, each column as wide as what it
// holds, and the name takes the rest of the dialog's width. Qt sizes them for sample texts
// ("128.88 GB", "mp3Folder") narrower than its own ("48.8 KiB", "shell script") and
// leaves the rest of the width empty.
void fitDetailColumns(QFileDialog& dialog) {
    auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (details == nullptr) return;
    QHeaderView* header = details->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
}

// What the picker is for, in a line of its own under the dialog's controls: a title bar
// shows a short title whole, not a sentence.
void explain(QFileDialog& dialog, const QString& explanation) {
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    if (grid == nullptr) return;
    auto* label = new QLabel(explanation, &dialog);
    label->setObjectName(dialog.objectName() + QStringLiteral(".explanation"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
}

// While it is made, Qt's dialog opens first in the folder a dialog of its kind last showed
// (kept by Qt for the process, else in Qt's settings) and only then in the folder it is
// given, and it lists the places of its settings: it looks at each on this thread. So the
// process keeps no folder shown (`forgetShownFolder`), and the settings name the folder this
// picker opens in as the last shown, and only places that have just answered. The places of
// the sidebar left out are put back once the dialog has written its own, unless the user
// changed them meanwhile.
void putBackSidebarOnceClosed(QFileDialog& dialog, const StartingPlaces& places) {
    if (!places.kept.hasSidebar || places.answered.sidebar == places.kept.sidebar) return;
    QObject::connect(&dialog, &QObject::destroyed, [given = places.answered.sidebar, kept = places.kept.sidebar] {
        // Qt's dialog writes its settings as it goes, before this.
        if (QtDialogPlaces::read().sidebar == given) QtDialogPlaces::writeSidebar(kept);
    });
}

// Qt keeps for the process the folder its dialog last showed; a dialog that then shows none
// leaves none. For a dialog that has closed for good: showing no folder looks at none. The
// folders it went through stay in its history, which Qt keeps in its settings for the next
// dialog's "Look in" list.
void forgetShownFolder(QFileDialog& dialog) {
    const QStringList history = dialog.history();
    dialog.setDirectory(QString());
    dialog.setHistory(history);
}

// Qt's dialog lists its folders on a thread of its own, and its list of files, deleted with
// the dialog, waits for that thread's call to return: on a stalled mount, for as long as the
// mount stalls. So the list outlives a dialog that has closed for good, and is deleted only
// once each folder the dialog went through has been listed off the main thread, and a moment
// more for the dialog's own thread to be back too.
void deleteOnceListed(QFileDialog& dialog) {
    auto* files = dialog.findChild<QFileSystemModel*>(QStringLiteral("qt_filesystem_model"));
    if (files == nullptr) return;
    QStringList shown = dialog.history();
    shown << dialog.directory().absolutePath();
    for (const QUrl& place : dialog.sidebarUrls()) {
        if (place.isLocalFile()) shown << place.toLocalFile();
    }
    shown.removeDuplicates();
    shown.removeAll(QString());
    files->setParent(nullptr);
    FolderLook::onceListed(shown, [files] {
        QTimer::singleShot(std::chrono::milliseconds(500), files, [files] { delete files; });
    });
}

// A file dialog in `folder`, modal to the application's window, that answers once it closes:
// the file, or none when the user cancels. It runs in the application's own event loop (no
// loop of its own inside the model's call) and is deleted later, once it has answered.
void openPicker(const char* identifier, const QString& title, const QString& explanation, const QString& accept,
                const QStringList& filters, const StartingPlaces& places, std::chrono::milliseconds patience,
                HomeViewModel::PickFileAnswer answer) {
    QWidget* window = pickerWindow();
    // Given its folder from the start: without one, it would look first at the folder the
    // program was started from.
    places.answered.write(places.folder);
    auto* dialog = new ImagePickerDialog(window, title, places.folder, patience);
    dialog->listOnceTheyAnswer(places.kept.history, places.answered.history);
    putBackSidebarOnceClosed(*dialog, places);
    dialog->setObjectName(QString::fromLatin1(identifier));
    dialog->setLabelText(QFileDialog::Accept, accept);
    // Names match the patterns in any letter case ("*.iso" lists B.ISO), whatever the file
    // system's own case rules; set before the filters, which take it when they are set.
    dialog->setFilter(dialog->filter() & ~QDir::CaseSensitive);
    dialog->setNameFilters(filters);
    dialog->selectNameFilter(filters.front());
    // A disk image is told apart by its size and date as much as by its name.
    dialog->setViewMode(QFileDialog::Detail);
    fitDetailColumns(*dialog);
    explain(*dialog, explanation);
    placeOverWindow(*dialog, window);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer = std::move(answer)](int result) {
        // As the user named it: it is looked at off the main thread by whoever reads it.
        const QString chosen = dialog->chosenFile();
        deleteOnceListed(*dialog);
        forgetShownFolder(*dialog);
        dialog->deleteLater();
        if (result != QDialog::Accepted || chosen.isEmpty()) {
            answer(std::nullopt);
            return;
        }
        AppSettings::setLastImageFolder(QFileInfo(chosen).absolutePath());
        answer(std::filesystem::path(chosen.toStdString()));
    });
    dialog->open();
}

// The picker, once the folder it opens in is known.
void pickFile(const char* identifier, const QString& title, const QString& explanation, const QString& accept,
              const QStringList& filters, std::chrono::milliseconds patience, HomeViewModel::PickFileAnswer answer) {
    whenStartingPlacesKnown(patience, [=, answer = std::move(answer)](const StartingPlaces& places) mutable {
        openPicker(identifier, title, explanation, accept, filters, places, patience, std::move(answer));
    });
}

}  // namespace

HomeViewModel::PickFile imagePicker(std::chrono::milliseconds patience) {
    return [patience](HomeViewModel::PickFileAnswer answer) {
        pickFile("app.imagePicker", QStringLiteral("Add an Image"),
                 QStringLiteral("Pick a bootable image (.iso / .img) to copy onto the drive."), QStringLiteral("Add"), {QStringLiteral("Disk images (*.iso *.img)")}, patience, std::move(answer));
    };
}

HomeViewModel::PickFile rawImagePicker(std::chrono::milliseconds patience) {
    return [patience](HomeViewModel::PickFileAnswer answer) {
        pickFile("app.rawImagePicker", QStringLiteral("Write a Disk Image"),
                 QStringLiteral("Pick a disk image (.iso / .img, optionally .xz or .gz) to write over the whole drive."),
                 QStringLiteral("Choose"),
                 {QStringLiteral("Disk images (*.iso *.img *.iso.gz *.iso.xz *.img.gz *.img.xz)"),
                  QStringLiteral("All files (*)")},
                 patience, std::move(answer));
    };
}

}  // namespace marlowick::ImagePickers
