#pragma once
// The image picked to be written over a drive while its first blocks are read, off the main
// thread, before the confirmation sheet opens: which file it is, and what the window says
// meanwhile. The read may wait for storage that doesn't answer (a stalled network mount):
// the window says so and offers to stop waiting. A pure value.

#include <filesystem>
#include <ostream>
#include <string>

namespace marlowick {

struct RawImageReading {
    std::filesystem::path file;

    // The file's name, as the sheet shows it.
    [[nodiscard]] std::string name() const { return file.filename().string(); }
    // "Reading the image…"
    [[nodiscard]] std::string title() const;
    // What is read, and that the drive is untouched.
    [[nodiscard]] std::string message() const;
    // Why it may take a while, and what Cancel does.
    [[nodiscard]] std::string waitingNote() const;
    // What Cancel does, for assistive technology.
    [[nodiscard]] std::string cancelHint() const;

    bool operator==(const RawImageReading&) const = default;
};

// "rawImageReading(file: \"/home/me/disk.img\")"
void PrintTo(const RawImageReading& reading, std::ostream* os);

}  // namespace marlowick
