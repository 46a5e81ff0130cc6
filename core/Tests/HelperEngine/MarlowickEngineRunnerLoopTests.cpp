// The engine over the real device provider on a loop device that another holder keeps open
// exclusively: a stop while the write's open waits for that holder to let go, and the
// holder letting go during that wait.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <random>

#include "Block/SysfsBlockTree.hpp"
#include "Exfat/DefaultExfatFormatter.hpp"
#include "HelperEngine/FileRawImageSourceProvider.hpp"
#include "HelperEngine/MarlowickEngineRunner.hpp"
#include "HelperEngine/RawDiskBlockDeviceProvider.hpp"
#include "Install/VentoyInstallFixture.hpp"
#include "Support/TestSupport.hpp"

namespace marlowick {
namespace {

using Kind = HelperDriveOperationReport::Kind;

constexpr std::int64_t loopDriveBytes = 32 << 20;

// This test's own exclusive open of the disk, as a stopped operation's helper that has not
// yet exited holds it. The device's wait between two refused opens takes no time here: at
// its first pause `atFirstPause` runs (a stop asked for, or the holder letting go).
class HeldLoopDisk final : public RawDiskSystemCalls {
public:
    explicit HeldLoopDisk(const std::string& device) : held(::open(device.c_str(), O_RDWR | O_EXCL | O_CLOEXEC)) {}
    HeldLoopDisk(const HeldLoopDisk&) = delete;
    HeldLoopDisk& operator=(const HeldLoopDisk&) = delete;
    ~HeldLoopDisk() override { letGo(); }

    void pause(std::chrono::milliseconds) override {
        if (++pauses == 1 && atFirstPause) atFirstPause();
    }
    void letGo() {
        if (held >= 0) ::close(held);
        held = -1;
    }

    int held;
    int pauses = 0;
    std::function<void()> atFirstPause;
};

struct HeldDriveCase {
    const char* name;
    Kind kind;
    bool stopped;  // a stop at the wait's first pause; else the holder lets go there
};

void PrintTo(const HeldDriveCase& c, std::ostream* os) { *os << c.name; }

class EngineOnAHeldLoopDrive : public ::testing::TestWithParam<HeldDriveCase> {};

// Stopped: the answer is the stop before writing (as a stop before the open gives), not
// "the drive is in use", and the drive's bytes are as they were. Let go of: the command
// runs on the drive it waited for.
TEST_P(EngineOnAHeldLoopDrive, AnswersAStopDuringTheWaitOrRunsOnceTheHolderLetsGo) {
    MARLOWICK_REQUIRE_ROOT();
    const HeldDriveCase& c = GetParam();
    test::TempDir folder;
    std::vector<std::uint8_t> before(loopDriveBytes);
    std::mt19937 random(29);
    for (std::size_t at = 0; at < before.size(); at += 4) {
        const std::uint32_t word = random();
        std::memcpy(before.data() + at, &word, 4);
    }
    test::writeFile(folder.file("drive.img"), before);
    // 1 MiB that differs from the drive's first MiB in every byte.
    std::vector<std::uint8_t> image(before.begin(), before.begin() + (1 << 20));
    for (auto& byte : image) byte = static_cast<std::uint8_t>(~byte);
    test::writeFile(folder.file("image.img"), image);
    auto loop = test::LoopDevice::attach(folder.file("drive.img"));
    if (!loop) MARLOWICK_SKIP(test::CiProvides::yes, "no free loop device");
    const auto holder = std::make_shared<HeldLoopDisk>(loop->path());
    ASSERT_GE(holder->held, 0) << "the test's own exclusive open";
    std::atomic<bool> stop = false;
    holder->atFirstPause = [&] { c.stopped ? stop.store(true) : holder->letGo(); };

    MarlowickEngineRunner engine(
        std::make_shared<RawDiskBlockDeviceProvider>(nullptr, SysfsBlockTree::defaultRoot, holder),
        std::make_shared<FileRawImageSourceProvider>(), test::defaultInstaller(),
        DriveFormatter(std::make_shared<DefaultExfatFormatter>()), RawImageWriter());
    const HelperDiskRef disk{loop->path(), 512, loopDriveBytes / 512, std::nullopt};
    const HelperCommand command =
        c.kind == Kind::writeRawImage
            ? HelperCommand{HelperCommand::WriteRawImage{disk, folder.file("image.img").string(), true}}
            : HelperCommand{HelperCommand::RemoveVentoy{disk, HelperRemoveOptions("exfat", "gpt", "DATA", 4096)}};

    const HelperResult result = engine.run(command, {}, [&] { return stop.load(); });

    EXPECT_EQ(holder->pauses, 1) << "the open waited once, and went on at once after";
    if (c.stopped) {
        const HelperDriveOperationReport cancelled = HelperDriveOperationReport::cancelledBeforeStart(c.kind);
        EXPECT_EQ(result, HelperResult{HelperResult::DriveOperation{cancelled}});
        holder->letGo();
        loop.reset();
        EXPECT_TRUE(test::readFile(folder.file("drive.img")) == before) << "the drive's bytes changed";
        return;
    }
    const auto* operation = std::get_if<HelperResult::DriveOperation>(&result.value);
    ASSERT_NE(operation, nullptr) << ::testing::PrintToString(result);
    EXPECT_TRUE(operation->report.completed && operation->report.overallSuccess)
        << ::testing::PrintToString(operation->report);
    loop.reset();
    if (c.kind == Kind::writeRawImage) {
        const std::vector<std::uint8_t> after = test::readFile(folder.file("drive.img"));
        EXPECT_TRUE(std::equal(image.begin(), image.end(), after.begin())) << "the drive does not hold the image";
    }
}

INSTANTIATE_TEST_SUITE_P(Waits, EngineOnAHeldLoopDrive,
                         ::testing::Values(HeldDriveCase{"rawWriteStopped", Kind::writeRawImage, true},
                                           HeldDriveCase{"rawWriteLetGo", Kind::writeRawImage, false},
                                           HeldDriveCase{"removeVentoyStopped", Kind::removeVentoy, true},
                                           HeldDriveCase{"removeVentoyLetGo", Kind::removeVentoy, false}),
                         test::CaseName{});

}  // namespace
}  // namespace marlowick
