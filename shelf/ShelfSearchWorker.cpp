#include "shelf/ShelfSearchWorker.h"

#include <QHash>

#include "foundation/COperationWorker.h"
#include "foundation/NSString_ZOdu.h"
#include "foundation/SecurityScope.h"
#include "formats/XMLBook.h"
#include "formats/search/ContentIndex.h"
#include "formats/search/SearchInfo.h"
#include "formats/search/WorkerDataSource.h"
#include "library/Database.h"
#include "platform/AppFolders.h"
#include "platform/FolderListing.h"
#include "platform/SearchIndex.h"

#include <QDir>
#include <QHash>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

Q_LOGGING_CATEGORY(lcShelfSearch, "wf.shelf.search")

namespace {

constexpr int kMaxNameLength = 256;
constexpr int kBatch = 100;
// How long a name search may run on the thread that asked for it before
// it goes on on the worker's (see startQuery); tests change it.
constexpr std::chrono::microseconds kAnsweredHere{3000};
std::atomic<std::chrono::microseconds::rep> g_answeredHere{kAnsweredHere.count()};
// A folder tree deeper than this is not walked further (a loop the
// canonical paths did not catch, or a hostile tree).
constexpr int kMaxDepth = 64;
const QString kTrimmedNameProperty = QStringLiteral("trimedName");

// The process-wide name index: one handle for every worker, open for the run.
std::mutex g_indexMutex;
std::shared_ptr<wf::SearchIndex> g_nameIndex;

std::shared_ptr<wf::SearchIndex> sharedNameIndex()
{
    std::lock_guard lock(g_indexMutex);
    return g_nameIndex;
}

// Opens the content index and the name index when they are not open.
std::shared_ptr<wf::SearchIndex> openSearchIndexes()
{
    wf::ContentIndex::open();
    std::lock_guard lock(g_indexMutex);
    // Another search folder (the application's folders moved): its own index.
    if (g_nameIndex && g_nameIndex->path() != ShelfSearchWorker::searchIndexFile())
        g_nameIndex.reset();
    if (!g_nameIndex) {
        wf::Error error;
        g_nameIndex = wf::SearchIndex::openOrCreate(ShelfSearchWorker::searchIndexFile(), &error,
                                                   wf::SearchIndex::Children::NotIndexed);
        if (!g_nameIndex)
            qCWarning(lcShelfSearch).noquote() << "OPEN INDEX FAILURE!" << error.reason;
    }
    return g_nameIndex;
}

// The book and the page of a content-index document: PDF pages are
// "DOCPAGE:<book>/<page>", pages of other books "opeb://<book>/jfrag_wf_page-<n>";
// the document's parent is its book when the index knows it.
bool bookAndPageOfHit(const wf::SearchIndex::Hit& hit, qint64* book, qint64* page)
{
    const QString& key = hit.key;
    if (key.startsWith(wf::WorkerDataSource::kPageScheme + QLatin1Char(':'))) {
        const QString name = key.mid(wf::WorkerDataSource::kPageScheme.size() + 1);
        *book = name.section(QLatin1Char('/'), 0, 0).toLongLong();
        *page = wf::WorkerDataSource::pageIndexOfDocument(key);
    } else {
        const QUrl url(key);
        *book = url.host().toLongLong();
        *page = wf::XMLBook::pageNumberFromPath(url.path());
    }
    if (!hit.parent.isEmpty())
        *book = hit.parent.toLongLong();
    if (*page < 0)
        *page = 0;
    return *book > 0;
}

} // namespace

// ---- name-index documents ---------------------------------------------------------------------

ShelfSearchWorker::NameDocument ShelfSearchWorker::nameDocumentFor(const QString& urlString,
                                                                   const QString& displayName,
                                                                   const QString& parentKey, int prefixLength)
{
    NameDocument doc;
    QString name = wf::NSString_ZOdu::urlStringByRemovingSecurityScope(urlString);
    if (!parentKey.isEmpty()) {
        doc.parent = parentKey;
        name = name.mid(prefixLength);
    }
    if (name.size() > kMaxNameLength) {
        doc.key = wf::NSString_ZOdu::MD5StringDigest(name);
        doc.trimmedName = name;
    } else {
        doc.key = name;
    }
    doc.text = displayName;
    return doc;
}

