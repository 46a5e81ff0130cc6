/*
 * Checks RawWriteRouting in two steps: from a file name, an ISO inspection and UEFI boot evidence
 * to a Verdict, then from that Verdict to what the user sees. route is tested both in its
 * three-argument form and through an IsoHeader. Verdict::blocked gives a title and message for a
 * boot record, bootabilityNote gives an optional note, and render gives a case form that failure
 * output uses. Each test is a table whose rows are traced by name.
 */
#include "Image/RawWriteRouting.hpp"

#include "Image/RawWriteMessages.hpp"

#include <gtest/gtest.h>

namespace marlowick {
namespace {

using RawWriteRouting::Bootability;
using RawWriteRouting::RefusalReason;
using RawWriteRouting::Verdict;

// Payload-free inspections shared by the rows: hybrid goes to a raw write, plain to multiboot, and
// foreign leaves the file name to decide.
const IsoInspection hybrid{IsoInspection::Isohybrid{}};
const IsoInspection plain{IsoInspection::PlainIso9660{}};
const IsoInspection foreign{IsoInspection::NotIso9660{}};
// Expected for a foreign file whose name isn't an .img, .img.gz or .img.xz.
const Verdict notADiskImage{Verdict::Refuse{RefusalReason{RefusalReason::NotADiskImage{}}}};
// Expected for every plain ISO row, whatever its name or UEFI evidence.
const Verdict multiboot{Verdict::UseMultiboot{}};

// Raw-write verdicts differ only in bootability, so a row needs to name just that.
Verdict rawWrite(Bootability bootability) { return Verdict{Verdict::RawWrite{bootability}}; }

// Turns an optional view into an owned optional string so it can be compared with
// bootabilityNote's result; an absent view stays absent.
std::optional<std::string> text(std::optional<std::string_view> view) {
    if (!view) return std::nullopt;
    return std::string(*view);
}

// For a hybrid image the UEFI evidence alone picks the bootability: present gives biosAndUefi,
// none gives biosOnly, unknown gives uefiUnconfirmed and only32Bit gives biosAnd32BitUefi. For a
// foreign file the name decides. .img, .img.gz or .img.xz in any case gives unverified whatever
// the evidence, even with whitespace around the name or before the suffix. Other names, a second
// compression suffix and an empty name give notADiskImage.
TEST(RawWriteRouting, RoutesEachInspectionByItsEvidenceOrName) {
    struct Row {
        const char* name;
        IsoInspection inspection;
        IsoUefiBoot uefiBoot;
        Verdict expected;
    };
    // Unreadable and Damaged inspections refuse before the name counts: disk.img with present
    // evidence still refuses. The detail text goes into the reason unchanged. A cutShort fault
    // becomes Incomplete, while undecodable and checksumMismatch become Damaged.
    const Row rows[] = {
        {"linux.iso", hybrid, IsoUefiBoot::present, rawWrite(Bootability::biosAndUefi)},
        {"linux.iso", hybrid, IsoUefiBoot::none, rawWrite(Bootability::biosOnly)},
        {"linux.iso", hybrid, IsoUefiBoot::unknown, rawWrite(Bootability::uefiUnconfirmed)},
        {"memtest.iso", hybrid, IsoUefiBoot::only32Bit, rawWrite(Bootability::biosAnd32BitUefi)},
        // A plain ISO goes to Ventoy whatever its name or evidence.
        {"windows.iso", plain, IsoUefiBoot::present, multiboot},
        {"disk.img", plain, IsoUefiBoot::none, multiboot},
        {"disk.img", foreign, IsoUefiBoot::unknown, rawWrite(Bootability::unverified)},
        {"backup.IMG.XZ", foreign, IsoUefiBoot::unknown, rawWrite(Bootability::unverified)},
        {"DISK.IMG.GZ", foreign, IsoUefiBoot::present, rawWrite(Bootability::unverified)},
        {"  disk.img.gz\n", foreign, IsoUefiBoot::unknown, rawWrite(Bootability::unverified)},
        {"disk.img \t.xz", foreign, IsoUefiBoot::unknown, rawWrite(Bootability::unverified)},
        {"disk.img\u00A0", foreign, IsoUefiBoot::unknown, rawWrite(Bootability::unverified)},
        {"notes.txt", foreign, IsoUefiBoot::unknown, notADiskImage},
        {"image.img.zip", foreign, IsoUefiBoot::unknown, notADiskImage},
        {"disk.img.gz.xz", foreign, IsoUefiBoot::unknown, notADiskImage},  // one suffix only
        {"image.iso", foreign, IsoUefiBoot::unknown, notADiskImage},
        {".gz", foreign, IsoUefiBoot::unknown, notADiskImage},
        {"", foreign, IsoUefiBoot::unknown, notADiskImage},
        {"disk.img", IsoInspection{IsoInspection::Unreadable{"read failed: Input/output error"}}, IsoUefiBoot::present,
         Verdict{Verdict::Refuse{RefusalReason{RefusalReason::Unreadable{"read failed: Input/output error"}}}}},
        // What the decoder blamed decides, never its text.
        {"disk.img.gz", IsoInspection{IsoInspection::Damaged{"bad", RawImageFault::undecodable}},
         IsoUefiBoot::unknown, Verdict{Verdict::Refuse{RefusalReason{RefusalReason::Damaged{"bad"}}}}},
        {"disk.img.gz", IsoInspection{IsoInspection::Damaged{"bad", RawImageFault::checksumMismatch}},
         IsoUefiBoot::unknown, Verdict{Verdict::Refuse{RefusalReason{RefusalReason::Damaged{"bad"}}}}},
        {"disk.img.xz", IsoInspection{IsoInspection::Damaged{"bad", RawImageFault::cutShort}},
         IsoUefiBoot::unknown, Verdict{Verdict::Refuse{RefusalReason{RefusalReason::Incomplete{"bad"}}}}},
    };
    for (const Row& row : rows) {
        // Several rows share a name, such as linux.iso or disk.img.gz, so a failure shows the name
        // together with the values compared.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(RawWriteRouting::route(row.name, row.inspection, row.uefiBoot), row.expected);
        // The header overload must reach the same verdict; the header's boot record is unknown and
        // its second field empty, so only the inspection and the UEFI evidence vary from row to
        // row.
        const IsoHeader header{row.inspection, std::nullopt, IsoBootRecord::unknown, row.uefiBoot};
        EXPECT_EQ(RawWriteRouting::route(row.name, header), row.expected);
    }
}

// Each blocked choice has a title of its own that names what is wrong with the file: a
// damaged image is never told it "can't be written that way".
TEST(RawWriteRouting, BlockedTitlesMessagesAndBootabilityNotes) {
    const Verdict unreadable{Verdict::Refuse{RefusalReason{RefusalReason::Unreadable{"secret detail"}}}};
    struct Row {
        const char* name;
        Verdict verdict;
        IsoBootRecord bootRecord;
        std::optional<std::string_view> title;  // with the message; none: not blocked
        std::optional<std::string_view> blocked;
        std::optional<std::string_view> note;
    };
    const Row rows[] = {
        {"biosAndUefi", rawWrite(Bootability::biosAndUefi), IsoBootRecord::none, std::nullopt, std::nullopt,
         "This image boots on BIOS and UEFI machines once it's written."},
        // Its only UEFI loader is for 32-bit firmware: not "BIOS and UEFI machines".
        {"biosAnd32BitUefi", rawWrite(Bootability::biosAnd32BitUefi), IsoBootRecord::elTorito, std::nullopt,
         std::nullopt, "This image boots on BIOS and 32-bit UEFI machines once it's written."},
        {"biosOnly", rawWrite(Bootability::biosOnly), IsoBootRecord::elTorito, std::nullopt, std::nullopt,
         std::nullopt},
        {"uefiUnconfirmed", rawWrite(Bootability::uefiUnconfirmed), IsoBootRecord::unknown, std::nullopt,
         std::nullopt, "This image is built to start a PC from a USB drive once it's written."},
        {"unverified", rawWrite(Bootability::unverified), IsoBootRecord::unknown, std::nullopt, std::nullopt,
         "This image is written exactly as-is. Marlowick can't tell whether it boots — that depends on the image."},
        {"unreadable", unreadable, IsoBootRecord::elTorito, "That file couldn't be read",
         "Marlowick couldn't read that file. Check that it finished downloading and try again.", std::nullopt},
        {"damaged", Verdict{Verdict::Refuse{RefusalReason{RefusalReason::Damaged{"secret detail"}}}},
         IsoBootRecord::unknown, "This image is damaged",
         "This image is damaged: its compressed data doesn't unpack as the file says it should. The drive wasn't "
         "changed. Download the image again.",
         std::nullopt},
        {"incomplete", Verdict{Verdict::Refuse{RefusalReason{RefusalReason::Incomplete{"secret detail"}}}},
         IsoBootRecord::unknown, "This image is incomplete",
         "This image is incomplete or damaged: its end is missing, as after a download that didn't finish. The "
         "drive wasn't changed. Download the image again.",
         std::nullopt},
        {"notADiskImage", notADiskImage, IsoBootRecord::none, "That file isn't a disk image",
         "That file isn't a disk image Marlowick can write. Pick an .iso, or an .img (it may be compressed as "
         ".img.xz or .img.gz).",
         std::nullopt},
        {"multibootWithoutBootRecord", multiboot, IsoBootRecord::none,
         "This image can't be written directly to a drive",
         "This disc image can't be written directly to a drive. Prepare the drive with Ventoy instead, then add "
         "this image to it.",
         std::nullopt},
        {"multibootElTorito", multiboot, IsoBootRecord::elTorito, "This image can't be written directly to a drive",
         RawWriteMessages::useMultiboot, std::nullopt},
        {"multibootUnknown", multiboot, IsoBootRecord::unknown, "This image can't be written directly to a drive",
         "This disc image doesn't boot when it's written directly to a drive — Windows installers and most "
         "non-Linux ISOs work this way. Prepare the drive with Ventoy instead, then add this image to it: it'll "
         "boot from there.",
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The expected Blocked is built only for rows with a message, whose title is then set too;
        // every other row expects nullopt.
        const std::optional<RawWriteRouting::Blocked> blocked =
            row.blocked ? std::optional(RawWriteRouting::Blocked{std::string(*row.title), std::string(*row.blocked)})
                        : std::nullopt;
        EXPECT_EQ(row.verdict.blocked(row.bootRecord), blocked);
        EXPECT_EQ(row.verdict.bootabilityNote(), text(row.note));
    }
}

// render prints the case name with labelled payloads, quoting detail strings as given, parentheses
// included; a case without a payload prints only its name.
TEST(RawWriteRouting, RendersVerdictsInTheCaseForm) {
    EXPECT_EQ(render(rawWrite(Bootability::uefiUnconfirmed)), "rawWrite(bootability: uefiUnconfirmed)");
    EXPECT_EQ(render(Verdict{Verdict::Refuse{RefusalReason{RefusalReason::Unreadable{"not a gzip image (bad header)"}}}}),
              "refuse(reason: unreadable(detail: \"not a gzip image (bad header)\"))");
    EXPECT_EQ(render(Verdict{Verdict::Refuse{RefusalReason{RefusalReason::Damaged{"invalid block type"}}}}),
              "refuse(reason: damaged(detail: \"invalid block type\"))");
    EXPECT_EQ(render(Verdict{Verdict::Refuse{RefusalReason{RefusalReason::Incomplete{"ended"}}}}),
              "refuse(reason: incomplete(detail: \"ended\"))");
    EXPECT_EQ(render(notADiskImage), "refuse(reason: notADiskImage)");
    EXPECT_EQ(render(multiboot), "useMultiboot");
}

}  // namespace
}  // namespace marlowick
