/*
 * Builds the home screen's controls from the brand style: link-styled and filled buttons, the
 * centred column of a screen, captioned check boxes, notes and the "View source" link. Each
 * button's colours are written into its style sheet from BrandStyle when it is made, so a later
 * change of appearance needs the widget made anew or, for a prominent button, setProminentTint
 * called again. Texts come in as UTF-8 views and go through ui::qtText or ui::setPlainText, so the
 * labels show them as plain text.
 */
#include "Home/Views/ViewKit.hpp"

#include <QCheckBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QUrl>
#include <QVBoxLayout>

#include "Design/BrandStyle.hpp"
#include "Design/SymbolIcons.hpp"
#include "Home/HomeAccessibility.hpp"
#include "Home/Views/ViewElements.hpp"
#include "UI/Accessibility.hpp"
#include "UI/PlainText.hpp"

namespace marlowick::viewkit {
namespace {

QString rgba(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

// The border is always 2 pixels, in the fill's colour until focus paints it in the heading colour,
// so the focus ring never changes the button's size. Pressed is the fill with its value divided by
// 1.15 (darker(115)). A disabled button gets a translucent subtle fill, no border and subtle text.
// %6 is the text colour the brand gives for text on the fill.
QString prominentStyle(BrandColor tint) {
    const QColor fill = BrandStyle::color(tint);
    const QColor pressed = fill.darker(115);
    const QColor ring = BrandStyle::color(BrandColor::textHeading);
    return QStringLiteral(
               "QPushButton { background: %1; color: %6; border: 2px solid %1; border-radius: 8px;"
               " padding: 6px 18px; outline: none; }"
               "QPushButton:pressed { background: %2; border-color: %2; }"
               "QPushButton:focus { border: 2px solid %3; }"
               "QPushButton:disabled { background: %4; border-color: transparent; color: %5; }")
        .arg(fill.name(), pressed.name(), ring.name(), rgba(BrandStyle::color(BrandColor::textSubtle, 0.25)),
             BrandStyle::color(BrandColor::textSubtle).name(), BrandStyle::fillTextColor(tint).name());
}

// The transparent 1-pixel border becomes the focus ring, so focusing the link never shifts the
// layout. With autoDefault off, a focused link in a dialog does not become the default button that
// Return presses.
QPushButton* linkInColor(std::string_view title, BrandFont font, const QColor& color, QWidget* parent) {
    auto* button = new QPushButton(ui::qtText(title), parent);
    button->setFont(BrandStyle::font(font));
    button->setCursor(Qt::PointingHandCursor);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid transparent; border-radius: 4px;"
                                         " padding: 2px 4px; color: %1; background: transparent; outline: none; }"
                                         "QPushButton:focus { border: 1px solid %1; }"
                                         "QPushButton:hover { text-decoration: underline; }"
                                         "QPushButton:disabled { color: %2; }")
                              .arg(color.name(), BrandStyle::color(BrandColor::textSubtle).name()));
    return button;
}

}  // namespace

// The tint is turned into a text colour through BrandStyle::textColor before it reaches the style
// sheet.
QPushButton* linkButton(std::string_view title, BrandFont font, BrandColor tint, QWidget* parent) {
    return linkInColor(title, font, BrandStyle::textColor(tint), parent);
}

// Uses hueKeepingTextColor rather than textColor, so the error hue is kept in both appearances.
QPushButton* destructiveLinkButton(std::string_view title, BrandFont font, QWidget* parent) {
    return linkInColor(title, font, BrandStyle::hueKeepingTextColor(BrandColor::errorText), parent);
}

QPushButton* prominentButton(std::string_view title, BrandColor tint, QWidget* parent) {
    auto* button = new QPushButton(ui::qtText(title), parent);
    button->setFont(BrandStyle::font(BrandFont::body));
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(false);
    // At least 34 pixels high, whatever the font's height.
    button->setMinimumHeight(34);
    setProminentTint(*button, tint);
    return button;
}

void setProminentTint(QPushButton& button, BrandColor tint) { button.setStyleSheet(prominentStyle(tint)); }