QString ShelfSearchWorker::urlStringForHit(const QString& key, const QString& trimmedName,
                                           const QString& parentName)
{
    const QString name = trimmedName.isEmpty() ? key : trimmedName;
    if (parentName.isEmpty())
        return name;
    return wf::NSString_ZOdu::urlStringByRemovingSecurityScope(parentName) + name;
}

QString ShelfSearchWorker::urlStringOfWalkedPath(const QString& path, bool isDir)
{
    return wf::FolderListing::fileURLStringOfPath(path, isDir);
}

QString ShelfSearchWorker::urlStringOfWalkedEntry(const QString& folderUrlString, const QString& folderPath,
                                                  const QString& name, bool isDir)
{
    return wf::FolderListing::fileURLStringOfEntry(folderUrlString, folderPath, name, isDir);
}

QString ShelfSearchWorker::searchIndexFile()
{
    return wf::AppFolders::applicationSearchFolder() + QStringLiteral("/WF-BookLibraryIndices-V130");
}

QStringList ShelfSearchWorker::searchWordsFromString(const QString& text)
{
    return wf::searchWordsFromString(text);
}

void ShelfSearchWorker::setTimeAnsweredHereForTesting(std::optional<std::chrono::microseconds> time)
{
    g_answeredHere = time.value_or(kAnsweredHere).count();
}

void ShelfSearchWorker::closeSharedIndexForTesting()
{
    std::lock_guard lock(g_indexMutex);
    g_nameIndex.reset();
}

// ---- the worker ------------------------------------------------------------------------------------

namespace {

// The names a walk finds, on their way from the thread that lists the
// folders to the one that writes them into the index: listing a folder and
// spelling its URLs costs about what writing its names does, so the two go
// on side by side. In the order found, so that the index is what one
// thread doing both would have made.
class NameQueue {
public:
    // Waits while many batches are waiting; drops the batch once the writer stopped.
    void push(std::vector<wf::SearchIndex::NewDocument> batch)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_batches.size() < kMostBatches || m_stopped; });
        if (m_stopped)
            return;
        m_batches.push_back(std::move(batch));
        m_changed.notify_all();
    }
    // The next batch; false once the walk is over and all were taken.
    bool pop(std::vector<wf::SearchIndex::NewDocument>* batch)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_batches.empty() || m_walked; });
        if (m_batches.empty())
            return false;
        *batch = std::move(m_batches.front());
        m_batches.pop_front();
        m_changed.notify_all();
        return true;
    }
    void walked()
    {
        std::lock_guard lock(m_mutex);
        m_walked = true;
        m_changed.notify_all();
    }
    void stop()
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_batches.clear();
        m_changed.notify_all();
    }

private:
    static constexpr size_t kMostBatches = 64;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<wf::SearchIndex::NewDocument>> m_batches;
    bool m_walked = false;
    bool m_stopped = false;
};

} // namespace

struct ShelfSearchWorker::Impl {
    // A query per keystroke: its thread is kept between them.
    COperationWorker worker{COperationWorker::Threads::Kept};
    // Files waiting to be indexed; guarded by the worker's lock.
    std::vector<QList<QUrl>> indexJobs;
    ShelfSearchDelegate* delegate = nullptr;
    QPointer<QObject> context;
    // The query a batch belongs to: batches of a query replaced by a newer
    // one are dropped when they arrive (they may still be on their way).
    std::shared_ptr<std::atomic<quint64>> generation = std::make_shared<std::atomic<quint64>>(0);
    // The running search, so that a cancel stops it inside a long query.
    std::mutex searchMutex;
    std::shared_ptr<wf::SearchIndex::Search> running;

    void stopRunning()
    {
        {
            std::lock_guard lock(searchMutex);
            if (running)
                running->cancel();
        }
        worker.cancelAllOperations();
    }

    // Hands a call to the delegate on the interface thread, unless the
    // query it belongs to is no longer the newest.
    template <class Call>
    void deliver(quint64 query, Call call)
    {
        if (!context)
            return;
        QPointer<QObject> target = context;
        ShelfSearchDelegate* d = delegate;
        auto current = generation;
        QMetaObject::invokeMethod(
            context.data(),
            [target, d, current, query, call] {
                if (target && d && current->load() == query)
                    call(d);
            },
            Qt::QueuedConnection);
    }

