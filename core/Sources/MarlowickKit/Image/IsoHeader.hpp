#pragma once
// What the first bytes of a disk image say about it: its kind, the size it declares,
// its El Torito boot record and any evidence that it boots on UEFI machines.
// Plain values; the inspector fills them, the raw-write routing reads them.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

#include "Image/RawImageSource.hpp"

namespace marlowick {

struct IsoInspection {
    // The image could not be opened or read; `detail` is the reader's own text.
    struct Unreadable {
        std::string detail;
        bool operator==(const Unreadable&) const = default;
    };
    // ISO 9660 with a boot sector at 510-511: written to a drive, it boots as a disk.
    struct Isohybrid {
        bool operator==(const Isohybrid&) const = default;
    };
    // ISO 9660 that only boots from optical media.
    struct PlainIso9660 {
        bool operator==(const PlainIso9660&) const = default;
    };
    struct NotIso9660 {
        bool operator==(const NotIso9660&) const = default;
    };
    // A compressed image whose own bytes fail within the first ones read: they end early
    // (`cutShort`), don't decode (`undecodable`) or don't match their checksum
    // (`checksumMismatch`), as the decoder blamed them; `detail` is its own text. No fault of
    // the file's storage: every read fails the same way.
    struct Damaged {
        std::string detail;
        RawImageFault fault;
        bool operator==(const Damaged&) const = default;
    };
    // A compressed image a block of which, within the first bytes read, needs more memory to
    // decode than the decoder allows: `memoryNeeded`, where the decoder could tell. No fault
    // of its bytes or of the file's storage: every read fails the same way.
    struct NeedsMoreMemory {
        std::string detail;
        std::optional<std::int64_t> memoryNeeded = std::nullopt;
        bool operator==(const NeedsMoreMemory&) const = default;
    };
    using Case = std::variant<Unreadable, Isohybrid, PlainIso9660, NotIso9660, Damaged, NeedsMoreMemory>;

    Case value;
    bool operator==(const IsoInspection&) const = default;
};

// `none`: the volume descriptor set ends without a boot record.
enum class IsoBootRecord { elTorito, none, unknown };

// `only32Bit`: present, but the EFI image holds no loader other than the one for 32-bit x86
// firmware (\EFI\BOOT\BOOTIA32.EFI), which 64-bit firmware doesn't start.
enum class IsoUefiBoot { present, none, unknown, only32Bit };

struct IsoHeader {
    IsoInspection inspection;
    std::optional<std::int64_t> declaredBytes;  // volume space size × logical block size
    IsoBootRecord bootRecord = IsoBootRecord::unknown;
    IsoUefiBoot uefiBoot = IsoUefiBoot::unknown;

    // The header of an image that could not be opened or read.
    [[nodiscard]] static IsoHeader unreadable(std::string detail);
    // The header of an image whose first bytes could not be had: unreadable when the read
    // blamed the file (`reading`), one that needs more memory to decode than allowed with
    // what it needs (`needsMoreMemory`), else damaged by the fault of the image's own bytes.
    [[nodiscard]] static IsoHeader failedRead(std::string detail, RawImageFault fault,
                                              std::optional<std::int64_t> memoryNeeded = std::nullopt);
    // The header of anything that is not ISO 9660 (short, truncated or foreign bytes).
    [[nodiscard]] static IsoHeader notIso9660();

    bool operator==(const IsoHeader&) const = default;
};

// "unreadable(detail: \"…\")", "isohybrid", "damaged(detail: \"…\", fault: undecodable)",
// "needsMoreMemory(detail: \"…\", memoryNeeded: 536936504)"
[[nodiscard]] std::string render(const IsoInspection& inspection);
[[nodiscard]] std::string_view render(IsoBootRecord bootRecord);     // "elTorito"
[[nodiscard]] std::string_view render(IsoUefiBoot uefiBoot);         // "present"
// "isoHeader(inspection: isohybrid, declaredBytes: 2097152, bootRecord: elTorito, uefiBoot: none)";
// an absent declared size is left out.
[[nodiscard]] std::string render(const IsoHeader& header);

void PrintTo(const IsoInspection& inspection, std::ostream* os);
void PrintTo(IsoBootRecord bootRecord, std::ostream* os);
void PrintTo(IsoUefiBoot uefiBoot, std::ostream* os);
void PrintTo(const IsoHeader& header, std::ostream* os);

}  // namespace marlowick
