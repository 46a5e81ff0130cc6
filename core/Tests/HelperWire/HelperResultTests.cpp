/*
 * Tests how drive-operation outcomes are flattened into HelperDriveOperationReport and how helper
 * results travel as JSON. Install, format and raw-write reports become completed, overallSuccess
 * and wasCancelled flags, plus optional keys such as abortedReason, refusal, rawWriteVerification,
 * bytesOverwritten, stoppedAt, failedAt and imageDefect. Each is checked against an exact frame by
 * test::expectWireRoundTrip. Frames that lack a key or hold an unknown value must still decode,
 * with that value read as absent, or as DriveRefusal::other for a refusal. The last tests cover
 * HelperDriveStatus, HelperDriveUsage and the payload cases of HelperResult.
 */
#include "HelperWire/HelperResult.hpp"

#include <gtest/gtest.h>

#include "HelperWire/WireRoundTrip.hpp"

namespace marlowick {
namespace {

using Report = HelperDriveOperationReport;
using Kind = HelperDriveOperationReport::Kind;

// Builds an install report with every write, verify and flush step passed. formatOk is set only
// when a format was done, so an update leaves it unset.
VentoyInstallReport passedInstall(bool formatPerformed) {
    VentoyInstallReport report;
    report.formatPerformed = formatPerformed;
    report.mbrWriteOk = report.mbrVerifyOk = report.coreWriteOk = report.coreVerifyOk = true;
    if (formatPerformed) report.formatOk = true;
    report.ventoyDiskWriteOk = report.ventoyDiskVerifyOk = report.flushOk = true;
    report.notes = {"first", "second"};
    return report;
}

// A raw write whose write and flush passed. The caller chooses whether a read-back ran, its
// result, and whether the flush was honoured.
RawImageWriteReport rawWrite(bool verifyPerformed, std::optional<bool> verifyOk, std::optional<bool> honoured) {
    RawImageWriteReport report;
    report.verifyPerformed = verifyPerformed;
    report.writeOk = true;
    report.flushOk = true;
    report.verifyOk = verifyOk;
    report.flushHonoured = honoured;
    return report;
}

// A raw write its image ended once `bytes` of it were written, in 512-byte sectors.
RawImageWriteReport endedByTheImage(RawImageDefect defect, std::int64_t bytes) {
    RawImageWriteReport report = rawWrite(true, std::nullopt, std::nullopt);
    report.sectorSize = 512;
    // Worked: 7340032 / 512 = 14336 sectors, which the frame reports back as 7340032 bytes
    // overwritten. Write is marked failed while flush and read-back stay unset.
    report.sectorsWritten = bytes / 512;
    report.imageBytes = bytes;
    report.writeOk = false;
    report.flushOk = std::nullopt;
    report.imageDefect = defect;
    return report;
}

TEST(HelperDriveOperationReport, FlattensInstallResults) {
    // An abort carries only its reason: completed and overallSuccess are false, and notes are
    // empty.
    const Report aborted(Kind::prepare, VentoyInstallResult{VentoyInstallResult::Aborted{"drive too small"}});
    test::expectWireRoundTrip(R"({"kind":"prepare","completed":false,"overallSuccess":false,"wasCancelled":false,)"
                              R"("notes":[],"abortedReason":"drive too small"})",
                              aborted);

    // An update formats nothing and can still pass.
    const Report update(Kind::update, VentoyInstallResult{VentoyInstallResult::Completed{passedInstall(false)}});
    // A completed install's notes are copied into the frame in order, and no abortedReason key
    // appears.
    test::expectWireRoundTrip(R"({"kind":"update","completed":true,"overallSuccess":true,"wasCancelled":false,)"
                              R"("notes":["first","second"]})",
                              update);

    // Every step passed, yet a cancel during writeVentoyDisk counts as completed but not
    // successful. The install report gets no rawWriteVerification.
    VentoyInstallReport cancelled = passedInstall(true);
    cancelled.cancelledAtStage = InstallStage::writeVentoyDisk;
    const Report stopped(Kind::prepare, VentoyInstallResult{VentoyInstallResult::Completed{cancelled}});
    EXPECT_TRUE(stopped.completed);
    EXPECT_TRUE(stopped.wasCancelled);
    EXPECT_FALSE(stopped.overallSuccess);
    EXPECT_FALSE(stopped.rawWriteVerification.has_value());

    VentoyInstallReport unformatted = passedInstall(true);
    // A format was performed but its result is unset, which fails the whole run.
    unformatted.formatOk = std::nullopt;
    EXPECT_FALSE(Report(Kind::prepare, VentoyInstallResult{VentoyInstallResult::Completed{unformatted}}).overallSuccess);
}

TEST(HelperDriveOperationReport, FormatReportsCarryNoVerification) {
    FormatReport format;
    format.mbrWriteOk = format.mbrVerifyOk = format.scrubOk = format.formatOk = format.formatVerifyOk = format.flushOk =
        true;
    // A format run with every step passed is completed and successful, not cancelled, with no
    // notes and both trailing optionals empty.
    const Report passed = Report::completedRun(Kind::removeVentoy, format);
    EXPECT_EQ(passed, Report(Kind::removeVentoy, true, true, false, {}, std::nullopt, std::nullopt));
    // One unset step, here the scrub, is enough to fail the run.
    format.scrubOk = std::nullopt;
    EXPECT_FALSE(Report::completedRun(Kind::removeVentoy, format).overallSuccess);
}

TEST(HelperDriveOperationReport, RawWritesSayHowFarTheReadBackCanBeTrusted) {
    // Without a read-back the verification is "none" and the write still passes. A passed
    // read-back gives "medium" only when the flush was honoured, and "cacheUncertain" when it was
    // refused or unknown. A failed read-back fails the write with failedAt "verify", while one
    // with no result fails it without a failedAt key.
    const struct {
        RawImageWriteReport report;
        bool success;
        std::string verification;
        std::string failedAt = "";  // the keys after the verification
    } cases[] = {
        {rawWrite(false, std::nullopt, true), true, "none"},
        {rawWrite(true, true, false), true, "cacheUncertain"},
        {rawWrite(true, true, std::nullopt), true, "cacheUncertain"},
        {rawWrite(true, true, true), true, "medium"},
        {rawWrite(true, false, true), false, "none", R"(,"failedAt":"verify")"},
        {rawWrite(true, std::nullopt, true), false, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verification);
        // No kind is passed, yet every frame here says writeRawImage.
        const Report report(RawImageWriteResult{RawImageWriteResult::Completed{c.report}});
        test::expectWireRoundTrip(R"({"kind":"writeRawImage","completed":true,"overallSuccess":)" +
                                      std::string(c.success ? "true" : "false") +
                                      R"(,"wasCancelled":false,"notes":[],"rawWriteVerification":")" + c.verification +
                                      "\"" + c.failedAt + "}",
                                  report);
    }
    const Report aborted(RawImageWriteResult{RawImageWriteResult::Aborted{"image is empty (0 bytes)"}});
    // An aborted raw write equals the generic aborted report for writeRawImage with the same
    // reason.
    EXPECT_EQ(aborted, Report::aborted(Kind::writeRawImage, "image is empty (0 bytes)"));
}

// A write stopped before its first sector left the drive as it was: it is reported as
// cancelled before writing (not run), never as stopped part-way with the drive perhaps
// partly written.
TEST(HelperDriveOperationReport, ARawWriteCancelledBeforeItsFirstSectorDidNotRun) {
    // Only a stop in the write stage with zero sectors written counts as not run. After 1024
    // sectors, or during the read-back, the report is completed and cancelled.
    const struct {
        const char* name;
        RawWriteStage stage;
        std::int64_t sectorsWritten;
        bool completed;
    } cases[] = {
        {"atTheFirstChunk", RawWriteStage::write, 0, false},
        {"afterAChunk", RawWriteStage::write, 1024, true},
        {"inTheReadBack", RawWriteStage::verify, 1024, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawImageWriteReport stopped;
        stopped.verifyPerformed = true;
        stopped.sectorsWritten = c.sectorsWritten;
        stopped.cancelledAtStage = c.stage;
        // No write, flush or verify result is set; the stage and sector count alone vary across
        // rows.
        const Report report(RawImageWriteResult{RawImageWriteResult::Completed{stopped}});
        EXPECT_EQ(report.completed, c.completed);
        EXPECT_TRUE(report.wasCancelled);
        EXPECT_FALSE(report.overallSuccess);
        // For the not-run row, the report must equal the result given when a WriteRawImage command
        // is cancelled before it starts.
        if (!c.completed) {
            EXPECT_EQ(HelperResult{HelperResult::DriveOperation{report}},
                      HelperResult::cancelledBeforeStart(
                          HelperCommand{HelperCommand::WriteRawImage{HelperDiskRef("/dev/sdb", 512, 8, std::nullopt),
                                                                     "/home/u/a.img", true}}));
        }
    }
}

// The window words a refusal by its kind and a stop by how much of the drive it overwrote;
// both travel as optional keys, and a kind from a newer helper still reads as a refusal.
TEST(HelperDriveOperationReport, CarriesTheRefusalsKindAndHowMuchAStopOverwrote) {
    // DriveRefusal::imageTooLarge adds "refusal":"imageTooLarge" after the reason.
    const Report refused(RawImageWriteResult{
        RawImageWriteResult::Aborted{"image is larger than the device", DriveRefusal::imageTooLarge}});
    test::expectWireRoundTrip(R"({"kind":"writeRawImage","completed":false,"overallSuccess":false,)"
                              R"("wasCancelled":false,"notes":[],"abortedReason":"image is larger than the device",)"
                              R"("refusal":"imageTooLarge"})",
                              refused);

    // The write was stopped after 800 sectors: 800 * 512 = 409600 bytes overwritten, matching the
    // 409600 image bytes written. imageSizeBytes is not set, so no imageSize key appears.
    RawImageWriteReport stopped = rawWrite(true, std::nullopt, std::nullopt);
    stopped.sectorSize = 512;
    stopped.sectorsWritten = 800;
    stopped.writeOk = std::nullopt;
    stopped.imageBytes = 409600;
    stopped.cancelledAtStage = RawWriteStage::write;
    test::expectWireRoundTrip(R"({"kind":"writeRawImage","completed":true,"overallSuccess":false,)"
                              R"("wasCancelled":true,"notes":[],"rawWriteVerification":"none",)"
                              R"("bytesOverwritten":409600,"stoppedAt":"write","imageBytesWritten":409600})",
                              Report(RawImageWriteResult{RawImageWriteResult::Completed{stopped}}));

    const Report damaged(RawImageWriteResult{RawImageWriteResult::Aborted{
        "image is damaged: the compressed image could not be decoded (corrupt or not gzip)", DriveRefusal::imageDamaged}});
    test::expectWireRoundTrip(R"({"kind":"writeRawImage","completed":false,"overallSuccess":false,)"
                              R"("wasCancelled":false,"notes":[],"abortedReason":"image is damaged: the compressed )"
                              R"json(image could not be decoded (corrupt or not gzip)","refusal":"imageDamaged"})json",
                              damaged);

    // An unknown refusal name decodes without error and reads as DriveRefusal::other.
    const auto newer = tryDecodeJson<Report>(
        R"({"kind":"prepare","completed":false,"overallSuccess":false,"wasCancelled":false,"notes":[],)"
        R"("abortedReason":"…","refusal":"somethingNew"})");
    ASSERT_TRUE(newer.has_value());
    EXPECT_EQ(newer->refusal, DriveRefusal::other);
}

