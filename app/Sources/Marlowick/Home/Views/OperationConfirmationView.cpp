/*
 * Builds the confirmation sheet shown before a home operation runs: a heading and explanation,
 * then optional cards for the boot-file download, the disk image of a raw write, a large-drive
 * caution and the advanced options, and a footer with the erase acknowledgement, the blocked
 * reason, Cancel and the action. The body and footer are built separately and handed to the sheet
 * together. `sync` recomputes the blocked reason, whether the action is enabled and whether Return
 * presses it, from the presentation rules. It runs after construction, after each option edit,
 * after each acknowledgement toggle and after each new image size from `setImageSizeOnDrive`, so
 * the footer always matches the current inputs.
 */
#include "Home/Views/OperationConfirmationView.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "Design/BrandStyle.hpp"
#include "Design/SymbolIcons.hpp"
#include "Home/OperationConfirmationPresentation.hpp"
#include "Home/Views/AdvancedOptionsSection.hpp"
#include "Home/Views/DriveContextViews.hpp"
#include "Home/Views/ViewElements.hpp"
#include "Home/Views/ViewKit.hpp"
#include "UI/Accessibility.hpp"
#include "UI/PlainText.hpp"

namespace marlowick {
namespace {

using Kind = HomeOperationKind;
namespace presentation = OperationConfirmationPresentation;

// A box tinted with the primary colour: the download and disk-image cards.
class TintedCard : public QWidget {
public:
    explicit TintedCard(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The 0.1 tint over the surface is the same background that `showImageSize` describes in
        // its `TextBackground`, so the text colours chosen there suit this card.
        painter.setBrush(BrandStyle::color(BrandColor::primary, 0.1));
        painter.drawRoundedRect(rect(), 10, 10);
    }
};

// Gives a card the 12-pixel inner margins that the download card sets by hand, with the caller's
// spacing between rows.
QVBoxLayout* cardColumn(QWidget& card, int spacing) {
    auto* column = new QVBoxLayout(&card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(spacing);
    return column;
}

}  // namespace

OperationConfirmationView::OperationConfirmationView(QWidget& window, Inputs given,
                                                     std::shared_ptr<VentoyCatalogModel> catalogModel)
    : ui::Sheet(window, QStringLiteral("home.confirm.sheet")), inputs(std::move(given)), catalog(std::move(catalogModel)) {
    const Kind kind = inputs.kind;
    const bool destructive = isDestructive(kind);
    const std::string title = presentation::title(kind);
    setWindowTitle(ui::qtText(title));
    // Without auto-fill the Window colour set below would not be painted behind the sheet.
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, BrandStyle::color(BrandColor::surface));
    setPalette(background);

    // Everything but the acknowledgement and the buttons, which are the footer.
    auto* body = new QWidget(this);
    auto* root = new QVBoxLayout(body);
    // The body has no bottom margin because the footer's 16-pixel top margin supplies the gap
    // between them.
    root->setContentsMargins(24, 24, 24, 0);
    root->setSpacing(16);
    auto* footer = new QWidget(this);
    auto* footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(24, 16, 24, 24);
    footerColumn->setSpacing(16);

