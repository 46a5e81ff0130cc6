#include "UI/Sheet.hpp"

#include <algorithm>

#include <QChildEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "Design/BrandStyle.hpp"
#include "UI/Accessibility.hpp"
#include "UI/ApplicationLook.hpp"
#include "UI/WindowPlacement.hpp"

namespace marlowick::ui {
namespace {

// The height `widget` needs at `width`: wrapped texts are measured at that width.
int heightAt(const QWidget& widget, int width) {
    const QLayout* layout = widget.layout();
    if (layout == nullptr) return widget.sizeHint().height();
    const int wanted =
        layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
    return std::max(wanted, layout->totalMinimumSize().height());
}

// Dims the window a sheet shows over and lays a soft shadow under the sheet, so that the
// window's own controls step back and the sheet stands above them. A sheet is a window of
// its own, and a window drop shadow needs a compositor; painted here, it shows on every
// desktop. It covers the window and takes no clicks (the sheet's modality blocks them).
class SheetShade : public QWidget {
public:
    SheetShade(QWidget& window, const QWidget& sheet) : QWidget(&window), shown(&sheet) {
        setObjectName(QLatin1String(Sheet::shadeIdentifier));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hideFromAccessibility(*this);
        hide();
    }

    // Covers the window, above everything in it.
    void cover() {
        setGeometry(parentWidget()->rect());
        raise();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The darkest brand colour in either appearance: the window steps back in both.
        QColor dim = BrandStyle::color(BrandColor::surfaceSunken, Appearance::dark);
        dim.setAlphaF(BrandStyle::currentAppearance() == Appearance::dark ? 0.55 : 0.38);
        painter.fillRect(rect(), dim);
        if (shown == nullptr || !shown->isVisible()) return;
        const QRect sheet(mapFromGlobal(shown->frameGeometry().topLeft()), shown->frameGeometry().size());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Layered rings, wide and faint to narrow and darker, a little below the sheet.
        for (int spread = shadowSpread; spread > 0; --spread) {
            painter.setBrush(QColor(0, 0, 0, shadowStep));
            const QRectF ring = QRectF(sheet.translated(0, shadowDrop)).adjusted(-spread, -spread, spread, spread);
            painter.drawRoundedRect(ring, spread + 2, spread + 2);
        }
    }

private:
    static constexpr int shadowSpread = 14;
    static constexpr int shadowDrop = 6;
    static constexpr int shadowStep = 7;
    QPointer<const QWidget> shown;
};

QString partName(const QString& sheetName, const char* part) {
    QString base = sheetName;
    if (base.endsWith(QStringLiteral(".sheet"))) base.chop(6);
    return base + QLatin1Char('.') + QLatin1String(part);
}

}  // namespace

Sheet::Sheet(QWidget& window, const QString& identifier) : QDialog(&window, Qt::Sheet) {
    setObjectName(identifier);
    setWindowModality(Qt::WindowModal);
    // It follows its window: centred on it, and no taller than it.
    window.window()->installEventFilter(this);
    shadePart = new SheetShade(*window.window(), *this);
}

Sheet::~Sheet() { delete shadePart.data(); }

QWidget* Sheet::shade() const { return shadePart != nullptr && shadePart->isVisible() ? shadePart.data() : nullptr; }

QWidget& Sheet::ownerWindow() const { return *parentWidget()->window(); }

void Sheet::setParts(QWidget* body, QWidget* footer, int width) {
    partsWidth = width;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    area = new QScrollArea(this);
    area->setObjectName(partName(objectName(), "body"));
    // Not a control: Tab goes to what the body holds, and the body scrolls to show it.
    area->setFocusPolicy(Qt::NoFocus);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The sheet's own colour shows through the body.
    area->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    BrandStyle::styleScrollBars(*area);
    scrollBarsMadeIn = BrandStyle::currentAppearance();
    area->setWidget(body);
    body->installEventFilter(this);
    column->addWidget(area, 1);
    // While the body scrolls, a line sets the footer apart from the text cut at its edge.
    rule = new QFrame(this);
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    QPalette line = rule->palette();
    line.setColor(QPalette::Window, BrandStyle::color(BrandColor::border));
    rule->setPalette(line);
    rule->hide();
    column->addWidget(rule);
    footerPart = footer;
    if (footer != nullptr) {
        footer->setObjectName(partName(objectName(), "footer"));
        footer->setParent(this);
        footer->setAutoFillBackground(false);
        footer->installEventFilter(this);
        column->addWidget(footer, 0);
    }
    fit();
}

void Sheet::fit() {
    fitQueued = false;
    QWidget& window = ownerWindow();
    if (area != nullptr && area->widget() != nullptr) {
        QWidget& body = *area->widget();
        const int footerHeight = footerPart != nullptr ? heightAt(*footerPart, partsWidth) : 0;
        const int wanted = heightAt(body, partsWidth) + footerHeight;
        const int room = window.height() - 2 * windowMargin;
        const bool scrolls = wanted > room;
        rule->setVisible(scrolls);
        // A body that fits has no scroll bar at all. Left to come as needed, the bar came on
        // while the body was laid out in the sheet's first small size, before it was sized;
        // beside it the body is narrower than the width it was measured at, a text there
        // wraps onto one more line, the body no longer fits, and the bar stays over a cut
        // last line.
        area->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        // Scrolling, the body has its scroll bar beside it; the footer keeps its own height.
        setFixedSize(partsWidth, scrolls ? std::max(room, footerHeight + 2 * windowMargin) : wanted);
    }
    centreOn(*this, &window);
    if (shadePart != nullptr && shadePart->isVisible()) shadePart->update();
}

void Sheet::scheduleFit() {
    if (fitQueued) return;
    fitQueued = true;
    QTimer::singleShot(0, this, [this] {
        if (fitQueued) fit();
    });
}

void Sheet::makeReturnSafe() {
    returnSafe = true;
    clearDefaultButtons();
}

void Sheet::clearDefaultButtons() {
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setDefault(false);
        button->setAutoDefault(false);
        button->removeEventFilter(this);
        button->installEventFilter(this);
    }
}

void Sheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A button box makes its accept button the default when it is first shown.
    if (returnSafe) clearDefaultButtons();
    fit();
    if (shadePart != nullptr) {
        static_cast<SheetShade*>(shadePart.data())->cover();
        shadePart->show();
    }
}

void Sheet::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (shadePart != nullptr) shadePart->hide();
}

void Sheet::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    // The shadow lies under the sheet wherever it goes.
    if (shadePart != nullptr && shadePart->isVisible()) shadePart->update();
}

void Sheet::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    // The frame: a line in the border colour inside the sheet's edge.
    QPainter painter(this);
    painter.setPen(QPen(BrandStyle::color(BrandColor::border), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

bool Sheet::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == &ownerWindow()) {
        if (isVisible() && (type == QEvent::Move || type == QEvent::Resize)) scheduleFit();
        if (type == QEvent::Resize && shadePart != nullptr && shadePart->isVisible()) {
            static_cast<SheetShade*>(shadePart.data())->cover();
        }
        return QDialog::eventFilter(watched, event);
    }
    if (type == QEvent::LayoutRequest && area != nullptr &&
        (watched == area->widget() || (footerPart != nullptr && watched == footerPart))) {
        scheduleFit();
        return QDialog::eventFilter(watched, event);
    }
    // A focused push button clicks itself on Return when it is an auto-default button;
    // a button made later, or made default again by its box, must not.
    if (returnSafe && type == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
    }
    return QDialog::eventFilter(watched, event);
}

void Sheet::keyPressEvent(QKeyEvent* event) {
    if (returnSafe && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Sheet::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // The scroll bar's colours are the appearance's it was styled in.
    if (area != nullptr && tellsOfAnotherAppearance(*event, scrollBarsMadeIn)) {
        BrandStyle::styleScrollBars(*area);
        scrollBarsMadeIn = BrandStyle::currentAppearance();
    }
}

void Sheet::childEvent(QChildEvent* event) {
    QDialog::childEvent(event);
    if (returnSafe && event->added()) QTimer::singleShot(0, this, [this] { clearDefaultButtons(); });
}

}  // namespace marlowick::ui
