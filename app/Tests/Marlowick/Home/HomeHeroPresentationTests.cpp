/*
 * Tests HomeHeroPresentation, which is built from a HomeDriveState plus Inputs and exposes links,
 * a drive row, notices and shows* flags for the screen. Helpers build default inputs for one 16 GB
 * drive and the states the tests need, and reduce link lists to roles or identifiers for
 * comparison. Parameterised suites cover the links each state offers, what stays enabled when
 * isOffered allows only some actions, and which parts show for a given state and drive.
 */
#include "Home/HomeHeroPresentation.hpp"

#include <gtest/gtest.h>

#include "Block/DiscoveredDisk.hpp"

namespace marlowick {
namespace {

using State = HomeDriveState;
using Kind = HomeOperationKind;
using Hero = HomeHeroPresentation;
using Role = Hero::Role;

// The small rows of HeroParts expect no large-drive caution at this size, while capacity equal to
// thumbDriveCapacityCeilingBytes brings one.
constexpr std::int64_t stickBytes = 16'000'000'000;

// One available disk by default, so the drive row holds only rescan. Tests that need the change
// link raise availableDiskCount to 2.
Hero::Inputs withDrive() {
    return Hero::Inputs{.recommendedVersion = "1.1.17",
                        .capacityBytes = stickBytes,
                        .hasDisk = true,
                        .deviceName = "Kingston DT",
                        .availableDiskCount = 1,
                        .stateHasDriveStatus = true};
}

// A nullopt installed version is the case where the installed release is unknown.
State ready(std::optional<std::string> installed) {
    State::VentoyReady value;
    value.installedVersion = std::move(installed);
    return value;
}

// Only success or failure matters to the tests; the outcome texts are never compared.
State done(Kind kind, bool success) {
    return State::Done{kind, success ? HomeOperationOutcome::succeeded("USB ready") : HomeOperationOutcome::failed("No")};
}

// Lets a test compare link order and kind without spelling out titles.
std::vector<Role> roles(const std::vector<Hero::Link>& links) {
    std::vector<Role> result;
    for (const Hero::Link& link : links) result.push_back(link.role);
    return result;
}

std::vector<std::string> identifiers(const std::vector<Hero::Link>& links) {
    std::vector<std::string> result;
    for (const Hero::Link& link : links) result.push_back(link.identifier);
    return result;
}

// The state, then the expected secondary-link identifiers, drive row kind and drive-link
// identifiers.
struct LinkCase {
    const char* name;
    State state;
    std::vector<std::string> secondary;
    Hero::DriveRow row;
    std::vector<std::string> drive;
};

class HeroLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(HeroLinks, FollowTheState) {
    const LinkCase& c = GetParam();
    Hero::Inputs inputs = withDrive();
    // Two disks so that states with a drive row expect both rescan and change.
    inputs.availableDiskCount = 2;
    const Hero hero(c.state, inputs);
    EXPECT_EQ(identifiers(hero.secondaryLinks), c.secondary);
    EXPECT_EQ(hero.driveRow, c.row);
    EXPECT_EQ(identifiers(hero.driveLinks), c.drive);
}

using Ids = std::vector<std::string>;
// The drive links expected wherever a drive is in use and another could be picked.
const Ids changeRow{"home.drive.rescan", "home.drive.change"};

INSTANTIATE_TEST_SUITE_P(
    States, HeroLinks,
    ::testing::Values(
        LinkCase{"noDrive", State::NoDrive{}, {}, Hero::DriveRow::findDrive,
                 Ids{"home.drive.rescan", "home.drive.choose", "home.drive.bootGuide"}},
        LinkCase{"prepare", State::Prepare{"blank"}, {}, Hero::DriveRow::changeDrive, changeRow},
        LinkCase{"ready", ready("1.1.17"), Ids{"home.secondary.update", "home.secondary.remove"},
                 Hero::DriveRow::changeDrive, changeRow},
        LinkCase{"incompatible", State::Incompatible{"odd"}, {}, Hero::DriveRow::changeDrive, changeRow},
        LinkCase{"unreadable", State::Unreadable{"io"}, Ids{"home.secondary.tryAgain"}, Hero::DriveRow::changeDrive,
                 changeRow},
        LinkCase{"error", State::Error{"no"}, {}, Hero::DriveRow::changeDrive, changeRow},
        LinkCase{"detecting", State::Detecting{}, {}, Hero::DriveRow::none, {}},
        // After each kind's success: an image is offered only where there is Ventoy to add one to.
        LinkCase{"preparedDone", done(Kind::prepare, true), Ids{"home.secondary.addAnother", "home.secondary.bootGuide"},
                 Hero::DriveRow::none, {}},
        LinkCase{"reinstalledDone", done(Kind::reinstall, true),
                 Ids{"home.secondary.addAnother", "home.secondary.bootGuide"}, Hero::DriveRow::none, {}},
        LinkCase{"updatedDone", done(Kind::update, true), Ids{"home.secondary.addAnother", "home.secondary.bootGuide"},
                 Hero::DriveRow::none, {}},
        LinkCase{"addedDone", done(Kind::addImage, true), Ids{"home.secondary.addAnother", "home.secondary.bootGuide"},
                 Hero::DriveRow::none, {}},
        // Plain storage, or one image that starts on its own: no menu of images for a guide to describe.
        LinkCase{"removedDone", done(Kind::removeVentoy, true), {}, Hero::DriveRow::none, {}},
        LinkCase{"rawWrittenDone", done(Kind::writeRawImage, true), {}, Hero::DriveRow::none, {}},
        LinkCase{"failedDone", done(Kind::prepare, false), {}, Hero::DriveRow::none, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// An older installed release (1.0.99 against the recommended 1.1.17) gives an emphasised "Update
// to 1.1.17". An equal or unknown one gives "Reinstall boot files", not emphasised. In every row
// the accessibility label stays the same and only removeVentoy is destructive.
TEST(HeroLinks, TheUpdateLinkOffersTheRecommendedReleaseOnlyWhenItIsNewer) {
    const struct {
        std::optional<std::string> installed;
        const char* title;
        bool emphasised;
    } rows[] = {{"1.0.99", "Update to 1.1.17", true}, {"1.1.17", "Reinstall boot files", false},
                {std::nullopt, "Reinstall boot files", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        const Hero hero(ready(row.installed), withDrive());
        ASSERT_EQ(roles(hero.secondaryLinks), (std::vector<Role>{Role::update, Role::removeVentoy}));
        EXPECT_EQ(hero.secondaryLinks[0].title, row.title);
        EXPECT_EQ(hero.secondaryLinks[0].accessibilityLabel, "Update Ventoy");
        EXPECT_EQ(hero.secondaryLinks[0].emphasised, row.emphasised);
        EXPECT_FALSE(hero.secondaryLinks[0].destructive);
        EXPECT_TRUE(hero.secondaryLinks[1].destructive);
    }
}

// The identifier stays addAnother after either success; only the wording depends on whether the
// finished operation added an image.
TEST(HeroLinks, AddingAnotherImageIsWordedAfterAnImageWasAdded) {
    const Hero afterAdd(done(Kind::addImage, true), withDrive());
    EXPECT_EQ(afterAdd.secondaryLinks[0].title, "Add another");
    EXPECT_EQ(afterAdd.secondaryLinks[0].accessibilityLabel, "Add another image");
    const Hero afterPrepare(done(Kind::prepare, true), withDrive());
    EXPECT_EQ(afterPrepare.secondaryLinks[0].title, "Add an image");
    EXPECT_EQ(afterPrepare.secondaryLinks[0].accessibilityHint, "Copies an image you pick onto the drive.");
}

struct HeldCase {
    const char* name;
    State state;  // the screen Cancel put back
    bool primaryOffered;
    std::vector<std::string> refused;  // the links shown but not offered; the others are
};

class HeroWhileAStopHoldsTheDrive : public ::testing::TestWithParam<HeldCase> {};

// Until the stopped helper has let go of the drive, the screen Cancel put back offers the
// operations (they wait for the drive) and the boot guide, but nothing that reads the drive,
// adds to it or changes the selection, and shows nothing of what the drive holds (the stop
// may be changing it); once it has, everything is offered and shown again.
TEST_P(HeroWhileAStopHoldsTheDrive, OffersOnlyWhatWaitsForIt) {
    // Two disks so the change link appears and can be checked for being refused.
    const HeldCase& c = GetParam();
    Hero::Inputs inputs = withDrive();
    inputs.availableDiskCount = 2;
    // What the model offers while a stop holds the drive.
    inputs.isOffered = [](DriveAction action) {
        // Only starting an operation and the boot guide are offered; anything else must come out
        // disabled.
        return action == DriveAction::startOperation || action == DriveAction::bootGuide;
    };
    const Hero held(c.state, inputs);
    EXPECT_EQ(held.primaryActionEnabled, c.primaryOffered);
    // No state shows drive contents while held, not even VentoyReady.
    EXPECT_FALSE(held.showsDriveContents);
    std::vector<std::string> refused;
    // Refused identifiers are gathered secondary links first, then drive links. This is why
    // unreadable lists tryAgain before rescan and change.
    for (const auto* links : {&held.secondaryLinks, &held.driveLinks}) {
        for (const Hero::Link& link : *links) {
            if (!link.enabled) refused.push_back(link.identifier);
        }
    }
    EXPECT_EQ(refused, c.refused);

    // With every action offered, the same state must enable every link and the primary action.
    inputs.isOffered = [](DriveAction) { return true; };
    const Hero free(c.state, inputs);
    EXPECT_TRUE(free.primaryActionEnabled);
    // Contents show again only for VentoyReady.
    EXPECT_EQ(free.showsDriveContents, c.state.is<State::VentoyReady>());
    for (const auto* links : {&free.secondaryLinks, &free.driveLinks}) {
        for (const Hero::Link& link : *links) EXPECT_TRUE(link.enabled) << link.identifier;
    }
}

// ready and error expect a disabled primary action while held; the others expect it enabled. In
// preparedDone only addAnother is refused, since the boot guide stays offered.
INSTANTIATE_TEST_SUITE_P(
    PutBackScreens, HeroWhileAStopHoldsTheDrive,
    ::testing::Values(
        HeldCase{"prepare", State::Prepare{"blank"}, true, changeRow},
        HeldCase{"ready", ready("1.1.17"), false, changeRow},
        HeldCase{"incompatible", State::Incompatible{"odd"}, true, changeRow},
        HeldCase{"unreadable", State::Unreadable{"io"}, true, Ids{"home.secondary.tryAgain", "home.drive.rescan",
                                                                   "home.drive.change"}},
        HeldCase{"error", State::Error{"no"}, false, changeRow},
        HeldCase{"preparedDone", done(Kind::prepare, true), false, Ids{"home.secondary.addAnother"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The cancel notice passes through unchanged for Prepare and VentoyReady, but is dropped while an
// operation runs.
TEST(HeroNotice, SaysWhatCancelLeftUnderTheScreenItPutBack) {
    Hero::Inputs inputs = withDrive();
    EXPECT_EQ(Hero(State::Prepare{"blank"}, inputs).notice, std::nullopt);
    inputs.cancelNotice = "The drive wasn't changed.";
    EXPECT_EQ(Hero(State::Prepare{"blank"}, inputs).notice, "The drive wasn't changed.");
    EXPECT_EQ(Hero(ready("1.1.17"), inputs).notice, "The drive wasn't changed.");
    // The progress shows in place of the hero while a run goes on.
    EXPECT_EQ(Hero(State::OperationRunning{Kind::prepare, HomeOperationProgress(0.5, "Writing")}, inputs).notice,
              std::nullopt);
}

TEST(HeroDriveRow, OffersTheDrivesThereAreAndNamesTheHiddenOnes) {
    Hero::Inputs none = withDrive();
    none.hasDisk = false;
    none.availableDiskCount = 0;
    // No disk and none available: the drive row offers rescan and the boot guide, but no change
    // link.
    const Hero empty(State::NoDrive{}, none);
    EXPECT_EQ(roles(empty.driveLinks), (std::vector<Role>{Role::rescan, Role::bootGuide}));
    EXPECT_EQ(empty.hiddenFixedStorageNotice, std::nullopt);

    none.hiddenFixedStorageCount = 2;
    const Hero hidden(State::NoDrive{}, none);
    ASSERT_TRUE(hidden.hiddenFixedStorageNotice.has_value());
    // rfind from position 0 checks only that the notice starts with the count and wording.
    EXPECT_EQ(hidden.hiddenFixedStorageNotice->rfind("2 SSDs or hard drives are hidden", 0), 0U);

    // One drive, the one in use: nothing to change to.
    const Hero single(State::Prepare{"blank"}, withDrive());
    // A single available disk is the one in use, so there is nothing to change to.
    EXPECT_EQ(roles(single.driveLinks), (std::vector<Role>{Role::rescan}));
    Hero::Inputs two = withDrive();
    two.availableDiskCount = 2;
    const Hero change(State::Prepare{"blank"}, two);
    ASSERT_EQ(change.driveLinks.size(), 2U);
    // The change link's title names the device from deviceName.
    EXPECT_EQ(change.driveLinks[1].title, "Using Kingston DT · Change drive");
    EXPECT_EQ(change.driveLinks[1].role, Role::chooseDrive);
    two.hasDisk = false;
    // With no disk in use, two available disks still give no change link.
    EXPECT_EQ(roles(Hero(State::Prepare{"blank"}, two).driveLinks), (std::vector<Role>{Role::rescan}));
}

// Inputs first (capacity through hasDiagnostics), then the four shows* flags expected.
struct PartsCase {
    const char* name;
    State state;
    std::optional<std::int64_t> capacity;
    bool hasDisk;
    bool hasStatus;
    bool erases;
    bool hasDiagnostics;
    bool header;
    bool caution;
    bool diagnostics;
    bool contents;
};

class HeroParts : public ::testing::TestWithParam<PartsCase> {};

TEST_P(HeroParts, ShowWhatTheStateAndTheDriveCallFor) {
    const PartsCase& c = GetParam();
    Hero::Inputs inputs = withDrive();
    inputs.capacityBytes = c.capacity;
    inputs.hasDisk = c.hasDisk;
    inputs.stateHasDriveStatus = c.hasStatus;
    inputs.primaryActionErases = c.erases;
    inputs.hasDiagnostics = c.hasDiagnostics;
    const Hero hero(c.state, inputs);
    EXPECT_EQ(hero.showsDriveHeader, c.header);
    EXPECT_EQ(hero.showsLargeDriveCaution, c.caution);
    EXPECT_EQ(hero.showsDiagnostics, c.diagnostics);
    EXPECT_EQ(hero.showsDriveContents, c.contents);
}

// A capacity exactly at the ceiling counts as large: largePrepare expects the caution for it.
constexpr std::int64_t large = DiscoveredDisk::thumbDriveCapacityCeilingBytes;

// The caution needs a large capacity and an erasing primary action, and never appears for an
// unknown size. The header needs both a disk and a drive status. Diagnostics show only for a
// failed outcome with a report. Contents show only for VentoyReady.
INSTANTIATE_TEST_SUITE_P(
    States, HeroParts,
    ::testing::Values(
        PartsCase{"smallPrepare", State::Prepare{"blank"}, stickBytes, true, true, true, false, true, false, false, false},
        PartsCase{"largePrepare", State::Prepare{"blank"}, large, true, true, true, false, true, true, false, false},
        PartsCase{"largeReadyErasesNothing", ready("1.1.17"), large, true, true, false, false, true, false, false, true},
        PartsCase{"unknownSize", State::Prepare{"blank"}, std::nullopt, true, true, true, false, true, false, false,
                  false},
        PartsCase{"statusWithoutDisk", State::Prepare{"blank"}, stickBytes, false, true, true, false, false, false,
                  false, false},
        PartsCase{"noStatus", State::NoDrive{}, std::nullopt, false, false, false, false, false, false, false, false},
        PartsCase{"failedWithReport", done(Kind::prepare, false), stickBytes, true, true, false, true, true, false, true,
                  false},
        PartsCase{"failedWithoutReport", done(Kind::prepare, false), stickBytes, true, true, false, false, true, false,
                  false, false},
        PartsCase{"succeededWithReport", done(Kind::prepare, true), stickBytes, true, true, false, true, true, false,
                  false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace marlowick
