#pragma once
// The PDF fixture books of tests/fixtures/make_pdfs.py, written once per
// test program into a temporary folder.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace pdftest {

inline QString fixture(const QString& name)
{
    static QTemporaryDir dir;
    static bool made = [] {
        QProcess python;
        python.start(QStringLiteral("python3"),
                     {QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/make_pdfs.py"), dir.path()});
        return python.waitForFinished(60000) && python.exitStatus() == QProcess::NormalExit
               && python.exitCode() == 0;
    }();
    EXPECT_TRUE(made) << "make_pdfs.py failed";
    return dir.filePath(name);
}

// The encrypted fixture needs qpdf; tests of it skip without.
inline bool haveEncryptedFixture()
{
    return QFileInfo::exists(fixture(QStringLiteral("encrypted.pdf")));
}

} // namespace pdftest

// Readable failures for text.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
