/*
 * Builds the report the helper sends back after a drive operation, and codes it to and from JSON.
 * A report is made by the member-wise constructor, by aborted or cancelledBeforeStart, or from an
 * install or raw-write result through fromResult. The raw-write constructor then copies the
 * write's stages, verification and byte counts onto the report. encode always writes the required
 * fields and writes each optional one only when it is set. decode reads them back, reading an
 * unknown refusal as other and dropping an unknown defect or stage to nullopt.
 */
#include "HelperWire/HelperDriveOperationReport.hpp"

namespace marlowick {

// The parameter order is the order decode's brace initialisation passes its fields in.
HelperDriveOperationReport::HelperDriveOperationReport(Kind operation, bool ran, bool passed, bool cancelled,
                                                       std::vector<std::string> reportNotes,
                                                       std::optional<std::string> reason,
                                                       std::optional<RawWriteVerification> verification)
    : kind(operation),
      completed(ran),
      overallSuccess(passed),
      wasCancelled(cancelled),
      notes(std::move(reportNotes)),
      abortedReason(std::move(reason)),
      rawWriteVerification(verification) {}

HelperDriveOperationReport HelperDriveOperationReport::aborted(Kind kind, std::string reason, DriveRefusal refusal,
                                                               std::optional<std::int64_t> imageMemoryNeeded) {
    HelperDriveOperationReport refused;
    refused.kind = kind;
    refused.abortedReason = std::move(reason);
    // A refusal without words of its own is sent as a reason alone, as before there were kinds.
    if (refusal != DriveRefusal::other) refused.refusal = refusal;
    refused.imageMemoryNeeded = imageMemoryNeeded;
    return refused;
}

HelperDriveOperationReport HelperDriveOperationReport::cancelledBeforeStart(Kind kind) {
    HelperDriveOperationReport cancelled;
    cancelled.kind = kind;
    cancelled.wasCancelled = true;
    return cancelled;
}

HelperDriveOperationReport::HelperDriveOperationReport(Kind operation, const VentoyInstallResult& result)
    : HelperDriveOperationReport(fromResult(operation, result)) {}

HelperDriveOperationReport::HelperDriveOperationReport(const RawImageWriteResult& result)
    : HelperDriveOperationReport(fromResult(Kind::writeRawImage, result)) {
    // Any result that is not Completed keeps exactly what fromResult gave it.
    const auto* run = std::get_if<RawImageWriteResult::Completed>(&result.value);
    if (run == nullptr) return;
    // Stopped at its first chunk, the write left the drive as it was: not a run stopped part-way.
    if (run->report.cancelledAtStage == RawWriteStage::write && run->report.sectorsWritten == 0) {
        *this = cancelledBeforeStart(Kind::writeRawImage);
        return;
    }
    rawWriteVerification = run->report.verification();
    imageDefect = run->report.imageDefect;
    imageMemoryNeeded = run->report.imageMemoryNeeded;
    stoppedAt = run->report.cancelledAtStage;
    // A cancelled run records where it stopped in stoppedAt, so failedAt is filled only for a run
    // that was not cancelled.
    if (!run->report.wasCancelled()) failedAt = run->report.failedStage();
    // Example: 2048 sectors × 512 bytes gives 1,048,576, which sets bytesOverwritten together with
    // the two image sizes. When nothing was written, all three stay unset and encode leaves them
    // out.
    if (const std::int64_t written = run->report.sectorsWritten * run->report.sectorSize; written > 0) {
        bytesOverwritten = written;
        imageBytesWritten = run->report.imageBytes;
        imageSize = run->report.imageSizeBytes;
    }
}

void PrintTo(const HelperDriveOperationReport& report, std::ostream* os) {
    *os << serializeJsonDocument(JsonCoding<HelperDriveOperationReport>::encode(report)).value_or("report");
}

nlohmann::json JsonCoding<HelperDriveOperationReport>::encode(const HelperDriveOperationReport& report) {
    JsonObjectWriter writer;
    // These key names must match the ones decode reads.
    writer.putJson("kind", encodeRawValue(helperDriveOperationKindRawValues, report.kind))
        .put("completed", report.completed)
        .put("overallSuccess", report.overallSuccess)
        .put("wasCancelled", report.wasCancelled)
        .put("notes", report.notes)
        .putOptional("abortedReason", report.abortedReason);
    if (report.refusal) writer.putJson("refusal", encodeRawValue(driveRefusalRawValues, *report.refusal));
    if (report.rawWriteVerification) {
        writer.putJson("rawWriteVerification", encodeRawValue(rawWriteVerificationRawValues, *report.rawWriteVerification));
    }
    if (report.imageDefect) writer.putJson("imageDefect", encodeRawValue(rawImageDefectRawValues, *report.imageDefect));
    writer.putOptional("imageMemoryNeeded", report.imageMemoryNeeded);
    writer.putOptional("bytesOverwritten", report.bytesOverwritten);
    if (report.stoppedAt) writer.putJson("stoppedAt", encodeRawValue(rawWriteStageRawValues, *report.stoppedAt));
    if (report.failedAt) writer.putJson("failedAt", encodeRawValue(rawWriteStageRawValues, *report.failedAt));
    writer.putOptional("imageBytesWritten", report.imageBytesWritten).putOptional("imageSize", report.imageSize);
    return writer.json();
}

HelperDriveOperationReport JsonCoding<HelperDriveOperationReport>::decode(const nlohmann::json& json,
                                                                          const JsonPath& path) {
    const JsonObjectReader reader(json, path);
    std::optional<RawWriteVerification> verification;
    // Here an explicit null counts the same as a missing key. Unlike refusal and the stage fields,
    // a value outside the table gets no fallback here and is left to decodeRawValue.
    if (const nlohmann::json* value = reader.find("rawWriteVerification"); value != nullptr && !value->is_null()) {
        verification = decodeRawValue(rawWriteVerificationRawValues, *value, path.key("rawWriteVerification"));
    }
    HelperDriveOperationReport report{reader.requiredRawValue("kind", helperDriveOperationKindRawValues),
                                      reader.required<bool>("completed"),
                                      reader.required<bool>("overallSuccess"),
                                      reader.required<bool>("wasCancelled"),
                                      reader.required<std::vector<std::string>>("notes"),
                                      reader.optional<std::string>("abortedReason"),
                                      verification};
    // A refusal this build doesn't know is still a refusal: it reads as one without words of its own.
    if (const auto raw = reader.optional<std::string>("refusal")) {
        report.refusal = driveRefusalRawValues.parse(*raw).value_or(DriveRefusal::other);
    }
    // A defect this build doesn't know is said as any failure part-way is.
    if (const auto raw = reader.optional<std::string>("imageDefect")) {
        report.imageDefect = rawImageDefectRawValues.parse(*raw);
    }
    // The numeric fields are read as optional, so a report that omits them decodes with them
    // unset.
    report.imageMemoryNeeded = reader.optional<std::int64_t>("imageMemoryNeeded");
    report.bytesOverwritten = reader.optional<std::int64_t>("bytesOverwritten");
    // A step this build doesn't know tells nothing of how far the write got.
    if (const auto raw = reader.optional<std::string>("stoppedAt")) report.stoppedAt = rawWriteStageRawValues.parse(*raw);
    if (const auto raw = reader.optional<std::string>("failedAt")) report.failedAt = rawWriteStageRawValues.parse(*raw);
    report.imageBytesWritten = reader.optional<std::int64_t>("imageBytesWritten");
    report.imageSize = reader.optional<std::int64_t>("imageSize");
    return report;
}

}  // namespace marlowick
