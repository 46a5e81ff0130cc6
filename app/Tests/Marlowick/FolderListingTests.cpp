// What a folder's listing tells, and when: names first, then each entry's kind, size and date,
// on a disk of the machine; on an exFAT volume served through FUSE whose daemon is stopped
// (a mount point inside a folder that answers, as a dead network mount in a home folder);
// and on a FUSE folder whose listing never ends while looks at its entries answer. Whatever
// stalls is listed or looked at once, however often it is asked for.

#include "FolderListing.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "StoppableFuseDaemon.hpp"
#include "Support/ManualExecutor.hpp"
#include "Support/TestSupport.hpp"
#include "Threads/DetachedThread.hpp"
#include "WidgetSupport/HeldListingVolume.hpp"
#include "WidgetSupport/MainThreadWatch.hpp"
#include "WidgetSupport/StalledEntryFolder.hpp"

namespace marlowick {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using EntryKind = FolderEntry::Kind;
using testing::threadsOfThisProcess;

// What one listener heard, gathered.
struct Heard {
    std::map<std::string, FolderEntry> entries;
    std::vector<std::string> order;
    std::optional<FolderListingEnd> namesEnded;
    bool looksEnded = false;
    int updates = 0;
    // A look told of an entry the listener had not heard listed.
    int strayLooks = 0;

    void take(const FolderListingUpdate& update) {
        ++updates;
        for (const FolderEntry& entry : update.listed) {
            if (!entries.contains(entry.name)) order.push_back(entry.name);
            entries[entry.name] = entry;
        }
        for (const FolderEntry& entry : update.lookedAt) {
            if (!entries.contains(entry.name)) ++strayLooks;
            entries[entry.name] = entry;
        }
        if (update.namesEnded) namesEnded = update.namesEnded;
        looksEnded = looksEnded || update.looksEnded;
    }
};

struct Listening {
    std::shared_ptr<Heard> heard = std::make_shared<Heard>();
    FolderListings::Subscription subscription;

    Listening(FolderListings& listings, const fs::path& folder) {
        subscription = listings.listen(folder.string(), [heard = heard](const FolderListingUpdate& update) {
            heard->take(update);
        });
    }
};


TEST(FolderListings, ListNamesThenWhatEachEntryIs) {
    const test::TempDir folder;
    fs::create_directory(folder.file("images"));
    { std::ofstream(folder.file("rescue.iso")) << std::string(100, 'x'); }
    { std::ofstream(folder.file(".hidden")) << "x"; }
    fs::create_directory_symlink(folder.file("images"), folder.file("link-to-images"));
    fs::create_symlink(folder.file("gone"), folder.file("broken"));
    ASSERT_EQ(::mkfifo(folder.file("pipe").c_str(), 0600), 0);

    testing::ManualExecutor main;
    FolderListings listings(main.executor());
    Listening listening(listings, folder.path());
    EXPECT_EQ(listening.heard->updates, 0) << "told before the call returned";
    ASSERT_TRUE(main.runUntil([&] { return listening.heard->looksEnded; }));

    const Heard& heard = *listening.heard;
    EXPECT_EQ(heard.namesEnded, std::optional<FolderListingEnd>(FolderListingEnd{}));
    EXPECT_FALSE(heard.entries.contains(".hidden")) << "a hidden entry is listed";
    EXPECT_EQ(heard.strayLooks, 0);
    const struct {
        const char* name;
        EntryKind kind;
        bool isLink;
        std::optional<std::int64_t> sizeBytes;
    } rows[] = {
        {"images", EntryKind::folder, false, std::nullopt},   {"rescue.iso", EntryKind::file, false, 100},
        {"link-to-images", EntryKind::folder, true, std::nullopt}, {"broken", EntryKind::other, true, std::nullopt},
        {"pipe", EntryKind::other, false, std::nullopt},
    };
    ASSERT_EQ(heard.entries.size(), std::size(rows));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(heard.entries.contains(row.name));
        const FolderEntry& entry = heard.entries.at(row.name);
        EXPECT_EQ(entry.kind, row.kind);
        EXPECT_EQ(entry.isLink, row.isLink);
        EXPECT_EQ(entry.sizeBytes, row.sizeBytes);
        EXPECT_TRUE(entry.lookedAt);
        EXPECT_TRUE(entry.modified.has_value());
    }
    EXPECT_EQ(listings.listingsOut(), 0U);
    EXPECT_EQ(listings.looksOut(), 0U);
}

