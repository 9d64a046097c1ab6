// The library window on a generated library of 100,000 books, 1,000 of
// them real EPUB files with covers (written by
// tests/fixtures/make_library_books.py), the rest records of files that
// are not on this disk (they show the placeholder of their type):
// - the time from selecting a large folder in the side bar to the first
//   screen of the grid painted (the items gathered, laid out and drawn),
//   and the memory the window holds afterwards, with the covers of that
//   screen made: a reading list of 50,000 books (the first half, those
//   with covers first) and one of all 100,000, each in a window of its
//   own over the library opened afresh, as at a launch (the records the
//   first made would otherwise serve the second); a folder of 5,000 books
//   is shown first for comparison;
// - the library name search: 1,000 queries as a user types them in the
//   library's search field (a word or part of one, two words, a prefix),
//   each run through the library search worker to its last batch of hits
//   handed to the delegate on this (the interface) thread, as the content
//   area gets them once the field's typing pause is over, on a name index
//   of 100,000 documents; against a raw FTS5 MATCH of the
//   same terms (as prefixes) on a plain table of the same names
//   (unicode61 remove_diacritics 2), each read to its last row, in the
//   same run.
//
// - a watched folder of 5,000 real book files (copies of those EPUBs, their
//   records made when it was first shown) selected in the side bar, until
//   its first screen is painted, against the reading list of 5,000 books;
// - the library name index built as the library search worker builds it
//   (walking a folder of 300,000 files in 600 folders), against a raw FTS5
//   table of the same names filled in one transaction; the same at 30,000
//   files shows how the build grows.
//
// Runs on the offscreen platform in a private set of XDG folders. Prints
//   library_grid: seconds S (first screen of 50,000 books)   aim below 0.3
//   library_grid_100k: seconds S (first screen of 100,000 books, median of 3 launches)   aim below 0.3
//   library_folder: ratio R (watched folder of 5,000 / reading list of 5,000, first screen)   aim below 3
//   library_search: p50 X ms (...)   aim at most 1 ms; ratio R to raw FTS5 beside it
//   library_index: ratio R (name index build, 300k / raw FTS5)   aim below 2
// with the figures behind them. The search's aim is a time a user feels
// between keystrokes; its ratio to a bare FTS5 query is printed to show
// what the worker adds to the index's own cost.
//
// Parts may be named to run only those (to profile one): "grid" (with the
// watched folder), "search", "index"; none named runs all.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "library/Database.h"
#include "library/FoldersTree.h"
#include "platform/Defaults.h"
#include "platform/SearchIndex.h"
#include "shelf/ShelfSearchWorker.h"
#include "shelf/HomeShelfViewController.h"
#include "shelf/IconViewController.h"
#include "shelf/LibraryOutlineModel.h"
#include "shelf/ShelfIcons.h"
#include "shelf/ShelfView.h"

#include "LibraryBenchSupport.h"

