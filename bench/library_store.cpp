// The library store on a library of 100,000 books in 500 folders with 200
// reading lists:
// - the side-bar tree and the members of the largest list, as the library
//   window loads them on a library just opened (no item decoded yet),
//   against a plain SELECT of the same rows (the folder rows and the
//   member rows, every column read as text) through sqlite3 in the same
//   run;
//
//     library_store: ratio R (ours / raw select)  aim below 2
//
// - the time for 10,000 book files renamed in a watched folder to be
//   followed by the library (from the first rename until every record has
//   its new name).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "library/Database.h"
#include "library/FoldersTree.h"
#include "platform/FileBookmark.h"
#include "platform/Notify.h"

#include "BenchSupport.h"

namespace {

using wfbench::median;

// Builds an SQLite library in a temporary folder, then measures it twice. The loading part reopens
// that file for each run and times the library classes, then a bare sqlite3 connection, keeping
// one sample of each per run so that medians can be compared. The watching part uses a second,
// separate database and counts notifications on the main thread while another thread renames
// files. Building, opening and closing stay outside the timers, and the data folder is redirected
// before the first database is opened.
constexpr int kBooks = 100000;
constexpr int kFolders = 500;
constexpr int kLists = 200;
constexpr int kLargest = 10000;  // the members of the first list
constexpr int kRenames = 10000;
constexpr int kRuns = 9;

// Hexadecimal padded with zeros to 32 digits, so 255 gives thirty zeros and then ff. Distinct
// numbers give distinct keys, which lets the joins match one book to one record.
QString fingerprintOf(int i) { return QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')); }

// Returns the item id of the first list, the one with kLargest members, or 0 when the database
// cannot be opened or a list cannot be made.
qint64 buildLibrary(const QString& path)
{
    Database db;
    if (!db.initDatabase(path))
        return 0;
    // One transaction spans all the inserts; committing each of the 200,000 book rows separately
    // would make the setup far slower.
    db.beginTransaction();
    for (int i = 0; i < kBooks; ++i) {
        // Books go round the folders in turn: book 501 lands in folder 1. Full encoding turns each
        // space into %20.
        const QString url = QUrl::fromLocalFile(QStringLiteral("/library/folder %1/book's %2.epub")
                                                    .arg(i % kFolders)
                                                    .arg(i))
                                .toString(QUrl::FullyEncoded);
        db.executeSQL(QStringLiteral("insert into ebooks_local (fingerprint, type, file_url) values (?, 'epub', ?)"),
                      {fingerprintOf(i), url});
        db.executeSQL(QStringLiteral("insert into ebooks_meta (fingerprint, status, title, author, publisher, "
                                     "pub_date, category, description, language, isbn) values (?, 1, ?, 'An Author', "
                                     "'A Publisher', '2001', 'Fiction', '<p>About it.</p>', 'en', '978')"),
                      {fingerprintOf(i), QStringLiteral("Title %1").arg(i)});
    }
    for (int f = 0; f < kFolders; ++f)
        db.addListFolder(QStringLiteral("folder %1").arg(f), 0, 1, -1,
                         QUrl::fromLocalFile(QStringLiteral("/library/folder %1/").arg(f)).toString());
    qint64 largest = 0;
    // The first list takes books 0 to 9,999 and the others take 200 each from there on. List 1
    // gets 10,000 to 10,199 and list 199 ends at 49,799, so no book is in two lists.
    int next = kLargest;
    for (int l = 0; l < kLists; ++l) {
        Folder* list = db.addListFolder(QStringLiteral("List %1").arg(l), 0, 2, -1, QStringLiteral("list://localhost/l"));
        if (!list)
            return 0;
        if (l == 0)
            largest = list->itemId();
        const int from = l == 0 ? 0 : next;
        const int count = l == 0 ? kLargest : 200;
        for (int i = from; i < from + count && i < kBooks; ++i)
            db.executeSQL(QStringLiteral("insert into collection_books (folder_id, fingerprint) values (?, ?)"),
                          {list->itemId(), fingerprintOf(i)});
        if (l > 0)
            next += count;
    }
    db.commitTransaction();
    return largest;
}

// Every row of the statement stepped through, each column read as text.
qint64 rawSelect(sqlite3* db, const char* sql, qint64 param)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        return -1;
    // A param of 0 means the statement has no placeholder to bind.
    if (param)
        sqlite3_bind_int64(stmt, 1, param);
    qint64 bytes = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const int cols = sqlite3_column_count(stmt);
        for (int c = 0; c < cols; ++c) {
            // Asking for the text first makes SQLite convert numbers, so the byte count that
            // follows is the length of that text.
            sqlite3_column_text(stmt, c);
            bytes += sqlite3_column_bytes(stmt, c);
        }
    }
    sqlite3_finalize(stmt);
    return bytes;
}

