// The label that wraps between words only, at every width from its narrowest to the one it
// prefers: a name with hyphens ("rescue-disk.iso", "usb-stick") is never split across lines,
// the lines hold every word of the text, and a name wider than a whole line is shortened in
// its middle while the label's tooltip and accessible name stay the whole text.
#include "UI/WordWrapLabel.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QTextLayout>
#include <algorithm>
#include <vector>
#include <QToolTip>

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

// A paint only draws: the tooltip that shows a shortened name whole is set when a tooltip is
// asked for (and when the label is resized), never while the label paints.
TEST(WordWrapLabel, TakesItsTooltipWhenOneIsAskedForNotWhenItPaints) {
    WordWrapLabel label;
    label.setText(QStringLiteral("Delete \u201Crescue-disk.iso\u201D?"));
    label.resize(240, label.heightForWidth(240));
    label.show();
    QApplication::processEvents();
    EXPECT_TRUE(label.toolTip().isEmpty());
    // A longer name at the same size: only the next paint sees it.
    label.setText(QStringLiteral("Delete \u201C") + QString::fromUtf8(longName) + QStringLiteral("\u201D?"));
    label.repaint();
    ASSERT_TRUE(label.isElided());
    EXPECT_TRUE(label.toolTip().isEmpty()) << "the paint set the tooltip";
    const QPoint where(4, 4);
    QHelpEvent asked(QEvent::ToolTip, where, label.mapToGlobal(where));
    QApplication::sendEvent(&label, &asked);
    EXPECT_EQ(label.toolTip(), label.text());
    QToolTip::hideText();
}

// Names in a right-to-left script or in Chinese and Japanese characters, in the sentences
// that show names, at the widths the window gives them (the hero's text and the erase
// acknowledgement 384, the delete question 372): each line the label draws reads as Qt's own
// QLabel draws the same sentence, letter for letter in the same order and shapes, the bold
// name in bold. (Names of several words wrap between them as Qt wraps them; a name without
// spaces too long for a line is shortened in its middle, so it is judged where it fits.)
struct ScriptCase {
    const char* name;
    const char* before;
    const char* word;
    const char* after;
    bool bold;
    BrandFont font;
    Qt::Alignment alignment;
    int width;
};

// A line of ink: its picture, and how far from the label's left edge it starts.
struct InkLine {
    QImage picture;
    int left;
};

// The picture's lines of ink (rows holding a pixel away from the corner's colour), each cut
// to the columns that hold ink.
std::vector<InkLine> inkLines(const QImage& picture) {
    const QColor ground = picture.pixelColor(0, 0);
    const auto inked = [&](int x, int y) {
        const QColor pixel = picture.pixelColor(x, y);
        return std::max({std::abs(pixel.red() - ground.red()), std::abs(pixel.green() - ground.green()),
                         std::abs(pixel.blue() - ground.blue())}) > 48;
    };
    std::vector<InkLine> lines;
    int top = -1;
    for (int y = 0; y <= picture.height(); ++y) {
        bool any = false;
        for (int x = 0; y < picture.height() && x < picture.width() && !any; ++x) any = inked(x, y);
        if (any && top < 0) top = y;
        if (any || top < 0) continue;
        int left = picture.width();
        int right = -1;
        for (int row = top; row < y; ++row) {
            for (int x = 0; x < picture.width(); ++x) {
                if (!inked(x, row)) continue;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        lines.push_back({picture.copy(QRect(left, top, right - left + 1, y - top)), left});
        top = -1;
    }
    return lines;
}

// The share of pixels that differ plainly between two lines of ink laid over each other.
double differingShare(const QImage& a, const QImage& b) {
    const int width = std::max(a.width(), b.width());
    const int height = std::max(a.height(), b.height());
    int differing = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool inA = x < a.width() && y < a.height();
            const bool inB = x < b.width() && y < b.height();
            const QColor p = inA ? a.pixelColor(x, y) : QColor(Qt::white);
            const QColor q = inB ? b.pixelColor(x, y) : QColor(Qt::white);
            if (inA != inB || std::abs(p.lightness() - q.lightness()) > 96) ++differing;
        }
    }
    return double(differing) / (width * height);
}

