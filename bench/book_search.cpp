// The search index of a generated 15,000-page book (about 57 MB of text).
//
// Indexing: the book's pages through the search worker into a fresh index
// (as a book is indexed after it opens), against a plain SQLite FTS5 table
// (unicode61 remove_diacritics 2) that gets the same page texts in one
// transaction, both measured in this run, medians of three taken in turn,
// the CPU time of every thread beside. Aim: below 2.
//
// Queries: 1,000 mixed queries as a reader types them (bare words, which are
// looked for inside words, two words, prefixes, phrases, operators), each
// timed until its first batch of hits is there to be shown (the search
// worker hands each batch to the view as it comes), and to its last hit
// beside. Aims: a median of at most 5 ms and a 90th percentile of at most
// 30 ms to the first batch.
//
// Prints "book_search_index: ratio R (ours / raw fts5)" and
// "book_search_query: p50 X ms (aim at most 5 ms), p90 Y ms (aim at most
// 30 ms)", then the figures behind them.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "formats/search/SearchInfo.h"
#include "formats/search/SearchWorker.h"
#include "platform/SearchIndex.h"

#include "BenchSupport.h"

namespace {

constexpr int kPages = 15000;
constexpr int kWordsPerPage = 540;
constexpr int kQueries = 1000;

// A vocabulary of made-up words, used with a Zipf-like frequency, so that
// the index has common and rare words as a real book does.
struct Book {
    std::vector<QString> words;
    QStringList pages;
    qint64 bytes = 0;
};

Book makeBook()
{
    std::mt19937 random(1234);
    Book book;
    book.words = wfbench::madeUpWords(random, 40000, 1);
    // Zipf: word k with weight 1/(k+1).
    std::vector<double> weights(book.words.size());
    for (size_t k = 0; k < weights.size(); ++k)
        weights[k] = 1.0 / double(k + 1);
    std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
    for (int p = 0; p < kPages; ++p) {
        QString page;
        page.reserve(kWordsPerPage * 7);
        for (int w = 0; w < kWordsPerPage; ++w) {
            if (w > 0)
                page += (w % 17 == 0) ? QStringLiteral(". ") : QStringLiteral(" ");
            page += book.words[pick(random)];
        }
        book.bytes += page.toUtf8().size();
        book.pages << page;
    }
    return book;
}

class BookPages : public wf::ISearchWorkerDataSource {
public:
    explicit BookPages(const QStringList& pages) : m_pages(pages) {}
    QString searchWorkerBuildIndexGetIndexName() const override { return QStringLiteral("bench-xml.wfidx3"); }
    bool searchWorkerBuildIndex(wf::ISearchWorker* worker, const std::function<bool()>& isCancelled) override
    {
        for (int i = 0; i < m_pages.size() && !isCancelled(); ++i)
            worker->indexAddDocumentWithText(QStringLiteral("opeb://1/jfrag_wf_page-%1").arg(i + 1), m_pages.at(i),
                                             true);
        return true;
    }
    void searchWorkerBuildIndexDone(bool) override {}
    std::shared_ptr<wf::CDocSelection> searchWorkerDoSearch(const QString&, const QString&, const QStringList&,
                                                            float) override
    {
        return nullptr;
    }

private:
    const QStringList& m_pages;
};

wfbench::Cost indexOurs(const Book& book)
{
    const double cpu = wfbench::processCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    auto worker = wf::SearchWorker::create();
    worker->setOwnedDataSource(std::make_shared<BookPages>(book.pages));
    if (!worker->prepareSearchIndex(true))
        return {};
    const bool ok = worker->waitForIndexingDone();
    const wfbench::Cost cost{timer.nsecsElapsed() / 1e9, wfbench::processCpuSeconds() - cpu};
    worker->shouldQuit();
    return ok ? cost : wfbench::Cost{};
}

wfbench::Cost indexRaw(const Book& book, const QString& path)
{
    return wfbench::measureCost([&] {
        sqlite3* db = nullptr;
        if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK)
            return;
        wfbench::fillFts5Table(db, "pages", book.pages);
        sqlite3_close(db);
    });
}

