/*
 * Checks that a bookmark taken from an existing path still finds the file after a rename inside
 * its folder, and that files holding bookmarks are replaced, not rewritten in place. The tests
 * call the static functions of FileBookmark on real files in a temporary folder that each test
 * gets anew. Data from bookmarkDataForPath goes either to the resolving calls or through
 * writeBookmarkFile and back out of readBookmarkFile. Refused input shows as an empty result or
 * false.
 */
#include "platform/FileBookmark.h"

#include "platform/Plist.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using wf::FileBookmark;

namespace {

class FileBookmarkTest : public ::testing::Test {
protected:
    QString make(const QString& rel, const QByteArray& content = "x")
    {
        const QString p = dir.path() + "/" + rel;
        // A failed write is reported here but does not stop the test: the path is returned all the
        // same.
        EXPECT_TRUE(wftest::writeFile(p, content));
        return p;
    }
    QTemporaryDir dir;
};

TEST_F(FileBookmarkTest, ResolvesByPathThenByInodeInTheSameFolder)
{
    // The space and the '#' are there for the URL: an unescaped '#' would start a fragment and cut
    // the path short, so the URLs are compared fully encoded.
    const QString path = make("books/a b#1.epub");
    const QByteArray data = FileBookmark::bookmarkDataForPath(path);
    ASSERT_FALSE(data.isEmpty());
    EXPECT_EQ(FileBookmark::pathByResolvingBookmarkData(data), path);
    EXPECT_EQ(FileBookmark::URLByResolvingBookmarkData(data).toString(QUrl::FullyEncoded),
              QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));

    const QString renamed = dir.path() + "/books/renamed.epub";
    ASSERT_TRUE(QFile::rename(path, renamed));
    EXPECT_EQ(FileBookmark::pathByResolvingBookmarkData(data), renamed);

    // The move keeps the inode, but the file is now outside books/, the one folder where a renamed
    // file may be found.
    QDir().mkpath(dir.path() + "/other");
    ASSERT_TRUE(QFile::rename(renamed, dir.path() + "/other/renamed.epub"));
    EXPECT_TRUE(FileBookmark::pathByResolvingBookmarkData(data).isEmpty());
    EXPECT_TRUE(FileBookmark::URLByResolvingBookmarkData(data).isEmpty());

    // Replaced under its own name (saved through a new file): the name wins.
    make("books/a b#1.epub", "new content");
    EXPECT_EQ(FileBookmark::pathByResolvingBookmarkData(data), path);
}

TEST_F(FileBookmarkTest, FoldersEndInASlashAndOddDataIsRefused)
{
    QDir().mkpath(dir.path() + "/shelf");
    // The path is given with a slash here and without one to fileURLStringForPath below; both URLs
    // must end in exactly one.
    const QByteArray data = FileBookmark::bookmarkDataForPath(dir.path() + "/shelf/");
    EXPECT_TRUE(FileBookmark::URLByResolvingBookmarkData(data).toString().endsWith("/shelf/"));
    EXPECT_EQ(FileBookmark::fileURLStringForPath(dir.path() + "/shelf"),
              QUrl::fromLocalFile(dir.path() + "/shelf/").toString(QUrl::FullyEncoded));

    EXPECT_TRUE(FileBookmark::bookmarkDataForPath(dir.path() + "/missing").isEmpty());
    EXPECT_TRUE(FileBookmark::bookmarkDataForURL(QUrl("http://host/x")).isEmpty());
    const QByteArray bad[] = {
        QByteArray(),
        QByteArray("garbage"),
        wf::Plist::toData(QVariantMap{{"path", "relative/x"}}, wf::Plist::Format::Binary),
        wf::Plist::toData(QVariantList{1, 2}, wf::Plist::Format::Xml),
        QByteArray(200 * 1024, 'b'),
    };
    for (const QByteArray& d : bad)
        EXPECT_TRUE(FileBookmark::URLByResolvingBookmarkData(d).isEmpty());
}

TEST_F(FileBookmarkTest, BookmarkFilesAreWrittenWholeAndReadBounded)
{
    const QString file = dir.path() + "/7.bmdata";
    const QByteArray data = FileBookmark::bookmarkDataForPath(make("b.pdf"));
    ASSERT_TRUE(FileBookmark::writeBookmarkFile(data, file));
    ASSERT_TRUE(FileBookmark::writeBookmarkFile(data, file));  // replaces
    EXPECT_EQ(FileBookmark::readBookmarkFile(file), data);
    // The pattern ends in a wildcard so that a temporary file left beside the target under a
    // longer name would show up too.
    EXPECT_EQ(QDir(dir.path()).entryList({"7.bmdata*"}, QDir::Files), QStringList{"7.bmdata"});
    EXPECT_FALSE(FileBookmark::writeBookmarkFile({}, file));
    EXPECT_EQ(FileBookmark::readBookmarkFile(file), data);  // an empty write never truncates
    EXPECT_FALSE(FileBookmark::writeBookmarkFile(data, dir.path() + "/no/such/folder/1.bmdata"));

    // 1 << 20 is 1048576 bytes; a file of that size must read as empty, not as its first part.
    ASSERT_TRUE(wftest::writeFile(dir.path() + "/huge.bmdata", QByteArray(1 << 20, 'x')));
    EXPECT_TRUE(FileBookmark::readBookmarkFile(dir.path() + "/huge.bmdata").isEmpty());
}

// A second name for the same file sees every write made in place; a write
// that goes to a new file renamed over the target leaves it the old bytes.
TEST_F(FileBookmarkTest, BookmarkFilesAreReplacedNotOverwritten)
{
    const QString file = make("9.bmdata", "old bookmark data");
    const QString other = dir.path() + "/other-name";
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(other).constData()), 0);
    const QByteArray data = FileBookmark::bookmarkDataForPath(make("c.pdf"));
    ASSERT_TRUE(FileBookmark::writeBookmarkFile(data, file));
    EXPECT_EQ(FileBookmark::readBookmarkFile(file), data);
    EXPECT_EQ(wftest::readFile(other), "old bookmark data");
}

} // namespace
