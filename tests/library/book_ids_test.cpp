// The ids of a folder's books are the books the folder shows, in the same
// order: two copies of a book are one member of a list, a group shows each
// book of its lists once, and other folders give their own books. Records
// made here by hand stand for libraries of older or other programs: two
// records of one file, files without a URL or fingerprint, a list table
// without its key.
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

// A record of the library's books table written as it is, bypassing the
// checks the library makes, with the metadata of its content; its id.
qint64 addRecord(Database* db, const QVariant& fingerprint, const QVariant& fileUrl)
{
    EXPECT_EQ(db->executeSQL("insert into ebooks_local (fingerprint, type, file_url) values (?, 'epub', ?)",
                             {fingerprint, fileUrl}),
              0);
    const qint64 id = db->sqlDatabase()->lastInsertRowId();
    EXPECT_EQ(db->executeSQL("insert or ignore into ebooks_meta (fingerprint, status, title) values (?, 1, 'A book')",
                             {fingerprint}),
              0);
    return id;
}

void addMember(Database* db, qint64 list, const QString& fingerprint)
{
    EXPECT_EQ(db->executeSQL("insert into collection_books (folder_id, fingerprint) values (?, ?)", {list, fingerprint}),
              0);
}

TEST_F(LibraryTest, BookIdsKeepOneEntryAFileAndAContentInTheListsOrder)
{
    Database* db = open();
    ASSERT_TRUE(db);
    const qint64 list = db->addListFolder("Odd", 0, 2, -1, "list://localhost/odd")->itemId();
    const QString fileA = "file:///books/a.epub";
    // Two records of one file with different contents (the file changed
    // under an older program): the file is shown once, by the first member.
    const qint64 aNew = addRecord(db, "f1", fileA);
    const qint64 aOld = addRecord(db, "f0", fileA);
    // Three records of one content: one entry, the lowest record.
    const qint64 c1 = addRecord(db, "cc", "file:///books/c1.epub");
    const qint64 c2 = addRecord(db, "cc", "file:///books/c2.epub");
    const qint64 c3 = addRecord(db, "cc", "file:///books/c3.epub");
    // No URL and an empty one are one file.
    const qint64 noUrl = addRecord(db, "n1", QVariant());
    const qint64 emptyUrl = addRecord(db, "n2", "");
    // A content whose first record shares its file with a book taken
    // before: its next record stands for it.
    const qint64 d1 = addRecord(db, "dd", "file:///books/c1.epub");
    const qint64 d2 = addRecord(db, "dd", "file:///books/d2.epub");
    // Records with no fingerprint yet are not one content.
    const qint64 e1 = addRecord(db, "", "file:///books/e1.epub");
    const qint64 e2 = addRecord(db, "", "file:///books/e2.epub");
    const qint64 plain = addRecord(db, "zz", "file:///books/z.epub");

    // Members in an order that is neither the records' nor the fingerprints'.
    for (const char* fp : {"zz", "f0", "cc", "n2", "f1", "dd", "n1", ""})
        addMember(db, list, fp);
    const QList<qint64> expected{plain, aOld, c1, emptyUrl, d2, e1, e2};
    EXPECT_EQ(db->bookIdsInFolder(list), expected);
    EXPECT_EQ(db->bookIdsInFolder(list), bookIdsOf(db->arrayOfArticles(list, QString())));
    // A list much smaller than the library gives the same by its records' texts.
    const qint64 small = db->addListFolder("Small", 0, 2, -1, "list://localhost/small")->itemId();
    addMember(db, small, "f1");
    EXPECT_EQ(db->bookIdsInFolder(small), QList<qint64>{aNew});
    EXPECT_EQ(db->bookIdsInFolder(small), bookIdsOf(db->arrayOfArticles(small, QString())));
    (void)c3;
    (void)noUrl;

    // A group of that list and another one: each record once, in the order
    // of the members, whatever list holds them.
    Folder* group = db->addListFolder("Group", 0, 2, -1, "glist://localhost/group");
    ASSERT_TRUE(group);
    const qint64 inner = db->addListFolder("Inner", 0, group->itemId(), -1, "list://localhost/inner")->itemId();
    const qint64 other = db->addListFolder("Other", 0, group->itemId(), -1, "list://localhost/other")->itemId();
    for (const char* fp : {"dd", "zz"})
        addMember(db, inner, fp);
    for (const char* fp : {"cc", "zz"})
        addMember(db, other, fp);
    const QList<qint64> grouped{d1, d2, plain, c1, c2, c3};
    EXPECT_EQ(db->bookIdsInFolder(group->itemId()), grouped);
    EXPECT_EQ(db->bookIdsInFolder(group->itemId()), bookIdsOf(db->arrayOfArticles(group->itemId(), QString())));

    // A list table without its key (from another program) may hold a
    // content twice: still one entry, where it is first met.
    ASSERT_EQ(db->executeSQL("drop table clouddb.collection_books"), 0);
    ASSERT_EQ(db->executeSQL("create table clouddb.collection_books (folder_id, fingerprint)"), 0);
    for (const char* fp : {"zz", "cc", "f1", "zz", "cc"})
        addMember(db, list, fp);
    EXPECT_EQ(db->bookIdsInFolder(list), (QList<qint64>{plain, c1, aNew}));
    EXPECT_EQ(db->bookIdsInFolder(list), bookIdsOf(db->arrayOfArticles(list, QString())));
}

} // namespace
