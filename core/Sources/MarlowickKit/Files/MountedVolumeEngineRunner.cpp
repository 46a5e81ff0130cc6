/*
 * Handles add-image commands itself and hands every other command to the privileged runner. An add
 * goes through these steps in order: check the partition style, convert the layout, refuse a
 * missing or non-file source, resolve the data volume, then copy. Each step that stops early
 * returns at once. The two static result overloads turn a refusal or a copy result into a
 * HelperResult, and most of the answers become AddImage outcomes rather than command failures.
 */
#include "Files/MountedVolumeEngineRunner.hpp"

#include "Files/AddImageMessages.hpp"
#include "Files/MountedVolumeResolver.hpp"
#include "Exfat/ExfatWriteErrorText.hpp"

namespace marlowick {
namespace {

using Outcome = HelperAddImageOutcome;

// Wraps an outcome case in an AddImage result. Refusals, cancellation and copy problems all travel
// this way, so the command itself still counts as answered.
HelperResult added(Outcome::Case outcome) { return {HelperResult::AddImage{Outcome{std::move(outcome)}}}; }

HelperResult invalid(std::string reason) { return added(Outcome::Invalid{std::move(reason)}); }

}  // namespace

HelperResult MountedVolumeEngineRunner::run(const HelperCommand& command, const HelperProgressHandler& onProgress,
                                            const HelperCancelCheck& isCancelled) {
    // run is runReportingEnd with an empty ended handler, keeping only the result.
    return runReportingEnd(command, onProgress, isCancelled, {}).asResult();
}

HelperRunOutcome MountedVolumeEngineRunner::runReportingEnd(const HelperCommand& command,
                                                        const HelperProgressHandler& onProgress,
                                                        const HelperCancelCheck& isCancelled,
                                                        const HelperEndedHandler& onEnded) {
    // Only AddImage is intercepted here. addImage never receives onEnded, so that handler is never
    // called for an add.
    if (const auto* add = std::get_if<HelperCommand::AddImage>(&command.value)) {
        return addImage(*add, onProgress, isCancelled);
    }
    return privileged->runReportingEnd(command, onProgress, isCancelled, onEnded);
}

HelperResult MountedVolumeEngineRunner::addImage(const HelperCommand::AddImage& command,
                                                 const HelperProgressHandler& onProgress,
                                                 const HelperCancelCheck& isCancelled) {
    const std::string& style = command.ventoyLayout.partitionStyle;
    // The style is checked before the layout is converted. A style such as "apm" fails as a
    // malformed command, with the style quoted in the message.
    if (style != "mbr" && style != "gpt") {
        return HelperResult::failed(HelperCommandError::MalformedCommand{"unknown partition style \"" + style + "\""});
    }
    // An empty result is reported as a sector size out of range, the only reason this message
    // gives.
    const std::optional<VentoyLayout> layout = command.ventoyLayout.ventoyLayout();
    if (!layout) {
        return HelperResult::failed(HelperCommandError::MalformedCommand{"the layout's sector size is out of range"});
    }
    // Before the drive is touched: a source that is gone, or is no file at all, is not
    // worth a mount.
    if (const std::optional<MountedImageCopyResult> refused = MountedImageCopier::sourceRefusal(command.sourcePath)) {
        // This source check runs before resolve, so a missing source never causes a mount. The
        // copy-result mapping turns SourceUnreadable into CouldNotOpenSource and SourceNotAFile
        // into an invalid outcome.
        return result(*refused, command.name, command.sourcePath);
    }

    // Blocks for up to partitionWait while the partition is awaited, and also while a mount runs.
    // isCancelled can cut the wait short.
    const MountedVolumeResolution resolution =
        MountedVolumeResolver::resolve(command.disk, *layout, *deviceProbe, *volumeProbe, partitionWait, isCancelled);
    if (const auto* refused = std::get_if<MountedVolumeResolution::Refused>(&resolution.value)) {
        return result(refused->refusal);
    }
    // Cancelled while the data partition was waited for: nothing was mounted or copied.
    if (std::holds_alternative<MountedVolumeResolution::Cancelled>(resolution.value)) {
        return added(Outcome::Cancelled{});
    }
    // The refused and cancelled cases have both returned above, so only MountedVolume is left and
    // std::get cannot throw.
    const MountedVolume& volume = std::get<MountedVolume>(resolution.value);

    // report builds one callback per stage. The callback tags each ByteProgress with its stage and
    // does nothing when no progress handler was given.
    const auto report = [&onProgress](HelperProgress::Stage stage) {
        return [&onProgress, stage](const ByteProgress& progress) {
            if (onProgress) onProgress(HelperProgress(stage, progress.currentBytes, progress.totalBytes));
        };
    };
    // Copy and verify report under separate stages. The copy's result, including its cancellation,
    // is mapped by the second result overload.
    const MountedImageCopyResult copied =
        copier.copy(command.sourcePath, command.name, command.sizeBytes, volume.mountPoint, command.verifyContentHash,
                    report(HelperProgress::Stage::copyImage), report(HelperProgress::Stage::verifyImage), isCancelled);
    return result(copied, command.name, command.sourcePath);
}

HelperResult MountedVolumeEngineRunner::result(const MountedVolumeRefusal& refusal) {
    // A target refusal is the only refusal that fails the whole command. Any case not tested here
    // ends as VolumeUnavailable carrying render's text, for example readOnly(partitionBSDName:
    // "sdb1").
    if (const auto* target = std::get_if<MountedVolumeRefusal::Target>(&refusal.value)) {
        return HelperResult::failed(HelperCommandError::TargetVerificationFailed{target->verdict});
    }
    if (std::holds_alternative<MountedVolumeRefusal::NotExfat>(refusal.value)) return added(Outcome::NotExfat{});
    if (const auto* notShown = std::get_if<MountedVolumeRefusal::DataPartitionNotShown>(&refusal.value)) {
        return added(Outcome::PartitionNotShown{notShown->gaveUp});
    }
    return added(Outcome::VolumeUnavailable{render(refusal)});
}

HelperResult MountedVolumeEngineRunner::result(const MountedImageCopyResult& copy, const std::string& name,
                                               const std::string& sourcePath) {
    using R = MountedImageCopyResult;
    // Mapper holds references to the command's name and path. It is only used inside the
    // std::visit call below, while both are still alive.
    struct Mapper {
        const std::string& name;
        const std::string& sourcePath;
        HelperResult operator()(const R::Copied& c) const {
            // The entry's path is the name at the volume's root: "disk.iso" becomes "/disk.iso".
            // The free and total byte counts come from the copier.
            return added(Outcome::Success{HelperImageEntry("/" + name, name, c.sizeBytes, false), c.freeBytesAfter,
                                          c.totalBytes});
        }
        HelperResult operator()(const R::SourceUnreadable&) const {
            return HelperResult::failed(HelperCommandError::CouldNotOpenSource{sourcePath});
        }
        HelperResult operator()(const R::SourceNotAFile& c) const {
            return invalid(AddImageMessages::notAFile(name, c.kind));
        }
        HelperResult operator()(const R::Rejected& c) const { return invalid(userMessage(c.error)); }
        HelperResult operator()(const R::NotEnoughSpace& c) const {
            return added(Outcome::NotEnoughSpace{c.bytesNeeded, c.bytesFree});
        }
        HelperResult operator()(const R::TooLargeForFilesystem&) const {
            return invalid(AddImageMessages::tooLargeForFat32());
        }
        HelperResult operator()(const R::SourceTooShort&) const { return invalid(AddImageMessages::sourceTooShort()); }
        HelperResult operator()(const R::SourceSizeMismatch&) const {
            return invalid(AddImageMessages::sourceSizeChanged());
        }
        HelperResult operator()(const R::IoFailed& c) const {
            // The I/O failure's stage stays with the outcome. Its operation, detail and error
            // number are repackaged as a device-failure BlockError.
            return added(Outcome::WriteFailed{
                c.stage, HelperBlockError(BlockError{BlockError::DeviceFailure{c.operation, c.detail, c.errorNumber}})});
        }
        HelperResult operator()(const R::VerificationFailed& c) const {
            return added(Outcome::VerificationFailed{c.reason});
        }
        HelperResult operator()(const R::NameNotStorable&) const { return invalid(AddImageMessages::nameNotStorable()); }
        HelperResult operator()(const R::AlreadyExists&) const { return invalid(AddImageMessages::alreadyExists(name)); }
        HelperResult operator()(const R::Cancelled&) const { return added(Outcome::Cancelled{}); }
    };
    return std::visit(Mapper{name, sourcePath}, copy.value);
}

}  // namespace marlowick
