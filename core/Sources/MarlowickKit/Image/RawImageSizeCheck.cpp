/*
 * Turns an optional image size and the drive's capacity into a refusal's text, or none.
 */
#include "Image/RawImageSizeCheck.hpp"

namespace marlowick {

std::optional<std::string> RawImageSizeCheck::refusal(std::optional<std::int64_t> imageBytes,
                                                      std::int64_t capacityBytes) {
    if (!imageBytes) return std::nullopt;
    // Zero and negative sizes both count as empty.
    if (*imageBytes < 1) return "image is empty (" + std::to_string(*imageBytes) + " bytes)";
    if (*imageBytes > capacityBytes) {
        return "image (" + std::to_string(*imageBytes) + " bytes) is larger than the device (" +
               std::to_string(capacityBytes) + " bytes)";
    }
    return std::nullopt;
}

}  // namespace marlowick
