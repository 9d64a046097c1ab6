#pragma once
// SQLite as it finds a folder it can't write (a read-only mount, a folder
// of another user), whoever runs the tests (the superuser writes anywhere):
// while one of these lives, every database file that exists opens, but only
// for reading, and no file can be made (a journal, a new database) or
// removed. Databases in memory and temporary files are left alone. Main
// thread; one at a time.
#include <sqlite3.h>

#include <cstring>

namespace wftest {

class ScopedReadOnlySqlite {
public:
    ScopedReadOnlySqlite()
    {
        s_base = sqlite3_vfs_find(nullptr);
        m_vfs = *s_base;
        m_vfs.zName = "wf-read-only";
        m_vfs.pNext = nullptr;
        m_vfs.xOpen = &open;
        m_vfs.xDelete = &remove;
        sqlite3_vfs_register(&m_vfs, 1);
    }
    ~ScopedReadOnlySqlite()
    {
        sqlite3_vfs_unregister(&m_vfs);
        sqlite3_vfs_register(s_base, 1);
    }
    ScopedReadOnlySqlite(const ScopedReadOnlySqlite&) = delete;
    ScopedReadOnlySqlite& operator=(const ScopedReadOnlySqlite&) = delete;

private:
    static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
    {
        if (!name)  // a temporary file of SQLite's own
            return s_base->xOpen(s_base, name, file, flags, outFlags);
        int exists = 0;
        s_base->xAccess(s_base, name, SQLITE_ACCESS_EXISTS, &exists);
        if (!exists) {
            file->pMethods = nullptr;
            return SQLITE_CANTOPEN;
        }
        flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
        return s_base->xOpen(s_base, name, file, flags, outFlags);
    }
    static int remove(sqlite3_vfs*, const char*, int) { return SQLITE_IOERR_DELETE; }

    static inline sqlite3_vfs* s_base = nullptr;
    sqlite3_vfs m_vfs{};
};

} // namespace wftest
