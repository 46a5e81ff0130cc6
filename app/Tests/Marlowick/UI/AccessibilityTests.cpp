// Marks for assistive technology on widgets that already speak: a widget marked after Qt
// made its interface keeps that interface (a screen reader may hold its path), and the
// interface answers by the mark. Decoration owns to no child, and says so to each child that
// asks; what is not decoration lists its children as each of them finds itself.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <functional>
#include <memory>

#include "UI/Accessibility.hpp"
#include "UI/BrandHeader.hpp"
#include "UI/HomeBackground.hpp"

namespace marlowick {
namespace {

// A panel as a view builds it; `panel` is the widget whose interface the case reads.
struct Built {
    QWidget* panel = nullptr;
    std::function<void()> mark;  // the marks the view sets once the panel is built
};

struct PanelCase {
    const char* name;
    std::function<Built(QWidget& window)> build;
    bool decorative;
    const char* spokenName;  // what the panel's interface names it (when not decoration)
    QAccessible::Role role;
};

class MarkedPanels : public ::testing::TestWithParam<PanelCase> {};

// The panel and everything below it: each child the interface lists finds itself at its
// index, a child it does not list is told -1, and a parent with no children lists none.
void expectAgreesWithItself(QWidget& widget) {
    SCOPED_TRACE(widget.objectName().toStdString() + " " + widget.metaObject()->className());
    QAccessibleInterface* self = QAccessible::queryAccessibleInterface(&widget);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->object(), &widget);
    EXPECT_TRUE(self->isValid());
    for (int index = 0; index < self->childCount(); ++index) {
        QAccessibleInterface* child = self->child(index);
        ASSERT_NE(child, nullptr) << index;
        EXPECT_EQ(self->indexOfChild(child), index);
    }
    for (QWidget* child : widget.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        QAccessibleInterface* inner = QAccessible::queryAccessibleInterface(child);
        ASSERT_NE(inner, nullptr);
        const int index = self->indexOfChild(inner);
        if (self->childCount() == 0) {
            EXPECT_EQ(index, -1) << "owns to a child it does not list";
        }
        if (index >= 0) {
            EXPECT_EQ(self->child(index), inner);
        }
        expectAgreesWithItself(*child);
    }
}

TEST_P(MarkedPanels, KeepQtsInterfaceAndAnswerByTheMark) {
    const PanelCase& c = GetParam();
    QWidget window;
    window.setObjectName(QStringLiteral("window"));
    const Built built = c.build(window);
    ASSERT_NE(built.panel, nullptr);

    // The interfaces a screen reader may already have been told of, before the marks.
    std::vector<std::pair<QAccessible::Id, QAccessibleInterface*>> announced;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(interface, nullptr);
        announced.emplace_back(QAccessible::uniqueId(interface), interface);
    }
    if (built.mark) built.mark();

    for (const auto& [id, interface] : announced) {
        EXPECT_EQ(QAccessible::accessibleInterface(id), interface) << "an interface was replaced";
    }
    QAccessibleInterface* panel = QAccessible::queryAccessibleInterface(built.panel);
    EXPECT_EQ(panel->role(), c.role);
    if (c.decorative) {
        EXPECT_TRUE(panel->state().invisible);
        EXPECT_EQ(panel->childCount(), 0);
        EXPECT_EQ(panel->text(QAccessible::Name), QString());
        EXPECT_FALSE(panel->state().focusable);
    } else {
        EXPECT_EQ(panel->text(QAccessible::Name), QString::fromUtf8(c.spokenName));
    }
    // Decoration inside a panel that speaks: each such child answers as decoration. (Inside
    // decoration nothing is reached: it lists no child.)
    for (QWidget* child : built.panel->findChildren<QWidget*>()) {
        if (c.decorative || !ui::isHiddenFromAccessibility(*child)) continue;
        QAccessibleInterface* inner = QAccessible::queryAccessibleInterface(child);
        EXPECT_TRUE(inner->state().invisible) << child->objectName().toStdString();
        EXPECT_EQ(inner->text(QAccessible::Name), QString()) << child->objectName().toStdString();
    }
    expectAgreesWithItself(window);
}

QLabel* label(const char* text, QWidget* parent, const char* name) {
    auto* made = new QLabel(QString::fromUtf8(text), parent);
    made->setObjectName(QString::fromUtf8(name));
    return made;
}

INSTANTIATE_TEST_SUITE_P(
    Panels, MarkedPanels,
    ::testing::Values(
        // The brand header and the backdrop mark themselves as they are made.
        PanelCase{"brandHeader", [](QWidget& window) { return Built{new BrandHeader(46, &window), {}}; }, true, "",
                  QAccessible::NoRole},
        PanelCase{"backdrop",
                  [](QWidget& window) { return Built{new HomeBackground(QColor(Qt::blue), &window), {}}; }, true, "",
                  QAccessible::NoRole},
        // A label that has spoken its text, then marked as decoration.
        PanelCase{"labelMarkedLate",
                  [](QWidget& window) {
                      QLabel* icon = label("★", &window, "icon");
                      return Built{icon, [icon] { ui::hideFromAccessibility(*icon); }};
                  },
                  true, "", QAccessible::NoRole},
        // A panel with texts and a button inside, marked whole after they were made.
        PanelCase{"panelWithChildrenMarkedLate",
                  [](QWidget& window) {
                      auto* panel = new QWidget(&window);
                      panel->setObjectName(QStringLiteral("panel"));
                      auto* line = new QHBoxLayout(panel);
                      line->addWidget(label("one", panel, "one"));
                      line->addWidget(label("two", panel, "two"));
                      line->addWidget(new QPushButton(QStringLiteral("go"), panel));
                      return Built{panel, [panel] { ui::hideFromAccessibility(*panel); }};
                  },
                  true, "", QAccessible::NoRole},
        // A row that speaks for its texts: they are marked one by one, the row keeps its name.
        PanelCase{"rowSpeakingForItsTexts",
                  [](QWidget& window) {
                      auto* row = new QWidget(&window);
                      ui::identify(*row, "row", "Stick, 16 GB");
                      auto* line = new QHBoxLayout(row);
                      line->addWidget(label("Stick", row, "row.name"));
                      line->addWidget(label("16 GB", row, "row.size"));
                      return Built{row, [row] {
                                       for (QWidget* child : row->findChildren<QWidget*>()) {
                                           ui::hideFromAccessibility(*child);
                                       }
                                   }};
                  },
                  false, "Stick, 16 GB", QAccessible::Client},
        // A title marked as a heading after it has spoken.
        PanelCase{"headingMarkedLate",
                  [](QWidget& window) {
                      QLabel* title = label("Erase <b>all</b>?", &window, "title");
                      title->setTextFormat(Qt::PlainText);
                      return Built{title, [title] { ui::markAsHeading(*title); }};
                  },
                  false, "Erase <b>all</b>?", QAccessible::Heading},
        // An unmarked label reads as Qt's own: rich text as plain text.
        PanelCase{"plainLabel", [](QWidget& window) { return Built{label("<b>Hi</b> there", &window, "rich"), {}}; },
                  false, "Hi there", QAccessible::StaticText}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace marlowick