    void buildSearchIndex();
    // The file or folder asked for, and what a folder holds.
    void indexURL(wf::SearchIndex& index, const QFileInfo& info, QSet<QString>& visited);
    // Adds the name unless it is there; false when it was.
    static bool addName(wf::SearchIndex& index, const NameDocument& doc);
    static QVariantMap propertiesOf(const NameDocument& doc);
    // On the walk's own thread: the names of a folder of the walk (at depth
    // below the one asked for) and of the folders in it, handed to the
    // queue under the parent, their keys without the
    // parent's prefix.
    void walkFolder(wf::SearchIndex& index, NameQueue* queue, const QString& parent, int prefixLength,
                    const QString& path, QSet<QString>& visited, int depth);
    // search: a name search begun on the interface thread, to go on with;
    // null: a new one.
    void doSearch(quint64 query, const wf::SearchInfo& info, bool content,
                  std::shared_ptr<wf::SearchIndex::Search> search = nullptr);
    // The URLs of a batch of name hits of the search; parentNames: the
    // names of the folders met so far, each looked up once a query (the
    // hits of one folder are many), never waiting for the index's writer.
    static QList<QUrl> urlsOfNameHits(wf::SearchIndex::Search& search, const std::vector<wf::SearchIndex::Hit>& hits,
                                      QHash<QString, QString>& parentNames);
    // Runs the name search on the calling thread until it ends (true) or
    // the deadline passes (false: it goes on from where it is).
    bool searchNamesUntil(quint64 query, wf::SearchIndex::Search& search,
                          std::chrono::steady_clock::time_point deadline);
};

ShelfSearchWorker::ShelfSearchWorker() : d(std::make_unique<Impl>()) {}

ShelfSearchWorker::~ShelfSearchWorker()
{
    d->generation->fetch_add(1);
    d->stopRunning();
}

void ShelfSearchWorker::setSearchDelegate(ShelfSearchDelegate* delegate, QObject* context)
{
    d->delegate = delegate;
    d->context = context;
}

void ShelfSearchWorker::cancel()
{
    d->generation->fetch_add(1);
    d->stopRunning();
}

// ---- indexing -------------------------------------------------------------------------------------------

void ShelfSearchWorker::updateFilesToSearchIndex(const QList<QUrl>& urls)
{
    if (!openSearchIndexes() || urls.isEmpty())
        return;
    std::lock_guard lock(d->worker.mutex());
    d->indexJobs.push_back(urls);
    if (!d->worker.inWork())
        d->worker.addThread([impl = d.get()] { impl->buildSearchIndex(); });
}

void ShelfSearchWorker::rebuildSearchIndex(const QList<QUrl>& urls)
{
    {
        // Emptied in place: a search reading it meanwhile finds nothing,
        // never a deleted file.
        std::lock_guard lock(g_indexMutex);
        wf::Error error;
        g_nameIndex = wf::SearchIndex::create(searchIndexFile(), &error, wf::SearchIndex::Children::NotIndexed);
        if (!g_nameIndex)
            qCWarning(lcShelfSearch).noquote() << "OPEN INDEX FAILURE!" << error.reason;
    }
    updateFilesToSearchIndex(urls);
}

void ShelfSearchWorker::waitUntilIdle()
{
    std::unique_lock lock(d->worker.mutex());
    d->worker.condition().wait(lock, [this] { return !d->worker.inWork(); });
}

void ShelfSearchWorker::Impl::buildSearchIndex()
{
    const std::shared_ptr<wf::SearchIndex> index = sharedNameIndex();
    for (;;) {
        QList<QUrl> job;
        {
            std::lock_guard lock(worker.mutex());
            if (indexJobs.empty()) {
                // Work queued from now on starts a new run.
                worker.quitWorkingThreadLocked();
                return;
            }
            job = indexJobs.front();
            indexJobs.erase(indexJobs.begin());
        }
        for (const QUrl& url : std::as_const(job)) {
            if (index && url.isLocalFile()) {
                wf::NSURL_ZOdu::safe_startAccessingSecurityScopedResource(url);
                QSet<QString> visited;
                indexURL(*index, QFileInfo(QDir::cleanPath(url.toLocalFile())), visited);
                wf::NSURL_ZOdu::safe_stopAccessingSecurityScopedResource(url);
            }
            if (worker.isCancelled()) {
                if (index)
                    index->flush();
                worker.finishOperation();
                return;
            }
        }
        if (index)
            index->flush();
    }
}