TEST(FolderListings, SayWhyAFolderCannotBeListed) {
    const test::TempDir folder;
    { std::ofstream(folder.file("rescue.iso")) << "x"; }
    const struct {
        const char* name;
        fs::path path;
        int error;
    } rows[] = {
        {"missing", folder.file("gone"), ENOENT},
        {"aFile", folder.file("rescue.iso"), ENOTDIR},
        {"underAFile", folder.file("rescue.iso") / "inside", ENOTDIR},
    };
    testing::ManualExecutor main;
    FolderListings listings(main.executor());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Listening listening(listings, row.path);
        ASSERT_TRUE(main.runUntil([&] { return listening.heard->looksEnded; }));
        EXPECT_EQ(listening.heard->namesEnded, std::optional<FolderListingEnd>(FolderListingEnd{row.error}));
        EXPECT_TRUE(listening.heard->entries.empty());
    }
    EXPECT_EQ(listings.listingsOut(), 0U);
}

// A second asker while the listing is out joins it: it hears what was found until it joined
// in its first update, then the rest, as the first asker does. (What the listing finds
// reaches the main thread only as the queue runs: the listing is out until then.)
TEST(FolderListings, AnAskerWhileTheListingIsOutJoinsIt) {
    const test::TempDir folder;
    for (int file = 0; file < 50; ++file) {
        std::ofstream(folder.file("image-" + std::to_string(file) + ".iso")) << std::string(file, 'x');
    }
    testing::ManualExecutor main;
    FolderListings listings(main.executor());
    Listening first(listings, folder.path());
    // Wait until the listing has found something, without taking it to the main thread.
    for (int wait = 0; wait < 500 && main.pending() == 0; ++wait) std::this_thread::sleep_for(milliseconds(10));
    ASSERT_EQ(listings.listingsOut(), 1U);
    Listening second(listings, folder.path());
    EXPECT_EQ(listings.listingsOut(), 1U);
    ASSERT_TRUE(main.runUntil([&] { return first.heard->looksEnded && second.heard->looksEnded; }));
    EXPECT_EQ(second.heard->entries, first.heard->entries);
    EXPECT_EQ(second.heard->entries.size(), 50U);
    EXPECT_EQ(second.heard->strayLooks, 0);
    EXPECT_EQ(second.heard->namesEnded, std::optional<FolderListingEnd>(FolderListingEnd{}));
    EXPECT_EQ(listings.listingsOut(), 0U);
}

TEST(FolderListings, AnAskerThatLetGoHearsNothing) {
    const test::TempDir folder;
    { std::ofstream(folder.file("rescue.iso")) << "x"; }
    testing::ManualExecutor main;
    FolderListings listings(main.executor());
    auto gone = std::make_unique<Listening>(listings, folder.path());
    const std::shared_ptr<Heard> heard = gone->heard;
    gone.reset();
    Listening kept(listings, folder.path());
    ASSERT_TRUE(main.runUntil([&] { return kept.heard->looksEnded; }));
    EXPECT_EQ(heard->updates, 0);
}

