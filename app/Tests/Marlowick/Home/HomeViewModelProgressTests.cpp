#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "Home/HomeViewModel.hpp"
#include "Support/HomeModelHarness.hpp"

namespace marlowick {
namespace {

using testing::HomeModelHarness;
using testing::usbStick;
using Stage = HelperProgress::Stage;

HomeDriveState runningAt(HomeOperationKind kind, double fraction) {
    return HomeDriveState::OperationRunning{kind, HomeOperationProgress(fraction, "Writing to the drive…")};
}

struct EngineCase {
    const char* name;
    HomeOperationKind kind;
    Stage stage;
    std::optional<std::int64_t> current;
    std::optional<std::int64_t> total;
    std::optional<double> fraction;  // none: the report changes nothing
    const char* label;
};

class HomeViewModelEngineProgress : public ::testing::TestWithParam<EngineCase> {};

TEST_P(HomeViewModelEngineProgress, MapsTheStageOntoTheBar) {
    const EngineCase& c = GetParam();
    HomeModelHarness harness;
    const HomeDriveState before = runningAt(c.kind, 0.3);
    const auto model = harness.make(HelperDiskRef(usbStick("sdb")), before);

    model->applyEngineProgress(HelperProgress(c.stage, c.current, c.total), c.kind);

    if (!c.fraction) {
        EXPECT_EQ(model->state(), before);
        return;
    }
    const auto* running = std::get_if<HomeDriveState::OperationRunning>(&model->state().value);
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(running->kind, c.kind);
    EXPECT_NEAR(running->progress.fraction, *c.fraction, 1e-9);
    EXPECT_EQ(running->progress.stageLabel, c.label);
    EXPECT_FALSE(running->progress.etaSeconds.has_value());
}

constexpr auto prepare = HomeOperationKind::prepare;
constexpr auto reinstall = HomeOperationKind::reinstall;
constexpr auto update = HomeOperationKind::update;
constexpr auto removeVentoy = HomeOperationKind::removeVentoy;
constexpr auto addImage = HomeOperationKind::addImage;
constexpr auto writeRaw = HomeOperationKind::writeRawImage;

INSTANTIATE_TEST_SUITE_P(
    Stages, HomeViewModelEngineProgress,
    ::testing::Values(
        EngineCase{"prepareLayout", prepare, Stage::layout, {}, {}, 0.62 + 0.38 / 9, "Preparing layout…"},
        EngineCase{"prepareLastStage", prepare, Stage::verifyMbr, {}, {}, 1.0, "Verifying partition table…"},
        EngineCase{"reinstallHalfFormatted", reinstall, Stage::formatPart1, 50, 100, 0.62 + 0.38 * 3.5 / 9,
                   "Formatting data partition…"},
        EngineCase{"updateFlush", update, Stage::flush, {}, {}, 0.62 + 0.38 * 7 / 8, "Saving to the drive…"},
        EngineCase{"removeScrub", removeVentoy, Stage::scrubReserved, {}, {}, 0.05 + 0.95 * 4 / 7,
                   "Erasing Ventoy boot code…"},
        EngineCase{"removeFlushIsLast", removeVentoy, Stage::flush, {}, {}, 1.0, "Saving to the drive…"},
        EngineCase{"addImageCopyHalf", addImage, Stage::copyImage, 500, 1000, 0.05 + 0.95 * 0.25, "Copying image…"},
        EngineCase{"addImageVerifyOfNothing", addImage, Stage::verifyImage, 0, 0, 1.0, "Verifying image…"},
        EngineCase{"rawWriteQuarter", writeRaw, Stage::writeRawImage, 50, 200, 0.05 + 0.95 * 0.25 / 2.02,
                   "Writing image to the drive…"},
        EngineCase{"rawWriteBeyondTotal", writeRaw, Stage::writeRawImage, 300, 200, 0.05 + 0.95 / 2.02,
                   "Writing image to the drive…"},
        EngineCase{"rawWriteNegativeCount", writeRaw, Stage::writeRawImage, -5, 200, 0.05,
                   "Writing image to the drive…"},
        EngineCase{"rawWriteFlush", writeRaw, Stage::flush, {}, {}, 0.05 + 0.95 * 1.02 / 2.02, "Saving to the drive…"},
        EngineCase{"rawWriteVerify", writeRaw, Stage::verifyRawImage, 10, 20, 0.05 + 0.95 * 1.52 / 2.02,
                   "Verifying the written image…"},
        EngineCase{"stageOfAnotherOperation", prepare, Stage::copyImage, 1, 2, std::nullopt, ""},
        EngineCase{"updateHasNoFormatStage", update, Stage::formatPart1, {}, {}, std::nullopt, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HomeViewModelProgress, AReportForAnotherKindOrAfterTheEndChangesNothing) {
    HomeModelHarness harness;
    const HomeDriveState before = runningAt(HomeOperationKind::removeVentoy, 0.3);
    const auto model = harness.make(HelperDiskRef(usbStick("sdb")), before);
    model->applyEngineProgress(HelperProgress(Stage::layout, {}, {}), HomeOperationKind::prepare);
    model->applyAcquisitionPhase({VentoyAcquisitionPhase::Ready{}}, HomeOperationKind::prepare);
    EXPECT_EQ(model->state(), before);

    const HomeDriveState done =
        HomeDriveState::Done{HomeOperationKind::prepare, HomeOperationOutcome::succeeded("USB ready")};
    const auto finished = harness.make(HelperDiskRef(usbStick("sdb")), done);
    finished->applyEngineProgress(HelperProgress(Stage::flush, {}, {}), HomeOperationKind::prepare);
    finished->applyAcquisitionPhase({VentoyAcquisitionPhase::Ready{}}, HomeOperationKind::prepare);
    EXPECT_EQ(finished->state(), done);
}

struct PhaseCase {
    const char* name;
    HomeOperationKind kind;
    VentoyAcquisitionPhase phase;
    double fraction;
    std::string label;  // "{version}" stands for the recommended release
};

class HomeViewModelAcquisitionProgress : public ::testing::TestWithParam<PhaseCase> {};

TEST_P(HomeViewModelAcquisitionProgress, FillsTheBarUpTo62Percent) {
    const PhaseCase& c = GetParam();
    HomeModelHarness harness;
    const auto model = harness.make(HelperDiskRef(usbStick("sdb")), runningAt(c.kind, 0.02));
    std::string label = c.label;
    if (const auto at = label.find("{version}"); at != std::string::npos) {
        label.replace(at, 9, harness.catalog->catalog()->recommended().version());
    }

    model->applyAcquisitionPhase(c.phase, c.kind);

    const auto* running = std::get_if<HomeDriveState::OperationRunning>(&model->state().value);
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(running->kind, c.kind);
    EXPECT_NEAR(running->progress.fraction, c.fraction, 1e-9);
    EXPECT_EQ(running->progress.stageLabel, label);
    EXPECT_FALSE(running->progress.detail.has_value());
    EXPECT_FALSE(running->progress.etaSeconds.has_value());
}

using Phase = VentoyAcquisitionPhase;

INSTANTIATE_TEST_SUITE_P(
    Phases, HomeViewModelAcquisitionProgress,
    ::testing::Values(
        PhaseCase{"checking", prepare, {Phase::CheckingCache{}}, 0.03, "Looking for saved Ventoy boot files…"},
        PhaseCase{"downloadStart", prepare, {Phase::Downloading{0.0}}, 0.05, "Downloading Ventoy {version}…"},
        PhaseCase{"downloadDone", update, {Phase::Downloading{1.0}}, 0.50, "Downloading Ventoy {version}…"},
        PhaseCase{"downloadBeyond", reinstall, {Phase::Downloading{2.0}}, 0.95, "Downloading Ventoy {version}…"},
        PhaseCase{"cached", prepare, {Phase::AlreadyCached{}}, 0.55, "Using saved Ventoy boot files…"},
        PhaseCase{"extracting", prepare, {Phase::Extracting{}}, 0.55, "Verifying and unpacking the boot files…"},
        PhaseCase{"caching", prepare, {Phase::Caching{}}, 0.60, "Saving the Ventoy boot files…"},
        PhaseCase{"ready", update, {Phase::Ready{}}, 0.62, "Ventoy boot files ready"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HomeViewModelProgress, TheTimeLeftComesOnceFourSamplesExistAndCoversTheReadBack) {
    HomeModelHarness harness;
    const auto model = harness.make(HelperDiskRef(usbStick("sdb")), runningAt(writeRaw, 0.05));
    const auto eta = [&] {
        return std::get<HomeDriveState::OperationRunning>(model->state().value).progress.etaSeconds;
    };
    for (int report = 0; report < 4; ++report) {
        model->applyEngineProgress(HelperProgress(Stage::writeRawImage, report * 100, 1000), writeRaw);
        EXPECT_FALSE(eta().has_value()) << "report " << report;
        harness.now += 1;
    }
    model->applyEngineProgress(HelperProgress(Stage::writeRawImage, 400, 1000), writeRaw);
    ASSERT_TRUE(eta().has_value());
    // The rest of the write, then its read-back, at 100 bytes a second.
    EXPECT_DOUBLE_EQ(*eta(), 6.0 + 10.0);

    // A report without counts has no time left.
    model->applyEngineProgress(HelperProgress(Stage::flush, {}, {}), writeRaw);
    EXPECT_FALSE(eta().has_value());
    // The read-back goes at the write's rate until it has measured its own.
    harness.now += 1;
    model->applyEngineProgress(HelperProgress(Stage::verifyRawImage, 100, 1000), writeRaw);
    ASSERT_TRUE(eta().has_value());
    EXPECT_DOUBLE_EQ(*eta(), 9.0);
}

// A progress frame and the moment it reaches the model, in seconds from the first.
struct TimedFrame {
    double seconds;
    HelperProgress progress;
};

// A raw write run, frame by frame: its write stage in 512 KiB chunks out of `total` bytes at
// the moments the test spaces them, then the flush, then the read-back.
class WriteRhythm {
public:
    static constexpr std::int64_t chunk = 512 * 1024;

    explicit WriteRhythm(std::int64_t totalBytes) : total(totalBytes) {}

    // `count` chunks (fewer if the stage ends first), each `apart` seconds after the frame before.
    WriteRhythm& chunks(int count, double apart) {
        for (int i = 0; i < count && bytes < total; ++i) {
            bytes = std::min(total, bytes + chunk);
            add(apart);
        }
        return *this;
    }
    // Nothing for `seconds`: the source or the drive stalls, and the helper sends no frame.
    WriteRhythm& stall(double seconds) {
        now += seconds;
        return *this;
    }
    // The write has ended: the flush, reported once, then the read-back from its start.
    WriteRhythm& flushThenVerify(double flushSeconds) {
        stage = Stage::flush;
        now += flushSeconds;
        list.push_back({now, HelperProgress(Stage::flush, std::nullopt, std::nullopt)});
        stage = Stage::verifyRawImage;
        bytes = 0;
        return *this;
    }
    [[nodiscard]] bool done() const { return bytes >= total; }
    [[nodiscard]] std::vector<TimedFrame> frames() const { return list; }

private:
    void add(double apart) {
        now += apart;
        list.push_back({now, HelperProgress(stage, bytes, total)});
    }

    std::int64_t total;
    std::int64_t bytes = 0;
    Stage stage = Stage::writeRawImage;
    double now = 0;
    std::vector<TimedFrame> list;
};

constexpr std::int64_t decodedImageBytes = 454LL * 1024 * 1024;

// About 28 MB/s, one frame every 19 ms, written and read back alike.
std::vector<TimedFrame> steadyWrite() {
    WriteRhythm rhythm(decodedImageBytes);
    while (!rhythm.done()) rhythm.chunks(1, 0.0187);
    rhythm.flushThenVerify(0.5);
    while (!rhythm.done()) rhythm.chunks(1, 0.0187);
    return rhythm.frames();
}

// The same 28 MB/s as eight frames within half a millisecond, then nothing for 150 ms while
// the decoder fills the next 4 MiB.
std::vector<TimedFrame> burstyWrite() {
    WriteRhythm rhythm(decodedImageBytes);
    while (!rhythm.done()) rhythm.chunks(1, 0.15).chunks(7, 0.00007);
    rhythm.flushThenVerify(0.5);
    while (!rhythm.done()) rhythm.chunks(1, 0.15).chunks(7, 0.00007);
    return rhythm.frames();
}

// 50 MB/s for 9 s, then no frame at all for 6 s, then 50 MB/s to the end of the write, 8 s
// more; read back at the same rate.
std::vector<TimedFrame> stalledWrite() {
    constexpr double apart = WriteRhythm::chunk / 50e6;
    WriteRhythm rhythm((858 + 763) * WriteRhythm::chunk);
    rhythm.chunks(858, apart).stall(6);
    while (!rhythm.done()) rhythm.chunks(1, apart);
    rhythm.flushThenVerify(0.3);
    while (!rhythm.done()) rhythm.chunks(1, apart);
    return rhythm.frames();
}

// The frames of the helper program writing an .xz image as they reached a reader of its
// pipe, every stage of the write (see the fixture's own header).
std::vector<TimedFrame> recordedXzWrite() {
    std::ifstream file(std::string(MARLOWICK_TEST_SOURCE_DIR) + "/Home/Fixtures/xz-image-write-frames.txt");
    EXPECT_TRUE(file.is_open());
    std::vector<TimedFrame> frames;
    std::optional<Stage> stage;
    std::optional<std::int64_t> total;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line.front() == '#') continue;
        std::istringstream fields(line);
        if (line.starts_with("stage ")) {
            std::string word;
            std::string name;
            fields >> word >> name;
            stage.reset();
            for (const Stage known : {Stage::writeRawImage, Stage::flush, Stage::verifyRawImage}) {
                if (rawValue(known) == name) stage = known;
            }
            EXPECT_TRUE(stage.has_value()) << line;
            total.reset();
            if (std::int64_t bytes = 0; fields >> bytes) total = bytes;
            continue;
        }
        double milliseconds = 0;
        fields >> milliseconds;
        std::optional<std::int64_t> current;
        if (std::int64_t bytes = 0; fields >> bytes) current = bytes;
        if (stage) {
            frames.push_back({milliseconds / 1000, HelperProgress(*stage, current, current ? total : std::nullopt)});
        }
    }
    return frames;
}

struct RhythmCase {
    const char* name;
    std::function<std::vector<TimedFrame>()> frames;
    // Seconds into a stage from which the time shown is held to the time the run then
    // takes: the first few.
    double judgedFrom;
    // The drive reads back at the rate it was written, so that the read-back foreseen while
    // writing is its true length; otherwise the time shown is held only never to fall short
    // of the truth by more than a quarter.
    bool readsAsFastAsItWrites;
};

void PrintTo(const RhythmCase& c, std::ostream* os) { *os << c.name; }

// The progress view's phrase for a time remaining below ten seconds.
bool saysAlmostDone(std::optional<double> seconds) { return seconds && *seconds > 0 && *seconds < 10; }

class HomeViewModelTimeLeft : public ::testing::TestWithParam<RhythmCase> {};

// Frames through a raw write run, each handled by the main executor at its own moment of
// the manual clock, with the model's looks at the clock at theirs in between. Judged against
// the time the whole run then took: within a quarter once judged (while a second or more is
// left), and "almost done" only near the end of the run. Once no bytes have come for a few
// seconds, no time is shown until they come again.
TEST_P(HomeViewModelTimeLeft, IsTheTimeTheRunThenTakes) {
    const RhythmCase& c = GetParam();
    const std::vector<TimedFrame> frames = c.frames();
    ASSERT_FALSE(frames.empty());
    HomeModelHarness harness;
    testing::ManualExecutor looks;  // the model's work for later, kept apart from the frames queued
    harness.postLater = looks.delayedExecutor();
    harness.rawImageToPick = harness.folder.file("disk.img");
    test::writeFile(*harness.rawImageToPick, std::vector<std::uint8_t>(8192, 0));
    harness.runner->script([&frames](const HelperCommand& command, const HelperProgressHandler& onProgress,
                                     const HelperCancelCheck&) {
        if (!std::holds_alternative<HelperCommand::WriteRawImage>(command.value)) return testing::detectedNotVentoy();
        for (const TimedFrame& frame : frames) onProgress(frame.progress);
        return testing::operationSucceeded(HelperDriveOperationReport::Kind::writeRawImage);
    });
    const auto model = harness.make(HelperDiskRef(usbStick("sdb")), HomeDriveState::Prepare{"blank"});
    model->invokeDriveMenuCommand(DriveMenuCommand::writeRawImage);
    harness.answerRawImagePick();
    model->confirmPendingOperation();
    harness.main.runAll();
    ASSERT_EQ(harness.background.pending(), 1U);
    ASSERT_TRUE(harness.background.runOne());  // the engine, its frames queued for the main thread

    const auto eta = [&model]() -> std::optional<double> {
        const auto* running = std::get_if<HomeDriveState::OperationRunning>(&model->state().value);
        return running != nullptr ? running->progress.etaSeconds : std::nullopt;
    };
    std::map<Stage, double> firstFrame;
    for (const TimedFrame& frame : frames) firstFrame.try_emplace(frame.progress.stage, frame.seconds);
    const double end = frames.back().seconds;
    const double start = harness.now;
    int judged = 0;
    int stalledLooks = 0;
    double lastGrowth = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const TimedFrame& frame = frames[i];
        // The looks that fall before the frame: a stall of three seconds drops the time left.
        while (looks.elapsed() + std::chrono::milliseconds(500) <= std::chrono::duration<double>(frame.seconds)) {
            looks.advance(std::chrono::milliseconds(500));
            const double at = std::chrono::duration<double>(looks.elapsed()).count();
            harness.now = start + at;
            looks.runAll();
            if (at - lastGrowth >= 3) {
                ++stalledLooks;
                EXPECT_EQ(eta(), std::nullopt) << "a look " << at - lastGrowth << " s into a stall";
            }
        }
        harness.now = start + frame.seconds;
        ASSERT_TRUE(harness.main.runOne()) << "frame " << i;
        ASSERT_NE(std::get_if<HomeDriveState::OperationRunning>(&model->state().value), nullptr) << "frame " << i;
        if (frame.progress.currentBytes) lastGrowth = frame.seconds;
        const std::optional<double> shown = eta();
        const double truth = end - frame.seconds;
        SCOPED_TRACE(::testing::Message() << "frame " << i << " at " << frame.seconds << " s, "
                                          << rawValue(frame.progress.stage) << ", " << truth << " s truly left, "
                                          << ::testing::PrintToString(shown) << " shown");
        if (frame.seconds - firstFrame.at(frame.progress.stage) < c.judgedFrom || truth < 1 ||
            !frame.progress.currentBytes) {
            continue;
        }
        ++judged;
        ASSERT_TRUE(shown.has_value());
        if (c.readsAsFastAsItWrites) {
            EXPECT_NEAR(*shown, truth, 0.25 * truth);
            // Between 7.5 and 12.5 s either phrase is within a quarter of the truth.
            if (truth < 7.5) {
                EXPECT_TRUE(saysAlmostDone(shown));
            }
        } else {
            EXPECT_GE(*shown, 0.75 * truth);
        }
        if (truth >= 12.5) {
            EXPECT_FALSE(saysAlmostDone(shown));
        }
    }
    EXPECT_GT(judged, 100) << "too few frames judged to tell";
    if (std::string(c.name) == "fastThenStalled") {
        EXPECT_GE(stalledLooks, 5);
    }
    harness.main.runAll();
    EXPECT_TRUE(model->state().is<HomeDriveState::Done>()) << ::testing::PrintToString(model->state());
}

INSTANTIATE_TEST_SUITE_P(Rhythms, HomeViewModelTimeLeft,
                         ::testing::Values(RhythmCase{"steady", steadyWrite, 3, true},
                                           RhythmCase{"bursts", burstyWrite, 3, true},
                                           RhythmCase{"fastThenStalled", stalledWrite, 3, true},
                                           RhythmCase{"recordedXzWrite", recordedXzWrite, 3, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace marlowick
