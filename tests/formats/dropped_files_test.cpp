// The files a drop from another program names: its "text/uri-list" as
// file managers and browsers write it, and the book files among them.
#include <gtest/gtest.h>

#include <QDir>
#include <QMimeData>
#include <QTemporaryDir>

#include "formats/DroppedFiles.h"
#include "support/TestSupport.h"

using namespace wf;

TEST(DroppedFiles, UriListLinesNameLocalFilesOfThisMachineOnly)
{
    const struct {
        const char* line;
        const char* path;  // null: no local file
    } cases[] = {
        {"file:///home/reader/a%20b.epub", "/home/reader/a b.epub"},
        // This machine by name: the file at its path, not "//localhost/...".
        {"file://localhost/home/reader/c.pdf", "/home/reader/c.pdf"},
        {"file://LOCALHOST/home/reader/d.pdf", "/home/reader/d.pdf"},
        // Another machine's share is no file here, nor at "/server/...".
        {"file://server/share/e.epub", nullptr},
        {"https://example.org/f.epub", nullptr},
        {"f.epub", nullptr},
        {"file:///home/reader/g%00h.epub", nullptr},
        // Dot segments and doubled slashes as the URL means them.
        {"file:////home/reader/./books/../e.epub", "/home/reader/e.epub"},
        {"# a comment line", nullptr},
    };
    for (const auto& c : cases) {
        QMimeData data;
        data.setData(QStringLiteral("text/uri-list"), QByteArray(c.line) + "\r\n");
        const QStringList paths = DroppedFiles::localPaths(&data);
        SCOPED_TRACE(c.line);
        if (c.path)
            EXPECT_EQ(paths, QStringList{QString::fromUtf8(c.path)});
        else
            EXPECT_TRUE(paths.isEmpty()) << paths.join(u'|').toStdString();
    }
}

TEST(DroppedFiles, BookFilesAreExistingFilesOfOurFormatsInTheDropsOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    ASSERT_TRUE(wftest::writeFile(root + "/b.EPUB", "book"));
    ASSERT_TRUE(wftest::writeFile(root + "/a.mobi", "book"));
    ASSERT_TRUE(wftest::writeFile(root + "/notes.txt", "no book"));
    ASSERT_TRUE(QDir().mkpath(root + "/folder.epub"));

    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"),
                 ("file://localhost" + root + "/b.EPUB\r\n" + "file://" + root + "/notes.txt\r\n" + "file://" + root
                  + "/folder.epub\r\n" + "file://" + root + "/gone.epub\r\n" + "file://elsewhere" + root
                  + "/a.mobi\r\n" + "file://" + root + "/a.mobi\r\n")
                     .toUtf8());
    EXPECT_EQ(DroppedFiles::bookFiles(&data), (QStringList{root + "/b.EPUB", root + "/a.mobi"}));
    EXPECT_TRUE(DroppedFiles::bookFiles(nullptr).isEmpty());
}
