#pragma once
// A thin layer over SQLite through which the library runs its statements.
// A result is read whole into memory as text (SQL NULL stays null), so rows
// and columns are read as strings, as the library's statements expect.
// Values from data always travel as bound parameters (integers as integers,
// text as text); prepareStringForQuery is for what is still composed as text.
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

class SQLResult;

class SQLRow {
public:
    SQLRow() = default;
    SQLRow(const SQLResult* result, int row) : m_result(result), m_row(row) {}
    // The row a statement stands on now (SQLDatabase::forEachRow): read
    // from the statement itself, valid until its next step.
    explicit SQLRow(sqlite3_stmt* statement) : m_statement(statement) {}

    bool valid() const;
    // The value as text; null for an index out of range, an invalid row or NULL.
    QString stringForColumnAtIndex(int index) const;
    // The same, sharing the text of *last when the value is the same text
    // (then no new string is made), and kept in *last: for a column of few
    // values read row after row (a list's authors, languages, kinds).
    QString stringForColumnAtIndex(int index, QString* last) const;
    // The value as stringForColumnAtIndex(index).toLongLong() reads it.
    qint64 integerForColumnAtIndex(int index) const;
    // The value of the first column with exactly that name; null when none.
    QString stringForColumn(const QString& name) const;
    int columnCount() const;
    QString description() const;  // the values joined by " | "

private:
    const SQLResult* m_result = nullptr;
    int m_row = -1;
    sqlite3_stmt* m_statement = nullptr;
};

class SQLResult {
public:
    // One cell: where its text starts in the result's buffer and its length
    // in bytes; a length below 0 is SQL NULL.
    struct Cell {
        qsizetype start = 0;
        qsizetype length = -1;
    };
    // The cells, rows × columns, all texts in one buffer (a result of
    // thousands of rows is then a few allocations, not one per value).
    SQLResult(std::vector<QByteArray> columns, QByteArray texts, std::vector<Cell> cells);

    int rowCount() const { return m_rows; }
    int columnCount() const { return m_columns; }
    // Valid for 0 … rowCount()-1; an invalid row beyond.
    SQLRow rowAtIndex(int index) const;

    class SQLRowEnumerator {
    public:
        explicit SQLRowEnumerator(const SQLResult* result) : m_result(result) {}
        // The next row, or an invalid one after the last.
        SQLRow nextObject();

    private:
        const SQLResult* m_result;
        int m_position = 0;
    };
    SQLRowEnumerator rowEnumerator() const { return SQLRowEnumerator(this); }

    // Range-for over the rows.
    struct Iterator {
        const SQLResult* r;
        int i;
        SQLRow operator*() const { return r->rowAtIndex(i); }
        Iterator& operator++() { ++i; return *this; }
        bool operator!=(const Iterator& o) const { return i != o.i; }
    };
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, m_rows}; }

private:
    friend class SQLRow;
    std::vector<QByteArray> m_names;
    QByteArray m_texts;
    std::vector<Cell> m_cells;  // rows × columns
    int m_rows = 0;
    int m_columns = 0;
};

class SQLDatabase {
public:
    SQLDatabase() = default;
    explicit SQLDatabase(const QString& path) : mPath(path) {}
    ~SQLDatabase();
    SQLDatabase(const SQLDatabase&) = delete;
    SQLDatabase& operator=(const SQLDatabase&) = delete;

    static std::unique_ptr<SQLDatabase> databaseWithFile(const QString& path);

    // Opens (creating the file when missing), sets the pragmas and registers
    // "regexp"; true on success. Opens read-write; a file that is not a
    // database or can't be written fails here rather than at first use.
    bool open();
    // Opens an existing file only for reading: nothing is written to it, nor
    // beside it (no journal made). Databases attached later are opened the
    // same way when attached by a "file:" URI with "mode=ro". The path
    // ":memory:" opens a database in memory, for writing: nothing of it is
    // kept anywhere.
    bool openReadOnly();
    void close();
    bool isOpen() const { return mDatabase != nullptr; }
    QString path() const { return mPath; }

    // Runs the statement(s) with the parameters bound in order ("?"); the
    // rows of the last statement that gave any, or null on failure (see
    // lastError). Without an open connection: null, lastError unchanged.
    std::unique_ptr<SQLResult> performQuery(const QString& sql, const QVariantList& params = {});
    // The same with the values given as arguments, each bound in order to
    // the statement's "?" parameters (never spliced into its text).
    template <typename... Values>
    std::unique_ptr<SQLResult> performQueryWithFormat(const QString& sql, const Values&... values)
    {
        return performQuery(sql, QVariantList{QVariant(values)...});
    }

    // Runs one statement and gives each row to each as it is stepped, read
    // from the statement without a result being built: for queries of
    // thousands of rows that are made into objects at once (a reading
    // list's members). each may run other statements, not this one. False
    // on failure (see lastError); rows given before a failure stay given.
    bool forEachRow(const QString& sql, const QVariantList& params, const std::function<void(const SQLRow&)>& each);

    // The first column of the first row as an integer (0 when there is no
    // row or it is NULL), for single-value lookups run thousands of times in
    // a row, a book by its URL while a folder is shown: the kept statement
    // runs without a result being built. nullopt on failure (see lastError).
    std::optional<qint64> integerForQuery(const QString& sql, const QVariantList& params = {});
    // The same with one text parameter, as most such lookups have.
    std::optional<qint64> integerForQuery(const QString& sql, const QString& text);

    qint64 lastInsertRowId() const;  // -1 when closed
    int lastError() const { return m_lastError; }
    QString lastErrorMessage() const;
    int changes() const;

    // Text safe inside single quotes: numbers as their text, null and empty
    // as "", every single quote doubled.
    static QString prepareStringForQuery(const QVariant& object);

    sqlite3* handle() const { return mDatabase; }

private:
    // Statements with parameters are the ones run again and again (a book
    // looked up by URL, thousands of times while a folder is shown): they
    // are prepared once and kept, reset after each run so that none holds
    // a lock. Finalized when the connection closes, or all at once when
    // kMaxStatements are kept.
    static constexpr int kMaxStatements = 64;
    // The pragmas and "regexp" on a connection just opened; it becomes ours.
    bool setUp(sqlite3* db);
    void finalizeStatements();
    // integerForQuery's kept statement for the text, or null when none is kept yet.
    sqlite3_stmt* keptLookup(const QString& sql);
    // Steps the bound statement for its first value and resets it.
    std::optional<qint64> stepForInteger(sqlite3_stmt* kept, int bindResult);
    // Binds, steps and reads the rows of one statement into the result's
    // parts; the last step's code.
    int runStatement(sqlite3_stmt* stmt, const QVariantList& params, int* nextParam, std::vector<QByteArray>* names,
                     QByteArray* texts, std::vector<SQLResult::Cell>* cells);

    sqlite3* mDatabase = nullptr;
    int m_lastError = 0;
    QString mPath;
    QHash<QString, sqlite3_stmt*> m_statements;
    // The kept statement integerForQuery ran last, and its text.
    sqlite3_stmt* m_lastLookup = nullptr;
    QString m_lastLookupSql;
};

// The "regexp" SQL function's test, exposed for tests: a plain substring,
// ASCII case folded; a leading "\w" asks for the first occurrence to stand
// between white space (or the ends).
bool sqlRegexpMatches(const char* pattern, const char* text);
