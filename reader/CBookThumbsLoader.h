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
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "app/PageThumbnailSource.h"

class CWebView;
class CThumbsLoaderPage;
class QTimer;
class QWebEngineProfile;
class QWebEngineView;

namespace wf {
class MyDocDelegate;
}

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
    void renderPageLater(qint64 page, int size, std::function<void(const QImage&)> done) override;
    void cancel() override;

    void setChangeHandler(std::function<void()> handler) override { m_changed = std::move(handler); }
    // Reads the book view's layout again (after the pages were made anew,
    // or a page change that may follow one); the change handler hears of a
    // new one.
    void layoutMayHaveChanged();

    // The hidden view (tests).
    QWebEngineView* webView() const { return m_webView; }

private:
    void readLayout();
    void pageLoaded(bool ok);
    void takePicture();
    void finish(const QImage& image);

    QPointer<CWebView> m_bookView;
    // Owned, but a child of the book view's parent, which may take it along first.
    QPointer<QWebEngineView> m_webView;
    QPointer<CThumbsLoaderPage> m_page;
    QWebEngineProfile* m_profile = nullptr;
    std::shared_ptr<wf::MyDocDelegate> m_holder;
    QTimer* m_layoutTimer = nullptr;
    QString m_cacheKey;
    qint64 m_pageCount = 0;
    std::function<void()> m_changed;

    // The page being drawn.
    std::function<void(const QImage&)> m_done;
    qint64 m_renderPage = -1;
    int m_renderSize = 0;
    quint64 m_renderSerial = 0;
    int m_attempts = 0;
};
