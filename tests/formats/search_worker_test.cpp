// The book search engine with a fake data source and a fake delegate: the
// index thread, the search thread, cancelling and letting go, in every order.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#include "formats/search/CIndexBuilder.h"
#include "formats/search/ContentIndex.h"
#include "formats/search/SearchWorker.h"
#include "formats/search/WorkerDataSource.h"
#include "platform/SearchIndex.h"
#include "support/TestSupport.h"

using namespace wf;

namespace {

// A gate a worker thread can be held at until the test opens it.
class Gate {
public:
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_condition.notify_all();
    }
    void pass()
    {
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        m_condition.notify_all();
        m_condition.wait(lock, [this] { return m_open; });
        --m_waiting;
    }
    bool someoneWaits()
    {
        std::lock_guard lock(m_mutex);
        return m_waiting > 0;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_open = true;
    int m_waiting = 0;
};

// Pages as a book hands them over; page N (from 1) is "opeb://7/jfrag_wf_page-N".
class FakeSource : public ISearchWorkerDataSource {
public:
    explicit FakeSource(QStringList pages, QString indexName = QStringLiteral("feedface-xml.wfidx3"))
        : pages(std::move(pages)), indexName(std::move(indexName))
    {
    }
    ~FakeSource() override
    {
        if (onDestroy)
            onDestroy();
    }

    QString searchWorkerBuildIndexGetIndexName() const override { return indexName; }
    bool searchWorkerBuildIndex(ISearchWorker* worker, const std::function<bool()>& isCancelled) override
    {
        for (int i = 0; i < pages.size(); ++i) {
            if (pageGate)
                pageGate->pass();
            if (isCancelled())
                return false;
            worker->indexAddDocumentWithText(QStringLiteral("opeb://7/jfrag_wf_page-%1").arg(i + 1), pages.at(i), true);
            ++pagesIndexed;
        }
        return true;
    }
    void searchWorkerBuildIndexDone(bool success) override
    {
        buildsDone << success;
    }
    std::shared_ptr<CDocSelection> searchWorkerDoSearch(const QString& hitURL, const QString& queryString,
                                                        const QStringList& words, float score) override
    {
        if (hitGate)
            hitGate->pass();
        const qsizetype dash = hitURL.lastIndexOf(QLatin1Char('-'));
        if (dash < 0)
            return nullptr;
        return CDocSelection::initWithPageIdx(hitURL.mid(dash + 1).toLongLong(), queryString, words, score);
    }

    QStringList pages;
    QString indexName;
    QList<bool> buildsDone;
    std::atomic<int> pagesIndexed{0};
    Gate* pageGate = nullptr;
    Gate* hitGate = nullptr;
    std::function<void()> onDestroy;
};

class FakeDelegate : public QObject, public ISearchDelegate {
public:
    QObject* searchDelegateObject() override { return this; }
    void documentWaitsForIndex() override { ++waits; }
    void documentStartFind() override { ++starts; }
    void didMatchString(const std::shared_ptr<CDocSelection>& selection) override
    {
        pages << (selection ? selection->pageIdx() : -1);
        words = selection ? selection->words() : QStringList();
        scores << (selection ? selection->score() : 0.0f);
    }
    void documentEndFind() override { ++ends; }

