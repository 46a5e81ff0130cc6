#pragma once
// A background starter for tests whose jobs must really block off the test's thread (a
// helper program at work on a loop device, a delete held mid-way): a thread per job, each
// joined when the starter goes. Declare it after the executor its jobs post to, so that it
// goes first and no job posts into an executor that is gone.

#include <mutex>
#include <thread>
#include <vector>

#include "Home/BackgroundStarter.hpp"

namespace marlowick::testing {

class ThreadedBackground {
public:
    ThreadedBackground() = default;
    ThreadedBackground(const ThreadedBackground&) = delete;
    ThreadedBackground& operator=(const ThreadedBackground&) = delete;
    ~ThreadedBackground();

    [[nodiscard]] BackgroundStarter starter();

private:
    std::mutex mutex;
    std::vector<std::thread> threads;
};

}  // namespace marlowick::testing
