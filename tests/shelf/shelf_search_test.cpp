// The library search over real indexes: file names of books and of the
// files inside added folders (hidden ones and link loops left out), long
// names kept whole, the index rebuilt in place under a reader, typed text
// that is no query syntax, a newer query that silences the older one, and
// content hits from PDF and other pages turned into book, page and score.
#include "formats/search/ContentIndex.h"
#include "platform/SearchIndex.h"
#include "shelf/ShelfSearchWorker.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class Recorder : public QObject, public ShelfSearchDelegate {
public:
    void queryFoundMatched(const QList<QUrl>& urls) override { matched.append(urls); }
    void queryFoundPagesMatched(const QStringList& hits) override { pages.append(hits); }
    void queryFoundMatchedOver(qint64 count) override { over.append(count); }

    QStringList names() const
    {
        QStringList out;
        for (const QUrl& u : matched)
            out.append(QFileInfo(u.toLocalFile()).fileName());
        out.sort();
        return out;
    }
    void clear()
    {
        matched.clear();
        pages.clear();
        over.clear();
    }
    QList<QUrl> matched;
    QStringList pages;
    QList<qint64> over;
};

class ShelfSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        xdg = std::make_unique<wftest::ScopedXdg>();
        shelf = xdg->root() + "/shelf";
        for (const char* file : {"Moby Dick.epub", "inner/Whale Tales.fb2", "inner/deeper/whalebone.pdf",
                                 ".hidden/whale secret.epub", "inner/.whale-notes.txt", "Walden.epub"})
            EXPECT_TRUE(wftest::writeFile(shelf + "/" + file, "x"));
        // A link back up the tree.
        EXPECT_TRUE(QFile::link(shelf, shelf + "/inner/loop"));
        worker.setSearchDelegate(&recorder, &recorder);
    }
    void TearDown() override
    {
        worker.cancel();
        indexer.cancel();
        ShelfSearchWorker::closeSharedIndexForTesting();
        wf::ContentIndex::close();
        xdg.reset();
    }
    void index(const QList<QUrl>& urls, bool rebuild = false)
    {
        if (rebuild)
            indexer.rebuildSearchIndex(urls);
        else
            indexer.updateFilesToSearchIndex(urls);
        indexer.waitUntilIdle();
    }

    std::unique_ptr<wftest::ScopedXdg> xdg;
    QString shelf;
    ShelfSearchWorker indexer;
    ShelfSearchWorker worker;
    Recorder recorder;
};

// Runs a file-name query to its end and collects its batches.
QStringList search(ShelfSearchWorker& worker, Recorder& recorder, const QString& text)
{
    recorder.clear();
    worker.startQuery(text);
    worker.waitUntilIdle();
    QCoreApplication::processEvents();
    return recorder.names();
}

TEST_F(ShelfSearchTest, FileNamesOfBooksAndOfTheFilesInsideFolders)
{
    // Nothing indexed in this run: no answer at all.
    EXPECT_TRUE(search(worker, recorder, "whale").isEmpty());

    index({QUrl::fromLocalFile(shelf)});
    EXPECT_EQ(search(worker, recorder, "whale"), QStringList({"Whale Tales.fb2", "whalebone.pdf"}));
    // The files of a folder come back under the folder's own URL.
    for (const QUrl& url : recorder.matched)
        EXPECT_TRUE(url.toString().startsWith(QUrl::fromLocalFile(shelf).toString() + "/inner/")) << url.toString().toStdString();
    EXPECT_EQ(search(worker, recorder, "moby"), QStringList({"Moby Dick.epub"}));
    // Query syntax typed as text is only text.
    EXPECT_EQ(search(worker, recorder, "Moby-Dick"), QStringList({"Moby Dick.epub"}));
    EXPECT_EQ(search(worker, recorder, "title:moby"), QStringList());
    EXPECT_TRUE(search(worker, recorder, "a").isEmpty());  // shorter than any term
}

