/*
 * Gives a test private XDG folders and its own standard Defaults, and puts the environment back
 * afterwards; the rest are helpers for waiting on the event loop and for whole-file reads and
 * writes. Paths and AppFolders are reset after each change of the variables, before anything else
 * is set up on them.
 */
#include "support/TestSupport.h"

#include "platform/AppFolders.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace wftest {

// The order matches the sub arrays below and m_saved: index 1 is the cache folder in all of them.
static const char* kVars[4] = {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"};

ScopedXdg::ScopedXdg()
{
    const char* sub[4] = {"data", "cache", "config", "runtime"};
    for (int i = 0; i < 4; ++i) {
        m_saved[i] = qgetenv(kVars[i]);
        QDir(m_dir.path()).mkpath(sub[i]);
        // Owner-only access is what the XDG rules ask of the runtime folder.
        QFile::setPermissions(m_dir.path() + "/" + sub[i],
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(kVars[i], QFile::encodeName(m_dir.path() + "/" + sub[i]));
    }
    wf::Paths::resetForTesting();
    wf::AppFolders::resetForTesting();
    m_defaults = std::make_unique<wf::Defaults>(configHome() + "/Wrenfield/Preferences.plist");
    m_defaults->registerFromResource(":/PreferencesDefaults.plist");
    wf::Defaults::setStandardForTesting(m_defaults.get());
}

ScopedXdg::~ScopedXdg()
{
    // The standard Defaults is a bare pointer to m_defaults, so it is cleared before the object
    // goes.
    wf::Defaults::setStandardForTesting(nullptr);
    m_defaults.reset();
    for (int i = 0; i < 4; ++i) {
        // A null value means the variable was unset, which differs from set but empty.
        if (m_saved[i].isNull())
            qunsetenv(kVars[i]);
        else
            qputenv(kVars[i], m_saved[i]);
    }
    wf::Paths::resetForTesting();
    wf::AppFolders::resetForTesting();
}

// Points the process at these folders again after something else has changed the variables.
// m_saved stays untouched, so the destructor still restores the values from before construction.
void ScopedXdg::makeCurrent()
{
    const char* sub[4] = {"data", "cache", "config", "runtime"};
    for (int i = 0; i < 4; ++i)
        qputenv(kVars[i], QFile::encodeName(m_dir.path() + "/" + sub[i]));
    wf::Paths::resetForTesting();
    wf::AppFolders::resetForTesting();
    wf::Defaults::setStandardForTesting(m_defaults.get());
}

QString ScopedXdg::dataHome() const { return m_dir.path() + "/data"; }
QString ScopedXdg::cacheHome() const { return m_dir.path() + "/cache"; }
QString ScopedXdg::configHome() const { return m_dir.path() + "/config"; }
QString ScopedXdg::runtimeDir() const { return m_dir.path() + "/runtime"; }

bool waitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

void flushDeletes()
{
    // processEvents alone doesn't deliver deferred deletes, hence the explicit send; further
    // rounds catch deletes posted while earlier ones ran.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(data) == data.size();
}

// Empty both for an empty file and for one that can't be opened.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace wftest
