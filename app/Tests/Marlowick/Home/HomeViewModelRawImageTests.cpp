#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>

#include "Home/HomeViewModel.hpp"
#include "Image/IsoImageSupport.hpp"
#include "StoppableFuseDaemon.hpp"
#include "Support/HomeModelHarness.hpp"
#include "Support/ThreadedBackground.hpp"

namespace marlowick {
namespace {

using testing::HomeModelHarness;
using testing::usbStick;

std::vector<std::string> paragraphs(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at = text.find("\n\n"); at != std::string::npos; at = text.find("\n\n", from)) {
        parts.push_back(text.substr(from, at - from));
        from = at + 2;
    }
    parts.push_back(text.substr(from));
    return parts;
}

class HomeViewModelRawImage : public ::testing::Test {
protected:
    std::filesystem::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::filesystem::path path = harness.folder.path() / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // ISO 9660 without a boot record, declaring exactly its own size.
    std::filesystem::path dataDisc() {
        std::vector<std::uint8_t> image(19 * 2048);
        test::putDescriptor(image, 16, 1);
        test::putLittleEndian(image, 16 * 2048 + 80, 19, 4);
        test::putLittleEndian(image, 16 * 2048 + 128, 2048, 2);
        test::putDescriptor(image, 17, 255);
        return write("data.iso", image);
    }

    // An image with an El Torito entry for BIOS PCs only, declaring 100 blocks but holding
    // 21; isohybrid (it boots when written to a drive) or a disc image only.
    std::filesystem::path truncatedBiosImage(const std::string& name, bool hybrid = true) {
        std::vector<std::uint8_t> image = test::elToritoImage(20, 21 * 2048, 100);
        if (hybrid) test::putBootSignature(image);
        const std::vector<std::uint8_t> catalog = test::catalogSector(0x00, {test::entry({0x88})});
        std::copy(catalog.begin(), catalog.end(), image.begin() + 20 * 2048);
        return write(name, image);
    }

    std::shared_ptr<HomeViewModel> model() {
        return harness.make(HelperDiskRef(usbStick("sdb")), HomeDriveState::Prepare{"blank"});
    }


