/*
 * Tests the Ventoy catalog model against a registry cache in a temporary folder, a fetch stub that
 * hands out one served payload with its signature, and a manual executor that runs the main-thread
 * work. Each test builds options through the fixture and may seed the cache with cache().store. It
 * then constructs the model and calls refresh, which the fixture drives to its end by running the
 * executor until the completion callback fires. Assertions read the recommended and available
 * releases, the signed bytes offered to the helper, observer notifications, and the messages
 * captured by an in-memory log sink installed in SetUp.
 */
#include "Home/VentoyCatalogModel.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "Assets/RegistrySigning.hpp"
#include "Diagnostics/LogSinks.hpp"
#include "Diagnostics/MarlowickLog.hpp"
#include "Support/Gate.hpp"
#include "Support/LoopbackHttpsServer.hpp"
#include "Support/ManualExecutor.hpp"
#include "Support/TestSupport.hpp"
#include "Threads/DetachedThread.hpp"

namespace marlowick {
namespace {

using test::Bytes;
using Property = VentoyCatalogModel::Property;

// A registry whose one release, 1.1.18, is enabled, current and visible for build 3 on.
nlohmann::json release118() { return test::soundReleaseRecord("1.1.18"); }

class VentoyCatalogModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test signs registry bytes with test::opensslSign, so the openssl tool must be
        // present before anything else runs.
        MARLOWICK_REQUIRE_TOOL("openssl");
        // Routes log records into this fixture's memory sink so logged() can compare messages;
        // TearDown sets it back to null so later tests do not write into a sink owned by a
        // destroyed fixture.
        MarlowickLog::setSink(log);
    }
    void TearDown() override { MarlowickLog::setSink(nullptr); }

    // Signs with the test private key; options() hands the model the matching public key, so
    // anything signed here verifies and anything else does not.
    static Bytes sign(const Bytes& payload) { return test::opensslSign(payload, test::registryTestPrivateKey()); }

    // Builds a fresh cache object over the same directory on each call, so a test can seed or
    // damage the files the model reads without sharing an instance with it.
    [[nodiscard]] VentoyRegistryCache cache() const { return VentoyRegistryCache(folder.path() / "ventoy-registry"); }

    // A model over the test cache and key; its fetch serves `served` and counts calls.
    [[nodiscard]] VentoyCatalogModel::Options options(bool registryEnabled = true) {
        // The build number "42" is what the first test reads back as appVersion() == 42.
        return VentoyCatalogModel::Options{
            .cache = cache(),
            .buildNumber = "42",
            .registryEnabled = registryEnabled,
            .publicKeyBase64 = key,
            .registryUrl = "https://content.marlowick.test/marlowick/data/ventoy.v1.json",
            .fetch =
                [this](const std::string& url) {
                    // The counter is atomic because the refresh calls fetch from its own thread,
                    // as the thread test shows.
                    ++fetches;
                    // Dereferences served, so any test whose refresh reaches fetch must call serve
                    // first; only the registry-off test refreshes without serving, and it expects
                    // no fetch at all.
                    const VentoyRegistrySignedBytes pair = *served;
                    // Any URL ending in ".sig" gets the signature and every other URL gets the
                    // payload, so one served pair answers both requests.
                    return url.ends_with(".sig") ? pair.signature : pair.payload;
                },
        };
    }

    void serve(const Bytes& payload) { served = VentoyRegistrySignedBytes{payload, sign(payload)}; }

    // Runs a refresh to its end on the main executor.
    void refresh(VentoyCatalogModel& model) {
        // The completion callback flips done on the main executor; runUntil keeps running queued
        // tasks until it is set, and the ASSERT fails the test if it never is.
        bool done = false;
        model.refresh([&] { done = true; });
        ASSERT_TRUE(manual.runUntil([&] { return done; }));
    }

    // Messages come back in the order they were logged, so tests can compare whole sequences.
    [[nodiscard]] std::vector<std::string> logged() const {
        std::vector<std::string> messages;
        for (const MarlowickLog::Record& record : log->records()) messages.push_back(record.message);
        return messages;
    }

    static std::vector<std::string> versions(const std::vector<VentoyReleaseManifest>& manifests) {
        std::vector<std::string> list;
        for (const VentoyReleaseManifest& manifest : manifests) list.push_back(manifest.version());
        return list;
    }

    const std::string key = test::registryTestPublicKeyBase64();
    const std::shared_ptr<MarlowickLog::MemorySink> log = std::make_shared<MarlowickLog::MemorySink>();
    test::TempDir folder;
    testing::ManualExecutor manual;
    std::optional<VentoyRegistrySignedBytes> served;
    std::atomic<int> fetches = 0;
};

