// The card's shadow as the screen shows it (offscreen, and on a real X server at the usual
// scale and at twice it, in LayoutOnX): beside a card shaded by Qt's own drop-shadow effect
// with the card's shadow settings, the painted shadow is the same, pixel for pixel within a
// rounding, around a card on a plain widget and around a card inside a card.

#include "Design/BrandCard.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QTest>
#include <algorithm>
#include <string>

#include "Design/BrandStyle.hpp"
#include "WidgetSupport/WidgetTesting.hpp"

namespace marlowick {
namespace {

// A card as it was drawn before its shadow was painted: Qt's drop-shadow effect on it.
class EffectCard : public QFrame {
public:
    EffectCard(double cornerRadius, QWidget* parent) : QFrame(parent), radius(cornerRadius) {
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setColor(QColor(0, 0, 0, static_cast<int>(0.12 * 255)));
        shadow->setBlurRadius(14);
        shadow->setOffset(0, 6);
        setGraphicsEffect(shadow);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintRoundedBox(painter, rect(), radius, BrandStyle::color(BrandColor::surface));
    }

private:
    double radius;
};

struct ShadowCase {
    const char* name;
    QSize card;
    bool nested;  // a small card inside the card, as the diagnostics sit in the hero
};

// One column of the picture: a card of `c`, as `Card` draws it, on the window's backdrop.
template <class Card>
QWidget* column(const ShadowCase& c, QWidget* parent) {
    auto* place = new QWidget(parent);
    place->setFixedSize(c.card.width() + 80, c.card.height() + 80);
    auto* card = new Card(16, place);
    card->setGeometry(QRect(QPoint(40, 40), c.card));
    if (c.nested) (new Card(16, card))->setGeometry(24, 24, c.card.width() - 48, 48);
    return place;
}

// The largest difference of one colour channel between the two pictures.
int largestDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            largest = std::max({largest, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                                std::abs(p.blue() - q.blue())});
        }
    }
    return largest;
}

class BrandCardShadow : public ::testing::TestWithParam<ShadowCase> {};

TEST_P(BrandCardShadow, IsQtsOwnDropShadowPaintedOnce) {
    const ShadowCase& c = GetParam();
    for (const char* appearance : {"light", "dark"}) {
        SCOPED_TRACE(appearance);
        testing::useAppearance(appearance);
        QWidget window;
        QVBoxLayout* frame = testing::brandColumn(window, BrandColor::bg, 0);
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        QWidget* painted = column<BrandCard>(c, &window);
        QWidget* reference = column<EffectCard>(c, &window);
        row->addWidget(painted);
        row->addWidget(reference);
        frame->addLayout(row);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::processEvents();
        EXPECT_EQ(painted->findChild<BrandCard*>()->graphicsEffect(), nullptr);
        const qreal ratio = window.devicePixelRatioF();
        const QImage ours = testing::shownOnScreen(*painted);
        const QImage theirs = testing::shownOnScreen(*reference);
        const std::string name = std::string("card-shadow-") + c.name + "-" + appearance;
        ours.save(testing::screenshotPath(name, ratio), "PNG");
        theirs.save(testing::screenshotPath(name + "-effect", ratio), "PNG");
        // Qt rounds the effect's offset and blur at each scale its own way; a shade of 2 in
        // 255 is not to be seen.
        EXPECT_LE(largestDifference(ours, theirs), 2);
        // And there is a shadow: below the card the backdrop is darker than far from it.
        const QColor below = ours.pixelColor(ours.width() / 2, int((40 + c.card.height() + 4) * ratio));
        const QColor away = ours.pixelColor(ours.width() / 2, ours.height() - 1);
        EXPECT_LT(below.lightness(), away.lightness());
    }
    testing::useAppearance(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cards, BrandCardShadow,
                         ::testing::Values(ShadowCase{"hero", QSize(440, 300), false},
                                           ShadowCase{"thin", QSize(360, 40), false},
                                           ShadowCase{"nested", QSize(440, 120), true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace marlowick