// A raw write that its image ended part-way says what about the image did, as an optional
// key: a frame without it (an older helper's, or any other failure) reads as none, and so
// does a defect this build doesn't know.
TEST(HelperDriveOperationReport, CarriesWhatAboutTheImageEndedARawWrite) {
    // writeOk is false with no cancel stage, which gives failedAt "write" and puts the defect
    // under "imageDefect". 7340032 is a whole number of 512-byte sectors, so bytes overwritten and
    // image bytes written agree.
    RawImageWriteReport cut = endedByTheImage(RawImageDefect::incomplete, 7340032);
    cut.notes = {"source read failed after 7340032 bytes: the compressed image ended mid-stream"};
    test::expectWireRoundTrip(
        R"({"kind":"writeRawImage","completed":true,"overallSuccess":false,"wasCancelled":false,)"
        R"("notes":["source read failed after 7340032 bytes: the compressed image ended mid-stream"],)"
        R"("rawWriteVerification":"none","imageDefect":"incomplete","bytesOverwritten":7340032,)"
        R"("failedAt":"write","imageBytesWritten":7340032})",
        Report(RawImageWriteResult{RawImageWriteResult::Completed{cut}}));

    // For the other defects only the key is checked, with its expected name taken from
    // rawImageDefectRawValues, and decoding must give back the report unchanged.
    for (const RawImageDefect defect : {RawImageDefect::checksumMismatch, RawImageDefect::changedWhileWritten}) {
        cut.imageDefect = defect;
        const Report sent(RawImageWriteResult{RawImageWriteResult::Completed{cut}});
        const std::string frame = serializeJsonDocument(JsonCoding<Report>::encode(sent)).value_or("");
        EXPECT_NE(frame.find(std::string(R"("imageDefect":")") + std::string(rawImageDefectRawValues.text(defect)) + '"'),
                  std::string::npos)
            << frame;
        EXPECT_EQ(tryDecodeJson<Report>(frame), sent);
    }

    const std::string failedPartWay =
        R"({"kind":"writeRawImage","completed":true,"overallSuccess":false,"wasCancelled":false,"notes":[],)"
        R"("bytesOverwritten":512)";
    // A missing key and an unknown defect name both decode, leaving imageDefect unset while
    // bytesOverwritten still reads as 512.
    for (const auto& [name, frame] : {std::pair{"withoutTheKey", failedPartWay + "}"},
                                      std::pair{"newerDefect", failedPartWay + R"(,"imageDefect":"somethingNew"})"}}) {
        SCOPED_TRACE(name);
        const auto read = tryDecodeJson<Report>(frame);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->imageDefect, std::nullopt);
        EXPECT_EQ(read->bytesOverwritten, 512);
    }
}

