/*
 * Reads the UEFI evidence of an El Torito image from byte spans: the hybrid MBR's partition table
 * in the image's first bytes, and the boot catalog sector's validation entry and section headers.
 * Both catalog readers first require isValidCatalog, then walk section headers from offset 64,
 * stepping one 32-byte entry at a time and skipping extension entries, checking that a whole entry
 * fits before reading it. readAhead carries a forward-only stream to a later offset by discarding
 * bytes through a scratch buffer, then fills the caller's buffer.
 */
#include "Image/IsoUefiEvidence.hpp"

#include <algorithm>
#include <vector>

namespace marlowick::IsoUefiEvidence {
namespace {

constexpr std::size_t mbrBytes = 512;
constexpr std::size_t bootSignatureOffset = 510;
// Each 16-byte MBR partition entry starts at 446, 462, 478 or 494, and its type byte lies 4 bytes
// in.
constexpr std::array<std::size_t, 4> partitionTypeOffsets{450, 466, 482, 498};
// For the first entry, the type is at 450 and its little-endian start LBA at 454-457.
constexpr std::size_t partitionStartFromType = 4;  // the start LBA lies 4 bytes past the type
constexpr std::int64_t mbrSectorBytes = 512;
constexpr std::uint8_t protectiveGptType = 0xEE;
constexpr std::uint8_t efiSystemType = 0xEF;

// Validation entry (the catalog's first entry).
constexpr std::uint8_t validationHeaderId = 0x01;
constexpr std::size_t platformIdOffset = 1;
constexpr std::size_t keyByteOffset = 30;  // 0x55 0xAA

// Section headers follow the validation entry and the initial/default entry.
constexpr std::size_t firstSectionHeaderOffset = 64;
constexpr std::uint8_t endOfHeaders = 0x00;
constexpr std::uint8_t moreHeadersFollow = 0x90;
constexpr std::uint8_t finalHeader = 0x91;
constexpr std::size_t sectionEntryCountOffset = 2;
constexpr std::uint8_t extensionIndicator = 0x44;
// The initial/default entry fills bytes 32-63, which is why section headers start at 64.
constexpr std::size_t defaultEntryOffset = 32;
constexpr std::size_t loadRbaOffset = 8;  // in a default or section entry
constexpr std::uint8_t bootableIndicator = 0x88;

// The size check comes before the reads at 510-511, and it also covers the callers' reads of type
// and LBA bytes, which all lie below 502.
bool hasBootSignature(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= mbrBytes && bytes[bootSignatureOffset] == 0x55 && bytes[bootSignatureOffset + 1] == 0xAA;
}

}  // namespace

bool mbrHasUefiPartition(std::span<const std::uint8_t> firstBytes) {
    if (!hasBootSignature(firstBytes)) return false;
    // Unlike mbrEfiPartitionStart, a protective-GPT type 0xEE counts here as well as 0xEF.
    return std::any_of(partitionTypeOffsets.begin(), partitionTypeOffsets.end(), [&](std::size_t offset) {
        return firstBytes[offset] == protectiveGptType || firstBytes[offset] == efiSystemType;
    });
}

bool isValidCatalog(std::span<const std::uint8_t> catalog) {
    if (catalog.size() < catalogEntryBytes) return false;
    if (catalog[0] != validationHeaderId || catalog[keyByteOffset] != 0x55 || catalog[keyByteOffset + 1] != 0xAA) {
        return false;
    }
    // The 16-bit sum wraps, so words that add up to 0x10000 give 0 and pass.
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < catalogEntryBytes; i += 2) {
        sum = static_cast<std::uint16_t>(sum + (catalog[i] | (catalog[i + 1] << 8)));
    }
    return sum == 0;
}

IsoUefiBoot catalogUefiBoot(std::span<const std::uint8_t> catalog) {
    if (!isValidCatalog(catalog)) return IsoUefiBoot::unknown;
    // An EFI platform in the validation entry settles it without walking any section.
    if (catalog[platformIdOffset] == efiPlatformId) return IsoUefiBoot::present;

    const std::size_t size = catalog.size();
    // `position` only grows, by at least one entry per header, so the walk always ends;
    // every byte is read only after checking that its whole entry lies inside the catalog.
    std::size_t position = firstSectionHeaderOffset;
    while (true) {
        // Checking position > size first keeps the unsigned size - position from wrapping.
        if (position > size || size - position < catalogEntryBytes) return IsoUefiBoot::unknown;
        const std::uint8_t indicator = catalog[position];
        if (indicator == endOfHeaders) return IsoUefiBoot::none;
        if (indicator != moreHeadersFollow && indicator != finalHeader) return IsoUefiBoot::unknown;
        if (catalog[position + platformIdOffset] == efiPlatformId) return IsoUefiBoot::present;
        // A final header that is not EFI ends the walk, while 0x90 goes on to the next header.
        if (indicator == finalHeader) return IsoUefiBoot::none;

        const unsigned entryCount =
            catalog[position + sectionEntryCountOffset] | (catalog[position + sectionEntryCountOffset + 1] << 8);
        // Example: a header at 64 with a count of 2 and no extensions puts entries at 96 and 128,
        // so the next header is read at 160.
        position += catalogEntryBytes;
        // An entry count that runs past the catalog stops here, and the check at the top of the
        // outer loop then returns unknown.
        for (unsigned entry = 0; entry < entryCount && position <= size; ++entry) {
            position += catalogEntryBytes;
            while (position <= size && size - position >= catalogEntryBytes &&
                   catalog[position] == extensionIndicator) {
                position += catalogEntryBytes;
            }
        }
    }
}

