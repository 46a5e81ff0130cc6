// Raw image writes through the helper program's own pipes: the frames as they come, the
// exit status, the cancel line at two moments, and the device compared with the image.

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "HelperWire/HelperLineCoding.hpp"
#include "HelperWire/HelperWireCodec.hpp"
#include "Exfat/ExfatTestVolume.hpp"
#include "HelperProgramSession.hpp"
#include "HelperTestDrive.hpp"
#include "Image/ImageTestSupport.hpp"
#include "StoppableFuseDaemon.hpp"
#include "Support/GzipMembers.hpp"
#include "Support/XzCheckField.hpp"
#include "Support/XzIndexRewrite.hpp"

namespace marlowick {
namespace {

using Stage = HelperProgress::Stage;

using test::writeNoise;

std::string writeCommand(const HelperDiskRef& disk, const std::filesystem::path& image) {
    return *encodeJson(HelperCommand{HelperCommand::WriteRawImage{disk, image.string(), true}});
}

// Every frame but the last is progress, the last is the one result; its report.
HelperDriveOperationReport reportAfterProgress(const std::vector<HelperWireFrame>& frames,
                                               std::vector<HelperProgress>& progress) {
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
        const auto* frame = std::get_if<HelperWireFrame::Progress>(&frames[i].value);
        if (frame == nullptr) {
            ADD_FAILURE() << "frame " << i << " of " << frames.size() << " is not progress";
            continue;
        }
        progress.push_back(frame->progress);
    }
    if (frames.empty()) {
        ADD_FAILURE() << "no frames";
        return {};
    }
    const auto* last = std::get_if<HelperWireFrame::Result>(&frames.back().value);
    const auto* operation = last != nullptr ? std::get_if<HelperResult::DriveOperation>(&last->result.value) : nullptr;
    if (operation == nullptr) {
        ADD_FAILURE() << "the last frame is no drive operation result: " << ::testing::PrintToString(frames.back());
        return {};
    }
    return operation->report;
}

using HelperProgramWritesRaw = test::HelperTestDriveFixture;

struct CompressionCase {
    const char* name;
    const char* extension;
    const char* pack;  // shell command in the folder making image.<extension> of image.img; null: image.img itself
    const char* tool;
};

// The bytes done of the whole of one stage's frames, in order; every frame must carry both.
std::vector<double> fractionsOf(const std::vector<HelperProgress>& progress, Stage stage) {
    std::vector<double> fractions;
    for (const HelperProgress& record : progress) {
        if (record.stage != stage) continue;
        const std::optional<ByteProgress> bytes = record.byteProgress();
        const std::optional<double> fraction = bytes ? bytes->fraction() : std::nullopt;
        EXPECT_TRUE(fraction.has_value()) << ::testing::PrintToString(record);
        if (fraction) fractions.push_back(*fraction);
    }
    return fractions;
}

class HelperProgramWritesImages : public HelperProgramWritesRaw,
                                  public ::testing::WithParamInterface<CompressionCase> {};

// Each stage's frames carry the whole they count against, whatever the image's form (a
// gzip image's write counts its compressed bytes), so that the bar moves with every chunk
// and reaches its end.
TEST_P(HelperProgramWritesImages, ThatTheDeviceThenHoldsWithProgressAgainstAWhole) {
    const CompressionCase& c = GetParam();
    const std::filesystem::path image = drive->folder().file("image.img");
    // Not a whole number of write chunks, and not of sectors either.
    writeNoise(image, 6 * 1024 * 1024 + 3 * 512 + 100, 17);
    std::filesystem::path source = image;
    if (c.pack != nullptr) {
        MARLOWICK_REQUIRE_TOOL(c.tool);
        source = drive->folder().file(std::string("image.") + c.extension);
        const test::CommandOutput packed =
            test::runCommand("cd '" + drive->folder().path().string() + "' && " + c.pack);
        ASSERT_EQ(packed.exitCode, 0) << packed.output;
    }

    const test::HelperProgramRun run = test::runHelperProgram(writeCommand(drive->disk(), source));

    EXPECT_EQ(run.exitStatus, 0);
    std::vector<HelperProgress> progress;
    const HelperDriveOperationReport report = reportAfterProgress(test::framesOf(run.lines), progress);
    EXPECT_TRUE(report.completed && report.overallSuccess && !report.wasCancelled) << ::testing::PrintToString(report);
    ASSERT_FALSE(progress.empty());
    // Writing, flushing, then reading back.
    std::vector<Stage> stages;
    for (const HelperProgress& record : progress) {
        if (stages.empty() || stages.back() != record.stage) stages.push_back(record.stage);
    }
    EXPECT_EQ(stages, (std::vector<Stage>{Stage::writeRawImage, Stage::flush, Stage::verifyRawImage}));
    // One frame per 512 KiB chunk: thirteen of them in each stage.
    for (const Stage stage : {Stage::writeRawImage, Stage::verifyRawImage}) {
        SCOPED_TRACE(rawValue(stage));
        const std::vector<double> fractions = fractionsOf(progress, stage);
        ASSERT_FALSE(fractions.empty());
        EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
        EXPECT_GE(std::set<double>(fractions.begin(), fractions.end()).size(), 10U) << "the bar stood still";
        EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    }
    EXPECT_TRUE(drive->startsWith(image)) << "the device does not hold the image";
}

// Several gzip members and several xz streams (with stream padding between and after):
// the image cut in 2 MiB parts, each packed on its own.
INSTANTIATE_TEST_SUITE_P(
    Images, HelperProgramWritesImages,
    ::testing::Values(CompressionCase{"plain", "img", nullptr, nullptr},
                      CompressionCase{"gzip", "img.gz", "gzip -c image.img > image.img.gz", "gzip"},
                      CompressionCase{"gzipMembers", "img.gz",
                                      "split -b 2M image.img part. && for p in part.*; do gzip -c $p; done "
                                      "> image.img.gz",
                                      "gzip"},
                      CompressionCase{"xz", "img.xz", "xz -0 -c image.img > image.img.xz", "xz"},
                      CompressionCase{"xzStreams", "img.xz",
                                      "split -b 2M image.img part. && for p in part.*; do xz -0 -c $p; "
                                      "head -c 4 /dev/zero; done > image.img.xz",
                                      "xz"}),
    test::CaseName{});

// An .xz file whose index, written afresh, claims 6 MiB of its 8 MiB of data: its first
// buffer (4 MiB) fits the claim, so the write begins, and stops at the first chunk past the
// claim instead of writing on to the decoder's failure at the file's end.
TEST_F(HelperProgramWritesRaw, StopsAnXzImageWhereItsDataPassesWhatItsIndexClaims) {
    MARLOWICK_REQUIRE_TOOL("xz");
    constexpr std::int64_t claimed = 6 << 20;
    const std::filesystem::path folder = drive->folder().path();
    writeNoise(folder / "data.img", 8 << 20, 59);
    const test::CommandOutput packed = test::runCommand("cd '" + folder.string() + "' && xz -0 -T1 data.img 2>&1");
    ASSERT_EQ(packed.exitCode, 0) << packed.output;
    const std::filesystem::path image = folder / "claims.img.xz";
    test::writeFile(image, test::xzWithIndexClaiming(test::readFile(folder / "data.img.xz"), claimed));

    const test::HelperProgramRun run = test::runHelperProgram(writeCommand(drive->disk(), image));

    EXPECT_EQ(run.exitStatus, 0);
    std::vector<HelperProgress> progress;
    const HelperDriveOperationReport report = reportAfterProgress(test::framesOf(run.lines), progress);
    EXPECT_TRUE(report.completed && !report.overallSuccess) << ::testing::PrintToString(report);
    ASSERT_FALSE(report.notes.empty());
    EXPECT_EQ(report.notes.back(), "source was longer than declared: more than 6291456 bytes");
    EXPECT_EQ(report.bytesOverwritten, claimed);
    EXPECT_TRUE(drive->isZero(claimed, 2 << 20)) << "data past the claim was written";
}

// Images whose data ends the write, and the same images whole, made in a drive's folder by
// a row of the table below: 24 MiB and 2 MiB of noise, packed by gzip as one member or in
// 2 MiB members, and cut where their last four bytes claim less than 64 MiB, so that no
// drive of 64 MiB or more sees through the cut before writing; 8 MiB packed by xz, with an
// index claiming 6 MiB.
using MakeImages = void (*)(const std::filesystem::path& folder);

void packWithGzip(const std::filesystem::path& folder, const std::string& name, std::size_t size, bool members) {
    writeNoise(folder / (name + ".img"), size, 71);
    const std::string pack = members ? "split -b 2M " + name + ".img part. && for p in part.*; do gzip -n -1 -c $p; "
                                           "done > " + name + ".img.gz && rm part.*"
                                     : "gzip -n -1 -c " + name + ".img > " + name + ".img.gz";
    const test::CommandOutput packed = test::runCommand("cd '" + folder.string() + "' && " + pack + " 2>&1");
    ASSERT_EQ(packed.exitCode, 0) << packed.output;
}

void cutWhereTheEndClaimsLess(const std::filesystem::path& folder, const std::string& name, std::size_t from) {
    const std::vector<std::uint8_t> whole = test::readFile(folder / (name + ".img.gz"));
    const std::vector<std::uint8_t> cut =
        test::gzipCutWhereItsEndClaims(whole, from, [](std::uint32_t claim) { return claim < 64U << 20; });
    ASSERT_LT(cut.size(), whole.size());
    test::writeFile(folder / (name + "Cut.img.gz"), cut);
}

void bigGzip(const std::filesystem::path& folder) { packWithGzip(folder, "big", 24 << 20, false); }
void bigGzipMembers(const std::filesystem::path& folder) { packWithGzip(folder, "big", 24 << 20, true); }
void smallGzip(const std::filesystem::path& folder) { packWithGzip(folder, "small", 2 << 20, false); }
// Cut at 30 %, past the first 4 MiB the helper reads before it opens the drive.
void bigGzipCut(const std::filesystem::path& folder) {
    bigGzip(folder);
    if (!::testing::Test::HasFatalFailure()) cutWhereTheEndClaimsLess(folder, "big", (24 << 20) * 3 / 10);
}
// Cut at half, within those first 4 MiB.
void smallGzipCut(const std::filesystem::path& folder) {
    smallGzip(folder);
    if (!::testing::Test::HasFatalFailure()) cutWhereTheEndClaimsLess(folder, "small", 1 << 20);
}
void xzClaimingLess(const std::filesystem::path& folder) {
    writeNoise(folder / "xz.img", 8 << 20, 59);
    const test::CommandOutput packed =
        test::runCommand("cd '" + folder.string() + "' && xz -0 -T1 -k xz.img 2>&1");
    ASSERT_EQ(packed.exitCode, 0) << packed.output;
    test::writeFile(folder / "xzClaims.img.xz", test::xzWithIndexClaiming(test::readFile(folder / "xz.img.xz"), 6 << 20));
}

// A copy of `name`.<extension> as `copy`.<extension> with each of `count` bytes from
// `offset` on changed (XOR with a nonzero byte of noise); `offset` counted from the end
// when negative.
void garbled(const std::filesystem::path& folder, const std::string& name, const std::string& copy,
             const std::string& extension, std::int64_t offset, std::size_t count) {
    test::writeGarbledCopy(folder / (name + extension), folder / (copy + extension), offset, count);
}

void packWithXz(const std::filesystem::path& folder, const std::string& name, std::size_t size, const char* options) {
    writeNoise(folder / (name + ".img"), size, 73);
    const test::CommandOutput packed = test::runCommand("cd '" + folder.string() + "' && xz -0 -T1 -k " + options +
                                                        " " + name + ".img 2>&1");
    ASSERT_EQ(packed.exitCode, 0) << packed.output;
}

// 64 KiB garbled at 1 % of the 24 MiB file (within the first 4 MiB the helper reads before
// it opens the drive) and at 30 % (past them).
void bigGzipGarbled(const std::filesystem::path& folder) {
    bigGzip(folder);
    if (::testing::Test::HasFatalFailure()) return;
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(folder / "big.img.gz"));
    garbled(folder, "big", "bigEarly", ".img.gz", size / 100, 64 << 10);
    garbled(folder, "big", "bigMidway", ".img.gz", size * 3 / 10, 64 << 10);
}
// One bit of the trailer's CRC-32 (eight bytes from the end) or of its size (four): the
// data decodes, only the checksum over it is wrong.
void smallGzipBadCrc(const std::filesystem::path& folder) {
    smallGzip(folder);
    if (!::testing::Test::HasFatalFailure()) garbled(folder, "small", "smallBadCrc", ".img.gz", -8, 1);
}
void bigGzipBadTrailers(const std::filesystem::path& folder) {
    bigGzip(folder);
    if (::testing::Test::HasFatalFailure()) return;
    garbled(folder, "big", "bigBadCrc", ".img.gz", -8, 1);
    std::vector<std::uint8_t> bytes = test::readFile(folder / "big.img.gz");
    bytes[bytes.size() - 4] ^= 1;  // 24 MiB and one byte
    test::writeFile(folder / "bigBadSize.img.gz", bytes);
}
// One byte changed halfway through an .xz file of noise, which it stores as it is: the
// data still decodes, and only the check at the end of its block fails: halfway through
// an image in blocks of 2 MiB, and within the first 4 MiB for a small file.
void smallXzFlipped(const std::filesystem::path& folder) {
    packWithXz(folder, "small", 2 << 20, "");
    if (::testing::Test::HasFatalFailure()) return;
    garbled(folder, "small", "smallFlipped", ".img.xz",
            static_cast<std::int64_t>(std::filesystem::file_size(folder / "small.img.xz")) / 2, 1);
}
void bigXzBlocksFlipped(const std::filesystem::path& folder) {
    packWithXz(folder, "big", 24 << 20, "--block-size=2MiB");
    if (::testing::Test::HasFatalFailure()) return;
    garbled(folder, "big", "bigFlipped", ".img.xz",
            static_cast<std::int64_t>(std::filesystem::file_size(folder / "big.img.xz")) / 2, 1);
}

