// The road that once ended the program under a screen reader, walked on a real X server with
// the accessibility bus and a reader reading the tree over it the whole time: add a large
// image with verification through the real file dialog, add a small one at once after it,
// browse the drive and delete a file. After each step, and the deletes it left for later,
// every widget alive answers through its own valid interface, and no interface the tree
// showed is left invalid. Run by ctest under on-xvfb.sh --accessibility; skipped elsewhere.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <string>

#include "ImagePickers.hpp"
#include "UI/DestructiveQuestion.hpp"
#include "WidgetSupport/AccessibilityReader.hpp"
#include "WidgetSupport/HomeWindow.hpp"

namespace marlowick {
namespace {

using testing::AccessibilityReader;
using testing::findElement;
using testing::HomeWindow;

constexpr std::int64_t largeImageBytes = 104LL << 20;
constexpr std::int64_t smallImageBytes = 1LL << 20;

// A visible window of the application by identifier; null when none shows.
template <class T = QWidget>
T* shownWindow(const char* identifier) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->objectName() == QString::fromUtf8(identifier)) return qobject_cast<T*>(top);
    }
    return nullptr;
}

// The image picker, waited for: it shows from the event loop once the folder it opens in
// has answered, a while on a busy machine.
QDialog* shownPicker() {
    (void)QTest::qWaitFor([] { return shownWindow("app.imagePicker") != nullptr; }, 10'000);
    return shownWindow<QDialog>("app.imagePicker");
}

struct Road {
    HomeWindow home;
    std::filesystem::path largeImage;
    std::filesystem::path smallImage;
    std::vector<HelperImageEntry> onDrive;
    std::vector<HelperCommand::AddImage> adds;
    std::set<QAccessible::Id> seen;  // every interface the tree has shown

    Road() {
        largeImage = home.harness.folder.path() / "rescue.iso";
        smallImage = home.harness.folder.path() / "tiny.iso";
        for (const auto& [file, bytes] : {std::pair{largeImage, largeImageBytes}, std::pair{smallImage, smallImageBytes}}) {
            { std::ofstream(file).put('\0'); }
            std::filesystem::resize_file(file, static_cast<std::uintmax_t>(bytes));
        }
        home.harness.mountedImages = onDrive;
        home.harness.imagePicker = ImagePickers::imagePicker();
        home.harness.runner->script([this](const HelperCommand& command, const HelperProgressHandler& onProgress,
                                           const HelperCancelCheck&) -> HelperResult {
            const auto* add = std::get_if<HelperCommand::AddImage>(&command.value);
            if (add == nullptr) return testing::detectedVentoy(testing::ventoyLayout(), "1.1.17");
            adds.push_back(*add);
            // Many reports, as a copy and its read-back give them.
            for (const auto stage : {HelperProgress::Stage::copyImage, HelperProgress::Stage::verifyImage}) {
                for (int step = 1; step <= 20; ++step) {
                    onProgress(HelperProgress{stage, add->sizeBytes * step / 20, add->sizeBytes});
                }
            }
            const HelperImageEntry added("/" + add->name, add->name, add->sizeBytes, false);
            onDrive.push_back(added);
            home.harness.mountedImages = onDrive;
            home.harness.files->addFile(added.path, added.sizeBytes);
            return {HelperResult::AddImage{HelperAddImageOutcome{HelperAddImageOutcome::Success{added, 100, 200}}}};
        });
        home.show(true);
    }

    void click(QWidget* target) {
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(target, Qt::LeftButton);
        home.settle();
    }

    // Picks `file` in the open image picker, as a user types a path and presses Return.
    void pick(const std::filesystem::path& file) {
        auto* picker = shownPicker();
        ASSERT_NE(picker, nullptr) << "no image picker shows";
        auto* name = picker->findChild<QLineEdit*>(QStringLiteral("app.imagePicker.name"));
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(file.string()));
        auto* add = picker->findChild<QPushButton*>(QStringLiteral("app.imagePicker.accept"));
        ASSERT_NE(add, nullptr);
        EXPECT_EQ(add->text(), QStringLiteral("Add"));
        click(add);
        // The picker answers once a look off the main thread has told a file from a folder.
        (void)QTest::qWaitFor([] { return shownWindow("app.imagePicker") == nullptr; }, 10'000);
        home.settle();
    }
};

// Every widget alive answers through an interface of its own that is valid; every interface
// the tree shows, and every one it showed before, is valid or gone.
void expectEveryInterfaceSound(Road& road) {
    int strangers = 0;
    std::string example;
    for (QWidget* widget : QApplication::allWidgets()) {
        QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(widget);
        if (interface == nullptr || interface->object() != widget || !interface->isValid()) {
            if (strangers++ == 0) example = widget->metaObject()->className() + (" " + widget->objectName().toStdString());
        }
    }
    EXPECT_EQ(strangers, 0) << "widgets without their own valid interface, such as " << example;

    // The tree as a reader walks it, from each window down to the cells of item views.
    std::vector<QAccessibleInterface*> queue;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(top)) queue.push_back(interface);
    }
    for (std::size_t at = 0; at < queue.size() && queue.size() < 50'000; ++at) {
        QAccessibleInterface* interface = queue[at];
        road.seen.insert(QAccessible::uniqueId(interface));
        for (int index = 0; index < interface->childCount(); ++index) {
            if (QAccessibleInterface* child = interface->child(index)) queue.push_back(child);
        }
    }
    // Qt 6.4's interface of a tree view makes its header and cell interfaces afresh on every
    // read and never lets go of them: they stay behind, invalid once their column or their
    // view has gone, and are no widget's. Every interface of a widget is valid or gone.
    int invalid = 0;
    int strayCells = 0;
    for (const QAccessible::Id id : road.seen) {
        QAccessibleInterface* interface = QAccessible::accessibleInterface(id);
        if (interface == nullptr || interface->isValid()) continue;
        if (interface->object() == nullptr) {
            ++strayCells;
        } else if (invalid++ == 0) {
            example = interface->object()->metaObject()->className();
        }
    }
    EXPECT_EQ(invalid, 0) << "interfaces of widgets left invalid, the first of a " << example;
    if (strayCells > 0) std::cout << "  (" << strayCells << " item-view cells left invalid, kept by Qt)\n";
}

