// Real images made by xorriso, each inspected from its file (as it is, and as gzip and xz
// made it) and routed as the application does before a raw write: header, verdict and
// warnings.
#include "Image/CompressedRawImageSource.hpp"
#include "Image/FileRawImageSource.hpp"
#include "Image/IsoInspector.hpp"
#include "Image/RawWritePreflight.hpp"
#include "Image/RawWriteMessages.hpp"
#include "Image/RawWriteRouting.hpp"

#include "Image/ImageTestSupport.hpp"
#include "Image/IsoImageSupport.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace marlowick {
namespace {

using RawWriteRouting::Bootability;
using RawWriteRouting::Verdict;
using Notice = RawWritePreflightNotice;

constexpr const char* biosEntry = "-b boot.bin -no-emul-boot -boot-load-size 4";
constexpr const char* efiEntry = "-eltorito-alt-boot -e efi.img -no-emul-boot";
constexpr const char* hybridMbr = "-isohybrid-mbr ../mbr.bin";
constexpr const char* efiGuid = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";

std::string efiEntryOf(const char* image) {
    return std::string("-eltorito-alt-boot -e ") + image + " -no-emul-boot";
}

struct ImageBuild {
    const char* file;
    std::string xorrisoArgs;  // empty: a copy of `cutFrom` cut to `cutTo` bytes
    const char* cutFrom = nullptr;
    std::int64_t cutTo = 0;
};

std::vector<ImageBuild> imageBuilds() {
    const std::string appendEfi = std::string("-append_partition 2 ");
    return {
        {"plain.iso", " "},
        // A data image with a partition table: 0x55AA at 510, but no boot code, no El Torito
        // record and no EFI partition, so nothing that would start a PC.
        {"partitioned-data.iso", "-partition_offset 16"},
        {"bios.iso", biosEntry},
        {"bios-uefi.iso", std::string(biosEntry) + " " + efiEntry},
        {"uefi.iso", "-e efi.img -no-emul-boot"},
        {"hybrid-bios.iso", std::string(hybridMbr) + " " + biosEntry},
        {"hybrid-efi-entry.iso", std::string(hybridMbr) + " " + biosEntry + " " + efiEntry},
        {"hybrid-efi-gpt-basdat.iso", std::string(hybridMbr) + " " + biosEntry + " " + efiEntry + " -isohybrid-gpt-basdat"},
        {"hybrid-efi-partition.iso", std::string(hybridMbr) + " " + biosEntry + " " + appendEfi + "0xef efi.img"},
        {"gpt-hybrid.iso", std::string(biosEntry) + " " + appendEfi + efiGuid + " efi.img -appended_part_as_gpt"},
        // EFI images whose \EFI\BOOT holds a 32-bit x86 loader alone, a 64-bit one, or both,
        // found through the catalog's EFI entry, the MBR's EFI partition, or the catalog
        // behind a protective GPT.
        {"hybrid-ia32.iso", std::string(hybridMbr) + " " + biosEntry + " " + efiEntryOf("efi-ia32.img")},
        {"hybrid-ia32-partition.iso", std::string(hybridMbr) + " " + biosEntry + " " + appendEfi + "0xef efi-ia32.img"},
        {"hybrid-ia32-gpt-basdat.iso",
         std::string(hybridMbr) + " " + biosEntry + " " + efiEntryOf("efi-ia32.img") + " -isohybrid-gpt-basdat"},
        {"hybrid-x64.iso", std::string(hybridMbr) + " " + biosEntry + " " + efiEntryOf("efi-x64.img")},
        {"hybrid-ia32-x64.iso", std::string(hybridMbr) + " " + biosEntry + " " + efiEntryOf("efi-ia32-x64.img")},
        {"hybrid-cut.iso", "", "hybrid-bios.iso", 1 << 20},
        {"plain-cut.iso", "", "plain.iso", 40'000},
        {"plain-stub.iso", "", "plain.iso", 30'000},
        // The same images under a raw image's name: their warnings speak of an image.
        {"plain.img", " "},
        {"hybrid-bios.img", std::string(hybridMbr) + " " + biosEntry},
    };
}

class RawWriteRoutingImages : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!test::hasTool("xorriso") || !test::hasTool("mkfs.fat") || !test::hasTool("mcopy")) return;
        dir = std::make_unique<test::TempDir>();
        const auto root = dir->file("root");
        std::filesystem::create_directory(root);
        std::vector<std::uint8_t> boot(2048, 0xF4);
        test::writeFile(root / "boot.bin", boot);
        test::writeFile(root / "readme.txt", {'h', 'i', '\n'});
        test::writeFile(dir->file("mbr.bin"), std::vector<std::uint8_t>(432, 0x00));
        const auto fat = test::runCommand("mkfs.fat -C '" + (root / "efi.img").string() + "' 1440");
        ASSERT_EQ(fat.exitCode, 0) << fat.output;
        // EFI images with loaders in \EFI\BOOT, as the tools that make them lay them out.
        test::writeFile(dir->file("loader.efi"), std::vector<std::uint8_t>(4096, 0x4D));
        for (const auto& [image, loaders] : {std::pair<std::string, std::string>{"efi-ia32.img", "BOOTIA32.EFI"},
                                              {"efi-x64.img", "BOOTX64.EFI"},
                                              {"efi-ia32-x64.img", "BOOTIA32.EFI BOOTX64.EFI"}}) {
            const std::string path = (root / image).string();
            std::string script = "mkfs.fat -C '" + path + "' 1440 && mmd -i '" + path + "' ::EFI ::EFI/BOOT";
            std::istringstream names(loaders);
            for (std::string name; names >> name;) {
                script += " && mcopy -i '" + path + "' '" + dir->file("loader.efi").string() + "' ::EFI/BOOT/" + name;
            }
            const auto made = test::runCommand(script + " 2>&1");
            ASSERT_EQ(made.exitCode, 0) << made.output;
        }
        for (const ImageBuild& build : imageBuilds()) {
            const auto path = dir->file(build.file);
            if (build.xorrisoArgs.empty()) {
                std::filesystem::copy_file(dir->file(build.cutFrom), path);
                std::filesystem::resize_file(path, static_cast<std::uintmax_t>(build.cutTo));
                continue;
            }
            const auto made = test::runCommand("cd '" + root.string() + "' && xorriso -as mkisofs -quiet " +
                                               build.xorrisoArgs + " -o '" + path.string() + "' . 2>&1");
            ASSERT_EQ(made.exitCode, 0) << build.file << ": " << made.output;
        }
        for (const ImageBuild& build : imageBuilds()) compress(dir->file(build.file));
        compress(root / "efi.img");
    }

