// The SQLite pieces the index's writing, reading and searching share.
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QString>
#include <QVariantMap>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <utility>

// Wraps raw SQLite calls so that statement lifetime, the connection's stop handler and error
// logging are handled in one place. A caller tests a Stmt for a failed prepare, opens a StmtUse on
// it, binds, steps, and reads the columns before the scope resets it. A CancelScope around the
// stepping makes SQLite poll a flag or a Stop, so a long statement can end early with an error
// code.
Q_DECLARE_LOGGING_CATEGORY(lcSearchIndex)

namespace wf::searchindex {

// A prepared statement that is reset (not finalized) after each use.
class Stmt {
public:
    Stmt() = default;
    Stmt(sqlite3* db, const char* sql)
    {
        // The persistent flag tells SQLite that the statement will be kept and reused. A failed
        // prepare leaves the object null, which operator bool reports.
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr) != SQLITE_OK) {
            qCWarning(lcSearchIndex) << "prepare failed:" << sqlite3_errmsg(db);
            m_stmt = nullptr;
        }
    }
    ~Stmt() { sqlite3_finalize(m_stmt); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    Stmt(Stmt&& other) noexcept : m_stmt(std::exchange(other.m_stmt, nullptr)) {}
    Stmt& operator=(Stmt&& other) noexcept
    {
        // The statement held until now moves to other, whose destructor finalizes it.
        std::swap(m_stmt, other.m_stmt);
        return *this;
    }

    explicit operator bool() const { return m_stmt != nullptr; }
    sqlite3_stmt* get() const { return m_stmt; }

    void bindText(int i, const QString& text)
    {
        // A null QString is stored as SQL NULL, while an empty but non-null one is stored as an
        // empty string.
        if (text.isNull()) {
            sqlite3_bind_null(m_stmt, i);
            return;
        }
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy, needed because utf8 is gone when this
        // returns.
        sqlite3_bind_text(m_stmt, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void bindInt(int i, qint64 v) { sqlite3_bind_int64(m_stmt, i, v); }
    int step() { return sqlite3_step(m_stmt); }
    void reset()
    {
        sqlite3_reset(m_stmt);
        // A reset alone keeps the bound values, so they are cleared too and cannot leak into the
        // next use, be it text or a pointer to an object that has since died.
        sqlite3_clear_bindings(m_stmt);
    }
    qint64 intAt(int i) const { return sqlite3_column_int64(m_stmt, i); }
    QByteArray blobAt(int i) const
    {
        // The bytes are copied, so the result outlives the next step or reset, which invalidates
        // SQLite's buffer.
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(m_stmt, i)), sqlite3_column_bytes(m_stmt, i));
    }
    double doubleAt(int i) const { return sqlite3_column_double(m_stmt, i); }
    QString textAt(int i) const
    {
        if (sqlite3_column_type(m_stmt, i) == SQLITE_NULL)
            return {};
        // The text is fetched before its length: the fetch may convert the value to UTF-8, and the
        // byte count must be that of the converted form.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
        return QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, i));
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// Resets the statement when the scope ends, whatever happened.
struct StmtUse {
    explicit StmtUse(Stmt& s) : stmt(s) {}
    ~StmtUse() { stmt.reset(); }
    Stmt& stmt;
};

inline bool exec(sqlite3* db, const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    qCWarning(lcSearchIndex) << "statement failed:" << (message ? message : "") << sql;
    sqlite3_free(message);
    return false;
}

inline QVariantMap propertiesFromText(const QString& text)
{
    // Empty text, malformed JSON and JSON that is not an object all give an empty map.
    if (text.isEmpty())
        return {};
    return QJsonDocument::fromJson(text.toUtf8()).toVariant().toMap();
}

inline int progressCallback(void* flag)
{
    return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

// What stops a search's statements: its flag, set from any thread, or a
// moment past which they stop by themselves (and say so in overran).
struct Stop {
    const std::atomic<bool>* cancelled = nullptr;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::atomic<bool>* overran = nullptr;
};

inline int stopCallback(void* p)
{
    const Stop* stop = static_cast<const Stop*>(p);
    // The flag is looked at before the clock, so a search both cancelled and late counts as
    // cancelled and leaves overran alone.
    if (stop->cancelled && stop->cancelled->load())
        return 1;
    if (stop->deadline && std::chrono::steady_clock::now() >= *stop->deadline) {
        if (stop->overran)
            stop->overran->store(true);
        return 1;
    }
    return 0;
}

// While it lives, the connection stops its statement when the flag is set
// (or what stop names happens).
struct CancelScope {
    // SQLite holds one progress handler per connection, so scopes on the same connection must not
    // nest: the inner one's end would remove the outer one's handler. The flag must outlive the
    // scope.
    CancelScope(sqlite3* db, const std::atomic<bool>* flag) : db(db)
    {
        if (flag)
            sqlite3_progress_handler(db, 1000, progressCallback, const_cast<std::atomic<bool>*>(flag));
    }
    CancelScope(sqlite3* db, const Stop* stop) : db(db)
    {
        if (stop)
            sqlite3_progress_handler(db, 1000, stopCallback, const_cast<Stop*>(stop));
    }
    ~CancelScope() { sqlite3_progress_handler(db, 0, nullptr, nullptr); }
    sqlite3* db;
};

} // namespace wf::searchindex
