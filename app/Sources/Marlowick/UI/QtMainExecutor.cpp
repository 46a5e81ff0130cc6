#include "UI/QtMainExecutor.hpp"

#include <QMetaObject>
#include <QTimer>
#include <memory>
#include <mutex>
#include <utility>

namespace marlowick::ui {

MainExecutor qtMainExecutor(QObject& context) {
    QObject* target = &context;
    return [target](std::function<void()> work) {
        QMetaObject::invokeMethod(target, [work = std::move(work)] { work(); }, Qt::QueuedConnection);
    };
}

MainExecutor qtGuardedMainExecutor(QObject& context) {
    struct Target {
        std::mutex lock;
        QObject* object;
    };
    auto target = std::make_shared<Target>();
    target->object = &context;
    // Told on the destroying thread before the object is freed; a post under way on another
    // thread holds the lock, so it ends first and its event is discarded with the object.
    QObject::connect(&context, &QObject::destroyed, [target] {
        const std::lock_guard hold(target->lock);
        target->object = nullptr;
    });
    return [target](std::function<void()> work) {
        const std::lock_guard hold(target->lock);
        if (target->object == nullptr) return;
        QMetaObject::invokeMethod(target->object, [work = std::move(work)] { work(); }, Qt::QueuedConnection);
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
