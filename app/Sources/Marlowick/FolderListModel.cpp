/*
 * Keeps the rows of one folder listing for a detail view and turns its progress into text for the
 * picker. show() clears the rows and subscribes to the listing. heard() then appends names that
 * are new, refreshes rows whose looks have come in, and sets the stage once the names have ended.
 * rowOf maps each raw name to its row, and between resets rows only grow, so those indexes stay
 * valid. PickerFileFilter sits over the model, and folderStatus() turns its stage, error and
 * elapsed time into the picker's message.
 */
#include "FolderListModel.hpp"

#include <QApplication>
#include <QCollator>
#include <QDateTime>
#include <QFile>
#include <QIcon>
#include <QLocale>
#include <QMimeDatabase>
#include <QStyle>
#include <algorithm>
#include <cerrno>

#include "Image/ByteCountText.hpp"

namespace marlowick {
namespace {

// Chosen from the kind and link flag alone, without touching the file system; other and unknown
// kinds share the file icon.
QIcon iconOf(const FolderEntry& entry) {
    QStyle* style = QApplication::style();
    switch (entry.kind) {
    case FolderEntry::Kind::folder:
        return style->standardIcon(entry.isLink ? QStyle::SP_DirLinkIcon : QStyle::SP_DirIcon);
    case FolderEntry::Kind::file:
    case FolderEntry::Kind::other:
    case FolderEntry::Kind::unknown:
        return style->standardIcon(entry.isLink ? QStyle::SP_FileLinkIcon : QStyle::SP_FileIcon);
    }
    // Reached only for a Kind value outside its enumerators.
    return {};
}

// Empty until a look has given a size.
QString sizeText(const FolderEntry& entry) {
    if (!entry.sizeBytes) return {};
    return QString::fromStdString(ByteCountText::fileSize(*entry.sizeBytes));
}

QString dateText(const FolderEntry& entry) {
    if (!entry.modified) return {};
    // QDateTime takes milliseconds since the epoch, so anything finer is cut off by duration_cast.
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(entry.modified->time_since_epoch());
    return QLocale::system().toString(QDateTime::fromMSecsSinceEpoch(since.count()), QLocale::ShortFormat);
}

}  // namespace

FolderListModel::FolderListModel(FolderListings& listingsOfTheProcess, QObject* parent)
    : QAbstractTableModel(parent), listings(listingsOfTheProcess) {}

void FolderListModel::show(const QString& folder) {
    // rows and rowOf are cleared together inside the reset, so no view sees a row index that rowOf
    // no longer backs.
    beginResetModel();
    rows.clear();
    rowOf.clear();
    shown = folder;
    at = Stage::reading;
    failure = 0;
    // Restarted for each folder, so showingFor() measures only this folder.
    since.start();
    // The listing of the folder shown before is let go of here; it ends on its own.
    listening = listings.listen(QFile::encodeName(folder).toStdString(),
                                [this](const FolderListingUpdate& update) { heard(update); });
    endResetModel();
    emit stageChanged();
}

std::chrono::milliseconds FolderListModel::showingFor() const {
    // Zero before any folder has been shown, because the timer is then invalid.
    return since.isValid() ? std::chrono::milliseconds(since.elapsed()) : std::chrono::milliseconds(0);
}

void FolderListModel::heard(const FolderListingUpdate& update) {
    // Names are counted first so that beginInsertRows gets the exact range. For example, with 3
    // rows and 2 unseen names, rows 3 to 4 are inserted.
    if (!update.listed.empty()) {
        const int first = static_cast<int>(rows.size());
        int added = 0;
        for (const FolderEntry& entry : update.listed) {
            if (rowOf.contains(entry.name)) continue;
            ++added;
        }
        if (added > 0) {
            beginInsertRows({}, first, first + added - 1);
            for (const FolderEntry& entry : update.listed) {
                if (rowOf.contains(entry.name)) continue;
                rowOf.emplace(entry.name, static_cast<int>(rows.size()));
                rows.push_back(Row{entry, QFile::decodeName(QByteArray::fromStdString(entry.name)), typeText(entry)});
            }
            endInsertRows();
        }
    }
    // One change over the rows looked at: a large folder's looks come in large batches.
    int first = -1;
    int last = -1;
    for (const FolderEntry& entry : update.lookedAt) {
        const auto found = rowOf.find(entry.name);
        // A look at a name that was never listed here is dropped.
        if (found == rowOf.end()) continue;
        Row& row = rows[static_cast<std::size_t>(found->second)];
        row.entry = entry;
        row.type = typeText(entry);
        first = first < 0 ? found->second : std::min(first, found->second);
        last = std::max(last, found->second);
    }
    if (first >= 0) emit dataChanged(index(first, 0), index(last, columnTotal - 1));
    // Only the end of the names moves the stage: a whole listing becomes listed, any other end
    // becomes failed and keeps its error number.
    if (update.namesEnded) {
        failure = update.namesEnded->error;
        at = update.namesEnded->whole() ? Stage::listed : Stage::failed;
        emit stageChanged();
    }
}

const FolderEntry* FolderListModel::entry(const QModelIndex& index) const {
    // Null for an invalid index, one from another model, or one whose row no longer exists after a
    // reset.
    if (!index.isValid() || index.model() != this || index.row() >= static_cast<int>(rows.size())) return nullptr;
    return &rows[static_cast<std::size_t>(index.row())].entry;
}

QString FolderListModel::pathOf(const FolderEntry& entry) const {
    const QString name = QFile::decodeName(QByteArray::fromStdString(entry.name));
    // Keeps the separator from doubling when the folder is "/".
    return shown.endsWith(u'/') ? shown + name : shown + u'/' + name;
}

int FolderListModel::rowCount(const QModelIndex& parent) const {
    // A flat table, so any valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(rows.size());
}

int FolderListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnTotal; }

