#pragma once
// A private desktop for Open With tests: the XDG data and config folders
// point into a temporary folder (the system's MIME database stays
// readable), and applications are installed there as .desktop files.
// The variables are put back when the object goes.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/TestSupport.h"

namespace wftest {

class ScopedDesktop {
public:
    ScopedDesktop()
    {
        for (const char* name : kVariables)
            m_saved.append(qgetenv(name));
        QDir().mkpath(systemData() + "/applications");
        QDir().mkpath(userData() + "/applications");
        QDir().mkpath(userConfig());
        QDir().mkpath(m_dir.filePath("etc"));
        // The system's MIME types, without its applications.
        QFile::link(QStringLiteral("/usr/share/mime"), systemData() + "/mime");
        qputenv("XDG_DATA_DIRS", systemData().toUtf8());
        qputenv("XDG_DATA_HOME", userData().toUtf8());
        qputenv("XDG_CONFIG_HOME", userConfig().toUtf8());
        qputenv("XDG_CONFIG_DIRS", m_dir.filePath("etc").toUtf8());
        qputenv("XDG_CURRENT_DESKTOP", "TEST");
    }
    ~ScopedDesktop()
    {
        for (int i = 0; i < int(std::size(kVariables)); ++i) {
            if (m_saved.at(i).isNull())
                qunsetenv(kVariables[i]);
            else
                qputenv(kVariables[i], m_saved.at(i));
        }
    }
    ScopedDesktop(const ScopedDesktop&) = delete;
    ScopedDesktop& operator=(const ScopedDesktop&) = delete;

    QString root() const { return m_dir.path(); }
    QString systemData() const { return m_dir.filePath("system"); }
    QString userData() const { return m_dir.filePath("data"); }
    QString userConfig() const { return m_dir.filePath("config"); }

    // Installs an application (relative id path, e.g. "kde/calibre.desktop")
    // system-wide or for the user, with the given entry lines.
    bool install(const QString& id, const QByteArray& lines, bool user = false) const
    {
        const QString base = (user ? userData() : systemData()) + "/applications/";
        return writeFile(base + id, "[Desktop Entry]\nType=Application\n" + lines);
    }
    // The user's mimeapps.list.
    bool writeMimeApps(const QByteArray& text) const { return writeFile(userConfig() + "/mimeapps.list", text); }

private:
    static constexpr const char* kVariables[] = {"XDG_DATA_DIRS", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                                                 "XDG_CONFIG_DIRS", "XDG_CURRENT_DESKTOP"};
    QTemporaryDir m_dir;
    QList<QByteArray> m_saved;
};

} // namespace wftest
