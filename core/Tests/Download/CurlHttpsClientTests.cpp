/*
 * Tests the curl-based HTTPS client against a loopback HTTPS server that serves test paths on
 * several host names. Each fixture test skips unless openssl and python3 are present, then starts
 * the server and serves the payload under "payload". Clients are built from the server's own
 * client options, or from its stranger options, which trust a different CA. Fetch is called with a
 * URL, an idle time-out and a byte cap, and get with a request and a receiver. The tests cover
 * success, redirects, refusals, time-outs, the cap, cancel and receiver exceptions, and a last
 * plain test checks the HttpsUrl helpers.
 */
#include "Download/CurlHttpsClient.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "Assets/RegistrySigning.hpp"
#include "Support/LoopbackHttpsServer.hpp"
#include "Support/TestSupport.hpp"

namespace marlowick {
namespace {

using test::LoopbackHttpsServer;
using namespace std::chrono_literals;

// Served as "payload" in SetUp, so every fixture test can fetch it from "/files/payload" and
// compare bytes exactly.
const std::vector<std::uint8_t> payload = test::bytesOf("registry bytes\n");

class CurlHttpsClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip must come before emplace, because constructing the server needs the tools that
        // available() checks for.
        if (!LoopbackHttpsServer::available()) MARLOWICK_SKIP(test::CiProvides::yes, "needs openssl and python3");
        server.emplace();
        server->serve("payload", payload);
    }

    // Builds a URL on one of the server's named hosts: archiveHost, mirrorHost or unnamedHost.
    static std::string at(const char* host, const std::string& path) { return LoopbackHttpsServer::url(host, path); }
    // A redirect from the archive host to `target`.
    static std::string redirectTo(const std::string& target) {
        // Percent-escapes the characters that would split the query, so `target` stays one value
        // of "to". For example, ':' (0x3A) becomes "%3A" and '/' (0x2F) becomes "%2F".
        std::string escaped;
        for (const char c : target) {
            // '%' is escaped too ('%' is 0x25, so "%3A" becomes "%253A"). This lets a redirect URL
            // nest inside another, with each hop taking off one layer of escaping.
            if (c == ':' || c == '/' || c == '?' || c == '=' || c == '&' || c == '%') {
                static const char hex[] = "0123456789ABCDEF";
                escaped += '%';
                // The high nibble picks the first hex digit and the low nibble the second; the
                // cast to unsigned char keeps the shift off the sign bit.
                escaped += hex[static_cast<unsigned char>(c) >> 4];
                escaped += hex[static_cast<unsigned char>(c) & 0xF];
            } else {
                escaped += c;
            }
        }
        // Nesting calls builds chains: redirectTo(redirectTo(x)) takes two hops before reaching x.
        return at(LoopbackHttpsServer::archiveHost, "/redirect?to=" + escaped);
    }

    // Held in an optional so that no server is built when SetUp skips; SetUp emplaces it before
    // any test body runs.
    std::optional<LoopbackHttpsServer> server;
};

// A fetch that is refused, with the kind of error and a piece of libcurl's own text.
struct RefusalCase {
    const char* name;
    std::string url;
    // When true, the case uses the server's stranger options in place of its client options.
    bool strangerCa;
    HttpsError::Kind kind;
    // A substring that must appear in the error's what(), not the whole message.
    const char* textPart;
};

TEST_F(CurlHttpsClientTest, FetchesAndFollowsHttpsRedirects) {
    const CurlHttpsClient client(server->clientOptions());
    // The cap of 1024 bytes is well above the payload's size, so only a refusal for another reason
    // could fail these fetches.
    EXPECT_EQ(client.fetch(at(LoopbackHttpsServer::archiveHost, "/files/payload"), 5s, 1024), payload);
    const std::string onMirror = at(LoopbackHttpsServer::mirrorHost, "/files/payload");
    EXPECT_EQ(client.fetch(redirectTo(onMirror), 5s, 1024), payload);
    // Five redirects in a row are followed.
    std::string chain = onMirror;
    // Each pass wraps the previous URL once more, so the outer request takes five hops before
    // reaching the mirror.
    for (int i = 0; i < 5; ++i) chain = redirectTo(chain);
    EXPECT_EQ(client.fetch(chain, 5s, 1024), payload);
    // 204 is a success with an empty body.
    EXPECT_TRUE(client.fetch(at(LoopbackHttpsServer::archiveHost, "/status/204"), 5s, 1024).empty());
}

