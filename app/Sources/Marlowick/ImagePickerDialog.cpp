#include "ImagePickerDialog.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <algorithm>

namespace marlowick {
namespace {

// The role under which Qt's "Look in" list and sidebar keep the place an item stands for.
constexpr int placeRole = Qt::UserRole + 1;

// Icons and types of the listed files by what the listing found (kept with each entry) and
// by their names: Qt's own provider asks the desktop's theme, which looks at the file, and
// tells a file's type by reading its first bytes, both on the window's thread.
class NamesOnlyIconProvider : public QFileIconProvider {
public:
    using QFileIconProvider::icon;

    QIcon icon(const QFileInfo& info) const override {
        if (isTop(info)) return icon(Drive);
        return info.isDir() ? icon(Folder) : icon(File);
    }

    QString type(const QFileInfo& info) const override {
        if (isTop(info)) return QGuiApplication::translate("QAbstractFileIconProvider", "Drive");
        if (info.isFile()) {
            const QMimeType mimeType = names.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
            return mimeType.comment().isEmpty() ? mimeType.name() : mimeType.comment();
        }
        if (info.isDir()) return QGuiApplication::translate("QAbstractFileIconProvider", "Folder", "All other platforms");
        if (info.isSymLink()) return QGuiApplication::translate("QAbstractFileIconProvider", "Shortcut", "All other platforms");
        return QGuiApplication::translate("QAbstractFileIconProvider", "Unknown");
    }

private:
    static bool isTop(const QFileInfo& info) {
        const QString path = info.absoluteFilePath();
        return path.isEmpty() || path == QStringLiteral("/");
    }

    QMimeDatabase names;
};

NamesOnlyIconProvider& namesOnlyIcons() {
    static NamesOnlyIconProvider provider;
    return provider;
}

bool isPopupKey(const QKeyEvent& key) {
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    switch (key.key()) {
    case Qt::Key_F4:
    case Qt::Key_Select:
        return true;
    case Qt::Key_Space:
        return modifiers == Qt::NoModifier;
    case Qt::Key_Up:
    case Qt::Key_Down:
        return modifiers == Qt::AltModifier;
    default:
        return false;
    }
}

}  // namespace

ImagePickerDialog::ImagePickerDialog(QWidget* parent, const QString& title, const QString& folder,
                                     std::chrono::milliseconds patience)
    : QFileDialog(parent, title, folder), placesPatience(patience) {
    // Qt's own dialog, whatever the desktop: a desktop's chooser matches the filters' patterns
    // letter case and all, opens where it likes and lays out its columns its own way.
    setOption(DontUseNativeDialog);
    // Picking an image makes, renames and deletes nothing.
    setOption(ReadOnly);
    setFileMode(ExistingFile);
    setAcceptMode(AcceptOpen);
    files = findChild<QFileSystemModel*>(QStringLiteral("qt_filesystem_model"));
    name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    lookIn = findChild<QComboBox*>(QStringLiteral("lookInCombo"));
    if (files == nullptr || name == nullptr || lookIn == nullptr) return;
    // A watch is set up on this thread and looks at the folder each time.
    files->setOption(QFileSystemModel::DontWatchForChanges);
    setIconProvider(&namesOnlyIcons());
    shown = {QDir::toNativeSeparators(files->rootPath())};
    shownAt = 0;
    takeOverNavigation();
    takeOverNameAndSelection();
}

// Every move to another folder that Qt's dialog makes at once, looking at the folder on this
// thread, goes through a look first.
void ImagePickerDialog::takeOverNavigation() {
    const std::pair<const char*, void (ImagePickerDialog::*)()> buttons[] = {
        {"backButton", &ImagePickerDialog::goBack},
        {"forwardButton", &ImagePickerDialog::goForward},
        {"toParentButton", &ImagePickerDialog::goToParent},
    };
    for (const auto& [buttonName, move] : buttons) {
        if (auto* button = findChild<QAbstractButton*>(QString::fromLatin1(buttonName))) {
            disconnect(button, &QAbstractButton::clicked, this, nullptr);
            connect(button, &QAbstractButton::clicked, this, move);
        }
    }
    for (QAction* action : actions()) {
        if (action->objectName() == QStringLiteral("qt_goto_parent_action")) {
            disconnect(action, &QAction::triggered, this, nullptr);
            connect(action, &QAction::triggered, this, &ImagePickerDialog::goToParent);
        } else if (action->shortcut() == QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H)) {
            disconnect(action, &QAction::triggered, this, nullptr);
            connect(action, &QAction::triggered, this, [this] { goTo(QDir::homePath()); });
        }
    }
    for (const char* viewName : {"listView", "treeView"}) {
        if (auto* view = findChild<QAbstractItemView*>(QString::fromLatin1(viewName))) {
            disconnect(view, &QAbstractItemView::activated, this, nullptr);
            connect(view, &QAbstractItemView::activated, this, &ImagePickerDialog::rowActivated);
            // Backspace and Alt+Left move on from the list itself.
            view->installEventFilter(this);
        }
    }
    disconnect(lookIn, &QComboBox::textActivated, this, nullptr);
    connect(lookIn, &QComboBox::activated, this, &ImagePickerDialog::lookInChosen);
    lookIn->installEventFilter(this);
    if (auto* sidebar = findChild<QListView*>(QStringLiteral("sidebar"))) {
        disconnect(sidebar, SIGNAL(goToUrl(QUrl)), this, nullptr);
        connect(sidebar, SIGNAL(goToUrl(QUrl)), this, SLOT(placeChosen(QUrl)));
    }
    // After Qt's own: back, forward and up follow the folders this dialog showed.
    connect(files, &QFileSystemModel::rootPathChanged, this, &ImagePickerDialog::rootPathChanged);
}

