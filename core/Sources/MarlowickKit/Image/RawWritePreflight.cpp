/*
 * Turns an inspected header and the file size into the list of pre-write warnings, and gives each
 * warning two forms. MessageMaker builds the sentence the user reads through RawWriteMessages.
 * NoticeRenderer builds a compact case description used by render and GoogleTest's PrintTo hook.
 * Both visitors cover the same three notice cases, so a new case needs an operator in each.
 */
#include "Image/RawWritePreflight.hpp"

#include "Text/CaseDescription.hpp"
#include "Text/RawValueTable.hpp"
#include "Image/ByteCountText.hpp"
#include "Image/ImageCompression.hpp"
#include "Image/RawWriteMessages.hpp"

namespace marlowick {
namespace RawWritePreflight {

std::vector<RawWritePreflightNotice> notices(const IsoHeader& header, std::optional<std::int64_t> fileBytes,
                                             std::string_view name) {
    const ImageNoun noun = nounFor(name);
    std::vector<RawWritePreflightNotice> found;
    // Both sizes must be known: a header that declares no size, or a compressed source with no
    // fileBytes, never yields Truncated; declared 100 and file 40 give Truncated{100, 40}.
    if (header.declaredBytes && fileBytes && truncated(*header.declaredBytes, *fileBytes)) {
        found.push_back({RawWritePreflightNotice::Truncated{*header.declaredBytes, *fileBytes}});
    }
    // The two boot checks are independent and only an explicit none triggers them, so an unknown
    // UEFI state gives no BiosOnly warning, and one image can carry both.
    if (header.bootRecord == IsoBootRecord::none) found.push_back({RawWritePreflightNotice::NoBootRecord{noun}});
    if (header.uefiBoot == IsoUefiBoot::none) found.push_back({RawWritePreflightNotice::BiosOnly{noun}});
    return found;
}

ImageNoun nounFor(std::string_view name) { return RawImageNames::isIso(name) ? ImageNoun::iso : ImageNoun::image; }

// Strictly shorter: equal sizes, or a file longer than declared, give no warning.
bool truncated(std::int64_t declaredBytes, std::int64_t fileBytes) { return fileBytes < declaredBytes; }

// Exact counts are used only when the rounded texts collide, so the warning never reads "says it
// is X, but the file is X" for two different sizes.
std::pair<std::string, std::string> distinguishableSizes(std::int64_t a, std::int64_t b, std::string_view locale) {
    std::string first = ByteCountText::fileSize(a, locale);
    std::string second = ByteCountText::fileSize(b, locale);
    if (first != second) return {std::move(first), std::move(second)};
    return {ByteCountText::exactBytes(a, locale), ByteCountText::exactBytes(b, locale)};
}

}  // namespace RawWritePreflight

namespace {

// Lower-case names for render output, in ImageNoun's declaration order; the user-facing word comes
// from word() instead.
constexpr RawValueTable<ImageNoun, 2> nounTexts{{"image", "iso"}};

std::string_view word(ImageNoun noun) { return noun == ImageNoun::iso ? "ISO" : "image"; }

struct MessageMaker {
    std::string operator()(const RawWritePreflightNotice::Truncated& t) const {
        const auto [declared, file] = RawWritePreflight::distinguishableSizes(t.declaredBytes, t.fileBytes);
        return RawWriteMessages::truncated(declared, file);
    }
    std::string operator()(const RawWritePreflightNotice::NoBootRecord& n) const {
        return RawWriteMessages::noBootRecord(word(n.noun));
    }
    std::string operator()(const RawWritePreflightNotice::BiosOnly& b) const {
        return RawWriteMessages::biosOnly(word(b.noun));
    }
};

struct NoticeRenderer {
    std::string operator()(const RawWritePreflightNotice::Truncated& t) const {
        return CaseDescription("truncated").field("declaredBytes", t.declaredBytes).field("fileBytes", t.fileBytes).str();
    }
    std::string operator()(const RawWritePreflightNotice::NoBootRecord& n) const {
        return CaseDescription("noBootRecord").rawField("noun", nounTexts.text(n.noun)).str();
    }
    std::string operator()(const RawWritePreflightNotice::BiosOnly& b) const {
        return CaseDescription("biosOnly").rawField("noun", nounTexts.text(b.noun)).str();
    }
};

}  // namespace

std::string RawWritePreflightNotice::message() const { return std::visit(MessageMaker{}, value); }

std::string render(const RawWritePreflightNotice& notice) { return std::visit(NoticeRenderer{}, notice.value); }
void PrintTo(const RawWritePreflightNotice& notice, std::ostream* os) { *os << render(notice); }

}  // namespace marlowick
