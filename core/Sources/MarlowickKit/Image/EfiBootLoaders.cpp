/*
 * Looks for UEFI removable-media boot loaders in a FAT image held in memory. geometry() checks the
 * boot sector and works out where the FATs, the fixed root and the data area lie. Walk reads
 * directories from those bytes only, following cluster chains through the FAT up to a bounded
 * length, and forEachEntry and folder pick entries out of a directory's bytes. find() walks the
 * root, then EFI, then BOOT, and records which loader names appear there. imageBytes() gives the
 * size the boot sector declares.
 */
#include "Image/EfiBootLoaders.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace marlowick::EfiBootLoaders {
namespace {

// The boot sector's fields.
constexpr std::size_t bytesPerSectorOffset = 11;
constexpr std::size_t sectorsPerClusterOffset = 13;
constexpr std::size_t reservedSectorsOffset = 14;
constexpr std::size_t fatCountOffset = 16;
constexpr std::size_t rootEntriesOffset = 17;
constexpr std::size_t totalSectors16Offset = 19;
constexpr std::size_t fatSectors16Offset = 22;
constexpr std::size_t totalSectors32Offset = 32;
constexpr std::size_t fatSectors32Offset = 36;  // FAT32 only
constexpr std::size_t rootClusterOffset = 44;   // FAT32 only
constexpr std::size_t bootSectorBytes = 512;

// A directory entry: its short name, attributes and first cluster.
constexpr std::size_t entryBytes = 32;
constexpr std::size_t attributesOffset = 11;
constexpr std::size_t clusterHighOffset = 20;  // FAT32 only
constexpr std::size_t clusterLowOffset = 26;
constexpr std::uint8_t directoryAttribute = 0x10;
constexpr std::uint8_t volumeLabelAttribute = 0x08;
// All four of the read-only, hidden, system and volume-label bits together mark a long-name entry.
constexpr std::uint8_t longNameAttributes = 0x0F;
constexpr std::uint8_t endOfDirectory = 0x00;
constexpr std::uint8_t deletedEntry = 0xE5;

// Short names as FAT keeps them: eight characters and three, padded with spaces.
constexpr std::string_view efiFolder = "EFI        ";
constexpr std::string_view bootFolder = "BOOT       ";
constexpr std::string_view ia32Loader = "BOOTIA32EFI";
constexpr std::string_view x64Loader = "BOOTX64 EFI";

// Few real boot folders take more than one cluster; a chain longer than this is taken as a loop.
constexpr int maxClustersPerDirectory = 256;

// Assembles `width` bytes from `offset`, last byte first: bytes 00 02 give 0x0200, that is 512.
// The caller must keep offset + width within the span.
std::uint32_t littleEndian(std::span<const std::uint8_t> bytes, std::size_t offset, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes[offset + static_cast<std::size_t>(i)];
    return value;
}

enum class FatKind { fat12, fat16, fat32 };

struct Geometry {
    FatKind kind = FatKind::fat12;
    std::int64_t clusterBytes = 0;
    std::int64_t fatStart = 0;  // of the first FAT
    std::int64_t rootStart = 0;  // FAT12/16: the fixed root directory
    std::int64_t rootBytes = 0;
    std::int64_t dataStart = 0;  // of cluster 2
    std::uint32_t rootCluster = 0;  // FAT32
    std::uint32_t clusterCount = 0;
    std::int64_t imageBytes = 0;
};

bool isPowerOfTwo(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

std::optional<Geometry> geometry(std::span<const std::uint8_t> image) {
    // Every boot-sector field read below lies within the first 512 bytes, which this check ensures
    // are present.
    if (image.size() < bootSectorBytes) return std::nullopt;
    const std::uint32_t sectorBytes = littleEndian(image, bytesPerSectorOffset, 2);
    const std::uint32_t perCluster = image[sectorsPerClusterOffset];
    const std::uint32_t reserved = littleEndian(image, reservedSectorsOffset, 2);
    const std::uint32_t fats = image[fatCountOffset];
    const std::uint32_t rootEntries = littleEndian(image, rootEntriesOffset, 2);
    const std::uint32_t total16 = littleEndian(image, totalSectors16Offset, 2);
    const std::uint32_t fat16 = littleEndian(image, fatSectors16Offset, 2);
    // A zero 16-bit count defers to the 32-bit one.
    const std::uint32_t total = total16 != 0 ? total16 : littleEndian(image, totalSectors32Offset, 4);
    const std::uint32_t fatSectors = fat16 != 0 ? fat16 : littleEndian(image, fatSectors32Offset, 4);
    // The sector size must be a power of two from 512 to 4096, and sectors per cluster a power of
    // two up to 128. A zero reserved count, FAT count, FAT size or total rejects the image.
    if (sectorBytes < 512 || sectorBytes > 4096 || !isPowerOfTwo(sectorBytes) || !isPowerOfTwo(perCluster) ||
        perCluster > 128 || reserved == 0 || fats == 0 || fatSectors == 0 || total == 0) {
        return std::nullopt;
    }
    // Root entries are rounded up to whole sectors: 512 entries of 32 bytes on 512-byte sectors
    // take 32 sectors, and FAT32's 0 entries take none.
    const std::int64_t rootSectors = (std::int64_t{rootEntries} * entryBytes + sectorBytes - 1) / sectorBytes;
    // Data starts after the reserved sectors, every FAT copy and the fixed root; e.g. 32 + 2 ×
    // 1000 + 0 = 2032.
    const std::int64_t dataSector = std::int64_t{reserved} + std::int64_t{fats} * fatSectors + rootSectors;
    if (dataSector >= total) return std::nullopt;
    Geometry g;
    // The FAT type follows from the data cluster count alone. For example, 19900 data sectors at 4
    // per cluster give 4975 clusters, which is FAT16.
    g.clusterCount = static_cast<std::uint32_t>((total - dataSector) / perCluster);
    g.kind = g.clusterCount < 4085 ? FatKind::fat12 : g.clusterCount < 65525 ? FatKind::fat16 : FatKind::fat32;
    // FAT32 must have no fixed root entries and FAT12/16 must have some; a mismatch rejects the
    // boot sector.
    if ((g.kind == FatKind::fat32) != (rootEntries == 0)) return std::nullopt;
    g.clusterBytes = std::int64_t{perCluster} * sectorBytes;
    g.fatStart = std::int64_t{reserved} * sectorBytes;
    g.rootStart = (std::int64_t{reserved} + std::int64_t{fats} * fatSectors) * sectorBytes;
    g.rootBytes = rootSectors * sectorBytes;
    g.dataStart = dataSector * sectorBytes;
    // The top four bits of a FAT32 cluster number are reserved, so they are masked off.
    if (g.kind == FatKind::fat32) g.rootCluster = littleEndian(image, rootClusterOffset, 4) & 0x0FFF'FFFF;
    // E.g. 20000 sectors of 512 bytes declare 10240000 bytes.
    g.imageBytes = std::int64_t{total} * sectorBytes;
    return g;
}

// Reads a FAT's image within the bytes given, and nowhere else.
class Walk {
public:
    Walk(std::span<const std::uint8_t> imageBytes, const Geometry& fat) : image(imageBytes), g(fat) {}

    // The entries of the root directory; none where any of it lies outside the bytes.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> root() const {
        // A FAT32 root is a cluster chain like any directory; a FAT12/16 root is a fixed region
        // before the data area.
        if (g.kind == FatKind::fat32) return directory(g.rootCluster);
        return bytes(g.rootStart, g.rootBytes);
    }

    // The entries of the directory whose first cluster is `cluster`, its chain followed.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> directory(std::uint32_t cluster) const {
        std::vector<std::uint8_t> entries;
        for (int count = 0; count < maxClustersPerDirectory; ++count) {
            // Cluster numbers start at 2, so a value outside 2 to clusterCount + 1 ends the walk
            // with nothing. This also catches free entries and bad-cluster markers met in a chain.
            if (cluster < 2 || cluster - 2 >= g.clusterCount) return std::nullopt;
            const auto data = bytes(g.dataStart + std::int64_t{cluster - 2} * g.clusterBytes, g.clusterBytes);
            if (!data) return std::nullopt;
            entries.insert(entries.end(), data->begin(), data->end());
            // A directory's end marker within the cluster: no need to read on.
            if (endsWithin(*data)) return entries;
            const std::optional<std::uint32_t> next = nextCluster(cluster);
            if (!next) return std::nullopt;
            if (isEndOfChain(*next)) return entries;
            cluster = *next;
        }
        return std::nullopt;
    }

private:
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> bytes(std::int64_t offset, std::int64_t count) const {
        const auto size = static_cast<std::int64_t>(image.size());
        // Comparing count with size - offset keeps the bounds check from overflowing.
        if (offset < 0 || count < 0 || offset > size || count > size - offset) return std::nullopt;
        const auto from = image.begin() + static_cast<std::ptrdiff_t>(offset);
        return std::vector<std::uint8_t>(from, from + static_cast<std::ptrdiff_t>(count));
    }