void ShelfSearchWorker::Impl::indexURL(wf::SearchIndex& index, const QFileInfo& info, QSet<QString>& visited)
{
    if (!info.exists())
        return;
    const QString path = info.filePath();
    const QString urlString = Database::storedURLString(QUrl::fromLocalFile(path));
    const NameDocument doc = nameDocumentFor(urlString, info.fileName());
    if (doc.key.isEmpty() || !addName(index, doc) || !info.isDir() || worker.isCancelled())
        return;
    // The names below it are kept relative to it, with it as their parent:
    // listed on a thread of their own, written here.
    NameQueue queue;
    std::thread walker([&] {
        walkFolder(index, &queue, doc.key, int(urlString.size()), path, visited, 1);
        queue.walked();
    });
    std::vector<wf::SearchIndex::NewDocument> batch;
    while (queue.pop(&batch)) {
        index.addNewDocuments(batch);
        if (worker.isCancelled()) {
            queue.stop();
            break;
        }
    }
    walker.join();
}

bool ShelfSearchWorker::Impl::addName(wf::SearchIndex& index, const NameDocument& doc)
{
    // A folder in the index already is not walked again.
    return index.addNewDocument(doc.key, doc.text, doc.parent, propertiesOf(doc)) != wf::SearchIndex::Added::Existed;
}

QVariantMap ShelfSearchWorker::Impl::propertiesOf(const NameDocument& doc)
{
    QVariantMap properties;
    if (!doc.trimmedName.isEmpty())
        properties.insert(kTrimmedNameProperty, doc.trimmedName);
    return properties;
}

void ShelfSearchWorker::Impl::walkFolder(wf::SearchIndex& index, NameQueue* queue, const QString& parent,
                                         int prefixLength, const QString& path, QSet<QString>& visited, int depth)
{
    // A folder reached again through a link is not walked twice.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty() || visited.contains(canonical))
        return;
    visited.insert(canonical);
    // Hidden entries are no books of the library. An entry comes with its
    // kind as the folder's listing gave it: no file is looked at again for
    // it, and its URL is the folder's with its name added.
    const auto entries = wf::FolderListing::visibleEntries(path);
    if (!entries)
        return;
    const QString folderUrlString = urlStringOfWalkedPath(path, true);
    const QString folder = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    // Made UTF-8 here, off the writer's thread; the parent's bytes shared by all.
    const QByteArray parentBytes = parent.toUtf8();
    std::vector<wf::SearchIndex::NewDocument> batch;
    for (const wf::FolderListing::Entry& entry : *entries) {
        if (worker.isCancelled())
            return;
        const NameDocument doc = nameDocumentFor(
            urlStringOfWalkedEntry(folderUrlString, path, entry.name, entry.isDir), entry.name, parent, prefixLength);
        if (doc.key.isEmpty())
            continue;
        wf::SearchIndex::NewDocument name{doc.key.toUtf8(), doc.text.toUtf8(), parentBytes, propertiesOf(doc)};
        if (!entry.isDir || depth >= kMaxDepth) {
            batch.push_back(std::move(name));
            continue;
        }
        // A folder in the index already is not walked again. Asked before
        // it is handed on (no other name of this walk has its key), and
        // handed on before what it holds, in the order of one thread.
        const bool existed = index.containsDocument(doc.key);
        batch.push_back(std::move(name));
        queue->push(std::move(batch));
        batch = {};
        if (!existed)
            walkFolder(index, queue, parent, prefixLength, folder + entry.name, visited, depth + 1);
    }
    if (!batch.empty())
        queue->push(std::move(batch));
}

// ---- queries --------------------------------------------------------------------------------------------

void ShelfSearchWorker::startQuery(const QString& text)
{
    const quint64 query = d->generation->fetch_add(1) + 1;
    d->stopRunning();
    const std::shared_ptr<wf::SearchIndex> index = sharedNameIndex();
    if (!index)
        return;  // nothing indexed in this run: no answer
    const wf::SearchInfo info(text, 3);
    // Most name searches take a millisecond or less: they are answered
    // here. Handed to the worker's thread, and their hits back, each would
    // wake two threads, and a thread woken on a busy core may wait some
    // milliseconds for it. A search that runs past kAnsweredHere goes on
    // on the worker, from where it stopped (a ranking cut short ranks
    // again), so this thread never waits long; hits found here are on
    // their way already, in order before the worker's. An index still
    // being written goes to the worker, which commits what was added.
    std::shared_ptr<wf::SearchIndex::Search> search;
    if (index->flushedAlready()) {
        search.reset(index->createSearch(info.processedString).release());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(g_answeredHere.load());
        search->setDeadline(deadline);
        if (d->searchNamesUntil(query, *search, deadline))
            return;
        search->setDeadline(std::nullopt);
    }
    std::lock_guard lock(d->worker.mutex());
    d->worker.addThread([impl = d.get(), query, info, search] { impl->doSearch(query, info, false, search); });
}

