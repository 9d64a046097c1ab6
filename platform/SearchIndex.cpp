#include "platform/SearchIndex.h"
#include "platform/SearchIndexReading.h"
#include "platform/SearchIndexStatements.h"

#include "platform/AppFolders.h"

#include "platform/SearchQuery.h"
#include "platform/SearchRanking.h"
#include "platform/SearchTokenizer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QScopeGuard>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <map>

Q_LOGGING_CATEGORY(lcSearchIndex, "wf.searchindex")

namespace wf {

using namespace searchindex;

namespace {

const QString kErrorDomain = QStringLiteral("SearchIndex");
// Marks a file as one of our indexes ('WFIX'), and its layout.
constexpr int kApplicationId = 0x57464958;
constexpr int kLayoutVersion = 1;

const char* const kSchema =
    "PRAGMA journal_mode=WAL;"
    "CREATE TABLE IF NOT EXISTS docs(id INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE, parent TEXT,"
    " properties TEXT, body TEXT);";
const char* const kFullTextTable =
    "CREATE VIRTUAL TABLE IF NOT EXISTS fts USING fts5(body, content='docs', content_rowid='id', tokenize='wf');";
// FTS5 answers a prefix its index does not keep ("an"*) by merging the
// lists of every word that begins with it, whole, before the first hit:
// for a fragment of two or three letters that is most of the book, and a
// search for part of a word always asks for its prefix. Kept, such a
// prefix is one list read as far as needed. Each word is then written
// three times: the build keeps more of them in memory before it writes a
// segment (32 MB, not 1), and merges segments eight at a time, not four,
// so that it writes and merges about as often as without the prefixes.
const char* const kFullTextTableWithPrefixes =
    "CREATE VIRTUAL TABLE IF NOT EXISTS fts USING fts5(body, content='docs', content_rowid='id', tokenize='wf',"
    " prefix='2 3');"
    "INSERT INTO fts(fts, rank) VALUES('hashsize', 33554432);"
    "INSERT INTO fts(fts, rank) VALUES('automerge', 8);";

const char* fullTextTable(SearchIndex::Prefixes prefixes)
{
    return prefixes == SearchIndex::Prefixes::Indexed ? kFullTextTableWithPrefixes : kFullTextTable;
}
const char* const kIndexChildren = "CREATE INDEX IF NOT EXISTS docs_parent ON docs(parent);";
const char* const kForgetChildren = "DROP INDEX IF EXISTS docs_parent;";

std::mutex g_registryMutex;
std::map<QString, std::weak_ptr<SearchIndex>>& registry()
{
    static std::map<QString, std::weak_ptr<SearchIndex>> instances;
    return instances;
}

QString registryKey(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}



int pragmaInt(sqlite3* db, const char* pragma)
{
    sqlite3_stmt* stmt = nullptr;
    int value = -1;
    if (sqlite3_prepare_v2(db, pragma, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        value = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    return value;
}

// A connection to an index file with our tokenizer; null on failure.
sqlite3* openConnection(const QString& path, bool create)
{
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    if (!SearchTokenizer::registerOn(db) || !SearchRanking::registerOn(db)) {
        qCWarning(lcSearchIndex) << "SQLite has no FTS5";
        sqlite3_close(db);
        return nullptr;
    }
    // Quietly: a file that is no database says so at validation.
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    return db;
}

bool isOurIndex(sqlite3* db)
{
    if (pragmaInt(db, "PRAGMA application_id") != kApplicationId
        || pragmaInt(db, "PRAGMA user_version") != kLayoutVersion)
        return false;
    sqlite3_stmt* stmt = nullptr;
    int tables = 0;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE name IN ('docs','fts')", -1, &stmt,
                           nullptr)
            == SQLITE_OK
        && sqlite3_step(stmt) == SQLITE_ROW)
        tables = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    return tables == 2;
}

bool makeSchema(sqlite3* db, SearchIndex::Children children, SearchIndex::Prefixes prefixes)
{
    return exec(db, kSchema) && exec(db, fullTextTable(prefixes))
        && exec(db, children == SearchIndex::Children::Indexed ? kIndexChildren : kForgetChildren)
        && exec(db, QStringLiteral("PRAGMA application_id=%1; PRAGMA user_version=%2;")
                        .arg(kApplicationId)
                        .arg(kLayoutVersion)
                        .toUtf8()
                        .constData());
}

// Whether the full-text table keeps short prefixes (as it was created).
bool keepsPrefixes(sqlite3* db)
{
    sqlite3_stmt* stmt = nullptr;
    bool keeps = false;
    if (sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE name = 'fts'", -1, &stmt, nullptr) == SQLITE_OK
        && sqlite3_step(stmt) == SQLITE_ROW) {
        const auto* sql = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        keeps = sql && std::strstr(sql, "prefix=") != nullptr;
    }
    sqlite3_finalize(stmt);
    return keeps;
}

void removeIndexFiles(const QString& path)
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

QString propertiesText(const QVariantMap& properties)
{
    if (properties.isEmpty())
        return {};
    return QString::fromUtf8(QJsonDocument::fromVariant(properties).toJson(QJsonDocument::Compact));
}

// The text as UTF-8 to bind: null (SQL NULL) for a null text, as Stmt binds it.
QByteArray utf8OrNull(const QString& text)
{
    if (text.isNull())
        return {};
    QByteArray utf8 = text.toUtf8();
    return utf8.isNull() ? QByteArray("") : utf8;
}


qsizetype characterCount(const QString& text)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!text.at(i).isLowSurrogate())
            ++n;
    }
    return n;
}


} // namespace

