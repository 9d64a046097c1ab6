// The page-moving side of the PDF view: pages, page turns and their images,
// the history of jumps, display modes, zoom (kept per book as "ZoomFactor"),
// rotation and presentation.
#include "pdf/CPDFView.h"

#include "app/IDocContentsViewController.h"
#include "pdf/CPDFDocument.h"
#include "pdf/CPDFPage.h"
#include "pdf/PDFThumbnailSource.h"
#include "platform/Defaults.h"
#include "platform/Notify.h"
#include "platform/StoredNames.h"

#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

using namespace wf;

namespace {

// "ZoomFactor" of automatic scaling.
constexpr double kAutoScaleZoom = BookPreference::kAutoScaleZoomFactor;
// jumpTo keeps no more than this many places; past it the oldest one falls off the front of the
// list.
constexpr qsizetype kHistoryLimit = 100;

} // namespace

// ---- pages ----------------------------------------------------------------------------------------------

quint64 CPDFView::currentPageIndex() const
{
    // Without pages the answer is 0, the same as for the first page, so a caller that must tell
    // them apart has to ask for the page count.
    return pageCountInternal() > 0 ? quint64(m_currentPage) : 0;
}

CPDFPage* CPDFView::currentPage() const
{
    // Null without a document, so callers such as rotateLeft test the result before they use it.
    return m_document ? m_document->page(m_currentPage) : nullptr;
}

void CPDFView::setCurrentPageIndex(quint64 index)
{
    if (pageCountInternal() == 0)
        return;
    // The limit to kNoPage is applied while the number is still unsigned, so that the cast to a
    // signed one starts from a bounded value; then an index past the end becomes the last page.
    // The move goes straight to showPage and leaves no entry in the history of jumps.
    showPage(std::min<qint64>(qint64(std::min<quint64>(index, quint64(kNoPage))), pageCountInternal() - 1), -1);
}

// The common end of the page moves. A negative topFraction asks for the top of the page, any other
// value is a share of its height from 0 to 1. The history is not touched here: moves the reader
// can go back from wrap this call in jumpTo.
void CPDFView::showPage(qint64 index, double topFraction)
{
    const qint64 count = pageCountInternal();
    if (count == 0)
        return;
    index = std::clamp<qint64>(index, 0, count - 1);
    const bool continuous = PDFPageLayout::isContinuous(int(m_displayMode));
    const qint64 before = m_currentPage;
    // Set before the scaling and layout below, since the automatic scale of a paged view is worked
    // out for m_currentPage.
    m_currentPage = index;
    if (!continuous) {
        // A paged view lays out the row of the new page.
        if (m_autoScales)
            applyAutoScale();
        relayout();
    }
    // Read only now, because relayout has just moved the pages of a paged view. A page without a
    // place in the layout gives a null rectangle, and the view is then not scrolled.
    const QRectF r = m_layout.pageRect(index);
    if (!r.isNull()) {
        // With a page whose top is at 1000 and whose height is 800, a fraction of 0.25 gives 1000
        // + 0.25 * 800 = 1200. A negative fraction shows the margin above the page in a continuous
        // view and the very top of a paged one.
        double y;
        if (topFraction < 0)
            y = continuous ? r.top() - PDFPageLayout::kMargin : 0;
        else
            y = r.top() + std::clamp(topFraction, 0.0, 1.0) * r.height();
        scrollDocumentTo(QPointF(scrollXShowing(r), y));
    }
    // Scrolling within the same page sends nothing; only a page that differs from the one at the
    // start is announced.
    if (m_currentPage != before)
        postPageChanged();
}

// Chooses the horizontal scroll position for showing a page: the present one where it still
// serves, otherwise the page's left edge.
double CPDFView::scrollXShowing(const QRectF& pageRect) const
{
    const double x = horizontalScrollBar()->value();
    const double width = viewport()->width();
    if (m_layout.documentSize().width() <= width)
        return x;  // nothing to scroll across: the pages are centred
    // The reader's place across is kept while it lies on the page (a page
    // wider than the view, read down one column) or shows all of it. Else,
    // as two pages side by side are wider than the view, the place is on
    // the other page of the spread: the page's left edge shows, as its
    // top does.
    const double margin = PDFPageLayout::kMargin;
    // In a view 600 wide scrolled to 650, with a margin of 10, a page from 10 to 1300 holds the
    // whole view: 650 >= 0 and 1250 <= 1310. The column being read then stays where it is on a
    // page turn.
    const bool viewOnPage = x >= pageRect.left() - margin && x + width <= pageRect.right() + margin;
    const bool pageInView = pageRect.left() >= x && pageRect.right() <= x + width;
    if (viewOnPage || pageInView)
        return x;
    return pageRect.left() - margin;
}