    HomeModelHarness harness;
};

TEST_F(HomeViewModelRawImage, ADiscImageIsTurnedAwayWithItsWarnings) {
    harness.rawImageToPick = truncatedBiosImage("installer.iso", false);
    const auto home = model();
    home->invokeDriveMenuCommand(DriveMenuCommand::writeRawImage);
    harness.settle();  // the picker's answer, and the look at the file

    ASSERT_TRUE(home->rawWriteBlocked().has_value());
    EXPECT_EQ(home->rawWriteBlocked()->title, "This image can't be written directly to a drive");
    EXPECT_EQ(paragraphs(home->rawWriteBlocked()->message),
              (std::vector<std::string>{
                  "This disc image doesn't boot when it's written directly to a drive \u2014 Windows installers and "
                  "most non-Linux ISOs work this way. Prepare the drive with Ventoy instead, then add this image to "
                  "it: it'll boot from there.",
                  RawWritePreflightNotice{RawWritePreflightNotice::Truncated{100 * 2048, 21 * 2048}}.message(),
                  RawWritePreflightNotice{RawWritePreflightNotice::BiosOnly{ImageNoun::iso}}.message()}));
    EXPECT_FALSE(home->pendingRawImage().has_value());
    EXPECT_FALSE(home->pendingOperation().has_value());

    home->dismissRawWriteBlocked();
    EXPECT_FALSE(home->rawWriteBlocked().has_value());
}

TEST_F(HomeViewModelRawImage, ADataDiscIsTurnedAwayWithItsOneWarning) {
    harness.rawImageToPick = dataDisc();
    const auto home = model();
    home->invokeDriveMenuCommand(DriveMenuCommand::writeRawImage);
    harness.settle();  // the picker's answer, and the look at the file

    ASSERT_TRUE(home->rawWriteBlocked().has_value());
    EXPECT_EQ(home->rawWriteBlocked()->title, "This image can't be written directly to a drive");
    EXPECT_EQ(paragraphs(home->rawWriteBlocked()->message),
              (std::vector<std::string>{
                  "This disc image can't be written directly to a drive. Prepare the drive with Ventoy instead, "
                  "then add this image to it.",
                  RawWritePreflightNotice{RawWritePreflightNotice::NoBootRecord{ImageNoun::iso}}.message()}));
}

TEST_F(HomeViewModelRawImage, AFileThatIsNoImageGetsTheMessageAlone) {
    harness.rawImageToPick = write("notes.txt", std::vector<std::uint8_t>(4096, 'a'));
    const auto home = model();
    home->invokeDriveMenuCommand(DriveMenuCommand::writeRawImage);
    harness.settle();  // the picker's answer, and the look at the file
    const RawWriteRouting::Blocked notADiskImage{
        "That file isn't a disk image",
        "That file isn't a disk image Marlowick can write. Pick an .iso, or an .img (it may be compressed as "
        ".img.xz or .img.gz)."};
    EXPECT_EQ(home->rawWriteBlocked(), notADiskImage);
}

TEST_F(HomeViewModelRawImage, AFileThatCannotBeOpenedIsUnreadable) {
    std::filesystem::create_directory(harness.folder.path() / "folder.img");
    harness.rawImageToPick = harness.folder.path() / "folder.img";
    const auto home = model();
    home->invokeDriveMenuCommand(DriveMenuCommand::writeRawImage);
    harness.settle();  // the picker's answer, and the look at the file
    const RawWriteRouting::Blocked unreadable{
        "That file couldn't be read",
        "Marlowick couldn't read that file. Check that it finished downloading and try again."};
    EXPECT_EQ(home->rawWriteBlocked(), unreadable);
}

TEST_F(HomeViewModelRawImage, AnImgIsCalledAnImageInItsWarnings) {
    harness.rawImageToPick = truncatedBiosImage("short.img");
    const auto home = model();
    home->invokeDriveMenuCommand(DriveMenuCommand::writeRawImage);
    harness.settle();  // the picker's answer, and the look at the file

    ASSERT_TRUE(home->pendingRawImage().has_value());
    const std::vector<RawWritePreflightNotice>& notices = home->pendingRawImage()->notices;
    ASSERT_EQ(notices.size(), 2U);
    EXPECT_EQ(notices[1], RawWritePreflightNotice{RawWritePreflightNotice::BiosOnly{ImageNoun::image}});
    EXPECT_TRUE(notices[1].message().starts_with("This image declares a boot entry for legacy BIOS PCs only"))
        << notices[1].message();
}

TEST_F(HomeViewModelRawImage, AWritableImageWaitsWithAllItsNotices) {
    harness.rawImageToPick = truncatedBiosImage("short.iso");
    const auto home = model();
    home->invokeDriveMenuCommand(DriveMenuCommand::writeRawImage);
    harness.settle();  // the picker's answer, and the look at the file

    EXPECT_FALSE(home->rawWriteBlocked().has_value());
    EXPECT_EQ(home->pendingOperation(), HomeOperationKind::writeRawImage);
    ASSERT_TRUE(home->pendingRawImage().has_value());
    const HomeViewModel::PendingRawImage& pending = *home->pendingRawImage();
    EXPECT_EQ(pending.url, *harness.rawImageToPick);
    EXPECT_EQ(pending.sizeBytes, 21 * 2048);
    EXPECT_EQ(pending.verdict,
              RawWriteRouting::Verdict{RawWriteRouting::Verdict::RawWrite{RawWriteRouting::Bootability::biosOnly}});
    EXPECT_EQ(pending.notices, (std::vector<RawWritePreflightNotice>{
                                   {RawWritePreflightNotice::Truncated{100 * 2048, 21 * 2048}},
                                   {RawWritePreflightNotice::BiosOnly{ImageNoun::iso}}}));

    // A second pick replaces the first; the sheet stays open.
    harness.rawImageToPick = write("disk.img", std::vector<std::uint8_t>(8192, 0));
    home->setPendingOperation(std::nullopt);
    home->invokeDriveMenuCommand(DriveMenuCommand::writeRawImage);
    harness.settle();  // the picker's answer, and the look at the file
    ASSERT_TRUE(home->pendingRawImage().has_value());
    EXPECT_EQ(home->pendingRawImage()->url, *harness.rawImageToPick);
    EXPECT_TRUE(home->pendingRawImage()->notices.empty());
}

// How much of the drive the pending image fills: a plain image's size at once; an .xz
// image's from its indexes, read on a background job (the file's end may lie on a stalled
// mount) while the sheet waits with its size being read; a .gz image's only once written,
// and so an .xz image's whose indexes don't tell it.
TEST_F(HomeViewModelRawImage, TheSizeOnTheDriveOfAnXzImageIsReadOffTheMainThread) {
    MARLOWICK_REQUIRE_TOOL("xz");
    MARLOWICK_REQUIRE_TOOL("gzip");
    using Size = ImageSizeOnDrive;
    struct Row {
        const char* name;
        const char* file;
        const char* make;  // run in the test's folder
        Size first;
        Size read;
    };
    const Row rows[] = {
        {"plain", "plain.img", "truncate -s 3M plain.img", Size{Size::Known{3 << 20}}, Size{Size::Known{3 << 20}}},
        {"xz", "packed.img.xz", "truncate -s 3M packed.img && xz -0 packed.img", Size{Size::Reading{}},
         Size{Size::Known{3 << 20}}},
        // More streams than the indexes are read for (1024 of 64 KiB of noise: more bytes
        // than the look at their ends reads): the file may be whole, its size unread.
        {"xzOfManyStreams", "many.img.xz",
         "head -c 64K /dev/urandom | xz -0 > d0.xz && "
         "for i in $(seq 10); do cat d$((i - 1)).xz d$((i - 1)).xz > d$i.xz; done && mv d10.xz many.img.xz",
         Size{Size::Reading{}}, Size{Size::KnownOnceWritten{}}},
        {"gz", "packed.img.gz", "truncate -s 3M packed.img && gzip packed.img", Size{Size::KnownOnceWritten{}},
         Size{Size::KnownOnceWritten{}}},
    };
    const auto home = model();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const test::CommandOutput made =
            test::runCommand("cd '" + harness.folder.path().string() + "' && " + row.make);
        ASSERT_EQ(made.exitCode, 0) << made.output;
        harness.rawImageToPick = harness.folder.path() / row.file;
        home->invokeDriveMenuCommand(DriveMenuCommand::writeRawImage);
        harness.answerRawImagePick();
        ASSERT_TRUE(home->pendingRawImage().has_value())
            << (home->rawWriteBlocked() ? home->rawWriteBlocked()->message : "");
        EXPECT_EQ(home->pendingOperation(), HomeOperationKind::writeRawImage);
        EXPECT_EQ(home->pendingRawImage()->sizeOnDrive, row.first);

        harness.forget();
        harness.settle();
        EXPECT_EQ(home->pendingRawImage()->sizeOnDrive, row.read);
        EXPECT_EQ(harness.announced(HomeModelHarness::Property::pendingRawImage), row.first == row.read ? 0 : 1);
        home->setPendingOperation(std::nullopt);
        home->setPendingRawImage(std::nullopt);
    }
}

