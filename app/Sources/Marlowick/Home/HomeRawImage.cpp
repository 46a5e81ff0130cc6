#include "Home/HomeRawImage.hpp"

#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include "Diagnostics/MarlowickLog.hpp"
#include "Image/CompressedRawImageSource.hpp"
#include "Image/FileRawImageSource.hpp"
#include "Image/IsoInspector.hpp"
#include "Image/RawWriteMessages.hpp"
#include "Image/RawWritePreflight.hpp"
#include "Image/XzImageIndex.hpp"

namespace marlowick {
namespace {

// Said when no job can be had to read a picked file on: the main thread never reads it.
constexpr std::string_view noJobToReadSentence =
    "Marlowick couldn't start a background task to read that file. Nothing was changed. Try again.";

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

// What a look at a picked file found: an image that may be written, or why it is turned away.
struct TurnedAway {
    RawWriteRouting::Blocked blocked;
};
using Look = std::variant<PendingRawImage, TurnedAway>;

// Blocking: the file's size and header (through its decoder, for a compressed image), read
// where its storage may not answer for long. Logs the pick.
Look lookInto(const std::filesystem::path& file) {
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(file, error);
    const std::optional<std::int64_t> size =
        error ? std::nullopt : std::optional<std::int64_t>(static_cast<std::int64_t>(bytes));
    const std::string name = file.filename().string();
    MarlowickLog::imageSelected(name, size.value_or(-1));

    const auto source = std::make_shared<const FileRawImageSource>(file.string());
    const ImageCompression compression = ImageCompressionNames::detect(name);
    // A source that cannot be opened gives an unreadable header with the open's detail. A
    // compressed image's is read through its decoder, opened as the helper opens it: an .xz
    // file whose footer or index is missing is incomplete, however well its start decodes.
    const IsoHeader header = IsoInspector::readHeader(*CompressedRawImageSource::forName(name, source));
    const RawWriteRouting::Verdict verdict = RawWriteRouting::route(name, header.inspection, header.uefiBoot);
    // A compressed image's size is the decoded one, which the file's own size is not.
    const std::optional<std::int64_t> imageBytes =
        compression == ImageCompression::none ? source->sizeBytes() : std::nullopt;
    std::vector<RawWritePreflightNotice> notices = RawWritePreflight::notices(header, imageBytes, name);

    if (std::optional<RawWriteRouting::Blocked> blocked = verdict.blocked(header.bootRecord)) {
        for (const RawWritePreflightNotice& notice : notices) blocked->message += "\n\n" + notice.message();
        return TurnedAway{std::move(*blocked)};
    }
    ImageSizeOnDrive sizeOnDrive;
    if (imageBytes) sizeOnDrive.value = ImageSizeOnDrive::Known{*imageBytes};
    return PendingRawImage{file, size, verdict, std::move(notices), sizeOnDrive};
}

}  // namespace

HomeRawImage::HomeRawImage(HomeModelObservers& observerList, HomeModelWork modelWork)
    : observers(observerList), work(std::move(modelWork)) {}

void HomeRawImage::look(const std::filesystem::path& file, std::function<void(PendingRawImage)> looked) {
    if (wantedLook) wantedLook->wanted = false;
    wantedLook.reset();
    setReading(RawImageReading{file});
    if (const auto out = looksOut.find(file); out != looksOut.end()) {
        // Still reading that file (its storage may have stalled): the look takes this pick.
        out->second->wanted = true;
        out->second->looked = std::move(looked);
        wantedLook = out->second;
        return;
    }
    auto lookOut = std::make_shared<LookOut>();
    lookOut->looked = std::move(looked);
    std::function<Look()> read = [file] { return lookInto(file); };
    std::function<void(Look)> resume = [this, file, lookOut](Look result) {
        lookedAt(file, lookOut);
        if (!lookOut->wanted) return;
        wantedLook.reset();
        setReading(std::nullopt);
        if (auto* image = std::get_if<PendingRawImage>(&result)) {
            lookOut->looked(std::move(*image));
        } else {
            setBlocked(std::move(std::get<TurnedAway>(result).blocked));
        }
    };
    looksOut.emplace(file, lookOut);
    wantedLook = lookOut;
    try {
        work.offMainHoldingNothing(std::move(read), std::move(resume));
    } catch (const std::system_error&) {
        lookedAt(file, lookOut);
        wantedLook.reset();
        setReading(std::nullopt);
        setBlocked(RawWriteRouting::Blocked{std::string(RawWriteMessages::unreadableTitle),
                                            std::string(noJobToReadSentence)});
    }
}

void HomeRawImage::lookedAt(const std::filesystem::path& file, const std::shared_ptr<LookOut>& look) {
    if (const auto out = looksOut.find(file); out != looksOut.end() && out->second == look) looksOut.erase(out);
}

void HomeRawImage::cancelLook() {
    if (wantedLook) wantedLook->wanted = false;
    wantedLook.reset();
    setReading(std::nullopt);
}

void HomeRawImage::hold(PendingRawImage image) {
    if (ImageCompressionNames::detect(image.url.filename().string()) == ImageCompression::xz) {
        auto source = std::make_shared<const FileRawImageSource>(image.url.string());
        std::function<std::optional<std::int64_t>()> read = [source] { return xzDecodedBytes(*source); };
        std::function<void(std::optional<std::int64_t>)> resume = [this, file = image.url](
                                                                      std::optional<std::int64_t> decoded) {
            indexRead(file, decoded);
        };
        try {
            // Its storage may stall as the look's may: the read holds nothing of the model.
            work.offMainHoldingNothing(std::move(read), std::move(resume));
            image.sizeOnDrive.value = ImageSizeOnDrive::Reading{};
        } catch (const std::system_error&) {
            // Without a job to read the indexes, the size is known once the image is written.
        }
    }
    setPending(std::move(image));
}

void HomeRawImage::indexRead(const std::filesystem::path& file, std::optional<std::int64_t> decodedBytes) {
    if (!pendingValue || pendingValue->url != file ||
        !std::holds_alternative<ImageSizeOnDrive::Reading>(pendingValue->sizeOnDrive.value)) {
        return;
    }
    PendingRawImage image = *pendingValue;
    image.sizeOnDrive.value = decodedBytes ? ImageSizeOnDrive::Case{ImageSizeOnDrive::Known{*decodedBytes}}
                                           : ImageSizeOnDrive::Case{ImageSizeOnDrive::KnownOnceWritten{}};
    setPending(std::move(image));
}

void HomeRawImage::setReading(std::optional<RawImageReading> value) {
    observers.assign(readingValue, std::move(value), HomeModelProperty::rawImageReading);
}

void HomeRawImage::setPending(std::optional<PendingRawImage> value) {
    observers.assign(pendingValue, std::move(value), HomeModelProperty::pendingRawImage);
}

void HomeRawImage::setBlocked(std::optional<RawWriteRouting::Blocked> value) {
    observers.assign(blockedValue, std::move(value), HomeModelProperty::rawWriteBlocked);
}

}  // namespace marlowick
