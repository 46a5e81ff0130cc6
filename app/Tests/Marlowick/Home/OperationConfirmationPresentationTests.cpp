/*
 * Checks the confirmation sheet's functions through tables of cases. Whether the confirm action is
 * enabled depends on the operation kind, the erase acknowledgement, the install options, the
 * drive's size and geometry, and a raw image's size. Return confirms only kinds that erase
 * nothing. The cases also cover when a large-drive caution is shown, and the sentences that name
 * the drive, its size and device, the action, the image's size and the partition scheme's help.
 * Kinds that erase need the acknowledgement. Kinds that lay down a data volume also need options
 * that pass their own rules and fit the drive. Raw writes ignore the options but not the image's
 * size.
 */
#include "Home/OperationConfirmationPresentation.hpp"

#include <gtest/gtest.h>

#include "Block/DiscoveredDisk.hpp"
#include "Home/DriveSizeText.hpp"
#include "Image/ByteCountText.hpp"
#include "Layout/LayoutRefusal.hpp"

namespace marlowick {
namespace {

using Kind = HomeOperationKind;
namespace sheet = OperationConfirmationPresentation;

// The drive size most cases pass in. At this size a 15 GB reserve is refused; on a 64 GB drive the
// same reserve is accepted.
constexpr std::int64_t sheetStickBytes = 16'000'000'000;
// `isLargeDrive` holds from this value up: `ceiling` counts as large, `ceiling - 1` does not.
constexpr std::int64_t ceiling = DiscoveredDisk::thumbDriveCapacityCeilingBytes;

// Default options with only the version set. Their partition style is MBR, as the refusal in the
// test on large drives shows.
AdvancedInstallOptions validOptions() { return AdvancedInstallOptions(std::string("1.1.17")); }

// A reserve with no amount: the first rule the options check fails.
AdvancedInstallOptions invalidOptions() {
    AdvancedInstallOptions options = validOptions();
    options.reserveEnabled = true;
    options.reserveAmount = 0;
    return options;
}

// `enabled` is what `confirmEnabled` should return. `returnConfirms` is what `returnConfirms`
// should return, given that computed value.
struct EnableCase {
    const char* name;
    Kind kind;
    bool validOptions;
    bool acknowledged;
    bool enabled;
    bool returnConfirms;
};

class ConfirmationAction : public ::testing::TestWithParam<EnableCase> {};

TEST_P(ConfirmationAction, IsEnabledByTheAcknowledgementAndValidOptionsOnly) {
    const EnableCase& c = GetParam();
    const AdvancedInstallOptions options = c.validOptions ? validOptions() : invalidOptions();
    const bool enabled = sheet::confirmEnabled(c.kind, options, sheetStickBytes, c.acknowledged);
    EXPECT_EQ(enabled, c.enabled);
    // Takes the computed `enabled`, so a disabled row also checks that Return refuses to confirm.
    EXPECT_EQ(sheet::returnConfirms(c.kind, enabled), c.returnConfirms);
}

// Each row's `name` becomes its test's name, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ConfirmationAction,
    ::testing::Values(
        // What erases nothing may be confirmed at once, and by Return.
        EnableCase{"addImageAtOnce", Kind::addImage, true, false, true, true},
        EnableCase{"updateAtOnce", Kind::update, true, false, true, true},
        EnableCase{"updateIgnoresTheOptions", Kind::update, false, false, true, true},
        // What erases waits for the acknowledgement, and Return never confirms it.
        EnableCase{"prepareUnacknowledged", Kind::prepare, true, false, false, false},
        EnableCase{"prepareAcknowledged", Kind::prepare, true, true, true, false},
        EnableCase{"prepareWithInvalidOptions", Kind::prepare, false, true, false, false},
        EnableCase{"reinstallAcknowledged", Kind::reinstall, true, true, true, false},
        EnableCase{"reinstallWithInvalidOptions", Kind::reinstall, false, true, false, false},
        EnableCase{"removeUnacknowledged", Kind::removeVentoy, true, false, false, false},
        // Removing formats the drive as plain storage: its options are checked too.
        EnableCase{"removeWithInvalidOptions", Kind::removeVentoy, false, true, false, false},
        EnableCase{"rawWriteUnacknowledged", Kind::writeRawImage, true, false, false, false},
        EnableCase{"rawWriteIgnoresTheOptions", Kind::writeRawImage, false, true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfirmationAction, AReserveTooLargeForThisDriveKeepsPrepareDisabled) {
    AdvancedInstallOptions options = validOptions();
    options.reserveEnabled = true;
    // A 15 GB reserve on a 16'000'000'000-byte drive fails the options check. The same options on
    // 64'000'000'000 bytes pass it.
    options.reserveAmount = 15;
    options.reserveUnit = ReserveUnit::gigabytes;
    EXPECT_FALSE(sheet::confirmEnabled(Kind::prepare, options, sheetStickBytes, true));
    EXPECT_TRUE(sheet::confirmEnabled(Kind::prepare, options, 64'000'000'000, true));
}

// On a drive past 2^32 sectors, MBR is refused for every kind that lays down a data
// volume, after the options' own rules; what erases nothing ignores it.
TEST(ConfirmationAction, OptionsThatCannotFitTheDriveKeepTheActionDisabled) {
    // 512-byte sectors times 2^33 sectors gives 2^42 bytes (4 TiB), past the 2^32 sectors that MBR
    // can address.
    const DataVolumePlan::Drive fourTiB{512, std::int64_t{1} << 33};
    const std::int64_t bytes = std::int64_t{1} << 42;
    const AdvancedInstallOptions mbr = validOptions();
    EXPECT_EQ(sheet::optionsRefusal(Kind::prepare, mbr, bytes, fourTiB),
              "MBR can't hold a drive this large; choose GPT.");
    // Options that break their own rules report that error, not the MBR refusal: the drive check
    // comes second.
    EXPECT_EQ(sheet::optionsRefusal(Kind::prepare, invalidOptions(), bytes, fourTiB),
              invalidOptions().validationError(bytes));
    EXPECT_FALSE(sheet::confirmEnabled(Kind::prepare, mbr, bytes, true, fourTiB));
    EXPECT_FALSE(sheet::confirmEnabled(Kind::reinstall, mbr, bytes, true, fourTiB));
    EXPECT_FALSE(sheet::confirmEnabled(Kind::removeVentoy, mbr, bytes, true, fourTiB));
    // Unacknowledged and on MBR, an update stays enabled, because it erases nothing and lays down
    // no volume.
    EXPECT_TRUE(sheet::confirmEnabled(Kind::update, mbr, bytes, false, fourTiB));
    AdvancedInstallOptions gpt = mbr;
    gpt.partitionStyle = PartitionStyle::gpt;
    EXPECT_TRUE(sheet::confirmEnabled(Kind::prepare, gpt, bytes, true, fourTiB));
    // A 16 GB drive has 31'250'000 sectors of 512 bytes, well within MBR's reach, so MBR passes.
    EXPECT_TRUE(sheet::confirmEnabled(Kind::prepare, mbr, sheetStickBytes, true, {512, sheetStickBytes / 512}));
}

// `large` is what `isLargeDrive` should return. `caution` is what `showsLargeDriveCaution` should
// return for the kind.
struct LargeDriveCase {
    const char* name;
    Kind kind;
    std::optional<std::int64_t> capacity;
    bool large;
    bool caution;
};

class LargeDrive : public ::testing::TestWithParam<LargeDriveCase> {};

TEST_P(LargeDrive, IsNamedBeforeAnErasingKindFromTheLibrarysCeilingOn) {
    const LargeDriveCase& c = GetParam();
    EXPECT_EQ(sheet::isLargeDrive(c.capacity), c.large);
    // The caution needs both a large drive and an erasing kind: `update` and `addImage` are large
    // here but show none.
    EXPECT_EQ(sheet::showsLargeDriveCaution(c.kind, c.capacity), c.caution);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, LargeDrive,
    ::testing::Values(LargeDriveCase{"unknownSize", Kind::prepare, std::nullopt, false, false},
                      LargeDriveCase{"justBelow", Kind::prepare, ceiling - 1, false, false},
                      LargeDriveCase{"atTheCeiling", Kind::prepare, ceiling, true, true},
                      LargeDriveCase{"removeOnATwoTerabyteDisk", Kind::removeVentoy, 2'000'000'000'000, true, true},
                      LargeDriveCase{"rawWriteAtTheCeiling", Kind::writeRawImage, ceiling, true, true},
                      LargeDriveCase{"updateErasesNothing", Kind::update, ceiling, true, false},
                      LargeDriveCase{"addImageErasesNothing", Kind::addImage, 2'000'000'000'000, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfirmationTexts, NameTheDriveAndTheActionTheyEnable) {
    EXPECT_EQ(sheet::acknowledgementLabel("Kingston DT"), "Confirm you understand this erases Kingston DT");
    const struct {
        Kind kind;
        const char* hint;
        const char* actionHint;
    } rows[] = {
        {Kind::prepare, "Enables the Prepare button.", "Erases the drive and sets it up as a Ventoy multiboot disk."},
        {Kind::reinstall, "Enables the Reinstall button.",
         "Erases the drive and reinstalls Ventoy with a compatible layout."},
        {Kind::update, "Enables the Update button.", "Refreshes the boot files. Your images are kept."},
        {Kind::removeVentoy, "Enables the Remove button.",
         "Erases Ventoy and everything on the drive, returning it to plain storage."},
        {Kind::addImage, "Enables the Add button.", "Copies an image you pick onto the drive."},
        {Kind::writeRawImage, "Enables the Write button.", "Replaces everything on the drive with one disk image you pick."},
    };
    for (const auto& row : rows) {
        // Failures are labelled with the kind's action label, so a failing row can be told apart.
        SCOPED_TRACE(sheet::actionLabel(row.kind));
        EXPECT_EQ(sheet::acknowledgementHint(row.kind), row.hint);
        EXPECT_EQ(sheet::actionHint(row.kind), row.actionHint);
    }
    // The caption is split around the drive name. Joined with "Stick", it reads as one sentence.
    EXPECT_EQ(std::string(sheet::acknowledgementCaptionBefore) + "Stick" +
                  std::string(sheet::acknowledgementCaptionAfter),
              "I understand this permanently erases everything on Stick.");
    // 180'000'000 bytes reads as "about 180 MB", in decimal megabytes.
    EXPECT_EQ(sheet::downloadNotice(180'000'000), "First use downloads about 180 MB of Ventoy boot files.");
}

TEST(ConfirmationTexts, EveryEraseNamesTheDriveItsSizeAndItsDevice) {
    // The size text comes from `driveSizeText`, so the rows don't depend on its format.
    const std::string size = driveSizeText(sheetStickBytes);
    const struct {
        Kind kind;
        std::string name;
        std::int64_t capacityBytes;
        std::string bsdName;
        std::string explanation;
    } rows[] = {
        {Kind::prepare, "Stick", sheetStickBytes, "sdb",
         "This erases everything on Stick (" + size + ", sdb) and sets it up as a Ventoy multiboot drive."},
        {Kind::reinstall, "Stick", sheetStickBytes, "sdb",
         "This erases everything on Stick (" + size + ", sdb) and reinstalls Ventoy with a compatible layout."},
        {Kind::removeVentoy, "Stick", sheetStickBytes, "sdc",
         "This erases Ventoy and everything on Stick (" + size + ", sdc), returning it to a plain drive."},
        {Kind::writeRawImage, "Stick", sheetStickBytes, "sdb",
         "This replaces everything on Stick (" + size +
             ", sdb) with the image below. The drive becomes a copy of that image."},
        // What erases nothing names the drive alone.
        {Kind::update, "Stick", sheetStickBytes, "sdb", "This refreshes the boot files on Stick. Your ISOs are kept."},
        {Kind::addImage, "Stick", sheetStickBytes, "sdb", ""},
        // A drive without a name of its own is called by its device: named once.
        {Kind::prepare, "sdb", sheetStickBytes, "sdb",
         "This erases everything on sdb (" + size + ") and sets it up as a Ventoy multiboot drive."},
        {Kind::prepare, "Stick", -1, "",
         "This erases everything on Stick (Unknown size) and sets it up as a Ventoy multiboot drive."},
    };
    // When the name equals the device, the device appears once; when capacity is -1 and the device
    // is empty, the text reads "(Unknown size)" with no device.
    for (const auto& row : rows) {
        SCOPED_TRACE(sheet::title(row.kind) + " on " + row.name + "/" + row.bsdName);
        EXPECT_EQ(sheet::explanation(row.kind, row.name, row.capacityBytes, row.bsdName), row.explanation);
    }
}

// What a raw image fills beside what the drive holds, and whether Write may be pressed once
// the erase is acknowledged: not while the size is being read, nor for an image larger
// than the drive; an image that tells its size only once written may be written (the
// helper stops at the drive's end).
TEST(ConfirmationImageSize, SaysWhatTheImageNeedsBesideWhatTheDriveHolds) {
    using Size = ImageSizeOnDrive;
    // 2^31 bytes, which reads in decimal gigabytes.
    constexpr std::int64_t stick = 2'147'483'648;  // "2.15 GB"
    struct Row {
        const char* name;
        Size size;
        std::int64_t capacity;
        std::string sentence;
        bool writable;
    };
    // Writable only when the size fits the drive, will be known once written, or the drive's
    // capacity is unknown (0). A size still being read never is.
    const Row rows[] = {
        {"xzLargerThanTheDrive", Size{Size::Known{2'730'000'000}}, stick,
         "This image needs 2.73 GB; stick.img holds 2.15 GB.", false},
        {"plainThatFits", Size{Size::Known{1'610'612'736}}, stick, "This image needs 1.61 GB; stick.img holds 2.15 GB.",
         true},
        {"exactlyTheDrive", Size{Size::Known{stick}}, stick, "This image needs 2.15 GB; stick.img holds 2.15 GB.", true},
        // Sizes that would read alike are told in bytes, so that the larger one shows.
        {"aSectorTooLarge", Size{Size::Known{stick + 512}}, stick,
         "This image needs " + ByteCountText::exactBytes(stick + 512) + "; stick.img holds " +
             ByteCountText::exactBytes(stick) + ".",
         false},
        {"xzIndexBeingRead", Size{Size::Reading{}}, stick,
         "Reading how much room this image needs\u2026 stick.img holds 2.15 GB.", false},
        {"gzKnownOnceWritten", Size{Size::KnownOnceWritten{}}, stick,
         "This image's size is known once it's written; stick.img holds 2.15 GB.", true},
        // A drive whose size isn't known is not compared with.
        {"capacityUnknown", Size{Size::Known{2'730'000'000}}, 0, "This image needs 2.73 GB.", true},
        {"readingWithCapacityUnknown", Size{Size::Reading{}}, 0, "Reading how much room this image needs\u2026", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(sheet::imageSizeSentence(row.size, "stick.img", row.capacity), row.sentence);
        // Passes empty drive geometry and the row's image size, so only the size and the
        // acknowledgement decide.
        EXPECT_EQ(sheet::confirmEnabled(Kind::writeRawImage, validOptions(), row.capacity, true, {}, row.size),
                  row.writable);
        // Without the acknowledgement, Write stays disabled whatever the image's size.
        EXPECT_FALSE(sheet::confirmEnabled(Kind::writeRawImage, validOptions(), row.capacity, false, {}, row.size));
    }
}

// The partition scheme's help beside what keeps the action, in each state the scheme can
// be in: on a drive MBR can't hold, the help says what the drive needs, which is true
// whether GPT is kept or MBR has just been chosen, and agrees with the refusal.
TEST(ConfirmationPartitionScheme, HelpReadsTrueWhicheverSchemeIsChosen) {
    const std::string schemes = "MBR boots the widest range of PCs; GPT suits UEFI-only machines and very large drives. ";
    const std::string leaveMbr = schemes + "Leave on MBR unless you know you need GPT.";
    const std::string needsGpt = schemes + "This drive is too large for MBR and needs GPT.";
    // The largest sector count MBR can address. At this count the help says to leave MBR; one
    // sector more switches it to `needsGpt`, whichever style is chosen.
    constexpr std::int64_t mbrMost = LayoutRefusal::maxMbrAddressableSectors;
    const struct {
        const char* name;
        std::int64_t sectors;
        PartitionStyle chosen;
        std::string help;
        std::optional<std::string> blocked;
    } rows[] = {
        {"mbrOnTheLargestDriveMbrHolds", mbrMost, PartitionStyle::mbr, leaveMbr, std::nullopt},
        {"gptOnTheLargestDriveMbrHolds", mbrMost, PartitionStyle::gpt, leaveMbr, std::nullopt},
        {"gptOnASectorMore", mbrMost + 1, PartitionStyle::gpt, needsGpt, std::nullopt},
        {"mbrOnASectorMore", mbrMost + 1, PartitionStyle::mbr, needsGpt,
         "MBR can't hold a drive this large; choose GPT."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Capacity is passed as `sectors * 512`, so the byte count and the geometry describe the
        // same drive.
        const DataVolumePlan::Drive drive{512, row.sectors};
        AdvancedInstallOptions options = validOptions();
        options.partitionStyle = row.chosen;
        EXPECT_EQ(sheet::partitionSchemeHelp(drive), row.help);
        // Only MBR on a drive one sector past MBR's reach is blocked. Its reason matches the
        // refusal text `optionsRefusal` returns in the 4 TiB test above.
        EXPECT_EQ(sheet::actionBlockedReason(Kind::prepare, options, row.sectors * 512, drive), row.blocked);
    }
}

}  // namespace
}  // namespace marlowick
