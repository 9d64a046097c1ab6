#include "library/Database.h"

#include "foundation/NSString_ZOdu.h"
#include "foundation/SecurityScope.h"
#include "platform/AppFolders.h"
#include "platform/FileBookmark.h"
#include "platform/Notify.h"
#include "platform/Plist.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>
#include <QSet>
#include <QtDebug>

#include <cstdarg>

#include <sqlite3.h>

namespace {

Database* g_shared = nullptr;

const char* const kBooksTables[] = {
    "create table folders (folder_id integer primary key, parent_id, foldername, type, flags, next_sibling, "
    "first_child, list_url)",
    "create table ebooks_local (book_id integer primary key, fingerprint, type, file_url)",
};

struct CloudTable {
    const char* name;
    const char* create;
};
const CloudTable kCloudTables[] = {
    {"collection_books",
     "create table clouddb.collection_books (folder_id, fingerprint, primary key(folder_id, fingerprint))"},
    {"collections",
     "create table clouddb.collections (folder_id integer primary key, parent_id, foldername, status, type, "
     "next_sibling, first_child)"},
    {"ebooks_meta",
     "create table clouddb.ebooks_meta (fingerprint text primary key, status, title, author, publisher, "
     "pub_date, category, description, language, isbn)"},
    {"bookmarks_cloud",
     "create table clouddb.bookmarks_cloud (bm_id integer primary key, fingerprint, page_idx, last_update, "
     "label)"},
};

// An unqualified index name means the main file, where the cloud tables
// are not: those indexes name their schema so they land beside their table.
const char* const kIndexes[] = {
    "create index ebooks_local_url_idx on ebooks_local (file_url)",
    "create index clouddb.bookmarks_cloud_idx on bookmarks_cloud (fingerprint)",
    "create index clouddb.collection_books_idx on collection_books (folder_id)",
};

// Finding the copies of a book by fingerprint must not scan the library.
// This index lives in books.db only, so cloud.db keeps its own shape.
const char* const kFingerprintIndex =
    "create index if not exists ebooks_local_fp_idx on ebooks_local (fingerprint)";

const QStringList kMetaColumns = {
    QStringLiteral("fingerprint"), QStringLiteral("status"),   QStringLiteral("title"),
    QStringLiteral("author"),      QStringLiteral("publisher"), QStringLiteral("pub_date"),
    QStringLiteral("category"),    QStringLiteral("description"), QStringLiteral("language"),
    QStringLiteral("isbn"),
};

bool isFingerprint(const QString& fp) { return fp.size() == 32; }

QString emptyIfNull(const QString& s) { return s.isNull() ? QString(QLatin1String("")) : s; }

qint64 firstInteger(const SQLResult* r, const char* column)
{
    if (!r || r->rowCount() < 1)
        return 0;
    return r->rowAtIndex(0).stringForColumn(QLatin1String(column)).toLongLong();
}

} // namespace

// ---- life ---------------------------------------------------------------------------

Database::Database() = default;

Database::~Database()
{
    close();
    m_articles.clear();  // the items are our children and go with us
}

QString Database::booksDbPath()
{
    return wf::AppFolders::applicationDataFolder() + QStringLiteral("/books.db");
}

QString Database::cloudDbPath()
{
    return wf::AppFolders::applicationDataFolder() + QStringLiteral("/cloud.db");
}

Database* Database::sharedDatabase()
{
    if (g_shared)
        return g_shared;
    auto db = std::make_unique<Database>();
    if (!db->initDatabase(booksDbPath()))
        return nullptr;
    g_shared = db.release();
    wf::NSURL_ZOdu::setFolderExistsHandler([](qint64 id) {
        return g_shared && g_shared->folderFromID(id) != nullptr;
    });
    return g_shared;
}

void Database::resetSharedForTesting()
{
    wf::NSURL_ZOdu::setFolderExistsHandler({});
    delete g_shared;
    g_shared = nullptr;
}

// ---- files, schema and versions -------------------------------------------------------

std::unique_ptr<SQLResult> Database::query(const QString& sql, const QVariantList& params)
{
    if (!m_sqlDatabase)
        return nullptr;
    return m_sqlDatabase->performQuery(sql, params);
}

int Database::executeSQL(const QString& sql, const QVariantList& params)
{
    if (!m_sqlDatabase)
        return SQLITE_MISUSE;
    m_sqlDatabase->performQuery(sql, params);
    return m_sqlDatabase->lastError();
}

int Database::executeSQLWithFormat(const char* format, ...)
{
    if (!format)
        return SQLITE_MISUSE;
    va_list ap;
    va_start(ap, format);
    const QString sql = QString::vasprintf(format, ap);
    va_end(ap);
    return executeSQL(sql);
}

void Database::beginTransaction()
{
    Q_ASSERT_X(!m_inTransaction, "beginTransaction",
               "Whoops! Already in a transaction. You forgot to call commitTransaction somewhere");
    if (m_inTransaction)
        qWarning("Whoops! Already in a transaction. You forgot to call commitTransaction somewhere");
    executeSQL(QStringLiteral("begin transaction"));
    m_inTransaction = true;
}

