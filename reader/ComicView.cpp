/*
 * Shows a comic on one of two stacked surfaces: a scroll area with drawn pages, or a web view for
 * the modes the pager calls web modes. Moves go through the pager, which holds the current page
 * and the history; showPage then draws and a notification is posted. Drawn pages not yet at hand
 * are loaded on the thread pool while a notice stands in, until pageLoaded swaps them in. In the
 * web modes scrolling also flows back: a timer runs a script that reports the page shown, and the
 * pager follows it.
 */
#include "reader/ComicView.h"

#include "app/PageThumbnailSource.h"

#include <QApplication>
#include <QBuffer>
#include <QEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QThreadPool>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "app/IDocContentsViewController.h"
#include "formats/CDestination.h"
#include "formats/MergedBookPage.h"
#include "formats/OPEBProtocol.h"
#include "formats/comic/CBZDocument.h"
#include "foundation/EventUtils.h"
#include "platform/Notify.h"
#include "reader/CWebView.h"
#include "reader/ComicContentView.h"

using namespace wf;

namespace {

// The style of the two generated pages, from the application's resources.
QString comicStyleSheet()
{
    QFile file(QStringLiteral(":/comic.css"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString styleInjection()
{
    QString css = comicStyleSheet();
    // The style is placed in a JavaScript template literal, where these three characters have a
    // meaning. Backslashes must be doubled first; done last, the step would also double those just
    // put before the backticks and dollar signs.
    css.replace(u'\\', QLatin1String("\\\\")).replace(u'`', QLatin1String("\\`")).replace(u'$', QLatin1String("\\$"));
    return QStringLiteral("(function(){var s=document.createElement('style');s.textContent=`%1`;"
                          "(document.head||document.documentElement).appendChild(s);})();")
        .arg(css);
}

// The page whose block holds the middle of the window: the left page of a
// spread. -1 when there is none.
const char* const kShownPageScript =
    "(function(){var y=window.innerHeight/2;"
    "var els=document.querySelectorAll('.comic_img,.comic_img2.left');"
    "for(var i=0;i<els.length;i++){var r=els[i].getBoundingClientRect();"
    "if(r.top<=y&&r.bottom>y)return parseInt(els[i].id.substring(5),10);}"
    "return -1;})()";

} // namespace

ComicView::ComicView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("comicView"));
    setFocusPolicy(Qt::StrongFocus);
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    m_scrollView = new QScrollArea(this);
    m_scrollView->setObjectName(QStringLiteral("comicScrollView"));
    m_scrollView->setFrameShape(QFrame::NoFrame);
    // The content view sets its own size from viewport and zoom; a resizable widget would be
    // stretched back to the viewport.
    m_scrollView->setWidgetResizable(false);
    m_scrollView->setFocusPolicy(Qt::NoFocus);
    QPalette dark = m_scrollView->palette();
    dark.setColor(QPalette::Window, ComicContentView::kBackground);
    m_scrollView->setPalette(dark);
    m_scrollView->setBackgroundRole(QPalette::Window);
    m_contentView = new ComicContentView;
    m_scrollView->setWidget(m_contentView);
    // The viewport's events bring resizes, wheel turns and pointer moves; the content view lies
    // over it and is filtered too for the moves.
    m_scrollView->viewport()->installEventFilter(this);
    // The pointer near an edge offers the page-turn overlay.
    m_scrollView->viewport()->setMouseTracking(true);
    m_contentView->setMouseTracking(true);
    m_contentView->installEventFilter(this);
    m_stack->addWidget(m_scrollView);

    // Each start restarts the running timer, so a long scroll leads to one reading, 100 ms after
    // its last movement.
    m_scrollReadTimer.setSingleShot(true);
    m_scrollReadTimer.setInterval(100);
    connect(&m_scrollReadTimer, &QTimer::timeout, this, &ComicView::readWebPagePosition);
}

ComicView::~ComicView()
{
    // Workers may still be decoding. They are told to stop, and their results find a null guarded
    // pointer later.
    stopPageLoads();
    // The scroll area is a child and is deleted only in QWidget's destructor, when the members
    // used by eventFilter no longer exist.
    m_scrollView->viewport()->removeEventFilter(this);
    if (m_holder)
        m_holder->removeDoc();
    // The page goes before its profile.
    delete m_webView;
    delete m_webPage.data();
    delete m_profile;
}

// ---- showing a comic --------------------------------------------------------------------------

IRealViewDelegate* ComicView::delegate() const
{
    // A delegate that is also a QObject is treated as gone once m_delegateObject reads null. One
    // of another kind cannot be followed and is returned as it was given.
    if (m_delegateIsObject && !m_delegateObject)
        return nullptr;
    return m_delegate;
}

IRealDocument* ComicView::document() const
{
    return m_document.get();
}

void ComicView::showDocument(const std::shared_ptr<CBZDocument>& document, QWidget*, IRealViewDelegate* delegate)
{
    m_delegate = delegate;
    m_delegateObject = dynamic_cast<QObject*>(delegate);
    m_delegateIsObject = m_delegateObject != nullptr;
    // Loads are kept by page index alone. An entry left over for page 3 would make loadPageLater
    // skip page 3 of the new comic, and its notice would stay.
    stopPageLoads();
    m_document = document;
    m_pager.setPageCount(document ? document->pageCount() : 0);
    m_pager.clearHistory();
    // A holder exists once the web view was made, which can be before there is a comic. The new
    // holder has to reach the profile's scheme handler as well, or web requests would go on using
    // the old one.
    if (m_holder) {
        m_holder->removeDoc();
        m_holder = MyDocDelegate::holderForDoc(std::weak_ptr<OpenEBookDoc>(document), QStringLiteral("utf-8"));
        if (auto* handler = m_profile ? m_profile->findChild<OPEBSchemeHandler*>() : nullptr)
            handler->setHolder(m_holder);
    }
    if (!m_document)
        return;
    // The opening page becomes the first history entry, so that the first jump has somewhere to go
    // back to.
    m_pager.recordHistory(m_pager.currentIndex());
    postPageChanged();
    showPage();
}

void ComicView::clearContent()
{
    stopPageLoads();
    m_document.reset();
    // The source shares ownership of the comic; keeping it here would keep the document alive
    // after its release.
    m_thumbnailSource.reset();
    if (m_holder)
        m_holder->removeDoc();
    m_pager.setPageCount(0);
    m_pager.clearHistory();
    m_contentView->clearPages();
    // Besides unloading the pages, this makes the page's address differ from the comic's, so the
    // next showPage loads in full and does not try to scroll.
    if (m_webPage)
        m_webPage->load(QUrl(QStringLiteral("about:blank")));
}

// ---- pages -------------------------------------------------------------------------------------

void ComicView::_goToPageByIndex(qint64 index)
{
    // Checked before the cast: -1 as an unsigned number would be a huge index.
    if (!m_document || index < 0)
        return;
    // If the pager does not take the index, nothing is redrawn or announced.
    if (!m_pager.setCurrentIndex(quint64(index)))
        return;
    showPage();
    postPageChanged();
}

// A jump is recorded in the history, while page turns use _goToPageByIndex directly and leave no
// entry. The page is recorded after the move, so the entry holds what the pager settled on.
void ComicView::goToPageByIndex(qint64 index)
{
    _goToPageByIndex(index);
    if (!m_document)
        return;
    m_pager.recordHistory(m_pager.currentIndex());
    historyChanged();
}

void ComicView::goToNextPage()
{
    if (!m_document)
        return;
    // No target means that there is nowhere to turn in this direction, and the call does nothing.
    if (const auto target = m_pager.stepTarget(ComicPager::kFlipForward))
        _goToPageByIndex(qint64(*target));
}

void ComicView::goToPreviousPage()
{
    if (!m_document)
        return;
    if (const auto target = m_pager.stepTarget(ComicPager::kFlipBackward))
        _goToPageByIndex(qint64(*target));
}

void ComicView::goToRealNextPage()
{
    // Here the pager does the move itself and tells whether there was one, so drawing and
    // notifying are left to do.
    if (!m_document || !m_pager.goToRealNextPage())
        return;
    showPage();
    postPageChanged();
}

void ComicView::goToRealPreviousPage()
{
    if (!m_document || !m_pager.goToRealPreviousPage())
        return;
    showPage();
    postPageChanged();
}

void ComicView::goToLastPage()
{
    // Guarded because the count is unsigned: 0 - 1 would wrap round to a huge index.
    if (m_pager.pageCount() > 0)
        goToPageByIndex(qint64(m_pager.pageCount() - 1));
}

void ComicView::goBack()
{
    if (const std::optional<quint64> page = m_pager.goBack())
        _gotoHistoryItem(*page);
}

void ComicView::goForward()
{
    if (const std::optional<quint64> page = m_pager.goForward())
        _gotoHistoryItem(*page);
}

void ComicView::_gotoHistoryItem(quint64 page)
{
    // The move that does not record is used on purpose: recording here would add a new entry while
    // walking through the old ones.
    _goToPageByIndex(qint64(page));
    historyChanged();
}

void ComicView::postPageChanged()
{
    Notify::post(kPDFViewPageChangedNotification, this);
}

void ComicView::historyChanged()
{
    Notify::post(kPDFViewChangedHistoryNotification, this);
}

void ComicView::showPage()
{
    if (!m_document)
        return;
    if (ComicPager::isWebMode(m_pager.displayMode())) {
        ensureWebView();
        // Marks a move made by the program. A script answer asked for before it is now out of
        // date, and readWebPagePosition drops it.
        ++m_webMoves;
        // Addresses within one comic and mode differ in the fragment alone, such as #page_3 and
        // #page_7, so the comparisons below leave it out.
        const QUrl url = webPageURL();
        // Within the page already shown, a move is a scroll.
        if (m_webPage->url().adjusted(QUrl::RemoveFragment) == url.adjusted(QUrl::RemoveFragment)
            && m_webPage->bookURL() == url.adjusted(QUrl::RemoveFragment)) {
            // The page's own scripts are switched off; the application world still runs ours.
            m_webPage->runJavaScript(QStringLiteral("(function(){var e=document.getElementById('page_%1');"
                                                    "if(e)e.scrollIntoView();})()")
                                         .arg(m_pager.currentIndex()),
                                     QWebEngineScript::ApplicationWorld);
            return;
        }
        m_webPage->setBookURL(url.adjusted(QUrl::RemoveFragment));
        m_webPage->load(url);
        return;
    }
    setPageImageForContent();
}

void ComicView::setPageImageForContent()
{
    if (!m_document) {
        m_contentView->clearPages();
        return;
    }
    const ComicPager::Spread spread = m_pager.spread();
    // Pages turned past need not be finished, but loads for the pages now wanted go on. Stopping
    // those too would start the same work again.
    stopPageLoads(spread.first, spread.second);
    const QImage first = pageImage(spread.first);
    const QImage second = pageImage(spread.second);
    // Goes before the scroll bars are set, so the old page does not appear at the new position.
    m_contentView->setFirstPage(first, second);
    // A new page starts at its top, across its middle.
    m_scrollView->verticalScrollBar()->setValue(0);
    QScrollBar* across = m_scrollView->horizontalScrollBar();
    across->setValue((across->minimum() + across->maximum()) / 2);
}

// The order of the checks matters. An index outside the book gives a null image, which leaves that
// side of a spread empty; a page known to have failed gets its notice without another attempt; a
// page not at hand starts a load and gets the unpacking notice. What remains is fetched here, on
// the interface thread.
QImage ComicView::pageImage(qint64 index)
{
    if (!m_document || index < 0 || quint64(index) >= m_document->pageCount())
        return QImage();
    if (m_unreadablePages.contains(index))
        return ComicContentView::undecodablePage();
    if (!m_document->pageImageIsAtHand(quint64(index))) {
        loadPageLater(index);
        return ComicContentView::unpackingPage();
    }
    const QImage image = m_document->getPageImage(quint64(index));
    // A page that is there but cannot be decoded says so, instead of a blank.
    return image.isNull() ? ComicContentView::undecodablePage() : image;
}

void ComicView::loadPageLater(qint64 index)
{
    // Repaints and flips may ask for the same page again while it loads; one worker per page is
    // enough.
    if (m_pageLoads.contains(index))
        return;
    // The flag serves two ends: setting it asks the worker to stop, and its address tells this
    // load from a later one for the same page.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    m_pageLoads.insert(index, stop);
    QPointer<ComicView> self(this);
    // Shared ownership keeps the document alive through the load, even if the view closes or shows
    // another comic meanwhile.
    std::shared_ptr<CBZDocument> document = m_document;
    QThreadPool::globalInstance()->start([self, document, index, stop] {
        // Decoded into the document's cache of pages, where the view finds it.
        const bool decoded = !document->getPageImage(quint64(index), stop.get()).isNull();
        // Posted to the application object because the view may be destroyed while the worker
        // runs. The guarded pointer is tested on the interface thread, where views are deleted.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, document, index, stop, decoded] {
                if (self)
                    self->pageLoaded(document.get(), index, stop, decoded);
            },
            Qt::QueuedConnection);
    });
}

