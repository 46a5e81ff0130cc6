#include "WidgetSupport/LiveWorldOnLoop.hpp"

#include <signal.h>

#include <QThread>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "Assets/ApplicationCacheRoot.hpp"
#include "Assets/RegistrySigning.hpp"
#include "Assets/ReleaseArchive.hpp"
#include "Assets/VentoyRegistryCache.hpp"
#include "Assets/VentoyRegistrySignature.hpp"
#include "Download/VentoyAssetAcquirer.hpp"
#include "HelperProgramSession.hpp"
#include "LiveWorld.hpp"
#include "Support/ReleaseRegistry.hpp"

namespace marlowick::testing {

namespace fs = std::filesystem;

pid_t processRunning(const fs::path& program) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code unreadable;
        if (fs::read_symlink(entry.path() / "exe", unreadable) == program) return static_cast<pid_t>(std::stol(name));
    }
    return 0;
}

ResumeOnExit::~ResumeOnExit() {
    if (pid != 0) (void)::kill(pid, SIGCONT);
}

void LiveWorldOnLoop::SetUp() {
    MARLOWICK_REQUIRE_ROOT();
    if (VentoyRegistrySignature::pinnedPublicKeyBase64 != test::registryTestPublicKeyBase64()) {
        MARLOWICK_SKIP(test::CiProvides::yes, "this build does not trust the tests' registry key");
    }
    if (!test::canMakeReleaseArchive()) MARLOWICK_SKIP(test::CiProvides::yes, "needs tar, xz and gzip");
    std::string skip;
    fixture = test::VentoyFixture::make(skip, releaseVersion);
    if (!fixture) MARLOWICK_SKIP(test::CiProvides::yes, skip);
    drive = test::HelperTestDrive::attach(skip);
    if (!drive) MARLOWICK_SKIP(test::CiProvides::yes, skip);
    loopName = fs::path(drive->devicePath()).filename().string();

    // The cache the program finds under XDG_CACHE_HOME: a signed registry whose one
    // release is this archive, and that release's boot files stored by the acquirer.
    const fs::path cacheRoot = home.path() / "cache" / ApplicationCacheRoot::directoryName;
    ASSERT_EQ(ApplicationCacheRoot::makePrivateDirectories(cacheRoot), std::nullopt);
    const test::ReleaseArchive archive = test::ReleaseArchive::pack(
        releaseVersion, {{VentoyAsset::bootImg, fixture->bootImg},
                         {VentoyAsset::coreImg, fixture->coreImg},
                         {VentoyAsset::ventoyDiskImg, fixture->ventoyDiskImg}});
    const VentoyReleaseManifest manifest = archive.manifest("https://github.com/ventoy/Ventoy/releases/download");
    nlohmann::json record = registryRecord(manifest);
    record["minimumAppVersion"] = 1;  // this build has no build number of its own
    const test::Bytes payload = test::registryDocument({record});
    const VentoyRegistryCache registry(cacheRoot / VentoyRegistryCache::directoryName);
    ASSERT_EQ(registry.store(payload, test::opensslSign(payload, test::registryTestPrivateKey())), std::nullopt);
    const std::vector<std::uint8_t> archiveBytes = archive.archive;
    const VentoyAssetAcquirer acquirer(manifest, cacheRoot,
                                       [archiveBytes](const VentoyAssetAcquirer::ProgressCallback& progress,
                                                      const VentoyAssetAcquirer::CancelQuery&) {
                                           progress(1.0);
                                           return archiveBytes;
                                       });
    const VentoyAcquisitionResult acquired = acquirer.acquire([](const VentoyAcquisitionPhase&) {});
    ASSERT_TRUE(std::holds_alternative<VentoyAcquisitionResult::Acquired>(acquired.value))
        << ::testing::PrintToString(acquired);

    // Loop devices are no USB drives: the setting that offers every external disk.
    fs::create_directories(home.path() / "config" / "Marlowick");
    std::ofstream(home.path() / "config" / "Marlowick" / "Marlowick.conf") << "[General]\nShowNonUsbDisks=true\n";

    // The installed layout: <prefix>/bin/marlowick and its helper where the build installs it.
    prefix = home.path() / "prefix";
    fs::create_directories(prefix / "bin");
    fs::create_directories(LiveWorld::helperLocation(prefix / "bin").parent_path());
    fs::copy_file(MARLOWICK_PROGRAM_PATH, programPath());
    fs::copy_file(test::helperProgramPath, helperPath());

    image = home.path() / "rescue.iso";
    std::vector<std::uint8_t> content(3 * 1024 * 1024 + 123);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>((i * 2654435761U) >> 13);
    test::writeFile(image, content);
}

