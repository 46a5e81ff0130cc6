/*
 * Checks the application's look under gtest: the brand palette in each appearance, how open
 * windows follow a change of appearance, and how stock controls are drawn. Each test switches
 * appearance through testing::useAppearance, builds real widgets, grabs them as images and
 * measures pixels against BrandStyle colours or BrandText contrast ratios. The fixture's TearDown
 * resets the appearance after each test. Pixel loops scale logical widget coordinates by the
 * image's device pixel ratio, and several tests save screenshots.
 */
#include "UI/ApplicationLook.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "AboutWindow.hpp"
#include "Design/BrandStyle.hpp"
#include "LegalDocumentView.hpp"
#include "WidgetSupport/WidgetTesting.hpp"

namespace marlowick {
namespace {

// The share of `picture`'s pixels within a small distance of `color`.
double shareNear(const QImage& picture, const QColor& color) {
    int near = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            // Sums the absolute red, green and blue differences; (100,100,120) against
            // (100,100,100) sums 20 and counts as near, while a sum of 31 does not.
            if (std::abs(pixel.red() - color.red()) + std::abs(pixel.green() - color.green()) +
                    std::abs(pixel.blue() - color.blue()) <= 30) {
                ++near;
            }
        }
    }
    return static_cast<double>(near) / (picture.width() * picture.height());
}

// Copies only the red, green and blue channels for BrandText::contrast; the colour's alpha is not
// carried over.
HexColor hexOf(const QColor& color) {
    return HexColor{static_cast<std::uint8_t>(color.red()), static_cast<std::uint8_t>(color.green()),
                    static_cast<std::uint8_t>(color.blue()), true};
}

class ApplicationLook : public ::testing::Test {
protected:
    // Calls useAppearance with nullptr after every test, so the appearance one test chose is not
    // left for the next.
    void TearDown() override { testing::useAppearance(nullptr); }
};

TEST_F(ApplicationLook, TheApplicationPaletteIsTheBrandsInEachAppearanceWithLinksInThePrimaryColour) {
    // The cast gives null unless the application style is a QProxyStyle; the assertion stops the
    // test before baseStyle() is read.
    const auto* style = qobject_cast<const QProxyStyle*>(QApplication::style());
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->baseStyle()->name(), QStringLiteral("fusion"));
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        // The palette is read only after the switch, so it reflects the appearance named here.
        testing::useAppearance(appearance == Appearance::dark ? "dark" : "light");
        SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
        const QPalette palette = QApplication::palette();
        EXPECT_EQ(palette.color(QPalette::Window), BrandStyle::color(BrandColor::bg, appearance));
        EXPECT_EQ(palette.color(QPalette::Base), BrandStyle::color(BrandColor::surface, appearance));
        EXPECT_EQ(palette.color(QPalette::Text), BrandStyle::color(BrandColor::text, appearance));
        EXPECT_EQ(palette.color(QPalette::Link), BrandStyle::color(BrandColor::primary, appearance));
        // Visited links keep the primary colour as well, so a followed link does not change
        // colour.
        EXPECT_EQ(palette.color(QPalette::LinkVisited), BrandStyle::color(BrandColor::primary, appearance));
        // Stock controls and dialogs made now take it, with nothing set on them.
        QMessageBox question(QMessageBox::Question, QStringLiteral("Question"), QStringLiteral("Sure?"),
                             QMessageBox::Yes | QMessageBox::No);
        QCheckBox box;
        QComboBox combo;
        // These widgets are made after the switch with no palette of their own, and must still
        // carry the brand window and base colours.
        for (QWidget* widget : std::initializer_list<QWidget*>{&question, &box, &combo}) {
            EXPECT_EQ(widget->palette().color(QPalette::Window), BrandStyle::color(BrandColor::bg, appearance));
            EXPECT_EQ(widget->palette().color(QPalette::Base), BrandStyle::color(BrandColor::surface, appearance));
        }
    }
}

