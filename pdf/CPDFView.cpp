/*
 * Shows a PDF book in a scroll area from images that a render thread delivers into a tile cache. A
 * change of book, scale or size goes through relayout, which rebuilds the page layout, then the
 * scroll ranges, then asks for images. Scrolling and painting ask again through scheduleRendering,
 * and tileRendered stores each image and triggers the paint that shows it. Geometry passes through
 * contentOrigin, which ties document coordinates to the viewport, and tile sizes are in device
 * pixels. Image requests carry a settings key, and the render callback a generation number, so
 * results that arrive late can be told apart and dropped.
 */
#include "pdf/CPDFView.h"

#include "pdf/CPDFDocument.h"
#include "pdf/CPDFPage.h"
#include "pdf/PDFNoteEditor.h"
#include "reader/CNotePopWindow.h"
#include "pdf/PDFRenderThread.h"
#include "platform/UndoManager.h"
#include "platform/Defaults.h"
#include "platform/Notify.h"

#include <QTextEdit>
#include <QPaintEvent>
#include <QMetaMethod>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace wf;

namespace {

const QString kSmoothRenderingKey = QStringLiteral("CPDFSmoothRendering");

// The grey around the pages, and the black of presentation.
QColor backgroundColor(bool presentation)
{
    return presentation ? QColor(Qt::black) : QColor(0x8a, 0x8a, 0x8a);
}

// Rounds a view coordinate to the nearest whole device pixel. At a ratio of 1.5, 10.3 becomes
// 15.45 device pixels, rounds to 15 and comes back as 10.0.
double snapToDevice(double value, double dpr)
{
    return std::round(value * dpr) / dpr;
}

} // namespace

CPDFView::CPDFView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("CPDFView"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    // Qt does not clear the viewport before a paint with this attribute, so paintEvent has to
    // cover the whole exposed rect itself. It does so with its first fillRect.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(24);
    horizontalScrollBar()->setSingleStep(24);
    m_smooth = Defaults::standard().boolForKey(kSmoothRenderingKey);
}

CPDFView::~CPDFView()
{
    // The note pop-up goes while the view is whole: its going is told to
    // the view.
    delete m_notePopup.data();
    // The thread stops before anything it reports to goes.
    m_renderer.reset();
}

// ---- set-up --------------------------------------------------------------------------------------------

void CPDFView::showDocument(const std::shared_ptr<CPDFDocument>& document, QWidget* tocView,
                            IRealViewDelegate* delegate)
{
    m_renderer.reset();
    m_tiles.clear();
    m_placeholders.clear();
    m_lastRequested.clear();
    m_document = document;
    m_tocView = tocView;
    m_delegate = delegate;
    m_delegateObject = dynamic_cast<QObject*>(delegate);
    // Remembers whether the delegate was a QObject at all. A null m_delegateObject alone could not
    // tell a destroyed delegate from one that is no QObject.
    m_delegateIsObject = m_delegateObject != nullptr;
    m_history.clear();
    m_historyIndex = -1;
    m_selection.reset();
    m_highlighted.clear();
    m_dMode = -1;
    m_displaysAsBook = true;
    m_smooth = Defaults::standard().boolForKey(kSmoothRenderingKey);
    if (m_document) {
        // Images of an earlier reader still on their way are not this one's.
        const quint64 generation = ++m_renderGeneration;
        // The callback may outlive the view or the book it was made for: self turns null with the
        // view, and the captured generation stops matching once another book is shown or the
        // content is cleared.
        QPointer<CPDFView> self(this);
        m_renderer = std::make_unique<PDFRenderThread>(
            m_document->filePath(), m_document->password(), this,
            [self, generation](const PDFRenderRequest& request, const QImage& image) {
                if (self && self->m_renderGeneration == generation)
                    self->tileRendered(request, image);
            });
    }
    // The page number carries over from the previous book, cut to the new length: page 40 becomes
    // 9 in a book of ten pages. Without pages both bounds are 0.
    m_currentPage = std::clamp<qint64>(m_currentPage, 0, std::max<qint64>(0, pageCountInternal() - 1));
    // Fitting the view is where a book starts; the book's stored zoom is
    // applied afterwards by the caller, so it is not overwritten here.
    m_autoScales = true;
    // relayout reads m_scale, so the scale has to be settled before it runs.
    applyAutoScale();
    relayout();
    // A scroll made here does not update the current page by itself, so that is asked for
    // explicitly next. The notice after it is posted even when the page number stayed the same,
    // since the book behind it is new.
    scrollDocumentTo(QPointF(0, 0));
    updateCurrentPageFromScroll();
    postPageChanged();
}

