/*
 * Pins down the sentences users see and the diagnostic lines logged for exFAT write errors and
 * helper command errors, using table-driven cases checked through userMessage and
 * diagnosticDescription. For a device that would not open, the user gets one of three things: a
 * fixed sentence chosen by the refusal's reason, a sentence for a known runner detail, or the
 * leading sentence of a detail, and otherwise a fixed fallback. diagnosticDescription keeps the
 * detail whole behind a fixed prefix. Device refusals are also round-tripped through their JSON
 * wire form, so a decoded error is worded the same as one built in memory.
 */
#include <gtest/gtest.h>

#include "Exfat/ExfatWriteErrorText.hpp"
#include "HelperWire/HelperCommandError.hpp"
#include "Block/BlockErrorText.hpp"
#include "HelperClient/PrivilegedSubprocessEngineRunner.hpp"
#include "HelperWire/HelperRunOutcome.hpp"
#include "HelperWire/WireRoundTrip.hpp"

namespace marlowick {
namespace {

using Verdict = TargetVerification::Verdict;

// Expected text for errors caused by bad input rather than by the drive or image. Both
// InvalidOptions and MalformedCommand map to it, so their details never reach the user.
constexpr std::string_view internalError =
    "Marlowick couldn't start the operation because of an internal error. The drive was not changed.";

// Each ExfatWriteError case maps to one fixed sentence. Only NameTooLong and NotEnoughSpace insert
// their numbers: NameTooLong{300} shows 300, and NotEnoughSpace{3, 1} shows that it needs 3 blocks
// and 1 are free. NegativeSize and Unsupported share one generic sentence, so their payloads are
// not shown.
TEST(ExfatWriteErrorText, EachCaseHasItsSentence) {
    const struct {
        ExfatWriteError::Case error;
        std::string text;
    } cases[] = {
        {ExfatWriteError::NameTooLong{300},
         "That image's file name is too long for an exFAT drive (300 characters). Rename it and try again."},
        {ExfatWriteError::NameNotAscii{"caf\xC3\xA9.iso"},
         "That image's file name contains accented or non-English characters, which this drive's file system can't "
         "store. Rename it using plain English letters, digits, dots, dashes or underscores."},
        {ExfatWriteError::NegativeSize{-1},
         "Marlowick couldn't copy that image onto this drive. The drive was not changed."},
        {ExfatWriteError::NotEnoughSpace{3, 1},
         "There isn't enough free space on the drive for this image (it needs 3 blocks and 1 are free)."},
        {ExfatWriteError::SourceTooShort{10, 5},
         "The image file ended sooner than its size said it would \xE2\x80\x94 it may still be downloading, or it may "
         "be damaged. Nothing was copied."},
        {ExfatWriteError::Unsupported{"fragmented"},
         "Marlowick couldn't copy that image onto this drive. The drive was not changed."},
        {ExfatWriteError::EmptyName{}, "That image has no file name."},
    };
    // userMessage takes the ExfatWriteError wrapper, so each bare case is wrapped before it is
    // worded.
    for (const auto& c : cases) EXPECT_EQ(userMessage(ExfatWriteError{c.error}), c.text);
}

// What the engine, the runner and the scripted worlds put in the detail of a device that
// could not be opened, and what of it the user sees: a sentence, never a technical line.
TEST(HelperCommandErrorText, ADeviceDetailReachesTheUserOnlyAsASentence) {
    // Fallback for any detail that is not a sentence, including an empty one, a lower-case line
    // and a bare capitalised code such as EBUSY.
    const std::string couldNotOpen =
        "Marlowick couldn't open the drive, so nothing was changed. Check that it's still plugged in, then try again.";
    // A detail that is already a sentence. When a parenthesised reason follows it, only the
    // sentence is shown, even if the reason nests parentheses of its own.
    const std::string notFound =
        "Marlowick couldn't find this drive as it was chosen. It may have been unplugged or replaced \u2014 choose "
        "it again and try again.";
    const struct {
        const char* name;
        std::string detail;
        std::string shown;
    } cases[] = {
        {"engine sentence", notFound, notFound},
        {"engine sentence and its reason", notFound + " (the kernel lists no block device sdb)", notFound},
        {"reason with parentheses of its own", notFound + " (stat /dev/sdb: errno 2 (No such file or directory))",
         notFound},
        {"parentheses inside the sentence stay",
         "There isn't enough free space (it needs 3 blocks and 1 are free).",
         "There isn't enough free space (it needs 3 blocks and 1 are free)."},
        {"authorisation cancelled", std::string(PrivilegedSubprocessEngineRunner::authorizationCancelledDetail),
         "Marlowick needs an administrator's permission to work with drives, and the request was cancelled, so "
         "nothing was changed. Try again and enter the password when you're asked."},
        {"authorisation refused", std::string(PrivilegedSubprocessEngineRunner::authorizationFailedDetail),
         "Marlowick wasn't given an administrator's permission to work with drives, so nothing was changed. Try "
         "again with the password of an administrator of this computer."},
        {"helper not launched",
         std::string(PrivilegedSubprocessEngineRunner::launchFailedPrefix) + "errno 2 (No such file or directory)",
         "Marlowick couldn't start its helper program, so nothing was changed. Try again; if it keeps happening, "
         "reinstall Marlowick."},
        // A helper that gave no answer is a case of its own: a line that says so decides nothing.
        {"words of a helper that gave no answer",
         "the helper did not answer: the drive may be partly written, or still held until the image's storage answers",
         couldNotOpen},
        // A drive in use is told by the reason: words that say so decide nothing.
        {"words of a drive in use", "open /dev/sdb: errno 16 (Device or resource busy)", couldNotOpen},
        {"scripted detail", "device detached", couldNotOpen},
        {"no worker thread", "no background thread could be started", couldNotOpen},
        {"lower-case with a reason", "open failed (errno 16)", couldNotOpen},
        {"capital but no sentence", "EBUSY", couldNotOpen},
        {"empty", "", couldNotOpen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The refusal is built from the detail alone, so the expected wording depends on the
        // detail text only. The runner's authorisation and launch details get their own sentences,
        // a leading sentence keeps any parentheses inside it, and every other detail falls back to
        // couldNotOpen.
        const HelperCommandError error{HelperCommandError::CouldNotOpenDevice{c.detail}};
        EXPECT_EQ(userMessage(error), c.shown);
        // The diagnostics keep the detail whole.
        EXPECT_EQ(diagnosticDescription(error), "could not open device: " + c.detail);
    }
}

// One row per HelperCommandError case, pairing the user sentence with the diagnostic line. The
// diagnostic lines keep payloads such as the path, the option name or the device name. The
// verification sentences are chosen by the verdict kind and never echo the device name.
TEST(HelperCommandErrorText, EachCaseHasItsSentenceAndItsTechnicalLine) {
    const struct {
        HelperCommandError::Case error;
        std::string user;
        std::string diagnostic;
    } cases[] = {
        // The detail is a technical line here; the engine's sentence case is tested below.
        {HelperCommandError::CouldNotOpenDevice{"x"},
         "Marlowick couldn't open the drive, so nothing was changed. Check that it's still plugged in, then try again.",
         "could not open device: x"},
        {HelperCommandError::CouldNotOpenSource{"/home/u/a.iso"},
         "Marlowick couldn't read the image file you picked. Check that it still exists and try again.",
         "could not open source: /home/u/a.iso"},
        {HelperCommandError::InvalidOptions{"blankVolumeLabel"}, std::string(internalError),
         "invalid options: blankVolumeLabel"},
        {HelperCommandError::MalformedCommand{"helper received undecodable command bytes"}, std::string(internalError),
         "malformed command: helper received undecodable command bytes"},
        {HelperCommandError::SourceOnTarget{},
         "The image you picked is stored on the drive you're about to erase, so Marlowick stopped before writing "
         "anything. Copy the image somewhere else first \xE2\x80\x94 your computer's own disk, say \xE2\x80\x94 and "
         "try again.",
         "refused: the raw-write source lives on the target disk"},
        {HelperCommandError::TargetVerificationFailed{{Verdict::DeviceNotFound{"sdb"}}},
         "The drive you selected isn't connected any more, so Marlowick stopped before writing anything. Plug it back "
         "in and choose it again.",
         "target refused: sdb is no longer attached"},
        {HelperCommandError::TargetVerificationFailed{{Verdict::FingerprintMismatch{
             "sdb", DeviceFingerprint::Field::serialNumber}}},
         "The drive at that position isn't the one you selected \xE2\x80\x94 Linux may have renumbered it, or a "
         "different drive was plugged in. Marlowick stopped before writing anything. Choose the drive again to "
         "continue.",
         "target refused: sdb is a different device: serialNumber changed"},
        {HelperCommandError::TargetVerificationFailed{{Verdict::IneligibleTarget{
             "sda", TargetVerification::IneligibilityReason::notWholeDisk}}},
         "That's part of another drive rather than a drive of its own, so Marlowick refused to write to it. Nothing "
         "was changed. Choose the whole drive instead.",
         "target refused: sda is not a legal target: notWholeDisk"},
    };
    for (const auto& c : cases) {
        const HelperCommandError error{c.error};
        EXPECT_EQ(userMessage(error), c.user);
        EXPECT_EQ(diagnosticDescription(error), c.diagnostic);
    }
}

// What the user is told of a device that would not open comes from the reason the refusal
// carries across the wire; its detail stays for the diagnostics. A helper of the previous
// version sends no reason: its detail's sentence is shown, as before.
TEST(HelperCommandErrorText, ADeviceRefusalIsWordedByItsReason) {
    using Reason = HelperCommandError::CouldNotOpenDevice::Reason;
    // Fixed BlockErrorText sentences that replace the detail whenever the refusal carries inUse or
    // writeProtected.
    const std::string inUse(BlockErrorText::driveInUse);
    const std::string writeProtected(BlockErrorText::writeProtected);
    // A leading sentence followed by a technical parenthesis. Only the described case shows it,
    // cut down to "Some sentence.".
    const std::string detail = "Some sentence. (device failure during open: open /dev/sdb: errno 16 (x))";
    const struct {
        const char* name;
        const char* wire;
        HelperCommandError::CouldNotOpenDevice refusal;
        std::string shown;
    } cases[] = {
        {"inUse", R"j({"couldNotOpenDevice":{"detail":"Some sentence. (device failure during open: open /dev/sdb: errno 16 (x))","reason":"inUse"}})j",
         {detail, Reason::inUse}, inUse},
        {"writeProtected", R"j({"couldNotOpenDevice":{"detail":"Some sentence. (device failure during open: open /dev/sdb: errno 16 (x))","reason":"writeProtected"}})j",
         {detail, Reason::writeProtected}, writeProtected},
        {"described", R"j({"couldNotOpenDevice":{"detail":"Some sentence. (device failure during open: open /dev/sdb: errno 16 (x))"}})j",
         {detail, Reason::described}, "Some sentence."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HelperCommandError error{c.refusal};
        // The round trip fixes the wire shape: the reason sits under its own key, and the reason
        // key is absent for described. The wording is then checked on the decoded value, so it
        // holds for what crossed the wire.
        test::expectWireRoundTrip(c.wire, error);
        const std::optional<HelperCommandError> decoded = tryDecodeJson<HelperCommandError>(c.wire);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(userMessage(*decoded), c.shown);
        // The diagnostic line is the same for all three reasons; the reason changes only what the
        // user is shown.
        EXPECT_EQ(diagnosticDescription(*decoded), "could not open device: " + detail);
    }
    // A reason this build doesn't know is a refusal its detail describes.
    const auto newer = tryDecodeJson<HelperCommandError>(
        R"j({"couldNotOpenDevice":{"detail":"Some sentence. (x)","reason":"somethingNew"}})j");
    // An unknown reason must not make the whole value fail to decode.
    ASSERT_TRUE(newer.has_value());
    // The expected value uses the detail-only constructor, so an unknown reason decodes to the
    // same value as a refusal built without one.
    const HelperCommandError described{HelperCommandError::CouldNotOpenDevice{"Some sentence. (x)"}};
    EXPECT_EQ(*newer, described);
}

// The runner's own words for a plain run() whose helper gave no answer: a case each, worded
// by its type.
TEST(HelperCommandErrorText, AHelperThatGaveNoAnswerIsACaseOfItsOwn) {
    // NotAnswered has no payload, and its text is the shared helperNotAnsweredMessage constant
    // rather than a literal in this test.
    const HelperCommandError notAnswered{HelperCommandError::NotAnswered{}};
    EXPECT_EQ(userMessage(notAnswered), std::string(helperNotAnsweredMessage));
    const HelperCommandError ended{HelperCommandError::EndedPartWay{"killed by signal 9 (SIGKILL)"}};
    EXPECT_EQ(userMessage(ended),
              "Marlowick's helper program ended part-way without answering, so Marlowick can't tell how far it got. "
              "The drive may be partly written \u2014 don't rely on it to start a computer. Read the drive again before "
              "you use it.");
    // The ending is only for diagnostics: the user sentence leaves it out, while this line embeds
    // it verbatim in parentheses, nested parentheses included.
    EXPECT_EQ(diagnosticDescription(ended), "the helper ended part-way (killed by signal 9 (SIGKILL)) without answering");
}

}  // namespace
}  // namespace marlowick
