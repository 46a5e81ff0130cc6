#include "HelperEngine/KeepingFileOpener.hpp"

#include <gtest/gtest.h>

#include "Exfat/DefaultExfatFormatter.hpp"
#include "Fat32/DefaultFat32Formatter.hpp"
#include "HelperEngine/EngineTestSupport.hpp"
#include "HelperEngine/FileRawImageSourceProvider.hpp"
#include "Image/SourceFile.hpp"
#include "Support/SparseBlockDevice.hpp"
#include "Support/TestSupport.hpp"

namespace marlowick {
namespace {

// The helper answers before it closes a boot file: a close on a stalled mount would hold the
// answer. Prepare and update each read every boot file; every descriptor they opened is
// still open once they have answered, and closes only with the opener.
TEST(KeepingFileOpener, KeepsTheBootFilesOfPrepareAndUpdateOpenUntilItGoes) {
    std::string skip;
    const std::optional<test::TrustedBootFiles> trusted = test::trustedBootFiles(skip);
    if (!trusted) MARLOWICK_SKIP(test::CiProvides::yes, skip);
    const auto medium = std::make_shared<test::SparseBlockDevice>(200000, 512);
    const HelperDiskRef disk = test::diskOf(*medium);
    const std::map<VentoyAsset, std::filesystem::path> bootFiles = trusted->assets.assetSet().files;
    ASSERT_EQ(bootFiles.size(), allVentoyAssets.size());

    auto opener = std::make_shared<const KeepingFileOpener>();
    auto engine = std::make_unique<MarlowickEngineRunner>(
        std::make_shared<test::RecordingDeviceProvider>(medium), std::make_shared<FileRawImageSourceProvider>(),
        test::defaultInstaller(), DriveFormatter(std::make_shared<DefaultExfatFormatter>()), RawImageWriter(), nullptr,
        opener);
    std::map<VentoyAsset, int> keptBefore;
    const std::vector<HelperCommand> commands{HelperCommand{HelperCommand::Prepare{disk, trusted->assets, {}, 7}},
                                              HelperCommand{HelperCommand::Update{disk, trusted->assets}}};
    for (const HelperCommand& command : commands) {
        const HelperResult result = engine->run(command, {}, [] { return false; });
        const auto* operation = std::get_if<HelperResult::DriveOperation>(&result.value);
        ASSERT_NE(operation, nullptr) << ::testing::PrintToString(result);
        EXPECT_TRUE(operation->report.overallSuccess) << ::testing::PrintToString(result);
        for (const auto& [asset, path] : bootFiles) {
            SCOPED_TRACE(path.string());
            const int open = test::descriptorsOn(path);
            EXPECT_GT(open, keptBefore[asset]) << "every read of it is kept";
            keptBefore[asset] = open;
        }
    }
    engine.reset();
    opener.reset();
    for (const auto& [asset, path] : bootFiles) EXPECT_EQ(test::descriptorsOn(path), 0) << path;
}

// The image of a raw write too: kept after its source and its stream are gone, closed with
// the opener, whatever becomes of the provider.
TEST(KeepingFileOpener, KeepsTheImageOfARawWriteOpenUntilItGoes) {
    const test::TempDir dir;
    const std::filesystem::path image = dir.file("kept.img.gz");
    test::writeFile(image, std::vector<std::uint8_t>(64, 1));
    auto opener = std::make_shared<const KeepingFileOpener>();
    {
        FileRawImageSourceProvider provider(opener);
        const auto source = provider.source(image.string());
        RawImageOpenResult opened = source->open();
        auto* stream = std::get_if<RawImageOpenResult::Opened>(&opened.value);
        ASSERT_NE(stream, nullptr);
        std::vector<std::uint8_t> buffer(128);
        (void)stream->stream->fill(buffer);
        stream->stream->close();
    }
    EXPECT_EQ(test::descriptorsOn(image), 1);
    opener.reset();
    EXPECT_EQ(test::descriptorsOn(image), 0);
}

// A file refused for what it is was opened all the same; it is kept as well.
TEST(KeepingFileOpener, KeepsWhatItOpenedForAFileItRefused) {
    const test::TempDir dir;
    auto opener = std::make_unique<KeepingFileOpener>();
    const auto opened = SourceFile::open(dir.path().string(), *opener);
    const auto* refusal = std::get_if<SourceFile::Refusal>(&opened);
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(*refusal, SourceFile::Refusal(SourceFile::NotAFile{SourceFile::Kind::directory}));
    EXPECT_EQ(test::descriptorsOn(dir.path()), 1);
    opener.reset();
    EXPECT_EQ(test::descriptorsOn(dir.path()), 0);
}

}  // namespace
}  // namespace marlowick
