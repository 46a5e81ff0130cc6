/*
 * Keeps the home screen's list of images on the ready drive, and the browser model, and announces
 * each change through the observer list. refresh starts a listing under a fresh task. list runs
 * the mounted-volume listing off the main thread, and falls back to listThroughHelper when that
 * listing is refused, fails or cannot be scheduled. Each mounted listing is recorded with its own
 * latch, so pickedDiskChanged can cancel it once its drive is no longer picked. Results are
 * published only while isShowingReady still names the listed drive. closeBrowser lists again only
 * after the browser's close has ended.
 */
#include "Home/HomeDriveImages.hpp"

#include <system_error>
#include <utility>

namespace marlowick {
namespace {

using ImageList = std::optional<std::vector<HelperImageEntry>>;

}  // namespace

HomeDriveImages::HomeDriveImages(HomeModelObservers& observerList, HomeModelWork modelWork, Hooks modelHooks,
                                 ListDriveImages listImages, std::shared_ptr<DriveFileAccess> access)
    : observers(observerList),
      work(std::move(modelWork)),
      hooks(std::move(modelHooks)),
      listDriveImages(std::move(listImages)),
      fileAccess(std::move(access)) {}

void HomeDriveImages::pickedDiskChanged(const std::optional<HelperDiskRef>& picked) {
    // Listings of the picked drive keep going. With nothing picked, every mounted listing differs
    // from nullopt and is cancelled.
    for (const MountedListing& listing : mountedListings) {
        if (picked != listing.disk) listing.unwanted->cancel();
    }
}

bool HomeDriveImages::isShowingReady(const HelperDiskRef& listed) const {
    // A listing is for the drive it was started on: once another drive is selected (or
    // none), its images are not that drive's.
    const std::optional<ReadyDrive> ready = hooks.readyDrive();
    return ready && ready->disk == listed;
}

void HomeDriveImages::setImages(std::optional<std::vector<HelperImageEntry>> value) {
    observers.assign(imagesValue, std::move(value), HomeModelProperty::driveImages);
}

void HomeDriveImages::setHelperListingsInFlight(int value) {
    // Every step is told, even one that lands on the same count.
    helperListingsInFlightValue = value;
    observers.notify(HomeModelProperty::helperListingsInFlight);
}

void HomeDriveImages::setBrowser(std::shared_ptr<DriveBrowserModel> value) {
    // Opening and closing the browser always announce.
    browserValue = std::move(value);
    observers.notify(HomeModelProperty::browser);
}

void HomeDriveImages::refresh() {
    const std::optional<ReadyDrive> ready = hooks.readyDrive();
    if (!ready) return;
    // Cancelling the earlier refresh's task makes resume or the helper callback drop its late
    // answer, so it cannot overwrite this one's.
    if (refreshTask) refreshTask->cancel();
    auto task = std::make_shared<ModelTask>();
    observers.assign(refreshTask, task, HomeModelProperty::imageRefreshTask);
    // No finished callback, since a refresh has nothing to run when it ends.
    list(ready->disk, ready->layout, task, {});
}

void HomeDriveImages::list(const HelperDiskRef& disk, const HelperVentoyLayout& layout, const ModelTaskHandle& task,
                           std::function<void()> finished) {
    // Without a listing of its own, the helper program does all the listing.
    if (!listDriveImages) {
        listThroughHelper(disk, layout, task, std::move(finished));
        return;
    }
    // The latch lets pickedDiskChanged cancel just this listing. Its record stays in
    // mountedListings until resume runs, or until scheduling fails.
    auto unwanted = std::make_shared<HelperCancelLatch>();
    mountedListings.push_back({disk, unwanted});
    // Records are matched by latch identity, not by disk, since two listings of the same disk can
    // be under way at once.
    const auto forget = [this, unwanted] {
        std::erase_if(mountedListings, [&](const MountedListing& listing) { return listing.unwanted == unwanted; });
    };
    std::function<ImageList()> listing = [list = listDriveImages, disk, layout, task, unwanted] {
        // This check is asked on the background thread. It answers yes once either the task or
        // this listing's own latch is cancelled.
        return list(disk, layout, [task, unwanted] { return task->isCancelled() || unwanted->isCancelled(); });
    };
    // The record is forgotten first, whatever follows, so a finished listing is never cancelled
    // again by a later pick.
    std::function<void(ImageList)> resume = [this, task, unwanted, forget, disk, layout, finished](ImageList images) {
        forget();
        // No longer wanted: whatever it brings (none, when its wait was cancelled) is not
        // asked of the helper program either.
        if (task->isCancelled() || unwanted->isCancelled()) {
            if (finished) finished();
            return;
        }
        if (!images) {
            // Refused or failed: the helper program reads the drive instead.
            listThroughHelper(disk, layout, task, finished);
            return;
        }
        if (isShowingReady(disk)) setImages(std::move(images));
        if (finished) finished();
    };
    // If the job cannot be started, the record is dropped at once and the helper lists instead, so
    // finished still runs.
    try {
        work.offMain(std::move(listing), std::move(resume));
    } catch (const std::system_error&) {
        forget();
        listThroughHelper(disk, layout, task, std::move(finished));
    }
}

void HomeDriveImages::listThroughHelper(const HelperDiskRef& disk, const HelperVentoyLayout& layout,
                                        const ModelTaskHandle& task, std::function<void()> finished) {
    // The count rises before the command is sent and falls when its answer comes, whether or not
    // that answer is then used.
    setHelperListingsInFlight(helperListingsInFlightValue + 1);
    work.runCommand(
        HelperCommand{HelperCommand::ListImages{disk, layout}},
        [this, task, disk, finished = std::move(finished)](const HelperResult& result) {
            setHelperListingsInFlight(helperListingsInFlightValue - 1);
            if (!task->isCancelled() && isShowingReady(disk)) {
                const auto* listing = std::get_if<HelperResult::ImageListing>(&result.value);
                const auto* success =
                    listing == nullptr ? nullptr : std::get_if<HelperImageListing::Success>(&listing->listing.value);
                // Any answer other than a successful image listing sets the images to none, rather
                // than leaving the previous list in place.
                if (success == nullptr) {
                    setImages(std::nullopt);
                } else {
                    std::vector<HelperImageEntry> files;
                    // Directories are dropped, so only files are published.
                    for (const HelperImageEntry& entry : success->images) {
                        if (!entry.isDirectory) files.push_back(entry);
                    }
                    setImages(std::move(files));
                }
            }
            if (finished) finished();
        });
}

void HomeDriveImages::openBrowser(const std::string& driveName) {
    const std::optional<ReadyDrive> ready = hooks.readyDrive();
    // Without a ready drive or file access there is nothing to browse.
    if (!ready || !fileAccess) return;
    auto opened =
        DriveBrowserModel::create(fileAccess, ready->disk, ready->layout, driveName, work.executor, work.startBackground);
    // The new browser is announced before its first reload is asked for.
    setBrowser(opened);
    opened->reload();
}

void HomeDriveImages::closeBrowser() {
    // A copy is kept because setBrowser(nullptr) drops the model's own reference, and close must
    // still be called on the browser.
    std::shared_ptr<DriveBrowserModel> closing = browserValue;
    setBrowser(nullptr);
    if (!closing) return;
    // The weak owner lets the close callback find out whether the owning model is gone, in which
    // case the callback does nothing.
    const std::weak_ptr<const void> owner = work.owner();
    // The disk is taken now and compared only when the close ends, so a delete that runs during
    // close is followed by one listing of the drive still shown.
    closing->close([this, owner, changed = closing->disk()] {
        const auto held = owner.lock();
        if (held && isShowingReady(changed)) refresh();
    });
}

}  // namespace marlowick
