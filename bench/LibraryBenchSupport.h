#pragma once
// What the library window's benchmarks share: the application set up as the
// program sets itself up, off screen, in folders of its own, and the book
// files with covers that the fixture script makes.
#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>

#include "platform/Defaults.h"

#include "BenchSupport.h"

namespace wfbench {

// Before the QApplication exists: off screen unless a platform is asked
// for, and every XDG folder under home.
inline void useOwnFolders(const QTemporaryDir& home)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    for (const char* var : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
        qputenv(var, (home.path() + QLatin1Char('/') + QLatin1String(var)).toUtf8());
}

// Once it exists: the program's name and its registered defaults.
inline void setUpAsTheProgram()
{
    QCoreApplication::setApplicationName(QStringLiteral("Wrenfield"));
    wf::Defaults::standard().registerFromResource(QStringLiteral(":/PreferencesDefaults.plist"));
}

// count books with covers written into folder by the fixture script; false,
// and said, when they could not be.
inline bool writeLibraryBooks(const QString& folder, int count)
{
    if (runFixtureScript(QStringLiteral("make_library_books.py"),
                         {folder, QStringLiteral("--many"), QString::number(count)}, 300000))
        return true;
    std::fprintf(stderr, "the books could not be written\n");
    return false;
}

} // namespace wfbench
