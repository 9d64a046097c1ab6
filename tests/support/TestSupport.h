#pragma once
// Shared helpers for the tests: a private set of XDG folders per test, and a
// way to let the event loop run until something happens.
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "platform/Defaults.h"

namespace wftest {

// Points XDG_DATA_HOME, XDG_CACHE_HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR at
// fresh folders under a temporary directory for as long as it lives, forgets
// every cached folder path of the platform layer, and installs fresh user
// defaults (with the bundled registered defaults) as wf::Defaults::standard().
class ScopedXdg {
public:
    ScopedXdg();
    ~ScopedXdg();
    QString root() const { return m_dir.path(); }
    QString dataHome() const;
    QString cacheHome() const;
    QString configHome() const;
    QString runtimeDir() const;

    wf::Defaults& defaults() { return *m_defaults; }
    // Points the variables, the folder caches and the standard defaults at
    // these folders again (a test playing two machines in turn).
    void makeCurrent();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<wf::Defaults> m_defaults;
    QByteArray m_saved[4];
};

// Runs the event loop until pred() is true or the time runs out; answers pred().
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);

// Runs the deletions asked for with deleteLater, a few rounds over, with the
// events they post: windows and documents closed are gone afterwards.
void flushDeletes();

// Writes bytes to a file, creating folders; answers success.
bool writeFile(const QString& path, const QByteArray& data);
QByteArray readFile(const QString& path);

} // namespace wftest