    // Keeps the file and adds its .gz and .xz copies beside it.
    static void compress(const std::filesystem::path& path) {
        const auto packed = test::runCommand("gzip -k '" + path.string() + "' && xz -k '" + path.string() + "' 2>&1");
        ASSERT_EQ(packed.exitCode, 0) << path << ": " << packed.output;
    }

    // The source the application reads a picked file through: decompressing when so named.
    static std::shared_ptr<const RawImageSource> sourceFor(const std::filesystem::path& path) {
        return CompressedRawImageSource::forName(path.filename().string(),
                                                 std::make_shared<FileRawImageSource>(path.string()));
    }
    static void TearDownTestSuite() { dir.reset(); }

    void SetUp() override {
        MARLOWICK_REQUIRE_TOOL("xorriso");
        MARLOWICK_REQUIRE_TOOL("mkfs.fat");
        MARLOWICK_REQUIRE_TOOL("mcopy");
        MARLOWICK_REQUIRE_TOOL("gzip");
        MARLOWICK_REQUIRE_TOOL("xz");
        ASSERT_NE(dir, nullptr);
    }

    // The size xorriso itself reads from the image's volume descriptors.
    static std::int64_t xorrisoVolumeBytes(const std::filesystem::path& path) {
        const auto report = test::runCommand("xorriso -indev '" + path.string() + "' 2>&1");
        const std::string marker = "Media summary: 1 session, ";
        const auto at = report.output.find(marker);
        if (at == std::string::npos) {
            ADD_FAILURE() << report.output;
            return -1;
        }
        return std::stoll(report.output.substr(at + marker.size())) * 2048;  // "N data blocks"
    }

