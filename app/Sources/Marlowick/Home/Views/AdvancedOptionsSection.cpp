/*
 * Builds the advanced-options panel of the confirmation sheet as a two-column grid of rows, with a
 * help button beside each title and a control or cell beside that. Every user edit goes through
 * write. write copies the bound AdvancedInstallOptions, applies one change, stores the result
 * back, re-runs sync and emits edited. sync is the only path from the options back to the widgets.
 * The file-system choice, alignment, reserve and version rows are built only when installs() is
 * true, so sync, fillClusters and fillVersions test those pointers before use. The catalog
 * subscription made in the constructor is cut in the destructor.
 */
#include "Home/Views/AdvancedOptionsSection.hpp"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Design/BrandCard.hpp"
#include "Design/BrandStyle.hpp"
#include "Home/OperationConfirmationPresentation.hpp"
#include "Home/Views/DriveContextViews.hpp"
#include "Home/Views/ViewElements.hpp"
#include "Home/Views/ViewKit.hpp"
#include "Text/PlatformWording.hpp"
#include "UI/Accessibility.hpp"
#include "UI/PlainText.hpp"
#include "UI/SegmentedControl.hpp"
#include "UI/TabOrder.hpp"

namespace marlowick {
namespace {

// The section is a recessed box; its notes stand on it.
constexpr TextBackground inBox{BrandColor::surfaceSunken};

// The help texts below are shown by each row's InfoHint button, beside the row's title.
constexpr const char* formatHelp =
    "exFAT stores ISO files larger than 4 GB and is the right choice for almost everyone. FAT32 is for PCs or tools "
    "that can't read exFAT — but it can't hold any file over 4 GB, so large Windows and some Linux ISOs won't fit.";
constexpr const char* clusterHelp =
    "The allocation unit for the data partition. Larger clusters suit a few large files (disk images) with less "
    "overhead; smaller clusters waste less space with many small files. Leave on Automatic unless you know you need "
    "a specific size.";
constexpr const char* alignHelp =
    "Starts partitions on 4 KB boundaries to match modern flash drives, for best speed and lifespan. Leave on unless "
    "you need an exact legacy layout.";
constexpr const char* reserveHelp =
    "Leaves unallocated space at the end of the drive (for example to add another partition later).";
constexpr const char* versionHelp =
    "Every listed release comes from Ventoy's official GitHub releases, and Marlowick checks each download against "
    "the exact files it expects. Leave on Recommended if unsure.";

// Built at call time from the platform's file-manager name and
// AdvancedInstallOptions::maximumLabelLength, so the text follows both.
std::string volumeLabelHelp() {
    return "The name the drive shows in " + std::string(PlatformWording::fileManager) + ". Up to " +
           std::to_string(AdvancedInstallOptions::maximumLabelLength) +
           " characters; leave blank for the default (MARLOWICK).";
}

// The label cell: the row's title and its help button, 140 wide.
QWidget* rowLabel(const std::string& title, const std::string& help, QWidget* parent) {
    auto* cell = new QWidget(parent);
    // A fixed width gives column 0 one width whatever the title, and the title is kept on one
    // line.
    cell->setFixedWidth(140);
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    QLabel* text = views::styledLabel(title, BrandFont::callout, BrandColor::textMuted, cell);
    text->setWordWrap(false);
    row->addWidget(text);
    row->addWidget(new InfoHint(title, help, cell));
    // The stretch keeps the title and its hint packed to the left of the cell.
    row->addStretch(1);
    return cell;
}

void styleCheckBox(QCheckBox& box) {
    box.setFont(BrandStyle::font(BrandFont::callout));
    views::setTextColor(box, BrandColor::text);
}

void styleField(QWidget& field) {
    field.setFont(BrandStyle::font(BrandFont::callout));
    // The application's look draws a combo box as this flat field; a style sheet would hand
    // its drop-down part to a bevelled button.
    if (qobject_cast<QComboBox*>(&field) != nullptr) return;
    // The selectors name QLineEdit only. The four arguments fill %1 to %4 in order: surface, text,
    // border and primary. A focused field trades its 1 px border for a 2 px primary one.
    field.setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3;"
                                       " border-radius: 6px; padding: 3px 6px; }"
                                       "QLineEdit:focus { border: 2px solid %4; }")
                            .arg(BrandStyle::color(BrandColor::surface).name(),
                                 BrandStyle::color(BrandColor::text).name(),
                                 BrandStyle::color(BrandColor::border).name(),
                                 BrandStyle::color(BrandColor::primary).name()));
}

}  // namespace

