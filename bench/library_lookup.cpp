// A library of 50,000 books: adding them (in one transaction), then finding
// books by URL and by fingerprint. The headline is a burst of lookups of
// books by URL through the library, as a batch of search hits is looked up
// (in one Database::LookupBurst), against the same lookups with SQLite
// itself, one prepared statement on its own connection to the same file,
// inside one read transaction: the fastest a lookup can be. The same
// lookups one by one, each its own transaction, follow; then a single
// lookup after a pause, as the app does on most clicks (its caches, and the
// processor's, gone cold meanwhile), against one raw lookup after the same
// pause; then microseconds per lookup of each kind, and the query plans,
// which must use an index for both lookups.
//
//   library_lookup: ratio R (ours / raw lookup in a read transaction)   aim below 1.5
//   library_lookup_single: ratio R (one lookup after a pause, ours / raw)
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUrl>

#include <sqlite3.h>

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <random>
#include <vector>

#include "library/Database.h"

#include "BenchSupport.h"

namespace {

constexpr int kBooks = 50000;

QString pathOf(int i) { return QStringLiteral("/library/shelf %1/book's %2.epub").arg(i % 97).arg(i); }
QString fingerprintOf(int i) { return QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')); }

struct Library {
    QTemporaryDir dir;
    Database db;
    QStringList urls;
    double addSeconds = 0;

    Library()
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + "/data"));
        if (!db.initDatabase(dir.path() + "/books.db"))
            return;
        QElapsedTimer t;
        t.start();
        db.beginTransaction();
        for (int i = 0; i < kBooks; ++i) {
            const QUrl url = QUrl::fromLocalFile(pathOf(i));
            const qint64 id = db.createBookForFile(url);
            db.updateBook(id, fingerprintOf(i));
            urls << Database::storedURLString(url);
        }
        db.commitTransaction();
        addSeconds = t.nsecsElapsed() / 1e9;
    }
};

Library& library()
{
    static Library lib;
    return lib;
}