    int waits = 0;
    int starts = 0;
    int ends = 0;
    QList<qint64> pages;
    QList<float> scores;
    QStringList words;
};

QStringList riverBook()
{
    return {QStringLiteral("the river runs"), QStringLiteral("a stone bridge"), QStringLiteral("river and stone"),
            QStringLiteral("nothing here"), QStringLiteral("riverside town")};
}

QList<qint64> sorted(QList<qint64> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

class SearchWorkerTest : public ::testing::Test {
protected:
    wftest::ScopedXdg m_xdg;
};

} // namespace

TEST(SearchWorkerScores, OnlyALoneBatchOfClearHitsIsScaledToItsWeakest)
{
    auto hits = [](std::initializer_list<float> scores) {
        std::vector<SearchIndex::Hit> batch;
        for (float s : scores)
            batch.push_back(SearchIndex::Hit{{}, {}, {}, s});
        return batch;
    };
    auto scores = [](const std::vector<SearchIndex::Hit>& batch) {
        std::vector<float> out;
        for (const auto& h : batch)
            out.push_back(h.score);
        return out;
    };
    auto lone = hits({30, 20, 15});
    SearchWorker::scaleLastBatch(lone, 3);
    EXPECT_FLOAT_EQ(scores(lone)[0], 2.0f);
    EXPECT_NEAR(scores(lone)[1], 1.333f, 0.001f);
    EXPECT_FLOAT_EQ(scores(lone)[2], 1.0f);

    auto weak = hits({30, 8});
    SearchWorker::scaleLastBatch(weak, 2);
    EXPECT_EQ(scores(weak), (std::vector<float>{30, 8}));

    // The last of two batches keeps the raw scores of the first.
    auto second = hits({30, 20});
    SearchWorker::scaleLastBatch(second, 102);
    EXPECT_EQ(scores(second), (std::vector<float>{30, 20}));
}

TEST_F(SearchWorkerTest, BuildsTheIndexThenSearchesItAndTheNextWorkerOpensIt)
{
    auto source = std::make_shared<FakeSource>(riverBook());
    FakeDelegate delegate;
    auto worker = SearchWorker::create();
    worker->setOwnedDataSource(source);
    worker->setSearchDelegate(&delegate);
    worker->setBookId(7);

    EXPECT_FALSE(worker->openSearchIndex());
    ASSERT_TRUE(worker->prepareSearchIndex(true));
    // A search started while indexing waits for the whole index. (It may
    // have ended on its thread already: whether it is still finding is not
    // known here; that a waiting search counts as finding is checked below.)
    ASSERT_TRUE(worker->beginFindString(QStringLiteral("river"), 3));
    ASSERT_TRUE(wftest::waitUntil([&] { return delegate.ends == 1; }));
    EXPECT_FALSE(worker->isFinding());
    EXPECT_EQ(delegate.starts, 1);
    EXPECT_EQ(sorted(delegate.pages), (QList<qint64>{1, 3, 5}));
    EXPECT_EQ(delegate.words, (QStringList{"river"}));
    for (float s : delegate.scores)
        EXPECT_GT(s, 0.0f);
    EXPECT_EQ(source->buildsDone, (QList<bool>{true}));
    EXPECT_TRUE(worker->buildSuccess());
    EXPECT_TRUE(QFileInfo::exists(SearchWorker::indexPath(QStringLiteral("feedface-xml.wfidx3"))));

    // A query that makes no index query ends without start or end.
    ASSERT_TRUE(worker->beginFindString(QStringLiteral(""), 3));
    ASSERT_TRUE(wftest::waitUntil([&] { return !worker->isFinding(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate.starts, 1);
    worker->shouldQuit();
    worker.reset();

    // The next opening reuses the file.
    auto next = SearchWorker::create();
    FakeDelegate nextDelegate;
    next->setOwnedDataSource(std::make_shared<FakeSource>(QStringList()));
    next->setSearchDelegate(&nextDelegate);
    ASSERT_TRUE(next->openSearchIndex());
    EXPECT_TRUE(next->isIndexDone());
    ASSERT_TRUE(next->beginFindString(QStringLiteral("\"stone bridge\""), 3));
    ASSERT_TRUE(wftest::waitUntil([&] { return nextDelegate.ends == 1; }));
    EXPECT_EQ(nextDelegate.pages, (QList<qint64>{2}));
    next->shouldQuit();

    // repair rebuilds only an index that exists.
    auto other = SearchWorker::create();
    other->setOwnedDataSource(std::make_shared<FakeSource>(riverBook(), QStringLiteral("none-xml.wfidx3")));
    other->repairSearchIndex();
    EXPECT_FALSE(other->isFinding());
    EXPECT_FALSE(other->beginFindString(QStringLiteral("river"), 3));
    EXPECT_FALSE(QFileInfo::exists(SearchWorker::indexPath(QStringLiteral("none-xml.wfidx3"))));
}

TEST_F(SearchWorkerTest, CancellingWhileIndexingSwapsTheWaitingQuery)
{
    Gate gate;
    gate.close();
    auto source = std::make_shared<FakeSource>(riverBook());
    source->pageGate = &gate;
    FakeDelegate delegate;
    auto worker = SearchWorker::create();
    worker->setOwnedDataSource(source);
    worker->setSearchDelegate(&delegate);
    ASSERT_TRUE(worker->prepareSearchIndex(false));
    ASSERT_TRUE(worker->beginFindString(QStringLiteral("river"), 3));
    ASSERT_TRUE(wftest::waitUntil([&] { return gate.someoneWaits(); }));
    // Many swaps while the search thread waits for the index to be whole.
    for (int i = 0; i < 200; ++i)
        EXPECT_FALSE(worker->cancelFindString(i % 2 ? QStringLiteral("stone") : QStringLiteral("river")));
    EXPECT_TRUE(worker->isFinding());
    // The delegate hears that the search waits for the index.
    ASSERT_TRUE(wftest::waitUntil([&] { return delegate.waits == 1; }));
    EXPECT_EQ(delegate.starts, 0);
    gate.open();
    ASSERT_TRUE(wftest::waitUntil([&] { return delegate.ends == 1; }));
    EXPECT_EQ(sorted(delegate.pages), (QList<qint64>{2, 3}));
    EXPECT_EQ(delegate.words, (QStringList{"stone"}));

    // With the index whole, cancel stops the search; the next one follows it.
    Gate hits;
    hits.close();
    source->hitGate = &hits;
    delegate.pages.clear();
    ASSERT_TRUE(worker->beginFindString(QStringLiteral("river"), 3));
    ASSERT_TRUE(wftest::waitUntil([&] { return hits.someoneWaits(); }));
    EXPECT_TRUE(worker->cancelFindString(QStringLiteral("stone")));
    ASSERT_TRUE(worker->beginFindString(QStringLiteral("bridge"), 3));
    hits.open();
    ASSERT_TRUE(wftest::waitUntil([&] { return !worker->isFinding() && delegate.ends == 2; }));
    QCoreApplication::processEvents();
    // Only the hits of the search that was not cancelled arrive.
    EXPECT_EQ(delegate.pages, (QList<qint64>{2}));
    worker->shouldQuit();
}

TEST_F(SearchWorkerTest, ReleasedOnItsOwnThreadWithoutWaitingForItself)
{
    Gate hits;
    hits.close();
    std::atomic<bool> sourceGone{false};
    std::thread::id goneOn;
    auto source = std::make_shared<FakeSource>(riverBook());
    source->hitGate = &hits;
    source->onDestroy = [&] {
        goneOn = std::this_thread::get_id();
        sourceGone = true;
    };
    auto* delegate = new FakeDelegate;
    auto worker = SearchWorker::create();
    std::weak_ptr<SearchWorker> weak = worker;
    worker->setOwnedDataSource(std::move(source));
    worker->setSearchDelegate(delegate);
    ASSERT_TRUE(worker->prepareSearchIndex(true));
    ASSERT_TRUE(worker->beginFindString(QStringLiteral("river"), 3));
    ASSERT_TRUE(wftest::waitUntil([&] { return hits.someoneWaits(); }));

    // The owner lets go while the search thread is inside the data source:
    // nothing on this thread waits, and the worker ends on its own thread.
    worker->shouldQuit();
    worker.reset();
    EXPECT_FALSE(sourceGone);
    EXPECT_FALSE(weak.expired());
    hits.open();
    ASSERT_TRUE(wftest::waitUntil([&] { return weak.expired() && sourceGone; }, 30000));
    EXPECT_NE(goneOn, std::this_thread::get_id());
    // Its queued calls, if any, go nowhere.
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate->ends, 0);
    delete delegate;
}

TEST_F(SearchWorkerTest, QueuedHitsForAClosedDocumentAreDropped)
{
    class CountingDelegate : public FakeDelegate {
    public:
        explicit CountingDelegate(int* calls) : calls(calls) {}
        void documentStartFind() override { ++*calls; }
        void didMatchString(const std::shared_ptr<CDocSelection>&) override { ++*calls; }
        void documentEndFind() override { ++*calls; }
        int* calls;
    };
    auto worker = SearchWorker::create();
    worker->setOwnedDataSource(std::make_shared<FakeSource>(riverBook()));
    ASSERT_TRUE(worker->prepareSearchIndex(true));
    auto searchWithoutDelivering = [&](const QString& text) {
        ASSERT_TRUE(worker->beginFindString(text, 3));
        // The results are queued; the event loop does not run meanwhile.
        while (worker->isFinding())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };

    // The document closes before its events are handled.
    int calls = 0;
    auto* closing = new CountingDelegate(&calls);
    worker->setSearchDelegate(closing);
    searchWithoutDelivering(QStringLiteral("river"));
    delete closing;
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);

    // The worker is let go before they are handled.
    CountingDelegate open(&calls);
    worker->setSearchDelegate(&open);
    searchWithoutDelivering(QStringLiteral("stone"));
    worker->shouldQuit();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}

TEST_F(SearchWorkerTest, ABookLetGoWhileIndexingIsNotWaitedFor)
{
    // The data source is a book held by its owner: the worker holds it only
    // while reading it.
    Gate gate;
    gate.close();
    std::atomic<bool> bookGone{false};
    auto book = std::make_shared<FakeSource>(riverBook());
    book->pageGate = &gate;
    book->onDestroy = [&] { bookGone = true; };
    auto worker = SearchWorker::create();
    worker->setDataSource(book.get());
    worker->setDataSourceLife(book);
    ASSERT_TRUE(worker->prepareSearchIndex(true));
    ASSERT_TRUE(wftest::waitUntil([&] { return gate.someoneWaits(); }));
    worker->shouldQuit();  // returns although the index thread is held
    worker.reset();
    book.reset();
    EXPECT_FALSE(bookGone);
    gate.open();
    ASSERT_TRUE(wftest::waitUntil([&] { return bookGone.load(); }));
}

TEST_F(SearchWorkerTest, AQuitStopsAndJoinsTheThreadsOfABookBeingIndexed)
{
    // A long book, held by its document as a reader holds it, is being
    // indexed and a search waits for the index when the application quits.
    QStringList pages;
    for (int i = 0; i < 20000; ++i)
        pages << QStringLiteral("page %1 of a long river book with words enough to index").arg(i);
    std::atomic<bool> bookGone{false};
    auto book = std::make_shared<FakeSource>(pages);
    book->onDestroy = [&] { bookGone = true; };
    FakeDelegate delegate;
    auto worker = SearchWorker::create();
    worker->setDataSource(book.get());
    worker->setDataSourceLife(book);
    worker->setSearchDelegate(&delegate);
    ASSERT_TRUE(worker->prepareSearchIndex(true));
    ASSERT_TRUE(wftest::waitUntil([&] { return book->pagesIndexed > 10; }));
    ASSERT_TRUE(worker->beginFindString(QStringLiteral("river"), 0));

    SearchWorker::stopAllThreads();
    // Both threads are gone: the build stopped part way, the search
    // ended, and nothing but the document holds the book any more.
    EXPECT_LT(book->pagesIndexed.load(), pages.size());
    EXPECT_EQ(book->buildsDone, QList<bool>{false});
    EXPECT_FALSE(worker->isFinding());
    EXPECT_FALSE(worker->beginFindString(QStringLiteral("river"), 0));
    QCoreApplication::processEvents();
    EXPECT_TRUE(delegate.pages.isEmpty());
    worker.reset();
    book.reset();
    EXPECT_TRUE(bookGone);

    // Workers made afterwards work as before.
    auto next = std::make_shared<FakeSource>(riverBook(), QStringLiteral("0ddba11-xml.wfidx3"));
    auto again = SearchWorker::create();
    again->setOwnedDataSource(next);
    ASSERT_TRUE(again->prepareSearchIndex(true));
    EXPECT_TRUE(again->waitForIndexingDone());
    again->shouldQuit();
}

TEST_F(SearchWorkerTest, PagesGoIntoTheOpenContentIndexUnderTheirBook)
{
    auto content = ContentIndex::open();
    ASSERT_TRUE(content);
    EXPECT_EQ(ContentIndex::shared(), content);
    EXPECT_TRUE(QFileInfo::exists(SearchWorker::indexPath(QStringLiteral("contents.wfidx3"))));
    content->addDocument(QStringLiteral("opeb://7/jfrag_wf_page-9"), QStringLiteral("a page the book lost"), true,
                         QStringLiteral("7"));
    auto worker = SearchWorker::create();
    worker->setOwnedDataSource(std::make_shared<FakeSource>(riverBook()));
    worker->setBookId(7);
    ASSERT_TRUE(worker->prepareSearchIndex(true));
    std::thread waiter([&] { EXPECT_TRUE(worker->waitForIndexingDone()); });
    waiter.join();
    auto search = content->createSearch(QStringLiteral("*river*"));
    std::vector<SearchIndex::Hit> hits;
    while (search->findMatches(100, &hits)) {
    }
    QStringList keys;
    for (const auto& hit : hits) {
        keys << hit.key;
        EXPECT_EQ(hit.parent, QStringLiteral("7"));
    }
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"opeb://7/jfrag_wf_page-1", "opeb://7/jfrag_wf_page-3", "opeb://7/jfrag_wf_page-5"}));
    EXPECT_FALSE(content->containsDocument(QStringLiteral("opeb://7/jfrag_wf_page-9")));
    worker->shouldQuit();
    ContentIndex::close();
    EXPECT_FALSE(ContentIndex::shared());
}

