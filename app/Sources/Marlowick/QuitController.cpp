#include "QuitController.hpp"

#include <QApplication>
#include <QCloseEvent>

namespace marlowick {

QuitController::QuitController(QWidget& mainWindow, std::shared_ptr<HomeViewModel> homeModel,
                               std::function<void()> quit)
    : window(mainWindow), model(std::move(homeModel)), quitApplication(std::move(quit)) {
    if (!quitApplication) {
        quitApplication = [] {
            QApplication::closeAllWindows();
            QCoreApplication::quit();
        };
    }
    window.installEventFilter(this);
    subscription = model->observers().subscribe([this](HomeViewModel::Property property) {
        const bool runChanged = property == HomeViewModel::Property::state ||
                                property == HomeViewModel::Property::operationTask ||
                                property == HomeViewModel::Property::runMoment ||
                                property == HomeViewModel::Property::driveHeldByStop;
        if (!runChanged || !asking) return;
        if (askingAfterGivingUp) {
            // The helper given up on has ended: nothing holds the drive, and the stop the
            // user asked for is over. The question goes, and quitting goes on as asked.
            if (!model->isDriveHeldByStop()) {
                dismissQuestion();
                stopThenQuit();
            }
            return;
        }
        const std::optional<QuitQuestion> now = model->quitQuestion();
        if (!now) {
            dismissQuestion();
        } else if (*now != asked) {
            // What stopping would leave has changed (the helper now has the command, or has
            // begun writing): the question is asked again in the words that hold now.
            dismissQuestion();
            requestQuit();
        }
    });
}

QuitController::~QuitController() { model->observers().unsubscribe(subscription); }

bool QuitController::eventFilter(QObject* watched, QEvent* event) {
    // The window stays while an operation runs, is being stopped, or was cancelled and its
    // helper is still finishing; quitting closes it once the run is over.
    if (watched == &window && event->type() == QEvent::Close && !finishing &&
        (stopping || asking || model->quitQuestion() || model->isRunOutstanding())) {
        event->ignore();
        requestQuit();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void QuitController::requestQuit() {
    if (stopping) return;
    if (asking) {
        asking->raise();
        asking->activateWindow();
        return;
    }
    const std::optional<QuitQuestion> question = model->quitQuestion();
    if (!question) {
        stopThenQuit();
        return;
    }
    ask(*question);
}

void QuitController::ask(const QuitQuestion& question) {
    asked = question;
    asking = new ui::DestructiveQuestion(window, QStringLiteral("app.quitQuestion"),
                                         {question.title,
                                          question.message,
                                          {question.stopLabel, "app.quitQuestion.stop"},
                                          {question.keepLabel, "app.quitQuestion.keep"}});
    connect(asking, &QDialog::finished, this, [this, shown = asking.data()](int answer) {
        if (asking == shown) {
            asking = nullptr;
            askingAfterGivingUp = false;
        }
        shown->deleteLater();
        if (answer == QDialog::Accepted) stopThenQuit();
    });
    asking->open();
}

void QuitController::quitWithoutAsking() {
    withoutAsking = true;
    dismissQuestion();
    stopThenQuit();
}

void QuitController::dismissQuestion() {
    if (!asking) return;
    ui::DestructiveQuestion* shown = asking;
    asking = nullptr;
    askingAfterGivingUp = false;
    shown->disconnect(this);
    shown->done(QDialog::Rejected);
    shown->deleteLater();
}

void QuitController::stopThenQuit() {
    if (stopping) return;
    stopping = true;
    const QPointer<QuitController> self(this);
    model->stopOperation([self](const StopEnd& how) {
        if (self) self->stopEnded(how);
    });
}

void QuitController::stopEnded(const StopEnd& how) {
    const auto* gaveUp = std::get_if<StopEnd::GaveUp>(&how.value);
    if (gaveUp == nullptr || withoutAsking) {
        finish();
        return;
    }
    // The helper may still hold the drive: quitting now leaves it behind, so it is asked
    // first. Quit stops nothing more (the model waits for nothing) and quits; Don't quit
    // stays, and a later quit goes the usual way.
    stopping = false;
    ask(gaveUp->question);
    askingAfterGivingUp = true;
}

void QuitController::finish() {
    finishing = true;
    quitApplication();
}

}  // namespace marlowick
