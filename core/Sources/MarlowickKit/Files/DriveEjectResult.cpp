/*
 * Renders each DriveEjectResult case as its name followed by its fields, using CaseDescription
 * through a visitor. PrintTo reuses render(), so the test framework's printer shows the same text.
 */
#include "Files/DriveEjectResult.hpp"

#include "Text/CaseDescription.hpp"

namespace marlowick {
namespace {

// One overload per case, so std::visit does not compile if a case is added without one.
struct Renderer {
    using R = DriveEjectResult;
    std::string operator()(const R::Ejected& c) const {
        return CaseDescription("ejected").field("poweredOff", c.poweredOff).str();
    }
    std::string operator()(const R::VolumeInUse& c) const {
        return CaseDescription("volumeInUse").field("mountPoint", c.mountPoint).field("detail", c.detail).str();
    }
    std::string operator()(const R::Failed& c) const { return CaseDescription("failed").field("detail", c.detail).str(); }
};

}  // namespace

std::string render(const DriveEjectResult& result) { return std::visit(Renderer{}, result.value); }

void PrintTo(const DriveEjectResult& result, std::ostream* os) { *os << render(result); }

}  // namespace marlowick
