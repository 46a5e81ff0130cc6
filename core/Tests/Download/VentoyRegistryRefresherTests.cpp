/*
 * Checks that VentoyRegistryRefresher fetches a registry document and then its detached .sig
 * signature, verifies the pair against a public key, parses it, and writes it to a
 * VentoyRegistryCache only when both steps pass. Every other result is a Skipped outcome carrying
 * a reason, and the earlier cache entry stays in place. The fixture tests run against a loopback
 * HTTPS server whose files serve() replaces for each case. The last test injects its own fetch
 * function so it can see the order of the requests.
 */
#include "Download/VentoyRegistryRefresher.hpp"

#include <gtest/gtest.h>

#include "Assets/RegistrySigning.hpp"
#include "Support/LoopbackHttpsServer.hpp"
#include "Support/TestSupport.hpp"

namespace marlowick {
namespace {

using test::Bytes;
using test::LoopbackHttpsServer;
using Outcome = VentoyRegistryRefresher::Outcome;

// Path of the document on the server: serve() places the document there with its .sig beside it,
// and refresher() asks for it.
const char* const documentPath = "/marlowick/data/ventoy.v1.json";

class VentoyRegistryRefresherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without these tools the loopback server cannot run, so the whole fixture is skipped
        // rather than failed.
        if (!LoopbackHttpsServer::available()) MARLOWICK_SKIP(test::CiProvides::yes, "needs openssl and python3");
        server.emplace();
        // The default client for every refresher() call; a test can pass another one, as the
        // certificate test does.
        client = std::make_shared<const CurlHttpsClient>(server->clientOptions());
    }

    // Signs with the test private key, so the result verifies under the fixture's public key.
    static Bytes sign(const Bytes& payload) { return test::opensslSign(payload, test::registryTestPrivateKey()); }

    void serve(const std::optional<Bytes>& payload, const std::optional<Bytes>& signature) const {
        // Clearing the root on each call keeps files from an earlier case from being served. A
        // nullopt argument leaves that file absent, so the server answers 404.
        std::filesystem::remove_all(server->root());
        std::filesystem::create_directories(server->root());
        // substr(1) drops the leading slash so the path is relative to the server root.
        if (payload) server->serve(std::string(documentPath).substr(1), *payload);
        if (signature) server->serve(std::string(documentPath).substr(1) + ".sig", *signature);
    }

    [[nodiscard]] VentoyRegistryRefresher refresher(const VentoyRegistryCache& cache,
                                                    std::shared_ptr<const CurlHttpsClient> through = nullptr) const {
        // Requests the document path under /files on the content host, where serve() placed it,
        // and verifies with the fixture's test public key.
        return VentoyRegistryRefresher(cache, LoopbackHttpsServer::url(LoopbackHttpsServer::contentHost,
                                                                       std::string("/files") + documentPath),
                                       key, VentoyRegistryRefresher::curlFetch(through ? through : client));
    }

    const std::string key = test::registryTestPublicKeyBase64();
    // Optional so the server is only started once SetUp has found the tools it needs.
    std::optional<LoopbackHttpsServer> server;
    std::shared_ptr<const CurlHttpsClient> client;
    // Parent of each case's own cache directory.
    test::TempDir folder;
};

