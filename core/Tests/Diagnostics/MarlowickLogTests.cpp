/*
 * Checks MarlowickLog's event functions: each one formats a message and hands one Record, with a
 * fixed subsystem, a category and a level, to the process-wide sink. The fixture swaps in a
 * MemorySink and hides private data for each test, then restores the system log. The tests cover
 * "<private>" placeholders, escaping of outside text into one plain line, disabled levels, falling
 * back to syslog when the sink is cleared, and exact parsing of category names.
 */
#include "Diagnostics/MarlowickLog.hpp"

#include <gtest/gtest.h>
#include <syslog.h>

#include <functional>

#include "Diagnostics/LogSinks.hpp"
#include "Support/TestSupport.hpp"

namespace marlowick::MarlowickLog {
namespace {

// Routes the process-wide log into memory for one test and restores it afterwards.
class MarlowickLogTest : public ::testing::Test {
protected:
    // The sink and the private-data switch are process-wide, so each test must start from the same
    // known state.
    void SetUp() override {
        setSink(memory);
        setShowsPrivateData(false);
    }
    // setSink(nullptr) puts the system log back, as the last fixture test checks, so no later test
    // writes into this fixture's memory sink.
    void TearDown() override {
        setSink(nullptr);
        setShowsPrivateData(false);
    }
    // Clears the sink first, so the returned records come only from this event.
    [[nodiscard]] std::vector<Record> logged(const std::function<void()>& event) {
        memory->clear();
        event();
        return memory->records();
    }

