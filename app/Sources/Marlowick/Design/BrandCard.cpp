#include "Design/BrandCard.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include "Design/BrandStyle.hpp"

namespace marlowick {
namespace {

// The shadow: black at 12 %, blurred 14, 6 below the card.
const QColor shadowColor(0, 0, 0, static_cast<int>(0.12 * 255));
constexpr qreal shadowBlur = 14;
constexpr QPointF shadowOffset(0, 6);

QGraphicsDropShadowEffect* makeShadowEffect(QObject* parent) {
    auto* effect = new QGraphicsDropShadowEffect(parent);
    effect->setColor(shadowColor);
    effect->setBlurRadius(shadowBlur);
    effect->setOffset(shadowOffset);
    return effect;
}

// How far the shadow reaches past each edge of a card.
QMargins shadowReach() {
    QGraphicsDropShadowEffect effect;
    effect.setBlurRadius(shadowBlur);
    effect.setOffset(shadowOffset);
    const QRectF card(0, 0, 100, 100);
    const QRectF reach = effect.boundingRectFor(card);
    const auto past = [](qreal value) { return static_cast<int>(std::ceil(std::max<qreal>(value, 0))); };
    return {past(card.left() - reach.left()), past(card.top() - reach.top()), past(reach.right() - card.right()),
            past(reach.bottom() - card.bottom())};
}

const QMargins& reach() {
    static const QMargins margins = shadowReach();
    return margins;
}

// A card as the card paints itself, cast with Qt's own drop shadow: the picture is made by
// Qt's blur, as a shadow effect on the card itself would draw it.
class ShadowCaster : public QWidget {
public:
    ShadowCaster(double cornerRadius, QColor surface, QWidget* parent)
        : QWidget(parent), radius(cornerRadius), fill(std::move(surface)) {
        setGraphicsEffect(makeShadowEffect(this));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintRoundedBox(painter, rect(), radius, fill);
    }

private:
    double radius;
    QColor fill;
};

struct ShadowKey {
    QSize card;
    qreal pixelRatio;
    double radius;
    QRgb surface;
    QRgb border;
    bool operator==(const ShadowKey&) const = default;
};

// The shadow of a card of `key` alone, the card's place at (reach.left, reach.top): what
// the effect draws beneath the card, so that the card painted over it shows as it did
// with the effect (its smoothed edge over the shadow, not over a second copy of itself).
QImage castShadow(const ShadowKey& key) {
    const QMargins& margins = reach();
    QWidget canvas;
    canvas.setAttribute(Qt::WA_DontShowOnScreen);
    canvas.resize(key.card.grownBy(margins));
    auto* caster = new ShadowCaster(key.radius, QColor::fromRgba(key.surface), &canvas);
    caster->setGeometry(QRect(QPoint(margins.left(), margins.top()), key.card));
    const auto render = [&] {
        QImage picture((QSizeF(canvas.size()) * key.pixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(key.pixelRatio);
        picture.fill(Qt::transparent);
        canvas.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        return picture;
    };
    QImage shadow = render();
    caster->graphicsEffect()->setEnabled(false);
    const QImage card = render();
    // Both are premultiplied: shaded = card + shadow × (1 − card's alpha), so the shadow is
    // what the card leaves of the shaded picture. Where the card is opaque it hides the shadow.
    for (int y = 0; y < shadow.height(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        const auto* over = reinterpret_cast<const QRgb*>(card.constScanLine(y));
        for (int x = 0; x < shadow.width(); ++x) {
            const int cover = qAlpha(over[x]);
            if (cover == 0) continue;
            if (cover == 255) {
                out[x] = 0;
                continue;
            }
            const auto left = [&](int shaded, int drawn) {
                return std::clamp((shaded - drawn) * 255 / (255 - cover), 0, 255);
            };
            const int alpha = left(qAlpha(out[x]), cover);
            out[x] = qRgba(std::min(left(qRed(out[x]), qRed(over[x])), alpha),
                           std::min(left(qGreen(out[x]), qGreen(over[x])), alpha),
                           std::min(left(qBlue(out[x]), qBlue(over[x])), alpha), alpha);
        }
    }
    return shadow;
}

// The pictures last made, newest last: a card keeps its size, so a few serve every screen.
const QImage& shadowPicture(const ShadowKey& key) {
    static std::vector<std::pair<ShadowKey, QImage>> made;
    const auto found =
        std::find_if(made.begin(), made.end(), [&key](const auto& entry) { return entry.first == key; });
    if (found != made.end()) {
        std::rotate(found, found + 1, made.end());
        return made.back().second;
    }
    constexpr std::size_t kept = 12;
    if (made.size() == kept) made.erase(made.begin());
    made.emplace_back(key, castShadow(key));
    return made.back().second;
}

}  // namespace

BrandCard::BrandCard(double cornerRadius, QWidget* parent) : QFrame(parent), radius(cornerRadius) { watchParent(); }

QRect BrandCard::shadowRect() const { return geometry().marginsAdded(reach()); }

bool BrandCard::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::ParentAboutToChange:
            if (watched != nullptr) {
                watched->removeEventFilter(this);
                watched->update(shaded);
            }
            watched = nullptr;
            break;
        case QEvent::ParentChange:
            watchParent();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            moveShadow();
            break;
        default:
            break;
    }
    return QFrame::event(event);
}

void BrandCard::watchParent() {
    watched = parentWidget();
    if (watched == nullptr) return;
    // A card's own paint shades the cards inside it; any other parent is watched.
    if (qobject_cast<BrandCard*>(watched) == nullptr) watched->installEventFilter(this);
    moveShadow();
}

void BrandCard::moveShadow() {
    if (watched == nullptr) return;
    watched->update(shaded);
    shaded = shadowRect();
    watched->update(shaded);
}

bool BrandCard::eventFilter(QObject* object, QEvent* event) {
    if (object == watched && event->type() == QEvent::Paint &&
        static_cast<QPaintEvent*>(event)->region().intersects(shadowRect())) {
        QPainter painter(watched);
        paintShadow(painter);
    }
    return QFrame::eventFilter(object, event);
}

void BrandCard::paintShadow(QPainter& painter) const {
    if (!isVisible() || size().isEmpty()) return;
    const ShadowKey key{size(), painter.device()->devicePixelRatioF(), radius,
                        BrandStyle::color(BrandColor::surface).rgba(), BrandStyle::color(BrandColor::border).rgba()};
    painter.drawImage(shadowRect().topLeft(), shadowPicture(key));
}

void BrandCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintRoundedBox(painter, rect(), radius, BrandStyle::color(BrandColor::surface));
    for (const BrandCard* inner : findChildren<BrandCard*>(Qt::FindDirectChildrenOnly)) inner->paintShadow(painter);
}

void paintRoundedBox(QPainter& painter, const QRectF& rect, double cornerRadius, const QColor& fill) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, cornerRadius, cornerRadius);
    // The stroke sits inside the edge: half a pixel in, one pixel wide.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(BrandStyle::color(BrandColor::border), 1));
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
    painter.restore();
}

}  // namespace marlowick
