#pragma once
// Where the pictures of single pages come from: one source per shown book,
// given by its reading view (PDF pages rendered by poppler, comic pages
// decoded from the archive, web-book pages drawn by a hidden web view).
// The thumbnail sidebar asks through the page thumbnail store
// (reader/PageThumbnailStore.h), which caches what a source made.
//
// Threads: a source that renders on a worker (rendersOnWorker()) is called
// there only, by at most workersAtOnce() workers, each one page at a time;
// it must hold its own copy of what it reads (a poppler document of its own
// for each worker, the shared comic reader that guards itself).
// Every other source is asked on the interface thread and answers later,
// also on the interface thread, without blocking it.
//
// A page's picture shows what the reader put on the page too (annotations,
// a bookmark's mark): pageStamp says what that is, so that a picture made
// before a change is made again, in this run and in the next.
#include <QCryptographicHash>
#include <QDataStream>
#include <QIODevice>
#include <QImage>
#include <QString>
#include <QVariantMap>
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
    // How many workers may ask for pages at once: more than one only for a
    // source whose pages are drawn apart from each other, each on a core.
    virtual int workersAtOnce() const { return 1; }
    // On a worker: the page pictured with its longer side `size` pixels;
    // null when the page can't be pictured.
    virtual QImage renderPage(qint64 page, int size) { return QImage(); }
    // On the interface thread: the same, answered later through done (on
    // the interface thread; a null image when the page can't be pictured).
    // `settled` is false for a picture that may be wrong (taken before the
    // page was drawn, for want of a better one): it is shown, never kept.
    // One request at a time: the store asks again only once done was called.
    using PictureDone = std::function<void(const QImage& picture, bool settled)>;
    virtual void renderPageLater(qint64 page, int size, PictureDone done)
    {
        if (done)
            done(QImage(), true);
    }
    // On the interface thread: what the reader put on the page that its
    // picture shows, as text that changes whenever that does (the store
    // keeps only a digest of it); empty for nothing.
    virtual QString pageStamp(qint64 page) const { return {}; }
    // On the interface thread: draws those marks onto the picture of a page
    // with a stamp, made by renderPage (the page edge to edge), for a source
    // whose pages don't hold them (a PDF's pages, the reader's annotations).
    virtual void drawPageMarks(qint64 page, QImage& picture) const {}
    // The store no longer wants the page asked for last (the book closes).
    virtual void cancel() {}
    // Who hears that the key or the page count changed (interface thread).
    virtual void setChangeHandler(std::function<void()> handler) {}
};

// A short text that changes whenever the note property dictionary of an
// annotation does: what a page stamp is made of.
inline QString stampOfProperties(const QVariantMap& properties)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out << properties;
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

} // namespace wf
