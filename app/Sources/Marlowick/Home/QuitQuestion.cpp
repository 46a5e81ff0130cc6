#include "Home/QuitQuestion.hpp"

#include <cctype>

#include "Home/HomeDriveState.hpp"
#include "Image/ByteCountText.hpp"
#include "Image/RawWriteMessages.hpp"

namespace marlowick {
namespace {

using Kind = HomeOperationKind;

constexpr std::string_view nothingWritten =
    "Marlowick is still getting the Ventoy boot files and hasn't changed the drive. Quitting now leaves the drive "
    "as it was.";
constexpr std::string_view copyStopped =
    "Quitting stops the copy. The image isn't added; the drive and the images already on it stay as they were.";
constexpr std::string_view waitingForTheDrive =
    "Marlowick is waiting for the stopped operation to let go of the drive and hasn't begun on it.";

// "preparing SanDisk Ultra", "writing a disk image to SanDisk Ultra"
std::string activity(Kind kind, const std::string& drive) {
    switch (kind) {
        case Kind::prepare: return "preparing " + drive;
        case Kind::reinstall: return "reinstalling Ventoy on " + drive;
        case Kind::update: return "updating Ventoy on " + drive;
        case Kind::removeVentoy: return "removing Ventoy from " + drive;
        case Kind::addImage: return "copying an image to " + drive;
        case Kind::writeRawImage: return "writing a disk image to " + drive;
    }
    return drive;
}

// What stopping leaves once the helper is at work on the drive, once it has the command
// but has reported nothing on the drive (it may or may not have begun), and once it reads a
// raw image back: the consequence alone, which the quit question and Cancel's question both
// say.
struct Consequences {
    std::string_view partWay;
    std::string_view ifBegun;
    std::string_view unchecked;  // none: the kind has no read-back of a whole image
};

Consequences consequences(Kind kind) {
    switch (kind) {
        case Kind::prepare:
        case Kind::reinstall:
            return {"The drive is left partly prepared and can't be used until it is prepared again.",
                    "If it has begun writing, the drive is left partly prepared and can't be used until it is prepared "
                    "again.",
                    {}};
        case Kind::update:
            return {"The drive's boot files are left partly written, so it may not start a computer until Ventoy is "
                    "updated again.",
                    "If it has begun writing, the drive's boot files are left partly written, so it may not start a "
                    "computer until Ventoy is updated again.",
                    {}};
        case Kind::removeVentoy:
            return {"The drive is left partly erased and can't be used until it is prepared again.",
                    "If it has begun erasing, the drive is left partly erased and can't be used until it is prepared "
                    "again.",
                    {}};
        case Kind::addImage: return {copyStopped, copyStopped, {}};
        case Kind::writeRawImage:
            return {"The image is left partly written and the drive can't be used until it is written or prepared "
                    "again.",
                    "If it has begun writing, the image is left partly written and the drive can't be used until it is "
                    "written or prepared again.",
                    "The image is written whole, but stopping now leaves it unchecked: Marlowick can't tell whether "
                    "the drive holds it correctly."};
    }
    return {};
}

// The moment whose words apply: a kind without a read-back of the whole image is writing
// while it checks.
RunMoment worded(Kind kind, RunMoment moment) {
    if (moment == RunMoment::checking && consequences(kind).unchecked.empty()) return RunMoment::writing;
    return moment;
}

std::string leftBehind(Kind kind, RunMoment moment) {
    if (kind == Kind::addImage) return std::string(copyStopped);
    switch (worded(kind, moment)) {
        case RunMoment::acquiringBootFiles:
            // Nothing has been sent to the helper: the drive is as it was.
            return std::string(nothingWritten);
        case RunMoment::waitingForDrive:
            // Nothing of this run has reached the drive; the run it waits for may have.
            return std::string(waitingForTheDrive) + " Quitting now leaves the drive as the stopped operation left it.";
        case RunMoment::commandSent:
            return "Quitting stops the operation. " + std::string(consequences(kind).ifBegun);
        case RunMoment::writing:
            return "Quitting stops the operation part-way. " + std::string(consequences(kind).partWay);
        case RunMoment::checking:
            return "Quitting stops the check of the written image. " + std::string(consequences(kind).unchecked);
    }
    return {};
}

// What a stop at `moment` leaves on the drive, as far as the window knows: the helper may not
// have begun, had begun, or was reading a raw image back.
std::string_view stoppedLeaves(Kind kind, RunMoment moment) {
    switch (worded(kind, moment)) {
        case RunMoment::acquiringBootFiles:
        case RunMoment::waitingForDrive:
        case RunMoment::commandSent: return consequences(kind).ifBegun;
        case RunMoment::writing: return consequences(kind).partWay;
        case RunMoment::checking: return consequences(kind).unchecked;
    }
    return {};
}

// What a helper the runner gave up on may have left on the drive. Its answer was never read:
// how far it got, and whether the stop reached it before it finished, are not known; only
// what it was doing when it was stopped (`moment`). So the drive "may be left partly"
// changed, never "is left", nor "half". A raw write names its `image` where it is known.
std::string mayHaveLeft(Kind kind, RunMoment moment, const std::optional<std::string>& image) {
    // "disk.img" is the file's own name, and keeps its case at a sentence's start.
    const bool named = kind == Kind::writeRawImage && image.has_value();
    std::string left;
    switch (kind) {
        case Kind::prepare:
        case Kind::reinstall:
            left = "the drive may be left partly prepared. Prepare it again before you rely on it.";
            break;
        case Kind::update:
            left = "the drive's boot files may be left partly written, so it may not start a computer until Ventoy "
                   "is updated again.";
            break;
        case Kind::removeVentoy:
            left = "the drive may be left partly erased. Prepare it again before you rely on it.";
            break;
        case Kind::addImage:
            left = "the image may not have been added; the images already on the drive stay as they were.";
            break;
        case Kind::writeRawImage:
            left = (named ? *image : std::string("the image")) +
                   " may be left partly written on the drive. Write it again, or prepare the drive, before you rely "
                   "on it.";
            break;
    }
    const auto sentence = [named](std::string text) {
        if (!named) text.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(text.front())));
        return text;
    };
    if (kind == Kind::addImage) return sentence(left);
    switch (worded(kind, moment)) {
        case RunMoment::checking:
            // The whole image had been written when the check began; whether the check ended
            // is not known.
            return sentence((named ? *image : std::string("the image")) +
                            " was written whole, but its check may not have finished: write it again to be sure the "
                            "drive starts a computer.");
        case RunMoment::writing: return sentence(left);
        case RunMoment::acquiringBootFiles:
        case RunMoment::waitingForDrive:
        case RunMoment::commandSent: break;
    }
    // The helper had the command but had said nothing of the drive.
    return "If it had begun, " + left;
}

