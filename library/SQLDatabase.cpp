/*
 * Runs SQL text on one SQLite connection and gives the values back as strings or integers.
 * performQuery copies the rows into buffers that an SQLResult owns and SQLRow indexes, while
 * forEachRow and integerForQuery read straight from the running statement. Single statements with
 * parameters are kept in a hash under their SQL text and shared by all three, so a kept statement
 * must be reset and its bindings cleared after a run. The connection has to be open before a
 * query; failures come back as null, false or nullopt, with SQLite's code in m_lastError.
 */
#include "library/SQLDatabase.h"

#include <QFile>
#include <QUrl>
#include <QFileInfo>
#include <QVarLengthArray>

#include <sqlite3.h>

#include <cctype>
#include <cstring>

// ---- rows and results -----------------------------------------------------------

SQLResult::SQLResult(std::vector<QByteArray> columns, QByteArray texts, std::vector<Cell> cells)
    : m_names(std::move(columns)), m_texts(std::move(texts)), m_cells(std::move(cells))
{
    m_columns = int(m_names.size());
    // The cells lie row after row, so 12 cells under 3 columns make 4 rows. A statement without
    // columns gives 0 rows, which also avoids dividing by zero.
    m_rows = m_columns > 0 ? int(m_cells.size() / size_t(m_columns)) : 0;
}

SQLRow SQLResult::rowAtIndex(int index) const
{
    if (index < 0 || index >= m_rows)
        return {};
    // The row holds a bare pointer to this result and copies nothing, so the result must outlive
    // its rows.
    return SQLRow(this, index);
}

SQLRow SQLResult::SQLRowEnumerator::nextObject()
{
    // The position stops at the row count, so further calls after the end keep giving invalid
    // rows.
    if (!m_result || m_position >= m_result->rowCount())
        return {};
    return m_result->rowAtIndex(m_position++);
}

// A row has one of two sources: a live statement, or a cell range in a built result. The statement
// is tested first here and in the readers below.
bool SQLRow::valid() const
{
    if (m_statement)
        return sqlite3_column_count(m_statement) > 0;
    return m_result && m_row >= 0 && m_result->m_columns > 0;
}

int SQLRow::columnCount() const
{
    if (m_statement)
        return sqlite3_column_count(m_statement);
    return m_result ? m_result->m_columns : 0;
}

namespace {

// The text of a statement's column whose value p is, as a built result
// reads it: NULL is a null text, anything else (an empty blob too) a text.
QString statementText(sqlite3_stmt* statement, int index, const unsigned char* p)
{
    if (!p && sqlite3_column_type(statement, index) == SQLITE_NULL)
        return {};
    QString s = p ? QString::fromUtf8(reinterpret_cast<const char*>(p), sqlite3_column_bytes(statement, index))
                  : QString();
    // A null QString is reserved for SQL NULL. An empty value must therefore become an empty but
    // non-null string, or callers could not tell the two apart.
    if (s.isNull())
        s = QString(QLatin1String(""));
    return s;
}

} // namespace

QString SQLRow::stringForColumnAtIndex(int index) const
{
    if (m_statement) {
        if (index < 0 || index >= sqlite3_column_count(m_statement))
            return {};
        return statementText(m_statement, index, sqlite3_column_text(m_statement, index));
    }
    if (!valid() || index < 0 || index >= m_result->m_columns)
        return {};
    // Row-major index: row 2, column 1 of a result with 3 columns is cell 2 * 3 + 1 = 7.
    const SQLResult::Cell& cell = m_result->m_cells[size_t(m_row) * size_t(m_result->m_columns) + size_t(index)];
    if (cell.length < 0)
        return {};
    QString s = QString::fromUtf8(m_result->m_texts.constData() + cell.start, cell.length);
    if (s.isNull())
        s = QString(QLatin1String(""));
    return s;
}

