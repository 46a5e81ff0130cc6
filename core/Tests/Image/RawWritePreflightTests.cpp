/*
 * Tests the warnings shown before a raw write. RawWritePreflight::notices takes an ISO header, the
 * file's size and the file's name, and returns notices in a fixed order: truncated, then no boot
 * record, then BIOS only. The noun used in each notice comes from the file name. Sizes in a
 * message are shown through distinguishableSizes, so that two sizes never read alike.
 */
#include "Image/RawWritePreflight.hpp"

#include <gtest/gtest.h>

namespace marlowick {
namespace {

using Notice = RawWritePreflightNotice;

// The inspection is always isohybrid here, so rows differ only in the declared size, the boot
// record and the UEFI evidence.
IsoHeader headerWith(std::optional<std::int64_t> declared, IsoBootRecord bootRecord, IsoUefiBoot uefiBoot) {
    return IsoHeader{IsoInspection{IsoInspection::Isohybrid{}}, declared, bootRecord, uefiBoot};
}

TEST(RawWritePreflight, NoticesInOrderFromSizeAndEvidenceOnly) {
    struct Row {
        const char* name;
        IsoHeader header;
        std::optional<std::int64_t> fileBytes;
        std::vector<Notice> expected;
    };
    // Truncated needs both sizes known and a file shorter than declared: 200 against 100, an
    // unknown file size, or no declared size gives nothing, while 99 against 100 does. UEFI
    // unknown beside El Torito raises no BiosOnly; only none does.
    const Row rows[] = {
        {"clean", headerWith(100, IsoBootRecord::elTorito, IsoUefiBoot::present), 100, {}},
        {"longerFile", headerWith(100, IsoBootRecord::elTorito, IsoUefiBoot::unknown), 200, {}},
        {"sizeUnknown", headerWith(100, IsoBootRecord::elTorito, IsoUefiBoot::present), std::nullopt, {}},
        {"noDeclaredSize", headerWith(std::nullopt, IsoBootRecord::elTorito, IsoUefiBoot::present), 1, {}},
        {"oneByteShort", headerWith(100, IsoBootRecord::elTorito, IsoUefiBoot::present), 99,
         {Notice{Notice::Truncated{100, 99}}}},
        {"all", headerWith(4'700'000'000, IsoBootRecord::none, IsoUefiBoot::none), 1'000,
         {Notice{Notice::Truncated{4'700'000'000, 1'000}}, Notice{Notice::NoBootRecord{ImageNoun::iso}}, Notice{Notice::BiosOnly{ImageNoun::iso}}}},
        // The inspection is not consulted.
        {"notIso", IsoHeader{IsoInspection{IsoInspection::NotIso9660{}}, std::nullopt, IsoBootRecord::none,
                             IsoUefiBoot::none},
         std::nullopt, {Notice{Notice::NoBootRecord{ImageNoun::iso}}, Notice{Notice::BiosOnly{ImageNoun::iso}}}},
    };
    // SCOPED_TRACE names the failing row, since every row runs through the same assertion.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(RawWritePreflight::notices(row.header, row.fileBytes, "disc.iso"), row.expected);
    }
    // Equal sizes are not truncated; a single byte less already is.
    EXPECT_FALSE(RawWritePreflight::truncated(100, 100));
    EXPECT_TRUE(RawWritePreflight::truncated(100, 99));
}

TEST(RawWritePreflight, WarningsCallTheFileWhatItsNameSays) {
    // With no boot record and no UEFI, every name yields both NoBootRecord and BiosOnly, so only
    // the noun varies across rows.
    const IsoHeader header = headerWith(100, IsoBootRecord::none, IsoUefiBoot::none);
    const struct {
        const char* name;
        ImageNoun noun;
        const char* opening;
    } rows[] = {
        {"disc.iso", ImageNoun::iso, "This ISO declares"},
        {"disc.iso.gz", ImageNoun::iso, "This ISO declares"},
        {"DISC.ISO.XZ", ImageNoun::iso, "This ISO declares"},
        {"disk.img", ImageNoun::image, "This image declares"},
        {"disk.img.xz", ImageNoun::image, "This image declares"},
        {"DISK.IMG.GZ", ImageNoun::image, "This image declares"},
        // Neither: an image is the word that is never wrong.
        {"firmware.bin", ImageNoun::image, "This image declares"},
        {"disc.iso.img", ImageNoun::image, "This image declares"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(RawWritePreflight::nounFor(row.name), row.noun);
        const std::vector<Notice> expected{Notice{Notice::NoBootRecord{row.noun}}, Notice{Notice::BiosOnly{row.noun}}};
        const std::vector<Notice> found = RawWritePreflight::notices(header, std::nullopt, row.name);
        EXPECT_EQ(found, expected);
        for (const Notice& notice : found) {
            EXPECT_TRUE(notice.message().starts_with(row.opening)) << notice.message();
            // The word ISO appears in a message exactly when the noun is iso.
            EXPECT_EQ(notice.message().find("ISO") == std::string::npos, row.noun == ImageNoun::image)
                << notice.message();
        }
    }
}

TEST(RawWritePreflight, SizesThatReadAlikeAreShownExactly) {
    using Pair = std::pair<std::string, std::string>;
    // 4.7 GB and 1 GB already read differently, so the rounded forms stand.
    EXPECT_EQ(RawWritePreflight::distinguishableSizes(4'700'000'000, 1'000'000'000, "en_US"),
              Pair("4.7 GB", "1 GB"));
    // Both sizes would read as 4.7 GB, so each is given in exact bytes with digit grouping.
    EXPECT_EQ(RawWritePreflight::distinguishableSizes(4'700'000'000, 4'700'000'100, "en_US"),
              Pair("4,700,000,000 bytes", "4,700,000,100 bytes"));
    // At one decimal, 1,500,000 and 1,450,000 already differ (1.5 against 1.4), so no exact bytes
    // are needed.
    EXPECT_EQ(RawWritePreflight::distinguishableSizes(1'500'000, 1'450'000, "en_US"), Pair("1.5 MB", "1.4 MB"));
}

TEST(RawWritePreflight, NoticeMessages) {
    EXPECT_EQ(Notice{Notice::NoBootRecord{ImageNoun::iso}}.message(),
              "This ISO declares no boot record. Data discs look like this, and so does an image that was never meant "
              "to start a computer.");
    EXPECT_EQ(Notice{Notice::BiosOnly{ImageNoun::iso}}.message(),
              "This ISO declares a boot entry for legacy BIOS PCs only, and none for UEFI. Most modern PCs start in "
              "UEFI mode — to boot it, turn off Secure Boot and switch the PC to Legacy/CSM boot in its firmware "
              "settings, if it offers that.");
    EXPECT_EQ(Notice{Notice::BiosOnly{ImageNoun::image}}.message(),
              "This image declares a boot entry for legacy BIOS PCs only, and none for UEFI. Most modern PCs start "
              "in UEFI mode — to boot it, turn off Secure Boot and switch the PC to Legacy/CSM boot in its firmware "
              "settings, if it offers that.");
    const std::string truncated = Notice{Notice::Truncated{4'700'000'000, 2'100'000'000}}.message();
    // Called without a locale, so the expected text is built the same way as the message rather
    // than written out, keeping the test free of the default locale's formatting.
    const auto [declared, file] = RawWritePreflight::distinguishableSizes(4'700'000'000, 2'100'000'000);
    EXPECT_EQ(truncated, "The image says it is " + declared + ", but the file is " + file +
                             ". A file shorter than the image inside it is what an interrupted download looks like — "
                             "Marlowick can't tell whether the missing part matters.");
    // render names the case and each of its fields, as used in test failure output.
    EXPECT_EQ(render(Notice{Notice::Truncated{100, 40}}), "truncated(declaredBytes: 100, fileBytes: 40)");
    EXPECT_EQ(render(Notice{Notice::NoBootRecord{ImageNoun::image}}), "noBootRecord(noun: image)");
    EXPECT_EQ(render(Notice{Notice::BiosOnly{ImageNoun::iso}}), "biosOnly(noun: iso)");
}

}  // namespace
}  // namespace marlowick
