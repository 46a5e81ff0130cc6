/*
 * Tests the wire form and the texts of block errors passed between the helper and the app. Each
 * BlockError case round-trips through its exact JSON, a sector size too wide for int is refused on
 * decode, and a device failure's errno travels as a number that may be absent. A parameterised
 * table then fixes, for every case, the sentence userMessage gives both a BlockError and its wire
 * wrapper, plus the wrapper's diagnostic description. The table shows that only the errno number
 * chooses among the failing-drive, in-use, write-protected and permission sentences; words in the
 * detail never do.
 */
#include "HelperWire/HelperBlockError.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "Block/BlockErrorText.hpp"
#include "HelperWire/WireRoundTrip.hpp"
#include "Support/TestSupport.hpp"

namespace marlowick {
namespace {

// Covers each variant once; the JSON key is the case's name, and its object holds the case's
// fields.
TEST(HelperBlockError, WireFormOfEveryCase) {
    test::expectWireRoundTrip(R"({"outOfBounds":{"startSector":62521300,"sectorCount":64,"deviceSectorCount":62521344}})",
                              HelperBlockError(BlockError{BlockError::OutOfBounds{62521300, 64, 62521344}}));
    test::expectWireRoundTrip(
        R"j({"deviceFailure":{"operation":"read","detail":"lba 2048: errno 5 (Input/output error)"}})j",
        HelperBlockError(BlockError{BlockError::DeviceFailure{"read", "lba 2048: errno 5 (Input/output error)"}}));
    test::expectWireRoundTrip(R"({"negativeSector":{"startSector":-1}})",
                              HelperBlockError(BlockError::NegativeSector{-1}));
    test::expectWireRoundTrip(R"({"misalignedLength":{"length":513,"sectorSize":512}})",
                              HelperBlockError(BlockError::MisalignedLength{513, 512}));
    test::expectWireRoundTrip(R"({"invalidSectorCount":{"sectorCount":0}})",
                              HelperBlockError(BlockError::InvalidSectorCount{0}));
    test::expectWireRoundTrip(R"({"closed":{"operation":"read"}})", HelperBlockError(BlockError::Closed{"read"}));

    // The block layer keeps a sector size in an int: a wider one is refused, not truncated.
    EXPECT_EQ(tryDecodeJson<HelperBlockError>(R"({"misalignedLength":{"length":1,"sectorSize":4294967808}})"),
              std::nullopt);
    // Equality includes the operation, and render prints the case name followed by its labelled
    // fields.
    EXPECT_NE(HelperBlockError(BlockError::Closed{"read"}), HelperBlockError(BlockError::Closed{"write"}));
    EXPECT_EQ(render(HelperBlockError(BlockError::Closed{"read"})), "closed(operation: \"read\")");
}

// A device failure's errno crosses as a number beside its detail; a helper of the previous
// version sends none, which reads as no failed call, never as a refused frame.
TEST(HelperBlockError, CarriesTheErrnoAsANumber) {
    test::expectWireRoundTrip(
        R"j({"deviceFailure":{"operation":"open","detail":"open /dev/sdb: errno 16 (Device or resource busy)","errorNumber":16}})j",
        HelperBlockError(BlockError{BlockError::DeviceFailure{"open", "open /dev/sdb: errno 16 (Device or resource busy)",
                                                              EBUSY}}));
    // A frame without errorNumber still decodes and equals a failure whose errno is 0.
    const auto previous =
        tryDecodeJson<HelperBlockError>(R"j({"deviceFailure":{"operation":"open","detail":"open /dev/sdb: errno 16 (x)"}})j");
    ASSERT_TRUE(previous.has_value());
    const HelperBlockError withoutNumber(BlockError{BlockError::DeviceFailure{"open", "open /dev/sdb: errno 16 (x)", 0}});
    EXPECT_EQ(*previous, withoutNumber);
    // render adds errorNumber after the detail.
    EXPECT_EQ(render(HelperBlockError(BlockError{BlockError::DeviceFailure{"read", "lba 0: errno 5 (x)", EIO}})),
              "deviceFailure(operation: \"read\", detail: \"lba 0: errno 5 (x)\", errorNumber: 5)");
}

// One row of the text table: the error, the sentence userMessage must give, and the diagnostic
// description of the wrapped error.
struct TextCase {
    const char* name;
    BlockError error;
    const char* userText;
    const char* diagnostic;
};

// The addressed-region sentence is shared by all four range and length errors.
constexpr const char* addressed =
    "Marlowick addressed a region this drive doesn't have. That's a bug in Marlowick \u2014 the drive was not changed.";
constexpr const char* permission =
    "Linux didn't allow Marlowick to use this drive. A security policy on this computer (AppArmor, SELinux or a "
    "locked-down kernel) is most likely keeping programs from using drives directly. Check that policy, or ask "
    "whoever manages this computer, then try again.";

constexpr const char* inUse =
    "This drive is still in use \u2014 by another program, or by a stopped Marlowick operation that hasn't ended yet "
    "\u2014 so Marlowick couldn't open it for itself. Wait a moment, close any program that uses the drive and "
    "unmount its volumes wherever they are mounted, then try again.";
constexpr const char* writeProtected =
    "This drive is write-protected, so Marlowick couldn't write to it. If it has a write-protect switch, turn it "
    "off, then plug it back in and try again.";

class BlockErrorTexts : public ::testing::TestWithParam<TextCase> {};

// Both userMessage overloads must agree, so wrapping an error for the wire changes nothing the
// user reads.
TEST_P(BlockErrorTexts, AreExact) {
    const TextCase& c = GetParam();
    EXPECT_EQ(userMessage(c.error), c.userText);
    EXPECT_EQ(userMessage(HelperBlockError(c.error)), c.userText);
    EXPECT_EQ(diagnosticDescription(HelperBlockError(c.error)), c.diagnostic);
}

// A closed error's wording follows the operation: writing, reading, or "working with it" for
// flush. A device failure's sentence follows its errno: EBUSY gives in use, EROFS write-protected,
// EACCES and EPERM permission, and any other errno or none gives the failing-drive sentence worded
// by operation. The rows with 160 and 10 show they are not taken for 16 and 1.
INSTANTIATE_TEST_SUITE_P(
    EveryCase, BlockErrorTexts,
    ::testing::Values(
        TextCase{"negativeSector", {BlockError::NegativeSector{-8}}, addressed, "negative sector -8"},
        TextCase{"outOfBounds",
                 {BlockError::OutOfBounds{62521300, 64, 62521344}},
                 addressed,
                 "out of bounds: 64 sector(s) at 62521300 on a 62521344-sector device"},
        TextCase{"misalignedLength", {BlockError::MisalignedLength{1000, 512}}, addressed,
                 "misaligned length 1000 for 512B sectors"},
        TextCase{"invalidSectorCount", {BlockError::InvalidSectorCount{-3}}, addressed, "invalid sector count -3"},
        TextCase{"closedWrite",
                 {BlockError::Closed{"write"}},
                 "The connection to the drive closed before Marlowick finished writing to it \u2014 it was most likely "
                 "unplugged.",
                 "device already closed during write"},
        TextCase{"closedRead",
                 {BlockError::Closed{"read"}},
                 "The connection to the drive closed before Marlowick finished reading it \u2014 it was most likely "
                 "unplugged.",
                 "device already closed during read"},
        TextCase{"closedFlush",
                 {BlockError::Closed{"flush"}},
                 "The connection to the drive closed before Marlowick finished working with it \u2014 it was most "
                 "likely unplugged.",
                 "device already closed during flush"},
        TextCase{"readFailure",
                 {BlockError::DeviceFailure{"read", "lba 2048: errno 5 (Input/output error)", EIO}},
                 "The drive reported an error while Marlowick was reading it. It may have been unplugged, or it may "
                 "be failing.",
                 "device failure during read: lba 2048: errno 5 (Input/output error)"},
        TextCase{"openFailure",
                 {BlockError::DeviceFailure{"open", "open /dev/sdb: errno 6 (No such device or address)", ENXIO}},
                 "The drive reported an error while Marlowick was opening it. It may have been unplugged, or it may "
                 "be failing.",
                 "device failure during open: open /dev/sdb: errno 6 (No such device or address)"},
        // A drive another program holds is not a failing drive.
        TextCase{"openBusy",
                 {BlockError::DeviceFailure{"open", "open /dev/sdb: errno 16 (Device or resource busy)", EBUSY}},
                 inUse,
                 "device failure during open: open /dev/sdb: errno 16 (Device or resource busy)"},
        TextCase{"writeBusy", {BlockError::DeviceFailure{"write", "lba 0: errno 16 (x)", EBUSY}}, inUse,
                 "device failure during write: lba 0: errno 16 (x)"},
        // The words are for the diagnostics: without a failed call's errno they decide nothing.
        TextCase{"busyWordsWithoutErrno",
                 {BlockError::DeviceFailure{"write", "Device or resource busy"}},
                 "The drive reported an error while Marlowick was writing to it. It may have been unplugged, or it "
                 "may be failing.",
                 "device failure during write: Device or resource busy"},
        TextCase{"readOnlyMedium",
                 {BlockError::DeviceFailure{"write", "lba 0: errno 30 (Read-only file system)", EROFS}},
                 writeProtected,
                 "device failure during write: lba 0: errno 30 (Read-only file system)"},
        TextCase{"readOnlyOpen", {BlockError::DeviceFailure{"open", "open /dev/sdb: errno 30 (x)", EROFS}},
                 writeProtected, "device failure during open: open /dev/sdb: errno 30 (x)"},
        TextCase{"readOnlyWordsWithoutErrno",
                 {BlockError::DeviceFailure{"open", "Read-only file system"}},
                 "The drive reported an error while Marlowick was opening it. It may have been unplugged, or it may "
                 "be failing.",
                 "device failure during open: Read-only file system"},
        TextCase{"errno160IsNotBusy",
                 {BlockError::DeviceFailure{"read", "errno 160 (x)", 160}},
                 "The drive reported an error while Marlowick was reading it. It may have been unplugged, or it may "
                 "be failing.",
                 "device failure during read: errno 160 (x)"},
        TextCase{"writeFailure",
                 {BlockError::DeviceFailure{"write", "lba 0: errno 28 (No space left on device)", ENOSPC}},
                 "The drive reported an error while Marlowick was writing to it. It may have been unplugged, or it "
                 "may be failing.",
                 "device failure during write: lba 0: errno 28 (No space left on device)"},
        TextCase{"flushFailure",
                 {BlockError::DeviceFailure{"flush", "errno 5 (Input/output error)", EIO}},
                 "The drive reported an error while Marlowick was working with it. It may have been unplugged, or it "
                 "may be failing.",
                 "device failure during flush: errno 5 (Input/output error)"},
        TextCase{"errno13", {BlockError::DeviceFailure{"read", "lba 0: errno 13 (Permission denied)", EACCES}}, permission,
                 "device failure during read: lba 0: errno 13 (Permission denied)"},
        TextCase{"errno1ByNumber", {BlockError::DeviceFailure{"flush", "errno 1 (x)", EPERM}}, permission,
                 "device failure during flush: errno 1 (x)"},
        TextCase{"notPermittedWordsWithoutErrno",
                 {BlockError::DeviceFailure{"open", "Operation not permitted"}},
                 "The drive reported an error while Marlowick was opening it. It may have been unplugged, or it may "
                 "be failing.",
                 "device failure during open: Operation not permitted"},
        TextCase{"errno10IsNoPermissionFailure",
                 {BlockError::DeviceFailure{"read", "errno 10 (No child processes)", ECHILD}},
                 "The drive reported an error while Marlowick was reading it. It may have been unplugged, or it may "
                 "be failing.",
                 "device failure during read: errno 10 (No child processes)"},
        TextCase{"wordingIsCaseSensitive",
                 {BlockError::DeviceFailure{"read", "permission denied"}},
                 "The drive reported an error while Marlowick was reading it. It may have been unplugged, or it may "
                 "be failing.",
                 "device failure during read: permission denied"}),
    test::CaseName{});

}  // namespace
}  // namespace marlowick