// The sheet closed before the indexes were read: their answer brings nothing back.
TEST_F(HomeViewModelRawImage, TheSizeOfAnImageNoLongerPendingIsDropped) {
    MARLOWICK_REQUIRE_TOOL("xz");
    const test::CommandOutput made =
        test::runCommand("cd '" + harness.folder.path().string() + "' && truncate -s 3M a.img && xz -0 a.img");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    harness.rawImageToPick = harness.folder.path() / "a.img.xz";
    const auto home = model();
    home->invokeDriveMenuCommand(DriveMenuCommand::writeRawImage);
    harness.answerRawImagePick();
    ASSERT_EQ(harness.background.pending(), 1U);
    home->setPendingOperation(std::nullopt);
    home->setPendingRawImage(std::nullopt);
    harness.forget();
    harness.settle();
    EXPECT_FALSE(home->pendingRawImage().has_value());
    EXPECT_EQ(harness.announced(HomeModelHarness::Property::pendingRawImage), 0);
}

TEST_F(HomeViewModelRawImage, ACancelledPanelChangesNothing) {
    const auto home = model();
    home->invokeDriveMenuCommand(DriveMenuCommand::writeRawImage);
    harness.settle();  // the picker's answer
    EXPECT_EQ(harness.rawImagePicks, 1);
    EXPECT_FALSE(home->pendingRawImage().has_value());
    EXPECT_FALSE(home->rawWriteBlocked().has_value());
    EXPECT_FALSE(home->pendingOperation().has_value());
    EXPECT_TRUE(harness.changes.empty());
}

