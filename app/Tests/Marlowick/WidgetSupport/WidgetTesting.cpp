/*
 * Checks and captures for widget tests. The layout checks walk a window's widget tree and the
 * application's top-level widgets. expectSoundLayout first lets pending events run, then checks
 * that nothing overlaps the brand header, that every visible Popover is whole, and that every
 * dialog opened over the window stays inside it; a Sheet also has its footer and body checked.
 * expectNoCutText is shared by the popover, sheet and screenshot checks. The screen readers take
 * the primary screen's own pixels rather than repainting a widget, and filledShare measures a bar
 * along one row of them; screenshots go to a build-tree folder, with X runs kept apart.
 */
#include "WidgetSupport/WidgetTesting.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

#include "Design/BrandStyle.hpp"
#include "Home/Views/ViewElements.hpp"
#include "UI/ApplicationLook.hpp"
#include "UI/Popover.hpp"
#include "UI/Sheet.hpp"

namespace marlowick::testing {

// MARLOWICK_APPEARANCE changes before ui::refreshAppearance is called; with a null argument the
// variable is removed rather than set to an empty value.
void useAppearance(const char* appearance) {
    if (appearance != nullptr) {
        setenv("MARLOWICK_APPEARANCE", appearance, 1);
    } else {
        unsetenv("MARLOWICK_APPEARANCE");
    }
    ui::refreshAppearance();
    // Open windows take the new palette on the next turn of the event loop.
    QApplication::processEvents();
}

// Only this window's own palette gets the Window colour; autofill is what makes it paint that
// colour behind its children. The new column is owned by `window`.
QVBoxLayout* brandColumn(QWidget& window, BrandColor background, int margin) {
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, BrandStyle::color(background));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(margin, margin, margin, margin);
    return column;
}

void expectNoCutText(QWidget& root, const std::string& where) {
    QList<QWidget*> widgets = root.findChildren<QWidget*>();
    // The root goes in front of its descendants so that a label or button that is itself the root
    // is checked too.
    widgets.prepend(&root);
    for (QWidget* widget : widgets) {
        // isVisibleTo(&root) skips what is hidden under the root even before the root is shown;
        // the root itself is always checked.
        if (!widget->isVisibleTo(&root) && widget != &root) continue;
        const std::string name = widget->objectName().isEmpty() ? widget->metaObject()->className()
                                                                : widget->objectName().toStdString();
        if (auto* label = qobject_cast<QLabel*>(widget); label != nullptr && !label->text().isEmpty()) {
            if (label->wordWrap()) {
                // A wrapping label must be as tall as its lines need at its current width, with
                // one pixel of slack: a label 40 high whose lines need 41 passes, one that needs
                // 42 fails.
                EXPECT_GE(label->height() + 1, label->heightForWidth(label->width()))
                    << where << ": the lines of " << name << " are cut (" << label->text().toStdString() << ")";
            } else {
                // A one-line label is compared by width with its minimumSizeHint, with the same
                // pixel of slack.
                EXPECT_GE(label->width() + 1, label->minimumSizeHint().width())
                    << where << ": " << name << " is narrower than its text (" << label->text().toStdString() << ")";
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget);
                   button != nullptr && !button->text().isEmpty()) {
            // Labels are tried first, so only non-label widgets reach this branch; buttons with no
            // text, such as icon-only ones, are skipped.
            EXPECT_GE(button->width() + 1, button->minimumSizeHint().width())
                << where << ": " << name << " is narrower than its text (" << button->text().toStdString() << ")";
        }
    }
}

void expectNoEmptySymbol(QWidget& root, const std::string& where) {
    for (QLabel* label : root.findChildren<QLabel*>()) {
        // Only labels carrying views::symbolProperty count as symbols; an unset property gives an
        // invalid QVariant and the label is skipped.
        const QVariant symbol = label->property(views::symbolProperty);
        if (!symbol.isValid() || !label->isVisibleTo(&root)) continue;
        EXPECT_FALSE(label->pixmap().isNull()) << where << ": the symbol " << symbol.toString().toStdString()
                                               << " shows as an empty slot";
    }
}