std::string AdvancedOptionsSection::versionLabel(const VentoyReleaseManifest& manifest,
                                                 const std::string& recommendedVersion) {
    // This is an exact string comparison: a manifest whose version differs from recommendedVersion
    // in any character is returned unchanged.
    return manifest.version() == recommendedVersion ? manifest.version() + " (recommended)" : manifest.version();
}

AdvancedOptionsSection::AdvancedOptionsSection(HomeOperationKind operationKind,
                                               ui::Binding<AdvancedInstallOptions> boundOptions, std::int64_t capacity,
                                               DataVolumePlan::Drive targetDrive,
                                               std::function<AdvancedInstallOptions()> driveDefaults,
                                               std::shared_ptr<VentoyCatalogModel> catalogModel, QWidget* parent)
    : QWidget(parent), kind(operationKind), options(std::move(boundOptions)), capacityBytes(capacity),
      drive(targetDrive), defaults(std::move(driveDefaults)), catalog(std::move(catalogModel)) {
    ui::identify(*this, "home.confirm.advanced.section");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(14);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(14);
    grid->setColumnStretch(1, 1);
    // placeRow captures this counter by reference, so each call takes the next grid row, whichever
    // helper calls it.
    int row = 0;
    // A row's label, with its help button, is made after its control but read before it.
    const auto placeRow = [&](const std::string& title, const std::string& help, QWidget* control,
                              Qt::Alignment labelAlignment, Qt::Alignment controlAlignment) {
        QWidget* label = rowLabel(title, help, this);
        grid->addWidget(label, row, 0, labelAlignment);
        grid->addWidget(control, row, 1, controlAlignment);
        ui::orderTabStops({label, control});
        ++row;
    };
    const auto addRow = [&](const std::string& title, const std::string& help, QWidget* control, bool top) {
        // The same vertical alignment is used for both cells, so a single-line title stays level
        // with its control.
        const Qt::Alignment vertical = top ? Qt::AlignTop : Qt::AlignVCenter;
        placeRow(title, help, control, vertical, vertical | Qt::AlignLeft);
    };
    // A cell with a note under its control takes the row's whole width.
    const auto addCellRow = [&](const std::string& title, const std::string& help, QWidget* cell) {
        placeRow(title, help, cell, Qt::AlignTop, Qt::AlignTop);
    };

    // Segment 0 means MBR and segment 1 means GPT. sync maps back with the same order, so the
    // labels must stay in this order.
    partitionStyle = new ui::SegmentedControl(QStringLiteral("home.confirm.advanced.partitionStyle"), {"MBR", "GPT"}, this);
    partitionStyle->setAccessibleName(QStringLiteral("Partition scheme"));
    connect(partitionStyle, &ui::SegmentedControl::chosen, this, [this](int index) {
        write([index](AdvancedInstallOptions& value) {
            value.partitionStyle = index == 0 ? PartitionStyle::mbr : PartitionStyle::gpt;
        });
    });
    // The help text depends on the target drive, so it comes from the presentation rather than
    // from a constant.
    addRow("Partition scheme", OperationConfirmationPresentation::partitionSchemeHelp(drive), partitionStyle, false);

    if (installs()) {
        auto* formatCell = new QWidget(this);
        auto* formatColumn = new QVBoxLayout(formatCell);
        formatColumn->setContentsMargins(0, 0, 0, 0);
        formatColumn->setSpacing(6);
        filesystem = new ui::SegmentedControl(QStringLiteral("home.confirm.advanced.filesystem"), {"exFAT", "FAT32"},
                                              formatCell);
        filesystem->setAccessibleName(QStringLiteral("Format"));
        formatColumn->addWidget(filesystem, 0, Qt::AlignLeft);
        // sync shows this note only while the stored file system is FAT32.
        fat32Note = new viewkit::Note("home.confirm.advanced.fat32Note", "info.circle", BrandColor::warningText, inBox,
                                      formatCell);
        fat32Note->setText("FAT32 can't hold files over 4 GB — Marlowick will refuse larger images for this drive.");
        formatColumn->addWidget(fat32Note);
        connect(filesystem, &ui::SegmentedControl::chosen, this, [this](int index) {
            write([index](AdvancedInstallOptions& value) {
                value.filesystem = index == 0 ? DriveFilesystem::exfat : DriveFilesystem::fat32;
                // Changing the file system can leave the stored cluster size outside what the new
                // system offers. For example, a size in exFAT's clusterChoices but not in FAT32's
                // falls back to automatic, so the stored choice is always one the combo can list.
                const auto offered = value.clusterChoices();
                if (std::find(offered.begin(), offered.end(), value.clusterChoice) == offered.end()) {
                    value.clusterChoice = ClusterChoice::automatic;
                }
            });
        });
        formatCell->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        addCellRow("Format", formatHelp, formatCell);
    } else {
        // For removal the format cannot be chosen. A plain label takes the control's place under
        // the same object name, so it is found by the same identifier.
        QLabel* fixed = views::styledLabel("exFAT", BrandFont::callout, BrandColor::textMuted, this);
        fixed->setObjectName(QStringLiteral("home.confirm.advanced.filesystem"));
        addRow("Format", formatHelp, fixed, true);
    }

    // Each item carries its ClusterChoice's raw value as a qlonglong, and the activated handler
    // maps it back.
    cluster = new QComboBox(this);
    ui::identify(*cluster, "home.confirm.advanced.cluster", "Cluster size");
    styleField(*cluster);
    cluster->setMinimumWidth(160);
    // Qt emits activated only for a user choice, not when fillClusters repopulates the box, so a
    // refill never writes back into the options.
    connect(cluster, &QComboBox::activated, this, [this](int index) {
        const auto raw = cluster->itemData(index).toLongLong();
        write([raw](AdvancedInstallOptions& value) {
            // A raw value that clusterChoiceFromRaw cannot map stores automatic.
            value.clusterChoice = clusterChoiceFromRaw(raw).value_or(ClusterChoice::automatic);
        });
    });
    addRow("Cluster size", clusterHelp, cluster, false);

    volumeLabel = new QLineEdit(this);
    ui::identify(*volumeLabel, "home.confirm.advanced.label", "Volume label");
    volumeLabel->setPlaceholderText(QStringLiteral("MARLOWICK"));
    styleField(*volumeLabel);
    volumeLabel->setMinimumWidth(160);
    // textEdited fires only for typing, not for the setText in sync, so writing here does not loop
    // through sync.
    connect(volumeLabel, &QLineEdit::textEdited, this, [this](const QString& text) {
        const std::string typed = text.toStdString();
        // Capturing typed by reference holds because write runs the change before returning.
        write([&typed](AdvancedInstallOptions& value) { value.volumeLabel = typed; });
    });
    addRow("Volume label", volumeLabelHelp(), volumeLabel, false);

    if (installs()) {
        align = new QCheckBox(QStringLiteral("Align partitions to 4 KB"), this);
        ui::identify(*align, "home.confirm.advanced.align");
        styleCheckBox(*align);
        // clicked fires only for a user click, not for setChecked in sync.
        connect(align, &QCheckBox::clicked, this, [this](bool on) {
            write([on](AdvancedInstallOptions& value) { value.alignTo4K = on; });
        });
        addRow("Alignment", alignHelp, align, false);

        auto* reserveCell = new QWidget(this);
        auto* reserveColumn = new QVBoxLayout(reserveCell);
        reserveColumn->setContentsMargins(0, 0, 0, 0);
        reserveColumn->setSpacing(8);
        // Its caption is longer than the column is wide: it wraps beside the box.
        reserveToggle = new QCheckBox(reserveCell);
        reserveToggle->setObjectName(QStringLiteral("home.confirm.advanced.reserveToggle"));
        connect(reserveToggle, &QCheckBox::clicked, this, [this](bool on) {
            write([on](AdvancedInstallOptions& value) { value.reserveEnabled = on; });
        });
        reserveColumn->addLayout(viewkit::captionedCheckBox(*reserveToggle, "Leave free space at the end of the disk",
                                                            BrandFont::callout, BrandColor::text));
        // sync shows this line only while the reserve is enabled.
        reserveLine = new QWidget(reserveCell);
        auto* amountRow = new QHBoxLayout(reserveLine);
        amountRow->setContentsMargins(0, 0, 0, 0);
        amountRow->setSpacing(8);
        reserveAmount = new QLineEdit(reserveLine);
        ui::identify(*reserveAmount, "home.confirm.advanced.reserveAmount", "Reserve amount");
        reserveAmount->setPlaceholderText(QStringLiteral("0"));
        reserveAmount->setFixedWidth(80);
        styleField(*reserveAmount);
        connect(reserveAmount, &QLineEdit::textEdited, this, [this](const QString& text) {
            // Text that is not a whole number keeps the last amount that was one.
            bool ok = false;
            // Parsing uses the current locale, so in an English locale "1,024" reads as 1024. An
            // empty field fails to parse and leaves the stored amount as it was.
            const qlonglong amount = QLocale().toLongLong(text.trimmed(), &ok);
            if (!ok) return;
            write([amount](AdvancedInstallOptions& value) { value.reserveAmount = amount; });
        });
        reserveUnit = new ui::SegmentedControl(QStringLiteral("home.confirm.advanced.reserveUnit"), {"MB", "GB"},
                                               reserveLine);
        reserveUnit->setAccessibleName(QStringLiteral("Reserve unit"));
        reserveUnit->setFixedWidth(96);
        connect(reserveUnit, &ui::SegmentedControl::chosen, this, [this](int index) {
            write([index](AdvancedInstallOptions& value) {
                // Segment 0 means megabytes and segment 1 means gigabytes, matching the index that
                // sync sets.
                value.reserveUnit = index == 0 ? ReserveUnit::megabytes : ReserveUnit::gigabytes;
            });
        });
        amountRow->addWidget(reserveAmount);
        amountRow->addWidget(reserveUnit);
        amountRow->addStretch(1);
        reserveColumn->addWidget(reserveLine);
        addCellRow("Reserve space", reserveHelp, reserveCell);

        auto* versionCell = new QWidget(this);
        auto* versionColumn = new QVBoxLayout(versionCell);
        versionColumn->setContentsMargins(0, 0, 0, 0);
        versionColumn->setSpacing(6);
        version = new QComboBox(versionCell);
        ui::identify(*version, "home.confirm.advanced.version", "Ventoy version");
        styleField(*version);
        version->setMinimumWidth(180);
        connect(version, &QComboBox::activated, this, [this](int index) {
            // The item data is the bare version string; the shown text may carry " (recommended)".
            const std::string chosen = version->itemData(index).toString().toStdString();
            write([&chosen](AdvancedInstallOptions& value) { value.selectedVentoyVersion = chosen; });
        });
        versionColumn->addWidget(version, 0, Qt::AlignLeft);
        versionOlderNote = new viewkit::Note("home.confirm.advanced.versionOlderNote", "info.circle",
                                             BrandColor::warningText, inBox, versionCell);
        versionColumn->addWidget(versionOlderNote);
        addCellRow("Ventoy version", versionHelp, versionCell);
        // The list is filled before the first sync, so that sync can find the stored version among
        // the items.
        fillVersions();
        // A refreshed catalog moves the "(recommended)" mark and the list.
        catalogSubscription = this->catalog->observers().subscribe([this](VentoyCatalogModel::Property) {
            // The refill clears the combo's current item, so sync runs next to select the stored
            // version again.
            fillVersions();
            sync();
        });
    }
    column->addLayout(grid);

    // sync sets this note's text to the first refusal from optionsRefusal and hides it when there
    // is none.
    validation = new viewkit::Note("home.confirm.advanced.validation", "exclamationmark.triangle.fill",
                                   BrandColor::errorText, inBox, this);
    column->addWidget(validation);
    reset = viewkit::linkButton("Reset to proven defaults", BrandFont::caption, BrandColor::primary, this);
    ui::identify(*reset, "home.confirm.advanced.reset", "Reset to proven defaults");
    connect(reset, &QPushButton::clicked, this, [this] {
        // This replaces the whole value at once, so it sets the binding directly instead of going
        // through write. It still resyncs and reports the edit.
        this->options.set(defaults());
        sync();
        emit edited();
    });
    column->addWidget(reset, 0, Qt::AlignLeft);

    // This first sync fills the cluster list, the texts and the checks, and sets which notes are
    // visible.
    sync();
}