TEST_F(ShelfSearchTest, LongNamesComeBackWholeAndTheIndexIsRebuiltInPlace)
{
    // Each part of the path fits a file name; the whole is over 256.
    const QString deep = xdg->root() + "/long/" + QString(120, QLatin1Char('a')) + "/" +
                         QString(120, QLatin1Char('b')) + "/file " + QString(60, QLatin1Char('w')) + "hale.epub";
    ASSERT_TRUE(wftest::writeFile(deep, "x"));
    index({QUrl::fromLocalFile(deep)});
    ASSERT_EQ(search(worker, recorder, "hale").size(), 1);
    EXPECT_EQ(recorder.matched.first().toLocalFile(), deep);

    // Rebuilt while a reader holds the index: emptied, never deleted.
    const QString path = ShelfSearchWorker::searchIndexFile();
    auto held = wf::SearchIndex::open(path);
    ASSERT_TRUE(held);
    index({QUrl::fromLocalFile(shelf + "/Walden.epub")}, true);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(held->documentCount(), 1);
    EXPECT_EQ(search(worker, recorder, "walden"), QStringList({"Walden.epub"}));
    EXPECT_TRUE(search(worker, recorder, "hale").isEmpty());
}

TEST_F(ShelfSearchTest, ContentHitsNameTheirBookAndPage)
{
    auto content = wf::ContentIndex::open();
    ASSERT_TRUE(content);
    content->addDocument("DOCPAGE:5/3", "the white whale again", true, "5");
    content->addDocument("opeb://7/jfrag_wf_page-2", "call me ishmael, whale", true, "7");
    content->addDocument("opeb://8/jfrag_wf_page-4", "nothing here", true, "8");
    content->flush();
    worker.startContentQuery("whale");
    ASSERT_TRUE(wftest::waitUntil([&] { return !recorder.over.isEmpty(); }));
    EXPECT_EQ(recorder.over, QList<qint64>({2}));
    QStringList books;
    for (const QString& hit : recorder.pages) {
        const QStringList parts = hit.split('/');
        ASSERT_EQ(parts.size(), 3) << hit.toStdString();
        EXPECT_GT(parts.at(2).toDouble(), 0.0);
        books.append(parts.at(0) + "/" + parts.at(1));
    }
    books.sort();
    EXPECT_EQ(books, QStringList({"5/3", "7/2"}));

    // No hits: only the end, with 0.
    recorder.clear();
    worker.startContentQuery("zeppelin");
    ASSERT_TRUE(wftest::waitUntil([&] { return !recorder.over.isEmpty(); }));
    EXPECT_EQ(recorder.over, QList<qint64>({0}));
    EXPECT_TRUE(recorder.pages.isEmpty());

    // A newer query silences the older one, whatever it had sent.
    recorder.clear();
    worker.startContentQuery("whale");
    worker.startContentQuery("ishmael");
    ASSERT_TRUE(wftest::waitUntil([&] { return !recorder.over.isEmpty(); }));
    QTest::qWait(100);
    EXPECT_EQ(recorder.over, QList<qint64>({1}));
    EXPECT_EQ(recorder.pages.size(), 1);
}

} // namespace

// The walk over an added folder: a link to a folder elsewhere is walked
// under its own name, a link that leads nowhere is no file, a folder whose
// name the index holds already is not walked again, and walking the same
// folder twice adds nothing.
TEST_F(ShelfSearchTest, TheWalkFollowsLinksOnceAndSkipsWhatTheIndexHolds)
{
    const QString elsewhere = xdg->root() + "/elsewhere";
    ASSERT_TRUE(wftest::writeFile(elsewhere + "/Blue Whale Songs.epub", "x"));
    ASSERT_TRUE(QFile::link(elsewhere, shelf + "/linked"));
    ASSERT_TRUE(QFile::link(xdg->root() + "/nowhere.epub", shelf + "/whale gone.epub"));
    // A second top folder whose "inner" has the name the first one's has.
    const QString twin = xdg->root() + "/twin";
    ASSERT_TRUE(wftest::writeFile(twin + "/inner/Twin Whale.epub", "x"));
    ASSERT_TRUE(wftest::writeFile(twin + "/Twin Walrus.epub", "x"));

    index({QUrl::fromLocalFile(shelf)});
    EXPECT_EQ(search(worker, recorder, "whale"),
              QStringList({"Blue Whale Songs.epub", "Whale Tales.fb2", "whalebone.pdf"}));
    auto names = wf::SearchIndex::open(ShelfSearchWorker::searchIndexFile());
    ASSERT_TRUE(names);
    // The folder, Moby Dick, Walden, inner/, its tale, deeper/, whalebone,
    // the loop back up (a folder walked once), linked/ and its song.
    const qint64 count = names->documentCount();
    EXPECT_EQ(count, 10);
    EXPECT_TRUE(names->containsDocument("linked/Blue%20Whale%20Songs.epub"));
    EXPECT_TRUE(names->containsDocument("inner/loop/"));
    EXPECT_FALSE(names->containsDocument("inner/loop/Walden.epub"));

    index({QUrl::fromLocalFile(shelf)});
    EXPECT_EQ(names->documentCount(), count);

    index({QUrl::fromLocalFile(twin)});
    EXPECT_EQ(search(worker, recorder, "walrus"), QStringList({"Twin Walrus.epub"}));
    EXPECT_EQ(search(worker, recorder, "whale"),
              QStringList({"Blue Whale Songs.epub", "Whale Tales.fb2", "whalebone.pdf"}));
    EXPECT_EQ(names->documentCount(), count + 2);
}

