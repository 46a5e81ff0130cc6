/*
 * Builds the running-operation screen once in the constructor, then redraws only its changing
 * parts through render, which both the constructor and setProgress call. The constructor lays out
 * the kind's symbol, then a 360-pixel card holding the optional drive row, the stage, the bar, the
 * percentage, the detail row and the unplug warning. After the card come the licence notice for
 * kinds that install Ventoy boot files, and Cancel. render keeps `shown` at the highest clamped
 * fraction reported, so the bar, its spoken name and the percentage never fall back. Two static
 * helpers turn a fraction and a seconds count into the texts shown.
 */
#include "Home/Views/OperationProgressView.hpp"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "Design/BrandCard.hpp"
#include "Design/BrandStyle.hpp"
#include "Home/HomeAccessibility.hpp"
#include "Home/Views/DriveContextViews.hpp"
#include "Home/Views/ViewElements.hpp"
#include "Home/Views/ViewKit.hpp"
#include "UI/Accessibility.hpp"
#include "UI/PlainText.hpp"

namespace marlowick {
namespace {

// The bar counts in thousandths, so a fraction keeps tenths of a percent: 0.6347 becomes 635
// steps.
constexpr int barSteps = 1000;

// std::round takes halves away from zero: 25 seconds gives 2.5 tens, which rounds to 3 and reads
// as 30 seconds.
long long roundHalfAway(double value) { return static_cast<long long>(std::round(value)); }

// A label that shows one line and shortens a long text in the middle. It asks for the
// width of its whole text and yields down to 40 pixels when the row is narrower.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        // Preferred horizontally, so the layout may shrink it toward minimumSizeHint's 40 pixels
        // when the row is narrow.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    void setFullText(const QString& value) {
        // Told again on every report: a name set anew is announced anew, so only a change is.
        if (value == full) return;
        full = value;
        setAccessibleName(value);
        setToolTip(value);
        elide();
        // Its size hint follows the whole text; the shown text may read the same, and then
        // QLabel asks for no new layout, which would leave the label at the old text's width.
        updateGeometry();
    }
    [[nodiscard]] const QString& fullText() const { return full; }
    // Whole pixels up from the text's exact width: eliding compares that width, and a width
    // rounded down shortens a text that fits.
    [[nodiscard]] QSize sizeHint() const override {
        const int whole = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(full)));
        // An empty or very short text still asks for 40 pixels, the same floor as the minimum
        // hint.
        return {std::max(whole, narrowest), QLabel::sizeHint().height()};
    }
    [[nodiscard]] QSize minimumSizeHint() const override { return {narrowest, QLabel::sizeHint().height()}; }

protected:
    // Each resize elides the text again against the new width, so the middle ellipsis follows the
    // room the layout gives.
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    static constexpr int narrowest = 40;
    // The text is elided to the label's width, but never to less than 40 pixels, even when the
    // widget is narrower than that.
    void elide() { setText(fontMetrics().elidedText(full, Qt::ElideMiddle, std::max(width(), narrowest))); }
    QString full;
};

}  // namespace

// The number comes from HomeAccessibility::percent, so this text uses that helper's rounding
// rather than one of its own.
std::string OperationProgressView::percentText(double fraction) {
    return std::to_string(HomeAccessibility::percent(fraction)) + "%";
}

// Sorts the time into phrases. Under 10 s is "almost done". Under a minute it rounds to tens: 44 s
// gives 40, and 55 s gives round(5.5) = 6, so "about 60 seconds". Past that it rounds to minutes:
// 150 s gives round(2.5) = 3, so "about 3 minutes". From 1830 s on, which rounds to 31, it reads
// "over half an hour".
std::optional<std::string> OperationProgressView::etaText(double seconds) {
    // NaN, infinity, zero and negative times give no phrase, and render then leaves the time label
    // hidden.
    if (!std::isfinite(seconds) || seconds <= 0) return std::nullopt;
    if (seconds < 10) return "almost done";
    if (seconds < 60) return "about " + std::to_string(roundHalfAway(seconds / 10) * 10) + " seconds remaining";
    const long long minutes = roundHalfAway(seconds / 60);
    if (minutes >= 31) return "over half an hour remaining";
    // From 60 seconds up, minutes is at least 1, so this catches 60 through 89 seconds.
    if (minutes <= 1) return "about a minute remaining";
    return "about " + std::to_string(minutes) + " minutes remaining";
}

