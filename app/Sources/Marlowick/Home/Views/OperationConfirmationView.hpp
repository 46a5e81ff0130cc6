#pragma once
// The sheet that asks before an operation starts: the operation and the drive, one sentence
// on what happens to it, the first-use download, the disk image a raw write would put on
// the drive, the large-drive warning, the advanced options of the kinds that reformat, and,
// before anything that erases, an acknowledgement that must be ticked. The acknowledgement
// and the buttons are its footer, always in view, with the reason beside the action while
// the options keep it disabled; the rest scrolls when the window is too small for it. It
// decides nothing: its sentences and when its action may be pressed come from
// OperationConfirmationPresentation, and its two buttons call what the home view hands in.
// An erasing operation is never confirmed by Return; Cancel takes Escape.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Home/AdvancedInstallOptions.hpp"
#include "Home/HomeOperationKind.hpp"
#include "Home/HomeViewModel.hpp"
#include "Home/VentoyCatalogModel.hpp"
#include "UI/Binding.hpp"
#include "UI/Sheet.hpp"

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace marlowick {

class AdvancedOptionsSection;
namespace viewkit {
class Note;
}

class OperationConfirmationView : public ui::Sheet {
    Q_OBJECT
public:
    struct Inputs {
        HomeOperationKind kind = HomeOperationKind::prepare;
        std::string deviceName;
        std::string bsdName;  // the drive's kernel name ("sdb"); empty when there is no drive
        std::int64_t deviceCapacityBytes = 0;
        DataVolumePlan::Drive drive;  // its sectors, for the data volume the options lay down
        bool showsLargeDriveCaution = false;  // OperationConfirmationPresentation::showsLargeDriveCaution
        std::optional<std::int64_t> downloadHeadsUpBytes;
        std::optional<HomeViewModel::PendingRawImage> rawImage;
        ui::Binding<AdvancedInstallOptions> options;
        // The options this kind opens on for this drive, which "Reset to proven defaults"
        // puts back (HomeViewModel::defaultAdvancedOptions).
        std::function<AdvancedInstallOptions()> defaultOptions;
        std::function<void()> onConfirm;
        std::function<void()> onCancel;
    };

    // A sheet over `window`.
    OperationConfirmationView(QWidget& window, Inputs inputs, std::shared_ptr<VentoyCatalogModel> catalog);

    // Re-reads the bound options: the action button's enablement and the section.
    void sync();
    // The raw image's size on the drive, once known (an .xz image's indexes are read after
    // the sheet opens); the acknowledgement stays as it is.
    void setImageSizeOnDrive(const ImageSizeOnDrive& size);
    // The action button may be pressed now.
    [[nodiscard]] bool confirmEnabled() const;
    // Return presses the action button: only for a kind that erases nothing, while enabled.
    [[nodiscard]] bool returnConfirms() const;

    static constexpr int sheetWidth = 460;

private:
    Inputs inputs;
    std::shared_ptr<VentoyCatalogModel> catalog;
    QCheckBox* acknowledge = nullptr;
    QToolButton* disclosure = nullptr;
    AdvancedOptionsSection* section = nullptr;
    QPushButton* action = nullptr;
    viewkit::Note* blockedReason = nullptr;
    // The raw image card, what it says but its size on the drive (which goes after the
    // first `imageCardSpokenHead` characters), and the size line.
    QWidget* imageCard = nullptr;
    std::string imageCardSpoken;
    std::size_t imageCardSpokenHead = 0;
    QLabel* roomWarning = nullptr;
    QLabel* roomText = nullptr;

    void showImageSize();
};

}  // namespace marlowick
