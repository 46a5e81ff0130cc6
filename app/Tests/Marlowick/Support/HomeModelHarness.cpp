/*
 * Builds HomeViewModels for tests over the harness's scripted parts and records what they do. The
 * constructor gives the harness a catalog with the registry switched off and its cache in the
 * harness's temporary folder. make wires each model hook to a harness field or counter, subscribes
 * to the model's announcements and keeps the model, so settle and answerRawImagePick can run its
 * queued work by hand. The free helpers build the disks, layouts, engine results and asset sets
 * that tests put into those fields.
 */
#include "Support/HomeModelHarness.hpp"

#include <algorithm>
#include <utility>

namespace marlowick::testing {

// catalog can use main and folder here only because the header declares it after them; members
// initialise in declaration order.
HomeModelHarness::HomeModelHarness()
    : catalog(std::make_shared<VentoyCatalogModel>(
          main.executor(), VentoyCatalogModel::Options{.cache = VentoyRegistryCache(folder.path() / "registry"),
                                                       .buildNumber = "1",
                                                       .registryEnabled = false,
                                                       .publicKeyBase64 = {},
                                                       .registryUrl = {},
                                                       .fetch = {}})) {}

// Hooks capture this and read fields at call time, so tests may change disks, picks or answers
// after make. runner, acquire and files are copied in now, so reassigning those fields later does
// not reach this model.
std::shared_ptr<HomeViewModel> HomeModelHarness::make(std::optional<HelperDiskRef> disk, HomeDriveState initialState,
                                                      bool withFileAccess) {
    HomeViewModel::Arguments arguments{
        .runner = runner,
        .disk = std::move(disk),
        .initialState = std::move(initialState),
        .driveVisibility = visibility,
        .includeFixedStorage = includeFixedStorage,
        .verifyCopiedImages = true,
        .listDisks =
            [this] {
                ++diskListings;
                return disks;
            },
        .pickImageFile =
            [this](const HomeViewModel::PickFileAnswer& answer) {
                ++imagePicks;
                // A test's picker wins over holding, and holding over answering at once;
                // imagePicks counts every request either way.
                if (imagePicker) {
                    imagePicker(answer);
                } else if (holdPicks) {
                    // The answer is stored, not called: the model waits until the test calls
                    // heldPick.
                    heldPick = answer;
                } else {
                    answer(imageToPick);
                }
            },
        .pickRawImageFile =
            [this](const HomeViewModel::PickFileAnswer& answer) {
                // Same order as the image picker and the same heldPick, so a held pick from either
                // picker replaces one still waiting from the other.
                ++rawImagePicks;
                if (rawImagePicker) {
                    rawImagePicker(answer);
                } else if (holdPicks) {
                    heldPick = answer;
                } else {
                    answer(rawImageToPick);
                }
            },
        .ejectDisk =
            [this](const HelperDiskRef& ejecting) {
                // Every eject is recorded and answered with ejectAnswer.
                ejected.push_back(ejecting);
                return ejectAnswer;
            },
        .isAssetCached =
            [this](const std::optional<std::string>& version) {
                // Each version asked about is recorded; every query gets the same assetsCached
                // answer.
                cachedQueries.push_back(version);
                return assetsCached;
            },
        .acquireAssets = acquire,
        .listDriveImages = withFileAccess ? HomeViewModel::ListDriveImages([this](const HelperDiskRef&,
                                                                                  const HelperVentoyLayout&,
                                                                                  const DriveFileCancelCheck& cancelled) {
            ++mountedListings;
            // The cancel check is called once per listing, so the recorded value is its answer at
            // the moment the listing ran.
            mountedListingsCancelled.push_back(cancelled());
            return mountedImages;
        })
                                          : HomeViewModel::ListDriveImages(),
        .fileAccess = withFileAccess ? files : nullptr,
        .catalog = catalog,
        .startBackground = startBackground ? startBackground : background.starter(),
        .clock = [this] { return now; },
        .postLater = postLater ? postLater : main.delayedExecutor(),
    };
    model = HomeViewModel::create(main.executor(), std::move(arguments));
    // The history starts with the initial state, so states holds one entry before anything
    // changes.
    states = {model->state()};
    changes.clear();
    // Every announcement is recorded, and a state announcement also snapshots the state at that
    // moment.
    model->observers().subscribe([this](Property property) {
        changes.push_back(property);
        if (property == Property::state) states.push_back(model->state());
    });
    return model;
}

void HomeModelHarness::settle() {
    // Both queues are run on each pass, since the sum evaluates both sides. This repeats because a
    // job's result posted to main can start another job, and it ends only when a whole pass runs
    // nothing.
    while (background.runAll() + main.runAll() > 0) {
    }
}

void HomeModelHarness::answerRawImagePick() {
    // The first main run delivers the picker's answer. Only if the model is then reading the raw
    // image does the newest background job run, leaving older jobs queued, and main runs again to
    // take its result.
    main.runAll();
    if (model && model->rawImageReading()) background.runNewest();
    main.runAll();
}

int HomeModelHarness::announced(Property property) const {
    // Counts over changes, which forget clears and make resets.
    return static_cast<int>(std::count(changes.begin(), changes.end(), property));
}

// A whole, removable, ejectable external disk: 31,250,000 sectors of 512 bytes is exactly the
// 16,000,000,000 bytes given as capacity.
DiscoveredDisk usbStick(const std::string& bsdName, const std::string& serial, const std::string& name) {
    DiscoveredDisk disk;
    disk.bsdName = bsdName;
    disk.name = name;
    disk.geometry = BlockGeometry{512, 31'250'000, 16'000'000'000};
    disk.isWhole = true;
    disk.isRemovable = true;
    disk.isEjectable = true;
    disk.isInternal = false;
    disk.deviceProtocol = "USB";
    disk.vendor = "Maker";
    disk.model = "Stick";
    disk.serialNumber = serial;
    return disk;
}

DiscoveredDisk portableSsd(const std::string& bsdName) {
    // The serial is built from the device name, so SSDs made from different names never share one.
    DiscoveredDisk disk = usbStick(bsdName, "SSD-" + bsdName, "Portable SSD");
    disk.isSolidState = true;
    disk.isRemovable = false;
    return disk;
}

HelperVentoyLayout ventoyLayout(std::int64_t sectorCount) {
    // For the default 31,250,000 sectors, the second partition takes the last 65,536 sectors and
    // starts at 31,184,464. The first starts at sector 2048 and runs 31,182,416 sectors, ending
    // where the second begins.
    const std::int64_t efiSectors = 65'536;
    const std::int64_t part2Start = sectorCount - efiSectors;
    return HelperVentoyLayout(sectorCount, 512, 2048, part2Start - 2048, part2Start, efiSectors, "mbr", 34);
}

HelperResult detectedNotVentoy(const std::string& reason) {
    return {HelperResult::Detected{HelperDriveStatus{HelperDriveStatus::NotVentoy{reason}}}};
}

HelperResult detectedVentoy(const HelperVentoyLayout& layout, std::optional<std::string> version,
                            std::optional<HelperDriveUsage> usage) {
    return {HelperResult::Detected{
        HelperDriveStatus{HelperDriveStatus::Ventoy{layout, std::move(version), std::move(usage)}}}};
}

HelperResult imageListing(std::vector<HelperImageEntry> images) {
    return {HelperResult::ImageListing{HelperImageListing{HelperImageListing::Success{std::move(images)}}}};
}

// Only kind, completed and overallSuccess are set; every other field keeps the report's defaults.
HelperResult operationSucceeded(HelperDriveOperationReport::Kind kind) {
    HelperDriveOperationReport report;
    report.kind = kind;
    report.completed = true;
    report.overallSuccess = true;
    return {HelperResult::DriveOperation{report}};
}

HelperDriveOperationReport rawWriteCutShort(bool cancelled) {
    // Cancelled gives no error lines and no failure stage; otherwise there is one I/O error line
    // and failedAt is write. Both wrote 4096 of the 8192 bytes.
    HelperDriveOperationReport report(HelperDriveOperationReport::Kind::writeRawImage, true, false, cancelled,
                                      cancelled ? std::vector<std::string>{}
                                                : std::vector<std::string>{"lba 8: errno 5 (Input/output error)"},
                                      std::nullopt, RawWriteVerification::none);
    if (!cancelled) report.failedAt = RawWriteStage::write;
    report.bytesOverwritten = report.imageBytesWritten = 4096;
    report.imageSize = 8192;
    return report;
}

// Only paths are built here; nothing is written to the folder.
VentoyAcquisitionResult acquiredAssets(const std::string& version, const std::filesystem::path& folder) {
    VentoyAssetSet set;
    set.version = version;
    set.files = {{VentoyAsset::bootImg, folder / "boot.img"},
                 {VentoyAsset::coreImg, folder / "core.img"},
                 {VentoyAsset::ventoyDiskImg, folder / "ventoy.disk.img"}};
    return {VentoyAcquisitionResult::Acquired{std::move(set)}};
}

}  // namespace marlowick::testing
