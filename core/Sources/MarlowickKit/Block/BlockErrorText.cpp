/*
 * Builds the two texts of a BlockError. userMessage visits UserText, which picks a sentence for a
 * device failure by its errno through kindOf and gives every addressing fault one shared sentence.
 * diagnosticDescription visits DiagnosticText, which spells out each case's fields. verbPhrase
 * supplies the operation's wording to both user sentences that name one.
 */
#include "Block/BlockErrorText.hpp"

#include <cerrno>
#include <string_view>

#include "Text/PlatformWording.hpp"

namespace marlowick {
namespace {

// Any other operation name, "flush" included, falls to "working with", so a Closed error during a
// flush reads "…finished working with it".
std::string verbPhrase(const std::string& operation) {
    if (operation == "open") return "opening";
    if (operation == "read") return "reading";
    if (operation == "write") return "writing to";
    return "working with";
}

// EBUSY: an exclusive open refused while a volume of the disk is mounted (in this or in
// another mount namespace) or another program holds the disk. The drive is not failing.
// EROFS: the medium refuses writes. EPERM and EACCES: the system refused.
enum class FailureKind { busy, writeProtected, permissionDenied, other };

// Only these four errno values are sorted out; anything else, 0 included, is other and gets the
// sentence about a drive that may be failing.
FailureKind kindOf(int errorNumber) {
    switch (errorNumber) {
        case EBUSY: return FailureKind::busy;
        case EROFS: return FailureKind::writeProtected;
        case EPERM:
        case EACCES: return FailureKind::permissionDenied;
        default: return FailureKind::other;
    }
}

struct UserText {
    std::string operator()(const BlockError::Closed& e) const {
        return "The connection to the drive closed before Marlowick finished " + verbPhrase(e.operation) +
               " it \u2014 it was most likely unplugged.";
    }
    std::string operator()(const BlockError::DeviceFailure& e) const {
        // Only the number is looked at, so an EBUSY or EROFS from a read or write gets the same
        // sentence as one from the open.
        switch (kindOf(e.errorNumber)) {
            case FailureKind::busy: return std::string(BlockErrorText::driveInUse);
            case FailureKind::writeProtected: return std::string(BlockErrorText::writeProtected);
            case FailureKind::permissionDenied: return std::string(BlockErrorText::permissionDenied());
            case FailureKind::other: break;
        }
        return "The drive reported an error while Marlowick was " + verbPhrase(e.operation) +
               " it. It may have been unplugged, or it may be failing.";
    }
    // Takes every case without an exact overload above: NegativeSector, OutOfBounds,
    // MisalignedLength and InvalidSectorCount. Overload resolution prefers the non-template Closed
    // and DeviceFailure overloads, so those never reach here, and a case later added to BlockError
    // would land here too.
    template <class AddressingFault>
    std::string operator()(const AddressingFault&) const {
        return "Marlowick addressed a region this drive doesn't have. That's a bug in Marlowick \u2014 the drive was "
               "not changed.";
    }
};

struct DiagnosticText {
    std::string operator()(const BlockError::NegativeSector& e) const {
        return "negative sector " + std::to_string(e.startSector);
    }
    std::string operator()(const BlockError::OutOfBounds& e) const {
        return "out of bounds: " + std::to_string(e.sectorCount) + " sector(s) at " + std::to_string(e.startSector) +
               " on a " + std::to_string(e.deviceSectorCount) + "-sector device";
    }
    std::string operator()(const BlockError::MisalignedLength& e) const {
        return "misaligned length " + std::to_string(e.length) + " for " + std::to_string(e.sectorSize) +
               "B sectors";
    }
    std::string operator()(const BlockError::InvalidSectorCount& e) const {
        return "invalid sector count " + std::to_string(e.sectorCount);
    }
    std::string operator()(const BlockError::Closed& e) const { return "device already closed during " + e.operation; }
    // Every case has its own overload here, so a case added to BlockError::Case fails to compile
    // in this visitor until it is described.
    std::string operator()(const BlockError::DeviceFailure& e) const {
        return "device failure during " + e.operation + ": " + e.detail;
    }
};

}  // namespace

// Joins the platform's name for the system with its advice on gaining access into one sentence.
std::string BlockErrorText::permissionDenied() {
    return std::string(PlatformWording::operatingSystem) + " didn't allow Marlowick to use this drive. " +
           std::string(PlatformWording::accessRemedy);
}

std::string userMessage(const BlockError& error) { return std::visit(UserText{}, error.value); }

std::string diagnosticDescription(const BlockError& error) { return std::visit(DiagnosticText{}, error.value); }

}  // namespace marlowick
