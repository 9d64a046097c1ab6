// The library following its folders on the disk, on temporary folders: a
// book renamed or moved keeps its record (and so its lists and bookmarks),
// a folder renamed takes its books along, a burst settles into one change,
// and a watched folder deleted or renamed while closed is handled.
#include "LibraryTestSupport.h"
#include "platform/FileBookmark.h"
#include "platform/Notify.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

namespace {

class LibraryWatcherTest : public libtest::LibraryTest {
protected:
    void SetUp() override
    {
        libtest::LibraryTest::SetUp();
        Database::setLibraryWatcherLatencyForTesting(100);
        for (const char* name : {"CBookPathChangedNotification", "CBookMetaChangedNotification",
                                 "CPathsChangedNotification"})
            wf::Notify::observe(&receiver, name, nullptr,
                                [this](const wf::Notification& n) { notices[n.name] += 1; });
    }
    void TearDown() override
    {
        Database::setLibraryWatcherLatencyForTesting(3000);
        libtest::LibraryTest::TearDown();
    }
    // Adds the folder to the library's folders (folder 4), as the library
    // window does with a folder the user gives.
    qint64 addFolder(Database* db, const QString& path)
    {
        const qint64 id = db->createBook(url(path), wf::FileBookmark::bookmarkDataForPath(path));
        EXPECT_GT(id, 0);
        EXPECT_TRUE(db->addBook(db->articleFromBookId(id), 4));
        return id;
    }
    static QString stored(const QString& path) { return Database::storedURLString(QUrl::fromLocalFile(path)); }
    bool followed(Database* db, qint64 id, const QString& path)
    {
        return wftest::waitUntil([&] { return db->getBookIdFromUrl(stored(path)) == id; }, 5000);
    }
    static void rename(const QString& from, const QString& to) { ASSERT_TRUE(QFile::rename(from, to)); }

