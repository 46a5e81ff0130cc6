#include "Home/HomeRawImage.hpp"

#include <gtest/gtest.h>

#include <system_error>

#include "Image/ImageTestSupport.hpp"
#include "Image/RawWriteMessages.hpp"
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
    // Looks at `file` and lets the look come back: the image it brings, if any.
    std::optional<PendingRawImage> lookAt(HomeRawImage& image, const std::filesystem::path& file) {
        std::optional<PendingRawImage> found;
        image.look(file, [&found](PendingRawImage looked) { found = std::move(looked); });
        settle();
        EXPECT_FALSE(image.reading().has_value());
        return found;
    }
    test::TempDir folder;
    std::unique_ptr<HomeRawImage> made;
};

// Jobs while `jobs` holds; then none can be had.
BackgroundStarter jobsWhile(const bool& jobs, BackgroundStarter starter) {
    return [&jobs, starter = std::move(starter)](std::function<void()> job) {
        if (!jobs) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        starter(std::move(job));
    };
}

// Held, an image's size on the drive is known at once, read from an .xz image's indexes on
// a job, or known only once written; with no job to be had, an .xz image's is known once
// written too, and the sheet never waits on it.
TEST_F(HomeRawImageTest, HoldsTheImageWithItsSizeOnTheDrive) {
    MARLOWICK_REQUIRE_TOOL("xz");
    MARLOWICK_REQUIRE_TOOL("gzip");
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
        bool jobs = true;
        HomeRawImage& image = part(jobsWhile(jobs, background.starter()));
        std::optional<PendingRawImage> looked = lookAt(image, make(row.make, row.file));
        ASSERT_TRUE(looked.has_value()) << (image.blocked() ? image.blocked()->message : "");
        EXPECT_FALSE(image.pending().has_value()) << "looked at, not yet held";
        announced.clear();
        jobs = row.jobs;
        image.hold(std::move(*looked));
        ASSERT_TRUE(image.pending().has_value());
        EXPECT_EQ(image.pending()->sizeOnDrive, row.held);
        settle();
        EXPECT_EQ(image.pending()->sizeOnDrive, row.read);
        EXPECT_EQ(count(HomeModelProperty::pendingRawImage), row.held == row.read ? 1 : 2);
        EXPECT_EQ(count(HomeModelProperty::rawWriteBlocked), 0);
    }
}

// A second image held while the first one's indexes are read: the first one's size never
// lands on the second.
TEST_F(HomeRawImageTest, TheSizeOfAnImageReplacedMeanwhileIsDropped) {
    MARLOWICK_REQUIRE_TOOL("xz");
    HomeRawImage& image = part();
    const auto first = lookAt(image, make("truncate -s 3M a.img && xz -0 a.img", "a.img.xz"));
    const auto second = lookAt(image, make("truncate -s 5M b.img && xz -0 b.img", "b.img.xz"));
    ASSERT_TRUE(first && second);
    announced.clear();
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
    EXPECT_EQ(lookAt(image, notes), std::nullopt);
    ASSERT_TRUE(image.blocked().has_value());
    EXPECT_EQ(image.blocked()->title, "That file isn't a disk image");
    EXPECT_EQ(image.blocked()->message.find("\n\n"), std::string::npos) << image.blocked()->message;
    EXPECT_FALSE(image.pending().has_value());
    EXPECT_EQ(background.pending(), 0U);
    EXPECT_EQ(count(HomeModelProperty::rawWriteBlocked), 1);
}

// The look runs on a job: until it comes back the file is named as being read and nothing
// else changes; then an image that may be written comes back as the look found it, to be
// held, and one that may not is turned away.
TEST_F(HomeRawImageTest, TheLookRunsOnAJobAndItsImageComesBackToBeHeld) {
    HomeRawImage& image = part();
    const std::filesystem::path disk = make("truncate -s 3M disk.img", "disk.img");
    std::vector<PendingRawImage> looked;
    image.look(disk, [&looked](PendingRawImage found) { looked.push_back(std::move(found)); });
    EXPECT_EQ(image.reading(), RawImageReading{disk});
    EXPECT_EQ(background.pending(), 1U);
    EXPECT_EQ(main.runAll(), 0U) << "the main thread had something of the look to do";
    EXPECT_TRUE(looked.empty());
    EXPECT_EQ(count(HomeModelProperty::rawImageReading), 1);
    EXPECT_EQ(count(HomeModelProperty::rawWriteBlocked), 0);

    settle();
    EXPECT_EQ(image.reading(), std::nullopt);
    ASSERT_EQ(looked.size(), 1U);
    const PendingRawImage expected{disk, 3 << 20,
                                   RawWriteRouting::Verdict{
                                       RawWriteRouting::Verdict::RawWrite{RawWriteRouting::Bootability::unverified}},
                                   {}, ImageSizeOnDrive{ImageSizeOnDrive::Known{3 << 20}}};
    EXPECT_EQ(looked.front(), expected);
    image.hold(looked.front());
    EXPECT_EQ(image.pending(), expected);
    EXPECT_EQ(count(HomeModelProperty::rawImageReading), 2);
}

