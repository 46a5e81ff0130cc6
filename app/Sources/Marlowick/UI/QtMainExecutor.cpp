#include "UI/QtMainExecutor.hpp"

#include <QMetaObject>
#include <QTimer>
#include <utility>

namespace marlowick::ui {

MainExecutor qtMainExecutor(QObject& context) {
    QObject* target = &context;
    return [target](std::function<void()> work) {
        QMetaObject::invokeMethod(target, [work = std::move(work)] { work(); }, Qt::QueuedConnection);
    };
}

DelayedMainExecutor qtDelayedMainExecutor(QObject& context) {
    QObject* target = &context;
    return [target](std::chrono::milliseconds delay, std::function<void()> work) {
        // The timer starts on the loop's own thread, whichever thread posts; a precise one,
        // because a coarse timer may fire a little before its time.
        QMetaObject::invokeMethod(
            target,
            [target, delay, work = std::move(work)]() mutable {
                QTimer::singleShot(delay, Qt::PreciseTimer, target, std::move(work));
            },
            Qt::QueuedConnection);
    };
}

}  // namespace marlowick::ui
