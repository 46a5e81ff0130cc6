#pragma once
// A model's handle on one piece of work it started (a detection, an image refresh, an
// operation). Cancelling does not stop the work's engine call or file listing once it runs:
// the model drops what it brings back when it finds its task cancelled. Work that waits
// before it reaches the drive (for the drive's data partition to show) asks the task from
// its own thread and ends its wait. Cancelled on the main thread only, asked from any
// thread; handles compare by identity.

#include <atomic>
#include <memory>

namespace marlowick {

class ModelTask {
public:
    void cancel() { cancelled.store(true); }
    [[nodiscard]] bool isCancelled() const { return cancelled.load(); }

private:
    std::atomic<bool> cancelled = false;
};

using ModelTaskHandle = std::shared_ptr<ModelTask>;

}  // namespace marlowick