    // Held by shared_ptr because the logger keeps the same sink; currentSink() is compared against
    // it.
    std::shared_ptr<MemorySink> memory = std::make_shared<MemorySink>();
};

// The event is a plain function pointer, so the cases use capture-free lambdas.
struct EventCase {
    const char* name;
    void (*event)();
    Category category;
    Level level;
    const char* message;
};

class MarlowickLogEvents : public MarlowickLogTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(MarlowickLogEvents, ReachTheSinkWithTheirCategoryLevelAndText) {
    const EventCase& c = GetParam();
    // Every record carries the same subsystem string, followed by the case's category, level and
    // text.
    const Record expected{"com.quenmoorlabworks.marlowick", c.category, c.level, c.message};
    EXPECT_EQ(logged(c.event), std::vector<Record>{expected});
}

// Per these cases: a successful operationFinished drops its details; a failure joins them with " |
// " and keeps ": " even with none; private values show as "<private>" by default; sizes print as
// given, including -1.
INSTANTIATE_TEST_SUITE_P(
    Diagnostics, MarlowickLogEvents,
    ::testing::Values(
        EventCase{"processStarted", [] { processStarted("Marlowick", "0.3.0"); }, Category::lifecycle, Level::standard,
                  "Marlowick started, version 0.3.0"},
        EventCase{"ventoyRegistryRefreshed", [] { ventoyRegistryRefreshed("3 releases"); }, Category::assets,
                  Level::standard, "ventoy registry refresh: 3 releases"},
        EventCase{"enumerated", [] { enumerated(5, 2, DriveVisibility::allExternal); }, Category::picker, Level::info,
                  "enumerated 5 whole disk(s), 2 eligible under allExternal"},
        EventCase{"selectedDrive",
                  [] { selectedDrive("sdb", 64'000'000'000'000, DeviceFingerprint::Strength::capacityOnly); },
                  Category::picker, Level::standard, "selected sdb, 64000000000000 bytes, identity=capacityOnly"},
        EventCase{"detected", [] { detected("sdb", "ventoy 1.0.99"); }, Category::detect, Level::info,
                  "detect sdb \u2192 ventoy 1.0.99"},
        EventCase{"operationRequested", [] { operationRequested("install", "sdc"); }, Category::operation,
                  Level::standard, "install requested for sdc"},
        EventCase{"operationSucceeded", [] { operationFinished("install", true, {"not", "logged"}); },
                  Category::operation, Level::standard, "install succeeded"},
        EventCase{"operationFailed", [] { operationFinished("format", false, {"a", "b", "c"}); },
                  Category::operation, Level::error, "format failed: a | b | c"},
        EventCase{"operationFailedOneDetail", [] { operationFinished("format", false, {"a"}); }, Category::operation,
                  Level::error, "format failed: a"},
        EventCase{"operationFailedNoDetails", [] { operationFinished("update", false, {}); }, Category::operation,
                  Level::error, "update failed: "},
        EventCase{"imageSelected", [] { imageSelected("secret-name.iso", -1); }, Category::operation, Level::info,
                  "image selected <private>, -1 bytes"},
        EventCase{"helperCommand", [] { helperCommand("writeImage", "sdd"); }, Category::helper, Level::standard,
                  "command writeImage \u2192 sdd"},
        EventCase{"helperResult", [] { helperResult("writeImage", "success"); }, Category::helper, Level::standard,
                  "result writeImage \u2192 success"},
        EventCase{"assetFailure", [] { assetFailure("checksum mismatch", "/home/someone/core.img"); },
                  Category::assets, Level::error, "assets failed: checksum mismatch \u2014 <private>"},
        EventCase{"targetRefused", [] { targetRefused("sde", "fingerprint changed"); }, Category::target, Level::error,
                  "refused sde: fingerprint changed \u2014 nothing was opened or written"},
        EventCase{"targetVerified", [] { targetVerified("sde"); }, Category::target, Level::info, "verified sde"}),
    test::CaseName{});

// The file name and the second assetFailure argument are private; they appear only while the
// switch is on, and hide again as soon as it is off.
TEST_F(MarlowickLogTest, ShowsPrivateValuesOnlyWhenSwitchedOn) {
    setShowsPrivateData(true);
    EXPECT_EQ(logged([] { imageSelected("debian.iso", 1024); }).at(0).message, "image selected debian.iso, 1024 bytes");
    EXPECT_EQ(logged([] { assetFailure("io", "disk full"); }).at(0).message, "assets failed: io \u2014 disk full");
    setShowsPrivateData(false);
    EXPECT_EQ(logged([] { imageSelected("debian.iso", 1024); }).at(0).message, "image selected <private>, 1024 bytes");
}

// Placeholder-like text and '%' in values are copied literally, so values are never read as format
// strings.
TEST_F(MarlowickLogTest, KeepsPlaceholderLookalikesInValuesAsText) {
    EXPECT_EQ(logged([] { detected("%{private}s", "100%"); }).at(0).message, "detect %{private}s \u2192 100%");
}

// Texts from outside (a device path a command sent) go in as one line of plain text: no
// line of their own, no terminal escape, no byte that is no UTF-8; letters of any script
// stay as they are.
TEST_F(MarlowickLogTest, WritesEveryTextValueAsOneLineOfPlainText) {
    struct Case {
        const char* name;
        std::string value;
        std::string logged;
    };
    const Case cases[] = {
        {"lineEnds", "sdb\nrefused sda: forged\r\n", "sdb\\nrefused sda: forged\\r\\n"},
        {"tab", "a\tb", "a\\tb"},
        {"terminalEscape", "\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
        {"nulAndDelete", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
        {"c1Control", "\xc2\x9b" "31m", "\\u009b31m"},
        {"invalidByte", "/dev/sd\xff", "/dev/sd\\xff"},
        {"cutSequence", "\xe2\x82", "\\xe2\\x82"},
        {"overlongSlash", "\xc0\xaf", "\\xc0\\xaf"},
        {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"backslash", "a\\nb", "a\\\\nb"},
        // Separators a viewer breaks the line at, and controls that reorder what follows.
        {"lineSeparator", "a\u2028b", "a\\u2028b"},
        {"paragraphSeparator", "a\u2029b", "a\\u2029b"},
        {"leftToRightMark", "\u200e", "\\u200e"},
        {"rightToLeftMark", "\u200f", "\\u200f"},
        {"embeddingsAndOverrides", "\u202a\u202b\u202c\u202d\u202e", "\\u202a\\u202b\\u202c\\u202d\\u202e"},
        {"isolates", "\u2066\u2067\u2068\u2069", "\\u2066\\u2067\\u2068\\u2069"},
        {"arabicLetterMark", "\u061c", "\\u061c"},
        {"overriddenFileName", "invoice\u202egpj.iso", "invoice\\u202egpj.iso"},
        // Their neighbours are text: a hyphen, joiners that emoji need, a narrow space.
        {"neighbours", "\u2010\u200d\u200c\u2027\u202f\u2065\u206a\u061b",
         "\u2010\u200d\u200c\u2027\u202f\u2065\u206a\u061b"},
        {"otherScripts", "cl\xc3\xa9 \xe2\x82\xac \xf0\x9f\x92\xbe", "cl\xc3\xa9 \xe2\x82\xac \xf0\x9f\x92\xbe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(logged([&] { detected(c.value, "ok"); }).at(0).message, "detect " + c.logged + " \u2192 ok");
    }
    // Escaping also applies to a private value once it is shown.
    setShowsPrivateData(true);
    EXPECT_EQ(logged([] { imageSelected("a\nb.iso", 1); }).at(0).message, "image selected a\\nb.iso, 1 bytes");
}

TEST_F(MarlowickLogTest, WritesNothingForADisabledLevel) {
    // Disables only the info level on the memory sink: targetVerified is info and writes nothing,
    // while targetRefused is error and still arrives.
    memory->setEnabled(Level::info, false);
    EXPECT_TRUE(logged([] { targetVerified("sdb"); }).empty());
    EXPECT_EQ(logged([] { targetRefused("sdb", "gone"); }).size(), 1U);
}

TEST_F(MarlowickLogTest, RestoresTheSystemLogWhenTheSinkIsCleared) {
    // SetUp installed the memory sink, so it is current here.
    EXPECT_EQ(currentSink(), memory);
    setSink(nullptr);
    // Clearing the sink installs a SyslogSink, and its level-to-priority mapping is pinned below.
    EXPECT_NE(dynamic_cast<SyslogSink*>(currentSink().get()), nullptr);
    EXPECT_EQ(SyslogSink::priority(Level::standard), LOG_NOTICE);
    EXPECT_EQ(SyslogSink::priority(Level::info), LOG_INFO);
    EXPECT_EQ(SyslogSink::priority(Level::error), LOG_ERR);

    // The helper's standard output carries the wire; a log line must never land there.
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // An event logged after the reset goes to the system log and leaves both captured streams
    // empty.
    targetVerified("loop-test");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(MarlowickLogCategory, ParsesOnlyExactRawTexts) {
    std::string names;
    // all() yields the categories in declaration order, and rawValue gives each one's exact name.
    for (const Category category : categoryRawValues.all()) names += std::string(rawValue(category)) + " ";
    EXPECT_EQ(names, "lifecycle picker detect operation helper assets target ");
    // Parsing accepts only the exact lowercase name; other case or empty text gives nullopt.
    EXPECT_EQ(categoryFromRaw("helper"), Category::helper);
    EXPECT_EQ(categoryFromRaw("Helper"), std::nullopt);
    EXPECT_EQ(categoryFromRaw(""), std::nullopt);
}

}  // namespace
}  // namespace marlowick::MarlowickLog
