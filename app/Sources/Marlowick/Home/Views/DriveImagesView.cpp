/*
 * Builds the card of image files on a drive: a header with a title, a count-and-size summary and
 * optional Browse and Refresh buttons, then either an empty message or a list of rows. The static
 * helpers shownName, totalSizeText and summaryText make the texts that imageRow and the header
 * show. The constructor builds one row per entry, with dividers between them. While it does so it
 * measures the first listRowsShown rows, to bound the scroll area when there are more entries than
 * that. Each action is moved into its button's click handler, and a button is made only when its
 * action is non-empty.
 */
#include "Home/Views/DriveImagesView.hpp"

#include <limits>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Design/BrandStyle.hpp"
#include "Home/HomeAccessibility.hpp"
#include "Home/Views/ViewElements.hpp"
#include "Image/ByteCountText.hpp"
#include "UI/Accessibility.hpp"
#include "UI/PlainText.hpp"

namespace marlowick {
namespace {

// One entry as a row, with its position in the identifier so that rows with equal names still get
// distinct identifiers. The accessible label joins the shown name and the formatted size with a
// comma.
QWidget* imageRow(const HelperImageEntry& entry, std::size_t position, QWidget* parent) {
    auto* row = new QWidget(parent);
    const std::string name = DriveImagesView::shownName(entry);
    const std::string size = ByteCountText::fileSize(entry.sizeBytes);
    ui::identify(*row, "home.driveImages.row." + std::to_string(position), name + ", " + size);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, DriveImagesView::rowPadding, 0, DriveImagesView::rowPadding);
    line->setSpacing(10);
    line->addWidget(views::symbolLabel("opticaldisc", 15, BrandColor::primary, row), 0, Qt::AlignVCenter);
    auto* nameLabel = new views::ElidedLabel(ui::qtText(name), BrandFont::callout, BrandColor::text, row);
    nameLabel->setObjectName(QStringLiteral("home.driveImages.row.name"));
    line->addWidget(nameLabel, 1);
    line->addSpacing(8);
    auto* sizeLabel = views::styledLabel(size, BrandFont::caption, BrandColor::textMuted, row);
    sizeLabel->setObjectName(QStringLiteral("home.driveImages.row.size"));
    sizeLabel->setWordWrap(false);
    line->addWidget(sizeLabel, 0, Qt::AlignVCenter);
    // With every child hidden, the row is read as one element under the label set above.
    for (QWidget* child : row->findChildren<QWidget*>()) ui::hideFromAccessibility(*child);
    return row;
}

}  // namespace

// Only one leading slash is removed: "/isos/a.iso" gives "isos/a.iso" and "//x" gives "/x". A path
// of "/" or "" leaves nothing, so the entry's own name is shown.
std::string DriveImagesView::shownName(const HelperImageEntry& entry) {
    std::string_view path = entry.path;
    if (path.starts_with('/')) path.remove_prefix(1);
    return path.empty() ? entry.name : std::string(path);
}

// Sizes are added in entry order into a signed 64-bit total. An empty vector formats a total of 0.
std::string DriveImagesView::totalSizeText(const std::vector<HelperImageEntry>& images) {
    std::int64_t total = 0;
    for (const HelperImageEntry& entry : images) {
        // A sum past 64 bits (never met on a real drive) stays at the largest count.
        if (__builtin_add_overflow(total, entry.sizeBytes, &total)) total = INT64_MAX;
    }
    return ByteCountText::fileSize(total);
}

std::string DriveImagesView::summaryText(const std::vector<HelperImageEntry>& images) {
    // The count is of entries, folders included. The constructor calls this only when there is at
    // least one entry.
    return std::to_string(images.size()) + std::string(views::middleDot) + totalSizeText(images);
}