TEST_F(HomeViewModelRawImage, WithoutADriveNoPanelIsShown) {
    const auto home = harness.make();
    home->beginWriteRawImage();
    EXPECT_EQ(harness.rawImagePicks, 0);
}

TEST_F(HomeViewModelRawImage, ADriveThatNoLongerVerifiesIsRefusedBeforeAnythingWaits) {
    harness.disks = {usbStick("sdb")};
    harness.runner->answer(testing::detectedNotVentoy());
    const auto home = harness.make();
    home->refreshDisks();
    harness.settle();
    harness.disks = {usbStick("sdb", "OTHER")};
    harness.rawImageToPick = truncatedBiosImage("short.iso");

    home->invokeDriveMenuCommand(DriveMenuCommand::writeRawImage);

    harness.settle();  // the picker's answer, and the look at the file

    EXPECT_FALSE(home->pendingRawImage().has_value());
    EXPECT_FALSE(home->pendingOperation().has_value());
    EXPECT_FALSE(home->disk().has_value());
    const auto* done = std::get_if<HomeDriveState::Done>(&home->state().value);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->kind, HomeOperationKind::writeRawImage);
    ASSERT_TRUE(home->lastDiagnostics().has_value());
    EXPECT_EQ(home->lastDiagnostics()->operation, "Write a disk image");
}

// While the picked image's first blocks are read, the window goes on: what happens
// meanwhile decides what the look brings once it comes back. Left alone, the image waits
// for confirmation as ever; cancelled, replaced by a later pick, or picked for a drive that
// was ejected or swapped for another meanwhile (the drive is still identified again before
// anything waits), or overtaken by another request, nothing of it waits.
TEST_F(HomeViewModelRawImage, WhatHappensWhileTheImageIsReadDecidesWhatItsLookBrings) {
    using Kind = HomeOperationKind;
    struct Row {
        const char* name;
        std::function<void(HomeViewModel&)> meanwhile;
        const char* held;                  // the file that waits for confirmation; none: nothing
        std::optional<Kind> pending;       // what waits for confirmation
        bool refused;                      // the drive was refused: the screen says so
        bool selected;                     // the drive is still selected
    };
    const std::filesystem::path later = write("later.img", std::vector<std::uint8_t>(8192, 0));
    const Row rows[] = {
        {"leftAlone", [](HomeViewModel&) {}, "picked.img", Kind::writeRawImage, false, true},
        {"cancelled",
         [](HomeViewModel& home) {
             home.cancelRawImageReading();
             EXPECT_EQ(home.rawImageReading(), std::nullopt) << "Cancel waited for the look";
         },
         nullptr, std::nullopt, false, true},
        {"pickedAgain",
         [this, later](HomeViewModel& home) {
             harness.rawImageToPick = later;
             home.invokeDriveMenuCommand(DriveMenuCommand::writeRawImage);
             harness.main.runAll();  // the picker's answer
             EXPECT_EQ(home.rawImageReading(), RawImageReading{later});
         },
         "later.img", Kind::writeRawImage, false, true},
        {"driveEjected", [](HomeViewModel& home) { home.ejectDrive(); }, nullptr, std::nullopt, false, false},
        {"driveSwapped", [this](HomeViewModel&) { harness.disks = {usbStick("sdb", "OTHER")}; }, nullptr,
         std::nullopt, true, false},
        {"anotherRequest", [](HomeViewModel& home) { home.requestOperation(Kind::prepare); }, nullptr, Kind::prepare,
         false, true},
    };
    const std::filesystem::path picked = write("picked.img", std::vector<std::uint8_t>(8192, 0));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HomeModelHarness& world = harness;
        world.disks = {usbStick("sdb")};
        world.runner->answer(testing::detectedNotVentoy());
        const auto home = world.make();
        home->refreshDisks();
        world.settle();
        world.rawImageToPick = picked;
        home->invokeDriveMenuCommand(DriveMenuCommand::writeRawImage);
        world.main.runAll();  // the picker's answer
        ASSERT_EQ(home->rawImageReading(), RawImageReading{picked});
        ASSERT_EQ(world.background.pending(), 1U);
        EXPECT_EQ(home->pendingOperation(), std::nullopt);

        row.meanwhile(*home);
        world.settle();
        EXPECT_EQ(home->rawImageReading(), std::nullopt);
        EXPECT_EQ(home->pendingOperation(), row.pending);
        EXPECT_EQ(home->pendingRawImage().has_value(), row.held != nullptr);
        if (row.held && home->pendingRawImage()) {
            EXPECT_EQ(home->pendingRawImage()->url.filename(), row.held);
        }
        const auto* done = std::get_if<HomeDriveState::Done>(&home->state().value);
        EXPECT_EQ(done != nullptr && !done->outcome.isSuccess(), row.refused);
        EXPECT_EQ(home->disk().has_value(), row.selected);
        EXPECT_EQ(home->rawWriteBlocked(), std::nullopt);
    }
}

