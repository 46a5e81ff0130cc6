/*
 * Turns a BlockError into a one-line case description, the case's name followed by its fields, by
 * visiting the variant with one overload per case; PrintTo writes that same text to a stream.
 */
#include "Block/BlockError.hpp"

#include "Text/CaseDescription.hpp"

namespace marlowick {
namespace {

struct Renderer {
    std::string operator()(const BlockError::NegativeSector& e) const {
        return CaseDescription("negativeSector").field("startSector", e.startSector).str();
    }
    std::string operator()(const BlockError::OutOfBounds& e) const {
        return CaseDescription("outOfBounds")
            .field("startSector", e.startSector)
            .field("sectorCount", e.sectorCount)
            .field("deviceSectorCount", e.deviceSectorCount)
            .str();
    }
    std::string operator()(const BlockError::MisalignedLength& e) const {
        return CaseDescription("misalignedLength").field("length", e.length).field("sectorSize", e.sectorSize).str();
    }
    std::string operator()(const BlockError::InvalidSectorCount& e) const {
        return CaseDescription("invalidSectorCount").field("sectorCount", e.sectorCount).str();
    }
    std::string operator()(const BlockError::Closed& e) const {
        return CaseDescription("closed").field("operation", e.operation).str();
    }
    std::string operator()(const BlockError::DeviceFailure& e) const {
        auto description = CaseDescription("deviceFailure").field("operation", e.operation).field("detail", e.detail);
        // The error number is added only when nonzero, so a short transfer, which carries 0,
        // renders as deviceFailure(operation: …, detail: …) with no errorNumber field.
        if (e.errorNumber != 0) description.field("errorNumber", e.errorNumber);
        return description.str();
    }
};

}  // namespace

// std::visit needs an overload for every case of BlockError::Case, so adding a case stops this
// from compiling until Renderer describes it.
std::string render(const BlockError& error) { return std::visit(Renderer{}, error.value); }

void PrintTo(const BlockError& error, std::ostream* os) { *os << render(error); }

}  // namespace marlowick