QString SQLRow::stringForColumnAtIndex(int index, QString* last) const
{
    if (!m_statement || !last || index < 0 || index >= sqlite3_column_count(m_statement)) {
        // Without a live statement, a kept text or a valid index there is nothing to compare.
        // *last still takes the value read, a null one included, so it matches what was returned.
        QString s = stringForColumnAtIndex(index);
        if (last)
            *last = s;
        return s;
    }
    // The value is asked of the statement once, for the test and the text
    // alike.
    const unsigned char* p = sqlite3_column_text(m_statement, index);
    if (p && !last->isEmpty()) {
        const int bytes = sqlite3_column_bytes(m_statement, index);
        // Compares UTF-8 bytes with UTF-16 units, which agree in number for ASCII. Equal counts
        // alone prove nothing: "é" is 2 bytes, as many as "ab" has units, and the loop below stops
        // at its first byte, which is not below 0x80.
        if (bytes == last->size()) {
            // Seven-bit text compared as it is; anything else is read anew.
            const QChar* kept = last->constData();
            int i = 0;
            while (i < bytes && p[i] < 0x80 && kept[i].unicode() == p[i])
                ++i;
            // All bytes matched, so the copy returned shares the kept string's data and no new
            // text is allocated.
            if (i == bytes)
                return *last;
        }
    }
    *last = statementText(m_statement, index, p);
    return *last;
}

qint64 SQLRow::integerForColumnAtIndex(int index) const
{
    // An SQL integer is taken directly, without a round trip through text. Other types go through
    // the string, so NULL and text that is not wholly a number, such as "12abc", give 0.
    if (m_statement && index >= 0 && index < sqlite3_column_count(m_statement) &&
        sqlite3_column_type(m_statement, index) == SQLITE_INTEGER)
        return sqlite3_column_int64(m_statement, index);
    return stringForColumnAtIndex(index).toLongLong();
}

QString SQLRow::stringForColumn(const QString& name) const
{
    // Past this test a row without a statement has a result, so m_result can be followed below.
    if (!valid())
        return {};
    const QByteArray ascii = name.toLatin1();
    if (m_statement) {
        for (int i = 0; i < sqlite3_column_count(m_statement); ++i) {
            // The comparison is byte for byte and case-sensitive: "Title" does not find a column
            // named "title".
            if (ascii == sqlite3_column_name(m_statement, i))
                return stringForColumnAtIndex(i);
        }
        return {};
    }
    for (int i = 0; i < m_result->m_columns; ++i) {
        if (m_result->m_names[size_t(i)] == ascii)
            return stringForColumnAtIndex(i);
    }
    return {};
}

QString SQLRow::description() const
{
    QStringList parts;
    // NULL and empty text look alike here: the values 1, NULL and x give "1 |  | x".
    for (int i = 0; i < columnCount(); ++i)
        parts << stringForColumnAtIndex(i);
    return parts.join(QStringLiteral(" | "));
}

// ---- regexp ---------------------------------------------------------------------------

bool sqlRegexpMatches(const char* pattern, const char* text)
{
    // SQL NULL arrives as a null pointer and counts as no match, as does an empty pattern or an
    // empty text.
    if (!pattern || !text || !*pattern || !*text)
        return false;
    bool wholeWord = false;
    // The two characters "\w" are a switch at the start of the pattern, not part of the text
    // searched for. Alone, with nothing after them, they match nothing.
    if (pattern[0] == '\\' && pattern[1] == 'w') {
        wholeWord = true;
        pattern += 2;
        if (!*pattern)
            return false;
    }
    const char* hit = strcasestr(text, pattern);
    if (!hit)
        return false;
    if (!wholeWord)
        return true;
    const size_t len = strlen(pattern);
    // With the pattern "\wcat", "a cat sat" matches, while "cat, dog" does not, since a comma is
    // not white space. "concat cat" fails too, because the first occurrence is the one tested.
    // hit[-1] is read only when the hit is not at the start of the text, and the casts keep bytes
    // above 0x7F from reaching isspace as negative numbers.
    const bool startOk = hit == text || std::isspace(static_cast<unsigned char>(hit[-1]));
    const bool endOk = hit[len] == '\0' || std::isspace(static_cast<unsigned char>(hit[len]));
    return startOk && endOk;
}