bool Database::commitTransaction()
{
    Q_ASSERT_X(m_inTransaction, "commitTransaction",
               "Whoops! Not in a transaction. You forgot to call beginTransaction first");
    if (!m_inTransaction)
        qWarning("Whoops! Not in a transaction. You forgot to call beginTransaction first");
    const bool ok = executeSQL(QStringLiteral("commit transaction")) == SQLITE_OK;
    if (!ok && m_sqlDatabase && m_sqlDatabase->handle() && !sqlite3_get_autocommit(m_sqlDatabase->handle()))
        return false;  // still open: the caller rolls it back
    m_inTransaction = false;
    return ok;
}

void Database::rollbackTransaction()
{
    executeSQL(QStringLiteral("rollback transaction"));
    m_inTransaction = false;
}

void Database::setDatabaseVersion(qint64 version)
{
    executeSQL(QStringLiteral("update bookshelf set version=?"), {version});
}

qint64 Database::databaseVersion()
{
    auto r = query(QStringLiteral("select version from bookshelf"));
    return firstInteger(r.get(), "version");
}

bool Database::syncLastUpdate()
{
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss t"));
    // This write doubles as the test that the library can be written at all.
    // SQLite skips rewriting a row whose value is unchanged (two starts in
    // one second), so the stamp is first cleared: one of the two updates
    // always has to reach the file and its journal.
    if (executeSQL(QStringLiteral("begin transaction")) != SQLITE_OK)
        return false;
    if (executeSQL(QStringLiteral("update bookshelf set last_opened=''")) != SQLITE_OK ||
        executeSQL(QStringLiteral("update bookshelf set last_opened=?"), {now}) != SQLITE_OK ||
        executeSQL(QStringLiteral("commit transaction")) != SQLITE_OK) {
        executeSQL(QStringLiteral("rollback transaction"));
        return false;
    }
    return true;
}

namespace {

// SQLite's verdict on a file that can't serve as a database at all.
bool isUnusableDatabase(int rc)
{
    rc &= 0xff;
    return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT;
}

// Moves a damaged cloud.db (and any journal of it) to the first free
// "cloud.db.bad", "cloud.db.bad.2", ... beside it: never deleted, as it may
// be the only copy of the lists, metadata and bookmarks it came with.
bool moveCloudDbAside(const QString& cloudPath)
{
    for (int n = 1; n <= 1000; ++n) {
        const QString aside = cloudPath + (n == 1 ? QStringLiteral(".bad") : QStringLiteral(".bad.%1").arg(n));
        if (QFileInfo::exists(aside))
            continue;
        if (!QFile::rename(cloudPath, aside))
            return false;
        // A journal belongs to the old file, never to the new one.
        for (const char* suffix : {"-journal", "-wal", "-shm"}) {
            const QString from = cloudPath + QLatin1String(suffix);
            if (QFileInfo::exists(from))
                QFile::rename(from, aside + QLatin1String(suffix));
        }
        qWarning().noquote() << "The library's cloud.db is not a usable database; it was kept as" << aside
                             << "and a new one was started.";
        return true;
    }
    return false;
}

} // namespace

bool Database::attachCloudDb(bool create)
{
    const QString cloudPath = QFileInfo(m_sqlDatabase->path()).absolutePath() + QStringLiteral("/cloud.db");
    bool existed = QFileInfo::exists(cloudPath);
    if (create && !existed) {
        SQLDatabase empty(cloudPath);
        empty.open();
        empty.close();
    }
    // cloud.db comes from other machines and sync clients: a file that is
    // not a database must not keep the library from opening.
    int rc = executeSQL(QStringLiteral("attach database ? as clouddb"), {cloudPath});
    if (rc == SQLITE_OK)
        rc = executeSQL(QStringLiteral("select count(*) from clouddb.sqlite_master"));
    if (isUnusableDatabase(rc)) {
        executeSQL(QStringLiteral("detach database clouddb"));
        if (existed && moveCloudDbAside(cloudPath)) {
            existed = false;
            executeSQL(QStringLiteral("attach database ? as clouddb"), {cloudPath});
        }
    }
    return existed;
}

bool Database::ensureCloudTables()
{
    // cloud.db travels between machines and may come back empty or be
    // deleted between runs: its tables are made whenever they are missing.
    bool ok = true;
    for (const CloudTable& t : kCloudTables) {
        auto r = query(QStringLiteral("select name from clouddb.sqlite_master where type='table' and name=?"),
                       {QString::fromLatin1(t.name)});
        if (!r)
            return false;
        if (r->rowCount() == 0)
            ok = executeSQL(QString::fromLatin1(t.create)) == SQLITE_OK && ok;
    }
    for (const char* index : kIndexes)
        executeSQL(QString::fromLatin1(index));  // exists already: fine
    executeSQL(QString::fromLatin1(kFingerprintIndex));
    return ok;
}