void CPDFView::clearContent()
{
    // The annotations go with the reader: no edit, no note editor, no
    // undo step keeps them (or this view) alive.
    if (m_editField)
        m_editField->deleteLater();
    m_editField = nullptr;
    m_editedAnnotation.reset();
    if (m_noteEditor)
        m_noteEditor->deleteLater();
    m_noteEditor = nullptr;
    // The member is cleared and the signals are cut before the window is dismissed, so that its
    // closing does not call back into a view that is half taken down.
    if (CNotePopWindow* pop = m_notePopup) {
        // Its text reached the note as it was typed.
        m_notePopup = nullptr;
        disconnect(pop, nullptr, this, nullptr);
        pop->dismissOverlayWindow();
    }
    m_noteEditorAnnotation.reset();
    m_activeAnnotation.reset();
    m_activeState.clear();
    m_gesture = AnnotationGesture();
    if (UndoManager* undo = documentUndoManager())
        undo->removeAllActions();
    // Images already on their way carry the old number and are dropped by the callback given to
    // the renderer in showDocument.
    ++m_renderGeneration;
    m_renderer.reset();
    m_tiles.clear();
    m_placeholders.clear();
    m_lastRequested.clear();
    m_document.reset();
    m_selection.reset();
    m_highlighted.clear();
    m_history.clear();
    m_historyIndex = -1;
    m_thumbImages.clear();
    m_thumbnailSource.reset();
    m_selectionRect = QRectF();
    m_selectionPageIndex = kNoPage;
    m_currentPage = 0;
    m_drag = Drag::None;
    // With no document the page list is empty, so this leaves an empty layout and zero scroll
    // ranges, and scheduleRendering returns at once.
    relayout();
}

void CPDFView::prepareForQuit()
{
    // Ends the typing first, while the document its text belongs to is still held.
    commitEditing();
    m_docViewController = nullptr;
    m_highlighted.clear();
    ++m_renderGeneration;
    m_renderer.reset();
    m_document.reset();
    relayout();
}

IRealDocument* CPDFView::document() const
{
    return m_document.get();
}

// A QObject delegate that was destroyed gives null instead of a stale pointer. Any other delegate
// is returned as it was set, so whoever set it must keep it alive as long as the view uses it.
IRealViewDelegate* CPDFView::delegate() const
{
    if (m_delegateIsObject && !m_delegateObject)
        return nullptr;
    return m_delegate;
}

void CPDFView::setToolMode(int mode)
{
    if (mode == m_toolMode)
        return;
    // Leaving text work for a tool that selects no text drops the selection.
    const bool fromText = m_toolMode == 2 || m_toolMode == 5;
    if (fromText && mode != 2 && mode != 5)
        clearSelection();
    // The mode is known to change here, so 3 means the rectangle tool is being left. The test
    // needs the old mode, which is why m_toolMode is assigned afterwards.
    if (m_toolMode == 3 && !m_selectionRect.isNull())
        setCurrentSelectionRect(QRectF());
    m_toolMode = mode;
    unsetCursor();
}

qint64 CPDFView::pageCountInternal() const
{
    return m_document ? qint64(m_document->pageCount()) : 0;
}

// ---- layout and scrolling --------------------------------------------------------------------------------

QList<QSizeF> CPDFView::pageSizes() const
{
    // Sizes are unscaled; the layout gets m_scale separately. The loop asks every page of the
    // book, so each relayout costs time in proportion to the page count.
    QList<QSizeF> sizes;
    const qint64 count = pageCountInternal();
    sizes.reserve(count);
    for (qint64 i = 0; i < count; ++i)
        sizes.append(m_document->page(i)->displaySize());
    return sizes;
}

// Has to run after a change of the pages, the display mode, the scale or, in a paged mode, the
// current page. The order matters: the scroll ranges come from the new layout, and the editors and
// the image requests depend on the content origin, which comes from both.
void CPDFView::relayout()
{
    m_layout = PDFPageLayout(pageSizes(), int(m_displayMode), m_displaysAsBook, m_scale, m_currentPage);
    updateScrollBars();
    placeEditors();
    viewport()->update();
    scheduleRendering();
}

