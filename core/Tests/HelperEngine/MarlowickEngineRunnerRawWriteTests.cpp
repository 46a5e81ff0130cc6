// The engine's raw writes up to the drive: what is refused, or cancelled, before the drive
// is opened (and so unmounted), a stop while the image stalls, where the image is judged to
// lie, and what its progress says when an .xz file's index claims too little.

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <random>
#include <thread>

#include "Block/FakeProbes.hpp"
#include "Block/SysfsFixture.hpp"
#include "HelperEngine/EngineTestSupport.hpp"
#include "HelperEngine/FileRawImageSourceProvider.hpp"
#include "Image/CompressedRawImageSource.hpp"
#include "Support/GzipMembers.hpp"
#include "Support/SparseBlockDevice.hpp"
#include "Support/XzIndexRewrite.hpp"
#include "Support/TestSupport.hpp"

namespace marlowick {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = HelperDriveOperationReport::Kind;
using Error = HelperCommandError;

constexpr std::int64_t driveSectors = 4096;  // 2 MiB of 512-byte sectors

// Image files from the folder's files, with the paths it was asked for.
class RecordingImageProvider final : public HelperRawImageSourceProvider {
public:
    [[nodiscard]] std::unique_ptr<RawImageSource> source(const std::string& path) override {
        asked.push_back(path);
        return files.source(path);
    }
    std::vector<std::string> asked;

private:
    FileRawImageSourceProvider files;
};

// A sparse drive behind a recording provider, the engine over it, and a folder of images.
struct Drive {
    explicit Drive(std::shared_ptr<HelperSourceVolumeProbe> sourceVolumes = nullptr)
        : medium(std::make_shared<test::SparseBlockDevice>(driveSectors, 512)),
          devices(std::make_shared<test::RecordingDeviceProvider>(medium)),
          images(std::make_shared<RecordingImageProvider>()),
          engine(test::engineWith(devices, images, std::move(sourceVolumes))),
          disk(test::diskOf(*medium)) {}

    HelperResult write(const std::string& path, const HelperProgressHandler& onProgress = {},
                       const HelperCancelCheck& isCancelled = {}) {
        return engine.run(HelperCommand{HelperCommand::WriteRawImage{disk, path, true}}, onProgress, isCancelled);
    }
    // Runs the shell command in the folder; false (with the failure added) when it fails.
    bool make(const std::string& command) const {
        const test::CommandOutput made = test::runCommand("cd '" + folder.path().string() + "' && " + command);
        if (made.exitCode != 0) ADD_FAILURE() << command << ": " << made.output;
        return made.exitCode == 0;
    }
    [[nodiscard]] std::string path(const std::string& name) const { return folder.file(name).string(); }