void ComicView::pageLoaded(const CBZDocument* document, qint64 index, const std::shared_ptr<std::atomic<bool>>& stop,
                           bool decoded)
{
    // Comparing flags and not just indexes matters when the reader leaves page 5 and returns: two
    // loads for 5 may report, and the one whose flag is in the map counts.
    if (m_pageLoads.value(index) != stop || document != m_document.get())
        return;  // given up, or for a comic no longer shown
    m_pageLoads.remove(index);
    // Not to be tried again and again: a page that came but does not
    // decode is in the archive's cache and says so by itself.
    if (!decoded && !m_document->pageImageIsAtHand(quint64(index)))
        m_unreadablePages.insert(index);
    // The reader may have turned on in the meantime; then the result just waits in the document's
    // cache. The pages are set directly and not through setPageImageForContent, which would throw
    // the scroll position back to the top.
    const ComicPager::Spread spread = m_pager.spread();
    if (spread.first == index || spread.second == index)
        m_contentView->setFirstPage(pageImage(spread.first), pageImage(spread.second));
}

void ComicView::stopPageLoads(qint64 keepFirst, qint64 keepSecond)
{
    for (auto it = m_pageLoads.begin(); it != m_pageLoads.end();) {
        if (it.key() == keepFirst || it.key() == keepSecond) {
            ++it;
            continue;
        }
        // This is a request: the worker may still finish and report. With its entry gone,
        // pageLoaded ignores the report.
        it.value()->store(true);
        // Erasing invalidates the iterator, so the loop goes on from the one returned.
        it = m_pageLoads.erase(it);
    }
    // With no page to keep, the failures are forgotten as well, and those pages may be tried again
    // at the next showing.
    if (keepFirst < 0 && keepSecond < 0)
        m_unreadablePages.clear();
}

