#pragma once
// The symbols the views name, as icons of the freedesktop icon theme. A view names the
// symbol (for example "externaldrive.badge.plus"); this one table says which themed icon
// stands for it. The icons are the symbolic (one-colour) ones of the Adwaita theme, which
// the set-up script installs; views tint them with a brand colour.
//
// The theme has no drive with a badge: a badged drive symbol is the drive icon with the
// badge's icon drawn small in its lower right corner, over a gap cut in the drive so that
// the two read apart once tinted in one colour. Every drive symbol is a drive icon, and a
// checkmark only ever stands for success: a symbol that shows one says so in its name.

#include <array>
#include <string_view>

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace marlowick::SymbolIcons {

struct Mapping {
    std::string_view symbol;
    std::string_view themeIcon;
    std::string_view badge = {};  // a themed icon drawn over the lower right corner; empty: none
};

inline constexpr std::string_view themeName = "Adwaita";

inline constexpr std::array<Mapping, 38> table{{
    {"arrow.clockwise", "view-refresh-symbolic"},
    {"arrow.down.circle", "folder-download-symbolic"},
    {"arrow.down.circle.fill", "folder-download-symbolic"},
    {"arrow.triangle.2.circlepath", "media-playlist-repeat-symbolic"},
    {"arrow.up", "go-up-symbolic"},
    {"arrow.up.circle.fill", "software-update-available-symbolic"},
    {"bolt.horizontal.circle", "thunderbolt-symbolic"},
    {"checkmark.circle.fill", "object-select-symbolic"},
    {"chevron.down", "pan-down-symbolic"},
    {"chevron.left", "go-previous-symbolic"},
    {"chevron.right", "go-next-symbolic"},
    {"doc", "x-office-document-symbolic"},
    {"doc.text", "text-x-generic-symbolic"},
    {"exclamationmark.circle.fill", "emblem-important-symbolic"},
    {"exclamationmark.triangle", "dialog-warning-symbolic"},
    {"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
    {"externaldrive.badge.checkmark", "drive-removable-media-symbolic", "object-select-symbolic"},
    {"externaldrive.badge.exclamationmark", "drive-removable-media-symbolic", "dialog-warning-symbolic"},
    {"externaldrive.badge.minus", "drive-removable-media-symbolic", "list-remove-symbolic"},
    {"externaldrive.badge.plus", "drive-removable-media-symbolic", "list-add-symbolic"},
    {"externaldrive.badge.questionmark", "drive-removable-media-symbolic", "dialog-question-symbolic"},
    {"externaldrive.badge.timemachine", "drive-removable-media-symbolic", "document-open-recent-symbolic"},
    {"externaldrive.badge.xmark", "drive-removable-media-symbolic", "process-stop-symbolic"},
    {"externaldrive.fill", "drive-removable-media-symbolic"},
    {"externaldrive.fill.badge.plus", "drive-removable-media-symbolic", "list-add-symbolic"},
    {"folder", "folder-symbolic"},
    {"folder.fill", "folder-symbolic"},
    {"gearshape", "emblem-system-symbolic"},
    {"info.circle", "help-about-symbolic"},
    {"info.circle.fill", "help-about-symbolic"},
    {"opticaldisc", "media-optical-symbolic"},
    {"opticaldiscdrive", "drive-optical-symbolic"},
    {"power.circle.fill", "system-shutdown-symbolic"},
    {"qrcode", "image-x-generic-symbolic"},
    {"square.grid.2x2.fill", "view-grid-symbolic"},
    {"tray", "folder-open-symbolic"},
    {"xmark", "window-close-symbolic"},
    {"xmark.octagon.fill", "process-stop-symbolic"},
}};

// The themed icon standing for `symbol` (under its badge, if any); empty for a symbol the
// table lacks.
[[nodiscard]] std::string_view themeIconName(std::string_view symbol);
// The themed icon of `symbol`'s badge; empty for a symbol without one or not in the table.
[[nodiscard]] std::string_view badgeIconName(std::string_view symbol);

// Whether `symbol` shows a checkmark, as its icon or its badge: a symbol for success only.
[[nodiscard]] bool showsCheckmark(std::string_view symbol);

// Makes the theme of the table the one icons come from when the desktop names none that
// has them (as under the offscreen platform or a bare window manager).
void useIconTheme();

// The icon standing for `symbol`, its badge drawn in; a null icon for a symbol the table
// lacks. Its name is the themed icon under the badge.
[[nodiscard]] QIcon icon(std::string_view symbol);

// The symbol `pixels` square (logical), drawn in `color`; null when there is no icon.
[[nodiscard]] QPixmap tinted(std::string_view symbol, int pixels, const QColor& color, double devicePixelRatio = 1.0);

}  // namespace marlowick::SymbolIcons