// One byte of the check field of the file's last block changed: all of the data decodes,
// only the check over the last block fails, once the whole image has been written: of 24
// MiB of noise in one block, and in blocks of 2 MiB.
void bigXzLastCheckFlipped(const std::filesystem::path& folder) {
    packWithXz(folder, "big", 24 << 20, "");
    if (::testing::Test::HasFatalFailure()) return;
    const auto field = test::xzLastCheckField(test::readFile(folder / "big.img.xz"));
    garbled(folder, "big", "bigBadCheck", ".img.xz", static_cast<std::int64_t>(field.offset + 2), 1);
}
void bigXzBlocksLastCheckFlipped(const std::filesystem::path& folder) {
    packWithXz(folder, "big", 24 << 20, "--block-size=2MiB");
    if (::testing::Test::HasFatalFailure()) return;
    const auto field = test::xzLastCheckField(test::readFile(folder / "big.img.xz"));
    garbled(folder, "big", "bigBadCheck", ".img.xz", static_cast<std::int64_t>(field.offset), 1);
}

// 8 MiB of noise packed by xz, followed by 1 MiB more in a stream of its own whose
// dictionary needs more memory to decode than allowed (512 MiB), past the first 4 MiB the
// helper reads before it opens the drive; the same with a dictionary that fits (384 MiB);
// and that stream alone, refused within those first 4 MiB.
void xzNeedingMoreMemory(const std::filesystem::path& folder) {
    writeNoise(folder / "first.img", 8 << 20, 79);
    writeNoise(folder / "rest.img", 1 << 20, 83);
    const test::CommandOutput packed = test::runCommand(
        "cd '" + folder.string() + "' && cat first.img rest.img > memory.img && xz -0 -T1 -k first.img && "
        "xz -T1 --lzma2=preset=0,dict=512MiB -c rest.img > rest512.xz && "
        "xz -T1 --lzma2=preset=0,dict=384MiB -c rest.img > rest384.xz && "
        "cat first.img.xz rest512.xz > memoryLater.img.xz && cat first.img.xz rest384.xz > memoryFits.img.xz && "
        "cp rest512.xz memoryFirst.img.xz 2>&1");
    ASSERT_EQ(packed.exitCode, 0) << packed.output;
}

