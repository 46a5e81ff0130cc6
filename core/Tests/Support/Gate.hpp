#pragma once
// A gate a thread of the code under test waits at until the test opens it: a file on a
// network mount that stalls, a read that does not return. It says when one came.

#include <condition_variable>
#include <mutex>

namespace marlowick::test {

class Gate {
public:
    // Waits here until the gate is opened; from then on every pass goes through at once.
    void pass();
    void open();
    [[nodiscard]] bool wasReached();
    // Until a thread came to the gate, or the gate was opened.
    void awaitReached();

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false;
    bool opened = false;
};

}  // namespace marlowick::test
