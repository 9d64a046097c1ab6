// The content area's pictures: covers made on the tab's serial queue for
// the items a viewer shows, kept in a bounded cache by book and size, and
// the metadata of books the library knows nothing about yet, read from
// their files on the way.
#include "annotations/BookmarkLists.h"
#include "formats/BookCovers.h"
#include "formats/Fingerprint.h"
#include "library/Article.h"
#include "library/Database.h"
#include "shelf/IconViewController.h"
#include "shelf/ShelfBookMetadata.h"
#include "shelf/ShelfMetadataLoader.h"
#include "shelf/ShelfViewShared.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace {

// Fills the view's picture cache while the interface stays responsive. Viewers hand their items to
// requestItemImages, which turns the unknown ones into jobs on a shared list. One queue operation
// empties that list in batches and posts each batch to applyImageResults, which fills the cache
// and refreshes the viewer. The list and its running flag are touched by both threads and need the
// mutex; the job leaves the cache and the key sets alone, so these have no lock.
constexpr int kBatchCheckEvery = 3;

} // namespace

// A null image means a folder or nothing cached yet. No job starts from here: the caller has to go
// through requestItemImages.
QImage ShelfView::itemImage(const ShelfItem& item, int size, bool* isShelfImage)
{
    if (isShelfImage)
        *isShelfImage = false;
    if (item.isDir())
        return {};
    if (QImage* image = m_imageCache.object(imageKey(item.cacheKey(), size))) {
        if (isShelfImage)
            *isShelfImage = true;
        return *image;
    }
    return {};
}

void ShelfView::requestItemImages(const ShelfItemList& items, int size)
{
    if (m_stopped)
        return;
    // Rounded up so that a cover does not fall short of the screen's pixels: size 45 at a ratio of
    // 1.25 is 56.25, so 57.
    const int pixelSize = int(std::ceil(size * devicePixelRatioF()));
    // The list's small size makes no covers: only what the library lacks
    // of a book's metadata is read.
    const bool metaOnly = size <= 16;
    std::deque<ShelfItemJob> fresh;
    for (const ShelfItemPtr& item : items) {
        if (!item || !item->article() || item->isDir())
            continue;
        if (metaOnly && item->article()->status() != 0)
            continue;
        const QString key = imageKey(item->cacheKey(), size);
        // A key with a picture, known to have none, or still on its way needs no second job. A
        // picture the cache has dropped is in none of the three and can be asked for again.
        if (m_imageCache.contains(key) || m_noImage.contains(key) || m_pendingKeys.contains(key))
            continue;
        m_pendingKeys.insert(key);
        Article* book = item->article();
        ShelfItemJob job;
        job.item = item;
        job.key = key;
        job.path = book->fileURL().toLocalFile();
        job.pixelSize = metaOnly ? 0 : pixelSize;
        job.customCoverPath = book->coverPath();
        if (const BookmarkPtr bm = item->isBookmark() ? bookmarkFromOutline(item->bookmark) : nullptr)
            job.pagePicturePath = bm->thumbPath();
        job.wantsMeta = book->status() == 0;
        job.wantsFingerprint = book->fingerprint().isEmpty();
        fresh.push_back(std::move(job));
    }
    if (fresh.empty())
        return;
    bool start = false;
    {
        // The new jobs go in back to front: with X waiting, pushing C, B, A leaves A, B, C, X, the
        // order the viewer gave.
        std::lock_guard lock(m_shared->mutex);
        // What is on screen now goes before what was asked a moment ago.
        for (auto it = fresh.rbegin(); it != fresh.rend(); ++it)
            m_shared->queue.push_front(std::move(*it));
        // The job clears this flag under the same lock that showed it an empty list, so new
        // requests are either seen by the running job or start another.
        if (!m_shared->running) {
            m_shared->running = true;
            start = true;
        }
    }
    if (start)
        startImageJob();
}

void ShelfView::startImageJob()
{
    COperationQueue* queue = m_imagesLoadQueue;
    if (!queue) {
        if (!m_ownQueue)
            m_ownQueue = std::make_unique<COperationQueue>();
        queue = m_ownQueue.get();
    }
    // Read before the operation is queued, so that the job need not touch the view controller from
    // its own thread.
    const int batch = m_iconViewController->getBatchItemsCount();
    queue->addOperation([this, batch](const COperation& operation) { runImageJob(operation, batch); });
}

