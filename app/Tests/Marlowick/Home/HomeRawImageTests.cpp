#include "Home/HomeRawImage.hpp"

#include <gtest/gtest.h>

#include <system_error>

#include "Support/HomePartWorld.hpp"
#include "Support/TestSupport.hpp"

namespace marlowick {
namespace {

using Size = ImageSizeOnDrive;

// The raw image on its own, over files made in the test's folder.
class HomeRawImageTest : public ::testing::Test, protected testing::HomePartWorld {
protected:
    HomeRawImage& part(BackgroundStarter starter = {}) {
        made = std::make_unique<HomeRawImage>(observers, work(nullptr, std::move(starter)));
        return *made;
    }
    std::filesystem::path make(const std::string& command, const std::string& file) {
        const test::CommandOutput ran = test::runCommand("cd '" + folder.path().string() + "' && " + command);
        EXPECT_EQ(ran.exitCode, 0) << ran.output;
        return folder.path() / file;
    }
    test::TempDir folder;
    std::unique_ptr<HomeRawImage> made;
};

// Held, an image's size on the drive is known at once, read from an .xz image's indexes on
// a job, or known only once written; with no job to be had, an .xz image's is known once
// written too, and the sheet never waits on it.
TEST_F(HomeRawImageTest, HoldsTheImageWithItsSizeOnTheDrive) {
    MARLOWICK_REQUIRE_TOOL("xz");
    MARLOWICK_REQUIRE_TOOL("gzip");
    const BackgroundStarter noJobs = [](const std::function<void()>&) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    const struct {
        const char* name;
        const char* file;
        const char* make;
        bool jobs;
        Size held;
        Size read;
    } rows[] = {
        {"plain", "plain.img", "truncate -s 3M plain.img", true, Size{Size::Known{3 << 20}}, Size{Size::Known{3 << 20}}},
        {"xz", "a.img.xz", "truncate -s 3M a.img && xz -0 a.img", true, Size{Size::Reading{}},
         Size{Size::Known{3 << 20}}},
        {"xzWithoutAJob", "b.img.xz", "truncate -s 3M b.img && xz -0 b.img", false, Size{Size::KnownOnceWritten{}},
         Size{Size::KnownOnceWritten{}}},
        {"gz", "c.img.gz", "truncate -s 3M c.img && gzip c.img", true, Size{Size::KnownOnceWritten{}},
         Size{Size::KnownOnceWritten{}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        announced.clear();
        HomeRawImage& image = part(row.jobs ? BackgroundStarter() : noJobs);
        std::optional<PendingRawImage> looked = image.look(make(row.make, row.file));
        ASSERT_TRUE(looked.has_value()) << image.blockedMessage().value_or("");
        EXPECT_FALSE(image.pending().has_value()) << "looked at, not yet held";
        image.hold(std::move(*looked));
        ASSERT_TRUE(image.pending().has_value());
        EXPECT_EQ(image.pending()->sizeOnDrive, row.held);
        settle();
        EXPECT_EQ(image.pending()->sizeOnDrive, row.read);
        EXPECT_EQ(count(HomeModelProperty::pendingRawImage), row.held == row.read ? 1 : 2);
        EXPECT_EQ(count(HomeModelProperty::rawWriteBlockedMessage), 0);
    }
}

// A second image held while the first one's indexes are read: the first one's size never
// lands on the second.
TEST_F(HomeRawImageTest, TheSizeOfAnImageReplacedMeanwhileIsDropped) {
    MARLOWICK_REQUIRE_TOOL("xz");
    HomeRawImage& image = part();
    const auto first = image.look(make("truncate -s 3M a.img && xz -0 a.img", "a.img.xz"));
    const auto second = image.look(make("truncate -s 5M b.img && xz -0 b.img", "b.img.xz"));
    ASSERT_TRUE(first && second);
    image.hold(*first);
    image.hold(*second);
    ASSERT_EQ(background.pending(), 2U);
    ASSERT_TRUE(background.runOne());  // the first image's indexes
    main.runAll();
    EXPECT_EQ(image.pending()->url, second->url);
    EXPECT_EQ(image.pending()->sizeOnDrive, Size{Size::Reading{}});
    settle();
    EXPECT_EQ(image.pending()->sizeOnDrive, Size{Size::Known{5 << 20}});
    EXPECT_EQ(count(HomeModelProperty::pendingRawImage), 3);
}

// A file that is no disk image is turned away with the message alone, and nothing is held.
TEST_F(HomeRawImageTest, AFileThatIsNoImageIsTurnedAway) {
    HomeRawImage& image = part();
    const std::filesystem::path notes = folder.path() / "notes.txt";
    test::writeFile(notes, std::vector<std::uint8_t>(4096, 'x'));
    EXPECT_EQ(image.look(notes), std::nullopt);
    ASSERT_TRUE(image.blockedMessage().has_value());
    EXPECT_EQ(image.blockedMessage()->find("\n\n"), std::string::npos) << *image.blockedMessage();
    EXPECT_FALSE(image.pending().has_value());
    EXPECT_EQ(background.pending(), 0U);
    EXPECT_EQ(count(HomeModelProperty::rawWriteBlockedMessage), 1);
}

}  // namespace
}  // namespace marlowick
