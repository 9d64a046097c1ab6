// A library made anew in place of a damaged "books.db": what that file
// held is found again from what is still known. The damaged file is read
// as far as SQLite still can; the bookmark data files ("%ld.bmdata") name
// the library's folders of books (and other items added from outside) by
// their book ids; the folders are read again for their books. Lists, book
// details and bookmarks live in cloud.db, keyed by content: they come back
// with the books.
#include "library/Database.h"

#include "library/DatabaseRows.h"
#include "platform/AppFolders.h"
#include "platform/FileBookmark.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <sqlite3.h>

using namespace dbrows;

namespace {

struct SalvagedBook {
    qint64 id = 0;
    QVariant fingerprint;  // '' , a fingerprint, or the integer 4
    QString type;
    QString url;
};

QString columnText(sqlite3_stmt* stmt, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text ? QString::fromUtf8(text) : QString();
}

// The book records the damaged file still gives, up to the first page that
// can't be read. Opened read-only and as immutable, so nothing is written
// to it (no journal is played, none made).
QList<SalvagedBook> readableBooks(const QString& damaged)
{
    QList<SalvagedBook> out;
    QUrl uri = QUrl::fromLocalFile(damaged);
    uri.setQuery(QStringLiteral("mode=ro&immutable=1"));
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(uri.toString(QUrl::FullyEncoded).toUtf8().constData(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return out;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "select book_id, fingerprint, type, file_url from ebooks_local order by book_id", -1,
                           &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            SalvagedBook b;
            b.id = sqlite3_column_int64(stmt, 0);
            if (sqlite3_column_type(stmt, 1) == SQLITE_INTEGER && sqlite3_column_int64(stmt, 1) == Database::kLibBooksFolder)
                b.fingerprint = qint64(Database::kLibBooksFolder);
            else
                b.fingerprint = columnText(stmt, 1);
            b.type = columnText(stmt, 2);
            b.url = columnText(stmt, 3);
            const QString fp = b.fingerprint.toString();
            const bool fingerprintOk = b.fingerprint.typeId() != QMetaType::QString || fp.isEmpty() || isFingerprint(fp);
            if (b.id > 0 && !b.url.isEmpty() && !b.type.isEmpty() && b.type.size() <= 16 && fingerprintOk)
                out.append(b);
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

} // namespace

int Database::recoverBooksFrom(const QString& damaged)
{
    if (!m_sqlDatabase)
        return 0;
    int made = 0;
    const auto insert = [&](const SalvagedBook& b) {
        if (getBookIdFromUrl(b.url) > 0 || articleFromBookId(b.id))
            return false;
        if (executeSQL(QStringLiteral("insert into ebooks_local (book_id, fingerprint, type, file_url) "
                                      "values (?, ?, ?, ?)"),
                       {b.id, b.fingerprint, b.type, b.url}) != SQLITE_OK)
            return false;
        ++made;
        return true;
    };

    // What the damaged file still gives keeps its ids: the per-book
    // settings and the tab history name books by them.
    beginTransaction();
    for (const SalvagedBook& b : readableBooks(damaged))
        insert(b);

    // Items added from outside keep their location under their id.
    const QDir data(wf::AppFolders::applicationDataFolder());
    for (const QString& name : data.entryList({QStringLiteral("*.bmdata")}, QDir::Files)) {
        bool ok = false;
        const qint64 id = name.chopped(int(qstrlen(".bmdata"))).toLongLong(&ok);
        if (!ok || id <= 0)
            continue;
        const QString path =
            wf::FileBookmark::pathByResolvingBookmarkData(wf::FileBookmark::readBookmarkFile(data.filePath(name)));
        if (path.isEmpty())
            continue;
        const QFileInfo info(path);
        SalvagedBook b;
        b.id = id;
        b.url = storedURLString(QUrl::fromLocalFile(path));
        if (info.isDir()) {
            b.type = QStringLiteral("dir");
            b.fingerprint = qint64(kLibBooksFolder);  // only folders join the library's folders
        } else {
            b.type = info.suffix().toLower();
            b.fingerprint = QString();
        }
        if (!b.type.isEmpty())
            insert(b);
    }
    if (!commitTransaction())
        rollbackTransaction();

    // The library's folders of books: watched again, shown in the side bar
    // again, and read again for the books in them.
    qint64 prev = -1;  // after the last of the library's folders
    auto r = query(QStringLiteral("select book_id from ebooks_local where type='dir' and fingerprint=? "
                                  "order by book_id"),
                   {qint64(kLibBooksFolder)});
    QList<qint64> folders;
    if (r) {
        for (const SQLRow row : *r)
            folders.append(row.stringForColumnAtIndex(0).toLongLong());
    }
    for (qint64 id : std::as_const(folders)) {
        Article* dir = articleFromBookId(id);
        if (!dir)
            continue;
        addBook(dir, kLibBooksFolder);
        if (const qint64 entry = addDirToLibraryGroup(dir, prev); entry > 0)
            prev = entry;
        const QUrl url = dir->fileURL();
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir()) {
            const qint64 before = firstInteger(query(QStringLiteral("select count(*) as n from ebooks_local")).get(), "n");
            buildMetaForFile(url, true);
            made += int(firstInteger(query(QStringLiteral("select count(*) as n from ebooks_local")).get(), "n") -
                        before);
        }
    }
    if (Folder* books = folderFromID(kLibBooksFolder))
        books->clearCache();
    qInfo("library made anew: %d book record(s) found again", made);
    return made;
}
