/*
 * Exercises the line-based JSON coding between runner and helper: progress and result frames,
 * command lines, and the handle entry point that decodes a command and runs it. Each value is a
 * single-key object naming its case, and positional payloads sit under _0. Decoding is
 * all-or-nothing: an unknown case, a wrong type, an out-of-range number, two cases at once or
 * trailing bytes give no value at all. It also checks that install, format and raw-write engine
 * stages map by name onto the helper's progress stages. Failure cases that belong to the runner
 * are refused when a helper's frame claims them.
 */
#include "HelperWire/HelperResult.hpp"

#include <gtest/gtest.h>

#include "HelperWire/HelperWireCodec.hpp"
#include "HelperWire/WireRoundTrip.hpp"

namespace marlowick {
namespace {

using Stage = HelperProgress::Stage;

// Shorthands that wrap a payload in its frame case to keep the tables short.
HelperWireFrame progressFrame(HelperProgress progress) { return {HelperWireFrame::Progress{progress}}; }
HelperWireFrame resultFrame(HelperResult result) { return {HelperWireFrame::Result{std::move(result)}}; }

// The test name says each example must decode to the built frame and encode back to the same text.
// The flush example fixes how missing counts look: both count keys are left out rather than
// written as null.
TEST(HelperWireFrame, WorkedExamplesDecodeAndEncodeBack) {
    test::expectWireRoundTrip(
        R"({"progress":{"_0":{"stage":"writeVentoyDisk","currentBytes":1048576,"totalBytes":33554432}}})",
        progressFrame({Stage::writeVentoyDisk, 1048576, 33554432}));
    test::expectWireRoundTrip(R"({"progress":{"_0":{"stage":"flush"}}})",
                              progressFrame({Stage::flush, std::nullopt, std::nullopt}));
    test::expectWireRoundTrip(
        R"({"result":{"_0":{"failed":{"_0":{"malformedCommand":{"detail":"helper received undecodable command bytes"}}}}}})",
        resultFrame(HelperResult::failed(HelperCommandError::MalformedCommand{"helper received undecodable command bytes"})));
    test::expectWireRoundTrip(
        R"({"result":{"_0":{"failed":{"_0":{"targetVerificationFailed":{"_0":{"kind":"fingerprintMismatch","bsdName":"sdb","field":"serialNumber"}}}}}}})",
        resultFrame(HelperResult::failed(HelperCommandError::TargetVerificationFailed{
            {TargetVerification::Verdict::FingerprintMismatch{"sdb", DeviceFingerprint::Field::serialNumber}}})));
}

// A helper's failure is one of its own cases: each is read from its result frame and written
// back the same, as a helper of the previous version sends it. The runner's own words (it
// gave up on the helper, the helper ended without answering) are no case a helper can claim:
// a frame that does is refused whole, so the runner goes on as if no answer had come.
TEST(HelperWireFrame, AFailureIsTheHelpersOwnCaseNeverTheRunnersWord) {
    using Error = HelperCommandError;
    // Each row pairs the JSON of a failure a helper may send with the value it must decode to.
    const struct {
        const char* name;
        std::string error;
        Error::Case decoded;
    } helperCases[] = {
        {"couldNotOpenDevice",
         R"j({"couldNotOpenDevice":{"detail":"Busy. (open /dev/sdb: errno 16 (x))","reason":"inUse"}})j",
         Error::CouldNotOpenDevice{"Busy. (open /dev/sdb: errno 16 (x))", Error::CouldNotOpenDevice::Reason::inUse}},
        {"couldNotOpenSource", R"({"couldNotOpenSource":{"path":"/home/u/a.img"}})",
         Error::CouldNotOpenSource{"/home/u/a.img"}},
        {"invalidOptions", R"({"invalidOptions":{"detail":"blankVolumeLabel"}})",
         Error::InvalidOptions{"blankVolumeLabel"}},
        {"malformedCommand", R"({"malformedCommand":{"detail":"helper received undecodable command bytes"}})",
         Error::MalformedCommand{"helper received undecodable command bytes"}},
        {"targetVerificationFailed",
         R"({"targetVerificationFailed":{"_0":{"kind":"deviceNotFound","bsdName":"sdb"}}})",
         Error::TargetVerificationFailed{{TargetVerification::Verdict::DeviceNotFound{"sdb"}}}},
        {"sourceOnTarget", R"({"sourceOnTarget":{}})", Error::SourceOnTarget{}},
    };
    // The prefix opens four objects (the frame, result, its _0 and failed), and the four closing
    // braces match them around the error.
    const auto frameOf = [](const std::string& error) {
        return R"({"result":{"_0":{"failed":{"_0":)" + error + "}}}}";
    };
    for (const auto& c : helperCases) {
        SCOPED_TRACE(c.name);
        test::expectWireRoundTrip(frameOf(c.error), resultFrame(HelperResult::failed(c.decoded)));
    }
    // NotAnswered and EndedPartWay are the runner's own cases. They are refused both inside a
    // frame and as a bare error, so no helper reply can produce them.
    for (const char* claimed : {R"({"notAnswered":{}})", R"({"endedPartWay":{"ending":"exited with status 3"}})"}) {
        SCOPED_TRACE(claimed);
        // The whole frame fails to decode, not just the error inside it, so the caller gets no
        // result at all.
        EXPECT_EQ(HelperLineCoding::decodeFrame(frameOf(claimed)), std::nullopt);
        EXPECT_EQ(tryDecodeJson<HelperCommandError>(claimed), std::nullopt);
    }
}

// A current count with no total still gives byte progress, while a total with no current count
// gives none. The current count alone decides whether progress exists.
TEST(HelperWireFrame, ProgressWithoutTotalKeepsItsCurrentCount) {
    const auto frame = HelperLineCoding::decodeFrame(R"({"progress":{"_0":{"stage":"format","currentBytes":7}}})");
    ASSERT_TRUE(frame.has_value());
    const auto progress = std::get<HelperWireFrame::Progress>(frame->value).progress.byteProgress();
    ASSERT_TRUE(progress.has_value());
    EXPECT_EQ(progress->currentBytes, 7);
    EXPECT_FALSE(progress->totalBytes.has_value());
    // Flush with total 9 and no current count: byteProgress is empty even though a total is
    // present.
    EXPECT_FALSE(HelperProgress(Stage::flush, std::nullopt, 9).byteProgress().has_value());
}

// Stages from three engine enums map onto the one helper Stage. Raw-write write becomes
// writeRawImage and verify becomes verifyRawImage, while every engine's flush lands on the same
// flush stage.
TEST(HelperProgress, EngineStagesMapByName) {
    const ByteProgress bytes{5, 10};
    EXPECT_EQ(HelperProgress(InstallStage::writeCore, bytes), HelperProgress(Stage::writeCore, 5, 10));
    EXPECT_EQ(HelperProgress(RawWriteStage::write, std::nullopt), HelperProgress(Stage::writeRawImage, {}, {}));
    EXPECT_EQ(HelperProgress(FormatStage::flush, ByteProgress{3, std::nullopt}), HelperProgress(Stage::flush, 3, {}));

    // Expected stages listed in the order of allInstallStages, compared index by index.
    const Stage install[] = {Stage::layout,     Stage::writeMbr,    Stage::verifyMbr,
                             Stage::writeCore,  Stage::verifyCore,  Stage::formatPart1,
                             Stage::writeVentoyDisk, Stage::verifyVentoyDisk, Stage::flush};
    for (std::size_t i = 0; i < allInstallStages.size(); ++i) EXPECT_EQ(helperStage(allInstallStages[i]), install[i]);
    const Stage format[] = {Stage::layout, Stage::writeMbr,     Stage::verifyMbr, Stage::scrubReserved,
                            Stage::format, Stage::verifyFormat, Stage::flush};
    for (std::size_t i = 0; i < allFormatStages.size(); ++i) EXPECT_EQ(helperStage(allFormatStages[i]), format[i]);
    EXPECT_EQ(helperStage(RawWriteStage::flush), Stage::flush);
    EXPECT_EQ(helperStage(RawWriteStage::verify), Stage::verifyRawImage);
    EXPECT_EQ(rawValue(Stage::formatPart1), "formatPart1");
    // The count pins the size of the raw-value set, so adding a stage means updating this number.
    EXPECT_EQ(helperProgressStageRawValues.all().size(), 16U);
}

// handle decodes the line before running anything. A detect without its disk fails to decode,
// returns MalformedCommand and leaves run uncalled; a valid detect passes the runner's own result
// straight back.
TEST(HelperWireCodec, HandleRefusesBytesThatAreNoCommand) {
    struct Runner {
        int runs = 0;
        // A fake runner that counts calls and returns an error handle never makes itself, so a
        // forwarded result can be told apart.
        HelperResult run(const HelperCommand&, int, bool) {
            ++runs;
            return HelperResult::failed(HelperCommandError::SourceOnTarget{});
        }
    } runner;
    const HelperResult refused = HelperLineCoding::handle("{\"detect\":{}}", runner, 0, false);
    EXPECT_EQ(refused, HelperResult::failed(HelperCommandError::MalformedCommand{"helper received undecodable command bytes"}));
    EXPECT_EQ(runner.runs, 0);
    const std::string detect =
        R"({"detect":{"disk":{"rawDevicePath":"/dev/sdb","sectorSize":512,"sectorCount":8}}})";
    EXPECT_EQ(HelperLineCoding::handle(detect, runner, 0, false),
              HelperResult::failed(HelperCommandError::SourceOnTarget{}));
    EXPECT_EQ(runner.runs, 1);

    // A reply with an empty result becomes MalformedCommand with its own detail. That detail
    // differs from the command-side text, so the two directions stay distinguishable in
    // diagnostics.
    EXPECT_EQ(HelperLineCoding::decodeResult("{\"result\":{}}"),
              HelperResult::failed(HelperCommandError::MalformedCommand{"helper reply was not a decodable HelperResult"}));
}

// Every one of these lines is refused whole, as the type named beside it.
TEST(HelperWireCoding, RefusesWholeValuesOnAnyError) {
    // Valid parts that the bad lines are built from, so each bad line differs from an accepted one
    // by a single fault.
    const std::string disk = R"({"rawDevicePath":"/dev/sdb","sectorSize":512,"sectorCount":8})";
    const std::string assets = R"({"version":"1","bootImgPath":"/b","coreImgPath":"/c","ventoyDiskImgPath":"/v"})";
    const std::string options = R"({"dataFilesystem":"exfat","partitionStyle":"mbr","reserveBytesAtEnd":0,"alignTo4K":true})";
    // extra is spliced in after options, inside the prepare object, so it can add optional fields
    // such as diskSignature.
    const auto prepare = [&](const std::string& extra) {
        return R"({"prepare":{"disk":)" + disk + R"(,"assets":)" + assets + R"(,"options":)" + options + extra + "}}";
    };
    const struct {
        std::string what;
        std::string line;
    } commands[] = {
        {"no case", "{}"},
        {"two cases", R"({"detect":{"disk":)" + disk + R"(},"update":{"disk":)" + disk + "}}"},
        {"unknown case only", R"({"format":{"disk":)" + disk + "}}"},
        {"case value not an object", R"({"detect":[]})"},
        {"signature of 2^31", prepare(R"(,"diskSignature":2147483648)")},
        {"signature below -2^31", prepare(R"(,"diskSignature":-2147483649)")},
        {"signature 1.5", prepare(R"(,"diskSignature":1.5)")},
        {"signature as text", prepare(R"(,"diskSignature":"1")")},
        {"null in a required field", R"({"writeRawImage":{"disk":)" + disk + R"(,"sourcePath":null,"verify":true}})"},
        {"missing required field", R"({"writeRawImage":{"disk":)" + disk + R"(,"verify":true}})"},
        {"Boolean as number", R"({"writeRawImage":{"disk":)" + disk + R"(,"sourcePath":"/a","verify":1}})"},
        {"NUL in a path", R"({"writeRawImage":{"disk":)" + disk + R"(,"sourcePath":"/a\u0000.img","verify":true}})"},
        {"invalid UTF-8", R"({"writeRawImage":{"disk":)" + disk + "," + "\"sourcePath\":\"/\xC3\x28\",\"verify\":true}}"},
        {"trailing bytes", R"({"detect":{"disk":)" + disk + "}} {}"},
        {"reserve 1.5", R"({"prepare":{"disk":)" + disk + R"(,"assets":)" + assets +
                            R"(,"options":{"dataFilesystem":"exfat","partitionStyle":"mbr","reserveBytesAtEnd":1.5,)"
                            R"("alignTo4K":true}}})"},
    };
    // Each bad command must decode to nothing, not to a partly filled command.
    for (const auto& c : commands) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(HelperLineCoding::decodeCommand(c.line).has_value()) << c.line;
    }
    // diskSignature is bounded like a signed 32-bit value: -2^31 is accepted, while 2^31 and
    // -2^31-1 are refused above. It may also be left out entirely.
    EXPECT_TRUE(HelperLineCoding::decodeCommand(prepare(R"(,"diskSignature":-2147483648)")).has_value());
    EXPECT_TRUE(HelperLineCoding::decodeCommand(prepare("")).has_value());

