/*
 * Tests the drive picker sheet three ways: once as the home window presents it for each
 * drive-visibility setting, once wired by a fixture to a HomeViewModel built from a scripted
 * harness, and once standing alone over hand-made disks. The fixture fills the harness, refreshes
 * and settles the model before building the picker, so the picker starts from the model's eligible
 * disks. It then subscribes to the model's availableDisks property, so each rescan pushes the new
 * list into the sheet. The standalone tests check row texts, accessibility labels, literal names,
 * scrolling and screenshots in both appearances.
 */
#include "Home/Views/DrivePickerView.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <cstdlib>

#include "Home/DrivePickerPresentation.hpp"
#include "Home/HomeViewModel.hpp"
#include "Home/Views/ViewElements.hpp"
#include "Image/ByteCountText.hpp"
#include "Support/HomeModelHarness.hpp"
#include "UI/Accessibility.hpp"
#include "Text/PlatformWording.hpp"
#include "WidgetSupport/HomeWindow.hpp"
#include "WidgetSupport/WidgetTesting.hpp"

namespace marlowick {
namespace {

using testing::findElement;
using testing::usbStick;

// Expected caution for a drive of 200,000,000,000 bytes or more, whatever its transport; the row
// cases below put the boundary between 199,999,999,999 bytes (no warning) and 200,000,000,000
// (warning).
const std::string largeWarning =
    "Unusually large for a flash drive. Check this is the right one \xE2\x80\x94 preparing it erases everything.";
// Expected caution for a drive that reports USB but is not removable and is below the large
// boundary, as the usbNotRemovableSmall case shows with 8,000,000,000 bytes.
const std::string enclosureWarning =
    "Looks like a portable SSD or hard drive, not a flash drive. Check this is the right one \xE2\x80\x94 preparing it "
    "erases everything.";

// Returns the object names of the rows in the picker's list, ordered from top to bottom. The
// result is empty when the sheet has no list, as in the empty state.
QStringList rowIdentifiers(DrivePickerView& picker) {
    QStringList identifiers;
    auto* list = picker.findChild<QScrollArea*>(QStringLiteral("home.picker.list"));
    if (list == nullptr) return identifiers;
    // In the order the rows stand on screen.
    auto rows = list->widget()->findChildren<views::RowButton*>();
    // findChildren gives no on-screen order, so rows are sorted by their y position; this only
    // holds once the layout has placed them.
    std::sort(rows.begin(), rows.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    for (QWidget* row : rows) identifiers << row->objectName();
    return identifiers;
}

// The sentence under the title tells of the list shown: with non-USB disks shown, a loop
// device is listed, and the sentence says so rather than that only removable drives appear.
TEST(DrivePickerSentence, TellsOfTheDrivesTheListHolds) {
    // Built from a USB stick, then given the loop-device transport and made non-removable. usbOnly
    // therefore hides it and allExternal lists it, ahead of sdb, although sdb is passed first.
    DiscoveredDisk loop = usbStick("loop7", "", "loop7");
    loop.deviceProtocol = std::string(PlatformWording::loopDeviceKind);
    loop.isRemovable = false;
    const struct {
        DriveVisibility visibility;
        std::vector<std::string> listed;
        const char* says;
    } rows[] = {{DriveVisibility::usbOnly, {"sdb"}, "Only USB drives appear here"},
                {DriveVisibility::allExternal, {"loop7", "sdb"}, "loop devices appear here"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(rawValue(row.visibility)));
        // A fresh window for each row, so the visibility set below is in place before the model
        // first scans.
        testing::HomeWindow home("light", {usbStick("sdb"), loop});
        home.harness.visibility = row.visibility;
        home.show();
        // Presents the picker explicitly, then settles, so the sheet exists before it is looked up
        // by name.
        home.harness.model->presentDiskPicker();
        home.settle();
        auto* picker = qobject_cast<DrivePickerView*>(home.sheet("home.picker.sheet"));
        ASSERT_NE(picker, nullptr);
        std::vector<std::string> listed;
        for (const DiscoveredDisk& disk : picker->disks()) listed.push_back(disk.bsdName);
        EXPECT_EQ(listed, row.listed);
        const QString note = findElement<QLabel>(*picker, QStringLiteral("home.picker.note"))->text();
        EXPECT_TRUE(note.contains(QString::fromUtf8(row.says))) << note.toStdString();
        // Even when only USB drives are listed, the note must not describe the list as removable
        // drives.
        EXPECT_FALSE(note.contains(QStringLiteral("removable drives appear"))) << note.toStdString();
        EXPECT_TRUE(note.endsWith(QStringLiteral("this computer's own system disk is never listed.")))
            << note.toStdString();
    }
}

// The picker as the home view presents it: over the model's eligible disks, each action
// calling the model, the list following each rescan.
class DrivePickerOverModel : public ::testing::Test {
protected:
    void SetUp() override {
        // Every detection answers "not Ventoy", so picking a drive later lands in the Prepare
        // state.
        harness.runner->answer(testing::detectedNotVentoy());
        // Given out of kernel-name order: the rows must still read sdb then sdc.
        harness.disks = {usbStick("sdc", "S3", "Beta"), usbStick("sdb", "S2", "Alpha")};
        model = harness.make();
        model->refreshDisks();
        harness.settle();
        window.resize(640, 520);
        // The three callbacks route a pick to selectDisk, Rescan to refreshDisks and Cancel or
        // Escape to clearing the picking flag; the picker never changes the model directly.
        picker = std::make_unique<DrivePickerView>(
            window, model->availableDisks(), DrivePickerPresentation::listNote(model->driveVisibility()),
            [this](const DiscoveredDisk& disk) { model->selectDisk(disk); },
            [this] { model->refreshDisks(); }, [this] { model->setIsPickingDisk(false); });
        // Without this subscription a rescan would update the model but leave the old rows on
        // screen.
        model->observers().subscribe([this](HomeViewModel::Property property) {
            if (property == HomeViewModel::Property::availableDisks) picker->setDisks(model->availableDisks());
        });
        window.show();
        picker->show();
        // Lets the layout run so rows have real geometry before tests sort them by y or click
        // inside them.
        QApplication::processEvents();
    }

    testing::HomeModelHarness harness;
    std::shared_ptr<HomeViewModel> model;
    QWidget window;
    // Declared last, so it is destroyed first, before the model its callbacks reach.
    std::unique_ptr<DrivePickerView> picker;
};

TEST_F(DrivePickerOverModel, SeveralDrivesOpenThePickerAndAPickSelectsAndDetects) {
    // Two eligible disks after the refresh put the model into picking state on its own.
    ASSERT_TRUE(model->isPickingDisk());
    EXPECT_EQ(picker->objectName(), QStringLiteral("home.picker.sheet"));
    EXPECT_EQ(rowIdentifiers(*picker), (QStringList{"home.picker.row.sdb", "home.picker.row.sdc"}));

    auto* beta = findElement<views::RowButton>(*picker, QStringLiteral("home.picker.row.sdc"));
    ASSERT_NE(beta, nullptr);
    EXPECT_EQ(beta->accessibleDescription(), QStringLiteral("Selects this drive as the target."));
    // A click anywhere on the row picks it, also over its texts.
    auto* name = beta->findChild<QLabel*>(QStringLiteral("home.picker.row.name"));
    ASSERT_NE(name, nullptr);
    // Clicks at the centre of the name label, so a label swallowing the click would leave no disk
    // selected.
    QTest::mouseClick(beta, Qt::LeftButton, {}, name->geometry().center());
    harness.settle();

    ASSERT_TRUE(model->disk().has_value());
    EXPECT_EQ(model->disk()->rawDevicePath, "/dev/sdc");
    EXPECT_FALSE(model->isPickingDisk());
    // Selecting a disk triggers detection, which gives the scripted not-Ventoy answer.
    EXPECT_EQ(model->state(), HomeDriveState(HomeDriveState::Prepare{"no Ventoy layout"}));
    testing::saveScreenshot(*picker, "picker-two-drives");
}

TEST_F(DrivePickerOverModel, RescanShowsTheNewListOrTheEmptyState) {
    // Only the harness changes here; the row appears only through rescan, refreshDisks, the
    // property notification and setDisks.
    harness.disks.push_back(usbStick("sdd", "S4", "Gamma"));
    QTest::mouseClick(findElement<QPushButton>(*picker, QStringLiteral("home.picker.rescan")), Qt::LeftButton);
    harness.settle();
    QApplication::processEvents();
    EXPECT_EQ(rowIdentifiers(*picker),
              (QStringList{"home.picker.row.sdb", "home.picker.row.sdc", "home.picker.row.sdd"}));

    harness.disks.clear();
    QTest::mouseClick(findElement<QPushButton>(*picker, QStringLiteral("home.picker.rescan")), Qt::LeftButton);
    harness.settle();
    QApplication::processEvents();
    // Either form counts: the list removed outright or only hidden.
    EXPECT_TRUE(picker->findChildren<QScrollArea*>(QStringLiteral("home.picker.list")).isEmpty() ||
                !picker->findChild<QScrollArea*>(QStringLiteral("home.picker.list"))->isVisible());
    auto* empty = findElement(*picker, QStringLiteral("home.picker.empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    const auto texts = empty->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](QLabel* label) {
        return label->text() == QStringLiteral("No removable drives found. Plug one in, then rescan.");
    }));
    // The sheet fits its new content: nothing of the empty state or the header is cut.
    EXPECT_GE(picker->height(), picker->layout()->totalHeightForWidth(picker->width()));
    EXPECT_GE(empty->height(), empty->heightForWidth(empty->width()));
    EXPECT_TRUE(findElement<QPushButton>(*picker, QStringLiteral("home.picker.rescan"))->isVisible());
    EXPECT_TRUE(findElement<QPushButton>(*picker, QStringLiteral("home.picker.cancel"))->isVisible());
    testing::saveScreenshot(*picker, "picker-empty");
}

TEST_F(DrivePickerOverModel, EscapeAndCancelCloseItAndClearTheFlag) {
    // Each pass presents the picker again, because the previous pass closed it and cleared the
    // flag.
    for (const bool useEscape : {true, false}) {
        SCOPED_TRACE(useEscape ? "Escape" : "Cancel");
        model->presentDiskPicker();
        picker->show();
        ASSERT_TRUE(model->isPickingDisk());
        if (useEscape) {
            QTest::keyClick(picker.get(), Qt::Key_Escape);
        } else {
            QTest::mouseClick(findElement<QPushButton>(*picker, QStringLiteral("home.picker.cancel")), Qt::LeftButton);
        }
        EXPECT_FALSE(model->isPickingDisk());
        EXPECT_FALSE(picker->isVisible());
        // Closing without a pick must leave no disk selected.
        EXPECT_FALSE(model->disk().has_value());
    }
}

TEST_F(DrivePickerOverModel, TheKeyboardReachesEveryRowThenRescanAndCancel) {
    auto* first = findElement<views::RowButton>(*picker, QStringLiteral("home.picker.row.sdb"));
    ASSERT_NE(first, nullptr);
    first->setFocus(Qt::TabFocusReason);
    QStringList visited{QApplication::focusWidget()->objectName()};
    // Three Tabs from the first row should pass through the second row, then Rescan, then Cancel.
    for (int step = 0; step < 3; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(visited, (QStringList{"home.picker.row.sdb", "home.picker.row.sdc", "home.picker.rescan",
                                    "home.picker.cancel"}));
    // Space on a focused row picks it, as a click does.
    auto* second = findElement<views::RowButton>(*picker, QStringLiteral("home.picker.row.sdc"));
    second->setFocus(Qt::TabFocusReason);
    QTest::keyClick(second, Qt::Key_Space);
    harness.settle();
    ASSERT_TRUE(model->disk().has_value());
    EXPECT_EQ(model->disk()->rawDevicePath, "/dev/sdc");
}

struct RowCase {
    const char* name;
    DiscoveredDisk disk;
    std::string detail;  // after the size
    // nullopt means the row must have no caution label at all.
    std::optional<std::string> warning;
};

// Takes the disk by value and returns the changed copy, so each case starts from a fresh usbStick.
DiscoveredDisk withChanges(DiscoveredDisk disk, std::int64_t capacity, std::optional<std::string> transport,
                           bool removable, std::string name = "Stick") {
    disk.geometry.capacityBytes = capacity;
    disk.deviceProtocol = std::move(transport);
    disk.isRemovable = removable;
    disk.name = std::move(name);
    return disk;
}

TEST(DrivePickerView, RowsSayNameSizeTransportAndWarning) {
    // Cases cover the "Disk" fallback when no transport is reported, the enclosure rule, both
    // sides of the large boundary, and a large non-USB drive.
    const RowCase cases[] = {
        {"plainStick", usbStick("sdb"), "USB \xC2\xB7 sdb", std::nullopt},
        {"noTransport", withChanges(usbStick("sdb"), 16'000'000'000, std::nullopt, true), "Disk \xC2\xB7 sdb",
         std::nullopt},
        {"usbNotRemovableSmall", withChanges(usbStick("sdc"), 8'000'000'000, "USB", false), "USB \xC2\xB7 sdc",
         enclosureWarning},
        {"justBelowLarge", withChanges(usbStick("sdd"), 199'999'999'999, "USB", true), "USB \xC2\xB7 sdd",
         std::nullopt},
        {"large", withChanges(usbStick("sde"), 200'000'000'000, "USB", true), "USB \xC2\xB7 sde", largeWarning},
        {"largeNotUsb", withChanges(usbStick("sdf"), 500'000'000'000, "SATA", true), "SATA \xC2\xB7 sdf",
         largeWarning},
    };
    QWidget window;
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string size = ByteCountText::fileSize(c.disk.geometry.capacityBytes);
        EXPECT_EQ(DrivePickerView::detailText(c.disk), size + " \xC2\xB7 " + c.detail);
        EXPECT_EQ(DrivePickerView::cautionText(c.disk), c.warning);
        // Label shape, for example "Stick, <size>, USB, sdb", with ". Warning: " and the caution
        // appended when there is one.
        std::string label = c.disk.name + ", " + size + ", " + c.disk.deviceProtocol.value_or("Disk") + ", " +
                            c.disk.bsdName;
        if (c.warning) label += ". Warning: " + *c.warning;
        EXPECT_EQ(DrivePickerView::accessibilityLabel(c.disk), label);
        if (c.warning) {
            // Both warnings end with a full stop, so a warned label also ends with one.
            EXPECT_EQ(label.back(), '.');
        }

        // An empty note and no callbacks: the rows are only inspected, never acted on.
        DrivePickerView picker(window, {c.disk}, "", {}, {}, {});
        auto* row = findElement<views::RowButton>(picker, QString::fromStdString("home.picker.row." + c.disk.bsdName));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->accessibleName().toStdString(), label);
        auto* caution = row->findChild<QLabel*>(QStringLiteral("home.picker.row.caution"));
        EXPECT_EQ(caution != nullptr, c.warning.has_value());
        if (caution != nullptr) {
            EXPECT_EQ(caution->text().toStdString(), *c.warning);
        }
        // The texts inside are read through the row's label, not one by one.
        for (QLabel* text : row->findChildren<QLabel*>()) EXPECT_TRUE(ui::isHiddenFromAccessibility(*text));
    }
}

TEST(DrivePickerView, NamesShowLiterallyAndTwinsAreToldApartByKernelName) {
    QWidget window;
    // Text that looks like rich-text markup; it must show exactly as written, not rendered.
    const std::string markup = "Kingston <b>Fast</b> &amp; Co";
    DrivePickerView picker(window, {usbStick("sdb", "A", markup), usbStick("sdc", "B", markup)}, "", {}, {}, {});
    for (const char* kernelName : {"sdb", "sdc"}) {
        auto* row = findElement<views::RowButton>(picker, QStringLiteral("home.picker.row.") + kernelName);
        ASSERT_NE(row, nullptr);
        auto* name = row->findChild<QLabel*>(QStringLiteral("home.picker.row.name"));
        auto* detail = row->findChild<QLabel*>(QStringLiteral("home.picker.row.detail"));
        ASSERT_NE(name, nullptr);
        ASSERT_NE(detail, nullptr);
        EXPECT_EQ(name->text().toStdString(), markup);
        EXPECT_EQ(name->textFormat(), Qt::PlainText);
        // Both drives have the same name, so only the kernel name at the end of the detail text
        // tells them apart.
        EXPECT_TRUE(detail->text().endsWith(QStringLiteral(" \u00B7 ") + kernelName));
    }
}

TEST(DrivePickerView, ManyDrivesScrollWithinTheListHeight) {
    QWidget window;
    window.resize(800, 900);
    window.show();
    std::vector<DiscoveredDisk> disks;
    // Twelve drives, sdb to sdm. Every third one (indices 0, 3, 6 and 9) is 256,000,000,000 bytes,
    // so it carries the large warning and makes its row taller.
    for (int index = 0; index < 12; ++index) {
        DiscoveredDisk disk = usbStick("sd" + std::string(1, static_cast<char>('b' + index)), "S" + std::to_string(index),
                                       "Stick " + std::to_string(index));
        if (index % 3 == 0) disk.geometry.capacityBytes = 256'000'000'000;
        disks.push_back(disk);
    }
    DrivePickerView picker(window, disks, "", {}, {}, {});
    picker.show();
    QApplication::processEvents();
    auto* list = findElement<QScrollArea>(picker, QStringLiteral("home.picker.list"));
    ASSERT_NE(list, nullptr);
    EXPECT_LE(list->height(), DrivePickerView::listMaximumHeight);
    // The list fills its maximum height within two pixels and scrolls the rest.
    EXPECT_GE(list->height(), DrivePickerView::listMaximumHeight - 2);
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(picker.width(), DrivePickerView::sheetWidth);
    // Tabbing to the last row scrolls it into view.
    auto rows = list->widget()->findChildren<views::RowButton*>();
    std::sort(rows.begin(), rows.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    rows.front()->setFocus(Qt::TabFocusReason);
    // rows.size() - 1 Tabs move focus from the first row to the last.
    for (qsizetype step = 1; step < rows.size(); ++step) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), rows.back());
    EXPECT_GT(list->verticalScrollBar()->value(), 0);
    testing::saveScreenshot(picker, "picker-many-drives");
}

TEST(DrivePickerView, ScreenshotsInLightAndDark) {
    for (const char* appearance : {"light", "dark"}) {
        // Sets the appearance for each pass; it is reset with nullptr after the loop so later
        // tests do not inherit dark.
        testing::useAppearance(appearance);
        QWidget window;
        DiscoveredDisk big = usbStick("sdd", "S9", "Portable SSD");
        big.isRemovable = false;
        // About a terabyte and not removable, so this row shows a caution in the screenshots.
        big.geometry.capacityBytes = 1'000'204'886'016;
        DrivePickerView picker(window, {usbStick("sdb", "S1", "SanDisk Ultra"), usbStick("sdc", "S2", "Kingston"), big},
                               DrivePickerPresentation::listNote(DriveVisibility::usbOnly), {}, {}, {});
        testing::saveScreenshot(picker, std::string("picker-") + appearance);
    }
    testing::useAppearance(nullptr);
}

}  // namespace
}  // namespace marlowick
