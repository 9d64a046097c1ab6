// The book records of the library: finding, creating and deleting them,
// their fingerprints and metadata, and the queries that return books.
#include "library/Database.h"

#include "foundation/NSString_ZOdu.h"
#include "foundation/SecurityScope.h"
#include "library/DatabaseRows.h"
#include "platform/AppFolders.h"
#include "platform/FileBookmark.h"
#include "platform/FolderListing.h"

#include <algorithm>

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QFile>
#include <QFileInfo>

#include <iterator>
#include <limits>

#include <sqlite3.h>

using namespace dbrows;

namespace {

// The column names arrayOfArticlesByMeta accepts. A column name cannot be bound as a "?" value and
// has to be pasted into the SQL text, so anything outside this list is refused there.
const QStringList kMetaColumns = {
    QStringLiteral("fingerprint"), QStringLiteral("status"),   QStringLiteral("title"),
    QStringLiteral("author"),      QStringLiteral("publisher"), QStringLiteral("pub_date"),
    QStringLiteral("category"),    QStringLiteral("description"), QStringLiteral("language"),
    QStringLiteral("isbn"),
};


} // namespace

// ---- books: lookup ---------------------------------------------------------------------

QString Database::storedURLString(const QUrl& url)
{
    // Records are found by comparing file_url as plain text, so lookups and inserts must both take
    // their URL from here. Two spellings of one path would otherwise become two books.
    if (url.isLocalFile()) {
        QString s = wf::FileBookmark::fileURLStringForPath(url.toLocalFile());
        // A folder named with a trailing "/" that does not exist keeps it.
        if (url.path().endsWith(QLatin1Char('/')) && !s.endsWith(QLatin1Char('/')))
            s += QLatin1Char('/');
        return s;
    }
    return wf::NSURL_ZOdu::absoluteStringByRemovingSecurityScope(url);
}

QString Database::bookSelect() const
{
    // articleFromRow reads these columns by position: 0 to 2 are id, type and URL, and 3 to 12 are
    // the columns of ebooks_meta from fingerprint to isbn. The left join keeps folders and books
    // without metadata, whose columns from 3 on are null.
    return QStringLiteral(
        "select ebooks_local.book_id,ebooks_local.type,ebooks_local.file_url,ebooks_meta.* from ebooks_local "
        "left join ebooks_meta on (ebooks_local.fingerprint=ebooks_meta.fingerprint)");
}

Article* Database::registerArticle(std::unique_ptr<Article> article)
{
    // The plain pointer is taken first because the move empties article. The item id must be set
    // before this call, since m_articles is keyed by it.
    Article* a = article.get();
    m_ownedArticles.push_back(std::move(article));
    a->setDatabase(this);
    m_articles.insert(a->itemId(), a);
    if (Folder* root = libraryRoot())
        root->addArticleToCache(a);
    return a;
}