    static std::unique_ptr<test::TempDir> dir;
};

std::unique_ptr<test::TempDir> RawWriteRoutingImages::dir;

// What an .xz file whose end is no whole stream's is refused for, when it is opened.
constexpr const char* footerMissing = "its .xz stream footer or index is missing or corrupt, as in a file cut short";

std::int64_t fileBytes(const std::filesystem::path& path) {
    return static_cast<std::int64_t>(std::filesystem::file_size(path));
}

struct Expectation {
    const char* file;
    IsoInspection::Case inspection;
    IsoBootRecord bootRecord;
    IsoUefiBoot uefiBoot;
    Verdict::Case verdict;
    std::vector<Notice::Case> notices;
};

TEST_F(RawWriteRoutingImages, EachImageRoutesToItsVerdictAndWarnings) {
    const IsoInspection::Case plain = IsoInspection::PlainIso9660{};
    const IsoInspection::Case hybrid = IsoInspection::Isohybrid{};
    const Verdict::Case multiboot = Verdict::UseMultiboot{};
    const auto write = [](Bootability b) { return Verdict::Case{Verdict::RawWrite{b}}; };
    const std::int64_t hybridBytes = fileBytes(dir->file("hybrid-bios.iso"));
    const std::int64_t plainBytes = fileBytes(dir->file("plain.iso"));
    using E = IsoBootRecord;
    using U = IsoUefiBoot;
    const Expectation rows[] = {
        {"plain.iso", plain, E::none, U::unknown, multiboot, {Notice::NoBootRecord{ImageNoun::iso}}},
        {"partitioned-data.iso", plain, E::none, U::unknown, multiboot, {Notice::NoBootRecord{ImageNoun::iso}}},
        {"bios.iso", plain, E::elTorito, U::none, multiboot, {Notice::BiosOnly{ImageNoun::iso}}},
        {"bios-uefi.iso", plain, E::elTorito, U::present, multiboot, {}},
        {"uefi.iso", plain, E::elTorito, U::present, multiboot, {}},
        {"hybrid-bios.iso", hybrid, E::elTorito, U::none, write(Bootability::biosOnly), {Notice::BiosOnly{ImageNoun::iso}}},
        {"hybrid-efi-entry.iso", hybrid, E::elTorito, U::present, write(Bootability::biosAndUefi), {}},
        {"hybrid-efi-gpt-basdat.iso", hybrid, E::elTorito, U::present, write(Bootability::biosAndUefi), {}},
        // BIOS-only catalogs: the EFI partition or the protective GPT in the MBR is the evidence.
        {"hybrid-efi-partition.iso", hybrid, E::elTorito, U::present, write(Bootability::biosAndUefi), {}},
        {"gpt-hybrid.iso", hybrid, E::elTorito, U::present, write(Bootability::biosAndUefi), {}},
        // A 32-bit x86 loader alone starts on BIOS and 32-bit UEFI machines only; beside a
        // 64-bit one, or a 64-bit one alone, on UEFI machines.
        {"hybrid-ia32.iso", hybrid, E::elTorito, U::only32Bit, write(Bootability::biosAnd32BitUefi), {}},
        {"hybrid-ia32-partition.iso", hybrid, E::elTorito, U::only32Bit, write(Bootability::biosAnd32BitUefi), {}},
        {"hybrid-ia32-gpt-basdat.iso", hybrid, E::elTorito, U::only32Bit, write(Bootability::biosAnd32BitUefi), {}},
        {"hybrid-x64.iso", hybrid, E::elTorito, U::present, write(Bootability::biosAndUefi), {}},
        {"hybrid-ia32-x64.iso", hybrid, E::elTorito, U::present, write(Bootability::biosAndUefi), {}},
        {"hybrid-cut.iso", hybrid, E::elTorito, U::none, write(Bootability::biosOnly),
         {Notice::Truncated{hybridBytes, 1 << 20}, Notice::BiosOnly{ImageNoun::iso}}},
        {"plain-cut.iso", plain, E::none, U::unknown, multiboot,
         {Notice::Truncated{plainBytes, 40'000}, Notice::NoBootRecord{ImageNoun::iso}}},
        {"plain-stub.iso", IsoInspection::NotIso9660{}, E::unknown, U::unknown,
         Verdict::Refuse{RawWriteRouting::RefusalReason{RawWriteRouting::RefusalReason::NotADiskImage{}}}, {}},
        {"plain.img", plain, E::none, U::unknown, multiboot, {Notice::NoBootRecord{ImageNoun::image}}},
        {"hybrid-bios.img", hybrid, E::elTorito, U::none, write(Bootability::biosOnly),
         {Notice::BiosOnly{ImageNoun::image}}},
        // Not ISO 9660 at all, but named as a raw image.
        {"root/efi.img", IsoInspection::NotIso9660{}, E::unknown, U::unknown, write(Bootability::unverified), {}},
    };
    for (const Expectation& row : rows) {
        for (const std::string suffix : {"", ".gz", ".xz"}) {
            const auto path = dir->file(row.file + suffix);
            SCOPED_TRACE(path.filename().string());
            const auto source = sourceFor(path);
            const IsoHeader header = IsoInspector::readHeader(*source);
            // A file handing out one byte per read looks the same.
            const auto trickling = CompressedRawImageSource::forName(
                path.filename().string(),
                std::make_shared<test::TricklingSource>(std::make_shared<FileRawImageSource>(path.string()), 1));
            EXPECT_EQ(IsoInspector::readHeader(*trickling), header);
            if (!suffix.empty()) {
                // Decoded whole, the copy is the image the tool compressed.
                const test::StreamContents decoded = test::readToEnd(*source, 65536);
                EXPECT_EQ(decoded.failure, "");
                EXPECT_TRUE(decoded.bytes == test::readFile(dir->file(row.file)));
            }
            EXPECT_EQ(header.inspection, IsoInspection{row.inspection});
            EXPECT_EQ(header.bootRecord, row.bootRecord);
            EXPECT_EQ(header.uefiBoot, row.uefiBoot);
            EXPECT_EQ(RawWriteRouting::route(path.filename().string(), header), Verdict{row.verdict});
            EXPECT_EQ(RawWriteRouting::route(path.filename().string(), *source), Verdict{row.verdict});
            // The size the image stream will deliver: the file's for a plain image, unknown for
            // a compressed one, whose size on disk would pass for a truncated image.
            EXPECT_EQ(source->sizeBytes(), suffix.empty() ? std::optional(fileBytes(path)) : std::nullopt);
            std::vector<Notice> expectedNotices;
            for (const auto& notice : row.notices) {
                if (suffix.empty() || !std::holds_alternative<Notice::Truncated>(notice)) {
                    expectedNotices.push_back(Notice{notice});
                }
            }
            EXPECT_EQ(RawWritePreflight::notices(header, source->sizeBytes(), path.filename().string()),
                      expectedNotices);
        }
    }
}

// A compressed copy whose first 44 KiB can't be had is refused for what its read blamed:
// data that ends there (a cut file) as incomplete, bytes that don't decode as damaged, a
// file that can't be opened as unreadable.
TEST_F(RawWriteRoutingImages, ACompressedCopyWhoseStartFailsIsRefusedForWhatItsReadBlamed) {
    using RawWriteRouting::RefusalReason;
    // Compressed streams that end before the 44 KiB the inspector reads, and an ISO merely
    // named as compressed.
    ASSERT_EQ(test::runCommand("cd '" + dir->path().string() +
                               "' && head -c 30000 hybrid-bios.iso | xz | head -c -20 > cut.iso.xz && "
                               "head -c 30000 hybrid-bios.iso | gzip | head -c -20 > cut.iso.gz && "
                               "cp hybrid-bios.iso renamed.iso.gz")
                  .exitCode,
              0);
    const struct {
        const char* file;
        const char* detail;
        RawImageFault fault;
        RefusalReason::Case reason;
    } cases[] = {
        // An .xz cut so has no footer either, which is told first, as the helper tells it.
        {"cut.iso.xz", footerMissing, RawImageFault::cutShort, RefusalReason::Incomplete{footerMissing}},
        {"cut.iso.gz", "the compressed image ended mid-stream", RawImageFault::cutShort,
         RefusalReason::Incomplete{"the compressed image ended mid-stream"}},
        {"renamed.iso.gz", "not a gzip image (bad header)", RawImageFault::undecodable,
         RefusalReason::Damaged{"not a gzip image (bad header)"}},
        {"missing.iso.xz", "could not open missing.iso.xz for reading", RawImageFault::reading,
         RefusalReason::Unreadable{"could not open missing.iso.xz for reading"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto source = sourceFor(dir->file(c.file));
        EXPECT_EQ(IsoInspector::readHeader(*source), IsoHeader::failedRead(c.detail, c.fault));
        EXPECT_EQ(RawWriteRouting::route(c.file, *source), Verdict{Verdict::Refuse{RefusalReason{c.reason}}});
    }
}

// A compressed copy whose first 44 KiB decode but whose data fails before its boot catalog
// is refused at once, for what the read of the catalog blamed: data that ends there (a file
// cut short) as incomplete, data that doesn't decode as damaged, as the helper refuses it.
// Beside them the nearest good files: a whole stream of the same short image, which just has
// no catalog (a plain image cut short, as a .gz whose own data is whole), and the image whole.
TEST_F(RawWriteRoutingImages, ACompressedCopyWhoseDataFailsBeforeItsCatalogIsRefusedForWhatItsReadBlamed) {
    using RawWriteRouting::RefusalReason;
    const std::vector<std::uint8_t> iso = test::readFile(dir->file("hybrid-efi-entry.iso"));
    // Where the boot record says the catalog lies: past the first bytes, as xorriso lays it.
    std::size_t catalog = 0;
    for (int i = 3; i >= 0; --i) catalog = catalog << 8 | iso[17 * 2048 + 71 + static_cast<std::size_t>(i)];
    catalog *= 2048;
    ASSERT_GT(catalog, 45056U + 4096U);
    const std::string before = std::to_string(catalog - 1024);
    const std::string shortIso = "head -c " + before + " hybrid-efi-entry.iso";
    ASSERT_EQ(test::runCommand("cd '" + dir->path().string() + "' && " + shortIso + " | gzip | head -c -8 > " +
                               "uncatalogued.iso.gz && " + shortIso + " | xz | head -c -20 > uncatalogued.iso.xz && (" +
                               shortIso + " | gzip && printf '\\037\\213\\011\\000\\000\\000\\000\\000\\000\\003') > " +
                               "badmember.iso.gz && (" + shortIso + " | xz && printf 'not an xz stream') > " +
                               "garbled.iso.xz && " + shortIso + " | gzip > short.iso.gz && " + shortIso +
                               " | xz > short.iso.xz")
                  .exitCode,
              0);
    const Verdict unconfirmed{Verdict::RawWrite{Bootability::uefiUnconfirmed}};
    const struct {
        const char* file;
        Verdict verdict;
        IsoUefiBoot uefiBoot;  // of a header that isn't refused
    } rows[] = {
        {"uncatalogued.iso.gz", Verdict{Verdict::Refuse{RefusalReason{RefusalReason::Incomplete{
                                    "the compressed image ended mid-stream"}}}},
         IsoUefiBoot::unknown},
        {"uncatalogued.iso.xz", Verdict{Verdict::Refuse{RefusalReason{RefusalReason::Incomplete{footerMissing}}}},
         IsoUefiBoot::unknown},
        {"badmember.iso.gz",
         Verdict{Verdict::Refuse{RefusalReason{RefusalReason::Damaged{"not a gzip image (bad header)"}}}},
         IsoUefiBoot::unknown},
        // Bytes after its stream that are no .xz hide its footer: incomplete, as the helper
        // finds it before it reads a byte, whatever its data holds.
        {"garbled.iso.xz", Verdict{Verdict::Refuse{RefusalReason{RefusalReason::Incomplete{footerMissing}}}},
         IsoUefiBoot::unknown},
        {"short.iso.gz", unconfirmed, IsoUefiBoot::unknown},
        {"short.iso.xz", unconfirmed, IsoUefiBoot::unknown},
        {"hybrid-efi-entry.iso.gz", Verdict{Verdict::RawWrite{Bootability::biosAndUefi}}, IsoUefiBoot::present},
        {"hybrid-efi-entry.iso.xz", Verdict{Verdict::RawWrite{Bootability::biosAndUefi}}, IsoUefiBoot::present},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const auto source = sourceFor(dir->file(row.file));
        const IsoHeader header = IsoInspector::readHeader(*source);
        EXPECT_EQ(RawWriteRouting::route(row.file, header), row.verdict) << render(header);
        EXPECT_EQ(header.uefiBoot, row.uefiBoot);
        // The picked file's alert is titled for what is wrong with it.
        if (const auto* refused = std::get_if<Verdict::Refuse>(&row.verdict.value)) {
            const std::optional<RawWriteRouting::Blocked> blocked = row.verdict.blocked(IsoBootRecord::unknown);
            ASSERT_TRUE(blocked.has_value());
            EXPECT_EQ(blocked->title, std::holds_alternative<RefusalReason::Incomplete>(refused->reason.value)
                                          ? "This image is incomplete"
                                          : "This image is damaged");
        }
    }
}

// A BIOS-only image whose .xz is cut right before its index: all of its data decodes, its
// boot catalog with it, but the file's footer and index are missing, for which the helper
// refuses it before it reads a byte. It is refused as incomplete when it is picked, in the
// words of any other incomplete image. Beside it the same file whole, a BIOS-only image.
TEST_F(RawWriteRoutingImages, AnXzCutBeforeItsIndexIsIncompleteThoughAllOfItsDataDecodes) {
    using RawWriteRouting::RefusalReason;
    test::writeXzCutBeforeItsIndex(dir->file("hybrid-bios.iso.xz"), dir->file("unindexed.iso.xz"));
    const std::vector<std::uint8_t> iso = test::readFile(dir->file("hybrid-bios.iso"));
    const struct {
        const char* file;
        Verdict verdict;
        const char* decodeFailure;  // reading the image to its end
    } rows[] = {
        {"unindexed.iso.xz", Verdict{Verdict::Refuse{RefusalReason{RefusalReason::Incomplete{footerMissing}}}},
         "the compressed image ended mid-stream"},
        {"hybrid-bios.iso.xz", Verdict{Verdict::RawWrite{Bootability::biosOnly}}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const auto source = sourceFor(dir->file(row.file));
        const test::StreamContents decoded = test::readToEnd(*source, 65536);
        EXPECT_EQ(decoded.failure, row.decodeFailure);
        EXPECT_TRUE(decoded.bytes == iso) << "the image's data did not decode whole";
        const Verdict verdict = RawWriteRouting::route(row.file, *source);
        EXPECT_EQ(verdict, row.verdict);
        const std::optional<RawWriteRouting::Blocked> blocked = verdict.blocked(IsoBootRecord::elTorito);
        EXPECT_EQ(blocked, std::holds_alternative<Verdict::Refuse>(row.verdict.value)
                               ? std::optional(RawWriteRouting::Blocked{std::string(RawWriteMessages::incompleteTitle),
                                                                        std::string(RawWriteMessages::incomplete)})
                               : std::nullopt);
    }
}

// An image a block of which needs more memory to decode than Marlowick allows is refused
// as such when it is picked, with what that block needs (a dictionary of 512 MiB, made by
// the xz tool); the same image with a dictionary of 384 MiB is the BIOS-only image it is.
TEST_F(RawWriteRoutingImages, AnXzThatNeedsMoreMemoryThanAllowedIsRefusedWithWhatItNeeds) {
    using RawWriteRouting::RefusalReason;
    const test::CommandOutput packed = test::runCommand(
        "cd '" + dir->path().string() + "' && xz -T1 --lzma2=preset=0,dict=512MiB -c hybrid-bios.iso > dict512.iso.xz "
        "&& xz -T1 --lzma2=preset=0,dict=384MiB -c hybrid-bios.iso > dict384.iso.xz 2>&1");
    ASSERT_EQ(packed.exitCode, 0) << packed.output;
    constexpr std::int64_t needed = 536936504;  // what liblzma counts for that dictionary
    const Verdict refused{Verdict::Refuse{RefusalReason{RefusalReason::NeedsMoreMemory{needed}}}};
    EXPECT_EQ(RawWriteRouting::route("dict512.iso.xz", *sourceFor(dir->file("dict512.iso.xz"))), refused);
    EXPECT_EQ(RawWriteRouting::route("dict384.iso.xz", *sourceFor(dir->file("dict384.iso.xz"))),
              Verdict{Verdict::RawWrite{Bootability::biosOnly}});
    const RawWriteRouting::Blocked words{
        "This image needs too much memory to unpack",
        "This image needs 513 MiB of memory to unpack, more than the 512 MiB Marlowick allows, so it can't be "
        "written as it is. The drive wasn't changed. Unpack the image first (for example with xz -d) and write the "
        "unpacked image."};
    EXPECT_EQ(refused.blocked(IsoBootRecord::unknown), words);
    // Where the figure is not known, the limit alone is named.
    const Verdict unknown{Verdict::Refuse{RefusalReason{RefusalReason::NeedsMoreMemory{}}}};
    EXPECT_EQ(unknown.blocked(IsoBootRecord::unknown)->message,
              "This image needs more memory to unpack than the 512 MiB Marlowick allows, so it can't be written as "
              "it is. The drive wasn't changed. Unpack the image first (for example with xz -d) and write the "
              "unpacked image.");
}

TEST_F(RawWriteRoutingImages, DeclaredSizeIsTheVolumeSizeXorrisoReads) {
    for (const char* file : {"plain.iso", "bios-uefi.iso", "hybrid-bios.iso", "gpt-hybrid.iso"}) {
        SCOPED_TRACE(file);
        const IsoHeader header = IsoInspector::readHeader(FileRawImageSource(dir->file(file).string()));
        EXPECT_EQ(header.declaredBytes, xorrisoVolumeBytes(dir->file(file)));
    }
    const IsoHeader cut = IsoInspector::readHeader(*sourceFor(dir->file("hybrid-cut.iso.xz")));
    EXPECT_EQ(cut.declaredBytes, xorrisoVolumeBytes(dir->file("hybrid-bios.iso")));
}

// A download garbled in its first bytes (64 KiB right after the compressed file's own
// header) is refused as damaged when it is picked, in the helper's words, and not as a file
// that can't be read; the same garbling 1 MiB in leaves the first 44 KiB whole (the helper
// finds it before it opens the drive). Beside them the same files whole, which are written,
// and files that can't be opened or read, which stay unreadable.
TEST(RawWriteRoutingDamage, AStartThatDoesNotDecodeIsDamagedAndAFileThatCannotBeReadIsUnreadable) {
    MARLOWICK_REQUIRE_TOOL("gzip");
    MARLOWICK_REQUIRE_TOOL("xz");
    test::TempDir folder;
    test::writeImagesDamagedAtTheirStart(folder.path());
    if (::testing::Test::HasFatalFailure()) return;
    std::filesystem::create_directory(folder.file("folder.img.gz"));
    const std::optional<std::string_view> written;
    const struct {
        const char* file;
        std::optional<std::string_view> blocked;  // none: written
    } rows[] = {
        {"whole.img.gz", written},
        {"start.img.gz", RawWriteMessages::damaged},
        {"later.img.gz", written},
        {"whole.img.xz", written},
        {"start.img.xz", RawWriteMessages::damaged},
        {"later.img.xz", written},
        {"folder.img.gz", RawWriteMessages::unreadable},   // opens, but can't be read
        {"missing.img.xz", RawWriteMessages::unreadable},  // can't be opened
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const auto source = CompressedRawImageSource::forName(
            row.file, std::make_shared<FileRawImageSource>(folder.file(row.file).string()));
        const Verdict verdict = RawWriteRouting::route(row.file, *source);
        if (!row.blocked) {
            EXPECT_EQ(verdict, Verdict{Verdict::RawWrite{Bootability::unverified}});
            continue;
        }
        const std::optional<RawWriteRouting::Blocked> blocked = verdict.blocked(IsoBootRecord::unknown);
        EXPECT_EQ(blocked ? std::optional(blocked->message) : std::nullopt, std::string(*row.blocked))
            << render(verdict);
    }
}

}  // namespace
}  // namespace marlowick
