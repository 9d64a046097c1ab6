#include "formats/search/SearchWorker.h"

#include "formats/XMLBook.h"
#include "formats/search/ContentIndex.h"
#include "platform/AppFolders.h"
#include "platform/SearchIndex.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>
#include <vector>

Q_LOGGING_CATEGORY(lcSearch, "wf.search")

namespace wf {

namespace {

// Every search and index thread of the process. Finished threads are joined
// when the next one starts; stopAllThreads joins the rest.
struct WorkerThreads {
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
        std::weak_ptr<SearchWorker> worker;
    };
    std::mutex mutex;  // taken after a worker's own lock, never before it
    std::vector<Entry> entries;
    bool stopping = false;
};

WorkerThreads& workerThreads()
{
    // Never destroyed: a thread that ends late in the exit still finds it.
    static auto* threads = new WorkerThreads;
    return *threads;
}

} // namespace

// The delegate as the queued calls reach it: cut (alive false) when the
// worker is let go, and dropped with the delegate's object. Read and cut on
// the interface thread; alive is atomic because a book may let its worker go
// from a worker thread.
struct SearchWorker::DelegateLink {
    ISearchDelegate* delegate = nullptr;
    QPointer<QObject> object;
    std::atomic<bool> alive{true};
};

std::shared_ptr<SearchWorker> SearchWorker::create()
{
    return std::shared_ptr<SearchWorker>(new SearchWorker());
}

SearchWorker::SearchWorker() = default;

SearchWorker::~SearchWorker()
{
    // The last holder may be one of the worker's own threads: nothing to
    // join, the threads hold the worker until they are done with it.
    if (m_delegate)
        m_delegate->alive = false;
}

void SearchWorker::registerBookSearchWorkers()
{
    XMLBook::setSearchWorkerFactory([](XMLBook* book) -> std::shared_ptr<ISearchWorker> {
        auto worker = SearchWorker::create();
        worker->setDataSource(book);
        if (IBookDocumentServices* doc = book ? book->wrenfieldDoc() : nullptr)
            worker->setSearchDelegate(doc->searchDelegate());
        worker->setBookId(book ? book->article() : 0);
        return worker;
    });
}

QString SearchWorker::indexPath(const QString& indexName)
{
    return QDir(AppFolders::applicationSearchFolder()).filePath(indexName);
}

// ---- set-up ---------------------------------------------------------------------------------------------

void SearchWorker::setDataSource(ISearchWorkerDataSource* source)
{
    std::lock_guard lock(m_mutex);
    m_dataSource = source;
    m_ownedDataSource.reset();
}

void SearchWorker::setDataSourceLife(std::weak_ptr<void> life)
{
    std::lock_guard lock(m_mutex);
    m_dataSourceLife = std::move(life);
    m_hasDataSourceLife = true;
}

void SearchWorker::setOwnedDataSource(std::shared_ptr<ISearchWorkerDataSource> source)
{
    std::lock_guard lock(m_mutex);
    m_dataSource = source.get();
    m_ownedDataSource = std::move(source);
}

bool SearchWorker::shouldReleasedataSource() const
{
    std::lock_guard lock(m_mutex);
    return m_ownedDataSource != nullptr;
}

void SearchWorker::setSearchDelegate(ISearchDelegate* delegate)
{
    std::lock_guard lock(m_mutex);
    if (m_delegate)
        m_delegate->alive = false;
    m_delegate.reset();
    if (!delegate)
        return;
    m_delegate = std::make_shared<DelegateLink>();
    m_delegate->delegate = delegate;
    m_delegate->object = delegate->searchDelegateObject();
}

void SearchWorker::setBookId(qint64 bookId)
{
    std::lock_guard lock(m_mutex);
    m_bookId = bookId;
}

qint64 SearchWorker::bookId() const
{
    std::lock_guard lock(m_mutex);
    return m_bookId;
}