Article* Database::articleFromRow(const SQLRow& row, BookRowTexts* texts)
{
    if (!row.valid())
        return nullptr;
    const qint64 bookId = row.integerForColumnAtIndex(0);
    if (bookId <= 0)
        return nullptr;
    // There is one object per book id. A known one is returned as it is, without taking over the
    // row's values, so changes held in memory survive a new query. It is put back into the root
    // folder's cache if it is missing there.
    if (Article* existing = m_articles.value(bookId, nullptr)) {
        if (Folder* root = libraryRoot(); root && !root->articleFromBookId(bookId))
            root->addArticleToCache(existing);
        return existing;
    }
    // With locationRead set, the URL and fingerprint are taken from texts instead of being read
    // from the row again.
    const bool located = texts && texts->locationRead;
    auto a = std::make_unique<Article>(emptyIfNull(located ? texts->url : row.stringForColumnAtIndex(2)));
    a->setItemId(bookId);
    const auto text = [&row, texts](int column, QString BookRowTexts::*last) {
        return texts ? row.stringForColumnAtIndex(column, &(texts->*last)) : row.stringForColumnAtIndex(column);
    };
    QString type = text(1, &BookRowTexts::type);
    // Worked out before type is moved into the article, as the string must not be relied on
    // afterwards. A folder gets no fingerprint.
    const bool dir = type == QLatin1String("dir");
    a->setType(std::move(type));
    if (!dir)
        a->setFingerprint(located ? texts->fingerprint : row.stringForColumnAtIndex(3));
    // SQLite integers have 64 bits. A status that does not fit an int, such as 3000000000, becomes
    // 0 instead of being cut to some other number.
    const qint64 status = row.integerForColumnAtIndex(4);
    a->setStatus(status >= std::numeric_limits<int>::min() && status <= std::numeric_limits<int>::max() ? int(status)
                                                                                                      : 0);
    a->setTitle(row.stringForColumnAtIndex(5));
    a->setAuthor(text(6, &BookRowTexts::author));
    a->setPublisher(text(7, &BookRowTexts::publisher));
    a->setDate(text(8, &BookRowTexts::date));
    a->setCategory(text(9, &BookRowTexts::category));
    a->setHeadlines(text(10, &BookRowTexts::headlines));
    a->setLanguage(text(11, &BookRowTexts::language));
    a->setIsbn(text(12, &BookRowTexts::isbn));
    return registerArticle(std::move(a));
}

QList<Article*> Database::articlesFromResult(const SQLResult* result)
{
    QList<Article*> out;
    if (!result)
        return out;
    // Rows without a usable id are skipped, so the list can be shorter than the result.
    for (const SQLRow row : *result) {
        if (Article* a = articleFromRow(row))
            out.append(a);
    }
    return out;
}

qint64 Database::getBookIdFromUrl(const QString& urlString)
{
    if (!m_sqlDatabase)
        return 0;
    // 0 stands for "no such book" as well as for a failed query, which is why callers test for an
    // id above 0.
    return m_sqlDatabase->integerForQuery(QStringLiteral("select book_id from ebooks_local where file_url=?"), urlString)
        .value_or(0);
}

Article* Database::articleFromUrlString(const QString& urlString)
{
    const qint64 id = getBookIdFromUrl(urlString);
    return id > 0 ? articleFromBookId(id) : nullptr;
}

Article* Database::articleFromFilePath(const QString& path)
{
    if (path.isEmpty())
        return nullptr;
    return articleFromUrlString(storedURLString(QUrl::fromLocalFile(path)));
}

Article* Database::articleFromBookId(qint64 bookId)
{
    if (bookId <= 0)
        return nullptr;
    // The root folder's cache answers without touching the database. On a miss the row is read,
    // and articleFromRow either finds the existing object or registers a new one.
    if (Folder* root = libraryRoot()) {
        if (Article* a = root->articleFromBookId(bookId))
            return a;
    }
    auto r = query(bookSelect() + QStringLiteral(" where book_id=?"), {bookId});
    if (!r || r->rowCount() < 1)
        return nullptr;
    return articleFromRow(r->rowAtIndex(0));
}

QStringList Database::getBookIdsFromFingerprint(const QString& fingerprint)
{
    QStringList ids;
    if (fingerprint.isEmpty())
        return ids;
    // Copies of one file share a fingerprint, so several ids can come back. The query sets no
    // order among them.
    auto r = query(QStringLiteral("select book_id from ebooks_local where fingerprint=?"), {fingerprint});
    if (!r)
        return ids;
    for (const SQLRow row : *r)
        ids << row.stringForColumnAtIndex(0);
    return ids;
}

Article* Database::articleFromFingerprint(const QString& fingerprint)
{
    const QStringList ids = getBookIdsFromFingerprint(fingerprint);
    return ids.isEmpty() ? nullptr : articleFromBookId(ids.first().toLongLong());
}