AdvancedOptionsSection::~AdvancedOptionsSection() {
    // The subscription is non-zero only when the version row was built, which is only when
    // installing.
    if (catalogSubscription != 0) catalog->observers().unsubscribe(catalogSubscription);
}

bool AdvancedOptionsSection::installs() const { return needsVentoyAssets(kind); }

// Each control's change receives the current bound value, not a value kept in the widget. Several
// controls can therefore edit without overwriting each other's fields.
void AdvancedOptionsSection::write(const std::function<void(AdvancedInstallOptions&)>& change) {
    AdvancedInstallOptions value = options.get();
    change(value);
    options.set(value);
    sync();
    emit edited();
}

void AdvancedOptionsSection::fillVersions() {
    // There is no version combo when removing.
    if (version == nullptr) return;
    // The blocker silences the combo while it is cleared and refilled, so no index change is
    // reported mid-fill.
    const QSignalBlocker blocker(version);
    version->clear();
    const std::string recommended = catalog->recommended().version();
    for (const VentoyReleaseManifest& manifest : catalog->available()) {
        version->addItem(ui::qtText(versionLabel(manifest, recommended)), ui::qtText(manifest.version()));
    }
}

void AdvancedOptionsSection::fillClusters(const AdvancedInstallOptions& value) {
    // Installing offers what the chosen file system can hold; removal always formats exFAT.
    std::vector<ClusterChoice> offered(allClusterChoices.begin(), allClusterChoices.end());
    // Replacing the full list with value.clusterChoices() ties the items to the chosen file
    // system.
    if (installs()) offered = value.clusterChoices();
    const QSignalBlocker blocker(cluster);
    cluster->clear();
    for (ClusterChoice choice : offered) {
        cluster->addItem(ui::qtText(label(choice)), QVariant::fromValue<qlonglong>(rawValue(choice)));
    }
    // If the stored choice is not among the items, findData returns -1 and the box shows no item.
    cluster->setCurrentIndex(cluster->findData(QVariant::fromValue<qlonglong>(rawValue(value.clusterChoice))));
}

