/*
 * Holds the small builders and widgets the home views share: palette-coloured labels, symbol
 * images, flat and busy progress bars, a divider, sheet skeletons, rounded boxes, button styles,
 * row buttons, and a scroll area that grows with its content up to a cap. Colours come from
 * BrandStyle roles, except where a caller passes a QColor. ElidedLabel, RoundedBox and RowButton
 * paint themselves and look up their colour each time they paint. Buttons and bars get their
 * colours written into a style sheet once, when they are built.
 */
#include "Home/Views/ViewElements.hpp"

#include <algorithm>

#include <QLayout>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QPaintEvent>

#include "Design/BrandCard.hpp"
#include "Design/BrandStyle.hpp"
#include "Design/SymbolIcons.hpp"
#include "UI/Accessibility.hpp"
#include "UI/PlainText.hpp"
#include "UI/Sheet.hpp"

namespace marlowick::views {

QLabel* styledLabel(std::string_view text, BrandFont font, BrandColor color, QWidget* parent,
                    const TextBackground& background) {
    auto* label = ui::plainTextLabel(text, parent);
    label->setFont(BrandStyle::font(font));
    setTextColor(*label, color, background);
    return label;
}

// WindowText and Text are both set, so the colour holds whichever of the two roles a widget draws
// its text with.
void setTextColor(QWidget& widget, const QColor& color) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    // Inside a button a label draws in the button text role.
    palette.setColor(QPalette::ButtonText, color);
    widget.setPalette(palette);
}

void setTextColor(QWidget& widget, BrandColor color, const TextBackground& background) {
    setTextColor(widget, BrandStyle::textColor(color, background));
}

QFrame* divider(QWidget* parent) {
    // A one-pixel strip. Auto-fill makes the palette's Window role, set to the border colour,
    // paint it. It is hidden from accessibility as decoration.
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette colour = line->palette();
    colour.setColor(QPalette::Window, BrandStyle::color(BrandColor::border));
    line->setPalette(colour);
    ui::hideFromAccessibility(*line);
    return line;
}

QLabel* symbolLabel(std::string_view symbol, int pixels, BrandColor color, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Drawn at the label's device pixel ratio so the symbol stays sharp on dense screens. The
    // symbol's name is also stored as a property on the label.
    label->setPixmap(SymbolIcons::tinted(symbol, pixels, BrandStyle::color(color), label->devicePixelRatioF()));
    label->setProperty(symbolProperty, ui::qtText(symbol));
    label->setFixedSize(pixels, pixels);
    label->setAlignment(Qt::AlignCenter);
    ui::hideFromAccessibility(*label);
    return label;
}

// `steps` sets the range, so the caller chooses the resolution. The corner radius is half the
// height, which makes the ends round: an 8-pixel bar gets 4. The two-string arg fills %1 and %2,
// and the later arg fills %3.
QProgressBar* flatBar(int height, BrandColor track, int steps, QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, steps);
    bar->setTextVisible(false);
    bar->setFixedHeight(height);
    bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: %3px; }"
                                      "QProgressBar::chunk { background: %2; border-radius: %3px; }")
                           .arg(BrandStyle::color(track).name(), BrandStyle::color(BrandColor::primary).name())
                           .arg(height / 2));
    return bar;
}

QProgressBar* busyIndicator(std::string_view identifier, std::string_view label, QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    // A 0..0 range makes QProgressBar run its busy animation instead of showing a value.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(48, 8);
    ui::identify(*bar, identifier, label);
    return bar;
}