TEST_F(SearchWorkerTest, PdfPagesWithoutTextAreEmptyPagesOfACompleteIndex)
{
    class FakePdf : public IPageTextDocument {
    public:
        qint64 pageCount() const override { return 4; }
        QString pageText(qint64 index) override
        {
            static const QString texts[] = {QStringLiteral("harbour lights"), QString(), QStringLiteral("   \n"),
                                            QStringLiteral("the harbour at night")};
            return texts[index];
        }
    };
    WorkerDataSource::setPageTextOpener(
        [](const QString& path, const QByteArray&) -> std::unique_ptr<IPageTextDocument> {
            if (!path.endsWith(QLatin1String("scan.pdf")))
                return nullptr;
            return std::make_unique<FakePdf>();
        });
    EXPECT_EQ(WorkerDataSource::pageDocumentKey(42, 3), QStringLiteral("DOCPAGE:42/3"));
    EXPECT_EQ(WorkerDataSource::pageIndexOfDocument(QStringLiteral("DOCPAGE:42/3")), 3);
    EXPECT_EQ(WorkerDataSource::pageIndexOfDocument(QStringLiteral("42/17")), 17);
    EXPECT_EQ(WorkerDataSource::pageIndexOfDocument(QStringLiteral("DOCPAGE:42")), -1);

    const QString fingerprint = QStringLiteral("00112233445566778899aabbccddeeff");
    bool built = false;
    std::thread([&] {
        CIndexBuilder builder;
        built = builder.buildIndexForBook(QUrl::fromLocalFile(QStringLiteral("/books/scan.pdf")), fingerprint, 42);
        builder.close();
    }).join();
    EXPECT_TRUE(built);

    auto index = SearchIndex::open(SearchWorker::indexPath(fingerprint + QStringLiteral("-pdf.wfidx3")));
    ASSERT_TRUE(index);
    EXPECT_EQ(index->documentCount(), 2);
    EXPECT_TRUE(index->containsDocument(QStringLiteral("DOCPAGE:42/3")));

    // A hit becomes a selection of its page; a name without "/" none.
    WorkerDataSource source(QUrl::fromLocalFile(QStringLiteral("/books/scan.pdf")));
    auto selection = source.searchWorkerDoSearch(QStringLiteral("DOCPAGE:42/3"), QStringLiteral("harbour"),
                                                 {QStringLiteral("harbour")}, 2.5f);
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection->pageIdx(), 3);
    EXPECT_FLOAT_EQ(selection->score(), 2.5f);
    EXPECT_FALSE(source.searchWorkerDoSearch(QStringLiteral("DOCPAGE:42"), {}, {}, 1.0f));

    // A file the PDF layer cannot open fails the build.
    std::thread([&] {
        CIndexBuilder builder;
        built = builder.buildIndexForBook(QUrl::fromLocalFile(QStringLiteral("/books/broken.pdf")), fingerprint, 42);
    }).join();
    EXPECT_FALSE(built);
    WorkerDataSource::setPageTextOpener(nullptr);
}

