// The scanner over a fixture sysfs, once with udev's database beside it and once without:
// sysfs answers first, udev fills only what sysfs leaves blank or missing.
#include "Block/SysfsDiskScanner.hpp"

#include <gtest/gtest.h>

#include "Block/UdevDeviceData.hpp"
#include "SysfsFixture.hpp"

namespace marlowick {
namespace {

using test::SysfsFixture;

// Every USB device in this file hangs under this hub, the stick in the closing escape test
// included.
constexpr const char* usbHub = "pci0000:00/0000:00:14.0/usb2";

class SysfsDiskScannerUdev : public ::testing::Test {
protected:
    void SetUp() override {
        // A cheap USB stick: blank inquiry strings, no serial descriptor on the USB device,
        // not flagged removable and passing on a rotational flag of 0.
        const std::string stick = std::string(usbHub) + "/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0";
        // Neither flag passed here is set, yet both expected descriptions call the stick ejectable
        // and not removable.
        tree.addDisk(stick + "/block/sdb", {8, 16}, 121145344, 512, false, false);
        // Blank inquiry strings: without udev they survive as written, and the display name falls
        // back to sdb.
        tree.writeDeviceFile(stick + "/vendor", "        \n");
        tree.writeDeviceFile(stick + "/model", "                \n");
        tree.writeDeviceFile(stick + "/rev", "PMAP\n");
        tree.writeDeviceFile(std::string(usbHub) + "/2-1/idVendor", "0951\n");
        tree.writeDeviceFile(std::string(usbHub) + "/2-1/idProduct", "1666\n");
        // A record in udev's file format, where only lines starting with "E:" carry properties.
        // The model's _ENC form decodes \x20 to a blank, giving "DataTraveler 3.0" where ID_MODEL
        // has an underscore, and ID_PART_TABLE_TYPE becomes the content "dos".
        tree.writeUdevData({8, 16},
                           "S:disk/by-id/usb-Kingston_DataTraveler_3.0_E0D55EA5741BF3A0C8650F1D-0:0\n"
                           "W:12\nI:2114371\n"
                           "E:ID_BUS=usb\nE:ID_VENDOR=Kingston\nE:ID_VENDOR_ENC=Kingston\n"
                           "E:ID_MODEL=DataTraveler_3.0\nE:ID_MODEL_ENC=DataTraveler\\x203.0\n"
                           "E:ID_REVISION=PMAP\nE:ID_SERIAL_SHORT=E0D55EA5741BF3A0C8650F1D\n"
                           "E:ID_PART_TABLE_TYPE=dos\nG:systemd\n");

        // A USB card reader: sysfs knows its strings, udev words them differently.
        const std::string reader = std::string(usbHub) + "/2-3/2-3:1.0/host7/target7:0:0/7:0:0:0";
        // Its sysfs vendor, model and USB serial stay in the expected description even with udev
        // present; only the content "gpt" comes from udev.
        tree.addDisk(reader + "/block/sdc", {8, 32}, 62333952, 512, true);
        tree.writeDeviceFile(reader + "/vendor", "Generic-\n");
        tree.writeDeviceFile(reader + "/model", "SD/MMC          \n");
        tree.writeDeviceFile(reader + "/rev", "1.00\n");
        tree.writeDeviceFile(std::string(usbHub) + "/2-3/idVendor", "0bda\n");
        tree.writeDeviceFile(std::string(usbHub) + "/2-3/idProduct", "0158\n");
        tree.writeDeviceFile(std::string(usbHub) + "/2-3/serial", "000000000819\n");
        tree.writeUdevData({8, 32}, "E:ID_BUS=usb\nE:ID_VENDOR=Realtek\nE:ID_MODEL=Card_Reader\n"
                                    "E:ID_SERIAL_SHORT=REALTEK000\nE:ID_PART_TABLE_TYPE=gpt\n");

        // The NVMe system disk, whose controller reports a serial number of blanks.
        const std::string nvme = "pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0";
        tree.addDisk(nvme + "/nvme0n1", {259, 0}, 1000215216, 512, false, false);
        tree.addPartition("nvme0n1", "nvme0n1p1", {259, 1}, 1000212480);
        tree.writeDeviceFile(nvme + "/model", "WDC PC SN530 SDBPNPZ-512G-1002\n");
        // A serial number made of blanks counts as missing: with udev the expected serial is
        // 21123K801234, and without udev it is nullopt.
        tree.writeDeviceFile(nvme + "/serial", "                    \n");
        tree.writeDeviceFile(nvme + "/firmware_rev", "21106000\n");
        tree.addMount("/", {259, 1}, "/dev/nvme0n1p1");
        tree.writeUdevData({259, 0}, "E:ID_MODEL=WDC_PC_SN530_SDBPNPZ-512G-1002\nE:ID_SERIAL_SHORT=21123K801234\n");

        // A SATA data disk: sysfs has the inquiry strings, a cut model and no serial number.
        const std::string sata = "pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0";
        tree.addDisk(sata + "/block/sda", {8, 0}, 3907029168);
        tree.writeDeviceFile(sata + "/vendor", "ATA     \n");
        tree.writeDeviceFile(sata + "/model", "ST2000DM008-2FR1\n");
        tree.writeDeviceFile(sata + "/rev", "0001\n");
        // With udev, the expected description takes the longer model ST2000DM008-2FR102 and the
        // serial ZFL0ABCD. Without udev, the 16-character sysfs model stays and the serial is
        // nullopt.
        tree.writeUdevData({8, 0}, "E:ID_BUS=ata\nE:ID_MODEL=ST2000DM008-2FR102\nE:ID_SERIAL_SHORT=ZFL0ABCD\n");

        // A loop device and a device-mapper volume, each with a udev record of its own.
        tree.addDisk("virtual/block/loop3", {7, 3}, 8192);
        tree.writeDeviceFile("virtual/block/loop3/loop/backing_file", "/var/tmp/images/debian 12.iso\n");
        // Neither this label nor this serial shows up: both expected descriptions keep the backing
        // path as the serial and have no content.
        tree.writeUdevData({7, 3}, "E:ID_FS_LABEL=Debian_12\nE:ID_SERIAL_SHORT=loopserial\n");
        tree.addDisk("virtual/block/dm-0", {254, 0}, 409600, 512, false, false);
        tree.writeDeviceFile("virtual/block/dm-0/dm/name", "vg-data\n");
        // The display name vg-data is the same in both cases, because the dm/name file in sysfs
        // already gives it.
        tree.writeUdevData({254, 0}, "E:DM_NAME=vg-data\n");
    }

