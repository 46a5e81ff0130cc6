/*
 * Turns UTF-8 text into QString and puts it in labels as plain text; plainTextLabel makes a
 * word-wrapping label and fills it through setPlainText.
 */
#include "UI/PlainText.hpp"

#include "UI/WordWrapLabel.hpp"

namespace marlowick::ui {

QString qtText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QLabel* plainTextLabel(std::string_view text, QWidget* parent) {
    auto* label = new WordWrapLabel(parent);
    setPlainText(*label, text);
    return label;
}

void setPlainText(QLabel& label, std::string_view text) {
    // The format is set before the text, so the text is never parsed as markup.
    label.setTextFormat(Qt::PlainText);
    label.setText(qtText(text));
}

}  // namespace marlowick::ui