// A jump to the top of a page that Back can undo. The index is limited before the move is handed
// to jumpTo, which calls it at once.
void CPDFView::goToPageByIndex(qint64 index)
{
    // Nothing to go to before the book has pages; an index past the end is the last page.
    if (pageCountInternal() == 0)
        return;
    const qint64 page = std::clamp<qint64>(index, 0, pageCountInternal() - 1);
    jumpTo([this, page] { showPage(page, -1); });
}

// Like goToPageByIndex, but with a place on the page; showPage limits both the index and the
// fraction.
void CPDFView::goToPage(qint64 index, double topFraction)
{
    if (pageCountInternal() == 0)
        return;
    jumpTo([this, index, topFraction] { showPage(index, topFraction); });
}

// Brings a rectangle given in page coordinates into view, without an entry in the history.
void CPDFView::goToRect(const QRectF& pageRect, qint64 page)
{
    if (!m_document || !m_document->page(page))
        return;
    // A paged view lays out only the row it shows. A page outside it has to be shown first, or the
    // conversion below would have no place on the view to map to; a page already laid out only
    // becomes the current one.
    if (!m_layout.isLaidOut(page))
        showPage(page, -1);
    else
        setCurrentPageInternal(page, true);
    const QRectF inView = convertRectFromPage(pageRect, page);
    if (inView.isNull())
        return;
    // The rectangle is in view coordinates here, while revealDocumentRect compares with scroll
    // positions, so the content origin is taken off.
    revealDocumentRect(inView.translated(-contentOrigin()));
}

// Scrolls as little as it can: each direction moves only if the rectangle sticks out of the view
// in that direction.
void CPDFView::revealDocumentRect(const QRectF& rect)
{
    const QSize vp = viewport()->size();
    const QRectF visible(QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value()), QSizeF(vp));
    double x = visible.left();
    double y = visible.top();
    // A third of the spare height is left above. With a view 900 high and a rectangle 300 high
    // that is (900 - 300) / 3 = 200. A rectangle taller than the view gets no space, so its top
    // shows rather than its middle.
    if (rect.top() < visible.top() || rect.bottom() > visible.bottom())
        y = rect.top() - std::max(0.0, (vp.height() - rect.height()) / 3);
    // Across, the spare width is halved, which centres the rectangle; one wider than the view
    // shows from its left edge.
    if (rect.left() < visible.left() || rect.right() > visible.right())
        x = rect.left() - std::max(0.0, (vp.width() - rect.width()) / 2);
    scrollDocumentTo(QPointF(x, y));
}

void CPDFView::scrollToPageTop()
{
    showPage(m_currentPage, -1);
}

// Finds the page a turn is drawn with: direction 2 is forward, 0 is back, anything else the page
// or spread shown now. The result may be -1 or lie past the last page, so the caller has to check
// the range.
qint64 CPDFView::_getFlipPageIdx(int direction) const
{
    const qint64 k = qint64(currentPageIndex());
    if (m_displayMode == 2) {
        // The first page stands alone as the cover; then spreads 1-2, 3-4, ...
        const qint64 left = (k % 2 == 0 && k > 0) ? k - 1 : k;
        // On page index 4 the spread is 3-4, so left is 3 and the next spread starts at 5. From
        // the cover it starts at 1.
        if (direction == 2)
            return k == 0 ? 1 : left + 2;
        // Spread 3-4 goes back to 3 - 2 = 1. Spread 1-2 has left 1, raised to 2, and so goes back
        // to 0, the cover, instead of -1.
        if (direction == 0)
            return k == 0 ? -1 : std::max<qint64>(left, 2) - 2;
        return left;
    }
    if (direction == 2)
        return k + 1;
    if (direction == 0)
        return k - 1;
    return k;
}

// The first page of the row that lies step rows from the current one, or -1 where there is none.
// Rows hold one or two pages, depending on the display mode and on the book setting.
qint64 CPDFView::firstPageOfRowBeside(int step) const
{
    const qint64 count = pageCountInternal();
    if (count == 0)
        return -1;
    const bool twoUp = PDFPageLayout::isTwoUp(int(m_displayMode));
    const qint64 row = PDFPageLayout::rowOfPage(m_currentPage, count, twoUp, m_displaysAsBook) + step;
    const QList<qint64> pages = PDFPageLayout::rowPages(row, count, twoUp, m_displaysAsBook);
    return pages.isEmpty() ? -1 : pages.first();
}