// A BIOS-only disc image packed by xz, and a copy cut right before its index: its data all
// decodes, its boot catalog with it, but its footer and index are missing.
void biosIsoXz(const std::filesystem::path& folder) {
    test::writeBiosOnlyIso(folder / "bios.iso");
    if (::testing::Test::HasFatalFailure()) return;
    const test::CommandOutput packed = test::runCommand("cd '" + folder.string() + "' && xz -T1 -k bios.iso 2>&1");
    ASSERT_EQ(packed.exitCode, 0) << packed.output;
    test::writeXzCutBeforeItsIndex(folder / "bios.iso.xz", folder / "biosCut.iso.xz");
}

// What liblzma counts for a dictionary of 512 MiB.
constexpr std::int64_t dict512Memory = 536936504;
constexpr const char* dict512Refused =
    "the compressed image needs 513 MiB of memory to decode, more than the 512 MiB allowed";

struct ImageEndCase {
    const char* name;
    std::int64_t driveSectors;
    MakeImages make;
    const char* tool;
    const char* image;  // the file written
    const char* whole;  // the image it holds whole
    // Refused before writing with a reason that begins so, as `refusal`; else, with a
    // defect, ended by it after overwriting at least `overwritten` bytes, its last note
    // holding `note`, and the drive holding the whole image where `holdsTheImage`; else
    // written whole.
    const char* refused = nullptr;
    std::optional<RawImageDefect> defect = std::nullopt;
    const char* note = nullptr;
    std::int64_t overwritten = 0;
    DriveRefusal refusal = DriveRefusal::imageIncomplete;
    bool holdsTheImage = false;
    // With a refusal or a defect for a block that needs more memory than allowed.
    std::optional<std::int64_t> memoryNeeded = std::nullopt;
};