// An image a block of which needs more memory to decode than allowed is said to, refused
// before the drive is opened or ended part-way, with what that block needs as a number of
// its own beside the kind: the window words it from that, never from the reason's text.
TEST(HelperDriveOperationReport, CarriesTheMemoryAnImageNeedsBesideItsKind) {
    // The third argument is the memory the image needs, sent as "imageMemoryNeeded" after the
    // refusal.
    const Report refused(RawImageWriteResult{RawImageWriteResult::Aborted{
        "image needs more memory to decode than allowed: …", DriveRefusal::imageNeedsMoreMemory, 536936504}});
    test::expectWireRoundTrip(R"({"kind":"writeRawImage","completed":false,"overallSuccess":false,)"
                              R"("wasCancelled":false,"notes":[],"abortedReason":"image needs more memory to )"
                              R"(decode than allowed: …","refusal":"imageNeedsMoreMemory","imageMemoryNeeded":536936504})",
                              refused);

    // 8388608 bytes is 16384 sectors. The memory figure sits between imageDefect and
    // bytesOverwritten in the frame.
    RawImageWriteReport ended = endedByTheImage(RawImageDefect::needsMoreMemory, 8388608);
    ended.imageMemoryNeeded = 805371960;
    test::expectWireRoundTrip(
        R"({"kind":"writeRawImage","completed":true,"overallSuccess":false,"wasCancelled":false,"notes":[],)"
        R"("rawWriteVerification":"none","imageDefect":"needsMoreMemory","imageMemoryNeeded":805371960,)"
        R"("bytesOverwritten":8388608,"failedAt":"write","imageBytesWritten":8388608})",
        Report(RawImageWriteResult{RawImageWriteResult::Completed{ended}}));

    // An older helper's frame, without the figure: the kind still reads, the figure as unknown.
    const auto older = tryDecodeJson<Report>(
        R"({"kind":"writeRawImage","completed":false,"overallSuccess":false,"wasCancelled":false,"notes":[],)"
        R"("abortedReason":"…","refusal":"imageNeedsMoreMemory"})");
    ASSERT_TRUE(older.has_value());
    EXPECT_EQ(older->refusal, DriveRefusal::imageNeedsMoreMemory);
    EXPECT_EQ(older->imageMemoryNeeded, std::nullopt);
}

