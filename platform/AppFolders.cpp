/*
 * Resolves the support and cloud folders and their named sub-folders, creating them when needed
 * and remembering the paths. Sub-folder requests first resolve their parent, then look in a cache
 * under the mutex, and reach makeSub only on a miss. The cache and cover folders choose between
 * cloud and local copies at each call, while the per-book values go straight to the user defaults.
 */
#include "platform/AppFolders.h"

#include "platform/Defaults.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <atomic>

namespace wf::AppFolders {
namespace {

// Not recursive, and applicationCloudFolder takes it itself: never call that function, or
// applicationSupportFolder which calls it, while holding this lock.
QMutex g_foldersMutex;
QHash<QString, QString> g_supportSub;  // _appFolderDict
QHash<QString, QString> g_cloudSub;    // _cloudFolderDict
QString g_cloud;                       // _applicationCloudFolder, cached once set
// Atomic because it is read and written without the mutex.
std::atomic<bool> g_supportReadOnly{false};

// Called with the mutex held, so two threads can't create the same folder at once. The path is
// returned whether or not mkdir succeeded; callers learn of a failure only when they use it.
QString makeSub(const QString& parent, const QString& name)
{
    const QString path = parent + QLatin1Char('/') + name;
    if (!QFileInfo::exists(path) && !g_supportReadOnly)
        QDir(parent).mkdir(name);  // one level: the parent already exists
    return path;
}

} // namespace

QString applicationSupportFolder()
{
    // The result is dropped on purpose: the call makes and caches the cloud folder, if one is
    // chosen, as soon as the support folder is asked for.
    applicationCloudFolder();
    return Paths::supportFolder();
}

QString applicationDiscardableFolder() { return Paths::discardableFolder(); }

QString applicationSupportSubFolder(const QString& name)
{
    // Resolved before locking, since this call takes the same mutex and would otherwise deadlock.
    const QString support = applicationSupportFolder();
    QMutexLocker lock(&g_foldersMutex);
    auto it = g_supportSub.constFind(name);
    if (it != g_supportSub.cend())
        return it.value();
    const QString path = makeSub(support, name);
    g_supportSub.insert(name, path);
    return path;
}

QString applicationSearchFolder() { return applicationSupportSubFolder(QStringLiteral("Search")); }
QString applicationThumbFolder() { return applicationSupportSubFolder(QStringLiteral("Thumbs")); }
QString applicationDataFolder() { return applicationSupportSubFolder(QStringLiteral("Data")); }
QString applicationNotesFolder() { return applicationSupportSubFolder(QStringLiteral("Notes")); }
QString localNotesPath() { return applicationNotesFolder(); }
QString localCachePath() { return applicationSupportSubFolder(QStringLiteral("Cache")); }
QString localCoversPath() { return applicationSupportSubFolder(QStringLiteral("Covers")); }

QString applicationCloudFolder()
{
    {
        // Held only for the look at the cache, so that reading the defaults and the disk below
        // blocks no other thread.
        QMutexLocker lock(&g_foldersMutex);
        if (!g_cloud.isEmpty())
            return g_cloud;
    }
    const QString chosen = Defaults::standard().stringForKey(kCloudFolderKey);
    // A failure is not cached, so a folder chosen or mounted later is found by the next call. A
    // success is kept, and a changed default then has no effect until the cache is cleared.
    if (chosen.isEmpty() || !QDir::isAbsolutePath(chosen) || !QFileInfo(chosen).isDir())
        return {};
    // cleanPath drops a trailing slash: "/data/sync/" gives "/data/sync/Wrenfield".
    const QString path = QDir::cleanPath(chosen) + QStringLiteral("/Wrenfield");
    QDir().mkpath(path);
    QMutexLocker lock(&g_foldersMutex);
    g_cloud = path;
    return g_cloud;
}

QString applicationCloudSubFolder(const QString& name)
{
    const QString cloud = applicationCloudFolder();
    if (cloud.isEmpty())
        return {};
    QMutexLocker lock(&g_foldersMutex);
    auto it = g_cloudSub.constFind(name);
    if (it != g_cloudSub.cend())
        return it.value();
    const QString path = makeSub(cloud, name);
    g_cloudSub.insert(name, path);
    return path;
}

QString cloudNotesPath() { return applicationCloudSubFolder(QStringLiteral("Notes")); }
QString cloudCachePath() { return applicationCloudSubFolder(QStringLiteral("Cache")); }
QString cloudCoversPath() { return applicationCloudSubFolder(QStringLiteral("Covers")); }
QString cloudDbPath() { return applicationCloudSubFolder(QStringLiteral("Database")); }

QString applicationCacheFolder()
{
    // The switch is read each time, so turning it changes the answer of the next call; paths
    // already handed out stay as they were.
    if (Defaults::standard().boolForKey(QStringLiteral("CNotesSyncCloud"))) {
        const QString cloud = cloudCachePath();
        if (!cloud.isEmpty())
            return cloud;
    }
    return localCachePath();
}

QString applicationCoverFolder()
{
    if (Defaults::standard().boolForKey(QStringLiteral("CNotesSyncCloud"))) {
        const QString cloud = cloudCoversPath();
        if (!cloud.isEmpty())
            return cloud;
    }
    return localCoversPath();
}

// Reading, writing and removing all build their key here. A changed format would leave the values
// already stored out of reach.
QString bookInfoKey(const QString& name, const QString& file)
{
    return name + QStringLiteral("__") + file;
}

QVariant bookInfoObject(const QString& name, const QString& file)
{
    return Defaults::standard().objectForKey(bookInfoKey(name, file));
}

void setBookInfoObject(const QVariant& value, const QString& name, const QString& file)
{
    Defaults::standard().setObject(bookInfoKey(name, file), value);
}

void removeBookInfoObject(const QString& name, const QString& file)
{
    Defaults::standard().removeObjectForKey(bookInfoKey(name, file));
}

void setSupportFolderReadOnly(bool readOnly) { g_supportReadOnly = readOnly; }
bool isSupportFolderReadOnly() { return g_supportReadOnly; }

bool isInReadOnlySupportFolder(const QString& path)
{
    if (!g_supportReadOnly)
        return false;
    // The closing slash keeps a neighbour such as "Wrenfield2" from matching; the support folder
    // itself does not match either.
    const QString support = QDir::cleanPath(applicationSupportFolder()) + QLatin1Char('/');
    // Made absolute and cleaned first, so relative paths and ".." parts compare correctly. The
    // file itself need not exist.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath()).startsWith(support);
}

// Forgets what is in memory only; folders already created stay on disk.
void resetForTesting()
{
    g_supportReadOnly = false;
    QMutexLocker lock(&g_foldersMutex);
    g_supportSub.clear();
    g_cloudSub.clear();
    g_cloud.clear();
}

} // namespace wf::AppFolders
