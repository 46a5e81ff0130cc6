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

namespace {

// The state letter of a process ('T' stopped, 'Z' ended but not yet reaped), or 0 when it
// has none left.
char processState(pid_t process) {
    std::ifstream in("/proc/" + std::to_string(process) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const std::size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() ? stat[end + 2] : '\0';
}

// The file whose presence asks the stand-in helper to hold the next process at its start.
fs::path holdRequest(const fs::path& home) { return home / "hold-next-helper"; }
// The file whose presence asks it to let the next process hear its command and nothing after.
fs::path deafRequest(const fs::path& home) { return home / "deafen-next-helper"; }

}  // namespace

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
    fs::create_directories(helperPath().parent_path());
    fs::copy_file(MARLOWICK_PROGRAM_PATH, programPath());
    fs::copy_file(test::helperProgramPath, helperPath());
    // In the installed helper's place: holds the one process asked for (the request file
    // taken, its id written) at its start, before it reads its command; then, in the same
    // process, the helper itself. While a helper is asked to be deaf, each process reads the
    // command line itself and gives the helper that line alone: the program's input stays
    // open beside it (so that the cancel line is still written), but nothing after the
    // command reaches the helper. The first write of an image takes the request; a read of
    // the drive started meanwhile, which is never stopped, just runs.
    const fs::path installedHelper = LiveWorld::helperLocation(prefix / "bin");
    fs::create_directories(installedHelper.parent_path());
    const std::string request = holdRequest(home.path()).string();
    const std::string deaf = deafRequest(home.path()).string();
    std::ofstream(installedHelper) << "#!/bin/sh\n"
                                   << "if mv '" << request << "' '" << request << ".taken' 2>/dev/null; then\n"
                                   << "  echo $$ > '" << request << ".part' && mv '" << request << ".part' '"
                                   << request << ".pid'\n"
                                   << "  kill -STOP $$\n"
                                   << "fi\n"
                                   << "if [ -e '" << deaf << "' ]; then\n"
                                   << "  IFS= read -r command\n"
                                   << "  printf '%s\\n' \"$command\" > '" << deaf << "'.$$\n"
                                   << "  case \"$command\" in *writeRawImage*) mv '" << deaf << "' '" << deaf
                                   << ".taken';; esac\n"
                                   << "  exec '" << helperPath().string() << "' \"$@\" 3<&0 < '" << deaf
                                   << "'.$$\n"
                                   << "fi\n"
                                   << "exec '" << helperPath().string() << "' \"$@\"\n";
    fs::permissions(installedHelper, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);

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
    if (app.send("type app.rawImagePicker.name " + rawImage.string()) != "ok") return failed("no file name field");
    (void)app.send("key app.rawImagePicker.name Return");
    // The picker answers the model through the main loop, and the image's header is read
    // before the sheet opens: the sheet is looked for by quick reads until it shows.
    for (int tries = 0; tries < 400 && !app.send("state home.confirm.sheet").starts_with("ok visible=1"); ++tries) {
        QThread::msleep(50);
    }
    holdNextHelper();
    confirm(app);
    if (::testing::Test::HasFatalFailure()) return 0;
    const pid_t writer = awaitHeldHelper(60'000);
    if (writer == 0) return failed("the program started no helper");
    // Begun: the window says it writes, and the bar has moved.
    const bool writing = runHeldHelperUntil(writer, [&app] {
        const std::string percent = app.send("text home.operation.progress.percent");
        return app.send("text home.operation.stage") == "ok Writing image to the drive…" &&
               percent.starts_with("ok ") && percent != "ok 0%";
    });
    if (!writing) {
        (void)::kill(writer, SIGCONT);
        return failed("the helper never began to write");
    }
    return writer;
}

bool LiveWorldOnLoop::runHeldHelperUntil(pid_t helper, const std::function<bool()>& reached) {
    // At most about seven minutes of slices: longer than any write of these tests takes.
    for (int slices = 0; slices < 6000; ++slices) {
        if (reached()) return true;
        const char state = processState(helper);
        if (state == '\0' || state == 'Z') break;
        if (::kill(helper, SIGCONT) != 0) break;
        QThread::msleep(15);
        (void)::kill(helper, SIGSTOP);
        QThread::msleep(60);
    }
    return reached();
}

void LiveWorldOnLoop::deafenNextHelper() { std::ofstream{deafRequest(home.path())}; }

void LiveWorldOnLoop::holdNextHelper() {
    const fs::path request = holdRequest(home.path());
    std::error_code ignored;
    fs::remove(request.string() + ".taken", ignored);
    fs::remove(request.string() + ".pid", ignored);
    std::ofstream{request};
}

pid_t LiveWorldOnLoop::awaitHeldHelper(int milliseconds) {
    const fs::path written = holdRequest(home.path()).string() + ".pid";
    for (int waited = 0; waited < milliseconds; waited += 10) {
        pid_t held = 0;
        if (std::ifstream in(written); in >> held && held > 0) {
            // The process stops itself just after it has written its id.
            for (int tries = 0; tries < 1000 && processState(held) != 'T'; ++tries) QThread::msleep(10);
            return processState(held) == 'T' ? held : 0;
        }
        QThread::msleep(10);
    }
    return 0;
}

}  // namespace marlowick::testing