// An image on a volume whose FUSE daemon is stopped, as a network share stalls: picking it
// leaves the model's main thread free (it neither opens, stats nor reads the file), Cancel
// answers while the read still waits, and the look that comes back once the volume answers
// again is dropped. Were the main thread to wait for the volume, only the watchdog would let
// it go on, and the test fails.
TEST_F(HomeViewModelRawImage, AnImageOnAStalledMountHoldsNeitherTheMainThreadNorCancel) {
    MARLOWICK_REQUIRE_ROOT();
    const std::filesystem::path mountPoint = harness.folder.file("stalling");
    std::filesystem::create_directory(mountPoint);
    std::string whyNot;
    const std::unique_ptr<test::FuseVolume> volume = test::FuseVolume::make(
        harness.folder, "64M", mountPoint,
        [](const std::filesystem::path& root) { test::writeFile(root / "disk.img", std::vector<std::uint8_t>(1 << 20, 0)); },
        whyNot);
    if (!volume) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
    // Real threads, joined before the harness's executor goes.
    std::optional<testing::ThreadedBackground> threads;
    threads.emplace();
    harness.startBackground = threads->starter();
    harness.rawImageToPick = mountPoint / "disk.img";
    const auto home = model();

    test::StoppableFuseDaemon& daemon = volume->daemon();
    daemon.stop();
    daemon.resumeWithin(std::chrono::seconds(30));
    home->invokeDriveMenuCommand(DriveMenuCommand::writeRawImage);
    harness.main.runAll();  // the picker's answer: the look goes out
    EXPECT_EQ(home->rawImageReading(), RawImageReading{mountPoint / "disk.img"});
    home->cancelRawImageReading();
    EXPECT_EQ(home->rawImageReading(), std::nullopt);
    EXPECT_FALSE(daemon.wasResumedByWatchdog()) << "the main thread waited for the stalled volume";
    daemon.resumeNow();

    threads.reset();  // the look's job has ended
    EXPECT_EQ(harness.main.runAll(), 1U) << "the look came back with more, or not at all";
    EXPECT_EQ(home->rawImageReading(), std::nullopt);
    EXPECT_EQ(home->pendingOperation(), std::nullopt);
    EXPECT_EQ(home->pendingRawImage(), std::nullopt);
    EXPECT_EQ(home->rawWriteBlocked(), std::nullopt);
}

}  // namespace
}  // namespace marlowick