bool Database::hasDuplicatedArticlesForFingerprint(const QString& fingerprint)
{
    return getBookIdsFromFingerprint(fingerprint).size() > 1;
}

// ---- books: creation -------------------------------------------------------------------

qint64 Database::createBookForFile(const QUrl& fileURL)
{
    const QString stored = storedURLString(fileURL);
    if (stored.isEmpty())
        return 0;
    // A URL that is not local is turned into a path by way of its stored form.
    const QString path = fileURL.isLocalFile() ? fileURL.toLocalFile() : QUrl(stored).toLocalFile();
    const QFileInfo info(path);
    bool isDir;
    if (info.exists()) {
        // For what exists, the file system decides between folder and file. The hidden test below
        // looks at the name twice because QFileInfo gives an empty file name for "/a/.x/", while
        // the cleaned path "/a/.x" gives ".x".
        isDir = info.isDir();
        // A pipe, socket or device is no book, and reading one to take its
        // fingerprint would wait for ever (a pipe) or never end (a device).
        if (!isDir && !info.isFile())
            return 0;
        // Hidden items (a leading ".") are not books of the library.
        if (info.fileName().startsWith(QLatin1Char('.')) ||
            QFileInfo(QDir::cleanPath(path)).fileName().startsWith(QLatin1Char('.')))
            return 0;
    } else {
        // With nothing on disk to ask, the suffix decides: "/books/novel" is recorded as a folder,
        // "/books/novel.epub" as a file of type "epub".
        isDir = QFileInfo(QDir::cleanPath(path)).suffix().isEmpty();
    }
    auto article = std::make_unique<Article>(stored);
    if (isDir)
        article->setType(QStringLiteral("dir"));
    else
        article->setType(QFileInfo(QDir::cleanPath(path)).suffix().toLower());
    // createArticle takes ownership only when it returns an id. On 0 the unique_ptr here still
    // owns the article and frees it; releasing it in that case would leak it, and keeping it after
    // a success would delete it twice.
    const qint64 id = createArticle(article.get());
    if (id > 0)
        article.release();  // the library owns it now
    return id;
}

qint64 Database::createArticle(Article* article)
{
    if (!article || !m_sqlDatabase)
        return 0;
    article->setCreatedDate(QDateTime::currentDateTime());
    // A URL that is already stored gives 0, not the existing id. Callers that want the existing
    // book look it up first.
    if (getBookIdFromUrl(article->guid()) > 0)
        return 0;
    // The fingerprint starts out empty and is filled in by updateBook. Until then the join in
    // bookSelect finds no metadata for the book.
    if (executeSQL(QStringLiteral("insert into ebooks_local (fingerprint, type, file_url) values('', ?, ?)"),
                   {article->type(), article->guid()}) != SQLITE_OK)
        return 0;
    const qint64 id = m_sqlDatabase->lastInsertRowId();
    // The id of a deleted last record is handed out again: bookmark data
    // still filed under it names the deleted book's file, not this one.
    const QString staleBookmark = bookmarkDataPath(id);
    if (QFileInfo::exists(staleBookmark))
        QFile::remove(staleBookmark);
    // The id goes in before registerArticle, which files the object under itemId(). From that call
    // on the library owns the article.
    article->setItemId(id);
    registerArticle(std::unique_ptr<Article>(article));
    updateSearchIndexForArticles({article});  // the library search learns its name
    return id;
}

