// The label that wraps between words only, at every width from its narrowest to the one it
// prefers: a name with hyphens ("rescue-disk.iso", "usb-stick") is never split across lines,
// the lines hold every word of the text, and a name wider than a whole line is shortened in
// its middle while the label's tooltip and accessible name stay the whole text.
#include "UI/WordWrapLabel.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFontMetricsF>
#include <QTextLayout>

#include "Design/BrandStyle.hpp"
#include "WidgetSupport/WidgetTesting.hpp"

namespace marlowick::ui {
namespace {

struct NameCase {
    const char* name;
    const char* before;
    const char* word;  // the name
    const char* after;
    bool bold;         // the name drawn in bold, as the erase acknowledgement draws it
    BrandFont font;
};

constexpr const char* longName = "a-long-hyphenated-name-of-a-rescue-disk-image-for-amd64-and-arm64-2024-06.iso";

// Whether Qt's own line breaking, at this width, ends a line inside `word`.
bool qtSplits(const QString& text, const QString& word, const QFont& font, int width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    const qsizetype from = text.indexOf(word);
    const qsizetype to = from + word.size();
    bool split = false;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        const qsizetype end = line.textStart() + line.textLength();
        split = split || (end > from && end < to);
    }
    layout.endLayout();
    return split;
}

class WordWrapLabelNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(WordWrapLabelNames, AreWholeOnOneLineOrShortenedInTheMiddle) {
    const NameCase& c = GetParam();
    const QString before = QString::fromUtf8(c.before);
    const QString word = QString::fromUtf8(c.word);
    const QString after = QString::fromUtf8(c.after);
    const QString whole = before + word + after;
    // What a line holds of the name: the name and the marks that stick to it.
    const QString token = whole.section(QLatin1Char(' '), -1);

    WordWrapLabel label;
    label.setFont(BrandStyle::font(c.font));
    if (c.bold) {
        label.setEmphasisedText(before, word, after);
        EXPECT_EQ(label.emphasisedText(), word);
    } else {
        label.setText(whole);
    }
    EXPECT_EQ(label.text(), whole);
    label.show();
    // A line's width: in the label's font, and what bold adds to the name on the name's line.
    QFont boldFont = label.font();
    boldFont.setBold(true);
    const QFontMetricsF metrics(label.font());
    const QFontMetricsF boldMetrics(boldFont);
    const auto lineWidth = [&](const QString& line) {
        if (!c.bold) return metrics.horizontalAdvance(line);
        if (line.contains(word)) {
            return metrics.horizontalAdvance(line) - metrics.horizontalAdvance(word) + boldMetrics.horizontalAdvance(word);
        }
        if (line.contains(QChar(0x2026)) && line.endsWith(after)) {  // the shortened name, then what follows it
            return boldMetrics.horizontalAdvance(line.chopped(after.size())) + metrics.horizontalAdvance(after);
        }
        return metrics.horizontalAdvance(line);
    };
    const qreal tokenWidth = lineWidth(token);

    bool qtWouldSplit = false;
    for (int width = label.minimumSizeHint().width(); width <= label.sizeHint().width() + 24; ++width) {
        label.resize(width, label.heightForWidth(width));
        const QStringList lines = label.shownLines();
        SCOPED_TRACE(std::to_string(width) + " px: " + lines.join(QStringLiteral(" | ")).toStdString());
        qtWouldSplit = qtWouldSplit || qtSplits(whole, word, label.font(), width);
        for (const QString& line : lines) EXPECT_LE(lineWidth(line), width + 1.0);
        if (width >= tokenWidth + 1) {
            ASSERT_FALSE(label.isElided());
            EXPECT_EQ(lines.join(QLatin1Char(' ')), whole) << "a line broke inside a word";
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(word); }),
                      1);
            EXPECT_TRUE(label.toolTip().isEmpty());
            continue;
        }
        if (width + 1 >= tokenWidth) continue;  // the bold font's rounding
        ASSERT_TRUE(label.isElided());
        // The name's line: its start, an ellipsis, its end.
        const auto cut = std::find_if(lines.begin(), lines.end(),
                                      [](const QString& line) { return line.contains(QChar(0x2026)); });
        ASSERT_NE(cut, lines.end());
        EXPECT_TRUE(cut->startsWith(token.left(3))) << cut->toStdString();
        EXPECT_TRUE(cut->endsWith(token.right(3))) << cut->toStdString();
        EXPECT_EQ(label.toolTip(), whole) << "the whole text shows on hover";
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(&label);
        ASSERT_NE(spoken, nullptr);
        EXPECT_EQ(spoken->text(QAccessible::Name), whole) << "a screen reader reads the whole text";
    }
    EXPECT_TRUE(qtWouldSplit) << "no width where Qt's own breaking cuts the name";
}