// A stopped raw write says how far it got in the image's own decoded bytes, of the image's
// decoded size where it is known, and in which step: a gzip image stopped part-way has no
// known size, and its file's size is never sent as one. A frame without the keys (an older
// helper's) reads as none, and so does a step this build doesn't know.
TEST(HelperDriveOperationReport, CarriesHowFarAStoppedRawWriteGot) {
    // 195313 sectors of 512 bytes are 100000256 bytes overwritten. That is 256 more than the
    // 100000000 image bytes, because whole sectors are counted and 100000000 / 512 = 195312.5.
    // imageSize appears only when the decoded size is known, which the gzip row leaves unset.
    struct Row {
        const char* name;
        std::int64_t imageBytes;
        std::optional<std::int64_t> imageSize;
        RawWriteStage stage;
        const char* keys;
    };
    const Row rows[] = {
        {"gzipPartWay", 100'000'000, std::nullopt, RawWriteStage::write,
         R"("bytesOverwritten":100000256,"stoppedAt":"write","imageBytesWritten":100000000})"},
        {"plainPartWay", 100'000'000, 400'000'000, RawWriteStage::write,
         R"("bytesOverwritten":100000256,"stoppedAt":"write","imageBytesWritten":100000000,"imageSize":400000000})"},
        {"inTheReadBack", 100'000'000, 100'000'000, RawWriteStage::verify,
         R"("bytesOverwritten":100000256,"stoppedAt":"verify","imageBytesWritten":100000000,"imageSize":100000000})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RawImageWriteReport stopped = rawWrite(true, std::nullopt, std::nullopt);
        stopped.sectorSize = 512;
        stopped.sectorsWritten = 195313;
        stopped.imageBytes = row.imageBytes;
        stopped.imageSizeBytes = row.imageSize;
        // A stop in the read-back comes after the write and flush passed. A stop in the write
        // leaves both unset.
        stopped.writeOk = row.stage == RawWriteStage::verify ? std::optional<bool>(true) : std::nullopt;
        stopped.flushOk = row.stage == RawWriteStage::verify ? std::optional<bool>(true) : std::nullopt;
        stopped.cancelledAtStage = row.stage;
        test::expectWireRoundTrip(std::string(R"({"kind":"writeRawImage","completed":true,"overallSuccess":false,)"
                                              R"("wasCancelled":true,"notes":[],"rawWriteVerification":"none",)") +
                                      row.keys,
                                  Report(RawImageWriteResult{RawImageWriteResult::Completed{stopped}}));
    }

    const std::string stoppedPartWay =
        R"({"kind":"writeRawImage","completed":true,"overallSuccess":false,"wasCancelled":true,"notes":[],)"
        R"("bytesOverwritten":512)";
    // A frame with none of the keys, or with an unknown stoppedAt, decodes with stoppedAt,
    // imageBytesWritten and imageSize all unset, while bytesOverwritten still reads as 512.
    for (const auto& [name, frame] : {std::pair{"withoutTheKeys", stoppedPartWay + "}"},
                                      std::pair{"newerStep", stoppedPartWay + R"(,"stoppedAt":"somethingNew"})"}}) {
        SCOPED_TRACE(name);
        const auto read = tryDecodeJson<Report>(frame);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->stoppedAt, std::nullopt);
        EXPECT_EQ(read->imageBytesWritten, std::nullopt);
        EXPECT_EQ(read->imageSize, std::nullopt);
        EXPECT_EQ(read->bytesOverwritten, 512);
    }
}

