/*
 * Turns a HelperCommand into its one-key JSON case object and back, and answers the questions
 * callers ask of any command. Encoding visits the variant with Encoder, which writes each case's
 * fields under fixed keys through writeJsonCase. Decoding hands the JSON and caseNames to
 * readJsonCase, then decodeCase builds the matching struct from the payload it found. caseNames is
 * indexed by the variant's alternative index, so its order must stay the same as the order of
 * HelperCommand::Case.
 */
#include "HelperWire/HelperCommand.hpp"

#include <array>

namespace marlowick {
namespace {

using Command = HelperCommand;

// The order matches the alternatives of HelperCommand::Case. caseName() looks names up by
// value.index(), so reordering either one would give commands the wrong names. decode also passes
// this array to readJsonCase as the case names to match.
constexpr std::array<std::string_view, 7> caseNames{"detect",   "prepare",    "update",       "removeVentoy",
                                                    "addImage", "listImages", "writeRawImage"};

// Has one overload per alternative; std::visit will not compile if a case is added to Case without
// one here.
struct Encoder {
    nlohmann::json operator()(const Command::Detect& c) const {
        return writeJsonCase("detect", JsonObjectWriter().put("disk", c.disk).json());
    }
    nlohmann::json operator()(const Command::Prepare& c) const {
        // When diskSignature is absent its key is left out rather than written, and decodeCase
        // reads it back with optional, so a missing key returns as nullopt.
        return writeJsonCase("prepare", JsonObjectWriter()
                                            .put("disk", c.disk)
                                            .put("assets", c.assets)
                                            .put("options", c.options)
                                            .putOptional("diskSignature", c.diskSignature)
                                            .json());
    }
    nlohmann::json operator()(const Command::Update& c) const {
        return writeJsonCase("update", JsonObjectWriter().put("disk", c.disk).put("assets", c.assets).json());
    }
    nlohmann::json operator()(const Command::RemoveVentoy& c) const {
        return writeJsonCase("removeVentoy", JsonObjectWriter().put("disk", c.disk).put("options", c.options).json());
    }
    nlohmann::json operator()(const Command::AddImage& c) const {
        return writeJsonCase("addImage", JsonObjectWriter()
                                             .put("disk", c.disk)
                                             .put("ventoyLayout", c.ventoyLayout)
                                             .put("name", c.name)
                                             .put("sizeBytes", c.sizeBytes)
                                             .put("sourcePath", c.sourcePath)
                                             .put("verifyContentHash", c.verifyContentHash)
                                             .json());
    }
    nlohmann::json operator()(const Command::ListImages& c) const {
        return writeJsonCase("listImages",
                             JsonObjectWriter().put("disk", c.disk).put("ventoyLayout", c.ventoyLayout).json());
    }
    nlohmann::json operator()(const Command::WriteRawImage& c) const {
        return writeJsonCase("writeRawImage", JsonObjectWriter()
                                                  .put("disk", c.disk)
                                                  .put("sourcePath", c.sourcePath)
                                                  .put("verify", c.verify)
                                                  .json());
    }
};

// "disk" is read before the name is looked at, because every case carries it. A payload without a
// disk therefore fails the same way whatever the command. Any name that none of the six tests
// below matches is decoded as writeRawImage.
Command::Case decodeCase(const JsonCase& found) {
    const JsonObjectReader& p = found.payload;
    auto disk = p.required<HelperDiskRef>("disk");
    if (found.name == "detect") return Command::Detect{std::move(disk)};
    if (found.name == "prepare") {
        return Command::Prepare{std::move(disk), p.required<HelperAssetRefSet>("assets"),
                                p.required<HelperInstallOptions>("options"),
                                p.optional<std::int32_t>("diskSignature")};
    }
    if (found.name == "update") return Command::Update{std::move(disk), p.required<HelperAssetRefSet>("assets")};
    if (found.name == "removeVentoy") {
        return Command::RemoveVentoy{std::move(disk), p.required<HelperRemoveOptions>("options")};
    }
    if (found.name == "addImage") {
        // The field order must follow AddImage's declaration order, because the struct is built by
        // aggregate initialisation. name and sourcePath are read as path text rather than as plain
        // strings.
        return Command::AddImage{std::move(disk),
                                 p.required<HelperVentoyLayout>("ventoyLayout"),
                                 p.requiredPathText("name"),
                                 p.required<std::int64_t>("sizeBytes"),
                                 p.requiredPathText("sourcePath"),
                                 p.required<bool>("verifyContentHash")};
    }
    if (found.name == "listImages") {
        return Command::ListImages{std::move(disk), p.required<HelperVentoyLayout>("ventoyLayout")};
    }
    return Command::WriteRawImage{std::move(disk), p.requiredPathText("sourcePath"), p.required<bool>("verify")};
}

}  // namespace

// Every alternative has a member called disk, so one generic lambda serves all cases. The returned
// reference points into value and stays valid only while this command is alive and keeps its case.
const HelperDiskRef& HelperCommand::disk() const {
    return std::visit([](const auto& c) -> const HelperDiskRef& { return c.disk; }, value);
}

// If an exception has left the variant valueless, its index is variant_npos, which at() rejects
// with std::out_of_range instead of reading past the array.
std::string_view HelperCommand::caseName() const { return caseNames.at(value.index()); }

bool HelperCommand::writesToDevice() const {
    return !std::holds_alternative<Detect>(value) && !std::holds_alternative<ListImages>(value);
}

// Prints the JSON form for test output. When serialization gives no document, it prints the bare
// case name instead.
void PrintTo(const HelperCommand& command, std::ostream* os) {
    *os << serializeJsonDocument(JsonCoding<HelperCommand>::encode(command)).value_or(std::string(command.caseName()));
}

nlohmann::json JsonCoding<HelperCommand>::encode(const HelperCommand& command) {
    return std::visit(Encoder{}, command.value);
}

HelperCommand JsonCoding<HelperCommand>::decode(const nlohmann::json& json, const JsonPath& path) {
    return HelperCommand{decodeCase(readJsonCase(json, path, caseNames))};
}

}  // namespace marlowick
