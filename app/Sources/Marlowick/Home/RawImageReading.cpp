/*
 * Supplies the fixed texts the window shows while the first blocks of the picked image are read,
 * and prints a reading as a case description for test output.
 */
#include "Home/RawImageReading.hpp"

#include "Text/CaseDescription.hpp"

namespace marlowick {

std::string RawImageReading::title() const { return "Reading the image\u2026"; }

std::string RawImageReading::message() const {
    return "Marlowick is reading the start of this image to check how it can be written. Nothing is written to the "
           "drive yet.";
}

std::string RawImageReading::waitingNote() const {
    return "An image on a network folder or a disk that is slow to answer can take a while. Cancel stops waiting.";
}

std::string RawImageReading::cancelHint() const {
    return "Stops reading the image. The drive isn't changed.";
}

// Only the file is printed, because it is the struct's one field; the texts never vary.
void PrintTo(const RawImageReading& reading, std::ostream* os) {
    *os << CaseDescription("rawImageReading").field("file", reading.file.string()).str();
}

}  // namespace marlowick