void PrintTo(const ImageEndCase& c, std::ostream* os) { *os << c.name; }

constexpr std::int64_t mebibyteSectors = 2048;

class HelperProgramMeetsAnImageThatEnds : public ::testing::TestWithParam<ImageEndCase> {};

// The cause of a write that its image ended travels in the report, beside the note that
// tells it in full; the drive is overwritten no further than the image allowed. The 8 GiB
// drive is one that no gzip trailer's claim exceeds.
TEST_P(HelperProgramMeetsAnImageThatEnds, AndSaysWhatAboutTheImageEndedIt) {
    const ImageEndCase& c = GetParam();
    std::string whyNot;
    const std::unique_ptr<test::HelperTestDrive> drive = test::HelperTestDrive::attach(whyNot, c.driveSectors);
    if (!drive) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
    MARLOWICK_REQUIRE_TOOL(c.tool);
    const std::filesystem::path folder = drive->folder().path();
    c.make(folder);
    if (::testing::Test::HasFatalFailure()) return;

    const test::HelperProgramRun run = test::runHelperProgram(writeCommand(drive->disk(), folder / c.image));

    EXPECT_EQ(run.exitStatus, 0);
    const std::vector<HelperWireFrame> frames = test::framesOf(run.lines);
    if (c.refused != nullptr) {
        ASSERT_EQ(frames.size(), 1U) << ::testing::PrintToString(frames);
        std::vector<HelperProgress> none;
        HelperDriveOperationReport refused = reportAfterProgress(frames, none);
        EXPECT_TRUE(refused.abortedReason.value_or("").starts_with(c.refused)) << ::testing::PrintToString(refused);
        HelperDriveOperationReport expected = HelperDriveOperationReport::aborted(
            HelperDriveOperationReport::Kind::writeRawImage, {}, c.refusal, c.memoryNeeded);
        refused.abortedReason = expected.abortedReason;
        EXPECT_EQ(refused, expected);
        EXPECT_TRUE(drive->isZero(0, 4 << 20)) << "the drive was written";
        return;
    }
    std::vector<HelperProgress> progress;
    const HelperDriveOperationReport report = reportAfterProgress(frames, progress);
    EXPECT_TRUE(report.completed && !report.wasCancelled) << ::testing::PrintToString(report);
    EXPECT_EQ(report.imageDefect, c.defect);
    EXPECT_EQ(report.imageMemoryNeeded, c.memoryNeeded);
    if (!c.defect) {
        EXPECT_TRUE(report.overallSuccess) << ::testing::PrintToString(report);
        EXPECT_TRUE(drive->startsWith(folder / c.whole)) << "the device does not hold the image";
        return;
    }
    EXPECT_FALSE(report.overallSuccess);
    ASSERT_FALSE(report.notes.empty());
    EXPECT_NE(report.notes.back().find(c.note), std::string::npos) << report.notes.back();
    EXPECT_GE(report.bytesOverwritten.value_or(0), c.overwritten);
    EXPECT_EQ(drive->startsWith(folder / c.whole), c.holdsTheImage);
}