TEST_F(SearchWorkerTest, IndexSearchCancelAndCloseInEveryOrder)
{
    std::mt19937 random(20240615);
    std::vector<std::weak_ptr<SearchWorker>> workers;
    std::vector<std::unique_ptr<FakeDelegate>> delegates;
    std::vector<std::shared_ptr<FakeSource>> books;
    std::vector<int> heardAtQuit;
    QStringList pages;
    for (int i = 0; i < 40; ++i)
        pages << QStringLiteral("page %1 river stone %2 words").arg(i).arg(i % 7);
    for (int round = 0; round < 150; ++round) {
        auto worker = SearchWorker::create();
        workers.push_back(worker);
        auto source = std::make_shared<FakeSource>(pages, QStringLiteral("round%1-xml.wfidx3").arg(round % 5));
        switch (random() % 3) {
        case 0:
            worker->setOwnedDataSource(source);
            break;
        case 1:
            worker->setDataSource(source.get());
            worker->setDataSourceLife(source);
            books.push_back(source);
            break;
        default:
            // A source without a life: letting go waits for the threads.
            worker->setDataSource(source.get());
            books.push_back(source);
            break;
        }
        delegates.push_back(std::make_unique<FakeDelegate>());
        worker->setSearchDelegate(delegates.back().get());
        const int steps = 2 + int(random() % 6);
        for (int s = 0; s < steps; ++s) {
            switch (random() % 7) {
            case 0:
                worker->prepareSearchIndex(bool(random() % 2));
                break;
            case 1:
                worker->openSearchIndex();
                break;
            case 2:
                worker->beginFindString(random() % 2 ? QStringLiteral("river") : QStringLiteral("*ston*"), 3);
                break;
            case 3:
                worker->cancelFindString(QStringLiteral("words"));
                break;
            case 4:
                worker->close();
                break;
            case 5:
                QCoreApplication::processEvents();
                break;
            default:
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 500));
                break;
            }
        }
        worker->shouldQuit();
        FakeDelegate* d = delegates.back().get();
        heardAtQuit.push_back(d->starts + d->ends + int(d->pages.size()));
        if (random() % 2)
            QCoreApplication::processEvents();
        if (random() % 4 == 0)
            delegates.back().reset();
        if (!books.empty() && random() % 2)
            books.erase(books.begin());
    }
    books.clear();
    ASSERT_TRUE(wftest::waitUntil(
        [&] { return std::all_of(workers.begin(), workers.end(), [](const auto& w) { return w.expired(); }); },
        20000));
    QCoreApplication::processEvents();
    // Let go: no delegate hears anything after that.
    for (size_t i = 0; i < delegates.size(); ++i) {
        if (const auto& d = delegates[i]) {
            EXPECT_EQ(d->starts + d->ends + int(d->pages.size()), heardAtQuit[i]) << i;
        }
    }
}

