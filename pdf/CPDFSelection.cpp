/*
 * Holds a stretch of a document's text as pieces, one range per page, sorted by page. addRange
 * keeps that order and merges ranges of the same page, and the other methods rely on it: the first
 * and last pieces are the selection's two ends. Text and rects are not stored but read from the
 * document's text pages at each call, so without a document these come back empty.
 */
#include "pdf/CPDFSelection.h"

#include "foundation/NSString_ZOdu.h"
#include "pdf/CPDFDocument.h"

#include <algorithm>

namespace wf {

CPDFSelection::CPDFSelection(CPDFDocument* document) : m_document(document) {}

CPDFSelection::CPDFSelection(CPDFDocument* document, qint64 page, PDFTextRange range) : m_document(document)
{
    addRange(page, range);
}

// Makes a selection of length zero that marks a starting point. The piece is appended directly
// because addRange refuses empty ranges. A later addRange on the same page stretches from it:
// anchor 50 plus 60..70 gives 50..70.
std::shared_ptr<CPDFSelection> CPDFSelection::anchor(CPDFDocument* document, qint64 page, qsizetype position)
{
    auto selection = std::make_shared<CPDFSelection>(document);
    if (page >= 0)
        selection->m_pieces.append(Piece{page, PDFTextRange{std::max<qsizetype>(position, 0), 0}});
    return selection;
}

CPDFDocument* CPDFSelection::document() const
{
    return m_document.data();
}

void CPDFSelection::addRange(qint64 page, PDFTextRange range)
{
    if (page < 0 || range.isEmpty())
        return;
    for (Piece& piece : m_pieces) {
        if (piece.page != page)
            continue;
        // Ranges of one page become the range from the first start to the last end.
        const qsizetype start = std::min(piece.range.location, range.location);
        const qsizetype end = std::max(piece.range.end(), range.end());
        // Text between the two ranges is taken in as well: 5..9 and 20..24 become 5..24.
        piece.range = PDFTextRange{start, end - start};
        return;
    }
    // The first piece of a later page, or the end: page 3 added to pages 2 and 5 goes in before 5.
    const auto at = std::find_if(m_pieces.begin(), m_pieces.end(), [page](const Piece& p) { return p.page > page; });
    m_pieces.insert(at, Piece{page, range});
}

// Merges page by page through addRange, so a zero-length anchor in the other selection adds
// nothing.
void CPDFSelection::addSelection(const CPDFSelection& other)
{
    for (const Piece& piece : other.m_pieces)
        addRange(piece.page, piece.range);
}

// The lowest page, as the pieces are sorted; -1 when there are none.
qint64 CPDFSelection::pageIdx() const
{
    return m_pieces.isEmpty() ? -1 : m_pieces.first().page;
}

qint64 CPDFSelection::lastPageIdx() const
{
    return m_pieces.isEmpty() ? -1 : m_pieces.last().page;
}

QList<qint64> CPDFSelection::pages() const
{
    QList<qint64> pages;
    for (const Piece& piece : m_pieces)
        pages.append(piece.page);
    return pages;
}

CPDFPage* CPDFSelection::firstPage() const
{
    return m_document ? m_document->page(pageIdx()) : nullptr;
}

CPDFPage* CPDFSelection::lastPage() const
{
    return m_document ? m_document->page(lastPageIdx()) : nullptr;
}

// Gives the page only if the piece still covers at least one character after clipping to the
// page's text. An anchor, or a range wholly past the end of the text, gives null, unlike firstPage
// and lastPage, which don't look at the text.
CPDFPage* CPDFSelection::safePage(qint64 page) const
{
    if (!m_document)
        return nullptr;
    for (const Piece& piece : m_pieces) {
        if (piece.page != page)
            continue;
        const PDFTextPage& text = m_document->textPage(page);
        const qsizetype start = std::max<qsizetype>(piece.range.location, 0);
        const qsizetype end = std::min(piece.range.end(), text.length());
        return end > start ? m_document->page(page) : nullptr;
    }
    return nullptr;
}

CPDFPage* CPDFSelection::safeFirstPage() const
{
    return m_pieces.isEmpty() ? nullptr : safePage(m_pieces.first().page);
}

CPDFPage* CPDFSelection::safeLastPage() const
{
    return m_pieces.isEmpty() ? nullptr : safePage(m_pieces.last().page);
}

QString CPDFSelection::string() const
{
    if (!m_document)
        return QString();
    QStringList parts;
    for (const Piece& piece : m_pieces)
        parts.append(m_document->textPage(piece.page).string(piece.range));
    // With one piece per page, each line break added here marks a change of page.
    return parts.join(QLatin1Char('\n'));
}

QString CPDFSelection::cleanedString() const
{
    // The whitespace step runs last, so gaps left by the removal are collapsed too.
    return NSString_ZOdu::stringByCollapsingWhitespaceAndNewlinesAndRemovingSurroundingWhitespaceAndNewlines(
        NSString_ZOdu::stringByRemovingAliens(string()));
}

// Widens the selection by up to 100 characters before its start and after its end, without
// crossing into neighbouring pages. On a page of 90 characters, 30..40 becomes 0..90.
QString CPDFSelection::contextString() const
{
    if (!m_document || m_pieces.isEmpty())
        return QString();
    CPDFSelection wider(m_document);
    for (qsizetype i = 0; i < m_pieces.size(); ++i) {
        const Piece& piece = m_pieces[i];
        const qsizetype length = m_document->textPage(piece.page).length();
        qsizetype start = piece.range.location;
        qsizetype end = piece.range.end();
        // Only the outer ends grow; a single piece is both first and last, so it grows both ways.
        if (i == 0)
            start = std::max<qsizetype>(0, start - 100);
        if (i == m_pieces.size() - 1)
            end = std::min(length, end + 100);
        wider.addRange(piece.page, PDFTextRange{start, end - start});
    }
    return wider.cleanedString();
}

QList<QRectF> CPDFSelection::rectsForPage(qint64 page) const
{
    if (!m_document)
        return {};
    for (const Piece& piece : m_pieces)
        if (piece.page == page)
            return m_document->textPage(page).rectsForRange(piece.range);
    return {};
}

QRectF CPDFSelection::displayBoundsForPage(qint64 page) const
{
    QRectF bounds;
    for (const QRectF& r : rectsForPage(page))
        bounds = bounds.isNull() ? r : bounds.united(r);
    return bounds;
}

// The display bounds turned back into page space; a null rect when the page has no selected text.
QRectF CPDFSelection::boundsForPage(qint64 page) const
{
    const CPDFPage* p = m_document ? m_document->page(page) : nullptr;
    const QRectF display = displayBoundsForPage(page);
    if (!p || display.isNull())
        return QRectF();
    // Passes 0 rather than the page's rotation(), so the turn given by the user plays no part in
    // the result.
    return p->geometry().displayRectToPage(display, 0);
}

// Compares only where the selections start, page first and then position. Equal starts are not
// before each other, and an empty selection is neither before nor after another.
bool CPDFSelection::isBeforeSelection(const CPDFSelection& other) const
{
    if (m_pieces.isEmpty() || other.m_pieces.isEmpty())
        return false;
    const Piece& a = m_pieces.first();
    const Piece& b = other.m_pieces.first();
    if (a.page != b.page)
        return a.page < b.page;
    return a.range.location < b.range.location;
}

bool CPDFSelection::isEqual(const CPDFSelection& other) const
{
    if (m_document != other.m_document || m_pieces.size() != other.m_pieces.size())
        return false;
    // Comparing index by index is enough because both lists are sorted by page with no page twice.
    // Two empty selections of one document are equal.
    for (qsizetype i = 0; i < m_pieces.size(); ++i) {
        if (m_pieces[i].page != other.m_pieces[i].page || !(m_pieces[i].range == other.m_pieces[i].range))
            return false;
    }
    return true;
}

} // namespace wf
