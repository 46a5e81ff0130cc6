#pragma once
// A thread let go of at its start and never joined: work that may outlive whoever started
// it, because a call in it may not return for as long as the storage it reads stalls (a
// network mount), while its starter must be free to answer a stop at once. What the work
// produces travels through what it shares with its starter; kept here is only where the
// thread is, as the work says it: inside a call that may not return or not, and whether it
// has ended (its work returned and let go of everything it held).
//
// Every such thread of the process is counted, so that a program can wait for all of them
// to end: a test program does before its static objects are destroyed, which a thread
// still at work may be using.

#include <chrono>
#include <functional>
#include <memory>

namespace marlowick {

class DetachedThread {
public:
    // The work, given its own handle to say where it is. It must not throw.
    using Work = std::function<void(DetachedThread& self)>;

    // No thread: it counts as ended.
    DetachedThread();

    // Starts `work` on a thread of its own and lets go of it; the handle is for whoever will
    // wait for its end. Throws std::system_error when no thread can be started; then nothing
    // runs.
    static DetachedThread start(Work work);

    // Said by the work: it enters, or has left, a call that may not return.
    void enterUnboundedCall();
    void leaveUnboundedCall();

    // Until the work has returned and let go of what it held.
    void awaitEnd() const;
    // Until the thread has ended, or is inside a call that may not return, where it may stay
    // for good.
    void awaitEndOrUnboundedCall() const;

    // Until every detached thread of this process has ended, or `limit` has passed; whether
    // they all had.
    [[nodiscard]] static bool awaitAllEnded(std::chrono::milliseconds limit);

private:
    struct Place;
    explicit DetachedThread(std::shared_ptr<Place> place);
    std::shared_ptr<Place> place;
};

}  // namespace marlowick