TEST_F(CurlHttpsClientTest, RefusesWhatIsNotVerifiedHttps) {
    std::string sixRedirects = at(LoopbackHttpsServer::mirrorHost, "/files/payload");
    // One hop more than the five followed above, so the client must refuse on the redirect limit.
    for (int i = 0; i < 6; ++i) sixRedirects = redirectTo(sixRedirects);
    const std::string port = std::to_string(server->port());
    // Every case that fails before a response arrives is a transport error; only a 404 or 500
    // status is badServerResponse, with the status in the text.
    const RefusalCase cases[] = {
        {"redirectToPlainHttp", redirectTo("http://127.0.0.1:" + port + "/files/payload"), false,
         HttpsError::Kind::transport, "http"},
        {"plainHttpFirst", "http://127.0.0.1:" + port + "/files/payload", false, HttpsError::Kind::transport, "http"},
        {"sixRedirects", sixRedirects, false, HttpsError::Kind::transport, "redirect"},
        {"untrustedCertificate", at(LoopbackHttpsServer::archiveHost, "/files/payload"), true,
         HttpsError::Kind::transport, "certificate"},
        {"hostNotNamedByCertificate", at(LoopbackHttpsServer::unnamedHost, "/files/payload"), false,
         HttpsError::Kind::transport, "unnamed.marlowick.test"},
        {"notFound", at(LoopbackHttpsServer::archiveHost, "/files/missing"), false,
         HttpsError::Kind::badServerResponse, "bad server response (HTTP status 404)"},
        {"serverError", at(LoopbackHttpsServer::archiveHost, "/status/500"), false,
         HttpsError::Kind::badServerResponse, "(HTTP status 500)"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh client is built for each case, because the trusted CA is fixed by the options
        // given to the constructor.
        const CurlHttpsClient client(c.strangerCa ? server->strangerOptions() : server->clientOptions());
        try {
            (void)client.fetch(c.url, 5s, 1024);
            // ADD_FAILURE, not FAIL, so the loop still runs the remaining cases after one that
            // wrongly succeeds.
            ADD_FAILURE() << "fetched " << c.url;
        } catch (const HttpsError& e) {
            EXPECT_EQ(e.kind, c.kind) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.textPart), std::string::npos) << e.what();
        }
    }
}

TEST_F(CurlHttpsClientTest, TheSystemTrustStoreRefusesTheTestCertificate) {
    CurlHttpsClient::Options options = server->clientOptions();
    // With caFile cleared, the client no longer uses the server's own CA file, so the test
    // certificate must be refused.
    options.caFile.reset();
    const CurlHttpsClient client(options);
    EXPECT_THROW((void)client.fetch(at(LoopbackHttpsServer::archiveHost, "/files/payload"), 5s, 1024), HttpsError);
}

