#include "Design/SymbolIcons.hpp"

#include <algorithm>

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace marlowick::SymbolIcons {
namespace {

QString qtName(std::string_view name) {
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

void setUpIconTheme() {
    // Platforms without a desktop theme (offscreen, a bare X server) search only Qt's own
    // resources; the icon folders of the XDG data directories are where themes live.
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& folder :
         QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                   QStandardPaths::LocateDirectory)) {
        if (!paths.contains(folder)) paths << folder;
    }
    QIcon::setThemeSearchPaths(paths);
    QIcon::setFallbackThemeName(qtName(themeName));
    if (!QIcon::hasThemeIcon(qtName(table.front().themeIcon))) QIcon::setThemeName(qtName(themeName));
}

const Mapping* mappingOf(std::string_view symbol) {
    const auto found = std::find_if(table.begin(), table.end(),
                                    [symbol](const Mapping& mapping) { return mapping.symbol == symbol; });
    return found == table.end() ? nullptr : &*found;
}

// An icon with a smaller one over its lower right corner. The badge stands in a gap cut
// around it, so the two shapes stay apart when one colour fills both.
class BadgedIconEngine : public QIconEngine {
public:
    BadgedIconEngine(QIcon under, QIcon over) : base(std::move(under)), badge(std::move(over)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal scale = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, pixmap(rect.size() * scale, mode, state));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        if (size.isEmpty()) return {};
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        base.paint(&painter, QRect(QPoint(0, 0), size), Qt::AlignCenter, mode, state);
        const int side = std::max(1, static_cast<int>(std::min(size.width(), size.height()) * badgeShare));
        const QRect corner(size.width() - side, size.height() - side, side, side);
        const qreal gap = side * gapShare;
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawEllipse(QRectF(corner).adjusted(-gap, -gap, gap, gap));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        badge.paint(&painter, corner, Qt::AlignCenter, mode, state);
        return QPixmap::fromImage(std::move(image));
    }

    // `size` is in device pixels already.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal) override {
        return pixmap(size, mode, state);
    }

    QString iconName() override { return base.name(); }
    bool isNull() override { return base.isNull(); }
    QString key() const override { return QStringLiteral("marlowick.badged"); }
    QIconEngine* clone() const override { return new BadgedIconEngine(base, badge); }

private:
    // The badge's side, and the gap around it, as shares of the icon's and the badge's side.
    static constexpr double badgeShare = 0.56;
    static constexpr double gapShare = 0.16;

    QIcon base;
    QIcon badge;
};

}  // namespace

std::string_view themeIconName(std::string_view symbol) {
    const Mapping* mapping = mappingOf(symbol);
    return mapping != nullptr ? mapping->themeIcon : std::string_view{};
}

std::string_view badgeIconName(std::string_view symbol) {
    const Mapping* mapping = mappingOf(symbol);
    return mapping != nullptr ? mapping->badge : std::string_view{};
}

bool showsCheckmark(std::string_view symbol) {
    // The theme's checkmarks: a tick, a tick in a badge, a tick in a circle.
    constexpr std::array<std::string_view, 3> checkmarks{"object-select-symbolic", "emblem-ok-symbolic",
                                                         "emblem-default-symbolic"};
    const Mapping* mapping = mappingOf(symbol);
    if (mapping == nullptr) return false;
    return std::any_of(checkmarks.begin(), checkmarks.end(), [mapping](std::string_view checkmark) {
        return mapping->themeIcon == checkmark || mapping->badge == checkmark;
    });
}

void useIconTheme() {
    static const bool done = [] {
        setUpIconTheme();
        return true;
    }();
    (void)done;
}

QIcon icon(std::string_view symbol) {
    const Mapping* mapping = mappingOf(symbol);
    if (mapping == nullptr) return {};
    useIconTheme();
    QIcon base = QIcon::fromTheme(qtName(mapping->themeIcon));
    if (mapping->badge.empty() || base.isNull()) return base;
    return QIcon(new BadgedIconEngine(std::move(base), QIcon::fromTheme(qtName(mapping->badge))));
}

QPixmap tinted(std::string_view symbol, int pixels, const QColor& color, double devicePixelRatio) {
    const QIcon source = icon(symbol);
    if (source.isNull() || pixels <= 0) return {};
    QPixmap pixmap = source.pixmap(QSize(pixels, pixels), devicePixelRatio);
    if (pixmap.isNull()) return {};
    // Symbolic icons are one colour: keep their shape, take the caller's colour.
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRect(QPoint(0, 0), pixmap.size()), color);
    return pixmap;
}

}  // namespace marlowick::SymbolIcons