ElidedLabel::ElidedLabel(QString text, BrandFont font, BrandColor textColor, QWidget* parent, Qt::TextElideMode mode)
    : QWidget(parent), fullText(std::move(text)), color(textColor), elideMode(mode) {
    setFont(BrandStyle::font(font));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString ElidedLabel::shownText() const {
    // Elided each time it is asked, against the current width, so a resize needs only a repaint
    // and no stored shortened text.
    return fontMetrics().elidedText(fullText, elideMode, width());
}

QSize ElidedLabel::sizeHint() const {
    // One pixel over the integer advance, so at its preferred width the whole text fits without
    // eliding.
    return {fontMetrics().horizontalAdvance(fullText) + 1, fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    // The floor is the width of "W…W", which leaves room for an ellipsis between two wide
    // characters.
    return {fontMetrics().horizontalAdvance(QStringLiteral("W\u2026W")), fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(BrandStyle::color(color));
    painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, shownText());
}

// Builds the body and the footer widgets and hands both, with the width, to setParts. The body has
// no bottom margin and the footer a 16-pixel top one, so the gap between them is the footer's
// alone.
SheetParts sheetParts(ui::Sheet& sheet, const QString& title, int width) {
    sheet.setWindowTitle(title);
    sheet.setAutoFillBackground(true);
    QPalette colours = sheet.palette();
    colours.setColor(QPalette::Window, BrandStyle::color(BrandColor::surface));
    sheet.setPalette(colours);
    auto* body = new QWidget(&sheet);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 24, 24, 0);
    column->setSpacing(16);
    auto* footer = new QWidget(&sheet);
    auto* buttons = new QHBoxLayout(footer);
    buttons->setContentsMargins(24, 16, 24, 24);
    sheet.setParts(body, footer, width);
    return {column, buttons};
}

RoundedBox::RoundedBox(BrandColor fillColor, double cornerRadius, QWidget* parent)
    : QWidget(parent), fill(fillColor), radius(cornerRadius) {}

void RoundedBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintRoundedBox(painter, rect(), radius, BrandStyle::color(fill));
}

// Maximum vertically: the card takes no more height than its hint. The column returned is the
// inside of the sunken rounded card, with 14-pixel padding on every side.
QVBoxLayout* driveCardColumn(QWidget& owner, int spacing) {
    owner.setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* outer = new QVBoxLayout(&owner);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new RoundedBox(BrandColor::surfaceSunken, 12, &owner);
    outer->addWidget(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(spacing);
    return column;
}

// Each look writes a whole style sheet, replacing any the button had. On focus the bordered looks
// thicken the border by one pixel and cut the padding by one, so the text does not move: 1 + 6
// equals 2 + 5.
void applyButtonLook(QPushButton& button, ButtonLook look, BrandFont font, BrandColor color, bool semibold) {
    QFont face = BrandStyle::font(font);
    if (semibold) face.setWeight(QFont::DemiBold);
    button.setFont(face);
    button.setCursor(Qt::PointingHandCursor);
    const QString focus = BrandStyle::color(BrandColor::primary).name();
    QString sheet;
    switch (look) {
    case ButtonLook::bordered:
        sheet = QStringLiteral(
                    "QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
                    " padding: 6px 16px; outline: none; }"
                    "QPushButton:hover { background: %4; }"
                    "QPushButton:pressed { background: %3; }"
                    "QPushButton:focus { border: 2px solid %5; padding: 5px 15px; }")
                    .arg(BrandStyle::color(BrandColor::surface).name(), BrandStyle::textColor(color).name(),
                         BrandStyle::color(BrandColor::border).name(), BrandStyle::color(BrandColor::bg).name(), focus);
        break;
    // Hover lightens the primary fill and pressing darkens it. The text uses fillTextColor so it
    // reads on that fill, and the focus ring uses the heading colour instead of the primary one
    // the button is filled with.
    case ButtonLook::borderedProminent: {
        const QColor fill = BrandStyle::color(BrandColor::primary);
        sheet = QStringLiteral(
                    "QPushButton { background: %1; color: %5; border: 1px solid %1; border-radius: 6px;"
                    " padding: 6px 18px; outline: none; }"
                    "QPushButton:hover { background: %2; }"
                    "QPushButton:pressed { background: %3; }"
                    "QPushButton:focus { border: 2px solid %4; padding: 5px 17px; }")
                    .arg(fill.name(), fill.lighter(110).name(), fill.darker(115).name(),
                         BrandStyle::color(BrandColor::textHeading).name(),
                         BrandStyle::fillTextColor(BrandColor::primary).name());
        break;
    }
    case ButtonLook::plain:
        // The transparent one-pixel border keeps room for the focus border, so gaining focus
        // changes no size.
        sheet = QStringLiteral(
                    "QPushButton { background: transparent; color: %1; border: 1px solid transparent;"
                    " border-radius: 4px; padding: 1px 3px; text-align: left; outline: none; }"
                    "QPushButton:focus { border: 1px solid %2; }")
                    .arg(BrandStyle::textColor(color).name(), focus);
        break;
    }
    button.setStyleSheet(sheet);
}

void setSymbol(QAbstractButton& button, std::string_view symbol, int pixels, const QColor& color) {
    // The icon is rendered at the device pixel ratio, and the icon size is set to the same pixels
    // so it is shown at the size it was drawn.
    button.setIcon(QIcon(SymbolIcons::tinted(symbol, pixels, color, button.devicePixelRatioF())));
    button.setIconSize(QSize(pixels, pixels));
}

RowButton::RowButton(BrandColor fillColor, double cornerRadius, QWidget* parent)
    : QAbstractButton(parent), fill(fillColor), radius(cornerRadius) {
    // StrongFocus lets the row be reached both by Tab and by a click.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// Call this after the row's children are added: it lets mouse events pass through each current
// child, so a click anywhere reaches the button. Children added later are not covered.
void RowButton::finishChildren() {
    for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// A pressed row darkens about 6% and a hovered one about 3%, with pressed taking precedence. A
// focused row also gets a 2-pixel primary ring, inset one pixel, with its radius cut by one so it
// follows the outline.
void RowButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor background = BrandStyle::color(fill);
    if (isDown()) background = background.darker(106);
    else if (underMouse()) background = background.darker(103);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(BrandStyle::color(BrandColor::primary), 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }
}

// In vertical mode the content is resized to the area's width and only a vertical bar can appear.
// In sideways mode the content keeps its own size and a horizontal bar may appear. With a Fixed
// vertical policy, the height is whatever sizeHint gives.
BoundedScrollArea::BoundedScrollArea(int maximumHeight, bool horizontal, QWidget* parent)
    : QScrollArea(parent), limit(maximumHeight), sideways(horizontal) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(!horizontal);
    setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // The brand's thin bars, on no track of their own.
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"
                                 "QAbstractScrollArea::corner { background: transparent; border: none; }") +
                  BrandStyle::scrollBarStyleSheet());
}

