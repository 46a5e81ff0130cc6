/*
 * Measures the plain text into words, breaks them greedily into lines for a width, and draws each
 * line with QTextLayout. Measuring is done once per text, font and bold range and kept in the
 * mutable measured fields. A word wider than a line is shortened in the middle of its widest run
 * and put on a line of its own. Size hints, height-for-width, shownLines(), isElided() and
 * paintEvent all go through linesFor(), so what is sized is what is drawn. Every override falls
 * back to plain QLabel while laysOutItself() is false, and the tooltip is refreshed from
 * isElided() on tooltip events and resizes.
 */
#include "UI/WordWrapLabel.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>

namespace marlowick::ui {
namespace {

// Only these two characters separate words; tabs and other whitespace stay inside a word, and runs
// of spaces collapse to one blank.
constexpr QChar space = QLatin1Char(' ');
constexpr QChar lineBreak = QLatin1Char('\n');
// A word is never shortened to less than this many characters' worth of room, so that a
// label squeezed by its layout still shows a start and an end of each word.
constexpr int narrowestWordInCharacters = 16;
// The width a wrapping label prefers, in average characters, as QLabel reckons it.
constexpr int preferredWidthInCharacters = 80;

}  // namespace

// Two runs side by side in one font become one.
void WordWrapLabel::append(Line& line, const Piece& piece) {
    // A blank and the regular word after it merge, so " " followed by "disk" becomes one piece "
    // disk", keeping bold runs whole for layOut().
    if (!line.pieces.empty() && line.pieces.back().bold == piece.bold) {
        line.pieces.back().text += piece.text;
        line.pieces.back().width += piece.width;
    } else {
        line.pieces.push_back(piece);
    }
    // The line's width counts every piece, merged or not.
    line.width += piece.width;
}

WordWrapLabel::WordWrapLabel(QWidget* parent) : QLabel(parent) {
    // Plain text and word wrap from the start, so the label lays out itself as soon as it has
    // text.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

void WordWrapLabel::setEmphasisedText(const QString& before, const QString& emphasised, const QString& after) {
    // The whole text is kept so that the bold range counts only while text() still equals it.
    // Example: "Erase \"", "usb-stick", "\"?" gives emphasisFrom 7 and emphasisLength 9.
    emphasisOf = before + emphasised + after;
    emphasisFrom = before.size();
    emphasisLength = emphasised.size();
    // laysOutItself() needs plain text, and a caller may have switched the format.
    setTextFormat(Qt::PlainText);
    setText(emphasisOf);
    // The emphasis can change while the characters stay the same, so size and drawing are
    // refreshed here rather than left to setText().
    updateGeometry();
    update();
}

QString WordWrapLabel::emphasisedText() const {
    if (emphasisOf != text()) return {};
    return text().mid(emphasisFrom, emphasisLength);
}

bool WordWrapLabel::laysOutItself() const {
    // A selectable label, a pixmap, rich or non-wrapping text, and empty text all keep QLabel's
    // own layout and painting.
    constexpr Qt::TextInteractionFlags selecting = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;
    return wordWrap() && textFormat() == Qt::PlainText && !(textInteractionFlags() & selecting) &&
           pixmap().isNull() && !text().isEmpty();
}

QFont WordWrapLabel::boldFont() const {
    QFont bold = font();
    bold.setBold(true);
    return bold;
}

const std::vector<WordWrapLabel::Word>& WordWrapLabel::words() const {
    const QString& all = text();
    // After setText() with other text, no characters are bold.
    const qsizetype boldLength = emphasisOf == all ? emphasisLength : 0;
    // The cache is keyed on the text, font and bold range; any change re-measures every word.
    if (measuredValid && measuredText == all && measuredFont == font() && measuredEmphasisFrom == emphasisFrom &&
        measuredEmphasisLength == boldLength) {
        return measured;
    }
    measured.clear();
    const QFontMetricsF regular(font());
    const QFontMetricsF bold(boldFont());
    const qsizetype boldFrom = emphasisFrom;
    const qsizetype boldTo = boldFrom + boldLength;
    bool afterBreak = false;
    qsizetype index = 0;
    while (index < all.size()) {
        // Leading, trailing and repeated spaces produce nothing; linesFor() puts one blank between
        // words itself.
        if (all[index] == space) {
            ++index;
            continue;
        }
        // Trace "a\n\nb": the first break only marks "b" as starting a paragraph, the second
        // pushes an empty word, and the lines become "a", "", "b". A trailing break adds no line.
        if (all[index] == lineBreak) {
            // Each break ends a line; a break after a break leaves an empty one.
            if (afterBreak || measured.empty()) measured.push_back(Word{{}, true, 0});
            afterBreak = true;
            ++index;
            continue;
        }
        qsizetype end = index;
        while (end < all.size() && all[end] != space && all[end] != lineBreak) ++end;
        Word word;
        word.startsParagraph = afterBreak;
        afterBreak = false;
        // The word in the runs the bold range cuts it into.
        const qsizetype cuts[] = {index, std::clamp(boldFrom, index, end), std::clamp(boldTo, index, end), end};
        for (int part = 0; part < 3; ++part) {
            // Empty runs are skipped, so no word holds an empty piece; only a line break's word
            // has no pieces.
            if (cuts[part] >= cuts[part + 1]) continue;
            const bool isBold = part == 1;
            const QString piece = all.mid(cuts[part], cuts[part + 1] - cuts[part]);
            const qreal width = (isBold ? bold : regular).horizontalAdvance(piece);
            word.pieces.push_back(Piece{piece, isBold, width});
            word.width += width;
        }
        measured.push_back(std::move(word));
        index = end;
    }
    measuredText = all;
    measuredFont = font();
    measuredEmphasisFrom = emphasisFrom;
    measuredEmphasisLength = boldLength;
    measuredValid = true;
    return measured;
}

// Called only with a word that has pieces; linesFor() handles the empty words of line breaks
// first.
WordWrapLabel::Line WordWrapLabel::elidedWord(const Word& word, qreal width) const {
    const QFontMetricsF regular(font());
    const QFontMetricsF bold(boldFont());
    const auto metrics = [&](bool isBold) -> const QFontMetricsF& { return isBold ? bold : regular; };
    Line line;
    // The widest run is shortened; the others (a quotation mark, a full stop) stay whole.
    const auto widest = std::max_element(word.pieces.begin(), word.pieces.end(),
                                         [](const Piece& a, const Piece& b) { return a.width < b.width; });
    // The widest run gets what the other runs leave of the line. With a 60-pixel line and quotes
    // totalling 14 pixels, the bold name is elided into 46 pixels.
    const qreal others = word.width - widest->width;
    const qreal room = width - others;
    for (const Piece& piece : word.pieces) {
        // Runs are compared by address, so of two equally wide runs only the one max_element found
        // is shortened.
        if (&piece != &*widest) {
            append(line, piece);
            continue;
        }
        // The shortened run's width is measured again, as the line's width must match what is
        // drawn.
        const QString shortened = metrics(piece.bold).elidedText(piece.text, Qt::ElideMiddle, std::max<qreal>(room, 0));
        append(line, Piece{shortened, piece.bold, metrics(piece.bold).horizontalAdvance(shortened)});
        line.elided = shortened != piece.text;
    }
    return line;
}

std::vector<WordWrapLabel::Line> WordWrapLabel::linesFor(qreal width) const {
    const QFontMetricsF regular(font());
    const QFontMetricsF bold(boldFont());
    std::vector<Line> lines;
    Line current;
    // endLine() pushes even an empty line; that is how breaks after breaks become blank lines.
    const auto endLine = [&] {
        lines.push_back(std::move(current));
        current = Line{};
    };
    const auto startWith = [&](const Word& word) {
        // A fitting word only starts the current line; later words may still join it.
        if (word.width <= width) {
            for (const Piece& piece : word.pieces) append(current, piece);
            return;
        }
        // Too wide for any line: shortened on a line of its own.
        current = elidedWord(word, width);
        endLine();
    };
    for (const Word& word : words()) {
        // A run of breaks closes any unfinished line and then adds one blank line.
        if (word.pieces.empty()) {  // an empty line
            if (!current.pieces.empty()) endLine();
            endLine();
            continue;
        }
        // A word after a line break never joins the line before it.
        if (word.startsParagraph && !current.pieces.empty()) endLine();
        if (current.pieces.empty()) {
            startWith(word);
            continue;
        }
        // The blank between two words is bold only inside a bold name.
        const bool boldBlank = current.pieces.back().bold && word.pieces.front().bold;
        const qreal blank = (boldBlank ? bold : regular).horizontalAdvance(space);
        // The blank counts toward the fit; when the word moves to the next line, the blank is
        // dropped.
        if (current.width + blank + word.width > width) {
            endLine();
            startWith(word);
            continue;
        }
        append(current, Piece{QString(space), boldBlank, blank});
        for (const Piece& piece : word.pieces) append(current, piece);
    }
    // Text of spaces alone has no words but still yields one empty line, so the label stays one
    // line tall.
    if (!current.pieces.empty() || lines.empty()) endLine();
    return lines;
}

Qt::LayoutDirection WordWrapLabel::textDirection() const {
    // As Qt's own label reads a paragraph: in the direction of its first letter that has one.
    return text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
}

void WordWrapLabel::layOut(const Line& line, QTextLayout& layout) const {
    QString joined;
    QList<QTextLayout::FormatRange> formats;
    for (const Piece& piece : line.pieces) {
        if (piece.bold) {
            QTextLayout::FormatRange range;
            // Offsets are in the joined string of this line, not in the label's whole text.
            range.start = static_cast<int>(joined.size());
            range.length = static_cast<int>(piece.text.size());
            range.format.setFontWeight(boldFont().weight());
            formats.append(range);
        }
        joined += piece.text;
    }
    layout.setText(joined);
    layout.setFont(font());
    // AlignAbsolute keeps the layout's own origin at the left; paintEvent places each line itself
    // from its measured width.
    QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(textDirection());
    layout.setTextOption(option);
    layout.setFormats(formats);
    layout.beginLayout();
    QTextLine shown = layout.createLine();
    shown.setLineWidth(std::max<qreal>(line.width, 0) + 1);
    layout.endLayout();
}

// Each line's height comes from its own laid-out QTextLine, and the sum is rounded up once at the
// end.
int WordWrapLabel::heightOf(const std::vector<Line>& lines) const {
    qreal height = 0;
    for (const Line& line : lines) {
        QTextLayout layout;
        layOut(line, layout);
        height += layout.lineAt(0).height();
    }
    return static_cast<int>(std::ceil(height));
}

// Used only to pick the preferred width in sizeForWidth(); the bold font counts only while a bold
// range is in effect.
int WordWrapLabel::lineHeight() const {
    // A line is as tall as Qt's own text layout makes it: ascent and descent, rounded up.
    const QFontMetricsF regular(font());
    qreal height = regular.ascent() + regular.descent();
    if (!emphasisedText().isEmpty()) {
        const QFontMetricsF bold(boldFont());
        height = std::max(height, bold.ascent() + bold.descent());
    }
    return static_cast<int>(std::ceil(height));
}

// The same room paintEvent removes: the contents margins plus margin() on each side.
QMargins WordWrapLabel::textMargins() const {
    const int around = margin();
    return contentsMargins() + QMargins(around, around, around, around);
}

QSize WordWrapLabel::sizeForWidth(int width) const {
    const QMargins margins = textMargins();
    const int extraWidth = margins.left() + margins.right();
    const int extraHeight = margins.top() + margins.bottom();
    const auto bounds = [this](qreal room) {
        const std::vector<Line> lines = linesFor(room);
        qreal widest = 0;
        for (const Line& line : lines) widest = std::max(widest, line.width);
        return QSizeF(widest, heightOf(lines));
    };
    QSizeF text;
    // Example: with a 7-pixel average character and no margins, room is 560. A 400-pixel sentence
    // is one line there, so it is tried again at 280 and takes two lines. Two lines are not fewer
    // than two, so it is not narrowed to 140.
    if (width < 0) {
        // As QLabel does: about eighty characters, narrower for a short text, so that a
        // short text takes two to four lines rather than one long one.
        const int room =
            std::min(fontMetrics().averageCharWidth() * preferredWidthInCharacters, maximumWidth()) - extraWidth;
        text = bounds(room);
        if (text.height() < 4 * lineHeight() && text.width() > room / 2.0) text = bounds(room / 2.0);
        if (text.height() < 2 * lineHeight() && text.width() > room / 4.0) text = bounds(room / 4.0);
    } else {
        // A width smaller than the margins lays the text out in zero room, where every word is
        // shortened on a line of its own.
        text = bounds(std::max(width - extraWidth, 0));
    }
    return {static_cast<int>(std::ceil(text.width())) + extraWidth, static_cast<int>(text.height()) + extraHeight};
}

// Every self-laid-out label reports height-for-width, since its height depends on where the words
// break.
bool WordWrapLabel::hasHeightForWidth() const { return laysOutItself() || QLabel::hasHeightForWidth(); }

int WordWrapLabel::heightForWidth(int width) const {
    if (!laysOutItself()) return QLabel::heightForWidth(width);
    return sizeForWidth(width).height();
}

QSize WordWrapLabel::sizeHint() const {
    if (!laysOutItself()) return QLabel::sizeHint();
    return sizeForWidth(-1);
}

QSize WordWrapLabel::minimumSizeHint() const {
    if (!laysOutItself()) return QLabel::minimumSizeHint();
    // The widest word, or less for a word that may be shortened; one line tall.
    qreal widest = 0;
    // Example: with a 7-pixel average character the cap is 112 pixels, so a 300-pixel file name
    // lets the label shrink to 112 plus margins and be elided there.
    for (const Word& word : words()) widest = std::max(widest, word.width);
    const int narrowest = fontMetrics().averageCharWidth() * narrowestWordInCharacters;
    const QMargins margins = textMargins();
    const int width = std::min(static_cast<int>(std::ceil(widest)), narrowest) + margins.left() + margins.right();
    const QSize preferred = sizeHint();
    // The height at unlimited width: one line per paragraph and blank line, with no wrapping.
    const int oneLine = sizeForWidth(QWIDGETSIZE_MAX).height();
    return {std::min(width, preferred.width()), std::min(oneLine, preferred.height())};
}

QStringList WordWrapLabel::shownLines() const {
    // For a plain QLabel the lines reported are the text's own paragraphs, not QLabel's wrapping.
    if (!laysOutItself()) return text().split(lineBreak);
    const QMargins margins = textMargins();
    QStringList shown;
    // The same width paintEvent lays out at, so these lines match what is drawn.
    for (const Line& line : linesFor(width() - margins.left() - margins.right())) {
        QString joined;
        for (const Piece& piece : line.pieces) joined += piece.text;
        shown.append(joined);
    }
    return shown;
}

bool WordWrapLabel::isElided() const {
    if (!laysOutItself()) return false;
    const QMargins margins = textMargins();
    const std::vector<Line> lines = linesFor(width() - margins.left() - margins.right());
    return std::any_of(lines.begin(), lines.end(), [](const Line& line) { return line.elided; });
}

void WordWrapLabel::showWholeTextOnHover() {
    // Only a tooltip this label gave itself is taken back.
    if (isElided()) {
        // Comparing first avoids setting the same tooltip again on every resize.
        if (toolTip() != text()) setToolTip(text());
    } else if (!toolTip().isEmpty() && toolTip() == text()) {
        setToolTip(QString());
    }
}

bool WordWrapLabel::event(QEvent* event) {
    // Refreshed before QLabel handles the event, so the tooltip it shows matches the current
    // width.
    if (event->type() == QEvent::ToolTip) showWholeTextOnHover();
    return QLabel::event(event);
}

void WordWrapLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    showWholeTextOnHover();
}

void WordWrapLabel::paintEvent(QPaintEvent* event) {
    if (!laysOutItself()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    QStyleOption option;
    option.initFrom(this);
    // initFrom() takes the widget's state, so a disabled label draws in the disabled palette's
    // colour.
    painter.setPen(option.palette.color(foregroundRole()));

    const QRect area = contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
    const std::vector<Line> lines = linesFor(area.width());
    // Each line is drawn by Qt's text layout, its bold run formatted bold: letters keep the
    // order and shapes Qt gives them in any script, and a line is as tall as the fonts its
    // letters come from.
    std::vector<std::unique_ptr<QTextLayout>> laidOut;
    qreal height = 0;
    for (const Line& line : lines) {
        laidOut.push_back(std::make_unique<QTextLayout>());
        layOut(line, *laidOut.back());
        height += laidOut.back()->lineAt(0).height();
    }
    // visualAlignment() turns leading or trailing into left or right for the text's direction.
    const Qt::Alignment align = QStyle::visualAlignment(textDirection(), alignment());
    qreal top = area.top();
    if (align & Qt::AlignBottom) {
        // QRect::bottom() is one pixel above the rectangle's end, hence the +1 to reach its lower
        // edge.
        top = area.bottom() + 1 - height;
    } else if (align & Qt::AlignVCenter) {
        top = area.top() + std::floor((area.height() - height) / 2);
    }
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const Line& line = lines[index];
        qreal x = area.left();
        if (align & Qt::AlignRight) {
            x = area.left() + area.width() - line.width;
        } else if (align & Qt::AlignHCenter) {
            x = area.left() + (area.width() - line.width) / 2;
        }
        laidOut[index]->draw(&painter, QPointF(x, top));
        top += laidOut[index]->lineAt(0).height();
    }
}

}  // namespace marlowick::ui