bool Database::initDatabase(const QString& path)
{
    if (m_sqlDatabase)
        return false;
    auto sql = SQLDatabase::databaseWithFile(path);
    if (!sql->open()) {
        qWarning() << "Cannot open database" << path << sql->lastError();
        return false;
    }
    m_sqlDatabase = std::move(sql);

    qint64 version = 0;
    {
        auto r = query(QStringLiteral("select version from bookshelf"));
        version = firstInteger(r.get(), "version");
    }
    attachCloudDb(version < 201);

    auto fail = [this, &path]() {
        qWarning().noquote() << "The library" << path << "can't be used:"
                             << (m_sqlDatabase->lastError() != SQLITE_OK ? m_sqlDatabase->lastErrorMessage()
                                                                         : QStringLiteral("it can't be written"));
        if (m_inTransaction)
            rollbackTransaction();
        m_sqlDatabase.reset();
        m_foldersDict.clear();
        return false;
    };

    if (version == 0) {
        // A new library is made in one transaction (SQLite's schema changes
        // are transactional): a creation that fails half-way, say on a
        // cloud.db we can't write, leaves nothing behind, and the next start
        // begins afresh instead of finding a library without a version.
        beginTransaction();
        if (executeSQL(QStringLiteral("create table bookshelf (version, last_opened, first_folder)")) != SQLITE_OK)
            return fail();
        for (const char* stmt : kBooksTables) {
            if (executeSQL(QString::fromLatin1(stmt)) != SQLITE_OK)
                return fail();
        }
        if (!ensureCloudTables())
            return fail();
        if (executeSQL(QStringLiteral("insert into bookshelf (version, first_folder) values (?, 0)"),
                       {kDatabaseVersion}) != SQLITE_OK)
            return fail();
        if (!createDefaultFolders())
            return fail();
        if (!commitTransaction())
            return fail();
    } else {
        if (version < kDatabaseVersion) {
            const QString bak = path + QStringLiteral(".bak");
            const QString tmp = bak + QStringLiteral(".tmp");
            QFile::remove(tmp);
            if (QFile::copy(path, tmp)) {
                QFile::remove(bak);
                QFile::rename(tmp, bak);
            }
            setDatabaseVersion(kDatabaseVersion);
        }
        if (!ensureCloudTables())
            return fail();
    }
    // A library we can't write to is not usable: the first write tells.
    if (!syncLastUpdate())
        return fail();
    initFolderArray();
    return true;
}

void Database::close()
{
    wf::Notify::removeObserver(this);
    if (m_sqlDatabase) {
        if (m_inTransaction)
            rollbackTransaction();
        m_sqlDatabase->close();
        m_sqlDatabase.reset();
    }
    m_foldersDict.clear();
    m_initializedfoldersDict = false;
}

// ---- books: lookup ---------------------------------------------------------------------

QString Database::storedURLString(const QUrl& url)
{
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
    return QStringLiteral(
        "select ebooks_local.book_id,ebooks_local.type,ebooks_local.file_url,ebooks_meta.* from ebooks_local "
        "left join ebooks_meta on (ebooks_local.fingerprint=ebooks_meta.fingerprint)");
}

Article* Database::registerArticle(std::unique_ptr<Article> article)
{
    Article* a = article.release();
    a->setParent(this);
    a->setDatabase(this);
    m_articles.insert(a->itemId(), a);
    if (Folder* root = libraryRoot())
        root->addArticleToCache(a);
    return a;
}

Article* Database::articleFromRow(const SQLRow& row)
{
    if (!row.valid())
        return nullptr;
    const qint64 bookId = row.stringForColumnAtIndex(0).toLongLong();
    if (bookId <= 0)
        return nullptr;
    if (Article* existing = m_articles.value(bookId, nullptr)) {
        if (Folder* root = libraryRoot(); root && !root->articleFromBookId(bookId))
            root->addArticleToCache(existing);
        return existing;
    }
    auto a = std::make_unique<Article>(emptyIfNull(row.stringForColumnAtIndex(2)));
    a->setItemId(bookId);
    a->setType(row.stringForColumnAtIndex(1));
    if (a->type() != QLatin1String("dir"))
        a->setFingerprint(row.stringForColumnAtIndex(3));
    a->setStatus(row.stringForColumnAtIndex(4).toInt());
    a->setTitle(row.stringForColumnAtIndex(5));
    a->setAuthor(row.stringForColumnAtIndex(6));
    a->setPublisher(row.stringForColumnAtIndex(7));
    a->setDate(row.stringForColumnAtIndex(8));
    a->setCategory(row.stringForColumnAtIndex(9));
    a->setHeadlines(row.stringForColumnAtIndex(10));
    a->setLanguage(row.stringForColumnAtIndex(11));
    a->setIsbn(row.stringForColumnAtIndex(12));
    return registerArticle(std::move(a));
}

QList<Article*> Database::articlesFromResult(const SQLResult* result)
{
    QList<Article*> out;
    if (!result)
        return out;
    for (const SQLRow row : *result) {
        if (Article* a = articleFromRow(row))
            out.append(a);
    }
    return out;
}