TEST_F(VentoyRegistryRefresherTest, StoresOnlyAPairThatVerifiesAndParses) {
    MARLOWICK_REQUIRE_TOOL("openssl");
    // A release the parser drops (its base names another host) among two it keeps.
    nlohmann::json foreign = test::soundReleaseRecord("1.1.19");
    foreign["downloadBaseUrl"] = "https://downloads.example.org/ventoy";
    const Bytes threeRecords = test::registryDocument(
        {test::soundReleaseRecord("1.1.18"), foreign, test::soundReleaseRecord("1.1.20")});
    const Bytes emptyObject = test::bytesOf("{}");
    const Bytes notJson = test::bytesOf("<html>maintenance</html>");
    const Bytes previous = test::registryDocument({test::soundReleaseRecord("1.1.17")});

    struct Case {
        const char* name;
        std::optional<Bytes> payload;    // nullopt: not served (404)
        std::optional<Bytes> signature;  // nullopt: not served (404)
        Outcome outcome;
    };
    // Updated carries the count of kept releases: 2 of the three records, and 0 for an object with
    // no records. A missing document and a missing signature give the same 404 reason.
    const Case cases[] = {
        {"oneOfThreeRecordsDropped", threeRecords, sign(threeRecords), Outcome{Outcome::Updated{2}}},
        {"emptyObject", emptyObject, sign(emptyObject), Outcome{Outcome::Updated{0}}},
        {"signatureNotFound", threeRecords, std::nullopt,
         Outcome{Outcome::Skipped{"fetch failed: bad server response (HTTP status 404)"}}},
        {"documentNotFound", std::nullopt, sign(threeRecords),
         Outcome{Outcome::Skipped{"fetch failed: bad server response (HTTP status 404)"}}},
        {"signatureOfAnotherDocument", threeRecords, sign(emptyObject),
         Outcome{Outcome::Skipped{"registry signature mismatch"}}},
        {"signedButNotJson", notJson, sign(notJson), Outcome{Outcome::Skipped{"registry malformed"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a separate cache, seeded with a signed older document, so a skipped
        // refresh can be seen to leave it in place.
        const VentoyRegistryCache cache(folder.path() / c.name);
        ASSERT_EQ(cache.store(previous, sign(previous)), std::nullopt);
        serve(c.payload, c.signature);

        EXPECT_EQ(refresher(cache).refresh(), c.outcome);

        // Each case must leave a readable signed pair: the new one after Updated, the seeded one
        // after Skipped.
        const std::optional<VentoyRegistrySignedBytes> stored = cache.signedBytes(key);
        ASSERT_TRUE(stored.has_value());
        // The Updated cases all serve both files, so both optionals hold values in this branch.
        if (std::holds_alternative<Outcome::Updated>(c.outcome.value)) {
            EXPECT_EQ(stored->payload, *c.payload);
            EXPECT_EQ(stored->signature, *c.signature);
        } else {
            EXPECT_EQ(stored->payload, previous);
        }
    }
}

TEST_F(VentoyRegistryRefresherTest, TransportAndCacheFailuresAreSkipsWithTheirReason) {
    MARLOWICK_REQUIRE_TOOL("openssl");
    const Bytes document = test::registryDocument({test::soundReleaseRecord("1.1.18")});
    serve(document, sign(document));

    // A server whose certificate this client does not trust: libcurl's own words follow.
    const VentoyRegistryCache untouched(folder.path() / "untouched");
    // strangerOptions gives a client that does not trust the server's certificate, so the TLS
    // handshake fails and the reason carries libcurl's message.
    const Outcome refused =
        refresher(untouched, std::make_shared<const CurlHttpsClient>(server->strangerOptions())).refresh();
    ASSERT_TRUE(std::holds_alternative<Outcome::Skipped>(refused.value));
    const std::string reason = std::get<Outcome::Skipped>(refused.value).reason;
    EXPECT_TRUE(reason.starts_with("fetch failed: ")) << reason;
    EXPECT_NE(reason.find("certificate"), std::string::npos) << reason;
    // A failed fetch must not create the cache directory.
    EXPECT_FALSE(std::filesystem::exists(untouched.directory()));

    test::writeFile(folder.file("plain-file"), {1});
    // The cache path lies under a regular file, so its directories cannot be created. The served
    // pair verifies and parses, and only the store fails.
    const VentoyRegistryCache unwritable(folder.path() / "plain-file" / "ventoy-registry");
    const Outcome expected{Outcome::Skipped{"cache write failed"}};
    EXPECT_EQ(refresher(unwritable).refresh(), expected);
}

TEST(VentoyRegistryRefresher, AsksForTheDocumentThenItsSignature) {
    std::vector<std::string> asked;
    // The fetch stub records each URL, returns empty bytes for the document and throws on the
    // second call, so refresh() must report the exception's message after a "fetch failed: "
    // prefix rather than any verification result.
    const VentoyRegistryRefresher refresher(VentoyRegistryCache("/nonexistent"),
                                            std::string(VentoyRegistryRefresher::registryURL), "key",
                                            [&](const std::string& url) -> Bytes {
                                                asked.push_back(url);
                                                if (asked.size() == 2) throw std::runtime_error("offline");
                                                return {};
                                            });
    const Outcome expected{Outcome::Skipped{"fetch failed: offline"}};
    EXPECT_EQ(refresher.refresh(), expected);
    const std::string document(VentoyRegistryRefresher::registryURL);
    EXPECT_TRUE(document.starts_with("https://"));
    EXPECT_TRUE(document.ends_with("/marlowick/data/ventoy.v1.json"));
    // Exactly two requests: the document first, then the same URL with .sig appended, and none
    // after the failed one.
    EXPECT_EQ(asked, (std::vector<std::string>{document, document + ".sig"}));
    // render() names the variant and its field, and quotes string reasons.
    EXPECT_EQ(render(Outcome{Outcome::Updated{2}}), "updated(releases: 2)");
    EXPECT_EQ(render(expected), "skipped(reason: \"fetch failed: offline\")");
}

}  // namespace
}  // namespace marlowick
