#include "FolderListing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include "Threads/DetachedThread.hpp"
#include "UI/QtMainExecutor.hpp"

namespace marlowick {

// What the threads share with the listings: the entries whose look is out, by path, and
// (main thread only) whether the listings are still there to hear what comes.
struct FolderListings::Shared {
    std::mutex lock;
    std::set<std::string> looking;
    FolderListings* owner = nullptr;

    // Whether the look at `path` is this caller's to make: no other look at it is out.
    bool claim(const std::string& path) {
        const std::lock_guard hold(lock);
        return looking.insert(path).second;
    }
    void release(const std::string& path) {
        const std::lock_guard hold(lock);
        looking.erase(path);
    }
};

// One listing of one folder. Its threads add what they find under the lock and post a flush,
// unless one is queued already; the flush takes it to the main thread's side.
struct FolderListings::Job {
    explicit Job(std::string path) : folder(std::move(path)) {}

    const std::string folder;

    std::mutex lock;
    std::vector<FolderEntry> newNames;
    std::vector<FolderEntry> newLooks;
    std::optional<FolderListingEnd> namesEnded;
    bool looksEnded = false;
    bool flushQueued = false;

    // Main thread only: what the listing has found so far, for a listener that joins it.
    std::vector<FolderEntry> entries;
    std::map<std::string, std::size_t> entryAt;
    std::optional<FolderListingEnd> toldNamesEnded;
    bool toldLooksEnded = false;
};

struct FolderListings::Listening {
    Listener listener;
    // Until it has heard what its listing had found when it joined, it hears nothing else.
    bool caughtUp = false;
};

namespace {

FolderEntry::Kind kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return FolderEntry::Kind::folder;
    if (S_ISREG(mode)) return FolderEntry::Kind::file;
    return FolderEntry::Kind::other;
}

// What the listing says of an entry, where the file system tells it.
FolderEntry listedEntry(const dirent& found) {
    FolderEntry entry;
    entry.name = found.d_name;
    switch (found.d_type) {
    case DT_DIR:
        entry.kind = FolderEntry::Kind::folder;
        break;
    case DT_REG:
        entry.kind = FolderEntry::Kind::file;
        break;
    case DT_LNK:
        entry.isLink = true;
        break;
    case DT_UNKNOWN:
        break;
    default:
        entry.kind = FolderEntry::Kind::other;
        break;
    }
    return entry;
}

std::chrono::system_clock::time_point modifiedAt(const struct stat& status) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(status.st_mtim.tv_sec) +
                                                                        std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
}

// Blocking: one look at `path`, following links; a link that leads nowhere is told as such.
FolderEntry lookAt(const std::string& path, FolderEntry entry) {
    entry.lookedAt = true;
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        entry.kind = kindOf(status.st_mode);
        if (entry.kind == FolderEntry::Kind::file) entry.sizeBytes = static_cast<std::int64_t>(status.st_size);
        entry.modified = modifiedAt(status);
    } else if (::lstat(path.c_str(), &status) == 0) {
        entry.isLink = S_ISLNK(status.st_mode);
        entry.kind = FolderEntry::Kind::other;
        entry.modified = modifiedAt(status);
    }
    return entry;
}

bool hidden(const char* name) { return name[0] == '.'; }

// The looks of one listing: its entries, taken in turn by one thread; a thread whose look
// takes too long is left to it, and another takes the entries after it.
struct Looks {
    struct Looker {
        std::optional<std::chrono::steady_clock::time_point> busySince;
        bool leave = false;
        bool gone = false;
    };

    std::mutex lock;
    std::condition_variable changed;
    std::vector<FolderEntry> entries;
    std::size_t next = 0;
};

}  // namespace

FolderListings::FolderListings(MainExecutor poster, std::chrono::milliseconds lookAfterTime)
    : post(std::move(poster)), lookAfter(lookAfterTime), shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
}

FolderListings::~FolderListings() { shared_->owner = nullptr; }

FolderListings& FolderListings::shared() {
    // Never destroyed: a listing may end after the application.
    static FolderListings* const listings =
        new FolderListings(ui::qtGuardedMainExecutor(*QCoreApplication::instance()));
    return *listings;
}

