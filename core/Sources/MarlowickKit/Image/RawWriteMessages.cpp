/*
 * Builds the user-facing sentences whose wording depends on a value: a byte count rounded up to
 * whole mebibytes, or the word the file is called, is spliced into fixed text. The memory message
 * is built from its clause, so the note that ends a write part-way and the refusal before any
 * write state the same fact in the same words.
 */
#include "Image/RawWriteMessages.hpp"

#include "Image/ImageDecoder.hpp"

namespace marlowick::RawWriteMessages {
namespace {

// Ceiling division, so a need is never shown below its real size: 1,048,577 bytes gives (1,048,577
// + 1,048,575) / 1,048,576 = 2, "2 MiB", and 0 gives "0 MiB".
std::string mebibytes(std::int64_t bytes) {
    constexpr std::int64_t mebibyte = 1 << 20;
    return std::to_string((bytes + mebibyte - 1) / mebibyte) + " MiB";
}

}  // namespace

// Without a known size the clause names only the allowed amount, never a guessed need.
std::string needsMoreMemoryClause(std::optional<std::int64_t> memoryBytes) {
    const std::string allowed = mebibytes(xzMemoryLimitBytes) + " Marlowick allows";
    if (!memoryBytes) return "needs more memory to unpack than the " + allowed;
    return "needs " + mebibytes(*memoryBytes) + " of memory to unpack, more than the " + allowed;
}

// The clause is wrapped with the statement that the drive is untouched, then the unpacking advice.
std::string needsMoreMemory(std::optional<std::int64_t> memoryBytes) {
    return "This image " + needsMoreMemoryClause(memoryBytes) +
           ", so it can't be written as it is. The drive wasn't changed. " + std::string(unpackFirst);
}

std::string noBootRecord(std::string_view noun) {
    std::string text = "This ";
    text += noun;
    text += " declares no boot record. Data discs look like this, and so does an image that was never meant to "
            "start a computer.";
    return text;
}

std::string biosOnly(std::string_view noun) {
    std::string text = "This ";
    text += noun;
    text += " declares a boot entry for legacy BIOS PCs only, and none for UEFI. Most modern PCs start in UEFI mode "
            "— to boot it, turn off Secure Boot and switch the PC to Legacy/CSM boot in its firmware settings, if it "
            "offers that.";
    return text;
}

std::string truncated(std::string_view declared, std::string_view file) {
    std::string text = "The image says it is ";
    text += declared;
    text += ", but the file is ";
    text += file;
    text += ". A file shorter than the ";
    text += "image inside it is what an interrupted download looks like — Marlowick can't tell whether ";
    text += "the missing part matters.";
    return text;
}

}  // namespace marlowick::RawWriteMessages
