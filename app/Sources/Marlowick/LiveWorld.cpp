/*
 * Builds the live home model. It finds the helper program relative to the running program's folder
 * and wraps it in a privileged runner inside the mounted-volume runner. It then resolves the cache
 * root and gives the model closures that scan sysfs disks, eject drives, check and fetch boot
 * files through the catalog, and reach files on mounted drives. makeModel drives the other
 * functions here, and it makes one volume-mount probe that both the runner and the file access
 * share.
 */
#include "LiveWorld.hpp"

#include <unistd.h>

#include <QCoreApplication>

#include "Assets/ApplicationCacheRoot.hpp"
#include "Download/VentoyAssetAcquirer.hpp"
#include "Block/SysfsDiskScanner.hpp"
#include "Block/WholeDiskUnmounter.hpp"
#include "Files/LiveVolumeMountProbe.hpp"
#include "Files/MountedDriveFileAccess.hpp"
#include "Files/MountedVolumeEngineRunner.hpp"
#include "Files/UdisksVolumeProbe.hpp"
#include "HelperClient/PrivilegedSubprocessEngineRunner.hpp"
#include "Block/SysfsDeviceProbe.hpp"
#include "Home/DriveImageListing.hpp"
#include "Home/UnavailableEngineRunner.hpp"
#include "ImagePickers.hpp"