qint64 Database::getBookIdFromUrl(const QString& urlString)
{
    auto r = query(QStringLiteral("select book_id from ebooks_local where file_url=?"), {urlString});
    return firstInteger(r.get(), "book_id");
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
    const QString path = fileURL.isLocalFile() ? fileURL.toLocalFile() : QUrl(stored).toLocalFile();
    const QFileInfo info(path);
    bool isDir;
    if (info.exists()) {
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
        isDir = QFileInfo(QDir::cleanPath(path)).suffix().isEmpty();
    }
    auto article = std::make_unique<Article>(stored);
    if (isDir)
        article->setType(QStringLiteral("dir"));
    else
        article->setType(QFileInfo(QDir::cleanPath(path)).suffix().toLower());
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
    if (getBookIdFromUrl(article->guid()) > 0)
        return 0;
    if (executeSQL(QStringLiteral("insert into ebooks_local (fingerprint, type, file_url) values('', ?, ?)"),
                   {article->type(), article->guid()}) != SQLITE_OK)
        return 0;
    const qint64 id = m_sqlDatabase->lastInsertRowId();
    // The id of a deleted last record is handed out again: bookmark data
    // still filed under it names the deleted book's file, not this one.
    const QString staleBookmark = bookmarkDataPath(id);
    if (QFileInfo::exists(staleBookmark))
        QFile::remove(staleBookmark);
    article->setItemId(id);
    registerArticle(std::unique_ptr<Article>(article));
    return id;
}

qint64 Database::buildMetaForFile(const QUrl& fileURL, bool deep)
{
    const QString stored = storedURLString(fileURL);
    qint64 id = getBookIdFromUrl(stored);
    if (id <= 0)
        id = createBookForFile(fileURL);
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
                buildMetaForFile(QUrl::fromLocalFile(entry.filePath()), true);
            }
        }
    }
    return id;
}

QString Database::bookmarkDataPath(qint64 bookId)
{
    return wf::AppFolders::applicationDataFolder() + QStringLiteral("/%1.bmdata").arg(bookId);
}

void Database::writeBookmarkData(qint64 bookId, const QByteArray& data)
{
    if (bookId <= 0 || data.isEmpty())
        return;
    wf::FileBookmark::writeBookmarkFile(data, bookmarkDataPath(bookId));
}

qint64 Database::createBook(const QUrl& fileURL, const QByteArray& data)
{
    const qint64 id = buildMetaForFile(fileURL, !data.isNull());
    if (!data.isNull() && id > 0)
        writeBookmarkData(id, data);
    return id;
}

qint64 Database::checkBookUrl(const QUrl& fileURL, const QByteArray& data)
{
    const qint64 id = getBookIdFromUrl(storedURLString(fileURL));
    if (id > 0) {
        if (!data.isEmpty() && !QFileInfo::exists(bookmarkDataPath(id)))
            writeBookmarkData(id, data);
        return id;
    }
    return createBook(fileURL, data);
}

Article* Database::ensuredRecordForBookUrl(const QUrl& fileURL)
{
    qint64 id = getBookIdFromUrl(storedURLString(fileURL));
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
        const qsizetype at = name.indexOf(QLatin1String(".bmdata"));
        if (at <= 0)
            continue;
        const qint64 id = name.left(at).toLongLong();
        if (id <= 0)
            continue;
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
    if (outer)
        beginTransaction();
    else
        executeSQL(QStringLiteral("savepoint change_fingerprint"));

    bool ok = executeSQL(QStringLiteral("update ebooks_local set fingerprint=? where book_id=?"),
                         {newFp, bookId}) == SQLITE_OK;
    auto others = query(QStringLiteral("select count(*) from ebooks_local where fingerprint=?"), {oldFp});
    ok = ok && others;
    const bool otherCopyKeepsOld = others && others->rowAtIndex(0).stringForColumnAtIndex(0).toLongLong() > 0;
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
        run("insert or ignore into collection_books (folder_id, fingerprint) select folder_id, ?1 from "
            "collection_books where fingerprint=?2");
        run("insert into bookmarks_cloud (fingerprint, page_idx, last_update, label) select ?1, page_idx, "
            "last_update, label from bookmarks_cloud where fingerprint=?2");
    } else {
        run("update bookmarks_cloud set fingerprint=?1 where fingerprint=?2");
        // The new content may be known already (the same as another book):
        // what it has stays, and the old rows go.
        run("update or ignore collection_books set fingerprint=?1 where fingerprint=?2");
        run("delete from collection_books where fingerprint=?2 and ?1 is not null");
        run("update or ignore ebooks_meta set fingerprint=?1 where fingerprint=?2");
        run("delete from ebooks_meta where fingerprint=?2 and ?1 is not null");
    }
    run("insert or ignore into ebooks_meta (fingerprint, status, title, author, publisher, pub_date, category, "
        "description, language, isbn) select ?1, 0, '', '', '', '', '', '', '', '' where ?2 is not null");

    if (outer) {
        if (ok)
            commitTransaction();
        else
            rollbackTransaction();
    } else {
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
    const int rc = executeSQL(
        QStringLiteral("update ebooks_meta set status=1,title=?,author=?,publisher=?,pub_date=?,category=?,"
                       "description=?,language=?,isbn=? where fingerprint=?"),
        {article->bookTitle(), article->author(), article->publisher(), article->date(), article->category(),
         article->headlines(), emptyIfNull(article->language()), emptyIfNull(article->isbn()), fp});
    if (rc == SQLITE_OK)
        article->setStatus(1);
}

