#include "library/Database.h"

#include "foundation/SecurityScope.h"
#include "library/CloudCopies.h"
#include "library/DatabaseRows.h"
#include "platform/Alerts.h"
#include "platform/AppFolders.h"
#include "platform/AtomicFile.h"
#include "platform/Notify.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>
#include <QtEndian>

#include <sqlite3.h>

namespace {

Database* g_shared = nullptr;

// The library's own tables in books.db, each with the columns it reads and
// writes (those of kBooksTables below, and the version's).
const struct {
    const char* table;
    const char* probe;
} kBooksTableProbes[] = {
    {"bookshelf", "select version, last_opened, first_folder from bookshelf limit 0"},
    {"folders", "select folder_id, parent_id, foldername, type, flags, next_sibling, first_child, list_url "
                "from folders limit 0"},
    {"ebooks_local", "select book_id, fingerprint, type, file_url from ebooks_local limit 0"},
};

// A schema format past SQLite's four (a header written over) is no file
// SQLite reads, and yet only "an error" to it, as a locked file is.
bool hasUnknownSchemaFormat(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(48);
    return head.size() == 48 && head.startsWith(QByteArray("SQLite format 3\0", 16))
        && qFromBigEndian<quint32>(head.constData() + 44) > 4;
}

// Whether the file is damaged: not a database, one whose pages fail
// SQLite's quick check, or one whose tables are no library. Read-only; a
// file that can't be read for another reason (locked, unreadable, missing)
// is not called damaged.
bool isDamagedDatabaseFile(const QString& path)
{
    if (!QFileInfo(path).isFile() || QFileInfo(path).size() == 0)
        return false;
    // A schema format past SQLite's four (a header written over) is no
    // file SQLite reads, and yet only "an error" to it.
    if (hasUnknownSchemaFormat(path)) {
        qWarning("The library %s is damaged: its schema format is unknown", qPrintable(path));
        return true;
    }
    const auto damaging = [](int rc) { return (rc & 0xff) == SQLITE_NOTADB || (rc & 0xff) == SQLITE_CORRUPT; };
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    bool damaged = damaging(rc);
    sqlite3_stmt* stmt = nullptr;
    if (rc == SQLITE_OK) {
        rc = sqlite3_prepare_v2(db, "pragma quick_check(1)", -1, &stmt, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            const auto* verdict = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            damaged = !verdict || qstrcmp(verdict, "ok") != 0;
            if (damaged)
                qWarning("The library %s is damaged: %s", qPrintable(path), verdict ? verdict : "?");
        } else {
            damaged = damaging(rc) || damaging(sqlite3_extended_errcode(db));
        }
    }
    sqlite3_finalize(stmt);
    stmt = nullptr;
    // Sound for SQLite, and yet no library: tables without the library's
    // version (its making cut short by another program, another program's
    // file under its name) can't be made into a library in place.
    if (!damaged && rc == SQLITE_ROW) {
        bool versioned = false;
        if (sqlite3_prepare_v2(db, "select version from bookshelf", -1, &stmt, nullptr) == SQLITE_OK
            && sqlite3_step(stmt) == SQLITE_ROW)
            versioned = sqlite3_column_int64(stmt, 0) > 0;
        sqlite3_finalize(stmt);
        stmt = nullptr;
        if (!versioned && sqlite3_prepare_v2(db, "select 1 from sqlite_master", -1, &stmt, nullptr) == SQLITE_OK)
            damaged = sqlite3_step(stmt) == SQLITE_ROW;
        sqlite3_finalize(stmt);
        stmt = nullptr;
        if (damaged)
            qWarning("The library %s holds tables but no library version", qPrintable(path));
        // A version over tables of another shape (a column renamed or gone,
        // a view in a table's place) would open, and then fail every
        // statement on its books or folders: no book added, none found.
        for (const auto& [table, probe] : kBooksTableProbes) {
            if (!versioned || damaged)
                break;
            int tables = 0;
            if (sqlite3_prepare_v2(db, "select type from sqlite_master where name=? collate nocase", -1, &stmt,
                                   nullptr) == SQLITE_OK
                && sqlite3_bind_text(stmt, 1, table, -1, SQLITE_STATIC) == SQLITE_OK) {
                while (sqlite3_step(stmt) == SQLITE_ROW) {
                    const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
                    tables += type && qstrcmp(type, "table") == 0 ? 1 : 2;
                }
            }
            sqlite3_finalize(stmt);
            stmt = nullptr;
            damaged = tables != 1 || sqlite3_prepare_v2(db, probe, -1, &stmt, nullptr) == SQLITE_ERROR;
            sqlite3_finalize(stmt);
            stmt = nullptr;
            if (damaged)
                qWarning("The library %s holds a table %s that is not the library's", qPrintable(path), table);
        }
    }
    sqlite3_close(db);
    return damaged;
}

// Keeps a damaged database file aside (wf::keepDamagedFile) with its
// journal: a journal belongs to the old file, and one found beside a new
// file of the name would be played into it. The name it has now, or empty.
QString setDamagedDatabaseAside(const QString& path)
{
    const QString aside = wf::keepDamagedFile(path);
    if (aside.isEmpty())
        return aside;
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const QString from = path + QLatin1String(suffix);
        if (QFileInfo::exists(from))
            QFile::rename(from, aside + QLatin1String(suffix));
    }
    qWarning().noquote() << "The library file" << path << "is damaged; it is kept as" << aside;
    return aside;
}