    [[nodiscard]] SysfsDiskScanner scanner(bool withUdev) const {
        SystemRoots roots = tree.roots();
        // Points the udev database at a folder that is never created, so no record is found.
        if (!withUdev) roots.udevData = (tree.path() / "run" / "no-udev").string();
        return SysfsDiskScanner(roots);
    }

    SysfsFixture tree;
};

// Fixes isWhole to true; content is the ninth field, which the cases fill from ID_PART_TABLE_TYPE
// when udev is present.
DiscoveredDisk disk(const char* bsdName, const char* name, BlockGeometry geometry, bool removable, bool ejectable,
                    bool internal, std::optional<std::string> protocol, std::optional<std::string> content,
                    std::optional<std::string> vendor, std::optional<std::string> model,
                    std::optional<std::string> revision, std::optional<std::string> serial, bool solidState) {
    return DiscoveredDisk{bsdName,           name,          geometry,           true,
                          removable,         ejectable,     internal,           std::move(protocol),
                          std::move(content), std::move(vendor), std::move(model), std::move(revision),
                          std::move(serial), solidState};
}

struct UdevCase {
    const char* name;
    DiscoveredDisk withUdev;
    DiscoveredDisk withoutUdev;
};
// Makes gtest print a case by its name instead of by its bytes.
void PrintTo(const UdevCase& c, std::ostream* os) { *os << c.name; }

// Each capacity is the 512-byte unit count times 512: 121145344 times 512 is 62026416128 for the
// stick.
const BlockGeometry stickGeometry{512, 121145344, 62026416128};
const BlockGeometry readerGeometry{512, 62333952, 31914983424};
const BlockGeometry nvmeGeometry{512, 1000215216, 512110190592};
const BlockGeometry sataGeometry{512, 3907029168, 2000398934016};

const UdevCase udevCases[] = {
    {"usbStickNamedByUdev",
     disk("sdb", "Kingston DataTraveler 3.0", stickGeometry, false, true, false, "USB", "dos", "Kingston",
          "DataTraveler 3.0", "PMAP", "E0D55EA5741BF3A0C8650F1D", false),
     disk("sdb", "sdb", stickGeometry, false, true, false, "USB", std::nullopt, "        ", "                ", "PMAP",
          std::nullopt, false)},
    {"cardReaderKeepsSysfsWords",
     disk("sdc", "Generic- SD/MMC", readerGeometry, true, true, false, "USB", "gpt", "Generic-", "SD/MMC          ",
          "1.00", "000000000819", false),
     disk("sdc", "Generic- SD/MMC", readerGeometry, true, true, false, "USB", std::nullopt, "Generic-",
          "SD/MMC          ", "1.00", "000000000819", false)},
    {"nvmeBlankSerial",
     disk("nvme0n1", "WDC PC SN530 SDBPNPZ-512G-1002", nvmeGeometry, false, false, true, "NVMe", std::nullopt,
          std::nullopt, "WDC PC SN530 SDBPNPZ-512G-1002", "21106000", "21123K801234", true),
     disk("nvme0n1", "WDC PC SN530 SDBPNPZ-512G-1002", nvmeGeometry, false, false, true, "NVMe", std::nullopt,
          std::nullopt, "WDC PC SN530 SDBPNPZ-512G-1002", "21106000", std::nullopt, true)},
    // udev reads the whole ATA model where the SCSI layer cut it to 16 characters.
    {"sataSerialAndWholeModelFromUdev",
     disk("sda", "ATA ST2000DM008-2FR102", sataGeometry, false, false, true, "SATA", std::nullopt, "ATA     ",
          "ST2000DM008-2FR102", "0001", "ZFL0ABCD", false),
     disk("sda", "ATA ST2000DM008-2FR1", sataGeometry, false, false, true, "SATA", std::nullopt, "ATA     ",
          "ST2000DM008-2FR1", "0001", std::nullopt, false)},
    {"loopKnownByItsBackingFile",
     disk("loop3", "debian 12.iso", {512, 8192, 4194304}, false, false, false, "Loop device", std::nullopt,
          std::nullopt, std::nullopt, std::nullopt, "/var/tmp/images/debian 12.iso", false),
     disk("loop3", "debian 12.iso", {512, 8192, 4194304}, false, false, false, "Loop device", std::nullopt,
          std::nullopt, std::nullopt, std::nullopt, "/var/tmp/images/debian 12.iso", false)},
    {"deviceMapperByItsName",
     disk("dm-0", "vg-data", {512, 409600, 209715200}, false, false, true, std::nullopt, std::nullopt, std::nullopt,
          std::nullopt, std::nullopt, std::nullopt, true),
     disk("dm-0", "vg-data", {512, 409600, 209715200}, false, false, true, std::nullopt, std::nullopt, std::nullopt,
          std::nullopt, std::nullopt, std::nullopt, true)},
};

class SysfsDiskScannerUdevDisks : public SysfsDiskScannerUdev, public ::testing::WithParamInterface<UdevCase> {};

// Each case is checked against two scanners, one reading udev's database and one whose database
// path leads nowhere.
TEST_P(SysfsDiskScannerUdevDisks, SysfsFirstThenUdev) {
    const UdevCase& c = GetParam();
    EXPECT_EQ(scanner(true).disk(c.withUdev.bsdName), c.withUdev);
    EXPECT_EQ(scanner(false).disk(c.withoutUdev.bsdName), c.withoutUdev);
}

INSTANTIATE_TEST_SUITE_P(Fixture, SysfsDiskScannerUdevDisks, ::testing::ValuesIn(udevCases), test::CaseName{});

// Though not flagged removable, the stick must be offered under usbOnly both with and without
// udev, and sdc is the only other disk offered.
TEST_F(SysfsDiskScannerUdev, AnOrdinaryUsbStickIsOfferedByDefault) {
    for (const bool withUdev : {true, false}) {
        SCOPED_TRACE(withUdev);
        const auto stick = scanner(withUdev).disk("sdb");
        ASSERT_TRUE(stick.has_value());
        EXPECT_FALSE(stick->isSolidState) << "its rotational flag of 0 is the bridge's word, not the medium's";
        EXPECT_FALSE(stick->isFixedStorage());
        std::vector<std::string> offered;
        for (const auto& each : scanner(withUdev).scan(DriveVisibility::usbOnly)) offered.push_back(each.bsdName);
        EXPECT_EQ(offered, (std::vector<std::string>{"sdb", "sdc"}));
    }
}

TEST_F(SysfsDiskScannerUdev, TheFingerprintIsTheSameForTheAppAndTheHelper) {
    // Both programs scan the same machine the same way; the udev texts reach the
    // fingerprint trimmed, like every other.
    const auto stick = scanner(true).disk("sdb");
    ASSERT_TRUE(stick.has_value());
    // Built from udev's decoded, trimmed vendor and model and its short serial, with the capacity
    // 62026416128 bytes and 512-byte sectors.
    const DeviceFingerprint expected("E0D55EA5741BF3A0C8650F1D", "Kingston", "DataTraveler 3.0", "PMAP",
                                     62026416128, 512, false, false);
    EXPECT_EQ(stick->fingerprint(), expected);
    EXPECT_EQ(stick->fingerprint().strength(), DeviceFingerprint::Strength::unit);
    // Without udev the stick has no serial number, so its fingerprint strength drops to
    // capacityOnly.
    EXPECT_EQ(scanner(false).disk("sdb")->fingerprint().strength(), DeviceFingerprint::Strength::capacityOnly);
}

// Covers the parser's rules: only "E:" lines count, a later duplicate replaces an earlier one, and
// a value is split at its first "=". Empty values and lines that lack a name or an "=" are
// dropped.
TEST(UdevDeviceData, ReadsThePropertyLinesOfARecord) {
    const auto data = UdevDeviceData::parse(
        "S:disk/by-id/usb-x\nE:ID_VENDOR=SanDisk\nE:ID_VENDOR_ENC=SanDisk\\x20\nE:ID_MODEL=Ultra_Fit\n"
        "E:ID_MODEL_ENC=Ultra\\x20Fit\\x5cX\\x2\nE:ID_EMPTY=\nE:=nameless\nE:NOEQUALS\nX:ID_SERIAL=other\n"
        "E:ID_SERIAL_SHORT=first\nE:ID_SERIAL_SHORT=second\nE:ID_TEXT=a=b");
    EXPECT_EQ(data.value("ID_VENDOR"), "SanDisk");
    // text() prefers the decoded _ENC form, where \x20 becomes a blank, so the trailing blank is
    // kept.
    EXPECT_EQ(data.text("ID_VENDOR"), "SanDisk ") << "the encoded form keeps the device's own blanks";
    // \x5c decodes to a backslash, while \x2 lacks its second hex digit and is kept as written.
    EXPECT_EQ(data.text("ID_MODEL"), "Ultra Fit\\X\\x2") << "a cut-off escape stays as written";
    EXPECT_EQ(data.value("ID_EMPTY"), std::nullopt);
    EXPECT_EQ(data.value("ID_SERIAL"), std::nullopt);
    EXPECT_EQ(data.value("NOEQUALS"), std::nullopt);
    EXPECT_EQ(data.value("ID_SERIAL_SHORT"), "second");
    EXPECT_EQ(data.value("ID_TEXT"), "a=b");
    EXPECT_EQ(data.text("ID_MISSING"), std::nullopt);
    EXPECT_TRUE(UdevDeviceData::parse("").empty());
    // A record file that cannot be read yields an empty set, not an error.
    EXPECT_TRUE(UdevDeviceData::read("/nonexistent/udev/data", {8, 0}).empty());
}

// Bytes 0xff and 0xfe are not valid UTF-8, so each is expected as U+FFFD in both the vendor and
// the display name, which here comes from the vendor alone.
TEST(UdevDeviceData, EscapedBytesThatAreNotUtf8NeverReachTheFingerprint) {
    SysfsFixture tree;
    const std::string stick = std::string(usbHub) + "/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0";
    tree.addDisk(stick + "/block/sdd", {8, 48}, 2048, 512, true);
    tree.writeDeviceFile(std::string(usbHub) + "/2-1/idVendor", "0951\n");
    tree.writeDeviceFile(std::string(usbHub) + "/2-1/idProduct", "1666\n");
    tree.writeUdevData({8, 48}, "E:ID_VENDOR_ENC=Bad\\xff\\xfe\nE:ID_SERIAL_SHORT=ok\n");
    const auto found = SysfsDiskScanner(tree.roots()).disk("sdd");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->vendor, "Bad\uFFFD\uFFFD");
    EXPECT_EQ(found->name, "Bad\uFFFD\uFFFD");
}

}  // namespace
}  // namespace marlowick
