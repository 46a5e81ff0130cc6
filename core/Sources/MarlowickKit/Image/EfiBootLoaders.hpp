#pragma once
// Which UEFI boot loaders an EFI system image holds where firmware looks for them,
// \EFI\BOOT\BOOT<machine>.EFI: the FAT image an El Torito EFI entry or an EFI partition
// points at, walked from its boot sector through its directories. The loader's name is what
// tells the machines it starts: BOOTIA32.EFI only 32-bit x86 firmware, BOOTX64.EFI 64-bit.
// Pure: the image's first bytes in, the loaders found out; an offset or a count that points
// outside those bytes ends the walk without an answer, never in a read past them.

#include <cstdint>
#include <optional>
#include <span>

namespace marlowick::EfiBootLoaders {

struct Found {
    bool ia32 = false;   // BOOTIA32.EFI
    bool x64 = false;    // BOOTX64.EFI
    bool other = false;  // any other BOOT*.EFI (BOOTAA64.EFI, BOOTARM.EFI, …)
    bool operator==(const Found&) const = default;

    // Its only loader is the 32-bit x86 one: 64-bit firmware finds nothing to start.
    [[nodiscard]] bool only32BitX86() const { return ia32 && !x64 && !other; }
};

// The size of the FAT the boot sector at the front of `image` describes; none for bytes
// that are no FAT boot sector.
[[nodiscard]] std::optional<std::int64_t> imageBytes(std::span<const std::uint8_t> image);

// The loaders in \EFI\BOOT of the FAT image whose first bytes are `image`; none when the
// bytes are no FAT this can read, or \EFI\BOOT doesn't lie within them.
[[nodiscard]] std::optional<Found> find(std::span<const std::uint8_t> image);

}  // namespace marlowick::EfiBootLoaders
