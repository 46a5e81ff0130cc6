#pragma once
// The brand palette and type scale as Qt values, resolved when they are asked for.
//
// The appearance follows the desktop: Qt 6.4 has no colour-scheme API, so a dark window
// colour in the application palette (lightness below the middle) means dark. That palette is
// the platform's until the application look (UI/ApplicationLook) sets the brand palette of
// the same appearance in its place, and the platform's again for a moment whenever the
// desktop changes its theme. MARLOWICK_APPEARANCE=light or dark forces one (for tests and
// screenshots); any other value is ignored.

#include <string_view>

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

#include "Design/BrandColor.hpp"
#include "Design/BrandFont.hpp"
#include "Design/BrandText.hpp"

class QAbstractScrollArea;

namespace marlowick::BrandStyle {

[[nodiscard]] Appearance currentAppearance();
// The appearance a palette tells: dark when its window colour is darker than the middle.
[[nodiscard]] Appearance appearanceOf(const QPalette& palette);

// The role in the appearance in force now, or in the one given.
[[nodiscard]] QColor color(BrandColor role);
[[nodiscard]] QColor color(BrandColor role, Appearance appearance);
// `role` at an opacity between 0 and 1.
[[nodiscard]] QColor color(BrandColor role, double opacity);

// parseHexColor as a QColor: an sRGB colour, or opaque mid grey for text that is not one.
[[nodiscard]] QColor hexColor(std::string_view text);

// The colour `wanted` text is drawn in on `background`, in the appearance in force: its own
// where it reads, else the body text colour (see BrandText).
[[nodiscard]] QColor textColor(BrandColor wanted, const TextBackground& background = {},
                               TextSize size = TextSize::body);
// The colour text of `wanted`'s hue is drawn in on `background`, in the appearance in
// force: its own where it reads, else mixed toward the body text colour until it does.
[[nodiscard]] QColor hueKeepingTextColor(BrandColor wanted, const TextBackground& background = {},
                                         TextSize size = TextSize::body);
// The colour of a title on a solid `fill`, in the appearance in force.
[[nodiscard]] QColor fillTextColor(BrandColor fill);

[[nodiscard]] QFont font(BrandFont style);
// The brand's monospaced face at `pixelSize`, regular weight.
[[nodiscard]] QFont monospacedFont(int pixelSize);

// Gives a text widget a brand font and text colour (readable on `background`), with links in
// the primary colour.
void styleText(QWidget& widget, BrandFont font, BrandColor color, const TextBackground& background = {});

// Gives a push button the look of the brand's secondary buttons (Cancel beside a sheet's
// action, the About window's documents): the body font, outlined on the surface in the
// heading colour, a ring in the primary colour while it has the focus (and no second mark
// inside it), faint text on no fill of its own while it is disabled; the appearance in force.
void styleBorderedButton(QPushButton& button);

// The brand's scroll bars as style-sheet rules: thin, a handle in the subtle text colour that
// stands out against any surface, no track and no arrow buttons; the appearance in force.
[[nodiscard]] QString scrollBarStyleSheet();
// Gives the scroll bars of `area` that look.
void styleScrollBars(QAbstractScrollArea& area);

// The application palette from the brand roles: backgrounds, text, links, highlight.
[[nodiscard]] QPalette palette(Appearance appearance);

}  // namespace marlowick::BrandStyle