// Both counts a raw write's report gives of how far it got are the image's own decoded
// bytes: the drive's count holds the last sector's padding, and a compressed file's size is
// no measure of its image.
bool wroteWholeImage(const HelperDriveOperationReport& report) {
    const std::int64_t size = report.imageSize.value_or(0);  // 0: not known
    return report.imageBytesWritten && size > 0 && *report.imageBytesWritten >= size;
}

// " after 4 KB of 8 KB", " after 4 KB" (the image's size not known, or only the drive's
// bytes told), or " part-way" (nothing told). A compressed file's image is unpacked as it
// is written, so its counts are not of the file's bytes, and say whose they are:
// " after 4 KB of the 8 KB unpacked image", " after 4 KB of the unpacked image", or, of the
// drive's bytes alone, " after 4 KB written to the drive".
std::string howFar(const HelperDriveOperationReport& report, ImageCompression compression) {
    const std::optional<std::int64_t> written = report.imageBytesWritten;
    const std::int64_t size = report.imageSize.value_or(0);
    const std::optional<std::int64_t> reached = written ? written : report.bytesOverwritten;
    if (!reached || *reached <= 0) return " part-way";
    std::string how = " after " + ByteCountText::fileSize(*reached);
    if (compression == ImageCompression::none) {
        if (written && size > 0) how += " of " + ByteCountText::fileSize(size);
        return how;
    }
    if (!written) return how + " written to the drive";
    if (size > 0) return how + " of the " + ByteCountText::fileSize(size) + " unpacked image";
    return how + " of the unpacked image";
}

// A raw image read back is no longer being written: the questions name the check.
std::string checkingActivity(const std::string& drive) {
    return "checking the image on " + drive;
}

// "writing the image to stick.img", and the safe answer's verb: "Keep writing".
struct Doing {
    std::string activity;
    std::string keep;
};

Doing doing(Kind kind, const std::string& drive) {
    switch (kind) {
        case Kind::prepare: return {"preparing " + drive, "Keep preparing"};
        case Kind::reinstall: return {"reinstalling Ventoy on " + drive, "Keep reinstalling"};
        case Kind::update: return {"updating Ventoy on " + drive, "Keep updating"};
        case Kind::removeVentoy: return {"removing Ventoy from " + drive, "Keep removing"};
        case Kind::addImage: return {"copying the image to " + drive, "Keep copying"};
        case Kind::writeRawImage: return {"writing the image to " + drive, "Keep writing"};
    }
    return {drive, "Keep going"};
}

}  // namespace

QuitQuestion QuitQuestion::about(HomeOperationKind kind, const std::string& driveName, RunMoment moment) {
    const std::string what =
        worded(kind, moment) == RunMoment::checking ? checkingActivity(driveName) : activity(kind, driveName);
    return QuitQuestion{"Quit while " + what + "?", leftBehind(kind, moment), "Stop and quit", "Don't quit",
                        "Stopping\u2026 Marlowick quits when the operation stops, or asks after 10 s."};
}

