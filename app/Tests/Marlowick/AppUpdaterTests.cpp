/*
 * Checks the application's update checking: `UpdaterConfiguration::from` turns a map of build
 * settings into a feed address and public key, and reports a reason when either is unusable.
 * `AppUpdater` fetches only when configured, runs the fetch on a detached thread, drops its answer
 * once the updater is gone, and disables checking until the result window is shown. The
 * `SignedFeed` fixture serves a feed and its openssl signature over loopback HTTPS, so
 * `UpdateFeed::check` can be driven to report a newer version, up to date, or failure.
 */
#include "AppUpdater.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "Support/Gate.hpp"
#include "Support/LoopbackHttpsServer.hpp"
#include "Support/TestSupport.hpp"
#include "Threads/DetachedThread.hpp"

namespace marlowick {
namespace {

using Settings = std::map<std::string, std::string>;

// One row of the table: the settings given, whether the build should count as configured, and the
// reason expected when it does not (none when it does).
struct ConfigurationCase {
    const char* name;
    Settings settings;
    bool configured;
    std::optional<std::string> reason;
};

TEST(UpdaterConfiguration, KeepsOnlyAnHttpsFeedAndARealKey) {
    const std::string feed = "https://updates.example.test/marlowick/feed.json";
    const std::optional<std::string> noReason;
    const ConfigurationCase cases[] = {
        {"nothing set", {}, false, "no update feed and no update public key in the build settings"},
        {"both usable", {{"MARLOWICK_UPDATE_FEED_URL", feed}, {"MARLOWICK_UPDATE_PUBLIC_KEY", "QUJD"}}, true, noReason},
        {"trimmed", {{"MARLOWICK_UPDATE_FEED_URL", "  " + feed + "\n"}, {"MARLOWICK_UPDATE_PUBLIC_KEY", " QUJD\t"}},
         true, noReason},
        {"capital scheme", {{"MARLOWICK_UPDATE_FEED_URL", "HTTPS://updates.example.test/f.json"},
                            {"MARLOWICK_UPDATE_PUBLIC_KEY", "QUJD"}}, true, noReason},
        {"plain http", {{"MARLOWICK_UPDATE_FEED_URL", "http://updates.example.test/f.json"},
                        {"MARLOWICK_UPDATE_PUBLIC_KEY", "QUJD"}},
         false, "no usable update feed (an https address) in the build settings"},
        {"not an address", {{"MARLOWICK_UPDATE_FEED_URL", "https://"}, {"MARLOWICK_UPDATE_PUBLIC_KEY", "QUJD"}}, false,
         "no usable update feed (an https address) in the build settings"},
        {"placeholder key", {{"MARLOWICK_UPDATE_FEED_URL", feed},
                             {"MARLOWICK_UPDATE_PUBLIC_KEY", " REPLACE_WITH_UPDATE_PUBLIC_KEY \n"}},
         false, "no usable update public key in the build settings (still the placeholder?)"},
        {"blank key", {{"MARLOWICK_UPDATE_FEED_URL", feed}, {"MARLOWICK_UPDATE_PUBLIC_KEY", " \n "}}, false,
         "no usable update public key in the build settings (still the placeholder?)"},
    };
    for (const ConfigurationCase& c : cases) {
        SCOPED_TRACE(c.name);
        const UpdaterConfiguration configuration = UpdaterConfiguration::from(c.settings);
        EXPECT_EQ(configuration.isConfigured(), c.configured);
        EXPECT_EQ(configuration.unavailableReason(), c.reason);
    }
    // A feed given without a key is still trimmed and kept in `feedURL`, even though such a build
    // is not configured.
    EXPECT_EQ(UpdaterConfiguration::from({{"MARLOWICK_UPDATE_FEED_URL", " " + feed + " "}}).feedURL, feed);
}

TEST(AppUpdater, AnUnconfiguredBuildNeverChecks) {
    int fetches = 0;
    // The fetch counts its calls, so a count of zero shows the check never reached the network.
    AppUpdater updater(UpdaterConfiguration{}, [&fetches](const std::string&) {
        ++fetches;
        return std::vector<std::uint8_t>{};
    });
    EXPECT_FALSE(updater.canCheckForUpdates());
    updater.checkForUpdates();
    // Runs anything a check could have posted before the count and the window are looked at.
    QCoreApplication::processEvents();
    EXPECT_EQ(fetches, 0);
    EXPECT_EQ(updater.resultWindow(), nullptr);
    // The default build sets neither.
    EXPECT_FALSE(UpdaterConfiguration::ofThisBuild().isConfigured());
}

TEST(AppUpdater, AnAnswerThatComesAfterTheUpdaterIsGoneIsDropped) {
    // The fetch passes the gate and is held there until `open()`, which keeps the check's thread
    // alive while the updater is destroyed.
    test::Gate fetching;
    auto updater = std::make_unique<AppUpdater>(
        UpdaterConfiguration::from({{"MARLOWICK_UPDATE_FEED_URL", "https://updates.marlowick.test/feed.json"},
                                    {"MARLOWICK_UPDATE_PUBLIC_KEY", "QUJD"}}),
        [&fetching](const std::string&) {
            fetching.pass();
            return std::vector<std::uint8_t>{};
        });
    ASSERT_TRUE(updater->canCheckForUpdates());
    updater->checkForUpdates();
    fetching.awaitReached();
    // With a zero wait, `awaitAllEnded` must report threads still running, showing the held check
    // runs on a counted detached thread.
    EXPECT_FALSE(DetachedThread::awaitAllEnded(std::chrono::milliseconds(0))) << "the check's thread is not counted";

    // The updater goes first and the fetch is released only afterwards, so the answer is produced
    // for an updater that no longer exists.
    updater.reset();
    fetching.open();
    ASSERT_TRUE(DetachedThread::awaitAllEnded(std::chrono::seconds(60)));
    // What the check posted after the updater went must reach nothing.
    QCoreApplication::processEvents();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        EXPECT_NE(window->objectName(), QStringLiteral("app.updateResult"));
    }
}

// A feed served over loopback HTTPS, signed with the tests' registry key.
struct SignedFeed : ::testing::Test {
    void SetUp() override {
        // The fixture needs a loopback HTTPS server; without one the test is skipped rather than
        // failed.
        if (!test::LoopbackHttpsServer::available()) MARLOWICK_SKIP(test::CiProvides::yes, "needs openssl and python3");
        server = std::make_unique<test::LoopbackHttpsServer>();
    }