void BoundedScrollArea::setContent(QWidget* content) {
    setWidget(content);
    // Auto-fill is turned off so the transparent area and viewport show through the content.
    content->setAutoFillBackground(false);
}

// Returns the content's height plus the frame, capped at `limit`. With a limit of 200 and content
// 320 tall, the area stays 200 high and scrolls.
int BoundedScrollArea::contentHeight() const {
    const QWidget* content = widget();
    if (content == nullptr) return 0;
    int height = 0;
    if (sideways) {
        height = content->sizeHint().height();
        // The sideways bar takes room below the content when the content is wider.
        if (content->sizeHint().width() > width()) height += horizontalScrollBar()->sizeHint().height();
    } else {
        // Measured as if the scroll bar showed: a height that fits only without it would
        // bring the bar in, narrow the content and make it taller than the area.
        const int available = std::max(1, width() - 2 * frameWidth() - verticalScrollBar()->sizeHint().width());
        height = content->hasHeightForWidth() ? content->heightForWidth(available) : content->sizeHint().height();
    }
    return std::min(limit, height + 2 * frameWidth());
}

QSize BoundedScrollArea::sizeHint() const {
    const QWidget* content = widget();
    const int contentWidth = content == nullptr ? 0 : content->sizeHint().width();
    // A sideways area asks for at most 400 pixels of width; a vertical one asks for the content's
    // full width.
    return {sideways ? std::min(contentWidth, 400) : contentWidth, contentHeight()};
}

QSize BoundedScrollArea::minimumSizeHint() const {
    // A width of 0 lets layouts narrow the area freely. Its height floor is the same bounded
    // content height, so a layout cannot squeeze it shorter.
    return {0, contentHeight()};
}

void BoundedScrollArea::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // A wrapping text is taller at a narrower width: ask the layout again.
    if (contentHeight() != height()) updateGeometry();
}

}  // namespace marlowick::views