SearchWorker::SourceHold SearchWorker::holdDataSource() const
{
    std::lock_guard lock(m_mutex);
    if (m_ownedDataSource)
        return {m_ownedDataSource.get(), m_ownedDataSource};
    if (!m_dataSource)
        return {};
    if (!m_hasDataSourceLife)
        return {m_dataSource, nullptr};
    auto keep = m_dataSourceLife.lock();
    if (!keep)
        return {};
    return {m_dataSource, std::move(keep)};
}

void SearchWorker::postToDelegate(quint64 serial, std::function<void(ISearchDelegate*)> call) const
{
    std::shared_ptr<DelegateLink> link;
    {
        std::lock_guard lock(m_mutex);
        link = m_delegate;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!link || !app)
        return;
    const std::weak_ptr<DelegateLink> weakLink = link;
    const std::weak_ptr<const SearchWorker> weakSelf = shared_from_this();
    QMetaObject::invokeMethod(
        app,
        [weakLink, weakSelf, serial, call = std::move(call)] {
            const auto l = weakLink.lock();
            const auto self = weakSelf.lock();
            // The document closed, the worker was let go, or this search was
            // cancelled: its hits no longer belong anywhere.
            if (!l || !self || !l->alive || !l->object || self->m_deliverSerial.load() != serial)
                return;
            call(l->delegate);
        },
        Qt::QueuedConnection);
}

// ---- the index ------------------------------------------------------------------------------------------

bool SearchWorker::isIndexDone() const
{
    std::lock_guard lock(m_mutex);
    return m_isIndexDone;
}

bool SearchWorker::buildSuccess() const
{
    std::lock_guard lock(m_mutex);
    return m_buildSuccess;
}

bool SearchWorker::openSearchIndex()
{
    return _openIndex(OpenMode::Open);
}

void SearchWorker::prepareSearchIndex(const QVariant& indexing)
{
    // Both flags build a fresh index; the stored state only says why.
    prepareSearchIndex(!indexing.isNull());
}

bool SearchWorker::prepareSearchIndex(bool flag)
{
    return _openIndex(flag ? OpenMode::Prepare : OpenMode::PrepareQuietly);
}

void SearchWorker::repairSearchIndex()
{
    _openIndex(OpenMode::Repair);
}

void SearchWorker::rebuildSearchIndex()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_quitting)
            return;
        // The index of the old pages lets go here (a search under way keeps
        // its own hold); the new build cancels a build still running.
        m_index.reset();
    }
    _openIndex(OpenMode::Prepare);
}

bool SearchWorker::_openIndex(OpenMode mode)
{
    QString indexName;
    {
        std::lock_guard lock(m_mutex);
        if (m_index)
            return true;
        if (m_quitting)
            return false;
    }
    const SourceHold hold = holdDataSource();
    if (hold.source)
        indexName = hold.source->searchWorkerBuildIndexGetIndexName();
    if (indexName.isEmpty())
        return false;
    const QString path = indexPath(indexName);

    if (mode == OpenMode::Open) {
        if (!QFileInfo::exists(path)) {
            qCInfo(lcSearch) << "Index file not exist!";
            return false;
        }
        auto index = SearchIndex::open(path);
        if (!index) {
            qCWarning(lcSearch).noquote() << QStringLiteral("Open index file <%1> failed!").arg(path);
            return false;
        }
        std::lock_guard lock(m_mutex);
        m_index = std::move(index);
        m_isIndexDone = true;
        m_indexCondition.notify_all();
        return true;
    }
    if (mode == OpenMode::Repair && !QFileInfo::exists(path))
        return false;

    Error error;
    // A book is searched as the reader types, often for a fragment of a word.
    auto index = SearchIndex::create(path, &error, SearchIndex::Children::Indexed, SearchIndex::Prefixes::Indexed);
    if (!index) {
        qCWarning(lcSearch).noquote() << error.reason;
        return false;
    }
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(m_mutex);
    if (m_quitting)
        return false;
    m_index = std::move(index);
    m_isIndexDone = false;
    m_buildStarted = false;
    m_buildSuccess = false;
    m_indexing = true;
    // An earlier build still winding down stops; this one owns the flags.
    if (m_indexCancelled)
        *m_indexCancelled = true;
    m_indexCancelled = cancelled;
    if (!startThread([self = shared_from_this(), cancelled] { buildSearchIndex(self, cancelled); })) {
        // The application is quitting: no build.
        m_index.reset();
        m_indexing = false;
        m_indexCondition.notify_all();
        m_buildStartedCondition.notify_all();
        return false;
    }
    return true;
}