void benchLoad(const QString& dir)
{
    const QString path = dir + QStringLiteral("/books.db");
    const qint64 largest = buildLibrary(path);
    if (largest <= 0) {
        std::fprintf(stderr, "the library could not be built\n");
        return;
    }
    std::vector<double> ours;
    std::vector<double> raw;
    qint64 members = 0;
    for (int run = 0; run < kRuns; ++run) {
        {
            // A new object per run keeps items decoded earlier from serving this one. The inner
            // block closes it before the raw connection opens, and the sample is stored before the
            // destructors run.
            Database db;
            db.initDatabase(path);
            QElapsedTimer t;
            t.start();
            FoldersTree tree(&db);
            tree.initialiseFoldersTree();
            members = db.arrayOfArticles(largest, QString()).size();
            ours.push_back(t.nsecsElapsed() / 1e6);
        }
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        // SQLite looks up unqualified table names in the main database and then in attached ones,
        // so the statements below need no prefix.
        const QByteArray attach =
            QStringLiteral("attach database '%1' as clouddb").arg(dir + QStringLiteral("/cloud.db")).toUtf8();
        sqlite3_exec(db, attach.constData(), nullptr, nullptr, nullptr);
        QElapsedTimer t;
        t.start();
        rawSelect(db, "select folder_id, parent_id, foldername, type, flags, next_sibling, first_child, list_url "
                      "from folders order by folder_id", 0);
        rawSelect(db, "select folder_id, parent_id, foldername, status, type, next_sibling, first_child from "
                      "collections order by folder_id", 0);
        // The left join keeps a member that has no metadata row, and ordering by the rowid of the
        // membership row fixes the order of the members.
        rawSelect(db, "select ebooks_local.book_id,ebooks_local.type,ebooks_local.file_url,ebooks_meta.*,"
                      "collection_books.rowid as rowkey from collection_books join ebooks_local on "
                      "(collection_books.fingerprint=ebooks_local.fingerprint) left join ebooks_meta on "
                      "(ebooks_local.fingerprint=ebooks_meta.fingerprint) where collection_books.folder_id in (?) "
                      "order by rowkey",
                  largest);
        raw.push_back(t.nsecsElapsed() / 1e6);
        sqlite3_close(db);
    }
    const double o = median(ours);
    const double r = median(raw);
    std::printf("library_store: ratio %.2f (ours / raw select)  aim below 2; ours %.1f ms, raw %.1f ms; %d books, %d folders, "
                "%d lists, %lld members in the largest\n",
                o / r, o, r, kBooks, kFolders + 7, kLists, members);
}

void benchWatch(const QString& dir)
{
    const QString shelf = dir + QStringLiteral("/shelf");
    QDir().mkpath(shelf);
    for (int i = 0; i < kRenames; ++i) {
        QFile f(shelf + QStringLiteral("/book %1.epub").arg(i));
        if (f.open(QIODevice::WriteOnly))
            f.write("x");
    }
    Database::setLibraryWatcherLatencyForTesting(50);
    // A subfolder of its own keeps this books.db apart from the one the loading benchmark left in
    // the same folder.
    QDir().mkpath(dir + QStringLiteral("/watch"));
    Database db;
    if (!db.initDatabase(dir + QStringLiteral("/watch/books.db"))) {
        std::fprintf(stderr, "the watched library could not be opened\n");
        return;
    }
    db.beginTransaction();
    // The shelf folder itself is registered as a single book and then added to the books folder;
    // the files in it are not added one by one here.
    const qint64 dirId = db.createBook(QUrl::fromLocalFile(shelf), wf::FileBookmark::bookmarkDataForPath(shelf));
    db.commitTransaction();
    db.addBook(db.articleFromBookId(dirId), Database::kLibBooksFolder);
    // Declared before the receiver and therefore destroyed after it, as the callback holds a
    // reference to this count. Observing starts before the first rename so that no notification is
    // missed.
    std::atomic<int> followed{0};
    QObject receiver;
    wf::Notify::observe(&receiver, QStringLiteral("CBookPathChangedNotification"), nullptr,
                        [&](const wf::Notification&) { ++followed; });

    QElapsedTimer t;
    t.start();
    // Renamed by another thread while this one follows them, as a file
    // manager would.
    std::thread renamer([&] {
        for (int i = 0; i < kRenames; ++i)
            QFile::rename(shelf + QStringLiteral("/book %1.epub").arg(i), shelf + QStringLiteral("/renamed %1.epub").arg(i));
    });
    QElapsedTimer limit;
    limit.start();
    // processEvents does not wait for new events, so this loop polls, handling events for about 10
    // ms at most per call. The two-minute limit ends the run if some renames are never reported.
    while (followed < kRenames && limit.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Read before the join, so waiting for the thread to end is not counted. The join is needed
    // even after a timeout: destroying a running std::thread ends the program, and the thread uses
    // the local shelf path.
    const double ms = t.nsecsElapsed() / 1e6;
    renamer.join();
    if (followed < kRenames)
        std::printf("library_watch: only %d of 10,000 renames followed in %.0f ms\n", followed.load(), ms);
    else
        std::printf("library_watch: %.0f ms for 10,000 renames\n", ms);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // Set before either benchmark opens a database, so that whatever follows XDG_DATA_HOME lands
    // in the temporary folder, which is removed when main returns.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + QStringLiteral("/data")));
    benchLoad(dir.path());
    benchWatch(dir.path());
    return 0;
}