TEST_F(ApplicationLook, AnOpenWindowFollowsAChangeOfAppearanceScrollBarsIncluded) {
    testing::useAppearance("light");
    QDialog window;
    auto* column = new QVBoxLayout(&window);
    auto* bar = new QScrollBar(Qt::Vertical, &window);
    bar->setRange(0, 100);
    bar->setFixedSize(16, 200);
    column->addWidget(bar);
    window.show();
    // Averages HSL lightness, 0 to 255, over every pixel of a fresh grab of the widget.
    const auto lightness = [](QWidget& widget) {
        const QImage picture = widget.grab().toImage();
        double sum = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) sum += picture.pixelColor(x, y).lightness();
        }
        return sum / (picture.width() * picture.height());
    };
    // In light, the scroll bar must average above 170.
    EXPECT_GT(lightness(*bar), 170);

    testing::useAppearance("dark");
    // The dialog was already open before the switch, yet its palette must now hold the dark brand
    // background.
    EXPECT_EQ(window.palette().color(QPalette::Window), BrandStyle::color(BrandColor::bg, Appearance::dark));
    // The same bar, never rebuilt, must now average below 90.
    EXPECT_LT(lightness(*bar), 90);
    testing::saveScreenshot(window, "scroll-bar-dark");
}

// An unticked box is only its frame: the frame must stand out from the surface inside it
// (3:1, as for any control's boundary), where Fusion's own frame did not.
TEST_F(ApplicationLook, AnUntickedCheckBoxsFrameReadsOnItsSurfaceInEachAppearance) {
    for (const char* appearance : {"light", "dark"}) {
        SCOPED_TRACE(appearance);
        testing::useAppearance(appearance);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* box = new QCheckBox(QStringLiteral("I understand this erases the drive"), &window);
        column->addWidget(box);
        window.show();

        QStyleOptionButton option;
        option.initFrom(box);
        // The indicator rectangle is in logical pixels, taken from the style with an option made
        // from the box itself.
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        const QImage picture = box->grab().toImage();
        // Grabs are in device pixels: with ratio 2 and an indicator spanning x 3 to 15, the loop
        // below reads x 6 to 31.
        const double scale = picture.devicePixelRatio();
        // Contrast is measured against the box's base colour, the surface inside its frame.
        const HexColor inside = hexOf(box->palette().color(QPalette::Base));
        // Across the box at its middle: the frame is the strongest edge there.
        double strongest = 1;
        // Only the indicator's middle row is scanned; since the strongest value starts at 1, the
        // 3.0 bound fails unless some pixel on that row stands out.
        const int y = static_cast<int>(indicator.center().y() * scale);
        for (int x = static_cast<int>(indicator.left() * scale); x < static_cast<int>((indicator.right() + 1) * scale);
             ++x) {
            // Keeps the highest contrast of any pixel on the row against the inside colour.
            strongest = std::max(strongest, BrandText::contrast(hexOf(picture.pixelColor(x, y)), inside));
        }
        EXPECT_GE(strongest, 3.0);
        testing::saveScreenshot(window, std::string("check-box-") + appearance);
    }
}

// A combo box is a flat field: inside its frame, all is the surface but the arrow and the
// text, where Fusion would put a bevelled button segment with its edges.
TEST_F(ApplicationLook, AComboBoxIsAFlatFieldWithItsArrowAlone) {
    for (const char* appearance : {"light", "dark"}) {
        SCOPED_TRACE(appearance);
        testing::useAppearance(appearance);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* combo = new QComboBox(&window);
        combo->addItems({QStringLiteral("Automatic"), QStringLiteral("4 KB")});
        combo->setFixedWidth(200);
        column->addWidget(combo);
        window.show();

        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.rect = combo->rect();
        // The arrow sub-control rectangle; the scans below start at its left edge.
        const QRect segment = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, combo);
        const QImage picture = combo->grab().toImage();
        const double scale = picture.devicePixelRatio();
        // Read without an appearance argument, after useAppearance has set the one under test.
        const QColor surface = BrandStyle::color(BrandColor::surface);
        // The segment's rows above and below the arrow, inside the frame.
        int other = 0;
        const int left = static_cast<int>(segment.left() * scale);
        // Stops 3 pixels short of the right edge to leave the frame out; with width 200 at ratio
        // 1, x runs up to 196.
        const int right = static_cast<int>((combo->width() - 3) * scale);
        // One row 4 pixels from the top and one 5 from the bottom, each scaled to device pixels
        // when read.
        for (const int row : {4, combo->height() - 5}) {
            for (int x = left; x < right; ++x) {
                // Compares exact RGB, so any shaded or anti-aliased pixel in the segment counts
                // against the test.
                if (picture.pixelColor(x, static_cast<int>(row * scale)).rgb() != surface.rgb()) ++other;
            }
        }
        // And its column at the left edge, where a segment would have its separator.
        for (int y = static_cast<int>(4 * scale); y < static_cast<int>((combo->height() - 4) * scale); ++y) {
            // Checks the column at the segment's left edge, from 4 pixels below the top to 4 above
            // the bottom.
            if (picture.pixelColor(left, y).rgb() != surface.rgb()) ++other;
        }
        // Not a single pixel may differ from the surface across all three scans.
        EXPECT_EQ(other, 0);
        testing::saveScreenshot(window, std::string("combo-box-") + appearance);
    }
}

