/*
 * Builds the main window's menu bar and keeps the drive and view items enabled in step with a home
 * view model. The constructor creates the File, View, Drive and Help menus. Each toggle starts
 * from its AppSettings flag; when flipped, it writes the setting and passes the new value to the
 * model. Each drive command item carries its command number in a dynamic property, which refresh
 * reads to ask DriveCommands whether that item is enabled. setModel swaps the observed model and
 * subscribes so that state changes affecting commands trigger refresh. detach drops the
 * subscription and is also called by the destructor.
 */
#include "AppMenus.hpp"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QMainWindow>
#include <QMenuBar>

#include "AboutWindow.hpp"
#include "AppSettings.hpp"
#include "AppUpdater.hpp"
#include "Design/StudioLinks.hpp"
#include "Home/DriveCommands.hpp"
#include "LegalWindowPresenter.hpp"
#include "UI/PlainText.hpp"

namespace marlowick {
namespace {

// This dynamic property marks the drive command actions. refresh recognises them by it and leaves
// every action without it alone.
constexpr const char* commandProperty = "marlowickDriveCommand";

// `title` with its first `mnemonic` marked as the letter that picks it from the keyboard.
QString menuText(std::string_view title, char mnemonic) {
    QString text = ui::qtText(title);
    const qsizetype at = text.indexOf(QLatin1Char(mnemonic));
    if (at >= 0) text.insert(at, QLatin1Char('&'));
    return text;
}

QMenu* addMenu(QMainWindow& window, std::string_view title, char mnemonic) {
    QMenu* menu = window.menuBar()->addMenu(menuText(title, mnemonic));
    menu->setToolTipsVisible(true);
    return menu;
}

// The checked state comes from the stored flag, read anew on each call, so the menu opens showing
// what was saved.
QAction* addToggle(QMenu& menu, std::string_view title, char mnemonic, const char* key) {
    QAction* toggle = menu.addAction(menuText(title, mnemonic));
    toggle->setCheckable(true);
    toggle->setChecked(AppSettings::flag(key));
    return toggle;
}

}  // namespace

AppMenus::AppMenus(QMainWindow& mainWindow, AppUpdater& appUpdater)
    : QObject(&mainWindow), window(mainWindow), updater(appUpdater) {
    QMenu* file = addMenu(window, "File", 'F');
    // Quitting closes every window rather than exiting directly. QuitRole lets the platform place
    // the item where it expects it.
    QAction* quit = file->addAction(QStringLiteral("&Quit Marlowick"), qApp, &QApplication::closeAllWindows);
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);

    QMenu* view = addMenu(window, "View", 'V');
    QAction* nonUsb = addToggle(*view, VisibilityCommands::showNonUsbTitle, VisibilityCommands::showNonUsbMnemonic,
                                AppSettings::showNonUsbDisksKey);
    // The setting is written before the model is told. model.get() is passed even when no model
    // has been set yet.
    connect(nonUsb, &QAction::toggled, this, [this](bool on) {
        AppSettings::setFlag(AppSettings::showNonUsbDisksKey, on);
        VisibilityCommands::setShowNonUsbDisks(model.get(), on);
    });
    QAction* fixed = addToggle(*view, VisibilityCommands::showFixedStorageTitle,
                               VisibilityCommands::showFixedStorageMnemonic, AppSettings::showFixedStorageKey);
    connect(fixed, &QAction::toggled, this, [this](bool on) {
        AppSettings::setFlag(AppSettings::showFixedStorageKey, on);
        VisibilityCommands::setShowFixedStorage(model.get(), on);
    });

