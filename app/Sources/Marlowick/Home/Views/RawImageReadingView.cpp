/*
 * Builds the reading sheet entirely in its constructor: a title row with a disc symbol, the
 * image's name, the model's message, a busy bar, a waiting note, and a footer holding Cancel.
 * Every text comes from the passed RawImageReading. Cancel only rejects the dialog.
 */
#include "Home/Views/RawImageReadingView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "Home/Views/ViewElements.hpp"
#include "Home/Views/ViewKit.hpp"
#include "UI/Accessibility.hpp"
#include "UI/PlainText.hpp"

namespace marlowick {

RawImageReadingView::RawImageReadingView(QWidget& window, const RawImageReading& reading)
    : ui::Sheet(window, QStringLiteral("home.rawImage.reading.sheet")) {
    const std::string title = reading.title();
    // sheetParts sets the window title and the surface colour, and returns the body column and the
    // footer row that the steps below fill.
    const views::SheetParts parts = views::sheetParts(*this, ui::qtText(title), sheetWidth);
    setAccessibleName(ui::qtText(title));
    QVBoxLayout* column = parts.body;

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    titleRow->addWidget(views::symbolLabel("opticaldiscdrive", 28, BrandColor::primary, this), 0, Qt::AlignVCenter);
    QLabel* heading = views::styledLabel(title, BrandFont::sectionTitle, BrandColor::textHeading, this);
    ui::identify(*heading, "home.rawImage.reading.title", title);
    ui::markAsHeading(*heading);
    titleRow->addWidget(heading, 1);
    column->addLayout(titleRow);

    QLabel* name = views::styledLabel(reading.name(), BrandFont::callout, BrandColor::text, this);
    QFont medium = name->font();
    medium.setWeight(QFont::Medium);
    name->setFont(medium);
    ui::identify(*name, "home.rawImage.reading.name", reading.name());
    column->addWidget(name);

    QLabel* message = views::styledLabel(reading.message(), BrandFont::body, BrandColor::textMuted, this);
    ui::identify(*message, "home.rawImage.reading.message", reading.message());
    column->addWidget(message);
    // The read is alive while it waits, however long its storage takes: the bar moves on.
    QProgressBar* busy = views::busyIndicator("home.rawImage.reading.busy", reading.title(), this);
    // busyIndicator pins the bar at 48 by 8 pixels. These three lines lift the width limits so the
    // bar stretches across the sheet while its height stays fixed.
    busy->setMinimumWidth(0);
    busy->setMaximumWidth(QWIDGETSIZE_MAX);
    busy->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(busy);
    QLabel* note = views::styledLabel(reading.waitingNote(), BrandFont::callout, BrandColor::textMuted, this);
    ui::identify(*note, "home.rawImage.reading.waitingNote", reading.waitingNote());
    column->addWidget(note);

    QHBoxLayout* buttons = parts.footer;
    buttons->addStretch(1);
    QPushButton* cancel = viewkit::borderedButton("Cancel", this);
    ui::identify(*cancel, "home.rawImage.reading.cancel", "Cancel", reading.cancelHint());
    buttons->addWidget(cancel);
    // Rejecting is the only outcome this sheet offers; nothing here accepts it.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    makeReturnSafe();
    // The only control: the sheet opens on it.
    cancel->setFocus(Qt::OtherFocusReason);
    fit();
}

}  // namespace marlowick