static void regexpFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (argc != 2 || !argv[0] || !argv[1]) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    // SQLite turns "X REGEXP Y" into regexp(Y, X), so the pattern comes first and the column's
    // text second.
    const auto* pattern = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    sqlite3_result_int(ctx, sqlRegexpMatches(pattern, text) ? 1 : 0);
}

// ---- the connection ---------------------------------------------------------------

SQLDatabase::~SQLDatabase() { close(); }

std::unique_ptr<SQLDatabase> SQLDatabase::databaseWithFile(const QString& path)
{
    // The object comes back unopened; the caller still has to call open() or openReadOnly().
    return std::make_unique<SQLDatabase>(path);
}

bool SQLDatabase::open()
{
    // A connection that is already open is kept as it is, even one made by openReadOnly().
    if (mDatabase)
        return true;
    const QByteArray native = QFile::encodeName(mPath);
    sqlite3* db = nullptr;
    // The library's connection lives on the interface thread and is never
    // handed to another: SQLite's own locking of it would only be paid for
    // (a lock and an unlock for every value read, thousands of them when a
    // reading list is shown).
    int rc = sqlite3_open_v2(native.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        m_lastError = rc;
        // SQLite can hand out a handle even when opening fails, and it has to be closed; closing
        // null does nothing. mDatabase stays null, so the failure can be read from lastError() but
        // lastErrorMessage() is empty.
        sqlite3_close(db);
        return false;
    }
    // A read-only file opens read-only without complaint; a library we
    // can't write is not a library we can use.
    if (sqlite3_db_readonly(db, "main") == 1) {
        m_lastError = SQLITE_READONLY;
        sqlite3_close(db);
        return false;
    }
    return setUp(db);
}

