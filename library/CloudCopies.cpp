#include "library/CloudCopies.h"

#include "library/Database.h"
#include "platform/Alerts.h"
#include "platform/AppFolders.h"
#include "platform/AtomicFile.h"
#include "platform/Defaults.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <sqlite3.h>

namespace {

constexpr double kKeepDays = 3.0;
const char* const kCopiedCloudTables[] = {"collection_books", "collections", "ebooks_meta", "bookmarks_cloud"};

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

void removeOldCopies(const QDir& dir, const QStringList& old, const QString& newest)
{
    for (const QString& name : old) {
        if (name != newest)
            QFile::remove(dir.filePath(name));
    }
}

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
        QString error;
        if (!wf::copyFileAtomically(local, backup, &error)) {
            qWarning().noquote() << "The library's" << local << "could not be kept as" << backup << ":" << error;
            return false;
        }
        // A journal left by a crash belongs to the old file, never to the new.
        const QString journal = local + QStringLiteral("-journal");
        if (QFileInfo::exists(journal))
            renameOver(journal, backup + QStringLiteral("-journal"));
    }
    return renameOver(checked, local);
}

// "cloud.db.synced" beside cloud.db names the sync folder and the copy in
// it that this machine's cloud.db last matched: the copy it took in, or the
// one it wrote at its last quit. A machine without it for the folder has
// never exchanged its library with that folder: its own library may hold
// nothing the folder's lacks, so it never writes over a copy it has not
// taken in.
QString syncedMarkerPath(const QString& local)
{
    return local + QStringLiteral(".synced");
}

struct SyncedCopy {
    QString folder;
    QString name;
};

SyncedCopy readSyncedMarker(const QString& local)
{
    QFile f(syncedMarkerPath(local));
    if (!f.open(QIODevice::ReadOnly) || f.size() > 64 * 1024)
        return {};
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (lines.size() < 2)
        return {};
    return SyncedCopy{lines.at(0), lines.at(1)};
}

void writeSyncedMarker(const QString& local, const QString& folder, const QString& name)
{
    QString error;
    if (!wf::writeFileAtomically(syncedMarkerPath(local), (folder + QLatin1Char('\n') + name + QLatin1Char('\n')).toUtf8(),
                                 &error))
        qWarning().noquote() << "Which library copy this machine holds could not be noted:" << error;
}

bool isSyncedWith(const SyncedCopy& synced, const QString& folder)
{
    return !synced.name.isEmpty() && QDir::cleanPath(synced.folder) == QDir::cleanPath(folder);
}

// Whether two database files hold the same pages: SQLite's copy changes
// only the header's change counter (24), schema cookie (40) and the
// counter and version written with them (92, 96).
bool sameDatabasePages(const QString& a, const QString& b)
{
    QFile fa(a);
    QFile fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    qint64 at = 0;
    for (;;) {
        const QByteArray ba = fa.read(1 << 16);
        const QByteArray bb = fb.read(1 << 16);
        if (ba.size() != bb.size())
            return false;
        if (ba.isEmpty())
            return true;
        for (qsizetype i = 0; i < ba.size(); ++i) {
            const qint64 offset = at + i;
            if ((offset >= 24 && offset < 28) || (offset >= 40 && offset < 44) || (offset >= 92 && offset < 100))
                continue;
            if (ba.at(i) != bb.at(i))
                return false;
        }
        at += ba.size();
    }
}

// The copies of one naming in the folder, newest first.
QList<QPair<double, QString>> copiesNewestFirst(const QDir& dir, const QString& prefix)
{
    QList<QPair<double, QString>> out;
    const QStringList names = dir.entryList(QDir::Files);
    for (const QString& name : names) {
        double t = 0;
        if (copyTime(name, prefix, &t))
            out.append({t, name});
    }
    std::sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    return out;
}