class WordWrapLabelScripts : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(WordWrapLabelScripts, ReadAsQtsOwnLabelShowsThem) {
    const ScriptCase& c = GetParam();
    const QString before = QString::fromUtf8(c.before);
    const QString word = QString::fromUtf8(c.word);
    const QString after = QString::fromUtf8(c.after);
    WordWrapLabel label;
    QLabel qt;
    qt.setWordWrap(true);
    for (QLabel* each : {static_cast<QLabel*>(&label), &qt}) {
        each->setFont(BrandStyle::font(c.font));
        each->setAlignment(c.alignment | Qt::AlignTop);
    }
    if (c.bold) {
        label.setEmphasisedText(before, word, after);
        qt.setTextFormat(Qt::RichText);
        qt.setText(before.toHtmlEscaped() + QStringLiteral("<b>") + word.toHtmlEscaped() + QStringLiteral("</b>") +
                   after.toHtmlEscaped());
    } else {
        label.setText(before + word + after);
        qt.setTextFormat(Qt::PlainText);
        qt.setText(label.text());
    }
    label.resize(c.width, label.heightForWidth(c.width));
    qt.resize(c.width, qt.heightForWidth(c.width));
    ASSERT_FALSE(label.isElided());
    const QStringList shown = label.shownLines();
    SCOPED_TRACE(shown.join(QStringLiteral(" | ")).toStdString());
    const std::vector<InkLine> ours = inkLines(label.grab().toImage());
    const std::vector<InkLine> theirs = inkLines(qt.grab().toImage());
    const std::string name = std::string("word-wrap-") + c.name;
    label.grab().save(testing::screenshotPath(name, label.devicePixelRatioF()), "PNG");
    qt.grab().save(testing::screenshotPath(name + "-qlabel", qt.devicePixelRatioF()), "PNG");
    ASSERT_EQ(ours.size(), theirs.size()) << "lines of ink";
    // No line of ours is cut: the label is as tall as its lines of ink need.
    EXPECT_GE(label.height(), qt.heightForWidth(c.width) - 1);
    for (std::size_t line = 0; line < ours.size(); ++line) {
        SCOPED_TRACE("line " + std::to_string(line));
        const QImage& mine = ours[line].picture;
        const QImage& qts = theirs[line].picture;
        EXPECT_NEAR(ours[line].left, theirs[line].left, 2 * label.devicePixelRatioF()) << "where the line starts";
        EXPECT_NEAR(mine.width(), qts.width(), 2 * label.devicePixelRatioF());
        EXPECT_NEAR(mine.height(), qts.height(), 1 * label.devicePixelRatioF());
        EXPECT_LT(differingShare(mine, qts), 0.03);
    }
}

constexpr const char* hebrewName = "\u05D2\u05D9\u05D1\u05D5\u05D9 \u05DE\u05E2\u05E8\u05DB\u05EA "
                                   "\u05D4\u05D4\u05E4\u05E2\u05DC\u05D4 \u05E9\u05DC "
                                   "\u05D4\u05DE\u05E9\u05E8\u05D3 \u05D4\u05E8\u05D0\u05E9\u05D9.iso";
constexpr const char* arabicName = "\u0646\u0633\u062E\u0629 \u0627\u062D\u062A\u064A\u0627\u0637\u064A\u0629 "
                                   "\u0645\u0646 \u0646\u0638\u0627\u0645 \u0627\u0644\u062A\u0634\u063A\u064A\u0644";
constexpr const char* japaneseName = "\u65E5\u672C\u8A9E\u7248\u30C7\u30A3\u30B9\u30AF.iso";
constexpr const char* chineseName = "\u5B89\u88C5\u76D8";

INSTANTIATE_TEST_SUITE_P(
    Scripts, WordWrapLabelScripts,
    ::testing::Values(
        ScriptCase{"hebrewHeading", "Added ", hebrewName, "", false, BrandFont::heroTitle, Qt::AlignHCenter, 384},
        ScriptCase{"hebrewAlone", "", hebrewName, "", false, BrandFont::body, Qt::AlignLeft, 384},
        ScriptCase{"hebrewQuestion", "Delete \u201C", hebrewName, "\u201D?", false, BrandFont::sectionTitle,
                   Qt::AlignLeft, 372},
        ScriptCase{"arabicAcknowledgement", "I understand this permanently erases everything on ", arabicName, ".",
                   true, BrandFont::callout, Qt::AlignLeft, 384},
        ScriptCase{"japaneseQuestion", "Delete \u201C", japaneseName, "\u201D?", false, BrandFont::sectionTitle,
                   Qt::AlignLeft, 372},
        ScriptCase{"chineseAcknowledgement", "I understand this permanently erases everything on ", chineseName, ".",
                   true, BrandFont::callout, Qt::AlignLeft, 384},
        ScriptCase{"japaneseHeading", "Added ", japaneseName, "", false, BrandFont::heroTitle, Qt::AlignHCenter,
                   384}),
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