QuitQuestion QuitQuestion::whileHeld(HomeOperationKind kind, const std::string& driveName, RunMoment moment,
                                     bool givenUp, bool laterRun) {
    std::string message;
    std::string waiting;
    if (givenUp) {
        // What held the helper up is not known (the image's storage, the drive, anything),
        // nor what it did before it went silent.
        message = "Marlowick's helper program didn't answer when " + activity(kind, driveName) +
                  " was stopped, and may still hold the drive until it has ended. Quitting doesn't wait for it. " +
                  mayHaveLeft(kind, moment, std::nullopt);
        waiting = "Quitting\u2026";
    } else {
        message = "Marlowick's helper program is still stopping " + activity(kind, driveName) +
                  " and holds the drive until it has. Quitting waits for it to let go. " +
                  std::string(stoppedLeaves(kind, moment));
        waiting = "Stopping\u2026 Marlowick quits as soon as its helper program has let go of the drive, or asks "
                  "you 10 seconds after the stop if it doesn't answer.";
    }
    if (laterRun) message += " The operation you started since hasn't reached the drive and won't.";
    return QuitQuestion{"Quit while the stopped operation still holds " + driveName + "?", std::move(message),
                        "Quit", "Don't quit", std::move(waiting)};
}

StopQuestion StopQuestion::about(HomeOperationKind kind, const std::string& driveName, RunMoment moment) {
    const RunMoment shown = worded(kind, moment);
    const Doing what =
        shown == RunMoment::checking ? Doing{checkingActivity(driveName), "Keep checking"} : doing(kind, driveName);
    std::string message;
    switch (shown) {
        case RunMoment::acquiringBootFiles: message = std::string(driveUnchangedMessage); break;
        case RunMoment::waitingForDrive: message = std::string(waitingForTheDrive); break;
        case RunMoment::commandSent: message = std::string(consequences(kind).ifBegun); break;
        case RunMoment::writing: message = std::string(consequences(kind).partWay); break;
        case RunMoment::checking: message = std::string(consequences(kind).unchecked); break;
    }
    return StopQuestion{"Stop " + what.activity + "?", std::move(message), "Stop", what.keep};
}

std::string stoppedPartWayNotice(HomeOperationKind kind, std::optional<HelperProgress::Stage> lastStage,
                                 const HelperDriveOperationReport* report, ImageCompression compression) {
    switch (kind) {
        case Kind::prepare:
        case Kind::reinstall:
            return "Preparing was stopped part-way. The drive is only partly prepared and can't be used until it is "
                   "prepared again.";
        case Kind::update:
            return "Updating was stopped part-way. The drive's boot files are only partly written, so it may not "
                   "start a computer until Ventoy is updated again.";
        case Kind::removeVentoy:
            return "Removing Ventoy was stopped part-way. The drive is only partly erased and can't be used until it "
                   "is prepared again.";
        case Kind::addImage: return std::string(copyStopped);
        case Kind::writeRawImage: break;
    }
    const HelperDriveOperationReport none;
    const HelperDriveOperationReport& told = report != nullptr ? *report : none;
    // The step the helper says it was stopped in; the run's last frame only for a helper that
    // doesn't say.
    const bool checking = told.stoppedAt ? *told.stoppedAt == RawWriteStage::verify
                                         : lastStage == HelperProgress::Stage::verifyRawImage;
    if (checking) {
        return "Checking was stopped. The image was written whole but not checked: write it again to be sure the "
               "drive starts a computer.";
    }
    // The stop can land after the last chunk and before the read-back began: the whole image
    // is on the drive then, only unchecked.
    if (wroteWholeImage(told)) {
        const std::string_view image = compression == ImageCompression::none ? "image" : "unpacked image";
        return "Writing was stopped once the whole " + std::string(image) + " (" +
               ByteCountText::fileSize(told.imageSize.value_or(0)) +
               ") was written, before it was checked: write it again to be sure the drive starts a computer.";
    }
    return "Writing was stopped" + howFar(told, compression) +
           ". The drive is only partly written and won't start a computer. Write the image again or prepare the "
           "drive.";
}