QVariant FolderListModel::data(const QModelIndex& index, int role) const {
    const FolderEntry* found = entry(index);
    if (found == nullptr) return {};
    // entry() has already checked that the row is in range.
    const Row& row = rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        switch (index.column()) {
        case nameColumn:
            return row.name;
        case sizeColumn:
            return sizeText(row.entry);
        case typeColumn:
            return row.type;
        case modifiedColumn:
            return dateText(row.entry);
        default:
            return {};
        }
    case Qt::DecorationRole:
        return index.column() == nameColumn ? QVariant(iconOf(row.entry)) : QVariant();
    case Qt::TextAlignmentRole:
        // Sizes are aligned to the trailing edge so their digits line up.
        return index.column() == sizeColumn ? QVariant(Qt::AlignTrailing | Qt::AlignVCenter) : QVariant();
    // The custom roles let the proxy and other users reach the path and kind without knowing the
    // Row type.
    case pathRole:
        return pathOf(row.entry);
    case kindRole:
        return static_cast<int>(row.entry.kind);
    default:
        return {};
    }
}

QVariant FolderListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    // The same alignment is used for every header section.
    if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    if (role != Qt::DisplayRole) return {};
    switch (section) {
    case nameColumn:
        return QStringLiteral("Name");
    case sizeColumn:
        return QStringLiteral("Size");
    case typeColumn:
        return QStringLiteral("Type");
    case modifiedColumn:
        return QStringLiteral("Date Modified");
    default:
        return {};
    }
}

// Unknown kinds show no type until a look tells the kind.
QString FolderListModel::typeText(const FolderEntry& entry) {
    switch (entry.kind) {
    case FolderEntry::Kind::folder:
        return QStringLiteral("Folder");
    case FolderEntry::Kind::file: {
        // Built once and shared by every call; the first type matched by the name gives its
        // comment, or its name when the comment is empty.
        static const QMimeDatabase names;
        const QList<QMimeType> types = names.mimeTypesForFileName(QFile::decodeName(QByteArray::fromStdString(entry.name)));
        if (types.isEmpty()) return QStringLiteral("File");
        const QMimeType& type = types.constFirst();
        return type.comment().isEmpty() ? type.name() : type.comment();
    }
    case FolderEntry::Kind::other:
        return entry.isLink ? QStringLiteral("Link") : QStringLiteral("Other");
    case FolderEntry::Kind::unknown:
        return {};
    }
    return {};
}

PickerFileFilter::PickerFileFilter(QObject* parent) : QSortFilterProxyModel(parent) {
    // Dynamic sorting re-sorts and re-filters as the listing inserts rows and changes them.
    setDynamicSortFilter(true);
    setSortRole(Qt::DisplayRole);
}

void PickerFileFilter::setFilter(const QString& filter) {
    // Uses the text between the last '(' and the last ')', or the whole string when there are
    // none. For example, "Disk images (*.iso *.img)" gives the two patterns "*.iso" and "*.img".
    // An empty filter leaves no patterns, so only folders pass.
    const qsizetype open = filter.lastIndexOf(u'(');
    const qsizetype close = filter.lastIndexOf(u')');
    const QString inside = open >= 0 && close > open ? filter.mid(open + 1, close - open - 1) : filter;
    patterns.clear();
    for (const QString& pattern : inside.split(u' ', Qt::SkipEmptyParts)) {
        patterns.emplace_back(QRegularExpression::wildcardToRegularExpression(pattern, QRegularExpression::UnanchoredWildcardConversion),
                              QRegularExpression::CaseInsensitiveOption);
    }
    invalidateFilter();
}