void CPDFView::updateScrollBars()
{
    const QSizeF doc = m_layout.documentSize();
    const QSize vp = viewport()->size();
    // Setting a range can clamp the scroll value and so call scrollContentsBy. The flag keeps that
    // from changing the current page in the middle of a relayout, and the earlier value is put
    // back because the caller may have set it too.
    const bool wasProgrammatic = m_scrollingProgrammatically;
    m_scrollingProgrammatically = true;
    verticalScrollBar()->setPageStep(vp.height());
    horizontalScrollBar()->setPageStep(vp.width());
    // Scroll bars count in int: a book taller than that (huge pages at a
    // huge zoom) scrolls as far as they reach.
    const auto range = [](double content, int shown) {
        // Content 1500.2 high in a viewport of 800 gives 1501 - 800 = 701 steps. Content that fits
        // gives 0.
        return int(std::clamp(std::ceil(content) - shown, 0.0, double(std::numeric_limits<int>::max() / 2)));
    };
    verticalScrollBar()->setRange(0, range(doc.height(), vp.height()));
    horizontalScrollBar()->setRange(0, range(doc.width(), vp.width()));
    m_scrollingProgrammatically = wasProgrammatic;
}

// Adding this offset to a document point gives its place in the viewport. Each axis is decided
// alone: content 600 wide in a viewport of 1000 is centred at x = 200, while content 1400 wide
// scrolled by 150 starts at x = -150.
QPointF CPDFView::contentOrigin() const
{
    const QSizeF doc = m_layout.documentSize();
    const QSize vp = viewport()->size();
    const double x = doc.width() < vp.width() ? (vp.width() - doc.width()) / 2 : -horizontalScrollBar()->value();
    const double y = doc.height() < vp.height() ? (vp.height() - doc.height()) / 2 : -verticalScrollBar()->value();
    return QPointF(x, y);
}

QRectF CPDFView::documentRectToView(const QRectF& r) const
{
    return r.translated(contentOrigin());
}

// The scroll bars clamp the values to their ranges, so relayout has to come before this when the
// layout changed. The current page is left alone; a caller that wants it to follow calls
// updateCurrentPageFromScroll.
void CPDFView::scrollDocumentTo(QPointF documentPoint)
{
    m_scrollingProgrammatically = true;
    horizontalScrollBar()->setValue(int(std::lround(documentPoint.x())));
    verticalScrollBar()->setValue(int(std::lround(documentPoint.y())));
    m_scrollingProgrammatically = false;
    // Needed even though scrollContentsBy does the same: a bar whose value does not change reports
    // no scroll.
    viewport()->update();
    scheduleRendering();
}

// The distances are ignored because nothing is shifted on screen: the whole viewport is painted
// again at the new origin.
void CPDFView::scrollContentsBy(int, int)
{
    placeEditors();
    viewport()->update();
    if (!m_scrollingProgrammatically)
        updateCurrentPageFromScroll();
    scheduleRendering();
}

void CPDFView::updateCurrentPageFromScroll()
{
    if (pageCountInternal() == 0)
        return;
    if (!PDFPageLayout::isContinuous(int(m_displayMode)))
        return;  // a paged view shows the current row only
    // The page that shows the most of itself; the first of equals.
    const QRectF visible = QRectF(QPointF(0, 0), QSizeF(viewport()->size())).translated(-contentOrigin());
    qint64 best = -1;
    double bestHeight = -1;
    for (qint64 p : m_layout.pagesIn(visible)) {
        const double h = m_layout.pageRect(p).intersected(visible).height();
        // The half unit of slack lets the earlier page win a near tie. Of two facing pages showing
        // 400.0 and 400.3, the first stays the best, so rounding does not make the current page
        // jump.
        if (h > bestHeight + 0.5) {
            bestHeight = h;
            best = p;
        }
    }
    if (best >= 0)
        setCurrentPageInternal(best, true);
}

// Changes just the number and, if asked, posts the notice; it neither scrolls nor lays out. An
// unchanged page posts nothing, which keeps scrolling within a page quiet.
void CPDFView::setCurrentPageInternal(qint64 page, bool notify)
{
    page = std::clamp<qint64>(page, 0, std::max<qint64>(0, pageCountInternal() - 1));
    if (page == m_currentPage)
        return;
    m_currentPage = page;
    if (notify)
        postPageChanged();
}

void CPDFView::postPageChanged()
{
    Notify::post(kPDFViewPageChangedNotification, this);
}

void CPDFView::resizeEvent(QResizeEvent* event)
{
    // Taken before the relayout, since the fraction is measured against the old page rect. With a
    // fraction of 0.25 and a new page height of 1200, the view scrolls to 300 below the page's new
    // top.
    const Location keep = currentLocation();
    QAbstractScrollArea::resizeEvent(event);
    if (m_autoScales)
        applyAutoScale();
    relayout();
    if (pageCountInternal() > 0) {
        const QRectF r = m_layout.pageRect(keep.page);
        if (!r.isNull())
            scrollDocumentTo(QPointF(horizontalScrollBar()->value(), r.top() + keep.top * r.height()));
    }
}

