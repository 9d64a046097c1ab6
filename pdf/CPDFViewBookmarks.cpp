// The bookmark ribbons of CPDFView: putting bookmarks on pages and taking
// them off, where a ribbon lies, drawing it, and the pointer over it. The
// bookmarks are the document's: a click only tells the delegate.
#include "pdf/CPDFView.h"

#include "pdf/CPDFDocument.h"
#include "pdf/CPDFPage.h"
#include "platform/Paths.h"

#include <QMouseEvent>
#include <QPainter>

using wf::CPDFPage;

namespace {

constexpr double kRibbonWidth = 24.0;
constexpr double kRibbonHeight = 48.0;
constexpr double kRibbonRightInset = 20.0;

// Both images load once, on the first call whichever is asked for, and stay for the life of the
// program. A file that fails to load leaves a null image, which the caller has to test for.
const QImage& ribbonImage(bool empty)
{
    static const QImage full(wf::Paths::resourcePath(QStringLiteral("images/bookmark-64.png")));
    static const QImage hollow(wf::Paths::resourcePath(QStringLiteral("images/bookmark-empty.png")));
    return empty ? hollow : full;
}

} // namespace

// Dividing by the scale keeps the ribbon the same size on screen at each zoom. With bounds (0, 0,
// 600, 800) and scale 2 it is 12 by 24, at x = 600 - 44 / 2 = 578 and y = 800 - 24 = 776, so it
// ends at the high-y edge of the bounds.
QRectF CPDFView::bookmarkRectForBounds(const QRectF& bounds, double scale)
{
    if (scale <= 0.0)
        return QRectF();
    const double w = kRibbonWidth / scale;
    const double h = kRibbonHeight / scale;
    return QRectF(bounds.x() + bounds.width() - (kRibbonWidth + kRibbonRightInset) / scale,
                  bounds.y() + bounds.height() - h, w, h);
}

// Works in view coordinates, where y grows downward, so the ribbon hangs from top() and its size
// needs no scaling. Its left edge lies 44 units in from the page's right edge.
QRectF CPDFView::bookmarkRectInView(qint64 page) const
{
    const QRectF r = pageRectInView(page);
    if (r.isNull())
        return QRectF();
    return QRectF(r.right() - kRibbonWidth - kRibbonRightInset, r.top(), kRibbonWidth, kRibbonHeight);
}

QRectF CPDFView::bookmarkRectOfPage(qint64 page) const
{
    const QRectF inView = bookmarkRectInView(page);
    return inView.isNull() ? QRectF() : convertRectToPage(inView, page);
}

// Returns -1 for no hit, the same value setBookmarkHover takes for no page. Without a delegate
// that can keep bookmarks, no ribbon reacts to the pointer.
qint64 CPDFView::bookmarkPageAtPoint(QPointF viewPoint) const
{
    auto* d = dynamic_cast<ICPDFViewDelegate*>(delegate());
    if (!m_document || !d || !d->canKeepBookmarks())
        return -1;
    const qint64 page = pageForPoint(viewPoint, false);
    if (page < 0 || page == kNoPage)
        return -1;
    return bookmarkRectInView(page).contains(viewPoint) ? page : -1;
}

void CPDFView::drawBookmarkRibbon(QPainter& painter, qint64 page)
{
    const CPDFPage* p = m_document ? m_document->page(page) : nullptr;
    if (!p)
        return;
    const bool marked = p->bookmark() != nullptr;
    // While m_inClickBm is set the hover look is suppressed, so a marked page shows its full
    // ribbon and an unmarked one shows none.
    const bool hovered = m_inBmPage == page && !m_inClickBm;
    if (!marked && !hovered)
        return;
    // Hover wins over the mark: a marked page under the pointer also gets the hollow image.
    const QImage& image = ribbonImage(hovered);
    if (!image.isNull())
        painter.drawImage(bookmarkRectInView(page), image);
}

void CPDFView::setBookmarkHover(qint64 page)
{
    if (page == m_inBmPage)
        return;
    // Both pages need repainting, the old one to lose its hover look and the new one to gain it;
    // -1 on either side is skipped.
    const qint64 old = std::exchange(m_inBmPage, page);
    for (qint64 p : {old, page})
        if (p >= 0)
            viewport()->update(bookmarkRectInView(p).toAlignedRect().adjusted(-2, -2, 2, 2));
}

void CPDFView::_insertBookmark(const std::shared_ptr<wf::IOutlineBookmark>& bookmark, qint64 page, bool intoView)
{
    CPDFPage* p = m_document ? m_document->page(page) : nullptr;
    if (!p)
        return;
    p->addBookmark(bookmark);
    const QRectF rect = bookmarkRectOfPage(page);
    // Paged display modes never scroll to the ribbon, even when intoView is set.
    if (intoView && !isPagedDisplayMode(m_displayMode) && !rect.isNull())
        goToRect(rect, page);
    viewport()->update(bookmarkRectInView(page).toAlignedRect().adjusted(-2, -2, 2, 2));
}

void CPDFView::_removeBookmarkAtPage(qint64 page, bool intoView)
{
    CPDFPage* p = m_document ? m_document->page(page) : nullptr;
    if (!p)
        return;
    p->removeBookmark();
    // The rectangle depends on the page's place alone, so it is still valid once the bookmark is
    // gone.
    const QRectF rect = bookmarkRectOfPage(page);
    if (intoView && !isPagedDisplayMode(m_displayMode) && !rect.isNull())
        goToRect(rect, page);
    viewport()->update(bookmarkRectInView(page).toAlignedRect().adjusted(-2, -2, 2, 2));
}

void CPDFView::insertBookmark(const std::shared_ptr<wf::IOutlineBookmark>& bookmark)
{
    // A null bookmark or an index past the last page is ignored.
    if (bookmark && m_document && bookmark->pageIndex() < m_document->pageCount())
        _insertBookmark(bookmark, qint64(bookmark->pageIndex()), true);
}

void CPDFView::removeBookmarkAtPage(qint64 page, bool intoView)
{
    if (page >= 0)
        _removeBookmarkAtPage(page, intoView);
}

void CPDFView::removeBookmark()
{
    _removeBookmarkAtPage(qint64(currentPageIndex()), true);
}

void CPDFView::readBookmarks(const QList<std::shared_ptr<wf::IOutlineBookmark>>& bookmarks)
{
    if (!m_document)
        return;
    // The marks follow the list: a page it no longer holds loses its ribbon.
    const quint64 count = m_document->pageCount();
    for (quint64 i = 0; i < count; ++i)
        if (CPDFPage* p = m_document->page(qint64(i)))
            p->removeBookmark();
    for (const auto& bm : bookmarks)
        if (bm && bm->pageIndex() < count)
            m_document->page(qint64(bm->pageIndex()))->addBookmark(bm);
    viewport()->update();
}

void CPDFView::leaveEvent(QEvent* event)
{
    // No more pointer moves arrive after leaving, so the hover has to be cleared here or the
    // hollow ribbon would stay painted.
    setBookmarkHover(-1);
    QAbstractScrollArea::leaveEvent(event);
}