// Maps each kind to a named symbol. The fallback after the switch is reached only by a value
// outside the listed kinds.
std::string_view OperationProgressView::symbol(HomeOperationKind kind) {
    switch (kind) {
        case HomeOperationKind::prepare: return "externaldrive.badge.plus";
        case HomeOperationKind::reinstall: return "arrow.triangle.2.circlepath";
        case HomeOperationKind::update: return "arrow.down.circle";
        case HomeOperationKind::removeVentoy: return "externaldrive.badge.minus";
        case HomeOperationKind::addImage: return "opticaldisc";
        // The drive itself, being written over: a checkmark would say the write was done.
        case HomeOperationKind::writeRawImage: return "externaldrive.fill";
    }
    return "gearshape";
}

OperationProgressView::OperationProgressView(HomeOperationKind kind, HomeOperationProgress progress,
                                             const std::optional<std::string>& ventoyVersion,
                                             const VentoyReleaseCatalog& catalog, std::function<void()> onCancel,
                                             std::optional<Target> target, QWidget* parent)
    : QWidget(parent), runningKind(kind), cancel(std::move(onCancel)) {
    ui::identify(*this, "home.root");
    setMinimumSize(520, 400);

    QVBoxLayout* column = viewkit::screenColumn(*this);
    column->addWidget(views::symbolLabel(symbol(kind), 44, BrandColor::primary, this), 0, Qt::AlignHCenter);

    auto* card = new BrandCard(16, this);
    card->setObjectName(QStringLiteral("home.operation.card"));
    // Pinned at 360 pixels: a long drive name or detail text elides inside the card rather than
    // widening it.
    card->setMaximumWidth(360);
    card->setMinimumWidth(360);
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(24, 24, 24, 24);
    cardColumn->setSpacing(14);

    // The drive being written, named as the hero names it.
    if (target) {
        auto* drive = new QWidget(card);
        const std::string size = driveSizeText(target->capacityBytes);
        // The whole row is one accessible element named "name, size". Its children are hidden
        // below so the name and size are not read a second time.
        ui::identify(*drive, "home.operation.drive", target->name + ", " + size);
        auto* driveRow = new QHBoxLayout(drive);
        driveRow->setContentsMargins(0, 0, 0, 0);
        driveRow->setSpacing(8);
        driveRow->addWidget(views::symbolLabel("externaldrive.fill", 16, BrandColor::primary, drive), 0,
                            Qt::AlignVCenter);
        auto* name = new views::ElidedLabel(ui::qtText(target->name), BrandFont::callout, BrandColor::text, drive,
                                            Qt::ElideRight);
        name->setObjectName(QStringLiteral("home.operation.drive.name"));
        // Ignored horizontally, so a long drive name never widens the row; it elides at its right
        // end within the width left beside the size.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        driveRow->addWidget(name, 1);
        QLabel* capacity = views::styledLabel(size, BrandFont::caption, BrandColor::textMuted, drive);
        capacity->setWordWrap(false);
        capacity->setObjectName(QStringLiteral("home.operation.drive.size"));
        driveRow->addWidget(capacity, 0, Qt::AlignVCenter);
        for (QWidget* child : drive->findChildren<QWidget*>()) ui::hideFromAccessibility(*child);
        cardColumn->addWidget(drive);
    }

    auto* barColumn = new QVBoxLayout;
    barColumn->setSpacing(6);
    stageLabel = views::styledLabel("", BrandFont::cardTitle, BrandColor::textHeading, card);
    stageLabel->setObjectName(QStringLiteral("home.operation.stage"));
    stageLabel->setAlignment(Qt::AlignLeft);
    barColumn->addWidget(stageLabel);
    // The bar's range is barSteps, and render maps the shown fraction onto it.
    bar = views::flatBar(8, BrandColor::surfaceSunken, barSteps, card);
    bar->setObjectName(QStringLiteral("home.operation.progress"));
    barColumn->addWidget(bar);
    percentLabel = views::styledLabel("", BrandFont::readout, BrandColor::textMuted, card);
    percentLabel->setObjectName(QStringLiteral("home.operation.progress.percent"));
    // Hidden from accessibility: render gives the bar a spoken name built from the kind, the stage
    // and the shown fraction.
    ui::hideFromAccessibility(*percentLabel);
    barColumn->addWidget(percentLabel);

    detailRow = new QWidget(card);
    auto* detailLayout = new QHBoxLayout(detailRow);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(6);
    // The file-local ElidedLabel, not views::ElidedLabel. render reaches setFullText through a
    // static_cast, and that cast holds only because detailLabel is created here as this type.
    auto* elided = new ElidedLabel(detailRow);
    detailLabel = elided;
    detailLabel->setObjectName(QStringLiteral("home.operation.progress.detail"));
    detailLabel->setFont(BrandStyle::font(BrandFont::caption));
    views::setTextColor(*detailLabel, BrandColor::textMuted);
    separatorLabel = views::styledLabel("·", BrandFont::caption, BrandColor::textMuted, detailRow);
    separatorLabel->setWordWrap(false);
    separatorLabel->setObjectName(QStringLiteral("home.operation.progress.separator"));
    ui::hideFromAccessibility(*separatorLabel);
    etaLabel = views::styledLabel("", BrandFont::caption, BrandColor::textMuted, detailRow);
    etaLabel->setWordWrap(false);
    etaLabel->setObjectName(QStringLiteral("home.operation.progress.eta"));
    QFont digits = etaLabel->font();
    digits.setStyleHint(QFont::Monospace);
    etaLabel->setFont(digits);
    // Read from the left edge as one phrase: the name, the dot and the time left side by side.
    detailLayout->addWidget(detailLabel);
    detailLayout->addWidget(separatorLabel);
    detailLayout->addWidget(etaLabel);
    detailLayout->addStretch(1);
    barColumn->addWidget(detailRow);
    cardColumn->addLayout(barColumn);

    auto* warning = new QWidget(card);
    warning->setObjectName(QStringLiteral("home.operation.warning"));
    warning->setAccessibleName(QStringLiteral("Don't disconnect the drive."));
    auto* warningRow = new QHBoxLayout(warning);
    warningRow->setContentsMargins(0, 0, 0, 0);
    warningRow->setSpacing(6);
    warningRow->addStretch(1);
    warningRow->addWidget(views::symbolLabel("bolt.horizontal.circle", 14, BrandColor::textMuted, warning));
    auto* warningText = views::styledLabel("Don't disconnect the drive.", BrandFont::callout, BrandColor::textMuted, warning);
    warningText->setWordWrap(false);
    warningRow->addWidget(warningText);
    warningRow->addStretch(1);
    cardColumn->addWidget(warning);
    viewkit::addCentred(*column, card);

    // The kinds that install Ventoy boot files name their release and licence.
    if (needsVentoyAssets(kind)) {
        const VentoyReleaseManifest manifest = catalog.manifest(ventoyVersion);
        auto* notice = new QWidget(this);
        const std::string sentence = "Ventoy " + manifest.version() +
                                     " boot files are downloaded from the Ventoy project and licensed under the GNU "
                                     "GPL v3.";
        ui::identify(*notice, "home.operation.gplNotice", sentence);
        notice->setFixedWidth(440);  // a fixed width lets the wrapped sentence take its full height
        auto* noticeColumn = new QVBoxLayout(notice);
        noticeColumn->setContentsMargins(0, 0, 0, 0);
        noticeColumn->setSpacing(4);
        auto* noticeText = views::styledLabel(sentence, BrandFont::caption, BrandColor::textMuted, notice);
        noticeText->setAlignment(Qt::AlignHCenter);
        noticeText->setObjectName(QStringLiteral("home.operation.gplNotice.text"));
        noticeColumn->addWidget(noticeText);
        // The source link is added only when sourceLink returns a button; otherwise the notice is
        // the sentence alone.
        if (QPushButton* link = viewkit::sourceLink(manifest.releaseSourceURLString(), BrandFont::caption, notice)) {
            link->setObjectName(QStringLiteral("home.operation.gplNotice.source"));
            noticeColumn->addWidget(link, 0, Qt::AlignHCenter);
        }
        viewkit::addCentred(*column, notice);
    }

    cancelButton = viewkit::borderedButton("Cancel", this);
    ui::identify(*cancelButton, "home.operation.cancel", "Cancel", "Stops the operation and returns to the start.");
    cancelButton->setShortcut(QKeySequence(Qt::Key_Escape));
    // An empty onCancel is allowed: the click then does nothing.
    connect(cancelButton, &QPushButton::clicked, this, [this] {
        if (cancel) cancel();
    });
    column->addWidget(cancelButton, 0, Qt::AlignHCenter);

    // The first report is drawn through the same path as later ones, so the labels and bar are
    // filled before the view is shown.
    render(progress);
}