// The fraction does not depend on the scale, so the place survives a zoom or resize. With the
// page's top at 1000, its height 800 and the view's top at 1200 it is 0.25; a page that starts
// below the view's top gives 0.
CPDFView::Location CPDFView::currentLocation() const
{
    Location l;
    l.page = m_currentPage;
    const QRectF r = m_layout.pageRect(l.page);
    if (!r.isNull() && r.height() > 0) {
        const double top = -contentOrigin().y();
        l.top = std::clamp((top - r.top()) / r.height(), 0.0, 1.0);
    }
    return l;
}

// ---- rendering ------------------------------------------------------------------------------------------

double CPDFView::deviceScale() const
{
    // Device pixels for one unit of page size: a scale of 1.5 on a screen of ratio 2 gives 3.0.
    // Tile keys and tile rects are in this scale, not in m_scale.
    return m_scale * devicePixelRatioF();
}

QColor CPDFView::paperColor() const
{
    const QColor tint = CPDFPage::pageTintColor();
    return tint.isValid() ? tint : QColor(Qt::white);
}

// Folds the paper colour and the smoothing flag into one number. The flag flips a bit of the alpha
// byte, so for opaque paper the two settings cannot meet: white is 0xffffffff without smoothing
// and 0xbfffffff with it.
int CPDFView::settingsKey() const
{
    // Tiles made with another paper or smoothing are not shown.
    return int(paperColor().rgba() ^ (m_smooth ? 0x40000000u : 0u));
}

// A page of 595 x 842 at scale 2 is 1190 x 1684, about 2.0 million pixels, and comes back as one
// tile. At scale 4 it is 2380 x 3368, about 8.0 million, which is over the limit of 6291456, so it
// is cut into 3 columns and 4 rows, of which those meeting the given part are listed. The one-tile
// answer ignores that part, even when it is empty.
QList<CPDFView::Tile> CPDFView::tilesForPage(qint64 page, double scale, const QRectF& within) const
{
    QList<Tile> tiles;
    const CPDFPage* p = m_document ? m_document->page(page) : nullptr;
    // Written as a negation so that a scale that is not a number is refused along with zero and
    // negative ones.
    if (!p || !(scale > 0))
        return tiles;
    const QSizeF size = p->displaySize() * scale;
    const double width = std::max(1.0, std::ceil(size.width()));
    const double height = std::max(1.0, std::ceil(size.height()));
    PDFTileKey key;
    key.page = page;
    key.rotation = p->rotation();
    // The scale is kept in thousandths, so 1.2341 and 1.2344 share the key 1234 and the same
    // cached tiles.
    key.scaleKey = int(std::lround(scale * 1000));
    key.settings = settingsKey();
    if (width * height <= double(kWholePagePixels) && width <= 4 * kTileSize && height <= 4 * kTileSize) {
        tiles.append(Tile{key, QRect(0, 0, int(width), int(height))});
        return tiles;
    }
    // Only the tiles of the part asked for: a large page at a high zoom
    // has more tiles than could ever be listed.
    const QRectF part = within.intersected(QRectF(0, 0, width, height));
    if (part.isEmpty())
        return tiles;
    const int firstColumn = int(part.left() / kTileSize);
    // One pixel is taken off because the right edge is exclusive: a part ending at 1024 needs
    // column 0, and without this column 1 would be listed too.
    const int lastColumn = int((part.right() - 1) / kTileSize);
    const int firstRow = int(part.top() / kTileSize);
    const int lastRow = int((part.bottom() - 1) / kTileSize);
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = firstColumn; column <= lastColumn; ++column) {
            key.column = column;
            key.row = row;
            // Tiles in the last column and row are cut to the page: at a width of 2380, column 2
            // starts at 2048 and is 332 wide.
            const QRect piece(column * kTileSize, row * kTileSize,
                              int(std::min<double>(kTileSize, width - double(column) * kTileSize)),
                              int(std::min<double>(kTileSize, height - double(row) * kTileSize)));
            tiles.append(Tile{key, piece});
        }
    }
    return tiles;
}

// Clips the page to the viewport, makes the result relative to the page's corner, then scales it
// to device pixels. A wide page starting at x = -100 in a viewport of 800 shows its 100 to 900,
// which is 200 to 1800 at ratio 2. Null when nothing of the page is seen.
QRectF CPDFView::visiblePagePixels(qint64 page) const
{
    const double dpr = devicePixelRatioF();
    const QRectF pageRect = pageRectInView(page);
    const QRectF seen = pageRect.intersected(QRectF(QPointF(0, 0), QSizeF(viewport()->size())));
    if (seen.isEmpty())
        return QRectF();
    const QRectF inPage = seen.translated(-pageRect.topLeft());
    return QRectF(inPage.topLeft() * dpr, inPage.size() * dpr);
}

