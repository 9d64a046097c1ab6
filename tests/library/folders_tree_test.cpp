// The side bar's folder tree as the library's stored chains make it: the
// three top groups with their folders, lists and groups in chain order, and
// chains that disagree with the parents (a damaged library).
#include "LibraryTestSupport.h"
#include "library/Folder.h"
#include "library/FoldersTree.h"

#include <gtest/gtest.h>

namespace {

// Checks how the stored sibling chains become side-bar nodes. Each test opens a library, builds a
// FoldersTree on it, loads the tree and compares child ids level by level through childIds. The
// first test installs its tree as the shared one, which the static topNode reads; the others use
// local trees and go through rootNode. The later tests first write folders or chain links to the
// database, because the load takes its order from there.
class FoldersTreeTest : public libtest::LibraryTest {
protected:
    void TearDown() override
    {
        // The shared tree is static state, so it would otherwise reach the next test; it goes
        // before the base class takes its own fixture down.
        FoldersTree::setShared(nullptr);
        libtest::LibraryTest::TearDown();
    }
    // A null node gives an empty list, so a missing node shows up as a failed comparison instead
    // of a crash.
    static QList<qint64> childIds(EntryNode* node)
    {
        QList<qint64> out;
        for (int i = 0; node && i < node->countOfChildren(); ++i)
            out.append(node->childByIndex(i)->nodeId());
        return out;
    }
};

TEST_F(FoldersTreeTest, ANewLibraryGivesTheThreeTopGroupsAndTheirFolders)
{
    Database* db = open();
    ASSERT_NE(db, nullptr);
    FoldersTree* tree = FoldersTree::setShared(std::make_unique<FoldersTree>(db));
    ASSERT_TRUE(tree->initialiseFoldersTree());

    EntryNode* root = tree->rootNode();
    EXPECT_EQ(root->nodeId(), 0);
    EXPECT_FALSE(root->isLeaf());
    EXPECT_EQ(root->folder(), nullptr);
    // The extra parentheses keep the commas in the braces from splitting the macro's arguments; a
    // list of one id needs none.
    ASSERT_EQ(childIds(root), (QList<qint64>{1, 2, 3}));
    const QStringList titles{"Library", "Collections", "Reading"};
    for (int i = 0; i < 3; ++i) {
        EntryNode* top = FoldersTree::topNode(i);
        ASSERT_EQ(top, root->childByIndex(i));
        EXPECT_EQ(top->nodeType(), "topgroup");
        EXPECT_EQ(top->nodeName(), titles[i]);
        EXPECT_FALSE(top->isLeaf());
        EXPECT_EQ(top->parentNode(), root);
    }
    // Top nodes go by position, 0 to 2, not by their ids 1 to 3; a position past the end gives
    // null.
    EXPECT_EQ(FoldersTree::topNode(3), nullptr);
    EXPECT_EQ(childIds(FoldersTree::topNode(0)), QList<qint64>{4});
    EXPECT_EQ(childIds(FoldersTree::topNode(1)), QList<qint64>{5});
    EXPECT_EQ(childIds(FoldersTree::topNode(2)), (QList<qint64>{6, 99}));

    EntryNode* books = root->nodeFromID(4);
    ASSERT_NE(books, nullptr);
    EXPECT_TRUE(books->isLeaf());
    EXPECT_EQ(books->nodeName(), "Folders");
    EXPECT_EQ(books->nodeType(), "");
    EXPECT_EQ(books->urlString(), "channel://localhost/folder/4");
    EXPECT_EQ(books->folder(), db->folderFromID(4));
    EXPECT_EQ(root->nodeFromID(5)->nodeType(), "list");
    EXPECT_EQ(root->nodeFromID(99)->urlString(), "channel://localhost/folder/99");
    EXPECT_EQ(tree->nodeFromFolder(db->folderFromID(6)), root->nodeFromID(6));
    EXPECT_EQ(tree->subFolders(3), (QList<Folder*>{db->folderFromID(6), db->folderFromID(99)}));
    EXPECT_EQ(tree->subFolders(0).size(), 3);

    // The library going away leaves nodes without folders, not dangling ones.
    reopen();
    EXPECT_EQ(books->folder(), nullptr);
    EXPECT_EQ(books->nodeName(), "Folders");
}

TEST_F(FoldersTreeTest, ListsAndGroupsFollowTheirChainsAndLoadAgain)
{
    Database* db = open();
    ASSERT_NE(db, nullptr);
    // The third argument sets the place in the parent's chain: -1 is the end, 0 the head, and an
    // id the place right after that sibling.
    Folder* group = db->addFolder(2, 0, -1, "Shelves", Folder::Group, QString());
    ASSERT_NE(group, nullptr);
    Folder* holiday = db->addFolder(2, 0, 5, "Holiday", Folder::List, QString());
    ASSERT_NE(holiday, nullptr);
    Folder* inside = db->addFolder(group->itemId(), 0, 0, "Inside", Folder::List, QString());
    ASSERT_NE(inside, nullptr);

    FoldersTree tree(db);
    ASSERT_TRUE(tree.initialiseFoldersTree());
    EntryNode* collections = tree.rootNode()->childByIndex(1);
    // Holiday was created after Shelves but placed after folder 5, so chain order and creation
    // order differ here.
    ASSERT_EQ(childIds(collections), (QList<qint64>{5, holiday->itemId(), group->itemId()}));
    EntryNode* groupNode = collections->childByIndex(2);
    EXPECT_EQ(groupNode->nodeType(), "group");
    EXPECT_FALSE(groupNode->isLeaf());
    EXPECT_EQ(groupNode->nodeName(), "Shelves");
    EXPECT_EQ(childIds(groupNode), QList<qint64>{inside->itemId()});
    EXPECT_TRUE(groupNode->childByIndex(0)->isLeaf());

    // Loading again builds the same tree, not a second copy beside it.
    ASSERT_TRUE(tree.initialiseFoldersTree());
    EXPECT_EQ(tree.rootNode()->countOfChildren(), 3);
    EXPECT_EQ(childIds(tree.rootNode()->childByIndex(1)), (QList<qint64>{5, holiday->itemId(), group->itemId()}));
}

TEST_F(FoldersTreeTest, ChainsThatDisagreeWithTheParentsStopTheLoad)
{
    struct Case {
        const char* name;
        qint64 next;  // the next sibling given to folder 99 (Notes, after Bookmarks)
        bool loads;
        QList<qint64> reading;
    };
    // The untouched chain under folder 3 is 6, 99, end. With 99 leading back to 6, both children
    // are already placed and the load succeeds; 5 belongs to folder 2 and 4242 does not exist, so
    // those loads fail with 6 and 99 still built.
    const QList<Case> cases = {
        {"a chain that comes back on itself ends where it repeats", 6, true, {6, 99}},
        {"a chain that leads to another parent's folder", 5, false, {6, 99}},
        {"a chain to no folder at all", 4242, false, {6, 99}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Database* db = open();
        ASSERT_NE(db, nullptr);
        ASSERT_TRUE(db->setNextSibling(c.next, 99));
        FoldersTree tree(db);
        // Not an ASSERT, so that a mismatch still lets the partial tree be checked and the chain
        // be put back below.
        EXPECT_EQ(tree.initialiseFoldersTree(), c.loads);
        EXPECT_EQ(childIds(tree.rootNode()->nodeFromID(3)), c.reading);
        // The link is stored and would outlast the reopen, so 99 is made the last sibling again
        // before the next case.
        ASSERT_TRUE(db->setNextSibling(0, 99));
        reopen();
    }

    // A folder the chain skips: the level is built as far as the chain goes.
    Database* db = open();
    // Folder 6 now ends the chain while 99 still has folder 3 as its parent, so 99 is never
    // reached and the load reports failure.
    ASSERT_TRUE(db->setNextSibling(0, 6));
    FoldersTree tree(db);
    EXPECT_FALSE(tree.initialiseFoldersTree());
    EXPECT_EQ(childIds(tree.rootNode()->nodeFromID(3)), QList<qint64>{6});
}

} // namespace