// Turns by whole rows, so a two-page view moves on by a spread. Page turns are not jumps and stay
// out of the history.
void CPDFView::goToNextPage()
{
    const qint64 page = firstPageOfRowBeside(1);
    if (page >= 0)
        showPage(page, -1);
}

void CPDFView::goToPreviousPage()
{
    const qint64 page = firstPageOfRowBeside(-1);
    if (page >= 0)
        showPage(page, -1);
}

bool CPDFView::canGoToNextPage() const
{
    const qint64 count = pageCountInternal();
    if (count == 0)
        return false;
    const bool twoUp = PDFPageLayout::isTwoUp(int(m_displayMode));
    const qint64 rows = PDFPageLayout::rowCount(count, twoUp, m_displaysAsBook);
    // Compares rows and not pages: on the left page of the last spread a further page exists, but
    // no further row.
    return PDFPageLayout::rowOfPage(m_currentPage, count, twoUp, m_displaysAsBook) + 1 < rows;
}

bool CPDFView::canGoToPreviousPage() const
{
    const qint64 count = pageCountInternal();
    if (count == 0)
        return false;
    const bool twoUp = PDFPageLayout::isTwoUp(int(m_displayMode));
    return PDFPageLayout::rowOfPage(m_currentPage, count, twoUp, m_displaysAsBook) > 0;
}

// Moves by a single page even where two lie side by side, unlike goToNextPage.
void CPDFView::goToRealNextPage()
{
    if (canGoToRealNextPage())
        showPage(m_currentPage + 1, -1);
}

void CPDFView::goToRealPreviousPage()
{
    if (canGoToRealPreviousPage())
        showPage(m_currentPage - 1, -1);
}

bool CPDFView::canGoToRealNextPage() const
{
    return m_currentPage + 1 < pageCountInternal();
}

bool CPDFView::canGoToRealPreviousPage() const
{
    return pageCountInternal() > 0 && m_currentPage > 0;
}

void CPDFView::goToFirstPage()
{
    goToPageByIndex(0);
}

void CPDFView::goToLastPage()
{
    // With no pages this passes -1, which goToPageByIndex drops at its own check of the count.
    goToPageByIndex(pageCountInternal() - 1);
}

// ---- history of jumps ----------------------------------------------------------------------------------------

void CPDFView::jumpTo(const std::function<void()>& move)
{
    // The first jump starts the list with the place being left; without that entry there would be
    // nothing to go back to.
    if (m_historyIndex < 0 || m_history.isEmpty()) {
        m_history = {currentLocation()};
        m_historyIndex = 0;
    } else {
        // The reader may have scrolled since the last jump, so the current entry is brought up to
        // date before leaving. The entries after it are then cut off, as in a browser: with A, B,
        // C and the index on B, a jump to D leaves A, B, D.
        m_history[m_historyIndex] = currentLocation();
        m_history.resize(m_historyIndex + 1);
    }
    move();
    const Location here = currentLocation();
    const Location& last = m_history.last();
    // A move that ends on the same page within a hundredth of its height adds no entry, so Back
    // never seems to do nothing after such a jump.
    if (here.page != last.page || std::abs(here.top - last.top) > 0.01) {
        m_history.append(here);
        if (m_history.size() > kHistoryLimit)
            m_history.removeFirst();
    }
    // The newest entry is the current one, whether or not one was added or the oldest was dropped
    // above.
    m_historyIndex = m_history.size() - 1;
    notifyHistoryChanged();
}

void CPDFView::notifyHistoryChanged()
{
    Notify::post(kPDFViewChangedHistoryNotification, this);
}

bool CPDFView::canGoBack() const
{
    return m_historyIndex > 0;
}

bool CPDFView::canGoForward() const
{
    return m_historyIndex >= 0 && m_historyIndex + 1 < m_history.size();
}

void CPDFView::goBack()
{
    if (!canGoBack())
        return;
    // The place being left is written into its entry first, so that goForward returns to exactly
    // there.
    m_history[m_historyIndex] = currentLocation();
    --m_historyIndex;
    const Location to = m_history[m_historyIndex];
    // Uses showPage and not jumpTo, which would cut off the entries goForward needs.
    showPage(to.page, to.top);
    notifyHistoryChanged();
}