    QMenu* drive = addMenu(window, DriveCommands::menuTitle, DriveCommands::menuMnemonic);
    for (const DriveCommands::Item& item : DriveCommands::items) {
        if (item.separatorBefore) drive->addSeparator();
        QAction* action = drive->addAction(menuText(item.title, item.mnemonic));
        action->setProperty(commandProperty, static_cast<int>(item.command));
        // The shortcut is Ctrl combined with the item's stored key code. Items without a key get
        // no shortcut.
        if (item.shortcutKey) action->setShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(*item.shortcutKey)));
        // The command is copied out so the lambda holds a value and not a reference into the items
        // table.
        const DriveMenuCommand command = item.command;
        connect(action, &QAction::triggered, this, [this, command] { DriveCommands::invoke(model.get(), command); });
    }
    drive->addSeparator();
    QAction* verify = addToggle(*drive, DriveCommands::verifyTitle, DriveCommands::verifyMnemonic,
                               AppSettings::verifyCopiedImagesKey);
    verify->setToolTip(ui::qtText(DriveCommands::verifyHelp));
    connect(verify, &QAction::toggled, this, [this](bool on) {
        AppSettings::setFlag(AppSettings::verifyCopiedImagesKey, on);
        DriveCommands::setVerifyCopiedImages(model.get(), on);
    });

    QMenu* help = addMenu(window, "Help", 'H');
    help->addAction(QStringLiteral("Marlowick &Home Page"), this,
                    [] { QDesktopServices::openUrl(StudioLinks::marlowickHome()); });
    help->addAction(QStringLiteral("Marlowick H&elp"), this, [] { QDesktopServices::openUrl(StudioLinks::support()); });
    help->addSeparator();
    for (const LegalDocument document : allLegalDocuments) {
        // The mnemonic is the title's first character, so menuText marks its first occurrence.
        help->addAction(menuText(title(document), title(document).front()), this,
                        [this, document] { LegalWindowPresenter::show(document, &window); });
    }
    help->addSeparator();
    help->addAction(QStringLiteral("&Quenmoor Labworks"), this, [] { QDesktopServices::openUrl(StudioLinks::website()); });
    help->addSeparator();
    QAction* check = help->addAction(QStringLiteral("&Check for Updates…"), &updater, &AppUpdater::checkForUpdates);
    check->setObjectName(QStringLiteral("app.menu.checkForUpdates"));
    check->setMenuRole(QAction::ApplicationSpecificRole);
    // Enabled starts from the updater's current answer, and the signal then keeps it in step. This
    // greys the item out while a check runs, because checkForUpdates clears the flag until the
    // result is presented.
    check->setEnabled(updater.canCheckForUpdates());
    connect(&updater, &AppUpdater::canCheckForUpdatesChanged, check, &QAction::setEnabled);
    QAction* about =
        help->addAction(QStringLiteral("&About Marlowick"), this, [this] { AboutWindowPresenter::show(&window); });
    about->setMenuRole(QAction::AboutRole);

    // Runs once with no model yet, so the drive items start as isEnabled decides for a null model.
    refresh();
}

AppMenus::~AppMenus() { detach(); }

void AppMenus::detach() {
    // Subscription 0 means none, and unsubscribing needs the model that issued the subscription.
    if (model && subscription != 0) model->observers().unsubscribe(subscription);
    subscription = 0;
}

void AppMenus::setModel(std::shared_ptr<HomeViewModel> newModel) {
    // Detaching first stops the old model's observer calling into these menus after the swap.
    detach();
    model = std::move(newModel);
    if (model) {
        subscription = model->observers().subscribe([this](HomeViewModel::Property property) {
            // Only these four properties can change which commands apply; any other property
            // change is ignored.
            if (property == HomeViewModel::Property::state || property == HomeViewModel::Property::pendingOperation ||
                property == HomeViewModel::Property::ejecting ||
                property == HomeViewModel::Property::driveHeldByStop) {
                refresh();
            }
        });
    }
    // Also refreshes right away, so the enabled states match the new model, or a null model,
    // before any notification.
    refresh();
}

// Compares the visible texts with ampersands removed, for example "Quit Marlowick" for "&Quit
// Marlowick". Returns the first match, or null when none matches.
QAction* AppMenus::action(const QString& menu, const QString& item) const {
    for (QAction* top : window.menuBar()->actions()) {
        if (top->menu() == nullptr || top->text().remove(QLatin1Char('&')) != menu) continue;
        for (QAction* entry : top->menu()->actions()) {
            if (entry->text().remove(QLatin1Char('&')) == item) return entry;
        }
    }
    return nullptr;
}

void AppMenus::refresh() {
    const HomeViewModel* focused = model.get();
    for (QAction* top : window.menuBar()->actions()) {
        if (top->menu() == nullptr) continue;
        for (QAction* entry : top->menu()->actions()) {
            const QVariant command = entry->property(commandProperty);
            if (command.isValid()) {
                entry->setEnabled(DriveCommands::isEnabled(focused, static_cast<DriveMenuCommand>(command.toInt())));
            }
        }
    }
    const auto text = [](std::string_view title) { return ui::qtText(title); };
    // The verify toggle and the two view toggles have no command property, so they are found by
    // their titles.
    if (QAction* verify = action(text(DriveCommands::menuTitle), text(DriveCommands::verifyTitle))) {
        verify->setEnabled(DriveCommands::isVerifyToggleEnabled(focused));
    }
    for (const std::string_view title : {VisibilityCommands::showNonUsbTitle, VisibilityCommands::showFixedStorageTitle}) {
        if (QAction* toggle = action(QStringLiteral("View"), text(title))) {
            toggle->setEnabled(VisibilityCommands::isEnabled(focused));
        }
    }
}

}  // namespace marlowick
