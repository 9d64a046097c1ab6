// Side-bar folders through the library: lists and groups made, renamed,
// tagged, moved and deleted; the rows read back by a new opening; and the
// side-bar tree following every change as the rows say it should.
#include "LibraryTestSupport.h"
#include "library/Folder.h"
#include "library/FoldersTree.h"
#include "platform/Notify.h"

#include <QFile>
#include <QSignalSpy>

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace {

// Runs folder changes against a real library and checks them at up to three levels: the Folder
// objects, the stored rows, and the side-bar tree that follows the database. Ids tie the levels
// together, since a new opening replaces the Database and its folders while the ids stay. A test
// that compares across a restart therefore copies ids, images or the tree's text first, closes
// with reopen(), and calls open() for a fresh pointer. The shared tree, the settings and the tag
// lookup are reached through static calls, so teardown puts the first two back before the library
// goes.
class FoldersTest : public libtest::LibraryTest {
protected:
    void TearDown() override
    {
        // The shared tree was built on this test's Database pointer, so it goes before the base
        // class takes the library down.
        FoldersTree::setShared(nullptr);
        ChannelSettings::resetForTesting();
        libtest::LibraryTest::TearDown();
    }
    // The ids of the chain below a folder (0: the top level), as loaded.
    static QList<qint64> chain(Database* db, qint64 parentId)
    {
        // parentId must be 0 or a loaded folder, because the looked-up folder is used at once. The
        // guard stops after 100 ids: a chain that loops back gives a list too long to match, and
        // the test fails instead of hanging.
        QList<qint64> ids;
        qint64 id = parentId == 0 ? db->firstFolderId() : db->folderFromID(parentId)->firstChildId();
        for (int guard = 0; id != 0 && guard < 100; ++guard) {
            ids.append(id);
            id = db->folderFromID(id)->nextSiblingId();
        }
        return ids;
    }
    // The tree as text: "id(child,child)" from the node down.
    static std::string shape(const EntryNode* node)
    {
        // A leaf is just its number, so node 2 with the children 5 and 100100 gives "2(5,100100)".
        // Ids, nesting and order are compared this way, but names and icons are not.
        QString s = QString::number(node->nodeId());
        if (node->countOfChildren() > 0) {
            QStringList kids;
            for (int i = 0; i < node->countOfChildren(); ++i)
                kids << QString::fromStdString(shape(node->childByIndex(i)));
            s += "(" + kids.join(",") + ")";
        }
        return s.toStdString();
    }
    // A new opening of the library builds the same tree as the one that
    // followed the changes.
    void expectReloadedTreeIs(const std::string& live)
    {
        // The live tree comes in as text because its nodes cannot be compared once the library has
        // been closed. Call this last in a test: Database and Folder pointers taken earlier belong
        // to the former opening.
        reopen();
        Database* db = open();
        ASSERT_TRUE(db);
        FoldersTree again(db);
        EXPECT_TRUE(again.initialiseFoldersTree());
        EXPECT_EQ(shape(again.rootNode()), live);
    }
};

TEST_F(FoldersTest, ListsAndGroupsAreMadeNamedTaggedAndReadBack)
{
    Database* db = open();
    ASSERT_TRUE(db);
    // The fourth argument places the new folder: -1 puts it at the end, 0 at the front, and an id
    // right behind that sibling. The scheme of the address decides between a list and a group, and
    // one that is neither, such as ftp, gives null.
    Folder* holiday = db->addListFolder("Holiday", 0, 2, -1, "list://localhost/holiday");
    Folder* second = db->addListFolder("Holiday", 0, 2, -1, "list://localhost/holiday");
    Folder* third = db->addListFolder("Holiday", 0, 2, -1, "list://localhost/holiday");
    Folder* clash = db->addFolder(2, 0, -1, "Reading", Folder::List, QString());  // a top group's name
    Folder* group = db->addListFolder("Shelf", 0, 2, 0, "glist://localhost/shelf");
    ASSERT_TRUE(holiday && second && third && clash && group);
    EXPECT_EQ(db->addListFolder("Nowhere", 0, 2, -1, "ftp://x/"), nullptr);

    // Ids count up from kFirstCollectionId in the order of making, whatever the place in the
    // chain. A repeated name is still accepted, but gets the first free number: "Holiday",
    // "Holiday (1)", "Holiday (2)".
    EXPECT_EQ(holiday->itemId(), Database::kFirstCollectionId);
    EXPECT_EQ(second->itemId(), Database::kFirstCollectionId + 1);
    EXPECT_EQ(second->name(), "Holiday (1)");
    EXPECT_EQ(third->name(), "Holiday (2)");
    EXPECT_EQ(clash->name(), "Reading (1)");
    EXPECT_TRUE(group->isGroupFolder());
    // The group was made last but placed with 0, so it stands before folder 5, which a new library
    // already holds. The others were appended and keep the order in which they were made.
    EXPECT_EQ(chain(db, 2), (QList<qint64>{group->itemId(), 5, holiday->itemId(), second->itemId(),
                                          third->itemId(), clash->itemId()}));
    Folder* inside = db->addFolder(group->itemId(), 0, -1, "Inside", Folder::List, QString());
    ASSERT_TRUE(inside);
    EXPECT_EQ(db->arrayOfChildFolders(group), QList<Folder*>{inside});

    // True means that something changed, so the same name a second time and an unknown id both
    // give false.
    EXPECT_TRUE(db->setFolderName(holiday->itemId(), "Trip"));
    EXPECT_FALSE(db->setFolderName(holiday->itemId(), "Trip"));  // unchanged
    EXPECT_FALSE(db->setFolderName(424242, "Nothing"));
    EXPECT_TRUE(db->setFolderName(4, "My folders"));             // a folder of books.db

    // A tag belongs to one list: given to another, it moves.
    EXPECT_TRUE(db->setColorTag(3, holiday->itemId()));
    // Giving a list the tag it already has counts as no change, and 19 is refused because the tags
    // end at 18.
    EXPECT_FALSE(db->setColorTag(3, holiday->itemId()));
    EXPECT_FALSE(db->setColorTag(19, holiday->itemId()));
    EXPECT_TRUE(db->setColorTag(3, second->itemId()));
    // Both directions have to agree after the move: the lookup from tag to folder names the new
    // owner, and the old owner's own tag is back to 0.
    EXPECT_EQ(Folder::folderIdWithColorTag(3), second->itemId());
    EXPECT_EQ(holiday->colorTag(), 0);
    EXPECT_EQ(second->image(), Folder::tagFolderImageWithIndex(3));
    EXPECT_FALSE(second->image().isNull());
    EXPECT_NE(holiday->image(), second->image());
    EXPECT_TRUE(db->setColorTag(15, third->itemId()));

    // The ids are copied out now because the Folder pointers cannot be used after reopen().
    const qint64 holidayId = holiday->itemId();
    const qint64 secondId = second->itemId();
    const qint64 thirdId = third->itemId();
    const qint64 groupId = group->itemId();
    reopen();
    EXPECT_EQ(Folder::folderIdWithColorTag(3), 0);  // the folders went with the library
    db = open();
    EXPECT_EQ(db->folderFromID(holidayId)->name(), "Trip");
    EXPECT_EQ(db->folderFromID(4)->name(), "My folders");
    EXPECT_EQ(db->folderFromID(holidayId)->colorTag(), 0);
    EXPECT_EQ(db->folderFromID(secondId)->colorTag(), 3);
    // The lookup was empty while the library was closed, so loading the rows has to fill it again.
    EXPECT_EQ(Folder::folderIdWithColorTag(3), secondId);
    EXPECT_EQ(Folder::folderIdWithColorTag(15), thirdId);
    EXPECT_TRUE(db->folderFromID(groupId)->isGroupFolder());
    EXPECT_EQ(chain(db, 2).first(), groupId);
    EXPECT_EQ(chain(db, groupId).size(), 1);
    // The next list made after a restart still gets an id above the others.
    Folder* later = db->addListFolder("Later", 0, 2, -1, "list://localhost/later");
    ASSERT_TRUE(later);
    EXPECT_GT(later->itemId(), thirdId);
}

TEST_F(FoldersTest, TheTreeFollowsAddingRenamingMovingAndDeleting)
{
    Database* db = open();
    ASSERT_TRUE(db);
    // setShared takes the tree over and hands back a plain pointer for the test to use. The spies
    // are attached after the first build and before the first change, so their counts cover just
    // the changes made below.
    FoldersTree* tree = FoldersTree::setShared(std::make_unique<FoldersTree>(db));
    ASSERT_TRUE(tree->initialiseFoldersTree());
    QSignalSpy added(tree, &FoldersTree::nodeAdded);
    QSignalSpy removed(tree, &FoldersTree::nodeRemoved);
    QSignalSpy changed(tree, &FoldersTree::nodeChanged);

    const qint64 a = db->addListFolder("A", 0, 2, -1, "list://localhost/a")->itemId();
    const qint64 b = db->addListFolder("B", 0, 2, -1, "list://localhost/b")->itemId();
    const qint64 c = db->addListFolder("C", 0, 2, -1, "list://localhost/c")->itemId();
    const qint64 g = db->addListFolder("G", 0, 2, 5, "glist://localhost/g")->itemId();  // after Recent
    const qint64 h = db->addListFolder("H", 0, 2, -1, "glist://localhost/h")->itemId();
    const qint64 x = db->addFolder(g, 0, -1, "X", Folder::List, QString())->itemId();
    const qint64 y = db->addFolder(g, 0, -1, "Y", Folder::List, QString())->itemId();
    // Five folders under Collections and two inside G, one signal for each.
    EXPECT_EQ(added.size(), 7);
    EntryNode* collections = FoldersTree::topNode(1);
    auto ids = [](const EntryNode* n) {
        QList<qint64> out;
        for (int i = 0; i < n->countOfChildren(); ++i)
            out << n->childByIndex(i)->nodeId();
        return out;
    };
    EXPECT_EQ(ids(collections), (QList<qint64>{5, g, a, b, c, h}));
    EntryNode* groupNode = collections->childByIndex(1);
    EXPECT_EQ(groupNode->nodeType(), "group");
    EXPECT_FALSE(groupNode->isLeaf());
    EXPECT_EQ(ids(groupNode), (QList<qint64>{x, y}));
    // The path counts from 0 at each level: the second top group, its second child G, and Y as the
    // second child of G.
    EXPECT_EQ(groupNode->childByIndex(1)->indexPath(), (QList<int>{1, 1, 1}));
    EXPECT_EQ(collections->childByName("B"), collections->childByIndex(3));

    // Renamed and tagged: the node says so, and shows it.
    ASSERT_TRUE(db->setFolderName(b, "Bee"));
    ASSERT_TRUE(db->setColorTag(1, b));
    // One signal for the new name and one for the tag; the seven additions before them gave none.
    EXPECT_EQ(changed.size(), 2);
    EXPECT_EQ(collections->childByIndex(3)->nodeName(), "Bee");
    EXPECT_EQ(collections->childByIndex(3)->nodeIcon(), Folder::tagFolderImageWithIndex(1));

    // Moves: A one place down; Y before X; group G into group H.
    ASSERT_TRUE(tree->moveFolders({a, 2, b}));
    EXPECT_EQ(ids(collections), (QList<qint64>{5, g, b, a, c, h}));
    // The tree and the database's chain are separate records of the order, so each move is checked
    // in both.
    EXPECT_EQ(chain(db, 2), ids(collections));
    ASSERT_TRUE(tree->moveFolders({y, g, 0}));
    EXPECT_EQ(ids(groupNode), (QList<qint64>{y, x}));
    EXPECT_EQ(chain(db, g), (QList<qint64>{y, x}));
    ASSERT_TRUE(tree->moveFolders({g, h, 0}));
    EXPECT_EQ(ids(collections), (QList<qint64>{5, b, a, c, h}));
    EXPECT_EQ(ids(collections->childByIndex(4)), QList<qint64>{g});
    EXPECT_EQ(scalar(db, "select parent_id from collections where folder_id=?", {g}), QString::number(h));
    // Refused: a group into itself, a list out of the collections, a broken list.
    EXPECT_TRUE(tree->moveFolders({h, g, 0, x, 1, 0}));
    EXPECT_EQ(db->folderFromID(h)->parentId(), 2);
    EXPECT_EQ(db->folderFromID(x)->parentId(), g);
    EXPECT_FALSE(tree->moveFolders({a, 2}));
    expectReloadedTreeIs(shape(tree->rootNode()));
}

TEST_F(FoldersTest, DeletingRelinksTheChainAndLeavesNoOrphans)
{
    Database* db = open();
    ASSERT_TRUE(db);
    FoldersTree* tree = FoldersTree::setShared(std::make_unique<FoldersTree>(db));
    ASSERT_TRUE(tree->initialiseFoldersTree());
    const QString fp(32, 'f');
    // The tree built here is 2(5,a,b,c,g(inner(deep),x)). It offers a list in the middle of a
    // chain, a group that is a first child, and a list two groups down.
    const qint64 a = db->addListFolder("A", 0, 2, -1, "list://localhost/a")->itemId();
    const qint64 b = db->addListFolder("B", 0, 2, -1, "list://localhost/b")->itemId();
    const qint64 c = db->addListFolder("C", 0, 2, -1, "list://localhost/c")->itemId();
    Folder* group = db->addListFolder("G", 0, 2, -1, "glist://localhost/g");
    const qint64 g = group->itemId();
    const qint64 inner = db->addListFolder("Inner", 0, g, -1, "glist://localhost/inner")->itemId();
    const qint64 x = db->addFolder(g, 0, -1, "X", Folder::List, QString())->itemId();
    const qint64 deep = db->addFolder(inner, 0, -1, "Deep", Folder::List, QString())->itemId();
    for (qint64 list : {a, b, x, deep})
        db->executeSQL("insert into collection_books (folder_id, fingerprint) values (?, ?)", {list, fp});
    // The tag sits on the deepest list, which is never deleted by name, to show that a tag is also
    // released when a group above its list goes.
    ASSERT_TRUE(db->setColorTag(4, deep));
    QList<qint64> notices;
    QObject receiver;
    wf::Notify::observe(&receiver, "MA_Notify_FolderDeleted", nullptr,
                        [&](const wf::Notification& n) { notices << n.userInfo.value("folder").toLongLong(); });

    // A middle list: its predecessor leads to its successor.
    ASSERT_TRUE(db->deleteFolder(db->folderFromID(b), -1));
    // A pointed to B and must now point to C, or everything behind B would drop out of the chain.
    EXPECT_EQ(chain(db, 2), (QList<qint64>{5, a, c, g}));
    EXPECT_EQ(scalar(db, "select count(*) from collection_books where folder_id=?", {b}), "0");
    // The first child of a group: its next sibling comes first.
    ASSERT_TRUE(db->deleteFolder(db->folderFromID(inner), 0));
    // Here no sibling comes before the deleted one, so it is the group's first-child link that has
    // to move on to X.
    EXPECT_EQ(chain(db, g), QList<qint64>{x});
    EXPECT_EQ(notices, (QList<qint64>{b, deep, inner}));  // what was below, then the folder
    EXPECT_EQ(db->folderFromID(deep), nullptr);
    EXPECT_EQ(Folder::folderIdWithColorTag(4), 0);

    // A group takes everything below it along: no row is left without its parent.
    ASSERT_TRUE(db->deleteFolder(group, -1));
    EXPECT_EQ(group->itemId(), g);  // the caller's folder is still there to ask
    EXPECT_EQ(chain(db, 2), (QList<qint64>{5, a, c}));
    // Folder 5 has an id below kFirstCollectionId and is not counted. A and C are named as the
    // survivors, so any other row would be something left behind by G.
    EXPECT_EQ(scalar(db, "select count(*) from collections where folder_id>=? and folder_id not in (?, ?)",
                     {Database::kFirstCollectionId, a, c}),
              "0");
    EXPECT_EQ(scalar(db, "select count(*) from collection_books where folder_id not in "
                         "(select folder_id from collections)"),
              "0");
    // A's book row must still be there; without this check, emptying the whole table would also
    // pass the one before.
    EXPECT_EQ(scalar(db, "select count(*) from collection_books where folder_id=?", {a}), "1");
    EXPECT_EQ(tree->rootNode()->nodeFromID(g), nullptr);
    EXPECT_EQ(tree->rootNode()->nodeFromID(x), nullptr);
    EXPECT_FALSE(db->deleteFolder(nullptr, -1));
    EXPECT_FALSE(db->deleteFolder(group, -1));  // gone already
    expectReloadedTreeIs(shape(tree->rootNode()));
}

TEST_F(FoldersTest, AListOfATagPastTheLastShowsAsUntagged)
{
    Database* db = open();
    ASSERT_TRUE(db);
    Folder* list = db->addListFolder("Kept", 0, 2, -1, "list://localhost/kept");
    Folder* group = db->addListFolder("Shelf", 0, 2, 0, "glist://localhost/shelf");
    ASSERT_TRUE(list && group);
    const qint64 listId = list->itemId();
    const qint64 groupId = group->itemId();
    // The images are kept by value for comparison after the restarts. The plain one must not be
    // null, or two missing images would count as equal.
    const QImage plainList = list->image();
    const QImage plainListHi = list->hiImage();
    const QImage plainGroup = group->image();
    ASSERT_FALSE(plainList.isNull());
    // The library is closed before the loop and again at the end of each round, so the file is
    // edited while the library does not have it open.
    reopen();
    struct Case {
        const char* name;
        qint64 tag;
        bool tagged;
    };
    const QList<Case> cases = {
        {"the last tag", 18, true}, {"one past it", 19, false}, {"two past it", 20, false}, {"far past it", 99, false},
        {"below the first", -3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tag as a damaged or newer library file holds it.
        sqlite3* file = nullptr;
        // setColorTag refuses 19, so a tag out of range can only be brought in by writing the row
        // directly through SQLite.
        ASSERT_EQ(sqlite3_open(QFile::encodeName(Database::cloudDbPath()).constData(), &file), SQLITE_OK);
        // For the second case this reads "update collections set type = 19 where folder_id in
        // (100100,100101)".
        const QByteArray sql = QByteArray("update collections set type = ") + QByteArray::number(c.tag) +
                               " where folder_id in (" + QByteArray::number(listId) + "," +
                               QByteArray::number(groupId) + ")";
        EXPECT_EQ(sqlite3_exec(file, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(file);
        db = open();
        Folder* again = db->folderFromID(listId);
        Folder* groupAgain = db->folderFromID(groupId);
        ASSERT_TRUE(again && groupAgain);
        if (c.tagged) {
            EXPECT_EQ(again->image(), Folder::tagFolderImageWithIndex(c.tag));
        } else {
            // tagFolderImageWithIndex gives a null image for 19, so using the stored number as it
            // is would leave the folder without an icon. It has to fall back to the image it had
            // before any tag.
            EXPECT_EQ(again->image(), plainList);
            EXPECT_EQ(again->hiImage(), plainListHi);
            EXPECT_EQ(groupAgain->image(), plainGroup);
        }
        reopen();
    }
}

TEST_F(FoldersTest, ChannelsSettingsIconsAndOutlineItems)
{
    Database* db = open();
    ASSERT_TRUE(db);
    // The number at the end of the address is the folder's id. An id of 0 or an unknown one still
    // makes a channel, but its folder() is null; an address with another scheme makes no channel
    // at all.
    auto books = Channel::channelFromString("channel://localhost/folder/4");
    ASSERT_TRUE(books);
    EXPECT_EQ(books->itemId(), 4);
    EXPECT_EQ(books->folder(), db->folderFromID(4));
    auto none = Channel::channelFromString("channel://localhost/folder/0");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->folder(), nullptr);
    EXPECT_EQ(Channel::channelFromString("list://localhost/library"), nullptr);
    EXPECT_EQ(Channel::channelFromString("channel://localhost/folder/4242")->folder(), nullptr);

    // The collapsed state lives in the user defaults under "channel_%ld".
    Folder* list = db->addListFolder("Kept", 0, 2, -1, "list://localhost/kept");
    // The id is pinned down because the settings key and the lookups below spell out 100100.
    ASSERT_EQ(list->itemId(), 100100);
    EXPECT_FALSE(list->isCollapsed());
    list->setCollapsed(true);
    EXPECT_TRUE(xdg->defaults().dictionaryForKey("channel_100100").value("Collapsed").toBool());
    reopen();
    // Settings held in memory are dropped between the two openings, so the collapsed state has to
    // come from the stored defaults.
    ChannelSettings::resetForTesting();
    db = open();
    EXPECT_TRUE(db->folderFromID(100100)->isCollapsed());

    // Icons: 46 in pairs; none for a top group; the library folder list's own.
    EXPECT_EQ(Folder::iconArray().size(), 46);
    EXPECT_TRUE(db->folderFromID(1)->image().isNull());
    // Each pair holds the normal image and then the highlighted one, so folder 4 uses 42 and 43.
    EXPECT_EQ(db->folderFromID(4)->image(), Folder::iconArray().at(42));
    EXPECT_EQ(db->folderFromID(4)->hiImage(), Folder::iconArray().at(43));
    // Tags run from 1 to 18, and the numbers on either side give a null image.
    EXPECT_TRUE(Folder::tagFolderImageWithIndex(0).isNull());
    EXPECT_TRUE(Folder::tagFolderImageWithIndex(19).isNull());

    // An outline item lets go of its node when the node goes.
    FoldersTree tree(db);
    ASSERT_TRUE(tree.initialiseFoldersTree());
    EntryNode* node = tree.rootNode()->nodeFromID(100100);
    BaseNode item(node);
    EXPECT_EQ(item.nodeTitle(), "Kept");
    EXPECT_EQ(item.nodeType(), "list");
    EXPECT_TRUE(item.isLeaf());
    // The item keeps no title of its own: the new one is written through to the node.
    item.setNodeTitle("Renamed here");
    EXPECT_EQ(node->nodeName(), "Renamed here");
    ASSERT_TRUE(db->deleteFolder(db->folderFromID(100100), -1));
    // The node is gone by now, so only the item may be asked. It answers with null and an empty
    // title instead of reaching for the old node.
    EXPECT_EQ(item.info(), nullptr);
    EXPECT_EQ(item.nodeTitle(), "");
    EXPECT_EQ(BaseNode(tree.rootNode()->childByIndex(0)).nodeType(), "topgroup");
}

} // namespace