void BM_FindByUrl(benchmark::State& state)
{
    Library& lib = library();
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> pick(0, kBooks - 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(lib.db.getBookIdFromUrl(lib.urls[pick(rng)]));
}
BENCHMARK(BM_FindByUrl)->Unit(benchmark::kMicrosecond);

void BM_FindByFingerprint(benchmark::State& state)
{
    Library& lib = library();
    std::mt19937 rng(2);
    std::uniform_int_distribution<int> pick(0, kBooks - 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(lib.db.getBookIdsFromFingerprint(fingerprintOf(pick(rng))));
}
BENCHMARK(BM_FindByFingerprint)->Unit(benchmark::kMicrosecond);

void BM_ArticleFromUrl(benchmark::State& state)
{
    Library& lib = library();
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> pick(0, kBooks - 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(lib.db.articleFromUrlString(lib.urls[pick(rng)]));
}
BENCHMARK(BM_ArticleFromUrl)->Unit(benchmark::kMicrosecond);

constexpr int kBurst = 20000;
constexpr int kRounds = 5;

// Seconds for a burst of lookups by URL through the library, in one burst
// or each on its own.
double burstOurs(Library& lib, const std::vector<int>& picks, bool inBurst)
{
    QElapsedTimer t;
    t.start();
    qint64 found = 0;
    {
        std::optional<Database::LookupBurst> burst;
        if (inBurst)
            burst.emplace(&lib.db);
        for (int i : picks)
            found += lib.db.getBookIdFromUrl(lib.urls[i]) > 0;
    }
    const double s = t.nsecsElapsed() / 1e9;
    if (found != qint64(picks.size()))
        std::fprintf(stderr, "ours found %lld of %lld\n", (long long)found, (long long)picks.size());
    return s;
}

// The same burst with SQLite itself, in one read transaction. It starts
// from the same keys as ours, the library's URL strings, each made UTF-8 as
// it is looked up: keys converted beforehand and laid out in the order of
// the lookups would spare the reference the fetch of each key from memory,
// which every caller pays.
double burstRaw(sqlite3* db, const Library& lib, const std::vector<int>& picks)
{
    QElapsedTimer t;
    t.start();
    sqlite3_stmt* find = nullptr;
    sqlite3_prepare_v2(db, "select book_id from ebooks_local where file_url=?1", -1, &find, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    qint64 found = 0;
    for (int i : picks) {
        const QByteArray url = lib.urls[i].toUtf8();
        sqlite3_bind_text(find, 1, url.constData(), int(url.size()), SQLITE_STATIC);
        if (sqlite3_step(find) == SQLITE_ROW)
            found += sqlite3_column_int64(find, 0) > 0;
        sqlite3_reset(find);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(find);
    const double s = t.nsecsElapsed() / 1e9;
    if (found != qint64(picks.size()))
        std::fprintf(stderr, "raw SQLite found %lld of %lld\n", (long long)found, (long long)picks.size());
    return s;
}

constexpr int kSingles = 200;
constexpr int kPauseMicroseconds = 3000;

// The median seconds of single lookups, each after a pause spent elsewhere
// (other work in the app): ours, or raw SQLite with its statement kept
// prepared, each lookup its own implicit transaction.
double singleLookups(Library& lib, sqlite3* raw, const std::vector<int>& picks)
{
    sqlite3_stmt* find = nullptr;
    if (raw)
        sqlite3_prepare_v2(raw, "select book_id from ebooks_local where file_url=?1", -1, &find, nullptr);
    std::vector<double> runs;
    std::vector<char> elsewhere(8 << 20);
    for (int k = 0; k < kSingles; ++k) {
        // The pause: other memory touched, then a sleep.
        for (size_t i = 0; i < elsewhere.size(); i += 64)
            elsewhere[i] = char(elsewhere[i] + 1);
        usleep(kPauseMicroseconds);
        const QString& url = lib.urls[picks[size_t(k) % picks.size()]];
        QElapsedTimer t;
        t.start();
        qint64 id = 0;
        if (find) {
            const QByteArray utf8 = url.toUtf8();
            sqlite3_bind_text(find, 1, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
            if (sqlite3_step(find) == SQLITE_ROW)
                id = sqlite3_column_int64(find, 0);
            sqlite3_reset(find);
        } else {
            id = lib.db.getBookIdFromUrl(url);
        }
        runs.push_back(t.nsecsElapsed() / 1e9);
        if (id <= 0)
            std::fprintf(stderr, "a single lookup found nothing\n");
    }
    sqlite3_finalize(find);
    return wfbench::median(runs);
}

void printPlan(Database& db, const QString& sql, const QVariant& param)
{
    auto r = db.sqlDatabase()->performQuery(QStringLiteral("explain query plan ") + sql, {param});
    if (!r)
        return;
    for (const SQLRow row : *r)
        std::printf("  plan: %s\n", qPrintable(row.stringForColumn(QStringLiteral("detail"))));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Library& lib = library();
    if (lib.urls.size() != kBooks) {
        std::fprintf(stderr, "the library could not be built\n");
        return 1;
    }
    std::printf("added %d books in %.2f s (%.1f us per book)\n", kBooks, lib.addSeconds,
                lib.addSeconds * 1e6 / kBooks);
    std::printf("find by URL:\n");
    printPlan(lib.db, QStringLiteral("select book_id from ebooks_local where file_url=?"), lib.urls.first());
    std::printf("find by fingerprint:\n");
    printPlan(lib.db, QStringLiteral("select book_id from ebooks_local where fingerprint=?"), fingerprintOf(0));

    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(lib.dir.path() + "/books.db").constData(), &raw, SQLITE_OPEN_READONLY,
                        nullptr)
        != SQLITE_OK) {
        std::fprintf(stderr, "the library could not be opened with SQLite\n");
        return 1;
    }
    std::mt19937 rng(4);
    std::uniform_int_distribution<int> pick(0, kBooks - 1);
    std::vector<int> picks(kBurst);
    for (int& i : picks)
        i = pick(rng);
    burstOurs(lib, picks, true);
    burstRaw(raw, lib, picks);
    std::vector<double> ours, single, reference;
    for (int round = 0; round < kRounds; ++round) {
        ours.push_back(burstOurs(lib, picks, true));
        single.push_back(burstOurs(lib, picks, false));
        reference.push_back(burstRaw(raw, lib, picks));
    }
    const double singleOurs = singleLookups(lib, nullptr, picks);
    const double singleRaw = singleLookups(lib, raw, picks);
    sqlite3_close(raw);
    const double o = wfbench::median(ours), one = wfbench::median(single), r = wfbench::median(reference);
    std::printf("library_lookup: ratio %.2f (ours / raw lookup in a read transaction)  aim below 1.5; "
                "ours %.2f us, raw %.2f us per lookup by URL in a burst; one by one %.2f us (ratio %.2f); %d books\n",
                o / r, o * 1e6 / kBurst, r * 1e6 / kBurst, one * 1e6 / kBurst, one / r, kBooks);
    std::printf("library_lookup_single: ratio %.2f (one lookup after a pause, ours / raw)  ours %.1f us, raw %.1f us; "
                "the median of %d, each after %d ms elsewhere\n",
                singleRaw > 0 ? singleOurs / singleRaw : 0.0, singleOurs * 1e6, singleRaw * 1e6, kSingles,
                kPauseMicroseconds / 1000);
    std::fflush(stdout);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
