/*
 * Turns each drive state into what the home screen shows for it: a symbol, a colour, a title, a
 * subtitle, a primary action, a status badge and a detail panel. The constructor fills the badge
 * and the panel through the two static helpers in its initialiser list, then visits the state's
 * variant once, with one branch per alternative setting its own fields. A failed read and a failed
 * operation share one symbol and one title, so every failure looks alike whatever failed. The
 * branches end in a static_assert, so a new kind of state without a branch does not compile.
 */
#include "Home/HomeStatePresentation.hpp"

#include <string_view>
#include <type_traits>

#include "Home/HomeAccessibility.hpp"

namespace marlowick {
namespace {

using State = HomeDriveState;
using Action = HomeStatePresentation::Action;

// Kept apart from its use so that the Incompatible subtitle can append the reinstall sentence to
// it.
constexpr std::string_view incompatibleSentence = "This drive has a Ventoy layout that Marlowick can't update in place.";

// Shared by the Prepare and Unreadable screens, which offer the same erase-and-set-up action.
const Action prepareAction{"Prepare…", true, "Prepare drive",
                           "Erases the drive and sets it up as a Ventoy multiboot disk."};
// The accessibility hint of both buttons on the finished screen, Done after a success and Back
// after a failure.
const std::string returnsToStart = "Returns to the start.";

// A drive that could not be read and an operation that failed show the same screen: one
// title and one symbol for a failure, whatever failed.
constexpr std::string_view failureSymbol = "xmark.octagon.fill";
constexpr std::string_view failureTitle = "Something went wrong";

// The operations after which the drive holds fresh boot files the phone app can fill.
bool installsBootFiles(HomeOperationKind kind) {
    // Any other kind, adding an image for one, makes the success subtitle say the drive can be
    // ejected instead of pointing to the phone.
    return kind == HomeOperationKind::prepare || kind == HomeOperationKind::reinstall ||
           kind == HomeOperationKind::update;
}

}  // namespace

// The badge and the panel are set for every state by the helpers before the body runs; all but
// Prepare, Incompatible and Unreadable get nullopt for both.
HomeStatePresentation::HomeStatePresentation(const HomeDriveState& state)
    : contextStatus(HomeStatePresentation::contextStatusFor(state)), detail(HomeStatePresentation::detailFor(state)) {
    // Each branch compares the alternative's decayed type, so only the matching branch is compiled
    // for each visited type and may read that alternative's own fields (reason, message, outcome).
    std::visit(
        [this](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, State::Prepare>) {
                systemImage = "externaldrive.badge.plus";
                iconColor = BrandColor::primary;
                title = "Prepare this drive";
                subtitle = "This drive isn't set up as a Ventoy multiboot disk yet. Preparing erases everything on it.";
                primaryAction = prepareAction;
            } else if constexpr (std::is_same_v<T, State::VentoyReady>) {
                systemImage = "externaldrive.badge.checkmark";
                iconColor = BrandColor::successText;
                title = "Add an image";
                subtitle = "This Ventoy drive is ready. Pick an ISO to copy onto it.";
                primaryAction = Action{"Add an image…", false, "Add an image", "Copies an image you pick onto the drive."};
            } else if constexpr (std::is_same_v<T, State::Incompatible>) {
                systemImage = "externaldrive.badge.exclamationmark";
                iconColor = BrandColor::warningText;
                title = "This drive can't be updated in place";
                // The detector's reason is a technical line; it goes to the log and the diagnostics.
                subtitle = std::string(incompatibleSentence) + " A full reinstall is required, which erases the drive.";
                primaryAction = Action{"Reinstall…", true, "Reinstall Ventoy",
                                       "Erases the drive and reinstalls Ventoy with a compatible layout."};
            } else if constexpr (std::is_same_v<T, State::Unreadable>) {
                systemImage = "externaldrive.badge.exclamationmark";
                iconColor = BrandColor::warningText;
                title = "This drive couldn't be read";
                // The state's own reason comes first, then the sentence about reformatting, joined
                // by a single space.
                subtitle = value.reason + " You can reformat it to fix it — this erases everything on the drive.";
                primaryAction = prepareAction;
            } else if constexpr (std::is_same_v<T, State::Error>) {
                systemImage = failureSymbol;
                iconColor = BrandColor::errorText;
                title = failureTitle;
                subtitle = value.message;
                primaryAction = Action{std::string(HomeAccessibility::tryAgainLabel), false,
                                       std::string(HomeAccessibility::tryAgainLabel), "Reads the drive again."};
            } else if constexpr (std::is_same_v<T, State::OperationRunning>) {
                // Only the symbol and colour are set while an operation runs; title, subtitle and
                // primary action keep the values they were initialised with.
                systemImage = "gearshape";
                iconColor = BrandColor::primary;
            } else if constexpr (std::is_same_v<T, State::Done>) {
                // Only Succeeded is checked for; any other outcome is read as Failed through
                // std::get.
                if (const auto* succeeded = std::get_if<HomeOperationOutcome::Succeeded>(&value.outcome.value)) {
                    systemImage = "checkmark.circle.fill";
                    iconColor = BrandColor::successText;
                    title = succeeded->summary;
                    // For example, a successful update or reinstall gets the phone sentence, while
                    // another successful kind gets the eject sentence.
                    subtitle = installsBootFiles(value.kind)
                                   ? "Scan the code to continue on your phone — pick ISOs from the catalog and copy "
                                     "them to this drive."
                                   : "You can safely eject the drive now.";
                    primaryAction = Action{"Done", false, "Done", returnsToStart};
                } else {
                    systemImage = failureSymbol;
                    iconColor = BrandColor::errorText;
                    title = failureTitle;
                    subtitle = std::get<HomeOperationOutcome::Failed>(value.outcome.value).message;
                    primaryAction = Action{"Back", false, "Back", returnsToStart};
                }
            } else if constexpr (std::is_same_v<T, State::NoDrive>) {
                systemImage = "externaldrive.badge.questionmark";
                iconColor = BrandColor::textSubtle;
                title = "Connect a USB drive";
                subtitle = "Plug in a USB drive to prepare it as a multiboot disk.";
            } else {
                // Every other alternative has a branch above, so only Detecting may reach here; a
                // new alternative without its own branch fails this assertion at compile time.
                static_assert(std::is_same_v<T, State::Detecting>);
                systemImage = "externaldrive.badge.timemachine";
                iconColor = BrandColor::primary;
                title = "Reading drive…";
                subtitle = "Checking the connected drive.";
            }
        },
        state.value);
}

