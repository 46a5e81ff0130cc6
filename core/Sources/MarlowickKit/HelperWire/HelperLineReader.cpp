/*
 * Frames lines out of a descriptor: buffered() cuts lines from bytes already read, fill() appends
 * one read(2), and readable() polls without waiting. next() alternates buffered() and fill() until
 * it has a result; nextWithoutWaiting() also stops when the poll finds nothing.
 */
#include "HelperWire/HelperLineReader.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace marlowick {
namespace {

constexpr std::size_t readChunkBytes = 4096;

}  // namespace

HelperLineReader::HelperLineReader(int fileDescriptor, std::size_t maxLine)
    : fd(fileDescriptor), maxLineBytes(maxLine) {}

// One successful read is enough to return true, newline or not; end of input and failures both
// return false.
bool HelperLineReader::fill() {
    char chunk[readChunkBytes];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got > 0) {
            buffer.append(chunk, static_cast<std::size_t>(got));
            return true;
        }
        // A signal is no end of input: the peer may still be writing.
        if (got < 0 && errno == EINTR) continue;
        return false;
    }
}

// A zero timeout makes this a check, not a wait; a hang-up also counts, so end of input is seen as
// readable.
bool HelperLineReader::readable() const {
    pollfd waiting{fd, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&waiting, 1, 0);
    } while (ready < 0 && errno == EINTR);
    // A failed poll is left to the read, which reports it as the end.
    return ready != 0;
}

// Worked case with a cap of 8: ten bytes with no newline exceed it, so they are dropped and
// discarding is set; when "kl\nmn" then arrives, "kl" is taken as the tail of that line, TooLong
// is returned and "mn" stays.
std::optional<HelperLineReadResult> HelperLineReader::buffered() {
    const std::size_t newline = buffer.find('\n', scanned);
    if (newline != std::string::npos) {
        std::string line = buffer.substr(0, newline);
        buffer.erase(0, newline + 1);
        scanned = 0;
        if (discarding) {
            discarding = false;
            return HelperLineTooLong{maxLineBytes};
        }
        // A line whose newline came in the same bytes can exceed the cap without ever being
        // discarded.
        if (line.size() > maxLineBytes) return HelperLineTooLong{maxLineBytes};
        return HelperLine{std::move(line)};
    }
    scanned = buffer.size();
    if (buffer.size() > maxLineBytes) {
        // Keep nothing of the over-long line; its end is found by the scan above.
        discarding = true;
        buffer.clear();
        scanned = 0;
    }
    if (!atEOF) return std::nullopt;
    if (discarding) {
        discarding = false;
        return HelperLineTooLong{maxLineBytes};
    }
    if (buffer.empty()) return HelperEndOfInput{};
    std::string last = std::move(buffer);
    buffer.clear();
    scanned = 0;
    return HelperLine{std::move(last)};
}

HelperLineReadResult HelperLineReader::next() {
    for (;;) {
        if (std::optional<HelperLineReadResult> line = buffered()) return std::move(*line);
        if (!fill()) atEOF = true;
    }
}

std::optional<HelperLineReadResult> HelperLineReader::nextWithoutWaiting() {
    for (;;) {
        if (std::optional<HelperLineReadResult> line = buffered()) return line;
        if (!readable()) return std::nullopt;
        if (!fill()) atEOF = true;
    }
}

}  // namespace marlowick