// Builds the complete list of missing images in order of urgency and hands it over as a whole.
// Scrolling, layout and painting all call it, so calling it too often is harmless: an unchanged
// list is not sent again.
void CPDFView::scheduleRendering()
{
    if (!m_renderer || !m_document || pageCountInternal() == 0)
        return;
    const double ds = deviceScale();
    const QRectF viewportRect(QPointF(0, 0), QSizeF(viewport()->size()));
    const QPointF origin = contentOrigin();
    const QRectF visible = viewportRect.translated(-origin);
    QList<qint64> shown = m_layout.pagesIn(visible);
    const QPointF middle = visible.center();
    // Pages are ordered by the distance of their centre from the middle of the view. Both loops
    // over the shown pages below depend on this order.
    std::sort(shown.begin(), shown.end(), [&](qint64 a, qint64 b) {
        const QPointF da = m_layout.pageRect(a).center() - middle;
        const QPointF db = m_layout.pageRect(b).center() - middle;
        return da.manhattanLength() < db.manhattanLength();
    });

    QList<PDFRenderRequest> requests;
    const QColor paper = paperColor();
    const int settings = settingsKey();
    // Gives no request when the small page is cached or the page has no size, which would
    // otherwise divide by zero. A longer side of 842 gives the scale 256 / 842, about 0.304, so
    // the key is 304 and the resolution about 21.9 dots per inch.
    const auto placeholderFor = [&](qint64 page) -> std::optional<PDFRenderRequest> {
        const CPDFPage* p = m_document->page(page);
        const QSizeF size = p->displaySize();
        const double longer = std::max(size.width(), size.height());
        if (!(longer > 0))
            return std::nullopt;
        PDFRenderRequest r;
        r.placeholder = true;
        r.key.page = page;
        r.key.rotation = p->rotation();
        const double scale = kPlaceholderSide / longer;
        r.key.scaleKey = int(std::lround(scale * 1000));
        r.key.settings = settings;
        r.dotsPerInch = 72.0 * scale;
        r.paper = paper;
        r.smooth = m_smooth;
        if (m_placeholders.contains(r.key))
            return std::nullopt;
        return r;
    };
    const auto tileRequest = [&](qint64 page, const Tile& tile) {
        PDFRenderRequest r;
        r.key = tile.key;
        r.pixelRect = tile.devicePixels;
        // A PDF point is 1/72 inch, so this resolution makes one point exactly ds pixels, matching
        // the tile rects.
        r.dotsPerInch = 72.0 * ds;
        r.paper = paper;
        r.smooth = m_smooth;
        return r;
    };
    // What is shown and has nothing yet: a quick small page first.
    for (qint64 page : shown) {
        // A single cached tile of the visible part is enough to do without the small page.
        bool any = false;
        for (const Tile& t : tilesForPage(page, ds, visiblePagePixels(page)))
            any = any || m_tiles.contains(t.key);
        if (!any)
            if (auto r = placeholderFor(page))
                requests.append(*r);
    }
    // The visible tiles, nearest the middle first.
    for (qint64 page : shown) {
        const QRectF seenPixels = visiblePagePixels(page);
        for (const Tile& t : tilesForPage(page, ds, seenPixels))
            if (!m_tiles.contains(t.key) && QRectF(t.devicePixels).intersects(seenPixels))
                requests.append(tileRequest(page, t));
    }
    // A little ahead: the pages around what is shown, whole pages only.
    const qint64 count = pageCountInternal();
    qint64 first = shown.isEmpty() ? m_currentPage : *std::min_element(shown.begin(), shown.end());
    qint64 last = shown.isEmpty() ? m_currentPage : *std::max_element(shown.begin(), shown.end());
    const bool twoUp = PDFPageLayout::isTwoUp(int(m_displayMode));
    // Forward pages come before backward ones. In the two-page modes the reach grows by one page
    // each way; otherwise kNoPage fills those places, and being the largest number it fails the
    // range check below.
    for (qint64 page : {last + 1, last + 2, first - 1, twoUp ? last + 3 : kNoPage, twoUp ? first - 2 : kNoPage}) {
        if (page < 0 || page >= count)
            continue;
        // The empty part makes a page that needs several tiles return none, so just pages that fit
        // in one tile are rendered ahead.
        const QList<Tile> tiles = tilesForPage(page, ds, QRectF());
        if (tiles.size() == 1 && !m_tiles.contains(tiles.first().key))
            requests.append(tileRequest(page, tiles.first()));
    }
    // Small pages for up to six neighbours on each side, nearest first. They go last in the list,
    // behind everything at full size.
    for (qint64 d = 1; d <= 6; ++d) {
        for (qint64 page : {last + d, first - d})
            if (page >= 0 && page < count)
                if (auto r = placeholderFor(page))
                    requests.append(*r);
    }

    QList<PDFTileKey> keys;
    keys.reserve(requests.size());
    for (const PDFRenderRequest& r : requests)
        keys.append(r.key);
    // Sending the same list again on each paint would disturb the renderer for nothing. The keys
    // are compared in order, so a change of priority alone is sent.
    if (keys == m_lastRequested)
        return;
    m_lastRequested = keys;
    m_renderer->setRequests(std::move(requests));
}

