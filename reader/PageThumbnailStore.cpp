#include "reader/PageThumbnailStore.h"

#include "foundation/ImageUtils.h"
#include "platform/AppFolders.h"
#include "platform/AtomicFile.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <optional>

namespace wf {

namespace {

QByteArray encodedPicture(const QImage& image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return data;
}

// A stored picture is our own, but the cache folder is anybody's: it is
// read as untrusted, and only a picture of the size asked for is taken.
QImage readStoredPicture(const QString& path, int size)
{
    if (!QFile::exists(path))
        return QImage();
    QImageReader reader(path, "PNG");
    const QSize stored = reader.size();
    if (!stored.isValid() || std::max(stored.width(), stored.height()) > size)
        return QImage();
    return reader.read();
}

// Pages lie on the list as cards: the picture shrinks by the blur's radius
// and casts a soft shadow below.
QImage withShadow(const QImage& page)
{
    if (page.isNull() || page.width() < 16 || page.height() < 16)
        return page;
    return NSImage_Utils::imageByScalingToSize(page, page.size(), false, true);
}

// One thread does the cache folder's work in the order it was asked for: a
// folder removed is never made again by a write asked for before.
QThreadPool& folderThread()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

// Written whole (or not at all) on the cache folder's thread. With
// `replaces`, the page's pictures of other marks at that size go.
void writeStored(const QByteArray& data, const QString& key, qint64 page, int size, const QString& stamp,
                 bool replaces)
{
    const QString folder = PageThumbnailStore::storeFolder(key);
    const QString path = PageThumbnailStore::storedPath(key, page, size, stamp);
    if (data.isEmpty() || !QDir().mkpath(folder) || !writeFileAtomically(path, data) || !replaces)
        return;
    QDir dir(folder);
    const QString plain = QStringLiteral("%1-%2.png").arg(size).arg(page);
    const QStringList others = dir.entryList({plain, QStringLiteral("%1-%2-*.png").arg(size).arg(page)}, QDir::Files);
    for (const QString& name : others)
        if (dir.filePath(name) != path)
            dir.remove(name);
}

// Encoded and written off the interface thread and off the workers.
void storeLater(const QImage& image, const QString& key, qint64 page, int size, const QString& stamp, bool replaces)
{
    folderThread().start([image, key, page, size, stamp, replaces] {
        writeStored(encodedPicture(image), key, page, size, stamp, replaces);
    });
}

// How often an unsettled picture is made again before it is left as it is.
constexpr int kUnsettledRetries = 2;

// Pictures held by the workers of every store, not yet handed to the
// cache folder's thread: waiting for the storing waits for them too.
struct HeldCount {
    std::mutex mutex;
    std::condition_variable none;
    int count = 0;
};
HeldCount& heldCount()
{
    static HeldCount held;
    return held;
}
void countHeld(int change)
{
    HeldCount& held = heldCount();
    std::lock_guard lock(held.mutex);
    held.count += change;
    if (held.count == 0)
        held.none.notify_all();
}

// More held than this and they are stored while pages still wait: a list
// scrolled on and on would otherwise hold them all.
constexpr size_t kHeldAtMost = 32;

} // namespace

PageThumbnailStore::PageThumbnailStore(std::shared_ptr<IPageThumbnailSource> source, QObject* parent)
    : QObject(parent), m_source(std::move(source))
{
    m_memory.setMaxCost(kMemoryBytes);
    m_key = m_source ? m_source->cacheKey() : QString();
    m_storedKey = m_key;
    if (m_source) {
        QPointer<PageThumbnailStore> self(this);
        m_source->setChangeHandler([self] {
            if (self)
                self->sourceChanged();
        });
    }
    const int workers = m_source && m_source->rendersOnWorker() ? std::max(1, m_source->workersAtOnce()) : 1;
    for (int i = 0; i < workers; ++i)
        m_workers.emplace_back([this] { workerLoop(); });
}

PageThumbnailStore::~PageThumbnailStore()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
    // What the workers made and had no time to store is stored all the same.
    for (const Held& held : m_held)
        if (held.job.key == m_storedKey)
            storeLater(held.image, held.job.key, held.job.page, held.job.size, held.job.stamp, held.job.replaces);
    countHeld(-int(m_held.size()));
    m_held.clear();
    if (m_source) {
        m_source->setChangeHandler({});
        if (m_interfaceBusy)
            m_source->cancel();
    }
}

void PageThumbnailStore::waitForStoring()
{
    {
        HeldCount& held = heldCount();
        std::unique_lock lock(held.mutex);
        held.none.wait(lock, [&] { return held.count == 0; });
    }
    folderThread().waitForDone();
}

QString PageThumbnailStore::storeFolder(const QString& cacheKey)
{
    // The key names its folder when it is a plain name (a fingerprint and a
    // layout); anything else is named by its digest.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,120}$"));
    const QString name = plain.match(cacheKey).hasMatch()
                             ? cacheKey
                             : QString::fromLatin1(
                                   QCryptographicHash::hash(cacheKey.toUtf8(), QCryptographicHash::Md5).toHex());
    return AppFolders::applicationDiscardableFolder() + QStringLiteral("/PageThumbnails/") + name;
}

