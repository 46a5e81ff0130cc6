// The marks a control shows of its state, as the screen shows them (offscreen, and on a real
// X server at the usual scale and at twice it, in LayoutOnX): one focus mark on a focused
// button, a disabled Cancel that looks disabled, scroll handles that stand out from what
// they scroll, and one mark on a selected row of the drive browser.

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "Design/BrandStyle.hpp"
#include "Design/BrandText.hpp"
#include "Home/DriveBrowserModel.hpp"
#include "Home/Views/OperationProgressView.hpp"
#include "Home/Views/ViewElements.hpp"
#include "Home/Views/ViewKit.hpp"
#include "LegalWindowPresenter.hpp"
#include "UI/DestructiveQuestion.hpp"
#include "WidgetSupport/HomeWindow.hpp"
#include "WidgetSupport/WidgetTesting.hpp"

namespace marlowick {
namespace {

using testing::findElement;

double contrastOf(const QColor& a, const QColor& b) {
    const auto hex = [](const QColor& c) {
        return HexColor{std::uint8_t(c.red()), std::uint8_t(c.green()), std::uint8_t(c.blue()), true};
    };
    return BrandText::contrast(hex(a), hex(b));
}

// The largest contrast any pixel of `picture` inside `area` has against `ground`.
double strongestContrast(const QImage& picture, const QRect& area, const QColor& ground) {
    double strongest = 1;
    const QRect inside = area.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            strongest = std::max(strongest, contrastOf(picture.pixelColor(x, y), ground));
        }
    }
    return strongest;
}

// How far `pixel` lies from every blend of `fill` and `text` (an edge of a letter is such a
// blend; a mark of another colour is not).
double offTheBlend(const QColor& pixel, const QColor& fill, const QColor& text) {
    const double f[] = {double(fill.red()), double(fill.green()), double(fill.blue())};
    const double d[] = {text.red() - f[0], text.green() - f[1], text.blue() - f[2]};
    const double p[] = {double(pixel.red()), double(pixel.green()), double(pixel.blue())};
    const double span = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    double t = span > 0 ? ((p[0] - f[0]) * d[0] + (p[1] - f[1]) * d[1] + (p[2] - f[2]) * d[2]) / span : 0;
    t = std::clamp(t, 0.0, 1.0);
    double distance = 0;
    for (int c = 0; c < 3; ++c) distance += std::pow(p[c] - (f[c] + t * d[c]), 2);
    return std::sqrt(distance);
}

struct ButtonCase {
    const char* name;
    std::function<QPushButton*(QWidget* parent)> make;
    BrandColor fill;
    std::function<QColor()> text;
};

class FocusedButtonMarks : public ::testing::TestWithParam<ButtonCase> {};