namespace marlowick::LiveWorld {
namespace {

// 4 × 1024 × 1024 = 4,194,304 bytes per chunk, handed to the image copier in makeRunner.
constexpr int copyChunkBytes = 4 * 1024 * 1024;

// Called off the main thread. Through udisks2 when it answers; without it, a root process
// can still unmount the drive's file systems itself, which is all a loop device allows.
DriveEjectResult ejectDisk(const HelperDiskRef& disk) {
    // Keeps only what follows the last slash: "/dev/sdb" gives "sdb", and a path without a slash
    // is used whole. A path ending in a slash leaves nothing and fails below.
    std::string name = disk.rawDevicePath;
    if (const std::size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
    if (name.empty()) return {DriveEjectResult::Failed{"no device name in " + disk.rawDevicePath}};
    if (UdisksVolumeProbe::serviceAnswers()) return UdisksVolumeProbe::ejectDrive(name);
    // Without the disk service, only a process whose effective user is root may go on to unmount
    // by itself.
    if (::geteuid() != 0) return {DriveEjectResult::Failed{"no disk service answers on the system bus"}};
    const DiskUnmountResult unmounted = WholeDiskUnmounter().unmountWholeDisk(name);
    // Anything but a refusal counts as ejected, reported with the flag false.
    if (const auto* refused = std::get_if<DiskUnmountRefused>(&unmounted)) return {DriveEjectResult::Failed{refused->detail}};
    return {DriveEjectResult::Ejected{false}};
}

}  // namespace

// An absolute value on the right replaces programFolder entirely; a relative one is normalised, so
// "/usr/bin" with "../libexec/x" gives "/usr/libexec/x".
std::filesystem::path helperLocation(const std::filesystem::path& programFolder) {
    // The build's install layout: relative to the program's folder, or absolute.
    return (programFolder / MARLOWICK_HELPER_FROM_PROGRAM).lexically_normal();
}

std::optional<std::filesystem::path> installedHelper(const std::filesystem::path& programFolder) {
    const std::filesystem::path helper = helperLocation(programFolder);
    // access() checks execute permission for the real user; a missing or non-executable file both
    // give none.
    if (::access(helper.c_str(), X_OK) != 0) return std::nullopt;
    return helper;
}

std::shared_ptr<HelperEngineRunner> makeRunner(const std::optional<std::filesystem::path>& helper, bool alreadyRoot,
                                               std::shared_ptr<VolumeMountProbe> volumes) {
    // With no helper the model is still built, around a runner that cannot run anything.
    if (!helper) return std::make_shared<UnavailableEngineRunner>();
    using Elevation = PrivilegedSubprocessEngineRunner::Elevation;
    // pkexec is skipped only when the process already runs as root.
    auto privileged = std::make_shared<PrivilegedSubprocessEngineRunner>(
        helper->string(), alreadyRoot ? Elevation::alreadyRoot : Elevation::adminPrompt);
    // The mounted-volume runner gets its own sysfs device probe but shares `volumes` with the
    // drive file access made in makeModel.
    return std::make_shared<MountedVolumeEngineRunner>(std::move(privileged), std::make_shared<SysfsDeviceProbe>(),
                                                       std::move(volumes), MountedImageCopier(copyChunkBytes));
}

std::filesystem::path cacheRoot() {
    const ApplicationCacheRoot::Result resolved = ApplicationCacheRoot::resolve(ApplicationCacheRoot::currentEnvironment());
    if (const auto* root = std::get_if<ApplicationCacheRoot::Resolved>(&resolved)) return root->path;
    // Not even a temporary folder could be made: the cache then fails where it is used,
    // with its own error, and nothing else is stopped.
    return std::filesystem::temp_directory_path() / ApplicationCacheRoot::directoryName;
}

std::shared_ptr<HomeViewModel> makeModel(MainExecutor executor, std::shared_ptr<VentoyCatalogModel> catalog,
                                         const AppSettings::Startup& settings, BackgroundStarter startBackground,
                                         std::filesystem::path programFolder, DelayedMainExecutor postLater) {
    // Chosen once: udisks2 when it answers, mount(8) for a root process without it.
    const std::shared_ptr<VolumeMountProbe> volumes = liveVolumeMountProbe();
    // An empty folder means the running executable's own folder.
    if (programFolder.empty()) programFolder = QCoreApplication::applicationDirPath().toStdString();
    const std::filesystem::path root = cacheRoot();

    HomeViewModel::Arguments arguments;
    // The effective user ID decides whether the helper is started directly or through the admin
    // prompt.
    arguments.runner = makeRunner(installedHelper(programFolder), ::geteuid() == 0, volumes);
    arguments.initialState = HomeDriveState{HomeDriveState::NoDrive{}};
    arguments.driveVisibility = settings.showNonUsbDisks ? DriveVisibility::allExternal : DriveVisibility::usbOnly;
    arguments.includeFixedStorage = settings.showFixedStorage;
    arguments.verifyCopiedImages = settings.verifyCopiedImages;
    // Every whole disk (or the one a test's run is shown): the model applies its own
    // visibility and fixed-storage filters.
    arguments.listDisks = [only = settings.onlyDisk] {
        std::vector<DiscoveredDisk> disks = SysfsDiskScanner().scan();
        // With a disk named in the settings, every other disk is dropped by its bsdName before the
        // model sees the list.
        if (only) std::erase_if(disks, [&](const DiscoveredDisk& disk) { return disk.bsdName != *only; });
        return disks;
    };
    arguments.pickImageFile = ImagePickers::imagePicker();
    arguments.pickRawImageFile = ImagePickers::rawImagePicker();
    arguments.ejectDisk = ejectDisk;
    // catalog and root are captured by value, so the closures stay valid after makeModel returns.
    arguments.isAssetCached = [catalog, root](const std::optional<std::string>& version) {
        return VentoyAssetProvider(root).isCached(catalog->catalog()->manifest(version));
    };
    arguments.acquireAssets = [catalog, root](const std::optional<std::string>& version,
                                              const VentoyAssetAcquirer::PhaseCallback& onPhase,
                                              const std::function<bool()>& isCancelled) {
        // A new acquirer is made for each call from the manifest of the version asked for, with
        // the same cache root as isAssetCached.
        return VentoyAssetAcquirer(catalog->catalog()->manifest(version), root).acquire(onPhase, isCancelled);
    };
    // One object serves both the model's file access and the image listing built from it.
    auto access = std::make_shared<MountedDriveFileAccess>(std::make_shared<SysfsDeviceProbe>(), volumes);
    arguments.fileAccess = access;
    arguments.listDriveImages = driveImageListing(std::move(access));
    arguments.catalog = std::move(catalog);
    arguments.startBackground = std::move(startBackground);
    arguments.postLater = std::move(postLater);
    return HomeViewModel::create(std::move(executor), std::move(arguments));
}

}  // namespace marlowick::LiveWorld
