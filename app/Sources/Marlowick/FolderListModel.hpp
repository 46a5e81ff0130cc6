#pragma once
// The entries of the folder an image picker shows, for its detail view: name, size, type
// and date, filled from a listing on threads of its own (FolderListings) as it comes, names
// first, then each entry's details as its look answers. Nothing here looks at the file
// system: the type of a file is told by its name, its icon by its kind. Showing another
// folder lets go of the listing of the one before, which goes on without it; what it
// finds then is dropped.
//
// PickerFileFilter, over it, keeps the folders and the files whose names match the filter's
// patterns in any letter case, and sorts folders first, then by the column chosen.

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>
#include <chrono>
#include <map>
#include <optional>
#include <vector>

#include "FolderListing.hpp"

namespace marlowick {

class FolderListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { nameColumn, sizeColumn, typeColumn, modifiedColumn, columnTotal };
    // The entry's whole path, and its FolderEntry::Kind as a number.
    enum Role { pathRole = Qt::UserRole + 1, kindRole };

    // Where the listing of the folder shown stands.
    enum class Stage {
        // No folder shown.
        none,
        // Its names are being read.
        reading,
        // Every name has been read.
        listed,
        // Reading them failed; `error()` says why.
        failed,
    };

    explicit FolderListModel(FolderListings& listings, QObject* parent = nullptr);

    // Lists `folder` (an absolute path) anew; the rows of the folder shown before go.
    void show(const QString& folder);
    [[nodiscard]] const QString& folder() const { return shown; }
    [[nodiscard]] Stage stage() const { return at; }
    // The system's error number of a failed listing.
    [[nodiscard]] int error() const { return failure; }
    // How long the folder shown has been listed for.
    [[nodiscard]] std::chrono::milliseconds showingFor() const;

    [[nodiscard]] const FolderEntry* entry(const QModelIndex& index) const;
    [[nodiscard]] QString pathOf(const FolderEntry& entry) const;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The type shown for an entry: by its name for a file, else by its kind.
    [[nodiscard]] static QString typeText(const FolderEntry& entry);

signals:
    // The stage changed.
    void stageChanged();

private:
    void heard(const FolderListingUpdate& update);

    struct Row {
        FolderEntry entry;
        QString name;
        QString type;
    };

    FolderListings& listings;
    QString shown;
    Stage at = Stage::none;
    int failure = 0;
    QElapsedTimer since;
    std::vector<Row> rows;
    std::map<std::string, int> rowOf;
    FolderListings::Subscription listening;
};

class PickerFileFilter : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit PickerFileFilter(QObject* parent = nullptr);

    // "Disk images (*.iso *.img)": the patterns between the brackets; "*" lets every file in.
    void setFilter(const QString& filter);

protected:
    [[nodiscard]] bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    [[nodiscard]] bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    std::vector<QRegularExpression> patterns;
};

// What the picker says of the folder it shows, and whether it shows it is waiting: nothing
// for a moment, then that it is reading the folder; once `patience` has passed without the
// listing ending, that the folder does not answer; why a listing failed.
struct FolderStatus {
    QString text;
    bool waiting = false;
    bool operator==(const FolderStatus&) const = default;
};
[[nodiscard]] FolderStatus folderStatus(const QString& folder, FolderListModel::Stage stage, int error, bool anyListed,
                                        std::chrono::milliseconds showingFor, std::chrono::milliseconds patience);
// How long a folder is read before the picker says it is.
inline constexpr std::chrono::milliseconds folderWaitSign{300};

}  // namespace marlowick
