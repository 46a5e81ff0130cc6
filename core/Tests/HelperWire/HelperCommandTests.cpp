/*
 * Checks the JSON wire form of HelperCommand, the request sent to the helper. Each command case
 * must encode to an exact expected text and decode back to an equal value through
 * test::expectWireRoundTrip. The same example disk, asset set and layout are reused throughout.
 * The tests also check that HelperLineCoding puts one command on exactly one newline-terminated
 * line, and that each case reports its diagnostic name and whether it writes to the device. Null
 * or unknown keys must be read as absent and never written back.
 */
#include "HelperWire/HelperCommand.hpp"

#include <gtest/gtest.h>

#include "HelperWire/HelperWireCodec.hpp"
#include "HelperWire/WireRoundTrip.hpp"

namespace marlowick {
namespace {

// 62521344 sectors of 512 bytes make exactly the 32010928128 bytes set as the fingerprint's
// capacity, so the disk reference and its fingerprint agree.
HelperDiskRef exampleDisk() {
    DeviceFingerprint fingerprint;
    fingerprint.capacityBytes = 32010928128;
    fingerprint.sectorSize = 512;
    fingerprint.isRemovable = true;
    return HelperDiskRef("/dev/sdb", 512, 62521344, fingerprint);
}

// The last asset path is left unset, so the expected JSON has only the version and three path
// keys.
HelperAssetRefSet exampleAssets() {
    return HelperAssetRefSet("1.1.17", "/tmp/marlowick-fake-assets/boot.img", "/tmp/marlowick-fake-assets/core.img",
                             "/tmp/marlowick-fake-assets/ventoy.disk.img", std::nullopt);
}

// The partitions tile the disk. Partition 1 starts at sector 2048 and its 62453760 sectors end at
// 62455808, where partition 2 starts. Partition 2's 65536 sectors then end at 62521344, the disk's
// sector count.
HelperVentoyLayout exampleLayout() {
    return HelperVentoyLayout(62521344, 512, 2048, 62453760, 62455808, 65536, "mbr", 34);
}

// This is the expected encoding of exampleDisk(). Each '/' is written as "\/", and
// "isInternal":false appears although exampleDisk never sets it, so that unset fingerprint field
// encodes as false.
constexpr std::string_view diskJson =
    R"({"rawDevicePath":"\/dev\/sdb","sectorSize":512,"sectorCount":62521344,)"
    R"("fingerprint":{"capacityBytes":32010928128,"sectorSize":512,"isRemovable":true,"isInternal":false}})";
constexpr std::string_view layoutJson =
    R"({"diskSectorCount":62521344,"sectorSize":512,"part1StartSector":2048,"part1SectorCount":62453760,)"
    R"("part2StartSector":62455808,"part2SectorCount":65536,"partitionStyle":"mbr","coreStartSector":34})";

// Splices the fixed disk JSON between the text before and after it, since every command case
// carries the disk as its "disk" value.
std::string withDisk(std::string_view before, std::string_view after) {
    return std::string(before) + std::string(diskJson) + std::string(after);
}

TEST(HelperCommand, PrepareCommandOfTheApplicationIsOneLine) {
    // Neither the cluster size nor the disk signature is set, so the expected text has no
    // dataClusterBytes or diskSignature key.
    const HelperCommand prepare{HelperCommand::Prepare{
        exampleDisk(), exampleAssets(),
        HelperInstallOptions("exfat", "gpt", 0, true, "1.1.17", std::nullopt, "MARLOWICK"), std::nullopt}};
    const std::string text = withDisk(
        R"({"prepare":{"disk":)",
        R"(,"assets":{"version":"1.1.17","bootImgPath":"\/tmp\/marlowick-fake-assets\/boot.img",)"
        R"("coreImgPath":"\/tmp\/marlowick-fake-assets\/core.img",)"
        R"("ventoyDiskImgPath":"\/tmp\/marlowick-fake-assets\/ventoy.disk.img"},)"
        R"("options":{"dataFilesystem":"exfat","partitionStyle":"gpt","reserveBytesAtEnd":0,"alignTo4K":true,)"
        R"("ventoyVersion":"1.1.17","volumeLabel":"MARLOWICK"}}})");
    test::expectWireRoundTrip(text, prepare);

    // encodeLine must give one frame: it ends in '\n' and holds no other newline, so the reader
    // splits it as one line. decodeCommand then takes the line without that final newline.
    const auto line = HelperLineCoding::encodeLine(prepare);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->back(), '\n');
    EXPECT_EQ(line->find('\n'), line->size() - 1);
    EXPECT_EQ(HelperLineCoding::decodeCommand(line->substr(0, line->size() - 1)), prepare);
}

TEST(HelperCommand, EveryCaseCarriesItsPayload) {
    const HelperRemoveOptions remove("exfat", "mbr", "MARLOWICK", 131072);
    // Each row pairs an exact expected text with the command it must round-trip to. The prepare
    // row sets a negative diskSignature and a 32768-byte cluster size, and its text puts
    // diskSignature before disk.
    const struct {
        std::string text;
        HelperCommand command;
    } cases[] = {
        {withDisk(R"({"detect":{"disk":)", "}}"), {HelperCommand::Detect{exampleDisk()}}},
        {withDisk(R"({"prepare":{"diskSignature":-1234567,"disk":)",
                  R"(,"assets":{"version":"1.1.17","bootImgPath":"\/tmp\/marlowick-fake-assets\/boot.img",)"
                  R"("coreImgPath":"\/tmp\/marlowick-fake-assets\/core.img",)"
                  R"("ventoyDiskImgPath":"\/tmp\/marlowick-fake-assets\/ventoy.disk.img"},)"
                  R"("options":{"dataFilesystem":"fat32","partitionStyle":"mbr","reserveBytesAtEnd":1048576,)"
                  R"("alignTo4K":false,"dataClusterBytes":32768}}})"),
         {HelperCommand::Prepare{exampleDisk(), exampleAssets(),
                                 HelperInstallOptions("fat32", "mbr", 1048576, false, std::nullopt, 32768, std::nullopt),
                                 -1234567}}},
        {withDisk(R"({"update":{"disk":)",
                  R"(,"assets":{"version":"1.1.17","bootImgPath":"\/tmp\/marlowick-fake-assets\/boot.img",)"
                  R"("coreImgPath":"\/tmp\/marlowick-fake-assets\/core.img",)"
                  R"("ventoyDiskImgPath":"\/tmp\/marlowick-fake-assets\/ventoy.disk.img"}}})"),
         {HelperCommand::Update{exampleDisk(), exampleAssets()}}},
        {withDisk(R"({"removeVentoy":{"disk":)",
                  R"(,"options":{"filesystem":"exfat","partitionStyle":"mbr","volumeLabel":"MARLOWICK",)"
                  R"("dataClusterBytes":131072}}})"),
         {HelperCommand::RemoveVentoy{exampleDisk(), remove}}},
        {withDisk(R"({"addImage":{"disk":)", R"(,"ventoyLayout":)" + std::string(layoutJson) +
                                                 R"(,"name":"a.iso","sizeBytes":4096,"sourcePath":"\/home\/u\/a.iso",)"
                                                 R"("verifyContentHash":true}})"),
         {HelperCommand::AddImage{exampleDisk(), exampleLayout(), "a.iso", 4096, "/home/u/a.iso", true}}},
        {withDisk(R"({"listImages":{"disk":)", R"(,"ventoyLayout":)" + std::string(layoutJson) + "}}"),
         {HelperCommand::ListImages{exampleDisk(), exampleLayout()}}},
        {withDisk(R"({"writeRawImage":{"disk":)", R"(,"sourcePath":"\/home\/u\/disk.img","verify":false}})"),
         {HelperCommand::WriteRawImage{exampleDisk(), "/home/u/disk.img", false}}},
    };
    // Besides the round trip, disk() must return the same example disk for every case, whichever
    // alternative holds it.
    for (const auto& c : cases) {
        test::expectWireRoundTrip(c.text, c.command);
        EXPECT_EQ(c.command.disk(), exampleDisk());
    }
}

TEST(HelperCommand, TheTargetCheckReadsNameAndWriteFlag) {
    const HelperDiskRef disk = exampleDisk();
    // Only detect and listImages are expected to leave the device unwritten; the other five
    // commands must report writesToDevice() as true.
    const struct {
        HelperCommand command;
        std::string_view name;
        bool writes;
    } cases[] = {
        {{HelperCommand::Detect{disk}}, "detect", false},
        {{HelperCommand::Prepare{disk, exampleAssets(), {}, std::nullopt}}, "prepare", true},
        {{HelperCommand::Update{disk, exampleAssets()}}, "update", true},
        {{HelperCommand::RemoveVentoy{disk, {}}}, "removeVentoy", true},
        {{HelperCommand::AddImage{disk, exampleLayout(), "a.iso", 1, "/home/u/a.iso", false}}, "addImage", true},
        {{HelperCommand::ListImages{disk, exampleLayout()}}, "listImages", false},
        {{HelperCommand::WriteRawImage{disk, "/home/u/disk.img", true}}, "writeRawImage", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.command.diagnosticName(), c.name);
        // The name is streamed so that a failing row shows which command broke.
        EXPECT_EQ(c.command.writesToDevice(), c.writes) << c.name;
    }
}

TEST(HelperCommand, AbsentAndNullOptionalsAreLeftOut) {
    // Every optional key is sent as null, and "futureKey" and "alsoIgnored" are keys the decoder
    // does not know; decoding must still succeed.
    const std::string withNulls = withDisk(
        R"({"prepare":{"diskSignature":null,"disk":)",
        R"(,"assets":{"version":"1.1.17","bootImgPath":"\/b","coreImgPath":"\/c","ventoyDiskImgPath":"\/v"},)"
        R"("options":{"dataFilesystem":"exfat","partitionStyle":"mbr","reserveBytesAtEnd":0,"alignTo4K":true,)"
        R"("ventoyVersion":null,"dataClusterBytes":null,"volumeLabel":null,"futureKey":[1,2]}},"alsoIgnored":{}})");
    const auto decoded = HelperLineCoding::decodeCommand(withNulls);
    ASSERT_TRUE(decoded.has_value());
    const auto& prepare = std::get<HelperCommand::Prepare>(decoded->value);
    // Decoded options must equal a default HelperInstallOptions. Its defaults are therefore exfat,
    // mbr, no reserve and alignTo4K true, with the three optional values unset.
    EXPECT_EQ(prepare.options, HelperInstallOptions());
    EXPECT_FALSE(prepare.diskSignature.has_value());
    const auto encoded = encodeJson(*decoded);
    ASSERT_TRUE(encoded.has_value());
    // Re-encoding must not write "null" anywhere: absent optionals are left out of the output
    // rather than sent as null.
    EXPECT_EQ(encoded->find("null"), std::string::npos) << *encoded;
}

}  // namespace
}  // namespace marlowick
