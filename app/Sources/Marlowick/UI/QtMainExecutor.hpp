#pragma once
// The main executors of the Qt application: work posted from any thread is queued onto the
// event loop of `context`'s thread and runs there, at once or, delayed, from a single-shot
// timer of that loop. `context` must outlive every copy of the executor (the application
// object does); work still queued, or waiting for its timer, when it goes is dropped.

#include <QObject>

#include "Home/MainExecutor.hpp"

namespace marlowick::ui {

[[nodiscard]] MainExecutor qtMainExecutor(QObject& context);
// Posts to `context` while it exists and drops work posted once it is destroyed, from
// whichever thread posts: for a thread that may outlive `context`.
[[nodiscard]] MainExecutor qtGuardedMainExecutor(QObject& context);
[[nodiscard]] DelayedMainExecutor qtDelayedMainExecutor(QObject& context);

}  // namespace marlowick::ui
