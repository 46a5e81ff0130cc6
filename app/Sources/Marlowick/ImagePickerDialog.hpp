#pragma once
// Qt's own file dialog, made never to look at the file system on the window's thread: a
// folder the user goes to (a folder of the list, "Look in", a place of the sidebar, back,
// forward, the parent folder, a folder typed in the name line) is looked at on a thread of
// its own first and shown once it has answered; the "Look in" list names, among its recent
// places, only folders that answered when it opened, and those that answer later once they
// do, open or not; the file chosen is handed on as the user named it, unchecked, for
// whoever reads it to look at off the main thread. The name line selects the row it names
// among those listed, and completes nothing. The dialog's model
// lists each folder on Qt's own thread and watches nothing; the type and icon of a file come
// from its name and from what that listing found.
//
// Qt's dialog looks at a folder on the window's thread as it shows it (whether it is there,
// whether it has a parent). Shown only just after a look at it has answered, the folder is
// what the kernel still holds from that look (a FUSE mount keeps what it answered for a
// second, a network mount for longer), so that look needs no answer from the storage.

#include <QFileDialog>
#include <QModelIndex>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>

#include "FolderLook.hpp"

class QComboBox;
class QLineEdit;
class QFileSystemModel;

namespace marlowick {

class ImagePickerDialog : public QFileDialog {
    Q_OBJECT

public:
    // In `folder`, which has just answered a look; one existing file to pick. `patience`: how
    // long the recent places of "Look in" and a name typed may take to answer before they are
    // left out, or the name is taken for a file.
    ImagePickerDialog(QWidget* parent, const QString& title, const QString& folder,
                      std::chrono::milliseconds patience);

    // The file chosen, as the user named it, once the dialog was accepted; else empty.
    [[nodiscard]] const QString& chosenFile() const { return chosen; }

    // How long a folder the user goes to may take to answer before the dialog says it did not.
    static constexpr std::chrono::milliseconds folderPatience{3000};
    // How long a recent place left out for want of an answer is still waited for, to be listed
    // once it answers (a disk of a busy machine answers late; a mount that has stalled may).
    static constexpr std::chrono::milliseconds lateAnswerPatience{60'000};

    // Each of `asked` that is not among `listed` is listed among the recent places of "Look in"
    // once it answers as a folder, in its place in `asked`; an open "Look in" list shows it
    // at once, and what the list has highlighted stays so.
    void listOnceTheyAnswer(const QStringList& asked, const QStringList& listed);

    // The chosen row, or the name typed: a folder is gone into, a file chosen. Never
    // `QFileDialog::accept`, which looks at the file on this thread.
    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void placeChosen(const QUrl& place);

private:
    void takeOverNavigation();
    void takeOverNameAndSelection();

    // Goes to `folder` once it has answered a look; says so when it did not. A later move
    // replaces one still waiting.
    void goTo(const QString& folder);
    void goBack();
    void goForward();
    // Back (-1) or forward (1) among the folders shown.
    void stepThroughShown(qsizetype by);
    void goToParent();
    void showFolder(const QString& folder);
    // The folder shown; empty while the dialog lists the drives.
    [[nodiscard]] QString shownFolder() const;
    void tellNotShown(const QString& folder, FolderLook::Found found);

    void lookInChosen(int row);
    // The "Look in" list opens once its recent places have been looked at.
    void openLookIn();
    // `place` among the recent places, in its place in `asked`.
    void listLate(const QString& place, const QStringList& asked);

    void rowActivated(const QModelIndex& row);
    void nameTyped(const QString& text);
    void selectionChanged();
    void updateAcceptButton();
    // What the name line names: a path of its own, or a name in the folder shown.
    [[nodiscard]] QString typedPath(const QString& text) const;
    void choose(const QString& file);

    void rootPathChanged(const QString& path);

    const std::chrono::milliseconds placesPatience;
    QFileSystemModel* files = nullptr;
    QLineEdit* name = nullptr;
    QComboBox* lookIn = nullptr;
    // The folders shown, for back and forward, and where the dialog is among them.
    QStringList shown;
    qsizetype shownAt = -1;
    // Each move and each look at a typed name; only the last one counts.
    unsigned moves = 0;
    QString chosen;
};

}  // namespace marlowick
