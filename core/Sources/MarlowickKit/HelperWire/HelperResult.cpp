/*
 * Codes the helper's result and the pipe's frames as JSON, and gives the answer a command gets
 * when it is cancelled before it starts. A result is one case named after its alternative:
 * detected and detectReadFailed carry named fields, and the other four carry their value
 * unlabelled under "_0". A frame is either progress or a result, each unlabelled.
 */
#include "HelperWire/HelperResult.hpp"

#include <array>

namespace marlowick {
namespace {

using Result = HelperResult;

// Case names for readJsonCase; decodeResult tests five of them and reads any other as failed.
constexpr std::array<std::string_view, 6> resultCaseNames{"detected",     "detectReadFailed", "driveOperation",
                                                          "addImage",     "imageListing",     "failed"};
constexpr std::array<std::string_view, 2> frameCaseNames{"progress", "result"};

struct Encoder {
    nlohmann::json operator()(const Result::Detected& r) const {
        return writeJsonCase("detected", JsonObjectWriter().put("status", r.status).json());
    }
    nlohmann::json operator()(const Result::DetectReadFailed& r) const {
        return writeJsonCase("detectReadFailed", JsonObjectWriter().put("error", r.error).json());
    }
    nlohmann::json operator()(const Result::DriveOperation& r) const {
        // Unlabelled: the report is the payload's only value and is read back from "_0".
        return writeUnlabelledJsonCase("driveOperation", r.report);
    }
    nlohmann::json operator()(const Result::AddImage& r) const { return writeUnlabelledJsonCase("addImage", r.outcome); }
    nlohmann::json operator()(const Result::ImageListing& r) const {
        return writeUnlabelledJsonCase("imageListing", r.listing);
    }
    nlohmann::json operator()(const Result::Failed& r) const { return writeUnlabelledJsonCase("failed", r.error); }
};

// Mirrors Encoder case for case, with the same keys.
Result::Case decodeResult(const JsonCase& found) {
    const JsonObjectReader& p = found.payload;
    if (found.name == "detected") return Result::Detected{p.required<HelperDriveStatus>("status")};
    if (found.name == "detectReadFailed") return Result::DetectReadFailed{p.required<HelperBlockError>("error")};
    if (found.name == "driveOperation") return Result::DriveOperation{p.required<HelperDriveOperationReport>("_0")};
    if (found.name == "addImage") return Result::AddImage{p.required<HelperAddImageOutcome>("_0")};
    if (found.name == "imageListing") return Result::ImageListing{p.required<HelperImageListing>("_0")};
    // The fallback case, failed, needs a HelperCommandError under "_0".
    return Result::Failed{p.required<HelperCommandError>("_0")};
}

// The report kind of the commands that write a drive through the helper.
std::optional<HelperDriveOperationReport::Kind> driveOperationKind(const HelperCommand& command) {
    using Kind = HelperDriveOperationReport::Kind;
    // Only the four commands that write a drive have a report kind; every other command, AddImage
    // included, gets none.
    if (std::holds_alternative<HelperCommand::Prepare>(command.value)) return Kind::prepare;
    if (std::holds_alternative<HelperCommand::Update>(command.value)) return Kind::update;
    if (std::holds_alternative<HelperCommand::RemoveVentoy>(command.value)) return Kind::removeVentoy;
    if (std::holds_alternative<HelperCommand::WriteRawImage>(command.value)) return Kind::writeRawImage;
    return std::nullopt;
}

}  // namespace

// AddImage answers with its own Cancelled outcome, and the drive-writing commands with a report
// marked as cancelled before start; for any other command there is no such answer, and none is
// returned.
std::optional<HelperResult> HelperResult::cancelledBeforeStart(const HelperCommand& command) {
    if (std::holds_alternative<HelperCommand::AddImage>(command.value)) {
        return HelperResult{AddImage{HelperAddImageOutcome{HelperAddImageOutcome::Cancelled{}}}};
    }
    const std::optional<HelperDriveOperationReport::Kind> kind = driveOperationKind(command);
    if (!kind) return std::nullopt;
    return HelperResult{DriveOperation{HelperDriveOperationReport::cancelledBeforeStart(*kind)}};
}

// If serialization yields nothing, the result's diagnosticOutcome() is printed instead.
void PrintTo(const HelperResult& result, std::ostream* os) {
    *os << serializeJsonDocument(JsonCoding<HelperResult>::encode(result)).value_or(result.diagnosticOutcome());
}

// The word "frame" is printed when serialization yields nothing.
void PrintTo(const HelperWireFrame& frame, std::ostream* os) {
    *os << serializeJsonDocument(JsonCoding<HelperWireFrame>::encode(frame)).value_or("frame");
}

nlohmann::json JsonCoding<HelperResult>::encode(const HelperResult& result) {
    return std::visit(Encoder{}, result.value);
}

HelperResult JsonCoding<HelperResult>::decode(const nlohmann::json& json, const JsonPath& path) {
    return HelperResult{decodeResult(readJsonCase(json, path, resultCaseNames))};
}

// Anything that isn't a progress frame is encoded as a result.
nlohmann::json JsonCoding<HelperWireFrame>::encode(const HelperWireFrame& frame) {
    if (const auto* progress = std::get_if<HelperWireFrame::Progress>(&frame.value)) {
        return writeUnlabelledJsonCase("progress", progress->progress);
    }
    return writeUnlabelledJsonCase("result", std::get<HelperWireFrame::Result>(frame.value).result);
}

// readJsonCase is limited to progress and result; any name other than progress is decoded as a
// result.
HelperWireFrame JsonCoding<HelperWireFrame>::decode(const nlohmann::json& json, const JsonPath& path) {
    const JsonCase found = readJsonCase(json, path, frameCaseNames);
    if (found.name == "progress") return {HelperWireFrame::Progress{found.payload.required<HelperProgress>("_0")}};
    return {HelperWireFrame::Result{found.payload.required<HelperResult>("_0")}};
}

}  // namespace marlowick
