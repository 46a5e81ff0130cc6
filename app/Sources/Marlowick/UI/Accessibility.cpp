#include "UI/Accessibility.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QPicture>
#include <QString>
#include <QTextDocument>
#include <QWidget>

namespace marlowick::ui {
namespace {

// Mark decoration and headings; the interfaces below read them whenever they are asked.
constexpr const char* decorativeProperty = "marlowickDecorative";
constexpr const char* headingProperty = "marlowickHeading";

QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

// A label's text as Qt's own interface reads it: rich text as plain text, and without the
// mnemonic's ampersands when the label names a buddy.
QString spokenLabelText(const QLabel& label) {
    QString value = label.text();
    if (label.textFormat() == Qt::RichText || (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(value))) {
        QTextDocument document;
        document.setHtml(value);
        value = document.toPlainText();
    }
    if (label.buddy() == nullptr) return value;
    QString stripped;
    stripped.reserve(value.size());
    for (qsizetype at = 0; at < value.size(); ++at) {
        if (value[at] == QLatin1Char('&') && at + 1 < value.size()) ++at;
        stripped.append(value[at]);
    }
    return stripped;
}

// The interface of every plain widget, frame and label (the classes views mark). Qt keeps
// a widget's interface for the widget's life, once made, and a screen reader keeps its path,
// so marks cannot swap interfaces: this one reads the marks each time it answers. Unmarked,
// it answers as Qt's own interfaces for these classes do. Decoration reports itself
// invisible, without name, role or children, and owns to no child either, so that screen
// readers pass over it and everything inside it.
class MarkedAccessible : public QAccessibleWidget, public QAccessibleImageInterface {
public:
    MarkedAccessible(QWidget* widget, QAccessible::Role unmarkedRole) : QAccessibleWidget(widget, unmarkedRole) {}

    QAccessible::Role role() const override {
        if (decorative()) return QAccessible::NoRole;
        if (const QLabel* shown = label()) {
            if (isHeading(*shown)) return QAccessible::Heading;
            if (!shown->pixmap().isNull() || !shown->picture().isNull()) return QAccessible::Graphic;
            if (shown->movie() != nullptr) return QAccessible::Animation;
        }
        return QAccessibleWidget::role();
    }
    QAccessible::State state() const override {
        QAccessible::State value = QAccessibleWidget::state();
        if (decorative()) {
            value.invisible = true;
            value.focusable = false;
            value.focused = false;
        }
        return value;
    }
    QString text(QAccessible::Text kind) const override {
        if (decorative()) return {};
        if (const QLabel* shown = label(); shown != nullptr && kind == QAccessible::Name) {
            if (const QString name = shown->accessibleName(); !name.isEmpty()) return name;
            if (const QString spoken = spokenLabelText(*shown); !spoken.isEmpty()) return spoken;
        }
        return QAccessibleWidget::text(kind);
    }
    int childCount() const override { return decorative() ? 0 : QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int index) const override {
        return decorative() ? nullptr : QAccessibleWidget::child(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return decorative() ? -1 : QAccessibleWidget::indexOfChild(child);
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        return decorative() ? nullptr : QAccessibleWidget::childAt(x, y);
    }
    QAccessibleInterface* focusChild() const override {
        return decorative() ? nullptr : QAccessibleWidget::focusChild();
    }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override {
        if (decorative()) return {};
        QList<QPair<QAccessibleInterface*, QAccessible::Relation>> found = QAccessibleWidget::relations(match);
        const QLabel* shown = label();
        if (shown != nullptr && shown->buddy() != nullptr && match.testFlag(QAccessible::Labelled)) {
            if (QAccessibleInterface* buddy = QAccessible::queryAccessibleInterface(shown->buddy())) {
                found.append({buddy, QAccessible::Labelled});
            }
        }
        return found;
    }
    QStringList actionNames() const override { return decorative() ? QStringList() : QAccessibleWidget::actionNames(); }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ImageInterface && label() != nullptr) return static_cast<QAccessibleImageInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // A label's picture, as Qt's own label interface describes it.
    QString imageDescription() const override { return decorative() ? QString() : widget()->toolTip(); }
    QSize imageSize() const override {
        const QLabel* shown = label();
        return shown != nullptr ? shown->pixmap().deviceIndependentSize().toSize() : QSize();
    }
    QPoint imagePosition() const override { return widget()->mapToGlobal(QPoint(0, 0)); }

private:
    bool decorative() const { return isValid() && isHiddenFromAccessibility(*widget()); }
    const QLabel* label() const { return qobject_cast<const QLabel*>(object()); }
};

QAccessibleInterface* markedFactory(const QString& className, QObject* object) {
    if (object == nullptr || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    // Qt asks for each class of the object from the most derived up: a class Qt knows
    // (a button, a scroll area, a dialog) gets Qt's interface before these are reached.
    if (className == QLatin1String("QLabel")) return new MarkedAccessible(widget, QAccessible::StaticText);
    if (className == QLatin1String("QFrame")) return new MarkedAccessible(widget, QAccessible::Border);
    if (className == QLatin1String("QWidget")) return new MarkedAccessible(widget, QAccessible::Client);
    return nullptr;
}

}  // namespace

void installAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(markedFactory);
        return true;
    }();
    (void)installed;
}

void identify(QWidget& widget, std::string_view identifier, std::string_view label, std::string_view hint) {
    installAccessibility();
    widget.setObjectName(text(identifier));
    if (!label.empty()) widget.setAccessibleName(text(label));
    if (!hint.empty()) widget.setAccessibleDescription(text(hint));
}

void markAsHeading(QLabel& label) {
    installAccessibility();
    label.setProperty(headingProperty, true);
}

bool isHeading(const QWidget& widget) {
    return widget.property(headingProperty).toBool();
}

void hideFromAccessibility(QWidget& widget) {
    installAccessibility();
    widget.setProperty(decorativeProperty, true);
    widget.setFocusPolicy(Qt::NoFocus);
}

bool isHiddenFromAccessibility(const QWidget& widget) {
    for (const QWidget* current = &widget; current != nullptr; current = current->parentWidget()) {
        if (current->property(decorativeProperty).toBool()) return true;
    }
    return false;
}

}  // namespace marlowick::ui