    static bool endsWithin(std::span<const std::uint8_t> entries) {
        for (std::size_t at = 0; at + entryBytes <= entries.size(); at += entryBytes) {
            if (entries[at] == endOfDirectory) return true;
        }
        return false;
    }

    [[nodiscard]] std::optional<std::uint32_t> nextCluster(std::uint32_t cluster) const {
        switch (g.kind) {
            case FatKind::fat12: {
                // FAT12 packs two 12-bit entries in three bytes, so entry n starts at byte n +
                // n/2. Cluster 4 reads bytes 6 and 7 and keeps the low 12 bits; cluster 5 reads
                // bytes 7 and 8 and keeps the high 12.
                const auto field = bytes(g.fatStart + cluster + cluster / 2, 2);
                if (!field) return std::nullopt;
                const std::uint32_t pair = littleEndian(*field, 0, 2);
                return (cluster & 1) != 0 ? pair >> 4 : pair & 0x0FFF;
            }
            case FatKind::fat16: {
                const auto field = bytes(g.fatStart + std::int64_t{cluster} * 2, 2);
                if (!field) return std::nullopt;
                return littleEndian(*field, 0, 2);
            }
            case FatKind::fat32: {
                const auto field = bytes(g.fatStart + std::int64_t{cluster} * 4, 4);
                if (!field) return std::nullopt;
                return littleEndian(*field, 0, 4) & 0x0FFF'FFFF;
            }
        }
        return std::nullopt;
    }

