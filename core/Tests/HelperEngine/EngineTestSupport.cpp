/*
 * Test helpers that build a MarlowickEngineRunner over a shared medium and observe what it does.
 * RecordingDeviceProvider logs each access mode it is asked for and hands out ProvidedDevice
 * wrappers that share one medium and one close counter, so tests can check opens and closes.
 * runWithinHangLimit runs a command on its own thread, waits up to a minute, then calls release so
 * a run stalled on a file open can finish before the thread is joined. trustedBootFiles builds a
 * signed registry whose checksums match a fixture's assets, or gives a reason for the test to
 * skip.
 */
#include "HelperEngine/EngineTestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>

#include "Assets/RegistrySigning.hpp"
#include "Assets/VentoyRegistrySignature.hpp"
#include "Exfat/DefaultExfatFormatter.hpp"
#include "HelperEngine/FileRawImageSourceProvider.hpp"
#include "Threads/DetachedThread.hpp"

namespace marlowick::test {
namespace {

// Forwards geometry and I/O to the shared medium. After close() every read, write and flush
// returns Closed, and writes through a readOnly handle fail with DeviceFailure.
class ProvidedDevice final : public BlockDevice {
public:
    ProvidedDevice(std::shared_ptr<BlockDevice> medium, BlockAccessMode access, std::shared_ptr<int> closeCount)
        : mediumDevice(std::move(medium)), accessMode(access), closes(std::move(closeCount)) {}