INSTANTIATE_TEST_SUITE_P(
    Sentences, WordWrapLabelNames,
    ::testing::Values(
        NameCase{"successHeading", "Added ", "rescue-disk.iso", "", false, BrandFont::heroTitle},
        NameCase{"eraseAcknowledgement", "I understand this permanently erases everything on ", "usb-stick", ".", true,
                 BrandFont::callout},
        NameCase{"deleteQuestion", "Delete \u201C", "rescue-disk.iso", "\u201D?", false, BrandFont::sectionTitle},
        NameCase{"longNameInAQuestion", "Delete \u201C", longName, "\u201D?", false, BrandFont::sectionTitle},
        NameCase{"longNameInBold", "I understand this permanently erases everything on ", longName, ".", true,
                 BrandFont::callout}),
    [](const auto& info) { return std::string(info.param.name); });

// Lines that a text breaks itself stay where they are, an empty one included.
TEST(WordWrapLabel, KeepsTheTextsOwnLineBreaks) {
    WordWrapLabel label;
    label.setText(QStringLiteral("What Marlowick found:\n\nno-ventoy-layout"));
    label.show();
    label.resize(2000, label.heightForWidth(2000));
    EXPECT_EQ(label.shownLines(),
              (QStringList{QStringLiteral("What Marlowick found:"), QString(), QStringLiteral("no-ventoy-layout")}));
    WordWrapLabel line;
    line.setText(QStringLiteral("no-ventoy-layout"));
    EXPECT_EQ(label.heightForWidth(2000), 3 * line.heightForWidth(2000));
}

// Where Qt's breaking and its own agree (no hyphen, no long word), the label is as tall as a
// QLabel: its lines are as tall as Qt's.
TEST(WordWrapLabel, IsAsTallAsAQLabelWhereTheyBreakAlike) {
    const QString text = QStringLiteral("Plug in a USB drive to prepare it as a multiboot disk.");
    for (const BrandFont font : {BrandFont::caption, BrandFont::body, BrandFont::sectionTitle, BrandFont::heroTitle}) {
        WordWrapLabel label;
        QLabel plain;
        plain.setWordWrap(true);
        for (QLabel* each : {static_cast<QLabel*>(&label), &plain}) {
            each->setFont(BrandStyle::font(font));
            each->setText(text);
        }
        for (const int width : {2000, 300, 160}) {
            EXPECT_EQ(label.heightForWidth(width), plain.heightForWidth(width)) << width;
        }
    }
}

// Selectable text and a label that does not wrap are drawn by QLabel itself.
TEST(WordWrapLabel, LeavesWhatItDoesNotWrapToQLabel) {
    WordWrapLabel label;
    label.setText(QStringLiteral("rescue-disk.iso"));
    label.setWordWrap(false);
    QLabel plain;
    plain.setText(label.text());
    EXPECT_EQ(label.sizeHint(), plain.sizeHint());
    label.setWordWrap(true);
    label.setTextInteractionFlags(Qt::TextSelectableByMouse);
    plain.setWordWrap(true);
    plain.setTextInteractionFlags(Qt::TextSelectableByMouse);
    EXPECT_EQ(label.heightForWidth(60), plain.heightForWidth(60));
}

}  // namespace
}  // namespace marlowick::ui