void CPDFView::tileRendered(const PDFRenderRequest& request, const QImage& image)
{
    // The next list will lack this image, as it is then cached. Taking its key out here keeps the
    // two lists equal, so the rest of the work is not requested anew after each delivery.
    m_lastRequested.removeOne(request.key);
    // The paper or the smoothing changed while this image was being made.
    if (request.key.settings != settingsKey())
        return;
    // A page poppler could not render is shown as blank paper, and not
    // asked for again.
    QImage shown = image;
    if (shown.isNull()) {
        shown = QImage(1, 1, QImage::Format_RGB32);
        shown.fill(paperColor());
    }
    if (request.placeholder)
        m_placeholders.insert(request.key, shown);
    else
        m_tiles.insert(request.key, shown);
    viewport()->update();
}

bool CPDFView::isRenderIdle() const
{
    return !m_renderer || m_renderer->isIdle();
}

// Uses the same test for visible tiles as scheduleRendering, and the two must stay in step, or the
// view could wait for a tile that was not asked for. Small pages standing in do not count. True
// without a document.
bool CPDFView::isFullyRendered() const
{
    if (!m_document)
        return true;
    const double ds = deviceScale();
    const QRectF visible = QRectF(QPointF(0, 0), QSizeF(viewport()->size())).translated(-contentOrigin());
    for (qint64 page : m_layout.pagesIn(visible)) {
        const QRectF seenPixels = visiblePagePixels(page);
        for (const Tile& t : tilesForPage(page, ds, seenPixels))
            if (QRectF(t.devicePixels).intersects(seenPixels) && !m_tiles.contains(t.key))
                return false;
    }
    return true;
}

// ---- drawing ----------------------------------------------------------------------------------------------

void CPDFView::paintEvent(QPaintEvent* event)
{
    {
        // The inner block ends the painter before anything is requested or signalled. Without a
        // document just the background is painted and the method ends here.
        QPainter painter(viewport());
        painter.fillRect(event->rect(), backgroundColor(m_inPresentationMode));
        if (!m_document)
            return;
        painter.setRenderHint(QPainter::SmoothPixmapTransform, m_smooth);
        const QPointF origin = contentOrigin();
        const QRectF visible = QRectF(event->rect()).translated(-origin);
        for (qint64 page : m_layout.pagesIn(visible)) {
            const QRectF target = m_layout.pageRect(page).translated(origin);
            drawPage(painter, page, target);
            drawPageAnnotations(painter, page);
            drawPageOverlays(painter, page);
            drawBookmarkRibbon(painter, page);
        }
    }
    // Asked on each paint as well, so that a visible tile that has dropped out of the cache is
    // rendered again.
    scheduleRendering();
    // Said once the painter is done: what waits for the first screen may start.
    if (isSignalConnected(QMetaMethod::fromSignal(&CPDFView::pagesOnScreenDrawn)) && isFullyRendered())
        emit pagesOnScreenDrawn();
}

