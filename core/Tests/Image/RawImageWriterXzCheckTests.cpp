// The raw image writer over .xz images made by the xz tool whose only fault is the check of
// their last block (a byte of its check field flipped): the data is decoded and written
// whole, and the window says the image doesn't match its checksum. Beside them, the same
// files as the tool made them, and files whose compressed data doesn't decode.

#include <gtest/gtest.h>
#include <lzma.h>

#include <cstdio>
#include <string>

#include "Block/MemoryBlockDevice.hpp"
#include "Home/HomeDriveState.hpp"
#include "Image/CompressedRawImageSource.hpp"
#include "Image/DataRawImageSource.hpp"
#include "Image/RawImageWriter.hpp"
#include "Support/TestSupport.hpp"
#include "Support/XzCheckField.hpp"
#include "Support/XzIndexRewrite.hpp"

namespace marlowick {
namespace {

using Bytes = std::vector<std::uint8_t>;
using State = HomeDriveState;

constexpr std::int64_t xzDriveSectors = 16 * 2048;  // 16 MiB

// 6 MiB of text the compressor shrinks well, so that a byte flipped in its compressed data
// breaks the decoding there.
Bytes xzImageText() {
    Bytes bytes;
    for (int line = 0; bytes.size() < (6U << 20); ++line) {
        const std::string text = "line " + std::to_string(line * 7919 % 100003) + " of the image, sector " +
                                 std::to_string(line / 9) + "\n";
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    bytes.resize(6U << 20);
    return bytes;
}

enum class Damage { none, checkField, compressedData };

struct XzCheckCase {
    const char* name;
    const char* options;  // of the xz tool
    Damage damage;
    std::optional<RawImageDefect> defect;  // none: written and verified
};

void PrintTo(const XzCheckCase& c, std::ostream* os) { *os << c.name; }

class RawImageWriterOverXz : public ::testing::TestWithParam<XzCheckCase> {};

TEST_P(RawImageWriterOverXz, WritesWholeAnImageWhoseCheckAloneFails) {
    MARLOWICK_REQUIRE_TOOL("xz");
    const XzCheckCase& c = GetParam();
    const test::TempDir folder;
    const Bytes image = xzImageText();
    test::writeFile(folder.file("image.img"), image);
    const std::string inFolder = "cd '" + folder.path().string() + "' && ";
    const test::CommandOutput packed =
        test::runCommand(inFolder + "xz -k " + std::string(c.options) + " image.img 2>&1");
    ASSERT_EQ(packed.exitCode, 0) << packed.output;
    Bytes file = test::readFile(folder.file("image.img.xz"));
    if (c.damage == Damage::checkField) file[test::xzLastCheckField(file).offset + 1] ^= 0x20;
    if (c.damage == Damage::compressedData) file[file.size() / 2] ^= 0x20;
    test::writeFile(folder.file("damaged.img.xz"), file);
    // What the tool itself makes of the file: all of the data, or not, and whether it checks out.
    const bool toolDecodesAll =
        test::runCommand(inFolder + "xz -dc damaged.img.xz 2>/dev/null | cmp -s - image.img").exitCode == 0;
    ASSERT_EQ(toolDecodesAll, c.damage != Damage::compressedData);
    ASSERT_EQ(test::runCommand(inFolder + "xz -t damaged.img.xz").exitCode == 0, c.damage == Damage::none);

    MemoryBlockDevice drive(xzDriveSectors, 512);
    const CompressedRawImageSource source(std::make_shared<DataRawImageSource>(file), ImageCompression::xz);
    const RawImageWriteResult result = RawImageWriter().write(
        drive, source, true, [](RawWriteStage, std::optional<ByteProgress>) {}, [] { return false; });

    const auto* completed = std::get_if<RawImageWriteResult::Completed>(&result.value);
    ASSERT_NE(completed, nullptr) << "aborted before writing";
    const RawImageWriteReport& report = completed->report;
    EXPECT_EQ(report.imageDefect, c.defect) << ::testing::PrintToString(report.notes);
    EXPECT_EQ(report.overallSuccess(), !c.defect) << ::testing::PrintToString(report.notes);
    const auto imageBytes = static_cast<std::int64_t>(image.size());
    const bool writtenWhole = c.defect != RawImageDefect::damaged;
    EXPECT_EQ(report.imageBytes == imageBytes, writtenWhole) << report.imageBytes << " bytes written";
    EXPECT_EQ(std::equal(image.begin(), image.end(), drive.mutableBytes().begin()), writtenWhole);
    const State said = State::fromOperationResult(
        HomeOperationKind::writeRawImage, {HelperResult::DriveOperation{HelperDriveOperationReport(result)}});
    const auto* done = std::get_if<State::Done>(&said.value);
    ASSERT_NE(done, nullptr) << render(said);
    if (!c.defect) {
        EXPECT_TRUE(done->outcome.isSuccess()) << render(said);
        return;
    }
    ASSERT_FALSE(report.notes.empty());
    const std::string& words = done->outcome.text();
    if (c.defect == RawImageDefect::checksumMismatch) {
        EXPECT_NE(report.notes.back().find(": the compressed image is corrupt (its last .xz block has "),
                  std::string::npos)
            << report.notes.back();
        EXPECT_EQ(report.imageSizeBytes, imageBytes);
        EXPECT_TRUE(words.starts_with("The whole image was written, but it doesn't match the checksum its file "
                                      "holds"))
            << words;
    } else {
        EXPECT_NE(report.notes.back().find("could not be decoded (corrupt or not xz)"), std::string::npos)
            << report.notes.back();
        EXPECT_TRUE(words.starts_with("This image is damaged:")) << words;
        EXPECT_NE(words.find("The drive is only partly written"), std::string::npos) << words;
    }
}

// One block decoded on the caller's thread, with each kind of check, and blocks decoded on
// several threads, whose last block's check is flipped.
INSTANTIATE_TEST_SUITE_P(
    Images, RawImageWriterOverXz,
    ::testing::Values(
        XzCheckCase{"crc64Whole", "-1 --check=crc64", Damage::none, std::nullopt},
        XzCheckCase{"crc64CheckFlipped", "-1 --check=crc64", Damage::checkField, RawImageDefect::checksumMismatch},
        XzCheckCase{"crc64DataFlipped", "-1 --check=crc64", Damage::compressedData, RawImageDefect::damaged},
        XzCheckCase{"crc32CheckFlipped", "-1 --check=crc32", Damage::checkField, RawImageDefect::checksumMismatch},
        XzCheckCase{"sha256CheckFlipped", "-1 --check=sha256", Damage::checkField, RawImageDefect::checksumMismatch},
        XzCheckCase{"blocksWhole", "-1 -T2 --block-size=1MiB", Damage::none, std::nullopt},
        XzCheckCase{"blocksLastCheckFlipped", "-1 -T2 --block-size=1MiB", Damage::checkField,
                    RawImageDefect::checksumMismatch},
        XzCheckCase{"blocksDataFlipped", "-1 -T2 --block-size=1MiB", Damage::compressedData, RawImageDefect::damaged}),
    test::CaseName{});

struct XzIndexCase {
    const char* name;
    const char* options;  // of the xz tool: blocks of 1 MiB, their sizes in their headers or not
    bool indexMoved;      // the index claims the blocks lie 1 byte later than they do
    bool lastCheckFlipped;
    std::optional<RawImageDefect> defect;
};

void PrintTo(const XzIndexCase& c, std::ostream* os) { *os << c.name; }

class RawImageWriterOverXzIndex : public ::testing::TestWithParam<XzIndexCase> {};

// The last block's check is taken over that block's own bytes, where the blocks themselves
// say they lie, never over a range the index gives: an .xz whose index was rewritten to move
// its blocks, whose every block's check holds, is damaged (its index fails), and its note
// names no check that no block has; its last block's check flipped is a checksum mismatch
// that names the check of that block's bytes, with the index moved or not.
TEST_P(RawImageWriterOverXzIndex, TakesTheLastBlocksCheckOverItsOwnBytes) {
    MARLOWICK_REQUIRE_TOOL("xz");
    const XzIndexCase& c = GetParam();
    const test::TempDir folder;
    const Bytes image = xzImageText();
    test::writeFile(folder.file("image.img"), image);
    const test::CommandOutput packed = test::runCommand("cd '" + folder.path().string() + "' && xz -k " +
                                                        std::string(c.options) + " image.img 2>&1");
    ASSERT_EQ(packed.exitCode, 0) << packed.output;
    Bytes file = test::readFile(folder.file("image.img.xz"));
    if (c.indexMoved) file = test::xzWithIndexMovingBlocks(file, 1);
    const test::XzCheckField field = test::xzLastCheckField(file);
    ASSERT_EQ(field.bytes, 8U);
    if (c.lastCheckFlipped) file[field.offset + 1] ^= 0x20;

    MemoryBlockDevice drive(xzDriveSectors, 512);
    const CompressedRawImageSource source(std::make_shared<DataRawImageSource>(file), ImageCompression::xz);
    const RawImageWriteResult result = RawImageWriter().write(
        drive, source, true, [](RawWriteStage, std::optional<ByteProgress>) {}, [] { return false; });
    const auto* completed = std::get_if<RawImageWriteResult::Completed>(&result.value);
    ASSERT_NE(completed, nullptr) << "aborted before writing";
    const RawImageWriteReport& report = completed->report;
    EXPECT_EQ(report.imageDefect, c.defect) << ::testing::PrintToString(report.notes);
    // All of the data decodes: it is all on the drive, whatever fails after it.
    EXPECT_EQ(report.imageBytes, static_cast<std::int64_t>(image.size()));
    EXPECT_TRUE(std::equal(image.begin(), image.end(), drive.mutableBytes().begin()));
    if (!c.defect) return;
    ASSERT_FALSE(report.notes.empty());
    const std::string& note = report.notes.back();
    if (c.defect == RawImageDefect::checksumMismatch) {
        // The check of the last block's bytes, the last MiB of the image, and its field.
        const std::size_t lastBlock = image.size() - (1U << 20);
        char taken[17];
        std::snprintf(taken, sizeof taken, "%016llx",
                      static_cast<unsigned long long>(lzma_crc64(image.data() + lastBlock, 1U << 20, 0)));
        std::string stored;
        for (std::size_t i = field.bytes; i-- > 0;) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", file[field.offset + i]);
            stored += pair;
        }
        EXPECT_NE(note.find("its last .xz block has CRC-64 " + std::string(taken) + ", its check field says " + stored),
                  std::string::npos)
            << note;
    } else {
        EXPECT_EQ(note.find("its last .xz block has"), std::string::npos) << note;
        EXPECT_NE(note.find("could not be decoded (corrupt or not xz)"), std::string::npos) << note;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Images, RawImageWriterOverXzIndex,
    ::testing::Values(
        XzIndexCase{"threadedIndexMoved", "-1 -T2 --block-size=1MiB", true, false, RawImageDefect::damaged},
        XzIndexCase{"singleIndexMoved", "-1 -T1 --block-size=1MiB", true, false, RawImageDefect::damaged},
        XzIndexCase{"threadedIndexMovedLastCheckFlipped", "-1 -T2 --block-size=1MiB", true, true,
                    RawImageDefect::checksumMismatch},
        XzIndexCase{"singleLastCheckFlipped", "-1 -T1 --block-size=1MiB", false, true,
                    RawImageDefect::checksumMismatch},
        XzIndexCase{"singleWhole", "-1 -T1 --block-size=1MiB", false, false, std::nullopt},
        XzIndexCase{"threadedWhole", "-1 -T2 --block-size=1MiB", false, false, std::nullopt}),
    test::CaseName{});

}  // namespace
}  // namespace marlowick
