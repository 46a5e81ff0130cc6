#pragma once
// The card look of the home screen's panels: the surface colour in a rounded rectangle,
// a 1-pixel border inside its edge, and a soft shadow below. Put content in its layout.
//
// The shadow falls outside the card's own rectangle, so the card's parent paints it, under
// the card: a card watches its parent's paint events and draws its shadow there first (a
// card inside a card is shaded by the outer card's own paint, after its surface). The
// shadow is a picture made once per card size, scale and colour, so that no repaint of the
// card or of anything in it blurs anything again.

#include <QFrame>
#include <QPointer>

namespace marlowick {

class BrandCard : public QFrame {
    Q_OBJECT
public:
    BrandCard(double cornerRadius, QWidget* parent = nullptr);
    [[nodiscard]] double cornerRadius() const { return radius; }
    // Where the shadow reaches around the card, in its parent's coordinates.
    [[nodiscard]] QRect shadowRect() const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void watchParent();
    // Has the parent paint the place the shadow left and the place it now falls.
    void moveShadow();
    void paintShadow(class QPainter& painter) const;

    double radius;
    QPointer<QWidget> watched;
    QRect shaded;  // where the shadow was last asked to be painted, in the parent's coordinates
};

// A rounded box in `fill` with a 1-pixel `BrandColor::border` line inside its edge: the
// recessed boxes and the drive cards. Painted by `painter` into `rect`.
void paintRoundedBox(class QPainter& painter, const QRectF& rect, double cornerRadius, const QColor& fill);

}  // namespace marlowick
