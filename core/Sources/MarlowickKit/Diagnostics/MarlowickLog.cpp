#include "Diagnostics/MarlowickLog.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <span>
#include <variant>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "Bytes/HexText.hpp"
#include "Diagnostics/LogSinks.hpp"

namespace marlowick::MarlowickLog {
namespace {

using Argument = std::variant<std::string_view, std::int64_t>;

std::mutex sinkLock;
std::shared_ptr<Sink> installedSink;
std::atomic<bool> privateDataShown{false};

std::shared_ptr<Sink> systemLogSink() {
    static const std::shared_ptr<Sink> sink = std::make_shared<SyslogSink>();
    return sink;
}

// A line or paragraph separator, which an editor or viewer may break the line at, or a
// bidirectional control (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069),
// which reorders what follows on the line as it is shown: either would make a line read
// other than what it holds.
bool movesText(UChar32 codePoint) {
    return codePoint == 0x2028 || codePoint == 0x2029 || u_hasBinaryProperty(codePoint, UCHAR_BIDI_CONTROL);
}

// A value as one line of plain text: texts that came from outside (a device path a command
// sent, a detail with a file name in it) may hold line ends, terminal escapes or bytes that
// are no UTF-8, which would forge lines or rewrite the screen of whoever reads the log. A
// line end or tab reads \n, \r, \t; another control character \xNN (C1 controls, which
// terminals also obey, \u0080 to \u009f); a separator or a bidirectional control \uNNNN
// (\u2028, \u202e); each byte of an invalid sequence \xNN; and a backslash itself \\, so
// that an escape in the log always means one.
std::string escaped(std::string_view value) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(value.data());
    // ICU walks with 32-bit offsets; no log value comes near that.
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(value.size(), INT32_MAX));
    std::string out;
    out.reserve(value.size());
    std::int32_t offset = 0;
    while (offset < length) {
        const std::int32_t start = offset;
        UChar32 codePoint = 0;
        U8_NEXT(bytes, offset, length, codePoint);
        const std::span<const std::uint8_t> sequence(bytes + start, static_cast<std::size_t>(offset - start));
        if (codePoint < 0) {
            for (const std::uint8_t byte : sequence) out += "\\x" + lowerHex({&byte, 1});
        } else if (codePoint == '\\') {
            out += "\\\\";
        } else if (codePoint == '\n') {
            out += "\\n";
        } else if (codePoint == '\r') {
            out += "\\r";
        } else if (codePoint == '\t') {
            out += "\\t";
        } else if (codePoint < 0x20 || codePoint == 0x7F) {
            out += "\\x" + lowerHex(sequence);
        } else if ((codePoint >= 0x80 && codePoint <= 0x9F) || movesText(codePoint)) {
            const std::array<std::uint8_t, 2> bigEndian{static_cast<std::uint8_t>(codePoint >> 8),
                                                        static_cast<std::uint8_t>(codePoint)};
            out += "\\u" + lowerHex(bigEndian);
        } else {
            out.append(value.substr(static_cast<std::size_t>(start), sequence.size()));
        }
    }
    return out;
}

std::string text(const Argument& argument) {
    if (const auto* number = std::get_if<std::int64_t>(&argument)) return std::to_string(*number);
    return escaped(std::get<std::string_view>(argument));
}

// Fills the placeholders of a fixed format in order: %{public}s, %{private}s,
// %{public}ld, %{public}lld. Private values are redacted unless shown.
std::string formatted(std::string_view format, std::initializer_list<Argument> arguments) {
    static constexpr std::string_view privateMark = "%{private}";
    const bool showPrivate = privateDataShown.load();
    std::string message;
    const Argument* next = arguments.begin();
    std::size_t at = 0;
    while (at < format.size()) {
        const std::size_t open = format.find("%{", at);
        if (open == std::string_view::npos) break;
        // The conversion after the braces ends at its s or d: "s", "ld" or "lld".
        const std::size_t end = format.find_first_of("sd", format.find('}', open));
        if (end == std::string_view::npos) break;
        message.append(format.substr(at, open - at));
        const bool isPrivate = format.substr(open, privateMark.size()) == privateMark;
        if (next != arguments.end()) {
            message += isPrivate && !showPrivate ? std::string("<private>") : text(*next);
            ++next;
        }
        at = end + 1;
    }
    message.append(format.substr(at));
    return message;
}