void SearchWorker::buildSearchIndex(std::shared_ptr<SearchWorker> self, std::shared_ptr<std::atomic<bool>> cancelled)
{
    std::shared_ptr<SearchIndex> index;
    qint64 bookId = 0;
    {
        std::lock_guard lock(self->m_mutex);
        // Replaced by a later build before it began: nothing to do.
        if (self->m_indexCancelled != cancelled)
            return;
        self->m_indexThread = std::this_thread::get_id();
        self->m_buildStarted = true;
        index = self->m_index;
        bookId = self->m_bookId;
        self->m_buildStartedCondition.notify_all();
    }
    bool success = false;
    {
        SourceHold hold = self->holdDataSource();
        if (hold.source && index && !*cancelled) {
            // The book's pages of an earlier build leave the content index:
            // a book that shrank keeps no pages it no longer has.
            auto content = ContentIndex::shared();
            if (content && bookId > 0)
                content->removeChildren(QString::number(bookId));
            // Searches of this book wait for its build: its pages are
            // committed once, at the end.
            index->holdCommits(true);
            success = hold.source->searchWorkerBuildIndex(self.get(), [cancelled] { return cancelled->load(); });
            index->holdCommits(false);
            if (*cancelled)
                success = false;
            if (success) {
                index->flush();
                if (content)
                    content->flush();
            }
        }
        bool current = false;
        {
            std::lock_guard lock(self->m_mutex);
            current = self->m_indexCancelled == cancelled;
            if (current)
                self->m_buildSuccess = success;
        }
        if (hold.source && current)
            hold.source->searchWorkerBuildIndexDone(success);
        // The data source may end here, with its last holder.
    }
    std::lock_guard lock(self->m_mutex);
    // A build started after this one (the index closed and prepared again)
    // owns the flags now.
    if (self->m_indexCancelled != cancelled)
        return;
    self->m_isIndexDone = true;
    self->m_indexing = false;
    self->m_indexThread = {};
    self->m_indexCondition.notify_all();
}

bool SearchWorker::indexAddDocumentWithText(const QString& documentURL, const QString& text, bool canReplace)
{
    std::shared_ptr<SearchIndex> index;
    qint64 bookId = 0;
    {
        std::lock_guard lock(m_mutex);
        index = m_index;
        bookId = m_bookId;
    }
    if (!index)
        return false;
    const bool added = index->addDocument(documentURL, text, canReplace);
    if (auto content = ContentIndex::shared(); content && content != index)
        content->addDocument(documentURL, text, true, bookId > 0 ? QString::number(bookId) : QString());
    return added;
}

bool SearchWorker::waitForIndexingDone()
{
    std::unique_lock lock(m_mutex);
    m_buildStartedCondition.wait(lock, [this] { return m_buildStarted || !m_indexing; });
    m_indexCondition.wait(lock, [this] { return m_isIndexDone || !m_indexing; });
    const bool success = m_buildSuccess;
    m_index.reset();
    return success;
}

void SearchWorker::close()
{
    std::shared_ptr<SearchIndex> index;
    {
        std::lock_guard lock(m_mutex);
        index = std::move(m_index);
        m_buildSuccess = false;
        m_isIndexDone = false;
    }
    // The index closes here unless a thread (or another book) still has it.
}

// ---- searching ------------------------------------------------------------------------------------------

void SearchWorker::scaleLastBatch(std::vector<SearchIndex::Hit>& batch, size_t total)
{
    // A result that came in one batch is put on the scale of its weakest
    // hit, when all of them are clear hits.
    if (batch.empty() || batch.size() != total)
        return;
    const float weakest = std::min_element(batch.begin(), batch.end(), [](const auto& a, const auto& b) {
                              return a.score < b.score;
                          })->score;
    if (weakest <= kScoreNormalizeAbove)
        return;
    for (auto& hit : batch)
        hit.score /= weakest;
}

