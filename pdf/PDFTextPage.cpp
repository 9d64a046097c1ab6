/*
 * Flattens a page's words into one string with a box and a line number per UTF-16 unit, then
 * answers selection and search questions by index into those parallel lists. fromPopplerPage picks
 * the reading frame, wordsOf copies the words out of poppler, and fromWords fills the lists, the
 * lines and two folded copies of the text. Points enter through toFrame and are compared with
 * boxes in the text frame; rectangles leave through m_frameToDisplay. The lists must stay equal in
 * length, because a position found in one is used directly in the others.
 */
#include "pdf/PDFTextPage.h"

#include "pdf/PDFPageGeometry.h"

#include <poppler-qt6.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace wf {

namespace {

// Which way most words run on the display: 0 right, 90 down, 180 left,
// 270 up (the clockwise turn of the text against upright text).
int dominantDirection(const std::vector<std::unique_ptr<Poppler::TextBox>>& boxes)
{
    double votes[4] = {0, 0, 0, 0};
    for (const auto& box : boxes) {
        // A word of one unit has no second box to show a direction, so it casts no vote.
        const int n = int(box->text().size());
        if (n < 2)
            continue;
        const QPointF first = box->charBoundingBox(0).center();
        // The last box poppler keeps for the word (a code point may take two units).
        QRectF lastBox;
        // Walks back from the end past null boxes, and stops before index 0 so the first box is
        // never compared with itself.
        for (int i = n - 1; i > 0 && lastBox.isNull(); --i)
            lastBox = box->charBoundingBox(i);
        if (lastBox.isNull())
            continue;
        const QPointF d = lastBox.center() - first;
        int direction;
        // The longer axis decides, and a tie counts as horizontal. A word whose last centre lies 3
        // right of and 40 below its first gives direction 1, which is 90.
        if (std::abs(d.x()) >= std::abs(d.y()))
            direction = d.x() >= 0 ? 0 : 2;
        else
            direction = d.y() > 0 ? 1 : 3;
        // Votes are weighted by length, so one word of ten units outweighs three words of three.
        votes[direction] += n;
    }
    int best = 0;
    // The strict comparison keeps the lower direction on a tie, and 0 when no word voted.
    for (int i = 1; i < 4; ++i)
        if (votes[i] > votes[best])
            best = i;
    return best * 90;
}

QList<PDFTextPage::Word> wordsOf(const std::vector<std::unique_ptr<Poppler::TextBox>>& boxes)
{
    QList<PDFTextPage::Word> words;
    words.reserve(qsizetype(boxes.size()));
    for (const auto& box : boxes) {
        PDFTextPage::Word w;
        w.text = box->text();
        const int n = int(w.text.size());
        w.charBoxes.reserve(n);
        for (int i = 0; i < n; ++i) {
            // Boxes come one per code point while n counts UTF-16 units, so a word with a
            // surrogate pair runs out of boxes early. The list then ends at the first null box,
            // and fromWords pairs units with boxes again.
            const QRectF r = box->charBoundingBox(i);
            if (r.isNull())
                break;
            w.charBoxes.append(r);
        }
        // With no character boxes, the whole word's box stands in for them, so the word can still
        // be hit and highlighted.
        if (w.charBoxes.isEmpty())
            w.charBoxes.append(box->boundingBox());
        w.spaceAfter = box->hasSpaceAfter();
        w.endsLine = box->nextWord() == nullptr;
        words.append(std::move(w));
    }
    return words;
}

// How far a press is from a line. Height counts more than width, and
// width only up to a few ems: a press in the margin beside a line is on
// that line, while a press in the gap of two columns stays in the column
// it is nearer to.
double distanceToLine(QPointF p, const QRectF& r)
{
    // Each distance is 0 inside the line's own span. A press level with a line but 100 to its side
    // scores 48, while one 20 above another line scores 60, so the line at the side wins.
    const double dx = p.x() < r.left() ? r.left() - p.x() : (p.x() > r.right() ? p.x() - r.right() : 0.0);
    const double dy = p.y() < r.top() ? r.top() - p.y() : (p.y() > r.bottom() ? p.y() - r.bottom() : 0.0);
    return std::min(dx, 48.0) + 3.0 * dy;
}

bool isWordCharacter(QChar c)
{
    // Marks keep a combining accent with its letter, and surrogates keep both halves of a pair in
    // one word, since wordAtPoint tests single units.
    return c.isLetterOrNumber() || c.isMark() || c.isSurrogate() || c == QLatin1Char('_');
}

} // namespace

