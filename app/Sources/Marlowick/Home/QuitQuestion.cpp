#include "Home/QuitQuestion.hpp"

namespace marlowick {
namespace {

using Kind = HomeOperationKind;

constexpr std::string_view nothingWritten =
    "Marlowick is still getting the Ventoy boot files and hasn't changed the drive. Quitting now leaves the drive "
    "as it was.";
constexpr std::string_view copyStopped =
    "Quitting stops the copy. The image isn't added; the drive and the images already on it stay as they were.";

// "preparing SanDisk Ultra", "writing a disk image to SanDisk Ultra"
std::string activity(Kind kind, const std::string& drive) {
    switch (kind) {
        case Kind::prepare: return "preparing " + drive;
        case Kind::reinstall: return "reinstalling Ventoy on " + drive;
        case Kind::update: return "updating Ventoy on " + drive;
        case Kind::removeVentoy: return "removing Ventoy from " + drive;
        case Kind::addImage: return "copying an image to " + drive;
        case Kind::writeRawImage: return "writing a disk image to " + drive;
    }
    return drive;
}

// What stopping leaves once the helper is at work on the drive, and once it has the command
// but has reported nothing on the drive (it may or may not have begun).
struct Consequences {
    std::string_view partWay;
    std::string_view ifBegun;
};

Consequences consequences(Kind kind) {
    switch (kind) {
        case Kind::prepare:
        case Kind::reinstall:
            return {"Quitting stops the operation part-way. The drive is left half-prepared and can't be used until "
                    "it is prepared again.",
                    "Quitting stops the operation. If it has begun writing, the drive is left half-prepared and "
                    "can't be used until it is prepared again."};
        case Kind::update:
            return {"Quitting stops the operation part-way. The drive's boot files are left half-written, so it may "
                    "not start a computer until Ventoy is updated again.",
                    "Quitting stops the operation. If it has begun writing, the drive's boot files are left "
                    "half-written, so it may not start a computer until Ventoy is updated again."};
        case Kind::removeVentoy:
            return {"Quitting stops the operation part-way. The drive is left half-erased and can't be used until it "
                    "is prepared again.",
                    "Quitting stops the operation. If it has begun erasing, the drive is left half-erased and can't "
                    "be used until it is prepared again."};
        case Kind::addImage: return {copyStopped, copyStopped};
        case Kind::writeRawImage:
            return {"Quitting stops the operation part-way. The image is left half-written and the drive can't be "
                    "used until it is written or prepared again.",
                    "Quitting stops the operation. If it has begun writing, the image is left half-written and the "
                    "drive can't be used until it is written or prepared again."};
    }
    return {};
}

std::string leftBehind(Kind kind, RunMoment moment) {
    switch (moment) {
        case RunMoment::acquiringBootFiles:
            // Nothing has been sent to the helper: the drive is as it was.
            return kind == Kind::addImage ? std::string(copyStopped) : std::string(nothingWritten);
        case RunMoment::commandSent: return std::string(consequences(kind).ifBegun);
        case RunMoment::writing: return std::string(consequences(kind).partWay);
    }
    return {};
}

}  // namespace

QuitQuestion QuitQuestion::about(HomeOperationKind kind, const std::string& driveName, RunMoment moment) {
    return QuitQuestion{"Quit while " + activity(kind, driveName) + "?", leftBehind(kind, moment), "Stop and quit",
                        "Don't quit", "Stopping\u2026 Marlowick quits as soon as the operation has stopped."};
}

void PrintTo(const QuitQuestion& question, std::ostream* os) {
    *os << "QuitQuestion(\"" << question.title << "\", \"" << question.message << "\")";
}

}  // namespace marlowick
