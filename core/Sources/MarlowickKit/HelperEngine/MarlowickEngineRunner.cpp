#include "HelperEngine/MarlowickEngineRunner.hpp"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <variant>

#include "Assets/VentoyRegistrySignature.hpp"
#include "Detect/VentoyDriveDetector.hpp"
#include "Detect/VentoyVersionReader.hpp"
#include "Diagnostics/MarlowickLog.hpp"
#include "Fat32/Fat32Structures.hpp"
#include "HelperWire/HelperOptions.hpp"
#include "HelperWire/TargetVerification.hpp"
#include "Image/RawImageUpFrontCheck.hpp"
#include "Install/VentoyBootFiles.hpp"
#include "Install/VentoyInstallOptionsError.hpp"
#include "Install/VentoyInstallValidation.hpp"
#include "Text/CaseDescription.hpp"
#include "Threads/DetachedThread.hpp"

namespace marlowick {
namespace {

using Kind = HelperDriveOperationReport::Kind;
template <class Value>
using OrRefusal = std::variant<Value, HelperCommandError>;

HelperResult failed(HelperCommandError error) { return {HelperResult::Failed{std::move(error)}}; }

HelperCommandError invalidOptions(std::string detail) {
    return {HelperCommandError::InvalidOptions{std::move(detail)}};
}

HelperResult driveOperation(HelperDriveOperationReport report) {
    return {HelperResult::DriveOperation{std::move(report)}};
}

// The engine value of wire options, or the mapping's refusal in its own words.
template <class Map>
auto mapped(const Map& map) -> OrRefusal<decltype(map())> {
    try {
        return map();
    } catch (const HelperOptionMappingError& error) {
        return invalidOptions(render(error.value));
    } catch (const VentoyInstallOptionsError& error) {
        return invalidOptions(render(error.value));
    }
}

// The application sends absolute paths only; a relative one would be looked up from
// wherever the helper happened to start. `what` names the file ("the image").
std::optional<HelperCommandError> relativePathRefusal(const std::string& what, const std::string& path) {
    if (path.starts_with('/')) return std::nullopt;
    return HelperCommandError{HelperCommandError::MalformedCommand{
        what + " path " + CaseDescription::quoted(path) + " is not absolute; the helper opens absolute paths only"}};
}

// How often the wait for the boot files looks at the cancel.
constexpr std::chrono::milliseconds bootFilesCancelPoll{100};

// The release a trusted manifest vouches for, and its boot files, read into memory and
// checked against it: a swapped or damaged file is refused while the drive is still
// mounted and untouched, and the installer writes these very bytes.
struct TrustedRelease {
    VentoyReleaseManifest manifest;
    VentoyBootFiles files;
};

// What the boot files' reading and the wait for it share; whichever lets go of it last frees it.
struct BootFilesReading {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<std::variant<VentoyBootFiles, std::string>> files;
};

// The boot files, read on a thread of their own, which is never joined: they lie in the
// user's cache folder, perhaps on a network mount that stalls, and this thread must answer
// a stop at any moment. It waits, looking at the cancel about every poll; none once the
// cancel came first, and the reading then ends alone, whenever its storage lets it.
std::optional<std::variant<VentoyBootFiles, std::string>> readBootFiles(
    VentoyAssetSet assets, VentoyReleaseManifest manifest, std::shared_ptr<const FileOpener> opener,
    const std::function<bool()>& isCancelled) {
    auto reading = std::make_shared<BootFilesReading>();
    try {
        DetachedThread::start([reading, assets = std::move(assets), manifest = std::move(manifest),
                               opener = std::move(opener)](DetachedThread&) {
            std::variant<VentoyBootFiles, std::string> files;
            try {
                files = VentoyBootFiles::load(assets, manifest, *opener);
            } catch (const std::exception& error) {
                files = std::string("the boot files could not be read: ") + error.what();
            }
            const std::lock_guard lock(reading->mutex);
            reading->files = std::move(files);
            reading->done.notify_all();
        });
    } catch (const std::exception& error) {
        return std::string("the boot files could not be read: ") + error.what();
    }
    std::unique_lock lock(reading->mutex);
    while (!reading->done.wait_for(lock, bootFilesCancelPoll, [&] { return reading->files.has_value(); })) {
        if (isCancelled()) return std::nullopt;
    }
    // The files may come just after a stop: the stop is answered, before anything about
    // them or the drive is decided.
    if (isCancelled()) return std::nullopt;
    return std::move(*reading->files);
}

// The trusted release and its boot files, once each file is named by an absolute path;
// none when a cancel came first.
std::optional<OrRefusal<TrustedRelease>> trustedRelease(const HelperAssetRefSet& assets,
                                                        std::shared_ptr<const FileOpener> opener,
                                                        const std::function<bool()>& isCancelled) {
    const VentoyAssetSet files = assets.assetSet();
    for (const VentoyAsset asset : allVentoyAssets) {
        const std::string what = "the " + std::string(outputFileName(asset));
        if (auto refusal = relativePathRefusal(what, files.url(asset).string())) return *std::move(refusal);
    }
    std::optional<VentoyReleaseManifest> manifest =
        assets.trustedManifest(VentoyReleaseManifest::available(), VentoyRegistrySignature::pinnedPublicKeyBase64);
    if (!manifest) return invalidOptions("Ventoy " + assets.version + " is not a verified release");
    auto read = readBootFiles(files, *manifest, std::move(opener), isCancelled);
    if (!read) return std::nullopt;
    if (auto* refusal = std::get_if<std::string>(&*read)) return invalidOptions(std::move(*refusal));
    return TrustedRelease{std::move(*manifest), std::move(std::get<VentoyBootFiles>(*read))};
}

// Runs `body` on the opened device and closes it on every way out; a failed open is the
// provider's error and runs nothing.
template <class Body>
HelperResult withDevice(HelperDeviceOpenResult opened, const Body& body) {
    if (auto* error = std::get_if<HelperCommandError>(&opened)) return failed(std::move(*error));
    const std::unique_ptr<BlockDevice> device = std::move(std::get<std::unique_ptr<BlockDevice>>(opened));
    struct Closer {
        BlockDevice& device;
        ~Closer() { device.close(); }
    } closer{*device};
    return body(*device);
}

// The bytes of the drive a reference names; none for a geometry the device provider
// refuses (below 1, or past what 64 bits hold).
std::optional<std::int64_t> capacityOf(const HelperDiskRef& disk) {
    std::int64_t bytes = 0;
    if (disk.sectorSize < 1 || disk.sectorCount < 1) return std::nullopt;
    if (__builtin_mul_overflow(disk.sectorSize, disk.sectorCount, &bytes)) return std::nullopt;
    return bytes;
}

// Converts to the progress handler of every operation: each stage becomes the wire stage
// of the same name, with the operation's byte counts.
auto wireProgress(const HelperProgressHandler& onProgress) {
    return [&onProgress](auto stage, const std::optional<ByteProgress>& progress) {
        if (onProgress) onProgress(HelperProgress(stage, progress));
    };
}

auto cancellation(const HelperCancelCheck& isCancelled) {
    return [&isCancelled] { return isCancelled && isCancelled(); };
}

std::optional<std::string> installedVersion(BlockDevice& device, const VentoyLayout& layout) {
    const VentoyVersionResult result =
        VentoyVersionReader::read(device, layout, MarlowickEngineRunner::versionScanChunkSectors);
    if (const auto* found = std::get_if<VentoyVersionResult::Found>(&result.value)) return found->version;
    return std::nullopt;
}

// exFAT first; a data partition that is not exFAT may be FAT32. A failed read gives no usage.
std::optional<HelperDriveUsage> usage(BlockDevice& device, const VentoyLayout& layout) {
    const ExfatFreeSpaceResult exfat =
        ExfatDirectoryReader::readFreeSpace(device, layout, MarlowickEngineRunner::exfatReadOptions);
    if (!std::holds_alternative<ExfatFreeSpaceResult::NotExfat>(exfat.value)) return HelperDriveUsage::from(exfat);
    const std::optional<Fat32Structures::FreeSpace> fat32 =
        Fat32Structures::readFreeSpace(device, layout.part1StartSector);
    if (!fat32) return std::nullopt;
    return HelperDriveUsage{fat32->freeBytes, fat32->totalBytes, std::string(rawValue(DriveFilesystem::fat32))};
}

}  // namespace

MarlowickEngineRunner::MarlowickEngineRunner(std::shared_ptr<HelperBlockDeviceProvider> devices,
                                             std::shared_ptr<HelperRawImageSourceProvider> images,
                                             VentoyInstaller ventoyInstaller, DriveFormatter driveFormatter,
                                             RawImageWriter imageWriter,
                                             std::shared_ptr<HelperSourceVolumeProbe> sourceVolumeProbe,
                                             std::shared_ptr<const FileOpener> bootFiles)
    : deviceProvider(std::move(devices)),
      rawImageProvider(std::move(images)),
      installer(std::move(ventoyInstaller)),
      formatter(std::move(driveFormatter)),
      rawImageWriter(imageWriter),
      sourceVolumes(std::move(sourceVolumeProbe)),
      bootFileOpener(bootFiles ? std::move(bootFiles) : std::make_shared<const DefaultFileOpener>()) {
    if (!deviceProvider || !rawImageProvider) throw std::invalid_argument("MarlowickEngineRunner needs both providers");
}

// The cancel is asked for again right before the open: run's first look may come a moment
// before a cancel sent with the command is seen. The open asks for it too while it waits
// for a holder of the drive to let go, and gives up on a stop: an open that failed once a
// stop was asked for wrote nothing, and ends as cancelled before writing, not as a drive in
// use. It is asked once more after the open, so that a run cancelled before its first write
// ends as cancelled before writing (the drive's bytes unchanged), never as one stopped
// part-way.
template <class Body>
HelperResult MarlowickEngineRunner::withDriveToWrite(const HelperDiskRef& disk, Kind kind, const Callbacks& callbacks,
                                                     const Body& body) {
    const auto cancelled = cancellation(callbacks.isCancelled);
    const auto stopped = [kind] { return driveOperation(HelperDriveOperationReport::cancelledBeforeStart(kind)); };
    if (cancelled()) return stopped();
    HelperDeviceOpenResult opened = deviceProvider->open(disk, BlockAccessMode::readWrite, cancelled);
    if (std::holds_alternative<HelperCommandError>(opened) && cancelled()) return stopped();
    return withDevice(std::move(opened), [&](BlockDevice& device) {
        if (cancelled()) return stopped();
        return body(device);
    });
}

HelperResult MarlowickEngineRunner::run(const HelperCommand& command, const HelperProgressHandler& onProgress,
                                        const HelperCancelCheck& isCancelled) {
    // A cancel that came before the work (the cancel line, SIGTERM): the drive is neither
    // opened nor unmounted. Detect and listImages only read, and run to their end.
    if (isCancelled && isCancelled()) {
        if (std::optional<HelperResult> cancelled = HelperResult::cancelledBeforeStart(command)) return *cancelled;
    }
    const Callbacks callbacks{onProgress, isCancelled};
    return std::visit([&](const auto& request) { return runCase(request, callbacks); }, command.value);
}

HelperResult MarlowickEngineRunner::runCase(const HelperCommand::Detect& command, const Callbacks&) {
    return withDevice(deviceProvider->open(command.disk, BlockAccessMode::readOnly, {}), [](BlockDevice& device) {
        const VentoyDetectionResult detection = VentoyDriveDetector::detect(device);
        if (const auto* failure = std::get_if<VentoyDetectionResult::ReadFailed>(&detection.value)) {
            return HelperResult{HelperResult::DetectReadFailed{HelperBlockError(failure->error)}};
        }
        const VentoyDriveStatus& status = std::get<VentoyDetectionResult::Detected>(detection.value).status;
        std::optional<std::string> version;
        std::optional<HelperDriveUsage> dataUsage;
        if (const auto* ventoy = std::get_if<VentoyDriveStatus::Ventoy>(&status.value)) {
            version = installedVersion(device, ventoy->layout);
            dataUsage = usage(device, ventoy->layout);
        }
        return HelperResult{HelperResult::Detected{HelperDriveStatus(status, std::move(version), std::move(dataUsage))}};
    });
}

HelperResult MarlowickEngineRunner::runCase(const HelperCommand::Prepare& command, const Callbacks& callbacks) {
    const auto options = mapped([&] { return command.options.engineOptions(); });
    if (const auto* refusal = std::get_if<HelperCommandError>(&options)) return failed(*refusal);
    const auto release = trustedRelease(command.assets, bootFileOpener, cancellation(callbacks.isCancelled));
    if (!release) return driveOperation(HelperDriveOperationReport::cancelledBeforeStart(Kind::prepare));
    if (const auto* refusal = std::get_if<HelperCommandError>(&*release)) return failed(*refusal);
    const TrustedRelease& trusted = std::get<TrustedRelease>(*release);
    // The installer would refuse this too, but only after the open has unmounted the drive.
    if (auto refusal = VentoyInstallValidation::validatePartitionStyle(
            std::get<VentoyInstallOptions>(options).partitionStyle(), command.disk.sectorSize)) {
        return driveOperation(
            HelperDriveOperationReport::aborted(Kind::prepare, std::move(*refusal), DriveRefusal::layoutRefused));
    }
    return withDriveToWrite(command.disk, Kind::prepare, callbacks, [&](BlockDevice& device) {
        const std::int32_t diskSignature =
            command.diskSignature ? *command.diskSignature : VentoyInstaller::newDiskSignature();
        const VentoyInstallResult result =
            installer.install(device, trusted.files, trusted.manifest, diskSignature,
                              std::get<VentoyInstallOptions>(options), wireProgress(callbacks.onProgress),
                              cancellation(callbacks.isCancelled));
        return driveOperation(HelperDriveOperationReport(Kind::prepare, result));
    });
}

HelperResult MarlowickEngineRunner::runCase(const HelperCommand::Update& command, const Callbacks& callbacks) {
    const auto release = trustedRelease(command.assets, bootFileOpener, cancellation(callbacks.isCancelled));
    if (!release) return driveOperation(HelperDriveOperationReport::cancelledBeforeStart(Kind::update));
    if (const auto* refusal = std::get_if<HelperCommandError>(&*release)) return failed(*refusal);
    const TrustedRelease& trusted = std::get<TrustedRelease>(*release);
    return withDriveToWrite(command.disk, Kind::update, callbacks, [&](BlockDevice& device) {
        const VentoyInstallResult result =
            installer.update(device, trusted.files, trusted.manifest, wireProgress(callbacks.onProgress),
                             cancellation(callbacks.isCancelled));
        return driveOperation(HelperDriveOperationReport(Kind::update, result));
    });
}

HelperResult MarlowickEngineRunner::runCase(const HelperCommand::RemoveVentoy& command, const Callbacks& callbacks) {
    const auto values = mapped([&] { return command.options.engineValues(); });
    if (const auto* refusal = std::get_if<HelperCommandError>(&values)) return failed(*refusal);
    const auto& engineValues = std::get<HelperRemoveOptions::EngineValues>(values);
    return withDriveToWrite(command.disk, Kind::removeVentoy, callbacks, [&](BlockDevice& device) {
        const DriveFormatResult result = formatter.format(
            device, engineValues.filesystem, engineValues.partitionStyle, command.options.volumeLabel,
            command.options.dataClusterBytes, DriveFormatter::newDiskSignature(), wireProgress(callbacks.onProgress),
            cancellation(callbacks.isCancelled));
        return driveOperation(HelperDriveOperationReport::fromResult(Kind::removeVentoy, result));
    });
}

HelperResult MarlowickEngineRunner::runCase(const HelperCommand::AddImage&, const Callbacks&) {
    return failed({HelperCommandError::MalformedCommand{"addImage runs in the app through the mounted volume"}});
}

HelperResult MarlowickEngineRunner::runCase(const HelperCommand::ListImages& command, const Callbacks&) {
    const HelperVentoyLayout& wire = command.ventoyLayout;
    if (!partitionStyleFromRaw(wire.partitionStyle)) {
        return failed({HelperCommandError::MalformedCommand{"unknown partition style \"" + wire.partitionStyle + "\""}});
    }
    const std::optional<VentoyLayout> layout = wire.ventoyLayout();
    if (!layout) {
        return failed({HelperCommandError::MalformedCommand{"sector size " + std::to_string(wire.sectorSize) +
                                                            " is out of range"}});
    }
    return withDevice(deviceProvider->open(command.disk, BlockAccessMode::readOnly, {}), [&](BlockDevice& device) {
        const ExfatListingResult listing = ExfatDirectoryReader::readImages(
            device, *layout, ExfatDirectoryReader::bootableImageExtensions, exfatReadOptions);
        return HelperResult{HelperResult::ImageListing{HelperImageListing(listing)}};
    });
}

HelperResult MarlowickEngineRunner::runCase(const HelperCommand::WriteRawImage& command, const Callbacks& callbacks) {
    if (auto refusal = relativePathRefusal("the image", command.sourcePath)) return failed(*std::move(refusal));
    // The image is opened once, with the caller's rights, before anything is decided about
    // it: the checks below look at that open file, the one the write reads, and a path the
    // caller cannot reach is only ever "couldn't open", whether or not something lies there.
    // Its open and every read of it run on the reading's own thread, which also fills its
    // first buffer before the drive is opened: this thread only waits, and answers a stop
    // at once, however long the image's storage takes (a stalled network mount).
    const std::optional<std::int64_t> capacity = capacityOf(command.disk);
    const std::unique_ptr<RawImageReadAhead> reading = rawImageWriter.readAhead(
        [images = rawImageProvider, path = command.sourcePath] {
            const std::unique_ptr<RawImageSource> source = images->source(path);
            if (!source) return RawImageOpening{RawImageOpenResult::failed("no source"), std::nullopt, std::nullopt};
            return RawImageOpening::of(*source);
        },
        capacity ? command.disk.sectorSize : std::int64_t{512}, capacity);
    const auto cancelled = cancellation(callbacks.isCancelled);
    switch (reading->awaitFirstBuffer(cancelled)) {
        case RawImageReadAhead::FirstBuffer::cancelled:
            return driveOperation(HelperDriveOperationReport::cancelledBeforeStart(Kind::writeRawImage));
        case RawImageReadAhead::FirstBuffer::failed:
            return failed({HelperCommandError::CouldNotOpenSource{command.sourcePath}});
        case RawImageReadAhead::FirstBuffer::ready:
            break;
    }

    // Refused while the drive's volumes are still mounted: writing an image over the disk
    // it is read from ends in an unreadable image with the user's volume gone.
    if (sourceVolumes) {
        const std::optional<DeviceNumber> fileSystem = reading->fileSystem();
        const std::string target =
            TargetVerification::wholeDiskBSDName(command.disk.rawDevicePath).value_or(command.disk.rawDevicePath);
        if (fileSystem && sourceVolumes->wholeDiskBSDName(*fileSystem) == target) {
            MarlowickLog::targetRefused(target, "the raw-write source lives on the target disk");
            return failed({HelperCommandError::SourceOnTarget{}});
        }
    }
    // What the file tells up front, and its first buffer: an image that looks cut off, is
    // too large as its size, its index or its measure says, is empty once decompressed, can't be read from its start,
    // or already holds more than its file declares is refused with its kind. The writer
    // refuses most of these too, but only once the drive is open, and so unmounted.
    std::optional<RawImageUpFrontCheck::Refusal> refusal;
    if (capacity) refusal = RawImageUpFrontCheck::fileRefusal(reading->facts(), *capacity);
    const RawImageFill first = reading->firstFill();
    if (!refusal) refusal = RawImageUpFrontCheck::firstReadRefusal(first);
    if (!refusal) refusal = RawImageUpFrontCheck::overrunRefusal(first, reading->facts());
    if (refusal) {
        return driveOperation(HelperDriveOperationReport::aborted(Kind::writeRawImage, std::move(refusal->reason),
                                                                  refusal->refusal, refusal->imageMemoryNeeded));
    }
    return withDriveToWrite(command.disk, Kind::writeRawImage, callbacks, [&](BlockDevice& device) {
        const RawImageWriteResult result = rawImageWriter.write(device, *reading, command.verify,
                                                                wireProgress(callbacks.onProgress), cancelled);
        return driveOperation(HelperDriveOperationReport(result));
    });
}

}  // namespace marlowick
