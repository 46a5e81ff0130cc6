#pragma once
// The outcome of prepare, update, removeVentoy and writeRawImage, flattened from the
// engine's own result: whether the stages ran, whether all passed, whether the user
// cancelled, the notes, and why a run was refused before writing.
//   {"kind":"prepare","completed":false,"overallSuccess":false,"wasCancelled":false,"notes":[],"abortedReason":"…",
//    "refusal":"imageTooLarge"}
// A raw write that the image ended part-way says so beside the notes:
//   {"kind":"writeRawImage","completed":true,…,"imageDefect":"incomplete","bytesOverwritten":7340032}
// and one stopped or ended part-way says how far it got, in the drive's bytes and in the
// image's own (decoded) bytes, of the image's decoded size where that is known, and in
// which step a stop came:
//   {"kind":"writeRawImage",…,"wasCancelled":true,…,"bytesOverwritten":1048576,"stoppedAt":"write",
//    "imageBytesWritten":1048576}
// and one that failed says in which step (its read-back, say, found the drive doesn't give
// back what was written):
//   {"kind":"writeRawImage",…,"overallSuccess":false,…,"failedAt":"verify"}
// A refusal or a defect for an image a block of which needs more memory to decode than
// allowed says what that block needs, in bytes, where it is known:
//   {"kind":"writeRawImage","completed":false,…,"refusal":"imageNeedsMoreMemory","imageMemoryNeeded":536936504}
// `refusal`, `imageDefect`, `imageMemoryNeeded`, `bytesOverwritten`, `stoppedAt`, `failedAt`,
// `imageBytesWritten` and `imageSize` are optional: a reader that doesn't know them ignores
// them, an unknown refusal reads as `other`, and an unknown defect or step as none.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "Text/RawValueTable.hpp"
#include "Block/DriveOperationReport.hpp"
#include "HelperWire/JsonCoding.hpp"
#include "Image/RawImageWriteReport.hpp"
#include "Install/VentoyInstallResult.hpp"

namespace marlowick {

struct HelperDriveOperationReport {
    enum class Kind { prepare, update, removeVentoy, writeRawImage };

    Kind kind = Kind::prepare;
    bool completed = false;
    bool overallSuccess = false;
    bool wasCancelled = false;
    std::vector<std::string> notes;
    std::optional<std::string> abortedReason;
    std::optional<DriveRefusal> refusal;  // with abortedReason, unless the refusal has no kind of its own
    std::optional<RawWriteVerification> rawWriteVerification;  // raw image writes only
    // What about the image ended a raw write that had begun (RawImageWriteReport::imageDefect).
    std::optional<RawImageDefect> imageDefect;
    // With the refusal `imageNeedsMoreMemory` or the defect `needsMoreMemory`: the bytes the
    // image's block needs to decode, where known.
    std::optional<std::int64_t> imageMemoryNeeded = std::nullopt;
    // How many bytes of the drive a raw write had overwritten when it ended, set once it has
    // written any; with a stop or a failure part-way, how much of the drive no longer holds
    // what it held.
    std::optional<std::int64_t> bytesOverwritten;
    // The step a stopped raw write was in (RawImageWriteReport::cancelledAtStage): in the
    // read-back, the image had been written whole.
    std::optional<RawWriteStage> stoppedAt;
    // The step a raw write that was not stopped failed in (RawImageWriteReport's first step
    // whose flag is false): in the read-back, the whole image had been written, and the
    // drive didn't give it back.
    std::optional<RawWriteStage> failedAt;
    // The image's own bytes a raw write had written, decoded and without the last sector's
    // padding, set with bytesOverwritten; and the image's decoded size where it is known
    // (RawImageWriteReport::imageSizeBytes): never a compressed file's size.
    std::optional<std::int64_t> imageBytesWritten;
    std::optional<std::int64_t> imageSize;

    // A run refused before any stage: nothing passed, nothing cancelled, no notes.
    [[nodiscard]] static HelperDriveOperationReport aborted(Kind kind, std::string reason,
                                                            DriveRefusal refusal = DriveRefusal::other,
                                                            std::optional<std::int64_t> imageMemoryNeeded = std::nullopt);
    // A run cancelled before it wrote anything: no stage ran, nothing passed, no notes; the
    // drive's bytes are unchanged.
    [[nodiscard]] static HelperDriveOperationReport cancelledBeforeStart(Kind kind);
    // A run whose stages ran: the report's own verdicts and notes.
    template <DriveOperationReport Report>
    [[nodiscard]] static HelperDriveOperationReport completedRun(Kind kind, const Report& report) {
        HelperDriveOperationReport flattened;
        flattened.kind = kind;
        flattened.completed = true;
        flattened.overallSuccess = report.overallSuccess();
        flattened.wasCancelled = report.wasCancelled();
        flattened.notes = report.notes;
        return flattened;
    }
    // Any engine result made of a completed report or an aborted reason (install, update,
    // format). Raw image writes have their own constructor, which adds the verification.
    template <class Result>
    [[nodiscard]] static HelperDriveOperationReport fromResult(Kind kind, const Result& result) {
        if (const auto* aborted = std::get_if<typename Result::Aborted>(&result.value)) {
            return HelperDriveOperationReport::aborted(kind, aborted->reason, aborted->refusal,
                                                       aborted->imageMemoryNeeded);
        }
        return completedRun(kind, std::get<typename Result::Completed>(result.value).report);
    }

    HelperDriveOperationReport() = default;
    HelperDriveOperationReport(Kind kind, bool completed, bool overallSuccess, bool wasCancelled,
                               std::vector<std::string> notes, std::optional<std::string> abortedReason,
                               std::optional<RawWriteVerification> rawWriteVerification);
    // prepare or update
    HelperDriveOperationReport(Kind kind, const VentoyInstallResult& result);
    // writeRawImage, with how far a passed read-back can be trusted; a write cancelled
    // before its first sector is one cancelled before it started.
    explicit HelperDriveOperationReport(const RawImageWriteResult& result);

    bool operator==(const HelperDriveOperationReport&) const = default;
};

inline constexpr RawValueTable<HelperDriveOperationReport::Kind, 4> helperDriveOperationKindRawValues{
    {"prepare", "update", "removeVentoy", "writeRawImage"}};

void PrintTo(const HelperDriveOperationReport& report, std::ostream* os);

template <>
struct JsonCoding<HelperDriveOperationReport> {
    static nlohmann::json encode(const HelperDriveOperationReport& report);
    static HelperDriveOperationReport decode(const nlohmann::json& json, const JsonPath& path);
};

}  // namespace marlowick
