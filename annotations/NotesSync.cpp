#include "annotations/NotesSync.h"

#include "annotations/NotesStore.h"
#include "platform/AppFolders.h"
#include "platform/AtomicFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cmath>
#include <functional>

namespace wf {

namespace {

std::function<bool(const QString&, const QString&)>& copyFailure()
{
    static std::function<bool(const QString&, const QString&)> fails;
    return fails;
}

bool copyForSync(const QString& from, const QString& to)
{
    if (copyFailure() && copyFailure()(from, to))
        return false;
    return copyFileAtomically(from, to);
}

void copyFiles(const QString& from, const QString& to, bool replace,
               const std::function<bool(const QString&)>& wanted)
{
    if (from.isEmpty() || to.isEmpty() || from == to)
        return;
    const QStringList names = QDir(from).entryList(QDir::Files);
    for (const QString& name : names) {
        if (!wanted(name))
            continue;
        const QString target = QDir(to).filePath(name);
        if (!replace && QFileInfo::exists(target))
            continue;
        copyForSync(QDir(from).filePath(name), target);
    }
}

// The stamp of a local file uploaded because the cloud had no copy of it:
// older than any real write.
constexpr double kFirstUploadStamp = 10000;

// One member of a cloud group: a copy or a deletion marker of one notes file.
struct CloudMember {
    QString name;
    bool marker = false;
    double stamp = 0;
};

// The file's time to the millisecond, as the names carry it.
qint64 stampMsecs(double stamp)
{
    return qint64(std::llround(stamp * 1000.0));
}

void removeMembers(const QString& cloud, const QList<CloudMember>& members, const QString& keep)
{
    for (const CloudMember& m : members)
        if (m.name != keep)
            QFile::remove(QDir(cloud).filePath(m.name));
}

void applyGroup(const QString& local, const QString& cloud, const QString& base, const QList<CloudMember>& members)
{
    // The newest stamp wins; the first met among equals; 0 or less never.
    const CloudMember* winner = nullptr;
    for (const CloudMember& m : members)
        if (m.stamp > 0 && (!winner || m.stamp > winner->stamp))
            winner = &m;
    if (!winner)
        return;
    const QString localPath = QDir(local).filePath(base);
    const QFileInfo localInfo(localPath);
    const qint64 winnerMs = stampMsecs(winner->stamp);
    if (localInfo.exists()) {
        const qint64 localMs = localInfo.lastModified().toMSecsSinceEpoch();
        if (localMs > winnerMs) {
            // Changed here after the newest cloud copy was made: this file
            // wins, and the cloud gets it in place of the older ones.
            const QString name = cloudCopyName(base, localMs);
            if (copyForSync(localPath, QDir(cloud).filePath(name)))
                removeMembers(cloud, members, name);
            return;
        }
        if (localMs == winnerMs && !winner->marker) {
            // This file is the winner itself, written here.
            removeMembers(cloud, members, winner->name);
            return;
        }
    }
    if (winner->marker) {
        if (localInfo.exists() && !QFile::remove(localPath))
            return;
    } else {
        // Replaced in one piece; a copy that fails keeps the local notes
        // and the cloud copies for the next start.
        if (!copyForSync(QDir(cloud).filePath(winner->name), localPath))
            return;
        // The copy carries its write's time (a first upload's made-up
        // time is no time to show).
        if (winner->stamp > kFirstUploadStamp)
            setNoteFileTime(localPath, winnerMs);
    }
    removeMembers(cloud, members, winner->name);
}

} // namespace

void setCopyFailureForTesting(std::function<bool(const QString& from, const QString& to)> fails)
{
    copyFailure() = std::move(fails);
}

bool setNoteFileTime(const QString& path, qint64 ms)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    return f.setFileTime(QDateTime::fromMSecsSinceEpoch(ms), QFileDevice::FileModificationTime);
}

void syncNotesFromCloud()
{
    const QString cloud = AppFolders::cloudNotesPath();
    const QString local = AppFolders::applicationNotesFolder();
    if (cloud.isEmpty() || local.isEmpty())
        return;

    // 1. The cloud folder grouped by notes file: "<name>.<stamp>" and
    //    "<name>.del.<stamp>", where <name> ends in ".pnote" or ".xnote2".
    QHash<QString, QList<CloudMember>> groups;
    const QStringList cloudNames = QDir(cloud).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : cloudNames) {
        const qsizetype first = name.indexOf(QLatin1Char('.'));
        if (first < 0)
            continue;
        const qsizetype second = name.indexOf(QLatin1Char('.'), first + 1);
        if (second < 0)
            continue;
        const QString base = name.left(second);
        if (!isNoteFileName(base))
            continue;
        CloudMember m;
        m.name = name;
        QString rest = name.mid(second + 1);
        if (rest.startsWith(QLatin1String("del."))) {
            m.marker = true;
            rest = rest.mid(4);
        }
        bool ok = false;
        const double stamp = rest.toDouble(&ok);
        m.stamp = ok && std::isfinite(stamp) ? stamp : 0;
        groups[base].append(m);
    }

    // 2. What the cloud lacks goes up, stamped older than any real write.
    const QStringList localNames = QDir(local).entryList(QDir::Files);
    for (const QString& name : localNames)
        if (isNoteFileName(name) && !groups.contains(name))
            copyForSync(QDir(local).filePath(name), QDir(cloud).filePath(name + QStringLiteral(".10000")));

    // 3. Each book: the newest wins.
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        applyGroup(local, cloud, it.key(), it.value());
}

void syncCloudCache(bool toCloud)
{
    const QString local = AppFolders::localCachePath();
    const QString cloud = AppFolders::cloudCachePath();
    static const QStringList exts{QStringLiteral("xhtml"), QStringLiteral("html"), QStringLiteral("css"),
                                  QStringLiteral("toc")};
    auto wanted = [](const QString& n) { return exts.contains(QFileInfo(n).suffix().toLower()); };
    if (toCloud)
        copyFiles(local, cloud, false, wanted);
    else
        copyFiles(cloud, local, true, wanted);
}

void syncCloudCovers(bool toCloud)
{
    const QString local = AppFolders::localCoversPath();
    const QString cloud = AppFolders::cloudCoversPath();
    auto wanted = [](const QString& n) { return n.startsWith(QLatin1String("cover_")); };
    if (toCloud)
        copyFiles(local, cloud, false, wanted);
    else
        copyFiles(cloud, local, true, wanted);
}

} // namespace wf
