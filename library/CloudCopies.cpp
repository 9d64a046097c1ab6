#include "library/CloudCopies.h"

#include "library/Database.h"
#include "platform/AppFolders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <cmath>
#include <cstdio>

#include <sqlite3.h>

namespace {

constexpr double kKeepDays = 3.0;
const char* const kCloudTables[] = {"collection_books", "collections", "ebooks_meta", "bookmarks_cloud"};

quint32 bigEndian(const QByteArray& b, int at, int size)
{
    quint32 v = 0;
    for (int i = 0; i < size; ++i)
        v = (v << 8) | quint8(b.at(at + i));
    return v;
}

// Replaces target by source in one step (both in one folder).
bool renameOver(const QString& source, const QString& target)
{
    return std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0;
}

double secondsNow() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

// The time in a copy's name after the prefix; false for anything else
// (a temporary ".part", a sync client's conflict copy).
bool copyTime(const QString& name, const QString& prefix, double* time)
{
    if (!name.startsWith(prefix))
        return false;
    bool ok = false;
    const double t = name.mid(prefix.size()).toDouble(&ok);
    if (!ok || !std::isfinite(t))
        return false;
    *time = t;
    return true;
}

// Puts a checked file in place of cloud.db, keeping what it replaces.
bool installCloudDb(const QString& checked, const QString& local)
{
    const QString backup = local + QStringLiteral(".bk");
    if (QFileInfo::exists(local)) {
        const QString tmp = backup + QStringLiteral(".tmp");
        QFile::remove(tmp);
        if (!QFile::copy(local, tmp))
            return false;
        if (!renameOver(tmp, backup)) {
            QFile::remove(tmp);
            return false;
        }
        // A journal left by a crash belongs to the old file, never to the new.
        const QString journal = local + QStringLiteral("-journal");
        if (QFileInfo::exists(journal))
            renameOver(journal, backup + QStringLiteral("-journal"));
    }
    return renameOver(checked, local);
}

} // namespace

bool isUsableCloudDatabase(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = f.size();
    const QByteArray header = f.read(100);
    f.close();
    if (header.size() < 100 || !header.startsWith(QByteArray("SQLite format 3\0", 16)))
        return false;
    // A copy still arriving is shorter than the pages its header counts.
    quint32 pageSize = bigEndian(header, 16, 2);
    if (pageSize == 1)
        pageSize = 65536;
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0 || size % pageSize != 0)
        return false;
    const quint32 changeCounter = bigEndian(header, 24, 4);
    const quint32 pageCount = bigEndian(header, 28, 4);
    const quint32 validFor = bigEndian(header, 92, 4);
    if (validFor == changeCounter && pageCount > 0 && quint64(size) != quint64(pageSize) * pageCount)
        return false;

    sqlite3* db = nullptr;
    const QByteArray native = QFile::encodeName(path);
    if (sqlite3_open_v2(native.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    bool ok = true;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "pragma quick_check", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        ok = text && qstrcmp(text, "ok") == 0;
    } else {
        ok = false;
    }
    sqlite3_finalize(stmt);
    for (const char* table : kCloudTables) {
        if (!ok)
            break;
        stmt = nullptr;
        ok = sqlite3_prepare_v2(db, "select 1 from sqlite_master where type='table' and name=?", -1, &stmt,
                                nullptr) == SQLITE_OK &&
             sqlite3_bind_text(stmt, 1, table, -1, SQLITE_STATIC) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW;
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return ok;
}

void restoreCloudDatabase(bool cloud2Naming)
{
    const QString local = Database::cloudDbPath();
    const QString update = local + QStringLiteral(".update");
    if (QFileInfo::exists(update)) {
        if (isUsableCloudDatabase(update) && installCloudDb(update, local))
            return;
        qWarning().noquote() << QStringLiteral("The library's replacement %1 is not a whole library database; it "
                                               "was set aside and not used.")
                                    .arg(update);
        renameOver(update, update + QStringLiteral(".bad"));
    }

    const QString folder = wf::AppFolders::cloudDbPath();
    if (folder.isEmpty())
        return;  // no sync folder: the cloud is off
    const QDir dir(folder);
    if (!dir.exists())
        return;
    const QString prefix = cloud2Naming ? QStringLiteral("cloud2.db.") : QStringLiteral("cloud.db.");
    const double now = secondsNow();
    QString newest;
    double newestTime = -1;
    QStringList old;
    const QStringList names = dir.entryList(QDir::Files);
    for (const QString& name : names) {
        double t = 0;
        if (!copyTime(name, prefix, &t)) {
            // A copy cut short by a crash at quit, long ago.
            if (name.startsWith(prefix) && name.endsWith(QStringLiteral(".part")) &&
                QFileInfo(dir.filePath(name)).lastModified().secsTo(QDateTime::currentDateTime()) > kKeepDays * 86400)
                QFile::remove(dir.filePath(name));
            continue;
        }
        if ((now - t) / 86400.0 > kKeepDays)
            old.append(name);
        if (t > newestTime) {
            newestTime = t;
            newest = name;
        }
    }
    if (newest.isEmpty())
        return;

    // Checked where it will live, before it takes the place of the library's.
    const QString incoming = local + QStringLiteral(".incoming");
    QFile::remove(incoming);
    if (!QFile::copy(dir.filePath(newest), incoming) || !isUsableCloudDatabase(incoming)) {
        QFile::remove(incoming);
        qWarning().noquote() << QStringLiteral("The newest cloud copy of the library, %1, is incomplete or damaged "
                                               "(perhaps still arriving); the library keeps its own.")
                                    .arg(dir.filePath(newest));
        return;
    }
    if (!installCloudDb(incoming, local)) {
        QFile::remove(incoming);
        qWarning().noquote() << "The newest cloud copy of the library could not be put in place of" << local;
        return;
    }
    for (const QString& name : std::as_const(old)) {
        if (name != newest)
            QFile::remove(dir.filePath(name));
    }
}

void copyCloudDatabaseToCloudFolder()
{
    const QString folder = wf::AppFolders::cloudDbPath();
    const QString local = Database::cloudDbPath();
    if (folder.isEmpty() || !QFileInfo::exists(local))
        return;
    const QString name = QString::asprintf("cloud2.db.%f", secondsNow());
    const QString target = QDir(folder).filePath(name);
    const QString part = target + QStringLiteral(".part");
    QFile::remove(part);

    // Through SQLite's own copy, which reads the file as one consistent
    // database (a journal left by a crash is rolled back first).
    sqlite3* src = nullptr;
    sqlite3* dst = nullptr;
    bool ok = sqlite3_open_v2(QFile::encodeName(local).constData(), &src, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
              sqlite3_open_v2(QFile::encodeName(part).constData(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                              nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_backup* backup = sqlite3_backup_init(dst, "main", src, "main");
        ok = backup && sqlite3_backup_step(backup, -1) == SQLITE_DONE;
        ok = sqlite3_backup_finish(backup) == SQLITE_OK && ok;
    }
    sqlite3_close(src);
    ok = sqlite3_close(dst) == SQLITE_OK && ok;
    if (!ok || !isUsableCloudDatabase(part) || !renameOver(part, target)) {
        QFile::remove(part);
        QFile::remove(part + QStringLiteral("-journal"));
        qWarning().noquote() << "The library could not be copied to the sync folder" << folder;
    }
}