bool ShelfSearchWorker::Impl::searchNamesUntil(quint64 query, wf::SearchIndex::Search& search,
                                               std::chrono::steady_clock::time_point deadline)
{
    QHash<QString, QString> parentNames;
    for (;;) {
        std::vector<wf::SearchIndex::Hit> hits;
        const bool more = search.findMatches(kBatch, &hits);
        if (search.overran())
            return false;
        const QList<QUrl> batch = urlsOfNameHits(search, hits, parentNames);
        if (!batch.isEmpty())
            deliver(query, [batch](ShelfSearchDelegate* d) { d->queryFoundMatched(batch); });
        if (!more)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    }
}

void ShelfSearchWorker::startContentQuery(const QString& text)
{
    const quint64 query = d->generation->fetch_add(1) + 1;
    d->stopRunning();
    if (!wf::ContentIndex::shared())
        return;
    const wf::SearchInfo info(text, 3);
    std::lock_guard lock(d->worker.mutex());
    d->worker.addThread([impl = d.get(), query, info] { impl->doSearch(query, info, true); });
}

QList<QUrl> ShelfSearchWorker::Impl::urlsOfNameHits(wf::SearchIndex::Search& search,
                                                   const std::vector<wf::SearchIndex::Hit>& hits,
                                                   QHash<QString, QString>& parentNames)
{
    QList<QUrl> batch;
    for (const auto& hit : hits) {
        QString parentName;
        if (!hit.parent.isEmpty()) {
            auto known = parentNames.constFind(hit.parent);
            if (known == parentNames.constEnd()) {
                const auto parent = search.document(hit.parent);
                known = parentNames.insert(
                    hit.parent, parent ? parent->properties.value(kTrimmedNameProperty, parent->key).toString()
                                       : hit.parent);
            }
            parentName = *known;
        }
        const QString urlString =
            urlStringForHit(hit.key, hit.properties.value(kTrimmedNameProperty).toString(), parentName);
        const QUrl url(urlString, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty())
            batch.append(url);
    }
    return batch;
}

void ShelfSearchWorker::Impl::doSearch(quint64 query, const wf::SearchInfo& info, bool content,
                                       std::shared_ptr<wf::SearchIndex::Search> search)
{
    const std::shared_ptr<wf::SearchIndex> index = content ? wf::ContentIndex::shared() : sharedNameIndex();
    if (!index || worker.isCancelled()) {
        worker.finishOperation();
        return;
    }
    if (!search) {
        index->flush();
        search.reset(index->createSearch(info.processedString).release());
    }
    {
        std::lock_guard lock(searchMutex);
        running = search;
    }
    qint64 total = 0;
    bool more = true;
    QHash<QString, QString> parentNames;
    while (more && !worker.isCancelled()) {
        std::vector<wf::SearchIndex::Hit> hits;
        more = search->findMatches(kBatch, &hits);
        if (worker.isCancelled())
            break;
        if (content) {
            QStringList batch;
            for (const auto& hit : hits) {
                qint64 book = 0, page = 0;
                if (bookAndPageOfHit(hit, &book, &page))
                    batch.append(QStringLiteral("%1/%2/%3").arg(book).arg(page).arg(double(hit.score), 0, 'f', 6));
            }
            total += qint64(hits.size());
            if (!batch.isEmpty())
                deliver(query, [batch](ShelfSearchDelegate* d) { d->queryFoundPagesMatched(batch); });
        } else {
            const QList<QUrl> batch = urlsOfNameHits(*search, hits, parentNames);
            if (!batch.isEmpty())
                deliver(query, [batch](ShelfSearchDelegate* d) { d->queryFoundMatched(batch); });
        }
    }
    {
        std::lock_guard lock(searchMutex);
        running.reset();
    }
    if (content)
        deliver(query, [total](ShelfSearchDelegate* d) { d->queryFoundMatchedOver(total); });
    worker.finishOperation();
}

ShelfSearchWorker* sharedShelfSearchWorker()
{
    static ShelfSearchWorker* worker = new ShelfSearchWorker;
    return worker;
}
