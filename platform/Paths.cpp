#include "platform/Paths.h"

#include <QDir>
#include <QMutex>
#include <QStandardPaths>

namespace wf::Paths {
namespace {

QMutex g_pathsMutex;
QString g_support, g_discardable, g_config, g_runtime;

QString homeBased(const char* var, const char* fallback)
{
    QString base = QString::fromLocal8Bit(qgetenv(var));
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QLatin1String(fallback);
    return base;
}

QString cached(QString& slot, const char* var, const char* fallback)
{
    QMutexLocker lock(&g_pathsMutex);
    if (slot.isEmpty()) {
        QString path = homeBased(var, fallback) + QStringLiteral("/Wrenfield");
        QDir().mkpath(path);
        slot = path;
    }
    return slot;
}

} // namespace

QString supportFolder() { return cached(g_support, "XDG_DATA_HOME", "/.local/share"); }
QString discardableFolder() { return cached(g_discardable, "XDG_CACHE_HOME", "/.cache"); }
QString configFolder() { return cached(g_config, "XDG_CONFIG_HOME", "/.config"); }

QString runtimeFolder()
{
    QMutexLocker lock(&g_pathsMutex);
    if (g_runtime.isEmpty()) {
        QString dir = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
        if (dir.isEmpty() || !QDir(dir).exists()) {
            // A private folder under /tmp that Qt makes ours alone (mode 0700)
            // and refuses when another user owns it: the hand-over socket
            // lives there, and a folder someone else prepared would let them
            // take the files a second start hands over.
            dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
            if (dir.isEmpty()) {
                QString config = homeBased("XDG_CONFIG_HOME", "/.config") + QStringLiteral("/Wrenfield");
                QDir().mkpath(config);
                dir = config;
            }
        }
        g_runtime = dir;
    }
    return g_runtime;
}

QString resourcePath(const QString& name) { return QStringLiteral(":/") + name; }

void resetForTesting()
{
    QMutexLocker lock(&g_pathsMutex);
    g_support.clear();
    g_discardable.clear();
    g_config.clear();
    g_runtime.clear();
}

} // namespace wf::Paths
