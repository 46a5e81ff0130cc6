/*
 * Turns the exFAT engine's listing into the wire listing and codes image entries, listings and
 * add-image outcomes as JSON. A visitor writes each variant alternative as one case named after
 * it, with its fields in a payload object. Decoding lets readJsonCase pick the case from a fixed
 * list of names, then builds the matching struct from required payload fields. The encoders'
 * names, the lists below and the decoders' tests must stay the same, because each decoder reads
 * any name it doesn't test as its last case. PrintTo prints the encoded JSON.
 */
#include "HelperWire/HelperImagePayloads.hpp"

#include <array>

namespace marlowick {
namespace {

using Listing = HelperImageListing;
using Outcome = HelperAddImageOutcome;

// The case names readJsonCase is given for a listing, one per alternative of
// HelperImageListing::Case; decodeListing tests three of them and reads any other as readFailed.
constexpr std::array<std::string_view, 4> listingCaseNames{"success", "notExfat", "unsupported", "readFailed"};
// The eleven add-image case names, one per alternative of HelperAddImageOutcome::Case;
// decodeOutcome tests ten and reads any other as volumeUnavailable.
constexpr std::array<std::string_view, 11> outcomeCaseNames{
    "success",     "notExfat",  "notEnoughSpace",     "invalid",           "writeFailed",      "readFailed",
    "unsupported", "cancelled", "verificationFailed", "volumeUnavailable", "partitionNotShown"};

// Maps each engine alternative to the wire alternative of the same meaning; the engine's error is
// wrapped in HelperBlockError and a reason is copied as it stands.
struct ListingFromEngine {
    Listing::Case operator()(const ExfatListingResult::Success& r) const {
        std::vector<HelperImageEntry> images;
        // One wire entry per engine entry, in the engine's order, each copied through
        // HelperImageEntry's ExfatEntry constructor.
        images.reserve(r.entries.size());
        for (const ExfatEntry& entry : r.entries) images.emplace_back(entry);
        return Listing::Success{std::move(images)};
    }
    Listing::Case operator()(const ExfatListingResult::Unsupported& r) const { return Listing::Unsupported{r.reason}; }
    Listing::Case operator()(const ExfatListingResult::ReadFailed& r) const {
        return Listing::ReadFailed{HelperBlockError(r.error)};
    }
    Listing::Case operator()(const ExfatListingResult::NotExfat&) const { return Listing::NotExfat{}; }
};

struct ListingEncoder {
    nlohmann::json operator()(const Listing::Success& c) const {
        return writeJsonCase("success", JsonObjectWriter().put("images", c.images).json());
    }
    // A case with no fields is written by name alone, and decodeListing answers it without reading
    // the payload.
    nlohmann::json operator()(const Listing::NotExfat&) const { return writeJsonCase("notExfat"); }
    nlohmann::json operator()(const Listing::Unsupported& c) const {
        return writeJsonCase("unsupported", JsonObjectWriter().put("reason", c.reason).json());
    }
    nlohmann::json operator()(const Listing::ReadFailed& c) const {
        return writeJsonCase("readFailed", JsonObjectWriter().put("error", c.error).json());
    }
};

// The payload keys written here are the ones decodeOutcome requires, case for case, so a key
// renamed on one side must be renamed on the other.
struct OutcomeEncoder {
    nlohmann::json operator()(const Outcome::Success& c) const {
        return writeJsonCase("success", JsonObjectWriter()
                                            .put("image", c.image)
                                            .put("freeBytesAfter", c.freeBytesAfter)
                                            .put("totalBytes", c.totalBytes)
                                            .json());
    }
    nlohmann::json operator()(const Outcome::NotExfat&) const { return writeJsonCase("notExfat"); }
    nlohmann::json operator()(const Outcome::NotEnoughSpace& c) const {
        return writeJsonCase("notEnoughSpace",
                             JsonObjectWriter().put("bytesNeeded", c.bytesNeeded).put("bytesFree", c.bytesFree).json());
    }
    nlohmann::json operator()(const Outcome::Invalid& c) const {
        return writeJsonCase("invalid", JsonObjectWriter().put("reason", c.reason).json());
    }
    nlohmann::json operator()(const Outcome::WriteFailed& c) const {
        // The stage is free text, so any stage string is written and read back as it is.
        return writeJsonCase("writeFailed", JsonObjectWriter().put("stage", c.stage).put("error", c.error).json());
    }
    nlohmann::json operator()(const Outcome::ReadFailed& c) const {
        return writeJsonCase("readFailed", JsonObjectWriter().put("error", c.error).json());
    }
    nlohmann::json operator()(const Outcome::Unsupported& c) const {
        return writeJsonCase("unsupported", JsonObjectWriter().put("reason", c.reason).json());
    }
    nlohmann::json operator()(const Outcome::Cancelled&) const { return writeJsonCase("cancelled"); }
    nlohmann::json operator()(const Outcome::VerificationFailed& c) const {
        return writeJsonCase("verificationFailed", JsonObjectWriter().put("reason", c.reason).json());
    }
    nlohmann::json operator()(const Outcome::VolumeUnavailable& c) const {
        return writeJsonCase("volumeUnavailable", JsonObjectWriter().put("detail", c.detail).json());
    }
    nlohmann::json operator()(const Outcome::PartitionNotShown& c) const {
        // The reason the wait gave up is not put like the other fields but stored as its raw value
        // from partitionWaitMissingRawValues, the same table decodeOutcome reads it back with.
        nlohmann::json payload = JsonObjectWriter().put("waitedMilliseconds", c.gaveUp.waitedMilliseconds).json();
        payload["missing"] = encodeRawValue(partitionWaitMissingRawValues, c.gaveUp.missing);
        return writeJsonCase("partitionNotShown", std::move(payload));
    }
};

// Tests the case names in turn and builds each struct with its fields in declaration order; a name
// that matches none of the tests becomes VolumeUnavailable, which needs a detail.
Outcome::Case decodeOutcome(const JsonCase& found) {
    const JsonObjectReader& p = found.payload;
    const std::string_view name = found.name;
    if (name == "success") {
        // Braced in Success's member order: image, freeBytesAfter, totalBytes.
        return Outcome::Success{p.required<HelperImageEntry>("image"), p.required<std::int64_t>("freeBytesAfter"),
                                p.required<std::int64_t>("totalBytes")};
    }
    if (name == "notExfat") return Outcome::NotExfat{};
    if (name == "notEnoughSpace") {
        return Outcome::NotEnoughSpace{p.required<std::int64_t>("bytesNeeded"), p.required<std::int64_t>("bytesFree")};
    }
    if (name == "invalid") return Outcome::Invalid{p.required<std::string>("reason")};
    if (name == "writeFailed") {
        return Outcome::WriteFailed{p.required<std::string>("stage"), p.required<HelperBlockError>("error")};
    }
    if (name == "readFailed") return Outcome::ReadFailed{p.required<HelperBlockError>("error")};
    if (name == "unsupported") return Outcome::Unsupported{p.required<std::string>("reason")};
    if (name == "cancelled") return Outcome::Cancelled{};
    if (name == "verificationFailed") return Outcome::VerificationFailed{p.required<std::string>("reason")};
    if (name == "partitionNotShown") {
        // The missing part is read through the same raw-value table the encoder used, and is
        // passed before the wait's milliseconds.
        return Outcome::PartitionNotShown{PartitionWaitGaveUp{p.requiredRawValue("missing", partitionWaitMissingRawValues),
                                                              p.required<std::int64_t>("waitedMilliseconds")}};
    }
    // Every name not tested above ends here, volumeUnavailable included.
    return Outcome::VolumeUnavailable{p.required<std::string>("detail")};
}

// Same scheme as decodeOutcome for four cases; readFailed is the fallback and needs an error.
Listing::Case decodeListing(const JsonCase& found) {
    const JsonObjectReader& p = found.payload;
    if (found.name == "success") return Listing::Success{p.required<std::vector<HelperImageEntry>>("images")};
    if (found.name == "notExfat") return Listing::NotExfat{};
    if (found.name == "unsupported") return Listing::Unsupported{p.required<std::string>("reason")};
    return Listing::ReadFailed{p.required<HelperBlockError>("error")};
}

// When serialization yields nothing, a lone question mark is printed instead.
void printJson(const nlohmann::json& json, std::ostream* os) { *os << serializeJsonDocument(json).value_or("?"); }

}  // namespace

// Converts by visiting the engine's variant, so this compiles only while ListingFromEngine has an
// operator for every engine alternative.
HelperImageListing::HelperImageListing(const ExfatListingResult& result)
    : value(std::visit(ListingFromEngine{}, result.value)) {}

// PrintTo overloads are the hook GoogleTest looks for to print a value; each one prints the
// value's JSON encoding.
void PrintTo(const HelperImageEntry& entry, std::ostream* os) { printJson(JsonCoding<HelperImageEntry>::encode(entry), os); }
void PrintTo(const HelperImageListing& listing, std::ostream* os) {
    printJson(JsonCoding<HelperImageListing>::encode(listing), os);
}
void PrintTo(const HelperAddImageOutcome& outcome, std::ostream* os) {
    printJson(JsonCoding<HelperAddImageOutcome>::encode(outcome), os);
}

// Four fields under fixed keys; decode below reads all four under the same keys.
nlohmann::json JsonCoding<HelperImageEntry>::encode(const HelperImageEntry& entry) {
    return JsonObjectWriter()
        .put("path", entry.path)
        .put("name", entry.name)
        .put("sizeBytes", entry.sizeBytes)
        .put("isDirectory", entry.isDirectory)
        .json();
}

// Reads the four keys that encode writes and passes them in constructor order: path, name, size,
// directory.
HelperImageEntry JsonCoding<HelperImageEntry>::decode(const nlohmann::json& json, const JsonPath& path) {
    const JsonObjectReader reader(json, path);
    return HelperImageEntry(reader.required<std::string>("path"), reader.required<std::string>("name"),
                            reader.required<std::int64_t>("sizeBytes"), reader.required<bool>("isDirectory"));
}

nlohmann::json JsonCoding<HelperImageListing>::encode(const HelperImageListing& listing) {
    return std::visit(ListingEncoder{}, listing.value);
}

// readJsonCase selects the single case among listingCaseNames, then decodeListing builds its
// alternative.
HelperImageListing JsonCoding<HelperImageListing>::decode(const nlohmann::json& json, const JsonPath& path) {
    return HelperImageListing(decodeListing(readJsonCase(json, path, listingCaseNames)));
}

nlohmann::json JsonCoding<HelperAddImageOutcome>::encode(const HelperAddImageOutcome& outcome) {
    return std::visit(OutcomeEncoder{}, outcome.value);
}

// As for listings, with outcomeCaseNames and decodeOutcome; the outcome is built with braces
// because it has no constructor.
HelperAddImageOutcome JsonCoding<HelperAddImageOutcome>::decode(const nlohmann::json& json, const JsonPath& path) {
    return HelperAddImageOutcome{decodeOutcome(readJsonCase(json, path, outcomeCaseNames))};
}

}  // namespace marlowick
