#pragma once
// What a folder holds, found out on threads of their own, so that storage that does not
// answer (a hard network mount that has stalled, a FUSE daemon that was stopped) never holds
// the thread that asks. A folder is listed in two steps: its names first, as the listing
// reads them, then each entry's size, kind and date as a look at it answers. An entry whose
// look does not answer (a mount point of a mount that has stalled, inside a folder that
// answers) stays listed by its name and the kind the listing gave, and holds no other entry
// up: the rest are looked at on another thread meanwhile.
//
// There is one listing per folder at a time and one look per entry: a folder asked for while
// its listing is still out is not listed again, and its asker hears what the listing has
// found so far, then the rest as it comes; an entry whose look is still out, from an earlier
// listing, is not looked at again, and what that look finds goes to whoever listens to its
// folder then. So threads and what they hold are bounded by the folders and entries that
// have not answered, however often they are asked for.
//
// A thread left waiting holds nothing of the asker's: a listener is held by a subscription
// the asker keeps, and one let go of hears nothing more. Everything is told on the main
// thread, through the executor given, never before the call that asks returns. Threads are
// counted with the process's other detached threads, which quitting waits for a while.
// Main thread only, but for the executor's posts.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Home/MainExecutor.hpp"

namespace marlowick {

struct FolderEntry {
    enum class Kind {
        folder,
        file,
        // Something else that is there (a device, a socket, a link that leads nowhere).
        other,
        // Neither the listing nor a look has said yet.
        unknown,
    };

    std::string name;
    Kind kind = Kind::unknown;
    bool isLink = false;
    // Known once a look at the entry has answered; of what a link leads to.
    bool lookedAt = false;
    std::optional<std::int64_t> sizeBytes;
    std::optional<std::chrono::system_clock::time_point> modified;

    bool operator==(const FolderEntry&) const = default;
};

// How reading a folder's names ended: whole, or refused with the system's error number
// (ENOENT: it is gone; ENOTDIR: no folder; EACCES: not allowed).
struct FolderListingEnd {
    int error = 0;
    [[nodiscard]] bool whole() const { return error == 0; }
    bool operator==(const FolderListingEnd&) const = default;
};

// What a listener hears: what has come since it last heard. The first update it hears holds
// what the listing had found so far.
struct FolderListingUpdate {
    // Names not heard of before, with the kind the listing gave (and their details, where a
    // look had already answered when the listener joined).
    std::vector<FolderEntry> listed;
    // Entries whose look has answered since.
    std::vector<FolderEntry> lookedAt;
    // Once every name has been read, or reading them failed.
    std::optional<FolderListingEnd> namesEnded;
    // Once every entry has been looked at, but those whose look does not answer.
    bool looksEnded = false;
};

class FolderListings {
public:
    using Listener = std::function<void(const FolderListingUpdate&)>;
    // Kept by whoever listens; once it is let go of, its listener hears nothing more.
    using Subscription = std::shared_ptr<void>;

    // `post` reaches the main thread, from any thread; `lookAfter` is how long a look at one
    // entry may take before the entries after it are looked at on another thread.
    explicit FolderListings(MainExecutor post,
                            std::chrono::milliseconds lookAfter = std::chrono::milliseconds(200));
    ~FolderListings();
    FolderListings(const FolderListings&) = delete;
    FolderListings& operator=(const FolderListings&) = delete;

    // The process's own, posting to the application's event loop.
    static FolderListings& shared();

    // Lists `folder` (an absolute path), or joins its listing that is out; `listener` hears
    // what it finds, from the main thread, while the subscription is kept. When no thread can
    // be started, it hears that reading the names failed (EAGAIN).
    [[nodiscard]] Subscription listen(const std::string& folder, Listener listener);

    // Folders whose listing is out, and entries whose look is out, now.
    [[nodiscard]] std::size_t listingsOut() const;
    [[nodiscard]] std::size_t looksOut() const;

private:
    struct Job;
    struct Shared;
    struct Listening;
    void start(const std::string& folder);
    void flush(const std::shared_ptr<Job>& job);
    void tell(const std::string& folder, const FolderListingUpdate& update);

    MainExecutor post;
    std::chrono::milliseconds lookAfter;
    // Shared with the threads: the entries whose look is out, and whether this is still
    // there to hear of them.
    std::shared_ptr<Shared> shared_;
    // Main thread only.
    std::map<std::string, std::shared_ptr<Job>> jobs;
    std::map<std::string, std::vector<std::weak_ptr<Listening>>> listening;
};

}  // namespace marlowick