// A raw write that failed says in which step: a read-back that failed is the whole image
// written and the drive not giving it back. A frame without the key, or with a step this
// build doesn't know, says nothing of it.
TEST(HelperDriveOperationReport, CarriesTheStepARawWriteFailedIn) {
    // The read-back failed after the whole image was written: 8 sectors * 512 = 4096, equal to
    // imageBytes and imageSizeBytes, so the frame says failedAt "verify".
    RawImageWriteReport checked = rawWrite(true, false, true);
    checked.sectorSize = 512;
    checked.sectorsWritten = 8;
    checked.imageBytes = 4096;
    checked.imageSizeBytes = 4096;
    test::expectWireRoundTrip(R"({"kind":"writeRawImage","completed":true,"overallSuccess":false,)"
                              R"("wasCancelled":false,"notes":[],"rawWriteVerification":"none",)"
                              R"("bytesOverwritten":4096,"failedAt":"verify","imageBytesWritten":4096,)"
                              R"("imageSize":4096})",
                              Report(RawImageWriteResult{RawImageWriteResult::Completed{checked}}));

    const std::string failed =
        R"({"kind":"writeRawImage","completed":true,"overallSuccess":false,"wasCancelled":false,"notes":[])";
    // Without the key, or with an unknown step, failedAt reads as unset.
    for (const auto& [name, frame] : {std::pair{"withoutTheKey", failed + "}"},
                                      std::pair{"newerStep", failed + R"(,"failedAt":"somethingNew"})"}}) {
        SCOPED_TRACE(name);
        const auto read = tryDecodeJson<Report>(frame);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->failedAt, std::nullopt);
    }
}

