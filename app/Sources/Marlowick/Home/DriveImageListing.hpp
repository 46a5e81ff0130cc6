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
// when the volume was refused or the listing failed. Blocking, called off the main thread.
using ListDriveImages = std::function<std::optional<std::vector<HelperImageEntry>>(const HelperDiskRef& disk,
                                                                                   const HelperVentoyLayout& layout)>;

// The listing through the application's own file access.
[[nodiscard]] inline ListDriveImages driveImageListing(std::shared_ptr<DriveFileAccess> access) {
    return [access = std::move(access)](const HelperDiskRef& disk,
                                        const HelperVentoyLayout& layout) -> std::optional<std::vector<HelperImageEntry>> {
        const auto listed = access->listImages(disk, layout);
        if (const auto* images = listed.doneValue()) return *images;
        return std::nullopt;
    };
}

}  // namespace marlowick
