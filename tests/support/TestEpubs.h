#pragma once
// Small readable EPUB books for tests that open books for real (the whole
// program, the opening road), written by tests/fixtures/make_epubs.py.
#include <QProcess>
#include <QString>

namespace wftest {

// Writes a small book of three chapters at path; answers success.
inline bool writeEpubBook(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("python3"),
            {QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/make_epubs.py"), QStringLiteral("--book"), path});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace wftest
