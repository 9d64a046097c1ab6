#pragma once
// The text of one PDF page as the PDF view selects and finds it: its
// characters in reading order with a box each, grouped into words and lines.
//
// It is made from poppler's word list, which already comes in reading order
// (columns one after the other). Boxes are kept in the page's upright text
// frame — the display space turned so that the page's text runs left to
// right — which is display space itself on most pages; on a page whose text
// runs down or up the display (text drawn sideways, or a /Rotate that does
// not match the text) the frame is turned, and every answer is mapped back
// to display space (see PDFPageGeometry).
//
// The page text joins the words of a line with a space where the PDF has
// one, and lines with "\n". Positions and ranges count UTF-16 units of that
// text. Find folds case per unit (simple case folding), so positions of the
// folded text are positions of the text, and any white space in the
// searched words matches the space or line break between two words.
//
// Immutable once made: any thread may read it; poppler is asked only by
// fromPopplerPage, on the thread that owns that page's document.
#include <QList>
#include <QRectF>
#include <QString>
#include <QTransform>

namespace Poppler {
class Page;
}

namespace wf {

struct PDFTextRange {
    qsizetype location = -1;
    qsizetype length = 0;

    bool isValid() const { return location >= 0; }
    bool isEmpty() const { return location < 0 || length <= 0; }
    qsizetype end() const { return location + length; }
    bool operator==(const PDFTextRange& o) const { return location == o.location && length == o.length; }
};

class PDFTextPage {
public:
    // One word of the input, its boxes in the text frame (one per code
    // point of the text; fewer are spread from the last).
    struct Word {
        QString text;
        QList<QRectF> charBoxes;
        bool spaceAfter = true;
        bool endsLine = false;
    };
    struct Line {
        qsizetype start = 0;  // first character
        qsizetype end = 0;    // one past the last character (the "\n" after it excluded)
        QRectF rect;          // text frame
    };

    PDFTextPage() = default;
    // Words in reading order; frameToDisplay maps the text frame to display
    // space (identity when the text runs left to right on the display).
    static PDFTextPage fromWords(const QList<Word>& words, const QTransform& frameToDisplay = QTransform());
    // The words of a poppler page, turned upright when most of them run
    // another way. Display size is the page's at rotation 0.
    static PDFTextPage fromPopplerPage(const Poppler::Page& page);

    const QString& text() const { return m_text; }
    qsizetype length() const { return m_text.size(); }
    bool isEmpty() const { return m_text.isEmpty(); }
    const QList<Line>& lines() const { return m_lines; }
    // The rotation (0, 90, 180, 270) of the text frame against display space.
    int frameRotation() const { return m_frameRotation; }

    QString string(PDFTextRange range) const;
    // Display space. A separator's box is the gap it stands for (a space)
    // or nothing at the end of its line (a line break).
    QRectF charRect(qsizetype index) const;
    qsizetype lineOfChar(qsizetype index) const;

    // The position (0 to length) a press at the point stands for: before
    // or after the nearest character of the nearest line.
    qsizetype positionAtPoint(QPointF displayPoint) const;
    // The character whose box holds the point; -1 when none.
    qsizetype charIndexAtPoint(QPointF displayPoint) const;
    // What a drag from one point to another selects: everything between
    // their positions in reading order, whole lines in between.
    PDFTextRange rangeBetweenPoints(QPointF from, QPointF to) const;
    // The word (letters and digits) at the point, or the one character
    // there; an empty range when the page has no text.
    PDFTextRange wordAtPoint(QPointF displayPoint) const;
    PDFTextRange lineAtPoint(QPointF displayPoint) const;
    // One box per line the range touches, display space.
    QList<QRectF> rectsForRange(PDFTextRange range) const;
    // The box of a whole line, as rectsForRange gives it, without walking
    // the other lines (the pointer asks on every move); null when the line
    // has no box or does not exist.
    QRectF lineRect(qsizetype line) const;
    // Their union.
    QRectF boundsForRange(PDFTextRange range) const;

    // The first match at or after from (forwards), or the last match that
    // ends at or before from (backwards; from = length searches the whole
    // page); an invalid range when there is none. Empty words find nothing.
    PDFTextRange find(const QString& string, qsizetype from, bool backwards, bool caseInsensitive = true) const;
    // Every match, in reading order, not overlapping.
    QList<PDFTextRange> findAll(const QString& string, bool caseInsensitive = true) const;

    // The same words as the search compares them (tests).
    static QString foldedForSearch(const QString& text, bool caseInsensitive);

private:
    QRectF frameRect(qsizetype index) const { return m_boxes.value(index); }
    QPointF toFrame(QPointF displayPoint) const { return m_displayToFrame.map(displayPoint); }
    qsizetype nearestLine(QPointF framePoint) const;
    // A line's piece (text frame) made as tall as the line, in display space.
    QRectF lineTallToDisplay(const Line& line, QRectF piece) const;

    QString m_text;
    QString m_searchText;        // folded, line breaks as spaces
    QString m_searchTextCased;   // the same, case kept
    QList<QRectF> m_boxes;       // per UTF-16 unit, text frame
    QList<qsizetype> m_lineOf;   // per UTF-16 unit
    QList<Line> m_lines;
    QTransform m_frameToDisplay;
    QTransform m_displayToFrame;
    int m_frameRotation = 0;
};

} // namespace wf
