#pragma once
// The helper's engine: runs one command on the raw device and turns the operation's own
// result into the wire result. Everything that can be refused without the drive is
// refused before the device is opened, so a refused command never unmounts anything: the
// options, a release no trusted manifest vouches for, boot files that are not that
// release's bytes (read once, through the boot-file opener, on a thread of their own: a
// stop while their storage stalls is answered at once, as one before writing, with nothing
// unmounted; the installer is handed the bytes read), a command the helper does not run,
// and for a raw write an image path
// that is not absolute, an image that cannot be opened (with the caller's rights, through
// the image provider), one stored on the target disk (with a source volume probe), and
// what the image's file tells up front and its first buffer refuse (RawImageUpFrontCheck: an
// empty image, one larger than the drive, one that looks incomplete or holds more than its
// file declares, one that can't be read).
// A raw write's image is opened once, and read only on a thread of its own, from its open
// to its first buffer before the drive is opened, and on to its end: a stop while the image
// stalls is answered at once, and then as one before writing, with nothing unmounted.
// A writing command cancelled before it writes ends cancelled before writing: cancel is
// asked for at the start, right before the open that unmounts the drive, while that open
// waits for another holder of the drive to let go (an open that failed after a stop ends
// so too), and right after it.
// The device is opened at most once per command (read-only for detect and listImages,
// read-write otherwise, which unmounts the disk first) and closed before run returns.
// Progress arrives as wire stages of the operation's stage names. Holds no state between
// commands; callbacks run on the caller's thread. No failure is thrown: each is a result.

#include <cstdint>
#include <memory>

#include "Block/FileOpener.hpp"
#include "Block/HelperDeviceProbe.hpp"
#include "Exfat/ExfatDirectoryReader.hpp"
#include "Format/DriveFormatter.hpp"
#include "HelperEngine/HelperBlockDeviceProvider.hpp"
#include "HelperWire/HelperEngineRunner.hpp"
#include "Image/RawImageWriter.hpp"
#include "Install/VentoyInstaller.hpp"

namespace marlowick {

class MarlowickEngineRunner final : public HelperEngineRunner {
public:
    // How far detect and listImages walk the data partition without mounting it.
    static constexpr ExfatReadOptions exfatReadOptions{8, 10000, false, 8192};
    // Sectors per read while detect looks for the installed version.
    static constexpr std::int64_t versionScanChunkSectors = 256;

    // Null providers throw std::invalid_argument. Without a source volume probe a raw
    // write's image is not looked for on the target disk. bootFileOpener opens the boot
    // files prepare and update name; none opens them with this process's rights.
    MarlowickEngineRunner(std::shared_ptr<HelperBlockDeviceProvider> deviceProvider,
                          std::shared_ptr<HelperRawImageSourceProvider> rawImageProvider, VentoyInstaller installer,
                          DriveFormatter formatter, RawImageWriter rawImageWriter,
                          std::shared_ptr<HelperSourceVolumeProbe> sourceVolumes = nullptr,
                          std::shared_ptr<const FileOpener> bootFileOpener = nullptr);

    using HelperEngineRunner::run;
    [[nodiscard]] HelperResult run(const HelperCommand& command, const HelperProgressHandler& onProgress,
                                   const HelperCancelCheck& isCancelled) override;

private:
    struct Callbacks {
        const HelperProgressHandler& onProgress;
        const HelperCancelCheck& isCancelled;
    };

    [[nodiscard]] HelperResult runCase(const HelperCommand::Detect& command, const Callbacks& callbacks);
    [[nodiscard]] HelperResult runCase(const HelperCommand::Prepare& command, const Callbacks& callbacks);
    [[nodiscard]] HelperResult runCase(const HelperCommand::Update& command, const Callbacks& callbacks);
    [[nodiscard]] HelperResult runCase(const HelperCommand::RemoveVentoy& command, const Callbacks& callbacks);
    [[nodiscard]] HelperResult runCase(const HelperCommand::AddImage& command, const Callbacks& callbacks);
    [[nodiscard]] HelperResult runCase(const HelperCommand::ListImages& command, const Callbacks& callbacks);
    [[nodiscard]] HelperResult runCase(const HelperCommand::WriteRawImage& command, const Callbacks& callbacks);
    // A writing command's drive, opened for writing (which unmounts it), with `body` run on
    // it; cancelled before writing when a cancel is seen before the open or right after it.
    template <class Body>
    [[nodiscard]] HelperResult withDriveToWrite(const HelperDiskRef& disk, HelperDriveOperationReport::Kind kind,
                                                const Callbacks& callbacks, const Body& body);

    std::shared_ptr<HelperBlockDeviceProvider> deviceProvider;
    std::shared_ptr<HelperRawImageSourceProvider> rawImageProvider;
    VentoyInstaller installer;
    DriveFormatter formatter;
    RawImageWriter rawImageWriter;
    std::shared_ptr<HelperSourceVolumeProbe> sourceVolumes;
    std::shared_ptr<const FileOpener> bootFileOpener;
};

}  // namespace marlowick
