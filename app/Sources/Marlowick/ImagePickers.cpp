#include "ImagePickers.hpp"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QScreen>
#include <chrono>
#include <functional>

#include "AppSettings.hpp"
#include "FolderListing.hpp"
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
void placeOverWindow(QDialog& dialog, const QWidget* window) {
    const QScreen* screen = window != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    const QSize room = screen != nullptr ? screen->availableGeometry().size() : QSize(1366, 768);
    dialog.resize(dialog.sizeHint().expandedTo(QSize(860, 520)).boundedTo(room));
    ui::centreOn(dialog, window);
}

QStringList newestFirst(const QStringList& newer, const QStringList& older) {
    QStringList both = newer + older;
    both.removeDuplicates();
    both.removeAll(QString());
    return both;
}

// What a picker lists and where it opens, once its places have been looked at.
struct Places {
    QString folder;
    QStringList sidebar;
    QStringList recent;
    QStringList answered;
};

// Calls `open` from the event loop once the places a picker lists have been looked at, each
// on a thread of its own: the folder an image was last picked from, the home folder, the top
// of the file system, the folders images were picked from and the recent places, all within
// `patience`. It opens in the last folder when that answered as a folder, else in the home
// folder; a place that did not answer is left out until it does. Nothing is looked at on
// this thread: a mount that has stalled would hold the window.
void whenPlacesKnown(std::chrono::milliseconds patience, std::function<void(const Places&)> open) {
    const std::optional<QString> last = AppSettings::lastImageFolder();
    Places places;
    places.sidebar = newestFirst({QDir::homePath(), QStringLiteral("/")}, AppSettings::imageFolders());
    places.recent = AppSettings::recentFolders();
    QStringList asked = places.sidebar + places.recent;
    if (last) asked.prepend(*last);
    FolderLook::answeredFolders(asked, patience, [last, places, open = std::move(open)](const QStringList& answered) mutable {
        places.answered = answered;
        places.folder = last && answered.contains(*last) ? *last : QDir::homePath();
        open(places);
    });
}

// The picker's dialog, modal to the application's window, that answers once it closes: the
// file, or none when the user cancels. It runs in the application's own event loop (no loop
// of its own inside the model's call) and is deleted later, once it has answered; nothing
// waits for what it still lists.
void openPicker(const ImagePickerDialog::Setup& given, const Places& places, HomeViewModel::PickFileAnswer answer) {
    QWidget* window = pickerWindow();
    ImagePickerDialog::Setup setup = given;
    setup.folder = places.folder;
    auto* dialog = new ImagePickerDialog(window, setup, FolderListings::shared());
    dialog->listPlaces(places.sidebar, places.recent, places.answered);
    placeOverWindow(*dialog, window);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, recent = places.recent, answer = std::move(answer)](int result) {
        // As the user named it: it is looked at off the main thread by whoever reads it.
        const QString chosen = dialog->chosenFile();
        AppSettings::setRecentFolders(newestFirst(dialog->foldersListed(), recent));
        dialog->deleteLater();
        if (result != QDialog::Accepted || chosen.isEmpty()) {
            answer(std::nullopt);
            return;
        }
        const QString folder = parentFolder(chosen);
        AppSettings::setLastImageFolder(folder);
        AppSettings::setImageFolders(newestFirst({folder}, AppSettings::imageFolders()));
        answer(std::filesystem::path(chosen.toStdString()));
    });
    dialog->open();
}

void pickFile(const ImagePickerDialog::Setup& setup, HomeViewModel::PickFileAnswer answer) {
    whenPlacesKnown(setup.placesPatience, [setup, answer = std::move(answer)](const Places& places) mutable {
        openPicker(setup, places, std::move(answer));
    });
}

}  // namespace

HomeViewModel::PickFile imagePicker(std::chrono::milliseconds patience) {
    return [patience](HomeViewModel::PickFileAnswer answer) {
        ImagePickerDialog::Setup setup;
        setup.identifier = QStringLiteral("app.imagePicker");
        setup.title = QStringLiteral("Add an Image");
        setup.explanation = QStringLiteral("Pick a bootable image (.iso / .img) to copy onto the drive.");
        setup.acceptText = QStringLiteral("Add");
        setup.filters = {QStringLiteral("Disk images (*.iso *.img)")};
        setup.placesPatience = patience;
        pickFile(setup, std::move(answer));
    };
}

HomeViewModel::PickFile rawImagePicker(std::chrono::milliseconds patience) {
    return [patience](HomeViewModel::PickFileAnswer answer) {
        ImagePickerDialog::Setup setup;
        setup.identifier = QStringLiteral("app.rawImagePicker");
        setup.title = QStringLiteral("Write a Disk Image");
        setup.explanation =
            QStringLiteral("Pick a disk image (.iso / .img, optionally .xz or .gz) to write over the whole drive.");
        setup.acceptText = QStringLiteral("Choose");
        setup.filters = {QStringLiteral("Disk images (*.iso *.img *.iso.gz *.iso.xz *.img.gz *.img.xz)"),
                         QStringLiteral("All files (*)")};
        setup.placesPatience = patience;
        pickFile(setup, std::move(answer));
    };
}

}  // namespace marlowick::ImagePickers