QString PageThumbnailStore::storedPath(const QString& cacheKey, qint64 page, int size, const QString& stamp)
{
    if (stamp.isEmpty())
        return storeFolder(cacheKey) + QStringLiteral("/%1-%2.png").arg(size).arg(page);
    return storeFolder(cacheKey) + QStringLiteral("/%1-%2-%3.png").arg(size).arg(page).arg(stamp);
}

QImage PageThumbnailStore::thumbnail(qint64 page, int size) const
{
    const Picture* picture = m_memory.object(memoryKey(page, size));
    return picture ? picture->image : QImage();
}

QString PageThumbnailStore::stampOf(qint64 page)
{
    const auto found = m_stamps.constFind(page);
    if (found != m_stamps.constEnd())
        return *found;
    QString marks = m_source ? m_source->pageStamp(page) : QString();
    if (m_extraStamp) {
        const QString extra = m_extraStamp(page);
        if (!extra.isEmpty())
            marks += u'\n' + extra;
    }
    // A short name for the file: the digest of whatever the marks are.
    const QString stamp =
        marks.isEmpty() ? QString()
                        : QString::fromLatin1(
                              QCryptographicHash::hash(marks.toUtf8(), QCryptographicHash::Md5).toHex().left(16));
    m_stamps.insert(page, stamp);
    return stamp;
}

void PageThumbnailStore::notesChanged()
{
    m_stamps.clear();
    queueWanted();
}

bool PageThumbnailStore::isIdle() const
{
    std::lock_guard lock(m_mutex);
    return m_jobs.empty() && m_working == 0 && m_handedOver == 0 && m_interfaceJobs.empty() && !m_interfaceBusy;
}

void PageThumbnailStore::sourceChanged()
{
    const QString key = m_source ? m_source->cacheKey() : QString();
    if (key == m_key) {
        emit pagesChanged();
        return;
    }
    // The pictures of the old layout are of no more use: their folder goes,
    // so a book laid out again and again keeps one folder.
    {
        // Pictures of the old key still held are never stored: the removal
        // goes first and they would make the folder again.
        std::lock_guard lock(m_mutex);
        m_storedKey = key;
        if (!m_key.isEmpty()) {
            const QString old = storeFolder(m_key);
            folderThread().start([old] { QDir(old).removeRecursively(); });
        }
    }
    m_key = key;
    m_memory.clear();
    m_stamps.clear();
    m_unsettledTries.clear();
    emit thumbnailsReset();
    emit pagesChanged();
    queueWanted();
}

void PageThumbnailStore::setWantedFor(const void* asker, const QList<qint64>& pages, int size)
{
    auto it = std::find_if(m_wanted.begin(), m_wanted.end(), [asker](const auto& w) { return w.first == asker; });
    if (pages.isEmpty() || size < 1) {
        if (it != m_wanted.end())
            m_wanted.erase(it);
    } else if (it != m_wanted.end()) {
        it->second = Wanted{pages, size};
    } else {
        m_wanted.append({asker, Wanted{pages, size}});
    }
    queueWanted();
}

void PageThumbnailStore::queueWanted()
{
    if (!m_source)
        return;
    const qint64 count = m_source->pageCount();
    std::lock_guard lock(m_mutex);
    ++m_generation;
    m_jobs.clear();
    m_interfaceJobs.clear();
    // The askers' lists in turn: the first page of each, then the second...
    QSet<QString> seen;
    qsizetype longest = 0;
    for (const auto& w : m_wanted)
        longest = std::max(longest, w.second.pages.size());
    for (qsizetype i = 0; i < longest; ++i)
        for (const auto& [asker, wanted] : m_wanted) {
            if (i >= wanted.pages.size())
                continue;
            const qint64 page = wanted.pages.at(i);
            const QString key = memoryKey(page, wanted.size);
            if (page < 0 || page >= count || seen.contains(key))
                continue;
            Job job{page, wanted.size, m_key, stampOf(page), m_generation};
            // A picture of other marks is made again, as is an unsettled
            // one (a few times).
            const Picture* made = m_memory.object(key);
            if (made && made->stamp == job.stamp
                && (made->settled || m_unsettledTries.value(key) > kUnsettledRetries))
                continue;
            job.replaces = made && made->stamp != job.stamp;
            if (m_onTheirWay.contains(wayKey(job)))
                continue;
            seen.insert(key);
            m_jobs.push_back(job);
        }
    m_wake.notify_all();
}

void PageThumbnailStore::handOver(std::function<void()> call)
{
    {
        std::lock_guard lock(m_mutex);
        ++m_handedOver;
    }
    QMetaObject::invokeMethod(
        this,
        [this, call = std::move(call)] {
            {
                std::lock_guard lock(m_mutex);
                --m_handedOver;
            }
            call();
        },
        Qt::QueuedConnection);
}