TEST_F(VentoyCatalogModelTest, StartsWithTheCachedRegistryAndHandsItsBytesToTheHelper) {
    const Bytes document = test::registryDocument({release118()});
    // store returns nullopt when it succeeds, so any error it reports stops the test here.
    ASSERT_EQ(cache().store(document, sign(document)), std::nullopt);

    VentoyCatalogModel model(manual.executor(), options());
    EXPECT_TRUE(model.catalog()->usesRegistry());
    EXPECT_EQ(model.catalog()->appVersion(), 42);
    EXPECT_EQ(model.recommended().version(), "1.1.18");
    EXPECT_EQ(versions(model.available()),
              (std::vector<std::string>{"1.1.18", "1.1.17", "1.1.16", "1.1.15", "1.1.14"}));

    const std::optional<HelperSignedRegistry> signedRegistry = model.signedRegistry();
    ASSERT_TRUE(signedRegistry.has_value());
    EXPECT_EQ(signedRegistry->payload, document);
    // The helper program trusts 1.1.18 through exactly these bytes.
    const HelperAssetRefSet assets("1.1.18", "/b", "/c", "/v", signedRegistry);
    // The helper's own check against the same public key must reach the same manifest the model
    // recommends, proving the bytes handed over are the ones the model trusted.
    const std::optional<VentoyReleaseManifest> trusted =
        assets.trustedManifest(VentoyReleaseManifest::available(), key);
    ASSERT_TRUE(trusted.has_value());
    EXPECT_EQ(*trusted, model.recommended());

    // A cache damaged since start-up hands the helper nothing.
    test::writeFile(cache().directory() / "ventoy.v1.json.sig", sign(test::bytesOf("{}")));
    EXPECT_EQ(model.signedRegistry(), std::nullopt);
}

// A valid signed registry sits in the cache and is also served, yet with registryEnabled false the
// model keeps the pinned release, never fetches, and logs nothing.
TEST_F(VentoyCatalogModelTest, WithTheRegistrySwitchedOffOnlyTheBuiltInReleasesCount) {
    const Bytes document = test::registryDocument({release118()});
    ASSERT_EQ(cache().store(document, sign(document)), std::nullopt);
    serve(document);

    VentoyCatalogModel model(manual.executor(), options(false));
    EXPECT_FALSE(model.catalog()->usesRegistry());
    EXPECT_EQ(model.recommended(), VentoyReleaseManifest::pinned());
    EXPECT_EQ(model.signedRegistry(), std::nullopt);
    refresh(model);
    EXPECT_EQ(fetches, 0);
    EXPECT_TRUE(logged().empty());
    EXPECT_FALSE(model.catalog()->usesRegistry());
}

// No cache is seeded, so the model starts on the built-in releases with 1.1.17 recommended.
TEST_F(VentoyCatalogModelTest, ARefreshPublishesOnlyWhatChanged) {
    VentoyCatalogModel model(manual.executor(), options());
    std::vector<Property> told;
    (void)model.observers().subscribe([&](Property property) { told.push_back(property); });
    EXPECT_EQ(model.recommended().version(), "1.1.17");

    // The bytes are signed correctly but are not JSON, so the refresh is skipped as malformed,
    // changes nothing and notifies no one.
    serve(test::bytesOf("not json"));
    refresh(model);
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(model.recommended().version(), "1.1.17");

    const Bytes document = test::registryDocument({release118()});
    serve(document);
    refresh(model);
    // A valid registry changes both derived values, and observers are told recommended first, then
    // available.
    EXPECT_EQ(told, (std::vector<Property>{Property::recommended, Property::available}));
    EXPECT_EQ(model.recommended().version(), "1.1.18");
    // served is an optional pair; the model now hands the helper exactly the pair that was
    // fetched.
    EXPECT_EQ(model.signedRegistry(), served);

    // The same registry again: equal values are stored without telling anyone.
    told.clear();
    // The same bytes again still log an update but notify no observer, because the recomputed
    // values compare equal to the stored ones.
    refresh(model);
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(logged(), (std::vector<std::string>{"ventoy registry refresh: skipped(reason: \"registry malformed\")",
                                                  "ventoy registry refresh: updated(releases: 1)",
                                                  "ventoy registry refresh: updated(releases: 1)"}));
}

// After a refresh stores the fetched pair, the model reads it back and verifies it again; this
// test damages the cache in that gap to show the read-back decides what is trusted.
TEST_F(VentoyCatalogModelTest, AnUpdateReadsTheCacheBackAndTrustsOnlyWhatVerifiesThen) {
    const Bytes document = test::registryDocument({release118()});
    ASSERT_EQ(cache().store(document, sign(document)), std::nullopt);
    VentoyCatalogModel model(manual.executor(), options());
    ASSERT_EQ(model.recommended().version(), "1.1.18");
    serve(document);

    bool done = false;
    model.refresh([&] { done = true; });
    // The refresh has stored its pair; before the model reads it back, the cache changes.
    ASSERT_TRUE(manual.runUntil([&] { return manual.pending() > 0; }));
    test::writeFile(cache().directory() / "ventoy.v1.json.sig", sign(test::bytesOf("{}")));
    manual.runAll();
    ASSERT_TRUE(done);
    // Verification of the damaged cache fails, so the model drops the registry it trusted at
    // start-up and goes back to the built-in releases.
    EXPECT_FALSE(model.catalog()->usesRegistry());
    EXPECT_EQ(model.recommended().version(), "1.1.17");
    EXPECT_EQ(versions(model.available()), (std::vector<std::string>{"1.1.17", "1.1.16", "1.1.15", "1.1.14"}));
}

