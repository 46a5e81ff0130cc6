#pragma once
// What a raw image write did, step by step. A step flag that is absent means the step
// never ran; false means it ran and failed, and the last note says why.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "Text/RawValueTable.hpp"
#include "Block/DriveOperationReport.hpp"
#include "Block/DriveOperationResult.hpp"

namespace marlowick {

enum class RawWriteStage { write, flush, verify };
inline constexpr RawValueTable<RawWriteStage, 3> rawWriteStageRawValues{{"write", "flush", "verify"}};

// How far a successful read-back can be trusted: against the medium, or possibly against
// the drive's cache because the drive did not confirm the flush.
enum class RawWriteVerification { medium, cacheUncertain, none };
inline constexpr RawValueTable<RawWriteVerification, 3> rawWriteVerificationRawValues{
    {"medium", "cacheUncertain", "none"}};

// What about the image ended a write that had begun: its data ends before its compressed
// stream does (a file cut short), it does not decode or holds more than its file declares,
// or it holds more than the drive, each leaving the drive partly written, and writing it
// again ends the same way; all of it decoded and was written, but a checksum its file holds
// over it doesn't match (it may not be the image that was published); or the file itself
// held more or fewer bytes than it did when it was opened (a download still running), which
// may have left the drive holding all that the file held then; or a block of it, past those
// written, needs more memory to decode than allowed, which writing it again meets again.
enum class RawImageDefect { incomplete, damaged, tooLarge, checksumMismatch, changedWhileWritten, needsMoreMemory };
inline constexpr RawValueTable<RawImageDefect, 6> rawImageDefectRawValues{
    {"incomplete", "damaged", "tooLarge", "checksumMismatch", "changedWhileWritten", "needsMoreMemory"}};

struct RawImageWriteReport {
    std::int64_t sectorSize = 0;
    std::int64_t sectorCount = 0;
    std::int64_t capacityBytes = 0;
    std::int64_t imageBytes = 0;      // image bytes read and written, padding not counted
    // The image's own size, decoded, where known: what its file declares before it is read
    // (a plain file's size, an .xz file's indexes), and once its stream has ended, the bytes
    // it held. None for a gzip image stopped or failed before its end, whose file tells only
    // its compressed size.
    std::optional<std::int64_t> imageSizeBytes;
    std::int64_t sectorsWritten = 0;  // the zero-padded last sector included
    std::optional<std::string> imageSha256;  // set only when the write stage completed
    bool verifyPerformed = false;            // read-back was requested
    std::optional<bool> writeOk;
    std::optional<bool> verifyOk;
    std::optional<bool> flushOk;
    std::optional<bool> flushHonoured;
    std::optional<RawWriteStage> cancelledAtStage;
    std::optional<RawImageDefect> imageDefect;  // set when the write stage failed because of the image
    // With `needsMoreMemory`: the bytes the refused block needs to decode, where known.
    std::optional<std::int64_t> imageMemoryNeeded = std::nullopt;
    std::vector<std::string> notes;

    [[nodiscard]] bool wasCancelled() const { return cancelledAtStage.has_value(); }
    [[nodiscard]] bool overallSuccess() const {
        return !wasCancelled() && writeOk.value_or(false) && flushOk.value_or(false) &&
               (!verifyPerformed || verifyOk.value_or(false));
    }
    [[nodiscard]] RawWriteVerification verification() const {
        if (!verifyOk.value_or(false)) return RawWriteVerification::none;
        return flushHonoured.value_or(false) ? RawWriteVerification::medium : RawWriteVerification::cacheUncertain;
    }
    // The first step that ran and failed; none when none did.
    [[nodiscard]] std::optional<RawWriteStage> failedStage() const {
        if (writeOk == false) return RawWriteStage::write;
        if (flushOk == false) return RawWriteStage::flush;
        if (verifyOk == false) return RawWriteStage::verify;
        return std::nullopt;
    }
    [[nodiscard]] bool verifiedAgainstMedium() const { return verifyOk.value_or(false) && flushHonoured.value_or(false); }
    [[nodiscard]] std::int64_t paddingBytes() const { return sectorsWritten * sectorSize - imageBytes; }

    bool operator==(const RawImageWriteReport&) const = default;
};

static_assert(DriveOperationReport<RawImageWriteReport>);

using RawImageWriteResult = DriveOperationResult<RawImageWriteReport>;

// For test output: "aborted(reason: \"image is empty (0 bytes)\")", or the report's flags and notes.
void PrintTo(const RawImageWriteResult& result, std::ostream* os);

}  // namespace marlowick