// ---- thumbnails ------------------------------------------------------------------------------------

namespace {

// The reader is shared with the view: its archive and its decoding guard
// themselves, so the store's worker may read pages while the view shows others.
class ComicThumbnailSource : public IPageThumbnailSource {
public:
    // Members are initialised in the order they are declared, so m_document is already set when
    // key and count are read from it. The parameter has been moved from by then and must not be
    // used.
    explicit ComicThumbnailSource(std::shared_ptr<CBZDocument> document)
        : m_document(std::move(document)), m_key(QStringLiteral("comic-") + m_document->fingerPrint()),
          m_count(qint64(m_document->pageCount()))
    {
    }
    QString cacheKey() const override { return m_key; }
    qint64 pageCount() const override { return m_count; }
    // Tells the store that renderPage may be called off the interface thread; that method
    // therefore uses nothing of the view.
    bool rendersOnWorker() const override { return true; }
    QImage renderPage(qint64 page, int size) override
    {
        if (page < 0 || page >= m_count)
            return QImage();
        return m_document->thumbImageAtPage(quint64(page), size);
    }

private:
    std::shared_ptr<CBZDocument> m_document;
    QString m_key;
    qint64 m_count;
};

} // namespace

std::shared_ptr<IPageThumbnailSource> ComicView::pageThumbnailSource()
{
    if (!m_document)
        return nullptr;
    // Made on first request and then handed out again, so callers share one source.
    if (!m_thumbnailSource)
        m_thumbnailSource = std::make_shared<ComicThumbnailSource>(m_document);
    return m_thumbnailSource;
}