FolderListings::Subscription FolderListings::listen(const std::string& folder, Listener listener) {
    // Listeners let go of are forgotten here too, for folders that are not told again.
    for (auto those = listening.begin(); those != listening.end();) {
        std::erase_if(those->second, [](const std::weak_ptr<Listening>& kept) { return kept.expired(); });
        those = those->second.empty() ? listening.erase(those) : std::next(those);
    }
    auto joined = std::make_shared<Listening>();
    joined->listener = std::move(listener);
    listening[folder].push_back(joined);
    if (const auto out = jobs.find(folder); out != jobs.end()) {
        // Told what is known when this runs, after every flush that comes before it.
        post([shared = shared_, job = out->second, joining = std::weak_ptr<Listening>(joined)] {
            const std::shared_ptr<Listening> heard = joining.lock();
            if (shared->owner == nullptr || heard == nullptr) return;
            FolderListingUpdate known;
            known.listed = job->entries;
            known.namesEnded = job->toldNamesEnded;
            known.looksEnded = job->toldLooksEnded;
            heard->caughtUp = true;
            heard->listener(known);
        });
    } else {
        joined->caughtUp = true;
        start(folder);
    }
    return joined;
}

std::size_t FolderListings::listingsOut() const { return jobs.size(); }

std::size_t FolderListings::looksOut() const {
    const std::lock_guard hold(shared_->lock);
    return shared_->looking.size();
}

void FolderListings::start(const std::string& folder) {
    auto job = std::make_shared<Job>(folder);
    // Queues a flush of what the job holds, unless one is queued; under the job's lock.
    // The flush holds the job: a look that ends after its listing has, and after its thread,
    // is still told.
    auto queueFlush = [shared = shared_, post = post, job = std::weak_ptr<Job>(job)](Job& locked) {
        if (locked.flushQueued) return;
        std::shared_ptr<Job> held = job.lock();
        if (held == nullptr) return;
        locked.flushQueued = true;
        post([shared, held = std::move(held)] {
            if (shared->owner != nullptr) shared->owner->flush(held);
        });
    };
    const auto work = [job, shared = shared_, queueFlush, lookAfter = lookAfter](DetachedThread&) {
        std::vector<FolderEntry> names;
        const auto endNames = [&](int error) {
            const std::lock_guard hold(job->lock);
            job->namesEnded = FolderListingEnd{error};
            if (error != 0) job->looksEnded = true;
            queueFlush(*job);
        };
        const int descriptor = ::open(job->folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor < 0) {
            endNames(errno);
            return;
        }
        DIR* const reading = ::fdopendir(descriptor);
        if (reading == nullptr) {
            const int error = errno;
            ::close(descriptor);
            endNames(error);
            return;
        }
        int error = 0;
        for (;;) {
            errno = 0;
            const dirent* found = ::readdir(reading);
            if (found == nullptr) {
                error = errno;
                break;
            }
            if (hidden(found->d_name)) continue;
            FolderEntry entry = listedEntry(*found);
            names.push_back(entry);
            const std::lock_guard hold(job->lock);
            job->newNames.push_back(std::move(entry));
            queueFlush(*job);
        }
        ::closedir(reading);
        {
            const std::lock_guard hold(job->lock);
            job->namesEnded = FolderListingEnd{error};
            queueFlush(*job);
        }

        auto looks = std::make_shared<Looks>();
        looks->entries = std::move(names);
        const auto looker = [looks, job, shared, queueFlush](const std::shared_ptr<Looks::Looker>& self) {
            for (;;) {
                FolderEntry entry;
                {
                    const std::lock_guard hold(looks->lock);
                    if (self->leave || looks->next == looks->entries.size()) {
                        self->gone = true;
                        looks->changed.notify_all();
                        return;
                    }
                    entry = looks->entries[looks->next++];
                    self->busySince = std::chrono::steady_clock::now();
                }
                const std::string path = job->folder == "/" ? "/" + entry.name : job->folder + "/" + entry.name;
                // An entry whose look from an earlier listing is still out is left to it.
                if (shared->claim(path)) {
                    const FolderEntry looked = lookAt(path, std::move(entry));
                    shared->release(path);
                    const std::lock_guard hold(job->lock);
                    job->newLooks.push_back(looked);
                    queueFlush(*job);
                }
                const std::lock_guard hold(looks->lock);
                self->busySince.reset();
            }
        };
        // The looker now at work; a new one takes over from one that takes too long.
        std::shared_ptr<Looks::Looker> current;
        const auto startLooker = [&]() -> bool {
            auto next = std::make_shared<Looks::Looker>();
            try {
                DetachedThread::start([looker, next](DetachedThread&) { looker(next); });
            } catch (const std::system_error&) {
                return false;
            }
            current = std::move(next);
            return true;
        };
        if (!looks->entries.empty() && startLooker()) {
            std::unique_lock hold(looks->lock);
            for (;;) {
                looks->changed.wait_for(hold, std::max(lookAfter / 4, std::chrono::milliseconds(10)));
                if (current->gone) break;
                const bool late =
                    current->busySince && std::chrono::steady_clock::now() - *current->busySince >= lookAfter;
                if (!late) continue;
                // The entry it looks at does not answer: it is left to that look.
                current->leave = true;
                if (looks->next == looks->entries.size()) break;
                hold.unlock();
                const std::shared_ptr<Looks::Looker> former = current;
                const bool started = startLooker();
                hold.lock();
                if (!started) {
                    // No thread to go on with: the one there is goes on once it can.
                    former->leave = false;
                    current = former;
                }
            }
        }
        const std::lock_guard hold(job->lock);
        job->looksEnded = true;
        queueFlush(*job);
    };
    jobs.emplace(folder, job);
    try {
        DetachedThread::start(work);
    } catch (const std::system_error&) {
        const std::lock_guard hold(job->lock);
        job->namesEnded = FolderListingEnd{EAGAIN};
        job->looksEnded = true;
        queueFlush(*job);
    }
}