TEST(HelperDriveStatus, KeepsVersionAndUsageOnlyForVentoyDrives) {
    const VentoyLayout layout{62521344, 512, 2048, 62453760, 62455808, 65536, PartitionStyle::gpt, 34};
    // Free 4096 of 8192 bytes from an exFAT free-space result gives usage whose filesystem is
    // exfat.
    const auto usage = HelperDriveUsage::from(ExfatFreeSpaceResult{ExfatFreeSpaceResult::Success{4096, 8192}});
    ASSERT_TRUE(usage.has_value());
    EXPECT_EQ(usage->dataFilesystem(), DriveFilesystem::exfat);
    EXPECT_FALSE(HelperDriveUsage::from(ExfatFreeSpaceResult{ExfatFreeSpaceResult::NotExfat{}}).has_value());
    // The filesystem string "FAT32" maps to no DriveFilesystem.
    EXPECT_FALSE((HelperDriveUsage{1, 2, "FAT32"}.dataFilesystem().has_value()));

    // For a Ventoy drive, the installed version and usage are written inside the "ventoy" object
    // next to its layout.
    const HelperDriveStatus ventoy(VentoyDriveStatus{VentoyDriveStatus::Ventoy{layout}}, "1.1.17", usage);
    test::expectWireRoundTrip(
        R"({"detected":{"status":{"ventoy":{"layout":{"diskSectorCount":62521344,"sectorSize":512,)"
        R"("part1StartSector":2048,"part1SectorCount":62453760,"part2StartSector":62455808,"part2SectorCount":65536,)"
        R"("partitionStyle":"gpt","coreStartSector":34},"installedVersion":"1.1.17",)"
        R"("usage":{"freeBytes":4096,"totalBytes":8192,"filesystem":"exfat"}}}}})",
        HelperResult{HelperResult::Detected{ventoy}});

    // This status is given a version and usage, yet its frame carries only the reason, so both are
    // dropped for a non-Ventoy drive.
    const HelperDriveStatus plain(VentoyDriveStatus{VentoyDriveStatus::NotVentoy{"no partition table"}}, "1.1.17",
                                  usage);
    test::expectWireRoundTrip(R"({"notVentoy":{"reason":"no partition table"}})", plain);
    // An incompatible Ventoy drive encodes just its reason as well.
    test::expectWireRoundTrip(R"({"incompatibleVentoy":{"reason":"odd"}})",
                              HelperDriveStatus(VentoyDriveStatus{VentoyDriveStatus::IncompatibleVentoy{"odd"}},
                                                std::nullopt, std::nullopt));
}