    // Serves the document, then signs a temporary file with the tests' private key and serves that
    // signature beside it. With `signedWell` false the signed file holds a single 'x', so the
    // signature is genuine but covers other bytes.
    void publish(const std::string& document, bool signedWell = true) {
        const std::vector<std::uint8_t> bytes(document.begin(), document.end());
        server->serve("feed/marlowick.json", bytes);
        const std::filesystem::path file = folder.path() / "feed.json";
        test::writeFile(file, signedWell ? bytes : std::vector<std::uint8_t>{'x'});
        const std::filesystem::path signature = folder.path() / "feed.sig";
        const test::CommandOutput run = test::runCommand("openssl dgst -sha256 -sign '" + keyFolder() +
                                                         "/registry-test-key.pem' -out '" + signature.string() + "' '" +
                                                         file.string() + "'");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        server->serve("feed/marlowick.json.sig", test::readFile(signature));
    }

    // The public key read here pairs with the private key `publish` signs with, so well-signed
    // feeds verify.
    [[nodiscard]] UpdaterConfiguration configuration() const {
        return UpdaterConfiguration::from(
            {{"MARLOWICK_UPDATE_FEED_URL", feedURL()},
             {"MARLOWICK_UPDATE_PUBLIC_KEY",
              keyText()}});
    }
    static std::string keyFolder() { return std::string(MARLOWICK_TEST_SOURCE_DIR) + "/Assets/Fixtures"; }
    static std::string keyText() {
        const std::vector<std::uint8_t> bytes = test::readFile(keyFolder() + "/registry-test-key.pub.b64");
        return {bytes.begin(), bytes.end()};
    }
    [[nodiscard]] std::string feedURL() const {
        return test::LoopbackHttpsServer::url(test::LoopbackHttpsServer::contentHost, "/files/feed/marlowick.json");
    }
    // Each call builds a curl-backed fetch set up with the loopback server's client options.
    [[nodiscard]] VentoyRegistryRefresher::Fetch fetch() const {
        return VentoyRegistryRefresher::curlFetch(std::make_shared<CurlHttpsClient>(server->clientOptions()));
    }