bool Database::updateMetaField(Article* article, const char* column, const QString& value)
{
    const QString fp = fingerPrintfForArticle(article);
    if (!isFingerprint(fp))
        return false;
    const QString sql = QStringLiteral("update ebooks_meta set %1=? where fingerprint=?").arg(QLatin1String(column));
    return executeSQL(sql, {value, fp}) == SQLITE_OK;
}

void Database::updateArticleTitle(Article* a, const QString& v)
{
    if (!a || v.isNull())
        return;
    a->setTitle(v);
    updateMetaField(a, "title", v);
}

void Database::updateArticleAuthor(Article* a, const QString& v)
{
    if (!a || v.isNull())
        return;
    a->setAuthor(v);
    updateMetaField(a, "author", v);
}

void Database::updateArticlePublisher(Article* a, const QString& v)
{
    if (!a || v.isNull())
        return;
    a->setPublisher(v);
    updateMetaField(a, "publisher", v);
}

void Database::updateArticlePubDate(Article* a, const QString& v)
{
    if (!a || v.isNull())
        return;
    a->setDate(v);
    updateMetaField(a, "pub_date", v);
}

void Database::updateArticleCategory(Article* a, const QString& v)
{
    if (!a || v.isNull())
        return;
    a->setCategory(v);
    updateMetaField(a, "category", v);
}

void Database::updateArticleLanguage(Article* a, const QString& v)
{
    if (!a || v.isNull())
        return;
    a->setLanguage(v);
    updateMetaField(a, "language", v);
}

void Database::updateArticleISBN(Article* a, const QString& v)
{
    if (!a || v.isNull())
        return;
    a->setIsbn(v);
    updateMetaField(a, "isbn", v);
}

bool Database::updateArticleUrl(Article* article, const QString& newUrl)
{
    if (!article || newUrl.isEmpty())
        return false;
    if (getBookIdFromUrl(newUrl) > 0)
        return false;
    article->setGuid(newUrl);
    return executeSQL(QStringLiteral("update ebooks_local set file_url=? where book_id=?"),
                      {newUrl, article->itemId()}) == SQLITE_OK;
}

