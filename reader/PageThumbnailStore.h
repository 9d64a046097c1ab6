#pragma once
// The page thumbnails of one shown book: made off the interface thread,
// the pages on screen first, kept in a bounded memory cache keyed by page
// and size, and stored in the cache folder so that the book's next opening
// finds them made ("PageThumbnails/<key>/<size>-<page>.png", written whole
// or not at all).
//
// The thumbnail sidebar says which pages it wants (setWanted: those on
// screen, most wanted first) and reads what is made (thumbnail); each
// picture made is announced by thumbnailReady. A newer wanted list replaces
// the older one: pages scrolled past are never made. Several lists of one
// book share a store (a source draws one page at a time for one asker):
// each asker keeps a wanted list of its own, and their pages are made in
// turn.
//
// Threads: everything public runs on the interface thread. The store's
// worker threads (as many as the source draws pages at once) read stored
// pictures, ask a worker source for the pages to make and, once no page
// waits, encode what they made and hand it to the thread that writes the
// cache folder (encoding a picture takes about as long as rendering its
// page: done at once, it held back the first screen); a source that
// draws on the interface thread (a web book's hidden view) is asked there,
// one page at a time. The store's end stops and joins its workers, and
// their queued results die with it.
#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/PageThumbnailSource.h"

namespace wf {

class PageThumbnailStore : public QObject {
    Q_OBJECT
public:
    // The pictures kept in memory at most, in bytes.
    static constexpr qint64 kMemoryBytes = qint64(48) << 20;

    explicit PageThumbnailStore(std::shared_ptr<IPageThumbnailSource> source, QObject* parent = nullptr);
    ~PageThumbnailStore() override;

    IPageThumbnailSource* source() const { return m_source.get(); }
    // The picture of the page at that size when it is made; null otherwise.
    QImage thumbnail(qint64 page, int size) const;
    // The pages to make now (most wanted first) at that size; pages already
    // made are skipped, pages wanted before and no longer are dropped.
    void setWanted(const QList<qint64>& pages, int size) { setWantedFor(nullptr, pages, size); }
    // The same for one of several askers: only its own earlier list is
    // replaced (an empty list withdraws it).
    void setWantedFor(const void* asker, const QList<qint64>& pages, int size);
    // The source's key changed (a new layout of a web book): every picture
    // of the old key is forgotten (in memory and in the cache folder) and
    // the wanted pages are made anew.
    void sourceChanged();
    // The reader's marks may have changed on some pages (an annotation, a
    // bookmark): every page whose marks are no longer those of its picture
    // is made again when wanted (those wanted now at once).
    void notesChanged();
    // More of what the pictures show besides the source's own stamp (the
    // bookmark marks that a web book's page copies carry).
    void setExtraStamp(std::function<QString(qint64 page)> stamp) { m_extraStamp = std::move(stamp); }
    // The digest of the page's marks its pictures are kept under ("" for none).
    QString stampOf(qint64 page);
    // Bytes of the pictures held in memory now.
    qint64 memoryBytes() const { return m_memory.totalCost(); }
    // Pages still to make.
    bool isIdle() const;

    // Waits until every picture made so far is in the cache folder (tests,
    // benchmarks): those the workers hold while pages wait too.
    static void waitForStoring();
    // Where the pictures of a key are stored.
    static QString storeFolder(const QString& cacheKey);
    static QString storedPath(const QString& cacheKey, qint64 page, int size, const QString& stamp = QString());

signals:
    void thumbnailReady(qint64 page, int size);
    // Every picture was forgotten (a new key).
    void thumbnailsReset();
    // The source's key or page count may have changed.
    void pagesChanged();

private:
    struct Job {
        qint64 page = 0;
        int size = 0;
        QString key;
        // The digest of the page's marks when the job was made.
        QString stamp;
        quint64 generation = 0;
        // It replaces a picture of other marks (whose file goes).
        bool replaces = false;
    };
    // A picture in memory, with the marks it shows; an unsettled one is
    // shown, but made again when asked for (a few times at most).
    struct Picture {
        QImage image;
        QString stamp;
        bool settled = true;
    };
    void workerLoop();
    // A worker's result, handed to the interface thread (counted until it is there).
    void handOver(std::function<void()> call);
    void deliver(const Job& job, const QImage& image, bool settled = true);
    // A worker's picture of a marked page: the marks go on, then its shadow.
    void finishMarked(const Job& job, const QImage& page);
    void needsInterfaceRender(const Job& job);
    void renderNextOnInterface();
    void queueWanted();
    static QString memoryKey(qint64 page, int size) { return QStringLiteral("%1/%2").arg(size).arg(page); }
    static QString wayKey(const Job& job) { return job.key + u'\n' + memoryKey(job.page, job.size) + u'\n' + job.stamp; }

    std::shared_ptr<IPageThumbnailSource> m_source;
    QString m_key;
    QCache<QString, Picture> m_memory;
    // The digests of the pages' marks as they are now, found on demand.
    QHash<qint64, QString> m_stamps;
    std::function<QString(qint64)> m_extraStamp;
    // Unsettled pictures made again so far, by memory key.
    QHash<QString, int> m_unsettledTries;

    // Shared with the worker, under m_mutex.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    quint64 m_generation = 0;
    // Pages (cache key, then memory key) a worker is drawing or has drawn
    // and not yet handed over: asked for again meanwhile, they are not
    // drawn twice.
    QSet<QString> m_onTheirWay;
    // Workers drawing or reading a page now.
    int m_working = 0;
    int m_handedOver = 0;
    bool m_quit = false;
    std::vector<std::thread> m_workers;
    // Pictures the workers made, to be stored once no page waits (or many
    // pictures do), and the key whose pictures are still stored (those of
    // an earlier key are dropped).
    struct Held {
        Job job;
        QImage image;
    };
    std::vector<Held> m_held;
    QString m_storedKey;

    // Pages the interface-thread source has to draw, most wanted first.
    std::deque<Job> m_interfaceJobs;
    bool m_interfaceBusy = false;
    struct Wanted {
        QList<qint64> pages;
        int size = 0;
    };
    // By asker, in the order they first asked.
    QList<QPair<const void*, Wanted>> m_wanted;
};

} // namespace wf