    [[nodiscard]] int sectorSize() const override { return mediumDevice->sectorSize(); }
    [[nodiscard]] std::int64_t sectorCount() const override { return mediumDevice->sectorCount(); }
    [[nodiscard]] BlockReadResult readSectors(std::int64_t startSector, std::int64_t sectorCount) override {
        if (closed) return BlockError{BlockError::Closed{"read"}};
        return mediumDevice->readSectors(startSector, sectorCount);
    }
    [[nodiscard]] BlockWriteResult writeSectors(std::int64_t startSector,
                                                const std::vector<std::uint8_t>& data) override {
        if (closed) return BlockError{BlockError::Closed{"write"}};
        if (accessMode == BlockAccessMode::readOnly) {
            return BlockError{BlockError::DeviceFailure{"write", "opened read-only"}};
        }
        return mediumDevice->writeSectors(startSector, data);
    }
    [[nodiscard]] BlockFlushResult flush() override {
        if (closed) return BlockError{BlockError::Closed{"flush"}};
        return mediumDevice->flush();
    }
    // The medium itself stays open; only this wrapper is marked closed. Each call bumps the shared
    // counter, so closing the same wrapper twice counts twice.
    void close() override {
        closed = true;
        ++*closes;
    }

private:
    std::shared_ptr<BlockDevice> mediumDevice;
    BlockAccessMode accessMode;
    std::shared_ptr<int> closes;
    bool closed = false;
};

// Keys under "assets" in the registry record; only these three assets get their checksums
// rewritten in trustedBootFiles.
const std::map<VentoyAsset, const char*> registryAssetKeys{
    {VentoyAsset::bootImg, "BOOT_IMG"}, {VentoyAsset::coreImg, "CORE_IMG"}, {VentoyAsset::ventoyDiskImg, "VENTOY_DISK_IMG"}};

}  // namespace

// The disk ref and cancel check are ignored. Every call is logged before openFailure is checked,
// so failed opens appear in openLog too, and a set failure is returned on every open.
HelperDeviceOpenResult RecordingDeviceProvider::open(const HelperDiskRef&, BlockAccessMode access,
                                                     const std::function<bool()>&) {
    openLog.push_back(access);
    if (openFailure) return *openFailure;
    return std::make_unique<ProvidedDevice>(mediumDevice, access, closeCount);
}

HelperDiskRef diskOf(const BlockDevice& medium) {
    return HelperDiskRef("/dev/sdx", medium.sectorSize(), medium.sectorCount(), std::nullopt);
}

MarlowickEngineRunner engineWith(std::shared_ptr<RecordingDeviceProvider> devices,
                                 std::shared_ptr<HelperRawImageSourceProvider> images,
                                 std::shared_ptr<HelperSourceVolumeProbe> sourceVolumes,
                                 std::shared_ptr<const FileOpener> bootFileOpener) {
    // A null image provider falls back to reading raw images from files.
    if (!images) images = std::make_shared<FileRawImageSourceProvider>();
    return MarlowickEngineRunner(std::move(devices), std::move(images), defaultInstaller(),
                                 DriveFormatter(std::make_shared<DefaultExfatFormatter>()), RawImageWriter(),
                                 std::move(sourceVolumes), std::move(bootFileOpener));
}

int GatedFileOpener::open(const std::string& path, int flags) const {
    // An empty gatedName gates every open; otherwise only a path whose last component equals
    // gatedName calls gate.pass() before the default opener does the real open.
    if (gatedName.empty() || std::filesystem::path(path).filename() == gatedName) gate.pass();
    return DefaultFileOpener().open(path, flags);
}

std::optional<HelperResult> runWithinHangLimit(MarlowickEngineRunner& engine, const HelperCommand& command,
                                               const HelperCancelCheck& isCancelled,
                                               const std::function<void()>& release, std::thread::id* answering) {
    std::promise<HelperResult> done;
    std::future<HelperResult> outcome = done.get_future();
    // The lambda holds engine, command, isCancelled and answering by reference, which stays valid
    // only because runner is joined before this function returns.
    std::thread runner([&, done = std::move(done)]() mutable {
        if (answering != nullptr) *answering = std::this_thread::get_id();
        done.set_value(engine.run(command, {}, isCancelled));
    });
    // release runs whether or not the result arrived in time, so a run blocked on a gate can
    // finish and get() can return.
    const bool answered = outcome.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    release();
    HelperResult last = outcome.get();
    runner.join();
    // Threads the engine detached get another minute to end; if they don't, the test is marked
    // failed but the result is still returned.
    if (!DetachedThread::awaitAllEnded(std::chrono::seconds(60))) {
        ADD_FAILURE() << "a thread the engine let go of still runs a minute after its stalled file was let go";
    }
    // A result that came after the limit is dropped: nullopt means the run took longer than 60
    // seconds, even though it did finish after release.
    if (!answered) return std::nullopt;
    return last;
}

std::optional<TrustedBootFiles> trustedBootFiles(std::string& skipReason) {
    // If the build pins a different public key, a registry signed with the test key could not
    // verify, so the caller gets a skip reason instead.
    if (VentoyRegistrySignature::pinnedPublicKeyBase64 != registryTestPublicKeyBase64()) {
        skipReason = "this build does not trust the tests' registry key (configure MARLOWICK_REGISTRY_PUBLIC_KEY "
                     "as scripts/test.sh does)";
        return std::nullopt;
    }
    std::unique_ptr<VentoyFixture> fixture = VentoyFixture::make(skipReason, registryOnlyVersion);
    if (!fixture) return std::nullopt;
    nlohmann::json record = soundReleaseRecord(registryOnlyVersion);
    const VentoyReleaseManifest manifest = fixture->manifest();
    // Copies the fixture manifest's decompressed hash and size into the record for each asset, so
    // the signed record describes the fixture's files.
    for (const auto& [asset, key] : registryAssetKeys) {
        record["assets"][key]["decompressedSha256"] = manifest.checksum(asset).decompressedSha256();
        record["assets"][key]["decompressedSizeBytes"] = manifest.checksum(asset).decompressedSizeBytes();
    }
    const Bytes payload = registryDocument({record});
    HelperAssetRefSet assets(fixture->assets, HelperSignedRegistry{payload, opensslSign(payload, registryTestPrivateKey())});
    return TrustedBootFiles{std::move(fixture), std::move(assets)};
}

// Collapses consecutive repeats: stages a, a, b, a give a, b, a.
std::vector<std::string> ProgressLog::stageNames() const {
    std::vector<std::string> names;
    for (const HelperProgress& progress : records) {
        const std::string name(rawValue(progress.stage));
        if (names.empty() || names.back() != name) names.push_back(name);
    }
    return names;
}

}  // namespace marlowick::test
