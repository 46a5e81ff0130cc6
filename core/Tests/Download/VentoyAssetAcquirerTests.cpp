/*
 * Tests the Ventoy asset acquirer, which reports phases while it checks for a verified cache entry
 * under "<root>/ventoy-assets/<version>". On a miss it fetches the release archive, extracts the
 * assets and caches them. It returns either the acquired asset set or a failure with a reason and
 * a detail text. The fixture builds a 9.9.9 release archive and starts the loopback server only
 * for tests that need it. Acquirers are built either through downloaderFetch over a real client,
 * or with an injected fetch function that receives the progress callback and cancel query. The
 * `folded` helper collapses runs of downloading phases so that whole phase sequences can be
 * compared exactly.
 */
#include "Download/VentoyAssetAcquirer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <variant>

#include "Assets/ReleaseArchive.hpp"
#include "Support/LoopbackHttpsServer.hpp"
#include "Support/TestSupport.hpp"

namespace marlowick {
namespace {

namespace fs = std::filesystem;
using test::LoopbackHttpsServer;
using namespace std::chrono_literals;
using Phase = VentoyAcquisitionPhase;
using Phases = std::vector<Phase>;
using Result = VentoyAcquisitionResult;
using Reason = VentoyAcquisitionReason;

// Phase values without data, shared so expected sequences can be written as plain lists.
const Phase checkingCache{Phase::CheckingCache{}};
const Phase alreadyCached{Phase::AlreadyCached{}};
const Phase extracting{Phase::Extracting{}};
const Phase caching{Phase::Caching{}};
const Phase ready{Phase::Ready{}};

bool isDownloading(const Phase& phase) { return std::holds_alternative<Phase::Downloading>(phase.value); }

// The phases with the run of downloading reports folded into one downloading(1.0), once
// the reports are checked to rise and end at 1.0.
Phases folded(const Phases& phases) {
    Phases result;
    double last = -1.0;
    for (const Phase& phase : phases) {
        if (const auto* downloading = std::get_if<Phase::Downloading>(&phase.value)) {
            EXPECT_GE(downloading->fraction, last);
            last = downloading->fraction;
            // Only the first phase of each run of downloading phases is kept; the rest still count
            // toward the rise check.
            if (!result.empty() && isDownloading(result.back())) continue;
        }
        result.push_back(phase);
    }
    for (Phase& phase : result) {
        // Every kept downloading phase is set to the last fraction seen, so a full download folds
        // to downloading(1.0).
        if (isDownloading(phase)) phase = Phase{Phase::Downloading{last}};
    }
    return result;
}

// The folded phase sequence of a full run with no cache hit and no failure.
const Phases freshSuccess{checkingCache, Phase{Phase::Downloading{1.0}}, extracting, caching, ready};

// Gives nullptr for an acquired result, so tests can assert success without spelling out the asset
// set.
const Result::Failure* failureOf(const Result& result) { return std::get_if<Result::Failure>(&result.value); }

// A read-only tmpfs mounted on a folder for the lifetime of the object; unmounted by its
// own path.
class ReadOnlyMount {
public:
    explicit ReadOnlyMount(const fs::path& folder) : point(folder) {
        fs::create_directories(point);
        // Mounts a 1 MB read-only tmpfs on the folder; mounted records whether mount exited with
        // 0.
        mounted = test::runCommand("mount -t tmpfs -o ro,size=1m marlowick-test '" + point.string() + "'").exitCode == 0;
    }
    ~ReadOnlyMount() {
        // Unmounts only what this object mounted, so a failed mount never leads to an umount of
        // the bare folder.
        if (mounted) (void)test::runCommand("umount '" + point.string() + "'");
    }
    // Copying is deleted so exactly one object owns the mount and unmounts it once.
    ReadOnlyMount(const ReadOnlyMount&) = delete;
    ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;
    [[nodiscard]] bool isMounted() const { return mounted; }

private:
    fs::path point;
    bool mounted = false;
};

class VentoyAssetAcquirerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::canMakeReleaseArchive()) MARLOWICK_SKIP(test::CiProvides::yes, "needs tar, xz and gzip");
        release = test::ReleaseArchive::make("9.9.9", 7);
    }

    // Starts the loopback server with the archive under /files/.
    void startServer() {
        // The server check is here rather than in SetUp, so tests with an injected fetch run
        // without openssl and python3.
        if (!LoopbackHttpsServer::available()) MARLOWICK_SKIP(test::CiProvides::yes, "needs openssl and python3");
        server.emplace();
        server->serve("v" + release.version + "/" + release.archiveName(), release.archive);
    }

    // An acquirer whose archive comes over the loopback server from `path` ("/files").
    VentoyAssetAcquirer downloading(const std::string& path, const fs::path& root) const {
        const VentoyReleaseManifest manifest =
            release.manifest(LoopbackHttpsServer::url(LoopbackHttpsServer::archiveHost, path));
        // The real fetch uses the downloader over a client that trusts the server's CA, with a 5 s
        // idle time-out.
        return VentoyAssetAcquirer(
            manifest, root, VentoyAssetAcquirer::downloaderFetch(manifest, CurlHttpsClient(server->clientOptions()), 5s));
    }

    // An acquirer whose fetch is `fetch`, with the archive's manifest.
    VentoyAssetAcquirer injected(VentoyAssetAcquirer::FetchArchive fetch) const {
        // The manifest's base is never contacted, because the injected fetch supplies the bytes.
        return VentoyAssetAcquirer(release.manifest("https://unused.marlowick.test"), cacheRoot.path(), std::move(fetch));
    }

    static Result run(const VentoyAssetAcquirer& acquirer, Phases& phases,
                      const VentoyAssetAcquirer::CancelQuery& isCancelled = {}) {
        // Clearing first lets one vector be reused across runs while holding only the latest run's
        // phases.
        phases.clear();
        return acquirer.acquire([&phases](const Phase& phase) { phases.push_back(phase); }, isCancelled);
    }

    // Where a cached release lives, e.g. "<cache root>/ventoy-assets/9.9.9".
    fs::path entry() const { return cacheRoot.path() / "ventoy-assets" / release.version; }

    void expectCachedFilesAreTheRelease() const {
        for (const VentoyAsset asset : allVentoyAssets) {
            // Each cached output file must hold the same bytes as the release's file for that
            // asset.
            EXPECT_EQ(test::readFile(entry() / outputFileName(asset)), release.files.at(asset)) << render(asset);
        }
    }

    test::ReleaseArchive release;
    test::TempDir cacheRoot;
    std::optional<LoopbackHttpsServer> server;
};