struct SearchIndex::WriterStatements {
    explicit WriterStatements(sqlite3* db)
        : find(db, "SELECT id, body FROM docs WHERE key = ?1"),
          forget(db, "INSERT INTO fts(fts, rowid, body) VALUES('delete', ?1, ?2)"),
          update(db, "UPDATE docs SET parent = ?1, properties = ?2, body = ?3 WHERE id = ?4"),
          insertNew(db, "INSERT INTO docs(key, parent, properties, body) VALUES(?1, ?2, ?3, ?4)"
                        " ON CONFLICT(key) DO NOTHING"),
          index(db, "INSERT INTO fts(rowid, body) VALUES(?1, ?2)")
    {
    }
    Stmt find, forget, update, insertNew, index;
};

SearchIndex::WriterStatements& SearchIndex::writerStatements()
{
    if (!m_statements)
        m_statements = std::make_unique<WriterStatements>(m_writer);
    return *m_statements;
}

// ---- reading connections and the vocabulary ----------------------------------------------------------

std::unique_ptr<SearchIndex::Reader> SearchIndex::acquireReader() const
{
    {
        std::lock_guard lock(m_readerMutex);
        if (!m_idleReaders.empty()) {
            auto reader = std::move(m_idleReaders.back());
            m_idleReaders.pop_back();
            return reader;
        }
    }
    auto reader = std::make_unique<Reader>();
    reader->db = openConnection(m_path, false);
    if (!reader->db)
        return nullptr;
    // Searches read the same doclists again and again: keep them mapped
    // and cached.
    exec(reader->db, "PRAGMA mmap_size=268435456; PRAGMA cache_size=-16384;");
    return reader;
}

void SearchIndex::releaseReader(std::unique_ptr<Reader> reader) const
{
    if (!reader)
        return;
    std::lock_guard lock(m_readerMutex);
    if (m_idleReaders.size() < 4)
        m_idleReaders.push_back(std::move(reader));
}

