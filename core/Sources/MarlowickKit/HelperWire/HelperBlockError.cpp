/*
 * Carries block errors between processes as JSON: each BlockError alternative is written as a
 * named case holding a payload object of its fields, and decode rebuilds the same alternative from
 * the name and those fields. Rendering and the user and diagnostic texts wrap the value back into
 * a BlockError and reuse its wording, so both sides of the wire describe an error the same way.
 */
#include "HelperWire/HelperBlockError.hpp"

#include <array>
#include <limits>

#include "Block/BlockErrorText.hpp"

namespace marlowick {
namespace {

// These six names are the ones passed to readJsonCase, and they match the six Encoder overloads.
constexpr std::array<std::string_view, 6> caseNames{"negativeSector",     "outOfBounds", "misalignedLength",
                                                    "invalidSectorCount", "closed",      "deviceFailure"};

// This is a visitor with one overload per alternative. std::visit needs every alternative of
// error.value to be callable, so a new BlockError case will not compile until it is added here.
struct Encoder {
    nlohmann::json operator()(const BlockError::NegativeSector& e) const {
        return writeJsonCase("negativeSector", JsonObjectWriter().put("startSector", e.startSector).json());
    }
    nlohmann::json operator()(const BlockError::OutOfBounds& e) const {
        return writeJsonCase("outOfBounds", JsonObjectWriter()
                                                .put("startSector", e.startSector)
                                                .put("sectorCount", e.sectorCount)
                                                .put("deviceSectorCount", e.deviceSectorCount)
                                                .json());
    }
    nlohmann::json operator()(const BlockError::MisalignedLength& e) const {
        // The int sector size is widened to std::int64_t for the writer. sectorSizeField narrows
        // it again on decode.
        return writeJsonCase("misalignedLength", JsonObjectWriter()
                                                     .put("length", e.length)
                                                     .put("sectorSize", std::int64_t{e.sectorSize})
                                                     .json());
    }
    nlohmann::json operator()(const BlockError::InvalidSectorCount& e) const {
        return writeJsonCase("invalidSectorCount", JsonObjectWriter().put("sectorCount", e.sectorCount).json());
    }
    nlohmann::json operator()(const BlockError::Closed& e) const {
        return writeJsonCase("closed", JsonObjectWriter().put("operation", e.operation).json());
    }
    nlohmann::json operator()(const BlockError::DeviceFailure& e) const {
        JsonObjectWriter payload;
        payload.put("operation", e.operation).put("detail", e.detail);
        // An errno of 0 is left out, and decode reads a missing errorNumber as 0, so 0 survives
        // the round trip.
        if (e.errorNumber != 0) payload.put("errorNumber", std::int32_t{e.errorNumber});
        return writeJsonCase("deviceFailure", payload.json());
    }
};

// The block layer keeps a sector size in an int; a wider value is refused, not truncated.
int sectorSizeField(const JsonObjectReader& payload) {
    // The value is read as 64 bits so an oversized one can be reported rather than wrapped. For
    // example, 4294967296 throws a decoding error at the sectorSize key.
    const auto value = payload.required<std::int64_t>("sectorSize");
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        throwJsonDecodingError(payload.where().key("sectorSize"), "sector size " + std::to_string(value) +
                                                                      " is out of range");
    }
    return static_cast<int>(value);
}

}  // namespace

std::string render(const HelperBlockError& error) { return render(BlockError{error.value}); }

void PrintTo(const HelperBlockError& error, std::ostream* os) { *os << render(error); }

nlohmann::json JsonCoding<HelperBlockError>::encode(const HelperBlockError& error) {
    return std::visit(Encoder{}, error.value);
}

HelperBlockError JsonCoding<HelperBlockError>::decode(const nlohmann::json& json, const JsonPath& path) {
    const JsonCase found = readJsonCase(json, path, caseNames);
    const JsonObjectReader& p = found.payload;
    // The cases are matched by name in turn. Any name not matched by the checks below falls
    // through to the final deviceFailure decode.
    if (found.name == "negativeSector") {
        return HelperBlockError(BlockError::NegativeSector{p.required<std::int64_t>("startSector")});
    }
    if (found.name == "outOfBounds") {
        return HelperBlockError(BlockError::OutOfBounds{p.required<std::int64_t>("startSector"),
                                                        p.required<std::int64_t>("sectorCount"),
                                                        p.required<std::int64_t>("deviceSectorCount")});
    }
    if (found.name == "misalignedLength") {
        // The sector size goes through the range check, while length keeps its full 64 bits.
        return HelperBlockError(BlockError::MisalignedLength{p.required<std::int64_t>("length"), sectorSizeField(p)});
    }
    if (found.name == "invalidSectorCount") {
        return HelperBlockError(BlockError::InvalidSectorCount{p.required<std::int64_t>("sectorCount")});
    }
    if (found.name == "closed") return HelperBlockError(BlockError::Closed{p.required<std::string>("operation")});
    // A helper of the previous version sends no errno: its failure reads as one without a
    // failed call, said in general words.
    return HelperBlockError(BlockError::DeviceFailure{p.required<std::string>("operation"),
                                                      p.required<std::string>("detail"),
                                                      p.optional<std::int32_t>("errorNumber").value_or(0)});
}

// Like render, this wraps the value in a BlockError and reuses its user wording.
std::string userMessage(const HelperBlockError& error) { return userMessage(BlockError{error.value}); }

std::string diagnosticDescription(const HelperBlockError& error) {
    return diagnosticDescription(BlockError{error.value});
}

}  // namespace marlowick