void PageThumbnailStore::workerLoop()
{
    bool working = false;
    for (;;) {
        Job job;
        std::optional<Held> toStore;
        std::shared_ptr<IPageThumbnailSource> source;
        {
            std::unique_lock lock(m_mutex);
            if (working)
                --m_working;
            working = false;
            m_wake.wait(lock, [this] { return m_quit || !m_jobs.empty() || !m_held.empty(); });
            if (m_quit)
                return;
            if (m_jobs.empty() || m_held.size() >= kHeldAtMost) {
                // A worker with no page to make encodes what was made, one
                // picture at a time: a page asked for meanwhile waits for
                // one picture at most.
                toStore = std::move(m_held.front());
                m_held.erase(m_held.begin());
            } else {
                job = m_jobs.front();
                m_jobs.pop_front();
                ++m_working;
                working = true;
                source = m_source;
                // Its picture is handed over whatever comes of it; one drawn on
                // the interface thread is asked for anew.
                if (source && source->rendersOnWorker())
                    m_onTheirWay.insert(wayKey(job));
            }
        }
        if (toStore) {
            const QByteArray data = encodedPicture(toStore->image);
            {
                // Never a picture of a key whose folder went meanwhile: the
                // folder's work is done in the order it is asked for.
                std::lock_guard lock(m_mutex);
                if (toStore->job.key == m_storedKey) {
                    const Job stored = toStore->job;
                    folderThread().start([data, stored] {
                        writeStored(data, stored.key, stored.page, stored.size, stored.stamp, stored.replaces);
                    });
                }
            }
            countHeld(-1);
            continue;
        }
        QImage image = readStoredPicture(storedPath(job.key, job.page, job.size, job.stamp), job.size);
        if (image.isNull() && source && source->rendersOnWorker()) {
            const QImage page = source->renderPage(job.page, job.size);
            if (!job.stamp.isEmpty() && !page.isNull()) {
                // The marks are the interface thread's to draw.
                handOver([this, job, page] { finishMarked(job, page); });
                continue;
            }
            image = withShadow(page);
            // Stored once no page waits: the next page is kept waiting
            // neither for a disk nor for a core.
            if (!image.isNull()) {
                countHeld(1);
                std::lock_guard lock(m_mutex);
                m_held.push_back({job, image});
                // An idle worker may encode it at once.
                m_wake.notify_one();
            }
        }
        if (!image.isNull() || !source || source->rendersOnWorker()) {
            handOver([this, job, image] { deliver(job, image); });
        } else {
            handOver([this, job] { needsInterfaceRender(job); });
        }
    }
}

void PageThumbnailStore::finishMarked(const Job& job, const QImage& page)
{
    QImage marked = page;
    if (m_source && job.key == m_key && job.stamp == stampOf(job.page))
        m_source->drawPageMarks(job.page, marked);
    const QImage image = withShadow(marked);
    deliver(job, image);
    if (!image.isNull() && job.key == m_key && job.stamp == stampOf(job.page))
        storeLater(image, job.key, job.page, job.size, job.stamp, true);
}

void PageThumbnailStore::deliver(const Job& job, const QImage& image, bool settled)
{
    {
        std::lock_guard lock(m_mutex);
        m_onTheirWay.remove(wayKey(job));
    }
    // A picture of marks changed meanwhile is not shown: the page is on its
    // way again.
    if (job.key != m_key || image.isNull() || job.stamp != stampOf(job.page))
        return;
    const QString key = memoryKey(job.page, job.size);
    if (settled)
        m_unsettledTries.remove(key);
    else
        ++m_unsettledTries[key];
    m_memory.insert(key, new Picture{image, job.stamp, settled}, qMax<qsizetype>(1, image.sizeInBytes()));
    emit thumbnailReady(job.page, job.size);
}

void PageThumbnailStore::needsInterfaceRender(const Job& job)
{
    {
        std::lock_guard lock(m_mutex);
        if (job.generation != m_generation)
            return;
    }
    if (job.key != m_key)
        return;
    m_interfaceJobs.push_back(job);
    renderNextOnInterface();
}

void PageThumbnailStore::renderNextOnInterface()
{
    if (m_interfaceBusy || m_interfaceJobs.empty() || !m_source)
        return;
    const Job job = m_interfaceJobs.front();
    m_interfaceJobs.pop_front();
    m_interfaceBusy = true;
    QPointer<PageThumbnailStore> self(this);
    m_source->renderPageLater(job.page, job.size, [self, job](const QImage& drawn, bool settled) {
        const QImage image = withShadow(drawn);
        if (!self)
            return;
        self->m_interfaceBusy = false;
        if (!image.isNull() && job.key == self->m_key) {
            self->deliver(job, image, settled);
            // Encoding and writing are the worker pool's, not the interface's;
            // a picture that may be wrong is never kept.
            if (settled && job.stamp == self->stampOf(job.page))
                storeLater(image, job.key, job.page, job.size, job.stamp, job.replaces || !job.stamp.isEmpty());
        }
        self->renderNextOnInterface();
    });
}

} // namespace wf