QPushButton* borderedButton(std::string_view title, QWidget* parent) {
    auto* button = new QPushButton(ui::qtText(title), parent);
    button->setAutoDefault(false);
    BrandStyle::styleBorderedButton(*button);
    return button;
}

// The equal stretches above and below share the spare height, which centres the column; the
// 8-point spacings keep it off the margins even when nothing is spare.
QVBoxLayout* screenColumn(QWidget& screen) {
    auto* outer = new QVBoxLayout(&screen);
    // The brand header's strip above the screen keeps it apart from the top edge.
    outer->setContentsMargins(40, 0, 40, 12);
    outer->setSpacing(0);
    outer->addStretch(1);
    outer->addSpacing(8);
    auto* column = new QVBoxLayout;
    column->setSpacing(12);
    outer->addLayout(column);
    outer->addSpacing(8);
    outer->addStretch(1);
    return column;
}

void addCentred(QBoxLayout& column, QWidget* widget) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch(1);
    row->addWidget(widget);
    row->addStretch(1);
    column.addLayout(row);
}

CheckBoxCaption::CheckBoxCaption(QCheckBox& toggled, QWidget* parent) : ui::WordWrapLabel(parent), box(&toggled) {
    ui::hideFromAccessibility(*this);
}

// Only a left-button release that ends inside the caption toggles the box, so a press that is
// dragged off the caption does nothing, as on a button. click() toggles the box and emits its
// signals as a real click would.
void CheckBoxCaption::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) box->click();
}

QHBoxLayout* captionedCheckBox(QCheckBox& box, std::string_view caption, BrandFont font, BrandColor color) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // Parented to the box's own parent, so the caption and the box share an owner and are deleted
    // with it.
    auto* label = new CheckBoxCaption(box, box.parentWidget());
    label->setObjectName(box.objectName() + QStringLiteral(".caption"));
    ui::setPlainText(*label, caption);
    label->setFont(BrandStyle::font(font));
    views::setTextColor(*label, color);
    // The caption is hidden from accessibility, so the box alone gets the caption as its spoken
    // name.
    box.setAccessibleName(ui::qtText(caption));
    row->addWidget(&box, 0, Qt::AlignTop);
    row->addWidget(label, 1);
    return row;
}

Note::Note(const std::string& identifier, std::string_view symbolName, BrandColor color,
           const TextBackground& background, QWidget* parent)
    : QWidget(parent) {
    setObjectName(ui::qtText(identifier));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(views::symbolLabel(symbolName, 12, color, this), 0, Qt::AlignTop);
    // Starts empty; setText fills it. The label is hidden from accessibility and the Note takes
    // its text as its accessible name, so the symbol and the text are read as one item.
    label = views::styledLabel("", BrandFont::caption, color, this, background);
    ui::hideFromAccessibility(*label);
    row->addWidget(label, 1);
}

void Note::setText(const std::string& value) {
    ui::setPlainText(*label, value);
    setAccessibleName(ui::qtText(value));
}

QString Note::text() const { return label->text(); }

bool isOpenableAddress(const std::string& address) {
    const QUrl url(ui::qtText(address), QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty();
}

// Returns null for an address that cannot be opened, so a caller must check before adding the
// link. The tooltip shows the whole address.
QPushButton* sourceLink(const std::string& address, BrandFont font, QWidget* parent) {
    if (!isOpenableAddress(address)) return nullptr;
    QPushButton* link = linkButton("View source", font, BrandColor::primary, parent);
    link->setAccessibleName(QStringLiteral("View source"));
    link->setAccessibleDescription(ui::qtText(HomeAccessibility::gplSourceLinkHint));
    link->setToolTip(ui::qtText(address));
    const QUrl url(ui::qtText(address), QUrl::StrictMode);
    // The URL is captured by value, and the link is the connection's context, so the connection
    // ends when the link is deleted.
    QObject::connect(link, &QPushButton::clicked, link, [url] { QDesktopServices::openUrl(url); });
    return link;
}

}  // namespace marlowick::viewkit