bool SQLDatabase::openReadOnly()
{
    if (mDatabase)
        return true;
    sqlite3* db = nullptr;
    // This code stands when the file does not exist, since neither branch below then runs.
    int rc = SQLITE_CANTOPEN;
    if (mPath == QLatin1String(":memory:")) {
        rc = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    } else if (QFileInfo::exists(mPath)) {
        // Going through QUrl percent-encodes characters such as "?", "#" and "%" in the file name,
        // which SQLite would otherwise read as part of the URI's syntax. The path is made absolute
        // because a file URI needs one.
        QUrl uri = QUrl::fromLocalFile(QFileInfo(mPath).absoluteFilePath());
        uri.setQuery(QStringLiteral("mode=ro"));
        rc = sqlite3_open_v2(uri.toString(QUrl::FullyEncoded).toUtf8().constData(), &db,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    }
    if (rc != SQLITE_OK) {
        m_lastError = rc;
        sqlite3_close(db);
        return false;
    }
    return setUp(db);
}

bool SQLDatabase::setUp(sqlite3* db)
{
    // Set before anything can fail, so that close() in the failure branches below finds the handle
    // and releases it.
    mDatabase = db;
    // Waits up to 2000 ms for another connection's lock before a statement gives up with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(mDatabase, 2000);
    for (const char* pragma : {"pragma cache_size=2000;", "pragma default_cache_size=30000;",
                               "pragma temp_store=1;", "pragma auto_vacuum=0;"})
        sqlite3_exec(mDatabase, pragma, nullptr, nullptr, nullptr);
    // Touch the schema: a file that is not a database fails here.
    int rc = sqlite3_exec(mDatabase, "select count(*) from sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        m_lastError = rc;
        close();
        return false;
    }
    // SQLite has the REGEXP operator but no function behind it, and a registration lasts as long
    // as its connection, so this is done at each opening. SQLITE_UTF8 fits the byte strings
    // regexpFunction reads.
    rc = sqlite3_create_function(mDatabase, "regexp", 2, SQLITE_UTF8, nullptr, regexpFunction, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        m_lastError = rc;
        close();
        return false;
    }
    return true;
}

void SQLDatabase::finalizeStatements()
{
    // m_lastLookup points at one of the statements finalized below. Left set, it would let
    // keptLookup hand out a freed statement.
    m_lastLookup = nullptr;
    m_lastLookupSql.clear();
    for (sqlite3_stmt* stmt : std::as_const(m_statements))
        sqlite3_finalize(stmt);
    m_statements.clear();
}

void SQLDatabase::close()
{
    if (!mDatabase)
        return;
    // Kept statements belong to this connection and go first. sqlite3_close_v2 puts off the real
    // closing while a statement is still alive, such as one forEachRow has taken out of the hash.
    // m_lastError is left alone, so setUp's code survives this call.
    finalizeStatements();
    sqlite3_close_v2(mDatabase);
    mDatabase = nullptr;
}

static int bindValue(sqlite3_stmt* stmt, int index, const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return sqlite3_bind_null(stmt, index);
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // Bound as an integer and not as text, because SQLite's comparisons depend on the type;
        // true is stored as 1.
        return sqlite3_bind_int64(stmt, index, v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(stmt, index, v.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        // The byte array is gone when this function returns, so SQLITE_TRANSIENT makes SQLite take
        // its own copy. The same holds for the text below.
        return sqlite3_bind_blob64(stmt, index, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
    }
    default: {
        // Strings come here, and so do types without a case of their own, which are stored as
        // QVariant's text for them.
        const QByteArray t = v.toString().toUtf8();
        return sqlite3_bind_text64(stmt, index, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT,
                                   SQLITE_UTF8);
    }
    }
}

int SQLDatabase::runStatement(sqlite3_stmt* stmt, const QVariantList& params, int* nextParam,
                              std::vector<QByteArray>* names, QByteArray* texts, std::vector<SQLResult::Cell>* cells)
{
    const int paramCount = sqlite3_bind_parameter_count(stmt);
    for (int i = 1; i <= paramCount; ++i) {
        // nextParam runs on across the statements of one query: if the first has one "?" and the
        // second two, they take values 0, then 1 and 2. A missing value is bound as NULL.
        const QVariant v = *nextParam < params.size() ? params.at(*nextParam) : QVariant();
        ++*nextParam;
        const int rc = bindValue(stmt, i, v);
        if (rc != SQLITE_OK)
            return rc;
    }
    // The columns are counted after a step: a kept statement is prepared
    // again there when the schema changed (a "select *" of a table that
    // gained a column).
    int cols = 0;
    bool namesTaken = false;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (!namesTaken) {
            cols = sqlite3_column_count(stmt);
            // Like sqlite3_get_table: the names come from the first
            // statement that yields rows; later rows must match them.
            if (names->empty()) {
                for (int c = 0; c < cols; ++c)
                    names->emplace_back(sqlite3_column_name(stmt, c));
            }
            namesTaken = true;
        }
        // A row of another width is skipped, which keeps the number of cells a multiple of the
        // number of names. SQLResult derives its row count from that.
        if (int(names->size()) != cols)
            continue;
        for (int c = 0; c < cols; ++c) {
            // Text of a value, or null for SQL NULL (asked first: an
            // empty blob gives null text too).
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
            if (!p && sqlite3_column_type(stmt, c) == SQLITE_NULL) {
                cells->push_back(SQLResult::Cell{});
                continue;
            }
            const int n = p ? sqlite3_column_bytes(stmt, c) : 0;
            // The start is an offset and not a pointer, because the buffer may move as it grows.
            // "ab" followed by "cde" gives the cells {0, 2} and {2, 3}.
            cells->push_back(SQLResult::Cell{texts->size(), n});
            texts->append(p, n);
        }
    }
    if (!namesTaken)
        cols = sqlite3_column_count(stmt);
    // A query that finished without a row still names its columns, so an empty result reports its
    // column count. Statements such as an insert have no columns and add nothing.
    if (names->empty() && cols > 0 && rc == SQLITE_DONE && cells->empty()) {
        for (int c = 0; c < cols; ++c)
            names->emplace_back(sqlite3_column_name(stmt, c));
    }
    return rc;
}

std::unique_ptr<SQLResult> SQLDatabase::performQuery(const QString& sql, const QVariantList& params)
{
    if (!mDatabase)
        return nullptr;
    std::vector<QByteArray> names;
    QByteArray texts;
    std::vector<SQLResult::Cell> cells;
    int nextParam = 0;
    int rc = SQLITE_OK;

    if (sqlite3_stmt* kept = m_statements.value(sql, nullptr)) {
        rc = runStatement(kept, params, &nextParam, &names, &texts, &cells);
        // Reset on success and failure alike, before the code is looked at: a statement left in
        // the middle would hold its lock, and old bindings would stay for the next run.
        sqlite3_reset(kept);
        sqlite3_clear_bindings(kept);
        if (rc != SQLITE_DONE) {
            m_lastError = rc;
            return nullptr;
        }
        m_lastError = SQLITE_OK;
        return std::make_unique<SQLResult>(std::move(names), std::move(texts), std::move(cells));
    }

    const QByteArray text = sql.toUtf8();
    const char* tail = text.constData();
    const char* end = text.constData() + text.size();
    while (tail < end) {
        sqlite3_stmt* stmt = nullptr;
        const char* next = nullptr;
        // Compiles one statement and sets next just behind it; the loop goes on from there until
        // the text is used up.
        rc = sqlite3_prepare_v2(mDatabase, tail, int(end - tail), &stmt, &next);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(stmt);
            m_lastError = rc;
            return nullptr;
        }
        // True when this single statement fills the whole text, which must be tested before tail
        // moves on. In "update t set a=?; select ?" neither part qualifies: the first ends too
        // early, the second starts too late. The hash is keyed by the whole text, so a part of it
        // can't be kept there.
        const bool whole = tail == text.constData() && next == end;
        tail = next;
        if (!stmt)
            continue;  // white space or a comment
        // All statements append to the same three buffers, so rows of a later one with the same
        // number of columns follow those already read.
        rc = runStatement(stmt, params, &nextParam, &names, &texts, &cells);
        // One statement with parameters is kept for the next run.
        if (whole && sqlite3_bind_parameter_count(stmt) > 0) {
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
            if (m_statements.size() >= kMaxStatements)
                finalizeStatements();
            m_statements.insert(sql, stmt);
        } else {
            sqlite3_finalize(stmt);
        }
        if (rc != SQLITE_DONE) {
            // The rest of the text is not run. What earlier statements changed stays, unless a
            // transaction around them is rolled back.
            m_lastError = rc;
            return nullptr;
        }
    }
    m_lastError = SQLITE_OK;
    return std::make_unique<SQLResult>(std::move(names), std::move(texts), std::move(cells));
}