std::shared_ptr<const SearchIndex::Vocabulary> SearchIndex::vocabulary(Reader& reader,
                                                                       const searchindex::Stop* stop) const
{
    std::lock_guard lock(m_vocabularyMutex);
    const quint64 generation = m_generation.load();
    if (m_vocabulary && m_vocabulary->generation == generation)
        return m_vocabulary;
    if (!reader.hasVocabularyTable) {
        reader.hasVocabularyTable =
            exec(reader.db, "CREATE VIRTUAL TABLE IF NOT EXISTS temp.wf_vocab USING fts5vocab(main, 'fts', 'row');");
        if (!reader.hasVocabularyTable)
            return nullptr;
    }
    auto vocabulary = std::make_shared<Vocabulary>();
    vocabulary->generation = generation;
    CancelScope scope(reader.db, stop);
    // The words and the structure they belong to are read in one
    // transaction (the search's own when it has begun one).
    const bool ownTransaction = sqlite3_get_autocommit(reader.db) != 0;
    if (ownTransaction && !exec(reader.db, "BEGIN;"))
        return nullptr;
    const auto end = qScopeGuard([&] {
        if (ownTransaction)
            exec(reader.db, "COMMIT;");
    });
    if (Stmt& structure = reader.structureStatement()) {
        StmtUse use(structure);
        if (structure.step() == SQLITE_ROW)
            vocabulary->structure = structure.blobAt(0);
    }
    Stmt terms(reader.db, "SELECT term, doc FROM temp.wf_vocab");
    if (!terms)
        return nullptr;
    int rc = SQLITE_OK;
    bool inOrder = !vocabulary->structure.isEmpty();
    while ((rc = terms.step()) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(terms.get(), 0));
        const int size = sqlite3_column_bytes(terms.get(), 0);
        if (!text || size <= 0)
            continue;
        const std::string_view word(text, size_t(size));
        if (!vocabulary->starts.empty()) {
            inOrder = inOrder && vocabulary->wordAt(vocabulary->starts.size() - 1) < word;
            vocabulary->blob.push_back('\0');
        }
        vocabulary->starts.push_back(uint32_t(vocabulary->blob.size()));
        vocabulary->blob.append(word);
        vocabulary->documents.push_back(terms.intAt(1));
    }
    if (rc != SQLITE_DONE)
        return nullptr;  // cancelled or failed: nothing kept
    if (!inOrder)
        vocabulary->documents.clear();
    m_vocabulary = vocabulary;
    return vocabulary;
}

std::optional<QString> SearchIndex::compileQuery(Reader& reader, const QString& query,
                                                 const searchindex::Stop* stop,
                                                 std::vector<SearchQuery::Phrase>* phrases,
                                                 std::shared_ptr<const Vocabulary>* wordsRead) const
{
    const auto root = SearchQuery::parse(query);
    if (!root)
        return std::nullopt;
    std::shared_ptr<const Vocabulary>& words = *wordsRead;
    bool wordsTried = false;
    auto compileTerm = [&](const SearchQuery::Node& node) -> SearchQuery::Compiled {
        using SearchQuery::Compiled;
        using SearchQuery::Match;
        using SearchQuery::Phrase;
        const QString text = node.text.trimmed();
        if (characterCount(text) < SearchQuery::kMinTermLength)
            return Compiled::neutral();
        const QStringList tokens = reader.tokenizer().tokenize(text);
        if (tokens.isEmpty())
            return Compiled::neutral();
        const QString star = QStringLiteral("*");
        if (node.kind == SearchQuery::Node::Kind::Phrase)
            return Compiled::expression(SearchQuery::quoted(text) + (node.match == Match::Prefix ? star : QString()),
                                        {Phrase{}});
        if (tokens.size() > 1) {
            // A word of parts ("e-mail", "a:b", a run of CJK pairs) is the
            // phrase of its parts.
            const bool open = node.match == Match::Prefix || node.match == Match::Substring;
            return Compiled::expression(SearchQuery::quoted(text) + (open ? star : QString()), {Phrase{}});
        }
        const QString token = tokens.front();
        switch (node.match) {
        case Match::Word:
            return Compiled::expression(SearchQuery::quoted(token), {Phrase{token}});
        case Match::Prefix:
            return Compiled::expression(SearchQuery::quoted(token) + star, {Phrase{}});
        case Match::Suffix:
        case Match::Substring: {
            if (!wordsTried) {
                words = vocabulary(reader, stop);
                wordsTried = true;
            }
            const bool suffix = node.match == Match::Suffix;
            QStringList alternatives{SearchQuery::quoted(token) + (suffix ? QString() : star)};
            std::vector<Phrase> phrases{Phrase{suffix ? token : QString()}};
            if (words) {
                const std::string part = token.toStdString();
                std::vector<size_t> found = words->containing(part, suffix, !suffix);
                // The closest words first: the shortest, then in order.
                std::stable_sort(found.begin(), found.end(), [&](size_t a, size_t b) {
                    return words->endOf(a) - words->starts[a] < words->endOf(b) - words->starts[b];
                });
                if (found.size() > size_t(kMaxExpansion))
                    found.resize(size_t(kMaxExpansion));
                for (size_t term : found) {
                    const QString word = words->termAt(term);
                    if (word != token) {
                        alternatives << SearchQuery::quoted(word);
                        phrases.push_back(Phrase{word});
                    }
                }
            }
            if (alternatives.size() == 1)
                return Compiled::expression(alternatives.front(), std::move(phrases));
            return Compiled::expression(QLatin1Char('(') + alternatives.join(QLatin1String(" OR ")) + QLatin1Char(')'),
                                        std::move(phrases));
        }
        }
        return Compiled::neutral();
    };
    return SearchQuery::toFts5(*root, compileTerm, phrases);
}