bool ComicView::canRenderPagesToPDF() const
{
    return m_document && m_document->pageCount() > 0;
}

// Builds the PDF on a worker and hands it to done on the interface thread. Empty data stands for
// failure, or for a view that is gone by then. With no pages to render, done is called at once,
// before this method returns.
void ComicView::renderPagesToPDF(const QList<qint64>& pages, std::function<void(const QByteArray& pdf)> done,
                                 std::function<void(qint64 pagesDone)> progress)
{
    Q_UNUSED(progress);  // pictures are quick to lay on pages: no progress to tell
    if (!done)
        return;
    if (!canRenderPagesToPDF()) {
        done({});
        return;
    }
    // An empty list asks for the whole comic.
    QList<qint64> wanted = pages;
    if (wanted.isEmpty())
        for (quint64 i = 0; i < m_document->pageCount(); ++i)
            wanted.append(qint64(i));
    // Sorting comes first because unique removes neighbouring duplicates alone: 4, 1, 4 becomes 1,
    // 4, 4 and then 1, 4.
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    const std::shared_ptr<CBZDocument> document = m_document;
    QPointer<ComicView> self(this);
    QThreadPool::globalInstance()->start([self, document, wanted, done] {
        QByteArray pdf;
        {
            // This block ends before the data is posted, so painter, writer and buffer are
            // finished with the bytes by then.
            QBuffer buffer(&pdf);
            buffer.open(QIODevice::WriteOnly);
            QPdfWriter writer(&buffer);
            // At 72 dots per inch one painter unit is one point, so an 800 by 1200 picture fills a
            // page of 800 by 1200 points exactly.
            writer.setResolution(72);
            writer.setCreator(QStringLiteral("Wrenfield"));
            QPainter painter;
            bool first = true;
            for (qint64 index : wanted) {
                if (index < 0 || quint64(index) >= document->pageCount())
                    continue;
                const QImage page = document->_pageImage(quint64(index));
                // A page without a picture still takes up a blank sheet, so the pages after it
                // keep their place.
                const QSizeF size = page.isNull() ? QSizeF(612, 792) : QSizeF(page.size());
                // Size and margins take effect on the next page begun, so they are set before
                // begin or newPage.
                writer.setPageSize(QPageSize(size, QPageSize::Point, QString(), QPageSize::ExactMatch));
                writer.setPageMargins(QMarginsF());
                // begin opens the first page by itself. Calling newPage for it too would put an
                // empty sheet in front.
                if (first) {
                    if (!painter.begin(&writer))
                        break;
                    first = false;
                } else {
                    writer.newPage();
                }
                if (!page.isNull())
                    painter.drawImage(QRectF(QPointF(0, 0), size), page);
            }
            // A painter that never started means that no page was written; whatever the buffer
            // holds is cleared, so the caller sees a failure.
            if (painter.isActive())
                painter.end();
            else
                pdf.clear();
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, done, pdf] { done(self ? pdf : QByteArray()); }, Qt::QueuedConnection);
    });
}

