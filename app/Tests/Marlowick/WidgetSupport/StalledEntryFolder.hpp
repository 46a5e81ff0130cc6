#pragma once
// A folder "images" of the test's own holding "sample.img" (4 KB) and "remote", the mount
// point of an exFAT volume served through FUSE whose daemon the test stops: the folder
// answers, and only a look at "remote" waits, as a dead network mount in a home folder does.
// The daemon is let go, and every detached thread of the process awaited, before the
// volume goes.

#include <filesystem>
#include <memory>
#include <string>

#include "StoppableFuseDaemon.hpp"
#include "Support/TestSupport.hpp"

namespace marlowick::testing {

class StalledEntryFolder {
public:
    // `whyNot` says why none could be made (no FUSE, no loop device).
    explicit StalledEntryFolder(std::string& whyNot);
    ~StalledEntryFolder();
    StalledEntryFolder(const StalledEntryFolder&) = delete;
    StalledEntryFolder& operator=(const StalledEntryFolder&) = delete;

    [[nodiscard]] bool made() const { return volume != nullptr; }
    [[nodiscard]] std::filesystem::path root() const { return folder.path(); }
    [[nodiscard]] std::filesystem::path images() const { return folder.file("images"); }
    // The daemon stops, and the kernel's attributes of the mount point, kept for a second,
    // are let go (the kernel's other caches are left as they are: a window's thread that then
    // reads a file of its own from a cold disk on a busy machine is held by the test, not by
    // the program); it is let go after `limit` at the latest, and the test fails instead of
    // hanging.
    test::StoppableFuseDaemon& stall(std::chrono::seconds limit = std::chrono::seconds(60));

private:
    test::TempDir folder;
    std::unique_ptr<test::FuseVolume> volume;
};

}  // namespace marlowick::testing