void log(Category category, Level level, std::string_view format, std::initializer_list<Argument> arguments) {
    const std::shared_ptr<Sink> sink = currentSink();
    if (!sink->isEnabled(level)) return;
    sink->write(Record{std::string(subsystem), category, level, formatted(format, arguments)});
}

}  // namespace

void processStarted(std::string_view process, std::string_view version) {
    log(Category::lifecycle, Level::standard, "%{public}s started, version %{public}s", {process, version});
}

void ventoyRegistryRefreshed(std::string_view outcome) {
    log(Category::assets, Level::standard, "ventoy registry refresh: %{public}s", {outcome});
}

void enumerated(std::int64_t total, std::int64_t eligible, DriveVisibility visibility) {
    log(Category::picker, Level::info, "enumerated %{public}ld whole disk(s), %{public}ld eligible under %{public}s",
        {total, eligible, rawValue(visibility)});
}

void selectedDrive(std::string_view bsdName, std::int64_t capacityBytes,
                   DeviceFingerprint::Strength fingerprintStrength) {
    log(Category::picker, Level::standard, "selected %{public}s, %{public}lld bytes, identity=%{public}s",
        {bsdName, capacityBytes, rawValue(fingerprintStrength)});
}

void detected(std::string_view bsdName, std::string_view outcome) {
    log(Category::detect, Level::info, "detect %{public}s \u2192 %{public}s", {bsdName, outcome});
}

void operationRequested(std::string_view operation, std::string_view bsdName) {
    log(Category::operation, Level::standard, "%{public}s requested for %{public}s", {operation, bsdName});
}

void operationFinished(std::string_view operation, bool succeeded, const std::vector<std::string>& details) {
    if (succeeded) {
        log(Category::operation, Level::standard, "%{public}s succeeded", {operation});
        return;
    }
    std::string joined;
    for (std::size_t i = 0; i < details.size(); ++i) {
        if (i > 0) joined += " | ";
        joined += details[i];
    }
    log(Category::operation, Level::error, "%{public}s failed: %{public}s", {operation, joined});
}

void imageSelected(std::string_view name, std::int64_t sizeBytes) {
    log(Category::operation, Level::info, "image selected %{private}s, %{public}lld bytes", {name, sizeBytes});
}

void helperCommand(std::string_view command, std::string_view bsdName) {
    log(Category::helper, Level::standard, "command %{public}s \u2192 %{public}s", {command, bsdName});
}

void helperResult(std::string_view command, std::string_view outcome) {
    log(Category::helper, Level::standard, "result %{public}s \u2192 %{public}s", {command, outcome});
}

void assetFailure(std::string_view reason, std::string_view detail) {
    log(Category::assets, Level::error, "assets failed: %{public}s \u2014 %{private}s", {reason, detail});
}

void targetRefused(std::string_view bsdName, std::string_view reason) {
    log(Category::target, Level::error, "refused %{public}s: %{public}s \u2014 nothing was opened or written",
        {bsdName, reason});
}

void targetVerified(std::string_view bsdName) {
    log(Category::target, Level::info, "verified %{public}s", {bsdName});
}

void setSink(std::shared_ptr<Sink> sink) {
    const std::lock_guard guard(sinkLock);
    installedSink = std::move(sink);
}

std::shared_ptr<Sink> currentSink() {
    {
        const std::lock_guard guard(sinkLock);
        if (installedSink) return installedSink;
    }
    return systemLogSink();
}

void setShowsPrivateData(bool shows) { privateDataShown.store(shows); }

bool showsPrivateData() { return privateDataShown.load(); }

}  // namespace marlowick::MarlowickLog
