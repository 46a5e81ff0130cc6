#pragma once
// The refusals of a raw image write that the image's size decides before anything is
// opened or written: an empty image, and one larger than the drive. The writer asks with
// the size its source declares; the helper's engine asks earlier, before the drive is
// unmounted, with the size the file tells up front (an .xz file's indexes included).

#include <cstdint>
#include <optional>
#include <string>

namespace marlowick::RawImageSizeCheck {

// "image is empty (0 bytes)" or "image (<size> bytes) is larger than the device
// (<capacity> bytes)", decimal without grouping; none for a size that fits, or none known.
[[nodiscard]] std::optional<std::string> refusal(std::optional<std::int64_t> imageBytes, std::int64_t capacityBytes);

}  // namespace marlowick::RawImageSizeCheck
