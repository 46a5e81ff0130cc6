/*
 * Gives the default listImages(): a depth-first walk of the volume built only on the virtual
 * list(), so a subclass that lists folders gets image listing without further code.
 */
#include "Files/DriveFileAccess.hpp"

namespace marlowick {

DriveFileOutcome<std::vector<HelperImageEntry>> DriveFileAccess::listImages(const HelperDiskRef& disk,
                                                                            const HelperVentoyLayout& layout,
                                                                            const DriveFileCancelCheck& isCancelled) {
    using Outcome = DriveFileOutcome<std::vector<HelperImageEntry>>;
    using Listed = DriveFileOutcome<std::vector<MountedEntry>>;
    // An explicit stack instead of recursion, so a deep folder tree cannot exhaust the call stack.
    std::vector<VolumePath> pending{VolumePath::root};
    std::vector<MountedEntry> files;
    while (!pending.empty()) {
        const VolumePath folder = std::move(pending.back());
        pending.pop_back();
        // The cancel check is handed to each folder's listing, so a cancel during any of them ends
        // the whole walk as cancelled.
        const Listed listed = list(folder, disk, layout, isCancelled);
        // The first folder that cannot be listed ends the walk, and the files gathered so far are
        // dropped.
        if (const auto* refused = std::get_if<Listed::Refused>(&listed.value)) {
            return Outcome::refused(refused->refusal);
        }
        if (const auto* failed = std::get_if<Listed::Failed>(&listed.value)) return Outcome::failed(failed->failure);
        if (std::holds_alternative<Listed::Cancelled>(listed.value)) return Outcome::cancelled();
        const std::vector<MountedEntry>& entries = *listed.doneValue();
        for (const MountedEntry& entry : entries) {
            if (!entry.isDirectory) files.push_back(entry);
        }
        // Reverse order on the stack, so the first listed sub-folder is visited next.
        for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
            if (entry->isDirectory) pending.push_back(entry->path);
        }
    }
    // Files from every folder are gathered first and filtered once, with bootableImages choosing
    // the images.
    return Outcome::done(MountedEntry::bootableImages(files));
}

}  // namespace marlowick
