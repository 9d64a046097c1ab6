// Any bytes as what a start finds of the library: "books.db" (an SQLite
// file, or SQL that makes one: see FuzzDatabase.h), then, after each line
// "%%%", a bookmark data file of the data folder: its name on the first
// line, then its data (a property list as it is, or a path, made into the
// data a book added from there has). "$ROOT" in SQL and paths stands for a
// folder of books of the target's own. A damaged library is set aside and
// made anew from what the damaged file still gives and from the bookmark
// files, the folders of books read again; a sound one opens as it is, and
// is made good from the same files all the same.
//
// The library always opens; the damaged file is never written to; a
// library made anew holds each location once, and every book a bookmark
// file names, under its id or its location.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>

#include "library/Database.h"
#include "platform/AppFolders.h"
#include "platform/FileBookmark.h"
#include "support/FuzzDatabase.h"
#include "support/FuzzEnvironment.h"

using namespace wf;
using wftest::FuzzEnvironment;

namespace {

// A folder of books and a few books beside it, made once.
const QString& books()
{
    static const QString root = [] {
        const QString made = FuzzEnvironment::instance().root() + QStringLiteral("/books");
        for (const char* name : {"a.epub", "b.pdf", "shelf/c.mobi", "shelf/d.fb2", "shelf/inner/e.cbz",
                                 "shelf/.hidden.epub"}) {
            const QString path = made + QLatin1Char('/') + QLatin1String(name);
            QDir().mkpath(QFileInfo(path).absolutePath());
            if (!FuzzEnvironment::writeFile(path, "not really a book"))
                __builtin_trap();  // the environment is wrong, not the code
        }
        return made;
    }();
    return root;
}

bool underBooks(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    return clean == books() || clean.startsWith(books() + QLatin1Char('/'));
}

// Whether the library's records hold a folder of books outside our folder:
// reading it again would walk a folder of the machine's.
bool namesFolderElsewhere(const QString& file)
{
    sqlite3* db = nullptr;
    QUrl uri = QUrl::fromLocalFile(file);
    uri.setQuery(QStringLiteral("mode=ro&immutable=1"));
    bool elsewhere = false;
    if (sqlite3_open_v2(uri.toString(QUrl::FullyEncoded).toUtf8().constData(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "select file_url from ebooks_local where type='dir'", -1, &stmt, nullptr)
            == SQLITE_OK) {
            while (!elsewhere && sqlite3_step(stmt) == SQLITE_ROW) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
                const QUrl url(text ? QString::fromUtf8(text) : QString());
                elsewhere = url.isLocalFile() && !underBooks(url.toLocalFile());
            }
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return elsewhere;
}

// Whether no two records of the library hold one location.
bool eachLocationOnce(const QString& file)
{
    sqlite3* db = nullptr;
    bool once = false;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "select count(*) = count(distinct file_url) from ebooks_local", -1, &stmt,
                               nullptr)
                == SQLITE_OK
            && sqlite3_step(stmt) == SQLITE_ROW)
            once = sqlite3_column_int(stmt, 0) == 1;
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return once;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzEnvironment::instance();
    const QString root = books();
    Database::resetSharedForTesting();
    const QString folder = AppFolders::applicationDataFolder();
    FuzzEnvironment::clearFolder(folder);

    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    // The parts between the "%%%" lines.
    QList<QByteArray> files;
    for (qsizetype from = 0;;) {
        const qsizetype at = input.indexOf("\n%%%\n", from);
        files.append(input.mid(from, at < 0 ? -1 : at - from));
        if (at < 0)
            break;
        from = at + 5;
    }
    QByteArray library = files.takeFirst();
    if (!library.startsWith(QByteArray("SQLite format 3\0", 16)))
        library.replace("$ROOT", root.toUtf8());
    const QString damaged = folder + QStringLiteral("/found.db");
    if (!wftest::writeDatabaseFromInput(damaged, library) || namesFolderElsewhere(damaged))
        return 0;
    const QByteArray before = FuzzEnvironment::readFile(damaged);

    // file name -> the id and location it names (a later file of a name replaces it)
    QHash<QString, QPair<qint64, QString>> named;
    for (const QByteArray& file : std::as_const(files)) {
        const qsizetype line = file.indexOf('\n');
        const QString name = QString::fromUtf8(file.left(line < 0 ? file.size() : line));
        QByteArray bookmark = line < 0 ? QByteArray() : file.mid(line + 1);
        if (!FuzzEnvironment::isFileName(name, 200) || name == QLatin1String("books.db"))
            continue;
        if (!bookmark.startsWith("bplist") && !bookmark.startsWith("<?xml"))
            bookmark = FileBookmark::bookmarkDataForPath(QString::fromUtf8(bookmark.trimmed()).replace(
                QLatin1String("$ROOT"), root));
        const QString path = FileBookmark::pathByResolvingBookmarkData(bookmark);
        if (!path.isEmpty() && QFileInfo(path).isDir() && !underBooks(path))
            continue;
        named.remove(name);
        if (!FuzzEnvironment::writeFile(QDir(folder).filePath(name), bookmark))
            continue;
        bool ok = false;
        const qint64 id = name.endsWith(QLatin1String(".bmdata")) ? name.chopped(7).toLongLong(&ok) : 0;
        if (ok && id > 0 && !path.isEmpty())
            named.insert(name, {id, Database::storedURLString(QUrl::fromLocalFile(path))});
    }

    // The start: the library as found, set aside and made anew when damaged.
    if (!QFile::copy(damaged, Database::booksDbPath()))
        __builtin_trap();
    Database* db = Database::sharedDatabase();
    if (!db)
        __builtin_trap();
    const QStringList aside = QDir(folder).entryList({QStringLiteral("books.db.bad*")}, QDir::Files);
    const bool madeAnew = !aside.isEmpty();
    if (madeAnew && FuzzEnvironment::readFile(QDir(folder).filePath(aside.first())) != before)
        __builtin_trap();
    // Made good from the same files, whatever it was.
    db->recoverBooksFrom(damaged);
    if (FuzzEnvironment::readFile(damaged) != before)
        __builtin_trap();

    for (const auto& [id, url] : std::as_const(named))
        if (db->getBookIdFromUrl(url) <= 0 && !db->articleFromBookId(id))
            __builtin_trap();
    Database::resetSharedForTesting();
    if (madeAnew && !eachLocationOnce(Database::booksDbPath()))
        __builtin_trap();
    Database::resetSharedForTesting();
    return 0;
}