    std::shared_ptr<test::SparseBlockDevice> medium;
    std::shared_ptr<test::RecordingDeviceProvider> devices;
    std::shared_ptr<RecordingImageProvider> images;
    MarlowickEngineRunner engine;
    HelperDiskRef disk;
    test::TempDir folder;
};

Bytes noise(std::size_t size) {
    std::mt19937 random(11);
    Bytes bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return bytes;
}

const HelperDriveOperationReport* reportOf(const HelperResult& result) {
    const auto* operation = std::get_if<HelperResult::DriveOperation>(&result.value);
    return operation == nullptr ? nullptr : &operation->report;
}

struct RelativePathCase {
    const char* name;
    const char* path;
    const char* detail;
};

class EngineRefusesARelativeImagePath : public ::testing::TestWithParam<RelativePathCase> {};

// The application sends absolute paths only: a relative one is refused before any file is
// asked for, rather than looked up from wherever the helper was started.
TEST_P(EngineRefusesARelativeImagePath, BeforeOpeningAnything) {
    const RelativePathCase& c = GetParam();
    Drive drive;
    EXPECT_EQ(drive.write(c.path), HelperResult::failed(Error::MalformedCommand{c.detail}));
    EXPECT_TRUE(drive.images->asked.empty());
    EXPECT_TRUE(drive.devices->opens().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, EngineRefusesARelativeImagePath,
    ::testing::Values(
        RelativePathCase{"bareName", "image.iso",
                         R"(the image path "image.iso" is not absolute; the helper opens absolute paths only)"},
        RelativePathCase{"dotSlash", "./a.img",
                         R"(the image path "./a.img" is not absolute; the helper opens absolute paths only)"},
        RelativePathCase{"dotDot", "../x.xz",
                         R"(the image path "../x.xz" is not absolute; the helper opens absolute paths only)"},
        RelativePathCase{"empty", "", R"(the image path "" is not absolute; the helper opens absolute paths only)"}),
    test::CaseName{});

struct SizeRefusalCase {
    const char* name;
    const char* file;
    const char* make;  // shell command in the folder that makes the file
    const char* reason;
    DriveRefusal refusal;
    std::optional<std::int64_t> memoryNeeded = std::nullopt;
};

class EngineRefusesUpFront : public ::testing::TestWithParam<SizeRefusalCase> {};

// The writer's own refusals, with its texts and their kinds, made before the drive is
// opened and so while its volumes are still mounted: a compressed image is judged by what
// its file's end tells (an .xz file's indexes; a gzip file's last trailer, confirmed by
// decoding) and by its first decoded byte.
TEST_P(EngineRefusesUpFront, BeforeTheDriveIsOpened) {
    const SizeRefusalCase& c = GetParam();
    MARLOWICK_REQUIRE_TOOL("xz");
    MARLOWICK_REQUIRE_TOOL("gzip");
    Drive drive;
    ASSERT_TRUE(drive.make(c.make));
    const HelperDriveOperationReport refused =
        HelperDriveOperationReport::aborted(Kind::writeRawImage, c.reason, c.refusal, c.memoryNeeded);
    EXPECT_EQ(drive.write(drive.path(c.file)), HelperResult{HelperResult::DriveOperation{refused}});
    EXPECT_TRUE(drive.devices->opens().empty()) << "the drive was opened, and so unmounted";
}

// A cut-off .xz file: its footer and index are gone, as a partial download's are.
constexpr const char* cutOffXz = "head -c 1M /dev/urandom > part.img && xz -0 part.img && "
                                 "head -c 300000 part.img.xz > cut.img.xz";
// An .xz file whose index is corrupt: the index ends 12 bytes (the stream footer) before
// the file does, with its CRC32; that is overwritten.
constexpr const char* corruptIndexXz = "head -c 1M /dev/urandom > whole.img && xz -0 whole.img && "
                                       "size=$(stat -c %s whole.img.xz) && "
                                       "printf '\\125\\252\\125\\252' | "
                                       "dd of=whole.img.xz bs=1 seek=$((size - 16)) conv=notrunc status=none";

INSTANTIATE_TEST_SUITE_P(
    Images, EngineRefusesUpFront,
    ::testing::Values(
        SizeRefusalCase{"emptyFile", "empty.img", ": > empty.img", "image is empty (0 bytes)", DriveRefusal::imageEmpty},
        SizeRefusalCase{"oneByteLargerThanTheDrive", "large.img", "truncate -s 2097153 large.img",
                        "image (2097153 bytes) is larger than the device (2097152 bytes)", DriveRefusal::imageTooLarge},
        SizeRefusalCase{"xzOfNothing", "empty.img.xz", ": > empty.img && xz empty.img", "image is empty (0 bytes)",
                        DriveRefusal::imageEmpty},
        SizeRefusalCase{"xzWhoseIndexTellsMore", "large.img.xz", "truncate -s 3M large.img && xz -0 large.img",
                        "image (3145728 bytes) is larger than the device (2097152 bytes)", DriveRefusal::imageTooLarge},
        SizeRefusalCase{"gzipOfNothing", "empty.img.gz", "gzip < /dev/null > empty.img.gz",
                        "image is empty (no bytes once decompressed)", DriveRefusal::imageEmpty},
        SizeRefusalCase{"gzipWhoseTrailerTellsMore", "large.img.gz", "truncate -s 3M large.img && gzip large.img",
                        "image (more than 2097152 bytes once decompressed) is larger than the device "
                        "(2097152 bytes)",
                        DriveRefusal::imageTooLarge},
        // Named as compressed but no such file at all (most often a failed download's error
        // page saved under the image's name): damaged, to be downloaded again, like any data
        // that doesn't decode; not unreadable, which would send the user to look for the file.
        SizeRefusalCase{"gzipThatIsNone", "fake.img.gz", "printf 'not gzip at all' > fake.img.gz",
                        "image is damaged: not a gzip image (bad header)", DriveRefusal::imageDamaged},
        // An .xz file's end is read before its data: one that is no .xz file has no footer,
        // and is taken for one cut short, to be downloaded again all the same.
        SizeRefusalCase{"xzThatIsNone", "fake.img.xz", "printf 'not xz at all, a page' > fake.img.xz",
                        "image looks incomplete: its .xz stream footer or index is missing or corrupt, as in a "
                        "file cut short",
                        DriveRefusal::imageIncomplete},
        SizeRefusalCase{"xzCutOff", "cut.img.xz", cutOffXz,
                        "image looks incomplete: its .xz stream footer or index is missing or corrupt, as in a "
                        "file cut short",
                        DriveRefusal::imageIncomplete},
        SizeRefusalCase{"xzWithACorruptIndex", "whole.img.xz", corruptIndexXz,
                        "image looks incomplete: its .xz stream footer or index is missing or corrupt, as in a "
                        "file cut short",
                        DriveRefusal::imageIncomplete},
        // Its first block needs more memory to decode than allowed: refused as such, with what
        // it needs, not as a file that can't be read (reading it again fails the same way).
        SizeRefusalCase{"xzThatNeedsMoreMemory", "memory.img.xz",
                        "head -c 1M /dev/urandom > memory.img && xz -T1 --lzma2=preset=0,dict=512MiB memory.img",
                        "image needs more memory to decode than allowed: the compressed image needs 513 MiB of "
                        "memory to decode, more than the 512 MiB allowed",
                        DriveRefusal::imageNeedsMoreMemory, 536936504}),
    test::CaseName{});

// A gzip file cut within its first buffer (1 MiB of the 4 MiB read before the drive is
// opened), whose last four bytes claim no more than the drive holds, so that nothing
// measures it: its first read ends mid-stream, and it is refused as incomplete, not as a
// file that could not be read. The same file whole is written.
TEST(EngineRawWrite, RefusesAGzipImageCutWithinItsFirstBufferAsIncomplete) {
    const Bytes whole = test::gzipMember(test::gzipHeader(0), noise(1 << 20));
    const Bytes cut = test::gzipCutWhereItsEndClaims(whole, whole.size() / 2,
                                                     [](std::uint32_t claim) { return claim <= driveSectors * 512; });
    ASSERT_LT(cut.size(), whole.size());
    const struct {
        const char* name;
        const Bytes& file;
        std::optional<HelperDriveOperationReport> refused;
    } cases[] = {
        {"cut", cut,
         HelperDriveOperationReport::aborted(Kind::writeRawImage,
                                             "image looks incomplete: the compressed image ended mid-stream",
                                             DriveRefusal::imageIncomplete)},
        {"whole", whole, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Drive drive;
        test::writeFile(drive.folder.file("image.img.gz"), c.file);
        const HelperResult result = drive.write(drive.path("image.img.gz"));
        const HelperDriveOperationReport* report = reportOf(result);
        ASSERT_NE(report, nullptr) << ::testing::PrintToString(result);
        if (c.refused) {
            EXPECT_EQ(*report, *c.refused);
            EXPECT_TRUE(drive.devices->opens().empty()) << "the drive was opened, and so unmounted";
        } else {
            EXPECT_TRUE(report->completed && report->overallSuccess) << ::testing::PrintToString(*report);
        }
    }
}

// A gzip file whose last member is small tells nothing of the members before it: the write
// stage's own check stops it where the drive ends, and the report says the whole drive
// was overwritten.
TEST(EngineRawWrite, AGzipImageTooLargeIsStoppedWhereTheDriveEnds) {
    MARLOWICK_REQUIRE_TOOL("gzip");
    Drive drive;
    ASSERT_TRUE(drive.make("truncate -s 3M large.img && gzip -c large.img > large.img.gz && "
                           "printf 'end' | gzip >> large.img.gz"));
    const HelperResult result = drive.write(drive.path("large.img.gz"));
    const HelperDriveOperationReport* report = reportOf(result);
    ASSERT_NE(report, nullptr) << ::testing::PrintToString(result);
    EXPECT_TRUE(report->completed);
    EXPECT_FALSE(report->overallSuccess);
    ASSERT_FALSE(report->notes.empty());
    EXPECT_EQ(report->notes.back(), "image is larger than the device (2097152 bytes)");
    EXPECT_EQ(report->imageDefect, RawImageDefect::tooLarge);
    EXPECT_EQ(report->bytesOverwritten, 2097152);
    EXPECT_EQ(drive.devices->opens(), std::vector{BlockAccessMode::readWrite});
}

struct CancelMomentCase {
    const char* name;
    Kind kind;
    bool duringTheOpen;  // else between run's first look and the open
};

class EngineCancelledBeforeWriting : public ::testing::TestWithParam<CancelMomentCase> {};

// A cancel seen only after run's first look (the cancel line came with the command, and
// the watcher set the latch a moment later) still comes before the open that unmounts the
// drive; one seen while the drive was being opened ends the run before its first write.
// Either way the report is of a run cancelled before writing, not of one stopped part-way.
TEST_P(EngineCancelledBeforeWriting, AndSaysSo) {
    const CancelMomentCase& c = GetParam();
    Drive drive;
    test::writeFile(drive.folder.file("a.img"), noise(64 * 1024));
    int looks = 0;
    const HelperCancelCheck isCancelled = [&] {
        ++looks;
        return c.duringTheOpen ? !drive.devices->opens().empty() : looks > 1;
    };
    const HelperCommand command =
        c.kind == Kind::writeRawImage
            ? HelperCommand{HelperCommand::WriteRawImage{drive.disk, drive.path("a.img"), true}}
            : HelperCommand{HelperCommand::RemoveVentoy{drive.disk, HelperRemoveOptions("exfat", "gpt", "DATA", 4096)}};

    const HelperResult result = drive.engine.run(command, {}, isCancelled);

    const HelperDriveOperationReport cancelled = HelperDriveOperationReport::cancelledBeforeStart(c.kind);
    EXPECT_EQ(result, HelperResult{HelperResult::DriveOperation{cancelled}});
    EXPECT_EQ(result.diagnosticDetails(), std::vector<std::string>{"cancelled before writing"});
    EXPECT_TRUE(drive.medium->writes().empty());
    if (c.duringTheOpen) {
        EXPECT_EQ(drive.devices->opens(), std::vector{BlockAccessMode::readWrite});
        EXPECT_EQ(drive.devices->closes(), 1);
    } else {
        EXPECT_TRUE(drive.devices->opens().empty()) << "the drive was opened, and so unmounted";
    }
}

INSTANTIATE_TEST_SUITE_P(Moments, EngineCancelledBeforeWriting,
                         ::testing::Values(CancelMomentCase{"rawWriteBeforeTheOpen", Kind::writeRawImage, false},
                                           CancelMomentCase{"rawWriteDuringTheOpen", Kind::writeRawImage, true},
                                           CancelMomentCase{"removeVentoyBeforeTheOpen", Kind::removeVentoy, false},
                                           CancelMomentCase{"removeVentoyDuringTheOpen", Kind::removeVentoy, true}),
                         test::CaseName{});

// Where a source holds its reader until the test lets it go: the file's open, the open of
// a stream (an .xz file's index), the stream's first read, the first read of a measure (a
// gzip image whose trailer claims more than the drive); or nowhere.
enum class Stall { fileOpen, streamOpen, firstRead, measuring, nowhere };

// An image in memory, handed out as a file the engine asks for; it stalls where told and
// records every thread that opens or reads it. What it shares with its streams outlives
// the engine's run: a stalled read may return after the run has answered.
class StallingImageProvider final : public HelperRawImageSourceProvider {
public:
    struct Shared {
        Bytes image;
        Stall stall = Stall::nowhere;
        test::Gate gate;
        std::mutex mutex;
        std::vector<std::thread::id> readers;  // of every file open, stream open and read
        int fileOpens = 0, streamOpens = 0;

        void touched(bool fileOpen, bool streamOpen) {
            const std::lock_guard lock(mutex);
            readers.push_back(std::this_thread::get_id());
            fileOpens += fileOpen ? 1 : 0;
            streamOpens += streamOpen ? 1 : 0;
        }
    };
    explicit StallingImageProvider(std::shared_ptr<Shared> state) : shared(std::move(state)) {}

    // A gzip image where the test stalls its measure.
    [[nodiscard]] std::unique_ptr<RawImageSource> source(const std::string&) override {
        shared->touched(true, false);
        if (shared->stall == Stall::fileOpen) shared->gate.pass();
        if (shared->stall == Stall::measuring) {
            return std::make_unique<CompressedRawImageSource>(std::make_shared<Source>(shared), ImageCompression::gzip);
        }
        return std::make_unique<Source>(shared);
    }

private:
    struct Stream final : RawImageStream {
        std::shared_ptr<Shared> shared;
        std::size_t position = 0;
        explicit Stream(std::shared_ptr<Shared> state) : shared(std::move(state)) {}
        void close() override {}
        RawImageReadResult readSome(std::span<std::uint8_t> destination) override {
            if (shared->stall == Stall::firstRead && position == 0) shared->gate.pass();
            const RawImageReadResult read = readAt(destination, static_cast<std::int64_t>(position));
            if (const auto* bytes = std::get_if<RawImageReadResult::Bytes>(&read.value)) {
                position += static_cast<std::size_t>(bytes->count);
            }
            return read;
        }
        RawImageReadResult readAt(std::span<std::uint8_t> into, std::int64_t offset) override {
            shared->touched(false, false);
            if (shared->stall == Stall::measuring && offset == 0) shared->gate.pass();
            const auto from = static_cast<std::size_t>(offset);
            const std::size_t count = from < shared->image.size() ? std::min(into.size(), shared->image.size() - from) : 0;
            if (count == 0) return RawImageReadResult::endOfStream();
            std::copy_n(shared->image.begin() + offset, count, into.begin());
            return RawImageReadResult::bytes(static_cast<std::int64_t>(count));
        }
    };
    struct Source final : RawImageSource {
        std::shared_ptr<Shared> shared;
        explicit Source(std::shared_ptr<Shared> state) : shared(std::move(state)) {}
        [[nodiscard]] std::optional<std::int64_t> sizeBytes() const override {
            return static_cast<std::int64_t>(shared->image.size());
        }
        [[nodiscard]] RawImageOpenResult open() const override {
            shared->touched(false, true);
            if (shared->stall == Stall::streamOpen) shared->gate.pass();
            return RawImageOpenResult::opened(std::make_unique<Stream>(shared));
        }
    };

    std::shared_ptr<Shared> shared;
};

// Runs the write on a thread of its own (test::runWithinHangLimit); the gate is opened at
// the end however it ended.
struct StallRun {
    std::optional<HelperResult> result;  // none when the engine had not answered within the hang limit
    std::thread::id answering;           // the thread the engine ran on

    StallRun(Drive& drive, const std::shared_ptr<StallingImageProvider::Shared>& shared) {
        MarlowickEngineRunner engine = test::engineWith(drive.devices, std::make_shared<StallingImageProvider>(shared));
        result = test::runWithinHangLimit(
            engine, HelperCommand{HelperCommand::WriteRawImage{drive.disk, "/images/a.img", true}},
            [&] { return shared->gate.wasReached(); }, [&] { shared->gate.open(); }, &answering);
    }
};

class EngineAnswersAStopWhileTheImageStalls : public ::testing::TestWithParam<Stall> {};

// The image is read only on a thread of its own, from its open to its first buffer, before
// the drive is opened: a stop while it stalls there is answered at once, as a run
// cancelled before writing, and the drive is never opened, and so never unmounted. That
// holds for the measure of a gzip image (3 MiB, for a 2 MiB drive) too.
TEST_P(EngineAnswersAStopWhileTheImageStalls, BeforeTheDriveIsOpened) {
    Drive drive;
    auto shared = std::make_shared<StallingImageProvider::Shared>();
    shared->image = GetParam() == Stall::measuring ? test::gzipMember(test::gzipHeader(0), Bytes(3 << 20, 0))
                                                   : noise(64 * 1024);
    shared->stall = GetParam();

    const StallRun run(drive, shared);

    ASSERT_TRUE(run.result.has_value()) << "the engine waited on for the image";
    const HelperDriveOperationReport cancelled = HelperDriveOperationReport::cancelledBeforeStart(Kind::writeRawImage);
    EXPECT_EQ(*run.result, HelperResult{HelperResult::DriveOperation{cancelled}});
    EXPECT_TRUE(drive.devices->opens().empty()) << "the drive was opened, and so unmounted";
}

INSTANTIATE_TEST_SUITE_P(Moments, EngineAnswersAStopWhileTheImageStalls,
                         ::testing::Values(Stall::fileOpen, Stall::streamOpen, Stall::firstRead, Stall::measuring),
                         [](const auto& info) {
                             switch (info.param) {
                                 case Stall::fileOpen: return std::string("fileOpen");
                                 case Stall::streamOpen: return std::string("streamOpen");
                                 case Stall::firstRead: return std::string("firstRead");
                                 case Stall::measuring: return std::string("measuring");
                                 case Stall::nowhere: break;
                             }
                             return std::string("nowhere");
                         });

// The image is opened once, its file and its one stream, and every open and read of it
// runs off the thread that answers.
TEST(EngineRawWrite, OpensTheImageOnceAndReadsItOffTheAnsweringThread) {
    Drive drive;
    auto shared = std::make_shared<StallingImageProvider::Shared>();
    shared->image = noise(64 * 1024);

    const StallRun run(drive, shared);

    ASSERT_TRUE(run.result.has_value());
    const HelperDriveOperationReport* report = reportOf(*run.result);
    ASSERT_NE(report, nullptr) << ::testing::PrintToString(*run.result);
    EXPECT_TRUE(report->overallSuccess) << ::testing::PrintToString(*run.result);
    const std::lock_guard lock(shared->mutex);
    EXPECT_EQ(shared->fileOpens, 1);
    EXPECT_EQ(shared->streamOpens, 1);
    EXPECT_FALSE(shared->readers.empty());
    for (const std::thread::id reader : shared->readers) EXPECT_NE(reader, run.answering);
}

// The image is judged by the file the engine opened: the probe is asked about that file's
// file system, never about a path, and an image that cannot be opened is not looked for.
TEST(EngineRawWrite, RefusesAnImageWhoseFileSystemIsOnTheTargetDisk) {
    const auto onTarget = std::make_shared<test::FakeSourceVolumeProbe>("sdx");
    Drive drive(onTarget);
    test::writeFile(drive.folder.file("a.img"), noise(4096));

    EXPECT_EQ(drive.write(drive.path("a.img")), HelperResult::failed(Error::SourceOnTarget{}));
    EXPECT_EQ(onTarget->asked, std::vector{test::deviceNumberOf(drive.folder.file("a.img"))});
    EXPECT_TRUE(drive.devices->opens().empty());

    const std::string gone = drive.path("gone.img");
    EXPECT_EQ(drive.write(gone), HelperResult::failed(Error::CouldNotOpenSource{gone}));
    EXPECT_EQ(onTarget->asked.size(), 1U);
    EXPECT_TRUE(drive.devices->opens().empty());

    // Elsewhere, or on no disk: the write goes through.
    const std::optional<std::string> onNoDisk;
    for (const std::optional<std::string>& elsewhere : {std::optional<std::string>("sdy"), onNoDisk}) {
        Drive other(std::make_shared<test::FakeSourceVolumeProbe>(elsewhere));
        test::writeFile(other.folder.file("a.img"), noise(4096));
        const HelperResult result = other.write(other.path("a.img"));
        const HelperDriveOperationReport* report = reportOf(result);
        ASSERT_NE(report, nullptr) << ::testing::PrintToString(result);
        EXPECT_TRUE(report->overallSuccess);
    }
}

// An index that claims 6 MiB of an 8 MiB image: the first buffer (4 MiB) fits the claim,
// so the drive is written; the frames never say more than the whole, and the write stops
// at the first chunk past the claim instead of writing on to the decoder's failure.
TEST(EngineRawWrite, AnXzIndexClaimingTooLittleStopsTheWriteAtTheClaim) {
    MARLOWICK_REQUIRE_TOOL("xz");
    constexpr std::int64_t claimed = 6 << 20;
    auto medium = std::make_shared<test::SparseBlockDevice>(8 * driveSectors, 512);
    auto devices = std::make_shared<test::RecordingDeviceProvider>(medium);
    MarlowickEngineRunner engine = test::engineWith(devices);
    const test::TempDir folder;
    const Bytes image = noise(8 << 20);
    test::writeFile(folder.file("image.img"), image);
    ASSERT_EQ(test::runCommand("xz -0 '" + folder.file("image.img").string() + "'").exitCode, 0);
    test::writeFile(folder.file("forged.img.xz"),
                    test::xzWithIndexClaiming(test::readFile(folder.file("image.img.xz")), claimed));
    {
        RawImageOpenResult opened = FileRawImageSourceProvider().source(folder.file("forged.img.xz").string())->open();
        auto* stream = std::get_if<RawImageOpenResult::Opened>(&opened.value);
        ASSERT_NE(stream, nullptr);
        ASSERT_EQ(stream->stream->expectedBytes(), claimed) << "the forged claim is not what the file tells";
    }

    test::ProgressLog progress;
    const HelperCommand write{
        HelperCommand::WriteRawImage{test::diskOf(*medium), folder.file("forged.img.xz").string(), true}};
    const HelperResult result = engine.run(write, progress.handler(), [] { return false; });

    std::int64_t furthest = 0;
    for (const HelperProgress& record : progress.records) {
        if (record.stage != HelperProgress::Stage::writeRawImage) continue;
        ASSERT_TRUE(record.currentBytes.has_value());
        if (record.totalBytes) {
            EXPECT_LE(*record.currentBytes, *record.totalBytes) << ::testing::PrintToString(record);
        }
        furthest = std::max(furthest, *record.currentBytes);
    }
    EXPECT_EQ(furthest, claimed);
    const HelperDriveOperationReport* report = reportOf(result);
    ASSERT_NE(report, nullptr) << ::testing::PrintToString(result);
    EXPECT_TRUE(report->completed);
    EXPECT_FALSE(report->overallSuccess);
    ASSERT_FALSE(report->notes.empty());
    EXPECT_EQ(report->notes.back(), "source was longer than declared: more than 6291456 bytes");
    EXPECT_EQ(report->imageDefect, RawImageDefect::damaged);
    EXPECT_EQ(report->bytesOverwritten, claimed);
}

}  // namespace
}  // namespace marlowick