PDFTextPage PDFTextPage::fromPopplerPage(const Poppler::Page& page)
{
    // The unturned list is needed first, to vote on the direction; it is also the final one when
    // the text already runs right.
    std::vector<std::unique_ptr<Poppler::TextBox>> boxes = page.textList(Poppler::Page::Rotate0);
    const int direction = dominantDirection(boxes);
    if (direction == 0)
        return fromWords(wordsOf(boxes));
    // Text running down the display is upright once the display turns back
    // a quarter (a turn of 270), and so on.
    const int turn = (360 - direction) % 360;
    // Direction 90 gives a turn of 270 and so Rotation(3). The words are asked for again because
    // their boxes must be in the turned frame.
    boxes = page.textList(Poppler::Page::Rotation(turn / 90));
    // This maps display to frame, while fromWords wants frame to display, hence the inverse below.
    const QTransform toFrame = PDFPageGeometry::turn(turn, page.pageSizeF());
    PDFTextPage text = fromWords(wordsOf(boxes), toFrame.inverted());
    text.m_frameRotation = turn;
    return text;
}

PDFTextPage PDFTextPage::fromWords(const QList<Word>& words, const QTransform& frameToDisplay)
{
    PDFTextPage page;
    page.m_frameToDisplay = frameToDisplay;
    bool invertible = false;
    page.m_displayToFrame = frameToDisplay.inverted(&invertible);
    if (!invertible)
        page.m_displayToFrame = QTransform();

    Line line;
    bool lineOpen = false;
    // Must run before a line break is appended, since the line ends at the current text length.
    // The rect starts from the first non-null box, so null boxes do not pull it towards the
    // origin.
    const auto closeLine = [&] {
        if (!lineOpen)
            return;
        line.end = page.m_text.size();
        for (qsizetype i = line.start; i < line.end; ++i)
            line.rect = line.rect.isNull() ? page.m_boxes[i] : line.rect.united(page.m_boxes[i]);
        page.m_lines.append(line);
        lineOpen = false;
    };

    for (qsizetype w = 0; w < words.size(); ++w) {
        const Word& word = words[w];
        // An empty word adds no text, and its endsLine and spaceAfter are ignored with it.
        if (word.text.isEmpty())
            continue;
        if (!lineOpen) {
            line = Line();
            line.start = page.m_text.size();
            lineOpen = true;
        }
        // The index the open line will get once it is appended. It is taken before closeLine grows
        // the list, so the line break below still belongs to the line it ends.
        const qsizetype lineIndex = page.m_lines.size();
        // One box per code point; a surrogate pair shares its box.
        qsizetype boxIndex = 0;
        for (qsizetype i = 0; i < word.text.size(); ++i) {
            const QChar c = word.text.at(i);
            // A word with fewer boxes than code points repeats its last box. For a letter, a
            // surrogate pair and a letter with three boxes, the four units get boxes 0, 1, 1 and
            // 2.
            const QRectF box = word.charBoxes.isEmpty()
                                   ? QRectF()
                                   : word.charBoxes.value(std::min(boxIndex, word.charBoxes.size() - 1));
            page.m_text.append(c);
            page.m_boxes.append(box);
            page.m_lineOf.append(lineIndex);
            if (!(c.isHighSurrogate() && i + 1 < word.text.size() && word.text.at(i + 1).isLowSurrogate()))
                ++boxIndex;
        }
        // A copy, because the appends below may move the list's storage.
        const QRectF last = page.m_boxes.last();
        const bool lastWord = w + 1 == words.size();
        if (word.endsLine || lastWord) {
            closeLine();
            // Nothing follows the last word, so no separator is added after it.
            if (!lastWord) {
                // The line break takes no room: it sits at the line's end.
                page.m_text.append(QLatin1Char('\n'));
                page.m_boxes.append(QRectF(last.right(), last.top(), 0, last.height()));
                page.m_lineOf.append(lineIndex);
            }
        } else if (word.spaceAfter) {
            // The space spans the gap to the next word of the line.
            const Word& next = words[w + 1];
            const QRectF nextBox = next.charBoxes.isEmpty() ? last : next.charBoxes.first();
            // Overlapping words must not give a negative width: with the last box ending at 50 and
            // the next starting at 48, the space is 0 wide.
            const double right = std::max(last.right(), nextBox.left());
            page.m_text.append(QLatin1Char(' '));
            page.m_boxes.append(QRectF(last.right(), last.top(), right - last.right(), last.height()));
            page.m_lineOf.append(lineIndex);
        }
    }
    // Closes a line left open when the last word was empty and skipped; otherwise it does nothing.
    closeLine();
    // Both foldings are made here once, so find only reads members.
    page.m_searchTextCased = foldedForSearch(page.m_text, false);
    page.m_searchText = foldedForSearch(page.m_text, true);
    return page;
}