bool SearchWorker::isFinding() const
{
    return m_inSearch.load();
}

bool SearchWorker::beginFindString(const QString& string, int options)
{
    std::lock_guard lock(m_mutex);
    if (m_quitting || !m_index)
        return false;
    if (m_inSearch) {
        // A cancelled search that still winds down: this one follows it.
        if (m_searchCancelled && *m_searchCancelled) {
            m_pendingSearch = PendingSearch{string, options};
            return true;
        }
        return false;
    }
    return startSearchLocked(string, options);
}

bool SearchWorker::startSearchLocked(const QString& string, int options)
{
    m_searchInfo = SearchInfo(string, quint32(options));
    m_inSearch = true;
    m_searchCancelled = std::make_shared<std::atomic<bool>>(false);
    const quint64 serial = ++m_searchSerial;
    m_deliverSerial = serial;
    if (startThread([self = shared_from_this(), cancelled = m_searchCancelled, serial] {
            doSearch(self, cancelled, serial);
        }))
        return true;
    // The application is quitting: no search.
    m_searchInfo = SearchInfo();
    m_deliverSerial = 0;
    m_inSearch = false;
    m_searchCondition.notify_all();
    return false;
}

bool SearchWorker::cancelFindString(const QString& string)
{
    std::lock_guard lock(m_mutex);
    if (m_isIndexDone || !m_indexing) {
        // The running search stops; what it still sends is dropped.
        if (m_searchCancelled)
            *m_searchCancelled = true;
        if (m_cancelRunningQuery)
            m_cancelRunningQuery();
        m_pendingSearch.reset();
        m_deliverSerial = 0;
        return true;
    }
    // Still indexing: the waiting search will look for this text instead.
    m_searchInfo.replaceWithString(string);
    return false;
}

void SearchWorker::doSearch(std::shared_ptr<SearchWorker> self, std::shared_ptr<std::atomic<bool>> cancelled,
                            quint64 serial)
{
    std::shared_ptr<SearchIndex> index;
    {
        std::unique_lock lock(self->m_mutex);
        self->m_searchThread = std::this_thread::get_id();
        if (!self->m_isIndexDone && self->m_indexing && !*cancelled) {
            lock.unlock();
            self->postToDelegate(serial, [](ISearchDelegate* d) { d->documentWaitsForIndex(); });
            lock.lock();
        }
        self->m_indexCondition.wait(lock, [&] { return self->m_isIndexDone || !self->m_indexing || *cancelled; });
        if (self->m_isIndexDone)
            index = self->m_index;
    }
    SourceHold hold = self->holdDataSource();
    SearchInfo info;
    {
        // Read after the wait: the text may have been swapped while indexing.
        std::lock_guard lock(self->m_mutex);
        info = self->m_searchInfo;
    }
    if (index && hold.source && !*cancelled && !info.processedString.isEmpty()) {
        self->postToDelegate(serial, [](ISearchDelegate* d) { d->documentStartFind(); });
        index->flush();
        std::shared_ptr<SearchIndex::Search> search = index->createSearch(info.processedString, QString(), kOrder);
        {
            std::lock_guard lock(self->m_mutex);
            self->m_cancelRunningQuery = [search] { search->cancel(); };
        }
        if (*cancelled)
            search->cancel();
        std::vector<SearchIndex::Hit> batch;
        size_t total = 0;
        bool more = true;
        while (more && !*cancelled) {
            batch.clear();
            more = search->findMatches(kBatchSize, &batch);
            if (*cancelled || batch.empty())
                break;
            total += batch.size();
            if (!more)
                scaleLastBatch(batch, total);
            std::vector<std::shared_ptr<CDocSelection>> selections;
            selections.reserve(batch.size());
            for (const auto& hit : batch)
                selections.push_back(hold.source->searchWorkerDoSearch(hit.key, info.string, info.words, hit.score));
            self->postToDelegate(serial, [selections = std::move(selections)](ISearchDelegate* d) {
                for (const auto& selection : selections)
                    d->didMatchString(selection);
            });
        }
        {
            std::lock_guard lock(self->m_mutex);
            self->m_cancelRunningQuery = nullptr;
        }
        search.reset();
        self->postToDelegate(serial, [](ISearchDelegate* d) { d->documentEndFind(); });
    }
    hold = SourceHold();
    self->quitSearchThread();
}

