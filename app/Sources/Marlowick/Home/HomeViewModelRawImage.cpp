// Choosing an image to write over the whole drive: the file is picked, its first blocks
// read, and it is either turned away with an explanation or held, with its warnings, for
// the confirmation sheet. Only the header is read here; the write opens the file again.
// An .xz image's decoded size is read from its indexes off the main thread: they lie at
// the file's end, which on a stalled mount may not answer for minutes.

#include <system_error>

#include "Diagnostics/MarlowickLog.hpp"
#include "Home/HomeViewModel.hpp"
#include "Image/CompressedRawImageSource.hpp"
#include "Image/FileRawImageSource.hpp"
#include "Image/IsoInspector.hpp"
#include "Image/RawWritePreflight.hpp"
#include "Image/XzImageIndex.hpp"

namespace marlowick {
namespace {

// The image's header. A compressed image's is read through its decoder alone: opening it
// as a compressed source would also look for an .xz file's indexes, here on the main thread.
IsoHeader readHeader(const RawImageSource& file, ImageCompression compression) {
    if (compression == ImageCompression::none) return IsoInspector::readHeader(file);
    RawImageOpenResult opened = file.open();
    if (auto* failed = std::get_if<RawImageOpenResult::Failed>(&opened.value)) {
        return IsoHeader::unreadable(std::move(failed->detail));
    }
    CompressedRawImageStream stream(std::move(std::get<RawImageOpenResult::Opened>(opened.value).stream), compression);
    IsoHeader header = IsoInspector::readHeader(stream);
    stream.close();
    return header;
}

// Blocking: reads the ends of the file's streams.
std::optional<std::int64_t> xzDecodedBytes(const RawImageSource& file) {
    const std::optional<std::int64_t> fileBytes = file.sizeBytes();
    if (!fileBytes) return std::nullopt;
    RawImageOpenResult opened = file.open();
    auto* stream = std::get_if<RawImageOpenResult::Opened>(&opened.value);
    if (stream == nullptr) return std::nullopt;
    const std::optional<std::int64_t> decoded = XzImageIndex::decodedBytes(*stream->stream, *fileBytes);
    stream->stream->close();
    return decoded;
}

}  // namespace

void HomeViewModel::beginWriteRawImage() {
    if (!drives.disk()) return;
    askForFile(pickRawImageFile, &HomeViewModel::rawImagePicked);
}

void HomeViewModel::rawImagePicked(const std::optional<std::filesystem::path>& file) {
    // The drive may have been dropped, or another request begun, while the picker was open.
    if (!file || !drives.disk() || pendingOperationValue || stateValue.is<HomeDriveState::OperationRunning>() ||
        drives.isEjecting()) {
        return;
    }
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(*file, error);
    const std::optional<std::int64_t> size =
        error ? std::nullopt : std::optional<std::int64_t>(static_cast<std::int64_t>(bytes));
    const std::string name = file->filename().string();
    MarlowickLog::imageSelected(name, size.value_or(-1));

    const auto source = std::make_shared<const FileRawImageSource>(file->string());
    const ImageCompression compression = ImageCompressionNames::detect(name);
    // A source that cannot be opened gives an unreadable header with the open's detail.
    const IsoHeader header = readHeader(*source, compression);
    const RawWriteRouting::Verdict verdict = RawWriteRouting::route(name, header.inspection, header.uefiBoot);
    // A compressed image's size is the decoded one, which the file's own size is not.
    const std::optional<std::int64_t> imageBytes =
        compression == ImageCompression::none ? source->sizeBytes() : std::nullopt;
    std::vector<RawWritePreflightNotice> notices = RawWritePreflight::notices(header, imageBytes, name);

    if (const std::optional<std::string> blocked = verdict.blockedMessage(header.bootRecord)) {
        std::string message = *blocked;
        for (const RawWritePreflightNotice& notice : notices) message += "\n\n" + notice.message();
        setRawWriteBlockedMessage(std::move(message));
        return;
    }
    if (const auto refusal = drives.verifySelection(true)) {
        refuseOperation(HomeOperationKind::writeRawImage, *refusal);
        return;
    }
    ImageSizeOnDrive sizeOnDrive;
    if (imageBytes) sizeOnDrive.value = ImageSizeOnDrive::Known{*imageBytes};
    if (compression == ImageCompression::xz) {
        auto self = shared_from_this();
        std::function<std::optional<std::int64_t>()> job = [source] { return xzDecodedBytes(*source); };
        std::function<void(std::optional<std::int64_t>)> resume = [self, picked = *file](std::optional<std::int64_t> decoded) {
            self->imageIndexRead(picked, decoded);
        };
        try {
            work.offMain(std::move(job), std::move(resume));
            sizeOnDrive.value = ImageSizeOnDrive::Reading{};
        } catch (const std::system_error&) {
            // Without a job to read the indexes, the size is known once the image is written.
        }
    }
    setPendingRawImage(PendingRawImage{*file, size, verdict, std::move(notices), sizeOnDrive});
    setPendingOperation(HomeOperationKind::writeRawImage);
}

void HomeViewModel::imageIndexRead(const std::filesystem::path& file, std::optional<std::int64_t> decodedBytes) {
    if (!pendingRawImageValue || pendingRawImageValue->url != file ||
        !std::holds_alternative<ImageSizeOnDrive::Reading>(pendingRawImageValue->sizeOnDrive.value)) {
        return;
    }
    PendingRawImage image = *pendingRawImageValue;
    image.sizeOnDrive.value = decodedBytes ? ImageSizeOnDrive::Case{ImageSizeOnDrive::Known{*decodedBytes}}
                                           : ImageSizeOnDrive::Case{ImageSizeOnDrive::KnownOnceWritten{}};
    setPendingRawImage(std::move(image));
}

void HomeViewModel::dismissRawWriteBlocked() { setRawWriteBlockedMessage(std::nullopt); }

}  // namespace marlowick
