#pragma once
// How the application ends while its home model may be running an operation. Quit, closing
// the main window and the window manager's close all arrive as the window's close: with no
// operation running it closes and the application quits; while one runs the close is held
// and the model's question is asked (ui::DestructiveQuestion, "Don't quit" the default).
// What the question says the drive is left as follows how far the run has gone; when that
// changes while it is open, it is asked again in the words that hold then.
// After Cancel, while the helper program is still finishing, the close is held too and
// waits without asking: there is nothing left to stop, and the window shows the cancelled
// run again, stopping, until its end.
// Stopping, asked for or not (SIGTERM, SIGINT and SIGHUP, the test driver's end), goes
// through the model's stopOperation: the window shows that it waits until the helper
// program has reported its end and the outcome is recorded, then the application quits.
// When that wait ends because the runner gave up on the helper at its deadline, the helper
// may still hold the drive: a quit the user asked for asks once more ("Quit while the
// stopped operation still holds …?"), and the user quits or stays (the model then holds the
// drive until the helper has ended, and a later quit asks the model's question, which names
// that helper); a quit without asking quits all the same. Should that helper end while the
// question is open, the question goes and the application quits, as it would have had the
// helper answered in time.
// A question whose operation ends on its own before it is answered is taken away: there is
// nothing left to stop, and the window shows how the operation ended. Main thread only.

#include <functional>
#include <memory>

#include <QObject>
#include <QPointer>

#include "Home/HomeViewModel.hpp"
#include "UI/DestructiveQuestion.hpp"

namespace marlowick {

class QuitController : public QObject {
    Q_OBJECT
public:
    // `quitApplication` ends the event loop once nothing runs (none: close every window
    // and quit the application).
    QuitController(QWidget& window, std::shared_ptr<HomeViewModel> model, std::function<void()> quitApplication = {});
    ~QuitController() override;
    QuitController(const QuitController&) = delete;
    QuitController& operator=(const QuitController&) = delete;

    // As the Quit command: asks first while an operation runs.
    void requestQuit();
    // Stops whatever runs without asking, then quits.
    void quitWithoutAsking();

    // The open question; null when none is.
    [[nodiscard]] ui::DestructiveQuestion* question() const { return asking; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stopThenQuit();
    void stopEnded(const StopEnd& how);
    void ask(const QuitQuestion& question);
    void finish();
    void dismissQuestion();

    QWidget& window;
    std::shared_ptr<HomeViewModel> model;
    std::function<void()> quitApplication;
    std::size_t subscription = 0;
    QPointer<ui::DestructiveQuestion> asking;
    QuitQuestion asked;  // what `asking` asks
    // `asking` asks whether to quit although the runner gave up on the stopped helper: the
    // model's own question no longer names it, and the answer alone takes it down.
    bool askingAfterGivingUp = false;
    bool stopping = false;
    bool withoutAsking = false;  // a quit was asked for that asks nothing
    bool finishing = false;
};

}  // namespace marlowick
