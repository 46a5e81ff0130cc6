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
#include <QTreeView>

#include "AppSettings.hpp"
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

// The folder an image was last picked from while it is still there; else the home folder.
QString startingFolder() {
    if (const std::optional<QString> last = AppSettings::lastImageFolder(); last && QFileInfo(*last).isDir()) {
        return *last;
    }
    return QDir::homePath();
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

// A file dialog, modal to the application's window, that answers once it closes: the
// file, or none when the user cancels. It runs in the application's own event loop (no
// loop of its own inside the model's call) and is deleted later, once it has answered.
void pickFile(const char* identifier, const QString& title, const QString& explanation, const QString& accept,
              const QStringList& filters, HomeViewModel::PickFileAnswer answer) {
    QWidget* window = pickerWindow();
    auto* dialog = new QFileDialog(window, title);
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
    dialog->setDirectory(startingFolder());
    // A disk image is told apart by its size and date as much as by its name.
    dialog->setViewMode(QFileDialog::Detail);
    fitDetailColumns(*dialog);
    explain(*dialog, explanation);
    placeOverWindow(*dialog, window);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer = std::move(answer)](int result) {
        const QStringList chosen = dialog->selectedFiles();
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