void OperationProgressView::setProgress(const HomeOperationProgress& progress) { render(progress); }

// A disabled button also ignores its Escape shortcut, so stopping disables both ways of
// cancelling.
void OperationProgressView::setStopping(bool stopping) { cancelButton->setEnabled(!stopping); }

void OperationProgressView::render(const HomeOperationProgress& progress) {
    // A report may come back lower (a stage restarting its count): the bar holds its place.
    const double fraction = std::isfinite(progress.fraction) ? std::clamp(progress.fraction, 0.0, 1.0) : 0.0;
    // NaN or infinite reports count as 0 and the rest are clamped to 0..1 before this max. Reports
    // of 0.4 and then 0.1 keep the bar at 0.4, while the stage text still changes.
    shown = std::max(shown, fraction);
    ui::setPlainText(*stageLabel, progress.stageLabel);
    // 0.4 × 1000 rounds to 400 steps.
    bar->setValue(static_cast<int>(std::lround(shown * barSteps)));
    // Reports come many times a second; the name is set (and announced) only when what it
    // says changes, and the bar's value tells the rest as it moves.
    const QString spoken = ui::qtText(HomeAccessibility::progressLabel(runningKind, progress.stageLabel, shown));
    if (bar->accessibleName() != spoken) bar->setAccessibleName(spoken);
    // The percentage shows the held fraction, not the latest report, so it agrees with the bar.
    ui::setPlainText(*percentLabel, percentText(shown));

    const bool hasDetail = progress.detail.has_value();
    const bool hasEta = progress.etaSeconds.has_value();
    const std::optional<std::string> eta = hasEta ? etaText(*progress.etaSeconds) : std::nullopt;
    // The row shows when either part exists. The dot shows only when both do, so a lone detail or
    // a lone time has no separator beside it.
    detailRow->setVisible(hasDetail || hasEta);
    detailLabel->setVisible(hasDetail);
    // When no detail comes, the label keeps its last text but stays hidden.
    if (hasDetail) static_cast<ElidedLabel*>(detailLabel)->setFullText(ui::qtText(*progress.detail));
    separatorLabel->setVisible(hasDetail && hasEta);
    // Visibility follows the phrase, not the raw time: a time that etaText rejects leaves this
    // label hidden.
    etaLabel->setVisible(eta.has_value());
    if (eta) ui::setPlainText(*etaLabel, *eta);
}

}  // namespace marlowick