void CPDFView::goForward()
{
    if (!canGoForward())
        return;
    m_history[m_historyIndex] = currentLocation();
    ++m_historyIndex;
    const Location to = m_history[m_historyIndex];
    showPage(to.page, to.top);
    notifyHistoryChanged();
}

// ---- display modes ------------------------------------------------------------------------------------------

void CPDFView::setDisplayMode(qint64 mode)
{
    // Modes run from 0 to 3. Asking for the present mode stops here, so neither the page
    // controller nor the listeners are bothered.
    if (mode < 0 || mode > 3 || mode == m_displayMode)
        return;
    // The view is laid out in the new mode before the page controller is started or closed and
    // before listeners are told.
    setDisplayModeOnly(mode);
    if (m_docViewController) {
        if (isPagedDisplayMode(mode))
            m_docViewController->startPageController();
        else
            m_docViewController->closePageController();
    }
    Notify::post(kPDFViewDisplayModeChangedNotification, this);
}

// Changes the layout alone, without the page controller and the notification that setDisplayMode
// adds.
void CPDFView::setDisplayModeOnly(qint64 mode)
{
    if (mode < 0 || mode > 3)
        return;
    // The page shown stays shown, whichever way the pages are laid out.
    const Location keep = currentLocation();
    // The place was taken while the old layout still stood; after the relayout it could no longer
    // be read.
    m_displayMode = mode;
    if (m_autoScales)
        applyAutoScale();
    relayout();
    // A continuous view returns to the same height on the page, a paged one to the top of it.
    if (pageCountInternal() > 0)
        showPage(keep.page, PDFPageLayout::isContinuous(int(mode)) ? keep.top : -1);
}

void CPDFView::setDisplaysAsBook(bool on)
{
    if (on == m_displaysAsBook)
        return;
    m_displaysAsBook = on;
    relayout();
}

int CPDFView::pageColorMode() const
{
    // The mode is kept by CPDFPage as a whole and not by this view.
    return CPDFPage::pageColorMode();
}

void CPDFView::setPageColorMode(int mode)
{
    // When CPDFPage does not accept the mode as a change, the rendered tiles stay in use.
    if (!CPDFPage::setPageColorMode(mode))
        return;
    // Tiles of the old paper are never shown again.
    m_tiles.clear();
    m_placeholders.clear();
    m_lastRequested.clear();
    viewport()->update();
}

void CPDFView::changeSmoothRendering(bool on)
{
    if (on == m_smooth)
        return;
    m_smooth = on;
    // The stored pictures were drawn with the former setting, so they go before the repaint is
    // asked for.
    m_tiles.clear();
    m_placeholders.clear();
    m_lastRequested.clear();
    viewport()->update();
}

// ---- zoom and rotation ----------------------------------------------------------------------------------------

void CPDFView::applyAutoScale()
{
    // Only m_scale is set here; the pages keep their old rectangles until the caller runs
    // relayout.
    QSizeF area = viewport()->size();
    // Fitting the width of a continuous book leaves room for the scroll bar
    // it will show, so that showing it does not change the fit again.
    if (PDFPageLayout::isContinuous(int(m_displayMode)) && !verticalScrollBar()->isVisible())
        area.rwidth() -= verticalScrollBar()->sizeHint().width();
    // A page that fits exactly may still come out a pixel taller or wider
    // once its edges are rounded to whole pixels: that pixel brings a scroll
    // bar, and a page turn then only scrolls it. The fit leaves it spare.
    if (!PDFPageLayout::isContinuous(int(m_displayMode)))
        area -= QSizeF(2, 2);
    const double fit = PDFPageLayout::autoScale(pageSizes(), int(m_displayMode), m_displaysAsBook, m_currentPage, area);
    // The fit may fall outside the range that zooming allows, for a tiny window or page, so it is
    // held to the same limits.
    m_scale = std::clamp(fit, kMinScale, kMaxScale);
}