    const struct {
        std::string what;
        std::string line;
    } frames[] = {
        {"neither case", R"({"cancel":true})"},
        {"both cases", R"({"progress":{"_0":{"stage":"flush"}},"result":{"_0":{"failed":{"_0":{"sourceOnTarget":{}}}}}})"},
        {"no _0", R"({"progress":{"stage":"flush"}})"},
        {"case value not an object", R"({"progress":"flush"})"},
        {"stage of another case", R"({"progress":{"_0":{"stage":"Flush"}}})"},
        {"unknown stage", R"({"progress":{"_0":{"stage":"eject"}}})"},
        {"missing stage", R"({"progress":{"_0":{"currentBytes":1}}})"},
        {"count 1.5", R"({"progress":{"_0":{"stage":"flush","currentBytes":1.5}}})"},
        {"count beyond 64 bits", R"({"progress":{"_0":{"stage":"flush","currentBytes":9223372036854775808}}})"},
        {"negative count", R"({"progress":{"_0":{"stage":"flush","currentBytes":-1,"totalBytes":8}}})"},
        {"negative total", R"({"progress":{"_0":{"stage":"flush","currentBytes":1,"totalBytes":-8}}})"},
        {"result without _0", R"({"result":{"failed":{"_0":{"sourceOnTarget":{}}}}})"},
        {"unknown report kind",
         R"({"result":{"_0":{"driveOperation":{"_0":{"kind":"format","completed":true,"overallSuccess":true,)"
         R"("wasCancelled":false,"notes":[]}}}}})"},
        {"notes missing",
         R"({"result":{"_0":{"driveOperation":{"_0":{"kind":"update","completed":true,"overallSuccess":true,)"
         R"("wasCancelled":false}}}}})"},
        {"unknown verification",
         R"({"result":{"_0":{"driveOperation":{"_0":{"kind":"writeRawImage","completed":true,"overallSuccess":true,)"
         R"("wasCancelled":false,"notes":[],"rawWriteVerification":"Medium"}}}}})"},
        {"unknown verdict kind",
         R"({"result":{"_0":{"failed":{"_0":{"targetVerificationFailed":{"_0":{"kind":"maybe"}}}}}}})"},
        {"verdict missing its key",
         R"({"result":{"_0":{"failed":{"_0":{"targetVerificationFailed":{"_0":{"kind":"deviceNotFound"}}}}}}})"},
        {"block error of two cases",
         R"({"result":{"_0":{"detectReadFailed":{"error":{"closed":{"operation":"read"},)"
         R"("negativeSector":{"startSector":1}}}}}})"},
        {"image size 1.5",
         R"({"result":{"_0":{"imageListing":{"_0":{"success":{"images":[{"path":"a","name":"a","sizeBytes":1.5,)"
         R"("isDirectory":false}]}}}}}})"},
        {"layout missing", R"({"result":{"_0":{"detected":{"status":{"ventoy":{"installedVersion":"1"}}}}}})"},
    };
    // Case and stage names match exactly, so Flush is refused. Byte counts must be non-negative
    // whole numbers within a signed 64-bit value: 9223372036854775808 is one past the largest.
    // Nested reports, verdicts, block errors and image listings are held to the same rules.
    for (const auto& c : frames) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(HelperLineCoding::decodeFrame(c.line).has_value()) << c.line;
    }
}

}  // namespace
}  // namespace marlowick
