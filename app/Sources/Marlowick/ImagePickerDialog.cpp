/*
 * A modal file-open dialog: a folder's listing from FolderListModel, narrowed by PickerFileFilter
 * to the chosen type, with a sidebar and a "Look in" list of places, back, forward and parent
 * moves, and a name field. The folders visited are kept in `shown`, with `shownAt` marking the
 * current one; showFolder lists a folder without touching that history, while goTo cuts off the
 * forward part and appends. listPlaces hands over the places to offer, and a place is shown only
 * once a look has found it to be a folder, which may come late. When a name or row's kind is
 * unknown, an asynchronous FolderLook decides between opening a folder, warning or choosing the
 * file; the `looks` counter drops any answer that arrives after a newer move. The status line and
 * busy bar follow the model's stage, and a 100 ms timer refreshes them while a folder is being
 * read.
 */
#include "ImagePickerDialog.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>

#include "Design/SymbolIcons.hpp"
#include "FolderListModel.hpp"
#include "FolderListing.hpp"
#include "UI/WordWrapLabel.hpp"

namespace marlowick {

// The role under which "Look in" and the sidebar keep the folder an item stands for.
constexpr int placeRole = Qt::UserRole;

// "Look in": filled anew each time it opens, so that it lists the places known by then; it
// shows the folder's path whole where it fits, else without its middle.
class LookInBox : public QComboBox {
public:
    // `fill` is called before each opening of the list.
    LookInBox(QWidget* parent, std::function<void()> fill) : QComboBox(parent), refill(std::move(fill)) {}

    // Refilling just before the list opens lets places that answered since the last fill appear.
    // fillLookIn also sets the current item back to row 0.
    void showPopup() override {
        refill();
        QComboBox::showPopup();
    }

protected:
    // The frame is drawn by the style, and the label is then drawn with its text elided in the
    // middle. For example, an edit field 200 pixels wide with a 16-pixel icon leaves 200 − 20 − 2
    // = 178 pixels for the text.
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        const QRect room = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        const int icon = option.currentIcon.isNull() ? 0 : option.iconSize.width() + 4;
        option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideMiddle, room.width() - icon - 2);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }

private:
    std::function<void()> refill;
};

// Cleans the path, then cuts it at the last slash. "/home/ann/" becomes "/home", "/home" becomes
// "/" (slash at 0), and a name without a slash gives "/".
QString parentFolder(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    const qsizetype slash = clean.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : clean.left(slash);
}

