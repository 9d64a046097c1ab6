#pragma once
// The reading view of comic books. It shows the pages of a CBZDocument in
// one of four display modes: 0 one page and 2 a two-page spread, drawn by a
// ComicContentView in a scroll area from decoded page images; 1 all pages
// in a column and 3 all spreads, web pages ("index.html", "index2.html")
// loaded through the content scheme. It keeps its own history of the pages
// gone to, zooms the native modes, turns pages from the keyboard, and posts
// the page-changed notice (object: the view) that the window's page label
// and the book document follow. The page arithmetic is ComicPager's.
//
// The web view is made the first time a web mode is chosen, with its own
// off-the-record profile whose content scheme serves the shown comic; its
// page shows nothing but the comic's two pages (no links, no menu). The
// page reached by scrolling it is read back from the page.
//
// Interface thread. The view holds its comic until clearContent(). A page
// deep inside a solid archive (7z, RAR) read for the first time means
// unpacking everything in front of it, which can take many seconds: such a
// page is read on a worker while the view shows that it is being unpacked,
// and the window stays usable; a read for a page no longer shown is given
// up (what it unpacked on the way stays in the archive's page cache).
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <atomic>
#include <memory>

#include "app/IRealView.h"
#include "formats/comic/ComicPager.h"
#include "platform/StoredNames.h"
#include "reader/WheelPageTurns.h"

class ComicContentView;
class CWebBookPage;
class IDocContentsViewController;
class QScrollArea;
class QStackedLayout;
class QWebEngineProfile;
class QWebEngineView;

namespace wf {
class CBZDocument;
class MyDocDelegate;
} // namespace wf

class ComicView : public QWidget, public IRealView {
    Q_OBJECT
    // What the book window reads of a reading view.
    Q_PROPERTY(int displayMode READ displayModeProperty)
public:
    // The per-book key of the native modes' zoom.
    static constexpr wf::BookPreferenceKey kZoomFactorKey = wf::BookPreference::ZoomFactor;

    explicit ComicView(QWidget* parent = nullptr);
    ~ComicView() override;

    QWidget* viewWidget() override { return this; }
    void setDocViewController(IDocContentsViewController* controller) { m_docViewController = controller; }

    // ---- showing a comic ----
    // Binds the view to the comic, records the current page in the history,
    // posts the page-changed notice and shows the page.
    void showDocument(const std::shared_ptr<wf::CBZDocument>& document, QWidget* tocView,
                      IRealViewDelegate* delegate);
    void clearContent() override;
    wf::IRealDocument* document() const override;
    wf::CBZDocument* comic() const { return m_document.get(); }
    IRealViewDelegate* delegate() const override;

    // ---- pages ----
    quint64 currentPageIndex() const override { return m_pager.currentIndex(); }
    void setCurrentPageIndex(quint64 index) override { _goToPageByIndex(qint64(index)); }
    // Goes to the page and records it in the history.
    void goToPageByIndex(qint64 index) override;
    // Goes to the page: shown, and the notice posted, when it is another.
    void _goToPageByIndex(qint64 index);
    // Page turns move by what the mode shows: a page, or a spread.
    void goToNextPage() override;
    void goToPreviousPage() override;
    bool canGoToNextPage() const override
    {
        return m_document && m_pager.stepTarget(wf::ComicPager::kFlipForward).has_value();
    }
    bool canGoToPreviousPage() const override
    {
        return m_document && m_pager.stepTarget(wf::ComicPager::kFlipBackward).has_value();
    }
    void goToRealNextPage() override;
    void goToRealPreviousPage() override;
    bool canGoToRealNextPage() const override { return m_document && m_pager.canGoToRealNextPage(); }
    bool canGoToRealPreviousPage() const override { return m_document && m_pager.canGoToRealPreviousPage(); }
    void goToFirstPage() override { goToPageByIndex(0); }
    void goToLastPage() override;
    void goToHomePage() override { goToPageByIndex(0); }
    // Comics have no destinations.
    void goToDestination(const wf::CDestination&) override {}
    void goBack() override;
    void goForward() override;
    bool canGoBack() const override { return m_pager.canGoBack(); }
    bool canGoForward() const override { return m_pager.canGoForward(); }

