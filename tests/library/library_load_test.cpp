// A library just opened, loaded as the library window loads it: the side-bar
// tree from the stored folders and their chains, and a list's members with
// what each item holds. The library is partly written by hand, as an older
// or damaged one may be: folders without a name (or a NULL one), a group
// inside a group, chains in an order that is not the folders' ids, members
// added in an order that is not their records', a member whose book has no
// record any more and a record without its metadata.
#include "LibraryTestSupport.h"
#include "library/Folder.h"
#include "library/FoldersTree.h"

#include <gtest/gtest.h>

using libtest::LibraryTest;

namespace {

// A node of the loaded tree as the side bar shows it.
struct LoadedNode {
    int depth;
    qint64 id;
    QString name;
    QString type;
    bool leaf;
    QString url;
    bool operator==(const LoadedNode&) const = default;
};

void PrintTo(const LoadedNode& n, std::ostream* os)
{
    *os << n.depth << " " << n.id << " '" << n.name.toStdString() << "' " << n.type.toStdString()
        << (n.leaf ? " leaf " : " ") << n.url.toStdString();
}

// The nodes below node, depth first, in the side bar's order.
void collectLoadedNodes(EntryNode* node, int depth, std::vector<LoadedNode>* out)
{
    for (int i = 0; i < node->countOfChildren(); ++i) {
        EntryNode* child = node->childByIndex(i);
        out->push_back({depth, child->nodeId(), child->nodeName(), child->nodeType(), child->isLeaf(),
                        child->urlString()});
        collectLoadedNodes(child, depth + 1, out);
    }
}

// What a loaded item holds, read through its accessors.
struct LoadedItem {
    qint64 id;
    QString guid, type, fingerprint;
    int status;
    QString title, shownTitle, author, publisher, date, category, headlines, language, isbn;
    bool operator==(const LoadedItem&) const = default;
};

void PrintTo(const LoadedItem& a, std::ostream* os)
{
    *os << a.id << " " << a.guid.toStdString() << " " << a.type.toStdString() << " '" << a.fingerprint.toStdString()
        << "' " << a.status << " '" << a.title.toStdString() << "' '" << a.shownTitle.toStdString() << "' '"
        << a.author.toStdString() << "' '" << a.publisher.toStdString() << "' '" << a.date.toStdString() << "' '"
        << a.category.toStdString() << "' '" << a.headlines.toStdString() << "' '" << a.language.toStdString()
        << "' '" << a.isbn.toStdString() << "'";
}

LoadedItem loadedItem(Article* a)
{
    return {a->itemId(),   a->guid(),      a->type(),      a->fingerprint(), a->status(),
            a->bookTitle(), a->title(),    a->author(),    a->publisher(),   a->date(),
            a->category(), a->headlines(), a->language(),  a->isbn()};
}

TEST_F(LibraryTest, ALibraryJustOpenedLoadsItsTreeAndAListsMembersAsStored)
{
    Database* db = open();
    ASSERT_TRUE(db);
    // Library: a folder without a name, and one put before it.
    // (Ids only: the folders go with the library when it is opened again.)
    const qint64 unnamed = db->addListFolder("", 0, Database::kLibraryFolder, -1, "file:///books/unnamed/")->itemId();
    const qint64 shelf = db->addListFolder("Shelf", 0, Database::kLibraryFolder, Database::kLibBooksFolder,
                                           "file:///books/shelf/")
                             ->itemId();
    // Collections: a list, then a group holding a group (its name NULL)
    // that holds a list, and a list put before that inner group.
    const qint64 mixed = db->addListFolder("Mixed", 0, Database::kCollectionsFolder, -1, "list://localhost/mixed")->itemId();
    const qint64 shelves =
        db->addListFolder("Shelves", 0, Database::kCollectionsFolder, -1, "glist://localhost/shelves")->itemId();
    const qint64 inner = db->addFolder(shelves, 0, -1, "Inner", Folder::Group, QString())->itemId();
    const qint64 deep = db->addFolder(inner, 0, -1, "Deep", Folder::List, QString())->itemId();
    const qint64 sea = db->addFolder(shelves, 0, 0, "Sea", Folder::List, QString())->itemId();
    ASSERT_EQ(db->executeSQL("update collections set foldername=NULL where folder_id=?", {inner}), 0);

    // Records written in one order, members added in another.
    auto record = [&](const QVariant& fp, const char* type, const QVariant& fileUrl) {
        EXPECT_EQ(db->executeSQL("insert into ebooks_local (fingerprint, type, file_url) values (?, ?, ?)",
                                 {fp, QString(type), fileUrl}),
                  0);
        return db->sqlDatabase()->lastInsertRowId();
    };
    auto meta = [&](const char* fp, const QVariantList& values) {
        QVariantList row{QString(fp)};
        row.append(values);
        EXPECT_EQ(db->executeSQL("insert into ebooks_meta (fingerprint, status, title, author, publisher, pub_date, "
                                 "category, description, language, isbn) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                                 row),
                  0);
    };
    const qint64 alpha = record("a1", "epub", "file:///books/a1.epub");
    const qint64 beta = record("b2", "pdf", "file:///books/b%C3%A9ta.pdf");
    const qint64 untitled = record("c3", "epub", "file:///books/c3.epub");
    const qint64 bare = record("d4", "epub", QVariant());
    const QVariant none;
    meta("c3", {1, "", "Ann", "Pub", "2001", "Fiction", "<p>Sea</p>", "en", "978"});
    meta("a1", {2, "Alpha", "Ann", "Pub", "2001", "Fiction", "<p>Sea</p>", "en", ""});
    meta("b2", {0, QString::fromUtf8("Béta"), QString::fromUtf8("Åsa"), "", none, "", none, none, none});
    for (const char* fp : {"c3", "a1", "gone", "b2", "d4"})
        ASSERT_EQ(db->executeSQL("insert into collection_books (folder_id, fingerprint) values (?, ?)",
                                 {mixed, QString(fp)}),
                  0);

    reopen();
    db = open();
    ASSERT_TRUE(db);
    FoldersTree tree(db);
    ASSERT_TRUE(tree.initialiseFoldersTree());
    std::vector<LoadedNode> nodes;
    collectLoadedNodes(tree.rootNode(), 0, &nodes);
    const auto channel = [](qint64 id) { return QString("channel://localhost/folder/%1").arg(id); };
    const std::vector<LoadedNode> expectedNodes = {
        {0, 1, "Library", "topgroup", false, channel(1)},
        {1, 4, "Folders", "", true, "channel://localhost/folder/4"},
        {1, shelf, "Shelf", "", true, channel(shelf)},
        {1, unnamed, "", "", true, channel(unnamed)},
        {0, 2, "Collections", "topgroup", false, channel(2)},
        {1, 5, "Recent Books", "list", true, channel(5)},
        {1, mixed, "Mixed", "list", true, channel(mixed)},
        {1, shelves, "Shelves", "group", false, channel(shelves)},
        {2, sea, "Sea", "list", true, channel(sea)},
        {2, inner, "", "group", false, channel(inner)},
        {3, deep, "Deep", "list", true, channel(deep)},
        {0, 3, "Reading", "topgroup", false, channel(3)},
        {1, 6, "Bookmarks", "", true, channel(6)},
        {1, 99, "Notes", "", true, channel(99)},
    };
    EXPECT_EQ(nodes, expectedNodes);

    // The members in the order they were added; the one without a record
    // is left out, the record without metadata shows with empty values.
    const QList<Article*> members = db->arrayOfArticles(mixed, QString());
    std::vector<LoadedItem> items;
    for (Article* a : members)
        items.push_back(loadedItem(a));
    const std::vector<LoadedItem> expectedItems = {
        {untitled, "file:///books/c3.epub", "epub", "c3", 1, "", "c3.epub", "Ann", "Pub", "2001", "Fiction",
         "<p>Sea</p>", "en", "978"},
        {alpha, "file:///books/a1.epub", "epub", "a1", 2, "Alpha", "Alpha", "Ann", "Pub", "2001", "Fiction",
         "<p>Sea</p>", "en", ""},
        {beta, "file:///books/b%C3%A9ta.pdf", "pdf", "b2", 0, QString::fromUtf8("Béta"), QString::fromUtf8("Béta"),
         QString::fromUtf8("Åsa"), "", "", "", "", "", ""},
        {bare, "", "epub", "", 0, "", "", "", "", "", "", "", "", ""},
    };
    EXPECT_EQ(items, expectedItems);
    // Read again, the list gives the very same items; the library knows
    // them by their ids, and counts them as the list shows them.
    EXPECT_EQ(db->arrayOfArticles(mixed, QString()), members);
    for (Article* a : members)
        EXPECT_EQ(db->articleFromBookId(a->itemId()), a);
    EXPECT_EQ(db->bookIdsInFolder(mixed), (QList<qint64>{untitled, alpha, beta, bare}));
    EXPECT_EQ(db->folderFromID(mixed)->entryCount(), 4);
}

} // namespace