    [[nodiscard]] bool isEndOfChain(std::uint32_t next) const {
        switch (g.kind) {
            // Only values in the end-of-chain range stop the chain here. Any other value out of
            // range fails the range check in directory() on the next round.
            case FatKind::fat12: return next >= 0x0FF8;
            case FatKind::fat16: return next >= 0xFFF8;
            case FatKind::fat32: return next >= 0x0FFF'FFF8;
        }
        return true;
    }

    std::span<const std::uint8_t> image;
    Geometry g;
};

struct Entry {
    std::string_view name;  // the 11 characters of its short name
    std::uint8_t attributes = 0;
    std::uint32_t cluster = 0;
};

// Calls `each` with every entry in use, up to the directory's end marker.
template <typename Each>
void forEachEntry(std::span<const std::uint8_t> entries, FatKind kind, Each each) {
    for (std::size_t at = 0; at + entryBytes <= entries.size(); at += entryBytes) {
        const auto entry = entries.subspan(at, entryBytes);
        // A first byte of 0 ends the directory. Deleted entries, long-name parts and volume labels
        // are skipped.
        if (entry[0] == endOfDirectory) return;
        const std::uint8_t attributes = entry[attributesOffset];
        if (entry[0] == deletedEntry || attributes == longNameAttributes || (attributes & volumeLabelAttribute) != 0) {
            continue;
        }
        // Only FAT32 stores the cluster's high 16 bits; on FAT12/16 they are taken as 0.
        const std::uint32_t high = kind == FatKind::fat32 ? littleEndian(entry, clusterHighOffset, 2) : 0;
        // The name is a view into the entries' bytes, valid only while those bytes live.
        each(Entry{std::string_view(reinterpret_cast<const char*>(entry.data()), 11), attributes,
                   high << 16 | littleEndian(entry, clusterLowOffset, 2)});
    }
}

std::optional<std::uint32_t> folder(std::span<const std::uint8_t> entries, FatKind kind, std::string_view name) {
    std::optional<std::uint32_t> found;
    forEachEntry(entries, kind, [&](const Entry& entry) {
        // The first directory entry with the exact padded name wins, and a file of that name is
        // passed over.
        if (!found && entry.name == name && (entry.attributes & directoryAttribute) != 0) found = entry.cluster;
    });
    return found;
}

}  // namespace

std::optional<std::int64_t> imageBytes(std::span<const std::uint8_t> image) {
    const std::optional<Geometry> fat = geometry(image);
    if (!fat) return std::nullopt;
    return fat->imageBytes;
}

std::optional<Found> find(std::span<const std::uint8_t> image) {
    const std::optional<Geometry> fat = geometry(image);
    if (!fat) return std::nullopt;
    const Walk walk(image, *fat);
    const auto root = walk.root();
    if (!root) return std::nullopt;
    const std::optional<std::uint32_t> efi = folder(*root, fat->kind, efiFolder);
    if (!efi) return std::nullopt;
    const auto efiEntries = walk.directory(*efi);
    if (!efiEntries) return std::nullopt;
    const std::optional<std::uint32_t> boot = folder(*efiEntries, fat->kind, bootFolder);
    if (!boot) return std::nullopt;
    const auto bootEntries = walk.directory(*boot);
    if (!bootEntries) return std::nullopt;
    Found found;
    forEachEntry(*bootEntries, fat->kind, [&found](const Entry& entry) {
        // Folders in BOOT are ignored; a file counts as a loader by its 11-character short name.
        if ((entry.attributes & directoryAttribute) != 0) return;
        if (entry.name == ia32Loader) {
            found.ia32 = true;
        } else if (entry.name == x64Loader) {
            found.x64 = true;
        } else if (entry.name.starts_with("BOOT") && entry.name.ends_with("EFI")) {
            found.other = true;
        }
    });
    // All three flags may be false when BOOT holds no loader. Nothing is returned only when the
    // path cannot be walked.
    return found;
}

}  // namespace marlowick::EfiBootLoaders