void CPDFView::drawPage(QPainter& painter, qint64 page, const QRectF& rawTarget)
{
    const double dpr = devicePixelRatioF();
    // Starting on a whole device pixel lets tile pixels fall one to one on the screen, which keeps
    // the text sharp.
    const QRectF target(snapToDevice(rawTarget.x(), dpr), snapToDevice(rawTarget.y(), dpr), rawTarget.width(),
                        rawTarget.height());
    if (!m_inPresentationMode) {
        // A faint edge, so white pages stand out from each other.
        painter.fillRect(target.adjusted(-1, -1, 1, 1), QColor(0, 0, 0, 60));
    }
    // Until an image arrives, the page shows as blank paper.
    painter.fillRect(target, paperColor());

    const double ds = deviceScale();
    const QRectF device(0, 0, painter.device()->width(), painter.device()->height());
    // The clip rect is empty when the painter has no clip set, so the whole device is taken then.
    const QRectF visible = painter.clipBoundingRect().isEmpty() ? device : painter.clipBoundingRect();
    const QRectF seen = target.intersected(visible).translated(-target.topLeft());
    const QList<Tile> tiles = tilesForPage(page, ds, QRectF(seen.topLeft() * dpr, seen.size() * dpr));
    if (tiles.isEmpty())
        return;
    bool complete = true;
    for (const Tile& t : tiles) {
        // Tile rects are in device pixels and the painter works in view units. At ratio 2, column
        // 1 starts 1024 / 2 = 512 to the right of the page's edge.
        const QRectF where(target.topLeft() + QPointF(t.devicePixels.topLeft()) / dpr, QSizeF(t.devicePixels.size()) / dpr);
        if (where.intersects(visible) && !m_tiles.contains(t.key))
            complete = false;
    }
    if (!complete) {
        // Stand-ins, coarsest first: the small page, then the page at other scales.
        const CPDFPage* p = m_document->page(page);
        for (const PDFTileKey& key : m_placeholders.keysForPage(page)) {
            if (key.rotation != p->rotation() || key.settings != settingsKey())
                continue;
            const QImage image = m_placeholders.find(key);
            painter.drawImage(target, image);
            break;
        }
        for (const PDFTileKey& key : m_tiles.keysForPage(page)) {
            if (key.rotation != p->rotation() || key.settings != settingsKey()
                || key.scaleKey == tiles.first().key.scaleKey || key.scaleKey <= 0)
                continue;
            const QImage image = m_tiles.find(key);
            if (image.width() <= 1)
                continue;  // a page that could not be rendered
            // Their device pixels in our view pixels.
            const double factor = m_scale / (key.scaleKey / 1000.0);
            const QRectF piece(QPointF(key.column * kTileSize, key.row * kTileSize) * factor,
                               QSizeF(image.size()) * factor);
            painter.drawImage(piece.translated(target.topLeft()), image);
        }
    }
    for (const Tile& t : tiles) {
        const QRectF where(target.topLeft() + QPointF(t.devicePixels.topLeft()) / dpr, QSizeF(t.devicePixels.size()) / dpr);
        if (!where.intersects(visible))
            continue;
        const QImage image = m_tiles.find(t.key);
        if (!image.isNull())
            painter.drawImage(where, image);
    }
}

void CPDFView::drawPageOverlays(QPainter& painter, qint64 page)
{
    // Selection boxes are kept for the unturned page; this transform adds the rotation, the scale
    // and the page's place.
    const QTransform toView = displayToView(page);
    painter.save();
    // Search hits: yellow (or their own colour), under a multiply so the
    // text stays readable.
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    for (const std::shared_ptr<CPDFSelection>& hit : std::as_const(m_highlighted)) {
        if (!hit)
            continue;
        const QColor colour = hit->color().isValid() ? hit->color() : QColor(Qt::yellow);
        for (const QRectF& r : hit->rectsForPage(page))
            painter.fillRect(toView.mapRect(r), colour);
    }
    if (m_selection) {
        QColor colour = palette().color(QPalette::Active, QPalette::Highlight);
        // Multiplying darkens what lies below, so the highlight colour is brightened first to keep
        // the selected text legible.
        colour = colour.lighter(150);
        for (const QRectF& r : m_selection->rectsForPage(page))
            painter.fillRect(toView.mapRect(r), colour);
    }
    // Also ends the multiply mode, so the dimming below blends by its alpha as usual.
    painter.restore();

    // The rectangle of tool mode 3: the rest of every page dimmed, and its handles.
    if (m_toolMode == 3 && m_selectionPageIndex != kNoPage && !m_selectionRect.isEmpty()) {
        const QRectF pageBox = pageRectInView(page);
        // With the odd-even rule, the area inside both rects is left unfilled, which cuts the
        // chosen rectangle out of the shade. On other pages there is one rect, and the whole page
        // is dimmed.
        QPainterPath dim;
        dim.addRect(pageBox);
        if (page == m_selectionPageIndex)
            dim.addRect(convertRectFromPage(m_selectionRect, page));
        dim.setFillRule(Qt::OddEvenFill);
        painter.fillPath(dim, QColor(0, 0, 0, 153));
        if (page == m_selectionPageIndex) {
            const QRectF r = convertRectFromPage(m_selectionRect, page);
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(Qt::white, 1.25));
            painter.setBrush(QColor(102, 102, 102, 230));
            // The handles are drawn in view units, with a radius of 0.875 * 5 = 4.375, so they
            // keep their size at any zoom.
            const double s = 5.0;
            for (QPointF c : {QPointF(r.left(), r.center().y()), QPointF(r.center().x(), r.top()),
                              QPointF(r.center().x(), r.bottom()), QPointF(r.right(), r.center().y()),
                              r.topLeft(), r.bottomLeft(), r.topRight(), r.bottomRight()})
                painter.drawEllipse(c, 0.875 * s, 0.875 * s);
            painter.restore();
        }
    }
}

