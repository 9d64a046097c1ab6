// Books in folders: reading lists hold books by content (so two copies of a
// book are in a list together), folder 4 holds folders of books only, a
// group shows its lists' books, and colour tags are read per book.
#include "LibraryTestSupport.h"
#include "library/Folder.h"
#include "platform/FileBookmark.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using libtest::LibraryTest;

namespace {

QList<qint64> idsOf(const QList<Article*>& items)
{
    QList<qint64> ids;
    for (const Article* a : items)
        ids << a->itemId();
    return ids;
}

TEST_F(LibraryTest, AListHoldsBothCopiesOfABookByItsContent)
{
    Database* db = open();
    ASSERT_TRUE(db);
    const qint64 one = db->createBook(url(book("one/Moby.epub", "same content")), {});
    const qint64 two = db->createBook(url(book("two/Moby copy.epub", "same content")), {});
    const qint64 other = db->createBook(url(book("other.pdf", "other content")), {});
    const qint64 list = db->addListFolder("Sea", 0, 2, -1, "list://localhost/sea")->itemId();
    Article* first = db->articleFromBookId(one);
    Article* copy = db->articleFromBookId(two);

    EXPECT_EQ(db->addBookId(first, list), one);
    EXPECT_EQ(db->addBookId(first, list), 0);  // a member already
    EXPECT_EQ(db->addBookId(copy, list), 0);   // the same book, by content
    EXPECT_EQ(db->findBook(two, list), two);
    EXPECT_EQ(db->findBookUrl(copy->guid(), list), two);
    EXPECT_EQ(db->findBook(other, list), 0);
    EXPECT_TRUE(db->addBook(db->articleFromBookId(other), list));
    EXPECT_EQ(scalar(db, "select count(*) from collection_books where folder_id=?", {list}), "2");

    // Shown once, in the order of addition; both records answer as members.
    EXPECT_EQ(idsOf(db->arrayOfArticles(list, QString())), (QList<qint64>{one, other}));
    EXPECT_EQ(db->folderFromID(list)->entryCount(), 2);
    // A book marked deleted is neither shown nor counted in the side bar's badge.
    db->articleFromBookId(other)->markDeleted(true);
    EXPECT_EQ(db->bookIdsInFolder(list), QList<qint64>{one});
    EXPECT_EQ(db->folderFromID(list)->entryCount(), 1);
    db->articleFromBookId(other)->markDeleted(false);
    QList<qint64> members = db->booksForListFolderId(list);
    std::sort(members.begin(), members.end());
    EXPECT_EQ(members, (QList<qint64>{one, two, other}));
    EXPECT_EQ(db->listFoldersContainingBook(copy), QList<qint64>{list});

    // Copied to a second list, then taken out of the first through the copy.
    const qint64 second = db->addListFolder("Copy", 0, 2, -1, "list://localhost/copy")->itemId();
    db->duplicateListBooks(list, second);
    EXPECT_EQ(idsOf(db->arrayOfArticles(second, QString())), (QList<qint64>{one, other}));
    db->removeBook(two, list);
    EXPECT_EQ(db->findBook(one, list), 0);
    EXPECT_EQ(idsOf(db->arrayOfArticles(list, QString())), QList<qint64>{other});
    EXPECT_EQ(db->folderFromID(list)->entryCount(), 1);
    EXPECT_EQ(db->listFoldersContainingBook(first), QList<qint64>{second});

    // A group shows the books of its lists, each record once.
    Folder* group = db->addListFolder("Shelf", 0, 2, -1, "glist://localhost/shelf");
    ASSERT_TRUE(group);
    const qint64 in1 = db->addFolder(group->itemId(), 0, -1, "In one", Folder::List, QString())->itemId();
    const qint64 in2 = db->addFolder(group->itemId(), 0, -1, "In two", Folder::List, QString())->itemId();
    ASSERT_TRUE(db->addBook(first, in1));
    ASSERT_TRUE(db->addBook(db->articleFromBookId(other), in1));
    ASSERT_TRUE(db->addBook(copy, in2));
    QList<qint64> shown = idsOf(db->arrayOfArticles(group->itemId(), QString()));
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (QList<qint64>{one, two, other}));

