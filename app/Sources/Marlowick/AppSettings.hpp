#pragma once
// The application's settings, kept by QSettings in "$XDG_CONFIG_HOME/Marlowick/Marlowick.conf"
// (~/.config/… when the variable is unset): the three Bool toggles of the menus, read
// into the home model at start and written by the toggles; the size the user last gave the
// main window; the folder an image was last picked from, the folders images were picked from
// and those the image pickers listed; and the name of a UI-test
// scenario, which is only read. The scenario can
// also be given on the command line (--uitest <name>), which wins over the setting. A run
// driven by the tests (--ui-driver) may be shown one disk alone (--only-disk <name>), so
// that drives other work attaches meanwhile do not reach its window.

#include <optional>
#include <string>

#include <QSize>
#include <QString>
#include <QStringList>

namespace marlowick::AppSettings {

inline constexpr const char* uitestKey = "uitest";
inline constexpr const char* showNonUsbDisksKey = "ShowNonUsbDisks";
inline constexpr const char* showFixedStorageKey = "ShowFixedStorageDisks";
inline constexpr const char* verifyCopiedImagesKey = "VerifyCopiedImages";
inline constexpr const char* windowSizeKey = "WindowSize";
inline constexpr const char* lastImageFolderKey = "LastImageFolder";
inline constexpr const char* imageFoldersKey = "ImageFolders";
inline constexpr const char* recentFoldersKey = "RecentPickerFolders";

// What start-up reads; each Bool is false when absent.
struct Startup {
    std::optional<std::string> uitest;
    bool showNonUsbDisks = false;
    bool showFixedStorage = false;
    bool verifyCopiedImages = false;
    // The kernel name of the one disk listed ("loop7"); none: every disk. Read only with
    // --ui-driver.
    std::optional<std::string> onlyDisk;
};

// `arguments` are the program's command line, program name first.
[[nodiscard]] Startup read(const QStringList& arguments);

[[nodiscard]] bool flag(const char* key);
// Written through at once, so that a crash or a kill right after still keeps it.
void setFlag(const char* key, bool value);

// The main window's size as last stored; none when there is none, or it is not a size.
[[nodiscard]] std::optional<QSize> windowSize();
void setWindowSize(QSize size);

// The folder an image was last picked from; none when none was, or it is not a text.
[[nodiscard]] std::optional<QString> lastImageFolder();
void setLastImageFolder(const QString& folder);

// The folders images were picked from, and the folders the image pickers listed, newest
// first, each once: the places of the pickers' sidebar and the recent places of their "Look
// in". Only absolute paths are read back; at most `keptFolders` of each are kept.
inline constexpr qsizetype keptFolders = 8;
[[nodiscard]] QStringList imageFolders();
void setImageFolders(const QStringList& folders);
[[nodiscard]] QStringList recentFolders();
void setRecentFolders(const QStringList& folders);

}  // namespace marlowick::AppSettings