INSTANTIATE_TEST_SUITE_P(
    Images, HelperProgramMeetsAnImageThatEnds,
    ::testing::Values(
        ImageEndCase{"smallGzipCutWithinItsFirstBuffer", 64 * mebibyteSectors, smallGzipCut, "gzip", "smallCut.img.gz",
                     "small.img", "image looks incomplete: the compressed image ended mid-stream"},
        ImageEndCase{"smallGzipWhole", 64 * mebibyteSectors, smallGzip, "gzip", "small.img.gz", "small.img"},
        ImageEndCase{"bigGzipCutPastItsFirstBuffer", 64 * mebibyteSectors, bigGzipCut, "gzip", "bigCut.img.gz", "big.img",
                     nullptr, RawImageDefect::incomplete, ": the compressed image ended mid-stream", 4 << 20},
        ImageEndCase{"bigGzipCutPastItsFirstBufferOn8GiB", 8192 * mebibyteSectors, bigGzipCut, "gzip", "bigCut.img.gz",
                     "big.img", nullptr, RawImageDefect::incomplete, ": the compressed image ended mid-stream",
                     4 << 20},
        ImageEndCase{"bigGzipWhole", 64 * mebibyteSectors, bigGzip, "gzip", "big.img.gz", "big.img"},
        ImageEndCase{"bigGzipWholeOn8GiB", 8192 * mebibyteSectors, bigGzip, "gzip", "big.img.gz", "big.img"},
        // Members of 2 MiB: the last one's trailer claims 2 MiB, and the drive is filled first.
        ImageEndCase{"gzipMembersPastTheDrivesEnd", 16 * mebibyteSectors, bigGzipMembers, "gzip", "big.img.gz",
                     "big.img", nullptr, RawImageDefect::tooLarge, "image is larger than the device (16777216 bytes)",
                     16 << 20},
        ImageEndCase{"gzipMembersWithinTheDrive", 64 * mebibyteSectors, bigGzipMembers, "gzip", "big.img.gz",
                     "big.img"},
        ImageEndCase{"xzPastWhatItsIndexClaims", 64 * mebibyteSectors, xzClaimingLess, "xz", "xzClaims.img.xz",
                     "xz.img", nullptr, RawImageDefect::damaged,
                     "source was longer than declared: more than 6291456 bytes", 6 << 20},
        ImageEndCase{"xzWholeOfThatClaim", 64 * mebibyteSectors, xzClaimingLess, "xz", "xz.img.xz", "xz.img"},
        // Data that doesn't decode, or doesn't match its checksum, is damaged wherever it is
        // found: in the first buffer, by the measure a drive smaller than the trailer's claim
        // asks for (16 MiB), or while it is written. A checksum that fails once all of the data
        // has decoded leaves the whole image written.
        ImageEndCase{"gzipGarbledInItsFirstBuffer", 64 * mebibyteSectors, bigGzipGarbled, "gzip", "bigEarly.img.gz",
                     "big.img", "image is damaged: the compressed image could not be decoded (corrupt or not gzip)",
                     std::nullopt, nullptr, 0, DriveRefusal::imageDamaged},
        ImageEndCase{"gzipGarbledInItsFirstBufferOn8GiB", 8192 * mebibyteSectors, bigGzipGarbled, "gzip",
                     "bigEarly.img.gz", "big.img",
                     "image is damaged: the compressed image could not be decoded (corrupt or not gzip)", std::nullopt,
                     nullptr, 0, DriveRefusal::imageDamaged},
        ImageEndCase{"gzipGarbledMeasured", 16 * mebibyteSectors, bigGzipGarbled, "gzip", "bigEarly.img.gz", "big.img",
                     "image is damaged: the compressed image could not be decoded (corrupt or not gzip) when decoded "
                     "from its start",
                     std::nullopt, nullptr, 0, DriveRefusal::imageDamaged},
        ImageEndCase{"gzipWholeMeasured", 16 * mebibyteSectors, bigGzip, "gzip", "big.img.gz", "big.img",
                     "image (more than 16777216 bytes once decompressed) is larger than the device (16777216 bytes)",
                     std::nullopt, nullptr, 0, DriveRefusal::imageTooLarge},
        ImageEndCase{"gzipGarbledPastItsFirstBuffer", 64 * mebibyteSectors, bigGzipGarbled, "gzip", "bigMidway.img.gz",
                     "big.img", nullptr, RawImageDefect::damaged,
                     ": the compressed image could not be decoded (corrupt or not gzip)", 4 << 20},
        ImageEndCase{"gzipGarbledPastItsFirstBufferOn8GiB", 8192 * mebibyteSectors, bigGzipGarbled, "gzip",
                     "bigMidway.img.gz", "big.img", nullptr, RawImageDefect::damaged,
                     ": the compressed image could not be decoded (corrupt or not gzip)", 4 << 20},
        ImageEndCase{"gzipBadCrcInItsFirstBuffer", 64 * mebibyteSectors, smallGzipBadCrc, "gzip", "smallBadCrc.img.gz",
                     "small.img", "image is damaged: the compressed image is corrupt (gzip member 1 has CRC-32 ",
                     std::nullopt, nullptr, 0, DriveRefusal::imageDamaged},
        ImageEndCase{"gzipBadCrcInItsFirstBufferOn8GiB", 8192 * mebibyteSectors, smallGzipBadCrc, "gzip",
                     "smallBadCrc.img.gz", "small.img",
                     "image is damaged: the compressed image is corrupt (gzip member 1 has CRC-32 ", std::nullopt,
                     nullptr, 0, DriveRefusal::imageDamaged},
        ImageEndCase{"smallGzipWholeOn8GiB", 8192 * mebibyteSectors, smallGzip, "gzip", "small.img.gz", "small.img"},
        ImageEndCase{"gzipBadCrcAtItsEnd", 64 * mebibyteSectors, bigGzipBadTrailers, "gzip", "bigBadCrc.img.gz",
                     "big.img", nullptr, RawImageDefect::checksumMismatch,
                     ": the compressed image is corrupt (gzip member 1 has CRC-32 ", 24 << 20,
                     DriveRefusal::imageIncomplete, true},
        ImageEndCase{"gzipBadCrcAtItsEndOn8GiB", 8192 * mebibyteSectors, bigGzipBadTrailers, "gzip",
                     "bigBadCrc.img.gz", "big.img", nullptr, RawImageDefect::checksumMismatch,
                     ": the compressed image is corrupt (gzip member 1 has CRC-32 ", 24 << 20,
                     DriveRefusal::imageIncomplete, true},
        ImageEndCase{"gzipBadSizeAtItsEnd", 64 * mebibyteSectors, bigGzipBadTrailers, "gzip", "bigBadSize.img.gz",
                     "big.img", nullptr, RawImageDefect::checksumMismatch,
                     ": the compressed image is corrupt (gzip member 1 decodes to 25165824 bytes, its trailer says "
                     "25165825)",
                     24 << 20, DriveRefusal::imageIncomplete, true},
        ImageEndCase{"xzFlippedInItsFirstBuffer", 64 * mebibyteSectors, smallXzFlipped, "xz", "smallFlipped.img.xz",
                     "small.img", "image is damaged: the compressed image is corrupt (its last .xz block has CRC-64 ",
                     std::nullopt, nullptr, 0, DriveRefusal::imageDamaged},
        ImageEndCase{"xzFlippedInItsFirstBufferOn8GiB", 8192 * mebibyteSectors, smallXzFlipped, "xz",
                     "smallFlipped.img.xz", "small.img",
                     "image is damaged: the compressed image is corrupt (its last .xz block has CRC-64 ", std::nullopt,
                     nullptr, 0, DriveRefusal::imageDamaged},
        ImageEndCase{"smallXzWhole", 64 * mebibyteSectors, smallXzFlipped, "xz", "small.img.xz", "small.img"},
        ImageEndCase{"xzBlockFlippedMidway", 64 * mebibyteSectors, bigXzBlocksFlipped, "xz", "bigFlipped.img.xz",
                     "big.img", nullptr, RawImageDefect::damaged,
                     ": the compressed image could not be decoded (corrupt or not xz)", 4 << 20},
        ImageEndCase{"xzBlockFlippedMidwayOn8GiB", 8192 * mebibyteSectors, bigXzBlocksFlipped, "xz",
                     "bigFlipped.img.xz", "big.img", nullptr, RawImageDefect::damaged,
                     ": the compressed image could not be decoded (corrupt or not xz)", 4 << 20},
        ImageEndCase{"xzBlocksWhole", 64 * mebibyteSectors, bigXzBlocksFlipped, "xz", "big.img.xz", "big.img"},
        ImageEndCase{"xzBadCheckAtItsEnd", 64 * mebibyteSectors, bigXzLastCheckFlipped, "xz", "bigBadCheck.img.xz",
                     "big.img", nullptr, RawImageDefect::checksumMismatch,
                     ": the compressed image is corrupt (its last .xz block has CRC-64 ", 24 << 20,
                     DriveRefusal::imageIncomplete, true},
        ImageEndCase{"xzBadCheckAtItsEndOn8GiB", 8192 * mebibyteSectors, bigXzLastCheckFlipped, "xz",
                     "bigBadCheck.img.xz", "big.img", nullptr, RawImageDefect::checksumMismatch,
                     ": the compressed image is corrupt (its last .xz block has CRC-64 ", 24 << 20,
                     DriveRefusal::imageIncomplete, true},
        ImageEndCase{"xzWholeOfThatBadCheck", 64 * mebibyteSectors, bigXzLastCheckFlipped, "xz", "big.img.xz",
                     "big.img"},
        ImageEndCase{"xzBlocksBadLastCheck", 64 * mebibyteSectors, bigXzBlocksLastCheckFlipped, "xz",
                     "bigBadCheck.img.xz", "big.img", nullptr, RawImageDefect::checksumMismatch,
                     ": the compressed image is corrupt (its last .xz block has CRC-64 ", 24 << 20,
                     DriveRefusal::imageIncomplete, true},
        // A block that needs more memory to decode than allowed is said to, with what it
        // needs, before the drive is opened or once the blocks before it are written; the
        // same data with a smaller dictionary is written whole.
        ImageEndCase{"xzNeedsMoreMemoryInItsFirstBuffer", 64 * mebibyteSectors, xzNeedingMoreMemory, "xz",
                     "memoryFirst.img.xz", "rest.img",
                     "image needs more memory to decode than allowed: the compressed image needs 513 MiB of memory "
                     "to decode, more than the 512 MiB allowed",
                     std::nullopt, nullptr, 0, DriveRefusal::imageNeedsMoreMemory, false, dict512Memory},
        ImageEndCase{"xzNeedsMoreMemoryPastItsFirstBuffer", 64 * mebibyteSectors, xzNeedingMoreMemory, "xz",
                     "memoryLater.img.xz", "memory.img", nullptr, RawImageDefect::needsMoreMemory, dict512Refused,
                     8 << 20, DriveRefusal::imageIncomplete, false, dict512Memory},
        ImageEndCase{"xzNeedsMoreMemoryPastItsFirstBufferOn8GiB", 8192 * mebibyteSectors, xzNeedingMoreMemory, "xz",
                     "memoryLater.img.xz", "memory.img", nullptr, RawImageDefect::needsMoreMemory, dict512Refused,
                     8 << 20, DriveRefusal::imageIncomplete, false, dict512Memory},
        ImageEndCase{"xzWithinTheMemoryAllowed", 64 * mebibyteSectors, xzNeedingMoreMemory, "xz",
                     "memoryFits.img.xz", "memory.img"},
        // Its data all decodes, but its file's end is missing: refused before the drive is
        // opened, as it is when picked. The same file whole is written.
        ImageEndCase{"xzIsoCutBeforeItsIndex", 64 * mebibyteSectors, biosIsoXz, "xorriso", "biosCut.iso.xz",
                     "bios.iso",
                     "image looks incomplete: its .xz stream footer or index is missing or corrupt, as in a file cut "
                     "short"},
        ImageEndCase{"xzIsoWhole", 64 * mebibyteSectors, biosIsoXz, "xorriso", "bios.iso.xz", "bios.iso"}),
    test::CaseName{});

