#pragma once
// books.db of this machine for the fuzz targets that start the library:
// made once with the rows a target needs, each input then starting from a
// copy of it (making a library anew costs most of a run). Header only:
// fuzz targets link no test library; a target using it includes
// "library/Database.h" itself, so that it links the library.
#include <QByteArray>
#include <QString>

#include "library/Database.h"
#include "platform/AppFolders.h"
#include "support/FuzzEnvironment.h"

namespace wftest {

// The bytes of a new library after sql (with params) has run on it.
inline QByteArray makeFuzzLibrary(const QString& sql, const QVariantList& params = {})
{
    FuzzEnvironment::clearFolder(wf::AppFolders::applicationDataFolder());
    Database* db = Database::sharedDatabase();
    if (!db || db->executeSQL(sql, params) != 0)
        __builtin_trap();  // the environment is wrong, not the code
    Database::resetSharedForTesting();
    const QByteArray bytes = FuzzEnvironment::readFile(Database::booksDbPath());
    if (bytes.isEmpty())
        __builtin_trap();
    return bytes;
}

// The library closed, its data folder emptied and books.db put back as made.
inline void startFromFuzzLibrary(const QByteArray& library)
{
    Database::resetSharedForTesting();
    FuzzEnvironment::clearFolder(wf::AppFolders::applicationDataFolder());
    if (!FuzzEnvironment::writeFile(Database::booksDbPath(), library))
        __builtin_trap();
}

} // namespace wftest
