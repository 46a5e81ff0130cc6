// Raw image writes through the helper program's own pipes: the frames as they come, the
// exit status, the cancel line at two moments, and the device compared with the image.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <random>
#include <set>

#include "HelperWire/HelperLineCoding.hpp"
#include "HelperWire/HelperWireCodec.hpp"
#include "HelperProgramSession.hpp"
#include "HelperTestDrive.hpp"

namespace marlowick {
namespace {

using Stage = HelperProgress::Stage;

// Bytes no compressor shrinks and no stale sector matches.
void writeNoise(const std::filesystem::path& path, std::size_t size, std::uint64_t seed) {
    std::mt19937_64 generator(seed);
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t at = 0; at + 8 <= size; at += 8) {
        const std::uint64_t value = generator();
        std::memcpy(bytes.data() + at, &value, 8);
    }
    test::writeFile(path, bytes);
}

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
            if (c.cancelLine) session.send(cancel);
        }
    }
    int exitStatus = -1;
    for (std::string& line : session.finish(exitStatus)) lines.push_back(std::move(line));

    EXPECT_EQ(exitStatus, 0);
    std::vector<HelperProgress> progress;
    const HelperDriveOperationReport report = reportAfterProgress(test::framesOf(lines), progress);
    EXPECT_TRUE(report.wasCancelled) << ::testing::PrintToString(report);
    EXPECT_FALSE(report.overallSuccess);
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

}  // namespace
}  // namespace marlowick