// A good gzip image with bytes after its end, on a drive smaller than their last four
// bytes claim as a trailer (00 00 00 10: 256 MiB): the image's decoding, not the claim,
// decides, and the image is written whole with a note about the bytes after it.
TEST(HelperProgramWritesAGzipImage, WithBytesAfterItsEndWholeAndSaysSo) {
    std::string whyNot;
    const std::unique_ptr<test::HelperTestDrive> drive = test::HelperTestDrive::attach(whyNot, 128 * 1024);  // 64 MiB
    if (!drive) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
    MARLOWICK_REQUIRE_TOOL("gzip");
    const std::filesystem::path folder = drive->folder().path();
    writeNoise(folder / "image.img", 3 << 20, 67);
    const test::CommandOutput packed =
        test::runCommand("cd '" + folder.string() + "' && gzip -n -1 -c image.img > image.img.gz 2>&1");
    ASSERT_EQ(packed.exitCode, 0) << packed.output;
    std::vector<std::uint8_t> file = test::readFile(folder / "image.img.gz");
    std::vector<std::uint8_t> after(773, 0x5A);
    const std::array<std::uint8_t, 4> claim{0x00, 0x00, 0x00, 0x10};
    std::copy(claim.begin(), claim.end(), after.end() - 4);
    file.insert(file.end(), after.begin(), after.end());
    test::writeFile(folder / "image.img.gz", file);

    const test::HelperProgramRun run = test::runHelperProgram(writeCommand(drive->disk(), folder / "image.img.gz"));

    EXPECT_EQ(run.exitStatus, 0);
    std::vector<HelperProgress> progress;
    const HelperDriveOperationReport report = reportAfterProgress(test::framesOf(run.lines), progress);
    EXPECT_TRUE(report.completed && report.overallSuccess) << ::testing::PrintToString(report);
    const std::string note = "the file holds 773 bytes after the end of the compressed image; they are not part of "
                             "the image and were not written";
    EXPECT_NE(std::find(report.notes.begin(), report.notes.end(), note), report.notes.end())
        << ::testing::PrintToString(report.notes);
    EXPECT_TRUE(drive->startsWith(folder / "image.img")) << "the device does not hold the image";
}

// The rest of a cancelled run, after `lines`: exit status 0, and after its progress the
// one result, a cancelled report. Its progress.
std::vector<HelperProgress> expectCancelledEnd(test::HelperProgramSession& session, std::vector<std::string>& lines) {
    int exitStatus = -1;
    for (std::string& line : session.finish(exitStatus)) lines.push_back(std::move(line));
    EXPECT_EQ(exitStatus, 0);
    std::vector<HelperProgress> progress;
    const HelperDriveOperationReport report = reportAfterProgress(test::framesOf(lines), progress);
    EXPECT_TRUE(report.wasCancelled) << ::testing::PrintToString(report);
    EXPECT_FALSE(report.overallSuccess);
    return progress;
}