void AdvancedOptionsSection::sync() {
    const AdvancedInstallOptions value = options.get();
    partitionStyle->setCurrentIndex(value.partitionStyle == PartitionStyle::mbr ? 0 : 1);
    if (filesystem != nullptr) {
        filesystem->setCurrentIndex(value.filesystem == DriveFilesystem::exfat ? 0 : 1);
        fat32Note->setVisible(value.filesystem == DriveFilesystem::fat32);
    }
    fillClusters(value);
    // Comparing before setting matters because sync runs after every keystroke. An unconditional
    // setText would move the cursor to the end while the user types.
    if (volumeLabel->text().toStdString() != value.volumeLabel) volumeLabel->setText(ui::qtText(value.volumeLabel));
    // align stands in for the install-only controls, which are all built together.
    if (align != nullptr) {
        align->setChecked(value.alignTo4K);
        reserveToggle->setChecked(value.reserveEnabled);
        reserveLine->setVisible(value.reserveEnabled);
        bool ok = false;
        // The parsed number is compared, not the text, so a typed "1,024" stored as 1024 is left
        // as typed. Text that does not parse, such as an empty field, is replaced by the stored
        // amount.
        const qlonglong shownAmount = QLocale().toLongLong(reserveAmount->text().trimmed(), &ok);
        if (!ok || shownAmount != value.reserveAmount) {
            reserveAmount->setText(QLocale().toString(static_cast<qlonglong>(value.reserveAmount)));
        }
        reserveUnit->setCurrentIndex(value.reserveUnit == ReserveUnit::megabytes ? 0 : 1);
        // This silences the combo's index signals while sync moves it to the stored version.
        const QSignalBlocker blocker(version);
        const int index = version->findData(ui::qtText(value.selectedVentoyVersion));
        version->setCurrentIndex(index);
        // The note shows whenever the selected version differs from the catalog's recommended one,
        // and its text names that recommended version.
        const bool older = value.selectedVentoyVersion != catalog->catalog()->recommended().version();
        versionOlderNote->setVisible(older);
        if (older) {
            versionOlderNote->setText("Older than the recommended " + catalog->recommended().version() +
                                      ". Newer releases usually boot more machines — pick it only if you need this "
                                      "exact version.");
        }
    }
    const std::optional<std::string> error =
        OperationConfirmationPresentation::optionsRefusal(kind, value, capacityBytes, drive);
    validation->setVisible(error.has_value());
    if (error) validation->setText(*error);
    // defaults() is called on every sync, so the link follows the drive's current defaults.
    reset->setVisible(!(value == defaults()));
}

void AdvancedOptionsSection::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The whole widget is painted as a sunken rounded box with radius 12. The notes' inBox
    // background is the same colour, so they blend into it.
    paintRoundedBox(painter, rect(), 12, BrandStyle::color(BrandColor::surfaceSunken));
}

}  // namespace marlowick