// ---- page flips ------------------------------------------------------------------------------------

QImage ComicView::getFlipImage(int direction, QRectF* rect)
{
    const qint64 page = m_document ? m_pager.flipImagePage(direction) : -1;
    if (page < 0)
        return QImage();
    const QImage image = pageImage(page);
    if (image.isNull())
        return QImage();
    const QRectF r = ComicContentView::pageRectForImage(image.size(), QRectF(m_contentView->rect()));
    if (rect)
        *rect = r;
    if (r.isEmpty())
        return image;
    return image.scaled(r.size().toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void ComicView::_finishFlipPage(int direction)
{
    if (!m_document)
        return;
    // Mode 0 ends a flip as an ordinary page turn; the other modes take their target from the
    // pager's flip rule. Neither way adds to the history.
    if (m_pager.displayMode() == 0) {
        if (direction == ComicPager::kFlipBackward)
            goToPreviousPage();
        else if (direction == ComicPager::kFlipForward)
            goToNextPage();
        return;
    }
    if (direction == ComicPager::kFlipBackward || direction == ComicPager::kFlipForward)
        _goToPageByIndex(qint64(m_pager.flipTarget(direction)));
}

// ---- layout ----------------------------------------------------------------------------------------

QWidget* ComicView::frontView() const
{
    return m_stack->currentWidget();
}

void ComicView::_setContentsView(QWidget* view)
{
    if (view && m_stack->currentWidget() != view)
        m_stack->setCurrentWidget(view);
}

void ComicView::setDisplayModeOnly(qint64 mode)
{
    // Sets the pager and brings the matching surface to the front without drawing a page;
    // setDisplayMode adds that.
    m_pager.setDisplayMode(mode);
    if (ComicPager::isWebMode(mode)) {
        // The web view is made on first use and must exist before it can be put in front.
        ensureWebView();
        _setContentsView(m_webView);
    } else {
        _setContentsView(m_scrollView);
    }
}

void ComicView::setDisplayMode(qint64 mode)
{
    // Choosing the current mode again neither redraws the page nor posts the notification.
    if (mode == m_pager.displayMode())
        return;
    setDisplayModeOnly(mode);
    // Without a comic the mode is just kept; showDocument draws in it later.
    if (m_document)
        showPage();
    if (m_docViewController) {
        if (ComicPager::isWebMode(mode))
            m_docViewController->closePageController();
        else
            m_docViewController->startPageController();
    }
    Notify::post(kPDFViewDisplayModeChangedNotification, this);
}

// ---- zoom --------------------------------------------------------------------------------------------

double ComicView::scaleFactor() const
{
    return m_contentView->scaleFactor();
}

void ComicView::setScaleFactor(double factor)
{
    if (ComicPager::isWebMode(m_pager.displayMode()))
        return;
    // The middle of what shows stays in the middle.
    QScrollBar* bars[] = {m_scrollView->horizontalScrollBar(), m_scrollView->verticalScrollBar()};
    // Taken before resizing: the middle of the viewport as a share of the page. With page and
    // viewport 800 wide the share is 0.5; at factor 2 the page is 1600 wide and the bar goes to
    // 0.5 * 1600 - 400 = 400.
    const QSize before = m_contentView->size();
    const QSize viewport = m_scrollView->viewport()->size();
    const double centre[] = {
        before.width() > 0 ? (bars[0]->value() + viewport.width() / 2.0) / before.width() : 0.5,
        before.height() > 0 ? (bars[1]->value() + viewport.height() / 2.0) / before.height() : 0.5};
    m_contentView->setScaleFactor(factor);
    const QSize after = m_contentView->size();
    // A scroll bar cuts values to its current range, so the new range has to be set before the new
    // position.
    bars[0]->setRange(0, std::max(0, after.width() - viewport.width()));
    bars[1]->setRange(0, std::max(0, after.height() - viewport.height()));
    bars[0]->setValue(int(std::lround(centre[0] * after.width() - viewport.width() / 2.0)));
    bars[1]->setValue(int(std::lround(centre[1] * after.height() - viewport.height() / 2.0)));
    // The factor is read back from the content view, so what gets stored is the limited value and
    // not the one asked for.
    if (IRealViewDelegate* d = delegate())
        d->setPreference(double(float(m_contentView->scaleFactor())), kZoomFactorKey);
}

void ComicView::zoomIn()
{
    if (canZoomIn())
        setScaleFactor(ComicPager::zoomedIn(scaleFactor()));
}

void ComicView::zoomOut()
{
    if (canZoomOut())
        setScaleFactor(ComicPager::zoomedOut(scaleFactor()));
}

// ---- events --------------------------------------------------------------------------------------------

bool ComicView::scrollZoomedPage(int direction, bool wholeScreen)
{
    QScrollBar* bar = m_scrollView->verticalScrollBar();
    if (ComicPager::isWebMode(m_pager.displayMode()) || bar->maximum() <= bar->minimum())
        return false;
    if ((direction > 0 && bar->value() >= bar->maximum()) || (direction < 0 && bar->value() <= bar->minimum()))
        return false;
    // A screen step keeps a tenth of the old view in sight: a page step of 600 moves 540. An arrow
    // step in a viewport 600 high moves 75. The minimum of 1 keeps tiny views moving.
    const int step = wholeScreen ? std::max(1, bar->pageStep() - bar->pageStep() / 10)
                                 : std::max(1, m_scrollView->viewport()->height() / 8);
    bar->setValue(bar->value() + direction * step);
    return true;
}

void ComicView::keyPressEvent(QKeyEvent* event)
{
    // A page larger than the view scrolls first; at its end the page turns.
    const int key = event->key();
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::ShiftModifier) {
        const bool space = key == Qt::Key_Space;
        const int direction = (key == Qt::Key_Down || (space && event->modifiers() == Qt::NoModifier)) ? 1
            : (key == Qt::Key_Up || (space && event->modifiers() == Qt::ShiftModifier))               ? -1
                                                                                                       : 0;
        // Shift counts together with the space bar, where it means backwards. Shift with an arrow
        // key goes on to the pager's key table.
        if (direction != 0 && (event->modifiers() == Qt::NoModifier || space)
            && scrollZoomedPage(direction, space)) {
            event->accept();
            return;
        }
    }
    // Reached when scrolling did not use the key, so a page at its end, or one that fits, turns
    // here.
    switch (ComicPager::actionForKey(firstCharacter(event), standardModifierFlags(event))) {
    case ComicPager::KeyAction::NextPage:
        goToNextPage();
        event->accept();
        return;
    case ComicPager::KeyAction::PreviousPage:
        goToPreviousPage();
        event->accept();
        return;
    case ComicPager::KeyAction::FirstPage:
        goToFirstPage();
        event->accept();
        return;
    case ComicPager::KeyAction::LastPage:
        goToLastPage();
        event->accept();
        return;
    case ComicPager::KeyAction::PassOn:
        break;
    }
    // The base class leaves the event unaccepted, so a parent widget can still act on the key.
    QWidget::keyPressEvent(event);
}

bool ComicView::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            setScaleFactor(ComicPager::magnified(scaleFactor(), gesture->value()));
            return true;
        }
    }
    return QWidget::event(event);
}

