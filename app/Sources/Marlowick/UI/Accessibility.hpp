#pragma once
// How a widget names itself to tests and to assistive technology. One call per element:
// the identifier (screen.area.element) is the widget's objectName, the spoken label its
// accessibleName, the hint its accessibleDescription. Decorative widgets (backdrops,
// the brand header, icons beside text) are taken out of the accessibility tree.
// Marks never replace an interface Qt has made (a screen reader may hold its path): the
// interfaces of plain widgets, frames and labels read the marks whenever they answer.

#include <string_view>

class QLabel;
class QWidget;

namespace marlowick::ui {

// Makes the interfaces of plain widgets, frames and labels the ones that read the marks
// below. Called once, before the first window is built; the marks call it too.
void installAccessibility();

// Sets the identifier, and the label and hint when they are not empty.
void identify(QWidget& widget, std::string_view identifier, std::string_view label = {},
              std::string_view hint = {});

// The label is a heading: assistive technology lists it among the window's headings.
void markAsHeading(QLabel& label);
[[nodiscard]] bool isHeading(const QWidget& widget);

// The widget and its children are decoration: nothing of them is spoken. The widget is
// a plain widget, frame or label; a control inside it is out of reach of a reader, since
// the decoration owns to no child.
void hideFromAccessibility(QWidget& widget);
[[nodiscard]] bool isHiddenFromAccessibility(const QWidget& widget);

}  // namespace marlowick::ui
