#pragma once
// The image pickers' dialog: the folder shown in a detail view (name, size, type, date), a
// list of file types whose patterns match names in any letter case, a name line that takes a
// name or a whole path, "Look in" with the folder shown, its parents and the recent places,
// back, forward and the parent folder, and a sidebar of places (home, the file system's top,
// the folders images were picked from). Read-only: it makes, renames and deletes nothing.
//
// Nothing in it touches the file system on the window's thread: a folder is listed on
// threads of their own (FolderListModel, FolderListings), and a move to another folder
// shows it at once, filling as the listing answers; a folder that is slow to answer is said
// to be read, with a sign of waiting, and one that doesn't answer within a few seconds is
// said not to, while the user may go elsewhere at once. A place, and a name typed that the
// folder shown does not list, are looked at on a thread of their own (FolderLook). Closing
// the dialog waits for nothing: a listing still out ends on its own and is not heard.
//
// The file chosen is handed on as the user named it, for whoever reads it to look at off the
// main thread.
//
// Its elements carry the dialog's identifier and their own: ".lookIn", ".back", ".forward",
// ".parent", ".places", ".files", ".busy", ".status", ".name", ".types", ".accept",
// ".cancel", ".explanation"; a name typed that is not there is said in ".fileNotFound".

#include <QDialog>
#include <QModelIndex>
#include <QStringList>
#include <chrono>

#include "FolderLook.hpp"

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;
class QTreeView;

namespace marlowick {

class FolderListModel;
class FolderListings;
class LookInBox;
class PickerFileFilter;

// The folder `path` is in, by its text alone ("/" for "/" itself).
[[nodiscard]] QString parentFolder(const QString& path);

class ImagePickerDialog : public QDialog {
    Q_OBJECT

public:
    struct Setup {
        QString identifier;
        QString title;
        QString explanation;
        QString acceptText;
        // "Disk images (*.iso *.img)"; it opens on the first.
        QStringList filters;
        // The folder shown first, which has just answered a look.
        QString folder;
        // How long a place and a name typed may take to answer before the place is left out
        // for now, or the name is taken for a file.
        std::chrono::milliseconds placesPatience;
        // How long a folder shown may take to list before the dialog says it doesn't answer.
        std::chrono::milliseconds folderPatience = std::chrono::milliseconds(3000);
    };

    ImagePickerDialog(QWidget* parent, const Setup& setup, FolderListings& listings);
    ~ImagePickerDialog() override;

    // How long a place left out for want of an answer is still waited for, to be listed once
    // it answers (a disk of a busy machine answers late; a mount that has stalled may).
    static constexpr std::chrono::milliseconds lateAnswerPatience{60'000};

    // The places of the sidebar and the recent places of "Look in", newest first: those among
    // `answered` at once, the others once they answer as folders, in their places.
    void listPlaces(const QStringList& sidebar, const QStringList& recent, const QStringList& answered);

    // The file chosen, as the user named it, once the dialog was accepted; else empty.
    [[nodiscard]] const QString& chosenFile() const { return chosen; }
    [[nodiscard]] QString shownFolder() const;
    // The folders shown that listed whole, newest first: the recent places of the next
    // picker.
    [[nodiscard]] const QStringList& foldersListed() const { return listedWhole; }
    // The places listed now.
    [[nodiscard]] QStringList sidebarPlaces() const;
    [[nodiscard]] const QStringList& recentPlaces() const { return recentListed; }

    // The chosen row, or the name typed: a folder is gone into, a file chosen.
    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build(const Setup& setup);
    void connectUp();

    // Shows `folder` as a step of its own among those back and forward step through.
    void goTo(const QString& folder);
    void goBack();
    void goForward();
    void goToParent();
    void showFolder(const QString& folder);
    void updateMoves();
    void updateStatus();
    // The least size the dialog can be given holds each of its texts whole.
    void keepTextsWhole();
    void stageChanged();

    void activateRow(const QModelIndex& row);
    void openEntry(const QString& path, bool isFolder);
    // A path whose kind no listing has said: one look tells a folder to go into from a file.
    void lookThenOpen(const QString& path);
    void nameEdited(const QString& text);
    void selectionChanged();
    void updateAcceptButton();
    [[nodiscard]] QString typedPath(const QString& text) const;
    [[nodiscard]] QModelIndex selectedRow() const;
    void choose(const QString& file);
    void sayNotThere(const QString& path);

    void listLate(const QString& place);
    void fillSidebar();
    void fillLookIn();

    const std::chrono::milliseconds placesPatience;
    const std::chrono::milliseconds folderPatience;
    FolderListModel* files = nullptr;
    PickerFileFilter* filtered = nullptr;
    LookInBox* lookIn = nullptr;
    QToolButton* back = nullptr;
    QToolButton* forward = nullptr;
    QToolButton* parentButton = nullptr;
    QListWidget* places = nullptr;
    QTreeView* view = nullptr;
    QProgressBar* busy = nullptr;
    QLabel* status = nullptr;
    QLineEdit* name = nullptr;
    QComboBox* types = nullptr;
    QPushButton* acceptButton = nullptr;
    QTimer* statusTicks = nullptr;

    // The folders shown, for back and forward, and where the dialog is among them.
    QStringList shown;
    qsizetype shownAt = -1;
    QStringList listedWhole;
    // The places asked about, in their order, and those listed.
    QStringList sidebarAsked;
    QStringList recentAsked;
    QStringList answeredPlaces;
    QStringList recentListed;
    // Each look at a name typed; only the last one counts.
    unsigned looks = 0;
    bool syncingName = false;
    QString chosen;
};

}  // namespace marlowick
