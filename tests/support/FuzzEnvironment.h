#pragma once
// The process of a fuzz target whose code reads the application's folders
// or user defaults: a core application, the XDG folders inside a temporary
// folder of the target's own (in memory where it can be; removed at exit),
// and user defaults kept there over the bundled registered defaults. Made
// once, on first use, on the fuzzing thread. Header only: fuzz targets link
// no test library.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

#include "platform/AppFolders.h"
#include "platform/Defaults.h"
#include "platform/Paths.h"

namespace wftest {

class FuzzEnvironment {
public:
    static FuzzEnvironment& instance()
    {
        static FuzzEnvironment environment;
        return environment;
    }

    QString root() const { return m_dir.path(); }
    QString dataHome() const { return m_dir.path() + QStringLiteral("/data"); }
    QString cacheHome() const { return m_dir.path() + QStringLiteral("/cache"); }
    QString configHome() const { return m_dir.path() + QStringLiteral("/config"); }
    wf::Defaults& defaults() { return *m_defaults; }

    // Empties a folder of the environment (made when missing).
    static void clearFolder(const QString& path)
    {
        QDir dir(path);
        if (dir.exists())
            dir.removeRecursively();
        QDir().mkpath(path);
    }

    // Whole files, as a target lays out its input and looks at what the
    // code left behind.
    static bool writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }
    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A name the file system takes as one file of a folder, shorter than
    // maxBytes in UTF-8.
    static bool isFileName(const QString& name, int maxBytes)
    {
        return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
            && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) && name.toUtf8().size() < maxBytes;
    }

    ~FuzzEnvironment() { wf::Defaults::setStandardForTesting(nullptr); }

private:
    FuzzEnvironment()
    {
        // Never deleted: the application must outlive every static that
        // Qt tears down at exit.
        if (!QCoreApplication::instance())
            new QCoreApplication(m_argc, m_argv);
        const char* vars[4] = {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"};
        const char* sub[4] = {"data", "cache", "config", "runtime"};
        for (int i = 0; i < 4; ++i) {
            const QString path = m_dir.path() + QLatin1Char('/') + QLatin1String(sub[i]);
            QDir().mkpath(path);
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            qputenv(vars[i], QFile::encodeName(path));
        }
        wf::Paths::resetForTesting();
        wf::AppFolders::resetForTesting();
        m_defaults = std::make_unique<wf::Defaults>(configHome() + QStringLiteral("/Wrenfield/Preferences.plist"));
        m_defaults->registerFromResource(QStringLiteral(":/PreferencesDefaults.plist"));
        wf::Defaults::setStandardForTesting(m_defaults.get());
    }

    // In memory where the system offers it: the targets that write
    // libraries and indexes spend most of a run waiting for the disk's
    // syncs otherwise.
    static QString folderTemplate()
    {
        const QFileInfo shm(QStringLiteral("/dev/shm"));
        const QString base = shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
        return base + QStringLiteral("/wf-fuzz-XXXXXX");
    }

    // The application keeps references to these.
    static inline int m_argc = 1;
    static inline char m_name[5] = "fuzz";
    static inline char* m_argv[2] = {m_name, nullptr};
    QTemporaryDir m_dir{folderTemplate()};
    std::unique_ptr<wf::Defaults> m_defaults;
};

} // namespace wftest
