/*
 * Turns each MountedImageCopyResult case into one line of text through CaseDescription: the case
 * name, followed by its fields by name. render dispatches on the case with std::visit. PrintTo,
 * the hook GoogleTest looks for when it prints a value, writes the same text.
 */
#include "Files/MountedImageCopyResult.hpp"

#include "Text/CaseDescription.hpp"

namespace marlowick {
namespace {

// There is one call operator for each of the thirteen cases. std::visit requires every alternative
// to be covered, or the call does not compile.
struct Renderer {
    using R = MountedImageCopyResult;
    std::string operator()(const R::Copied& c) const {
        return CaseDescription("copied")
            .field("sizeBytes", c.sizeBytes)
            .field("freeBytesAfter", c.freeBytesAfter)
            .field("totalBytes", c.totalBytes)
            .str();
    }
    std::string operator()(const R::SourceUnreadable& c) const {
        return CaseDescription("sourceUnreadable").field("detail", c.detail).str();
    }
    std::string operator()(const R::SourceNotAFile& c) const {
        return CaseDescription("sourceNotAFile").field("kind", c.kind).str();
    }
    // Rejected nests the ExfatWriteError's own rendering as a raw value, not as a named field.
    std::string operator()(const R::Rejected& c) const {
        return CaseDescription("rejected").rawValue(render(c.error)).str();
    }
    std::string operator()(const R::NotEnoughSpace& c) const {
        return CaseDescription("notEnoughSpace").field("bytesNeeded", c.bytesNeeded).field("bytesFree", c.bytesFree).str();
    }
    std::string operator()(const R::TooLargeForFilesystem& c) const {
        return CaseDescription("tooLargeForFilesystem")
            .field("sizeBytes", c.sizeBytes)
            .field("limitBytes", c.limitBytes)
            .str();
    }
    std::string operator()(const R::SourceTooShort& c) const {
        return CaseDescription("sourceTooShort").field("declared", c.declared).field("actual", c.actual).str();
    }
    std::string operator()(const R::SourceSizeMismatch& c) const {
        return CaseDescription("sourceSizeMismatch").field("declared", c.declared).field("actual", c.actual).str();
    }
    std::string operator()(const R::IoFailed& c) const {
        auto description =
            CaseDescription("ioFailed").field("stage", c.stage).field("operation", c.operation).field("detail", c.detail);
        // errorNumber is left out when it is 0. For example, a failed flush with errno 5 ends with
        // an errorNumber field of 5, while a stage with errorNumber 0 shows only stage, operation
        // and detail.
        if (c.errorNumber != 0) description.field("errorNumber", c.errorNumber);
        return description.str();
    }
    std::string operator()(const R::VerificationFailed& c) const {
        return CaseDescription("verificationFailed").field("reason", c.reason).str();
    }
    // The three cases with no fields render as the bare name, with no parentheses.
    std::string operator()(const R::NameNotStorable&) const { return "nameNotStorable"; }
    std::string operator()(const R::AlreadyExists&) const { return "alreadyExists"; }
    std::string operator()(const R::Cancelled&) const { return "cancelled"; }
};

}  // namespace

// Dispatches on the stored case to the matching Renderer operator.
std::string render(const MountedImageCopyResult& result) { return std::visit(Renderer{}, result.value); }

void PrintTo(const MountedImageCopyResult& result, std::ostream* os) { *os << render(result); }

}  // namespace marlowick