bool PickerFileFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    const QModelIndex row = sourceModel()->index(sourceRow, FolderListModel::nameColumn, sourceParent);
    // Folders always pass, so the user can still move between them.
    if (row.data(FolderListModel::kindRole).toInt() == static_cast<int>(FolderEntry::Kind::folder)) return true;
    const QString name = row.data(Qt::DisplayRole).toString();
    for (const QRegularExpression& pattern : patterns) {
        const QRegularExpressionMatch match = pattern.match(name);
        // The wildcards were converted unanchored, so the match itself must cover the whole name.
        if (match.hasMatch() && match.capturedStart() == 0 && match.capturedLength() == name.size()) return true;
    }
    return false;
}

bool PickerFileFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    // Assumes that the source model is a FolderListModel.
    const auto* model = static_cast<const FolderListModel*>(sourceModel());
    const FolderEntry* a = model->entry(left);
    const FolderEntry* b = model->entry(right);
    if (a == nullptr || b == nullptr) return false;
    // Folders first, whichever way the column is sorted.
    const bool aFolder = a->kind == FolderEntry::Kind::folder;
    const bool bFolder = b->kind == FolderEntry::Kind::folder;
    // The proxy reverses this result for a descending sort, so the answer flips with the order.
    // Ascending with a folder on the left gives true; descending gives false, and after the
    // reversal folders still come first.
    if (aFolder != bFolder) return (sortOrder() == Qt::AscendingOrder) == aFolder;
    // Numeric mode orders "img2" before "img10", and letter case is ignored.
    static const QCollator names = [] {
        QCollator collator;
        collator.setNumericMode(true);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        return collator;
    }();
    const auto byName = [&] {
        return names.compare(left.sibling(left.row(), FolderListModel::nameColumn).data().toString(),
                             right.sibling(right.row(), FolderListModel::nameColumn).data().toString()) < 0;
    };
    switch (left.column()) {
    case FolderListModel::sizeColumn:
        // A missing size counts as -1, so entries without a size come before zero-byte files.
        if (a->sizeBytes != b->sizeBytes) return a->sizeBytes.value_or(-1) < b->sizeBytes.value_or(-1);
        return byName();
    case FolderListModel::typeColumn: {
        // Compares the type text shown, then falls back to the name.
        const int order = names.compare(left.data().toString(), right.data().toString());
        return order != 0 ? order < 0 : byName();
    }
    case FolderListModel::modifiedColumn:
        // An empty optional orders before any date, so entries not yet looked at come first.
        if (a->modified != b->modified) return a->modified < b->modified;
        return byName();
    default:
        return byName();
    }
}

// A failure is explained from its errno. While reading, nothing is said for the first 300 ms
// (folderWaitSign), then "Reading" is shown until patience runs out, then a warning that depends
// on whether any names have come. For example, with patience at 5 s and 1 s elapsed, the result is
// "Reading “…”…" with waiting true.
FolderStatus folderStatus(const QString& folder, FolderListModel::Stage stage, int error, bool anyListed,
                          std::chrono::milliseconds showingFor, std::chrono::milliseconds patience) {
    const QString named = QStringLiteral("“%1”").arg(folder);
    switch (stage) {
    case FolderListModel::Stage::none:
    case FolderListModel::Stage::listed:
        return {};
    case FolderListModel::Stage::failed:
        switch (error) {
        case ENOENT:
            return {named + QStringLiteral(" isn't there any more."), false};
        case ENOTDIR:
            return {named + QStringLiteral(" is not a folder."), false};
        case EACCES:
        case EPERM:
            return {QStringLiteral("You're not allowed to open ") + named + u'.', false};
        default:
            return {named + QStringLiteral(" couldn't be read. Try again, or pick another folder."), false};
        }
    case FolderListModel::Stage::reading:
        break;
    }
    if (showingFor < folderWaitSign) return {};
    if (showingFor < patience) return {QStringLiteral("Reading ") + named + QStringLiteral("…"), true};
    if (anyListed) {
        return {named + QStringLiteral(" is still being read: the drive or network share it is on may have "
                                       "stopped responding."),
                true};
    }
    return {named + QStringLiteral(" isn't answering: the drive or network share it is on may have stopped "
                                   "responding. You can go to another folder meanwhile."),
            true};
}

}  // namespace marlowick