void FolderListings::flush(const std::shared_ptr<Job>& job) {
    FolderListingUpdate update;
    bool namesEndedNow = false;
    bool looksEndedNow = false;
    {
        const std::lock_guard hold(job->lock);
        update.listed.swap(job->newNames);
        update.lookedAt.swap(job->newLooks);
        namesEndedNow = job->namesEnded && !job->toldNamesEnded;
        looksEndedNow = job->looksEnded && !job->toldLooksEnded;
        job->flushQueued = false;
        if (namesEndedNow) job->toldNamesEnded = job->namesEnded;
        if (looksEndedNow) job->toldLooksEnded = true;
    }
    if (namesEndedNow) update.namesEnded = job->toldNamesEnded;
    update.looksEnded = looksEndedNow;
    if (update.listed.empty() && update.lookedAt.empty() && !namesEndedNow && !looksEndedNow) return;

    const auto record = [](Job& into, const FolderListingUpdate& found) {
        for (const FolderEntry& entry : found.listed) {
            into.entryAt.emplace(entry.name, into.entries.size());
            into.entries.push_back(entry);
        }
        for (const FolderEntry& entry : found.lookedAt) {
            if (const auto at = into.entryAt.find(entry.name); at != into.entryAt.end()) into.entries[at->second] = entry;
        }
    };
    record(*job, update);
    const auto out = jobs.find(job->folder);
    if (out != jobs.end() && out->second == job) {
        if (job->toldNamesEnded && job->toldLooksEnded) jobs.erase(out);
    } else {
        // A look of an earlier listing, out until now: it goes to whoever listens now.
        if (out != jobs.end()) {
            FolderListingUpdate looks;
            looks.lookedAt = update.lookedAt;
            record(*out->second, looks);
        }
        update.listed.clear();
        update.namesEnded.reset();
        update.looksEnded = false;
        if (update.lookedAt.empty()) return;
    }
    tell(job->folder, update);
}

void FolderListings::tell(const std::string& folder, const FolderListingUpdate& update) {
    const auto those = listening.find(folder);
    if (those == listening.end()) return;
    std::vector<std::weak_ptr<Listening>> told;
    auto& listeners = those->second;
    std::erase_if(listeners, [&told](const std::weak_ptr<Listening>& kept) {
        const std::shared_ptr<Listening> listener = kept.lock();
        if (listener == nullptr) return true;
        if (listener->caughtUp) told.push_back(kept);
        return false;
    });
    if (listeners.empty()) listening.erase(those);
    // A listener may listen anew, or let go of another, as it hears this: the list is not
    // walked meanwhile, and one let go of meanwhile hears nothing.
    for (const std::weak_ptr<Listening>& kept : told) {
        if (const std::shared_ptr<Listening> listener = kept.lock()) listener->listener(update);
    }
}

}  // namespace marlowick