// ---- life ------------------------------------------------------------------------------------------------

SearchIndex::SearchIndex(QString path, sqlite3* writer) : m_path(std::move(path)), m_writer(writer)
{
    // The writer walks the key index once per document added: with the
    // default cache of 2 MB, a library of some hundred thousand names spends
    // its time reading back index pages it has just let go of.
    exec(m_writer, "PRAGMA cache_size=-32768;");
    // By default the writer itself copies the log back into the file, and
    // waits for the disk, every 4 MB written: a build of some hundred
    // thousand names writes about 100 MB, and on a busy disk those waits
    // took longer than the build itself. The log is copied aside instead
    // (logGrew), and cut back to 8 MB once copied.
    exec(m_writer, "PRAGMA journal_size_limit=8388608;");
    sqlite3_wal_hook(m_writer, &SearchIndex::logGrew, this);
}

int SearchIndex::logGrew(void* index, sqlite3* /*db*/, const char* /*schema*/, int frames)
{
    auto* self = static_cast<SearchIndex*>(index);
    if (frames < kCheckpointFrames || self->m_checkpointing.exchange(true))
        return SQLITE_OK;
    if (self->m_checkpointer.joinable())
        self->m_checkpointer.join();  // over already: it cleared the flag
    self->m_checkpointer = std::thread([self] {
        // A passive copy on a connection of its own: it never holds up
        // the writer or a search, and leaves for later what they still use.
        if (auto reader = self->acquireReader()) {
            sqlite3_wal_checkpoint_v2(reader->db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            self->releaseReader(std::move(reader));
        }
        self->m_checkpointing = false;
    });
    return SQLITE_OK;
}

SearchIndex::~SearchIndex()
{
    {
        std::lock_guard lock(m_writeMutex);
        if (m_inTransaction)
            commitLocked();  // may start a copy of the log
        sqlite3_wal_hook(m_writer, nullptr, nullptr);
    }
    if (m_checkpointer.joinable())
        m_checkpointer.join();
    std::lock_guard lock(m_writeMutex);
    m_idleReaders.clear();
    m_statements.reset();
    sqlite3_close_v2(m_writer);
}

std::shared_ptr<SearchIndex> SearchIndex::instanceFor(const QString& key)
{
    auto& instances = registry();
    const auto it = instances.find(key);
    if (it == instances.end())
        return nullptr;
    auto instance = it->second.lock();
    if (!instance)
        instances.erase(it);
    return instance;
}

std::shared_ptr<SearchIndex> SearchIndex::adopt(const QString& key, sqlite3* writer)
{
    std::shared_ptr<SearchIndex> instance(new SearchIndex(key, writer));
    registry()[key] = instance;
    return instance;
}

std::shared_ptr<SearchIndex> SearchIndex::open(const QString& path, Error* error)
{
    const QString key = registryKey(path);
    std::lock_guard lock(g_registryMutex);
    if (auto instance = instanceFor(key))
        return instance;
    if (!QFileInfo(key).isFile()) {
        setError(error, kErrorDomain, 1, QStringLiteral("Index file not exist!"));
        return nullptr;
    }
    sqlite3* db = openConnection(key, false);
    if (!db || !isOurIndex(db)) {
        sqlite3_close(db);
        setError(error, kErrorDomain, 2, QStringLiteral("Open index file <%1> failed!").arg(path));
        return nullptr;
    }
    return adopt(key, db);
}

std::shared_ptr<SearchIndex> SearchIndex::create(const QString& path, Error* error, Children children,
                                                 Prefixes prefixes)
{
    const QString key = registryKey(path);
    // An index is neither made nor made anew where nothing may change.
    if (AppFolders::isInReadOnlySupportFolder(key)) {
        setError(error, kErrorDomain, 3, QStringLiteral("Create index file <%1> failed!").arg(path));
        return nullptr;
    }
    std::shared_ptr<SearchIndex> instance;
    {
        std::lock_guard lock(g_registryMutex);
        instance = instanceFor(key);
        if (!instance) {
            sqlite3* db = nullptr;
            if (QFileInfo::exists(key)) {
                db = openConnection(key, false);
                if (!db || !isOurIndex(db)) {
                    // No index of ours, and nobody in this process has it open.
                    sqlite3_close(db);
                    db = nullptr;
                    removeIndexFiles(key);
                }
            }
            if (!db) {
                QDir().mkpath(QFileInfo(key).absolutePath());
                db = openConnection(key, true);
                if (!db || !makeSchema(db, children, prefixes)) {
                    sqlite3_close(db);
                    setError(error, kErrorDomain, 3, QStringLiteral("Create index file <%1> failed!").arg(path));
                    return nullptr;
                }
                return adopt(key, db);
            }
            instance = adopt(key, db);
        }
    }
    if (!instance->resetAs(children, prefixes)) {
        setError(error, kErrorDomain, 3, QStringLiteral("Create index file <%1> failed!").arg(path));
        return nullptr;
    }
    return instance;
}

std::shared_ptr<SearchIndex> SearchIndex::openOrCreate(const QString& path, Error* error, Children children,
                                                       Prefixes prefixes)
{
    if (auto instance = open(path))
        return instance;
    return create(path, error, children, prefixes);
}

// ---- writing ---------------------------------------------------------------------------------------------

bool SearchIndex::beginWrite()
{
    if (m_inTransaction)
        return true;
    m_inTransaction = exec(m_writer, "BEGIN IMMEDIATE;");
    m_pendingDocuments = 0;
    return m_inTransaction;
}

bool SearchIndex::commitLocked()
{
    if (!m_inTransaction)
        return true;
    const bool ok = exec(m_writer, "COMMIT;");
    if (!ok)
        exec(m_writer, "ROLLBACK;");
    m_inTransaction = false;
    m_pendingDocuments = 0;
    m_sinceCommit.start();
    ++m_generation;
    return ok;
}

bool SearchIndex::writeDone()
{
    if (++m_pendingDocuments >= kCommitEvery
        && (m_pendingDocuments >= kCommitMost
            || (!m_commitsHeld
                && (!m_sinceCommit.isValid() || m_sinceCommit.elapsed() >= qint64(kCommitSeconds * 1000)))))
        return commitLocked();
    return true;
}

void SearchIndex::holdCommits(bool hold)
{
    std::lock_guard lock(m_writeMutex);
    m_commitsHeld = hold;
}

bool SearchIndex::addDocument(const QString& key, const QString& text, bool canReplace, const QString& parent,
                              const QVariantMap& properties)
{
    if (key.isEmpty())
        return false;
    std::lock_guard lock(m_writeMutex);
    return addLocked(key, text, canReplace, parent, properties, nullptr);
}

SearchIndex::Added SearchIndex::addNewDocument(const QString& key, const QString& text, const QString& parent,
                                               const QVariantMap& properties)
{
    if (key.isEmpty())
        return Added::Failed;
    std::lock_guard lock(m_writeMutex);
    bool existed = false;
    if (addLocked(key, text, false, parent, properties, &existed))
        return Added::New;
    return existed ? Added::Existed : Added::Failed;
}

bool SearchIndex::addLocked(const QString& key, const QString& text, bool canReplace, const QString& parent,
                            const QVariantMap& properties, bool* existed)
{
    if (!beginWrite())
        return false;
    WriterStatements& w = writerStatements();
    const QByteArray body = text.toUtf8();
    // Nearly every document of a build is new: one statement both looks
    // for the key and adds it; only a key that is there already is looked
    // up again to be replaced.
    const Added added = addNewLocked(utf8OrNull(key), body, utf8OrNull(parent), properties);
    if (!canReplace || added != Added::Existed) {
        if (existed)
            *existed = added == Added::Existed;
        return added == Added::New;
    }
    const QString props = propertiesText(properties);
    qint64 id = 0;
    {
        StmtUse useFind(w.find);
        w.find.bindText(1, key);
        if (w.find.step() != SQLITE_ROW)
            return false;
        id = w.find.intAt(0);
        StmtUse useForget(w.forget);
        w.forget.bindInt(1, id);
        sqlite3_bind_value(w.forget.get(), 2, sqlite3_column_value(w.find.get(), 1));
        if (w.forget.step() != SQLITE_DONE)
            return false;
        StmtUse useUpdate(w.update);
        w.update.bindText(1, parent);
        w.update.bindText(2, props);
        sqlite3_bind_text(w.update.get(), 3, body.constData(), int(body.size()), SQLITE_STATIC);
        w.update.bindInt(4, id);
        if (w.update.step() != SQLITE_DONE)
            return false;
    }
    StmtUse useIndex(w.index);
    w.index.bindInt(1, id);
    sqlite3_bind_text(w.index.get(), 2, body.constData(), int(body.size()), SQLITE_STATIC);
    if (w.index.step() != SQLITE_DONE)
        return false;
    return writeDone();
}

SearchIndex::Added SearchIndex::addNewLocked(const QByteArray& key, const QByteArray& body, const QByteArray& parent,
                                             const QVariantMap& properties)
{
    if (!beginWrite())
        return Added::Failed;
    WriterStatements& w = writerStatements();
    const auto bind = [](Stmt& stmt, int i, const QByteArray& text) {
        if (text.isNull())
            sqlite3_bind_null(stmt.get(), i);
        else
            sqlite3_bind_text(stmt.get(), i, text.constData(), int(text.size()), SQLITE_STATIC);
    };
    // One statement both looks for the key and adds the document: a walk
    // over a folder adds nearly all of its names anew.
    StmtUse useInsert(w.insertNew);
    bind(w.insertNew, 1, key);
    bind(w.insertNew, 2, parent);
    const QByteArray props = utf8OrNull(propertiesText(properties));
    bind(w.insertNew, 3, props);
    sqlite3_bind_text(w.insertNew.get(), 4, body.constData(), int(body.size()), SQLITE_STATIC);
    if (w.insertNew.step() != SQLITE_DONE)
        return Added::Failed;
    if (sqlite3_changes(m_writer) == 0)
        return Added::Existed;
    StmtUse useIndex(w.index);
    w.index.bindInt(1, sqlite3_last_insert_rowid(m_writer));
    sqlite3_bind_text(w.index.get(), 2, body.constData(), int(body.size()), SQLITE_STATIC);
    if (w.index.step() != SQLITE_DONE)
        return Added::Failed;
    return writeDone() ? Added::New : Added::Failed;
}

int SearchIndex::addNewDocuments(const std::vector<NewDocument>& documents)
{
    std::lock_guard lock(m_writeMutex);
    int added = 0;
    for (const NewDocument& doc : documents) {
        if (!doc.key.isEmpty() && addNewLocked(doc.key, doc.text, doc.parent, doc.properties) == Added::New)
            ++added;
    }
    return added;
}

bool SearchIndex::setProperties(const QString& key, const QVariantMap& properties)
{
    std::lock_guard lock(m_writeMutex);
    if (!beginWrite())
        return false;
    Stmt update(m_writer, "UPDATE docs SET properties = ?1 WHERE key = ?2");
    update.bindText(1, propertiesText(properties));
    update.bindText(2, key);
    return update.step() == SQLITE_DONE && sqlite3_changes(m_writer) > 0 && writeDone();
}

bool SearchIndex::removeDocument(const QString& key)
{
    std::lock_guard lock(m_writeMutex);
    if (!beginWrite())
        return false;
    Stmt find(m_writer, "SELECT id, body FROM docs WHERE key = ?1");
    find.bindText(1, key);
    if (find.step() != SQLITE_ROW)
        return false;
    Stmt forget(m_writer, "INSERT INTO fts(fts, rowid, body) VALUES('delete', ?1, ?2)");
    forget.bindInt(1, find.intAt(0));
    sqlite3_bind_value(forget.get(), 2, sqlite3_column_value(find.get(), 1));
    if (forget.step() != SQLITE_DONE)
        return false;
    Stmt remove(m_writer, "DELETE FROM docs WHERE id = ?1");
    remove.bindInt(1, find.intAt(0));
    return remove.step() == SQLITE_DONE && writeDone();
}

int SearchIndex::removeChildren(const QString& parent)
{
    if (parent.isEmpty())
        return 0;
    std::lock_guard lock(m_writeMutex);
    if (!beginWrite())
        return 0;
    Stmt children(m_writer, "SELECT id, body FROM docs WHERE parent = ?1");
    children.bindText(1, parent);
    Stmt forget(m_writer, "INSERT INTO fts(fts, rowid, body) VALUES('delete', ?1, ?2)");
    int removed = 0;
    while (children.step() == SQLITE_ROW) {
        forget.bindInt(1, children.intAt(0));
        sqlite3_bind_value(forget.get(), 2, sqlite3_column_value(children.get(), 1));
        if (forget.step() == SQLITE_DONE)
            ++removed;
        forget.reset();
    }
    children.reset();
    Stmt remove(m_writer, "DELETE FROM docs WHERE parent = ?1");
    remove.bindText(1, parent);
    remove.step();
    m_pendingDocuments += removed;
    writeDone();
    return removed;
}

bool SearchIndex::flush()
{
    std::lock_guard lock(m_writeMutex);
    return commitLocked();
}

bool SearchIndex::flushedAlready() const
{
    std::unique_lock lock(m_writeMutex, std::try_to_lock);
    return lock.owns_lock() && !m_inTransaction;
}

bool SearchIndex::reset() { return resetAs(std::nullopt, std::nullopt); }

bool SearchIndex::resetAs(std::optional<Children> children, std::optional<Prefixes> prefixes)
{
    std::lock_guard lock(m_writeMutex);
    if (!beginWrite())
        return false;
    // Emptying the index frees every page of it. Where SQLite is built to
    // overwrite freed pages (secure_delete, on in many builds), each would
    // go to the log and then the file again full of zeros, only to be
    // written once more by the build that follows: a rebuild wrote the
    // index three times. Content left in b-tree pages is still cleared.
    const int secureDelete = pragmaInt(m_writer, "PRAGMA secure_delete");
    exec(m_writer, "PRAGMA secure_delete=FAST;");
    bool ok = exec(m_writer, "DELETE FROM docs; INSERT INTO fts(fts) VALUES('delete-all');");
    if (secureDelete >= 0)
        exec(m_writer, QByteArray("PRAGMA secure_delete=" + QByteArray::number(secureDelete) + ';').constData());
    if (ok && children)
        ok = exec(m_writer, *children == Children::Indexed ? kIndexChildren : kForgetChildren);
    // An index made before short prefixes were kept (or one that should no
    // longer keep them) gets its full-text table made anew, now that it is
    // empty.
    if (ok && prefixes && keepsPrefixes(m_writer) != (*prefixes == Prefixes::Indexed))
        ok = exec(m_writer, "DROP TABLE fts;") && exec(m_writer, fullTextTable(*prefixes));
    if (!ok) {
        exec(m_writer, "ROLLBACK;");
        m_inTransaction = false;
        return false;
    }
    {
        std::lock_guard vocabularyLock(m_vocabularyMutex);
        m_vocabulary.reset();
    }
    return commitLocked();
}

// ---- reading ---------------------------------------------------------------------------------------------

bool SearchIndex::containsDocument(const QString& key) const
{
    // Asked once per file while a folder is indexed: the writer's prepared
    // statement, not a new one each time.
    std::lock_guard lock(m_writeMutex);
    WriterStatements& w = const_cast<SearchIndex*>(this)->writerStatements();
    StmtUse use(w.find);
    w.find.bindText(1, key);
    return w.find.step() == SQLITE_ROW;
}

std::optional<SearchIndex::Document> SearchIndex::document(const QString& key) const
{
    // The writer's own connection: it also sees what was added and not yet flushed.
    std::lock_guard lock(m_writeMutex);
    Stmt find(m_writer, "SELECT key, parent, properties FROM docs WHERE key = ?1");
    find.bindText(1, key);
    if (find.step() != SQLITE_ROW)
        return std::nullopt;
    return Document{find.textAt(0), find.textAt(1), propertiesFromText(find.textAt(2))};
}

QString SearchIndex::documentText(const QString& key) const
{
    std::lock_guard lock(m_writeMutex);
    Stmt find(m_writer, "SELECT body FROM docs WHERE key = ?1");
    find.bindText(1, key);
    if (find.step() != SQLITE_ROW)
        return {};
    const QString text = find.textAt(0);
    return text.isNull() ? QStringLiteral("") : text;
}

qint64 SearchIndex::documentCount() const
{
    std::lock_guard lock(m_writeMutex);
    Stmt count(m_writer, "SELECT count(*) FROM docs");
    return count.step() == SQLITE_ROW ? count.intAt(0) : 0;
}

QStringList SearchIndex::tokensOf(const QString& text) const
{
    std::lock_guard lock(m_writeMutex);
    return SearchTokenizer::tokenize(m_writer, text);
}

} // namespace wf