namespace {

// "/home/ann/images": "/home/ann/images", "/home/ann", "/home", "/".
QStringList withParents(const QString& folder) {
    // Stops at "/". parentFolder never returns an empty string, so only an empty folder, which
    // cleanPath leaves empty, gives an empty chain.
    QStringList chain;
    QString at = QDir::cleanPath(folder);
    while (!at.isEmpty()) {
        chain << at;
        if (at == QStringLiteral("/")) break;
        at = parentFolder(at);
    }
    return chain;
}

// The last part of the path: "/home/ann/images" gives "images", while "/" stays "/".
QString folderName(const QString& folder) {
    if (folder == QStringLiteral("/")) return folder;
    return folder.mid(folder.lastIndexOf(u'/') + 1);
}

// A move's symbol in the text's colour, and paler while the move is not offered, as a
// button's text is.
QIcon moveIcon(const QWidget& button, std::string_view symbol) {
    // One pixmap for each state, tinted from the palette's ButtonText in the Active and Disabled
    // groups, at the button's device pixel ratio so the icon stays sharp on high-density screens.
    constexpr int pixels = 16;
    const QPalette& colours = button.palette();
    QIcon icon;
    for (const auto& [mode, group] : {std::pair{QIcon::Normal, QPalette::Active}, std::pair{QIcon::Disabled, QPalette::Disabled}}) {
        icon.addPixmap(SymbolIcons::tinted(symbol, pixels, colours.color(group, QPalette::ButtonText),
                                           button.devicePixelRatioF()),
                       mode);
    }
    return icon;
}

QToolButton* moveButton(QWidget* parent, const QString& identifier, std::string_view symbol, const QString& name,
                        const QString& description) {
    auto* button = new QToolButton(parent);
    button->setObjectName(identifier);
    button->setIcon(moveIcon(*button, symbol));
    button->setAutoRaise(true);
    button->setToolTip(name);
    button->setAccessibleName(name);
    button->setAccessibleDescription(description);
    // Disabled until updateMoves finds a move to make.
    button->setEnabled(false);
    return button;
}

// Counts both the main Return key and the keypad Enter.
bool isReturn(const QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

// The model comes first because build makes it the filter's source, and connectUp needs the
// widgets that build makes. The history starts as just the starting folder, and showFolder lists
// it without adding to the history.
ImagePickerDialog::ImagePickerDialog(QWidget* parent, const Setup& setup, FolderListings& listings)
    : QDialog(parent), placesPatience(setup.placesPatience), folderPatience(setup.folderPatience) {
    files = new FolderListModel(listings, this);
    build(setup);
    connectUp();
    shown = {setup.folder};
    shownAt = 0;
    showFolder(setup.folder);
}

ImagePickerDialog::~ImagePickerDialog() = default;

void ImagePickerDialog::build(const Setup& setup) {
    setObjectName(setup.identifier);
    setWindowTitle(setup.title);
    setSizeGripEnabled(true);
    const QString id = setup.identifier;

    auto* lookInLabel = new QLabel(QStringLiteral("Look in:"), this);
    lookIn = new LookInBox(this, [this] { fillLookIn(); });
    lookIn->setObjectName(id + QStringLiteral(".lookIn"));
    // At least 20 characters wide. It takes the spare width of the top row, while its height stays
    // fixed.
    lookIn->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    lookIn->setMinimumContentsLength(20);
    lookIn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    back = moveButton(this, id + QStringLiteral(".back"), "chevron.left", QStringLiteral("Back"),
                      QStringLiteral("Go back"));
    forward = moveButton(this, id + QStringLiteral(".forward"), "chevron.right", QStringLiteral("Forward"),
                         QStringLiteral("Go forward"));
    parentButton = moveButton(this, id + QStringLiteral(".parent"), "arrow.up", QStringLiteral("Parent Directory"),
                              QStringLiteral("Go to the parent directory"));

    places = new QListWidget(this);
    places->setObjectName(id + QStringLiteral(".places"));
    places->setAccessibleName(QStringLiteral("Sidebar"));
    places->setAccessibleDescription(QStringLiteral("List of places and bookmarks"));
    places->setUniformItemSizes(true);
    // Each place's symbol at one size, whatever size the theme draws it at.
    const int symbol = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, places);
    places->setIconSize(QSize(symbol, symbol));

    filtered = new PickerFileFilter(this);
    filtered->setSourceModel(files);
    view = new QTreeView(this);
    view->setObjectName(id + QStringLiteral(".files"));
    view->setAccessibleName(QStringLiteral("Files"));
    view->setModel(filtered);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setUniformRowHeights(true);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSortingEnabled(true);
    // The list starts sorted by name, A to Z; clicking a header sorts by another column.
    view->sortByColumn(FolderListModel::nameColumn, Qt::AscendingOrder);
    // A file's size, type and date show whole, each column as wide as what it holds, and the
    // name takes the rest of the width.
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(FolderListModel::nameColumn, QHeaderView::Stretch);

    auto* split = new QSplitter(this);
    split->setChildrenCollapsible(false);
    split->addWidget(places);
    split->addWidget(view);
    // The file list takes any extra width; the sidebar keeps about 150 of the first 700.
    split->setStretchFactor(1, 1);
    split->setSizes({150, 550});

    busy = new QProgressBar(this);
    busy->setObjectName(id + QStringLiteral(".busy"));
    busy->setAccessibleName(QStringLiteral("Reading the folder"));
    // A range of 0 to 0 makes the bar indeterminate, a moving busy bar; it is shown only while
    // updateStatus reports waiting.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setMaximumWidth(96);
    busy->hide();
    status = new ui::WordWrapLabel(this);
    status->setObjectName(id + QStringLiteral(".status"));
    status->setTextFormat(Qt::PlainText);
    status->setWordWrap(true);
    status->hide();

    auto* nameLabel = new QLabel(QStringLiteral("File &name:"), this);
    name = new QLineEdit(this);
    name->setObjectName(id + QStringLiteral(".name"));
    nameLabel->setBuddy(name);
    auto* typesLabel = new QLabel(QStringLiteral("Files of type:"), this);
    types = new QComboBox(this);
    types->setObjectName(id + QStringLiteral(".types"));
    types->addItems(setup.filters);
    // Each filter shows whole, its patterns included.
    types->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Starts with the first filter, the one the types box shows; with no filters, value(0) is an
    // empty string.
    filtered->setFilter(setup.filters.value(0));

    auto* buttons = new QDialogButtonBox(Qt::Vertical, this);
    acceptButton = buttons->addButton(setup.acceptText, QDialogButtonBox::AcceptRole);
    acceptButton->setObjectName(id + QStringLiteral(".accept"));
    // As the default button, Accept takes Return pressed in the name field.
    acceptButton->setDefault(true);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(id + QStringLiteral(".cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &ImagePickerDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* explanation = new ui::WordWrapLabel(this);
    explanation->setText(setup.explanation);
    explanation->setObjectName(id + QStringLiteral(".explanation"));
    explanation->setTextFormat(Qt::PlainText);
    explanation->setWordWrap(true);

    auto* grid = new QGridLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(lookIn, 1);
    top->addWidget(back);
    top->addWidget(forward);
    top->addWidget(parentButton);
    grid->addWidget(lookInLabel, 0, 0);
    grid->addLayout(top, 0, 1, 1, 2);
    grid->addWidget(split, 1, 0, 1, 3);
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(busy, 0, Qt::AlignVCenter);
    statusRow->addWidget(status, 1);
    grid->addLayout(statusRow, 2, 0, 1, 3);
    grid->addWidget(nameLabel, 3, 0);
    grid->addWidget(name, 3, 1);
    grid->addWidget(typesLabel, 4, 0);
    grid->addWidget(types, 4, 1);
    grid->addWidget(buttons, 3, 2, 2, 1, Qt::AlignTop);
    grid->addWidget(explanation, 5, 0, 1, 3);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(1, 1);

    // Called last, so the minimum size measures the finished layout. A running timer then calls
    // updateStatus every 100 ms, so the status can change while a slow read goes on.
    keepTextsWhole();
    statusTicks = new QTimer(this);
    statusTicks->setInterval(100);
    name->setFocus();
}

void ImagePickerDialog::connectUp() {
    connect(back, &QToolButton::clicked, this, &ImagePickerDialog::goBack);
    connect(forward, &QToolButton::clicked, this, &ImagePickerDialog::goForward);
    connect(parentButton, &QToolButton::clicked, this, &ImagePickerDialog::goToParent);
    const std::pair<QKeySequence, void (ImagePickerDialog::*)()> keys[] = {
        {QKeySequence(Qt::ALT | Qt::Key_Up), &ImagePickerDialog::goToParent},
        {QKeySequence(Qt::ALT | Qt::Key_Left), &ImagePickerDialog::goBack},
        {QKeySequence(Qt::ALT | Qt::Key_Right), &ImagePickerDialog::goForward},
        {QKeySequence(Qt::Key_Back), &ImagePickerDialog::goBack},
        {QKeySequence(Qt::Key_Forward), &ImagePickerDialog::goForward},
    };
    for (const auto& [sequence, move] : keys) connect(new QShortcut(sequence, this), &QShortcut::activated, this, move);
    // The "Recent Places" heading carries no place, so its empty data is ignored.
    connect(lookIn, &QComboBox::activated, this, [this](int row) {
        const QString place = lookIn->itemData(row, placeRole).toString();
        if (!place.isEmpty()) goTo(place);
    });
    connect(places, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        goTo(item->data(placeRole).toString());
    });
    connect(view, &QAbstractItemView::activated, this, &ImagePickerDialog::activateRow);
    // The selection model exists only once setModel has run in build.
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ImagePickerDialog::selectionChanged);
    // textEdited fires only when the user types, so the name written in by selectionChanged does
    // not come back into nameEdited; textChanged fires in both cases and keeps the Accept button
    // current.
    connect(name, &QLineEdit::textEdited, this, &ImagePickerDialog::nameEdited);
    connect(name, &QLineEdit::textChanged, this, &ImagePickerDialog::updateAcceptButton);
    connect(types, &QComboBox::currentTextChanged, filtered, &PickerFileFilter::setFilter);
    connect(files, &FolderListModel::stageChanged, this, &ImagePickerDialog::stageChanged);
    connect(files, &QAbstractItemModel::rowsInserted, this, &ImagePickerDialog::updateStatus);
    connect(statusTicks, &QTimer::timeout, this, &ImagePickerDialog::updateStatus);
    // Return on a row opens it here (the dialog's default button would take it too), and
    // Backspace goes up from the list and the places.
    view->installEventFilter(this);
    places->installEventFilter(this);
}

// Backspace without modifiers goes to the parent folder from the list and the sidebar. Return is
// always consumed here, even on the sidebar with no current item, so it never reaches the dialog's
// default button.
bool ImagePickerDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (key->key() == Qt::Key_Backspace && key->modifiers() == Qt::NoModifier) {
            goToParent();
            return true;
        }
        if (isReturn(event)) {
            if (watched == view) {
                activateRow(view->currentIndex());
            } else if (QListWidgetItem* item = places->currentItem()) {
                goTo(item->data(placeRole).toString());
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

QString ImagePickerDialog::shownFolder() const { return files->folder(); }

// Moves ahead of the current one are dropped, and the folder is appended only if it differs from
// the current entry. With [A, B, C] at B, goTo(D) gives [A, B, D] at D. Asking for the folder
// already shown reads it again only when its listing failed, and then adds no entry.
void ImagePickerDialog::goTo(const QString& folder) {
    // The folder shown is listed anew only when its listing failed.
    if (folder.isEmpty() || (folder == shownFolder() && files->stage() != FolderListModel::Stage::failed)) return;
    while (shown.size() > shownAt + 1) shown.removeLast();
    if (shown.value(shownAt) != folder) {
        shown << folder;
        ++shownAt;
    }
    showFolder(folder);
}

// Does nothing at the start or the end of the history.
void ImagePickerDialog::goBack() {
    if (shownAt <= 0) return;
    showFolder(shown.at(--shownAt));
}

void ImagePickerDialog::goForward() {
    if (shownAt + 1 >= shown.size()) return;
    showFolder(shown.at(++shownAt));
}

// Nothing is above "/" or an empty folder.
void ImagePickerDialog::goToParent() {
    const QString here = shownFolder();
    if (here.isEmpty() || here == QStringLiteral("/")) return;
    goTo(parentFolder(here));
}

// Counting a new look first makes any answer still due from lookThenOpen stale. The timer is
// started here, and updateStatus stops it once the model is no longer reading.
void ImagePickerDialog::showFolder(const QString& folder) {
    ++looks;
    files->show(folder);
    name->clear();
    fillLookIn();
    updateMoves();
    statusTicks->start();
    updateStatus();
    updateAcceptButton();
}

void ImagePickerDialog::updateMoves() {
    back->setEnabled(shownAt > 0);
    forward->setEnabled(shownAt + 1 < shown.size());
    parentButton->setEnabled(shownFolder() != QStringLiteral("/"));
}

// Activating first makes the measured sizes count the texts just set.
void ImagePickerDialog::keepTextsWhole() {
    // The layout's least size leaves each wrapping text one line; at the least width the
    // texts need more lines, and the least height makes room for them.
    QLayout* grid = layout();
    grid->activate();
    const QSize least = grid->totalMinimumSize();
    setMinimumSize(least.width(), std::max(least.height(), grid->totalHeightForWidth(least.width())));
}

// listedWhole keeps each fully listed folder once, the latest first: listing A while it holds [B,
// A] gives [A, B].
void ImagePickerDialog::stageChanged() {
    if (files->stage() == FolderListModel::Stage::listed) {
        const QString folder = files->folder();
        listedWhole.removeAll(folder);
        listedWhole.prepend(folder);
    }
    updateStatus();
}

// folderStatus decides the text and whether to wait from the stage, the error, whether any rows
// arrived, how long the folder has been shown and folderPatience. The layout is measured again
// only when the text or its visibility changes, not on every tick.
void ImagePickerDialog::updateStatus() {
    const FolderStatus now = folderStatus(files->folder(), files->stage(), files->error(), files->rowCount() > 0,
                                          files->showingFor(), folderPatience);
    if (files->stage() != FolderListModel::Stage::reading) statusTicks->stop();
    // Found before setText and setVisible change what it compares.
    const bool changed = status->text() != now.text || status->isHidden() != now.text.isEmpty();
    status->setText(now.text);
    status->setVisible(!now.text.isEmpty());
    busy->setVisible(now.waiting);
    if (changed) keepTextsWhole();
    if (now.waiting) {
        view->viewport()->setCursor(Qt::BusyCursor);
    } else {
        view->viewport()->unsetCursor();
    }
}

// The view allows one selected row, so the first is the only one; with none selected, an invalid
// index.
QModelIndex ImagePickerDialog::selectedRow() const {
    const QModelIndexList rows = view->selectionModel()->selectedRows();
    return rows.isEmpty() ? QModelIndex() : rows.constFirst();
}

// The filter's index is mapped to the model's. A row with no entry is ignored, and an entry whose
// kind the listing did not tell is looked at before it is opened.
void ImagePickerDialog::activateRow(const QModelIndex& row) {
    const FolderEntry* entry = files->entry(filtered->mapToSource(row));
    if (entry == nullptr) return;
    const QString path = files->pathOf(*entry);
    if (entry->kind == FolderEntry::Kind::unknown) {
        lookThenOpen(path);
    } else {
        openEntry(path, entry->kind == FolderEntry::Kind::folder);
    }
}

// Checked in order: ".." goes up, a selected row wins over the typed text, and an empty text does
// nothing. A typed name is matched against every listed row, before any filter; at most one row
// has that path, so the loop ends at the first match.
void ImagePickerDialog::accept() {
    const QString text = name->text();
    if (text == QStringLiteral("..")) {
        goToParent();
        return;
    }
    if (const QModelIndex row = selectedRow(); row.isValid()) {
        activateRow(row);
        return;
    }
    if (text.isEmpty()) return;
    const QString path = typedPath(text);
    // A name the folder shown lists, whose kind its listing told, needs no look.
    for (int row = 0; row < files->rowCount(); ++row) {
        const FolderEntry* entry = files->entry(files->index(row, FolderListModel::nameColumn));
        if (entry == nullptr || files->pathOf(*entry) != path) continue;
        if (entry->kind != FolderEntry::Kind::unknown) {
            openEntry(path, entry->kind == FolderEntry::Kind::folder);
            return;
        }
        break;
    }
    lookThenOpen(path);
}

// A folder is shown in the dialog, and anything else is chosen.
void ImagePickerDialog::openEntry(const QString& path, bool isFolder) {
    if (isFolder) {
        goTo(path);
    } else {
        choose(path);
    }
}

// The answer is used only if the dialog still exists and no later move or look has raised `looks`.
// For example, with look 7 out, going back raises `looks` to 8 and the answer to 7 is dropped.
void ImagePickerDialog::lookThenOpen(const QString& path) {
    // A file whose storage does not answer is chosen all the same; reading it says the rest.
    const unsigned look = ++looks;
    FolderLook::look(path, placesPatience,
                     [dialog = QPointer<ImagePickerDialog>(this), look, path](FolderLook::Found found) {
                         if (dialog == nullptr || dialog->looks != look) return;
                         switch (found) {
                         case FolderLook::Found::folder:
                             dialog->openEntry(path, true);
                             return;
                         case FolderLook::Found::missing:
                             dialog->sayNotThere(path);
                             return;
                         case FolderLook::Found::other:
                         case FolderLook::Found::noAnswer:
                             dialog->choose(path);
                             return;
                         }
                     });
}

// Opened with open(), so it blocks only this window and does not wait; it deletes itself on close.
// Plain text shows the path literally.
void ImagePickerDialog::sayNotThere(const QString& path) {
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                QStringLiteral("“%1” isn't there. Check the name and try again.").arg(path),
                                QMessageBox::Ok, this);
    box->setObjectName(objectName() + QStringLiteral(".fileNotFound"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// "~" and "~/x" start at the home folder, but "~ann" does not. A relative name is taken from the
// folder shown: in "/home/ann", "../bob/a.png" gives "/home/bob/a.png".
QString ImagePickerDialog::typedPath(const QString& text) const {
    QString path = text;
    if (path == QStringLiteral("~") || path.startsWith(QStringLiteral("~/"))) path = QDir::homePath() + path.mid(1);
    if (QDir::isAbsolutePath(path)) return QDir::cleanPath(path);
    return QDir::cleanPath(shownFolder() + u'/' + path);
}

// The path is kept in `chosen` for the caller, and the base accept closes the dialog as accepted
// without going through this class's accept.
void ImagePickerDialog::choose(const QString& file) {
    chosen = file;
    QDialog::accept();
}

// Only an exact match with a listed name, as the filter shows it, is selected. While the selection
// is being set, syncingName stops selectionChanged from writing that name back into the field.
void ImagePickerDialog::nameEdited(const QString& text) {
    // The row of the name typed, among those listed, is selected; any other is not.
    QModelIndex match;
    for (int row = 0; !text.isEmpty() && row < filtered->rowCount(); ++row) {
        const QModelIndex index = filtered->index(row, FolderListModel::nameColumn);
        if (index.data().toString() == text) {
            match = index;
            break;
        }
    }
    syncingName = true;
    if (match.isValid()) {
        view->selectionModel()->setCurrentIndex(match, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        view->scrollTo(match);
    } else {
        view->selectionModel()->clearSelection();
    }
    syncingName = false;
    updateAcceptButton();
}

void ImagePickerDialog::selectionChanged() {
    if (!syncingName) {
        // Only a file's name goes into the field; selecting a folder leaves the typed text alone.
        // The entry's bytes are decoded as a file name with QFile::decodeName.
        const FolderEntry* entry = files->entry(filtered->mapToSource(selectedRow()));
        if (entry != nullptr && entry->kind != FolderEntry::Kind::folder) {
            name->setText(QFile::decodeName(QByteArray::fromStdString(entry->name)));
        }
    }
    updateAcceptButton();
}

void ImagePickerDialog::updateAcceptButton() {
    // Accept is enabled by a selected row or any typed text.
    acceptButton->setEnabled(selectedRow().isValid() || !name->text().isEmpty());
}

// The lists are kept so that late answers can be shown later. Each unanswered place is looked at
// once, even when it is in both lists, and is shown if, within lateAnswerPatience, it is found to
// be a folder.
void ImagePickerDialog::listPlaces(const QStringList& sidebar, const QStringList& recent, const QStringList& answered) {
    sidebarAsked = sidebar;
    recentAsked = recent;
    answeredPlaces = answered;
    fillSidebar();
    fillLookIn();
    QStringList waiting;
    for (const QString& place : sidebar + recent) {
        if (!answered.contains(place) && !waiting.contains(place)) waiting << place;
    }
    for (const QString& place : waiting) {
        // The look still out at the place is waited for again, not made anew.
        FolderLook::whetherFolder(place, lateAnswerPatience,
                                  [dialog = QPointer<ImagePickerDialog>(this), place](bool isFolder) {
                                      if (dialog != nullptr && isFolder) dialog->listLate(place);
                                  });
    }
}

// A place that has already answered is ignored. When the "Look in" list is closed it is just
// refilled, since opening it fills it again anyway.
void ImagePickerDialog::listLate(const QString& place) {
    if (answeredPlaces.contains(place)) return;
    answeredPlaces << place;
    if (sidebarAsked.contains(place)) fillSidebar();
    if (!recentAsked.contains(place)) return;
    QAbstractItemView* list = lookIn->view();
    if (!list->isVisible()) {
        fillLookIn();
        return;
    }
    // The open list is filled anew, and opened anew on the place it had highlighted.
    const QString highlighted = lookIn->itemData(list->currentIndex().row(), placeRole).toString();
    const int highlightedRow = list->currentIndex().row();
    lookIn->showPopup();
    // A place may be in both the folder's chain and Recent Places, so the row kept is the first
    // match at or after the old row, else the last match before it. With "/home" at rows 1 and 5,
    // highlighted at 5, and a recent place now inserted above it, the matches are 1 and 6, and 6
    // is kept.
    int row = highlightedRow;
    for (int at = 0; at < lookIn->count(); ++at) {
        if (lookIn->itemData(at, placeRole).toString() == highlighted) {
            row = at;
            if (at >= highlightedRow) break;
        }
    }
    list->setCurrentIndex(lookIn->model()->index(row, lookIn->modelColumn()));
}

// The places in the order the sidebar shows them.
QStringList ImagePickerDialog::sidebarPlaces() const {
    QStringList listed;
    for (int row = 0; row < places->count(); ++row) listed << places->item(row)->data(placeRole).toString();
    return listed;
}

// Only places that have answered are shown, in the order asked. The home folder and "/" get their
// own names and icons.
void ImagePickerDialog::fillSidebar() {
    const QString home = QDir::homePath();
    places->clear();
    for (const QString& place : sidebarAsked) {
        if (!answeredPlaces.contains(place)) continue;
        QString text = folderName(place);
        QStyle::StandardPixmap icon = QStyle::SP_DirIcon;
        if (place == home) {
            text = QStringLiteral("Home");
            icon = QStyle::SP_DirHomeIcon;
        } else if (place == QStringLiteral("/")) {
            text = QStringLiteral("File System");
            icon = QStyle::SP_DriveHDIcon;
        }
        auto* item = new QListWidgetItem(style()->standardIcon(icon), text, places);
        item->setData(placeRole, place);
        item->setToolTip(place);
    }
}

// Signals are blocked so clearing and refilling fire no index or text changes. The shown folder
// and its parents come first, with row 0, the folder itself, made current. Recent places follow
// when there are any: each one answered, not the shown folder, and listed once.
void ImagePickerDialog::fillLookIn() {
    const QSignalBlocker quiet(lookIn);
    lookIn->clear();
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    for (const QString& folder : withParents(shownFolder())) {
        lookIn->addItem(folderIcon, folder, folder);
    }
    recentListed.clear();
    for (const QString& place : recentAsked) {
        if (answeredPlaces.contains(place) && place != shownFolder() && !recentListed.contains(place)) {
            recentListed << place;
        }
    }
    if (!recentListed.isEmpty()) {
        lookIn->addItem(QStringLiteral("Recent Places"));
        // The heading is made unselectable through the combo box's standard item model, so it can
        // be neither highlighted nor chosen.
        if (auto* items = qobject_cast<QStandardItemModel*>(lookIn->model())) {
            items->item(lookIn->count() - 1)->setFlags(Qt::NoItemFlags);
        }
        for (const QString& place : recentListed) lookIn->addItem(folderIcon, place, place);
    }
    lookIn->setCurrentIndex(0);
}

}  // namespace marlowick