    // Without content there is no membership: nothing happens, nothing fails.
    const qint64 gone = db->createBook(url(book("gone.epub")), {});
    ASSERT_TRUE(QFile::remove(books + "/gone.epub"));
    EXPECT_FALSE(db->addBook(db->articleFromBookId(gone), list));
    EXPECT_FALSE(db->addBook(db->articleFromBookId(one), 4242));  // no such list
}

TEST_F(LibraryTest, TheLibraryFoldersListHoldsFoldersOnlyAndLetsThemGoWholly)
{
    Database* db = open();
    ASSERT_TRUE(db);
    const QString shelf = books + "/shelf";
    book("shelf/inside.epub");
    const qint64 dir = db->createBook(url(shelf), wf::FileBookmark::bookmarkDataForPath(shelf));
    const qint64 file = db->createBook(url(book("file.epub")), {});
    Article* fileItem = db->articleFromBookId(file);
    const QString fp = fingerPrintfForArticle(fileItem);
    ASSERT_EQ(fp.size(), 32);

    // A file never joins: its fingerprint keys its notes and lists.
    EXPECT_FALSE(db->addBook(fileItem, 4));
    EXPECT_EQ(scalar(db, "select fingerprint from ebooks_local where book_id=?", {file}), fp);
    EXPECT_EQ(db->addBookId(db->articleFromBookId(dir), 4), dir);
    EXPECT_EQ(db->addBookId(db->articleFromBookId(dir), 4), 0);
    EXPECT_EQ(scalar(db, "select typeof(fingerprint) from ebooks_local where book_id=?", {dir}), "integer");
    EXPECT_EQ(db->findBook(dir, 4), dir);
    EXPECT_EQ(idsOf(db->arrayOfArticles(4, QString())), QList<qint64>{dir});
    EXPECT_TRUE(db->isLibraryWatcherRunning());
    EXPECT_EQ(db->watchedPaths(), QStringList{shelf});

    // Leaving it: no marker, no bookmark data, no watching.
    db->removeBook(dir, 4);
    EXPECT_EQ(scalar(db, "select fingerprint from ebooks_local where book_id=?", {dir}), "");
    EXPECT_FALSE(QFileInfo::exists(Database::bookmarkDataPath(dir)));
    EXPECT_TRUE(db->watchedPaths().isEmpty());
    EXPECT_FALSE(db->isLibraryWatcherRunning());
    EXPECT_TRUE(db->arrayOfArticles(4, QString()).isEmpty());
    EXPECT_EQ(db->findBook(dir, 4), 0);

    // A watched Finder folder of it in the side bar, once.
    Article* dirItem = db->articleFromBookId(dir);
    const qint64 finder = db->addDirToLibraryGroup(dirItem, 4);
    ASSERT_GT(finder, 0);
    EXPECT_EQ(db->addDirToLibraryGroup(dirItem, 4), 0);
    EXPECT_EQ(db->folderFromID(finder)->type(), Folder::Finder);
    EXPECT_EQ(db->getFolderEntryFromLibraryGroup(dirItem->guid())->itemId(), finder);
    const QList<Article*> entries = db->arrayOfArticles(finder, QString());
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries.first()->guid().endsWith("/inside.epub"));
    EXPECT_EQ(db->addDirToLibraryGroup(fileItem, 4), 0);
}

TEST_F(LibraryTest, ColourTagsOfABookAreTheTagsOfItsLists)
{
    Database* db = open();
    ASSERT_TRUE(db);
    const qint64 id = db->createBook(url(book("tagged.epub")), {});
    Article* a = db->articleFromBookId(id);
    const qint64 green = db->addListFolder("Green", 0, 2, -1, "list://localhost/g")->itemId();
    const qint64 tag = db->addListFolder("Tag", 0, 2, -1, "list://localhost/t")->itemId();
    const qint64 plain = db->addListFolder("Plain", 0, 2, -1, "list://localhost/p")->itemId();
    ASSERT_TRUE(db->setColorTag(9, tag));
    ASSERT_TRUE(db->setColorTag(3, green));
    EXPECT_EQ(Folder::colorTagsForBook(id), "");
    for (qint64 list : {tag, green, plain})
        ASSERT_TRUE(db->addBook(a, list));
    EXPECT_EQ(Folder::colorTagsForBook(id), "3-9");
    db->removeBook(id, tag);
    EXPECT_EQ(Folder::colorTagsForBook(id), "3");
}

} // namespace
