#pragma once
// The home model's image listing: how it asks for the bootable images of a Ventoy drive's
// data volume, and that listing over a drive's file access.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Files/DriveFileAccess.hpp"

namespace marlowick {

// Lists the bootable images on the drive's data partition (mounting it if need be); none
// when the volume was refused, the listing failed or `isCancelled` answered true while the
// data partition was waited for. Blocking, called off the main thread; `isCancelled` is
// asked from that thread.
using ListDriveImages = std::function<std::optional<std::vector<HelperImageEntry>>(
    const HelperDiskRef& disk, const HelperVentoyLayout& layout, const DriveFileCancelCheck& isCancelled)>;

// The listing through the application's own file access.
[[nodiscard]] inline ListDriveImages driveImageListing(std::shared_ptr<DriveFileAccess> access) {
    return [access = std::move(access)](const HelperDiskRef& disk, const HelperVentoyLayout& layout,
                                        const DriveFileCancelCheck& isCancelled)
               -> std::optional<std::vector<HelperImageEntry>> {
        const auto listed = access->listImages(disk, layout, isCancelled);
        if (const auto* images = listed.doneValue()) return *images;
        return std::nullopt;
    };
}

}  // namespace marlowick
