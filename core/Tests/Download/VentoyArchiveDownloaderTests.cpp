/*
 * Tests the Ventoy archive downloader, which fetches the archive named by a release manifest
 * through a CurlHttpsClient, reports progress as fractions, and checks the bytes' size and SHA-256
 * against the manifest. The fixture builds a release archive for version 9.9.9 and serves it at
 * "v9.9.9/<archive name>". A download base such as "/files" therefore finds it once the downloader
 * appends the version folder and file name. The download helper turns each outcome into either
 * nullopt or the error's text, so most cases compare strings. Plain tests at the end check URL
 * joining and that size is checked before the digest.
 */
#include "Download/VentoyArchiveDownloader.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <variant>

#include "Assets/ReleaseArchive.hpp"
#include "Bytes/Sha256.hpp"
#include "Support/LoopbackHttpsServer.hpp"

namespace marlowick {
namespace {

using test::LoopbackHttpsServer;
using namespace std::chrono_literals;

// The download base on the archive host, e.g. base("/files") for the folder that holds "v9.9.9/…".
std::string base(const std::string& path) { return LoopbackHttpsServer::url(LoopbackHttpsServer::archiveHost, path); }

class VentoyArchiveDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!LoopbackHttpsServer::available()) MARLOWICK_SKIP(test::CiProvides::yes, "needs openssl and python3");
        if (!test::canMakeReleaseArchive()) MARLOWICK_SKIP(test::CiProvides::yes, "needs tar, xz and gzip");
        // The release must exist before servedName, which reads its version and archive name.
        release = test::ReleaseArchive::make("9.9.9");
        server.emplace();
        server->serve(servedName(""), release.archive);
        // The client is an optional so tests can swap it, as the trust test does with the stranger
        // options.
        client.emplace(server->clientOptions());
    }

    // Downloads from `downloadBase`, collecting the progress reports; the error as text,
    // or nullopt on success.
    std::optional<std::string> download(const std::string& downloadBase, std::vector<double>& reports,
                                        std::chrono::milliseconds idle = 5s,
                                        const VentoyArchiveDownloader::CancelQuery& isCancelled = {}) {
        // A new downloader is built for each call, from a manifest pointing at `downloadBase` and
        // with the given idle time-out.
        const VentoyArchiveDownloader downloader(release.manifest(downloadBase), idle);
        try {
            const std::vector<std::uint8_t> bytes =
                downloader.download(*client, [&](double fraction) { reports.push_back(fraction); }, isCancelled);
            // On success the bytes must equal the served archive exactly, not just pass the
            // downloader's own checks.
            EXPECT_EQ(bytes, release.archive);
            return std::nullopt;
        } catch (const std::exception& e) {
            // Both VentoyDownloadError and HttpsError reach here, so callers match either
            // "archiveSizeMismatch(…)" style text or libcurl text.
            return std::string(e.what());
        }
    }

    // Where a download base of "/files/<folder>" finds the archive.
    std::string servedName(const std::string& folder) const {
        // Example: servedName("changed") gives "changed/v9.9.9/<archive name>", which base
        // "/files/changed" reaches, while servedName("") gives the plain "v9.9.9/…" path.
        return (folder.empty() ? "" : folder + "/") + "v" + release.version + "/" + release.archiveName();
    }

    test::ReleaseArchive release;
    std::optional<LoopbackHttpsServer> server;
    std::optional<CurlHttpsClient> client;
};

// Reports begin near 0, rise by at least 0.01 each time, and end with exactly one 1.0
// after the last rise.
void expectWellFormedProgress(const std::vector<double>& reports) {
    // There must be at least one rising report and the final 1.0.
    ASSERT_GE(reports.size(), 2U);
    EXPECT_GT(reports.front(), 0.0);
    EXPECT_LT(reports.front(), 0.01);
    // The loop stops before the last pair, so the final 1.0 may follow the previous report by less
    // than 0.01.
    for (std::size_t i = 1; i + 1 < reports.size(); ++i) EXPECT_GE(reports[i] - reports[i - 1], 0.01) << i;
    EXPECT_EQ(reports.back(), 1.0);
    // Steps of at least 0.01 from just above 0 allow about a hundred reports plus the final one,
    // so more than 102 would mean reports that are not throttled.
    EXPECT_LE(reports.size(), 102U);
}