void SearchWorker::quitSearchThread()
{
    std::lock_guard lock(m_mutex);
    m_searchInfo = SearchInfo();
    m_searchThread = {};
    if (m_pendingSearch && !m_quitting && m_index) {
        const PendingSearch next = *m_pendingSearch;
        m_pendingSearch.reset();
        if (startSearchLocked(next.string, next.options))
            return;
    }
    m_pendingSearch.reset();
    m_inSearch = false;
    m_searchCondition.notify_all();
}

// ---- the end --------------------------------------------------------------------------------------------

void SearchWorker::stopLocked()
{
    if (m_delegate)
        m_delegate->alive = false;
    m_delegate.reset();
    m_quitting = true;
    m_pendingSearch.reset();
    m_deliverSerial = 0;
    if (m_searchCancelled)
        *m_searchCancelled = true;
    if (m_cancelRunningQuery)
        m_cancelRunningQuery();
    if (m_indexCancelled)
        *m_indexCancelled = true;
    m_indexCondition.notify_all();
}

void SearchWorker::shouldQuit()
{
    std::unique_lock lock(m_mutex);
    stopLocked();
    // A source without a life is freed by its owner right after this: its
    // readers must be done first (never a thread waiting for itself).
    if (m_ownedDataSource || m_hasDataSourceLife || !m_dataSource)
        return;
    const auto self = std::this_thread::get_id();
    if (m_searchThread != self)
        m_searchCondition.wait(lock, [this] { return !m_inSearch; });
    if (m_indexThread != self)
        m_indexCondition.wait(lock, [this] { return !m_indexing; });
    m_dataSource = nullptr;
}

bool SearchWorker::startThread(std::function<void()> body)
{
    WorkerThreads& all = workerThreads();
    std::vector<std::thread> finished;
    {
        std::lock_guard lock(all.mutex);
        if (all.stopping)
            return false;
        for (auto it = all.entries.begin(); it != all.entries.end();) {
            if (it->ended->load()) {
                finished.push_back(std::move(it->thread));
                it = all.entries.erase(it);
            } else {
                ++it;
            }
        }
        auto ended = std::make_shared<std::atomic<bool>>(false);
        std::thread thread([body = std::move(body), ended]() mutable {
            {
                // What the body holds (the worker, its source) goes before
                // the thread counts as ended.
                std::function<void()> run = std::move(body);
                run();
            }
            ended->store(true);
        });
        all.entries.push_back({std::move(thread), std::move(ended), weak_from_this()});
    }
    // These have returned already: the joins do not wait.
    for (std::thread& thread : finished)
        thread.join();
    return true;
}

void SearchWorker::stopAllThreads()
{
    WorkerThreads& all = workerThreads();
    std::vector<std::weak_ptr<SearchWorker>> workers;
    {
        std::lock_guard lock(all.mutex);
        all.stopping = true;
        for (const WorkerThreads::Entry& entry : all.entries)
            workers.push_back(entry.worker);
    }
    for (const std::weak_ptr<SearchWorker>& weak : workers) {
        if (const std::shared_ptr<SearchWorker> worker = weak.lock()) {
            std::lock_guard lock(worker->m_mutex);
            worker->stopLocked();
        }
    }
    // Every worker is stopped and new threads are refused: a second round
    // finds nothing, unless a thread slipped in before the flag was seen.
    for (;;) {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(all.mutex);
            for (WorkerThreads::Entry& entry : all.entries)
                threads.push_back(std::move(entry.thread));
            all.entries.clear();
            if (threads.empty()) {
                all.stopping = false;
                return;
            }
        }
        for (std::thread& thread : threads)
            thread.join();
    }
}

} // namespace wf