struct CancelCase {
    const char* name;
    bool withTheCommand;               // else after the first progress frame
    std::vector<int> signalsFirst;     // sent to the helper before the cancel line
    bool cancelLine;                   // else the signals alone must stop it
};

class HelperProgramCancels : public HelperProgramWritesRaw, public ::testing::WithParamInterface<CancelCase> {};

// One result, marked cancelled, as the last line; exit status 0. A terminal's signals
// (SIGINT, SIGHUP) neither kill the helper nor stop the write; SIGTERM stops it as the
// cancel line does.
TEST_P(HelperProgramCancels, WithOneCancelledReport) {
    const CancelCase& c = GetParam();
    const std::filesystem::path image = drive->folder().file("large.img");
    writeNoise(image, 64 * 1024 * 1024, 29);
    const std::string command = writeCommand(drive->disk(), image);
    const std::string cancel(HelperLineCoding::cancelFrame);

    test::HelperProgramSession session;
    // Until the test reads on, the helper gets no further than a few frames past the first
    // (well short of the image's end), so the cancel always lands during the write.
    session.limitOutputToOnePage();
    std::vector<std::string> lines;
    if (c.withTheCommand) {
        session.send(command + "\n" + cancel);
    } else {
        session.send(command);
        if (auto first = session.nextLine()) {
            lines.push_back(*first);
            for (const int number : c.signalsFirst) session.signal(number);
            if (!c.signalsFirst.empty()) {
                // Still writing after the signals: the next frame comes from a live helper.
                auto next = session.nextLine();
                ASSERT_TRUE(next.has_value()) << "the helper ended on a signal";
                lines.push_back(*next);
            }
            if (c.cancelLine) {
                session.send(cancel);
                EXPECT_TRUE(session.readsInputWithin(std::chrono::seconds(60))) << "the cancel line was never read";
            }
        }
    }
    const std::vector<HelperProgress> progress = expectCancelledEnd(session, lines);
    if (!c.withTheCommand) {
        EXPECT_FALSE(progress.empty());
    }
    EXPECT_FALSE(drive->startsWith(image)) << "the write went on to the end";
}

INSTANTIATE_TEST_SUITE_P(
    Moments, HelperProgramCancels,
    ::testing::Values(CancelCase{"withTheCommand", true, {}, true},
                      CancelCase{"afterFirstProgress", false, {}, true},
                      CancelCase{"terminalSignalsIgnoredThenCancelLine", false, {SIGINT, SIGHUP}, true},
                      CancelCase{"sigtermAlone", false, {SIGTERM}, false}),
    test::CaseName{});

// The application's runner turns its cancel flag into the cancel line.
TEST_F(HelperProgramWritesRaw, StopsWhenTheRunnersCallerCancels) {
    const std::filesystem::path image = drive->folder().file("large.img");
    writeNoise(image, 64 * 1024 * 1024, 37);
    std::atomic<bool> cancelled{false};
    std::vector<HelperProgress> progress;

    const HelperResult result = runner->run(
        HelperCommand{HelperCommand::WriteRawImage{drive->disk(), image.string(), true}},
        [&](const HelperProgress& record) {
            progress.push_back(record);
            cancelled = true;
        },
        [&] { return cancelled.load(); });

    const auto* operation = std::get_if<HelperResult::DriveOperation>(&result.value);
    ASSERT_NE(operation, nullptr) << ::testing::PrintToString(result);
    EXPECT_TRUE(operation->report.wasCancelled) << ::testing::PrintToString(result);
    EXPECT_FALSE(progress.empty());
}

// The application went away mid-write: the helper's next frame fails with EPIPE, which
// stops the write at its next chunk; the helper still ends normally.
TEST_F(HelperProgramWritesRaw, StopsWhenNobodyReadsItsFramesAnyMore) {
    constexpr std::int64_t imageBytes = 64 * 1024 * 1024;
    const std::filesystem::path image = drive->folder().file("large.img");
    writeNoise(image, imageBytes, 31);

    test::HelperProgramSession session;
    session.send(writeCommand(drive->disk(), image));
    ASSERT_TRUE(session.nextLine().has_value());
    session.closeOutput();
    int exitStatus = -1;
    (void)session.finish(exitStatus);

    EXPECT_EQ(exitStatus, 0);
    EXPECT_TRUE(drive->isZero(imageBytes - 1024 * 1024, 1024 * 1024)) << "the write went on to the end";
}

// When the test stops the image's storage: before the command is sent (the helper's open
// of the image waits), once the image is open and the index of its .xz blocks is being read
// (the daemon holds its reads), once the write has begun, or once the read-back has.
// (SIGTERM is sent only once a frame shows the command running: before the command is
// read, it ends the helper as if none had come.)
enum class StallMoment { opening, readingIndex, writing, verifying };

struct StallCase {
    const char* name;
    StallMoment moment;
    bool cancelLine;  // else SIGTERM
};

class HelperProgramStalledSource : public HelperProgramWritesRaw, public ::testing::WithParamInterface<StallCase> {};

