/*
 * Checks how a library item keeps a book's preferences, works out its titles and follows its file.
 * The tests with a library write a small file in a private folder, enter it with createBook and
 * fetch the item by id, then compare the item with what Defaults or the database holds.
 * Preferences are stored as one dictionary per book under "book_" and the id. After reopen() the
 * tests fetch both the database and the item again.
 */
#include "LibraryTestSupport.h"

#include "foundation/SecurityScope.h"
#include "platform/Defaults.h"
#include "platform/FileBookmark.h"

using libtest::LibraryTest;

namespace {

TEST_F(LibraryTest, PerBookPreferencesRoundTripUnderBookKey)
{
    Database* db = open();
    const qint64 id = db->createBook(url(book("p.epub")), {});
    Article* a = db->articleFromBookId(id);
    EXPECT_FALSE(a->getPreferenceWithKey("never").isValid());
    EXPECT_TRUE(a->hasLoadedFileInfo());  // loaded, empty

    a->setPreference(12, "page");
    a->setPreference(QVariantMap{{"zoom", 1.5}}, "view");
    a->savePrefToDefaults();
    const QVariantMap stored = wf::Defaults::standard().dictionaryForKey(QString("book_%1").arg(id));
    EXPECT_EQ(stored.value("page").toInt(), 12);
    EXPECT_EQ(stored.value("view").toMap().value("zoom").toDouble(), 1.5);

    // Dropping the loaded copy makes the next read come from the stored dictionary, so the 12
    // below shows that the save reached it.
    a->freeFileInfo();
    EXPECT_FALSE(a->hasLoadedFileInfo());
    EXPECT_EQ(a->getPreferenceWithKey("page").toInt(), 12);
    // A save that only merged values into the stored dictionary would leave "page" behind.
    a->removePreferenceWithKey("page");
    a->savePrefToDefaults();
    EXPECT_FALSE(wf::Defaults::standard().dictionaryForKey(QString("book_%1").arg(id)).contains("page"));
}

TEST_F(LibraryTest, SavingWithoutLoadedPreferencesKeepsTheStoredOnes)
{
    Database* db = open();
    const qint64 id = db->createBook(url(book("keep.epub")), {});
    const QString key = QString("book_%1").arg(id);
    // Stored directly, before the item has loaded anything: a save that wrote out its empty state
    // would wipe the 7.
    wf::Defaults::standard().setObject(key, QVariantMap{{"page", 7}});
    Article* a = db->articleFromBookId(id);
    a->savePrefToDefaults();
    EXPECT_EQ(wf::Defaults::standard().dictionaryForKey(key).value("page").toInt(), 7);

    // Every holder of the book shares one item, so one holder's save
    // never overwrites another's changes.
    Article* again = db->articleFromFilePath(books + "/keep.epub");
    // The rest depends on this identity: 8 is set through one pointer and saved through the other.
    ASSERT_EQ(again, a);
    a->setPreference(8, "page");
    again->setPreference(true, "flag");
    again->savePrefToDefaults();
    const QVariantMap stored = wf::Defaults::standard().dictionaryForKey(key);
    EXPECT_EQ(stored.value("page").toInt(), 8);
    EXPECT_TRUE(stored.value("flag").toBool());
}

TEST_F(LibraryTest, PreferencesUnderTheOldPathKeyMoveOnce)
{
    Database* db = open();
    const QString path = book("legacy.pdf");
    const qint64 id = db->createBook(url(path), {});
    // The old key is the plain file path. The first read moves the dictionary, with no call to
    // savePrefToDefaults.
    wf::Defaults::standard().setObject(path, QVariantMap{{"page", 3}});
    Article* a = db->articleFromBookId(id);
    EXPECT_EQ(a->getPreferenceWithKey("page").toInt(), 3);
    EXPECT_FALSE(wf::Defaults::standard().hasPersistentValue(path));
    EXPECT_EQ(wf::Defaults::standard().dictionaryForKey(QString("book_%1").arg(id)).value("page").toInt(), 3);
    a->freeFileInfo();
    EXPECT_EQ(a->getPreferenceWithKey("page").toInt(), 3);
}

TEST_F(LibraryTest, ItemTitlesAndCoverPath)
{
    // With no title set, the decoded file name stands in: "The%20Book.epub" gives "The Book.epub",
    // while bookTitle stays empty.
    Article a("file:///books/The%20Book.epub");
    EXPECT_EQ(a.title(), "The Book.epub");
    EXPECT_EQ(a.titleWithoutExt(), "The Book");
    EXPECT_EQ(a.bookTitle(), "");
    EXPECT_EQ(a.folderId(), -1);
    EXPECT_TRUE(a.coverPath().isNull());
    a.setTitle("Real");
    EXPECT_EQ(a.title(), "Real");
    EXPECT_EQ(a.valueForKeyPath("articleData.Subject").toString(), "Real");
    a.setFingerprint(QString(32, 'f'));
    EXPECT_TRUE(a.coverPath().endsWith("/cover_" + QString(32, 'f')));
    a.setHeadlines("plain <b>text</b> &amp; more");
    EXPECT_EQ(a.pureDescription(), "plain text & more");
}

TEST_F(LibraryTest, BookRenamedWhileClosedIsFoundByItsBookmark)
{
    Database* db = open();
    const QString path = book("dir/old name.epub");
    const qint64 id = db->createBook(url(path), wf::FileBookmark::bookmarkDataForPath(path));
    ASSERT_GT(id, 0);
    reopen();
    const QString renamed = books + "/dir/new name.epub";
    // Renamed within its folder while no library is open, so only the bookmark can lead from the
    // old name to the new one.
    ASSERT_TRUE(QFile::rename(path, renamed));

    db = open();
    Article* a = db->articleFromBookId(id);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->fileURL().toLocalFile(), renamed);
    EXPECT_FALSE(a->notResolved());
    // The new location is written back to the library, under the same id.
    EXPECT_EQ(a->guid(), Database::storedURLString(url(renamed)));
    EXPECT_EQ(db->getBookIdFromUrl(Database::storedURLString(url(renamed))), id);
    EXPECT_TRUE(wf::NSURL_ZOdu::hasSecurityScope(a->fileURL()));

    // Moved to another folder: not found; the stored URL is used.
    reopen();
    QDir().mkpath(books + "/elsewhere");
    ASSERT_TRUE(QFile::rename(renamed, books + "/elsewhere/new name.epub"));
    db = open();
    a = db->articleFromBookId(id);
    // The path expected is the one stored after the first rename, though no file is there now.
    EXPECT_EQ(a->fileURL().toLocalFile(), renamed);
    EXPECT_TRUE(a->notResolved());
}

} // namespace
