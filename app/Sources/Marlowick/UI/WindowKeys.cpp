/*
 * Binds Escape and Ctrl+W as window-wide shortcuts that call the window's close(); each QShortcut
 * is parented to the window.
 */
#include "UI/WindowKeys.hpp"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace marlowick::ui {

void closeWithEscapeAndCtrlW(QWidget& window) {
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        new QShortcut(keys, &window, &window, &QWidget::close, Qt::WindowShortcut);
    }
}

}  // namespace marlowick::ui