const char* const kBooksTables[] = {
    "create table folders (folder_id integer primary key, parent_id, foldername, type, flags, next_sibling, "
    "first_child, list_url)",
    "create table ebooks_local (book_id integer primary key, fingerprint, type, file_url)",
};

struct CloudTable {
    const char* name;
    const char* create;
    const char* columns;  // those the library reads and writes
};
const CloudTable kCloudTables[] = {
    {"collection_books",
     "create table clouddb.collection_books (folder_id, fingerprint, primary key(folder_id, fingerprint))",
     "folder_id, fingerprint"},
    {"collections",
     "create table clouddb.collections (folder_id integer primary key, parent_id, foldername, status, type, "
     "next_sibling, first_child)",
     "folder_id, parent_id, foldername, status, type, next_sibling, first_child"},
    {"ebooks_meta",
     "create table clouddb.ebooks_meta (fingerprint text primary key, status, title, author, publisher, "
     "pub_date, category, description, language, isbn)",
     "fingerprint, status, title, author, publisher, pub_date, category, description, language, isbn"},
    {"bookmarks_cloud",
     "create table clouddb.bookmarks_cloud (bm_id integer primary key, fingerprint, page_idx, last_update, "
     "label)",
     "bm_id, fingerprint, page_idx, last_update, label"},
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

} // namespace

using namespace dbrows;


// ---- life ---------------------------------------------------------------------------

Database::Database() = default;

Database::~Database()
{
    close();
    m_articles.clear();
    m_ownedArticles.clear();  // the items go with the library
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
    // A damaged library would stop every start: it is kept aside as it is
    // (looked at read-only, before the opening writes to it), never
    // deleted, and a new one is found again from what is still known.
    const QString path = booksDbPath();
    QString aside;
    if (isDamagedDatabaseFile(path)) {
        aside = setDamagedDatabaseAside(path);
        if (aside.isEmpty())
            return nullptr;
    }
    auto db = std::make_unique<Database>();
    if (!db->initDatabase(path)) {
        // A library that can't be written (a full disk, a folder that is
        // read-only) is still read: the books open, and nothing is changed.
        const int why = db->lastOpenError();
        db = std::make_unique<Database>();
        if (!db->initDatabaseReadOnly(path))
            return nullptr;
        tellLibraryIsReadOnly(why);
    }
    if (!aside.isEmpty()) {
        RecentBooksFound recent;
        const int found = db->recoverBooksFrom(aside, &recent);
        wf::AlertRequest alert;
        alert.message = QCoreApplication::translate("Database", "The library's list of books was damaged.");
        QString recentText;
        if (recent.found > 0)
            recentText += QLatin1Char(' ') + QCoreApplication::translate(
                                                 "Database", "Recent Books was filled again from the tab history (%n books).",
                                                 nullptr, recent.found);
        if (recent.lost > 0)
            recentText += QLatin1Char(' ') + QCoreApplication::translate(
                                                 "Database", "Books read lately that could not be found again, and "
                                                             "are no longer in Recent Books: %n.",
                                                 nullptr, recent.lost);
        if (recent.found == 0 && recent.lost == 0 && db->booksForListFolderId(kRecentFolder).isEmpty())
            recentText += QLatin1Char(' ') + QCoreApplication::translate(
                                                 "Database", "No record of the books read lately was left: Recent "
                                                             "Books starts empty.");
        alert.informativeText =
            QCoreApplication::translate("Database", "The damaged file is kept as “%1”, and the library starts with "
                                                    "a new one. %n books and folders of books were found again; "
                                                    "reading lists, book details and page bookmarks are kept.",
                                        nullptr, found)
                .arg(aside) +
            recentText;
        wf::Alerts::report(alert, QStringLiteral("books-db-damaged"));
    }
    g_shared = db.release();
    wf::NSURL_ZOdu::setFolderExistsHandler([](qint64 id) {
        return g_shared && g_shared->folderFromID(id) != nullptr;
    });
    return g_shared;
}

