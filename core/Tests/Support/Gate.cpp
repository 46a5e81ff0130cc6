/*
 * pass marks the gate reached and blocks until open is called, while awaitReached returns once
 * either has happened. One mutex guards both flags, one condition variable wakes both kinds of
 * waiter, and nothing resets the flags.
 */
#include "Support/Gate.hpp"

namespace marlowick::test {

void Gate::pass() {
    std::unique_lock lock(mutex);
    reached = true;
    changed.notify_all();
    changed.wait(lock, [this] { return opened; });
}

void Gate::open() {
    const std::lock_guard lock(mutex);
    opened = true;
    changed.notify_all();
}

bool Gate::wasReached() {
    const std::lock_guard lock(mutex);
    return reached;
}

void Gate::awaitReached() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return reached || opened; });
}

}  // namespace marlowick::test
