// The progress bar as the screen shows it, on the offscreen platform and on a real X server
// (LayoutOnX and LayoutOnXAtTwiceTheScale): what counts is the screen's pixels, since a bar
// that judged a step too small to paint still paints itself whole into a grab() of its own.

#include "Home/Views/OperationProgressView.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QProgressBar>
#include <QTest>
#include <algorithm>
#include <iterator>
#include <string>

#include "Design/BrandStyle.hpp"
#include "Support/HomeModelHarness.hpp"
#include "WidgetSupport/WidgetTesting.hpp"

namespace marlowick {
namespace {

using testing::findElement;

// Reports come as a long write sends them: in steps of a percent, each with its own byte
// count and time remaining, so that the texts below the bar change at every one. At moments
// along the way, the fill the screen shows is the bar's value within one percent of the
// track, for every kind of operation in both appearances.
TEST(OperationProgressOnScreen, TheFillFollowsSmallSteadySteps) {
    testing::HomeModelHarness harness;
    const auto catalog = harness.catalog->catalog();
    constexpr int stepPerMille = 10;
    const int moments[] = {20, 60, 120, 250};  // per mille
    for (const char* appearance : {"light", "dark"}) {
        testing::useAppearance(appearance);
        const QColor fill = BrandStyle::color(BrandColor::primary);
        const QColor track = BrandStyle::color(BrandColor::surfaceSunken);
        for (const HomeOperationKind kind : allHomeOperationKinds) {
            SCOPED_TRACE(std::string(caseName(kind)) + ", " + appearance);
            QWidget window;
            testing::brandColumn(window, BrandColor::bg)
                ->addWidget(new OperationProgressView(kind, HomeOperationProgress{0.0, "Working…", std::nullopt, 600.0},
                                                      std::nullopt, *catalog, [] {},
                                                      OperationProgressView::Target{"Work Stick", 16'000'000'000}));
            window.resize(640, 640);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            auto* view = findElement<OperationProgressView>(window, QStringLiteral("home.root"));
            auto* bar = findElement<QProgressBar>(window, QStringLiteral("home.operation.progress"));
            ASSERT_NE(bar, nullptr);
            for (int perMille = stepPerMille; perMille <= moments[std::size(moments) - 1]; perMille += stepPerMille) {
                view->setProgress(HomeOperationProgress{perMille / 1000.0, "Working…",
                                                        std::to_string(perMille) + " MB of 1000 MB",
                                                        600.0 - perMille * 0.5});
                QApplication::processEvents();
                if (std::find(std::begin(moments), std::end(moments), perMille) == std::end(moments)) continue;
                const QImage screen = testing::screenPixels();
                const qreal ratio = bar->devicePixelRatioF();
                const QRect onScreen = QRectF(QPointF(bar->mapToGlobal(QPoint(0, 0))) * ratio,
                                              QSizeF(bar->size()) * ratio)
                                           .toAlignedRect();
                const double value = double(bar->value()) / bar->maximum();
                EXPECT_NEAR(testing::filledShare(screen, onScreen, fill, track), value, 0.01)
                    << "at " << perMille / 10.0 << " %";
            }
            const QString file = testing::screenshotPath("progress-on-screen-" + std::string(caseName(kind)) +
                                                             "-" + appearance,
                                                         bar->devicePixelRatioF());
            EXPECT_TRUE(testing::screenPixels().copy(QRect(window.mapToGlobal(QPoint(0, 0)) * bar->devicePixelRatioF(),
                                                           window.size() * bar->devicePixelRatioF()))
                            .save(file, "PNG"));
        }
    }
    testing::useAppearance(nullptr);
}

}  // namespace
}  // namespace marlowick
