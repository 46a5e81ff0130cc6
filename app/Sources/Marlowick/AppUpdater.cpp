/*
 * Runs an update-feed check on a detached thread and shows its result in a message box. canCheck
 * starts from whether the configuration is complete. It is cleared while a check runs and set
 * again once the result has been presented, emitting canCheckForUpdatesChanged on each change. The
 * worker posts its result back through a main-thread executor guarded by this object. present
 * replaces any box still shown from an earlier check.
 */
#include "AppUpdater.hpp"

#include <system_error>

#include <QApplication>
#include <QDesktopServices>
#include <QPushButton>
#include <QUrl>

#include "UI/PlainText.hpp"
#include "Threads/DetachedThread.hpp"
#include "UI/QtMainExecutor.hpp"

namespace marlowick {

AppUpdater::AppUpdater(UpdaterConfiguration configuration, VentoyRegistryRefresher::Fetch feedFetch,
                       std::string currentVersion, QObject* parent)
    : QObject(parent),
      settings(std::move(configuration)),
      fetch(feedFetch ? std::move(feedFetch) : VentoyRegistryRefresher::curlFetch()),
      current(std::move(currentVersion)),
      reason(settings.unavailableReason()),
      canCheck(settings.isConfigured()) {}

void AppUpdater::setCanCheck(bool value) {
    if (canCheck == value) return;
    canCheck = value;
    emit canCheckForUpdatesChanged(value);
}

void AppUpdater::checkForUpdates() {
    // The call is ignored when the updater is unconfigured or a check is already running. Clearing
    // the flag before the thread starts stops a second click from starting another check.
    if (!canCheck) return;
    setCanCheck(false);
    // The answer comes to the updater itself, and only while it exists: the check may end
    // after the updater, or the whole application, has gone.
    const MainExecutor post = ui::qtGuardedMainExecutor(*this);
    std::function<void(UpdateCheckResult)> finish = [this](const UpdateCheckResult& result) {
        present(result);
        setCanCheck(true);
    };
    try {
        // Counted, so that the application waits a moment for it when it quits.
        DetachedThread::start([feed = *settings.feedURL, key = *settings.publicKey, version = current,
                               fetchFeed = fetch, post, finish](DetachedThread&) {
            UpdateCheckResult result = UpdateFeed::check(feed, key, version, fetchFeed);
            post([finish, result = std::move(result)] { finish(result); });
        });
    } catch (const std::system_error& error) {
        // When the thread cannot start, the failure is presented at once, and finish makes
        // checking possible again.
        finish(UpdateCheckResult{UpdateCheckResult::Failed{std::string("could not start the check: ") + error.what()}});
    }
}

void AppUpdater::present(const UpdateCheckResult& result) {
    if (shown) shown->deleteLater();
    // The box is parented to the active window; with no active window it opens as a top-level
    // window.
    auto* box = new QMessageBox(QApplication::activeWindow());
    box->setObjectName(QStringLiteral("app.updateResult"));
    // The box deletes itself when it is closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Software Update"));
    // Plain text keeps version strings and failure details from being read as markup.
    box->setTextFormat(Qt::PlainText);
    if (const auto* newer = std::get_if<UpdateCheckResult::NewerVersion>(&result.value)) {
        box->setIcon(QMessageBox::Information);
        box->setText(ui::qtText("Marlowick " + newer->version + " is available."));
        box->setInformativeText(ui::qtText("You have version " + current +
                                           ". Download the new version from its page; Marlowick doesn't install "
                                           "updates by itself."));
        QPushButton* open = box->addButton(QStringLiteral("Open download page"), QMessageBox::AcceptRole);
        open->setObjectName(QStringLiteral("app.updateResult.openPage"));
        box->addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
        const QUrl page(ui::qtText(newer->downloadPage), QUrl::StrictMode);
        // The page is captured when the box is built. AcceptRole closes the box after the click.
        connect(open, &QPushButton::clicked, box, [page] { QDesktopServices::openUrl(page); });
    } else if (std::holds_alternative<UpdateCheckResult::UpToDate>(result.value)) {
        box->setIcon(QMessageBox::Information);
        box->setText(QStringLiteral("Marlowick is up to date."));
        box->setInformativeText(ui::qtText("Version " + current + " is the newest version available."));
        box->addButton(QMessageBox::Ok);
    } else {
        box->setIcon(QMessageBox::Warning);
        box->setText(QStringLiteral("Marlowick couldn't check for updates."));
        box->setInformativeText(ui::qtText(std::get<UpdateCheckResult::Failed>(result.value).detail));
        box->addButton(QMessageBox::Ok);
    }
    shown = box;
    box->show();
}

}  // namespace marlowick
