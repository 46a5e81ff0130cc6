/*
 * Builds the images folder, with sample.img and an empty remote folder, and mounts a 64M FUSE
 * volume on remote with an isos folder inside; stall stops the volume's daemon, and the destructor
 * lets it go and awaits detached threads.
 */
#include "WidgetSupport/StalledEntryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "Threads/DetachedThread.hpp"

namespace marlowick::testing {

namespace fs = std::filesystem;

StalledEntryFolder::StalledEntryFolder(std::string& whyNot) {
    fs::create_directories(images() / "remote");
    std::ofstream(images() / "sample.img") << std::string(4096, 'x');
    volume = test::FuseVolume::make(
        folder, "64M", images() / "remote", [](const fs::path& root) { fs::create_directory(root / "isos"); }, whyNot);
}

StalledEntryFolder::~StalledEntryFolder() {
    if (!volume) return;
    // Resumed before threads are awaited, since a look still blocked on the mount ends only once
    // the daemon answers.
    volume->daemon().resumeNow();
    EXPECT_TRUE(DetachedThread::awaitAllEnded(std::chrono::seconds(60))) << "a look went on once the volume answered";
}

test::StoppableFuseDaemon& StalledEntryFolder::stall(std::chrono::seconds limit) {
    test::StoppableFuseDaemon& daemon = volume->daemon();
    daemon.stop();
    daemon.resumeWithin(limit);
    // 1.5 s outlasts the one second the kernel keeps the mount point's attributes.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return daemon;
}

}  // namespace marlowick::testing