std::optional<std::int64_t> mbrEfiPartitionStart(std::span<const std::uint8_t> firstBytes) {
    if (!hasBootSignature(firstBytes)) return std::nullopt;
    for (const std::size_t typeOffset : partitionTypeOffsets) {
        if (firstBytes[typeOffset] != efiSystemType) continue;
        const std::size_t at = typeOffset + partitionStartFromType;
        const std::uint32_t lba = static_cast<std::uint32_t>(firstBytes[at]) | firstBytes[at + 1] << 8 |
                                  firstBytes[at + 2] << 16 | static_cast<std::uint32_t>(firstBytes[at + 3]) << 24;
        // A zero LBA gives none at once, without looking at later entries.
        if (lba == 0) return std::nullopt;
        // MBR LBAs count 512-byte sectors, so LBA 100 gives byte 51200.
        return std::int64_t{lba} * mbrSectorBytes;
    }
    return std::nullopt;
}

std::optional<std::int64_t> catalogEfiImageStart(std::span<const std::uint8_t> catalog) {
    if (!isValidCatalog(catalog) || catalog.size() < defaultEntryOffset + catalogEntryBytes) return std::nullopt;
    const auto imageStart = [&catalog](std::size_t entry) -> std::optional<std::int64_t> {
        if (catalog[entry] != bootableIndicator) return std::nullopt;
        const std::size_t at = entry + loadRbaOffset;
        const std::uint32_t rba = static_cast<std::uint32_t>(catalog[at]) | catalog[at + 1] << 8 |
                                  catalog[at + 2] << 16 | static_cast<std::uint32_t>(catalog[at + 3]) << 24;
        if (rba == 0) return std::nullopt;
        // Catalog load RBAs count 2048-byte sectors, so RBA 30 gives byte 61440.
        return std::int64_t{rba} * static_cast<std::int64_t>(sectorBytes);
    };
    // The default entry is taken even when it is not bootable, in which case the result is none.
    if (catalog[platformIdOffset] == efiPlatformId) return imageStart(defaultEntryOffset);

    // The same walk as catalogUefiBoot's: `position` only grows, and every entry is read only
    // once it lies whole inside the catalog.
    const std::size_t size = catalog.size();
    std::size_t position = firstSectionHeaderOffset;
    while (position <= size && size - position >= catalogEntryBytes) {
        const std::uint8_t indicator = catalog[position];
        // A 0x00 end-of-headers indicator also lands here and gives none.
        if (indicator != moreHeadersFollow && indicator != finalHeader) return std::nullopt;
        const bool efi = catalog[position + platformIdOffset] == efiPlatformId;
        const unsigned entryCount =
            catalog[position + sectionEntryCountOffset] | (catalog[position + sectionEntryCountOffset + 1] << 8);
        position += catalogEntryBytes;
        for (unsigned entry = 0; entry < entryCount && position <= size && size - position >= catalogEntryBytes;
             ++entry) {
            // Only the first entry of the first EFI section is used, and a non-bootable one gives
            // none.
            if (efi) return imageStart(position);
            position += catalogEntryBytes;
            while (position <= size && size - position >= catalogEntryBytes &&
                   catalog[position] == extensionIndicator) {
                position += catalogEntryBytes;
            }
        }
        if (indicator == finalHeader) return std::nullopt;
    }
    return std::nullopt;
}

RawImageFill readAhead(std::int64_t skip, std::span<std::uint8_t> into, RawImageStream& stream) {
    // A negative skip returns a default-constructed fill without touching the stream.
    if (skip < 0) return {};
    std::vector<std::uint8_t> scratch(skipChunkBytes);
    while (skip > 0) {
        // Example: a skip of 150000 is read as 65536, 65536, then 18928 bytes into the reused
        // scratch buffer.
        const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(skip, skipChunkBytes));
        RawImageFill skipped = stream.fill(std::span(scratch).first(chunk));
        // A failure while skipping keeps the stream's own text, fault and memory need, with
        // nothing filled.
        if (skipped.failure) return {0, std::move(skipped.failure), skipped.fault, skipped.memoryNeeded};
        // A short chunk means the stream ended before the target offset, so a default fill comes
        // back with no failure.
        if (skipped.filled < static_cast<std::int64_t>(chunk)) return {};
        skip -= static_cast<std::int64_t>(chunk);
    }
    return stream.fill(into);
}

}  // namespace marlowick::IsoUefiEvidence
