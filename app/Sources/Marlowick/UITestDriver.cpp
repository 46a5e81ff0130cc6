/*
 * Lets a test process drive the running interface over standard input and output. Each line read
 * is a command made of a verb, an identifier and arguments, and each gets one reply line beginning
 * "ok" or "error". Elements are found by objectName among the visible top-level widgets and their
 * children, and a command acts only when exactly one matches. Clicks, keys, shortcuts and menu
 * triggers reply first and run on a later turn of the event loop. While the driver lives, every
 * log record is also copied to standard error by a sink wrapping the former one, which the
 * destructor puts back.
 */
#include "UITestDriver.hpp"

#include <unistd.h>

#include <cstdio>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include "AppMenus.hpp"
#include "Diagnostics/MarlowickLog.hpp"
#include "MainWindow.hpp"

namespace marlowick {
namespace {

// Hidden widgets are never returned, nor are the children of a hidden top-level window.
QList<QWidget*> visibleElements(const QString& identifier) {
    QList<QWidget*> found;
    const auto add = [&found](QWidget* widget) {
        // A dialog is a window of its own and a child of the window it belongs to: once.
        if (widget->isVisible() && !found.contains(widget)) found.append(widget);
    };
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        if (top->objectName() == identifier) add(top);
        for (QWidget* child : top->findChildren<QWidget*>(identifier)) add(child);
    }
    return found;
}

QWidget* element(const QString& identifier) {
    const QList<QWidget*> found = visibleElements(identifier);
    // No match and several matches both give null, so a test must name an element uniquely.
    return found.size() == 1 ? found.front() : nullptr;
}

// Runs the event loop until `done` holds or `milliseconds` pass.
bool waitFor(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        ::usleep(10'000);
    }
    return true;
}

// Order matters: a QLabel, button or line edit reports its own text, another window its title, and
// any other widget its accessible name.
QString textOf(QWidget& widget) {
    if (auto* label = qobject_cast<QLabel*>(&widget)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(&widget)) return button->text();
    if (auto* field = qobject_cast<QLineEdit*>(&widget)) return field->text();
    if (widget.isWindow()) return widget.windowTitle();
    return widget.accessibleName();
}

// Where `widget` lies on the screen and the part of it its window shows, each as
// "x y w h" in the screen's pixels: what a test compares with the screen's own pixels.
QString screenGeometry(const QWidget& widget) {
    // The widget's rectangle is cut by each ancestor up to its window, so a widget half scrolled
    // out of its area reports only its visible part.
    const QRect placed(widget.mapToGlobal(QPoint(0, 0)), widget.size());
    QRect shown = placed;
    for (const QWidget* up = widget.isWindow() ? nullptr : widget.parentWidget(); up != nullptr;
         up = up->isWindow() ? nullptr : up->parentWidget()) {
        shown &= QRect(up->mapToGlobal(QPoint(0, 0)), up->size());
    }
    const qreal ratio = widget.devicePixelRatioF();
    const auto inPixels = [ratio](const QRect& rect) {
        const QRectF scaled(QPointF(rect.topLeft()) * ratio, QSizeF(rect.size()) * ratio);
        // toAlignedRect() rounds outward. Example: at ratio 1.5, a 21 by 21 rectangle at (10, 10)
        // becomes 15 15 32 32.
        const QRect pixels = scaled.toAlignedRect();
        return QStringLiteral("%1 %2 %3 %4").arg(pixels.x()).arg(pixels.y()).arg(pixels.width()).arg(pixels.height());
    };
    // A widget scrolled wholly out of view reports its shown part as all zeros.
    const QString shownPart = shown.isEmpty() ? QStringLiteral("0 0 0 0") : inPixels(shown);
    return inPixels(placed) + QStringLiteral(" shown ") + shownPart;
}

// Each chord of the sequence is sent as a press and a release, synchronously, to `target` alone.
void sendKeys(QWidget& target, const QKeySequence& keys) {
    for (int i = 0; i < keys.count(); ++i) {
        const QKeyCombination combination = keys[i];
        QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
        QKeyEvent release(QEvent::KeyRelease, combination.key(), combination.keyboardModifiers());
        QApplication::sendEvent(&target, &press);
        QApplication::sendEvent(&target, &release);
    }
}

// Later, on the event loop: the reply goes out first.
void later(QWidget* widget, std::function<void(QWidget&)> act) {
    // The QPointer makes the act skip a widget deleted before the timer fires.
    QPointer<QWidget> target(widget);
    QTimer::singleShot(0, qApp, [target, act = std::move(act)] {
        if (target) act(*target);
    });
}

// Later, on the event loop, on the element that has the identifier then: a screen drawn
// anew meanwhile (a model's change rebuilds its widgets) gets the act on its own element,
// as a user's click lands on what is shown when it lands.
void later(const QString& identifier, std::function<void(QWidget&)> act) {
    QTimer::singleShot(0, qApp, [identifier, act = std::move(act)] {
        // When no single element matches by then, nothing happens; the "ok" has already gone out.
        if (QWidget* target = element(identifier)) act(*target);
    });
}

// Every record goes on to the sink the program had, and a copy to standard error.
class CopyingLogSink final : public MarlowickLog::Sink {
public:
    explicit CopyingLogSink(std::shared_ptr<MarlowickLog::Sink> next) : onward(std::move(next)) {}
    // Accepts every level so the copy to standard error is complete; the former sink still gets
    // only the levels it enables.
    [[nodiscard]] bool isEnabled(MarlowickLog::Level) const override { return true; }
    void write(const MarlowickLog::Record& record) override {
        if (onward && onward->isEnabled(record.level)) onward->write(record);
        const std::string line =
            "log [" + std::string(MarlowickLog::rawValue(record.category)) + "] " + record.message + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    }

private:
    std::shared_ptr<MarlowickLog::Sink> onward;
};

}  // namespace

