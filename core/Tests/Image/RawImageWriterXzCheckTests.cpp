// The raw image writer over .xz images made by the xz tool whose only fault is the check of
// their last block (a byte of its check field flipped): the data is decoded and written
// whole, and the window says the image doesn't match its checksum. Beside them, the same
// files as the tool made them, and files whose compressed data doesn't decode.

#include <gtest/gtest.h>

#include <string>

#include "Block/MemoryBlockDevice.hpp"
#include "Home/HomeDriveState.hpp"
#include "Image/CompressedRawImageSource.hpp"
#include "Image/DataRawImageSource.hpp"
#include "Image/RawImageWriter.hpp"
#include "Support/TestSupport.hpp"
#include "Support/XzCheckField.hpp"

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

}  // namespace
}  // namespace marlowick
