/*
 * Test helpers that drain raw image streams while checking where they write, wrap a source so its
 * streams hand out bytes in small pieces, and make damaged or special images on disk. readToEnd on
 * a source opens it, drains the stream through the stream overload and closes it.
 * TricklingSource::open wraps each opened stream in the file-local TricklingStream. The file
 * writers either run the system's gzip, xz and xorriso through runCommand or edit bytes read with
 * readFile, and a failing tool or a bad range fails the test through gtest assertions.
 */
#include "Image/ImageTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>

#include "Support/TestSupport.hpp"
#include "Support/XzCheckField.hpp"

namespace marlowick::test {
namespace {

// Caps each sequential read of the wrapped stream at perReadBytes, so the code above it sees many
// short reads. It owns the wrapped stream and forwards close to it.
class TricklingStream final : public RawImageStream {
public:
    TricklingStream(std::unique_ptr<RawImageStream> inner, std::int64_t perRead)
        : wrapped(std::move(inner)), perReadBytes(perRead) {}
    void close() override { wrapped->close(); }
    // A look elsewhere in the file (an .xz file's indexes) is the wrapped stream's own, as a
    // file that trickles through still answers a read at an offset: only reading it through
    // trickles.
    RawImageReadResult readAt(std::span<std::uint8_t> into, std::int64_t offset) override {
        return wrapped->readAt(into, offset);
    }

protected:
    RawImageReadResult readSome(std::span<std::uint8_t> destination) override {
        // With perReadBytes 3 and a 4096-byte destination, length is 3, and the read lands at the
        // destination's start.
        const auto length = std::min<std::int64_t>(static_cast<std::int64_t>(destination.size()), perReadBytes);
        return wrapped->read(destination, 0, length);
    }

private:
    std::unique_ptr<RawImageStream> wrapped;
    std::int64_t perReadBytes;
};

}  // namespace

// Each round asks for chunkSize bytes at an offset that cycles through 0 to 6, inside a buffer
// seven bytes larger that is prefilled with a guard byte. Any result other than bytes or a
// failure, such as the end of the stream, returns what was gathered with an empty failure.
StreamContents readToEnd(RawImageStream& stream, std::int64_t chunkSize) {
    constexpr std::uint8_t guard = 0xEE;
    const auto size = static_cast<std::size_t>(chunkSize);
    std::vector<std::uint8_t> buffer(size + 7, guard);
    StreamContents contents;
    for (std::size_t round = 0;; ++round) {
        const std::size_t offset = round % 7;
        const RawImageReadResult result = stream.read(buffer, static_cast<std::int64_t>(offset), chunkSize);
        if (const auto* bytes = std::get_if<RawImageReadResult::Bytes>(&result.value)) {
            // A bytes result may never report zero or more than was asked; either case throws with
            // the rendered result.
            if (bytes->count < 1 || bytes->count > chunkSize) throw std::logic_error("bad count " + render(result));
            const auto first = buffer.begin() + static_cast<std::ptrdiff_t>(offset);
            contents.bytes.insert(contents.bytes.end(), first, first + bytes->count);
            // Only bytes outside the requested window [offset, offset + chunkSize) are checked, so
            // a write past the reported count but inside the window goes unnoticed. Example:
            // chunkSize 10 in round 3 gives a window of bytes 3–12 of a 17-byte buffer, so bytes
            // 0–2 and 13–16 must still hold the guard.
            const bool guardKept = std::all_of(buffer.begin(), first, [](std::uint8_t b) { return b == guard; }) &&
                                   std::all_of(first + chunkSize, buffer.end(), [](std::uint8_t b) { return b == guard; });
            if (!guardKept) throw std::logic_error("the stream wrote outside the requested range");
            // The buffer is refilled each round so that the next round's check sees only that
            // round's writes.
            std::fill(buffer.begin(), buffer.end(), guard);
        } else if (const auto* failed = std::get_if<RawImageReadResult::Failed>(&result.value)) {
            contents.failure = failed->detail;
            contents.fault = failed->fault;
            contents.memoryNeeded = failed->memoryNeeded;
            return contents;
        } else {
            return contents;
        }
    }
}

StreamContents readToEnd(const RawImageSource& source, std::int64_t chunkSize) {
    RawImageOpenResult opened = source.open();
    // On an open failure the bytes are empty and fault keeps its default.
    if (auto* failed = std::get_if<RawImageOpenResult::Failed>(&opened.value)) return {{}, failed->detail};
    auto& stream = *std::get<RawImageOpenResult::Opened>(opened.value).stream;
    StreamContents contents = readToEnd(stream, chunkSize);
    // The stream is closed after a failed read too, since the stream overload returns on failure
    // rather than throwing.
    stream.close();
    return contents;
}

// A failed open passes through unchanged; only an opened stream is wrapped, and the wrapper takes
// ownership of it.
RawImageOpenResult TricklingSource::open() const {
    RawImageOpenResult opened = wrapped->open();
    if (auto* stream = std::get_if<RawImageOpenResult::Opened>(&opened.value)) {
        return RawImageOpenResult::opened(std::make_unique<TricklingStream>(std::move(stream->stream), perReadBytes));
    }
    return opened;
}

void writeGarbledCopy(const std::filesystem::path& from, const std::filesystem::path& to, std::int64_t offset,
                      std::size_t count) {
    std::vector<std::uint8_t> bytes = readFile(from);
    // A negative offset counts back from the end: offset -4 on a 100-byte file starts at byte 96.
    const auto start = static_cast<std::size_t>(offset < 0 ? static_cast<std::int64_t>(bytes.size()) + offset : offset);
    // A fatal gtest assertion returns from this function, so nothing is written when the range
    // runs past the end of the file.
    ASSERT_LE(start + count, bytes.size()) << from;
    // The fixed seed gives the same noise at every call. OR-ing in 1 makes each XOR byte odd, and
    // so nonzero, which means every byte in the range changes.
    std::mt19937 noise(83);
    for (std::size_t at = start; at < start + count; ++at) bytes[at] ^= static_cast<std::uint8_t>(noise() | 1);
    writeFile(to, bytes);
}

void writeImagesDamagedAtTheirStart(const std::filesystem::path& folder) {
    // Noise, which both tools store nearly as it is: every 64 KiB of their data holds the
    // start of a stored block or chunk, whose framing the garbling breaks.
    std::mt19937_64 random(29);
    // 2 << 20 bytes is 2 MiB. The fixed seed makes the noise, and so the compressed files, the
    // same on every run.
    std::vector<std::uint8_t> image(2 << 20);
    std::generate(image.begin(), image.end(), [&random] { return static_cast<std::uint8_t>(random()); });
    writeFile(folder / "whole.img", image);
    // -k keeps whole.img so that the second tool can read it; -T1 makes xz run in a single thread.
    const CommandOutput packed =
        runCommand("cd '" + folder.string() + "' && gzip -k whole.img && xz -0 -T1 -k whole.img 2>&1");
    ASSERT_EQ(packed.exitCode, 0) << packed.output;
    // Garbling starts right after these headers, so the header still parses but the first
    // compressed data does not.
    constexpr std::int64_t gzipHeaderBytes = 10;  // magic, method, flags, time, extra flags, system
    constexpr std::int64_t xzHeaderBytes = 12;    // the stream header
    constexpr std::size_t garbledBytes = 64 << 10;
    for (const auto& [extension, header] : {std::pair{".img.gz", gzipHeaderBytes}, std::pair{".img.xz", xzHeaderBytes}}) {
        const std::filesystem::path whole = folder / (std::string("whole") + extension);
        writeGarbledCopy(whole, folder / (std::string("start") + extension), header, garbledBytes);
        // 1 << 20 puts the later damage 1 MiB into the compressed file.
        writeGarbledCopy(whole, folder / (std::string("later") + extension), 1 << 20, garbledBytes);
    }
}

void writeBiosOnlyIso(const std::filesystem::path& iso) {
    // The folder holding the disc's contents and the MBR template are both named after the ISO and
    // made beside it.
    const std::filesystem::path root = iso.parent_path() / (iso.filename().string() + ".root");
    std::filesystem::create_directories(root / "boot");
    // This is a single 2048-byte boot image. With -boot-load-size 4, the El Torito entry loads
    // four 512-byte sectors, which is the whole file.
    writeFile(root / "boot" / "boot.bin", std::vector<std::uint8_t>(2048, 0xF4));
    // A zeroed 432-byte template for -isohybrid-mbr, which gives the image its hybrid MBR. No EFI
    // boot option is passed, so the catalog gets only the BIOS entry.
    writeFile(iso.parent_path() / (iso.filename().string() + ".mbr"), std::vector<std::uint8_t>(432, 0x00));
    const CommandOutput made = runCommand("cd '" + root.string() + "' && xorriso -as mkisofs -quiet -isohybrid-mbr '" +
                                          iso.string() + ".mbr' -b boot/boot.bin -no-emul-boot -boot-load-size 4 -o '" +
                                          iso.string() + "' . 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;
}

void writeXzCutBeforeItsIndex(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::vector<std::uint8_t> bytes = readFile(from);
    const XzCheckField lastCheck = xzLastCheckField(bytes);
    // Keeps every byte up to and including the last check field and drops everything after it.
    bytes.resize(lastCheck.offset + lastCheck.bytes);
    writeFile(to, bytes);
}

}  // namespace marlowick::test
