/*
 * Turns the brand's colour roles, fonts and text-contrast choices into Qt colours, fonts, palettes
 * and style sheets. Almost every colour goes through currentAppearance, which reads the
 * environment and the application palette on each call, so a value matches the appearance in force
 * when it is asked for. Style sheets and palettes built here hold their colours as fixed values,
 * so they must be built again after the appearance changes.
 */
#include "Design/BrandStyle.hpp"

#include <QAbstractScrollArea>
#include <QGuiApplication>
#include <QScrollBar>
#include <QString>
#include <QtGlobal>

namespace marlowick::BrandStyle {
namespace {

QFont::Weight qtWeight(BrandFontWeight weight) {
    switch (weight) {
        case BrandFontWeight::regular: return QFont::Normal;
        case BrandFontWeight::semibold: return QFont::DemiBold;
        case BrandFontWeight::bold: return QFont::Bold;
        case BrandFontWeight::heavy: return QFont::Black;
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer; it falls
    // back to the regular weight.
    return QFont::Normal;
}

}  // namespace

Appearance currentAppearance() {
    // Read on every call, not cached; only the exact lowercase words match, and anything else
    // falls through to the palette.
    const QByteArray forced = qgetenv("MARLOWICK_APPEARANCE");
    if (forced == "dark") return Appearance::dark;
    if (forced == "light") return Appearance::light;
    return appearanceOf(QGuiApplication::palette());
}

Appearance appearanceOf(const QPalette& palette) {
    // Lightness runs from 0 to 255, so a window colour of lightness 127 counts as dark and 128 as
    // light.
    return palette.color(QPalette::Window).lightness() < 128 ? Appearance::dark : Appearance::light;
}

QColor hexColor(std::string_view text) {
    const HexColor parsed = parseHexColor(text);
    if (!parsed.valid) return QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1.0f);
    return QColor(parsed.red, parsed.green, parsed.blue);
}

QColor color(BrandColor role, Appearance appearance) { return hexColor(brandColorHex(role, appearance)); }

QColor color(BrandColor role) { return color(role, currentAppearance()); }

// Only the alpha of the colour in force is replaced: 0.45 gives about 115 of 255.
QColor color(BrandColor role, double opacity) {
    QColor value = color(role);
    value.setAlphaF(static_cast<float>(opacity));
    return value;
}

namespace {

QColor qtColor(const HexColor& color) { return {color.red, color.green, color.blue}; }

}  // namespace

QColor textColor(BrandColor wanted, const TextBackground& background, TextSize size) {
    return qtColor(BrandText::textColor(wanted, background, currentAppearance(), size));
}

QColor hueKeepingTextColor(BrandColor wanted, const TextBackground& background, TextSize size) {
    return qtColor(BrandText::hueKeepingTextColor(wanted, background, currentAppearance(), size));
}

QColor fillTextColor(BrandColor fill) { return qtColor(BrandText::fillTextColor(fill, currentAppearance())); }

QFont font(BrandFont style) {
    const BrandFontValues& values = brandFontValues(style);
    QFont value(QString::fromUtf8(brandFontFamily.data(), static_cast<qsizetype>(brandFontFamily.size())));
    value.setPixelSize(values.pixelSize);
    value.setWeight(qtWeight(values.weight));
    // If the brand family is not installed, font matching falls back to a sans-serif face.
    value.setStyleHint(QFont::SansSerif);
    return value;
}

QFont monospacedFont(int pixelSize) {
    QFont value(QString::fromUtf8(brandMonospacedFamily.data(), static_cast<qsizetype>(brandMonospacedFamily.size())));
    value.setPixelSize(pixelSize);
    value.setStyleHint(QFont::Monospace);
    value.setFixedPitch(true);
    return value;
}

// The colours are written into the style sheet text once, here; after an appearance change the
// button keeps the old ones until this runs again. The disabled colour is named with HexArgb
// because plain name() would drop its 0.45 alpha.
void styleBorderedButton(QPushButton& button) {
    button.setFont(font(BrandFont::body));
    button.setCursor(Qt::PointingHandCursor);
    button.setMinimumHeight(34);
    // Disabled, it keeps its place and its outline, but its text is faint and it has no fill:
    // the subtle text colour alone reads as an enabled label.
    button.setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3;"
                                        " border-radius: 8px; padding: 6px 18px; outline: none; }"
                                        "QPushButton:pressed { background: %4; }"
                                        "QPushButton:focus { border: 2px solid %5; }"
                                        "QPushButton:disabled { background: transparent; color: %6; }")
                             .arg(color(BrandColor::surface).name(), color(BrandColor::textHeading).name(),
                                  color(BrandColor::border).name(), color(BrandColor::surfaceSunken).name(),
                                  color(BrandColor::primary).name(),
                                  color(BrandColor::textSubtle, 0.45).name(QColor::HexArgb)));
}

