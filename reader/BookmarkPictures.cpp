/*
 * Turns each bookmark that a document announces into a picture file. A request is kept as a page
 * with its waiting file path until the thumbnail store has the page's image, at once or through
 * its signal; a pool thread then writes the file. The last step runs on the interface thread
 * again, where the file is either announced or removed if its bookmark has gone meanwhile.
 */
#include "reader/BookmarkPictures.h"

#include "annotations/BookmarkLists.h"
#include "library/Database.h"
#include "platform/Notify.h"
#include "reader/PageThumbnailStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QThreadPool>

namespace {

bool isPictureOfAnyBookmark(const QString& path)
{
    for (const BookmarkPtr& head : bookmarkGroupHeads())
        for (const BookmarkPtr& bm : bookmarksOfBook(head->article()))
            if (bm->thumbPath() == path)
                return true;
    return false;
}

} // namespace

BookmarkPictures::BookmarkPictures(QObject* doc, StoreGetter store, QObject* parent)
    : QObject(parent), m_getStore(std::move(store))
{
    // Listens to this one document only; without it, pictures are made just by direct calls of
    // makePicture.
    if (doc)
        wf::Notify::observe(this, PageBookmarks::kDidAddBookmarkNotification, doc, [this](const wf::Notification& n) {
            makePicture(n.userInfo.value(QStringLiteral("bookmark")).value<PageBookmark>());
        });
}

BookmarkPictures::~BookmarkPictures()
{
    wf::Notify::removeObserver(this);
    // The store is shared and may outlive this object, so its wishes are withdrawn.
    if (m_store)
        m_store->setWantedFor(this, {}, 0);
}

void BookmarkPictures::makePicture(const PageBookmark& bookmark)
{
    const BookmarkPtr bm = bookmarkFromOutline(bookmark);
    if (!bm || !hasStore())
        return;
    const qint64 page = qint64(bm->pageIndex());
    const QString path = bm->thumbPath();
    // A page the book doesn't have (yet): no picture rather than a wrong one.
    if (path.isEmpty() || page < 0 || page >= m_store->source()->pageCount())
        return;
    // Entered before the store is asked, because pictureReady ignores pages that aren't pending.
    // Two bookmarks of one page give two entries, and both files are written from one image.
    m_pending.insert(page, path);
    if (!m_store->thumbnail(page, kSide).isNull())
        pictureReady(page, kSide);
    else
        askStore();
}

bool BookmarkPictures::hasStore()
{
    // The book's store may be another by now (a CHM book laid out the other way).
    if (m_getStore) {
        std::shared_ptr<wf::PageThumbnailStore> now = m_getStore();
        if (now != m_store) {
            // A late thumbnail of the former store must not end up in a file. Pages still pending
            // go to the new store with the next askStore.
            if (m_store)
                disconnect(m_store.get(), nullptr, this, nullptr);
            m_store = std::move(now);
            if (m_store)
                connect(m_store.get(), &wf::PageThumbnailStore::thumbnailReady, this, &BookmarkPictures::pictureReady);
        }
    }
    return m_store && m_store->source();
}

void BookmarkPictures::askStore()
{
    // Hands over the full set of pending pages, each page once however many files wait for it.
    QList<qint64> pages = m_pending.uniqueKeys();
    m_store->setWantedFor(this, pages, kSide);
}

void BookmarkPictures::pictureReady(qint64 page, int size)
{
    if (size != kSide || !m_pending.contains(page))
        return;
    const QImage image = m_store->thumbnail(page, size);
    if (image.isNull())
        return;
    const QStringList paths = m_pending.values(page);
    // From here the page no longer counts as pending, although its files are still to be written
    // on the pool.
    m_pending.remove(page);
    askStore();
    // The job may outlive this object. The pointer is only looked at back on the interface thread.
    QPointer<BookmarkPictures> self(this);
    for (const QString& path : paths)
        QThreadPool::globalInstance()->start([self, image, path] {
            if (!Database::writeThumbnail(image, path))
                return;
            // Queued to the application object, not to this one, so that the check for a vanished
            // bookmark runs even after the book has been closed.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, path] {
                    // The bookmark went while its picture was being written:
                    // the picture goes too, unless a bookmark of the page is
                    // back.
                    if (!isPictureOfAnyBookmark(path)) {
                        QFile::remove(path);
                        return;
                    }
                    if (self)
                        emit self->pictureStored(path);
                },
                Qt::QueuedConnection);
        });
}
