#pragma once
// Where the pictures of single pages come from: one source per shown book,
// given by its reading view (PDF pages rendered by poppler, comic pages
// decoded from the archive, web-book pages drawn by a hidden web view).
// The thumbnail sidebar asks through the page thumbnail store
// (reader/PageThumbnailStore.h), which caches what a source made.
//
// Threads: a source that renders on a worker (rendersOnWorker()) is called
// there only, one page at a time; it must hold its own copy of what it reads
// (its own poppler document, the shared comic reader that guards itself).
// Every other source is asked on the interface thread and answers later,
// also on the interface thread, without blocking it.
#include <QImage>
#include <QString>
#include <functional>

namespace wf {

class IPageThumbnailSource {
public:
    virtual ~IPageThumbnailSource() = default;

    // What the pictures are of: the book's fingerprint and, for pages that
    // depend on a layout (web books), that layout. Pictures are kept under
    // it, so a new layout never shows the old pictures.
    virtual QString cacheKey() const = 0;
    virtual qint64 pageCount() const = 0;

    virtual bool rendersOnWorker() const = 0;
    // On a worker: the page pictured with its longer side `size` pixels;
    // null when the page can't be pictured.
    virtual QImage renderPage(qint64 page, int size) { return QImage(); }
    // On the interface thread: the same, answered later through done (on
    // the interface thread; a null image when the page can't be pictured).
    // One request at a time: the store asks again only once done was called.
    virtual void renderPageLater(qint64 page, int size, std::function<void(const QImage&)> done)
    {
        if (done)
            done(QImage());
    }
    // The store no longer wants the page asked for last (the book closes).
    virtual void cancel() {}
    // Who hears that the key or the page count changed (interface thread).
    virtual void setChangeHandler(std::function<void()> handler) {}
};

} // namespace wf