// The model is destroyed while its follow-up task is still queued; the task then runs but neither
// calls back nor logs, so a late result never reaches a dead model.
TEST_F(VentoyCatalogModelTest, ARefreshThatOutlivesTheModelIsDropped) {
    serve(test::registryDocument({release118()}));
    bool done = false;
    {
        VentoyCatalogModel model(manual.executor(), options());
        model.refresh([&] { done = true; });
        ASSERT_TRUE(manual.runUntil([&] { return manual.pending() > 0; }));
    }
    manual.runAll();
    EXPECT_FALSE(done);
    EXPECT_TRUE(logged().empty());
}

TEST_F(VentoyCatalogModelTest, ARefreshRunsOnAThreadTheApplicationWaitsForWhenItQuits) {
    serve(test::registryDocument({release118()}));
    test::Gate fetching;
    VentoyCatalogModel::Options held = options();
    // Captures the original fetch by value, so the wrapper still calls the stub after held.fetch
    // is overwritten with the wrapper itself.
    held.fetch = [&fetching, fetch = held.fetch](const std::string& url) {
        fetching.pass();
        return fetch(url);
    };
    VentoyCatalogModel model(manual.executor(), std::move(held));
    bool done = false;
    model.refresh([&] { done = true; });
    // Waits until the refresh's thread is held at the gate inside fetch.
    fetching.awaitReached();
    // With the fetch held, a zero-length wait must report threads still running, which proves the
    // refresh thread is counted by DetachedThread.
    EXPECT_FALSE(DetachedThread::awaitAllEnded(std::chrono::milliseconds(0))) << "the refresh's thread is not counted";
    fetching.open();
    // Once the gate opens the thread finishes, and the wait up to 60 seconds sees every counted
    // thread end.
    EXPECT_TRUE(DetachedThread::awaitAllEnded(std::chrono::seconds(60)));
    EXPECT_TRUE(manual.runUntil([&] { return done; }));
    EXPECT_EQ(logged(), (std::vector<std::string>{"ventoy registry refresh: updated(releases: 1)"}));
}

// Runs a real HTTPS fetch against a loopback server, using standardOptions but overriding the key,
// URL and fetch so the client accepts the server's certificate.
TEST_F(VentoyCatalogModelTest, RefreshesOverHttpsIntoTheCacheUnderTheCacheRoot) {
    if (!test::LoopbackHttpsServer::available()) MARLOWICK_SKIP(test::CiProvides::yes, "needs openssl and python3");
    const test::LoopbackHttpsServer server;
    const Bytes document = test::registryDocument({release118()});
    server.serve("marlowick/data/ventoy.v1.json", document);
    server.serve("marlowick/data/ventoy.v1.json.sig", sign(document));

    VentoyCatalogModel::Options standard = VentoyCatalogModel::standardOptions(folder.path(), "7");
    // standardOptions puts the cache in a "ventoy-registry" directory under the folder it is
    // given.
    EXPECT_EQ(standard.cache.directory(), folder.path() / "ventoy-registry");
    standard.publicKeyBase64 = key;
    standard.registryUrl =
        test::LoopbackHttpsServer::url(test::LoopbackHttpsServer::contentHost, "/files/marlowick/data/ventoy.v1.json");
    standard.fetch = VentoyRegistryRefresher::curlFetch(std::make_shared<const CurlHttpsClient>(server.clientOptions()));
    VentoyCatalogModel model(manual.executor(), standard);
    refresh(model);
    EXPECT_EQ(model.recommended().version(), "1.1.18");
    // The fetched payload is written to disk, not just held in memory.
    EXPECT_EQ(test::readFile(folder.path() / "ventoy-registry" / "ventoy.v1.json"), document);
}

// Only an optional sign followed by decimal digits that fit in int64 counts; anything else gives
// 1, including no value, a trailing space, two signs, a bare sign, hex and dotted versions. For
// example 9223372036854775807 is INT64_MAX and is kept, while one more overflows and gives 1.
TEST(VentoyCatalogModel, ReadsTheBuildNumberAsABase10Integer) {
    struct Case {
        std::optional<std::string> text;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"42", 42}, {"+42", 42}, {"-3", -3}, {"1.2.3", 1}, {"", 1}, {std::nullopt, 1},
        {"42 ", 1}, {"+-4", 1},  {"+", 1},   {"0x10", 1},  {"9223372036854775807", 9223372036854775807},
        {"9223372036854775808", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.value_or("<none>"));
        EXPECT_EQ(VentoyCatalogModel::applicationVersion(c.text), c.expected);
    }
}

}  // namespace
}  // namespace marlowick