// A file-name search that runs past its time on the interface thread goes
// on on the worker's and answers all it would have answered there, in the
// same order; a query replaced by a newer one shows none of its hits,
// wherever each of them ran; a name added but not yet committed is found.
TEST_F(ShelfSearchTest, ASearchPastItsTimeIsAnsweredInFullByTheWorker)
{
    for (int i = 0; i < 350; ++i)
        ASSERT_TRUE(wftest::writeFile(shelf + QStringLiteral("/many/whale song %1.epub").arg(i), "x"));
    index({QUrl::fromLocalFile(shelf)});
    const auto hitsInOrder = [&](const QString& text) {
        recorder.clear();
        worker.startQuery(text);
        worker.waitUntilIdle();
        QCoreApplication::processEvents();
        // One line a hit, in the order they came.
        QStringList urls;
        for (const QUrl& url : std::as_const(recorder.matched))
            urls << url.toString();
        return urls.join(QLatin1Char('\n')).toStdString();
    };
    const auto answeredHere = [](bool here) {
        ShelfSearchWorker::setTimeAnsweredHereForTesting(here ? std::chrono::microseconds(std::chrono::hours(1))
                                                              : std::chrono::microseconds(0));
    };
    const auto restore = qScopeGuard([] { ShelfSearchWorker::setTimeAnsweredHereForTesting(std::nullopt); });

    for (const QString& query : {QStringLiteral("whale"), QStringLiteral("*hal*"), QStringLiteral("whale song")}) {
        SCOPED_TRACE(query.toStdString());
        answeredHere(true);
        const std::string here = hitsInOrder(query);
        EXPECT_GT(std::count(here.begin(), here.end(), '\n'), 100);  // more than one batch
        answeredHere(false);
        EXPECT_EQ(hitsInOrder(query), here);
    }
    const std::string all = hitsInOrder("whale");
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 351);

    // The older query's hits, on their way from either thread, never show.
    struct Replaced {
        bool olderHere;
        bool newerHere;
    };
    for (const Replaced r : {Replaced{false, false}, Replaced{true, true}, Replaced{true, false}, Replaced{false, true}}) {
        SCOPED_TRACE(testing::Message() << r.olderHere << r.newerHere);
        recorder.clear();
        answeredHere(r.olderHere);
        worker.startQuery("whale");
        answeredHere(r.newerHere);
        worker.startQuery("walden");
        worker.waitUntilIdle();
        QCoreApplication::processEvents();
        EXPECT_EQ(recorder.names(), QStringList({"Walden.epub"}));
    }

    // Added and not yet committed (a walk under way): the worker commits it.
    answeredHere(true);
    auto names = wf::SearchIndex::open(ShelfSearchWorker::searchIndexFile());
    ASSERT_TRUE(names);
    const QString late = QUrl::fromLocalFile(shelf + "/Late Whale.epub").toString(QUrl::FullyEncoded);
    ASSERT_TRUE(names->addDocument(late, "Late Whale.epub", true));
    EXPECT_EQ(search(worker, recorder, "late"), QStringList({"Late Whale.epub"}));
}
