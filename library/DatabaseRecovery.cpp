// A library made anew in place of a damaged "books.db": what that file
// held is found again from what is still known. The damaged file is read
// as far as SQLite still can; the bookmark data files ("%ld.bmdata") name
// the library's folders of books (and other items added from outside) by
// their book ids; the folders are read again for their books; the tab
// history ("History.plist") names the books read lately, with their ids,
// places and titles, and they join the recent books again. Lists, book
// details and bookmarks live in cloud.db, keyed by content: they come back
// with the books.
#include "library/Database.h"

#include "library/DatabaseRows.h"
#include "platform/AppFolders.h"
#include "platform/FileBookmark.h"
#include "platform/Plist.h"
#include "platform/StoredNames.h"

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

// The books the tab history remembers as read lately, most recent first:
// {"BookID", "url", "title"} each. The file is untrusted (and may be as
// damaged as the library): what isn't of that form is passed over.
QList<QVariantMap> recentlyVisitedBooks()
{
    constexpr qint64 kLargestHistory = 8 * 1024 * 1024;
    QFile f(wf::AppFolders::applicationSupportFolder() + QStringLiteral("/History.plist"));
    if (!f.open(QIODevice::ReadOnly) || f.size() <= 0 || f.size() > kLargestHistory)
        return {};
    const QVariant root = wf::Plist::fromData(f.read(f.size()));
    QList<QVariantMap> out;
    for (const QVariant& entry : root.toMap().value(wf::History::VisitedTabs).toList()) {
        const QVariantMap item = entry.toMap().value(wf::History::VisitedItem).toMap();
        if (item.value(wf::History::Url).metaType().id() == QMetaType::QString)
            out.append(item);
    }
    return out;
}

} // namespace

int Database::recoverBooksFrom(const QString& damaged, RecentBooksFound* recent)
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

    // The books read lately: back in the library (under the ids the tab
    // history names them by, when free) and in the recent books, oldest
    // first so that the list keeps its order.
    RecentBooksFound found;
    const QList<QVariantMap> visited = recentlyVisitedBooks();
    for (auto it = visited.crbegin(); it != visited.crend(); ++it) {
        const QUrl url(it->value(wf::History::Url).toString());
        const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
        if (path.isEmpty() || !QFileInfo(path).isFile()) {
            ++found.lost;
            continue;
        }
        SalvagedBook b;
        const qint64 id = it->value(wf::History::BookID).toLongLong();
        b.id = id > 0 && !articleFromBookId(id) ? id : 0;
        b.url = storedURLString(QUrl::fromLocalFile(path));
        b.type = QFileInfo(path).suffix().toLower();
        b.fingerprint = QString();
        if (b.type.isEmpty())
            continue;
        if (b.id == 0) {
            if (getBookIdFromUrl(b.url) <= 0 &&
                executeSQL(QStringLiteral("insert into ebooks_local (fingerprint, type, file_url) values (?, ?, ?)"),
                           {b.fingerprint, b.type, b.url}) == SQLITE_OK)
                ++made;
        } else {
            insert(b);
        }
        Article* book = articleFromBookId(getBookIdFromUrl(b.url));
        if (book && addBook(book, kRecentFolder))
            ++found.found;
        else
            ++found.lost;
    }
    if (recent)
        *recent = found;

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
