#pragma once
// The tests that tell whether an El Torito image boots on UEFI machines: an EFI or
// protective-GPT partition in its hybrid MBR, or an EFI entry in its boot catalog.
// Every test looks only inside the bytes it is given; hostile offsets and counts end
// in `unknown`, never in a read past the end.

#include "Image/IsoHeader.hpp"
#include "Image/RawImageSource.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace marlowick::IsoUefiEvidence {

inline constexpr std::size_t sectorBytes = 2048;
inline constexpr std::size_t catalogEntryBytes = 32;
inline constexpr std::size_t skipChunkBytes = 65536;
inline constexpr std::uint8_t efiPlatformId = 0xEF;

using CatalogSector = std::array<std::uint8_t, sectorBytes>;

// True when the first 512 bytes end in 0x55 0xAA and one of the four partition types is
// 0xEE (protective GPT) or 0xEF (EFI system). Fewer than 512 bytes: false.
[[nodiscard]] bool mbrHasUefiPartition(std::span<const std::uint8_t> firstBytes);

// A validation entry at 0: header ID 0x01, 0x55 0xAA at 30-31, and its sixteen
// little-endian words summing to 0 modulo 65536.
[[nodiscard]] bool isValidCatalog(std::span<const std::uint8_t> catalog);

// Present when the validation entry or a section header names the EFI platform; none when
// the headers end without one; unknown for an invalid catalog or a walk that leaves it.
[[nodiscard]] IsoUefiBoot catalogUefiBoot(std::span<const std::uint8_t> catalog);

// Where the EFI system image a drive written with this image holds starts, in bytes from
// the image's first: the first EFI partition (0xEF) of a signed MBR, which firmware starts
// from; none without one, or for one that starts at sector 0.
[[nodiscard]] std::optional<std::int64_t> mbrEfiPartitionStart(std::span<const std::uint8_t> firstBytes);

// Where the EFI boot image of the catalog's first EFI entry starts (its load sector ×
// 2048): the default entry when the validation entry names the EFI platform, else the first
// entry of the first section for it. None for an invalid catalog, one without such an entry,
// or one whose entry points at sector 0.
[[nodiscard]] std::optional<std::int64_t> catalogEfiImageStart(std::span<const std::uint8_t> catalog);

// Discards `skip` bytes of the stream in chunks of at most 64 KiB, then fills `into`. What
// the stream said comes back as it is: how much of `into` it filled (less than all of it
// when it ended, or read nothing, first; none when that happened while skipping), or its
// failure and what it blamed (a compressed image whose data ends there, or doesn't decode).
// A negative skip reads nothing. Reads forward only and leaves the stream open.
[[nodiscard]] RawImageFill readAhead(std::int64_t skip, std::span<std::uint8_t> into, RawImageStream& stream);

}  // namespace marlowick::IsoUefiEvidence