qint64 Database::buildMetaForFile(const QUrl& fileURL, bool deep)
{
    const QString stored = storedURLString(fileURL);
    qint64 id = getBookIdFromUrl(stored);
    if (id <= 0)
        id = createBookForFile(fileURL);
    // The walk also runs for a folder that is already in the library, so a repeated deep call
    // picks up files added since. If the folder itself could not be recorded, its contents are
    // left alone.
    if (id > 0 && deep && fileURL.isLocalFile()) {
        const QDir dir(fileURL.toLocalFile());
        if (QFileInfo(dir.path()).isDir()) {
            const QStringList names = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
            for (const QString& name : names) {
                if (name.startsWith(QLatin1Char('.')))
                    continue;
                const QFileInfo entry(dir.filePath(name));
                if (entry.isSymLink())
                    continue;  // never wander out of the folder the user gave
                // The child's id is dropped: an entry that cannot be recorded does not stop the
                // others, and the caller gets the id of the item it asked for.
                buildMetaForFile(QUrl::fromLocalFile(entry.filePath()), true);
            }
        }
    }
    return id;
}

QString Database::bookmarkDataPath(qint64 bookId)
{
    // Book 42 is kept in "42.bmdata". articlesWithBookmarkData reads the id back out of this name,
    // so the two must change together.
    return wf::AppFolders::applicationDataFolder() + QStringLiteral("/%1.bmdata").arg(bookId);
}

bool Database::writeBookmarkData(qint64 bookId, const QByteArray& data)
{
    if (bookId <= 0 || data.isEmpty())
        return false;
    QString error;
    if (wf::FileBookmark::writeBookmarkFile(data, bookmarkDataPath(bookId), &error))
        return true;
    // The book stays in the library; only a rename while Wrenfield is
    // closed will not be followed.
    qWarning("the location of book %lld could not be kept in %s: %s", static_cast<long long>(bookId),
             qPrintable(bookmarkDataPath(bookId)), qPrintable(error));
    return false;
}

qint64 Database::createBook(const QUrl& fileURL, const QByteArray& data)
{
    // Null and empty data differ here. Null records just the item itself; data that is not null
    // also walks a folder's contents. If it is empty, writeBookmarkData then refuses it and no
    // file is written.
    const qint64 id = buildMetaForFile(fileURL, !data.isNull());
    if (!data.isNull() && id > 0)
        writeBookmarkData(id, data);
    return id;
}

qint64 Database::checkBookUrl(const QUrl& fileURL, const QByteArray& data)
{
    const qint64 id = getBookIdFromUrl(storedURLString(fileURL));
    if (id > 0) {
        // Data that is already on disk for a known book is kept; the new data only fills a gap.
        if (!data.isEmpty() && !QFileInfo::exists(bookmarkDataPath(id)))
            writeBookmarkData(id, data);
        return id;
    }
    return createBook(fileURL, data);
}

Article* Database::ensuredRecordForBookUrl(const QUrl& fileURL)
{
    qint64 id = getBookIdFromUrl(storedURLString(fileURL));
    // Not deep: a folder gets its own record, and its contents are not walked.
    if (id <= 0)
        id = buildMetaForFile(fileURL, false);
    return id > 0 ? articleFromBookId(id) : nullptr;
}

QList<Article*> Database::articlesWithBookmarkData()
{
    QList<Article*> out;
    const QDir dir(wf::AppFolders::applicationDataFolder());
    const QStringList names = dir.entryList(QDir::Files);
    for (const QString& name : names) {
        // The id is what stands before the suffix: "42.bmdata" gives 42. A bare ".bmdata" has
        // nothing before it, and a name such as "abc.bmdata" converts to 0; both are skipped.
        const qsizetype at = name.indexOf(QLatin1String(".bmdata"));
        if (at <= 0)
            continue;
        const qint64 id = name.left(at).toLongLong();
        if (id <= 0)
            continue;
        // Data left behind by a book that is no longer recorded finds no article and is passed
        // over.
        if (Article* a = articleFromBookId(id))
            out.append(a);
    }
    return out;
}

// ---- books: fingerprint and metadata ------------------------------------------------

