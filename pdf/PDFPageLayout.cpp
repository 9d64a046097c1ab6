/*
 * Splits the pages into rows, then places each shown row's pages in pixels below the one before.
 * The static row functions are plain arithmetic on page numbers counted from 0, and both the
 * constructor and autoScale rely on them. The constructor first measures the widest left and right
 * pages, then sets the rects in a second pass. The point and rect queries read those stored rects,
 * so a new scale, mode or current page in a paged mode needs a new layout.
 */
#include "pdf/PDFPageLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace wf {

QList<QList<qint64>> PDFPageLayout::rowsFor(qint64 pageCount, bool twoUp, bool displaysAsBook)
{
    const qint64 count = rowCount(pageCount, twoUp, displaysAsBook);
    QList<QList<qint64>> rows;
    rows.reserve(count);
    for (qint64 row = 0; row < count; ++row)
        rows.append(rowPages(row, pageCount, twoUp, displaysAsBook));
    return rows;
}

qint64 PDFPageLayout::rowCount(qint64 pageCount, bool twoUp, bool displaysAsBook)
{
    // An empty document must leave here, since the book formula would still count a cover row.
    // With 5 pages a book has 3 rows (0, 1-2, 3-4); with 6 it has 4, the last holding page 5
    // alone.
    if (pageCount <= 0)
        return 0;
    if (!twoUp)
        return pageCount;
    // A book's cover has a row of its own, then the rest go in pairs.
    if (displaysAsBook)
        return 1 + pageCount / 2;
    // Rounds up, so an odd last page gets a row: 5 pages make 3 rows.
    return (pageCount + 1) / 2;
}

QList<qint64> PDFPageLayout::rowPages(qint64 row, qint64 pageCount, bool twoUp, bool displaysAsBook)
{
    if (row < 0 || row >= rowCount(pageCount, twoUp, displaysAsBook))
        return {};
    if (!twoUp)
        return {row};
    if (displaysAsBook && row == 0)
        return {0};
    // The cover shifts a book's pairs by one: row 2 starts at page 3 in a book and at page 4
    // otherwise.
    const qint64 first = displaysAsBook ? 2 * row - 1 : 2 * row;
    if (first + 1 < pageCount)
        return {first, first + 1};
    return {first};
}

qint64 PDFPageLayout::rowOfPage(qint64 page, qint64 pageCount, bool twoUp, bool displaysAsBook)
{
    if (page < 0 || page >= pageCount)
        return -1;
    if (!twoUp)
        return page;
    // The inverse of rowPages: pages 1 and 2 give row 1, pages 3 and 4 give row 2.
    if (displaysAsBook)
        return page == 0 ? 0 : (page + 1) / 2;
    return page / 2;
}

namespace {

// Which side a page of a two-page row takes: a cover alone sits on the right.
bool isLeftPage(qint64 page, bool displaysAsBook)
{
    // Counted from 0, a book has its odd pages on the left; without a cover the even ones are
    // there.
    return displaysAsBook ? (page > 0 && page % 2 == 1) : page % 2 == 0;
}

} // namespace

PDFPageLayout::PDFPageLayout(const QList<QSizeF>& sizes, int displayMode, bool displaysAsBook, double scale,
                             qint64 currentPage)
{
    const qint64 count = sizes.size();
    // One rect per page, so a page number is its index. Pages that are not placed keep a null
    // rect, which is how isLaidOut tells them apart.
    m_pageRects = QList<QRectF>(count);
    // Written as a negation so that a NaN scale is caught along with zero and negative ones. The
    // document is then just its margins, 16 by 16.
    if (count == 0 || !(scale > 0)) {
        m_size = QSizeF(2 * kMargin, 2 * kMargin);
        return;
    }
    const bool twoUp = isTwoUp(displayMode);
    QList<QList<qint64>> shown;
    if (isContinuous(displayMode)) {
        shown = rowsFor(count, twoUp, displaysAsBook);
    } else {
        // The clamp keeps rowOfPage from returning -1: a current page past the end shows the last
        // row, a negative one the first.
        const qint64 row = rowOfPage(std::clamp<qint64>(currentPage, 0, count - 1), count, twoUp, displaysAsBook);
        shown.append(rowPages(row, count, twoUp, displaysAsBook));
    }

    // Two pages meet at the gutter: the left slot is as wide as the widest
    // left page, so every spread's gutter lines up.
    double leftWidth = 0;
    double rightWidth = 0;
    // Only shown rows are measured, so in a paged mode the slots fit the current row. Without
    // two-up, every width goes into rightWidth.
    for (const QList<qint64>& row : shown) {
        for (qint64 p : row) {
            const double w = sizes[p].width() * scale;
            if (twoUp && isLeftPage(p, displaysAsBook))
                leftWidth = std::max(leftWidth, w);
            else
                rightWidth = std::max(rightWidth, w);
        }
    }
    double width;
    double gutter = 0;
    if (twoUp) {
        // The gutter is the middle of the gap between the slots. With a left slot of 100 it is at
        // 8 + 100 + 4 = 112: left pages end at 108 and right pages start at 116.
        gutter = kMargin + leftWidth + kPageSpacing / 2;
        width = leftWidth + kPageSpacing + rightWidth;
    } else {
        width = rightWidth;
    }

    double y = kMargin;
    m_rows.reserve(shown.size());
    for (const QList<qint64>& pages : shown) {
        double height = 0;
        for (qint64 p : pages)
            height = std::max(height, sizes[p].height() * scale);
        Row row;
        row.pages = pages;
        QRectF rowRect;
        for (qint64 p : pages) {
            // Pages of a spread keep to the gutter, so a narrower one leaves its spare room on the
            // outer side. Single pages are centred: 60 wide in a column of 100 starts at 8 + 20 =
            // 28.
            const QSizeF s = sizes[p] * scale;
            double x;
            if (twoUp)
                x = isLeftPage(p, displaysAsBook) ? gutter - kPageSpacing / 2 - s.width() : gutter + kPageSpacing / 2;
            else
                x = kMargin + (width - s.width()) / 2;
            // A shorter page of a row sits in the middle of its height.
            const QRectF r(x, y + (height - s.height()) / 2, s.width(), s.height());
            m_pageRects[p] = r;
            rowRect = rowRect.isNull() ? r : rowRect.united(r);
        }
        // Bounds the pages themselves, not the slots. The tallest page fills the row's height, so
        // row bottoms grow down the document, which the binary search in pagesIn needs.
        row.rect = rowRect;
        m_rows.append(row);
        y += height + kPageSpacing;
    }
    // The loop adds a spacing after the last row too, which is taken off again here. One page 100
    // high gives 8 + 100 + 8 = 116.
    m_size = QSizeF(width + 2 * kMargin, y - kPageSpacing + kMargin);
}