sqlite3_stmt* SQLDatabase::keptLookup(const QString& sql)
{
    // The same statement text as the last lookup (a literal's text, most
    // often the very same characters) is found without hashing it.
    if (m_lastLookup && sql.size() == m_lastLookupSql.size()
        && (sql.constData() == m_lastLookupSql.constData() || sql == m_lastLookupSql))
        return m_lastLookup;
    sqlite3_stmt* kept = m_statements.value(sql, nullptr);
    if (kept) {
        m_lastLookup = kept;
        // Holding a copy shares the caller's characters and keeps them alive, so an equal address
        // and size in the quick test above does mean equal text.
        m_lastLookupSql = sql;
    }
    return kept;
}

std::optional<qint64> SQLDatabase::stepForInteger(sqlite3_stmt* kept, int rc)
{
    qint64 value = 0;
    // rc comes in as the result of binding. A failed binding skips the step but still passes
    // through the reset below.
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(kept);
        if (rc == SQLITE_ROW) {
            // As the text of the value reads as a number, like the rows of performQuery.
            if (sqlite3_column_type(kept, 0) == SQLITE_INTEGER) {
                value = sqlite3_column_int64(kept, 0);
            } else if (const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(kept, 0))) {
                // Wraps SQLite's bytes without copying them; they are used up before the reset
                // makes them invalid.
                value = QByteArray::fromRawData(p, sqlite3_column_bytes(kept, 0)).toLongLong();
            }
            // The first row is all that is wanted, so having one counts as finished.
            rc = SQLITE_DONE;
        }
    }
    sqlite3_reset(kept);
    // The callers bind text by address, without a copy. Clearing the bindings here drops those
    // addresses before the callers' buffers go away.
    sqlite3_clear_bindings(kept);
    if (rc != SQLITE_DONE) {
        m_lastError = rc;
        return std::nullopt;
    }
    m_lastError = SQLITE_OK;
    return value;
}