TEST_F(CurlHttpsClientTest, IdleTimeOutEndsAStalledTransferButNotASlowOne) {
    const CurlHttpsClient client(server->clientOptions());
    // 40,000 bytes of 0x5A: enough to be sent in the twenty timed pieces of the "/slow/20/200"
    // path.
    const std::vector<std::uint8_t> body(40'000, 0x5A);
    server->serve("body", body);
    // Twenty pieces 200 ms apart: four seconds in all, never a second without a byte.
    EXPECT_EQ(client.fetch(at(LoopbackHttpsServer::archiveHost, "/slow/20/200/body"), 1s, 1'000'000), body);
    try {
        (void)client.fetch(at(LoopbackHttpsServer::archiveHost, "/stall/body"), 1s, 1'000'000);
        ADD_FAILURE() << "a stalled transfer completed";
    } catch (const HttpsError& e) {
        EXPECT_EQ(e.kind, HttpsError::Kind::transport);
        // The message gives whole seconds as "1 s"; the next test shows that 1500 ms stays in
        // milliseconds.
        EXPECT_STREQ(e.what(), "Operation timed out: no data received for 1 s");
    }
}

// The idle clock starts again at every byte, and the transfer ends with the time-out error
// no later than a second after the last byte plus the time-out.
TEST_F(CurlHttpsClientTest, AStalledTransferEndsWithinASecondOfItsIdleTimeOut) {
    const CurlHttpsClient client(server->clientOptions());
    server->serve("body", std::vector<std::uint8_t>(40'000, 0x5A));
    const struct {
        std::chrono::milliseconds idle;
        const char* error;
    } cases[] = {
        {1000ms, "Operation timed out: no data received for 1 s"},
        {1500ms, "Operation timed out: no data received for 1500 ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        // onBody updates this on each chunk, so after the throw it holds the time of the last byte
        // received.
        std::optional<std::chrono::steady_clock::time_point> lastByte;
        // onHead and isCancelled are left empty; only body arrival is watched.
        const HttpsReceiver receiver{
            .onHead = {},
            .onBody = [&](std::span<const std::uint8_t>) { lastByte = std::chrono::steady_clock::now(); },
            .isCancelled = {},
        };
        const HttpsRequest request{
            .url = at(LoopbackHttpsServer::archiveHost, "/stall/body"), .headers = {}, .idleTimeout = c.idle};
        try {
            (void)client.get(request, receiver);
            ADD_FAILURE() << "a stalled transfer completed";
        } catch (const HttpsError& e) {
            EXPECT_EQ(e.kind, HttpsError::Kind::transport);
            EXPECT_STREQ(e.what(), c.error);
        }
        const auto stopped = std::chrono::steady_clock::now();
        // The stall path sends some bytes first, so at least one chunk must have been seen.
        ASSERT_TRUE(lastByte.has_value());
        EXPECT_GE(stopped - *lastByte, c.idle);
        // Allows up to one second beyond the time-out, for how often the idle check runs.
        EXPECT_LE(stopped - *lastByte, c.idle + 1s);
    }
}

TEST_F(CurlHttpsClientTest, CapsTheBodyAndStopsOnCancel) {
    const CurlHttpsClient client(server->clientOptions());
    server->serve("body", std::vector<std::uint8_t>(4096, 1));
    // "/files" declares a length and "/nolength" does not, so the cap must hold whether or not the
    // size is known in advance.
    for (const char* path : {"/files/body", "/nolength/body"}) {
        SCOPED_TRACE(path);
        try {
            (void)client.fetch(at(LoopbackHttpsServer::archiveHost, path), 5s, 4095);
            ADD_FAILURE() << "fetched more than the cap";
        } catch (const HttpsError& e) {
            EXPECT_EQ(e.kind, HttpsError::Kind::tooLarge);
            EXPECT_STREQ(e.what(), "response larger than 4095 bytes");
        }
    }
    // With the cap equal to the body size the fetch succeeds, so a body of exactly the cap is
    // allowed.
    EXPECT_EQ(client.fetch(at(LoopbackHttpsServer::archiveHost, "/nolength/body"), 5s, 4096).size(), 4096U);

    const auto started = std::chrono::steady_clock::now();
    try {
        // The server would take twenty seconds; the cancel query is asked on the way.
        (void)client.fetch(at(LoopbackHttpsServer::archiveHost, "/slow/100/200/body"), 5s, 1'000'000,
                           [&] { return std::chrono::steady_clock::now() - started > 500ms; });
        ADD_FAILURE() << "a cancelled transfer completed";
    } catch (const HttpsError& e) {
        EXPECT_EQ(e.kind, HttpsError::Kind::cancelled);
        EXPECT_STREQ(e.what(), "cancelled");
    }
    // Ten seconds is half the transfer's full length, so passing shows the cancel cut it short.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST_F(CurlHttpsClientTest, AReceiversExceptionEndsTheTransferAndComesBack) {
    const CurlHttpsClient client(server->clientOptions());
    int bodyCalls = 0;
    // onHead throws on a 200 head; the body callback counts calls to show it is never reached.
    const HttpsReceiver receiver{
        .onHead = [](const HttpsResponseHead& head) { throw std::runtime_error("head " + std::to_string(head.status)); },
        .onBody = [&](std::span<const std::uint8_t>) { ++bodyCalls; },
        .isCancelled = {},
    };
    const HttpsRequest request{.url = at(LoopbackHttpsServer::archiveHost, "/files/payload"), .headers = {}};
    try {
        (void)client.get(request, receiver);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        // The receiver's own runtime_error comes back out of get with its type and text unchanged,
        // not wrapped as an HttpsError.
        EXPECT_STREQ(e.what(), "head 200");
    }
    // Zero body calls: the head is delivered before any body, and the throw ends the transfer at
    // once.
    EXPECT_EQ(bodyCalls, 0);
}

TEST(HttpsUrl, AppendsToTheLastPathComponent) {
    struct Case {
        const char* url;
        std::optional<std::string> expected;
    };
    // The suffix goes at the end of the path, before any query. A trailing slash is dropped before
    // appending ("data/" becomes "data.sig"), and text that is not a URL gives nullopt.
    const Case cases[] = {
        {"https://content.example/marlowick/data/ventoy.v1.json",
         "https://content.example/marlowick/data/ventoy.v1.json.sig"},
        {"https://content.example/data/ventoy.v1.json?channel=beta",
         "https://content.example/data/ventoy.v1.json.sig?channel=beta"},
        {"https://content.example/data/", "https://content.example/data.sig"},
        {"not a url", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(HttpsUrl::appendingToLastPathComponent(c.url, ".sig"), c.expected);
    }
    EXPECT_TRUE(HttpsUrl::isValid("https://github.com/ventoy/Ventoy/releases/download/v1.1.17/x.tar.gz"));
    // A space inside the path makes the URL invalid, even though the rest matches the valid URL
    // above.
    EXPECT_FALSE(HttpsUrl::isValid("https://github.com/ventoy/Ventoy/releases/download/v1.1.17 /x.tar.gz"));
    EXPECT_FALSE(HttpsUrl::isValid("no scheme here"));
}

}  // namespace
}  // namespace marlowick