namespace {

// The same naming as the failure messages of expectNoCutText: the object name, or the class name
// when none is set.
std::string nameOf(const QWidget& widget) {
    return widget.objectName().isEmpty() ? widget.metaObject()->className() : widget.objectName().toStdString();
}

// Where `widget` shows inside `window`: its rectangle, cut by every widget around it.
QRect shownRect(const QWidget& window, const QWidget& widget) {
    // The rectangle starts in window coordinates and is cut by each ancestor below `window`. For
    // example, a label at y 40–70 inside a viewport that starts at y 60 shows as y 60–70, and
    // content scrolled wholly out of its viewport becomes empty.
    QRect shown(widget.mapTo(&window, QPoint(0, 0)), widget.size());
    for (const QWidget* up = widget.parentWidget(); up != nullptr && up != &window; up = up->parentWidget()) {
        shown &= QRect(up->mapTo(&window, QPoint(0, 0)), up->size());
    }
    return shown;
}

void expectClearOfHeader(QWidget& window, const std::string& where) {
    const QWidget* header = window.findChild<QWidget*>(QStringLiteral("home.brandHeader"));
    if (header == nullptr || !header->isVisibleTo(&window)) return;
    const QRect headerRect = shownRect(window, *header);
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        // findChildren also reaches widgets of dialogs parented to this window; only widgets whose
        // own window is this one are compared with the header.
        if (widget->window() != &window || !widget->isVisibleTo(&window)) continue;
        // The header's own parts and the widgets that contain it always overlap it, so they are
        // left out.
        if (widget == header || header->isAncestorOf(widget) || widget->isAncestorOf(header)) continue;
        // The backdrop lies behind the header, and a sheet's shade over the whole window.
        if (widget->objectName() == QStringLiteral("home.backdrop") ||
            widget->objectName() == QLatin1String(ui::Sheet::shadeIdentifier)) {
            continue;
        }
        // Because both rectangles are cut by their ancestors, content scrolled out of view above
        // the header does not count; an empty rectangle intersects nothing.
        const QRect shown = shownRect(window, *widget);
        EXPECT_FALSE(shown.intersects(headerRect))
            << where << ": " << nameOf(*widget) << " shows under the brand header (at " << shown.x() << ","
            << shown.y() << " " << shown.width() << "x" << shown.height() << ")";
    }
}

void expectPopoversWhole(const std::string& where) {
    // Popovers are top-level windows, so they are found among all top-level widgets; every visible
    // one is checked, whichever window opened it.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* popover = qobject_cast<ui::Popover*>(top);
        if (popover == nullptr || !popover->isVisible()) continue;
        const std::string place = where + ", popover " + nameOf(*popover);
        // Without a screen the on-screen check is skipped, while the label and text checks still
        // run.
        if (const QScreen* screen = popover->screen()) {
            EXPECT_TRUE(screen->availableGeometry().contains(popover->frameGeometry())) << place << " leaves the screen";
        }
        for (QLabel* label : popover->findChildren<QLabel*>()) {
            // Each label's rectangle, in popover coordinates, must lie within contentsRect, which
            // is the popover less its contents margins.
            const QRect placed(label->mapTo(popover, QPoint(0, 0)), label->size());
            EXPECT_TRUE(popover->contentsRect().contains(placed))
                << place << ": " << nameOf(*label) << " leaves its box";
        }
        expectNoCutText(*popover, place);
    }
}

// Whether `dialog` opened over `window`, or over a dialog that did.
bool opensOver(const QWidget& dialog, const QWidget& window) {
    const QWidget* owner = dialog.parentWidget();
    while (owner != nullptr) {
        // A chain from the dialog's parent: for a sheet B parented to sheet A, which is parented
        // to a widget in `window`, B's parent lies in window A, which is not the target; A's
        // parent then gives `window`, so the result is true. The walk ends false at a window with
        // no parent.
        owner = owner->window();
        if (owner == &window) return true;
        owner = owner->parentWidget();
    }
    return false;
}

// A sheet's body scrolls only when its window has no room for the whole of it, and then
// each of its texts can still be scrolled whole into view: a text a scroll bar cuts while
// the window has room to show it is cut as surely as a squeezed one.
void expectBodyShownWhole(const ui::Sheet& sheet, const std::string& place) {
    const QScrollArea& body = *sheet.bodyArea();
    // The room is the window's height less windowMargin above and below; with a margin of m, a
    // window 768 high leaves 768 − 2m.
    const int room = sheet.parentWidget()->window()->height() - 2 * ui::Sheet::windowMargin;
    // A scroll maximum above zero means part of the body is hidden. The sheet must then already be
    // as tall as the room, with one pixel of slack.
    if (body.verticalScrollBar()->maximum() > 0) {
        EXPECT_GE(sheet.height() + 1, room) << place << ": its body scrolls (" << body.verticalScrollBar()->maximum()
                                            << " px hidden) while its window has room for it";
    }
    // Every visible label with text must fit in the viewport's height, or no scroll position shows
    // it whole.
    const int shown = body.viewport()->height();
    for (const QLabel* label : body.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&sheet) || label->text().isEmpty()) continue;
        EXPECT_LE(label->height(), shown) << place << ": " << nameOf(*label) << " is taller than the body shows ("
                                          << label->text().toStdString() << ")";
    }
}

