#include "annotations/NotesSync.h"

#include "platform/AppFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

void copyFiles(const QString& from, const QString& to, const std::function<bool(const QString&)>& wanted)
{
    if (from.isEmpty() || to.isEmpty() || from == to)
        return;
    const QStringList names = QDir(from).entryList(QDir::Files);
    for (const QString& name : names) {
        if (!wanted(name))
            continue;
        const QString target = to + QLatin1Char('/') + name;
        const QString temp = target + QStringLiteral(".wfcopy");
        QFile::remove(temp);
        // Copy beside the target, then rename: a reader of the target (or the
        // sync client) never sees half a file.
        if (!QFile::copy(from + QLatin1Char('/') + name, temp))
            continue;
        QFile::remove(target);
        if (!QFile::rename(temp, target))
            QFile::remove(temp);
    }
}

} // namespace

void syncNotesFromCloud()
{
    // Notes files arrive with the annotation store; there is nothing to merge yet.
}

void syncCloudCache(bool toCloud)
{
    const QString local = wf::AppFolders::localCachePath();
    const QString cloud = wf::AppFolders::cloudCachePath();
    static const QStringList exts{QStringLiteral("xhtml"), QStringLiteral("html"), QStringLiteral("css"),
                                  QStringLiteral("toc")};
    auto wanted = [](const QString& n) { return exts.contains(QFileInfo(n).suffix().toLower()); };
    if (toCloud)
        copyFiles(local, cloud, wanted);
    else
        copyFiles(cloud, local, wanted);
}

void syncCloudCovers(bool toCloud)
{
    const QString local = wf::AppFolders::localCoversPath();
    const QString cloud = wf::AppFolders::cloudCoversPath();
    auto wanted = [](const QString& n) { return n.startsWith(QLatin1String("cover_")); };
    if (toCloud)
        copyFiles(local, cloud, wanted);
    else
        copyFiles(cloud, local, wanted);
}
