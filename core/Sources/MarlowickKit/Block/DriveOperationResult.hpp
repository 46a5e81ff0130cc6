#pragma once
// How a drive operation (format, Ventoy install, raw image write) ended: run, with a
// step-by-step report that says how far it got, or refused before anything was written.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "Block/DriveOperationReport.hpp"
#include "Text/RawValueTable.hpp"

namespace marlowick {

// Why an operation was refused, so that the window can say what fits it rather than advise a
// retry that can't succeed. `other` is any refusal without words of its own.
enum class DriveRefusal {
    other,
    imageTooLarge,    // the image holds more than the drive
    imageEmpty,       // the image has no bytes to write
    imageIncomplete,  // a compressed image whose end is missing (a partial download)
    imageUnreadable,  // the image can't be opened or read
    imageOnTarget,    // the image lives on the drive it would overwrite
    layoutRefused,    // the partitioning or the file system can't be made on this drive as asked
    imageDamaged,     // a compressed image whose data doesn't decode, or doesn't match its checksum
    imageNeedsMoreMemory,  // a compressed image a block of which needs more memory to decode than allowed
};
inline constexpr RawValueTable<DriveRefusal, 9> driveRefusalRawValues{{"other", "imageTooLarge", "imageEmpty",
                                                                       "imageIncomplete", "imageUnreadable",
                                                                       "imageOnTarget", "layoutRefused",
                                                                       "imageDamaged", "imageNeedsMoreMemory"}};

template <DriveOperationReport Report>
struct DriveOperationResult {
    // The operation ran, successfully or not; the report says how far it got.
    struct Completed {
        Report report;
        bool operator==(const Completed&) const = default;
    };
    // Refused before a single sector was written.
    struct Aborted {
        std::string reason;
        DriveRefusal refusal = DriveRefusal::other;
        // With `imageNeedsMoreMemory`: the bytes the image's block needs to decode, where known.
        std::optional<std::int64_t> imageMemoryNeeded = std::nullopt;
        bool operator==(const Aborted&) const = default;
    };
    using Case = std::variant<Completed, Aborted>;

    Case value;
    bool operator==(const DriveOperationResult&) const = default;
};

}  // namespace marlowick