TEST_F(VentoyAssetAcquirerTest, DownloadsExtractsAndCachesThenFindsTheCache) {
    startServer();
    const VentoyAssetAcquirer acquirer = downloading("/files", cacheRoot.path());
    Phases phases;
    const Result first = run(acquirer, phases);

    VentoyAssetSet expected{release.version, {}};
    // The expected set maps each asset to its output file inside the cache entry.
    for (const VentoyAsset asset : allVentoyAssets) expected.files[asset] = entry() / outputFileName(asset);
    EXPECT_EQ(first, Result{Result::Acquired{expected}});
    EXPECT_EQ(folded(phases), freshSuccess);
    // The downloader's reports, forwarded one by one: about a hundred.
    EXPECT_GE(std::count_if(phases.begin(), phases.end(), isDownloading), 99);
    expectCachedFilesAreTheRelease();

    const Result second = run(acquirer, phases);
    EXPECT_EQ(second, first);
    // A cache hit gives the same result with only two phases: no download, extraction or caching.
    EXPECT_EQ(phases, (Phases{checkingCache, alreadyCached}));
}

TEST_F(VentoyAssetAcquirerTest, ADamagedCacheEntryIsDownloadedAgainAndReplaced) {
    startServer();
    const VentoyAssetAcquirer acquirer = downloading("/files", cacheRoot.path());
    Phases phases;
    // The first run must succeed, so that the damage cases below have an entry to damage.
    ASSERT_EQ(failureOf(run(acquirer, phases)), nullptr);

    struct Damage {
        const char* name;
        std::function<void(const fs::path&)> apply;
    };
    const Damage damages[] = {
        // Right size, one bit changed: the size test alone would hand this on forever.
        {"oneBitOfCoreImg",
         [](const fs::path& file) {
             std::vector<std::uint8_t> bytes = test::readFile(file / "core.img");
             // Flips one bit a third of the way in; the file keeps its size, so only a content
             // check notices.
             bytes[bytes.size() / 3] ^= 0x10;
             test::writeFile(file / "core.img", bytes);
         }},
        {"lastByteOfVentoyDiskImg",
         [](const fs::path& file) {
             std::vector<std::uint8_t> bytes = test::readFile(file / "ventoy.disk.img");
             // Inverts every bit of the last byte, testing that checks reach the end of the file.
             bytes.back() ^= 0xFF;
             test::writeFile(file / "ventoy.disk.img", bytes);
         }},
        {"coreImgDeleted", [](const fs::path& file) { fs::remove(file / "core.img"); }},
        {"markerMissing", [](const fs::path& file) { fs::remove(file / ".complete"); }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        // Each case damages the entry that the previous iteration's run rebuilt, so the cases do
        // not pile up.
        damage.apply(entry());
        // verifiedCached must reject every damage, including a same-size change and a missing
        // ".complete" marker.
        EXPECT_EQ(acquirer.verifiedCached(), std::nullopt);
        const Result again = run(acquirer, phases);
        EXPECT_EQ(failureOf(again), nullptr);
        EXPECT_EQ(folded(phases), freshSuccess);
        expectCachedFilesAreTheRelease();
        EXPECT_TRUE(fs::exists(entry() / ".complete"));
        // After a rebuild, no "<version>.partial" sibling may be left beside the entry.
        EXPECT_FALSE(fs::exists(entry().string() + ".partial"));
        EXPECT_NE(acquirer.verifiedCached(), std::nullopt);
    }
}

TEST_F(VentoyAssetAcquirerTest, ACancelEndsTheDownloadAtOnceAndCachesNothing) {
    startServer();
    // A hundred pieces half a second apart: fifty seconds unless the cancel ends it.
    const VentoyAssetAcquirer acquirer = downloading("/slow/100/500", cacheRoot.path());
    std::atomic<bool> cancelled = false;
    std::optional<std::chrono::steady_clock::time_point> cancelledAt;
    Phases phases;
    const Result result = acquirer.acquire(
        [&](const Phase& phase) {
            phases.push_back(phase);
            // Cancel is asked for at the first downloading phase, so the first report ends the
            // run.
            if (isDownloading(phase) && !cancelledAt) {
                cancelledAt = std::chrono::steady_clock::now();
                cancelled = true;
            }
        },
        [&cancelled] { return cancelled.load(); });

    ASSERT_TRUE(cancelledAt.has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - *cancelledAt, 2s);
    // A cancel is reported as a download failure with the detail text "cancelled".
    EXPECT_EQ(result, (Result{Result::Failure{Reason{Reason::Download{}}, "cancelled"}}));
    // Exactly two phases: checkingCache and the one downloading report that set the flag.
    ASSERT_EQ(phases.size(), 2U);
    EXPECT_EQ(phases.front(), checkingCache);
    // A cancelled run leaves no cache folder at all, not even an empty "ventoy-assets".
    EXPECT_FALSE(fs::exists(cacheRoot.path() / "ventoy-assets"));
}

TEST_F(VentoyAssetAcquirerTest, FetchFailuresAreDownloadFailuresWithTheirText) {
    startServer();
    struct Case {
        const char* name;
        std::string path;
        std::string detail;
    };
    // The downloader's error text is passed through as the failure detail, e.g. "httpStatus(404)".
    const Case cases[] = {
        {"notFound", "/status/404", "httpStatus(404)"},
        {"noContent", "/status/204",
         "archiveSizeMismatch(actual: 0, expected: " + std::to_string(release.archive.size()) + ")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Phases phases;
        const Result result = run(downloading(c.path, cacheRoot.path()), phases);
        EXPECT_EQ(result, (Result{Result::Failure{Reason{Reason::Download{}}, c.detail}}));
        EXPECT_EQ(phases.front(), checkingCache);
        // After checkingCache only downloading phases may follow, so a failed fetch never reaches
        // extracting.
        EXPECT_TRUE(std::all_of(phases.begin() + 1, phases.end(), isDownloading));
    }
    EXPECT_FALSE(fs::exists(cacheRoot.path() / "ventoy-assets"));
}

TEST_F(VentoyAssetAcquirerTest, ACacheRootThatCannotBeWrittenIsACacheFailure) {
    startServer();
    struct Case {
        const char* name;
        fs::path root;
    };
    // The root is a regular file, written on the next line before any run, so no folder can be
    // made under it.
    std::vector<Case> cases{{"aFileInItsPlace", cacheRoot.file("file")}};
    test::writeFile(cacheRoot.file("file"), {1});
    // Root writes through permission bits; only a read-only volume stops it.
    std::optional<ReadOnlyMount> readOnly;
    if (test::isRoot()) {
        // The read-only case is added only if the mount succeeded; otherwise root runs just the
        // file case.
        readOnly.emplace(cacheRoot.file("read-only"));
        if (readOnly->isMounted()) cases.push_back({"aReadOnlyVolume", cacheRoot.file("read-only")});
    } else {
        fs::create_directories(cacheRoot.file("no-write"));
        // Owner read and execute without write. This stops a non-root process from creating the
        // cache folder inside.
        fs::permissions(cacheRoot.file("no-write"), fs::perms::owner_read | fs::perms::owner_exec);
        cases.push_back({"aFolderWithoutWritePermission", cacheRoot.file("no-write")});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Phases phases;
        const Result result = run(downloading("/files", c.root), phases);
        const Result::Failure* failed = failureOf(result);
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->reason, Reason{Reason::Cache{VentoyCacheReason::io}});
        // The detail begins with the version being cached, followed by the underlying error.
        EXPECT_TRUE(failed->detail.starts_with("failed to cache 9.9.9: ")) << failed->detail;
        // The run reaches caching but never ready: download and extraction succeed before the
        // write fails.
        EXPECT_EQ(folded(phases), (Phases{checkingCache, Phase{Phase::Downloading{1.0}}, extracting, caching}));
    }
}

TEST_F(VentoyAssetAcquirerTest, AnInjectedFetchIsFollowedAsItReports) {
    Phases phases;
    // A fetch that throws without reporting gives a download failure whose detail is the
    // exception's text, and no downloading phase.
    const Result thrown = run(injected([](const auto&, const auto&) -> std::vector<std::uint8_t> {
                                  throw std::runtime_error("no route to host");
                              }),
                              phases);
    EXPECT_EQ(thrown, (Result{Result::Failure{Reason{Reason::Download{}}, "no route to host"}}));
    EXPECT_EQ(phases, Phases{checkingCache});

    // Reports are passed on unchanged and unthrottled, and the cancel query reaches the fetch.
    bool sawCancelQuery = false;
    const Result twice = run(injected([&](const auto& onProgress, const auto& isCancelled) {
                                 // True only if the acquirer passes a non-empty query that still
                                 // returns false, as the query given to run does.
                                 sawCancelQuery = isCancelled && !isCancelled();
                                 onProgress(0.5);
                                 // A repeated fraction is forwarded again, not filtered out, as
                                 // the expected phases show.
                                 onProgress(0.5);
                                 return release.archive;
                             }),
                             phases, [] { return false; });
    EXPECT_EQ(failureOf(twice), nullptr);
    EXPECT_TRUE(sawCancelQuery);
    EXPECT_EQ(phases, (Phases{checkingCache, Phase{Phase::Downloading{0.5}}, Phase{Phase::Downloading{0.5}},
                              extracting, caching, ready}));

    // Removes the entry made by the previous success, so the next run cannot be answered from the
    // cache.
    fs::remove_all(cacheRoot.path() / "ventoy-assets");
    // 64 bytes of 'x' are not gzip, so extraction fails as malformed. Phases stop at extracting,
    // and nothing is cached.
    const Result notGzip = run(injected([](const auto&, const auto&) { return std::vector<std::uint8_t>(64, 'x'); }),
                               phases);
    const Result::Failure* failed = failureOf(notGzip);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->reason, Reason{Reason::Extraction{VentoyExtractionReason::malformed}});
    EXPECT_TRUE(failed->detail.starts_with("Failed to gunzip archive: ")) << failed->detail;
    EXPECT_EQ(phases, (Phases{checkingCache, extracting}));
    EXPECT_FALSE(fs::exists(cacheRoot.path() / "ventoy-assets"));
}

