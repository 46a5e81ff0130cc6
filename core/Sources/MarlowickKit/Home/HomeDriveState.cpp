/*
 * Turns what the helper answered into what the home screen shows and allows. fromDetect maps a
 * detect answer to a drive state. fromOperationResult turns an operation's answer, or the runner's
 * own word, into a Done state carrying a user sentence. enabledDriveMenuCommands lists the
 * commands each state offers, and render describes a state for logs and tests. The window gets
 * only whole sentences; technical lines such as abort reasons and report notes stay in the
 * diagnostics built elsewhere from the same result.
 */
#include "Home/HomeDriveState.hpp"

#include "HelperWire/HelperRunOutcome.hpp"
#include "Image/ByteCountText.hpp"
#include "Image/RawWriteMessages.hpp"
#include "Text/CaseDescription.hpp"
#include "Text/PlatformWording.hpp"
#include "Text/UserSentence.hpp"

namespace marlowick {
namespace {

using State = HomeDriveState;
using Outcome = HomeOperationOutcome;
using Add = HelperAddImageOutcome;

// Used for an operation that had begun changing the drive when it was cancelled.
constexpr std::string_view cancelledMidWay = "Cancelled — the drive may be partially written. Run the operation again.";
// Shown for a completed operation that failed without a known image defect or failed read-back,
// and as defectSentence's fallback.
constexpr std::string_view partlyWritten =
    "The drive may be only partly written, so don't rely on it to boot — run the operation again.";
// A raw write whose read-back failed: the whole image went out, but the drive didn't give it
// back.
constexpr std::string_view checkFailed =
    "The image was written, but the check that reads it back failed: the drive doesn't give back what was "
    "written, so don't rely on it to start a computer. Write the image again; if the check fails again, the drive "
    "may be failing.";
// An operation that stopped for a technical reason; the reason is in the diagnostics.
constexpr std::string_view stoppedUnchanged =
    "Marlowick stopped before changing the drive. Read the drive again and retry; if it stops again, copy the "
    "details below when you ask for help.";

// What a refusal of the helper means for the user, by its kind: what can't succeed is
// never met with advice to retry it. None for a refusal without words of its own.
std::optional<std::string> refusalSentence(const HelperDriveOperationReport& report, HomeOperationKind kind) {
    // A report with no refusal kind is treated as other, which returns none so the caller falls
    // back to the abort reason.
    switch (report.refusal.value_or(DriveRefusal::other)) {
        case DriveRefusal::other: return std::nullopt;
        case DriveRefusal::imageTooLarge:
            return "This image is larger than the drive, so the drive wasn't changed. Write it to a larger drive.";
        case DriveRefusal::imageEmpty:
            return "This image is empty \u2014 it holds nothing to write \u2014 so the drive wasn't changed.";
        // An image cut within its very first blocks is told so in the same words when picked.
        case DriveRefusal::imageIncomplete: return std::string(RawWriteMessages::incomplete);
        // Data that doesn't decode is damaged wherever it is found: when the image is picked,
        // before the drive, as here, or while it is written (defectSentence).
        case DriveRefusal::imageDamaged: return std::string(RawWriteMessages::damaged);
        // Told so when picked too, with the memory its block needs.
        case DriveRefusal::imageNeedsMoreMemory: return RawWriteMessages::needsMoreMemory(report.imageMemoryNeeded);
        case DriveRefusal::imageUnreadable:
            return "Marlowick couldn't read this image, so the drive wasn't changed. Check that the file is still "
                   "where you picked it and that you can open it.";
        case DriveRefusal::imageOnTarget:
            return "This image is stored on the drive it would overwrite, so the drive wasn't changed. Copy the image "
                   "to another disk and write it from there.";
        // An update cannot change the drive's layout, so its refusal points to reinstalling. Other
        // kinds are pointed to Advanced options.
        case DriveRefusal::layoutRefused:
            if (kind == HomeOperationKind::update) {
                return "The new boot files don't fit this drive's layout, so the drive wasn't changed. Reinstall "
                       "Ventoy to lay the drive out afresh \u2014 this erases it.";
            }
            return "This drive can't be laid out with the chosen options \u2014 its size or sector size doesn't allow "
                   "them \u2014 so it wasn't changed. Choose other options under Advanced options, such as a larger "
                   "cluster size, another file system or another partition style.";
    }
    // Reached only for a value outside the enumerators, which then gets no sentence of its own.
    return std::nullopt;
}

// What about the image ended a raw write (the report's defect), by its kind: as far as each
// kind tells, how much of it the drive holds, and what to do instead of writing the same file
// again, which would end the same way.
std::string defectSentence(const HelperDriveOperationReport& report) {
    // The caller checks first that the report carries a defect; this dereference relies on it.
    switch (*report.imageDefect) {
        case RawImageDefect::incomplete:
            return "This image is incomplete: its data ends before the image does, as after a download that didn't "
                   "finish. The drive is only partly written and won't start a computer. Download the image again.";
        case RawImageDefect::damaged:
            return "This image is damaged: part of its compressed data doesn't unpack as the file says it should. The "
                   "drive is only partly written and won't start a computer. Download the image again.";
        case RawImageDefect::tooLarge:
            return "This image is larger than the drive once it's unpacked, which showed only while it was written. "
                   "The drive is only partly written and won't start a computer. Write the image to a larger drive.";
        // Its data all unpacked and was written: only the checksum over it disagrees.
        case RawImageDefect::checksumMismatch:
            return "The whole image was written, but it doesn't match the checksum its file holds, so it may not be "
                   "the image that was published. Don't rely on the drive to start a computer. Download the image "
                   "again.";
        // A file that grew may have been written whole as it was when the write began: the
        // words claim no less of the drive than that, and no more.
        case RawImageDefect::changedWhileWritten:
            return "This image file changed while it was written, as when a download is still running, so the drive "
                   "doesn't hold the image as it is now and won't start a computer reliably. Wait for the download "
                   "to finish and write the image again.";
        case RawImageDefect::needsMoreMemory:
            return "Part of this image further in " + RawWriteMessages::needsMoreMemoryClause(report.imageMemoryNeeded) +
                   ". The drive is only partly written and won't start a computer. " +
                   std::string(RawWriteMessages::unpackFirst);
    }
    return std::string(partlyWritten);
}

// Maps a detect answer to the drive's state: NotVentoy to Prepare, Ventoy to VentoyReady, and the
// remaining status case to Incompatible. A read failure becomes Unreadable and a command failure
// becomes Error.
struct DetectState {
    State operator()(const HelperResult::Detected& detected) const {
        return std::visit(
            [](const auto& status) -> State {
                using Status = std::decay_t<decltype(status)>;
                if constexpr (std::is_same_v<Status, HelperDriveStatus::NotVentoy>) {
                    return State::Prepare{status.reason};
                } else if constexpr (std::is_same_v<Status, HelperDriveStatus::Ventoy>) {
                    return State::VentoyReady{status.layout, status.installedVersion, status.usage};
                } else {
                    return State::Incompatible{status.reason};
                }
            },
            detected.status.value);
    }
    State operator()(const HelperResult::DetectReadFailed& failed) const {
        // The state's text is built from a fixed lead, the error's user message and a note that an
        // interrupted operation may be the cause.
        return State::Unreadable{"This drive is connected but its layout couldn't be read. " + userMessage(failed.error) +
                                 " It may also have been left partly written by an interrupted operation."};
    }
    State operator()(const HelperResult::Failed& failed) const { return State::Error{userMessage(failed.error)}; }
    // Catches answers that do not belong to detect (DriveOperation, AddImage, ImageListing) and
    // shows them as an unexpected response.
    template <class Other>
    State operator()(const Other&) const {
        return State::Error{std::string(unexpectedDetectResponseMessage)};
    }
};

// A raw write claims verification only when the report's verification is medium; any other level
// reads just "Image written".
std::string successSummary(HomeOperationKind kind, const HelperDriveOperationReport& report) {
    switch (kind) {
        case HomeOperationKind::prepare:
        case HomeOperationKind::reinstall:
        case HomeOperationKind::update: return "USB ready";
        case HomeOperationKind::removeVentoy: return "Ventoy removed";
        case HomeOperationKind::addImage: return "Image added";
        case HomeOperationKind::writeRawImage:
            return report.rawWriteVerification == RawWriteVerification::medium ? "Image written and verified"
                                                                               : "Image written";
    }
    return "Done";
}

// Tests follow a fixed priority. A report that did not complete leaves the drive unchanged. A
// completed one checks cancellation before success, then a known defect, then a failed read-back.
// So a completed, cancelled report with overallSuccess true still fails, which matches
// HelperResult::succeeded.
Outcome driveOperationOutcome(HomeOperationKind kind, const HelperDriveOperationReport& report) {
    // The window shows sentences only: an abort reason that is a technical line, and the
    // report's notes, stay in the diagnostics.
    if (!report.completed) {
        // With no abort reason at all, the generic unchanged-drive message is shown.
        if (!report.abortedReason) return Outcome::failed(std::string(driveUnchangedMessage));
        if (auto sentence = refusalSentence(report, kind)) {
            return Outcome::failed(std::move(*sentence));
        }
        // A refusal without its own words shows the abort reason only when userSentence accepts it
        // as a sentence; otherwise stoppedUnchanged.
        return Outcome::failed(userSentence(*report.abortedReason).value_or(std::string(stoppedUnchanged)));
    }
    if (report.wasCancelled) return Outcome::failed(std::string(cancelledMidWay));
    if (report.overallSuccess) return Outcome::succeeded(successSummary(kind, report));
    if (report.imageDefect) return Outcome::failed(defectSentence(report));
    if (report.failedAt == RawWriteStage::verify) return Outcome::failed(std::string(checkFailed));
    return Outcome::failed(std::string(partlyWritten));
}

// A count below 0 is one the volume could not tell; it is left out of the sentence
// rather than shown as a negative size.
std::string notEnoughSpaceMessage(std::int64_t bytesNeeded, std::int64_t bytesFree) {
    // With needed −1 and free known, the text is "Not enough room: <free size> free."; with both
    // unknown, only the fixed sentence is shown.
    const bool neededKnown = bytesNeeded >= 0;
    const bool freeKnown = bytesFree >= 0;
    if (neededKnown && freeKnown) {
        return "Not enough room: needs " + ByteCountText::fileSize(bytesNeeded) + ", " +
               ByteCountText::fileSize(bytesFree) + " free.";
    }
    if (neededKnown) return "Not enough room: needs " + ByteCountText::fileSize(bytesNeeded) + ".";
    if (freeKnown) return "Not enough room: " + ByteCountText::fileSize(bytesFree) + " free.";
    return "Not enough room on the drive for this image.";
}

// Maps each add-image outcome to its user sentence; only Success succeeds, naming the added image.
struct AddImageText {
    Outcome operator()(const Add::Success& success) const { return Outcome::succeeded("Added " + success.image.name); }
    Outcome operator()(const Add::NotEnoughSpace& space) const {
        return Outcome::failed(notEnoughSpaceMessage(space.bytesNeeded, space.bytesFree));
    }
    Outcome operator()(const Add::Invalid& invalid) const { return Outcome::failed(invalid.reason); }
    Outcome operator()(const Add::WriteFailed& failed) const {
        return Outcome::failed("The image wasn't copied. " + userMessage(failed.error));
    }
    Outcome operator()(const Add::ReadFailed& failed) const {
        return Outcome::failed("Couldn't read the image. " + userMessage(failed.error));
    }
    Outcome operator()(const Add::Unsupported&) const {
        return Outcome::failed(
            "Marlowick couldn't work with this drive's file system, so the image wasn't copied. Preparing the drive "
            "again will fix it — that erases everything on it.");
    }
    Outcome operator()(const Add::VerificationFailed&) const {
        return Outcome::failed(
            "The copy on the drive didn't match the image you picked, so Marlowick removed it. Try again — if it "
            "happens again, the drive may be failing.");
    }
    Outcome operator()(const Add::VolumeUnavailable&) const {
        return Outcome::failed(std::string(PlatformWording::volumeUnavailable));
    }
    // Waited for and never shown: what is missing, and no replug for what may yet come.
    Outcome operator()(const Add::PartitionNotShown& notShown) const {
        // Completes the clause into one sentence, for example "<system> still hadn't listed this
        // drive's data partition after 20 seconds, so nothing was copied. Try again in a moment."
        return Outcome::failed(missingClause(notShown.gaveUp) + ", so nothing was copied. Try again in a moment.");
    }
    Outcome operator()(const Add::NotExfat&) const {
        return Outcome::failed("This drive's data partition isn't exFAT — prepare it first.");
    }
    Outcome operator()(const Add::Cancelled&) const {
        return Outcome::failed("Cancelled — nothing was added to the drive.");
    }
};

// Carries the kind so that a drive operation's sentences can depend on it. Answers that never come
// from an operation (Detected, DetectReadFailed, ImageListing) become the unexpected-response
// failure.
struct OperationOutcome {
    HomeOperationKind kind;
    Outcome operator()(const HelperResult::DriveOperation& operation) const {
        return driveOperationOutcome(kind, operation.report);
    }
    Outcome operator()(const HelperResult::AddImage& added) const { return State::addImageOutcome(added.outcome); }
    Outcome operator()(const HelperResult::Failed& failed) const { return Outcome::failed(userMessage(failed.error)); }
    template <class Other>
    Outcome operator()(const Other&) const {
        return Outcome::failed(std::string(unexpectedOperationResponseMessage));
    }
};

using Command = DriveMenuCommand;

// Unreadable offers the same commands as Prepare, since the drive can be laid out afresh. Error
// and Done allow only eject, and busy states allow nothing.
struct EnabledCommands {
    DriveMenuCommands operator()(const State::Prepare&) const {
        return {Command::prepare, Command::writeRawImage, Command::eject};
    }
    DriveMenuCommands operator()(const State::VentoyReady&) const {
        return {Command::update, Command::removeVentoy, Command::writeRawImage, Command::eject};
    }
    DriveMenuCommands operator()(const State::Incompatible&) const {
        return {Command::reinstall, Command::writeRawImage, Command::eject};
    }
    DriveMenuCommands operator()(const State::Unreadable&) const {
        return {Command::prepare, Command::writeRawImage, Command::eject};
    }
    DriveMenuCommands operator()(const State::Error&) const { return {Command::eject}; }
    DriveMenuCommands operator()(const State::Done&) const { return {Command::eject}; }
    template <class Busy>  // operationRunning, noDrive, detecting
    DriveMenuCommands operator()(const Busy&) const {
        return {};
    }
};

// Builds the CaseDescription text that render returns; NoDrive and Detecting carry no fields and
// are bare names.
struct StateText {
    std::string operator()(const State::Prepare& s) const { return CaseDescription("prepare").field("reason", s.reason).str(); }
    std::string operator()(const State::VentoyReady& s) const {
        auto description = CaseDescription("ventoyReady").field("partitionStyle", s.layout.partitionStyle);
        description.field("installedVersion", s.installedVersion);
        if (s.usage) description.field("freeBytes", s.usage->freeBytes).field("totalBytes", s.usage->totalBytes);
        return description.str();
    }
    std::string operator()(const State::Incompatible& s) const {
        return CaseDescription("incompatible").field("reason", s.reason).str();
    }
    std::string operator()(const State::Unreadable& s) const {
        return CaseDescription("unreadable").field("reason", s.reason).str();
    }
    std::string operator()(const State::Error& s) const { return CaseDescription("error").field("message", s.message).str(); }
    std::string operator()(const State::OperationRunning& s) const {
        auto description = CaseDescription("operationRunning").rawField("kind", caseName(s.kind));
        // The fraction goes through std::to_string, so 0.5 appears as "0.500000".
        description.rawField("fraction", std::to_string(s.progress.fraction)).field("stageLabel", s.progress.stageLabel);
        return description.str();
    }
    std::string operator()(const State::Done& s) const {
        return CaseDescription("done").rawField("kind", caseName(s.kind)).rawField("outcome", render(s.outcome)).str();
    }
    std::string operator()(const State::NoDrive&) const { return "noDrive"; }
    std::string operator()(const State::Detecting&) const { return "detecting"; }
};

}  // namespace

// Any detect answer gives a state; answers that do not belong to detect become Error rather than
// failing.
HomeDriveState HomeDriveState::fromDetect(const HelperResult& result) { return std::visit(DetectState{}, result.value); }

HomeDriveState HomeDriveState::fromOperationResult(HomeOperationKind kind, const HelperResult& result) {
    // Always yields Done, whatever the answer, so the screen leaves OperationRunning even on an
    // unexpected response.
    return Done{kind, std::visit(OperationOutcome{kind}, result.value)};
}

// The helper's answer is used when there is one. EndedPartWay gets a sentence naming the
// operation, and NotAnswered gets the fixed helperNotAnsweredMessage.
HomeDriveState HomeDriveState::fromOperationResult(HomeOperationKind kind, const HelperRunOutcome& outcome) {
    if (const HelperResult* result = outcome.answer()) return fromOperationResult(kind, *result);
    if (outcome.endedPartWay()) return Done{kind, Outcome::failed(endedPartWayMessage(kind))};
    return Done{kind, Outcome::failed(std::string(helperNotAnsweredMessage))};
}

std::string HomeDriveState::endedPartWayMessage(HomeOperationKind kind) {
    // How much it did before it ended is not known: "partly", never "half".
    std::string_view doing;
    std::string_view left;
    switch (kind) {
        case HomeOperationKind::prepare:
        case HomeOperationKind::reinstall:
            doing = "preparing the drive";
            left = "The drive may be left partly prepared, and can't be used until it is prepared again.";
            break;
        case HomeOperationKind::update:
            doing = "updating Ventoy";
            left = "The drive's boot files may be left partly written, so it may not start a computer until Ventoy "
                   "is updated again.";
            break;
        case HomeOperationKind::removeVentoy:
            doing = "removing Ventoy";
            left = "The drive may be left partly erased, and can't be used until it is prepared again.";
            break;
        case HomeOperationKind::addImage:
            doing = "copying the image";
            left = "The image may not have been added; check the drive's images before you rely on it.";
            break;
        case HomeOperationKind::writeRawImage:
            doing = "writing the image";
            left = "The image may be left partly written on the drive, which won't start a computer until the image "
                   "is written again or the drive prepared again.";
            break;
    }
    // For addImage this reads "Marlowick's helper program ended part-way through copying the image
    // without answering, so the operation failed. The image may not have been added; …".
    return "Marlowick's helper program ended part-way through " + std::string(doing) +
           " without answering, so the operation failed. " + std::string(left);
}

// Tells how far a helper that stopped on request had got. A cancelled drive operation that
// completed stopped part-way, and one that did not stopped before starting. A cancelled add-image
// also counts as before starting. Every other answer, including an uncancelled operation, gives
// none.
std::optional<HomeDriveState::HelperStop> HomeDriveState::stopIn(const HelperResult& result) {
    if (const auto* operation = std::get_if<HelperResult::DriveOperation>(&result.value)) {
        if (!operation->report.wasCancelled) return std::nullopt;
        return operation->report.completed ? HelperStop::partWay : HelperStop::beforeStart;
    }
    if (const auto* added = std::get_if<HelperResult::AddImage>(&result.value)) {
        if (std::holds_alternative<Add::Cancelled>(added->outcome.value)) return HelperStop::beforeStart;
    }
    return std::nullopt;
}

// Shared by OperationOutcome and any caller that holds only an add-image outcome, so both show the
// same sentences.
HomeOperationOutcome HomeDriveState::addImageOutcome(const HelperAddImageOutcome& outcome) {
    return std::visit(AddImageText{}, outcome.value);
}

DriveMenuCommands HomeDriveState::enabledDriveMenuCommands() const { return std::visit(EnabledCommands{}, value); }

std::string render(const HomeDriveState& state) { return std::visit(StateText{}, state.value); }

void PrintTo(const HomeDriveState& state, std::ostream* os) { *os << render(state); }

}  // namespace marlowick