bool Database::updateBook(qint64 bookId, const QString& fingerprint)
{
    if (!isFingerprint(fingerprint))
        return false;
    if (executeSQL(QStringLiteral("update ebooks_local set fingerprint=? where book_id=?"), {fingerprint, bookId}) !=
        SQLITE_OK)
        return false;
    // The metadata row belongs to the content, not to the book. If another copy already brought
    // one, "or ignore" keeps its title and other fields instead of blanking them.
    return executeSQL(QStringLiteral("insert or ignore into ebooks_meta (fingerprint, status, title, author, "
                                     "publisher, pub_date, category, description, language, isbn) values(?, 0, "
                                     "'', '', '', '', '', '', '', '')"),
                      {fingerprint}) == SQLITE_OK;
}

bool Database::changeBook(qint64 bookId, const QString& oldFp, const QString& newFp)
{
    if (!isFingerprint(oldFp) || !isFingerprint(newFp) || !m_sqlDatabase)
        return false;
    // One unit: a failure half-way must not leave the book's notes, lists
    // and metadata split between two fingerprints.
    const bool outer = !m_inTransaction;
    // SQLite does not allow a transaction to begin inside another. When the caller has one open, a
    // savepoint gives the same all-or-nothing effect for these steps alone.
    if (outer)
        beginTransaction();
    else
        executeSQL(QStringLiteral("savepoint change_fingerprint"));

    bool ok = executeSQL(QStringLiteral("update ebooks_local set fingerprint=? where book_id=?"),
                         {newFp, bookId}) == SQLITE_OK;
    // Counted after the update above, so this book no longer counts itself. With two copies of the
    // old content the result is 1 and the old rows must stay; with a single copy it is 0 and they
    // can move.
    auto others = query(QStringLiteral("select count(*) from ebooks_local where fingerprint=?"), {oldFp});
    ok = ok && others;
    const bool otherCopyKeepsOld = others && others->rowAtIndex(0).stringForColumnAtIndex(0).toLongLong() > 0;
    // Once a step has failed, the later ones are skipped. In each statement ?1 is the new
    // fingerprint and ?2 the old one. The "is not null" tests below hold for any fingerprint that
    // passed the check at the top, so they filter nothing out; they keep both values in use.
    auto run = [&](const char* sql) {
        if (ok)
            ok = executeSQL(QString::fromLatin1(sql), {newFp, oldFp}) == SQLITE_OK;
    };
    if (otherCopyKeepsOld) {
        // Another copy still has the old content: it keeps everything, and
        // this book takes a copy along.
        run("insert or ignore into ebooks_meta (fingerprint, status, title, author, publisher, pub_date, "
            "category, description, language, isbn) select ?1, status, title, author, publisher, pub_date, "
            "category, description, language, isbn from ebooks_meta where fingerprint=?2");
        // "or ignore" passes over a list that already holds the new fingerprint.
        run("insert or ignore into collection_books (folder_id, fingerprint) select folder_id, ?1 from "
            "collection_books where fingerprint=?2");
        run("insert into bookmarks_cloud (fingerprint, page_idx, last_update, label) select ?1, page_idx, "
            "last_update, label from bookmarks_cloud where fingerprint=?2");
    } else {
        // A plain update is enough, as one fingerprint may have many bookmarks. Those already
        // filed under the new content remain beside the moved ones.
        run("update bookmarks_cloud set fingerprint=?1 where fingerprint=?2");
        // The new content may be known already (the same as another book):
        // what it has stays, and the old rows go.
        run("update or ignore collection_books set fingerprint=?1 where fingerprint=?2");
        // Removes what the update had to skip. If the old content is in lists 3 and 5 and the new
        // one is already in 5, the row for 3 moves, the row for 5 would be a duplicate and stays
        // behind, and this deletes it. The metadata below is handled the same way.
        run("delete from collection_books where fingerprint=?2 and ?1 is not null");
        run("update or ignore ebooks_meta set fingerprint=?1 where fingerprint=?2");
        run("delete from ebooks_meta where fingerprint=?2 and ?1 is not null");
    }
    // Covers the case where the old fingerprint had no metadata to copy or move. If a row for the
    // new one exists by now, this does nothing.
    run("insert or ignore into ebooks_meta (fingerprint, status, title, author, publisher, pub_date, category, "
        "description, language, isbn) select ?1, 0, '', '', '', '', '', '', '', '' where ?2 is not null");

    if (outer) {
        if (ok)
            commitTransaction();
        else
            rollbackTransaction();
    } else {
        // Rolling back to a savepoint undoes its changes but leaves it open, so the release below
        // is needed after a failure too. The caller's earlier work in the transaction is kept.
        if (!ok)
            executeSQL(QStringLiteral("rollback to savepoint change_fingerprint"));
        executeSQL(QStringLiteral("release savepoint change_fingerprint"));
    }
    return ok;
}