// The image lies on an exFAT volume served through FUSE, whose daemon the test stops at
// one moment: every request on that volume (an open, a read, a close) then waits. A cancel
// still gets the one cancelled report back while the source is stalled, and nothing is
// written to the drive after it. Stopped before the image is open, the run ends before
// writing: a volume mounted from the drive stays mounted, the drive's bytes as they were.
// (The helper's exit may wait for the daemon: the kernel flushes a FUSE file as an exiting
// process closes it. The application does not wait for that exit once it has the answer.)
TEST_P(HelperProgramStalledSource, AnswersACancelWhileTheSourceIsStalled) {
    const StallCase& c = GetParam();
    const std::filesystem::path mountPoint = drive->folder().file("source");
    const std::filesystem::path image = mountPoint / "large.img";
    std::string whyNot;
    const std::unique_ptr<test::FuseVolume> volume = test::FuseVolume::make(
        drive->folder(), "192M", mountPoint,
        [&](const std::filesystem::path&) {
            // Room on the volume for its .xz file beside it.
            writeNoise(image, (c.moment == StallMoment::readingIndex ? 32 : 128) * 1024 * 1024, 43);
            if (c.moment == StallMoment::readingIndex) {
                // Blocks of 64 KiB: an index of five hundred records, read before the first byte is written.
                const std::string quoted = "'" + image.string() + "'";
                const test::CommandOutput packed = test::runCommand("xz -0 -T1 --block-size=64KiB -c " + quoted +
                                                                    " > " + quoted + ".xz && rm " + quoted);
                ASSERT_EQ(packed.exitCode, 0) << packed.output;
            }
        },
        whyNot);
    if (!volume) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
    if (::testing::Test::HasFatalFailure()) return;
    const std::filesystem::path source = c.moment == StallMoment::readingIndex ? mountPoint / "large.img.xz" : image;
    // A volume of the user's on the drive, for a run that must end before unmounting it.
    std::unique_ptr<test::MountedPartition> userVolume;
    const bool beforeWriting = c.moment == StallMoment::opening || c.moment == StallMoment::readingIndex;
    if (beforeWriting) {
        const std::optional<std::string> exfat = test::exfatMountType();
        if (!exfat) MARLOWICK_SKIP(test::CiProvides::yes, "no exFAT to mount with");
        userVolume = test::MountedPartition::make(
            *drive, "exfat", *exfat, drive->folder().file("user"),
            [](const std::filesystem::path& root) { test::writeFile(root / "notes.txt", {'h', 'i'}); }, whyNot);
        if (!userVolume) MARLOWICK_SKIP(test::CiProvides::yes, whyNot);
    }
    test::StoppableFuseDaemon& daemon = volume->daemon();
    const std::string before = drive->sha256();

    test::HelperProgramSession session;
    // Once the test stops reading at the moment's frame, the helper gets no further than a
    // few frames past it (well short of the image's end), however slowly the test reads.
    if (!beforeWriting) session.limitOutputToOnePage();
    std::vector<std::string> lines;
    if (c.moment == StallMoment::opening) daemon.stop();
    if (c.moment == StallMoment::readingIndex) {
        // Its entry looked up now, the helper's open is served from the daemon's memory.
        ASSERT_TRUE(std::filesystem::is_regular_file(source));
        ASSERT_TRUE(daemon.holdReads()) << "strace could not hold the daemon's reads";
    }
    session.send(writeCommand(drive->disk(), source));
    // Up to the frame that marks the moment: the first progress of the write, or of the read-back.
    const auto isProgressOf = [](const std::string& line, Stage stage) {
        const std::optional<HelperWireFrame> frame = HelperLineCoding::decodeFrame(line);
        const auto* progress = frame ? std::get_if<HelperWireFrame::Progress>(&frame->value) : nullptr;
        return progress != nullptr && progress->progress.stage == stage;
    };
    if (c.moment == StallMoment::opening) {
        // The cancel goes only once the helper waits in the image's open, not at its first look.
        ASSERT_TRUE(test::staysInSyscall(session.processId(), SYS_openat, std::chrono::seconds(60)))
            << "the helper never waited in the image's open";
    } else if (c.moment == StallMoment::readingIndex) {
        ASSERT_TRUE(test::staysInSyscall(session.processId(), SYS_pread64, std::chrono::seconds(60)))
            << "the helper never waited in a read of the image";
    } else {
        const Stage stage = c.moment == StallMoment::writing ? Stage::writeRawImage : Stage::verifyRawImage;
        for (std::optional<std::string> line = session.nextLine(); line; line = session.nextLine()) {
            lines.push_back(std::move(*line));
            if (isProgressOf(lines.back(), stage)) break;
        }
        ASSERT_FALSE(lines.empty());
        ASSERT_TRUE(isProgressOf(lines.back(), stage)) << "the run ended before the moment: " << lines.back();
        daemon.stop();
    }
    const auto cancelSent = std::chrono::steady_clock::now();
    if (c.cancelLine) {
        session.send(std::string(HelperLineCoding::cancelFrame));
    } else {
        session.signal(SIGTERM);
    }
    daemon.resumeWithin(std::chrono::seconds(60));
    // Up to the result frame: what the application waits for.
    bool answered = false;
    for (std::optional<std::string> line = session.nextLine(); line; line = session.nextLine()) {
        lines.push_back(std::move(*line));
        const std::optional<HelperWireFrame> frame = HelperLineCoding::decodeFrame(lines.back());
        if (frame && std::holds_alternative<HelperWireFrame::Result>(frame->value)) {
            answered = true;
            break;
        }
    }
    const auto latency = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - cancelSent);
    std::cout << "[          ] answered " << latency.count() << " ms after the cancel\n";
    EXPECT_TRUE(answered);
    EXPECT_FALSE(daemon.wasResumedByWatchdog()) << "the helper waited on for its stalled source";
    // Read while the source is still stalled, and again once the helper has ended.
    const std::string answeredWith = drive->sha256();
    if (beforeWriting) {
        EXPECT_TRUE(userVolume->isMounted()) << "the drive's volume was unmounted";
        EXPECT_EQ(answeredWith, before) << "the drive was written";
    }
    daemon.resumeNow();
    (void)expectCancelledEnd(session, lines);
    EXPECT_EQ(drive->sha256(), answeredWith) << "the drive was written after the answer";
    if (c.moment == StallMoment::verifying) {
        EXPECT_TRUE(drive->startsWith(image));
    } else {
        EXPECT_FALSE(drive->startsWith(source)) << "the write went on to the end";
    }
}

INSTANTIATE_TEST_SUITE_P(Stalls, HelperProgramStalledSource,
                         ::testing::Values(StallCase{"openingCancelLine", StallMoment::opening, true},
                                           StallCase{"readingIndexCancelLine", StallMoment::readingIndex, true},
                                           StallCase{"writingCancelLine", StallMoment::writing, true},
                                           StallCase{"writingSigterm", StallMoment::writing, false},
                                           StallCase{"verifyingCancelLine", StallMoment::verifying, true}),
                         test::CaseName{});

}  // namespace
}  // namespace marlowick
