#pragma once
// The home model's raw image: the image picked to be written over the whole drive, looked
// into before the confirmation sheet opens, and how much of the drive it will fill. A file
// that is not a disk image, cannot be read, is compressed data that fails at its start (or
// an .xz whose footer or index is missing, or that needs more memory to unpack than
// allowed), or boots only from a Ventoy drive is turned away with a title and an
// explanation (`blocked`); one that may be written is held, with its routing verdict and
// warnings, until it is confirmed or dropped.
// Nothing here reads the file on the main thread: its header is read on a background job
// while `reading` names it, and an .xz image's decoded size is read from its indexes on
// another once it is held; on a stalled mount either may not answer for minutes, or ever.
// Either read left waiting so holds nothing of the model (what it brings once the model is
// gone is dropped), and there is one look per file at a time: picking a file again while
// its look is still out waits for that look.
//
// Main thread only, a part of HomeViewModel that announces through the model's observer
// list.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Home/HomeModelProperty.hpp"
#include "Home/HomeModelWork.hpp"
#include "Home/ImageSizeOnDrive.hpp"
#include "Home/RawImageReading.hpp"
#include "Image/RawWritePreflightNotice.hpp"
#include "Image/RawWriteRouting.hpp"

namespace marlowick {

// A raw image waiting for confirmation: the file, its size on disk (absent when it could
// not be read), the routing verdict (always a raw write here), the warnings, and how much
// of the drive it will fill (an .xz image's comes once its indexes are read).
struct PendingRawImage {
    std::filesystem::path url;
    std::optional<std::int64_t> sizeBytes;
    RawWriteRouting::Verdict verdict;
    std::vector<RawWritePreflightNotice> notices;
    ImageSizeOnDrive sizeOnDrive{};
    bool operator==(const PendingRawImage&) const = default;
};

class HomeRawImage {
public:
    HomeRawImage(HomeModelObservers& observers, HomeModelWork work);
    HomeRawImage(const HomeRawImage&) = delete;
    HomeRawImage& operator=(const HomeRawImage&) = delete;

    [[nodiscard]] const std::optional<PendingRawImage>& pending() const { return pendingValue; }
    [[nodiscard]] const std::optional<RawWriteRouting::Blocked>& blocked() const { return blockedValue; }
    // The picked file while its header is read: from look() until the look comes back or is
    // cancelled.
    [[nodiscard]] const std::optional<RawImageReading>& reading() const { return readingValue; }

    // Reads the picked file's header, and logs the pick, on a background job; meanwhile
    // reading() names the file. An image that may be written goes to `looked` on the main
    // thread, not yet held, for the drive to be checked first; one that may not is turned
    // away: blocked() says why, with its warnings. A look still out is cancelled
    // first: the file picked last is the one that counts. A file whose look is still out
    // (cancelled, or still reading) is not read again: `looked` takes what that look
    // brings. Without a job to read on, the file is turned away at once, unread.
    void look(const std::filesystem::path& file, std::function<void(PendingRawImage)> looked);
    // Stops waiting for the look that is out, at once: reading() is none, and what the
    // look brings when the read ends (on a stalled mount, maybe never) is dropped.
    void cancelLook();
    // Holds `image` for confirmation. An .xz image's size on the drive is being read until
    // its indexes are (without a job to read them, it is known once the image is written).
    void hold(PendingRawImage image);
    void setPending(std::optional<PendingRawImage> value);
    void setBlocked(std::optional<RawWriteRouting::Blocked> value);

private:
    // Taken only while that image still waits with its size being read.
    void indexRead(const std::filesystem::path& file, std::optional<std::int64_t> decodedBytes);

    void setReading(std::optional<RawImageReading> value);

    HomeModelObservers& observers;
    const HomeModelWork work;
    std::optional<PendingRawImage> pendingValue;
    std::optional<RawWriteRouting::Blocked> blockedValue;
    std::optional<RawImageReading> readingValue;
    // A look at one file, from its start until its job comes back.
    struct LookOut {
        // Whether the file is still the one reading() names; a look cancelled or replaced
        // brings nothing back.
        bool wanted = true;
        std::function<void(PendingRawImage)> looked;
    };
    void lookedAt(const std::filesystem::path& file, const std::shared_ptr<LookOut>& look);

    // Every look whose job is out, by file; and the one reading() names, if any.
    std::map<std::filesystem::path, std::shared_ptr<LookOut>> looksOut;
    std::shared_ptr<LookOut> wantedLook;
};

}  // namespace marlowick
