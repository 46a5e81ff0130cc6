#pragma once
// What the window asks before it quits while an operation runs (and what Cancel asks once
// the helper may be writing), what it shows while it waits for the operation to stop, and
// what a stop left on the drive: what runs, on which drive, and what stopping it now leaves
// behind, which depends on how far the run has gone (a drive the helper has not been sent
// anything for is said to be unchanged; one it may be writing, to be left partly done; an
// image being read back, to be written whole but left unchecked). The
// safe answer keeps the operation running. Pure: a kind, a drive's name and the run's moment
// in, plain sentences out.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "HelperWire/HelperDriveOperationReport.hpp"
#include "HelperWire/HelperProgress.hpp"
#include "Image/ImageCompression.hpp"

#include "Home/HomeOperationKind.hpp"
#include "Home/RunMoment.hpp"

namespace marlowick {

struct QuitQuestion {
    std::string title;      // "Quit while preparing SanDisk Ultra?"
    std::string message;    // what stopping now leaves on the drive
    std::string stopLabel;  // the answer that stops the operation and quits
    std::string keepLabel;  // the safe answer: nothing stops, nothing quits
    std::string waiting;    // shown from the answer until the operation has stopped

    [[nodiscard]] static QuitQuestion about(HomeOperationKind kind, const std::string& driveName, RunMoment moment);
    // While the helper of a run Cancel stopped (`kind`, stopped at `moment`) still holds the
    // drive: quitting waits for it to let go, unless the runner has given up on it
    // (`givenUp`), which quitting doesn't wait for; what held that helper up, and how far it
    // got, are not known, so the question says what the drive may be left as, never what it is.
    // `laterRun`: a run begun since, which has sent the drive nothing, is stopped too.
    [[nodiscard]] static QuitQuestion whileHeld(HomeOperationKind kind, const std::string& driveName,
                                                RunMoment moment, bool givenUp, bool laterRun);

    bool operator==(const QuitQuestion&) const = default;
};

void PrintTo(const QuitQuestion& question, std::ostream* os);

// What Cancel asks once the helper may be at work on the drive: what runs on which drive,
// what stopping it now leaves there (the quit question's consequence), and two answers, the
// safe one naming what goes on ("Keep writing"; during a raw image's read-back, "Keep
// checking").
struct StopQuestion {
    std::string title;      // "Stop writing the image to stick.img?"
    std::string message;    // what stopping now leaves on the drive
    std::string stopLabel;  // "Stop"
    std::string keepLabel;  // "Keep writing"

    [[nodiscard]] static StopQuestion about(HomeOperationKind kind, const std::string& driveName, RunMoment moment);

    bool operator==(const StopQuestion&) const = default;
};

void PrintTo(const StopQuestion& question, std::ostream* os);

// What a stop left on the drive once the helper had begun on it, said under the drive's
// screen afterwards: per kind, and for a raw write from what the helper's `report` says
// (none when its answer held none): that the image was written whole but not checked
// (stopped in the read-back, as the report tells, or for a report that doesn't, the run's
// `lastStage`; or once the image's decoded bytes written reached its decoded size), else
// how much of the image it wrote, "of" its decoded size only where the helper knew that
// size (a gzip image's is known only at its end), or how much of the drive it overwrote
// where it said no more. The counts are the helper's; the image's `compression` (that of
// the file the run wrote) only words them: a compressed file's image is counted unpacked,
// and said so ("after 195 MB of the unpacked image"), lest the count be read beside the
// file's own size as one of its bytes.
[[nodiscard]] std::string stoppedPartWayNotice(HomeOperationKind kind, std::optional<HelperProgress::Stage> lastStage,
                                               const HelperDriveOperationReport* report, ImageCompression compression);

// Said under an operation's answer when the helper had finished before a stop reached it:
// it made no stop, and the answer is the whole story.
inline constexpr std::string_view finishedBeforeTheStop =
    "The operation had already finished when the stop reached it, so it wasn't stopped.";

// What a raw write that failed part-way left on the drive, said under the drive once it has
// been read again: how far it got and why it ended, from the helper's report, worded for
// the image's `compression` as a stop's is. None for any other answer (a success, a
// refusal, a stop, or a write that failed before it wrote).
[[nodiscard]] std::optional<std::string> failedPartWayNotice(const HelperDriveOperationReport& report,
                                                             ImageCompression compression);

// What the screen Cancel put back says under it while the stopped run's work is still out
// (its helper may still be writing, flushing or waiting on the image's storage): that the
// stop is under way, that the drive stays in use until the helper has let go of it, and what
// the stop leaves there as far as the run's `moment` tells: partly written once the helper
// had reported writing, written whole but unchecked during a raw image's read-back, and
// either unchanged or partly written when it had the command but had said nothing of the
// drive. A copy stopped just isn't added.
[[nodiscard]] std::string stoppingNotice(HomeOperationKind kind, RunMoment moment);

// Said under the screen once the runner gave up waiting for a stopped helper's answer: the
// drive stays in use until that helper has ended.
[[nodiscard]] std::string givenUpHoldNotice();

// Said under the drive read again once a helper the runner had given up on has ended: the
// drive is free, and what it may have left there, as far as `moment` tells, naming the
// `image` a raw write wrote. Its answer was never read: how much it wrote, and whether the
// stop reached it before it finished, are not known.
[[nodiscard]] std::string helperEndedNotice(HomeOperationKind kind, RunMoment moment,
                                            const std::optional<std::string>& image);

// The failure of a run that waited for the drive while the runner gave up on the helper that
// held it: nothing of it was sent. While that helper still holds the drive (`held`), it
// says to try again once the drive is free; once it has ended, to try again now.
[[nodiscard]] std::string notStartedWhileHeld(HomeOperationKind kind, bool held = true);

}  // namespace marlowick