UITestDriver::UITestDriver(MainWindow& mainWindow, AppMenus& appMenus, std::function<void()> quitProgram)
    : window(mainWindow), menus(appMenus), quit(std::move(quitProgram)), notifier(STDIN_FILENO, QSocketNotifier::Read) {
    connect(&notifier, &QSocketNotifier::activated, this, &UITestDriver::readInput);
    formerLog = MarlowickLog::currentSink();
    // The former sink is kept so records still reach it and so the destructor can put it back.
    MarlowickLog::setSink(std::make_shared<CopyingLogSink>(formerLog));
}

UITestDriver::~UITestDriver() { MarlowickLog::setSink(formerLog); }

void UITestDriver::reply(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    // Flushed at once: the test waits for this line before its next command.
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void UITestDriver::readInput() {
    char buffer[4096];
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // End of input or a read error stops the notifier and quits on a later turn, after this
    // handler returns.
    if (count <= 0) {
        notifier.setEnabled(false);
        QTimer::singleShot(0, this, [this] { quit(); });
        return;
    }
    // Bytes accumulate until a newline arrives, so a command split across two reads, as "cli" then
    // "ck a.button\n", is handled once, whole.
    pending.append(buffer, count);
    qsizetype end = 0;
    while ((end = pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(pending.left(end)).trimmed();
        pending.remove(0, end + 1);
        // Blank and all-space lines get no reply.
        if (!line.isEmpty()) handle(line);
    }
}

void UITestDriver::handle(const QString& line) {
    const qsizetype space = line.indexOf(QLatin1Char(' '));
    const QString verb = space < 0 ? line : line.left(space);
    const QString rest = space < 0 ? QString() : line.mid(space + 1);
    // Empty words are skipped, so extra spaces between arguments do not shift them.
    const QStringList words = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString identifier = words.value(0);

    if (verb == QLatin1String("quit")) {
        reply(QStringLiteral("ok"));
        QTimer::singleShot(0, this, [this] { quit(); });
    } else if (verb == QLatin1String("wait") || verb == QLatin1String("gone")) {
        // Five seconds unless a second word gives milliseconds; a word that is not a number gives
        // 0.
        const int milliseconds = words.size() > 1 ? words[1].toInt() : 5000;
        const bool present = verb == QLatin1String("wait");
        // `gone` is reached as soon as element() returns null, that is when no single visible
        // element has the identifier.
        const bool reached = waitFor([&] { return (element(identifier) != nullptr) == present; }, milliseconds);
        reply(reached ? QStringLiteral("ok") : QStringLiteral("error timeout"));
    } else if (verb == QLatin1String("menu") || verb == QLatin1String("trigger")) {
        // The path is split at its first slash, as "A/B"; a path without a slash finds no item.
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        QAction* item = slash < 0 ? nullptr : menus.action(rest.left(slash), rest.mid(slash + 1));
        if (item == nullptr) {
            reply(QStringLiteral("error no item ") + rest);
        } else if (verb == QLatin1String("menu")) {
            // The flags are reported as 0 or 1.
            reply(QStringLiteral("ok enabled=%1 checked=%2").arg(int(item->isEnabled())).arg(int(item->isChecked())));
        } else if (!item->isEnabled()) {
            reply(QStringLiteral("error disabled"));
        } else {
            // The reply goes out before the action runs, and the QPointer skips an action deleted
            // meanwhile.
            reply(QStringLiteral("ok"));
            QPointer<QAction> target(item);
            QTimer::singleShot(0, qApp, [target] {
                if (target) target->trigger();
            });
        }
    } else if (verb == QLatin1String("shortcut")) {
        reply(QStringLiteral("ok"));
        // The rest of the line is read whole as a key sequence in Qt's portable text form, such as
        // "Ctrl+W".
        const QKeySequence keys(rest);
        later(&window, [keys](QWidget& target) {
            // Shortcuts are matched on the key press the focused window receives, and only in
            // the active window: the keys go where a user's would, to the question open over
            // the window, else the window, made active first where no window manager did.
            QWidget* front = QApplication::activeModalWidget() != nullptr ? QApplication::activeModalWidget() : &target;
            if (QApplication::activeWindow() != front) QApplication::setActiveWindow(front);
            QWidget* focus = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : front;
            sendKeys(*focus, keys);
        });
    } else {
        // Every other verb needs a unique element now, so an unknown verb with an unmatched
        // identifier is answered "no single visible element".
        QWidget* found = element(identifier);
        if (found == nullptr) {
            reply(QStringLiteral("error no single visible element ") + identifier);
        } else if (verb == QLatin1String("click")) {
            reply(QStringLiteral("ok"));
            later(identifier, [](QWidget& target) {
                // A button is clicked through click(), which emits its signals wherever it lies.
                // Any other widget gets a left press and release at its centre, the release with
                // no button held.
                if (auto* button = qobject_cast<QAbstractButton*>(&target)) {
                    button->click();
                    return;
                }
                const QPointF centre = QRectF(target.rect()).center();
                QMouseEvent press(QEvent::MouseButtonPress, centre, target.mapToGlobal(centre), Qt::LeftButton,
                                  Qt::LeftButton, Qt::NoModifier);
                QMouseEvent release(QEvent::MouseButtonRelease, centre, target.mapToGlobal(centre), Qt::LeftButton,
                                    Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(&target, &press);
                QApplication::sendEvent(&target, &release);
            });
        } else if (verb == QLatin1String("key")) {
            reply(QStringLiteral("ok"));
            // The key sequence is the second word alone.
            const QKeySequence keys(words.value(1));
            later(identifier, [keys](QWidget& target) { sendKeys(target, keys); });
        } else if (verb == QLatin1String("text")) {
            // Line breaks become spaces so the reply stays one line.
            reply(QStringLiteral("ok ") + textOf(*found).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        } else if (verb == QLatin1String("state")) {
            const auto* button = qobject_cast<QAbstractButton*>(found);
            // "checked" is 0 for anything that is not a button.
            reply(QStringLiteral("ok visible=%1 enabled=%2 checked=%3")
                      .arg(int(found->isVisible()))
                      .arg(int(found->isEnabled()))
                      .arg(int(button != nullptr && button->isChecked())));
        } else if (verb == QLatin1String("type")) {
            auto* field = qobject_cast<QLineEdit*>(found);
            if (field == nullptr) {
                reply(QStringLiteral("error not a field ") + identifier);
            } else {
                // Everything after the identifier and one space is the text, inner spaces kept. It
                // is set directly, so no key events are sent.
                field->setText(rest.mid(identifier.size() + 1));
                reply(QStringLiteral("ok"));
            }
        } else if (verb == QLatin1String("geometry")) {
            reply(QStringLiteral("ok ") + screenGeometry(*found));
        } else if (verb == QLatin1String("scrolls")) {
            auto* area = qobject_cast<QAbstractScrollArea*>(found);
            if (area == nullptr) {
                reply(QStringLiteral("error not a scroll area ") + identifier);
            } else {
                // Reports whether each scroll bar is shown, as 0 or 1.
                reply(QStringLiteral("ok vertical=%1 horizontal=%2")
                          .arg(int(area->verticalScrollBar()->isVisible()))
                          .arg(int(area->horizontalScrollBar()->isVisible())));
            }
        } else if (verb == QLatin1String("grab")) {
            // The file path is the rest after the identifier; grab() renders the widget as it
            // would paint now.
            const QString file = rest.mid(identifier.size() + 1);
            const bool saved = found->grab().save(file, "PNG");
            reply(saved ? QStringLiteral("ok") : QStringLiteral("error could not write ") + file);
        } else {
            reply(QStringLiteral("error unknown command ") + verb);
        }
    }
}

}  // namespace marlowick
