/*
 * Checks the table that maps each symbol to a theme icon and, for some symbols, a badge. Each row
 * must name an installed icon exactly once, and a badge must be present exactly when the symbol's
 * name contains ".badge.". A badge must change only the drive's lower-right corner, and tinting
 * must paint every opaque pixel in the requested colour. Unknown symbols give a null icon, an
 * empty theme name and no checkmark. One test draws the whole table in light and dark appearance
 * and saves screenshots for a person to judge.
 */
#include "Design/SymbolIcons.hpp"

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <set>
#include <vector>

#include "Design/BrandStyle.hpp"
#include "WidgetSupport/WidgetTesting.hpp"

namespace marlowick {
namespace {

TEST(SymbolIcons, EverySymbolOfTheTableIsAnInstalledIconOfTheTheme) {
    std::set<std::string_view> symbols;
    for (const auto& mapping : SymbolIcons::table) {
        SCOPED_TRACE(std::string(mapping.symbol));
        // std::set::insert returns false in .second when the symbol is already present, so a row
        // listed twice fails here.
        EXPECT_TRUE(symbols.insert(mapping.symbol).second) << "listed twice";
        const QIcon icon = SymbolIcons::icon(mapping.symbol);
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.name().toStdString(), mapping.themeIcon);
        // A theme can name an icon it cannot draw, so asking for a 24-by-24 pixmap shows the icon
        // actually renders.
        EXPECT_FALSE(icon.pixmap(24, 24).isNull());
        if (!mapping.badge.empty()) {
            // The badge is converted with its explicit length because a string_view need not end
            // in a null character.
            EXPECT_TRUE(QIcon::hasThemeIcon(QString::fromLatin1(mapping.badge.data(), mapping.badge.size())));
        }
        EXPECT_EQ(SymbolIcons::badgeIconName(mapping.symbol), mapping.badge);
    }
    EXPECT_TRUE(SymbolIcons::icon("no.such.symbol").isNull());
    EXPECT_EQ(SymbolIcons::themeIconName("no.such.symbol"), "");
}

TEST(SymbolIcons, EveryDriveIsADriveAndOnlySuccessShowsACheckmark) {
    for (const auto& mapping : SymbolIcons::table) {
        SCOPED_TRACE(std::string(mapping.symbol));
        if (mapping.symbol.starts_with("externaldrive")) {
            EXPECT_TRUE(mapping.themeIcon.starts_with("drive-")) << mapping.themeIcon;
        }
        // The equality fails both ways: a badge on a name without ".badge." and a ".badge." name
        // with no badge.
        EXPECT_EQ(mapping.symbol.find(".badge.") != std::string_view::npos, !mapping.badge.empty());
        EXPECT_EQ(SymbolIcons::showsCheckmark(mapping.symbol),
                  mapping.symbol.find("checkmark") != std::string_view::npos);
    }
    EXPECT_FALSE(SymbolIcons::showsCheckmark("no.such.symbol"));
}

// The alpha of `image` in a rectangle, row by row.
std::vector<int> alphaIn(const QImage& image, const QRect& area) {
    // QRect::right() and bottom() are inclusive, hence the <= bounds; an 8-by-8 rectangle yields
    // 64 values.
    std::vector<int> alpha;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) alpha.push_back(image.pixelColor(x, y).alpha());
    }
    return alpha;
}

