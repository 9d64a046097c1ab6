#pragma once
// The search engine of one book: it keeps the book's index file in the
// application's search folder ("%@-xml.wfidx3" of a web book, "%@-pdf.wfidx3"
// of a PDF), builds it on an index thread of its own from the pages a data
// source hands it (each page also goes into the library-wide content index
// while that is open), and answers queries on a search thread of its own,
// handing scored hits to its delegate on the interface thread.
//
// Ownership: the owner (a reader) holds the worker through a shared_ptr and
// lets go with shouldQuit(). Each running thread holds the worker too, so the
// worker ends with its last thread, on whichever thread that is; it never
// joins or waits for a thread of its own. The threads themselves belong to
// the process: none is detached, and stopAllThreads() (at quit) stops every
// worker's threads and joins them, so that none outlives main. A data source the worker owns
// (setOwnedDataSource) goes with it; one it does not own (a book) is held by
// its life (setDataSourceLife) while a thread reads it. Only a source given
// without a life makes shouldQuit() wait for the threads, as the owner then
// frees it right after.
//
// Threads: the interface thread opens, starts, cancels and quits; the index
// thread writes pages; the search thread reads. The hand-over flags (index
// complete, build started, search running) live under one mutex with a
// condition each; the pending query too, so a query swapped while the index
// is being built is read whole by the search thread. Nothing on the
// interface thread waits on a worker thread: a cancelled search that is still
// winding down lets the next one wait its turn inside the worker, and its
// late hits are dropped. Results reach the delegate only through queued
// calls guarded by weak pointers.
#include <QObject>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "formats/IRealDocument.h"
#include "formats/search/SearchInfo.h"
#include "platform/SearchIndex.h"

namespace wf {

class SearchWorker : public ISearchWorker, public std::enable_shared_from_this<SearchWorker> {
public:
    static constexpr int kBatchSize = 100;
    // In book order: the first pages' hits show while the rest are still
    // being found (the results list is sorted as the reader chose anyway).
    static constexpr SearchIndex::Order kOrder = SearchIndex::Order::AsAdded;
    // Scores of a one-batch result above this are divided by the weakest.
    static constexpr float kScoreNormalizeAbove = 10.0f;

    static std::shared_ptr<SearchWorker> create();
    ~SearchWorker() override;
    SearchWorker(const SearchWorker&) = delete;
    SearchWorker& operator=(const SearchWorker&) = delete;

    // Makes XMLBook give every book a worker of this kind, with the book as
    // data source and its document as delegate. The program calls it at
    // start-up.
    static void registerBookSearchWorkers();

    // ---- set-up (interface thread) ----
    void setDataSource(ISearchWorkerDataSource* source);
    void setDataSourceLife(std::weak_ptr<void> life) override;
    // shouldReleasedataSource: the worker owns the source and may outlive
    // its owner.
    void setOwnedDataSource(std::shared_ptr<ISearchWorkerDataSource> source);
    bool shouldReleasedataSource() const;
    void setSearchDelegate(ISearchDelegate* delegate);
    void setBookId(qint64 bookId);
    qint64 bookId() const;

    // ---- the index ----
    // Opens the existing index file (mode 1); true when open, complete.
    bool openSearchIndex() override;
    // A fresh index, built on the index thread (modes 2 and 4 are the same).
    void prepareSearchIndex(const QVariant& indexing) override;
    bool prepareSearchIndex(bool flag);
    // Rebuilds, only when the index file exists (mode 3).
    void repairSearchIndex() override;
    // A fresh index even while one is open (the book's pages were made anew).
    void rebuildSearchIndex() override;
    // Index thread: the page goes into the book's index and, while it is
    // open, the library's content index; false without an open index.
    bool indexAddDocumentWithText(const QString& documentURL, const QString& text, bool canReplace) override;
    // Waits until the build has started and ended, then closes the index;
    // the build's success. Never on the interface thread.
    bool waitForIndexingDone();
    void close();
    bool isIndexDone() const;
    bool buildSuccess() const;

    // ---- searching ----
    bool beginFindString(const QString& string, int options) override;
    bool isFinding() const override;
    bool cancelFindString(const QString& string) override;

    // ---- the end ----
    void shouldQuit() override;
    // Quit (interface thread): every worker of the process stops as with
    // shouldQuit, and every search and index thread is joined. A build
    // stops at its next page. Workers made afterwards work as before.
    static void stopAllThreads();

    // The file of an index name in the application's search folder.
    static QString indexPath(const QString& indexName);
    // The last batch of a search, when it holds every hit (total) and its
    // weakest score is above kScoreNormalizeAbove: every score divided by
    // the weakest, which becomes 1.0. Other batches keep their scores.
    static void scaleLastBatch(std::vector<SearchIndex::Hit>& batch, size_t total);

private:
    SearchWorker();

    enum class OpenMode { Open = 1, Prepare = 2, Repair = 3, PrepareQuietly = 4 };
    struct DelegateLink;
    struct SourceHold {
        ISearchWorkerDataSource* source = nullptr;
        std::shared_ptr<void> keep;
    };
    struct PendingSearch {
        QString string;
        int options = 0;
    };

    bool _openIndex(OpenMode mode);
    SourceHold holdDataSource() const;
    // False (no search) while stopAllThreads runs.
    bool startSearchLocked(const QString& string, int options);
    void postToDelegate(quint64 serial, std::function<void(ISearchDelegate*)> call) const;

    static void buildSearchIndex(std::shared_ptr<SearchWorker> self, std::shared_ptr<std::atomic<bool>> cancelled);
    static void doSearch(std::shared_ptr<SearchWorker> self, std::shared_ptr<std::atomic<bool>> cancelled,
                         quint64 serial);
    void quitSearchThread();
    // Stops the worker's threads without waiting for them; with the lock held.
    void stopLocked();
    // Starts a thread of the worker; false (nothing started) while
    // stopAllThreads runs.
    bool startThread(std::function<void()> body);

    mutable std::mutex m_mutex;
    std::condition_variable m_indexCondition;         // isIndexDone, or the index thread ended
    std::condition_variable m_buildStartedCondition;  // buildStarted
    std::condition_variable m_searchCondition;        // the search thread ended

    std::shared_ptr<SearchIndex> m_index;
    ISearchWorkerDataSource* m_dataSource = nullptr;
    std::weak_ptr<void> m_dataSourceLife;
    bool m_hasDataSourceLife = false;
    std::shared_ptr<ISearchWorkerDataSource> m_ownedDataSource;
    std::shared_ptr<DelegateLink> m_delegate;
    qint64 m_bookId = 0;

    bool m_buildStarted = false;
    bool m_buildSuccess = false;
    bool m_isIndexDone = false;
    bool m_indexing = false;  // the index thread runs
    std::atomic<bool> m_inSearch{false};
    bool m_quitting = false;
    std::thread::id m_indexThread;
    std::thread::id m_searchThread;

    SearchInfo m_searchInfo;
    std::shared_ptr<std::atomic<bool>> m_indexCancelled;
    std::shared_ptr<std::atomic<bool>> m_searchCancelled;
    std::optional<PendingSearch> m_pendingSearch;
    // Each search has a serial; only the one in m_deliverSerial reaches the delegate.
    quint64 m_searchSerial = 0;
    std::atomic<quint64> m_deliverSerial{0};
    std::function<void()> m_cancelRunningQuery;
};

} // namespace wf
