#pragma once
// A database file made from a fuzz input, for the targets whose input is
// an SQLite file of the program's own (a library copy from another
// machine, a search index left on the disk). Bytes that begin as an SQLite
// file does are the file itself; anything else is SQL run on a new file,
// so that the fuzzer varies tables, types and rows rather than pages. The
// SQL reaches no other file (no ATTACH, no VACUUM INTO), makes no triggers
// (the program never writes any) and is cut short after a bounded number
// of steps. Header only: fuzz targets link no test library.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <sqlite3.h>

#include <functional>

namespace wftest {

namespace fuzzdb {

inline int authorize(void*, int action, const char*, const char*, const char*, const char*)
{
    switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_TEMP_TRIGGER:
        return SQLITE_DENY;
    default:
        return SQLITE_OK;
    }
}

inline int stopLongScripts(void* steps) { return ++*static_cast<int*>(steps) > 20000 ? 1 : 0; }

} // namespace fuzzdb

// The file at path (and any journal of it) made anew from input; prepare
// runs first on the connection the SQL runs on. False when the file could
// not be made; SQL that fails part of the way leaves what it made so far.
inline bool writeDatabaseFromInput(const QString& path, const QByteArray& input,
                                   const std::function<bool(sqlite3*)>& prepare = {})
{
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    if (input.startsWith(QByteArray("SQLite format 3\0", 16))) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(input) == input.size();
    }
    if (input.contains('\0') || input.toLower().contains("vacuum"))
        return false;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    int steps = 0;
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 1 << 20);
    sqlite3_progress_handler(db, 100, fuzzdb::stopLongScripts, &steps);
    const bool ready = !prepare || prepare(db);
    sqlite3_set_authorizer(db, fuzzdb::authorize, nullptr);
    if (ready)
        sqlite3_exec(db, input.constData(), nullptr, nullptr, nullptr);
    sqlite3_set_authorizer(db, nullptr, nullptr);
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    // A transaction the script left open ends here, as it would on disk.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return ready;
}

} // namespace wftest
