#include "Image/IsoInspector.hpp"

#include "Image/EfiBootLoaders.hpp"
#include "Image/IsoUefiEvidence.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

namespace marlowick::IsoInspector {
namespace {

constexpr std::int64_t firstDescriptor = 16;
constexpr std::int64_t lastScannedDescriptor = 21;
constexpr std::size_t identifierOffset = 1;  // in every volume descriptor
constexpr std::uint8_t bootRecordType = 0;
constexpr std::uint8_t primaryType = 1;
constexpr std::uint8_t terminatorType = 255;
constexpr std::size_t systemIdentifierOffset = 7;  // in the boot record
constexpr std::size_t catalogSectorOffset = 71;    // in the boot record
constexpr std::size_t volumeSpaceSizeOffset = 80;  // in the primary descriptor
constexpr std::size_t logicalBlockSizeOffset = 128;
constexpr std::size_t bootCodeBytes = 440;  // in sector 0, before the disk signature

std::uint32_t littleEndian32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

bool matches(std::span<const std::uint8_t> bytes, std::size_t offset, std::string_view text) {
    return std::equal(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                      [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

struct BootRecordScan {
    IsoBootRecord bootRecord = IsoBootRecord::unknown;
    std::span<const std::uint8_t> descriptor;  // the El Torito boot record, when found
};

// Walks descriptors 16-21 until the boot record or the set terminator. Each descriptor is
// looked at only when all of it was read.
BootRecordScan scanBootRecord(std::span<const std::uint8_t> image) {
    for (std::int64_t index = firstDescriptor; index <= lastScannedDescriptor; ++index) {
        const std::int64_t start = index * sectorBytes;
        if (static_cast<std::int64_t>(image.size()) < start + sectorBytes) return {};
        const auto descriptor = image.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(sectorBytes));
        if (!matches(descriptor, identifierOffset, identifier)) return {};
        if (descriptor[0] == terminatorType) return {IsoBootRecord::none, {}};
        if (descriptor[0] == bootRecordType) {
            if (!matches(descriptor, systemIdentifierOffset, elToritoSystemIdentifier)) return {};
            return {IsoBootRecord::elTorito, descriptor};
        }
    }
    return {};
}

std::optional<std::int64_t> declaredBytes(std::span<const std::uint8_t> image) {
    const auto primaryStart = static_cast<std::size_t>(firstDescriptor * sectorBytes);
    if (image.size() < primaryStart + logicalBlockSizeOffset + 2 || image[primaryStart] != primaryType) {
        return std::nullopt;
    }
    const std::int64_t blocks = littleEndian32(image, primaryStart + volumeSpaceSizeOffset);
    const std::int64_t blockSize =
        image[primaryStart + logicalBlockSizeOffset] | (image[primaryStart + logicalBlockSizeOffset + 1] << 8);
    if (blocks < 1 || blockSize < 1) return std::nullopt;
    return blocks * blockSize;  // at most 2^32 × 2^16: no overflow
}

// The image past its first bytes, had forward only: from the first bytes while they hold
// it, then by reading on along the same stream, never back. The stream is read on only while
// it has given all it was asked (an image that ended in its first bytes has nothing more).
class ReadOn {
public:
    ReadOn(std::span<const std::uint8_t> firstBytes, RawImageStream& imageStream)
        : first(firstBytes),
          stream(imageStream),
          position(static_cast<std::int64_t>(firstBytes.size())),
          more(static_cast<std::int64_t>(firstBytes.size()) == preflightBytes) {}

    struct Look {
        std::vector<std::uint8_t> bytes;     // as many of those asked for as could be had
        std::optional<RawImageFill> failed;  // the image's own bytes failed on the way
    };

    // Up to `count` bytes from `offset`. Those past the first bytes are read on to only when
    // `offset` is no farther than `reach`, and they lie ahead of all that was read. An image
    // that ends first just gives fewer; so does a read the storage fails, which says nothing
    // of the image. A compressed image whose data ends mid-stream, or doesn't decode, on the
    // way fails by its own bytes.
    Look at(std::int64_t offset, std::int64_t count, std::int64_t reach) {
        Look look;
        const auto firstEnd = static_cast<std::int64_t>(first.size());
        if (offset < 0 || count < 1) return look;
        if (offset < firstEnd) {
            const auto from = first.begin() + static_cast<std::ptrdiff_t>(offset);
            look.bytes.assign(from, from + static_cast<std::ptrdiff_t>(std::min(count, firstEnd - offset)));
        }
        const std::int64_t next = offset + static_cast<std::int64_t>(look.bytes.size());
        const std::int64_t wanted = count - static_cast<std::int64_t>(look.bytes.size());
        if (wanted == 0 || !more || next < position || offset > reach) return look;
        const std::size_t held = look.bytes.size();
        look.bytes.resize(static_cast<std::size_t>(count));
        RawImageFill read =
            IsoUefiEvidence::readAhead(next - position, std::span(look.bytes).subspan(held), stream);
        look.bytes.resize(held + static_cast<std::size_t>(read.filled));
        if (read.failure || read.filled < wanted) {
            more = false;
            if (read.failure && read.fault != RawImageFault::reading) look.failed = std::move(read);
        } else {
            position = next + read.filled;
        }
        return look;
    }

private:
    std::span<const std::uint8_t> first;
    RawImageStream& stream;
    std::int64_t position;  // of the stream's next byte
    bool more;
};

// What the image says of UEFI, or the failure of its own bytes on the way to saying it.
struct UefiLook {
    IsoUefiBoot uefiBoot = IsoUefiBoot::unknown;
    std::optional<RawImageFill> failed;
};

// Which loaders the EFI system image at `start` holds, read on to when it starts no farther
// than 16 MiB in: as much of it as its boot sector says it has, up to its first MiB, where
// its folders lie as the tools lay them.
struct LoadersLook {
    std::optional<EfiBootLoaders::Found> found;
    std::optional<RawImageFill> failed;
};

LoadersLook efiImageLoaders(std::int64_t start, ReadOn& image) {
    ReadOn::Look boot = image.at(start, efiBootSectorBytes, maxEfiImageOffset);
    if (boot.failed) return {std::nullopt, std::move(boot.failed)};
    const std::optional<std::int64_t> size = EfiBootLoaders::imageBytes(boot.bytes);
    if (!size) return {};
    const std::int64_t looked = std::min(*size, efiImageLookBytes);
    ReadOn::Look rest = image.at(start + efiBootSectorBytes, looked - efiBootSectorBytes, maxEfiImageOffset);
    if (rest.failed) return {std::nullopt, std::move(rest.failed)};
    boot.bytes.insert(boot.bytes.end(), rest.bytes.begin(), rest.bytes.end());
    return {EfiBootLoaders::find(boot.bytes), std::nullopt};
}

// The El Torito image's evidence of UEFI: an EFI or protective-GPT partition in its MBR,
// else its catalog's EFI entry, from the buffer or read on to when it is no farther than 16
// MiB in. Where there is some, the EFI system image the drive's firmware would start from
// (the MBR's EFI partition, else the catalog's EFI entry) tells which firmware it starts: a
// 32-bit x86 loader alone is said so. An image that ends before the catalog or the EFI image
// just doesn't say more (a plain ISO cut short).
UefiLook uefiEvidence(std::span<const std::uint8_t> first, std::span<const std::uint8_t> bootRecord,
                      ReadOn& image) {
    UefiLook look;
    const bool mbrSaysUefi = IsoUefiEvidence::mbrHasUefiPartition(first);
    std::optional<std::int64_t> efiImage = IsoUefiEvidence::mbrEfiPartitionStart(first);
    if (!mbrSaysUefi || !efiImage) {
        const std::int64_t offset = std::int64_t{littleEndian32(bootRecord, catalogSectorOffset)} * sectorBytes;
        ReadOn::Look catalog = image.at(offset, sectorBytes, maxCatalogOffset);
        if (catalog.failed) return {IsoUefiBoot::unknown, std::move(catalog.failed)};
        if (static_cast<std::int64_t>(catalog.bytes.size()) == sectorBytes) {
            if (!mbrSaysUefi) look.uefiBoot = IsoUefiEvidence::catalogUefiBoot(catalog.bytes);
            efiImage = IsoUefiEvidence::catalogEfiImageStart(catalog.bytes);
        }
    }
    if (mbrSaysUefi) look.uefiBoot = IsoUefiBoot::present;
    if (look.uefiBoot != IsoUefiBoot::present || !efiImage) return look;
    LoadersLook loaders = efiImageLoaders(*efiImage, image);
    if (loaders.failed) return {IsoUefiBoot::unknown, std::move(loaders.failed)};
    if (loaders.found && loaders.found->only32BitX86()) look.uefiBoot = IsoUefiBoot::only32Bit;
    return look;
}

// A boot signature alone is no hybrid: a plain data image made with a partition table
// has one too. It takes an El Torito record, boot code, or an EFI system partition
// beside the signature for the image to start a PC once written to a drive.
bool bootsAsADisk(std::span<const std::uint8_t> image, IsoBootRecord bootRecord) {
    const bool bootSignature = image[510] == 0x55 && image[511] == 0xAA;
    if (!bootSignature) return false;
    const auto bootCode = image.first(bootCodeBytes);
    const bool hasBootCode = std::ranges::any_of(bootCode, [](std::uint8_t b) { return b != 0; });
    return bootRecord == IsoBootRecord::elTorito || hasBootCode || IsoUefiEvidence::mbrHasUefiPartition(image);
}

}  // namespace

IsoHeader readHeader(RawImageStream& stream) {
    // The helper refuses such a file as incomplete before it reads a byte of it: its first
    // bytes, and those up to its catalog, may decode whole all the same.
    if (std::optional<std::string> incomplete = stream.incompleteness()) {
        return IsoHeader::failedRead(std::move(*incomplete), RawImageFault::cutShort);
    }
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(preflightBytes));
    const RawImageFill fill = stream.fill(buffer);
    if (fill.failure) return IsoHeader::failedRead(*fill.failure, fill.fault, fill.memoryNeeded);
    const auto image = std::span<const std::uint8_t>(buffer).first(static_cast<std::size_t>(fill.filled));

    const auto primaryStart = static_cast<std::size_t>(firstDescriptor * sectorBytes);
    if (fill.filled < headerBytes || !matches(image, primaryStart + identifierOffset, identifier)) {
        return IsoHeader::notIso9660();
    }

    IsoHeader header;
    const BootRecordScan scan = scanBootRecord(image);
    header.bootRecord = scan.bootRecord;
    header.inspection.value = bootsAsADisk(image, scan.bootRecord) ? IsoInspection::Case{IsoInspection::Isohybrid{}}
                                                                   : IsoInspection::Case{IsoInspection::PlainIso9660{}};
    header.declaredBytes = declaredBytes(image);
    if (scan.bootRecord == IsoBootRecord::elTorito) {
        ReadOn rest(image, stream);
        UefiLook uefi = uefiEvidence(image, scan.descriptor, rest);
        // A compressed image whose data fails before its catalog, or its EFI image, is as
        // damaged, or as incomplete, as one that fails in its first bytes: the helper would
        // refuse it.
        if (uefi.failed) {
            return IsoHeader::failedRead(std::move(*uefi.failed->failure), uefi.failed->fault,
                                         uefi.failed->memoryNeeded);
        }
        header.uefiBoot = uefi.uefiBoot;
    }
    return header;
}

IsoInspection inspect(RawImageStream& stream) { return readHeader(stream).inspection; }

IsoHeader readHeader(const RawImageSource& source) {
    RawImageOpenResult opened = source.open();
    if (auto* failed = std::get_if<RawImageOpenResult::Failed>(&opened.value)) {
        return IsoHeader::unreadable(std::move(failed->detail));
    }
    RawImageStream& stream = *std::get<RawImageOpenResult::Opened>(opened.value).stream;
    IsoHeader header = readHeader(stream);
    stream.close();
    return header;
}

IsoInspection inspect(const RawImageSource& source) { return readHeader(source).inspection; }

}  // namespace marlowick::IsoInspector