namespace {

constexpr int kBooks = 100000;
constexpr int kHalf = 50000;
constexpr int kCovers = 1000;
constexpr int kSmall = 5000;
constexpr int kWatched = 5000;

QString fingerprintOf(int i) { return QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')); }

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// The three lists: the largest (every book, the ones with covers first),
// its first half, and one of the last 5,000 (none of them with a cover on
// this disk).
bool buildLibrary(Database* db, const QString& coverDir, qint64* largest, qint64* half, qint64* small)
{
    Folder* big = db->addListFolder(QStringLiteral("Everything"), 0, 2, -1, QStringLiteral("list://localhost/a"));
    Folder* few = db->addListFolder(QStringLiteral("Some"), 0, 2, -1, QStringLiteral("list://localhost/b"));
    Folder* halfway = db->addListFolder(QStringLiteral("Half"), 0, 2, -1, QStringLiteral("list://localhost/c"));
    if (!big || !few || !halfway)
        return false;
    db->beginTransaction();
    for (int i = 0; i < kBooks; ++i) {
        const QString path = i < kCovers ? coverDir + QStringLiteral("/book-%1.epub").arg(i, 4, 10, QLatin1Char('0'))
                                         : QStringLiteral("/library/shelf %1/book %2.epub").arg(i % 300).arg(i);
        db->executeSQL(QStringLiteral("insert into ebooks_local (fingerprint, type, file_url) values (?, 'epub', ?)"),
                       {fingerprintOf(i), QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)});
        db->executeSQL(QStringLiteral("insert into ebooks_meta (fingerprint, status, title, author, publisher, "
                                      "pub_date, category, description, language, isbn) values (?, 1, ?, ?, "
                                      "'Publisher', '2001', '', '', 'en', '')"),
                       {fingerprintOf(i), QStringLiteral("Book %1").arg(i), QStringLiteral("Author %1").arg(i % 97)});
        db->executeSQL(QStringLiteral("insert into collection_books (folder_id, fingerprint) values (?, ?)"),
                       {big->itemId(), fingerprintOf(i)});
        if (i < kHalf)
            db->executeSQL(QStringLiteral("insert into collection_books (folder_id, fingerprint) values (?, ?)"),
                           {halfway->itemId(), fingerprintOf(i)});
        if (i >= kBooks - kSmall)
            db->executeSQL(QStringLiteral("insert into collection_books (folder_id, fingerprint) values (?, ?)"),
                           {few->itemId(), fingerprintOf(i)});
    }
    *largest = big->itemId();
    *half = halfway->itemId();
    *small = few->itemId();
    return db->commitTransaction();
}

struct Shown {
    double firstScreenMs = 0;
    double coversMs = 0;
    qsizetype items = 0;
};

// Selects the folder's row and waits for the first screen, then for its covers.
Shown show(HomeShelfViewController& window, qint64 folderId)
{
    ShelfView* view = window.shelfView();
    ShelfCollectionView* grid = view->iconViewController()->collectionView();
    const QModelIndex row = window.outlineModel()->indexOfFolder(folderId);
    Shown shown;
    QElapsedTimer t;
    t.start();
    window.sideOutlineView()->setCurrentIndex(row);
    grid->doItemsLayout();
    grid->viewport()->repaint();
    shown.firstScreenMs = t.nsecsElapsed() / 1e6;
    shown.items = view->contentItems().size();
    // The covers of what is on screen.
    const int size = view->iconViewController()->getItemImageSize();
    for (;;) {
        view->waitForImageJobs();
        QApplication::processEvents();
        grid->viewport()->repaint();
        bool settled = true;
        for (int r = 0; r < view->contentItems().size(); ++r) {
            const QRect box = grid->visualRect(grid->model()->index(r, 0));
            if (!box.intersects(grid->viewport()->rect()))
                break;
            if (!view->isImageSettled(*view->contentItems().at(r), size))
                settled = false;
        }
        if (settled || t.elapsed() > 60000)
            break;
    }
    shown.coversMs = t.nsecsElapsed() / 1e6;
    return shown;
}

constexpr int kNames = 100000;
constexpr int kQueries = 1000;

struct Names {
    std::vector<QString> words;
    QStringList names;  // display names of the files
};

Names makeNames(int count = kNames)
{
    Names n;
    // Made-up words of a Zipf-like frequency, as titles and authors have.
    std::mt19937 wordRandom(4321);
    n.words = wfbench::madeUpWords(wordRandom, 20000, 2);
    std::vector<double> weights(n.words.size());
    for (size_t k = 0; k < weights.size(); ++k)
        weights[k] = 1.0 / double(k + 1);
    std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
    std::mt19937 random(77);
    for (int i = 0; i < count; ++i) {
        QString name;
        const int words = 2 + i % 4;
        for (int w = 0; w < words; ++w)
            name += (w ? QStringLiteral(" ") : QString()) + n.words[pick(random)];
        name += i % 3 ? QStringLiteral(".epub") : QStringLiteral(".pdf");
        n.names << name;
    }
    return n;
}

QStringList makeQueries(const Names& n)
{
    std::mt19937 random(99);
    auto word = [&](int range) { return n.words[size_t(random() % unsigned(range))]; };
    QStringList queries;
    for (int i = 0; i < kQueries; ++i) {
        switch (i % 5) {
        case 0:
        case 1:
            queries << word(3000);
            break;
        case 2:
            queries << word(8000).mid(1);  // part of a word
            break;
        case 3:
            queries << word(1000) + QLatin1Char(' ') + word(1000);
            break;
        default:
            queries << word(5000).left(4) + QLatin1Char('*');
            break;
        }
    }
    return queries;
}

// The plain table's terms of a query: each word as a prefix.
QByteArray rawMatch(const QString& query)
{
    QStringList terms;
    for (QString w : query.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        w.remove(QLatin1Char('*'));
        terms << QLatin1Char('"') + w + QStringLiteral("\"*");
    }
    return terms.join(QLatin1Char(' ')).toUtf8();
}

class Hits : public QObject, public ShelfSearchDelegate {
public:
    void queryFoundMatched(const QList<QUrl>& urls) override { count += urls.size(); }
    void queryFoundPagesMatched(const QStringList&) override {}
    void queryFoundMatchedOver(qint64) override {}
    qint64 count = 0;
};

void benchSearch(const QString& dir)
{
    const Names n = makeNames();
    auto index = wf::SearchIndex::create(ShelfSearchWorker::searchIndexFile());
    if (!index) {
        std::fprintf(stderr, "the name index could not be made\n");
        return;
    }
    for (int i = 0; i < kNames; ++i) {
        const QString url = QUrl::fromLocalFile(QStringLiteral("/library/shelf %1/").arg(i % 500) + n.names.at(i))
                                .toString(QUrl::FullyEncoded);
        const auto doc = ShelfSearchWorker::nameDocumentFor(url, n.names.at(i));
        index->addDocument(doc.key, doc.text, true);
    }
    index->flush();
    sharedShelfSearchWorker()->updateFilesToSearchIndex({});  // the process-wide handle

    sqlite3* raw = nullptr;
    sqlite3_open(QFile::encodeName(dir + QStringLiteral("/raw-names.db")).constData(), &raw);
    wfbench::fillFts5Table(raw, "names", n.names);
    sqlite3_stmt* match = nullptr;
    sqlite3_prepare_v2(raw, "SELECT rowid, body FROM names WHERE names MATCH ?1 ORDER BY rank", -1, &match, nullptr);

    ShelfSearchWorker worker;
    Hits hits;
    worker.setSearchDelegate(&hits, &hits);
    const QStringList queries = makeQueries(n);
    std::vector<double> ours, reference;
    wfbench::Cost oursCost, referenceCost;
    qint64 rawRows = 0;
    for (const QString& q : queries) {
        double cpu = wfbench::processCpuSeconds();
        QElapsedTimer t;
        t.start();
        worker.startQuery(q);
        worker.waitUntilIdle();
        QCoreApplication::sendPostedEvents(&hits);
        ours.push_back(t.nsecsElapsed() / 1e6);
        oursCost.wall += t.nsecsElapsed() / 1e9;
        oursCost.cpu += wfbench::processCpuSeconds() - cpu;

        cpu = wfbench::processCpuSeconds();
        t.restart();
        const QByteArray expr = rawMatch(q);
        sqlite3_bind_text(match, 1, expr.constData(), int(expr.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(match) == SQLITE_ROW) {
            sqlite3_column_text(match, 1);
            ++rawRows;
        }
        sqlite3_reset(match);
        reference.push_back(t.nsecsElapsed() / 1e6);
        referenceCost.wall += t.nsecsElapsed() / 1e9;
        referenceCost.cpu += wfbench::processCpuSeconds() - cpu;
    }
    sqlite3_finalize(match);
    sqlite3_close(raw);
    const double p50 = wfbench::percentile(ours, 0.5);
    const double r50 = wfbench::percentile(reference, 0.5);
    std::printf("library_search: p50 %.2f ms (a query typed in the library's search field, to its last hits, %d "
                "names)  aim at most 1 ms; ratio %.2f to raw FTS5 (raw p50 %.2f ms), %s of all the queries; p90 %.2f "
                "ms; %d queries, %lld hits (raw %lld rows)\n",
                p50, kNames, p50 / r50, r50, wfbench::cpuNote(oursCost, referenceCost).constData(),
                wfbench::percentile(ours, 0.9), kQueries, qlonglong(hits.count), qlonglong(rawRows));
}

// Wall and CPU seconds for the name index of a folder of count files in
// folders of 500, built by the library search worker from nothing; the raw
// FTS5 table of the same names in *raw. Zeros on failure.
wfbench::Cost indexBuild(const QString& dir, int count, wfbench::Cost* raw)
{
    const Names n = makeNames(count);
    const QString root = dir + QStringLiteral("/names-%1").arg(count);
    for (int i = 0; i < count; ++i) {
        const QString folder = root + QStringLiteral("/shelf %1").arg(i / 500);
        if (i % 500 == 0 && !QDir().mkpath(folder))
            return {};
        QFile file(folder + QLatin1Char('/') + QString::number(i) + QLatin1Char(' ') + n.names.at(i));
        if (!file.open(QIODevice::WriteOnly))
            return {};
    }
    ShelfSearchWorker* worker = sharedShelfSearchWorker();
    const wfbench::Cost ours = wfbench::measureCost([&] {
        worker->rebuildSearchIndex({QUrl::fromLocalFile(root)});
        worker->waitUntilIdle();
    });

    QStringList names;
    names.reserve(count);
    for (int i = 0; i < count; ++i)
        names << QString::number(i) + QLatin1Char(' ') + n.names.at(i);
    const QString rawFile = dir + QStringLiteral("/raw-index-%1.db").arg(count);
    sqlite3* rawDb = nullptr;
    sqlite3_open(QFile::encodeName(rawFile).constData(), &rawDb);
    *raw = wfbench::measureCost([&] { wfbench::fillFts5Table(rawDb, "names", names); });
    sqlite3_close(rawDb);
    QDir(root).removeRecursively();
    QFile::remove(rawFile);
    return ours;
}

void benchIndex(const QString& dir)
{
    wfbench::Cost rawSmallCost, rawLargeCost;
    const wfbench::Cost smallCost = indexBuild(dir, 30000, &rawSmallCost);
    const wfbench::Cost largeCost = indexBuild(dir, 300000, &rawLargeCost);
    const double small = smallCost.wall, large = largeCost.wall, rawSmall = rawSmallCost.wall, rawLarge = rawLargeCost.wall;
    if (small <= 0 || large <= 0 || rawLarge <= 0) {
        std::fprintf(stderr, "the name index could not be built\n");
        return;
    }
    std::printf("library_index: ratio %.2f (name index build, 300k / raw FTS5)  aim below 2; %s; ours %.2f s, raw FTS5 "
                "%.2f s; at 30k ours %.2f s, raw %.2f s (ten times the names cost ours %.1f times, raw %.1f times)\n",
                large / rawLarge, wfbench::cpuNote(largeCost, rawLargeCost).constData(), large, rawLarge, small,
                rawSmall, large / small, rawLarge / std::max(rawSmall, 1e-9));
}

// A folder of count real EPUB files, copies of the generated books under
// new names; false when one could not be written.
bool writeWatchedFolder(const QString& coverDir, const QString& folder, int count)
{
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < count; ++i) {
        const QString from = coverDir + QStringLiteral("/book-%1.epub").arg(i % kCovers, 4, 10, QLatin1Char('0'));
        if (!QFile::copy(from, folder + QStringLiteral("/watched %1.epub").arg(i, 4, 10, QLatin1Char('0'))))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    wfbench::useOwnFolders(home);
    QApplication app(argc, argv);
    wfbench::setUpAsTheProgram();
    const QStringList parts = app.arguments().mid(1);
    auto runs = [&](const char* part) { return parts.isEmpty() || parts.contains(QLatin1String(part)); };
    auto searchAndIndex = [&] {
        if (runs("search"))
            benchSearch(home.path());
        std::fflush(stdout);
        if (runs("index"))
            benchIndex(home.path());
        return 0;
    };
    if (!runs("grid"))
        return searchAndIndex();

    const QString coverDir = home.path() + QStringLiteral("/covers");
    if (!wfbench::writeLibraryBooks(coverDir, kCovers))
        return 1;
    Database* db = Database::sharedDatabase();
    qint64 largest = 0, half = 0, small = 0;
    if (!db || !buildLibrary(db, coverDir, &largest, &half, &small)) {
        std::fprintf(stderr, "the library could not be built\n");
        return 1;
    }
    // The watched folder, its records made as when it was first shown.
    const QString watchedDir = home.path() + QStringLiteral("/watched");
    Folder* watchedFolder = writeWatchedFolder(coverDir, watchedDir, kWatched)
        ? db->addListFolder(QStringLiteral("Watched"), 0, Database::kLibraryFolder, -1, QUrl::fromLocalFile(watchedDir).toString())
        : nullptr;
    if (!watchedFolder) {
        std::fprintf(stderr, "the watched folder could not be made\n");
        return 1;
    }
    const qint64 watched = watchedFolder->itemId();
    if (db->arrayOfArticles(watched, QString()).size() != kWatched) {
        std::fprintf(stderr, "the watched folder does not show its %d books\n", kWatched);
        return 1;
    }
    Database::resetSharedForTesting();

    // A launch: the library opened afresh, its window on the home page.
    QWidget* top = nullptr;
    HomeShelfViewController* window = nullptr;
    auto launch = [&] {
        db = Database::sharedDatabase();
        FoldersTree::setShared(std::make_unique<FoldersTree>(db))->initialiseFoldersTree();
        top = new QWidget;
        top->resize(1280, 900);
        window = new HomeShelfViewController(nullptr, top);
        window->setGeometry(top->rect());
        top->show();
        window->showLocation(QUrl(QStringLiteral("channel://localhost/folder/4")));
        QApplication::processEvents();
    };
    auto quit = [&] {
        delete top;
        top = nullptr;
        window = nullptr;
        FoldersTree::setShared(nullptr);
        Database::resetSharedForTesting();
    };
    auto toHomePage = [&] {
        window->goToHomePage();
        QApplication::processEvents();
    };
    wf::ShelfIcons::load();

    launch();
    const double before = residentMegabytes();
    const Shown few = show(*window, small);
    const double afterSmall = residentMegabytes();
    toHomePage();
    const Shown folder = show(*window, watched);
    toHomePage();
    const double beforeHalf = residentMegabytes();
    const Shown fifty = show(*window, half);
    const double afterHalf = residentMegabytes();
    // Once more, the library's records made already.
    toHomePage();
    const Shown fiftyAgain = show(*window, half);
    quit();

    // Three launches: the median of their first screens (one sample of a
    // hundred thousand rows read afresh varies with the machine's load).
    std::vector<double> allRuns;
    double beforeAll = 0, afterAll = 0;
    Shown all, allAgain;
    for (int run = 0; run < 3; ++run) {
        launch();
        const double before = residentMegabytes();
        const Shown shown = show(*window, largest);
        if (run == 0) {
            beforeAll = before;
            afterAll = residentMegabytes();
            all = shown;
        }
        allRuns.push_back(shown.firstScreenMs);
        toHomePage();
        if (run == 0)
            allAgain = show(*window, largest);
        quit();
    }
    const double allMedianMs = wfbench::median(allRuns);

    std::printf("library_grid: seconds %.3f (first screen of a reading list of %lld books)  aim below 0.3; +%.0f MB; "
                "covers of the screen made at %.0f ms; shown again %.0f ms; a folder of %lld: %.0f ms, %.0f MB\n",
                fifty.firstScreenMs / 1e3, qlonglong(fifty.items), afterHalf - beforeHalf, fifty.coversMs,
                fiftyAgain.firstScreenMs, qlonglong(few.items), few.firstScreenMs, afterSmall - before);
    std::printf("library_grid_100k: seconds %.3f (first screen of a reading list of %lld books, the library opened "
                "afresh; median of 3 launches: %.0f, %.0f, %.0f ms)  aim below 0.3; +%.0f MB; covers of the screen "
                "made at %.0f ms; shown again %.0f ms\n",
                allMedianMs / 1e3, qlonglong(all.items), allRuns[0], allRuns[1], allRuns[2], afterAll - beforeAll,
                all.coversMs, allAgain.firstScreenMs);
    std::printf("library_folder: ratio %.2f (watched folder of 5,000 / reading list of 5,000, first screen)  aim below "
                "3; watched folder %.0f ms (%lld books), reading list %.0f ms (%lld books)\n",
                folder.firstScreenMs / std::max(few.firstScreenMs, 1e-9), folder.firstScreenMs,
                qlonglong(folder.items), few.firstScreenMs, qlonglong(few.items));
    std::fflush(stdout);
    return searchAndIndex();
}