    QObject receiver;
    QHash<QString, int> notices;
};

TEST_F(LibraryWatcherTest, RenamedAndMovedBooksKeepTheirRecordListsAndBookmarks)
{
    Database* db = open();
    ASSERT_TRUE(db);
    book("A/sub/x.epub", "the book");
    book("A/sub/z.pdf", "another");
    QDir().mkpath(books + "/B");
    addFolder(db, books + "/A");
    addFolder(db, books + "/B");
    ASSERT_TRUE(db->isLibraryWatcherRunning());
    const qint64 id = db->getBookIdFromUrl(stored(books + "/A/sub/x.epub"));
    const qint64 z = db->getBookIdFromUrl(stored(books + "/A/sub/z.pdf"));
    ASSERT_GT(id, 0);
    Article* a = db->articleFromBookId(id);
    const QString fp = fingerPrintfForArticle(a);
    const qint64 list = db->addListFolder("Kept", 0, 2, -1, "list://localhost/kept")->itemId();
    ASSERT_TRUE(db->addBook(a, list));
    db->executeSQL("insert into bookmarks_cloud (fingerprint, page_idx, last_update, label) values (?, 3, 'now', 'p')",
                   {fp});

    // Renamed in its folder.
    rename(books + "/A/sub/x.epub", books + "/A/sub/y.epub");
    ASSERT_TRUE(followed(db, id, books + "/A/sub/y.epub"));
    EXPECT_EQ(a->fileURL().toLocalFile(), books + "/A/sub/y.epub");
    EXPECT_EQ(notices.value("CBookPathChangedNotification"), 1);
    EXPECT_EQ(notices.value("CBookMetaChangedNotification"), 1);
    EXPECT_EQ(notices.value("CPathsChangedNotification"), 1);

    // Moved to the other watched folder: the same record, list and bookmark.
    rename(books + "/A/sub/y.epub", books + "/B/y.epub");
    ASSERT_TRUE(followed(db, id, books + "/B/y.epub"));
    EXPECT_EQ(db->findBook(id, list), id);
    EXPECT_EQ(db->listFoldersContainingBook(db->articleFromBookId(id)), QList<qint64>{list});
    EXPECT_EQ(scalar(db, "select count(*) from bookmarks_cloud where fingerprint=?", {fp}), "1");
    EXPECT_EQ(notices.value("CBookMetaChangedNotification"), 1);  // the same name

    // A folder renamed takes its books along.
    rename(books + "/A/sub", books + "/A/renamed");
    ASSERT_TRUE(followed(db, z, books + "/A/renamed/z.pdf"));

    // Saved through a temporary name: not a move, but a changed path.
    const int paths = notices.value("CPathsChangedNotification");
    rename(books + "/B/y.epub", books + "/B/y.epub.sb-5a2f");
    ASSERT_TRUE(wftest::waitUntil([&] { return notices.value("CPathsChangedNotification") > paths; }));
    EXPECT_EQ(db->getBookIdFromUrl(stored(books + "/B/y.epub")), id);
}

TEST_F(LibraryWatcherTest, ABurstOfRenamesSettlesIntoOneRebase)
{
    Database::setLibraryWatcherLatencyForTesting(1000);
    Database* db = open();
    ASSERT_TRUE(db);
    book("shelf/book-0.epub");
    addFolder(db, books + "/shelf");
    const qint64 id = db->getBookIdFromUrl(stored(books + "/shelf/book-0.epub"));
    ASSERT_GT(id, 0);
    for (int i = 0; i < 10000; ++i) {
        rename(books + QString("/shelf/book-%1.epub").arg(i), books + QString("/shelf/book-%1.epub").arg(i + 1));
        if (i % 1000 == 999)
            QCoreApplication::processEvents();  // a busy disk is read as it goes
    }
    ASSERT_TRUE(followed(db, id, books + "/shelf/book-10000.epub"));
    QCoreApplication::processEvents();
    EXPECT_EQ(notices.value("CBookPathChangedNotification"), 1);
    EXPECT_EQ(notices.value("CPathsChangedNotification"), 1);
}

TEST_F(LibraryWatcherTest, AWatchedFolderDeletedOrRenamedWhileClosed)
{
    Database* db = open();
    ASSERT_TRUE(db);
    book("gone/g.epub");
    book("kept/k.epub");
    book("moving/inner/m.epub");
    const qint64 gone = addFolder(db, books + "/gone");
    addFolder(db, books + "/kept");
    const qint64 moving = addFolder(db, books + "/moving");
    const qint64 k = db->getBookIdFromUrl(stored(books + "/kept/k.epub"));
    const qint64 m = db->getBookIdFromUrl(stored(books + "/moving/inner/m.epub"));

    // Deleted: the folder is no longer found, the others are still followed.
    ASSERT_TRUE(QDir(books + "/gone").removeRecursively());
    ASSERT_TRUE(wftest::waitUntil([&] { return db->articleFromBookId(gone)->notResolved(); }));
    rename(books + "/kept/k.epub", books + "/kept/k2.epub");
    ASSERT_TRUE(followed(db, k, books + "/kept/k2.epub"));

    // Renamed while the library was closed: found again at the next opening,
    // with its books, and watched under its new name.
    reopen();
    rename(books + "/moving", books + "/moved");
    db = open();
    ASSERT_TRUE(db);
    EXPECT_EQ(db->getBookIdFromUrl(stored(books + "/moved")), moving);
    EXPECT_EQ(db->getBookIdFromUrl(stored(books + "/moved/inner/m.epub")), m);
    EXPECT_TRUE(db->watchedPaths().contains(books + "/moved"));
    rename(books + "/moved/inner/m.epub", books + "/moved/inner/m2.epub");
    ASSERT_TRUE(followed(db, m, books + "/moved/inner/m2.epub"));

    // Renamed while open: followed, and a restart finds it by its new name.
    rename(books + "/moved", books + "/again");
    ASSERT_TRUE(followed(db, moving, books + "/again"));
    EXPECT_TRUE(db->watchedPaths().contains(books + "/again"));
    EXPECT_EQ(db->getBookIdFromUrl(stored(books + "/again/inner/m2.epub")), m);
    reopen();
    db = open();
    EXPECT_EQ(db->articleFromBookId(moving)->fileURL().toLocalFile(), books + "/again/");
    EXPECT_FALSE(db->articleFromBookId(moving)->notResolved());
}

} // namespace
