#pragma once
// The thumbnail source of a web book: pictures of single laid-out pages,
// drawn by a hidden web view of the loader's own. For each page the loader
// copies the page element out of the book view (with the page's style
// sheets and the layout's sizes and colours), loads that copy alone into
// the hidden view with scripts off, and takes its picture once drawn. One
// page at a time; the hidden view lives as long as the loader.
//
// The pictures depend on the layout (text size, font, page size, colours):
// the cache key is the book's fingerprint with a digest of the layout, read
// from the book view whenever it may have changed, so a book laid out anew
// gets its thumbnails made anew.
//
// Interface thread only. The copy is made of the book's own markup, which
// is untrusted: it is loaded with scripts off, through a profile that
// serves only this book's inner files, and navigates nowhere.
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QRectF>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWebEnginePage>
#include <functional>
#include <memory>

#include "app/PageThumbnailSource.h"

class CWebView;
class QTimer;
class QWebEngineProfile;
class QWebEngineView;

namespace wf {
class MyDocDelegate;
class XMLBook;
} // namespace wf

// The hidden page: it loads what it is given (a page's copy, a topic file
// of the book) and nothing else; pictures and style sheets come from the
// book's inner files, no link or form leads anywhere.
class CThumbsLoaderPage : public QWebEnginePage {
public:
    CThumbsLoaderPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}
};

class CBookThumbsLoader : public QObject, public wf::IPageThumbnailSource {
    Q_OBJECT
public:
    explicit CBookThumbsLoader(CWebView* bookView);
    ~CBookThumbsLoader() override;

    // ---- IPageThumbnailSource ----
    QString cacheKey() const override { return m_cacheKey; }
    // 0 until the layout of the book view was read.
    qint64 pageCount() const override { return m_pageCount; }
    bool rendersOnWorker() const override { return false; }
    void renderPageLater(qint64 page, int size, PictureDone done) override;
    void cancel() override;
    // The annotations of the page: its copy carries their marks.
    QString pageStamp(qint64 page) const override;

    void setChangeHandler(std::function<void()> handler) override { m_changed = std::move(handler); }
    // Reads the book view's layout again (after the pages were made anew,
    // or a page change that may follow one); the change handler hears of a
    // new one.
    void layoutMayHaveChanged();

    // The hidden view (tests).
    QWebEngineView* webView() const { return m_webView; }

    // Whether a grid of the picture's pixels is all of one colour (a frame
    // not drawn yet, or a blank page).
    static bool isOneColour(const QImage& image);

protected:
    // The hidden view and its page, made on first use; the profile serves
    // the book the view shows now. False without a book.
    bool ensureWebView();
    // A hidden view (of that object name) with a page of the profile that
    // loads and runs nothing but what it is given.
    QWebEngineView* makeHiddenView(const QString& name, QPointer<CThumbsLoaderPage>* page);
    // The page (of that size) asked for now; done hears of its picture.
    void beginRender(qint64 page, int size, PictureDone done);
    // The page of the render under way has loaded: its picture follows once drawn.
    virtual void pageLoaded(bool ok);
    void finish(const QImage& image, bool settled = true);

    QPointer<CWebView> m_bookView;
    // Owned, but a child of the book view's parent, which may take it along first.
    QPointer<QWebEngineView> m_webView;
    QPointer<CThumbsLoaderPage> m_page;
    QWebEngineProfile* m_profile = nullptr;
    // The book the profile serves.
    std::weak_ptr<wf::XMLBook> m_servedBook;
    std::shared_ptr<wf::MyDocDelegate> m_holder;

    // The page being drawn.
    PictureDone m_done;
    qint64 m_renderPage = -1;
    int m_renderSize = 0;
    quint64 m_renderSerial = 0;

private:
    // A page of the copy being drawn: where it stands in the picture (CSS
    // pixels, its margin round it) and its marks' stamp when copied.
    struct Drawing {
        qint64 page = -1;
        QRectF where;
        QString stamp;
    };
    // A page drawn with an earlier one, for a picture of that size, until
    // asked for.
    struct DrawnAhead {
        QImage image;
        QString stamp;
        int size = 0;
        bool settled = false;
    };

    void readLayout();
    void takePicture();

    // The pages of the copy being drawn; empty when the copy is one page
    // as it stands (a topic file).
    QList<Drawing> m_drawings;
    QHash<qint64, DrawnAhead> m_ahead;
    // The cache key the pages ahead were drawn under, and since when.
    QString m_aheadKey;
    QElapsedTimer m_aheadClock;

    QTimer* m_layoutTimer = nullptr;
    QString m_cacheKey;
    qint64 m_pageCount = 0;
    std::function<void()> m_changed;
    int m_attempts = 0;
    // The last page pictured, as grabbed.
    QImage m_lastShot;
};
