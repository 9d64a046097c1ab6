#pragma once
// The pictures of a book's new bookmarks: the bookmarked page, made off the
// interface thread by the book's page thumbnail store and written whole to
// the bookmark's picture file, which the library's bookmarks folder shows.
// A bookmark of a page the book doesn't have gets no picture.
//
// Interface thread; the file is encoded and written on a pool thread.
#include <QMultiHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "app/PageBookmarks.h"

namespace wf {
class PageThumbnailStore;
}

class BookmarkPictures : public QObject {
    Q_OBJECT
public:
    // The longer side of a bookmark's picture, in pixels.
    static constexpr int kSide = 256;

    // The book's store, asked for when the first picture is wanted (the
    // book's pages may not be read before); null for a book without pictures.
    using StoreGetter = std::function<std::shared_ptr<wf::PageThumbnailStore>()>;

    // Makes the pictures of the bookmarks that doc adds.
    BookmarkPictures(QObject* doc, StoreGetter store, QObject* parent = nullptr);
    ~BookmarkPictures() override;

    void makePicture(const PageBookmark& bookmark);
    // Pictures asked for and not written yet.
    bool isIdle() const { return m_pending.isEmpty(); }

signals:
    void pictureStored(const QString& path);

private:
    void pictureReady(qint64 page, int size);
    void askStore();
    bool hasStore();

    StoreGetter m_getStore;
    std::shared_ptr<wf::PageThumbnailStore> m_store;
    // The picture files waiting for their page.
    QMultiHash<qint64, QString> m_pending;
};
