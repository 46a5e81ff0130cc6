/*
 * Reads and writes the settings named in the header through a fresh QSettings for each call, in
 * native format and user scope. Every write syncs at once. Reads check the stored type and fall
 * back to none, or to false for flags. Folder lists are cleaned on both sides: duplicates are
 * dropped and the count is capped at keptFolders.
 */
#include "AppSettings.hpp"

#include <memory>

#include <QSettings>

namespace marlowick::AppSettings {
namespace {

std::unique_ptr<QSettings> store() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Marlowick"),
                                       QStringLiteral("Marlowick"));
}

// Sets `key` to `value` and writes the file at once.
void write(const char* key, const QVariant& value) {
    const std::unique_ptr<QSettings> settings = store();
    settings->setValue(QString::fromLatin1(key), value);
    settings->sync();
}

}  // namespace

Startup read(const QStringList& arguments) {
    const std::unique_ptr<QSettings> settings = store();
    Startup startup;
    // The option counts only after the program name (index above 0) and only with a value
    // following it. Otherwise a stored setting is used, but only if it is a string.
    const qsizetype option = arguments.indexOf(QStringLiteral("--uitest"));
    if (option > 0 && option + 1 < arguments.size()) {
        startup.uitest = arguments.at(option + 1).toStdString();
    } else if (const QVariant stored = settings->value(QString::fromLatin1(uitestKey));
               stored.isValid() && stored.typeId() == QMetaType::QString) {
        startup.uitest = stored.toString().toStdString();
    }
    startup.showNonUsbDisks = settings->value(QString::fromLatin1(showNonUsbDisksKey), false).toBool();
    startup.showFixedStorage = settings->value(QString::fromLatin1(showFixedStorageKey), false).toBool();
    startup.verifyCopiedImages = settings->value(QString::fromLatin1(verifyCopiedImagesKey), false).toBool();
    const qsizetype onlyDisk = arguments.indexOf(QStringLiteral("--only-disk"));
    // --only-disk is honoured only when --ui-driver appears anywhere and a value follows
    // --only-disk.
    if (arguments.contains(QStringLiteral("--ui-driver")) && onlyDisk > 0 && onlyDisk + 1 < arguments.size()) {
        startup.onlyDisk = arguments.at(onlyDisk + 1).toStdString();
    }
    return startup;
}

bool flag(const char* key) { return store()->value(QString::fromLatin1(key), false).toBool(); }

void setFlag(const char* key, bool value) { write(key, value); }

std::optional<QSize> windowSize() {
    const QVariant stored = store()->value(QString::fromLatin1(windowSizeKey));
    if (!stored.isValid() || stored.typeId() != QMetaType::QSize) return std::nullopt;
    const QSize size = stored.toSize();
    // A stored size with a zero or negative side counts as absent.
    if (size.width() <= 0 || size.height() <= 0) return std::nullopt;
    return size;
}

void setWindowSize(QSize size) { write(windowSizeKey, size); }

std::optional<QString> lastImageFolder() {
    const QVariant stored = store()->value(QString::fromLatin1(lastImageFolderKey));
    if (!stored.isValid() || stored.typeId() != QMetaType::QString || stored.toString().isEmpty()) return std::nullopt;
    return stored.toString();
}

void setLastImageFolder(const QString& folder) { write(lastImageFolderKey, folder); }

namespace {

QStringList folders(const char* key) {
    QStringList kept;
    for (const QString& folder : store()->value(QString::fromLatin1(key)).toStringList()) {
        // Only absolute paths are read back, each once and in order, stopping at keptFolders. For
        // example, stored ["/a", "rel", "/a", "/b"] reads as ["/a", "/b"].
        if (folder.startsWith(u'/') && !kept.contains(folder)) kept << folder;
        if (kept.size() == keptFolders) break;
    }
    return kept;
}

void setFolders(const char* key, const QStringList& folders) {
    QStringList kept = folders;
    // Later duplicates are removed while order is kept, then only the first keptFolders entries
    // are written.
    kept.removeDuplicates();
    write(key, kept.mid(0, keptFolders));
}

}  // namespace

QStringList imageFolders() { return folders(imageFoldersKey); }

void setImageFolders(const QStringList& folders) { setFolders(imageFoldersKey, folders); }

QStringList recentFolders() { return folders(recentFoldersKey); }

void setRecentFolders(const QStringList& folders) { setFolders(recentFoldersKey, folders); }

}  // namespace marlowick::AppSettings