bool SQLDatabase::forEachRow(const QString& sql, const QVariantList& params,
                             const std::function<void(const SQLRow&)>& each)
{
    if (!mDatabase)
        return false;
    // Out of the kept ones while it runs: what each runs can then neither
    // finalize it (a full cache is emptied) nor step it from the middle.
    sqlite3_stmt* stmt = m_statements.take(sql);
    if (stmt == m_lastLookup) {
        // The shortcut must forget the statement too, or an integerForQuery run by each with the
        // same text would find it there and step it.
        m_lastLookup = nullptr;
        m_lastLookupSql.clear();
    }
    if (!stmt) {
        const QByteArray text = sql.toUtf8();
        const int rc = sqlite3_prepare_v2(mDatabase, text.constData(), int(text.size()), &stmt, nullptr);
        if (rc != SQLITE_OK || !stmt) {
            sqlite3_finalize(stmt);
            // Text holding just white space or a comment compiles without an error but gives no
            // statement, which is reported as misuse.
            m_lastError = rc != SQLITE_OK ? rc : SQLITE_MISUSE;
            return false;
        }
    }
    int rc = SQLITE_OK;
    const int paramCount = sqlite3_bind_parameter_count(stmt);
    for (int i = 1; i <= paramCount && rc == SQLITE_OK; ++i)
        rc = bindValue(stmt, i, i <= params.size() ? params.at(i - 1) : QVariant());
    if (rc == SQLITE_OK) {
        // One row object serves the whole loop and reads whatever the statement stands on, so each
        // must copy out the values it wants to keep.
        const SQLRow row(stmt);
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            each(row);
    }
    // Kept as performQuery keeps its statements: those with parameters.
    if (paramCount > 0 && !m_statements.contains(sql) && m_statements.size() < kMaxStatements) {
        // Reached when the hash has room and no entry for this text. While the rows were given
        // out, each may have filled the hash or kept a second statement for the same text; ours is
        // then finalized, since replacing the entry would leak the other one.
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        m_statements.insert(sql, stmt);
    } else {
        sqlite3_finalize(stmt);
    }
    // Set last from the local code, because statements run by each have written their own results
    // to m_lastError.
    m_lastError = rc == SQLITE_DONE ? SQLITE_OK : rc;
    return rc == SQLITE_DONE;
}

std::optional<qint64> SQLDatabase::integerForQuery(const QString& sql, const QVariantList& params)
{
    if (!mDatabase)
        return std::nullopt;
    // The first run of a text finds nothing here and goes through performQuery, which keeps the
    // statement if it has parameters; later runs take the short way.
    sqlite3_stmt* kept = keptLookup(sql);
    if (!kept) {
        // Prepared (and kept, when it has parameters) by the general road.
        const std::unique_ptr<SQLResult> r = performQuery(sql, params);
        if (!r)
            return std::nullopt;
        return r->rowCount() > 0 ? r->rowAtIndex(0).stringForColumnAtIndex(0).toLongLong() : 0;
    }
    // Text is bound without a copy: the bytes live until the reset.
    QVarLengthArray<QByteArray, 2> texts;
    int rc = SQLITE_OK;
    const int paramCount = sqlite3_bind_parameter_count(kept);
    const QVariant none;
    for (int i = 1; i <= paramCount && rc == SQLITE_OK; ++i) {
        const QVariant& v = i <= params.size() ? params.at(i - 1) : none;
        if (v.typeId() == QMetaType::QString && !v.isNull()) {
            texts.append(static_cast<const QString*>(v.constData())->toUtf8());
            const QByteArray& t = texts.back();
            // SQLITE_STATIC tells SQLite to use the bytes where they are, whereas bindValue below
            // has them copied.
            rc = sqlite3_bind_text64(kept, i, t.constData(), sqlite3_uint64(t.size()), SQLITE_STATIC, SQLITE_UTF8);
        } else {
            rc = bindValue(kept, i, v);
        }
    }
    return stepForInteger(kept, rc);
}

