/*
 * Checks how each drive state is turned into what the home screen shows: its icon and tint, title,
 * subtitle and primary action with its spoken label and hint, plus a status chip and a longer
 * explanation for the states that ask for a decision. Each test builds a table of states,
 * constructs a HomeStatePresentation from each one and compares its fields with the row. Every row
 * runs under a trace of its state, so a failing row names itself. The last test builds its states
 * the way results arrive, through fromDetect and fromOperationResult. It checks that a user
 * sentence reaches the subtitle while a marker fragment of the technical text reaches neither the
 * subtitle nor the detail body.
 */
#include "Home/HomeStatePresentation.hpp"

#include <gtest/gtest.h>

#include "Support/HomeModelHarness.hpp"

namespace marlowick {
namespace {

using State = HomeDriveState;
using Action = HomeStatePresentation::Action;
using Kind = HomeOperationKind;

// Wraps a succeeded outcome in a Done state so the finished-operation rows stay short; the summary
// comes back as the title, as the "Drive prepared" and "Copied a.iso" rows expect.
HomeDriveState done(Kind kind, std::string summary) {
    return State::Done{kind, HomeOperationOutcome{HomeOperationOutcome::Succeeded{std::move(summary)}}};
}
// The failed counterpart: its message is expected back verbatim as the subtitle, under the common
// "Something went wrong" title.
HomeDriveState failed(Kind kind, std::string message) {
    return State::Done{kind, HomeOperationOutcome{HomeOperationOutcome::Failed{std::move(message)}}};
}

// Expected after a prepare, reinstall or update succeeds; removing the layout, adding an image and
// a raw write expect ejectSentence instead.
const std::string phoneSentence =
    "Scan the code to continue on your phone — pick ISOs from the catalog and copy them to this drive.";
const std::string ejectSentence = "You can safely eject the drive now.";
// The subtitle for an incompatible drive whatever reason it carries; the third test expects it
// also for incompatible states made through fromDetect.
const std::string incompatibleSubtitle =
    "This drive has a Ventoy layout that Marlowick can't update in place. A full reinstall is required, which erases "
    "the drive.";
// Both the Prepare and the Unreadable rows expect this same action; its bool is true here and in
// the Reinstall action, whose hints say they erase the drive, and false in every other action of
// the table.
const Action prepareAction{"Prepare…", true, "Prepare drive", "Erases the drive and sets it up as a Ventoy multiboot disk."};

TEST(HomeStatePresentation, EveryStateHasItsIconTitleSubtitleAndAction) {
    // One row per kind of state; subtitle and action are optional because the running row expects
    // neither, and the no-drive and reading rows expect no action.
    const struct {
        HomeDriveState state;
        const char* systemImage;
        BrandColor iconColor;
        std::string title;
        std::optional<std::string> subtitle;
        std::optional<Action> action;
    } rows[] = {
        {State::Prepare{"no Ventoy layout"}, "externaldrive.badge.plus", BrandColor::primary, "Prepare this drive",
         "This drive isn't set up as a Ventoy multiboot disk yet. Preparing erases everything on it.", prepareAction},
        {State::VentoyReady{testing::ventoyLayout(), "1.1.17", std::nullopt}, "externaldrive.badge.checkmark",
         BrandColor::successText, "Add an image", "This Ventoy drive is ready. Pick an ISO to copy onto it.",
         Action{"Add an image…", false, "Add an image", "Copies an image you pick onto the drive."}},
        // Messages and summaries go in exactly as they are, markup-like text included; the
        // detector's reason of an incompatible drive is not shown.
        {State::Incompatible{"Partition 2 is <b>too small</b>."}, "externaldrive.badge.exclamationmark",
         BrandColor::warningText, "This drive can't be updated in place", incompatibleSubtitle,
         Action{"Reinstall…", true, "Reinstall Ventoy", "Erases the drive and reinstalls Ventoy with a compatible layout."}},
        {State::Unreadable{"Reading sector 0 failed."}, "externaldrive.badge.exclamationmark", BrandColor::warningText,
         "This drive couldn't be read",
         "Reading sector 0 failed. You can reformat it to fix it — this erases everything on the drive.", prepareAction},
        // A drive that could not be read and a failed operation show one failure screen.
        {State::Error{"Tom &amp; Jerry"}, "xmark.octagon.fill", BrandColor::errorText, "Something went wrong",
         "Tom &amp; Jerry", Action{"Try again", false, "Try again", "Reads the drive again."}},
        {State::OperationRunning{Kind::prepare, HomeOperationProgress{0.5, "Writing…", std::nullopt, std::nullopt}},
         "gearshape", BrandColor::primary, "", std::nullopt, std::nullopt},
        {done(Kind::prepare, "Drive prepared"), "checkmark.circle.fill", BrandColor::successText, "Drive prepared",
         phoneSentence, Action{"Done", false, "Done", "Returns to the start."}},
        {done(Kind::reinstall, "Reinstalled"), "checkmark.circle.fill", BrandColor::successText, "Reinstalled",
         phoneSentence, Action{"Done", false, "Done", "Returns to the start."}},
        {done(Kind::update, "Updated"), "checkmark.circle.fill", BrandColor::successText, "Updated", phoneSentence,
         Action{"Done", false, "Done", "Returns to the start."}},
        {done(Kind::removeVentoy, "Ventoy removed"), "checkmark.circle.fill", BrandColor::successText, "Ventoy removed",
         ejectSentence, Action{"Done", false, "Done", "Returns to the start."}},
        {done(Kind::addImage, "Copied a.iso"), "checkmark.circle.fill", BrandColor::successText, "Copied a.iso",
         ejectSentence, Action{"Done", false, "Done", "Returns to the start."}},
        {done(Kind::writeRawImage, "Written"), "checkmark.circle.fill", BrandColor::successText, "Written",
         ejectSentence, Action{"Done", false, "Done", "Returns to the start."}},
        {failed(Kind::prepare, "The drive went away."), "xmark.octagon.fill", BrandColor::errorText,
         "Something went wrong", "The drive went away.", Action{"Back", false, "Back", "Returns to the start."}},
        {State::NoDrive{}, "externaldrive.badge.questionmark", BrandColor::textSubtle, "Connect a USB drive",
         "Plug in a USB drive to prepare it as a multiboot disk.", std::nullopt},
        {State::Detecting{}, "externaldrive.badge.timemachine", BrandColor::primary, "Reading drive…",
         "Checking the connected drive.", std::nullopt},
    };
    // The trace carries render(row.state), so a mismatch reports which state's row failed while
    // the loop goes on with the rest.
    for (const auto& row : rows) {
        SCOPED_TRACE(render(row.state));
        const HomeStatePresentation presentation(row.state);
        EXPECT_EQ(presentation.systemImage, row.systemImage);
        EXPECT_EQ(presentation.iconColor, row.iconColor);
        EXPECT_EQ(presentation.title, row.title);
        EXPECT_EQ(presentation.subtitle, row.subtitle);
        EXPECT_EQ(presentation.primaryAction, row.action);
        // Checked only where an action exists: a title such as "Prepare…" keeps its ellipsis,
        // while its label "Prepare drive" must not have one.
        if (presentation.primaryAction) {
            // A spoken label never carries the ellipsis of a title that leads to a further step.
            EXPECT_EQ(presentation.primaryAction->accessibilityLabel.find("…"), std::string::npos);
        }
        // Only the empty drive slot is tinted with the subtle colour.
        EXPECT_EQ(presentation.iconColor == BrandColor::textSubtle, row.state.is<State::NoDrive>());
    }
}

// Only the Prepare, Incompatible and Unreadable rows expect a chip and an explanation; every other
// state expects nullopt for both.
TEST(HomeStatePresentation, ChipAndExplanationBelongToTheStatesThatNeedADecision) {
    // The same text is expected for a Prepare with an empty reason and for one with the detector's
    // reason, so the reason never alters it.
    const std::string preparing =
        "This drive isn't set up for Ventoy. Preparing erases everything on it, formats it as exFAT, and installs the "
        "Ventoy bootloader — then you can copy ISO files onto it and boot from them. Marlowick only reads the drive "
        "until you confirm.";
    const struct {
        HomeDriveState state;
        std::optional<DriveContextStatus> status;
        std::optional<StateDetail> detail;
    } rows[] = {
        {State::Prepare{""}, DriveContextStatus{"Not set up", "externaldrive.badge.plus", BrandColor::primary},
         StateDetail{"About preparing this drive", preparing}},
        // What the detector found is a technical line: it is not shown.
        {State::Prepare{"partition table is not a Ventoy layout"},
         DriveContextStatus{"Not set up", "externaldrive.badge.plus", BrandColor::primary},
         StateDetail{"About preparing this drive", preparing}},
        {State::Incompatible{"too small"},
         DriveContextStatus{"Incompatible layout", "exclamationmark.triangle.fill", BrandColor::warningText},
         StateDetail{"About this drive's layout",
                     "This drive has a Ventoy-like layout Marlowick can't safely update in place (it's foreign or too "
                     "small). A full reinstall lays down a fresh, compatible layout — which erases everything on the "
                     "drive."}},
        {State::Unreadable{"I/O error"},
         DriveContextStatus{"Couldn't be read", "exclamationmark.triangle.fill", BrandColor::warningText},
         StateDetail{"About this unreadable drive",
                     "The drive connected and reported its size, but its layout couldn't be read — usually because an "
                     "earlier operation was interrupted and left it partly written. Try reading it again, or reformat "
                     "it with Prepare to fix it (which erases everything on the drive)."}},
        {State::VentoyReady{testing::ventoyLayout(), std::nullopt, std::nullopt}, std::nullopt, std::nullopt},
        {State::Error{"x"}, std::nullopt, std::nullopt},
        {State::OperationRunning{}, std::nullopt, std::nullopt},
        {done(Kind::prepare, "ok"), std::nullopt, std::nullopt},
        {failed(Kind::prepare, "no"), std::nullopt, std::nullopt},
        {State::NoDrive{}, std::nullopt, std::nullopt},
        {State::Detecting{}, std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(render(row.state));
        const HomeStatePresentation presentation(row.state);
        // The instance fields and the static contextStatusFor and detailFor are compared with one
        // row, so the constructor and the static lookups must agree for every state.
        EXPECT_EQ(presentation.contextStatus, row.status);
        EXPECT_EQ(presentation.detail, row.detail);
        EXPECT_EQ(HomeStatePresentation::contextStatusFor(row.state), row.status);
        EXPECT_EQ(HomeStatePresentation::detailFor(row.state), row.detail);
    }
}

// Every text that comes up from below on its way to the hero (the engine's, the runner's,
// the detector's, the installer's and the scripted worlds' own) reaches it as a user
// sentence; the technical line stays in the state's diagnostics and the log.
TEST(HomeStatePresentation, EveryTextFromBelowReachesTheHeroAsASentence) {
    // Expected for the "device detached" detection failure: the detail is dropped and this fixed
    // sentence stands in its place.
    const std::string couldNotOpen =
        "Marlowick couldn't open the drive, so nothing was changed. Check that it's still plugged in, then try again.";
    // The engine's-refusal row passes this sentence with a technical tail in parentheses appended;
    // only the sentence may come through, without the word "kernel".
    const std::string notFound =
        "Marlowick couldn't find this drive as it was chosen. It may have been unplugged or replaced \u2014 choose it "
        "again and try again.";
    // Expected when the installer aborts with a purely technical reason; the row after it gives a
    // reason that begins with a sentence and expects that sentence alone, its parenthesised errno
    // dropped.
    const std::string stopped =
        "Marlowick stopped before changing the drive. Read the drive again and retry; if it stops again, copy the "
        "details below when you ask for help.";
    // Expected when a report reached its end without success and carries only notes; the note
    // itself ("exFAT format rejected") is never shown.
    const std::string partly =
        "The drive may be only partly written, so don't rely on it to boot — run the operation again.";
    // Both helpers go through the same static constructors the app uses, so the rows test the
    // whole path from a helper result to the hero text.
    const auto detect = [](HelperResult result) { return State::fromDetect(result); };
    const auto run = [](Kind kind, HelperResult result) { return State::fromOperationResult(kind, result); };
    const auto deviceFailure = [](std::string detail) {
        return HelperResult::failed(HelperCommandError::CouldNotOpenDevice{std::move(detail)});
    };
    // Builds a drive-operation result that never succeeded; it counts as completed only when no
    // abort reason is given, so the last row, with no reason and one note, is a run that finished
    // and still failed.
    const auto report = [](std::optional<std::string> abortedReason, std::vector<std::string> notes) {
        HelperDriveOperationReport value;
        value.completed = !abortedReason.has_value();
        value.overallSuccess = false;
        value.abortedReason = std::move(abortedReason);
        value.notes = std::move(notes);
        return HelperResult{HelperResult::DriveOperation{value}};
    };
    const struct {
        const char* from;
        HomeDriveState state;
        std::string shown;
        // A fragment of the input rather than the whole text: finding it anywhere in the subtitle
        // or the detail body fails the row.
        const char* technical;  // never shown
    } rows[] = {
        {"the error scenario", detect(deviceFailure("device detached")), couldNotOpen, "detached"},
        {"the incompatible scenario",
         detect({HelperResult::Detected{HelperDriveStatus{HelperDriveStatus::IncompatibleVentoy{
             "Foreign 32 MB EFI layout."}}}}),
         incompatibleSubtitle, "Foreign"},
        {"the detector", detect({HelperResult::Detected{HelperDriveStatus{HelperDriveStatus::IncompatibleVentoy{
                             "disk too large for a 32-bit MBR Ventoy layout"}}}}),
         incompatibleSubtitle, "32-bit"},
        {"the engine's refusal", detect(deviceFailure(notFound + " (the kernel lists no block device sdb)")), notFound,
         "kernel"},
        {"the runner, dismissed", run(Kind::prepare, deviceFailure("administrator authorization was cancelled")),
         "Marlowick needs an administrator's permission to work with drives, and the request was cancelled, so "
         "nothing was changed. Try again and enter the password when you're asked.",
         "authorization"},
        {"the runner, no helper", run(Kind::update, deviceFailure("could not launch helper: errno 2 (No such file)")),
         "Marlowick couldn't start its helper program, so nothing was changed. Try again; if it keeps happening, "
         "reinstall Marlowick.",
         "errno"},
        {"the installer's technical abort",
         run(Kind::update, report("non-destructive update needs an exact Marlowick Ventoy layout; drive is "
                                  "incompatible (foreign) \u2014 reinstall instead",
                                  {})),
         stopped, "non-destructive"},
        {"the installer's sentence", run(Kind::update, report("Marlowick couldn't read this drive's GPT header, so "
                                                              "nothing was changed. (read: errno 5)",
                                                              {})),
         "Marlowick couldn't read this drive's GPT header, so nothing was changed.", "errno"},
        {"the report's notes", run(Kind::prepare, report(std::nullopt, {"exFAT format rejected"})), partly,
         "exFAT format"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.from);
        const HomeStatePresentation presentation(row.state);
        // Every row must yield a subtitle; the assert ends the row before the dereference below
        // could read an empty optional.
        ASSERT_TRUE(presentation.subtitle.has_value());
        EXPECT_EQ(*presentation.subtitle, row.shown);
        EXPECT_EQ(presentation.subtitle->find(row.technical), std::string::npos);
        // Not every state has a detail, so its body is searched only when one is present.
        if (presentation.detail) {
            EXPECT_EQ(presentation.detail->body.find(row.technical), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace marlowick