// Focused from the keyboard, a button shows its ring and nothing else: inside the ring there
// is only its fill and its text.
TEST_P(FocusedButtonMarks, ShowOneRing) {
    const ButtonCase& c = GetParam();
    for (const char* appearance : {"light", "dark"}) {
        SCOPED_TRACE(appearance);
        testing::useAppearance(appearance);
        QWidget window;
        QVBoxLayout* column = testing::brandColumn(window, BrandColor::surface);
        auto* before = viewkit::borderedButton("Before", &window);
        QPushButton* button = c.make(&window);
        column->addWidget(before);
        column->addWidget(button);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
        before->setFocus(Qt::TabFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        QApplication::processEvents();
        ASSERT_TRUE(button->hasFocus());
        const QImage shown = testing::shownOnScreen(*button);
        shown.save(testing::screenshotPath(std::string("focused-") + c.name + "-" + appearance,
                                           button->devicePixelRatioF()),
                   "PNG");
        // Inside the 2-pixel ring and its smoothed edge, away from the rounded corners.
        const qreal ratio = button->devicePixelRatioF();
        const QRect inside = QRectF(QPointF(4, 4) * ratio, QSizeF(button->width() - 8, button->height() - 8) * ratio)
                                 .toAlignedRect()
                                 .adjusted(int(6 * ratio), 0, -int(6 * ratio), 0);
        const QColor fill = BrandStyle::color(c.fill);
        const QColor text = c.text();
        double farthest = 0;
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            for (int x = inside.left(); x <= inside.right(); ++x) {
                farthest = std::max(farthest, offTheBlend(shown.pixelColor(x, y), fill, text));
            }
        }
        EXPECT_LT(farthest, 40) << "a second mark inside the focus ring";
    }
    testing::useAppearance(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Looks, FocusedButtonMarks,
    ::testing::Values(
        ButtonCase{"erase", [](QWidget* parent) { return viewkit::prominentButton("Erase and Prepare", BrandColor::errorSolid, parent); },
                   BrandColor::errorSolid, [] { return BrandStyle::fillTextColor(BrandColor::errorSolid); }},
        ButtonCase{"prepare", [](QWidget* parent) { return viewkit::prominentButton("Prepare…", BrandColor::primary, parent); },
                   BrandColor::primary, [] { return BrandStyle::fillTextColor(BrandColor::primary); }},
        ButtonCase{"cancel", [](QWidget* parent) { return viewkit::borderedButton("Cancel", parent); },
                   BrandColor::surface, [] { return BrandStyle::color(BrandColor::textHeading); }}),
    [](const auto& info) { return std::string(info.param.name); });

// While the operation stops, Cancel can't be pressed, and it looks so: its text is faint
// against its own background, where the enabled one's reads plainly.
TEST(ViewMarks, CancelWhileStoppingLooksDisabled) {
    testing::HomeModelHarness harness;
    for (const char* appearance : {"light", "dark"}) {
        SCOPED_TRACE(appearance);
        testing::useAppearance(appearance);
        QWidget window;
        auto* view = new OperationProgressView(HomeOperationKind::writeRawImage,
                                               HomeOperationProgress{0.3, "Writing…", std::nullopt, std::nullopt},
                                               std::nullopt, *harness.catalog->catalog(), [] {});
        testing::brandColumn(window, BrandColor::bg)->addWidget(view);
        window.resize(640, 600);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto* cancel = findElement<QPushButton>(window, QStringLiteral("home.operation.cancel"));
        ASSERT_NE(cancel, nullptr);
        const auto labelContrast = [&] {
            QApplication::processEvents();
            const QImage shown = testing::shownOnScreen(*cancel);
            const qreal ratio = cancel->devicePixelRatioF();
            // The button's own background, beside its label, inside its outline.
            const QColor ground = shown.pixelColor(int(6 * ratio), shown.height() / 2);
            const QRect label = QRectF(QPointF(cancel->width() / 4.0, 8) * ratio,
                                       QSizeF(cancel->width() / 2.0, cancel->height() - 16) * ratio)
                                    .toAlignedRect();
            return strongestContrast(shown, label, ground);
        };
        const double enabled = labelContrast();
        view->setStopping(true);
        ASSERT_FALSE(cancel->isEnabled());
        const double disabled = labelContrast();
        testing::shownOnScreen(*cancel).save(testing::screenshotPath(std::string("cancel-stopping-") + appearance,
                                                          cancel->devicePixelRatioF()),
                                  "PNG");
        EXPECT_GE(enabled, 4.5);
        EXPECT_LT(disabled, 3.0) << "the disabled Cancel reads like an enabled one";
    }
    testing::useAppearance(nullptr);
}

// Where a window scrolls, its handle stands out (3:1) from the page behind it.
TEST(ViewMarks, ScrollHandlesStandOutFromThePage) {
    for (const char* appearance : {"light", "dark"}) {
        SCOPED_TRACE(appearance);
        testing::useAppearance(appearance);
        LegalWindowPresenter::show(LegalDocument::license);
        QWidget* legal = LegalWindowPresenter::window(LegalDocument::license);
        ASSERT_NE(legal, nullptr);
        legal->resize(legal->minimumSize());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(legal));
        QApplication::processEvents();
        auto* area = qobject_cast<QScrollArea*>(legal);
        ASSERT_NE(area, nullptr);
        QScrollBar* bar = area->verticalScrollBar();
        ASSERT_TRUE(bar->isVisible());
        const QImage shown = testing::shownOnScreen(*bar);
        shown.save(testing::screenshotPath(std::string("licence-scroll-bar-") + appearance, bar->devicePixelRatioF()),
                   "PNG");
        // The handle's own fill, in the middle of the bar near its top (where the handle of a
        // page scrolled to its start lies), not the edges around it.
        const qreal ratio = bar->devicePixelRatioF();
        const QColor handle = shown.pixelColor(shown.width() / 2, int(30 * ratio));
        EXPECT_GE(contrastOf(handle, BrandStyle::color(BrandColor::bg)), 3.0) << handle.name().toStdString();
        legal->close();
    }
    testing::useAppearance(nullptr);
}

// A selected row shows its tint alone, focused or not: no focus frame drawn inside it.
TEST(ViewMarks, TheBrowsersSelectedRowIsMarkedOnce) {
    for (const char* appearance : {"light", "dark"}) {
        SCOPED_TRACE(appearance);
        testing::HomeWindow home(appearance);
        home.harness.files->addFile("/a.iso", 1'000'000, 20'000);
        home.harness.files->addFile("/b.iso", 2'000'000, 20'000);
        home.harness.runner->answer(testing::detectedVentoy(testing::ventoyLayout(), "1.1.17"));
        home.show(true);
        home.harness.model->openDriveBrowser();
        home.settle();
        QDialog* browser = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && top->objectName() == QStringLiteral("browser")) browser = qobject_cast<QDialog*>(top);
        }
        ASSERT_NE(browser, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(browser));
        auto* list = findElement<QTreeWidget>(*browser, QStringLiteral("browser.list"));
        ASSERT_NE(list, nullptr);
        ASSERT_GE(list->topLevelItemCount(), 2);
        QApplication::setActiveWindow(browser);
        list->setFocus(Qt::TabFocusReason);
        // From the keyboard, as the focus frame shows then: the first row, then the second.
        QTest::keyClick(list, Qt::Key_Home);
        QTest::keyClick(list, Qt::Key_Down);
        home.settle();
        QTreeWidgetItem* row = list->currentItem();
        ASSERT_NE(row, nullptr);
        ASSERT_TRUE(row->isSelected());
        const QRect cell = list->visualItemRect(row);
        const QImage shown = testing::shownOnScreen(*list->viewport());
        shown.save(testing::screenshotPath(std::string("browser-selected-row-") + appearance,
                                           list->devicePixelRatioF()),
                   "PNG");
        const qreal ratio = list->devicePixelRatioF();
        // The tint as it shows at the row's middle, left of its symbol.
        const QColor tint = shown.pixelColor(int((cell.left() + 2) * ratio), int(cell.center().y() * ratio));
        // Its second and second-to-last rows of pixels, across the name, hold the tint only.
        for (const int y : {cell.top() + 1, cell.bottom() - 1}) {
            double farthest = 0;
            for (int x = int((cell.left() + 2) * ratio); x < int((list->columnWidth(0) - 2) * ratio); ++x) {
                farthest = std::max(farthest, offTheBlend(shown.pixelColor(x, int(y * ratio)), tint, tint));
            }
            EXPECT_LT(farthest, 24) << "a frame inside the selected row at y " << y;
        }
        browser->reject();
        home.settle();
    }
}

}  // namespace
}  // namespace marlowick