// HexArgb writes the alpha first, as #AARRGGBB, so the handle keeps its 0.7 opacity in the rules.
QString scrollBarStyleSheet() {
    return QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
                          "QScrollBar:horizontal { background: transparent; height: 8px; margin: 0; }"
                          "QScrollBar::handle { background: %1; border-radius: 4px; }"
                          "QScrollBar::handle:vertical { min-height: 24px; }"
                          "QScrollBar::handle:horizontal { min-width: 24px; }"
                          "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
                          "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
        .arg(color(BrandColor::textSubtle, 0.7).name(QColor::HexArgb));
}

void styleScrollBars(QAbstractScrollArea& area) {
    const QString rules = scrollBarStyleSheet();
    // Set on each bar rather than on the area, so the rules reach the bars alone.
    area.verticalScrollBar()->setStyleSheet(rules);
    area.horizontalScrollBar()->setStyleSheet(rules);
}

// Built wholly for the given appearance, which may differ from the one in force; that is why the
// highlighted text calls the BrandText rule with `appearance` instead of fillTextColor, which
// reads the current one.
QPalette palette(Appearance appearance) {
    const auto c = [appearance](BrandColor role) { return color(role, appearance); };
    QPalette value;
    value.setColor(QPalette::Window, c(BrandColor::bg));
    value.setColor(QPalette::Base, c(BrandColor::surface));
    value.setColor(QPalette::AlternateBase, c(BrandColor::surfaceSunken));
    value.setColor(QPalette::Button, c(BrandColor::surface));
    value.setColor(QPalette::WindowText, c(BrandColor::text));
    value.setColor(QPalette::Text, c(BrandColor::text));
    value.setColor(QPalette::ButtonText, c(BrandColor::textHeading));
    value.setColor(QPalette::PlaceholderText, c(BrandColor::textSubtle));
    value.setColor(QPalette::ToolTipBase, c(BrandColor::surface));
    value.setColor(QPalette::ToolTipText, c(BrandColor::text));
    value.setColor(QPalette::Link, c(BrandColor::primary));
    value.setColor(QPalette::LinkVisited, c(BrandColor::primary));
    value.setColor(QPalette::Highlight, c(BrandColor::primary));
    value.setColor(QPalette::HighlightedText, qtColor(BrandText::fillTextColor(BrandColor::primary, appearance)));
    value.setColor(QPalette::Mid, c(BrandColor::border));
    value.setColor(QPalette::Light, c(BrandColor::surface));
    value.setColor(QPalette::Dark, c(BrandColor::border));
    // setColor without a group sets every group, so this loop must run after those calls, or they
    // would overwrite the disabled text colours.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        value.setColor(QPalette::Disabled, role, c(BrandColor::textSubtle));
    }
    return value;
}

// Starts from the widget's own palette, so roles not set here are kept; the text colour follows
// the appearance in force, not the widget's palette.
void styleText(QWidget& widget, BrandFont font, BrandColor color, const TextBackground& background) {
    widget.setFont(BrandStyle::font(font));
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, textColor(color, background));
    palette.setColor(QPalette::Text, textColor(color, background));
    // The link colour is primary as it is, without the readability check the text colour gets.
    palette.setColor(QPalette::Link, BrandStyle::color(BrandColor::primary));
    widget.setPalette(palette);
}

}  // namespace marlowick::BrandStyle
