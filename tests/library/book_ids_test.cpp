// The ids of a folder's books are the books the folder shows, in the same
// order: two copies of a book are one member of a list, a group shows each
// book of its lists once, and other folders give their own books.
#include "LibraryTestSupport.h"
#include "library/Folder.h"

#include <gtest/gtest.h>

using libtest::LibraryTest;

namespace {

QList<qint64> bookIdsOf(const QList<Article*>& items)
{
    QList<qint64> ids;
    for (const Article* a : items)
        ids << a->itemId();
    return ids;
}

TEST_F(LibraryTest, BookIdsAreTheFoldersBooksInTheirOrder)
{
    Database* db = open();
    ASSERT_TRUE(db);
    const qint64 moby = db->createBook(url(book("one/Moby.epub", "same content")), {});
    const qint64 copy = db->createBook(url(book("two/Moby copy.epub", "same content")), {});
    const qint64 walden = db->createBook(url(book("Walden.epub", "walden")), {});
    const qint64 dune = db->createBook(url(book("Dune.epub", "dune")), {});
    Folder* group = db->addListFolder("Shelf", 0, 2, -1, "glist://localhost/readinglist");
    ASSERT_TRUE(group);
    const qint64 sea = db->addListFolder("Sea", 0, group->itemId(), -1, "list://localhost/sea")->itemId();
    const qint64 land = db->addListFolder("Land", 0, group->itemId(), -1, "list://localhost/land")->itemId();
    for (qint64 id : {walden, copy, moby})
        db->addBook(db->articleFromBookId(id), sea);
    for (qint64 id : {dune, walden})
        db->addBook(db->articleFromBookId(id), land);

    for (qint64 folder : {sea, land, group->itemId(), qint64(Database::kRecentFolder)})
        EXPECT_EQ(db->bookIdsInFolder(folder), bookIdsOf(db->arrayOfArticles(folder, QString()))) << folder;
    // The list's two records of one book are one member; a group shows
    // every record of its lists' books once.
    EXPECT_EQ(db->bookIdsInFolder(sea).size(), 2);
    EXPECT_EQ(db->bookIdsInFolder(sea).first(), walden);
    EXPECT_EQ(db->bookIdsInFolder(group->itemId()).size(), 4);

    // The books folder gives its folders of books.
    const qint64 dir = db->createBook(url(books + "/one"), {});
    db->addBook(db->articleFromBookId(dir), Database::kLibBooksFolder);
    EXPECT_EQ(db->bookIdsInFolder(Database::kLibBooksFolder), QList<qint64>{dir});
    EXPECT_TRUE(db->bookIdsInFolder(424242).isEmpty());
}

} // namespace
