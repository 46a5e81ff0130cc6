/*
 * Builds the eject sentences around a drive name: one while the eject runs, and one for its
 * answer. The answer sentence depends on whether the result is ejected, in use, or failed.
 */
#include "Home/EjectNotice.hpp"

namespace marlowick::EjectNotice {

std::string ejecting(const std::string& driveName) { return "Ejecting " + driveName + "\u2026"; }

std::string answer(const std::string& driveName, const DriveEjectResult& result) {
    if (result.isEjected()) return driveName + " can be unplugged now.";
    if (const auto* inUse = std::get_if<DriveEjectResult::VolumeInUse>(&result.value)) {
        return driveName + " wasn't ejected: " + inUse->mountPoint +
               " is in use. Close the files and windows open there, then eject it again.";
    }
    // A result that is neither ejected nor in use is read as Failed, and its detail is quoted in
    // parentheses.
    const auto& failed = std::get<DriveEjectResult::Failed>(result.value);
    return driveName + " wasn't ejected: its volumes couldn't be unmounted (" + failed.detail +
           "). Unplugging it now may lose what was last written to it.";
}

}  // namespace marlowick::EjectNotice