void LiveWorldOnLoop::TearDown() {
    if (!drive) return;
    // Whatever the program mounted from the drive's partitions, then the partitions.
    const test::CommandOutput mounts = test::runCommand("findmnt -rn -o TARGET,SOURCE");
    std::istringstream lines(mounts.output);
    for (std::string target, source; lines >> target >> source;) {
        if (source.rfind(drive->devicePath() + "p", 0) == 0) (void)test::runCommand("umount -l '" + target + "'");
    }
    (void)test::runCommand("partx -d " + drive->devicePath());
}

QStringList LiveWorldOnLoop::programArguments() const {
    return {QStringLiteral("--only-disk"), QString::fromStdString(loopName)};
}

fs::path LiveWorldOnLoop::helperPath() const { return LiveWorld::helperLocation(prefix / "bin"); }

std::string LiveWorldOnLoop::awaitDriveMenu(ProgramDriver& app, const std::string& expected, int milliseconds) {
    return app.awaitDriveMenu(expected, milliseconds, [this, &app] {
        if (app.send("state home.picker.row." + loopName).starts_with("ok visible=1")) {
            (void)app.send("click home.picker.row." + loopName);
        }
    });
}

std::shared_ptr<VentoyCatalogModel> LiveWorldOnLoop::offlineCatalog(ManualExecutor& main) const {
    return std::make_shared<VentoyCatalogModel>(
        main.executor(), VentoyCatalogModel::Options{.cache = VentoyRegistryCache(home.path() / "no-registry"),
                                                     .buildNumber = std::nullopt,
                                                     .registryEnabled = false,
                                                     .publicKeyBase64 = {},
                                                     .registryUrl = {},
                                                     .fetch = {}});
}

void LiveWorldOnLoop::pickOurDrive(HomeViewModel& model, ManualExecutor& main) const {
    model.refreshDisks();
    const auto& offered = model.availableDisks();
    const auto ours = std::find_if(offered.begin(), offered.end(),
                                   [&](const DiscoveredDisk& disk) { return disk.bsdName == loopName; });
    ASSERT_NE(ours, offered.end()) << "the scan did not list " << drive->devicePath();
    if (model.disk() != HelperDiskRef(*ours)) model.selectDisk(*ours);
    ASSERT_TRUE(main.runUntil([&] {
        return !model.state().is<HomeDriveState::Detecting>() && !model.state().is<HomeDriveState::NoDrive>();
    }));
}

bool LiveWorldOnLoop::awaitBlankDrive(ProgramDriver& app, std::string& why) {
    const std::string offered = awaitDriveMenu(app, "P---WE", 60'000);
    if (offered == "P---WE") return true;
    why = "the loop device was not offered as a blank drive: the Drive menu reads " + offered;
    return false;
}

void LiveWorldOnLoop::confirm(ProgramDriver& app) {
    ASSERT_EQ(app.send("wait home.confirm.sheet 10000"), "ok");
    ASSERT_EQ(app.send("click home.confirm.acknowledge"), "ok");
    ASSERT_EQ(app.send("click home.confirm.action"), "ok");
}

pid_t LiveWorldOnLoop::beginRawWrite(ProgramDriver& app, const fs::path& rawImage) {
    const auto failed = [&app](const std::string& what) {
        ADD_FAILURE() << what << "\n" << app.errors();
        return pid_t{0};
    };
    if (app.send("trigger Drive/Write a Disk Image…") != "ok") return failed("Write a Disk Image… is not offered");
    if (app.send("wait app.rawImagePicker 10000") != "ok") return failed("no file dialog");
    if (app.send("type fileNameEdit " + rawImage.string()) != "ok") return failed("no file name field");
    (void)app.send("key fileNameEdit Return");
    // The picker answers the model through the main loop, and the image's header is read
    // before the sheet opens: the sheet is looked for by quick reads until it shows.
    for (int tries = 0; tries < 400 && !app.send("state home.confirm.sheet").starts_with("ok visible=1"); ++tries) {
        QThread::msleep(50);
    }
    confirm(app);
    if (::testing::Test::HasFatalFailure()) return 0;
    const fs::path helper = helperPath();
    pid_t writer = 0;
    for (int tries = 0; tries < 3000 && writer == 0; ++tries) {
        if (app.send("text home.operation.stage") == "ok Writing image to the drive…") writer = processRunning(helper);
        if (writer == 0) QThread::msleep(10);
    }
    return writer != 0 ? writer : failed("the helper never began to write");
}

}  // namespace marlowick::testing