void ShelfView::runImageJob(const COperation& operation, int batch)
{
    // Runs on the queue's thread: it reads only its snapshot and the shared
    // request list, and hands results back to the interface thread.
    int counted = 0;
    for (;;) {
        std::vector<ShelfItemJob> jobs;
        {
            std::lock_guard lock(m_shared->mutex);
            while (!m_shared->queue.empty() && int(jobs.size()) < batch) {
                jobs.push_back(std::move(m_shared->queue.front()));
                m_shared->queue.pop_front();
            }
            if (jobs.empty()) {
                m_shared->running = false;
                return;
            }
        }
        QList<ImageResult> results;
        for (const ShelfItemJob& job : jobs) {
            // The count runs on across batches, so cancelling is noticed before the 3rd, 6th, 9th
            // job. This return drops the unfinished batch and leaves the running flag set;
            // cancelImageJobs resets it.
            if (++counted % kBatchCheckEvery == 0 && operation.isCancelled())
                return;
            ImageResult result;
            result.item = job.item;
            result.key = job.key;
            if (!job.path.isEmpty() && QFileInfo::exists(job.path)) {
                if (job.pixelSize > 0)
                    result.image = shelfItemImageForSize(job.path, job.customCoverPath, job.pixelSize, job.pagePicturePath);
                if (job.wantsMeta)
                    result.meta = wf::readBookFileMetadata(job.path);
                // A fingerprint is stored only along with metadata, so a file that gave none is
                // not read again for it.
                if (job.wantsFingerprint && !result.meta.isEmpty())
                    result.fingerprint = fingerprintOfFile(job.path);
            }
            results.append(std::move(result));
        }
        // Queued with the view as context: it runs on the view's thread, and Qt drops it if the
        // view is gone by then.
        QMetaObject::invokeMethod(
            this, [this, results] { applyImageResults(results); }, Qt::QueuedConnection);
    }
}

void ShelfView::applyImageResults(const QList<ImageResult>& results)
{
    QList<const ShelfItem*> refreshed;
    for (const ImageResult& r : results) {
        // The cost is in kilobytes and at least 1, so tiny pictures count too: 240000 bytes cost
        // 234. A null image is remembered as well, which is how metadata-only requests end.
        m_pendingKeys.remove(r.key);
        if (!r.image.isNull())
            m_imageCache.insert(r.key, new QImage(r.image), std::max<qsizetype>(1, r.image.sizeInBytes() / 1024));
        else
            m_noImage.insert(r.key);
        // The item may have gone while its picture was made. The picture is already cached by key
        // and serves a later item for the same book.
        const ShelfItemPtr item = r.item.lock();
        if (!item)
            continue;
        if (!r.meta.isEmpty())
            updateBooksMetaInfo(*item, r.meta, r.fingerprint);
        refreshed.append(item.get());
    }
    if (ShelfContentsViewer* viewer = currentContentsViewer())
        viewer->doRefreshItems(refreshed);
}

void ShelfView::updateBooksMetaInfo(ShelfItem& item, const QVariantMap& meta, const QString& fingerprint)
{
    if (!wf::storeBookFileMetadata(item.article(), meta, fingerprint))
        return;
    // A bookmark's row is named by its label, not by its book.
    if (meta.contains(wf::BookMetaKey::Title) && !item.isBookmark())
        item.name = shelfItemDisplayName(item.article());
}

void ShelfView::cancelImageJobs()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->queue.clear();
    }
    if (m_imagesLoadQueue)
        m_imagesLoadQueue->cancelAllOperationsAndWait();
    if (m_ownQueue)
        m_ownQueue->cancelAllOperationsAndWait();
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->queue.clear();
        // A job that was cancelled, or never began, did not clear the flag; left set, it would
        // keep new requests from starting a job.
        m_shared->running = false;
    }
    // The dropped jobs will not report back, so their keys must be free to be asked for again.
    m_pendingKeys.clear();
}

void ShelfView::waitForImageJobs()
{
    // Goes round again because delivering results refreshes the viewer, which may ask for more
    // pictures.
    for (;;) {
        if (m_imagesLoadQueue)
            m_imagesLoadQueue->waitUntilAllOperationsAreFinished();
        if (m_ownQueue)
            m_ownQueue->waitUntilAllOperationsAreFinished();
        QCoreApplication::sendPostedEvents(this);
        std::lock_guard lock(m_shared->mutex);
        if (!m_shared->running && m_shared->queue.empty())
            break;
    }
    // Delivers what was posted between the last delivery and the check that ended the loop.
    QCoreApplication::sendPostedEvents(this);
}

bool ShelfView::isImageSettled(const ShelfItem& item, int size) const
{
    // requestItemImages makes no job for these, so waiting for their picture would not end.
    if (item.isDir() || !item.article())
        return true;
    const QString key = imageKey(item.cacheKey(), size);
    return m_imageCache.contains(key) || m_noImage.contains(key);
}

int ShelfView::pendingImageCount() const
{
    return int(m_pendingKeys.size());
}