bool Database::deleteArticle(qint64 bookId)
{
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
    auto r = query(bookSelect() + QStringLiteral(" where ebooks_meta.%1 like ? escape '\\'").arg(column),
                   {QStringLiteral("%") +
                    QString(text).replace(QLatin1String("\\"), QLatin1String("\\\\"))
                        .replace(QLatin1String("%"), QLatin1String("\\%"))
                        .replace(QLatin1String("_"), QLatin1String("\\_")) +
                    QStringLiteral("%")});
    return articlesFromResult(r.get());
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
    const QList<Article*> items = arrayOfArticlesByRootPath(oldUrl);
    for (Article* a : items) {
        const QString stored = a->guid();
        if (!stored.startsWith(oldUrl))
            continue;
        const QString moved = newUrl + stored.mid(oldUrl.size());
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
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const qint64 id = checkBookUrl(QUrl::fromLocalFile(dir.filePath(name)), QByteArray());
        if (id <= 0)
            continue;
        if (Article* a = articleFromBookId(id))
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
    return arrayOfFilesAtDir(a->guid());
}

// ---- folders ----------------------------------------------------------------------------

Folder* Database::folderFromID(qint64 folderId) const
{
    auto it = m_foldersDict.find(folderId);
    return it == m_foldersDict.end() ? nullptr : it->second.get();
}

Folder* Database::folderFromName(const QString& name) const
{
    for (const auto& [id, f] : m_foldersDict) {
        if (f->name() == name)
            return f.get();
    }
    return nullptr;
}

Folder* Database::folderFromFeedURL(const QString& url) const
{
    for (const auto& [id, f] : m_foldersDict) {
        if (f->feedURL() == url)
            return f.get();
    }
    return nullptr;
}

QList<Folder*> Database::arrayOfAllFolders() const
{
    QList<Folder*> out;
    for (const auto& [id, f] : m_foldersDict)
        out.append(f.get());
    return out;
}

qint64 Database::firstFolderId()
{
    auto r = query(QStringLiteral("select first_folder from bookshelf"));
    return firstInteger(r.get(), "first_folder");
}

static bool inCollections(const Folder* parent, qint64 parentId)
{
    return parentId == 2 || (parent && parent->isGroupFolder());
}

bool Database::setFirstChild(qint64 childId, qint64 folderId)
{
    if (folderId == 0)
    {
        executeSQL(QStringLiteral("update bookshelf set first_folder=?"), {childId});
        return true;
    }
    Folder* f = folderFromID(folderId);
    if (!f)
        return false;
    const QString sql = f->isGroupFolder()
                            ? QStringLiteral("update collections set first_child=? where folder_id=?")
                            : QStringLiteral("update folders set first_child=? where folder_id=?");
    executeSQL(sql, {childId, folderId});
    f->setFirstChildId(childId);
    return true;
}

bool Database::setNextSibling(qint64 siblingId, qint64 folderId)
{
    Folder* f = folderFromID(folderId);
    if (!f)
        return false;
    const bool coll = f->isListFolder() || f->isGroupFolder();
    const QString sql = coll ? QStringLiteral("update collections set next_sibling=? where folder_id=?")
                             : QStringLiteral("update folders set next_sibling=? where folder_id=?");
    executeSQL(sql, {siblingId, folderId});
    f->setNextSiblingId(siblingId);
    return true;
}

qint64 Database::createFolderOnDatabase(const QString& name, Folder* parent, qint64 folderId, qint64 type,
                                        const QString& url)
{
    const qint64 parentId = parent ? parent->itemId() : 0;
    int rc;
    if (parentId == 2 || (parent && parent->isGroupFolder())) {
        const qint64 status = url == QLatin1String("group") ? 1 : 0;
        if (folderId != 0)
            rc = executeSQL(QStringLiteral("insert into collections (folder_id, parent_id, foldername, status, "
                                           "type, next_sibling, first_child) values(?, ?, ?, ?, 0, 0, 0)"),
                            {folderId, parentId, name, status});
        else
            rc = executeSQL(QStringLiteral("insert into collections (parent_id, foldername, status, type, "
                                           "next_sibling, first_child) values(?, ?, ?, 0, 0, 0)"),
                            {parentId, name, status});
    } else {
        if (folderId != 0)
            rc = executeSQL(QStringLiteral("insert into folders (folder_id, foldername, parent_id, type, flags, "
                                           "next_sibling, first_child, list_url) values(?, ?, ?, ?, 0, 0, 0, ?)"),
                            {folderId, name, parentId, type, emptyIfNull(url)});
        else
            rc = executeSQL(QStringLiteral("insert into folders (foldername, parent_id, type, flags, "
                                           "next_sibling, first_child, list_url) values(?, ?, ?, 0, 0, 0, ?)"),
                            {name, parentId, type, emptyIfNull(url)});
    }
    if (rc != SQLITE_OK)
        return -1;
    return m_sqlDatabase->lastInsertRowId();
}

Folder* Database::addFolder(qint64 parentId, qint64 folderId, qint64 afterChild, const QString& folderName,
                            qint64 type, const QString& url)
{
    if (!m_sqlDatabase)
        return nullptr;
    QString name = folderName;
    if (folderFromName(name)) {
        for (qint64 n = 1;; ++n) {
            const QString candidate = QStringLiteral("%1 (%2)").arg(folderName).arg(n);
            if (!folderFromName(candidate)) {
                name = candidate;
                break;
            }
        }
    }
    Folder* parent = folderFromID(parentId);
    const bool coll = inCollections(parent, parentId);
    qint64 prev = 0;
    qint64 next = 0;
    bool decided = false;
    if (afterChild >= 1) {
        if (Folder* a = folderFromID(afterChild)) {
            prev = afterChild;
            next = a->nextSiblingId();
            decided = true;
        }
    } else if (afterChild < 0) {
        const QString sql = coll ? QStringLiteral("select folder_id from collections where parent_id=? and next_sibling=0")
                                 : QStringLiteral("select folder_id from folders where parent_id=? and next_sibling=0");
        auto r = query(sql, {parentId});
        const qint64 last = firstInteger(r.get(), "folder_id");
        if (last != 0) {
            prev = last;
            next = 0;
            decided = true;
        }
    }
    if (!decided) {
        prev = 0;
        if (parentId == 0)
            next = firstFolderId();
        else
            next = parent ? parent->firstChildId() : 0;
    }

    qint64 newId = createFolderOnDatabase(name, parent, folderId, type,
                                          type == Folder::Group ? QStringLiteral("group") : url);
    if (newId < 0)
        return nullptr;
    if (folderId == 0 && parentId == 2 && newId < 100100) {
        executeSQL(QStringLiteral("update collections set folder_id=100100 where folder_id=?"), {newId});
        newId = 100100;
    }
    auto folder = std::make_unique<Folder>(newId, parentId, name, type);
    if (coll)
        folder->setStatus(url == QLatin1String("group") || type == Folder::Group ? 1 : 0);
    Folder* f = folder.get();
    m_foldersDict[newId] = std::move(folder);
    if (next > 0)
        setNextSibling(next, newId);
    if (prev >= 1)
        setNextSibling(newId, prev);
    else
        setFirstChild(newId, parentId);
    if (m_initializedfoldersDict)
        wf::Notify::post(QStringLiteral("MA_Notify_FolderAdded"), this,
                         {{QStringLiteral("folder"), QVariant::fromValue(newId)}});
    return f;
}

Folder* Database::addListFolder(const QString& name, qint64 folderId, qint64 parentId, qint64 afterChild,
                                const QString& urlIn)
{
    QString url = urlIn;
    QString folderName = name;
    qint64 type;
    QString location;  // the folder's location, when it keeps one
    if (url.startsWith(QLatin1String("file:"))) {
        url = wf::NSString_ZOdu::urlStringByRemovingSecurityScope(url);
        if (!url.endsWith(QLatin1Char('/')))
            url += QLatin1Char('/');
    }
    if (parentId == 0) {
        type = Folder::TopGroup;
        location = url;
    } else if (url.startsWith(QLatin1String("list://"))) {
        if (url == QLatin1String("list://localhost/library/Books")) {
            type = Folder::LibBooks;
            folderName = QStringLiteral("Folders");
            location = QStringLiteral("channel://localhost/folder/4");
        } else {
            type = Folder::List;
            if (url == QLatin1String("list://localhost/recent"))
                location = url;
        }
    } else if (url.startsWith(QLatin1String("glist://"))) {
        type = Folder::Group;
    } else if (url.startsWith(QLatin1String("file://"))) {
        type = Folder::Finder;
        location = url;
    } else if (url.startsWith(QLatin1String("bmlist://"))) {
        type = Folder::BookmarkList;
        location = url;
    } else if (url.startsWith(QLatin1String("nlist://"))) {
        type = Folder::NotesList;
        location = url;
    } else {
        return nullptr;
    }
    Folder* f = addFolder(parentId, folderId, afterChild, folderName, type, location);
    if (f && !location.isEmpty())
        f->setFeedURL(location);
    return f;
}

bool Database::createDefaultFolders()
{
    const QVariantMap shelf = wf::Plist::readFile(QStringLiteral(":/Shelf.dict")).toMap();
    const QVariantList groups = shelf.value(QStringLiteral("entries")).toList();
    auto firstEntry = [&](int group) -> QVariantMap {
        if (group >= groups.size())
            return {};
        const QVariantList entries = groups.at(group).toMap().value(QStringLiteral("entries")).toList();
        return entries.isEmpty() ? QVariantMap() : entries.first().toMap();
    };
    if (!addListFolder(QStringLiteral("Library"), 1, 0, 0, QStringLiteral("list://localhost/library")))
        return false;
    if (!addListFolder(QStringLiteral("Collections"), 2, 0, 1, QStringLiteral("list://localhost/collections")))
        return false;
    if (!addListFolder(QStringLiteral("Reading"), 3, 0, 2, QStringLiteral("list://localhost/actions")))
        return false;

    const QVariantMap books = firstEntry(0);
    if (!addListFolder(books.value(QStringLiteral("list"), QStringLiteral("Folders")).toString(), 4, 1, 0,
                       books.value(QStringLiteral("url"), QStringLiteral("list://localhost/library/Books")).toString()))
        return false;
    const QVariantMap recent = firstEntry(1);
    if (!addListFolder(recent.value(QStringLiteral("list"), QStringLiteral("Recent Books")).toString(), 5, 2, 0,
                       recent.value(QStringLiteral("url"), QStringLiteral("list://localhost/recent")).toString()))
        return false;
    const QVariantMap bookmarks = firstEntry(2);
    if (!addListFolder(QStringLiteral("Bookmarks"), 6, 3, 0,
                       bookmarks.value(QStringLiteral("url"), QStringLiteral("bmlist://localhost/all")).toString()))
        return false;
    if (!addListFolder(QStringLiteral("Notes"), 99, 3, 6, QStringLiteral("nlist://localhost/all")))
        return false;
    return true;
}

void Database::initFolderArray()
{
    if (m_initializedfoldersDict || !m_sqlDatabase)
        return;
    m_foldersDict.clear();
    if (auto r = query(QStringLiteral("select folder_id, parent_id, foldername,  type, flags, next_sibling, "
                                      "first_child, list_url from folders order by folder_id"))) {
        for (const SQLRow row : *r) {
            const qint64 id = row.stringForColumnAtIndex(0).toLongLong();
            auto f = std::make_unique<Folder>(id, row.stringForColumnAtIndex(1).toLongLong(),
                                              emptyIfNull(row.stringForColumnAtIndex(2)),
                                              row.stringForColumnAtIndex(3).toLongLong());
            f->setNextSiblingId(row.stringForColumnAtIndex(5).toLongLong());
            f->setFirstChildId(row.stringForColumnAtIndex(6).toLongLong());
            const QString location = row.stringForColumnAtIndex(7);
            f->setFeedURL(location.isEmpty() ? f->url() : location);
            m_foldersDict[id] = std::move(f);
        }
    }
    if (auto r = query(QStringLiteral("select folder_id, parent_id, foldername, status, type, next_sibling, "
                                      "first_child from collections order by folder_id"))) {
        for (const SQLRow row : *r) {
            const qint64 id = row.stringForColumnAtIndex(0).toLongLong();
            const qint64 status = row.stringForColumnAtIndex(3).toLongLong();
            auto f = std::make_unique<Folder>(id, row.stringForColumnAtIndex(1).toLongLong(),
                                              emptyIfNull(row.stringForColumnAtIndex(2)),
                                              status < 1 ? Folder::List : Folder::Group);
            f->setNextSiblingId(row.stringForColumnAtIndex(5).toLongLong());
            f->setFirstChildId(row.stringForColumnAtIndex(6).toLongLong());
            f->setStatus(status);
            f->setColorTag(row.stringForColumnAtIndex(4).toLongLong());
            if (id == 5)
                f->setFeedURL(QStringLiteral("list://localhost/recent"));
            m_foldersDict[id] = std::move(f);
        }
    }
    if (Folder* root = libraryRoot()) {
        root->clearCache();
        root->markFolderEmpty();
        // Items decoded before the folders were loaded stay the one object.
        for (Article* a : std::as_const(m_articles)) {
            if (a->itemId() > 0)
                root->addArticleToCache(a);
        }
    }
    m_initializedfoldersDict = true;
}

// ---- page bookmarks ------------------------------------------------------------------

bool Database::writeThumbnail(const QImage& image, const QString& path)
{
    if (image.isNull() || path.isEmpty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray format = QImageWriter::supportedImageFormats().contains("tiff") ? "tiff" : "png";
    QImageWriter writer(&file, format);
    if (!writer.write(image)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

qint64 Database::createBookmark(LibraryBookmark* bookmark, const QImage& thumb)
{
    if (!bookmark)
        return 0;
    const QString url = wf::NSString_ZOdu::urlStringByRemovingSecurityScope(bookmark->urlString());
    const qint64 bookId = getBookIdFromUrl(url);
    if (bookId <= 0)
        return 0;
    if (!bookmark->article())
        bookmark->setArticle(articleFromBookId(bookId));
    const QString fp = fingerPrintfForArticle(bookmark->article());
    if (!isFingerprint(fp))
        return 0;
    if (executeSQL(QStringLiteral("insert into bookmarks_cloud (fingerprint, page_idx, last_update, label) "
                                  "values(?, ?, ?, ?)"),
                   {fp, qint64(bookmark->pageIndex()), emptyIfNull(bookmark->timeStr()),
                    emptyIfNull(bookmark->label())}) != SQLITE_OK)
        return 0;
    const qint64 id = m_sqlDatabase->lastInsertRowId();
    bookmark->setItemId(id);
    if (!thumb.isNull())
        writeThumbnail(thumb, bookmark->thumbPath());
    return id;
}

void Database::removeBookmark(LibraryBookmark* bookmark)
{
    if (!bookmark || bookmark->itemId() < 1)
        return;
    executeSQL(QStringLiteral("delete from bookmarks_cloud where bm_id=?"), {bookmark->itemId()});
    if (!bookmark->thumbPath().isEmpty())
        QFile::remove(bookmark->thumbPath());
}

void Database::updateBookmarkLabel(LibraryBookmark* bookmark)
{
    if (!bookmark || bookmark->itemId() < 1)
        return;
    executeSQL(QStringLiteral("update bookmarks_cloud set label=? where bm_id=?"),
               {emptyIfNull(bookmark->label()), bookmark->itemId()});
}

std::vector<std::unique_ptr<LibraryBookmark>> Database::readBookmarks(const LibraryBookmarkFactory& make)
{
    std::vector<std::unique_ptr<LibraryBookmark>> out;
    if (!make)
        return out;
    auto r = query(QStringLiteral("select bm_id,fingerprint,page_idx,last_update,label from bookmarks_cloud"));
    if (!r)
        return out;
    for (const SQLRow row : *r) {
        Article* a = articleFromFingerprint(row.stringForColumnAtIndex(1));
        if (!a)
            continue;
        std::unique_ptr<LibraryBookmark> bm =
            make(a, row.stringForColumnAtIndex(2).toLongLong(), emptyIfNull(row.stringForColumnAtIndex(4)));
        if (!bm)
            continue;
        bm->setItemId(row.stringForColumnAtIndex(0).toLongLong());
        out.push_back(std::move(bm));
    }
    return out;
}

// ---- recent readings ----------------------------------------------------------------------

void Database::cleanRecentReadings()
{
    auto r = query(QStringLiteral("select count(*) from collection_books where folder_id=5"));
    if (!r || r->rowCount() < 1)
        return;
    const qint64 count = r->rowAtIndex(0).stringForColumnAtIndex(0).toLongLong();
    if (count >= 101)
        removeOldReadings(count - 100);
}

void Database::removeOldReadings(qint64 count)
{
    if (count <= 0)
        return;
    // The oldest additions go first (row order is the order of addition).
    executeSQL(QStringLiteral("delete from collection_books where folder_id=5 and rowid in (select rowid from "
                              "collection_books where folder_id=5 order by rowid limit ?)"),
               {count});
}