TEST_F(VentoyArchiveDownloaderTest, DownloadsWithProgressWithOrWithoutADeclaredLength) {
    for (const char* path : {"/files", "/nolength"}) {
        SCOPED_TRACE(path);
        std::vector<double> reports;
        EXPECT_EQ(download(base(path), reports), std::nullopt);
        expectWellFormedProgress(reports);
        // About a hundred reports for an archive of this size, one per hundredth.
        EXPECT_GE(reports.size(), 99U);
    }
}

TEST_F(VentoyArchiveDownloaderTest, RefusesWhatTheManifestDoesNotDescribe) {
    // The manifest size, as text, for the expected part of each mismatch message.
    const std::int64_t size = static_cast<std::int64_t>(release.archive.size());
    const std::string expected = std::to_string(size);
    struct Case {
        const char* name;
        std::string downloadBase;
        std::string error;
        std::vector<double> reports;
    };
    std::vector<std::uint8_t> changed = release.archive;
    // Flips the lowest bit of the middle byte, so the size still matches and only the hash can
    // catch the change.
    changed[changed.size() / 2] ^= 0x01;
    std::vector<std::uint8_t> longer = release.archive;
    // 100,000 extra bytes of 0x42. "/files" declares the longer length, so the downloader can
    // refuse before reading any body; that is why this case expects no reports.
    longer.resize(longer.size() + 100'000, 0x42);
    server->serve(servedName("changed"), changed);
    server->serve(servedName("longer"), longer);
    // A 204 gives one 1.0 report and then a size mismatch with actual 0. A 404 or an oversized
    // declared length fails before any report, and the declared length is quoted as actual even
    // when it is 2,000,000,000,000.
    const Case cases[] = {
        {"notFound", base("/status/404"), "httpStatus(404)", {}},
        {"noContent", base("/status/204"), "archiveSizeMismatch(actual: 0, expected: " + expected + ")", {1.0}},
        {"oneByteChanged", base("/files/changed"),
         "archiveHashMismatch(actual: \"" + Sha256::hex(changed) + "\", expected: \"" + Sha256::hex(release.archive) +
             "\")",
         {}},
        {"declaresMoreThanTheManifest", base("/files/longer"),
         "archiveSizeMismatch(actual: " + std::to_string(longer.size()) + ", expected: " + expected + ")", {}},
        {"claimsTerabytes", base("/claims/2000000000000"),
         "archiveSizeMismatch(actual: 2000000000000, expected: " + expected + ")", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> reports;
        EXPECT_EQ(download(c.downloadBase, reports), c.error);
        // The hash case receives a full, right-sized body, so its reports vary in number and are
        // checked for shape. Every other case has an exact expected list.
        if (std::string(c.name) == "oneByteChanged") {
            expectWellFormedProgress(reports);
        } else {
            EXPECT_EQ(reports, c.reports);
        }
    }
}

TEST_F(VentoyArchiveDownloaderTest, StopsAtTheManifestSizeWhenNoLengthIsDeclared) {
    std::vector<std::uint8_t> longer = release.archive;
    // Three times the archive's length with no declared length, so only counting bytes as they
    // arrive can stop the download.
    longer.resize(longer.size() * 3, 0x42);
    server->serve(servedName("longer"), longer);
    std::vector<double> reports;
    const std::optional<std::string> error = download(base("/nolength/longer"), reports);
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->starts_with("archiveSizeMismatch(actual: ")) << *error;
    // Stopped within one piece past the cap, long before the end of what the server sends.
    const std::int64_t actual = std::stoll(error->substr(std::string("archiveSizeMismatch(actual: ").size()));
    EXPECT_GT(actual, static_cast<std::int64_t>(release.archive.size()));
    // Less than a megabyte past the manifest size shows the download stopped near the cap rather
    // than reading all three archive lengths.
    EXPECT_LT(actual, static_cast<std::int64_t>(release.archive.size()) + 1'000'000);
    // The piece that crossed the cap was refused whole, and no final report came.
    ASSERT_FALSE(reports.empty());
    EXPECT_LT(reports.back(), 1.0);
}

TEST_F(VentoyArchiveDownloaderTest, GivesUpOnAStalledServerAndOnCancel) {
    std::vector<double> reports;
    // A one-second idle time-out on "/stall" must end the download with the client's time-out
    // text.
    const std::optional<std::string> stalled = download(base("/stall"), reports, 1s);
    ASSERT_TRUE(stalled.has_value());
    EXPECT_EQ(*stalled, "Operation timed out: no data received for 1 s");
    EXPECT_NE(reports.back(), 1.0);

    reports.clear();
    // The progress callback sets this flag and the cancel query reads it, so cancel is asked for
    // right after the first report.
    std::atomic<bool> cancelled = false;
    std::optional<std::chrono::steady_clock::time_point> cancelledAt;
    // A hundred pieces half a second apart: fifty seconds unless the cancel ends it.
    const VentoyArchiveDownloader downloader(release.manifest(base("/slow/100/500")), 5s);
    try {
        (void)downloader.download(
            *client,
            [&](double fraction) {
                reports.push_back(fraction);
                if (!cancelledAt) cancelledAt = std::chrono::steady_clock::now();
                cancelled = true;
            },
            [&] { return cancelled.load(); });
        FAIL() << "a cancelled download completed";
    } catch (const HttpsError& e) {
        EXPECT_EQ(e.kind, HttpsError::Kind::cancelled);
    }
    ASSERT_TRUE(cancelledAt.has_value());
    // Five seconds is a tenth of the full fifty, so passing shows the cancel was acted on
    // promptly.
    EXPECT_LT(std::chrono::steady_clock::now() - *cancelledAt, 5s);
    // Exactly one report, so no further progress was delivered after the cancel query first
    // returned true.
    EXPECT_EQ(reports.size(), 1U);
}

// The server sends half the archive and then nothing: the download ends with the time-out
// error within a second of the time-out, counted from the first bytes.
TEST_F(VentoyArchiveDownloaderTest, StopsAStalledDownloadWithinASecondOfItsIdleTimeOut) {
    for (const std::chrono::milliseconds idle : {1000ms, 1500ms}) {
        SCOPED_TRACE(idle.count());
        // The time-out is measured from the first progress report, because that is the first
        // moment the test sees bytes arrive.
        const VentoyArchiveDownloader downloader(release.manifest(base("/stall")), idle);
        std::optional<std::chrono::steady_clock::time_point> firstBytes;
        try {
            (void)downloader.download(*client, [&](double) {
                if (!firstBytes) firstBytes = std::chrono::steady_clock::now();
            });
            FAIL() << "a stalled download completed";
        } catch (const HttpsError& e) {
            EXPECT_EQ(e.kind, HttpsError::Kind::transport);
            EXPECT_NE(std::string(e.what()).find("Operation timed out: no data received for "), std::string::npos)
                << e.what();
        }
        const auto stopped = std::chrono::steady_clock::now();
        ASSERT_TRUE(firstBytes.has_value());
        EXPECT_GE(stopped - *firstBytes, idle);
        // As in the client test, one second of slack is allowed past the idle time-out.
        EXPECT_LE(stopped - *firstBytes, idle + 1s);
    }
}

TEST_F(VentoyArchiveDownloaderTest, FollowsRedirectsToHttpsOnlyAndTrustsOnlyAVerifiedServer) {
    // The archive's address goes at the end of the query: "…/redirect?to=<base>/v9.9.9/…".
    const std::string onMirror = LoopbackHttpsServer::url(LoopbackHttpsServer::mirrorHost, "/files");
    std::vector<double> reports;
    EXPECT_EQ(download(base("/redirect?to=" + onMirror), reports), std::nullopt);
    expectWellFormedProgress(reports);

    reports.clear();
    const std::string plain = "http://127.0.0.1:" + std::to_string(server->port()) + "/files";
    // A redirect to plain http must fail before any progress, with "http" somewhere in the error
    // text.
    const std::optional<std::string> toHttp = download(base("/redirect?to=" + plain), reports);
    ASSERT_TRUE(toHttp.has_value());
    EXPECT_NE(toHttp->find("http"), std::string::npos) << *toHttp;
    EXPECT_TRUE(reports.empty());

    // Replaces the fixture's client with one that trusts a different CA; reports is still empty
    // from the check above.
    client.emplace(server->strangerOptions());
    const std::optional<std::string> untrusted = download(base("/files"), reports);
    ASSERT_TRUE(untrusted.has_value());
    EXPECT_NE(untrusted->find("certificate"), std::string::npos) << *untrusted;
    EXPECT_TRUE(reports.empty());
}

TEST(VentoyArchiveDownloader, JoinsTheAddressAsItStands) {
    // Copies the pinned manifest except for the version and download base, so only URL joining
    // varies between cases.
    const auto manifestWith = [](const std::string& version, const std::string& downloadBase) {
        const VentoyReleaseManifest& pinned = VentoyReleaseManifest::pinned();
        return VentoyReleaseManifest(version, pinned.archiveName(), pinned.archiveSha256(), pinned.archiveSizeBytes(),
                                     pinned.assets(), 1, downloadBase);
    };
    EXPECT_EQ(VentoyArchiveDownloader(VentoyReleaseManifest::pinned()).archiveURL(),
              std::string(VentoyReleaseManifest::defaultDownloadBaseUrl) + "/v1.1.17/ventoy-1.1.17-linux.tar.gz");
    // A trailing slash in the base is kept as it is, giving "dl//v1.1.17"; the join never
    // normalises slashes.
    EXPECT_EQ(VentoyArchiveDownloader(manifestWith("1.1.17", "https://mirror.example/dl/")).archiveURLString(),
              "https://mirror.example/dl//v1.1.17/ventoy-1.1.17-linux.tar.gz");
    // A version ending in a space makes a URL that fails validation, so archiveURL throws
    // InvalidURL carrying the joined text.
    const VentoyArchiveDownloader spaced(manifestWith("1.1.17 ", "https://mirror.example/dl"));
    try {
        (void)spaced.archiveURL();
        FAIL() << "a version with a space made an address";
    } catch (const VentoyDownloadError& e) {
        const VentoyDownloadError::Case expected =
            VentoyDownloadError::InvalidURL{"https://mirror.example/dl/v1.1.17 /ventoy-1.1.17-linux.tar.gz"};
        EXPECT_EQ(e.value, expected);
    }
    // An invalid address ends the download before any request: no client is even reached.
    const CurlHttpsClient client;
    // A default-built client would make a real request, so the throw shows the URL check runs
    // before any fetch.
    EXPECT_THROW((void)spaced.download(client), VentoyDownloadError);
}

TEST(VentoyArchiveDownloader, VerifiesSizeBeforeDigest) {
    const VentoyReleaseManifest& pinned = VentoyReleaseManifest::pinned();
    const VentoyArchiveDownloader downloader(pinned);
    // Ten zero bytes fail both the size and the digest check, so the error reported shows which
    // check runs first.
    const std::vector<std::uint8_t> wrongSize(10, 0);
    try {
        downloader.verify(wrongSize);
        FAIL();
    } catch (const VentoyDownloadError& e) {
        // The error is the size mismatch, with actual 10, so the hash is never computed for a
        // wrong-sized archive.
        const VentoyDownloadError::Case expected = VentoyDownloadError::ArchiveSizeMismatch{10, pinned.archiveSizeBytes()};
        EXPECT_EQ(e.value, expected);
    }
}

}  // namespace
}  // namespace marlowick
