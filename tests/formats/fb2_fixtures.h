#pragma once
// The FB2 fixture books of tests/fixtures/make_fb2.py, written once per
// test program into a temporary folder.
#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace fb2test {

inline QString fixture(const QString& name)
{
    static QTemporaryDir dir;
    static const bool made = [] {
        QProcess python;
        python.start(QStringLiteral("python3"),
                     {QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/make_fb2.py"), dir.path()});
        return python.waitForFinished(120000) && python.exitStatus() == QProcess::NormalExit
            && python.exitCode() == 0;
    }();
    EXPECT_TRUE(made) << "make_fb2.py failed";
    return dir.filePath(name);
}

} // namespace fb2test
