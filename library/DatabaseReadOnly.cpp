// The library read as it is, when its folder can't be written: a full disk
// or a folder made read-only leaves nothing to lose by reading, and a
// reader would rather read than be shown the door. Nothing is written to
// the library's files or made beside them; the changes a reader makes in
// such a run fail as any statement on a read-only database does.
#include "library/Database.h"

#include "library/DatabaseRows.h"
#include "platform/Alerts.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>

#include <sqlite3.h>

using namespace dbrows;

namespace {
const QString kInMemory = QStringLiteral(":memory:");
} // namespace

bool Database::attachCloudDbReadOnly(const QString& cloudPath)
{
    if (QFileInfo::exists(cloudPath)) {
        // Attached by URI: a plain path would be opened for writing, and
        // made when missing.
        QUrl uri = QUrl::fromLocalFile(QFileInfo(cloudPath).absoluteFilePath());
        uri.setQuery(QStringLiteral("mode=ro"));
        if (executeSQL(QStringLiteral("attach database ? as clouddb"), {uri.toString(QUrl::FullyEncoded)}) ==
            SQLITE_OK) {
            bool usable = executeSQL(QStringLiteral("select count(*) from clouddb.sqlite_master")) == SQLITE_OK;
            for (const auto& [table, probe] : cloudTableProbes(QStringLiteral("clouddb.")))
                usable = usable && query(probe) != nullptr;
            if (usable)
                return true;
            executeSQL(QStringLiteral("detach database clouddb"));
        }
    }
    executeSQL(QStringLiteral("attach database ? as clouddb"), {kInMemory});
    return false;
}

bool Database::initDatabaseReadOnly(const QString& path)
{
    if (m_sqlDatabase)
        return false;
    m_readOnly = true;
    qint64 version = 0;
    auto sql = SQLDatabase::databaseWithFile(path);
    if (sql->openReadOnly()) {
        m_sqlDatabase = std::move(sql);
        version = firstInteger(query(QStringLiteral("select version from bookshelf")).get(), "version");
    }
    if (version == 0) {
        // No library to read: a new one, kept in memory for this run.
        m_sqlDatabase = SQLDatabase::databaseWithFile(kInMemory);
        if (!m_sqlDatabase->openReadOnly()) {
            m_sqlDatabase.reset();
            return false;
        }
    }
    const QString cloudPath = QFileInfo(path).absolutePath() + QStringLiteral("/cloud.db");
    bool cloudTaken = attachCloudDbReadOnly(cloudPath);
    const bool ready = version == 0 ? createNewLibrary() : ensureCloudTables();
    if (!ready && cloudTaken) {
        // A cloud.db that lacks what the library needs, and can't be given
        // it: the library goes on with an empty one in memory.
        if (m_inTransaction)
            rollbackTransaction();
        executeSQL(QStringLiteral("detach database clouddb"));
        cloudTaken = attachCloudDbReadOnly(QString());
        if (!(version == 0 ? createNewLibrary() : ensureCloudTables())) {
            if (m_inTransaction)
                rollbackTransaction();
            m_sqlDatabase.reset();
            return false;
        }
    } else if (!ready) {
        if (m_inTransaction)
            rollbackTransaction();
        m_sqlDatabase.reset();
        return false;
    }
    addDefaultFields();
    initFolderArray();
    qInfo("the library %s is opened read-only", qPrintable(path));
    return true;
}

void Database::tellLibraryIsReadOnly(int why)
{
    const QString folder = QFileInfo(booksDbPath()).absolutePath();
    wf::AlertRequest alert;
    alert.style = wf::AlertRequest::Warning;
    alert.message = QCoreApplication::translate("Database", "Wrenfield can't save anything in its library folder.");
    const QString cause =
        (why & 0xff) == SQLITE_FULL
            ? QCoreApplication::translate("Database", "The disk that holds “%1” is full.").arg(folder)
            : QCoreApplication::translate("Database", "The folder “%1” can't be written.").arg(folder);
    alert.informativeText =
        cause + QLatin1Char(' ') +
        QCoreApplication::translate("Database",
                                    "The library is opened read-only: books open and can be read, but nothing is "
                                    "saved (notes, bookmarks, reading lists, recent books) until there is room on "
                                    "the disk again, or the folder can be written again, and Wrenfield is started "
                                    "again.");
    wf::Alerts::report(alert, QStringLiteral("library-read-only"));
}
