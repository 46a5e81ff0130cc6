/*
 * Decides which refusals an image earns before anything is written, each paired with its
 * DriveRefusal kind. sizeRefusal judges a size alone. fileRefusal judges what the opened file
 * tells and what measuring it found, and reuses sizeRefusal. firstReadRefusal judges the first
 * fill's failure or emptiness. overrunRefusal judges a first fill that holds more than the stream
 * expected. Each returns none when it has nothing to object to.
 */
#include "Image/RawImageUpFrontCheck.hpp"

namespace marlowick {
namespace {

// Shared by fileRefusal and firstReadRefusal, so both give the same wording, kind and memory
// figure.
RawImageUpFrontCheck::Refusal memoryRefusal(const std::string& detail, std::optional<std::int64_t> memoryNeeded) {
    return {"image needs more memory to decode than allowed: " + detail, DriveRefusal::imageNeedsMoreMemory,
            memoryNeeded};
}

}  // namespace

std::optional<RawImageUpFrontCheck::Refusal> RawImageUpFrontCheck::sizeRefusal(std::optional<std::int64_t> imageBytes,
                                                                              std::int64_t capacityBytes) {
    if (!imageBytes) return std::nullopt;
    // Zero and negative sizes both count as empty.
    if (*imageBytes < 1) {
        return Refusal{"image is empty (" + std::to_string(*imageBytes) + " bytes)", DriveRefusal::imageEmpty};
    }
    if (*imageBytes > capacityBytes) {
        return Refusal{"image (" + std::to_string(*imageBytes) + " bytes) is larger than the device (" +
                           std::to_string(capacityBytes) + " bytes)",
                       DriveRefusal::imageTooLarge};
    }
    return std::nullopt;
}

RawImageUpFrontCheck::FileFacts RawImageUpFrontCheck::FileFacts::of(std::optional<std::int64_t> declared,
                                                                    const RawImageStream& opened) {
    return {declared, opened.expectedBytes(), opened.trailerBytes(), opened.incompleteness(), std::nullopt};
}

std::optional<RawImageUpFrontCheck::Refusal> RawImageUpFrontCheck::fileRefusal(const FileFacts& facts,
                                                                              std::int64_t capacityBytes) {
    // Incompleteness is checked before size, so a file that is both incomplete and too large is
    // reported as incomplete.
    if (facts.incompleteness) {
        return Refusal{"image looks incomplete: " + *facts.incompleteness, DriveRefusal::imageIncomplete};
    }
    // The source's declared size wins over the stream's expected one. For example, with no
    // declared size, an expected size of 8000000000 and a capacity of 4000000000, the image is
    // refused as too large.
    if (auto refusal = sizeRefusal(facts.declaredBytes ? facts.declaredBytes : facts.expectedBytes, capacityBytes)) {
        return refusal;
    }
    // No measure exists unless a capacity was given and the trailer claimed more than it. In that
    // case nothing further can refuse.
    if (!facts.measured) return std::nullopt;
    using Outcome = RawImageMeasure::Outcome;
    switch (facts.measured->outcome) {
        case Outcome::pastLimit:
            // pastLimit tells only that more than capacityBytes came, so the message gives the
            // capacity as a lower bound rather than an exact size.
            return Refusal{"image (more than " + std::to_string(capacityBytes) +
                               " bytes once decompressed) is larger than the device (" +
                               std::to_string(capacityBytes) + " bytes)",
                           DriveRefusal::imageTooLarge};
        case Outcome::cutShort:
            return Refusal{"image looks incomplete: " + facts.measured->detail + " when decoded from its start",
                           DriveRefusal::imageIncomplete};
        case Outcome::damaged:
            return Refusal{"image is damaged: " + facts.measured->detail + " when decoded from its start",
                           DriveRefusal::imageDamaged};
        case Outcome::needsMoreMemory:
            return memoryRefusal(facts.measured->detail + " when decoded from its start", facts.measured->memoryNeeded);
        case Outcome::unreadable:
            return Refusal{"image could not be read: " + facts.measured->detail, DriveRefusal::imageUnreadable};
        // An image that ended within the limit fits. A stopped measure found nothing. Neither
        // refuses, and the size checks above have already been applied.
        case Outcome::ended:
        case Outcome::stopped:
            break;
    }
    return std::nullopt;
}

std::optional<RawImageUpFrontCheck::Refusal> RawImageUpFrontCheck::firstReadRefusal(const RawImageFill& first) {
    if (first.failure) {
        switch (first.fault) {
            case RawImageFault::cutShort:
                return Refusal{"image looks incomplete: " + *first.failure, DriveRefusal::imageIncomplete};
            // A file named as compressed that is no such file at all (bad magic) is taken as
            // damaged too: it is most often what a failed download saved under the image's
            // name (an error page), which another download mends; it is not a file the
            // user can't reach, which the words for an unreadable image would send them to look for.
            case RawImageFault::undecodable:
            case RawImageFault::checksumMismatch:
                return Refusal{"image is damaged: " + *first.failure, DriveRefusal::imageDamaged};
            case RawImageFault::needsMoreMemory: return memoryRefusal(*first.failure, first.memoryNeeded);
            // A plain reading failure leaves the switch and falls to the unreadable refusal below.
            case RawImageFault::reading: break;
        }
        return Refusal{"image could not be read: " + *first.failure, DriveRefusal::imageUnreadable};
    }
    // This is reached only when no read failed, so zero bytes means the stream ended before
    // delivering anything. For example, an empty decompressed image gives filled 0.
    if (first.filled < 1) return Refusal{"image is empty (no bytes once decompressed)", DriveRefusal::imageEmpty};
    return std::nullopt;
}

std::optional<RawImageUpFrontCheck::Refusal> RawImageUpFrontCheck::overrunRefusal(const RawImageFill& first,
                                                                                 const FileFacts& facts) {
    // Only strictly more than expected refuses. With expected 1000, filled 1024 refuses and filled
    // 1000 does not. With no expected size, there is nothing to compare.
    if (!facts.expectedBytes || first.filled <= *facts.expectedBytes) return std::nullopt;
    return Refusal{"image looks incomplete: it holds more than the " + std::to_string(*facts.expectedBytes) +
                       " bytes its file declares",
                   DriveRefusal::imageIncomplete};
}

}  // namespace marlowick
