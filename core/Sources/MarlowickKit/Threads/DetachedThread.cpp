#include "Threads/DetachedThread.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace marlowick {
namespace {

// What every detached thread of the process shares: one lock for where each one is, and
// the count of those not ended.
struct Threads {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
};

// Never destroyed: a thread may end while the program's static objects are destroyed.
Threads& threads() {
    static Threads* const all = new Threads;
    return *all;
}

}  // namespace

struct DetachedThread::Place {
    bool ended = true;
    bool inUnboundedCall = false;
};

DetachedThread::DetachedThread() : place(std::make_shared<Place>()) {}

DetachedThread::DetachedThread(std::shared_ptr<Place> shared) : place(std::move(shared)) {}

DetachedThread DetachedThread::start(Work work) {
    auto place = std::make_shared<Place>();
    Threads& all = threads();
    {
        const std::lock_guard lock(all.mutex);
        place->ended = false;
        ++all.running;
    }
    const auto end = [&all](Place& ending) {
        const std::lock_guard lock(all.mutex);
        ending.ended = true;
        ending.inUnboundedCall = false;
        --all.running;
        all.changed.notify_all();
    };
    try {
        std::thread([place, end, work = std::move(work)]() mutable {
            DetachedThread self(place);
            work(self);
            // What the work captured goes before the end is told: whoever waits for the end
            // may then take for granted that nothing of it is still held here.
            work = nullptr;
            end(*place);
        }).detach();
    } catch (...) {
        end(*place);
        throw;
    }
    return DetachedThread(std::move(place));
}

void DetachedThread::enterUnboundedCall() {
    Threads& all = threads();
    const std::lock_guard lock(all.mutex);
    place->inUnboundedCall = true;
    all.changed.notify_all();
}

void DetachedThread::leaveUnboundedCall() {
    Threads& all = threads();
    const std::lock_guard lock(all.mutex);
    place->inUnboundedCall = false;
    all.changed.notify_all();
}

void DetachedThread::awaitEnd() const {
    Threads& all = threads();
    std::unique_lock lock(all.mutex);
    all.changed.wait(lock, [this] { return place->ended; });
}

void DetachedThread::awaitEndOrUnboundedCall() const {
    Threads& all = threads();
    std::unique_lock lock(all.mutex);
    all.changed.wait(lock, [this] { return place->ended || place->inUnboundedCall; });
}

bool DetachedThread::awaitAllEnded(std::chrono::milliseconds limit) {
    Threads& all = threads();
    std::unique_lock lock(all.mutex);
    return all.changed.wait_for(lock, limit, [&all] { return all.running == 0; });
}

}  // namespace marlowick