// Changes the scale while the point of the page under anchor, given in view coordinates, stays
// under it.
void CPDFView::setScaleInternal(double scale, QPointF anchor)
{
    scale = std::clamp(scale, kMinScale, kMaxScale);
    const qint64 page = pageForPoint(anchor, true);
    QPointF inPage;
    const QRectF before = pageRectInView(page);
    // The offset is divided by the old scale, so this must come before m_scale changes. A point
    // 300 pixels into the page at scale 1.5 is 200 units in, and at scale 2 lies 400 pixels in.
    if (!before.isNull())
        inPage = (anchor - before.topLeft()) / m_scale;
    m_scale = scale;
    relayout();
    const QRectF after = m_layout.pageRect(page);
    if (!after.isNull()) {
        const QPointF docPoint = after.topLeft() + inPage * m_scale;
        // The scroll position is the point's place in the document less its place in the view.
        scrollDocumentTo(docPoint - anchor);
    }
    if (!m_scrollingProgrammatically)
        updateCurrentPageFromScroll();
}

void CPDFView::storeZoomFactor(double value)
{
    // Scales used during a presentation are temporary and must not replace the book's own zoom.
    if (m_inPresentationMode)
        return;
    if (IRealViewDelegate* d = delegate())
        d->setPreference(QVariant(float(value)), BookPreference::ZoomFactor);
}

void CPDFView::setScaleFactor(double factor)
{
    // Written this way round so that a NaN is refused along with zero and negative factors.
    if (!(factor > 0))
        return;
    m_autoScales = false;
    // The middle of the top edge stays in place, so the line at the top of the view is still there
    // after zooming.
    setScaleInternal(factor, QPointF(viewport()->width() / 2.0, 0));
    // Stores m_scale and not the argument, as the scale may have been limited on the way.
    storeZoomFactor(m_scale);
}

void CPDFView::setAutoScales(bool on)
{
    m_autoScales = on;
    if (on) {
        // The place is taken before the scale changes, for the same reason as in
        // setDisplayModeOnly.
        const Location keep = currentLocation();
        applyAutoScale();
        relayout();
        if (pageCountInternal() > 0)
            showPage(keep.page, PDFPageLayout::isContinuous(int(m_displayMode)) ? keep.top : -1);
    }
    storeZoomFactor(kAutoScaleZoom);
}

void CPDFView::zoomIn()
{
    // Two steps double the scale, for example 1 to about 1.41 to 2, and zoomOut undoes a step
    // exactly but for rounding.
    if (canZoomIn())
        setScaleFactor(m_scale * M_SQRT2);
}

void CPDFView::zoomOut()
{
    if (canZoomOut())
        setScaleFactor(m_scale / M_SQRT2);
}

bool CPDFView::canZoomIn() const
{
    // The small slack keeps a scale that rounding left just below the limit from counting as room
    // to zoom.
    return m_document && m_scale < kMaxScale - 1e-9;
}

bool CPDFView::canZoomOut() const
{
    return m_document && m_scale > kMinScale + 1e-9;
}

void CPDFView::rotateLeft()
{
    // Only the current page turns; the others keep their rotation.
    if (CPDFPage* page = currentPage()) {
        page->setRotation(page->rotation() - 90);
        // A quarter turn swaps the page's width and height, so the fit is worked out anew before
        // the layout uses it.
        if (m_autoScales)
            applyAutoScale();
        relayout();
        showPage(m_currentPage, -1);
    }
}

void CPDFView::rotateRight()
{
    if (CPDFPage* page = currentPage()) {
        page->setRotation(page->rotation() + 90);
        if (m_autoScales)
            applyAutoScale();
        relayout();
        showPage(m_currentPage, -1);
    }
}

// ---- presentation ------------------------------------------------------------------------------------------

void CPDFView::enterPresentationMode()
{
    // A second call would otherwise save the presentation's own mode 2 in m_dMode and lose the
    // reader's.
    if (m_inPresentationMode)
        return;
    m_inPresentationMode = true;
    if (Defaults::standard().boolForKey(QStringLiteral("CPDFDoublePagesInFullScreen"))) {
        m_dMode = m_displayMode;
        setDisplayMode(2);
    }
    viewport()->update();
}

// To be called before exitPresentationMode, which clears the flag tested here and does not bring
// back the display mode itself.
void CPDFView::cleanBeforeExitFullscreen()
{
    if (m_inPresentationMode)
        _restore_normal_display();
}

void CPDFView::_restore_normal_display()
{
    if (m_dMode >= 0) {
        const qint64 mode = m_dMode;
        // Reset before the mode is set, so that a repeated call finds nothing left to restore. A
        // value of -1 means that no mode is waiting.
        m_dMode = -1;
        setDisplayMode(mode);
    }
}

