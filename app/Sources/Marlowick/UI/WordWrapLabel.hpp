#pragma once
// A label whose plain text wraps between words only, at the spaces. Qt's own line breaking
// also breaks after a hyphen, so "rescue-disk.iso" or a drive called "usb-stick" would be
// split across two lines; here a word is never split. A word wider than a whole line (a long
// file name) is shortened in its middle to fit, and then the label's tooltip holds the whole
// text. The label's text is always the true text: what a screen reader reads and what a
// test finds are the characters given, never the ones drawn.
//
// It lays its text out itself only while it is a wrapping plain-text label that cannot be
// selected; otherwise (no word wrap, rich text, selectable text) it is a QLabel like any.
// A range of the text can be drawn in bold: a name inside a sentence. Each line is laid out
// and drawn by Qt's own text layout, so a name in any script reads as Qt shows it.

#include <vector>

#include <QLabel>

class QTextLayout;

namespace marlowick::ui {

class WordWrapLabel : public QLabel {
    Q_OBJECT
public:
    explicit WordWrapLabel(QWidget* parent = nullptr);

    // Sets the plain text `before` + `emphasised` + `after`, with `emphasised` drawn in bold.
    void setEmphasisedText(const QString& before, const QString& emphasised, const QString& after);
    // The characters drawn in bold; empty when none are (or the text has changed since).
    [[nodiscard]] QString emphasisedText() const;

    // The lines as drawn at the label's current width; a shortened word holds "…".
    [[nodiscard]] QStringList shownLines() const;
    // Whether a word is shortened at the label's current width.
    [[nodiscard]] bool isElided() const;

    [[nodiscard]] bool hasHeightForWidth() const override;
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // A run of the text in one font: its characters and its width.
    struct Piece {
        QString text;
        bool bold = false;
        qreal width = 0;
    };
    // A word: the text between spaces, in the pieces its fonts cut it into.
    struct Word {
        std::vector<Piece> pieces;
        bool startsParagraph = false;  // follows a line break in the text
        qreal width = 0;
    };
    struct Line {
        std::vector<Piece> pieces;
        qreal width = 0;
        bool elided = false;
    };

    // Adds `piece` at the end of `line`, joined to a last piece in the same font.
    static void append(Line& line, const Piece& piece);

    [[nodiscard]] bool laysOutItself() const;
    [[nodiscard]] const std::vector<Word>& words() const;
    [[nodiscard]] std::vector<Line> linesFor(qreal width) const;
    [[nodiscard]] Line elidedWord(const Word& word, qreal width) const;
    [[nodiscard]] QFont boldFont() const;
    // The height of a line of the label's font alone (how many lines a text prefers).
    [[nodiscard]] int lineHeight() const;
    // The direction the text reads in, as Qt's own label reads it: from its first letter.
    [[nodiscard]] Qt::LayoutDirection textDirection() const;
    // `line` laid out by Qt's text layout in `layout`, its bold run formatted bold, on one
    // line whose height counts every font its letters come from.
    void layOut(const Line& line, QTextLayout& layout) const;
    // The height of `lines` laid out so, one under the other.
    [[nodiscard]] int heightOf(const std::vector<Line>& lines) const;
    // The size the label takes at `width` (negative: the width it prefers), as QLabel counts it.
    [[nodiscard]] QSize sizeForWidth(int width) const;
    [[nodiscard]] QMargins textMargins() const;
    void showWholeTextOnHover();

    QString emphasisOf;  // the text the emphasis was set with
    qsizetype emphasisFrom = 0;
    qsizetype emphasisLength = 0;

    // The words of the text last measured, and what they were measured for.
    mutable std::vector<Word> measured;
    mutable QString measuredText;
    mutable QFont measuredFont;
    mutable qsizetype measuredEmphasisFrom = -1;
    mutable qsizetype measuredEmphasisLength = -1;
    mutable bool measuredValid = false;
};

}  // namespace marlowick::ui