// The name line and the selection, as Qt's dialog keeps them in step, without looking at
// the typed name on this thread.
void ImagePickerDialog::takeOverNameAndSelection() {
    disconnect(name, &QLineEdit::textChanged, this, nullptr);
    connect(name, &QLineEdit::textChanged, this, &ImagePickerDialog::nameTyped);
    // Qt's completer of the dialog walks its model from the top of the file system down to
    // the folder shown as the name is typed, and holds the window while that folder's storage
    // does not answer: the name line selects the row it names instead.
    name->setCompleter(nullptr);
    if (auto* view = findChild<QAbstractItemView*>(QStringLiteral("listView"))) {
        QItemSelectionModel* selections = view->selectionModel();
        disconnect(selections, static_cast<const char*>(nullptr), this, static_cast<const char*>(nullptr));
        connect(selections, &QItemSelectionModel::selectionChanged, this, &ImagePickerDialog::selectionChanged);
        connect(selections, &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
            updateAcceptButton();
            emit currentChanged(current.data(QFileSystemModel::FilePathRole).toString());
        });
    }
    updateAcceptButton();
}

bool ImagePickerDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lookIn) {
        const bool opens = (event->type() == QEvent::MouseButtonPress &&
                            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) ||
                           (event->type() == QEvent::KeyPress && isPopupKey(*static_cast<QKeyEvent*>(event)));
        if (opens) {
            openLookIn();
            return true;
        }
        return QFileDialog::eventFilter(watched, event);
    }
    if (event->type() == QEvent::KeyPress && qobject_cast<QAbstractItemView*>(watched) != nullptr) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Backspace) {
            goToParent();
            return true;
        }
        if (key->key() == Qt::Key_Back || (key->key() == Qt::Key_Left && key->modifiers() == Qt::AltModifier)) {
            goBack();
            return true;
        }
    }
    return QFileDialog::eventFilter(watched, event);
}

void ImagePickerDialog::goTo(const QString& folder) {
    const unsigned move = ++moves;
    FolderLook::look(folder, folderPatience,
                     [dialog = QPointer<ImagePickerDialog>(this), move, folder](FolderLook::Found found) {
                         if (dialog == nullptr || dialog->moves != move) return;
                         if (found == FolderLook::Found::folder) {
                             dialog->showFolder(folder);
                         } else {
                             dialog->tellNotShown(folder, found);
                         }
                     });
}

void ImagePickerDialog::showFolder(const QString& folder) {
    setDirectory(folder);
    emit directoryEntered(folder);
}

void ImagePickerDialog::goBack() { stepThroughShown(-1); }

void ImagePickerDialog::goForward() { stepThroughShown(1); }

void ImagePickerDialog::stepThroughShown(qsizetype by) {
    const qsizetype to = shownAt + by;
    if (shownAt < 0 || to < 0 || to >= shown.size()) return;
    const unsigned move = ++moves;
    const QString folder = shown.at(to);
    FolderLook::look(folder, folderPatience,
                     [dialog = QPointer<ImagePickerDialog>(this), move, folder, from = shownAt, to](FolderLook::Found found) {
                         if (dialog == nullptr || dialog->moves != move || dialog->shownAt != from) return;
                         if (found != FolderLook::Found::folder) {
                             dialog->tellNotShown(folder, found);
                             return;
                         }
                         // Among the folders shown already: it is not added to them again.
                         dialog->shownAt = to;
                         dialog->setDirectory(folder);
                     });
}

QString ImagePickerDialog::shownFolder() const {
    // The list of drives, above the top of the file system, is no folder.
    const QString here = files->rootPath();
    return QDir::isAbsolutePath(here) ? here : QString();
}