TEST_F(ApplicationLook, ThePlatformsPaletteTellsTheAppearanceAndAThemeChangeIsReadAgain) {
    // The platform (stood in for by a palette set on the application) turns dark: the brand's
    // dark palette takes its place.
    QPalette platformDark = QApplication::palette();
    platformDark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    // Once this dark palette is set, currentAppearance must report dark and the application
    // palette must be the brand's dark one.
    QApplication::setPalette(platformDark);
    EXPECT_EQ(BrandStyle::currentAppearance(), Appearance::dark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), BrandStyle::color(BrandColor::bg, Appearance::dark));

    // A theme change makes the application read the platform again: offscreen, it is light.
    QWidget window;
    window.show();
    QEvent themeChange(QEvent::ThemeChange);
    // The event goes to the native window handle, which exists once the window is shown;
    // processEvents lets the work it triggers finish before the checks.
    QApplication::sendEvent(window.windowHandle(), &themeChange);
    QApplication::processEvents();
    // Offscreen, the platform's own palette is light, so reading it again brings back the light
    // brand palette.
    EXPECT_EQ(BrandStyle::currentAppearance(), Appearance::light);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), BrandStyle::color(BrandColor::bg, Appearance::light));
}

// About and a legal document, open while the desktop turns dark: each takes the dark brand
// colours, its background and every text on it, and stays readable.
TEST_F(ApplicationLook, OpenWindowsTakeTheBrandColoursOfANewAppearance) {
    testing::useAppearance("light");
    AboutView about(AboutInfo::ofThisProgram());
    about.show();
    LegalDocumentView legal(LegalDocument::thirdPartyNotices);
    legal.resize(760, 640);
    legal.show();

    testing::useAppearance("dark");
    // Gives the event loop three turns before grabbing, so the change of appearance has reached
    // both open windows.
    for (int turn = 0; turn < 3; ++turn) QApplication::processEvents();
    // About is painted on the surface colour and the legal document on bg, so each is checked
    // against its own dark background.
    const std::pair<QWidget*, BrandColor> windows[] = {{&about, BrandColor::surface}, {&legal, BrandColor::bg}};
    for (const auto& [window, background] : windows) {
        SCOPED_TRACE(window->objectName().toStdString());
        const QColor dark = BrandStyle::color(background, Appearance::dark);
        const QImage picture = window->grab().toImage();
        // A pixel 2 in from the left and 3 up from the bottom must match the dark background
        // exactly.
        EXPECT_EQ(picture.pixelColor(2, picture.height() - 3).rgb(), dark.rgb());
        int labels = 0;
        for (QLabel* label : window->findChildren<QLabel*>()) {
            // Hidden and empty labels are skipped; every other label must reach 3:1 against the
            // dark background.
            if (!label->isVisible() || label->text().isEmpty()) continue;
            ++labels;
            EXPECT_GE(BrandText::contrast(hexOf(label->palette().color(QPalette::WindowText)), hexOf(dark)), 3.0)
                << label->objectName().toStdString() << ": " << label->text().left(40).toStdString();
        }
        // More than two labels must be checked, so the loop cannot pass by finding none.
        EXPECT_GT(labels, 2);
    }
    testing::saveScreenshot(about, "about-after-turning-dark");
}

TEST_F(ApplicationLook, AboutsLinksAreDrawnInThePrimaryColourOfTheAppearance) {
    for (const char* appearance : {"light", "dark"}) {
        SCOPED_TRACE(appearance);
        testing::useAppearance(appearance);
        AboutView about(AboutInfo::ofThisProgram());
        about.show();
        // Finds the link label by its object name, and asserts it exists before grabbing it.
        auto* link = testing::findElement<QLabel>(about, QStringLiteral("about.studio"));
        ASSERT_NE(link, nullptr);
        const QImage picture = link->grab().toImage();
        // More than 2% of the link's pixels must lie within distance 30 of the current primary
        // colour.
        EXPECT_GT(shareNear(picture, BrandStyle::color(BrandColor::primary)), 0.02);
        // No pixel may lie within distance 30 of pure blue, (0, 0, 255).
        EXPECT_EQ(shareNear(picture, QColor(0, 0, 255)), 0.0);
        testing::saveScreenshot(about, std::string("about-") + appearance);
    }
}

}  // namespace
}  // namespace marlowick