TEST(VentoyAssetAcquirer, TheDefaultFetchIsTheDownloader) {
    // An address that does not parse fails before any request, so no network is reached.
    const VentoyReleaseManifest& pinned = VentoyReleaseManifest::pinned();
    // No fetch is given, so the default downloader fetch is used; the trailing space in the
    // version makes its URL invalid.
    const VentoyReleaseManifest spaced("1.1.17 ", pinned.archiveName(), pinned.archiveSha256(),
                                       pinned.archiveSizeBytes(), pinned.assets(), 1, "https://mirror.example/dl");
    const test::TempDir root;
    Phases phases;
    const Result result = VentoyAssetAcquirer(spaced, root.path())
                              .acquire([&phases](const Phase& phase) { phases.push_back(phase); });
    // The detail is the downloader's error rendered as text, with the invalid URL quoted.
    const Result expected{Result::Failure{
        Reason{Reason::Download{}}, "invalidURL(\"https://mirror.example/dl/v1.1.17 /ventoy-1.1.17-linux.tar.gz\")"}};
    EXPECT_EQ(result, expected);
    EXPECT_EQ(phases, Phases{checkingCache});
}

TEST(VentoyAcquisition, RendersPhasesAndReasons) {
    // Phases with data render as "name(field: value)", and phases without data render as their
    // bare name.
    EXPECT_EQ(render(Phase{Phase::Downloading{0.25}}), "downloading(fraction: 0.25)");
    EXPECT_EQ(render(checkingCache), "checkingCache");
    EXPECT_EQ(render(Reason{Reason::Extraction{VentoyExtractionReason::hashMismatch}}), "extraction(hashMismatch)");
    EXPECT_EQ(render(Reason{Reason::Cache{VentoyCacheReason::io}}), "cache(io)");
    EXPECT_EQ(render(Reason{Reason::Download{}}), "download");
}

}  // namespace
}  // namespace marlowick