double PDFPageLayout::autoScale(const QList<QSizeF>& sizes, int displayMode, bool displaysAsBook,
                                qint64 currentPage, QSizeF viewport)
{
    const qint64 count = sizes.size();
    if (count == 0 || viewport.isEmpty())
        return 1.0;
    const bool twoUp = isTwoUp(displayMode);
    const auto rowSize = [&](const QList<qint64>& row) {
        QSizeF s;
        for (qint64 p : row) {
            s.setWidth(s.width() + sizes[p].width());
            s.setHeight(std::max(s.height(), sizes[p].height()));
        }
        return s;
    };
    const double spacing = twoUp ? kPageSpacing : 0;
    // Margins and spacing are pixels that don't grow with the scale, so they come off before
    // dividing. For a single column, a viewport 616 wide and pages 300 wide give 600 / 300 = 2.
    const double availableWidth = viewport.width() - 2 * kMargin - spacing;
    if (isContinuous(displayMode)) {
        double widest = 0;
        if (twoUp) {
            // The left and right slots, as the layout makes them.
            double left = 0;
            double right = 0;
            for (qint64 p = 0; p < count; ++p) {
                if (isLeftPage(p, displaysAsBook))
                    left = std::max(left, sizes[p].width());
                else
                    right = std::max(right, sizes[p].width());
            }
            // The two maxima may come from different spreads: a left page of 300 and a right page
            // of 400 elsewhere need 700, because the gutters line up.
            widest = left + right;
        } else {
            for (const QSizeF& s : sizes)
                widest = std::max(widest, s.width());
        }
        // A viewport narrower than the margins would give a scale of zero or less, for which the
        // constructor places no pages; the floor keeps it positive.
        return widest > 0 ? std::max(0.01, availableWidth / widest) : 1.0;
    }
    const qint64 row = rowOfPage(std::clamp<qint64>(currentPage, 0, count - 1), count, twoUp, displaysAsBook);
    const QList<qint64> pages = rowPages(row, count, twoUp, displaysAsBook);
    QSizeF s = rowSize(pages);
    if (twoUp && pages.size() == 1) {
        // A cover alone keeps the width of a spread.
        s.setWidth(2 * s.width());
    }
    if (s.isEmpty())
        return 1.0;
    const double byWidth = availableWidth / s.width();
    const double byHeight = (viewport.height() - 2 * kMargin) / s.height();
    // The tighter ratio wins. Continuous modes look at the width alone, as their height scrolls.
    return std::max(0.01, std::min(byWidth, byHeight));
}

qint64 PDFPageLayout::pageAt(QPointF point) const
{
    for (const Row& row : m_rows) {
        // Skips whole rows by height before testing pages. A point between rows, in the gutter or
        // beside a shorter page of a row ends up as -1.
        if (point.y() < row.rect.top() || point.y() >= row.rect.bottom())
            continue;
        for (qint64 p : row.pages)
            if (m_pageRects[p].contains(point))
                return p;
    }
    return -1;
}

qint64 PDFPageLayout::nearestPage(QPointF point) const
{
    qint64 best = -1;
    double bestDistance = std::numeric_limits<double>::max();
    for (const Row& row : m_rows) {
        for (qint64 p : row.pages) {
            const QRectF& r = m_pageRects[p];
            // dx and dy are the gaps to the rect, 0 within its span, so a point inside a page has
            // distance 0. Squares are enough for comparing: 3 left and 4 below gives 25. On a tie
            // the earlier page stays.
            const double dx = point.x() < r.left() ? r.left() - point.x() : std::max(0.0, point.x() - r.right());
            const double dy = point.y() < r.top() ? r.top() - point.y() : std::max(0.0, point.y() - r.bottom());
            const double d = dx * dx + dy * dy;
            if (d < bestDistance) {
                bestDistance = d;
                best = p;
            }
        }
    }
    return best;
}

QList<qint64> PDFPageLayout::pagesIn(const QRectF& rect) const
{
    QList<qint64> pages;
    // Rows are in order down the document: a binary search finds the first.
    auto first = std::lower_bound(m_rows.begin(), m_rows.end(), rect.top(),
                                  [](const Row& row, double top) { return row.rect.bottom() < top; });
    // Stops at the first row that starts below the rect. A row that merely touches the rect passes
    // this test, but intersects then rejects its pages.
    for (auto it = first; it != m_rows.end() && it->rect.top() <= rect.bottom(); ++it)
        for (qint64 p : it->pages)
            if (m_pageRects[p].intersects(rect))
                pages.append(p);
    return pages;
}

} // namespace wf