Database* Database::existingSharedDatabase() { return g_shared; }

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

Database::LookupBurst::LookupBurst(Database* db)
{
    if (!db || !db->m_sqlDatabase || db->m_inTransaction)
        return;
    db->beginTransaction();
    m_db = db;
}

Database::LookupBurst::~LookupBurst()
{
    if (m_db && m_db->m_inTransaction && !m_db->commitTransaction())
        m_db->rollbackTransaction();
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

// Moves a damaged cloud.db (and any journal of it) to "cloud.db.bad" (or
// ".bad2", ...) beside it: never deleted, as it may be the only copy of the
// lists, metadata and bookmarks it came with. The reader is told once.
bool moveCloudDbAside(const QString& cloudPath, const QString& why)
{
    const QString aside = setDamagedDatabaseAside(cloudPath);
    if (aside.isEmpty()) {
        qWarning().noquote() << "The library's" << cloudPath << "is damaged (" << why
                             << ") and could not be set aside; it is used as it is.";
        return false;
    }
    wf::AlertRequest alert;
    alert.message = QCoreApplication::translate("Database", "The reading lists, book details and page bookmarks of "
                                                            "the library could not be read.");
    alert.informativeText = QCoreApplication::translate("Database", "The damaged file (%1) is kept as “%2”; the "
                                                                    "library starts them anew.")
                                .arg(why, aside);
    wf::Alerts::report(alert, QStringLiteral("cloud-db-damaged"));
    return true;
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
    // not a database, or one SQLite finds damaged, must neither keep the
    // library from opening nor be written on as it is.
    int rc = executeSQL(QStringLiteral("attach database ? as clouddb"), {cloudPath});
    if (rc == SQLITE_OK)
        rc = executeSQL(QStringLiteral("select count(*) from clouddb.sqlite_master"));
    QString fault;
    if (isUnusableDatabase(rc) || (existed && hasUnknownSchemaFormat(cloudPath)))
        fault = QStringLiteral("not a database");
    else if (rc == SQLITE_OK && existed) {
        // SQLite's own check: the first fault it finds, or "ok".
        auto r = query(QStringLiteral("pragma clouddb.integrity_check(1)"));
        if (r && r->rowCount() > 0) {
            const QString verdict = r->rowAtIndex(0).stringForColumnAtIndex(0);
            if (verdict != QLatin1String("ok"))
                fault = verdict;
        } else if (isUnusableDatabase(m_sqlDatabase->lastError())) {
            fault = m_sqlDatabase->lastErrorMessage();
        }
    }
    if (fault.isEmpty() && rc == SQLITE_OK && existed) {
        // A table of another shape, or a view or index in a table's place
        // (another program's file, a damaged copy), would stop the library
        // at its first statement on it, or when it makes the table.
        for (const auto& [table, probe] : cloudTableProbes(QStringLiteral("clouddb."))) {
            auto r = query(QStringLiteral("select type from clouddb.sqlite_master where name=? collate nocase"),
                           {table});
            const bool taken = r && r->rowCount() > 0;
            if (taken && (r->rowCount() > 1 || r->rowAtIndex(0).stringForColumnAtIndex(0) != QLatin1String("table")
                          || !query(probe))) {
                fault = QStringLiteral("its table %1 is not the library's").arg(table);
                break;
            }
        }
    }
    if (!fault.isEmpty()) {
        executeSQL(QStringLiteral("detach database clouddb"));
        if (existed && moveCloudDbAside(cloudPath, fault))
            existed = false;
        executeSQL(QStringLiteral("attach database ? as clouddb"), {cloudPath});
    }
    return existed;
}

QList<QPair<QString, QString>> Database::cloudTableProbes(const QString& schema)
{
    QList<QPair<QString, QString>> probes;
    for (const CloudTable& t : kCloudTables)
        probes.append({QString::fromLatin1(t.name), QStringLiteral("select %1 from %2%3 limit 0")
                                                        .arg(QLatin1String(t.columns), schema, QLatin1String(t.name))});
    return probes;
}

bool Database::ensureCloudTables()
{
    // cloud.db travels between machines and may come back empty or be
    // deleted between runs: its tables are made whenever they are missing.
    bool ok = true;
    for (const CloudTable& t : kCloudTables) {
        // SQLite's names are caseless: "Collections" is that table.
        auto r = query(QStringLiteral("select name from clouddb.sqlite_master where type='table' and name=? "
                                      "collate nocase"),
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
        m_lastOpenError = sql->lastError();
        return false;
    }
    m_sqlDatabase = std::move(sql);

    qint64 version = 0;
    {
        auto r = query(QStringLiteral("select version from bookshelf"));
        version = firstInteger(r.get(), "version");
    }
    const bool cloudExisted = attachCloudDb(version < 201);

    auto fail = [this, &path]() {
        qWarning().noquote() << "The library" << path << "can't be used:"
                             << (m_sqlDatabase->lastError() != SQLITE_OK ? m_sqlDatabase->lastErrorMessage()
                                                                         : QStringLiteral("it can't be written"));
        m_lastOpenError = m_sqlDatabase->lastError() != SQLITE_OK ? m_sqlDatabase->lastError() : SQLITE_READONLY;
        if (m_inTransaction)
            rollbackTransaction();
        m_sqlDatabase.reset();
        m_foldersDict.clear();
        return false;
    };

    if (version == 0) {
        if (!createNewLibrary())
            return fail();
    } else {
        if (version < kDatabaseVersion) {
            const QString bak = path + QStringLiteral(".bak");
            if (QString error; !wf::copyFileAtomically(path, bak, &error))
                qWarning().noquote() << "The library" << path << "could not be copied to" << bak << "before its "
                                     << "upgrade:" << error;
            setDatabaseVersion(kDatabaseVersion);
        }
        if (!ensureCloudTables())
            return fail();
        // A book's fingerprint is read with its details: every book of this
        // machine keeps a row of them, also when cloud.db came from a machine
        // that never had the book, or was made anew. (Tables of another
        // shape refuse the rows; the library opens all the same.)
        executeSQL(QStringLiteral(
            "insert or ignore into ebooks_meta (fingerprint, status, title, author, publisher, pub_date, category, "
            "description, language, isbn) select distinct fingerprint, 0, '', '', '', '', '', '', '', '' "
            "from ebooks_local where typeof(fingerprint)='text' and length(fingerprint)=32 and type is not 'dir'"));
    }
    // A library we can't write to is not usable: the first write tells.
    if (!syncLastUpdate())
        return fail();
    noteCloudDatabaseOpened(!cloudExisted);
    addDefaultFields();
    initFolderArray();
    // A cloud.db made anew (none was there, or a damaged one was set aside)
    // lacks the recent list it always holds: it is made again, empty.
    if (!cloudExisted && version != 0 && !folderFromID(kRecentFolder) && !loadListGroupRecent({}))
        qWarning("The library's recent list could not be made again.");
    return true;
}

bool Database::createNewLibrary()
{
    // A new library is made in one transaction (SQLite's schema changes
    // are transactional): a creation that fails half-way, say on a
    // cloud.db we can't write, leaves nothing behind, and the next start
    // begins afresh instead of finding a library without a version. A
    // failure leaves the transaction open, for the caller to roll back.
    beginTransaction();
    if (executeSQL(QStringLiteral("create table bookshelf (version, last_opened, first_folder)")) != SQLITE_OK)
        return false;
    for (const char* stmt : kBooksTables) {
        if (executeSQL(QString::fromLatin1(stmt)) != SQLITE_OK)
            return false;
    }
    if (!ensureCloudTables())
        return false;
    if (executeSQL(QStringLiteral("insert into bookshelf (version, first_folder) values (?, 0)"), {kDatabaseVersion}) !=
        SQLITE_OK)
        return false;
    return createDefaultFolders() && commitTransaction();
}

void Database::close()
{
    stopLibraryWatcher();
    wf::Notify::removeObserver(this);
    if (m_sqlDatabase) {
        if (m_inTransaction)
            rollbackTransaction();
        m_sqlDatabase->close();
        m_sqlDatabase.reset();
    }
    m_foldersDict.clear();
    m_deletedFolders.clear();
    m_watchedPaths.clear();
    m_initializedfoldersDict = false;
}