    // 1. What is asked, with a warning symbol for what erases.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(views::symbolLabel(destructive ? "exclamationmark.triangle.fill" : "arrow.triangle.2.circlepath", 28,
                                      destructive ? BrandColor::errorText : BrandColor::primary, body));
    QLabel* heading = views::styledLabel(title, BrandFont::sectionTitle, BrandColor::textHeading, body);
    ui::identify(*heading, "home.confirm.title", title, "heading");
    header->addWidget(heading, 1);
    root->addLayout(header);

    // 2. What happens to the drive.
    QLabel* sentence =
        views::styledLabel(presentation::explanation(kind, inputs.deviceName, inputs.deviceCapacityBytes, inputs.bsdName),
                           BrandFont::body, BrandColor::textMuted, body);
    sentence->setObjectName(QStringLiteral("home.confirm.explanation"));
    root->addWidget(sentence);

    // 3. The first use downloads the boot files.
    if (inputs.downloadHeadsUpBytes) {
        auto* card = new TintedCard(body);
        const std::string notice = presentation::downloadNotice(*inputs.downloadHeadsUpBytes);
        // The card carries the notice as its accessible text, and the label inside is hidden from
        // accessibility so the notice is not read twice.
        ui::identify(*card, "home.confirm.downloadHeadsUp", notice);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(8);
        row->addWidget(views::symbolLabel("arrow.down.circle", 16, BrandColor::primary, card), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        QLabel* line = views::styledLabel(notice, BrandFont::callout, BrandColor::text, card);
        ui::hideFromAccessibility(*line);
        texts->addWidget(line);
        // The source of the release to be installed; an update always installs the pinned one.
        const std::optional<std::string> version =
            reformatsDataPartition(kind) ? std::optional(inputs.options.get().selectedVentoyVersion) : std::nullopt;
        const VentoyReleaseManifest& manifest = VentoyReleaseManifest::manifest(version);
        // `sourceLink` can return null, and then the card shows no link.
        if (QPushButton* link = viewkit::sourceLink(manifest.releaseSourceURLString(), BrandFont::caption, card)) {
            link->setObjectName(QStringLiteral("home.confirm.downloadHeadsUp.source"));
            texts->addWidget(link, 0, Qt::AlignLeft);
        }
        row->addLayout(texts, 1);
        root->addWidget(card);
    }

    // 4. The disk image a raw write would put on the drive.
    if (inputs.rawImage) {
        const HomeViewModel::PendingRawImage& image = *inputs.rawImage;
        auto* card = new TintedCard(body);
        ui::identify(*card, "home.confirm.rawImage");
        QVBoxLayout* column = cardColumn(*card, 4);
        auto* imageRow = new QHBoxLayout;
        imageRow->setSpacing(8);
        imageRow->addWidget(views::symbolLabel("opticaldiscdrive", 16, BrandColor::primary, card));
        // The card names only the file, not its whole path.
        const std::string fileName = image.url.filename().string();
        QLabel* name = views::styledLabel(fileName, BrandFont::callout, BrandColor::text, card);
        QFont medium = name->font();
        medium.setWeight(QFont::Medium);
        name->setFont(medium);
        name->setObjectName(QStringLiteral("home.confirm.rawImage.name"));
        imageRow->addWidget(name, 1);
        std::string spoken = fileName;
        if (image.sizeBytes) {
            QLabel* size = views::styledLabel(driveSizeText(*image.sizeBytes), BrandFont::caption, BrandColor::textMuted, card);
            size->setWordWrap(false);
            size->setObjectName(QStringLiteral("home.confirm.rawImage.size"));
            imageRow->addWidget(size);
            spoken += ", " + driveSizeText(*image.sizeBytes);
        }
        column->addLayout(imageRow);
        // Marks where the name-and-size part of the spoken text ends, so `showImageSize` can
        // insert its sentence there. For example, a file named "a.img" with no known size gives 5,
        // and the size sentence then follows "a.img" and comes before any bootability note or
        // notices.
        imageCardSpokenHead = spoken.size();
        // How much of the drive it fills; an image larger than the drive is said in error colours.
        auto* room = new QWidget(card);
        room->setObjectName(QStringLiteral("home.confirm.rawImage.sizeOnDrive"));
        auto* roomRow = new QHBoxLayout(room);
        roomRow->setContentsMargins(0, 0, 0, 0);
        roomRow->setSpacing(6);
        // Shown only while the image is too large for the drive; `showImageSize` sets that.
        roomWarning = views::symbolLabel("exclamationmark.triangle.fill", 12, BrandColor::errorText, room);
        roomRow->addWidget(roomWarning, 0, Qt::AlignTop);
        // Starts empty and is filled by the `showImageSize` call below, which also recolours it.
        roomText = views::styledLabel("", BrandFont::caption, BrandColor::text, room);
        roomText->setObjectName(QStringLiteral("home.confirm.rawImage.sizeOnDrive.text"));
        roomRow->addWidget(roomText, 1);
        column->addWidget(room);
        if (const std::optional<std::string> note = image.verdict.bootabilityNote()) {
            QLabel* noteLabel = views::styledLabel(*note, BrandFont::caption, BrandColor::textMuted, card);
            noteLabel->setObjectName(QStringLiteral("home.confirm.rawImage.bootability"));
            column->addWidget(noteLabel);
            spoken += ". " + *note;
        }
        for (std::size_t index = 0; index < image.notices.size(); ++index) {
            auto* notice = new QWidget(card);
            // Each notice's widget and text get names numbered by their index in `image.notices`.
            notice->setObjectName(QStringLiteral("home.confirm.rawImage.notice.%1").arg(index));
            auto* noticeRow = new QHBoxLayout(notice);
            noticeRow->setContentsMargins(0, 4, 0, 0);
            noticeRow->setSpacing(6);
            noticeRow->addWidget(views::symbolLabel("exclamationmark.triangle.fill", 12, BrandColor::warningText, notice), 0,
                                 Qt::AlignTop);
            const std::string message = image.notices[index].message();
            QLabel* text = views::styledLabel(message, BrandFont::caption, BrandColor::text, notice);
            text->setObjectName(QStringLiteral("home.confirm.rawImage.notice.%1.text").arg(index));
            noticeRow->addWidget(text, 1);
            column->addWidget(notice);
            spoken += ". " + message;
        }
        // These members must be set before `showImageSize` runs, because it reads the card, the
        // spoken text and the two room widgets.
        imageCard = card;
        imageCardSpoken = spoken;
        // Every child of the card is muted for accessibility, so the card's single accessible
        // name, kept up to date by `showImageSize`, is what gets read. This has to run after all
        // children are added.
        for (QWidget* child : card->findChildren<QWidget*>()) ui::hideFromAccessibility(*child);
        showImageSize();
        root->addWidget(card);
    }

    // 5. A large drive is named before it is erased.
    if (inputs.showsLargeDriveCaution) {
        root->addWidget(new LargeDriveCautionBanner(inputs.deviceCapacityBytes, "home.confirm.largeDriveCaution", body));
    }

    // 6. The advanced options of the kinds that lay down a new data partition.
    if (reformatsDataPartition(kind)) {
        disclosure = new QToolButton(body);
        ui::identify(*disclosure, "home.confirm.advanced.disclosure", "Advanced options");
        disclosure->setText(QStringLiteral("Advanced options"));
        disclosure->setCheckable(true);
        disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        disclosure->setAutoRaise(true);
        disclosure->setCursor(Qt::PointingHandCursor);
        disclosure->setFont(BrandStyle::font(BrandFont::callout));
        views::setTextColor(*disclosure, BrandColor::text);
        disclosure->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid transparent; border-radius: 4px;"
                                                 " color: %1; padding: 2px; }"
                                                 "QToolButton:focus { border: 1px solid %2; }")
                                      .arg(BrandStyle::color(BrandColor::text).name(),
                                           BrandStyle::color(BrandColor::primary).name()));
        // Redraws the disclosure's chevron for the open or closed state at the screen's pixel
        // ratio.
        const auto chevron = [this](bool open) {
            disclosure->setIcon(QIcon(SymbolIcons::tinted(open ? "chevron.down" : "chevron.right", 12,
                                                          BrandStyle::color(BrandColor::textMuted),
                                                          devicePixelRatioF())));
        };
        chevron(false);
        root->addWidget(disclosure, 0, Qt::AlignLeft);
        section = new AdvancedOptionsSection(kind, inputs.options, inputs.deviceCapacityBytes, inputs.drive,
                                             inputs.defaultOptions, catalog, body);
        // The section starts collapsed. Only the disclosure, or a refusal found below, opens it.
        section->setVisible(false);
        root->addWidget(section);
        connect(disclosure, &QToolButton::toggled, this, [this, chevron](bool open) {
            chevron(open);
            section->setVisible(open);
        });
        // Each option edit re-runs `sync`, so the blocked reason and the action's state follow the
        // options.
        connect(section, &AdvancedOptionsSection::edited, this, [this] { sync(); });
        // Options that cannot fit this drive (MBR or FAT32 on a very large one) keep the
        // action disabled: the sheet opens on the reason and the options that mend it.
        if (presentation::optionsRefusal(kind, inputs.options.get(), inputs.deviceCapacityBytes, inputs.drive)) {
            // This runs after the `toggled` connection above, so checking the disclosure here also
            // turns the chevron and shows the section.
            disclosure->setChecked(true);
        }
    }

    // 7. What erases must be acknowledged: with the buttons, in the footer.
    if (destructive) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        // The checkbox exists only for destructive kinds. `confirmEnabled` treats its absence as
        // not acknowledged.
        acknowledge = new QCheckBox(footer);
        ui::identify(*acknowledge, "home.confirm.acknowledge", presentation::acknowledgementLabel(inputs.deviceName),
                     presentation::acknowledgementHint(kind));
        auto* caption = new viewkit::CheckBoxCaption(*acknowledge, footer);
        caption->setObjectName(QStringLiteral("home.confirm.acknowledge.caption"));
        // The name in bold, as plain text: it shows as typed, whatever characters it holds,
        // and a line never breaks inside it.
        caption->setEmphasisedText(ui::qtText(presentation::acknowledgementCaptionBefore), ui::qtText(inputs.deviceName),
                                   ui::qtText(presentation::acknowledgementCaptionAfter));
        caption->setFont(BrandStyle::font(BrandFont::callout));
        views::setTextColor(*caption, BrandColor::text);
        row->addWidget(acknowledge, 0, Qt::AlignTop);
        row->addWidget(caption, 1);
        footerColumn->addLayout(row);
        connect(acknowledge, &QCheckBox::toggled, this, [this] { sync(); });
    }

    // 8. Why the action can't be pressed, beside it; then Cancel and the action, at the right
    // edge (the reason takes the room before them while it shows).
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    blockedReason = new viewkit::Note("home.confirm.blockedReason", "exclamationmark.triangle.fill",
                                      BrandColor::errorText, TextBackground{BrandColor::surface}, footer);
    // Stays hidden until `sync` finds a reason to show.
    blockedReason->hide();
    buttons->addWidget(blockedReason, 1);
    // While the reason is hidden it takes no room, and this stretch keeps Cancel and the action at
    // the right edge.
    buttons->addStretch(0);
    QPushButton* cancel = viewkit::borderedButton("Cancel", footer);
    ui::identify(*cancel, "home.confirm.cancel", "Cancel", "Closes this dialog without changing the drive.");
    // An empty cancel callback makes Cancel do nothing.
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (inputs.onCancel) inputs.onCancel();
    });
    buttons->addWidget(cancel);
    const std::string actionLabel = presentation::actionLabel(kind);
    action = viewkit::prominentButton(actionLabel, destructive ? BrandColor::errorSolid : BrandColor::primary, footer);
    ui::identify(*action, "home.confirm.action", actionLabel, presentation::actionHint(kind));
    connect(action, &QPushButton::clicked, this, [this] {
        // The rules are checked again at click time, so the callback runs only if confirming is
        // allowed now, not merely when the button was last enabled.
        if (confirmEnabled() && inputs.onConfirm) inputs.onConfirm();
    });
    buttons->addWidget(action);
    footerColumn->addLayout(buttons);

    setParts(body, footer, sheetWidth);
    // This is applied only to sheets that erase.
    if (destructive) makeReturnSafe();
    // It opens on what is acted on first, the acknowledgement of an erase or else Cancel,
    // not on the first link in the text above them.
    QWidget* first = acknowledge != nullptr ? static_cast<QWidget*>(acknowledge) : cancel;
    first->setFocus(Qt::OtherFocusReason);
    // Sets the first state of the blocked reason, the enabled action and the default button from
    // the starting inputs.
    sync();
}