void announceReplacedLibrary(const QString& copy, const QString& backup)
{
    wf::AlertRequest alert;
    alert.style = wf::AlertRequest::Informational;
    alert.message = QCoreApplication::translate("CloudCopies", "The library's reading lists, book details and page "
                                                               "bookmarks now come from the sync folder.");
    alert.informativeText = QCoreApplication::translate("CloudCopies", "They were taken from “%1”. The ones this "
                                                                       "machine had before are kept as “%2”.")
                                .arg(copy, backup);
    wf::Alerts::report(alert, QStringLiteral("cloud-db-replaced"));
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
    for (const char* table : kCopiedCloudTables) {
        if (!ok)
            break;
        stmt = nullptr;
        ok = sqlite3_prepare_v2(db, "select 1 from sqlite_master where type='table' and name=?", -1, &stmt,
                                nullptr) == SQLITE_OK &&
             sqlite3_bind_text(stmt, 1, table, -1, SQLITE_STATIC) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW;
        sqlite3_finalize(stmt);
    }
    // Each with the columns the library reads and writes.
    for (const auto& [table, probe] : Database::cloudTableProbes(QString())) {
        if (!ok)
            break;
        stmt = nullptr;
        ok = sqlite3_prepare_v2(db, probe.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK;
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
        wf::keepDamagedFile(update);
    }

    const QString folder = wf::AppFolders::cloudDbPath();
    if (folder.isEmpty())
        return;  // no sync folder: the cloud is off
    const QDir dir(folder);
    if (!dir.exists())
        return;
    // A machine that never ran with the current naming (a new one: its
    // start marker is not there yet) still takes in what the others write
    // now; the older naming is read only where no current copy is.
    const QString current = QStringLiteral("cloud2.db.");
    const bool useCurrent = cloud2Naming || !copiesNewestFirst(dir, current).isEmpty();
    const QString prefix = useCurrent ? current : QStringLiteral("cloud.db.");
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

    // The library holds that copy already (it took it in, or wrote it, and
    // has not changed since): nothing to take, and the kept backup stays.
    const SyncedCopy synced = readSyncedMarker(local);
    const bool wasSynced = isSyncedWith(synced, folder);
    if (wasSynced && synced.name == newest && QFileInfo::exists(local)) {
        removeOldCopies(dir, old, newest);
        return;
    }

    // Checked where it will live, before it takes the place of the library's.
    const QString incoming = local + QStringLiteral(".incoming");
    QFile::remove(incoming);
    QString error;
    if (!wf::copyFileAtomically(dir.filePath(newest), incoming, &error) || !isUsableCloudDatabase(incoming)) {
        QFile::remove(incoming);
        qWarning().noquote() << QStringLiteral("The newest cloud copy of the library, %1, is incomplete or damaged "
                                               "(perhaps still arriving); the library keeps its own. %2")
                                    .arg(dir.filePath(newest), error);
        return;
    }
    // A library that never exchanged with this folder loses what it held
    // unless the reader knows where it went (the same pages are no loss).
    const bool tell = !wasSynced && QFileInfo::exists(local) && !sameDatabasePages(incoming, local);
    if (!installCloudDb(incoming, local)) {
        QFile::remove(incoming);
        qWarning().noquote() << "The newest cloud copy of the library could not be put in place of" << local;
        return;
    }
    writeSyncedMarker(local, folder, newest);
    if (tell)
        announceReplacedLibrary(dir.filePath(newest), local + QStringLiteral(".bk"));
    removeOldCopies(dir, old, newest);
}

void noteCloudDatabaseOpened(bool madeNew)
{
    if (madeNew || !wf::Defaults::standard().boolForKey(QStringLiteral("CNotesSyncCloud")))
        QFile::remove(syncedMarkerPath(Database::cloudDbPath()));
}

void copyCloudDatabaseToCloudFolder()
{
    const QString folder = wf::AppFolders::cloudDbPath();
    const QString local = Database::cloudDbPath();
    if (folder.isEmpty() || !QFileInfo::exists(local))
        return;
    // A machine that has not yet taken in the library the folder holds (sync
    // just switched on, or a new sync folder) leaves it alone: its own, new
    // or empty, would otherwise be the newest copy and replace the others'
    // at their next start. It takes the folder's in at its next start first.
    if (!isSyncedWith(readSyncedMarker(local), folder)) {
        for (const auto& copy : copiesNewestFirst(QDir(folder), QStringLiteral("cloud2.db."))) {
            if (isUsableCloudDatabase(QDir(folder).filePath(copy.second))) {
                qWarning().noquote() << "The sync folder holds a library this machine has not taken in yet ("
                                     << copy.second << "); it is taken in at the next start, and this machine's "
                                     << "library is not copied there before.";
                return;
            }
        }
    }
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
        return;
    }
    writeSyncedMarker(local, folder, name);
}