void ImagePickerDialog::goToParent() {
    const QString here = shownFolder();
    if (here.isEmpty()) return;
    if (here == QStringLiteral("/")) {
        ++moves;
        showFolder(files->myComputer().toString());
        return;
    }
    goTo(QDir::cleanPath(here + QStringLiteral("/..")));
}

void ImagePickerDialog::rootPathChanged(const QString& path) {
    const QString folder = QDir::toNativeSeparators(path);
    if (shownAt < 0 || shown.value(shownAt) != folder) {
        while (shown.size() > shownAt + 1) shown.removeLast();
        shown.append(folder);
        ++shownAt;
    }
    if (auto* back = findChild<QAbstractButton*>(QStringLiteral("backButton"))) back->setEnabled(shownAt > 0);
    if (auto* forward = findChild<QAbstractButton*>(QStringLiteral("forwardButton"))) {
        forward->setEnabled(shownAt + 1 < shown.size());
    }
    if (auto* up = findChild<QAbstractButton*>(QStringLiteral("toParentButton"))) {
        up->setEnabled(QDir::isAbsolutePath(path));
    }
}

void ImagePickerDialog::tellNotShown(const QString& folder, FolderLook::Found found) {
    QString text;
    switch (found) {
    case FolderLook::Found::missing:
        text = QStringLiteral("“%1” isn't there any more.").arg(folder);
        break;
    case FolderLook::Found::other:
        text = QStringLiteral("“%1” is not a folder.").arg(folder);
        break;
    case FolderLook::Found::folder:
    case FolderLook::Found::noAnswer:
        text = QStringLiteral("“%1” didn't answer: the drive or network share it is on may have stopped "
                              "responding. Try again once it answers.")
                   .arg(folder);
        break;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    box->setObjectName(objectName() + QStringLiteral(".folderNotShown"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void ImagePickerDialog::placeChosen(const QUrl& place) {
    if (!place.isValid()) return;
    const QString folder = place.toLocalFile();
    if (folder.isEmpty()) {
        ++moves;
        showFolder(files->myComputer().toString());
        return;
    }
    goTo(folder);
}

void ImagePickerDialog::lookInChosen(int row) { placeChosen(lookIn->itemData(row, placeRole).toUrl()); }

void ImagePickerDialog::openLookIn() {
    QStringList recent;
    for (const QString& place : history()) {
        if (!place.isEmpty()) recent << place;
    }
    const unsigned move = ++moves;
    FolderLook::answeredFolders(recent, placesPatience,
                                [dialog = QPointer<ImagePickerDialog>(this), move, recent](const QStringList& answered) {
                                    if (dialog == nullptr || dialog->moves != move || !dialog->isVisible()) return;
                                    dialog->setHistory(answered);
                                    dialog->lookIn->showPopup();
                                    dialog->listOnceTheyAnswer(recent, answered);
                                });
}

void ImagePickerDialog::listOnceTheyAnswer(const QStringList& asked, const QStringList& listed) {
    for (const QString& place : asked) {
        if (listed.contains(place)) continue;
        // The look still out at the place is waited for again, not made anew.
        FolderLook::whetherFolder(place, lateAnswerPatience,
                                  [dialog = QPointer<ImagePickerDialog>(this), place, asked](bool isFolder) {
                                      if (dialog != nullptr && isFolder) dialog->listLate(place, asked);
                                  });
    }
}

void ImagePickerDialog::listLate(const QString& place, const QStringList& asked) {
    QStringList places = history();
    if (places.contains(place)) return;
    // After the last of those listed that comes before it among those asked about.
    qsizetype at = 0;
    for (qsizetype before = 0; before < asked.indexOf(place); ++before) {
        at = std::max(at, places.indexOf(asked.at(before)) + 1);
    }
    places.insert(at, place);
    QAbstractItemView* list = lookIn->view();
    if (!list->isVisible()) {
        setHistory(places);
        return;
    }
    // Qt's list fills itself as it opens: it is opened anew, on the same row (the same place,
    // met as often from the top) as before.
    const int highlighted = list->currentIndex().row();
    const QUrl highlightedPlace = lookIn->itemData(highlighted, placeRole).toUrl();
    int metBefore = 0;
    for (int row = 0; row < highlighted; ++row) {
        if (lookIn->itemData(row, placeRole).toUrl() == highlightedPlace) ++metBefore;
    }
    setHistory(places);
    lookIn->showPopup();
    for (int row = 0; row < lookIn->count(); ++row) {
        if (lookIn->itemData(row, placeRole).toUrl() != highlightedPlace) continue;
        if (metBefore-- == 0) {
            list->setCurrentIndex(lookIn->model()->index(row, lookIn->modelColumn()));
            break;
        }
    }
}

void ImagePickerDialog::rowActivated(const QModelIndex& index) {
    if (!index.isValid()) return;
    const QModelIndex row = index.sibling(index.row(), 0);
    const QString path = row.data(QFileSystemModel::FilePathRole).toString();
    // What the listing found on Qt's thread: a row that was listed is never looked at here.
    if (files->isDir(row)) {
        goTo(path);
    } else {
        choose(path);
    }
}

void ImagePickerDialog::accept() {
    if (files == nullptr) {
        QFileDialog::accept();
        return;
    }
    const QString text = name->text();
    if (text == QStringLiteral("..")) {
        goToParent();
        name->selectAll();
        return;
    }
    auto* view = findChild<QAbstractItemView*>(QStringLiteral("listView"));
    const QModelIndexList rows = view != nullptr ? view->selectionModel()->selectedRows() : QModelIndexList();
    if (!rows.isEmpty()) {
        rowActivated(rows.constFirst());
        return;
    }
    if (text.isEmpty()) return;
    // A typed name: one look tells a folder to go into from a file to choose. A file whose
    // storage does not answer is chosen all the same; reading it says the rest.
    const QString path = typedPath(text);
    const unsigned move = ++moves;
    FolderLook::look(path, placesPatience,
                     [dialog = QPointer<ImagePickerDialog>(this), move, path](FolderLook::Found found) {
                         if (dialog == nullptr || dialog->moves != move) return;
                         switch (found) {
                         case FolderLook::Found::folder:
                             dialog->showFolder(path);
                             dialog->name->clear();
                             return;
                         case FolderLook::Found::missing: {
                             auto* box = new QMessageBox(QMessageBox::Warning, dialog->windowTitle(),
                                                         QStringLiteral("“%1” isn't there. Check the name and try again.").arg(path),
                                                         QMessageBox::Ok, dialog);
                             box->setObjectName(dialog->objectName() + QStringLiteral(".fileNotFound"));
                             box->setTextFormat(Qt::PlainText);
                             box->setAttribute(Qt::WA_DeleteOnClose);
                             box->open();
                             return;
                         }
                         case FolderLook::Found::other:
                         case FolderLook::Found::noAnswer:
                             dialog->choose(path);
                             return;
                         }
                     });
}

QString ImagePickerDialog::typedPath(const QString& text) const {
    QString path = text;
    if (path == QStringLiteral("~") || path.startsWith(QStringLiteral("~/"))) path = QDir::homePath() + path.mid(1);
    if (QDir::isAbsolutePath(path)) return QDir::cleanPath(path);
    const QString here = shownFolder();
    return QDir::cleanPath((here.isEmpty() ? QStringLiteral("/") : here) + u'/' + path);
}

void ImagePickerDialog::choose(const QString& file) {
    chosen = file;
    // Not QFileDialog::accept: the file is not looked at here.
    QDialog::accept();
}

void ImagePickerDialog::nameTyped(const QString& text) {
    auto* view = findChild<QAbstractItemView*>(QStringLiteral("listView"));
    if (view != nullptr && name->hasFocus()) {
        // The row of the name typed, among those listed, is selected; any other is not.
        QItemSelectionModel* selections = view->selectionModel();
        const QModelIndex root = view->rootIndex();
        QModelIndex match;
        for (int row = 0; !text.isEmpty() && row < files->rowCount(root); ++row) {
            const QModelIndex index = files->index(row, 0, root);
            if (index.data().toString() == text) {
                match = index;
                break;
            }
        }
        if (match.isValid()) {
            selections->select(match, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        } else {
            selections->clearSelection();
        }
    }
    updateAcceptButton();
}

void ImagePickerDialog::selectionChanged() {
    auto* view = findChild<QAbstractItemView*>(QStringLiteral("listView"));
    if (view == nullptr) return;
    QStringList names;
    for (const QModelIndex& row : view->selectionModel()->selectedRows()) {
        if (!files->isDir(row)) names << row.data().toString();
    }
    const QString text = names.size() > 1 ? u'"' + names.join(QStringLiteral("\" \"")) + u'"' : names.value(0);
    if (!text.isEmpty() && !name->hasFocus() && name->isVisible()) {
        name->setText(text);
    } else {
        updateAcceptButton();
    }
}

void ImagePickerDialog::updateAcceptButton() {
    auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QPushButton* button = buttons != nullptr ? buttons->button(QDialogButtonBox::Open) : nullptr;
    if (button == nullptr) return;
    auto* view = findChild<QAbstractItemView*>(QStringLiteral("listView"));
    const bool rowChosen = view != nullptr && view->selectionModel()->hasSelection();
    button->setEnabled(rowChosen || !name->text().isEmpty());
}

}  // namespace marlowick