// ---- geometry -----------------------------------------------------------------------------------------------

QRectF CPDFView::visibleContentRect() const
{
    if (!m_document)
        return QRectF();
    const QSizeF doc = m_layout.documentSize();
    const QRectF content(contentOrigin(), doc);
    return content.intersected(QRectF(QPointF(0, 0), QSizeF(viewport()->size())));
}

// Looks up the pages nearest to two opposite corners of the visible content, so a corner in a gap
// between pages still counts. The second number includes the first page: corners on pages 4 and 6
// give (4, 3).
std::pair<qint64, qint64> CPDFView::visiblePageIndexRange() const
{
    const QRectF visible = visibleContentRect();
    if (visible.isEmpty())
        return {kNoPage, 0};
    const qint64 first = pageForPoint(visible.topLeft(), true);
    const qint64 last = pageForPoint(visible.bottomRight(), true);
    if (first < 0 || last < 0)
        return {kNoPage, 0};
    return {std::min(first, last), std::abs(last - first) + 1};
}

bool CPDFView::hasScrollContents() const
{
    return verticalScrollBar()->isVisible() && verticalScrollBar()->maximum() > 0;
}

QRectF CPDFView::pageRectInView(qint64 page) const
{
    const QRectF r = m_layout.pageRect(page);
    return r.isNull() ? r : r.translated(contentOrigin());
}

qint64 CPDFView::pageForPoint(QPointF viewPoint, bool nearest) const
{
    const QPointF doc = viewPoint - contentOrigin();
    return nearest ? m_layout.nearestPage(doc) : m_layout.pageAt(doc);
}

// Answers the identity when the page is missing or not laid out. That looks like a valid
// transform, so callers have to know the page is there.
QTransform CPDFView::displayToView(qint64 page) const
{
    const CPDFPage* p = m_document ? m_document->page(page) : nullptr;
    const QRectF r = pageRectInView(page);
    if (!p || r.isNull())
        return QTransform();
    return p->geometry().displayToView(p->rotation(), m_scale, r.topLeft());
}

QTransform CPDFView::viewToDisplay(qint64 page) const
{
    bool invertible = false;
    const QTransform inverse = displayToView(page).inverted(&invertible);
    return invertible ? inverse : QTransform();
}

// The rect is normalized first, so one with a negative width or height is accepted. The result is
// the upright box around the mapped corners, which also holds for turned pages.
QRectF CPDFView::convertRectFromPage(const QRectF& pageRect, qint64 page) const
{
    const CPDFPage* p = m_document ? m_document->page(page) : nullptr;
    const QRectF r = pageRectInView(page);
    if (!p || r.isNull())
        return QRectF();
    return p->geometry().pageToView(p->rotation(), m_scale, r.topLeft()).mapRect(pageRect.normalized());
}

// The result is not clipped to the page: a view rect reaching past its edge gives page coordinates
// outside it.
QRectF CPDFView::convertRectToPage(const QRectF& viewRect, qint64 page) const
{
    const CPDFPage* p = m_document ? m_document->page(page) : nullptr;
    const QRectF r = pageRectInView(page);
    if (!p || r.isNull())
        return QRectF();
    return p->geometry().viewToPage(p->rotation(), m_scale, r.topLeft()).mapRect(viewRect.normalized());
}

// A missing page gives (0, 0), which is also a real point in page space, so check the page before
// using the answer.
QPointF CPDFView::convertPointToPage(QPointF viewPoint, qint64 page) const
{
    const CPDFPage* p = m_document ? m_document->page(page) : nullptr;
    const QRectF r = pageRectInView(page);
    if (!p || r.isNull())
        return QPointF();
    return p->geometry().viewToPage(p->rotation(), m_scale, r.topLeft()).map(viewPoint);
}

// ---- events ---------------------------------------------------------------------------------------------------

void CPDFView::changeEvent(QEvent* event)
{
    // The selection colour is read from the palette at each paint, so a repaint is all a new
    // palette needs.
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        viewport()->update();
}