struct RoadStep {
    const char* name;
    std::function<void(Road&)> act;
};

const RoadStep steps[] = {
    {"openThePicker",
     [](Road& road) {
         road.click(road.home.element("home.primaryAction"));
         auto* picker = shownPicker();
         ASSERT_NE(picker, nullptr);
         // Centred on the window and wide enough for its columns.
         const QPoint offset = picker->frameGeometry().center() - road.home.window->frameGeometry().center();
         EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << "," << offset.y();
         auto* details = picker->findChild<QTreeView*>(QStringLiteral("app.imagePicker.files"));
         if (details != nullptr && details->isVisible()) {
             EXPECT_LE(details->header()->length(), details->viewport()->width());
         }
         EXPECT_TRUE(road.home.harness.model->state().is<HomeDriveState::VentoyReady>());
     }},
    {"addTheLargeImageWithVerification",
     [](Road& road) {
         road.pick(road.largeImage);
         ASSERT_EQ(road.adds.size(), 1U);
         EXPECT_TRUE(road.adds.back().verifyContentHash);
         EXPECT_EQ(road.home.text("home.hero.title"), QStringLiteral("Added rescue.iso"));
     }},
    {"addAnother",
     [](Road& road) {
         road.click(road.home.element("home.secondary.addAnother"));
         EXPECT_NE(shownPicker(), nullptr);
     }},
    {"addTheSmallImageAtOnce",
     [](Road& road) {
         road.pick(road.smallImage);
         ASSERT_EQ(road.adds.size(), 2U);
         EXPECT_EQ(road.home.text("home.hero.title"), QStringLiteral("Added tiny.iso"));
     }},
    {"backToTheDrive",
     [](Road& road) {
         road.click(road.home.element("home.primaryAction"));
         EXPECT_TRUE(road.home.harness.model->state().is<HomeDriveState::VentoyReady>());
         EXPECT_NE(road.home.element("home.driveImages.row.1"), nullptr);
     }},
    {"browse",
     [](Road& road) {
         road.click(road.home.element("home.driveImages.browse"));
         EXPECT_NE(shownWindow("browser"), nullptr);
     }},
    {"deleteTheSmallImage",
     [](Road& road) {
         QWidget* browser = shownWindow("browser");
         ASSERT_NE(browser, nullptr);
         auto* list = findElement<QTreeWidget>(*browser, QStringLiteral("browser.list"));
         ASSERT_NE(list, nullptr);
         const auto rows = list->findItems(QStringLiteral("tiny.iso"), Qt::MatchExactly);
         ASSERT_EQ(rows.size(), 1);
         QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(rows.front()).center());
         road.click(findElement(*browser, QStringLiteral("browser.delete")));
         auto* alert = browser->findChild<ui::DestructiveQuestion*>(QStringLiteral("browser.deleteAlert"));
         ASSERT_NE(alert, nullptr);
         road.click(findElement(*alert, QStringLiteral("browser.deleteAlert.delete")));
         EXPECT_FALSE(road.home.harness.files->contains("/tiny.iso"));
     }},
    {"closeTheBrowser",
     [](Road& road) {
         QWidget* browser = shownWindow("browser");
         ASSERT_NE(browser, nullptr);
         road.click(findElement(*browser, QStringLiteral("browser.done")));
         EXPECT_EQ(shownWindow("browser"), nullptr);
     }},
};

TEST(AccessibleRoad, EveryWidgetKeepsASoundInterfaceWhileAReaderReads) {
    QString whyNot;
    const std::unique_ptr<AccessibilityReader> reader = AccessibilityReader::start(whyNot);
    if (!reader) {
        // Asked for (on-xvfb.sh --accessibility sets it), the reader must run.
        if (qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON")) FAIL() << whyNot.toStdString();
        MARLOWICK_SKIP(test::CiProvides::yes, whyNot.toStdString());
    }
    const int warnedBefore = AccessibilityReader::invalidInterfaceWarnings();
    {
        Road road;
        ASSERT_TRUE(road.home.harness.model->state().is<HomeDriveState::VentoyReady>());
        ASSERT_TRUE(reader->readWhileRunning(2));
        for (const RoadStep& step : steps) {
            SCOPED_TRACE(step.name);
            step.act(road);
            if (::testing::Test::HasFatalFailure()) return;
            // The deletes the step left for later, and a reader reading meanwhile.
            road.home.settle();
            EXPECT_TRUE(reader->readWhileRunning(2)) << "the reader stalled";
            road.home.settle();
            expectEveryInterfaceSound(road);
        }
    }
    EXPECT_TRUE(reader->readWhileRunning(1));
    EXPECT_GT(reader->reads(), 0);
    // Re-read paths of the cells Qt keeps after their view has gone are refused by its bridge
    // with a warning; counted for the record.
    std::cout << "  reader: " << reader->reads() << " reads, " << reader->refusedReads() << " refused, "
              << AccessibilityReader::invalidInterfaceWarnings() - warnedBefore << " on invalid interfaces\n";
}

}  // namespace
}  // namespace marlowick