void expectDialogsInside(QWidget& window, const std::string& where) {
    const QRect frame = window.frameGeometry();
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(top);
        // Only visible dialogs opened over this window, directly or through other dialogs, are
        // checked.
        if (dialog == nullptr || !dialog->isVisible() || !opensOver(*dialog, window)) continue;
        const std::string place = where + ", " + nameOf(*dialog);
        EXPECT_TRUE(frame.contains(dialog->frameGeometry())) << place << " is not inside its window";
        const auto* sheet = qobject_cast<ui::Sheet*>(dialog);
        // Plain dialogs stop after the frame check; the footer and body checks below apply to
        // sheets only.
        if (sheet == nullptr) continue;
        if (sheet->footer() == nullptr) {
            // The remaining checks all need the footer, so this sheet is left after the failure.
            ADD_FAILURE() << place << " has no footer: its buttons scroll away with its body";
            continue;
        }
        const QWidget& footer = *sheet->footer();
        EXPECT_TRUE(footer.isVisible()) << place << ": the footer is hidden";
        EXPECT_FALSE(sheet->bodyArea()->isAncestorOf(&footer)) << place << ": the footer scrolls with the body";
        EXPECT_GE(footer.height(), footer.minimumSizeHint().height()) << place << ": the footer is squeezed";
        // Each visible part of the footer, mapped into sheet coordinates, must lie within the
        // sheet's rectangle.
        for (const QWidget* part : footer.findChildren<QWidget*>()) {
            if (!part->isVisibleTo(sheet)) continue;
            const QRect placed(part->mapTo(sheet, QPoint(0, 0)), part->size());
            EXPECT_TRUE(sheet->rect().contains(placed)) << place << ": " << nameOf(*part) << " is out of view";
        }
        expectBodyShownWhole(*sheet, place);
        expectNoCutText(*dialog, place);
    }
}

}  // namespace

void expectSoundLayout(QWidget& window, const std::string& where) {
    // Pending show, layout and palette events run first, so that the geometry read below is
    // current.
    QApplication::processEvents();
    expectClearOfHeader(window, where);
    expectPopoversWhole(where);
    expectDialogsInside(window, where);
}

QImage screenPixels() {
    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the result is a null image; window id 0 grabs the whole screen.
    return screen == nullptr ? QImage() : screen->grabWindow(0).toImage();
}

QImage shownOnScreen(const QWidget& widget) {
    // Widget coordinates are logical while the screen image is in device pixels. At a ratio of 2,
    // a widget at (100,50) sized 200×20 becomes (200,100) sized 400×40; toAlignedRect rounds
    // fractional edges outward.
    const qreal ratio = widget.devicePixelRatioF();
    return screenPixels().copy(
        QRectF(QPointF(widget.mapToGlobal(QPoint(0, 0))) * ratio, QSizeF(widget.size()) * ratio).toAlignedRect());
}

double filledShare(const QImage& screen, const QRect& bar, const QColor& fill, const QColor& track) {
    // Only the bar's middle row is sampled, clipped to the screen image; a bar off the screen
    // gives an empty row and a share of 0.
    const QRect row = QRect(bar.left(), bar.center().y(), bar.width(), 1).intersected(screen.rect());
    if (row.isEmpty() || bar.width() < 1) return 0;
    const double towards[] = {double(fill.red() - track.red()), double(fill.green() - track.green()),
                              double(fill.blue() - track.blue())};
    // The span is the squared length of the track-to-fill vector; equal colours make it 0, and the
    // function returns 0 rather than divide by it.
    const double span = towards[0] * towards[0] + towards[1] * towards[1] + towards[2] * towards[2];
    if (span == 0) return 0;
    double filled = 0;
    for (int x = row.left(); x <= row.right(); ++x) {
        const QColor pixel = screen.pixelColor(x, row.y());
        // Each pixel is projected onto that vector. With track (0,0,0), fill (200,0,0) and pixel
        // (100,0,0), away is 20000 against a span of 40000, so the pixel counts 0.5; pixels beyond
        // either end are clamped to 0 or 1.
        const double away = (pixel.red() - track.red()) * towards[0] + (pixel.green() - track.green()) * towards[1] +
                            (pixel.blue() - track.blue()) * towards[2];
        filled += std::clamp(away / span, 0.0, 1.0);
    }
    // The sum is divided by the bar's full width, not the clipped row's, so any part off the
    // screen counts as unfilled.
    return filled / bar.width();
}

QString screenshotPath(const std::string& name, double pixelRatio) {
    // Pictures from an X server go beside the offscreen ones, in a folder of their own.
    const QString folder = QStringLiteral(MARLOWICK_SCREENSHOT_DIR) +
                           (QGuiApplication::platformName() == QStringLiteral("xcb") ? QStringLiteral("/xcb") : QString());
    // mkpath creates the folder and any missing parents.
    QDir().mkpath(folder);
    const QString scale = pixelRatio > 1.5 ? QStringLiteral("@2x") : QString();
    return folder + QLatin1Char('/') + QString::fromStdString(name) + scale + QStringLiteral(".png");
}

std::string saveScreenshot(QWidget& window, const std::string& name) {
    // The window is shown and events run so that it is laid out at its size before its ratio is
    // read and it is grabbed.
    window.show();
    QApplication::processEvents();
    const QString path = screenshotPath(name, window.devicePixelRatioF());
    const QPixmap picture = window.grab();
    // The text and symbol checks use the screenshot's name as their place in failure messages.
    expectNoCutText(window, name);
    expectNoEmptySymbol(window, name);
    EXPECT_FALSE(picture.isNull()) << name;
    EXPECT_TRUE(picture.save(path, "PNG")) << path.toStdString();
    // The path is returned even when saving failed; that failure is reported above.
    return path.toStdString();
}

}  // namespace marlowick::testing
