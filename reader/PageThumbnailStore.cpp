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

// Encoded and written whole (or not at all) off the worker.
void storeLater(const QImage& image, const QString& key, const QString& path)
{
    const QString folder = PageThumbnailStore::storeFolder(key);
    folderThread().start([image, path, folder] {
        const QByteArray data = encodedPicture(image);
        if (!data.isEmpty() && QDir().mkpath(folder))
            writeFileAtomically(path, data);
    });
}

} // namespace

PageThumbnailStore::PageThumbnailStore(std::shared_ptr<IPageThumbnailSource> source, QObject* parent)
    : QObject(parent), m_source(std::move(source))
{
    m_memory.setMaxCost(kMemoryBytes);
    m_key = m_source ? m_source->cacheKey() : QString();
    if (m_source) {
        QPointer<PageThumbnailStore> self(this);
        m_source->setChangeHandler([self] {
            if (self)
                self->sourceChanged();
        });
    }
    m_worker = std::thread([this] { workerLoop(); });
}

PageThumbnailStore::~PageThumbnailStore()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
    if (m_source) {
        m_source->setChangeHandler({});
        if (m_interfaceBusy)
            m_source->cancel();
    }
}

void PageThumbnailStore::waitForStoring()
{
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

QString PageThumbnailStore::storedPath(const QString& cacheKey, qint64 page, int size)
{
    return storeFolder(cacheKey) + QStringLiteral("/%1-%2.png").arg(size).arg(page);
}

QImage PageThumbnailStore::thumbnail(qint64 page, int size) const
{
    const QImage* image = m_memory.object(memoryKey(page, size));
    return image ? *image : QImage();
}

bool PageThumbnailStore::isIdle() const
{
    std::lock_guard lock(m_mutex);
    return m_jobs.empty() && !m_working && m_interfaceJobs.empty() && !m_interfaceBusy;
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
    if (!m_key.isEmpty()) {
        const QString old = storeFolder(m_key);
        folderThread().start([old] { QDir(old).removeRecursively(); });
    }
    m_key = key;
    m_memory.clear();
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
            if (page < 0 || page >= count || seen.contains(key) || m_memory.contains(key)
                || m_onTheirWay.contains(wayKey(m_key, key)))
                continue;
            seen.insert(key);
            m_jobs.push_back(Job{page, wanted.size, m_key, m_generation});
        }
    m_wake.notify_all();
}

void PageThumbnailStore::workerLoop()
{
    for (;;) {
        Job job;
        std::shared_ptr<IPageThumbnailSource> source;
        {
            std::unique_lock lock(m_mutex);
            m_working = false;
            m_wake.wait(lock, [this] { return m_quit || !m_jobs.empty(); });
            if (m_quit)
                return;
            job = m_jobs.front();
            m_jobs.pop_front();
            m_working = true;
            source = m_source;
            // Its picture is handed over whatever comes of it; one drawn on
            // the interface thread is asked for anew.
            if (source && source->rendersOnWorker())
                m_onTheirWay.insert(wayKey(job.key, memoryKey(job.page, job.size)));
        }
        const QString path = storedPath(job.key, job.page, job.size);
        QImage image = readStoredPicture(path, job.size);
        if (image.isNull() && source && source->rendersOnWorker()) {
            image = withShadow(source->renderPage(job.page, job.size));
            // Stored on the side: the next page is not kept waiting for a disk.
            if (!image.isNull())
                storeLater(image, job.key, path);
        }
        if (!image.isNull() || !source || source->rendersOnWorker()) {
            QMetaObject::invokeMethod(this, [this, job, image] { deliver(job, image); }, Qt::QueuedConnection);
        } else {
            QMetaObject::invokeMethod(this, [this, job] { needsInterfaceRender(job); }, Qt::QueuedConnection);
        }
    }
}

void PageThumbnailStore::deliver(const Job& job, const QImage& image)
{
    {
        std::lock_guard lock(m_mutex);
        m_onTheirWay.remove(wayKey(job.key, memoryKey(job.page, job.size)));
    }
    if (job.key != m_key || image.isNull())
        return;
    m_memory.insert(memoryKey(job.page, job.size), new QImage(image), qMax<qsizetype>(1, image.sizeInBytes()));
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
    m_source->renderPageLater(job.page, job.size, [self, job](const QImage& drawn) {
        const QImage image = withShadow(drawn);
        if (!self)
            return;
        self->m_interfaceBusy = false;
        if (!image.isNull() && job.key == self->m_key) {
            self->deliver(job, image);
            // Encoding and writing are the worker pool's, not the interface's.
            storeLater(image, job.key, storedPath(job.key, job.page, job.size));
        }
        self->renderNextOnInterface();
    });
}

} // namespace wf