void CPDFView::exitPresentationMode()
{
    m_inPresentationMode = false;
    viewport()->update();
}

// ---- page turns and thumbnails -------------------------------------------------------------------------------

QImage CPDFView::getFlipImage(int direction, QRectF* rect)
{
    const qint64 count = pageCountInternal();
    const qint64 i = _getFlipPageIdx(direction);
    // Direction 1 asks for the page shown now, and only gives a picture if a page follows it.
    if (i < 0 || i >= count || (direction == 1 && !canGoToRealNextPage()))
        return QImage();
    // Where a page of the turn lies: where it is shown, else where the
    // current row's page stands.
    const auto viewRectOf = [this](qint64 page) {
        QRectF r = pageRectInView(page);
        if (r.isNull()) {
            const QRectF current = pageRectInView(m_currentPage);
            // A page that is not laid out has no rectangle, so its size comes from the document at
            // the present scale.
            const QSizeF size = m_document->page(page)->displaySize() * m_scale;
            r = QRectF(current.isNull() ? QPointF(0, 0) : current.topLeft(), size);
        }
        return r;
    };
    const QRectF v = viewRectOf(i);
    const bool twoUp = m_displayMode == 2;
    QRectF v2;
    QRectF out = v;
    bool alone = false;
    if (twoUp && i >= 1 && i + 1 < count) {
        v2 = viewRectOf(i + 1);
        // Two pages that are not laid out both fall back to the current page's corner. The second
        // is then moved to the right of the first, by the gap used between pages.
        if (v2.left() <= v.left())
            v2.moveLeft(v.right() + PDFPageLayout::kPageSpacing);
        out = v.united(v2);
    } else if (twoUp && i >= 1 && i == count - 1) {
        // A last page without a partner gets a picture as large as the whole view, with grey where
        // the other page would be.
        out = QRectF(QPointF(0, 0), QSizeF(viewport()->size()));
        alone = true;
    }
    // At least one pixel each way, since a painter cannot work on an empty image.
    QImage image(out.size().toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(alone ? QColor(0x8a, 0x8a, 0x8a) : QColor(Qt::transparent));
    QPainter painter(&image);
    // The image starts at the left page's edge, so the right page is shifted by the distance
    // between the two.
    if (!v2.isNull())
        drawPage(painter, i + 1, QRectF(QPointF(v2.left() - v.left(), 0), v2.size()));
    drawPage(painter, i, QRectF(alone ? v.topLeft() : QPointF(0, 0), v.size()));
    painter.end();
    // Tells the caller where the picture belongs, in view coordinates.
    if (rect)
        *rect = out;
    return image;
}

void CPDFView::_finishFlipPage(int direction)
{
    // Takes the same direction numbers as getFlipImage; direction 1 changes no page.
    if (direction == 2)
        goToNextPage();
    else if (direction == 0)
        goToPreviousPage();
}

std::shared_ptr<wf::IPageThumbnailSource> CPDFView::pageThumbnailSource()
{
    if (!m_document)
        return nullptr;
    // Made on first use and handed out again on later calls.
    if (!m_thumbnailSource) {
        auto source = std::make_shared<wf::PDFThumbnailSource>(
            m_document->filePath(), m_document->password(), m_document->fingerPrint(), qint64(m_document->pageCount()));
        // The reader's annotations show in the pictures of their pages.
        QPointer<CPDFView> self(this);
        // The source is shared and may outlive the view, so the callbacks hold a guarded pointer
        // and give an empty stamp, or draw nothing, once the view is gone.
        source->setPageMarks(
            [self](qint64 page) { return self ? self->thumbnailStampOfPage(page) : QString(); },
            [self](qint64 page, QImage& picture) {
                if (self)
                    self->drawAnnotationsOnThumbnail(page, picture);
            });
        m_thumbnailSource = source;
    }
    return m_thumbnailSource;
}

QString CPDFView::pageLabelAtIndex(qint64 index) const
{
    const QString label = m_document ? m_document->pageLabelAtIndex(index) : QString();
    // A page without a label of its own goes by its number counted from one: index 0 gives "1".
    return label.isEmpty() ? QString::number(index + 1) : label;
}

QImage CPDFView::getThumbImageForPageIndexNoShadow(qint64 index, double size) const
{
    const CPDFPage* page = m_document ? m_document->page(index) : nullptr;
    return page ? page->thumbnailWithSizeNoShadow(size) : QImage();
}