std::optional<qint64> SQLDatabase::integerForQuery(const QString& sql, const QString& text)
{
    if (!mDatabase)
        return std::nullopt;
    sqlite3_stmt* kept = keptLookup(sql);
    // The shortcut needs a kept statement and a non-null text; the general overload deals with the
    // rest.
    if (!kept || text.isNull())
        return integerForQuery(sql, QVariantList{text});
    // The keys looked up in bursts (stored URLs, percent-encoded, and
    // fingerprints) are ASCII: narrowed into a buffer on the stack, a lookup
    // then allocates nothing. Anything else goes through the UTF-8 encoder.
    QVarLengthArray<char, 512> ascii;
    // Declared out here and not in the branch that fills it, since SQLite reads its bytes until
    // stepForInteger is done.
    QByteArray t;
    const char* bytes = nullptr;
    qsizetype length = text.size();
    if (length <= ascii.capacity()) {
        const QChar* in = text.constData();
        char* out = ascii.data();
        char16_t seen = 0;
        for (qsizetype i = 0; i < length; ++i) {
            // The units are OR-ed together, so one test after the loop tells whether any was 0x80
            // or above. "abc" gives 0x61 | 0x62 | 0x63 = 0x63 and passes; an "é" (0xE9) sets the
            // high bit, and the narrowed bytes are dropped for the encoder's. An empty text passes
            // with length 0 and is bound as empty text.
            seen |= in[i].unicode();
            out[i] = char(in[i].unicode());
        }
        if (seen < 0x80)
            bytes = out;
    }
    if (!bytes) {
        t = text.toUtf8();
        bytes = t.constData();
        length = t.size();
    }
    // Only statements with at least one parameter are kept, so index 1 exists.
    int rc = sqlite3_bind_text64(kept, 1, bytes, sqlite3_uint64(length), SQLITE_STATIC, SQLITE_UTF8);
    // Any further parameters are NULL, as performQuery binds missing ones.
    return stepForInteger(kept, rc);
}

qint64 SQLDatabase::lastInsertRowId() const
{
    if (!mDatabase)
        return -1;
    // The value belongs to the connection, not to a statement: read it before another insert runs.
    return qint64(sqlite3_last_insert_rowid(mDatabase));
}

QString SQLDatabase::lastErrorMessage() const
{
    if (!mDatabase)
        return {};
    // SQLite keeps this text for its most recent call on the connection, so it should be read
    // right after the failure, before another statement runs.
    return QString::fromUtf8(sqlite3_errmsg(mDatabase));
}

// Counts the rows of the last insert, update or delete to finish; a select leaves the number as it
// was.
int SQLDatabase::changes() const { return mDatabase ? sqlite3_changes(mDatabase) : 0; }

QString SQLDatabase::prepareStringForQuery(const QVariant& object)
{
    if (!object.isValid() || object.isNull())
        return QString(QLatin1String(""));
    QString s = object.toString();
    if (s.isEmpty())
        return QString(QLatin1String(""));
    if (!s.contains(QLatin1Char('\'')))
        return s;
    // "it's" becomes "it''s", which SQL reads as one quote inside a literal. The enclosing quotes
    // are not added here; the caller writes them.
    s.replace(QLatin1Char('\''), QStringLiteral("''"));
    return s;
}
