#pragma once
// The comic and cover fixture books of tests/fixtures/make_comics.py and
// make_covers.py, written once per test program into a temporary folder.
// Every page of the readable comics is filled with the colour of its page
// number, so that a pixel tells which page is shown.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

namespace comictest {

inline QString fixture(const QString& name)
{
    static QTemporaryDir dir;
    static bool made = [] {
        for (const char* script : {"make_comics.py", "make_covers.py"}) {
            QProcess python;
            python.start(QStringLiteral("python3"),
                         {QStringLiteral(WF_SOURCE_DIR "/tests/fixtures/") + QLatin1String(script), dir.path()});
            if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit
                || python.exitCode() != 0)
                return false;
        }
        return true;
    }();
    EXPECT_TRUE(made) << "make_comics.py or make_covers.py failed";
    return dir.filePath(name);
}

// The colour of page number n (from 1), as make_comics.py paints it.
inline QColor pageColour(int n)
{
    return QColor((n * 67 + 40) % 256, (n * 139 + 90) % 256, (n * 211 + 160) % 256);
}

// Which page number's colour the pixel has; 0 when none of the first 20.
inline int pageNumberOfColour(QColor c, int tolerance = 6)
{
    for (int n = 1; n <= 20; ++n) {
        const QColor p = pageColour(n);
        if (std::abs(p.red() - c.red()) <= tolerance && std::abs(p.green() - c.green()) <= tolerance
            && std::abs(p.blue() - c.blue()) <= tolerance)
            return n;
    }
    return 0;
}

// An archive of the entries (name, bytes) in that order, written by
// libarchive: a solid 7z (one LZMA2 stream) or a zip.
inline bool writeArchive(const QString& path, bool sevenZip, const QList<QPair<QByteArray, QByteArray>>& entries)
{
    archive* a = archive_write_new();
    if (sevenZip)
        archive_write_set_format_7zip(a);
    else
        archive_write_set_format_zip(a);
    if (archive_write_open_filename(a, QFile::encodeName(path).constData()) != ARCHIVE_OK) {
        archive_write_free(a);
        return false;
    }
    for (const auto& [name, data] : entries) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.constData());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, data.size());
        archive_write_header(a, e);
        archive_write_data(a, data.constData(), size_t(data.size()));
        archive_entry_free(e);
    }
    const bool ok = archive_write_close(a) == ARCHIVE_OK;
    archive_write_free(a);
    return ok;
}

} // namespace comictest
