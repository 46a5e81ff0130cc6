#pragma once
// Decides what writing an inspected image over a whole drive should do: write it as it is,
// refuse it, or send it to a Ventoy drive instead; and supplies the sentence for a blocked
// choice and the note on how the written drive will boot. Pure: name and header in, verdict out
// (or name and source, whose header is read first).

#include "Image/IsoHeader.hpp"
#include "Image/RawImageSource.hpp"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

namespace marlowick::RawWriteRouting {

// `biosAnd32BitUefi`: its only UEFI loader is for 32-bit x86 firmware.
enum class Bootability { biosAndUefi, biosOnly, uefiUnconfirmed, unverified, biosAnd32BitUefi };

struct RefusalReason {
    // Its file could not be opened or read.
    struct Unreadable {
        std::string detail;
        bool operator==(const Unreadable&) const = default;
    };
    // A compressed image whose first bytes don't decode, or don't match their checksum.
    struct Damaged {
        std::string detail;
        bool operator==(const Damaged&) const = default;
    };
    // A compressed image whose data ends within its first bytes, as a file cut short does.
    struct Incomplete {
        std::string detail;
        bool operator==(const Incomplete&) const = default;
    };
    struct NotADiskImage {
        bool operator==(const NotADiskImage&) const = default;
    };
    // A compressed image a block of which, within its first bytes, needs more memory to
    // decode than Marlowick allows: `memoryNeeded`, where the decoder could tell.
    struct NeedsMoreMemory {
        std::optional<std::int64_t> memoryNeeded = std::nullopt;
        bool operator==(const NeedsMoreMemory&) const = default;
    };
    using Case = std::variant<Unreadable, Damaged, Incomplete, NotADiskImage, NeedsMoreMemory>;

    Case value;
    bool operator==(const RefusalReason&) const = default;
};

// What the window says of a blocked choice: a title that names what is wrong (damaged,
// incomplete, not a disk image…) and the sentence that explains it.
struct Blocked {
    std::string title;
    std::string message;
    bool operator==(const Blocked&) const = default;
};

struct Verdict {
    struct RawWrite {
        Bootability bootability;
        bool operator==(const RawWrite&) const = default;
    };
    struct Refuse {
        RefusalReason reason;
        bool operator==(const Refuse&) const = default;
    };
    // A disc image that belongs on a Ventoy drive.
    struct UseMultiboot {
        bool operator==(const UseMultiboot&) const = default;
    };
    using Case = std::variant<RawWrite, Refuse, UseMultiboot>;

    Case value;
    bool operator==(const Verdict&) const = default;

    // Why the choice is blocked (a refusal, or the advice to use Ventoy), under a title of its
    // own; none for a raw write.
    [[nodiscard]] std::optional<Blocked> blocked(IsoBootRecord bootRecord) const;
    // How the written drive will boot; only for a raw write, and not for BIOS-only images,
    // whose warning says it instead.
    [[nodiscard]] std::optional<std::string> bootabilityNote() const;
};

// `name` is the picked file's name, used only when the image is not ISO 9660: a raw image
// name (RawImageNames::isRawImage: disk.img, DISK.IMG.GZ, disk.img.xz) is written
// unverified, anything else is refused.
[[nodiscard]] Verdict route(std::string_view name, const IsoInspection& inspection, IsoUefiBoot uefiBoot);
[[nodiscard]] Verdict route(std::string_view name, const IsoHeader& header);
// Reads the header through the source (IsoInspector::readHeader: open, inspect, close) and
// routes it; a source that cannot be opened or read is refused as unreadable, one whose
// data fails there by the fault of its own bytes as damaged or incomplete (and one whose
// file's end is missing as incomplete), and one that needs more memory to decode than
// allowed as such. For a compressed file, pass the decompressing source.
[[nodiscard]] Verdict route(std::string_view name, const RawImageSource& source);

[[nodiscard]] std::string_view render(Bootability bootability);  // "biosAndUefi"
// "unreadable(detail: \"…\")", "damaged(…)", "needsMoreMemory(memoryNeeded: 536936504)"
[[nodiscard]] std::string render(const RefusalReason& reason);
[[nodiscard]] std::string render(const Verdict& verdict);        // "rawWrite(bootability: biosOnly)"
void PrintTo(Bootability bootability, std::ostream* os);
void PrintTo(const Blocked& blocked, std::ostream* os);
void PrintTo(const Verdict& verdict, std::ostream* os);

}  // namespace marlowick::RawWriteRouting
