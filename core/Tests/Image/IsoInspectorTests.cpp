/*
 * Exercises IsoInspector::readHeader and IsoInspector::inspect on in-memory, scripted, file and
 * compressed inputs built with the IsoImageSupport helpers. Each test lays out an image in
 * 2048-byte ISO 9660 sectors and checks the resulting IsoHeader: its inspection kind, declared
 * size, boot record and UEFI evidence. Some tests also check how far the inspector read, through
 * MemoryIsoStream's position. Others check how stream failures surface: either as a failed header
 * or as unknown evidence.
 */
#include "Image/IsoInspector.hpp"

#include "Image/CompressedRawImageSource.hpp"
#include "Image/DataRawImageSource.hpp"
#include "Image/FileRawImageSource.hpp"
#include "Image/IsoImageSupport.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

namespace marlowick {
namespace {

using test::catalogSector;
using test::elToritoImage;
using test::entry;

// The size of the inspector's first read, 22 sectors of 2048 bytes (sectors 0–21). Tests use it
// both as an image size and as the expected stream position when nothing past it is fetched.
constexpr std::size_t preflight = 45056;

// Serves a copy of bytes through a MemoryIsoStream, at most chunk bytes per read.
IsoHeader inspectBytes(std::vector<std::uint8_t> bytes, std::size_t chunk = 4096) {
    test::MemoryIsoStream stream(std::move(bytes), chunk);
    return IsoInspector::readHeader(stream);
}

// Writes the catalog at its 2048-byte sector, growing the image with zeros when the image ends
// first.
void putCatalog(std::vector<std::uint8_t>& image, std::uint32_t sector, const std::vector<std::uint8_t>& catalog) {
    const std::size_t offset = std::size_t{sector} * 2048;
    if (image.size() < offset + catalog.size()) image.resize(offset + catalog.size());
    std::copy(catalog.begin(), catalog.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
}

// One catalog whose validation entry names EFI and one whose entry names BIOS, each with a single
// bootable default entry.
const std::vector<std::uint8_t> efiCatalog = catalogSector(0xEF, {entry({0x88})});
const std::vector<std::uint8_t> biosCatalog = catalogSector(0x00, {entry({0x88})});

TEST(IsoInspector, ShortOrForeignBytesAreNotIso9660) {
    const auto iso = elToritoImage(20, preflight);
    const IsoHeader expected = IsoHeader::notIso9660();
    EXPECT_EQ(inspectBytes({}), expected);
    // 32773 is 32768 (sector 16) plus 5, so this cut drops the last byte of the standard
    // identifier at bytes 1–5 of the first volume descriptor. The next lines change that same
    // byte.
    EXPECT_EQ(inspectBytes({iso.begin(), iso.begin() + 32773}), expected);
    EXPECT_EQ(inspectBytes(std::vector<std::uint8_t>(preflight, 0x00)), expected);
    auto wrongIdentifier = iso;
    wrongIdentifier[32773] = '2';
    EXPECT_EQ(inspectBytes(wrongIdentifier), expected);
    // Exactly the identifier of the first descriptor: ISO 9660, nothing more known.
    const IsoHeader justTheIdentifier = inspectBytes({iso.begin(), iso.begin() + 32774});
    EXPECT_EQ(justTheIdentifier.inspection, IsoInspection{IsoInspection::PlainIso9660{}});
    // With only the identifier read, the primary descriptor's size fields and the sector-17 boot
    // record are out of reach, so both stay unknown.
    EXPECT_EQ(justTheIdentifier.declaredBytes, std::nullopt);
    EXPECT_EQ(justTheIdentifier.bootRecord, IsoBootRecord::unknown);
}

TEST(IsoInspector, ReadsKindSizeBootRecordAndCatalogInsideTheFirstBytes) {
    auto image = elToritoImage(20, preflight, 1000, 2048);
    test::putBootSignature(image);
    putCatalog(image, 20, efiCatalog);
    // 1000 blocks of 2048 bytes give the declared 2,048,000 bytes. The boot signature beside an El
    // Torito record makes the image isohybrid, and the EFI catalog at sector 20, inside the first
    // read, gives present.
    const IsoHeader expected{IsoInspection{IsoInspection::Isohybrid{}}, 2'048'000, IsoBootRecord::elTorito,
                             IsoUefiBoot::present};
    EXPECT_EQ(inspectBytes(image), expected);
    // Reads of one byte at a time see the same image.
    EXPECT_EQ(inspectBytes(image, 1), expected);
    // A stream is inspected from where it stands and left open; a source is opened and closed.
    test::MemoryIsoStream stream(image);
    EXPECT_EQ(IsoInspector::inspect(stream), expected.inspection);
    EXPECT_EQ(stream.closes, 0);
    const test::CountingSource source(image);
    EXPECT_EQ(IsoInspector::readHeader(source), expected);
    EXPECT_EQ(IsoInspector::inspect(source), expected.inspection);
    // Each call on a source opens one stream and closes it, so two calls count two of each.
    EXPECT_EQ(source.opens, 2);
    EXPECT_EQ(source.closes, 2);
}

TEST(IsoInspector, BootRecordScanStopsAtTheTerminatorOrAnUnreadableDescriptor) {
    std::vector<std::uint8_t> terminatorFirst(preflight);
    // Descriptor type 255 is the set terminator. Found first, it proves there is no boot record,
    // so the result is none rather than unknown. With no primary descriptor, no size is declared.
    test::putDescriptor(terminatorFirst, 16, 255);
    const IsoHeader terminated = inspectBytes(terminatorFirst);
    EXPECT_EQ(terminated.inspection, IsoInspection{IsoInspection::PlainIso9660{}});
    EXPECT_EQ(terminated.bootRecord, IsoBootRecord::none);
    EXPECT_EQ(terminated.uefiBoot, IsoUefiBoot::unknown);
    EXPECT_EQ(terminated.declaredBytes, std::nullopt);

    auto wrongSystem = elToritoImage(20, preflight);
    // Byte 7 of the boot record in sector 17 starts its system identifier; a different identifier
    // leaves the boot record unknown rather than none.
    wrongSystem[17 * 2048 + 7] = 'X';
    EXPECT_EQ(inspectBytes(wrongSystem).bootRecord, IsoBootRecord::unknown);

    std::vector<std::uint8_t> noTerminator(preflight);
    // Six type-2 descriptors fill sectors 16–21, the last sector of the first read, with no
    // terminator, so the scan cannot conclude.
    for (int index = 16; index <= 21; ++index) test::putDescriptor(noTerminator, index, 2);
    EXPECT_EQ(inspectBytes(noTerminator).bootRecord, IsoBootRecord::unknown);

    std::vector<std::uint8_t> bootRecordLast(preflight);
    for (int index = 16; index <= 20; ++index) test::putDescriptor(bootRecordLast, index, 2);
    // A boot record in sector 21, the last sector of the first read, is still found.
    test::putDescriptor(bootRecordLast, 21, 0);
    test::putText(bootRecordLast, 21 * 2048 + 7, "EL TORITO SPECIFICATION");
    EXPECT_EQ(inspectBytes(bootRecordLast).bootRecord, IsoBootRecord::elTorito);

    // The boot record descriptor is cut short by the end of the image.
    const auto image = elToritoImage(20, preflight);
    // The cut falls 100 bytes into sector 17.
    EXPECT_EQ(inspectBytes({image.begin(), image.begin() + 17 * 2048 + 100}).bootRecord, IsoBootRecord::unknown);
}

TEST(IsoInspector, DeclaredSizeNeedsAPrimaryDescriptorWithBothFactors) {
    // A zero volume size or a zero block size declares nothing.
    EXPECT_EQ(inspectBytes(elToritoImage(20, preflight, 0, 2048)).declaredBytes, std::nullopt);
    EXPECT_EQ(inspectBytes(elToritoImage(20, preflight, 100, 0)).declaredBytes, std::nullopt);
    // The largest factors, 0xFFFF'FFFF blocks of 0xFFFF bytes, must multiply in 64 bits without
    // overflowing.
    const std::int64_t largest = std::int64_t{0xFFFF'FFFF} * 0xFFFF;
    EXPECT_EQ(inspectBytes(elToritoImage(20, preflight, 0xFFFF'FFFF, 0xFFFF)).declaredBytes, largest);
    auto notPrimary = elToritoImage(20, preflight);
    // Type 2 instead of 1 at sector 16 means the first descriptor is not a primary one.
    notPrimary[16 * 2048] = 2;
    EXPECT_EQ(inspectBytes(notPrimary).declaredBytes, std::nullopt);
}

// A boot signature is a hybrid only with something that starts a PC beside it: an El
// Torito record, boot code before the disk signature, or an EFI system partition.
TEST(IsoInspector, ABootSignatureAloneIsNoHybrid) {
    std::vector<std::uint8_t> noBootRecord(preflight);
    test::putDescriptor(noBootRecord, 16, 1);
    test::putDescriptor(noBootRecord, 17, 255);
    test::putBootSignature(noBootRecord);
    // Byte 446 starts the MBR partition table of 16-byte entries, and byte 4 of each entry is its
    // type.
    noBootRecord[446 + 4] = 0x83;  // a partition table entry, as a data image may carry
    const IsoInspection plain{IsoInspection::PlainIso9660{}};
    const IsoInspection hybrid{IsoInspection::Isohybrid{}};
    EXPECT_EQ(inspectBytes(noBootRecord).inspection, plain);

    auto withBootCode = noBootRecord;
    withBootCode[0] = 0xEB;
    EXPECT_EQ(inspectBytes(withBootCode).inspection, hybrid);
    auto lastBootCodeByte = noBootRecord;
    // Byte 439 is the last byte still counted as boot code.
    lastBootCodeByte[439] = 0x01;
    EXPECT_EQ(inspectBytes(lastBootCodeByte).inspection, hybrid);
    auto diskSignatureOnly = noBootRecord;  // bytes 440-443 are not boot code
    diskSignatureOnly[440] = 0x12;
    EXPECT_EQ(inspectBytes(diskSignatureOnly).inspection, plain);
    auto withEfiPartition = noBootRecord;
    // 446 + 16 + 4 is the second partition entry's type byte, here set to an EFI system partition.
    withEfiPartition[446 + 16 + 4] = 0xEF;
    EXPECT_EQ(inspectBytes(withEfiPartition).inspection, hybrid);
    auto withElTorito = elToritoImage(20, preflight);
    test::putBootSignature(withElTorito);
    EXPECT_EQ(inspectBytes(withElTorito).inspection, hybrid);
}

TEST(IsoInspector, HybridMbrWithEfiPartitionNeedsNoCatalog) {
    // Catalog sector 8200 lies past 16 MiB and past this image's end, so present must come from
    // the EFI type at byte 466. The position shows nothing past the first read was fetched.
    auto image = elToritoImage(8200, preflight + 100'000);
    test::putBootSignature(image);
    image[466] = 0xEF;
    test::MemoryIsoStream stream(image);
    EXPECT_EQ(IsoInspector::readHeader(stream).uefiBoot, IsoUefiBoot::present);
    EXPECT_EQ(stream.position, preflight);
}

TEST(IsoInspector, FetchesACatalogUpTo16MiBInByReadingForward) {
    struct FetchCase {
        const char* name;
        std::uint32_t catalogSector;
        IsoUefiBoot expected;
        std::size_t readUpTo;
    };
    // Sector 22 is the first sector outside the first read. 8192 × 2048 is exactly 16 MiB, and a
    // catalog starting there is still fetched. readUpTo is the catalog sector's end when the
    // catalog is fetched, and the first read's end otherwise.
    const FetchCase cases[] = {
        {"firstSectorPastTheBuffer", 22, IsoUefiBoot::present, 22 * 2048 + 2048},
        {"exactly16MiB", 8192, IsoUefiBoot::present, 8192 * 2048 + 2048},
        {"past16MiB", 8200, IsoUefiBoot::unknown, preflight},
        {"largestSectorNumber", 0xFFFF'FFFF, IsoUefiBoot::unknown, preflight},
    };
    for (const FetchCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = elToritoImage(c.catalogSector, preflight);
        // The catalog is placed only where the image can hold it in memory; 0xFFFF'FFFF × 2048 is
        // near 8 TiB.
        if (std::uint64_t{c.catalogSector} * 2048 < 20'000'000) putCatalog(image, c.catalogSector, efiCatalog);
        // Every image reaches past sector 8200, so the past-16 MiB case is unknown because of its
        // distance, not because the image ends.
        image.resize(std::max<std::size_t>(image.size(), 8200 * 2048 + 4096));
        // Reads may be up to 64 KiB, yet the position stops at the catalog's end, so the inspector
        // asks only for what it needs.
        test::MemoryIsoStream stream(image, 65536);
        EXPECT_EQ(IsoInspector::readHeader(stream).uefiBoot, c.expected);
        EXPECT_EQ(stream.position, c.readUpTo);
    }
}

TEST(IsoInspector, CatalogOutsideWhatCanBeReadIsUnknown) {
    // The image ends inside the catalog: it straddles the end of what was read.
    auto straddling = elToritoImage(19, 19 * 2048 + 1000);
    // Sector 19 starts at 38,912 bytes, inside the first read, but only 1000 of its 2048 bytes
    // exist.
    EXPECT_EQ(inspectBytes(straddling).uefiBoot, IsoUefiBoot::unknown);
    // The stream ended before the buffer was full, so nothing lies beyond it.
    EXPECT_EQ(inspectBytes(elToritoImage(30, 40'000)).uefiBoot, IsoUefiBoot::unknown);
    // The image ends between the buffer and the catalog.
    EXPECT_EQ(inspectBytes(elToritoImage(100, 60'000)).uefiBoot, IsoUefiBoot::unknown);
    // A BIOS-only catalog in the buffer is none, not unknown.
    auto bios = elToritoImage(20, preflight);
    putCatalog(bios, 20, biosCatalog);
    EXPECT_EQ(inspectBytes(bios).uefiBoot, IsoUefiBoot::none);
}

TEST(IsoInspector, AFailedFirstReadIsUnreadableWithTheReadersText) {
    // This stream fails on every read, so the very first read fails.
    test::ScriptedIsoStream failing(
        [](std::span<std::uint8_t>) { return RawImageReadResult::failed("read failed: errno 5 (Input/output error)"); });
    EXPECT_EQ(IsoInspector::readHeader(failing), IsoHeader::unreadable("read failed: errno 5 (Input/output error)"));
    EXPECT_EQ(IsoInspector::inspect(failing),
              IsoInspection{IsoInspection::Unreadable{"read failed: errno 5 (Input/output error)"}});
}

TEST(IsoInspector, AFailedCatalogFetchLeavesTheEvidenceUnknown) {
    // The catalog at sector 100 forces a fetch past the first read. This image has no boot
    // signature, so the inspection stays plain.
    auto image = elToritoImage(100, preflight);
    std::size_t delivered = 0;
    test::ScriptedIsoStream failsPastTheBuffer([&](std::span<std::uint8_t> into) {
        // Serves the image in order, then fails every read past its end.
        if (delivered >= image.size()) return RawImageReadResult::failed("read failed: Input/output error");
        const std::size_t n = std::min(into.size(), image.size() - delivered);
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(delivered), n, into.begin());
        delivered += n;
        return RawImageReadResult::bytes(static_cast<std::int64_t>(n));
    });
    const IsoHeader header = IsoInspector::readHeader(failsPastTheBuffer);
    EXPECT_EQ(header.inspection, IsoInspection{IsoInspection::PlainIso9660{}});
    EXPECT_EQ(header.uefiBoot, IsoUefiBoot::unknown);
}

// On the way to a catalog past the first bytes, a compressed image's own bytes may fail: data
// that ends there (a file cut short) or doesn't decode fails the header by what the read
// blamed, as it would in the first bytes; a read the storage failed, or an image that just
// ends there, leaves the evidence unknown.
TEST(IsoInspector, ACatalogFetchFailedByTheImagesOwnBytesFailsTheHeader) {
    const auto image = elToritoImage(100, preflight);
    // A harmless fetch failure keeps the size and the El Torito record found in the first read.
    const IsoHeader unknownEvidence{IsoInspection{IsoInspection::PlainIso9660{}}, 204'800, IsoBootRecord::elTorito,
                                    IsoUefiBoot::unknown};
    const struct {
        const char* name;
        std::optional<RawImageFault> fault;  // none: the image ends past the first bytes
        IsoHeader expected;
    } rows[] = {
        {"endsMidStream", RawImageFault::cutShort, IsoHeader::failedRead("failed", RawImageFault::cutShort)},
        {"doesNotDecode", RawImageFault::undecodable, IsoHeader::failedRead("failed", RawImageFault::undecodable)},
        {"failsItsChecksum", RawImageFault::checksumMismatch,
         IsoHeader::failedRead("failed", RawImageFault::checksumMismatch)},
        {"storageFails", RawImageFault::reading, unknownEvidence},
        {"imageEnds", std::nullopt, unknownEvidence},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // 1000-byte reads do not line up with sector boundaries and arrive in many pieces;
        // 65536-byte reads are larger than the first read itself.
        for (const std::size_t chunk : {std::size_t{1000}, std::size_t{65536}}) {
            std::size_t delivered = 0;
            // The lambda captures delivered, chunk and row by reference; delivered restarts at
            // zero for each chunk size.
            test::ScriptedIsoStream failsPastTheBuffer([&](std::span<std::uint8_t> into) {
                if (delivered >= image.size()) {
                    // A row with no fault ends the stream instead of failing it.
                    if (!row.fault) return RawImageReadResult::endOfStream();
                    return RawImageReadResult::failed("failed", *row.fault);
                }
                const std::size_t n = std::min({into.size(), chunk, image.size() - delivered});
                std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(delivered), n, into.begin());
                delivered += n;
                return RawImageReadResult::bytes(static_cast<std::int64_t>(n));
            });
            EXPECT_EQ(IsoInspector::readHeader(failsPastTheBuffer), row.expected);
        }
    }
}

TEST(IsoInspector, AReaderClaimingMoreThanAskedIsHeldToTheBuffer) {
    const auto image = elToritoImage(20, preflight);
    test::ScriptedIsoStream overclaiming([&image](std::span<std::uint8_t> into) {
        std::copy_n(image.begin(), std::min(into.size(), image.size()), into.begin());
        // Claims a million bytes beyond the span it was given.
        return RawImageReadResult::bytes(static_cast<std::int64_t>(into.size()) + 1'000'000);
    });
    // The boot record is still found, so the reported count was held to the buffer rather than
    // used as given.
    EXPECT_EQ(IsoInspector::readHeader(overclaiming).bootRecord, IsoBootRecord::elTorito);
}

TEST(IsoInspector, ASourceThatCannotBeOpenedIsUnreadableAndOneThatCannotBeDecodedDamaged) {
    test::TempDir dir;
    const FileRawImageSource missing(dir.file("gone.iso").string());
    // The text names only the file name, gone.iso, not the full temporary path.
    EXPECT_EQ(IsoInspector::readHeader(missing), IsoHeader::unreadable("could not open gone.iso for reading"));
    EXPECT_EQ(IsoInspector::inspect(missing), IsoInspection{IsoInspection::Unreadable{"could not open gone.iso for reading"}});
    // An ISO named as gzip: the decoder's text, not notIso9660, blaming the bytes.
    const auto named = CompressedRawImageSource::forName(
        "disc.iso.gz", std::make_shared<DataRawImageSource>(elToritoImage(20, preflight)));
    // forName picks gzip from the .gz suffix, so the gzip decoder is handed plain ISO bytes and
    // rejects their header.
    EXPECT_EQ(IsoInspector::readHeader(*named),
              IsoHeader::failedRead("not a gzip image (bad header)", RawImageFault::undecodable));
    const IsoInspection damaged{IsoInspection::Damaged{"not a gzip image (bad header)", RawImageFault::undecodable}};
    EXPECT_EQ(IsoInspector::inspect(*named), damaged);
}

TEST(IsoInspector, HeadersRenderInTheCaseForm) {
    const IsoHeader hybrid{IsoInspection{IsoInspection::Isohybrid{}}, 2'097'152, IsoBootRecord::elTorito,
                           IsoUefiBoot::none};
    EXPECT_EQ(render(hybrid), "isoHeader(inspection: isohybrid, declaredBytes: 2097152, bootRecord: elTorito, uefiBoot: none)");
    // With no declared size, declaredBytes is left out of the rendering, and quotes inside the
    // detail are escaped.
    EXPECT_EQ(render(IsoHeader::unreadable("read failed: \"x\"")),
              "isoHeader(inspection: unreadable(detail: \"read failed: \\\"x\\\"\"), bootRecord: unknown, uefiBoot: unknown)");
    EXPECT_EQ(render(IsoInspection{IsoInspection::Damaged{"ended", RawImageFault::cutShort}}),
              "damaged(detail: \"ended\", fault: cutShort)");
}

}  // namespace
}  // namespace marlowick
