#include "ImagePickers.hpp"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QSettings>
#include <QTreeView>
#include <QUrl>
#include <chrono>
#include <functional>

#include "AppSettings.hpp"
#include "FolderLook.hpp"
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

// How long a picker waits for the folder an image was last picked from to answer before it
// opens in the home folder instead. A folder on a disk of the machine, or on a mount that
// answers, answers within milliseconds even on a busy machine, and a folder much slower than
// this to answer would be as slow to list; a mount that has stalled may not answer for
// minutes. A wait this short still reads as the dialog opening on the click.
constexpr std::chrono::milliseconds lastFolderPatience{300};

// Calls `open` with the folder a picker opens in: the folder an image was last picked from,
// from the event loop once it has answered as a folder; else (gone, no longer a folder, or no
// answer in time) the home folder, and at once when no folder is kept. The folder is never
// looked at on this thread: a mount that has stalled would hold the window.
void whenStartingFolderKnown(std::function<void(const QString& folder)> open) {
    const std::optional<QString> last = AppSettings::lastImageFolder();
    if (!last) {
        open(QDir::homePath());
        return;
    }
    FolderLook::whetherFolder(*last, lastFolderPatience, [last = *last, open = std::move(open)](bool isFolder) {
        open(isFolder ? last : QDir::homePath());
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
// (kept by Qt for the process, else in Qt's own settings, which the dialogs of every Qt
// program write as they go) and only then in the folder it is given, and it looks at each on
// this thread, however long a stalled mount takes to answer. So the process keeps none
// (`forgetShownFolder`), and the one in Qt's settings, where there is one, is made the folder
// this picker opens in, which has just answered.
void keepOnlyAnsweredFolder(const QString& folder) {
    QSettings qtSettings(QSettings::UserScope, QStringLiteral("QtProject"));
    qtSettings.beginGroup(QStringLiteral("FileDialog"));
    if (qtSettings.contains(QStringLiteral("lastVisited"))) {
        qtSettings.setValue(QStringLiteral("lastVisited"), QUrl::fromLocalFile(folder).toString());
    }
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

// A file dialog in `folder`, modal to the application's window, that answers once it closes:
// the file, or none when the user cancels. It runs in the application's own event loop (no
// loop of its own inside the model's call) and is deleted later, once it has answered.
void openPicker(const char* identifier, const QString& title, const QString& explanation, const QString& accept,
                const QStringList& filters, const QString& folder, HomeViewModel::PickFileAnswer answer) {
    QWidget* window = pickerWindow();
    keepOnlyAnsweredFolder(folder);
    // Given its folder from the start: without one, it would look first at the folder the
    // program was started from.
    auto* dialog = new QFileDialog(window, title, folder);
    dialog->setObjectName(QString::fromLatin1(identifier));
    // Qt's own dialog, whatever the desktop: a desktop's chooser matches the filters' patterns
    // letter case and all, opens where it likes and lays out its columns its own way.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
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
        const QStringList chosen = dialog->selectedFiles();
        forgetShownFolder(*dialog);
        dialog->deleteLater();
        if (result != QDialog::Accepted || chosen.isEmpty() || chosen.front().isEmpty()) {
            answer(std::nullopt);
            return;
        }
        AppSettings::setLastImageFolder(QFileInfo(chosen.front()).absolutePath());
        answer(std::filesystem::path(chosen.front().toStdString()));
    });
    dialog->open();
}

// The picker, once the folder it opens in is known.
void pickFile(const char* identifier, const QString& title, const QString& explanation, const QString& accept,
              const QStringList& filters, HomeViewModel::PickFileAnswer answer) {
    whenStartingFolderKnown([=, answer = std::move(answer)](const QString& folder) mutable {
        openPicker(identifier, title, explanation, accept, filters, folder, std::move(answer));
    });
}

}  // namespace

HomeViewModel::PickFile imagePicker() {
    return [](HomeViewModel::PickFileAnswer answer) {
        pickFile("app.imagePicker", QStringLiteral("Add an Image"),
                 QStringLiteral("Pick a bootable image (.iso / .img) to copy onto the drive."), QStringLiteral("Add"), {QStringLiteral("Disk images (*.iso *.img)")}, std::move(answer));
    };
}

HomeViewModel::PickFile rawImagePicker() {
    return [](HomeViewModel::PickFileAnswer answer) {
        pickFile("app.rawImagePicker", QStringLiteral("Write a Disk Image"),
                 QStringLiteral("Pick a disk image (.iso / .img, optionally .xz or .gz) to write over the whole drive."),
                 QStringLiteral("Choose"),
                 {QStringLiteral("Disk images (*.iso *.img *.iso.gz *.iso.xz *.img.gz *.img.xz)"),
                  QStringLiteral("All files (*)")},
                 std::move(answer));
    };
}

}  // namespace marlowick::ImagePickers
