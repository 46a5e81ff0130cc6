/*
 * Name-only checks: the name is trimmed of white space and then matched against ".gz" and ".xz" in
 * any case, either to choose the compression or to strip it. isRawImage and isIso strip that
 * suffix first, so "disk.img.gz" still counts as ".img".
 */
#include "Image/ImageCompression.hpp"

#include <algorithm>
#include <array>

#include "Text/UnicodeText.hpp"

namespace marlowick {
namespace {

// The suffixes are ASCII, and no other letter lower-cases onto g, x, z, i, m, s or o, so an
// ASCII-only comparison decides exactly as a full lower-casing would.
bool endsWithIgnoringCase(std::string_view text, std::string_view lowerSuffix) {
    // A name shorter than the suffix cannot end with it.
    if (text.size() < lowerSuffix.size()) return false;
    const std::string_view tail = text.substr(text.size() - lowerSuffix.size());
    return std::equal(tail.begin(), tail.end(), lowerSuffix.begin(), [](char a, char b) {
        // Only the name's letters are lower-cased, so every suffix passed in must already be lower
        // case.
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

struct Suffix {
    std::string_view text;
    ImageCompression compression;
};
// At most one of these can match, since both suffixes have the same length.
constexpr std::array<Suffix, 2> suffixes{{{".gz", ImageCompression::gzip}, {".xz", ImageCompression::xz}}};

}  // namespace

ImageCompression ImageCompressionNames::detect(std::string_view name) {
    const std::string trimmedName = trimmedWhiteSpace(name);
    for (const Suffix& suffix : suffixes) {
        if (endsWithIgnoringCase(trimmedName, suffix.text)) return suffix.compression;
    }
    return ImageCompression::none;
}

std::string ImageCompressionNames::stripCompressionSuffix(std::string_view name) {
    const std::string trimmedName = trimmedWhiteSpace(name);
    for (const Suffix& suffix : suffixes) {
        if (endsWithIgnoringCase(trimmedName, suffix.text)) {
            // "Disk.IMG.GZ" becomes "Disk.IMG".
            return std::string(trimmedName.substr(0, trimmedName.size() - suffix.text.size()));
        }
    }
    return std::string(trimmedName);
}

bool RawImageNames::isRawImage(std::string_view name) {
    const std::string stripped = ImageCompressionNames::stripCompressionSuffix(name);
    // Trimming again handles "disk.img .gz": stripping leaves "disk.img ", which only matches
    // ".img" once trimmed.
    return endsWithIgnoringCase(trimmedWhiteSpace(stripped), ".img");
}

bool RawImageNames::isIso(std::string_view name) {
    const std::string stripped = ImageCompressionNames::stripCompressionSuffix(name);
    return endsWithIgnoringCase(trimmedWhiteSpace(stripped), ".iso");
}

}  // namespace marlowick
