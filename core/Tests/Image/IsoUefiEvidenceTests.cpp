/*
 * Tests IsoUefiEvidence's catalog and MBR parsers, and readAhead, which skips forward on a stream
 * and then fills one catalog-sized buffer. Catalog cases run as a parameterized suite that both
 * classifies each catalog and looks for its EFI image start on an exact-size copy, so any
 * out-of-bounds read shows under AddressSanitizer. Table tests check the byte offsets derived from
 * catalog sector numbers (× 2048) and from MBR start LBAs (× 512). Stream tests check readAhead's
 * fill count, failure text and fault.
 */
#include "Image/IsoUefiEvidence.hpp"

#include "Image/IsoImageSupport.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

namespace marlowick {
namespace {

using test::catalogSector;
using test::entry;

// Platform IDs as they appear in validation entries and section headers.
constexpr std::uint8_t efi = 0xEF;
constexpr std::uint8_t x86 = 0x00;

// A bootable (0x88) entry with every other byte zero.
std::vector<std::uint8_t> defaultEntry() { return entry({0x88}); }

struct CatalogCase {
    const char* name;
    std::vector<std::uint8_t> catalog;
    IsoUefiBoot expected;
    // Lets gtest print a case by its name alone instead of its bytes.
    friend void PrintTo(const CatalogCase& c, std::ostream* os) { *os << c.name; }
};

std::vector<CatalogCase> catalogCases() {
    std::vector<CatalogCase> cases;
    cases.push_back({"efiValidationEntry", catalogSector(efi, {defaultEntry()}), IsoUefiBoot::present});
    cases.push_back({"biosDefaultOnly", catalogSector(x86, {defaultEntry()}), IsoUefiBoot::none});
    // 0x91 marks the final section header, here for EFI, and the byte after the platform is the
    // section's entry count.
    cases.push_back({"finalHeaderForEfi", catalogSector(x86, {defaultEntry(), entry({0x91, efi, 1}), defaultEntry()}),
                     IsoUefiBoot::present});
    cases.push_back({"finalHeaderForBios", catalogSector(x86, {defaultEntry(), entry({0x91, x86, 1}), defaultEntry()}),
                     IsoUefiBoot::none});
    // Two entries, the first followed by an extension, are skipped before the EFI header.
    cases.push_back({"efiAfterEntriesAndExtension",
                     catalogSector(x86, {defaultEntry(), entry({0x90, x86, 2}), defaultEntry(), entry({0x44}),
                                         defaultEntry(), entry({0x91, efi, 1}), defaultEntry()}),
                     IsoUefiBoot::present});
    // Platform IDs other than EFI and x86, on the validation entry and on both section headers,
    // give none.
    cases.push_back({"otherPlatforms", catalogSector(0x01, {defaultEntry(), entry({0x90, 0x02, 1}), defaultEntry(),
                                                            entry({0x91, 0x01, 1}), defaultEntry()}),
                     IsoUefiBoot::none});
    cases.push_back({"efiOnAMoreFollowHeader", catalogSector(x86, {defaultEntry(), entry({0x90, efi, 1}), defaultEntry()}),
                     IsoUefiBoot::present});
    // A 0x90 header says more headers follow, yet after its one entry the catalog holds only
    // zeros; this still counts as none.
    cases.push_back({"endOfHeadersAfterASection",
                     catalogSector(x86, {defaultEntry(), entry({0x90, x86, 1}), defaultEntry()}), IsoUefiBoot::none});
    // 0x12 is neither a header nor an extension where a section header is expected, so the walk
    // cannot decide.
    cases.push_back({"unknownIndicator", catalogSector(x86, {defaultEntry(), entry({0x12, efi})}), IsoUefiBoot::unknown});

    auto badChecksum = catalogSector(efi, {defaultEntry()});
    // Byte 4 is covered by the validation entry's checksum, so flipping one bit breaks the
    // checksum.
    badChecksum[4] ^= 0x01;
    cases.push_back({"badChecksum", badChecksum, IsoUefiBoot::unknown});
    auto badHeaderId = catalogSector(efi, {});
    // Byte 0 is the validation entry's header ID.
    badHeaderId[0] = 0x02;
    cases.push_back({"badHeaderId", badHeaderId, IsoUefiBoot::unknown});
    auto badKey = catalogSector(efi, {});
    // Byte 31 is the last of the validation entry's two key bytes.
    badKey[31] = 0x00;
    cases.push_back({"badKeyBytes", badKey, IsoUefiBoot::unknown});
    const auto efiOnly = catalogSector(efi, {});
    // 20 bytes cannot hold even the 32-byte validation entry.
    cases.push_back({"shorterThanAnEntry", {efiOnly.begin(), efiOnly.begin() + 20}, IsoUefiBoot::unknown});
    const auto biosOnly = catalogSector(x86, {});
    // Exactly the validation entry, with no default entry after it.
    cases.push_back({"validationEntryOnly", {biosOnly.begin(), biosOnly.begin() + 32}, IsoUefiBoot::unknown});

    // Hostile counts and layouts: the walk leaves the sector and must stop at its end.
    cases.push_back({"hugeEntryCount", catalogSector(x86, {defaultEntry(), entry({0x90, x86, 0xFF, 0xFF})}),
                     IsoUefiBoot::unknown});
    // The hugeEntryCount case declares 0xFFFF entries in one section, far past a 2048-byte sector.
    // Here, 63 entries after the validation entry make 64 × 32 = 2048 bytes, the whole sector,
    // with no end of headers inside it.
    std::vector<std::vector<std::uint8_t>> extensionsToTheEnd{defaultEntry(), entry({0x90, x86, 1}), defaultEntry()};
    while (extensionsToTheEnd.size() < 63) extensionsToTheEnd.push_back(entry({0x44}));
    cases.push_back({"extensionsToTheEnd", catalogSector(x86, extensionsToTheEnd), IsoUefiBoot::unknown});
    // Every entry after the default one is a non-final header with no entries, so the walk keeps
    // finding headers until the sector ends.
    std::vector<std::vector<std::uint8_t>> headersToTheEnd{defaultEntry()};
    while (headersToTheEnd.size() < 63) headersToTheEnd.push_back(entry({0x90, x86, 0}));
    cases.push_back({"headersToTheEnd", catalogSector(x86, headersToTheEnd), IsoUefiBoot::unknown});
    return cases;
}

class CatalogUefiBoot : public ::testing::TestWithParam<CatalogCase> {};

TEST_P(CatalogUefiBoot, ReadsOnlyInsideTheCatalog) {
    const CatalogCase& c = GetParam();
    // An exact-size copy: ASan reports any read past its end.
    const std::vector<std::uint8_t> catalog = c.catalog;
    EXPECT_EQ(IsoUefiEvidence::catalogUefiBoot(catalog), c.expected);
    // Looking for the EFI entry's image walks the same catalog, and only inside it too.
    (void)IsoUefiEvidence::catalogEfiImageStart(catalog);
}

// A bootable entry whose image starts at CD sector `rba`.
std::vector<std::uint8_t> entryAt(std::uint32_t rba, std::uint8_t indicator = 0x88) {
    // Bytes 6–7 hold a sector count of 4, and bytes 8–11 hold rba in little-endian order. For
    // example, rba 0x12345 is stored as 45 23 01 00.
    return entry({indicator, 0, 0, 0, 0, 0, 4, 0, static_cast<std::uint8_t>(rba), static_cast<std::uint8_t>(rba >> 8),
                  static_cast<std::uint8_t>(rba >> 16), static_cast<std::uint8_t>(rba >> 24)});
}

// Where the image of the catalog's first EFI entry starts: its default entry's when the
// validation entry is for EFI, else the first entry under the first EFI section header,
// past the BIOS sections and their extensions; none without one, or at sector 0.
TEST(IsoUefiEvidence, FindsWhereTheCatalogsEfiImageStarts) {
    const std::optional<std::int64_t> none;
    // Starts are sector × 2048: entry sector 35 gives 71,680. In the third row, the BIOS section
    // of two entries (one followed by an extension) is skipped, and the EFI section's first entry,
    // at 0x12345, wins over its second.
    const struct {
        const char* name;
        std::vector<std::uint8_t> catalog;
        std::optional<std::int64_t> start;
    } rows[] = {
        {"efiDefaultEntry", catalogSector(efi, {entryAt(35)}), 35 * 2048},
        {"efiSection", catalogSector(x86, {entryAt(34), entry({0x91, efi, 1}), entryAt(35)}), 35 * 2048},
        {"efiAfterABiosSectionWithAnExtension",
         catalogSector(x86, {entryAt(34), entry({0x90, x86, 2}), entryAt(40), entry({0x44}), entryAt(41),
                             entry({0x91, efi, 2}), entryAt(0x12345), entryAt(50)}),
         std::int64_t{0x12345} * 2048},
        {"largestSector", catalogSector(efi, {entryAt(0xFFFF'FFFF)}), std::int64_t{0xFFFF'FFFF} * 2048},
        {"biosOnly", catalogSector(x86, {entryAt(34), entry({0x91, x86, 1}), entryAt(35)}), none},
        {"efiEntryNotBootable", catalogSector(x86, {entryAt(34), entry({0x91, efi, 1}), entryAt(35, 0x00)}), none},
        {"efiEntryAtSectorZero", catalogSector(efi, {entryAt(0)}), none},
        {"efiSectionWithoutEntries", catalogSector(x86, {entryAt(34), entry({0x91, efi, 0})}), none},
        {"invalidCatalog", [] { auto c = catalogSector(efi, {entryAt(35)}); c[4] ^= 1; return c; }(), none},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IsoUefiEvidence::catalogEfiImageStart(row.catalog), row.start);
    }
}

INSTANTIATE_TEST_SUITE_P(Catalogs, CatalogUefiBoot, ::testing::ValuesIn(catalogCases()), test::CaseName{});

// Sets the type byte at 446 + 16i + 4 for the first types.size() partition entries. Every other
// byte is zero, so each start LBA is 0 unless a test sets it.
std::vector<std::uint8_t> mbrWithTypes(std::vector<std::uint8_t> types, bool signature = true) {
    std::vector<std::uint8_t> mbr(512);
    for (std::size_t i = 0; i < types.size(); ++i) mbr[450 + 16 * i] = types[i];
    if (signature) test::putBootSignature(mbr);
    return mbr;
}

// Where a signed MBR's first EFI partition starts, in bytes: a protective GPT or a start at
// sector 0 gives none.
TEST(IsoUefiEvidence, FindsWhereTheMbrsEfiPartitionStarts) {
    auto mbr = mbrWithTypes({0x17, 0xEF});
    mbr[466 + 4] = 0x34;  // the second entry's start LBA: 0x1234
    mbr[466 + 5] = 0x12;
    EXPECT_EQ(IsoUefiEvidence::mbrEfiPartitionStart(mbr), std::int64_t{0x1234} * 512);
    auto last = mbrWithTypes({0x00, 0x00, 0x00, 0xEF});
    last[498 + 4] = 0xFF;
    last[498 + 5] = 0xFF;
    last[498 + 6] = 0xFF;
    last[498 + 7] = 0xFF;
    EXPECT_EQ(IsoUefiEvidence::mbrEfiPartitionStart(last), std::int64_t{0xFFFF'FFFF} * 512);
    EXPECT_EQ(IsoUefiEvidence::mbrEfiPartitionStart(mbrWithTypes({0xEF})), std::nullopt);  // sector 0
    // 0xEE, a protective GPT partition, gives no EFI partition start here.
    EXPECT_EQ(IsoUefiEvidence::mbrEfiPartitionStart(mbrWithTypes({0xEE})), std::nullopt);
    auto unsigned_ = mbr;
    unsigned_[510] = 0;
    EXPECT_EQ(IsoUefiEvidence::mbrEfiPartitionStart(unsigned_), std::nullopt);
    // 511 bytes cannot hold the two-byte signature at offset 510.
    EXPECT_EQ(IsoUefiEvidence::mbrEfiPartitionStart(std::span(mbr).first(511)), std::nullopt);
}

TEST(IsoUefiEvidence, FindsProtectiveOrEfiPartitionsInASignedMbrOnly) {
    // Either a protective GPT (0xEE) or an EFI system partition (0xEF), in any of the four
    // entries, counts as a UEFI partition.
    EXPECT_TRUE(IsoUefiEvidence::mbrHasUefiPartition(mbrWithTypes({0xEE})));
    EXPECT_TRUE(IsoUefiEvidence::mbrHasUefiPartition(mbrWithTypes({0x17, 0x00, 0x00, 0xEF})));
    EXPECT_FALSE(IsoUefiEvidence::mbrHasUefiPartition(mbrWithTypes({0x17, 0x83, 0x0C, 0x07})));
    EXPECT_FALSE(IsoUefiEvidence::mbrHasUefiPartition(mbrWithTypes({0xEF}, false)));
    const auto mbr = mbrWithTypes({0xEF});
    EXPECT_FALSE(IsoUefiEvidence::mbrHasUefiPartition(std::span(mbr).first(511)));
}

TEST(IsoUefiEvidence, ReadAheadSkipsForwardThenFillsTheBuffer) {
    // 200,000 zero bytes followed by a patterned 2048-byte sector, which the fill must match
    // exactly.
    std::vector<std::uint8_t> bytes(200'000 + 2048);
    for (std::size_t i = 0; i < 2048; ++i) bytes[200'000 + i] = static_cast<std::uint8_t>(i * 7);
    test::MemoryIsoStream stream(bytes, 1000);
    IsoUefiEvidence::CatalogSector sector{};
    // Skips 200,000 bytes of a stream that serves 1000 bytes per read, then fills the sector.
    const RawImageFill read = IsoUefiEvidence::readAhead(200'000, sector, stream);
    EXPECT_EQ(read, (RawImageFill{2048, std::nullopt, RawImageFault::reading}));
    EXPECT_TRUE(std::equal(sector.begin(), sector.end(), bytes.begin() + 200'000));
    EXPECT_EQ(stream.position, bytes.size());
    // Requests stay at most 64 KiB however far readAhead skips, and readAhead leaves the stream
    // open.
    EXPECT_LE(stream.largestRequest, 65536U);
    EXPECT_EQ(stream.closes, 0);
}

// What stops a read short comes back as the stream said it: an image that ends (or reads
// nothing) fills less or nothing, with no failure; a failed read, with its text and what it
// blamed, whether it fails while skipping or in the buffer.
TEST(IsoUefiEvidence, ReadAheadSaysWhatStoppedIt) {
    const std::vector<std::uint8_t> bytes(10'000);
    const auto fill = [](std::int64_t filled, std::optional<std::string> failure = std::nullopt,
                         RawImageFault fault = RawImageFault::reading) {
        return RawImageFill{filled, std::move(failure), fault};
    };
    IsoUefiEvidence::CatalogSector sector{};
    test::MemoryIsoStream shortStream(bytes);
    // Skipping 9,000 of 10,000 bytes leaves 1,000 bytes to fill.
    EXPECT_EQ(IsoUefiEvidence::readAhead(9'000, sector, shortStream), fill(1'000));
    test::MemoryIsoStream endsWhileSkipping(bytes);
    EXPECT_EQ(IsoUefiEvidence::readAhead(20'000, sector, endsWhileSkipping), fill(0));
    test::MemoryIsoStream any(bytes);
    // A negative skip reads nothing and leaves the stream where it was.
    EXPECT_EQ(IsoUefiEvidence::readAhead(-1, sector, any), fill(0));
    EXPECT_EQ(any.position, 0U);

    for (const RawImageFault fault : {RawImageFault::reading, RawImageFault::cutShort, RawImageFault::undecodable}) {
        SCOPED_TRACE(rawImageFaultRawValues.text(fault));
        // With a 100,000-byte skip, the second read fails while skipping; with no skip, it fails
        // after 100 bytes have gone into the sector.
        for (const std::int64_t skip : {std::int64_t{100'000}, std::int64_t{0}}) {
            int calls = 0;
            test::ScriptedIsoStream failsSecond([&calls, fault](std::span<std::uint8_t> into) {
                if (++calls > 1) return RawImageReadResult::failed("read failed: Input/output error", fault);
                return RawImageReadResult::bytes(static_cast<std::int64_t>(std::min<std::size_t>(into.size(), 100)));
            });
            const RawImageFill read = IsoUefiEvidence::readAhead(skip, sector, failsSecond);
            EXPECT_EQ(read.failure, "read failed: Input/output error");
            EXPECT_EQ(read.fault, fault);
        }
    }
    test::ScriptedIsoStream readsNothing([](std::span<std::uint8_t>) { return RawImageReadResult::bytes(0); });
    // A stream that reports zero bytes fills nothing and gives no failure.
    EXPECT_EQ(IsoUefiEvidence::readAhead(0, sector, readsNothing), fill(0));
}

}  // namespace
}  // namespace marlowick