// Runs of white space are not collapsed here, as that would shift positions; find collapses them
// in the searched words instead.
QString PDFTextPage::foldedForSearch(const QString& text, bool caseInsensitive)
{
    QString folded;
    folded.reserve(text.size());
    for (QChar c : text) {
        // Simple folding keeps one unit per unit, so positions carry over.
        if (c.isSpace())
            folded.append(QLatin1Char(' '));
        else
            folded.append(caseInsensitive ? c.toCaseFolded() : c);
    }
    return folded;
}

QString PDFTextPage::string(PDFTextRange range) const
{
    if (range.isEmpty())
        return QString();
    // A range past the end is cut: location 5 and length 10 on a text of 8 units gives units 5 to
    // 7.
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, m_text.size());
    const qsizetype end = std::clamp<qsizetype>(range.end(), start, m_text.size());
    return m_text.mid(start, end - start);
}

QRectF PDFTextPage::charRect(qsizetype index) const
{
    if (index < 0 || index >= m_boxes.size())
        return QRectF();
    return m_frameToDisplay.mapRect(m_boxes[index]);
}

qsizetype PDFTextPage::lineOfChar(qsizetype index) const
{
    // A space or line break reports the line it follows.
    return index >= 0 && index < m_lineOf.size() ? m_lineOf[index] : -1;
}

