// Any bytes as the library-wide content index "contents.wfidx3" found in
// the search folder at a start (an SQLite file, or SQL that makes one: see
// FuzzDatabase.h), left by an earlier run, another version or a crash.
// The library opens it (or makes it anew), a book's search worker adds the
// book's pages to it while it builds the book's own index, and the
// library's content search reads it, each hit handed to the library as
// the book and page it names and gathered into the books shown. Nothing
// may crash or hang; the content index always opens; every hit handed
// over is one the library reads; the pages the book added are found,
// under that book and those pages.
#include <QByteArray>
#include <QCoreApplication>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "formats/search/ContentIndex.h"
#include "formats/search/SearchWorker.h"
#include "platform/AppFolders.h"
#include "platform/SearchIndex.h"
#include "platform/SearchRanking.h"
#include "platform/SearchTokenizer.h"
#include "shelf/ShelfSearchResults.h"
#include "shelf/ShelfSearchWorker.h"
#include "support/FuzzDatabase.h"
#include "support/FuzzEnvironment.h"

using namespace wf;
using wftest::FuzzEnvironment;

namespace {

constexpr qint64 kBook = 7;

// A book of three pages, as a reader hands its pages to its search worker:
// a web book's page and a PDF book's page.
class Pages : public ISearchWorkerDataSource {
public:
    QString searchWorkerBuildIndexGetIndexName() const override { return QStringLiteral("feedface-xml.wfidx3"); }
    bool searchWorkerBuildIndex(ISearchWorker* worker, const std::function<bool()>&) override
    {
        worker->indexAddDocumentWithText(QStringLiteral("opeb://7/jfrag_wf_page-1"), QStringLiteral("a quokka"), true);
        worker->indexAddDocumentWithText(QStringLiteral("opeb://7/jfrag_wf_page-2"), QStringLiteral("no animal"), true);
        worker->indexAddDocumentWithText(QStringLiteral("DOCPAGE:7/3"), QStringLiteral("quokka again"), true);
        return true;
    }
    void searchWorkerBuildIndexDone(bool) override {}
    std::shared_ptr<CDocSelection> searchWorkerDoSearch(const QString&, const QString&, const QStringList&,
                                                        float) override
    {
        return nullptr;
    }
};

class Hits : public QObject, public ShelfSearchDelegate {
public:
    void queryFoundMatched(const QList<QUrl>&) override { __builtin_trap(); }  // a content query found names
    void queryFoundPagesMatched(const QStringList& hits) override { pages += hits; }
    void queryFoundMatchedOver(qint64 count) override { over = count; }
    QStringList pages;
    std::optional<qint64> over;
};

// The hits of a content query, as the library is handed them.
QStringList search(ShelfSearchWorker& worker, Hits& hits, const QString& query)
{
    hits.pages.clear();
    hits.over.reset();
    worker.startContentQuery(query);
    worker.waitUntilIdle();
    while (!hits.over) {
        QCoreApplication::sendPostedEvents();
        QThread::yieldCurrentThread();
    }
    if (*hits.over < hits.pages.size())
        __builtin_trap();
    return hits.pages;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzEnvironment::instance();
    static Hits hits;
    static ShelfSearchWorker* worker = [] {
        auto* made = new ShelfSearchWorker;
        made->setSearchDelegate(&hits, &hits);
        return made;
    }();
    ContentIndex::close();
    FuzzEnvironment::clearFolder(AppFolders::applicationSearchFolder());
    const QString path = SearchWorker::indexPath(ContentIndex::kFileName);
    if (!wftest::writeDatabaseFromInput(path, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)),
                                        [](sqlite3* db) {
                                            return SearchTokenizer::registerOn(db) && SearchRanking::registerOn(db);
                                        }))
        return 0;

    if (!ContentIndex::open())
        __builtin_trap();
    // Whatever the file held, the library reads each hit it is handed.
    for (const char* query : {"river", "*a*", "page"}) {
        ShelfContentResults results;
        results.addHits(search(*worker, hits, QString::fromLatin1(query)),
                        [](qint64) { return std::make_shared<ShelfItem>(); });
        for (const QString& hit : hits.pages) {
            qint64 book = 0, page = 0;
            double score = 0;
            if (!ShelfContentResults::parseHit(hit, &book, &page, &score))
                __builtin_trap();
        }
        (void)results.finish();
    }

    // A book read now adds its pages under its own id.
    auto book = SearchWorker::create();
    book->setOwnedDataSource(std::make_shared<Pages>());
    book->setBookId(kBook);
    if (!book->prepareSearchIndex(true))
        __builtin_trap();
    const bool built = book->waitForIndexingDone();
    book->shouldQuit();
    if (built) {
        QSet<QString> found;
        for (const QString& hit : search(*worker, hits, QStringLiteral("quokka"))) {
            qint64 id = 0, page = 0;
            double score = 0;
            if (ShelfContentResults::parseHit(hit, &id, &page, &score) && id == kBook)
                found.insert(QString::number(page));
        }
        if (!found.contains(QStringLiteral("1")) || !found.contains(QStringLiteral("3")))
            __builtin_trap();
    }
    ContentIndex::close();
    return 0;
}