// A search of a long book hands its hits over in book order, batch after
// batch, all of them with the scores one ranked read gives; a new query
// typed while they come stops them, and only its own hits follow.
TEST_F(SearchWorkerTest, HitsComeInBookOrderBatchesAndANewQueryStopsTheOldOnes)
{
    QStringList pages;
    for (int i = 0; i < 350; ++i)
        pages << QStringLiteral("%1 page %2 of stone").arg(QString(QStringLiteral("river ")).repeated(1 + i % 4)).arg(i);
    auto source = std::make_shared<FakeSource>(pages);
    FakeDelegate delegate;
    auto worker = SearchWorker::create();
    worker->setOwnedDataSource(source);
    worker->setSearchDelegate(&delegate);
    ASSERT_TRUE(worker->prepareSearchIndex(true));

    ASSERT_TRUE(worker->beginFindString(QStringLiteral("river"), 3));
    ASSERT_TRUE(wftest::waitUntil([&] { return delegate.ends == 1; }));
    QList<qint64> inOrder;
    for (int i = 1; i <= 350; ++i)
        inOrder << i;
    EXPECT_EQ(delegate.pages, inOrder);
    // The scores of one ranked read of the same query.
    auto index = SearchIndex::open(SearchWorker::indexPath(QStringLiteral("feedface-xml.wfidx3")));
    ASSERT_TRUE(index);
    auto ranked = index->createSearch(SearchInfo(QStringLiteral("river"), 3).processedString);
    std::vector<SearchIndex::Hit> hits;
    while (ranked->findMatches(1000, &hits)) {
    }
    ASSERT_EQ(hits.size(), 350u);
    for (const auto& hit : hits) {
        const qint64 page = hit.key.mid(hit.key.lastIndexOf(QLatin1Char('-')) + 1).toLongLong();
        ASSERT_GE(page, 1);
        ASSERT_LE(page, 350);
        EXPECT_EQ(delegate.scores.at(page - 1), hit.score) << page;
    }

    // Held inside its first batch, the search is replaced by a new query.
    Gate held;
    held.close();
    source->hitGate = &held;
    FakeDelegate next;
    worker->setSearchDelegate(&next);
    ASSERT_TRUE(worker->beginFindString(QStringLiteral("river"), 3));
    ASSERT_TRUE(wftest::waitUntil([&] { return held.someoneWaits(); }));
    // The replaced search may have said it began while it waited (the wait
    // above lets the interface thread hear it); nothing else of it is heard.
    const int startsBeforeTheNewQuery = next.starts;
    EXPECT_TRUE(worker->cancelFindString(QStringLiteral("stone")));
    ASSERT_TRUE(worker->beginFindString(QStringLiteral("\"page 7 of\""), 3));
    source->hitGate = nullptr;
    held.open();
    ASSERT_TRUE(wftest::waitUntil([&] {
        QCoreApplication::processEvents();
        return !worker->isFinding() && next.ends >= 1;
    }));
    QCoreApplication::processEvents();
    EXPECT_EQ(next.pages, (QList<qint64>{8}));
    EXPECT_EQ(next.starts, startsBeforeTheNewQuery + 1);
    EXPECT_EQ(next.ends, 1);
    worker->shouldQuit();
}
