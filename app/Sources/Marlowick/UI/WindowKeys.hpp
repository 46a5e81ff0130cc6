#pragma once
// The keys that close a window of the application that is neither the main window nor a
// dialog (About, a legal document): Escape and Ctrl+W, as such windows close across the
// desktop. A dialog closes on Escape by itself; these windows would not.

class QWidget;

namespace marlowick::ui {

// Escape and Ctrl+W close `window` (as its title bar's close button does) while it is the
// active window.
void closeWithEscapeAndCtrlW(QWidget& window);

}  // namespace marlowick::ui