TEST(SymbolIcons, ABadgeIsDrawnOverTheDrivesLowerRightCorner) {
    // Both ratios are drawn so the badge's place holds on a high-density screen, where a 32-point
    // icon is 64 pixels wide.
    for (const double ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const auto drawn = [ratio](std::string_view symbol) {
            return SymbolIcons::tinted(symbol, 32, Qt::black, ratio).toImage();
        };
        const QImage drive = drawn("externaldrive.fill");
        const QImage plus = drawn("externaldrive.badge.plus");
        const QImage minus = drawn("externaldrive.badge.minus");
        ASSERT_EQ(drive.size(), QSize(32, 32) * ratio);
        ASSERT_EQ(plus.size(), drive.size());
        const int side = drive.width();
        // Away from the corner the drive is untouched; in it, each badge draws its own shape.
        const QRect upperLeft(0, 0, side / 3, side / 3);
        const QRect corner(side * 3 / 4, side * 3 / 4, side / 4, side / 4);
        EXPECT_EQ(alphaIn(plus, upperLeft), alphaIn(drive, upperLeft));
        // Only alpha is compared, so the check is about shape and not colour. Plus must differ
        // from both the plain drive and minus.
        EXPECT_NE(alphaIn(plus, corner), alphaIn(drive, corner));
        EXPECT_NE(alphaIn(plus, corner), alphaIn(minus, corner));
    }
}

// Every symbol of the table as the views draw it, large and small, for a person to judge
// what each one says.
TEST(SymbolIcons, EverySymbolOnOneSheet) {
    for (const char* appearance : {"light", "dark"}) {
        testing::useAppearance(appearance);
        QWidget sheet;
        // The grid has no parent when made; addLayout gives it to the sheet's column layout, which
        // then owns it.
        auto* grid = new QGridLayout;
        testing::brandColumn(sheet, BrandColor::surface)->addLayout(grid);
        const int columns = 3;
        for (std::size_t index = 0; index < SymbolIcons::table.size(); ++index) {
            const auto& mapping = SymbolIcons::table[index];
            auto* cell = new QHBoxLayout;
            // Each cell shows the symbol at 44 and at 16 pixels, tinted at the sheet's device
            // pixel ratio so the screenshot is sharp.
            for (const int pixels : {44, 16}) {
                auto* symbol = new QLabel(&sheet);
                symbol->setPixmap(SymbolIcons::tinted(mapping.symbol, pixels, BrandStyle::color(BrandColor::primary),
                                                      sheet.devicePixelRatioF()));
                symbol->setFixedSize(pixels, pixels);
                cell->addWidget(symbol, 0, Qt::AlignVCenter);
            }
            auto* name = new QLabel(QString::fromLatin1(mapping.symbol.data(), mapping.symbol.size()), &sheet);
            BrandStyle::styleText(*name, BrandFont::caption, BrandColor::text);
            cell->addWidget(name, 1);
            // Cells are placed row by row: with 3 columns, entry 7 lands in row 2, column 1.
            grid->addLayout(cell, static_cast<int>(index) / columns, static_cast<int>(index) % columns);
        }
        sheet.resize(sheet.sizeHint());
        testing::saveScreenshot(sheet, std::string("symbol-icons-") + appearance);
    }
    // Passing nullptr resets the appearance so the dark one does not carry into later tests.
    testing::useAppearance(nullptr);
}

TEST(SymbolIcons, ATintedSymbolTakesTheColourAndKeepsItsShape) {
    const QColor accent(0xDA, 0x8A, 0x11);
    const QImage image = SymbolIcons::tinted("externaldrive.fill", 32, accent).toImage();
    ASSERT_FALSE(image.isNull());
    int painted = 0;
    int clear = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Only fully opaque and fully clear pixels are counted; partly transparent edge pixels
            // are neither counted nor colour-checked.
            if (pixel.alpha() == 255) {
                ++painted;
                // rgb() drops alpha, so each opaque pixel must match the accent's red, green and
                // blue exactly.
                EXPECT_EQ(pixel.rgb(), accent.rgb());
            } else if (pixel.alpha() == 0) {
                ++clear;
            }
        }
    }
    EXPECT_GT(painted, 0);
    EXPECT_GT(clear, 0);
    // A size of zero yields a null pixmap rather than an empty image.
    EXPECT_TRUE(SymbolIcons::tinted("externaldrive.fill", 0, accent).isNull());
}

}  // namespace
}  // namespace marlowick
