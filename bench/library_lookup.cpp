// A library of 50,000 books: adding them (in one transaction), then finding
// books by URL and by fingerprint. Reports microseconds per lookup and the
// query plans, which must use an index for both lookups.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <random>

#include "library/Database.h"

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
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