// Cancel answers at once, while the look is still out: the file is no longer named as being
// read, and what the look brings when it comes back (an image, or why it is turned away) is
// dropped.
TEST_F(HomeRawImageTest, CancelAnswersAtOnceAndTheLateLookIsDropped) {
    const struct {
        const char* name;
        const char* make;
        const char* file;
    } rows[] = {
        {"anImage", "truncate -s 3M disk.img", "disk.img"},
        {"noImage", "truncate -s 4K notes.txt", "notes.txt"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HomeRawImage& image = part();
        int looked = 0;
        image.look(make(row.make, row.file), [&looked](const PendingRawImage&) { ++looked; });
        announced.clear();
        image.cancelLook();
        EXPECT_EQ(image.reading(), std::nullopt);
        EXPECT_EQ(count(HomeModelProperty::rawImageReading), 1);
        ASSERT_EQ(background.pending(), 1U) << "the look came back before the test let it";
        settle();
        EXPECT_EQ(looked, 0);
        EXPECT_EQ(image.blocked(), std::nullopt);
        EXPECT_EQ(image.pending(), std::nullopt);
        EXPECT_EQ(announced.size(), 1U);
    }
}

// A second pick while the first one's look is out: the file picked last is named as being
// read and is the one that comes back, whichever look ends first.
TEST_F(HomeRawImageTest, TheFilePickedLastIsTheOneThatCounts) {
    const std::filesystem::path first = make("truncate -s 3M first.img", "first.img");
    const std::filesystem::path second = make("truncate -s 5M second.img", "second.img");
    for (const bool lastEndsFirst : {false, true}) {
        SCOPED_TRACE(lastEndsFirst ? "the last look ends first" : "the first look ends first");
        HomeRawImage& image = part();
        std::vector<std::filesystem::path> looked;
        const auto keep = [&looked](const PendingRawImage& found) { looked.push_back(found.url); };
        image.look(first, keep);
        image.look(second, keep);
        EXPECT_EQ(image.reading(), RawImageReading{second});
        ASSERT_EQ(background.pending(), 2U);
        ASSERT_TRUE(lastEndsFirst ? background.runNewest() : background.runOne());
        main.runAll();
        EXPECT_EQ(image.reading().has_value(), !lastEndsFirst);
        settle();
        EXPECT_EQ(looked, std::vector<std::filesystem::path>{second});
        EXPECT_EQ(image.reading(), std::nullopt);
    }
}

// A file picked again while its look is still out (on a stalled mount it may be out for
// minutes) is not read again: the look that is out takes the new pick, and what it brings
// goes to that pick alone, once.
TEST_F(HomeRawImageTest, AFilePickedAgainWhileItsLookIsOutJoinsThatLook) {
    const std::filesystem::path disk = make("truncate -s 3M disk.img", "disk.img");
    const std::filesystem::path other = make("truncate -s 5M other.img", "other.img");
    const struct {
        const char* name;
        bool cancelFirst;
        bool pickAnotherBetween;
    } rows[] = {
        {"twice", false, false},
        {"afterCancel", true, false},
        {"afterAnotherFile", false, true},
        {"afterCancelAndAnotherFile", true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HomeRawImage& image = part();
        std::vector<std::string> looked;
        image.look(disk, [&looked](const PendingRawImage& found) { looked.push_back("first " + found.url.string()); });
        if (row.cancelFirst) image.cancelLook();
        if (row.pickAnotherBetween) {
            image.look(other, [&looked](const PendingRawImage& found) { looked.push_back("other " + found.url.string()); });
        }
        image.look(disk, [&looked](const PendingRawImage& found) { looked.push_back("again " + found.url.string()); });
        EXPECT_EQ(image.reading(), RawImageReading{disk});
        EXPECT_EQ(background.pending(), row.pickAnotherBetween ? 2U : 1U) << "the file was read twice at once";
        settle();
        EXPECT_EQ(looked, std::vector<std::string>{"again " + disk.string()});
        EXPECT_EQ(image.reading(), std::nullopt);

        // Once that look is back, a new pick reads the file anew.
        image.look(disk, [](const PendingRawImage&) {});
        EXPECT_EQ(background.pending(), 1U);
        settle();
    }
}

// A look left out holds nothing of the model it belongs to: once the model is gone, what the
// look brings is dropped unheard.
TEST_F(HomeRawImageTest, ALookLeftOutHoldsNothingOfTheModel) {
    HomeRawImage& image = part();
    int looked = 0;
    image.look(make("truncate -s 3M disk.img", "disk.img"), [&looked](const PendingRawImage&) { ++looked; });
    ASSERT_EQ(background.pending(), 1U);
    EXPECT_EQ(owner.use_count(), 1) << "the look out holds the model";
    const std::weak_ptr<const void> model = owner;
    owner.reset();
    EXPECT_TRUE(model.expired());
    settle();
    EXPECT_EQ(looked, 0);
}

// So does the read of an .xz image's indexes once it is held: its storage may stall as the
// look's may. Once the model is gone, the size it brings is dropped.
TEST_F(HomeRawImageTest, AnIndexReadLeftOutHoldsNothingOfTheModel) {
    MARLOWICK_REQUIRE_TOOL("xz");
    HomeRawImage& image = part();
    std::optional<PendingRawImage> looked = lookAt(image, make("truncate -s 3M a.img && xz -0 a.img", "a.img.xz"));
    ASSERT_TRUE(looked.has_value());
    image.hold(std::move(*looked));
    ASSERT_EQ(background.pending(), 1U);
    EXPECT_EQ(owner.use_count(), 1) << "the index read out holds the model";
    const std::weak_ptr<const void> model = owner;
    owner.reset();
    EXPECT_TRUE(model.expired());
    announced.clear();
    settle();
    EXPECT_EQ(image.pending()->sizeOnDrive, Size{Size::Reading{}});
    EXPECT_TRUE(announced.empty());
}

// Without a job to read it on, the file is turned away at once, never read on the caller's
// thread.
TEST_F(HomeRawImageTest, WithoutAJobTheFileIsTurnedAwayUnread) {
    const bool jobs = false;
    HomeRawImage& image = part(jobsWhile(jobs, background.starter()));
    int looked = 0;
    image.look(folder.path() / "never-read.img", [&looked](const PendingRawImage&) { ++looked; });
    EXPECT_EQ(image.reading(), std::nullopt);
    const RawWriteRouting::Blocked unread{
        "That file couldn't be read",
        "Marlowick couldn't start a background task to read that file. Nothing was changed. Try again."};
    EXPECT_EQ(image.blocked(), unread);
    settle();
    EXPECT_EQ(looked, 0);
}

// What the look says of a compressed image by what reading its start blamed: damaged in its
// first bytes, in the helper's words; whole, or damaged only further in, it comes back to be
// held; a file that can't be opened or read is one Marlowick couldn't read.
TEST_F(HomeRawImageTest, AnImageDamagedAtItsStartIsTurnedAwayAsDamaged) {
    MARLOWICK_REQUIRE_TOOL("gzip");
    MARLOWICK_REQUIRE_TOOL("xz");
    test::writeImagesDamagedAtTheirStart(folder.path());
    if (HasFatalFailure()) return;
    const auto blocked = [this](const std::string& file) {
        HomeRawImage& image = part();
        const bool held = lookAt(image, folder.path() / file).has_value();
        if (held) return std::string("held");
        return image.blocked() ? image.blocked()->title + ": " + image.blocked()->message
                               : std::string("neither held nor turned away");
    };
    const auto told = [](std::string_view title, std::string_view message) {
        return std::string(title) + ": " + std::string(message);
    };
    for (const std::string extension : {".img.gz", ".img.xz"}) {
        SCOPED_TRACE(extension);
        EXPECT_EQ(blocked("whole" + extension), "held");
        EXPECT_EQ(blocked("start" + extension), told("This image is damaged", RawWriteMessages::damaged));
        EXPECT_EQ(blocked("later" + extension), "held");
        std::filesystem::create_directory(folder.path() / ("folder" + extension));
        const std::string unreadable = told("That file couldn't be read", RawWriteMessages::unreadable);
        EXPECT_EQ(blocked("folder" + extension), unreadable);
        EXPECT_EQ(blocked("missing" + extension), unreadable);
    }
}

// What the look says of an .xz image by what its file tells when it is opened, as the
// helper opens it: one cut right before its index (its data, up to and past its boot
// catalog, decodes whole; its footer and index are missing) is turned away as incomplete,
// in the words of any other incomplete image, and so is such a cut of an image of a USB
// stick's size (6 GiB, most of it zeros); one a block of which needs more memory to decode
// than Marlowick allows is turned away as such, with what the block needs. Beside them the
// nearest good files: the same images whole, and the same image with a smaller dictionary,
// which come back to be held, with their sizes on the drive.
TEST_F(HomeRawImageTest, AnXzTheHelperWouldRefuseOnOpeningIsTurnedAwayWhenPicked) {
    MARLOWICK_REQUIRE_TOOL("xorriso");
    MARLOWICK_REQUIRE_TOOL("xz");
    // A BIOS-only disc image that boots as a disk, as xorriso makes one; then 6 GiB more of
    // zeros after it, in streams of 256 MiB, as one file of concatenated streams.
    test::writeBiosOnlyIso(folder.path() / "bios.iso");
    if (HasFatalFailure()) return;
    make("xz -T1 -k bios.iso && "
         "xz -T1 --lzma2=preset=0,dict=512MiB -c bios.iso > dict512.iso.xz && "
         "xz -T1 --lzma2=preset=0,dict=384MiB -c bios.iso > dict384.iso.xz && "
         "head -c 256M /dev/zero | xz -0 -T1 > zeros.xz && "
         "(cat bios.iso.xz && for i in $(seq 24); do cat zeros.xz; done) > big.iso.xz && "
         "cp bios.iso.xz junk.iso.xz && printf junk >> junk.iso.xz",
         "big.iso.xz");
    if (HasFailure()) return;
    test::writeXzCutBeforeItsIndex(folder.path() / "bios.iso.xz", folder.path() / "cut.iso.xz");
    test::writeXzCutBeforeItsIndex(folder.path() / "big.iso.xz", folder.path() / "bigCut.iso.xz");
    const auto isoBytes = static_cast<std::int64_t>(std::filesystem::file_size(folder.path() / "bios.iso"));
    const RawWriteRouting::Blocked incomplete{std::string(RawWriteMessages::incompleteTitle),
                                              std::string(RawWriteMessages::incomplete)};
    const RawWriteRouting::Blocked needsMoreMemory{
        "This image needs too much memory to unpack",
        "This image needs 513 MiB of memory to unpack, more than the 512 MiB Marlowick allows, so it can't be "
        "written as it is. The drive wasn't changed. Unpack the image first (for example with xz -d) and write the "
        "unpacked image."};
    const struct {
        const char* file;
        std::optional<RawWriteRouting::Blocked> blocked;  // none: held, with its size on the drive
        std::int64_t decodedBytes = 0;
    } rows[] = {
        {"cut.iso.xz", incomplete},
        // Bytes after its stream that are no padding hide its footer, as the xz tool finds too.
        {"junk.iso.xz", incomplete},
        {"bios.iso.xz", std::nullopt, isoBytes},
        {"bigCut.iso.xz", incomplete},
        {"big.iso.xz", std::nullopt, isoBytes + (6LL << 30)},
        {"dict512.iso.xz", needsMoreMemory},
        {"dict384.iso.xz", std::nullopt, isoBytes},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        HomeRawImage& image = part();
        std::optional<PendingRawImage> looked = lookAt(image, folder.path() / row.file);
        EXPECT_EQ(image.blocked(), row.blocked);
        if (row.blocked) {
            EXPECT_EQ(looked, std::nullopt);
            EXPECT_EQ(image.pending(), std::nullopt);
            continue;
        }
        ASSERT_TRUE(looked.has_value());
        EXPECT_EQ(looked->verdict, RawWriteRouting::Verdict{
                                       RawWriteRouting::Verdict::RawWrite{RawWriteRouting::Bootability::biosOnly}});
        image.hold(std::move(*looked));
        settle();
        EXPECT_EQ(image.pending()->sizeOnDrive, Size{Size::Known{row.decodedBytes}});
    }
}

}  // namespace
}  // namespace marlowick