// What a reader types: a word of the book, whole or in part.
QStringList makeQueries(const Book& book)
{
    std::mt19937 random(99);
    auto word = [&](int range) { return book.words[size_t(random() % unsigned(range))]; };
    auto part = [&](const QString& w) { return w.size() > 4 ? w.mid(1, w.size() - 2) : w; };
    QStringList queries;
    for (int i = 0; i < kQueries; ++i) {
        switch (i % 10) {
        case 0:
        case 1:
        case 2:
            queries << word(3000);  // a word, looked for inside words
            break;
        case 3:
            queries << part(word(20000));  // part of a rarer word
            break;
        case 4:
        case 5:
            queries << word(2000) + QLatin1Char(' ') + word(2000);
            break;
        case 6:
            queries << word(5000).left(3) + QLatin1Char('*');
            break;
        case 7: {
            // Two words that follow each other on a page.
            const QString& page = book.pages.at(int(random() % unsigned(kPages)));
            const QStringList ws = page.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            const int at = int(random() % unsigned(ws.size() - 1));
            queries << QLatin1Char('"') + ws.at(at) + QLatin1Char(' ') + ws.at(at + 1) + QLatin1Char('"');
            break;
        }
        case 8:
            queries << word(500) + QStringLiteral(" OR ") + word(5000);
            break;
        default:
            queries << QStringLiteral("(%1 | %2) & !%3").arg(word(1000), word(1000), word(50));
            break;
        }
    }
    return queries;
}

} // namespace

int main(int argc, char** argv)
{
    // The index files go to a temporary data folder.
    QTemporaryDir dir;
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(name, QFile::encodeName(dir.path() + QLatin1Char('/') + QLatin1String(name)));
    QCoreApplication app(argc, argv);
    const Book book = makeBook();

    // The median of three runs of each, taken in turn, so that a busy
    // moment of the machine weighs on both alike.
    std::vector<wfbench::Cost> rawRuns, oursRuns;
    for (int run = 0; run < 3; ++run) {
        const QString rawPath = dir.path() + QStringLiteral("/raw%1.db").arg(run);
        rawRuns.push_back(indexRaw(book, rawPath));
        QFile::remove(rawPath);
        oursRuns.push_back(indexOurs(book));
    }
    const wfbench::Cost rawCost = wfbench::medianCost(rawRuns), oursCost = wfbench::medianCost(oursRuns);
    const double raw = rawCost.wall, ours = oursCost.wall;
    if (raw <= 0 || ours <= 0) {
        std::fprintf(stderr, "indexing failed\n");
        return 1;
    }

    auto index = wf::SearchIndex::open(wf::SearchWorker::indexPath(QStringLiteral("bench-xml.wfidx3")));
    if (!index) {
        std::fprintf(stderr, "the index did not open\n");
        return 1;
    }
    const QStringList queries = makeQueries(book);
    // The first search reads the vocabulary once; it is kept until the index changes.
    {
        auto warm = index->createSearch(wf::SearchInfo(queries.front(), 3).processedString);
        warm->findMatches(100, nullptr);
    }
    // Each query as the search worker runs it: batch after batch, the first
    // shown as soon as it comes.
    std::vector<double> firstBatch, lastHit;
    qint64 hits = 0;
    for (const QString& query : queries) {
        QElapsedTimer timer;
        timer.start();
        auto search = index->createSearch(wf::SearchInfo(query, 3).processedString, QString(),
                                          wf::SearchWorker::kOrder);
        std::vector<wf::SearchIndex::Hit> found;
        bool more = search->findMatches(wf::SearchWorker::kBatchSize, &found);
        firstBatch.push_back(timer.nsecsElapsed() / 1e6);
        while (more)
            more = search->findMatches(wf::SearchWorker::kBatchSize, &found);
        lastHit.push_back(timer.nsecsElapsed() / 1e6);
        hits += qint64(found.size());
    }

    std::printf("book_search_index: ratio %.2f (ours / raw fts5)  aim below 2; %s; ours %.2f s (CPU %.2f s), raw fts5 "
                "%.2f s (CPU %.2f s), %d pages, %.1f MB, medians of 3\n",
                ours / raw, wfbench::cpuNote(oursCost, rawCost).constData(), ours, oursCost.cpu, raw, rawCost.cpu,
                kPages, double(book.bytes) / 1e6);
    std::printf("book_search_query: p50 %.2f ms (aim at most 5 ms), p90 %.2f ms (aim at most 30 ms), p99 %.2f ms to "
                "the first batch of %d hits; to the last hit p50 %.2f ms, p90 %.2f ms, p99 %.2f ms; %d queries, %.0f "
                "hits per query, %d pages, %.1f MB, %s\n",
                wfbench::percentile(firstBatch, 0.5), wfbench::percentile(firstBatch, 0.9),
                wfbench::percentile(firstBatch, 0.99), wf::SearchWorker::kBatchSize, wfbench::percentile(lastHit, 0.5),
                wfbench::percentile(lastHit, 0.9), wfbench::percentile(lastHit, 0.99), kQueries,
                double(hits) / kQueries, kPages, double(book.bytes) / 1e6, wfbench::coresNote().constData());
    return 0;
}