DriveImagesView::DriveImagesView(std::vector<HelperImageEntry> images, Action onRefresh, Action onBrowse,
                                 QWidget* parent)
    : QWidget(parent) {
    // The accessible label carries the entry count, which is cast to the wider signed type the
    // label helper takes.
    ui::identify(*this, "home.driveImages", HomeAccessibility::driveImagesLabel(static_cast<long long>(images.size())));
    auto* column = views::driveCardColumn(*this, 8);
    // The labels and buttons are parented to the card that holds the column, not to this widget.
    QWidget* card = column->parentWidget();

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* title = views::styledLabel("Images on this drive", BrandFont::cardTitle, BrandColor::textHeading, card);
    title->setWordWrap(false);
    header->addWidget(title);
    header->addStretch(1);
    if (!images.empty()) {
        auto* summary = views::styledLabel(summaryText(images), BrandFont::caption, BrandColor::textMuted, card);
        summary->setObjectName(QStringLiteral("home.driveImages.summary"));
        summary->setWordWrap(false);
        header->addWidget(summary);
    }
    if (onBrowse) {
        auto* browse = new QPushButton(QStringLiteral("Browse"), card);
        const std::string_view hint = "Opens every folder on the drive, where you can delete images.";
        ui::identify(*browse, "home.driveImages.browse", "Browse", hint);
        browse->setToolTip(ui::qtText(hint));
        views::applyButtonLook(*browse, views::ButtonLook::plain, BrandFont::caption, BrandColor::primary, true);
        views::setSymbol(*browse, "folder", 12, BrandStyle::color(BrandColor::primary));
        // The handler is tied to this card, so it stops with it. The moved-in action is called on
        // every click.
        connect(browse, &QPushButton::clicked, this, [action = std::move(onBrowse)] { action(); });
        header->addWidget(browse);
    }
    if (onRefresh) {
        auto* refresh = new QPushButton(card);
        ui::identify(*refresh, "home.driveImages.refresh", "Refresh images", HomeAccessibility::driveImagesRefreshHint);
        refresh->setToolTip(QStringLiteral("Refresh images"));
        views::applyButtonLook(*refresh, views::ButtonLook::plain, BrandFont::caption, BrandColor::primary);
        views::setSymbol(*refresh, "arrow.clockwise", 12, BrandStyle::color(BrandColor::primary));
        connect(refresh, &QPushButton::clicked, this, [action = std::move(onRefresh)] { action(); });
        header->addWidget(refresh);
    }
    column->addLayout(header);

    // With no entries there are no rows and no scroll area; the card ends after the message.
    if (images.empty()) {
        auto* empty = new QHBoxLayout;
        empty->setContentsMargins(0, 4, 0, 4);
        empty->setSpacing(8);
        empty->addWidget(views::symbolLabel("tray", 14, BrandColor::textSubtle, card), 0, Qt::AlignVCenter);
        auto* text = views::styledLabel("No images yet \xE2\x80\x94 add one to boot from it.", BrandFont::callout,
                                        BrandColor::textMuted, card);
        text->setObjectName(QStringLiteral("home.driveImages.empty"));
        empty->addWidget(text, 1);
        column->addLayout(empty);
        return;
    }

    auto* rows = new QWidget;
    auto* list = new QVBoxLayout(rows);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    int shownHeight = 0;
    // Example with listRowsShown 2 and five images: row 0, the divider before row 1 and row 1 are
    // summed, since 1 < 2. The divider before row 2 and every later row are not, so the bound fits
    // two rows and one divider.
    for (std::size_t position = 0; position < images.size(); ++position) {
        if (position > 0) {
            auto* line = views::divider(rows);
            line->setObjectName(QStringLiteral("home.driveImages.divider"));
            list->addWidget(line);
            if (position < listRowsShown) shownHeight += line->sizeHint().height();
        }
        QWidget* row = imageRow(images[position], position, rows);
        list->addWidget(row);
        if (position < listRowsShown) shownHeight += row->sizeHint().height();
    }
    list->addStretch(1);  // what the area has beyond the rows stays below them
    // A compact list: a few rows show, the rest scroll within, so that the drive's main
    // action below the card stays in view at the window's default size.
    // A list that fits whole is not bounded: the rows' measured heights may round a pixel
    // short of the laid-out ones on a scaled screen, which would bring in a needless bar.
    const int bound = images.size() > listRowsShown ? shownHeight : std::numeric_limits<int>::max();
    auto* scroll = new views::BoundedScrollArea(bound, false, card);
    scroll->setObjectName(QStringLiteral("home.driveImages.list"));
    // The scroll area takes no focus, so Tab moves past it; its rows are display only.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setContent(rows);
    column->addWidget(scroll);
}

}  // namespace marlowick