void Database::updateArticleMeta(Article* article)
{
    if (!article || article->type().isEmpty() || article->type() == QLatin1String("dir"))
        return;
    const QString fp = fingerPrintfForArticle(article);
    if (!isFingerprint(fp))
        return;
    // The row is found by fingerprint, so the edit applies to every record with the same content.
    // Status 1 is written with it and set on the object only after the statement succeeds.
    const int rc = executeSQL(
        QStringLiteral("update ebooks_meta set status=1,title=?,author=?,publisher=?,pub_date=?,category=?,"
                       "description=?,language=?,isbn=? where fingerprint=?"),
        {article->bookTitle(), article->author(), article->publisher(), article->date(), article->category(),
         article->headlines(), emptyIfNull(article->language()), emptyIfNull(article->isbn()), fp});
    if (rc == SQLITE_OK)
        article->setStatus(1);
}

namespace {

// One row per metadata field that can be changed on its own: its column in
// ebooks_meta and the item's setter, in the order of Database::MetaField.
struct MetaFieldInfo {
    const char* column;
    // The setters take their text by value, so all of them fit this one pointer type.
    void (Article::*set)(QString);
};
// The enum value is the index into this table. An entry out of place would write one field's text
// into another's column.
const MetaFieldInfo kMetaFields[] = {
    {"title", &Article::setTitle},         {"author", &Article::setAuthor},
    {"publisher", &Article::setPublisher}, {"pub_date", &Article::setDate},
    {"category", &Article::setCategory},   {"language", &Article::setLanguage},
    {"isbn", &Article::setIsbn},
};
// Catches a missing or surplus entry as long as ISBN stays the last enum value. It checks the
// count, not the order.
static_assert(std::size(kMetaFields) == size_t(Database::MetaField::ISBN) + 1);

} // namespace

void Database::updateArticleField(Article* article, MetaField field, const QString& value)
{
    const auto index = size_t(field);
    // A null value means there is nothing to set, while an empty string is accepted and clears the
    // field.
    if (!article || value.isNull() || index >= std::size(kMetaFields))
        return;
    // The object is changed before the fingerprint is checked, so an article without one still
    // shows the new value although no row is written. Unlike updateArticleMeta, this leaves the
    // status alone.
    const MetaFieldInfo& info = kMetaFields[index];
    (article->*info.set)(value);
    const QString fp = fingerPrintfForArticle(article);
    if (!isFingerprint(fp))
        return;
    // The column comes from the table above, never from a caller.
    executeSQL(QStringLiteral("update ebooks_meta set %1=? where fingerprint=?").arg(QLatin1String(info.column)),
               {value, fp});
}

bool Database::updateArticleUrl(Article* article, const QString& newUrl)
{
    if (!article || newUrl.isEmpty())
        return false;
    // Two records must not share a URL. This also refuses a book's own current URL, so false does
    // not always mean the database failed.
    if (getBookIdFromUrl(newUrl) > 0)
        return false;
    article->setGuid(newUrl);
    return executeSQL(QStringLiteral("update ebooks_local set file_url=? where book_id=?"),
                      {newUrl, article->itemId()}) == SQLITE_OK;
}

