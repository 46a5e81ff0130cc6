// What a look at a path says, on a disk of the machine and on an exFAT volume served through
// FUSE whose daemon is stopped as a hard network mount stalls: each asker is answered from
// the event loop within its patience, and a path asked about again while its look is still
// out is not looked at twice.

#include "FolderLook.hpp"

#include <gtest/gtest.h>


#include <QApplication>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "StoppableFuseDaemon.hpp"
#include "Support/TestSupport.hpp"
#include "Threads/DetachedThread.hpp"

namespace marlowick {
namespace {

namespace fs = std::filesystem;
using Found = FolderLook::Found;
using std::chrono::milliseconds;

// What a look answered, once it has (a generous while for a busy machine).
std::optional<Found> lookedAt(const fs::path& path, milliseconds patience = milliseconds(10'000)) {
    auto answer = std::make_shared<std::optional<Found>>();
    FolderLook::look(QString::fromStdString(path.string()), patience, [answer](Found found) { *answer = found; });
    EXPECT_FALSE(answer->has_value()) << "answered before the look returned";
    (void)QTest::qWaitFor([&] { return answer->has_value(); }, 20'000);
    return *answer;
}

TEST(FolderLook, SaysWhatAPathIs) {
    const test::TempDir folder;
    fs::create_directory(folder.file("images"));
    { std::ofstream(folder.file("rescue.iso")) << "x"; }
    fs::create_directory_symlink(folder.file("images"), folder.file("link-to-images"));
    const struct {
        const char* name;
        fs::path path;
        Found found;
    } rows[] = {
        {"folder", folder.file("images"), Found::folder},
        {"linkToAFolder", folder.file("link-to-images"), Found::folder},
        {"file", folder.file("rescue.iso"), Found::other},
        {"missing", folder.file("gone"), Found::missing},
        {"inAFileThatIsNoFolder", folder.file("rescue.iso") / "inside", Found::missing},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(lookedAt(row.path), row.found);
    }
    EXPECT_TRUE(DetachedThread::awaitAllEnded(milliseconds(10'000)));
    EXPECT_EQ(FolderLook::looksOut(), 0U);
}

// The folders that answered, in the order asked, each once; none asked: an empty answer,
// still from the event loop.
TEST(FolderLook, AnsweredFoldersAreThoseThatAreFoldersInTheirOrder) {
    const test::TempDir folder;
    fs::create_directory(folder.file("b"));
    fs::create_directory(folder.file("a"));
    { std::ofstream(folder.file("file")) << "x"; }
    const auto asked = [](const QStringList& folders) {
        auto answer = std::make_shared<std::optional<QStringList>>();
        FolderLook::answeredFolders(folders, milliseconds(10'000), [answer](const QStringList& answered) {
            *answer = answered;
        });
        EXPECT_FALSE(answer->has_value()) << "answered before the call returned";
        (void)QTest::qWaitFor([&] { return answer->has_value(); }, 20'000);
        return answer->value_or(QStringList{QStringLiteral("no answer")});
    };
    const QString a = QString::fromStdString(folder.file("a").string());
    const QString b = QString::fromStdString(folder.file("b").string());
    const QString file = QString::fromStdString(folder.file("file").string());
    const QString gone = QString::fromStdString(folder.file("gone").string());
    EXPECT_EQ(asked({b, file, a, gone, b}), (QStringList{b, a}));
    EXPECT_EQ(asked({}), QStringList{});
    EXPECT_TRUE(DetachedThread::awaitAllEnded(milliseconds(10'000)));
}

// How many threads of this process wait in the kernel for something other than a lock, a
// poll or a sleep: for storage (a FUSE daemon's answer, or a lookup another thread has
// under way in the same folder).
int threadsWaitingForStorage() {
    int waiting = 0;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/self/task", error)) {
        std::ifstream file(task.path() / "wchan");
        std::string where;
        file >> where;
        const bool idle = where.empty() || where == "0" || where.find("futex") != std::string::npos ||
                          where.find("poll") != std::string::npos || where.find("nanosleep") != std::string::npos;
        if (!idle) ++waiting;
    }
    return waiting;
}

// A folder on a volume whose daemon is stopped: each asker hears "no answer" once its own
// patience has passed, and the event loop turns meanwhile; asked about again and again, the
// folder has one look out, one thread waiting. Once the volume answers, the look ends, and
// the folder is looked at anew the next time.
TEST(FolderLook, AFolderThatDoesNotAnswerIsLookedAtOnceHoweverOftenItIsAskedAbout) {
    MARLOWICK_REQUIRE_ROOT();
    const test::TempDir volumeFolder;
    const fs::path share = volumeFolder.file("share");
    fs::create_directory(share);
    std::string whyNot;
    const std::unique_ptr<test::FuseVolume> volume = test::FuseVolume::make(
        volumeFolder, "64M", share, [](const fs::path& root) { fs::create_directory(root / "images"); }, whyNot);
    if (!volume) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
    const fs::path images = share / "images";
    ASSERT_EQ(lookedAt(images), Found::folder);
    ASSERT_TRUE(DetachedThread::awaitAllEnded(milliseconds(10'000)));

    std::ofstream("/proc/sys/vm/drop_caches") << "3\n";
    test::StoppableFuseDaemon& daemon = volume->daemon();
    daemon.stop();
    daemon.resumeWithin(std::chrono::seconds(30));
    const int waitingBefore = threadsWaitingForStorage();
    std::vector<std::shared_ptr<std::optional<Found>>> answers;
    for (int asked = 0; asked < 3; ++asked) {
        auto answer = std::make_shared<std::optional<Found>>();
        FolderLook::look(QString::fromStdString(images.string()), milliseconds(200),
                         [answer](Found found) { *answer = found; });
        answers.push_back(answer);
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer->has_value(); }, 5'000)) << "no answer within the patience";
        EXPECT_EQ(*answer, std::optional<Found>(Found::noAnswer));
    }
    EXPECT_EQ(FolderLook::looksOut(), 1U);
    EXPECT_EQ(threadsWaitingForStorage(), waitingBefore + 1) << "the folder was looked at more than once at a time";
    EXPECT_FALSE(daemon.wasResumedByWatchdog()) << "a look was waited for on the asking thread";

    daemon.resumeNow();
    EXPECT_TRUE(DetachedThread::awaitAllEnded(milliseconds(60'000))) << "the look went on once the volume answered";
    (void)QTest::qWaitFor([] { return FolderLook::looksOut() == 0; }, 10'000);
    EXPECT_EQ(FolderLook::looksOut(), 0U);
    for (const auto& answer : answers) EXPECT_EQ(*answer, std::optional<Found>(Found::noAnswer)) << "answered twice";
    EXPECT_EQ(lookedAt(images), Found::folder);
}

}  // namespace
}  // namespace marlowick