TEST(HelperResult, PayloadCasesCodeAsTheirObjects) {
    // One read-closed error, reused by the three rows that carry a block error.
    const HelperBlockError closed(BlockError::Closed{"read"});
    const ExfatListingResult listed{ExfatListingResult::Success{{{"iso/a.iso", "a.iso", 4096, false}}}};
    // Payloads without a label encode under "_0", and nested failures use "_0" at each level.
    // Labelled payloads, such as DetectReadFailed's error and WriteFailed's stage, keep their
    // names. An empty image list still encodes as "images":[], and a wait of 0 milliseconds is
    // still sent.
    const struct {
        std::string text;
        HelperResult result;
    } cases[] = {
        {R"({"imageListing":{"_0":{"success":{"images":[{"path":"iso/a.iso","name":"a.iso","sizeBytes":4096,)"
         R"("isDirectory":false}]}}}})",
         {HelperResult::ImageListing{HelperImageListing(listed)}}},
        {R"({"imageListing":{"_0":{"success":{"images":[]}}}})",
         {HelperResult::ImageListing{HelperImageListing(ExfatListingResult{ExfatListingResult::Success{}})}}},
        {R"({"imageListing":{"_0":{"readFailed":{"error":{"closed":{"operation":"read"}}}}}})",
         {HelperResult::ImageListing{
             HelperImageListing(ExfatListingResult{ExfatListingResult::ReadFailed{BlockError{BlockError::Closed{"read"}}}})}}},
        {R"({"imageListing":{"_0":{"notExfat":{}}}})",
         {HelperResult::ImageListing{HelperImageListing(ExfatListingResult{ExfatListingResult::NotExfat{}})}}},
        {R"({"detectReadFailed":{"error":{"closed":{"operation":"read"}}}})", {HelperResult::DetectReadFailed{closed}}},
        {R"({"addImage":{"_0":{"cancelled":{}}}})", {HelperResult::AddImage{{HelperAddImageOutcome::Cancelled{}}}}},
        {R"({"addImage":{"_0":{"success":{"image":{"path":"a.iso","name":"a.iso","sizeBytes":1,"isDirectory":false},)"
         R"("freeBytesAfter":10,"totalBytes":20}}}})",
         {HelperResult::AddImage{{HelperAddImageOutcome::Success{{"a.iso", "a.iso", 1, false}, 10, 20}}}}},
        {R"({"addImage":{"_0":{"writeFailed":{"stage":"data","error":{"closed":{"operation":"read"}}}}}})",
         {HelperResult::AddImage{{HelperAddImageOutcome::WriteFailed{"data", closed}}}}},
        {R"({"addImage":{"_0":{"partitionNotShown":{"missing":"dataPartition","waitedMilliseconds":20001}}}})",
         {HelperResult::AddImage{{HelperAddImageOutcome::PartitionNotShown{
             {PartitionWaitGaveUp::Missing::dataPartition, 20001}}}}}},
        {R"({"addImage":{"_0":{"partitionNotShown":{"missing":"partitions","waitedMilliseconds":0}}}})",
         {HelperResult::AddImage{{HelperAddImageOutcome::PartitionNotShown{
             {PartitionWaitGaveUp::Missing::partitions, 0}}}}}},
        {R"({"failed":{"_0":{"sourceOnTarget":{}}}})", HelperResult::failed(HelperCommandError::SourceOnTarget{})},
        {R"({"failed":{"_0":{"targetVerificationFailed":{"_0":{"kind":"verified"}}}}})",
         HelperResult::failed(HelperCommandError::TargetVerificationFailed{{TargetVerification::Verdict::Verified{}}})},
        {R"({"failed":{"_0":{"targetVerificationFailed":{"_0":{"kind":"ineligibleTarget","bsdName":"sda",)"
         R"("reason":"systemDisk"}}}}})",
         HelperResult::failed(HelperCommandError::TargetVerificationFailed{{TargetVerification::Verdict::IneligibleTarget{
             "sda", TargetVerification::IneligibilityReason::systemDisk}}})},
    };
    for (const auto& c : cases) test::expectWireRoundTrip(c.text, c.result);
}

}  // namespace
}  // namespace marlowick