bool ComicView::eventFilter(QObject* watched, QEvent* event)
{
    // Moves are passed on but not consumed. They come in the coordinates of the widget under the
    // pointer, and are converted to this view's before the delegate gets them.
    if (event->type() == QEvent::MouseMove && (watched == m_contentView || watched == m_scrollView->viewport())) {
        if (IRealViewDelegate* d = delegate(); d && m_document) {
            auto* source = static_cast<QWidget*>(watched);
            const QPoint p = source->mapTo(this, static_cast<QMouseEvent*>(event)->position().toPoint());
            d->CBookView_toggleOperationsWindow(this, p);
        }
    }
    // The fitted page size depends on the viewport, so each resize is handed on and the page is
    // fitted again.
    if (watched == m_scrollView->viewport() && event->type() == QEvent::Resize)
        m_contentView->setViewportSize(m_scrollView->viewport()->size());
    // A wheel over a page that fits the view turns pages, a notch a page
    // (a spread); over a larger page it scrolls.
    if (watched == m_scrollView->viewport() && event->type() == QEvent::Wheel && m_document) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        QScrollBar* bar = m_scrollView->verticalScrollBar();
        // A scroll phase is reported by touchpads and the like; those events go on to the scroll
        // area, and plain wheels turn pages.
        if (wheel->modifiers() == Qt::NoModifier && bar->maximum() <= bar->minimum()
            && wheel->phase() == Qt::NoScrollPhase) {
            // A positive count turns forward and a negative one back, so at most one of the loops
            // runs: for -2 the first ends at once and the second runs twice.
            const int turns = m_wheelTurns.add(wheel->angleDelta().y());
            for (int i = 0; i < turns; ++i)
                goToNextPage();
            for (int i = 0; i < -turns; ++i)
                goToPreviousPage();
            wheel->accept();
            // Consumed here, so the scroll area does not act on the same notch.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- the web modes -----------------------------------------------------------------------------------

void ComicView::ensureWebView()
{
    // Built once and then kept. The web view is not needed for the drawn modes, so they never pay
    // for it.
    if (m_webView)
        return;
    // The document may still be null here, when a web mode is chosen before the comic is shown;
    // showDocument then puts a new holder in place.
    m_holder = MyDocDelegate::holderForDoc(std::weak_ptr<OpenEBookDoc>(m_document), QStringLiteral("utf-8"));
    m_profile = OPEBProtocol::newProfile(m_holder);
    // Without a parent the page belongs to this class, whose destructor deletes it ahead of the
    // profile it uses.
    m_webPage = new CWebBookPage(m_profile, nullptr);
    QWebEngineSettings* s = m_webPage->settings();
    // The comic's pages have no scripts of their own; ours run in their world.
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    s->setAttribute(QWebEngineSettings::ScrollAnimatorEnabled, false);

    QWebEngineScript style;
    style.setName(QStringLiteral("wf-comic-style"));
    // At this point the document's elements exist, so the script has a head, or at least a root,
    // to attach the style to.
    style.setInjectionPoint(QWebEngineScript::DocumentReady);
    style.setWorldId(QWebEngineScript::ApplicationWorld);
    style.setRunsOnSubFrames(false);
    style.setSourceCode(styleInjection());
    m_webPage->scripts().insert(style);

    m_webView = new QWebEngineView(this);
    m_webView->setObjectName(QStringLiteral("comicWebView"));
    m_webView->setContextMenuPolicy(Qt::NoContextMenu);
    m_webView->setPage(m_webPage);
    m_stack->addWidget(m_webView);
    // The signal also comes for moves made by showPage; the reading then finds the spread already
    // current and changes nothing.
    connect(m_webPage, &QWebEnginePage::scrollPositionChanged, this, [this] {
        if (ComicPager::isWebMode(m_pager.displayMode()))
            m_scrollReadTimer.start();
    });
    // A load can end without any scrolling, so it starts a reading too.
    connect(m_webPage, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (ok && ComicPager::isWebMode(m_pager.displayMode()))
            m_scrollReadTimer.start();
    });
}

QUrl ComicView::webPageURL() const
{
    const QString page = m_pager.displayMode() == 3 ? BookPage::kComicSpreadIndexName : BookPage::kComicIndexName;
    // The fragment carries the index counted from 0, so index 12 gives #page_12. It has to match
    // the element ids that showPage and the position script look for.
    return CDestination::composeURL(QStringLiteral("/%1#page_%2").arg(page).arg(m_pager.currentIndex()),
                                    m_document ? m_document->fingerPrint() : QString());
}

void ComicView::readWebPagePosition()
{
    // The timer may fire after a switch to a drawn mode or after the comic was cleared; a reading
    // would then have no meaning.
    if (!m_webPage || !m_document || !ComicPager::isWebMode(m_pager.displayMode()))
        return;
    QPointer<ComicView> self(this);
    // The script answers later. If showPage moves the view before that, the counter differs and
    // the old position is dropped, which would otherwise pull the pager back to the page just
    // left.
    const quint64 asked = m_webMoves;
    m_webPage->runJavaScript(QString::fromLatin1(kShownPageScript), QWebEngineScript::ApplicationWorld,
                             [self, asked](const QVariant& result) {
                                 if (!self || self->m_webMoves != asked)
                                     return;
                                 bool ok = false;
                                 const qint64 page = result.toLongLong(&ok);
                                 if (!ok)
                                     return;
                                 // Sent for -1 too, so a listener also learns that no page was
                                 // found at the middle; the pager is left alone in that case.
                                 emit self->webPageReported(page);
                                 // The comic may have been cleared while the script ran, so the
                                 // document is checked again.
                                 if (page < 0 || !self->m_document)
                                     return;
                                 // A spread reports its left page: the right
                                 // one stays current while its spread shows.
                                 if (self->m_pager.spreadAt(quint64(page)) == self->m_pager.spread())
                                     return;
                                 // The user scrolled: the page is shown already.
                                 if (self->m_pager.setCurrentIndex(quint64(page)))
                                     self->postPageChanged();
                             });
}