// Only the three states of a drive that needs attention get a badge; Incompatible and Unreadable
// share the triangle symbol and warning colour and differ only in their text.
std::optional<DriveContextStatus> HomeStatePresentation::contextStatusFor(const HomeDriveState& state) {
    if (state.is<State::Prepare>()) return DriveContextStatus{"Not set up", "externaldrive.badge.plus", BrandColor::primary};
    if (state.is<State::Incompatible>()) {
        return DriveContextStatus{"Incompatible layout", "exclamationmark.triangle.fill", BrandColor::warningText};
    }
    if (state.is<State::Unreadable>()) {
        return DriveContextStatus{"Couldn't be read", "exclamationmark.triangle.fill", BrandColor::warningText};
    }
    return std::nullopt;
}

// The same three states get an explanatory panel, each with a fixed heading and body; every other
// state gets none.
std::optional<StateDetail> HomeStatePresentation::detailFor(const HomeDriveState& state) {
    if (state.is<State::Prepare>()) {
        std::string body =
            "This drive isn't set up for Ventoy. Preparing erases everything on it, formats it as exFAT, and installs "
            "the Ventoy bootloader — then you can copy ISO files onto it and boot from them. Marlowick only reads the "
            "drive until you confirm.";
        // What the detector found is a technical line, left to the log and the diagnostics.
        return StateDetail{"About preparing this drive", body};
    }
    if (state.is<State::Incompatible>()) {
        return StateDetail{"About this drive's layout",
                           "This drive has a Ventoy-like layout Marlowick can't safely update in place (it's foreign "
                           "or too small). A full reinstall lays down a fresh, compatible layout — which erases "
                           "everything on the drive."};
    }
    if (state.is<State::Unreadable>()) {
        return StateDetail{"About this unreadable drive",
                           "The drive connected and reported its size, but its layout couldn't be read — usually "
                           "because an earlier operation was interrupted and left it partly written. Try reading it "
                           "again, or reformat it with Prepare to fix it (which erases everything on the drive)."};
    }
    return std::nullopt;
}

}  // namespace marlowick