    // ---- page flips (0 backward, 2 forward) ----
    // The page a flip shows as it turns, at its place in the view (rect);
    // null when the flip would not move.
    QImage getFlipImage(int direction, QRectF* rect) override;
    // ---- printing and export of pages ----
    // One PDF page per comic page asked for, each the page's picture at its
    // own size (a pixel a point), made off the interface thread.
    bool canRenderPagesToPDF() const override;
    void renderPagesToPDF(const QList<qint64>& pages, std::function<void(const QByteArray& pdf)> done,
                          std::function<void(qint64 pagesDone)> progress) override;
    // ---- thumbnails: the pages decoded at about their size on the store's worker ----
    std::shared_ptr<wf::IPageThumbnailSource> pageThumbnailSource() override;
    void _finishFlipPage(int direction) override;

    // ---- layout ----
    qint64 displayMode() const override { return m_pager.displayMode(); }
    int displayModeProperty() const { return int(m_pager.displayMode()); }
    // Puts the mode's view in front, shows the page, and has the content
    // controller start (native modes) or close (web modes) its page turner.
    void setDisplayMode(qint64 mode) override;
    void setDisplayModeOnly(qint64 mode) override;
    int pageColorMode() const override { return m_pageColorMode; }
    void setPageColorMode(int mode) override { m_pageColorMode = mode; }
    // The view in front: the scroll area of the native modes or the web view.
    QWidget* frontView() const;
    ComicContentView* contentView() const { return m_contentView; }
    QScrollArea* scrollView() const { return m_scrollView; }
    QWebEngineView* webView() const { return m_webView; }

    // ---- zoom (native modes only) ----
    double scaleFactor() const override;
    // Stores the factor the content view takes in "ZoomFactor".
    void setScaleFactor(double factor) override;
    // Automatic scaling is the page fitted in the view: factor 1.
    bool autoScales() const override { return false; }
    void setAutoScales(bool) override { setScaleFactor(1.0); }
    void zoomIn() override;
    void zoomOut() override;
    bool canZoomIn() const override { return m_pager.canZoomIn(scaleFactor()); }
    bool canZoomOut() const override { return m_pager.canZoomOut(scaleFactor()); }

    // ---- presentation and full screen: nothing of the view's own ----
    void enterPresentationMode() override {}
    void exitPresentationMode() override {}
    bool inPresentationMode() const override { return false; }
    void enterFullscreenMode() override {}
    void didEnterFullscreenMode() override {}
    void cleanBeforeExitFullscreen() override {}

    const wf::ComicPager& pager() const { return m_pager; }

signals:
    // The web page reported the page it shows (tests wait for it).
    void webPageReported(qint64 page);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showPage();
    void setPageImageForContent();
    // The decoded page, or the notice that stands for one that cannot be,
    // or for one being unpacked on a worker (the page replaces it then).
    QImage pageImage(qint64 index);
    void loadPageLater(qint64 index);
    void pageLoaded(const wf::CBZDocument* document, qint64 index, const std::shared_ptr<std::atomic<bool>>& stop,
                    bool decoded);
    // Gives up the reads on workers, but those of the pages in keep.
    void stopPageLoads(qint64 keepFirst = -1, qint64 keepSecond = -1);
    // Scrolls a page larger than the view by a step (or a screen) up or
    // down; false at the end that way, or when it fits.
    bool scrollZoomedPage(int direction, bool wholeScreen);
    void _setContentsView(QWidget* view);
    void ensureWebView();
    QUrl webPageURL() const;
    void readWebPagePosition();
    void postPageChanged();
    void historyChanged();
    void _gotoHistoryItem(quint64 page);

    std::shared_ptr<wf::CBZDocument> m_document;
    std::shared_ptr<wf::IPageThumbnailSource> m_thumbnailSource;
    // The pages being read on workers, each with the flag that stops it.
    QHash<qint64, std::shared_ptr<std::atomic<bool>>> m_pageLoads;
    // Pages whose read on a worker failed: shown as undecodable.
    QSet<qint64> m_unreadablePages;
    IRealViewDelegate* m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
    bool m_delegateIsObject = false;
    IDocContentsViewController* m_docViewController = nullptr;
    wf::ComicPager m_pager;
    int m_pageColorMode = 0;

    QStackedLayout* m_stack = nullptr;
    QScrollArea* m_scrollView = nullptr;
    ComicContentView* m_contentView = nullptr;
    QWebEngineView* m_webView = nullptr;
    QPointer<CWebBookPage> m_webPage;
    QWebEngineProfile* m_profile = nullptr;
    std::shared_ptr<wf::MyDocDelegate> m_holder;
    QTimer m_scrollReadTimer;
    // Moves of the web page asked for: a reading of its position asked
    // before the latest one tells where the page was, not where it is.
    quint64 m_webMoves = 0;
    wf::WheelPageTurns m_wheelTurns;
};