// "images" holds "sample.img" and "remote", the mount point of an exFAT volume served through
// FUSE, whose daemon is stopped: a look at "remote" waits as long as it stays stopped. The
// listing names both, looks at the image, and says it has looked at everything but what
// does not answer; the look at "remote" is made once however often the folder is listed
// again, and what it finds, once the volume answers, goes to whoever listens then.
TEST(FolderListings, AnEntryThatDoesNotAnswerHoldsNoOtherAndIsLookedAtOnce) {
    MARLOWICK_REQUIRE_ROOT();
    std::string whyNot;
    testing::StalledEntryFolder folder(whyNot);
    if (!folder.made()) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
    const fs::path images = folder.images();
    test::StoppableFuseDaemon& daemon = folder.stall();

    testing::ManualExecutor main;
    FolderListings listings(main.executor(), milliseconds(200));
    const std::size_t threadsBefore = threadsOfThisProcess();
    std::unique_ptr<Listening> listening;
    for (int opening = 0; opening < 10; ++opening) {
        SCOPED_TRACE(opening);
        listening = std::make_unique<Listening>(listings, images);
        ASSERT_TRUE(main.runUntil([&] { return listening->heard->looksEnded; }, milliseconds(20'000)));
        const Heard& heard = *listening->heard;
        ASSERT_EQ(heard.entries.size(), 2U);
        EXPECT_EQ(heard.entries.at("sample.img").sizeBytes, std::optional<std::int64_t>(4096));
        EXPECT_EQ(heard.entries.at("remote").kind, EntryKind::folder) << "the listing's own word is kept";
        EXPECT_FALSE(heard.entries.at("remote").lookedAt);
        EXPECT_EQ(listings.looksOut(), 1U);
        EXPECT_EQ(listings.listingsOut(), 0U);
    }
    // The look that waits for the stalled entry, and no more.
    EXPECT_TRUE(testing::threadsComeDownTo(threadsBefore + 1))
        << threadsOfThisProcess() << " threads after ten listings, " << threadsBefore << " before";
    EXPECT_FALSE(daemon.wasResumedByWatchdog());

    daemon.resumeNow();
    ASSERT_TRUE(main.runUntil([&] { return listening->heard->entries.at("remote").lookedAt; }, milliseconds(30'000)))
        << "the look that answered late did not reach the listener";
    EXPECT_EQ(listening->heard->entries.at("remote").kind, EntryKind::folder);
    EXPECT_TRUE(main.runUntil([&] { return listings.looksOut() == 0; }));
    EXPECT_TRUE(DetachedThread::awaitAllEnded(milliseconds(30'000)));
}

// A folder whose listing never ends while looks at its entries answer (a share whose listing
// has stalled): asked for again and again, it is listed by one thread, and once its listing
// goes on, whoever listens then hears its names.
TEST(FolderListings, AFolderWhoseListingDoesNotEndIsListedOnce) {
    MARLOWICK_REQUIRE_ROOT();
    const test::TempDir folder;
    std::string whyNot;
    const std::unique_ptr<testing::HeldListingVolume> volume = testing::HeldListingVolume::make(
        folder,
        [](const fs::path& source) {
            fs::create_directory(source / "images");
            std::ofstream(source / "images" / "rescue.iso") << "x";
        },
        whyNot);
    if (!volume) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
    const fs::path images = volume->root() / "images";
    volume->hold("images");

    testing::ManualExecutor main;
    FolderListings listings(main.executor());
    const std::size_t threadsBefore = threadsOfThisProcess();
    std::unique_ptr<Listening> listening;
    for (int opening = 0; opening < 10; ++opening) {
        listening = std::make_unique<Listening>(listings, images);
        (void)main.runUntil([] { return false; }, milliseconds(50));
        EXPECT_EQ(listening->heard->namesEnded, std::nullopt);
        EXPECT_EQ(listings.listingsOut(), 1U);
    }
    EXPECT_TRUE(testing::threadsComeDownTo(threadsBefore + 1))
        << threadsOfThisProcess() << " threads after ten askers, " << threadsBefore << " before";

    volume->letGo("images");
    ASSERT_TRUE(main.runUntil([&] { return listening->heard->looksEnded; }, milliseconds(30'000)));
    EXPECT_EQ(listening->heard->namesEnded, std::optional<FolderListingEnd>(FolderListingEnd{}));
    ASSERT_TRUE(listening->heard->entries.contains("rescue.iso"));
    EXPECT_EQ(listening->heard->entries.at("rescue.iso").sizeBytes, std::optional<std::int64_t>(1));
    EXPECT_EQ(listings.listingsOut(), 0U);
}

}  // namespace
}  // namespace marlowick