bool OperationConfirmationView::confirmEnabled() const {
    // The acknowledgement counts only when its checkbox exists and is checked. The image size is
    // passed only for a raw write.
    return presentation::confirmEnabled(
        inputs.kind, inputs.options.get(), inputs.deviceCapacityBytes, acknowledge != nullptr && acknowledge->isChecked(),
        inputs.drive, inputs.rawImage ? std::optional(inputs.rawImage->sizeOnDrive) : std::nullopt);
}

void OperationConfirmationView::setImageSizeOnDrive(const ImageSizeOnDrive& size) {
    // Without a raw image, the room widgets that `showImageSize` writes to were never built. An
    // unchanged size is ignored, so the same value does not trigger a redraw.
    if (!inputs.rawImage || inputs.rawImage->sizeOnDrive == size) return;
    inputs.rawImage->sizeOnDrive = size;
    showImageSize();
    sync();
}

void OperationConfirmationView::showImageSize() {
    // Requires a raw image and the card built by the constructor.
    const ImageSizeOnDrive& size = inputs.rawImage->sizeOnDrive;
    const std::string sentence = presentation::imageSizeSentence(size, inputs.deviceName, inputs.deviceCapacityBytes);
    const bool tooLarge = presentation::imageTooLarge(size, inputs.deviceCapacityBytes);
    roomText->setText(ui::qtText(sentence));
    // On the card's tint, in the error colour's hue where that colour itself would not read.
    const TextBackground onCard{BrandColor::surface, BrandColor::primary, 0.1};
    views::setTextColor(*roomText, tooLarge ? BrandStyle::hueKeepingTextColor(BrandColor::errorText, onCard)
                                            : BrandStyle::textColor(BrandColor::text, onCard));
    roomWarning->setVisible(tooLarge);
    // Said after the file's name and size, before the notes on booting.
    const std::string spoken = imageCardSpoken.substr(0, imageCardSpokenHead) + ". " + sentence +
                               imageCardSpoken.substr(imageCardSpokenHead);
    imageCard->setAccessibleName(ui::qtText(spoken));
}

bool OperationConfirmationView::returnConfirms() const {
    // Whether Return confirms depends on the kind as well as on whether confirming is enabled.
    return presentation::returnConfirms(inputs.kind, confirmEnabled());
}

void OperationConfirmationView::sync() {
    // The advanced section is synced first so its own display matches the options before the
    // footer is updated.
    if (section != nullptr) section->sync();
    const std::optional<std::string> reason = presentation::actionBlockedReason(
        inputs.kind, inputs.options.get(), inputs.deviceCapacityBytes, inputs.drive);
    // When there is no reason, the old text is left in place but hidden.
    if (reason) blockedReason->setText(*reason);
    blockedReason->setVisible(reason.has_value());
    action->setEnabled(confirmEnabled());
    // The sheet turns Return into this button's click only while this holds.
    action->setDefault(returnConfirms());
}

}  // namespace marlowick
