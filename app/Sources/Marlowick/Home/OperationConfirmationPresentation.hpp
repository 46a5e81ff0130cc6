#pragma once
// What the sheet that asks before an operation says, and when its action may be pressed:
// the title, the sentence on what happens to the drive, the action's label and hint, the
// first-use download notice and the acknowledgement's texts. Whether a drive is large
// enough to be named before it is erased is decided here for the hero and the sheet alike.
// Pure functions of the kind, the drive and the options: no model and no widget.

#include <cstdint>
#include <optional>
#include <string>

#include "Home/AdvancedInstallOptions.hpp"
#include "Home/HomeOperationKind.hpp"
#include "Home/ImageSizeOnDrive.hpp"

namespace marlowick::OperationConfirmationPresentation {

[[nodiscard]] std::string title(HomeOperationKind kind);
// What happens to the drive. An erase names the drive as the drive picker does: its name,
// then its size and its kernel name ("sdb") in brackets; a kernel name that is empty or is
// the name already is left out.
[[nodiscard]] std::string explanation(HomeOperationKind kind, const std::string& deviceName, std::int64_t capacityBytes,
                                      const std::string& bsdName);
[[nodiscard]] std::string actionLabel(HomeOperationKind kind);
[[nodiscard]] std::string actionHint(HomeOperationKind kind);
// "First use downloads about <size> of Ventoy boot files."
[[nodiscard]] std::string downloadNotice(std::int64_t downloadBytes);
// The acknowledgement's spoken label and hint; its caption is the two parts around the
// drive's name, which the sheet shows in bold.
[[nodiscard]] std::string acknowledgementLabel(const std::string& deviceName);
[[nodiscard]] std::string acknowledgementHint(HomeOperationKind kind);
inline constexpr std::string_view acknowledgementCaptionBefore = "I understand this permanently erases everything on ";
inline constexpr std::string_view acknowledgementCaptionAfter = ".";

// A drive this large (the library's ceiling for a thumb drive, or more) is named before an
// erasing operation; a size not known is not large.
[[nodiscard]] bool isLargeDrive(std::optional<std::int64_t> capacityBytes);
// The large-drive caution shows for an erasing kind on a large drive.
[[nodiscard]] bool showsLargeDriveCaution(HomeOperationKind kind, std::optional<std::int64_t> capacityBytes);

// What a raw image will fill beside what the drive holds: "This image needs 2.73 GB;
// stick.img holds 2.15 GB.", or, for an image that tells its size only once written or
// whose size is still being read, that instead of its size. Sizes that would read alike
// are given in bytes. A capacity below 1 is one not known, and left out.
[[nodiscard]] std::string imageSizeSentence(const ImageSizeOnDrive& size, const std::string& deviceName,
                                            std::int64_t capacityBytes);
// The image is known to need more bytes than the drive holds.
[[nodiscard]] bool imageTooLarge(const ImageSizeOnDrive& size, std::int64_t capacityBytes);

// The action may be pressed: at once for what erases nothing; for what erases, once the
// acknowledgement is ticked and, for the kinds that lay down a new data partition, while
// the options fit the drive (its capacity, and its geometry when given). A raw image (`image`,
// its size on the drive) may be written once its size is read and while it is not larger than
// the drive.
[[nodiscard]] bool confirmEnabled(HomeOperationKind kind, const AdvancedInstallOptions& options,
                                  std::int64_t capacityBytes, bool acknowledged,
                                  const DataVolumePlan::Drive& drive = {},
                                  const std::optional<ImageSizeOnDrive>& image = std::nullopt);
// The first thing that keeps the options from the drive: the options' own rules, then the
// data volume the drive can take; none when they fit.
[[nodiscard]] std::optional<std::string> optionsRefusal(HomeOperationKind kind, const AdvancedInstallOptions& options,
                                                        std::optional<std::int64_t> capacityBytes,
                                                        const DataVolumePlan::Drive& drive);
// Why the action stays disabled, said beside it wherever the sheet is scrolled: for the
// kinds that lay down a new data partition, what keeps the options from the drive; none
// otherwise (the acknowledgement is beside the action already).
[[nodiscard]] std::optional<std::string> actionBlockedReason(HomeOperationKind kind,
                                                             const AdvancedInstallOptions& options,
                                                             std::optional<std::int64_t> capacityBytes,
                                                             const DataVolumePlan::Drive& drive);
// The partition scheme's help: the advice to leave MBR, except on a drive MBR can't hold,
// where it says that the drive needs GPT, which reads true whichever scheme is chosen.
[[nodiscard]] std::string partitionSchemeHelp(const DataVolumePlan::Drive& drive);
// Return presses the action: only for a kind that erases nothing, while it may be pressed.
[[nodiscard]] bool returnConfirms(HomeOperationKind kind, bool enabled);

}  // namespace marlowick::OperationConfirmationPresentation