    test::TempDir folder;
    std::unique_ptr<test::LoopbackHttpsServer> server;
};

TEST_F(SignedFeed, TellsOfANewerVersionOnlyWhenTheSignatureAndTheFeedHold) {
    const UpdaterConfiguration settings = configuration();
    ASSERT_TRUE(settings.isConfigured());
    const auto check = [&](const std::string& current) {
        return UpdateFeed::check(*settings.feedURL, *settings.publicKey, current, fetch());
    };

    publish(R"({"version": "0.4.0", "downloadPage": "https://marlowick.quenmoorlabworks.com/download"})");
    const UpdateCheckResult newer{
        UpdateCheckResult::NewerVersion{"0.4.0", "https://marlowick.quenmoorlabworks.com/download"}};
    // Versions compare by number, not as text: "0.10.0" against a feed of "0.4.0" is up to date,
    // though as strings "0.10.0" sorts before "0.4.0".
    EXPECT_EQ(check("0.3.0"), newer);
    EXPECT_EQ(check("0.4.0"), UpdateCheckResult{UpdateCheckResult::UpToDate{}});
    EXPECT_EQ(check("0.10.0"), UpdateCheckResult{UpdateCheckResult::UpToDate{}});

    const std::pair<const char*, std::string> refused[] = {
        {"a signature of other bytes", ""},
        {"a page that is not https", R"({"version": "0.4.0", "downloadPage": "http://example.test/d"})"},
        {"no version", R"({"downloadPage": "https://example.test/d"})"},
        {"not JSON", "version 0.4.0"},
    };
    for (const auto& [why, document] : refused) {
        SCOPED_TRACE(why);
        // An empty document stands for the badly signed case: a feed offering 9.9.9, whose served
        // signature covers 'x', must fail instead of reporting a newer version.
        if (document.empty()) {
            publish(R"({"version": "9.9.9", "downloadPage": "https://example.test/d"})", false);
        } else {
            publish(document);
        }
        EXPECT_TRUE(std::holds_alternative<UpdateCheckResult::Failed>(check("0.3.0").value));
    }

    // A path the server does not serve must fail, with a detail that names the fetch.
    const UpdateCheckResult missing =
        UpdateFeed::check(test::LoopbackHttpsServer::url(test::LoopbackHttpsServer::contentHost, "/files/none.json"),
                          *settings.publicKey, "0.3.0", fetch());
    ASSERT_TRUE(std::holds_alternative<UpdateCheckResult::Failed>(missing.value));
    EXPECT_NE(std::get<UpdateCheckResult::Failed>(missing.value).detail.find("could not fetch"), std::string::npos);
}

TEST_F(SignedFeed, ACheckDisablesTheItemUntilItsAnswerIsShown) {
    publish(R"({"version": "0.4.0", "downloadPage": "https://marlowick.quenmoorlabworks.com/download"})");
    // The current version is given as 0.3.0, so the feed's 0.4.0 is reported as newer.
    AppUpdater updater(configuration(), fetch(), "0.3.0");
    ASSERT_TRUE(updater.canCheckForUpdates());
    QSignalSpy changes(&updater, &AppUpdater::canCheckForUpdatesChanged);
    updater.checkForUpdates();
    EXPECT_FALSE(updater.canCheckForUpdates());
    // A second request while one is running changes nothing, which is why the spy sees exactly two
    // changes.
    updater.checkForUpdates();  // ignored while one runs
    // Checking is enabled again only once the answer is shown, so after this wait `resultWindow()`
    // must already be set.
    ASSERT_TRUE(QTest::qWaitFor([&updater] { return updater.canCheckForUpdates(); }, 20'000));
    EXPECT_EQ(changes.size(), 2);  // off while checking, on again
    QMessageBox* shown = updater.resultWindow();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->objectName(), QStringLiteral("app.updateResult"));
    EXPECT_EQ(shown->text(), QStringLiteral("Marlowick 0.4.0 is available."));
    EXPECT_TRUE(shown->informativeText().contains(QStringLiteral("You have version 0.3.0")));
    EXPECT_NE(shown->findChild<QAbstractButton*>(QStringLiteral("app.updateResult.openPage")), nullptr);
    // Closing the window leaves no result window among the top-level widgets that later tests
    // inspect.
    shown->close();
}

}  // namespace
}  // namespace marlowick
