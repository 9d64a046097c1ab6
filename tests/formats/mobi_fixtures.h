#pragma once
// The MOBI fixture books of tests/fixtures/make_mobi.py, written once per
// test program into a temporary folder.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include "support/TestSupport.h"

namespace mobitest {

inline QString fixture(const QString& name)
{
    static QTemporaryDir dir;
    static bool made = [] {
        QProcess python;
        python.start(QStringLiteral("python3"),
                     {QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/make_mobi.py"), dir.path()});
        return python.waitForFinished(60000) && python.exitStatus() == QProcess::NormalExit
               && python.exitCode() == 0;
    }();
    EXPECT_TRUE(made) << "make_mobi.py failed";
    return dir.filePath(name);
}

// The byte positions of the named targets of a linked book.
inline qint64 targetPosition(const QString& book, const char* name)
{
    const QJsonObject positions = QJsonDocument::fromJson(wftest::readFile(fixture(book + ".json"))).object();
    return positions.value(QLatin1String(name)).toInteger(-1);
}

} // namespace mobitest