qsizetype PDFTextPage::nearestLine(QPointF p) const
{
    qsizetype best = -1;
    double bestDistance = std::numeric_limits<double>::max();
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const double d = distanceToLine(p, m_lines[i].rect);
        // On equal distance the earlier line in reading order stays; without lines the result is
        // -1.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

qsizetype PDFTextPage::positionAtPoint(QPointF displayPoint) const
{
    const QPointF p = toFrame(displayPoint);
    const qsizetype l = nearestLine(p);
    if (l < 0)
        return 0;
    const Line& line = m_lines[l];
    // The centre of a character splits before from after. With boxes from 10 to 20 and 20 to 30, x
    // 14 gives the first, 16 the second, and 27 the line's end.
    for (qsizetype i = line.start; i < line.end; ++i) {
        if (p.x() < m_boxes[i].center().x())
            return i;
    }
    return line.end;
}

qsizetype PDFTextPage::charIndexAtPoint(QPointF displayPoint) const
{
    const QPointF p = toFrame(displayPoint);
    for (qsizetype i = 0; i < m_boxes.size(); ++i) {
        const QRectF& b = m_boxes[i];
        // Right and bottom edges are excluded, so a shared edge belongs to the right-hand
        // neighbour. Line breaks have no width and are never hit.
        if (b.width() > 0 && b.height() > 0 && p.x() >= b.left() && p.x() < b.right() && p.y() >= b.top()
            && p.y() < b.bottom())
            return i;
    }
    return -1;
}

PDFTextRange PDFTextPage::rangeBetweenPoints(QPointF from, QPointF to) const
{
    // The order of the points does not matter. Two points at one position give a valid location
    // with length 0.
    const qsizetype a = positionAtPoint(from);
    const qsizetype b = positionAtPoint(to);
    return PDFTextRange{std::min(a, b), std::abs(b - a)};
}

PDFTextRange PDFTextPage::wordAtPoint(QPointF displayPoint) const
{
    // The clamp below needs at least one character, or its upper bound would be -1.
    if (m_text.isEmpty())
        return {};
    qsizetype i = charIndexAtPoint(displayPoint);
    if (i < 0) {
        // The nearest character: the one before the position when the
        // position ends its line.
        const qsizetype pos = positionAtPoint(displayPoint);
        // The position may equal the text length, which has no line entry, so the last unit is
        // asked instead.
        const qsizetype l = lineOfChar(std::min(pos, m_text.size() - 1));
        i = pos;
        // In "ab\ncd", a press right of "ab" gives position 2, the line break; stepping back to 1
        // selects "ab".
        if (l >= 0 && pos >= m_lines[l].end)
            i = m_lines[l].end - 1;
        i = std::clamp<qsizetype>(i, 0, m_text.size() - 1);
    }
    if (!isWordCharacter(m_text.at(i)))
        return PDFTextRange{i, 1};
    qsizetype start = i;
    qsizetype end = i + 1;
    // Separators are not word characters, so the walk stays within its line, but words joined
    // without a space are taken as one.
    while (start > 0 && isWordCharacter(m_text.at(start - 1)))
        --start;
    while (end < m_text.size() && isWordCharacter(m_text.at(end)))
        ++end;
    return PDFTextRange{start, end - start};
}

PDFTextRange PDFTextPage::lineAtPoint(QPointF displayPoint) const
{
    const qsizetype l = nearestLine(toFrame(displayPoint));
    if (l < 0)
        return {};
    return PDFTextRange{m_lines[l].start, m_lines[l].end - m_lines[l].start};
}

QList<QRectF> PDFTextPage::rectsForRange(PDFTextRange range) const
{
    QList<QRectF> rects;
    if (range.isEmpty())
        return rects;
    const qsizetype start = std::max<qsizetype>(range.location, 0);
    const qsizetype end = std::min(range.end(), m_text.size());
    for (const Line& line : m_lines) {
        // Cuts the range to this line. Line breaks lie outside every line, so a range of just one
        // gives no rect.
        const qsizetype s = std::max(start, line.start);
        const qsizetype e = std::min(end, line.end);
        if (s >= e)
            continue;
        QRectF r;
        for (qsizetype i = s; i < e; ++i) {
            const QRectF& b = m_boxes[i];
            if (b.isNull())
                continue;
            r = r.isNull() ? b : r.united(b);
        }
        if (!r.isNull())
            rects.append(lineTallToDisplay(line, r));
    }
    return rects;
}

QRectF PDFTextPage::lineTallToDisplay(const Line& line, QRectF piece) const
{
    // As tall as the line, so the pieces of one line line up.
    piece.setTop(line.rect.top());
    piece.setBottom(line.rect.bottom());
    return m_frameToDisplay.mapRect(piece);
}

QRectF PDFTextPage::lineRect(qsizetype line) const
{
    if (line < 0 || line >= m_lines.size())
        return QRectF();
    // The line's rect is the union of its non-null boxes, united in the same
    // order as rectsForRange unites them, so the two agree exactly.
    const Line& l = m_lines[line];
    return l.rect.isNull() ? QRectF() : lineTallToDisplay(l, l.rect);
}

QRectF PDFTextPage::boundsForRange(PDFTextRange range) const
{
    QRectF bounds;
    for (const QRectF& r : rectsForRange(range))
        bounds = bounds.isNull() ? r : bounds.united(r);
    return bounds;
}

PDFTextRange PDFTextPage::find(const QString& string, qsizetype from, bool backwards, bool caseInsensitive) const
{
    // Simplifying trims the ends and makes each run of white space one space, so words of white
    // space alone become empty and find nothing.
    const QString needle = foldedForSearch(string.simplified(), caseInsensitive);
    if (needle.isEmpty() || needle.size() > m_text.size())
        return {};
    const QString& hay = caseInsensitive ? m_searchText : m_searchTextCased;
    qsizetype at;
    if (backwards) {
        // The match must end by from: with from 10 and four units, the last allowed start is 6. A
        // negative start is refused, as lastIndexOf would count it from the end.
        const qsizetype lastStart = std::min(from, m_text.size()) - needle.size();
        if (lastStart < 0)
            return {};
        at = hay.lastIndexOf(needle, lastStart);
    } else {
        // indexOf would count a negative from back from the end, so it is raised to 0.
        at = hay.indexOf(needle, std::max<qsizetype>(from, 0));
    }
    if (at < 0)
        return {};
    return PDFTextRange{at, needle.size()};
}

QList<PDFTextRange> PDFTextPage::findAll(const QString& string, bool caseInsensitive) const
{
    QList<PDFTextRange> found;
    qsizetype from = 0;
    for (;;) {
        const PDFTextRange r = find(string, from, false, caseInsensitive);
        if (!r.isValid())
            break;
        found.append(r);
        // Going on after the match keeps results apart: "aa" in "aaaa" is found at 0 and 2.
        // Matches are never empty, so the loop advances.
        from = r.end();
    }
    return found;
}

} // namespace wf