std::optional<std::string> failedPartWayNotice(const HelperDriveOperationReport& report,
                                               ImageCompression compression) {
    if (report.kind != HelperDriveOperationReport::Kind::writeRawImage || !report.completed ||
        report.overallSuccess || report.wasCancelled) {
        return std::nullopt;
    }
    constexpr std::string_view partly = " The drive is only partly written and won't start a computer. ";
    const std::string how = howFar(report, compression);
    if (report.imageDefect) {
        switch (*report.imageDefect) {
            case RawImageDefect::incomplete:
                return "Writing ended" + how + ": the image's data ran out before its end." +
                       std::string(partly) + "Download the image again, then write it.";
            case RawImageDefect::damaged:
                return "Writing ended" + how + ": part of the image doesn't unpack." + std::string(partly) +
                       "Download the image again, then write it.";
            case RawImageDefect::tooLarge:
                return "Writing ended" + how + " with the drive full: the image is larger than the drive." +
                       std::string(partly) + "Write the image to a larger drive.";
            case RawImageDefect::checksumMismatch:
                return "The whole image was written, but it doesn't match the checksum its file holds. Don't rely on "
                       "the drive to start a computer: download the image again, then write it.";
            case RawImageDefect::changedWhileWritten:
                return "The image file changed while it was written, so the drive doesn't hold the image as it is now "
                       "and won't start a computer reliably. Write the image again once its download has finished.";
            case RawImageDefect::needsMoreMemory:
                return "Writing ended" + how + ": the rest of the image " +
                       RawWriteMessages::needsMoreMemoryClause(report.imageMemoryNeeded) + "." + std::string(partly) +
                       std::string(RawWriteMessages::unpackFirst);
        }
    }
    if (report.failedAt == RawWriteStage::verify) {
        return "The image was written, but its check found the drive doesn't give back what was written. Don't rely "
               "on it to start a computer: write the image again.";
    }
    // A write that failed before its first chunk left the drive as it was.
    if (report.bytesOverwritten.value_or(0) <= 0) return std::nullopt;
    return "Writing failed" + how + "." + std::string(partly) + "Write the image again or prepare the drive.";
}

std::string stoppingNotice(HomeOperationKind kind, RunMoment moment) {
    if (kind == Kind::addImage) {
        return "Stopping the copy\u2026 The drive stays in use until the copy has let go of it. The image isn't added; "
               "the images already on the drive stay as they were.";
    }
    constexpr std::string_view stillHeld = " The drive stays in use until Marlowick's helper program has let go of it. ";
    const RunMoment shown = worded(kind, moment);
    if (shown == RunMoment::checking) {
        return "Stopping the check\u2026" + std::string(stillHeld) +
               "The image on it is written whole, but not checked.";
    }
    // What the helper leaves once it has begun: "it is left partly written".
    std::string left;
    std::string_view begun = "writing";
    switch (kind) {
        case Kind::prepare:
        case Kind::reinstall: left = "it is left partly prepared"; break;
        case Kind::update: left = "its boot files are left partly written"; break;
        case Kind::removeVentoy:
            left = "it is left partly erased";
            begun = "erasing";
            break;
        case Kind::addImage:
        case Kind::writeRawImage: left = "it is left partly written"; break;
    }
    std::string notice = "Stopping\u2026" + std::string(stillHeld);
    if (shown == RunMoment::writing) {
        left.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(left.front())));
        return notice + left + ".";
    }
    // The helper had the command but had said nothing of the drive: it may not have begun.
    return notice + "If the helper hadn't begun " + std::string(begun) + " yet, the drive is unchanged; otherwise " +
           left + ".";
}

std::string givenUpHoldNotice() {
    return "Marlowick's helper program didn't answer when it was stopped, and may still hold the drive: it stays in "
           "use until the helper has ended. Marlowick says so here when it has.";
}

std::string helperEndedNotice(HomeOperationKind kind, RunMoment moment, const std::optional<std::string>& image) {
    return "Marlowick's helper program has ended, and the drive is free again. " + mayHaveLeft(kind, moment, image);
}

namespace {

// "Writing the disk image"
std::string_view operationName(Kind kind) {
    switch (kind) {
        case Kind::prepare: return "Preparing the drive";
        case Kind::reinstall: return "Reinstalling Ventoy";
        case Kind::update: return "Updating Ventoy";
        case Kind::removeVentoy: return "Removing Ventoy";
        case Kind::addImage: return "Copying the image";
        case Kind::writeRawImage: return "Writing the disk image";
    }
    return "The operation";
}

}  // namespace

std::string notStartedWhileHeld(HomeOperationKind kind, bool held) {
    const std::string notStarted =
        std::string(operationName(kind)) +
        " wasn't started: Marlowick's helper program didn't answer when the operation before it was stopped";
    if (!held) return notStarted + ". Nothing of this operation reached the drive. Try it again now.";
    return notStarted +
           ", and may still hold the drive. Nothing of this operation reached the drive. Try again once the drive is "
           "free; Marlowick says so here when it is.";
}

void PrintTo(const StopQuestion& question, std::ostream* os) {
    *os << "StopQuestion(\"" << question.title << "\", \"" << question.message << "\")";
}

void PrintTo(const QuitQuestion& question, std::ostream* os) {
    *os << "QuitQuestion(\"" << question.title << "\", \"" << question.message << "\")";
}

}  // namespace marlowick
