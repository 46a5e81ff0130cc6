#include "Home/Views/HomeView.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "Design/BrandCard.hpp"
#include "Design/BrandStyle.hpp"
#include "Design/SymbolIcons.hpp"
#include "Home/HomeHeroPresentation.hpp"
#include "Home/OperationConfirmationPresentation.hpp"
#include "Home/VentoyUpdatePresentation.hpp"
#include "Home/Views/DriveContextViews.hpp"
#include "Home/HomeStatePresentation.hpp"
#include "Home/Views/OperationConfirmationView.hpp"
#include "Home/Views/OperationProgressView.hpp"
#include "Home/Views/RawImageReadingView.hpp"
#include "Home/Views/ViewElements.hpp"
#include "Home/Views/ViewKit.hpp"
#include "UI/Accessibility.hpp"
#include "UI/ApplicationLook.hpp"
#include "UI/BrandHeader.hpp"
#include "UI/DestructiveQuestion.hpp"
#include "UI/HomeBackground.hpp"
#include "UI/PlainText.hpp"
#include "UI/Sheet.hpp"
#include "UI/TabOrder.hpp"

namespace marlowick {
namespace {

using State = HomeDriveState;
using Property = HomeViewModel::Property;
using Kind = HomeOperationKind;

// The hero's narrowest: the card and the padding around it.
constexpr int heroMinimumWidth = 520;
// The brand header's place: 20 from the leading edge, 40 from the top, and the room kept
// between it and the content scrolling below it.
constexpr int headerLeading = 20;
constexpr int headerTop = 40;
constexpr int headerClearance = 12;

// The state's symbol on a tinted disc with a ring of the same colour. Decoration.
class StateIcon : public QWidget {
public:
    StateIcon(std::string symbol, BrandColor tint, QWidget* parent) : QWidget(parent), name(std::move(symbol)), color(tint) {
        setFixedSize(64, 64);
        ui::hideFromAccessibility(*this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF disc = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.setPen(QPen(BrandStyle::color(color, 0.32), 1.5));
        painter.setBrush(BrandStyle::color(color, 0.18));
        painter.drawEllipse(disc);
        const int size = 34;
        const QPixmap icon = SymbolIcons::tinted(name, size, BrandStyle::color(color), devicePixelRatioF());
        painter.drawPixmap(QRect((width() - size) / 2, (height() - size) / 2, size, size), icon);
    }

private:
    std::string name;
    BrandColor color;
};

QHBoxLayout* linkRow(QVBoxLayout& into, int spacing) {
    auto* row = new QHBoxLayout;
    row->setSpacing(spacing);
    row->addStretch(1);
    into.addLayout(row);
    return row;
}

void closeRow(QHBoxLayout& row) { row.addStretch(1); }

QPushButton* link(QWidget* parent, const HomeHeroPresentation::Link& entry, BrandFont font, BrandColor tint) {
    QPushButton* button = entry.destructive ? viewkit::destructiveLinkButton(entry.title, font, parent)
                                            : viewkit::linkButton(entry.title, font, tint, parent);
    ui::identify(*button, entry.identifier, entry.accessibilityLabel.empty() ? entry.title : entry.accessibilityLabel,
                 entry.accessibilityHint);
    if (entry.emphasised) {
        QFont semibold = button->font();
        semibold.setWeight(QFont::DemiBold);
        button->setFont(semibold);
    }
    button->setEnabled(entry.enabled);
    return button;
}

bool holdsKind(const std::optional<Kind>& kind, std::initializer_list<Kind> kinds) {
    if (!kind) return false;
    for (Kind candidate : kinds) {
        if (*kind == candidate) return true;
    }
    return false;
}

}  // namespace

struct HomeView::SheetSlot {
    std::function<bool()> presented;
    std::function<void()> dismiss;  // writes "closed" into the model
    std::function<QDialog*(QWidget& window)> make;
    QPointer<QDialog> sheet;
    Appearance appearance = Appearance::light;  // the one `sheet` was made in
    // What the sheet says, when the model may reword it while it is open; none: it is made
    // once.
    std::function<std::string()> wording = {};
    std::string madeWith;  // the wording `sheet` was made with
};

std::optional<std::int64_t> HomeView::capacity(const HomeViewModel& model) {
    if (!model.disk()) return std::nullopt;
    return model.disk()->sectorCount * model.disk()->sectorSize;
}

BrandColor HomeView::backdropAccent(const HomeDriveState& state, const std::string& recommendedVersion) {
    if (const auto* ready = std::get_if<State::VentoyReady>(&state.value)) {
        return VentoyUpdatePresentation(ready->installedVersion, recommendedVersion).offersUpdate()
                   ? BrandColor::accent
                   : BrandColor::successText;
    }
    if (state.is<State::Incompatible>() || state.is<State::Unreadable>()) return BrandColor::warningText;
    if (state.is<State::Error>()) return BrandColor::errorText;
    if (const auto* done = std::get_if<State::Done>(&state.value)) {
        return done->outcome.isSuccess() ? BrandColor::successText : BrandColor::errorText;
    }
    return BrandColor::primary;
}

bool HomeView::continueOnPhone(const HomeDriveState& state) {
    const auto* done = std::get_if<State::Done>(&state.value);
    return done != nullptr && done->outcome.isSuccess() &&
           (done->kind == Kind::prepare || done->kind == Kind::reinstall || done->kind == Kind::update);
}

HomeView::HomeView(std::shared_ptr<HomeViewModel> model, HomeViewPanels givenPanels, QWidget* parent)
    : QWidget(parent), homeModel(std::move(model)), catalog(homeModel->catalogModel()), panels(std::move(givenPanels)) {
    setObjectName(QStringLiteral("home.view"));
    // The view holds the focus while no control does: when the window opens, and after a
    // click where no control is. Tab from it enters the controls at the main action.
    setFocusPolicy(Qt::ClickFocus);
    setMinimumSize(heroMinimumWidth, 560);

    backdrop = new HomeBackground(BrandStyle::color(BrandColor::primary), this);
    backdrop->setObjectName(QStringLiteral("home.backdrop"));

    row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The brand header has its own strip at the top of the content column, and the content
    // scrolls below it: nothing is ever drawn under the header.
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header = new BrandHeader(46, this);
    header->setObjectName(QStringLiteral("home.brandHeader"));
    ui::hideFromAccessibility(*header);
    auto* headerStrip = new QHBoxLayout;
    headerStrip->setContentsMargins(headerLeading, headerTop, 0, headerClearance);
    headerStrip->addWidget(header);
    headerStrip->addStretch(1);
    column->addLayout(headerStrip);
    scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("home.content"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    BrandStyle::styleScrollBars(*scroll);
    // Not a control: Tab goes to what the page holds, and the page scrolls to show it.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);
    // The content (the hero, or the progress) sits on a page that stays: the one it
    // replaces is hidden there until it is deleted, never taken out of the window.
    page = new QWidget;
    pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pageColumn->setSpacing(0);
    scroll->setWidget(page);
    page->setAutoFillBackground(false);
    // The page scrolls only when what it holds is taller than the room it has (fitScrollBar).
    page->installEventFilter(this);
    scroll->viewport()->installEventFilter(this);
    column->addWidget(scroll, 1);
    row->addLayout(column, 1);

    // The sheets, each bound to its one model property.
    auto slot = [this](std::function<bool()> presented, std::function<void()> dismiss,
                       std::function<QDialog*(QWidget&)> make, std::function<std::string()> wording = {}) {
        sheets.push_back(std::make_unique<SheetSlot>(
            SheetSlot{std::move(presented), std::move(dismiss), std::move(make), {}, Appearance::light,
                      std::move(wording), {}}));
        return sheets.back().get();
    };
    // The picked image while its first blocks are read, before its confirmation: closed by
    // any means, the model stops waiting for them.
    slot([this] { return homeModel->rawImageReading().has_value(); }, [this] { homeModel->cancelRawImageReading(); },
         [this](QWidget& window) -> QDialog* {
             const std::optional<RawImageReading>& reading = homeModel->rawImageReading();
             return reading ? new RawImageReadingView(window, *reading) : nullptr;
         });
    confirmation = slot(
        [this] { return homeModel->pendingOperation().has_value(); },
        [this] {
            if (homeModel->pendingOperation()) homeModel->setPendingOperation(std::nullopt);
            homeModel->setPendingRawImage(std::nullopt);
        },
        [this](QWidget& window) { return makeConfirmation(window); });
    slot([this] { return homeModel->isPickingDisk(); },
         [this] {
             if (homeModel->isPickingDisk()) homeModel->setIsPickingDisk(false);
         },
         [this](QWidget& window) -> ui::Sheet* {
             return panels.drivePicker ? panels.drivePicker(window, *homeModel) : nullptr;
         });
    slot([this] { return homeModel->browser() != nullptr; }, [this] { homeModel->closeDriveBrowser(); },
         [this](QWidget& window) -> QDialog* {
             return panels.driveBrowser ? panels.driveBrowser(window, *homeModel) : nullptr;
         });
    slot([this] { return homeModel->isShowingBootGuide(); },
         [this] {
             if (homeModel->isShowingBootGuide()) homeModel->setIsShowingBootGuide(false);
         },
         [this](QWidget& window) -> ui::Sheet* {
             if (!panels.bootGuide) return nullptr;
             return panels.bootGuide(window, [model = homeModel] { model->setIsShowingBootGuide(false); });
         });

    // Cancel's question follows the run: worded again when what stopping leaves changes,
    // gone when the run ends. Its Stop stops the run; any other way of closing it keeps it.
    slot([this] { return homeModel->stopQuestion().has_value(); }, [this] { homeModel->keepRunning(); },
         [this](QWidget& window) -> QDialog* {
             const std::optional<StopQuestion> question = homeModel->stopQuestion();
             if (!question) return nullptr;
             auto* asking = new ui::DestructiveQuestion(window, QStringLiteral("home.stopQuestion"),
                                                        {question->title,
                                                         question->message,
                                                         {question->stopLabel, "home.stopQuestion.stop"},
                                                         {question->keepLabel, "home.stopQuestion.keep"}});
             connect(asking, &QDialog::finished, this, [model = homeModel](int answer) {
                 if (answer == QDialog::Accepted) model->cancelOperation();
             });
             return asking;
         },
         [this] {
             const std::optional<StopQuestion> question = homeModel->stopQuestion();
             return question ? question->title + "\n" + question->message : std::string();
         });

    modelSubscription = homeModel->observers().subscribe([this](Property property) { observe(property); });
    catalogSubscription = catalog->observers().subscribe([this](VentoyCatalogModel::Property) {
        contentDirty = true;
        scheduleRender();
    });
    render();
}

HomeView::~HomeView() {
    homeModel->observers().unsubscribe(modelSubscription);
    catalog->observers().unsubscribe(catalogSubscription);
    for (const auto& slot : sheets) {
        if (slot->sheet) {
            slot->sheet->disconnect(this);
            delete slot->sheet.data();
        }
    }
}

void HomeView::observe(Property property) {
    switch (property) {
        // What the hero, the drive row, the sheets and the alert show.
        case Property::state:
        case Property::pendingOperation:
        case Property::availableDisks:
        case Property::hiddenFixedStorageCount:
        case Property::driveImages:
        case Property::browser:
        case Property::rawWriteBlocked:
        case Property::isPickingDisk:
        case Property::isShowingBootGuide:
        case Property::disk:
        case Property::selectedDiskName:
        case Property::lastDiagnostics:
        case Property::uiTestAutoOperation:
        case Property::operationStopping:
        case Property::cancelNotice:
        case Property::ejectNotice:
        case Property::driveHeldByStop:
            contentDirty = true;
            scheduleRender();
            return;
        case Property::pendingRawImage:
            // An open sheet shows the image's size on the drive once it is read.
            if (confirmationView != nullptr && homeModel->pendingRawImage()) {
                confirmationView->setImageSizeOnDrive(homeModel->pendingRawImage()->sizeOnDrive);
            }
            contentDirty = true;
            scheduleRender();
            return;
        case Property::stopQuestion:
        case Property::runMoment:
        case Property::rawImageReading:
            // Cancel's question opens, closes, or is worded anew; the picked image's reading
            // sheet opens or closes.
            scheduleRender();
            return;
        case Property::advancedOptions:
            // The sheet follows the options it edits; the hero does not show them.
            if (confirmationView != nullptr) confirmationView->sync();
            return;
        default:
            // The rest (what the running operation keeps for itself, the scan's settings)
            // shows through the state alone.
            return;
    }
}

void HomeView::scheduleRender() {
    if (renderQueued) return;
    renderQueued = true;
    QTimer::singleShot(0, this, [this] { render(); });
}

void HomeView::renderPending() {
    if (renderQueued) render();
}

void HomeView::render() {
    renderQueued = false;
    if (contentDirty) renderContent();
    contentDirty = false;
    renderSheets();
    renderAlert();
}

void HomeView::renderContent() {
    contentAppearance = BrandStyle::currentAppearance();
    const HomeDriveState& state = homeModel->state();
    backdrop->setAccent(BrandStyle::color(backdropAccent(state, catalog->recommended().version())));

    // Focus stays on the element of the same name when the content is made again.
    QString focused;
    if (QWidget* focus = QApplication::focusWidget(); focus != nullptr && scroll->isAncestorOf(focus)) {
        focused = focus->objectName();
    }

    bool replaced = true;
    if (const auto* running = std::get_if<State::OperationRunning>(&state.value)) {
        if (progress != nullptr && progress->kind() == running->kind) {
            progress->setProgress(running->progress);
            replaced = false;
        } else {
            const bool chosenRelease = holdsKind(running->kind, {Kind::prepare, Kind::reinstall, Kind::removeVentoy});
            const std::optional<std::string> version =
                chosenRelease ? std::optional(homeModel->advancedOptions().selectedVentoyVersion) : std::nullopt;
            auto* made = new OperationProgressView(
                running->kind, running->progress, version, *catalog->catalog(),
                [model = homeModel] { model->requestCancel(); },
                OperationProgressView::Target{homeModel->deviceName(), capacity(*homeModel).value_or(-1)}, page);
            replaceContent(made);
            progress = made;
        }
        progress->setStopping(homeModel->isStoppingOperation());
    } else {
        progress = nullptr;
        replaceContent(makeHero());
    }
    if (!focused.isEmpty() && content != nullptr) {
        const auto matches = content->findChildren<QWidget*>(focused);
        if (!matches.isEmpty()) matches.front()->setFocus(Qt::OtherFocusReason);
    }

    const bool flag = continueOnPhone(state);
    const bool panelChanges = phonePanelFlag != flag;
    if (panelChanges) {
        phonePanelFlag = flag;
        if (phonePanel != nullptr) retire(*phonePanel);
        phonePanel = panels.phoneApp ? panels.phoneApp(flag) : nullptr;
        if (phonePanel != nullptr) row->addWidget(phonePanel, 0);
        // At its narrowest the window still shows the hero whole beside the panel; what is
        // too tall for it scrolls.
        setMinimumWidth(heroMinimumWidth + scroll->verticalScrollBar()->sizeHint().width() +
                        (phonePanel != nullptr ? phonePanel->minimumSizeHint().width() : 0));
    }
    // Tab goes round in reading order, the content's controls then the panel's, entered at
    // the state's main action: from the view, which holds the focus while no control does,
    // the first Tab lands on it, its links and the drive row follow, then the panel, and
    // what the card shows above the action comes last.
    if (replaced || panelChanges) {
        QWidget* mainAction =
            content != nullptr ? content->findChild<QWidget*>(QStringLiteral("home.primaryAction")) : nullptr;
        ui::orderTabStopsFrom(*this, mainAction, {content, phonePanel});
    }
}

void HomeView::retire(QWidget& old) {
    // Asked of the window (which keeps its focus control while a sheet over it has the
    // keyboard), and before it hides: hiding the focused control hands the focus on to the
    // next one in the chain (the phone panel, past the new content). The view takes it
    // instead, so that the next Tab lands on the new content's main action.
    QWidget* focus = window()->focusWidget();
    const bool heldFocus = focus != nullptr && old.isAncestorOf(focus);
    // Hidden at once, so that it is never shown, read or found beside its replacement; kept
    // in the window, so that it never becomes a window of its own, until it is deleted.
    old.hide();
    if (QLayout* holder = old.parentWidget() != nullptr ? old.parentWidget()->layout() : nullptr) {
        holder->removeWidget(&old);
    }
    if (heldFocus) setFocus(Qt::OtherFocusReason);
    old.deleteLater();
}

void HomeView::replaceContent(QWidget* next) {
    if (content != nullptr) retire(*content);
    content = next;
    next->setParent(page);
    next->setAutoFillBackground(false);
    pageColumn->addWidget(next);
    next->show();
}

QWidget* HomeView::makeHero() {
    HomeViewModel& model = *homeModel;
    const HomeDriveState& state = model.state();
    const HomeStatePresentation presentation(state);
    const std::optional<std::int64_t> driveBytes = capacity(model);
    const HomeHeroPresentation parts(
        state, HomeHeroPresentation::Inputs{
                   .recommendedVersion = catalog->recommended().version(),
                   .capacityBytes = driveBytes,
                   .hasDisk = model.disk().has_value(),
                   .deviceName = model.deviceName(),
                   .availableDiskCount = model.availableDisks().size(),
                   .hiddenFixedStorageCount = model.hiddenFixedStorageCount(),
                   .hasDiagnostics = model.lastDiagnostics().has_value(),
                   .stateHasDriveStatus = presentation.contextStatus.has_value(),
                   .primaryActionErases = presentation.primaryAction && presentation.primaryAction->isDestructive,
                   .cancelNotice = model.cancelNotice(),
                   .ejectNotice = model.ejectNotice(),
                   .isOffered = [&model](DriveAction action) { return model.isOffered(action); },
               });

    auto* hero = new QWidget(page);
    ui::identify(*hero, "home.root");
    hero->setMinimumSize(heroMinimumWidth, 560);
    QVBoxLayout* column = viewkit::screenColumn(*hero);

    auto* icon = new StateIcon(presentation.systemImage, presentation.iconColor, hero);
    icon->setObjectName(QStringLiteral("home.hero.icon"));
    column->addWidget(icon, 0, Qt::AlignHCenter);

    auto* card = new BrandCard(16, hero);
    card->setObjectName(QStringLiteral("home.hero.card"));
    card->setFixedWidth(440);
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(20, 20, 20, 20);
    rows->setSpacing(12);
    viewkit::addCentred(*column, card);

    // 1. The drive and its status.
    if (parts.showsDriveHeader) {
        rows->addWidget(new DriveContextHeader(model.deviceName(), driveBytes.value_or(-1), *presentation.contextStatus, card));
    }

    // 2. Title, subtitle and the explanation link.
    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    QLabel* title = views::styledLabel(presentation.title, BrandFont::heroTitle, BrandColor::textHeading, card);
    title->setAlignment(Qt::AlignHCenter);
    ui::identify(*title, "home.hero.title", presentation.title, "heading");
    texts->addWidget(title);
    if (presentation.subtitle) {
        QLabel* subtitle = views::styledLabel(*presentation.subtitle, BrandFont::body, BrandColor::textMuted, card);
        subtitle->setAlignment(Qt::AlignHCenter);
        ui::identify(*subtitle, "home.hero.subtitle", *presentation.subtitle);
        texts->addWidget(subtitle);
    }
    if (parts.notice) {
        QLabel* notice = views::styledLabel(*parts.notice, BrandFont::callout, BrandColor::text, card);
        notice->setAlignment(Qt::AlignHCenter);
        ui::identify(*notice, "home.hero.notice", *parts.notice);
        texts->addWidget(notice);
    }
    if (presentation.detail) texts->addWidget(new StateInfoLink(*presentation.detail, card), 0, Qt::AlignHCenter);
    rows->addLayout(texts);

    // 3. What a failed operation recorded.
    if (parts.showsDiagnostics && panels.diagnostics) {
        if (QWidget* diagnostics = panels.diagnostics(*model.lastDiagnostics())) rows->addWidget(diagnostics);
    }

    // 4. A large drive is named before an erasing action.
    if (parts.showsLargeDriveCaution) {
        rows->addWidget(new LargeDriveCautionBanner(*driveBytes, "home.hero.largeDriveCaution", card));
    }

    // 5. What a ready drive holds.
    if (const auto* ready = std::get_if<State::VentoyReady>(&state.value); ready != nullptr && parts.showsDriveContents) {
        if (panels.driveInfo) {
            if (QWidget* info = panels.driveInfo(model, *ready)) rows->addWidget(info);
        }
        if (model.driveImages() && panels.driveImages) {
            if (QWidget* images = panels.driveImages(model, *model.driveImages())) rows->addWidget(images);
        }
    }

    // 6. The state's main action.
    if (presentation.primaryAction) {
        const HomeStatePresentation::Action& action = *presentation.primaryAction;
        QPushButton* button = viewkit::prominentButton(
            action.label, action.isDestructive ? BrandColor::errorSolid : BrandColor::primary, card);
        ui::identify(*button, "home.primaryAction", action.accessibilityLabel, action.accessibilityHint.value_or(""));
        button->setMinimumWidth(160);
        button->setEnabled(parts.primaryActionEnabled);
        // Return opens the next step; nothing here erases without the sheet's own confirmation.
        button->setShortcut(QKeySequence(Qt::Key_Return));
        connect(button, &QPushButton::clicked, this, [model = homeModel] { model->primaryAction(); });
        rows->addWidget(button, 0, Qt::AlignHCenter);
    }

    // 7. Secondary actions.
    if (!parts.secondaryLinks.empty()) {
        QHBoxLayout* secondary = linkRow(*rows, 16);
        for (const HomeHeroPresentation::Link& entry : parts.secondaryLinks) {
            secondary->addWidget(actionLink(card, entry, BrandFont::body, BrandColor::primary));
        }
        closeRow(*secondary);
    }

    // The drive row under the card.
    if (parts.driveRow != HomeHeroPresentation::DriveRow::none) {
        const bool finding = parts.driveRow == HomeHeroPresentation::DriveRow::findDrive;
        auto* driveRow = new QVBoxLayout;
        if (finding) driveRow->setSpacing(12);
        QHBoxLayout* links = linkRow(*driveRow, 16);
        for (const HomeHeroPresentation::Link& entry : parts.driveLinks) {
            links->addWidget(finding ? actionLink(hero, entry, BrandFont::body, BrandColor::primary)
                                     : actionLink(hero, entry, BrandFont::callout, BrandColor::textMuted));
        }
        closeRow(*links);
        if (parts.hiddenFixedStorageNotice) {
            const std::string& notice = *parts.hiddenFixedStorageNotice;
            QLabel* hidden = views::styledLabel(notice, BrandFont::caption, BrandColor::textMuted, hero);
            hidden->setAlignment(Qt::AlignHCenter);
            hidden->setFixedWidth(440);  // the card's width
            ui::identify(*hidden, "home.drive.hiddenFixedStorage", notice);
            viewkit::addCentred(*driveRow, hidden);
        }
        column->addLayout(driveRow);
    }
    return hero;
}

QPushButton* HomeView::actionLink(QWidget* parent, const HomeHeroPresentation::Link& entry, BrandFont font,
                                  BrandColor tint) {
    using Role = HomeHeroPresentation::Role;
    QPushButton* button = link(parent, entry, font, tint);
    connect(button, &QPushButton::clicked, this, [model = homeModel, role = entry.role] {
        switch (role) {
            case Role::update: model->requestOperation(Kind::update); return;
            case Role::removeVentoy: model->requestOperation(Kind::removeVentoy); return;
            case Role::tryAgain: model->detect(); return;
            case Role::addImage: model->addAnother(); return;
            case Role::bootGuide: model->setIsShowingBootGuide(true); return;
            case Role::rescan: model->refreshDisks(); return;
            case Role::chooseDrive: model->presentDiskPicker(); return;
        }
    });
    return button;
}

ui::Sheet* HomeView::makeConfirmation(QWidget& window) {
    HomeViewModel& model = *homeModel;
    if (!model.pendingOperation()) return nullptr;
    const std::optional<std::int64_t> driveBytes = capacity(model);
    OperationConfirmationView::Inputs inputs{
        .kind = *model.pendingOperation(),
        .deviceName = model.deviceName(),
        .bsdName = model.bsdName(),
        .deviceCapacityBytes = driveBytes.value_or(0),
        .drive = model.disk() ? DataVolumePlan::Drive{model.disk()->sectorSize, model.disk()->sectorCount}
                              : DataVolumePlan::Drive{},
        .showsLargeDriveCaution =
            OperationConfirmationPresentation::showsLargeDriveCaution(*model.pendingOperation(), driveBytes),
        .downloadHeadsUpBytes = model.pendingOperationDownloadBytes(),
        .rawImage = model.pendingRawImage(),
        .options = {[model = homeModel] { return model->advancedOptions(); },
                    [model = homeModel](AdvancedInstallOptions value) { model->setAdvancedOptions(std::move(value)); }},
        .defaultOptions = [model = homeModel, kind = *model.pendingOperation()] {
            return model->defaultAdvancedOptions(kind);
        },
        .onConfirm = [model = homeModel] { model->confirmPendingOperation(); },
        .onCancel =
            [model = homeModel] {
                if (model->pendingOperation()) model->setPendingOperation(std::nullopt);
                model->setPendingRawImage(std::nullopt);
            },
    };
    auto* sheet = new OperationConfirmationView(window, std::move(inputs), catalog);
    confirmationView = sheet;
    connect(sheet, &QObject::destroyed, this, [this] { confirmationView = nullptr; });
    return sheet;
}

void HomeView::renderSheets() {
    const Appearance appearance = BrandStyle::currentAppearance();
    for (const auto& slot : sheets) {
        const bool want = slot->presented();
        if (want && !slot->sheet) {
            openSheet(*slot);
        } else if (!want && slot->sheet) {
            closeSheet(*slot);
        } else if (want && (slot->appearance != appearance || (slot->wording && slot->wording() != slot->madeWith))) {
            // A sheet's texts and fills carry the brand colours it was made in, and the words.
            remakeSheet(*slot);
        }
    }
}

void HomeView::openSheet(SheetSlot& slot) {
    QDialog* sheet = slot.make(*window());
    if (sheet == nullptr) return;
    slot.sheet = sheet;
    slot.appearance = BrandStyle::currentAppearance();
    if (slot.wording) slot.madeWith = slot.wording();
    SheetSlot* bound = &slot;
    // Closed by any means (Escape, its own buttons, the window manager): the model hears it.
    connect(sheet, &QDialog::finished, this, [this, bound, sheet] {
        if (bound->sheet == sheet) bound->sheet = nullptr;
        sheet->deleteLater();
        if (bound->presented()) bound->dismiss();
        scheduleRender();
    });
    sheet->open();
}

void HomeView::closeSheet(SheetSlot& slot) {
    QDialog* sheet = slot.sheet;
    slot.sheet = nullptr;
    if (sheet != nullptr && sheet->isVisible()) sheet->done(QDialog::Rejected);
    else if (sheet != nullptr) sheet->deleteLater();
}

void HomeView::remakeSheet(SheetSlot& slot) {
    QDialog* old = slot.sheet;
    slot.sheet = nullptr;
    if (old == confirmationView) confirmationView = nullptr;
    // Let go without a word to the model: what it presents stays presented, in the new sheet.
    // What only the old sheet held (a tick, a scroll position) is not carried over: an erase
    // is acknowledged again.
    old->disconnect(this);
    old->hide();
    old->deleteLater();
    openSheet(slot);
}

void HomeView::renderAlert() {
    const std::optional<RawWriteRouting::Blocked>& blocked = homeModel->rawWriteBlocked();
    if (blocked && alert == nullptr) {
        // A notice in the look of the application's questions; the model's texts are shown as
        // they are, never read as markup.
        alert = new ui::DestructiveQuestion(*window(), QStringLiteral("home.rawWriteBlocked.alert"),
                                            {blocked->title, blocked->message, {}, {"OK", "home.rawWriteBlocked.ok"}});
        ui::DestructiveQuestion* shown = alert;
        connect(alert, &QDialog::finished, this, [this, shown] {
            if (alert == shown) alert = nullptr;
            shown->deleteLater();
            if (homeModel->rawWriteBlocked()) homeModel->dismissRawWriteBlocked();
        });
        alert->open();
    } else if (!blocked && alert != nullptr) {
        ui::DestructiveQuestion* shown = alert;
        alert = nullptr;
        shown->done(QDialog::Accepted);
    }
}

void HomeView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (appeared) return;
    appeared = true;
    // The view holds the focus until the user moves it, so that no control takes it when the
    // window is first activated: the first Tab then lands on the main action.
    if (window()->focusWidget() == nullptr) setFocus(Qt::OtherFocusReason);
    // The first scan starts when the window first shows; a scripted scenario runs instead.
    if (homeModel->uiTestAutoOperation()) {
        homeModel->runUiTestAutoOperation();
    } else {
        homeModel->refreshDisks();
    }
}

void HomeView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    backdrop->setGeometry(rect());
    backdrop->lower();
}

bool HomeView::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == page && event->type() == QEvent::LayoutRequest) ||
        (watched == scroll->viewport() && event->type() == QEvent::Resize)) {
        QTimer::singleShot(0, this, [this] { fitScrollBar(); });
    }
    return QWidget::eventFilter(watched, event);
}

void HomeView::fitScrollBar() {
    // What a few pixels past the room would cut is the page's own margin below the content:
    // no scroll bar shows for so little.
    constexpr int slack = 8;
    const QScrollBar* bar = scroll->verticalScrollBar();
    const QWidget* room = scroll->viewport();
    // Measured at the width the page has without the bar.
    const int width = room->width() + (bar->isVisible() ? bar->width() : 0);
    const int needed = page->hasHeightForWidth() ? page->heightForWidth(width) : page->minimumSizeHint().height();
    scroll->setVerticalScrollBarPolicy(needed - room->height() > slack ? Qt::ScrollBarAsNeeded
                                                                        : Qt::ScrollBarAlwaysOff);
}

void HomeView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The appearance changed: the content's brand colours are made again in the new one, and
    // the open sheets with them (renderSheets).
    if (ui::tellsOfAnotherAppearance(*event, contentAppearance)) {
        BrandStyle::styleScrollBars(*scroll);
        contentDirty = true;
        phonePanelFlag.reset();
        scheduleRender();
    }
}

}  // namespace marlowick