bool Database::deleteArticle(qint64 bookId)
{
    // Only the book's own record goes. Metadata, lists and page bookmarks are filed by fingerprint
    // and stay, for other copies or for the same file added again.
    const bool ok = executeSQL(QStringLiteral("delete from ebooks_local where book_id=?"), {bookId}) == SQLITE_OK;
    if (ok) {
        for (auto& [id, folder] : m_foldersDict)
            folder->removeArticleFromCache(bookId);
        // The object stays alive until the library goes (someone may hold
        // it; it is our child) but is no longer found.
        m_articles.remove(bookId);
    }
    return ok;
}

// ---- books: queries ----------------------------------------------------------------------

QList<Article*> Database::arrayOfArticlesByMeta(const QString& column, const QString& text)
{
    if (!kMetaColumns.contains(column))
        return {};
    // The text is searched for literally, anywhere in the column. Backslashes are doubled first;
    // done last, that would also double the ones added before "%" and "_". So "5%_a" becomes
    // "%5\%\_a%".
    auto r = query(bookSelect() + QStringLiteral(" where ebooks_meta.%1 like ? escape '\\'").arg(column),
                   {QStringLiteral("%") +
                    QString(text).replace(QLatin1String("\\"), QLatin1String("\\\\"))
                        .replace(QLatin1String("%"), QLatin1String("\\%"))
                        .replace(QLatin1String("_"), QLatin1String("\\_")) +
                    QStringLiteral("%")});
    return articlesFromResult(r.get());
}

QList<Article*> Database::arrayOfAllBooks()
{
    // In SQLite "is not" also keeps rows whose type is null, which "!=" would drop.
    auto r = query(bookSelect() + QStringLiteral(" where ebooks_local.type is not 'dir'"));
    QList<Article*> books;
    for (Article* a : articlesFromResult(r.get()))
        if (!a->isDeleted())
            books.append(a);
    // Sorted by title in the user's locale, then by file name. Books equal in both keep the order
    // of the query.
    std::stable_sort(books.begin(), books.end(), [](Article* a, Article* b) {
        const int byTitle = QString::localeAwareCompare(a->titleWithoutExt(), b->titleWithoutExt());
        return byTitle != 0 ? byTitle < 0 : QString::localeAwareCompare(a->fileName(), b->fileName()) < 0;
    });
    return books;
}

QList<Article*> Database::arrayOfArticlesByRootPath(const QString& prefix)
{
    if (prefix.isEmpty())
        return {};
    // The prefix itself, or what lies below it; "x.epub" never covers
    // "x.epub.bak". Compared as text, exactly (no case folding).
    // A range over the URL index: every text that starts with below sorts
    // between below and below with its final "/" raised to "0".
    const QString below = prefix.endsWith(QLatin1Char('/')) ? prefix : prefix + QLatin1Char('/');
    const QString beyond = below.left(below.size() - 1) + QLatin1Char('0');
    auto r = query(bookSelect() + QStringLiteral(" where file_url=?1 or (file_url>=?2 and file_url<?3)"),
                   {prefix, below, beyond});
    return articlesFromResult(r.get());
}

int Database::rebaseArticleURLs(const QString& oldUrl, const QString& newUrl)
{
    if (oldUrl.isEmpty() || newUrl.isEmpty() || oldUrl == newUrl)
        return 0;
    int count = 0;
    // The list is complete before the first URL changes, so the updates cannot disturb the query
    // that found the books.
    const QList<Article*> items = arrayOfArticlesByRootPath(oldUrl);
    for (Article* a : items) {
        const QString stored = a->guid();
        // The row matched, but the object may hold a different URL than its row. Cutting a prefix
        // off a text that lacks it would give a wrong address.
        if (!stored.startsWith(oldUrl))
            continue;
        const QString moved = newUrl + stored.mid(oldUrl.size());
        // A book whose new URL is already taken is not counted, and the remaining ones are still
        // moved.
        if (updateArticleUrl(a, moved)) {
            a->setFileURL(QUrl(moved));
            ++count;
        }
    }
    return count;
}

QList<Article*> Database::arrayOfFilesAtDir(const QString& dirUrlString)
{
    QList<Article*> out;
    const QUrl url(dirUrlString);
    if (!url.isLocalFile())
        return out;
    const QDir dir(url.toLocalFile());
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot);
    if (entries.isEmpty())
        return out;
    // Each entry's stored URL is the folder's with its name: its kind comes
    // with the listing, so no file is looked at again for it.
    const QString folderPath = QDir::cleanPath(dir.absolutePath());
    const QString folderUrl = wf::FolderListing::fileURLStringOfPath(folderPath, true);
    QStringList names;
    QStringList urls;
    names.reserve(entries.size());
    urls.reserve(entries.size());
    // names and urls are filled in step, so one index serves both in the last loop.
    for (const QFileInfo& entry : entries) {
        names.append(entry.fileName());
        urls.append(wf::FolderListing::fileURLStringOfEntry(folderUrl, folderPath, names.back(), entry.isDir()));
    }

    // A folder of thousands of books is shown on the interface thread: its
    // records come in one range query over the URL index (every entry's URL
    // starts with the folder's), not in two queries per file.
    const QString first = urls.first();
    const QString prefix = first.left(first.lastIndexOf(QLatin1Char('/')) + 1);
    QHash<QString, int> rowOfUrl;
    // Declared outside the block because rowOfUrl holds only row numbers, and the last loop still
    // reads those rows.
    std::unique_ptr<SQLResult> rows;
    if (prefix.endsWith(QLatin1Char('/'))) {
        QString end = prefix;
        // An exclusive upper bound, one character past the prefix. The range also covers records
        // deeper in subfolders; they land in the hash, but only URLs of direct entries are looked
        // up.
        end[end.size() - 1] = QChar(u'/' + 1);
        rows = query(bookSelect() + QStringLiteral(" where ebooks_local.file_url>=? and ebooks_local.file_url<?"),
                     {prefix, end});
        if (rows) {
            rowOfUrl.reserve(rows->rowCount());
            for (int r = 0; r < rows->rowCount(); ++r) {
                const QString stored = rows->rowAtIndex(r).stringForColumnAtIndex(2);
                if (!rowOfUrl.contains(stored))
                    rowOfUrl.insert(stored, r);  // the oldest record wins, as a lookup by URL finds it
            }
        }
    }
    out.reserve(names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        Article* a = nullptr;
        // If the range query failed, the hash is empty and each entry takes the slower path below,
        // so rows is not used while null.
        if (const auto found = rowOfUrl.constFind(urls.at(i)); found != rowOfUrl.constEnd()) {
            a = articleFromRow(rows->rowAtIndex(found.value()));
        } else {
            // Not in the library yet (or the folder's entries are not all
            // under one prefix): as one file at a time.
            const qint64 id = checkBookUrl(QUrl::fromLocalFile(dir.filePath(names.at(i))), QByteArray());
            // Listing a folder therefore adds records for new entries. The null data keeps that
            // shallow, so a subfolder is recorded without being walked, and what createBookForFile
            // refuses is left out of the list.
            a = id > 0 ? articleFromBookId(id) : nullptr;
        }
        if (a)
            out.append(a);
    }
    return out;
}

QList<Article*> Database::arrayOfArticlesForDir(qint64 bookId, const QString& filterString)
{
    Q_UNUSED(filterString);
    Article* a = articleFromBookId(bookId);
    if (!a)
        return {};
    // The record's URL is taken as the folder to list. For a book that is a plain file the
    // directory listing is empty, and so is the result.
    return arrayOfFilesAtDir(a->guid());
}
