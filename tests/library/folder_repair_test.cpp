// The mending of the folder tree at loading. Collections' first-child link
// lies in books.db, its chain in cloud.db: a cloud.db from another machine
// can disagree with it, and so can lists whose group is gone. Each case
// damages the rows as such a cloud.db would, opens the library again, and
// wants every list reachable, the order kept as far as it held, and the
// mending stored (a second opening finds nothing to mend).
#include "LibraryTestSupport.h"
#include "library/FoldersTree.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

class FolderRepairTest : public libtest::LibraryTest {
protected:
    static QList<qint64> chain(Database* db, qint64 parentId)
    {
        QList<qint64> ids;
        qint64 id = db->folderFromID(parentId)->firstChildId();
        for (int guard = 0; id != 0 && guard < 100; ++guard) {
            ids.append(id);
            id = db->folderFromID(id)->nextSiblingId();
        }
        return ids;
    }
    static void collect(const EntryNode* node, QSet<qint64>& ids)
    {
        for (int i = 0; i < node->countOfChildren(); ++i) {
            ids.insert(node->childByIndex(i)->nodeId());
            collect(node->childByIndex(i), ids);
        }
    }
};

TEST_F(FolderRepairTest, ChainsThatDisagreeWithTheParentsAreMendedAndEveryListStaysReachable)
{
    const qint64 A = 100100, B = 100101, C = 100102;
    const QString row = "insert into collections (folder_id, parent_id, foldername, status, type, next_sibling, "
                        "first_child) values (?, ?, ?, ?, 0, ?, ?)";
    struct Case {
        const char* name;
        QList<QPair<QString, QVariantList>> damage;
        QList<qint64> collections;  // the chain of Collections afterwards
        qint64 group = 0;           // and of this group
        QList<qint64> inGroup = {};
    };
    const QList<Case> cases = {
        {"another machine's lists, headed by a group this one's link does not know",
         {{"delete from collections", {}},
          {row, {100300, 2, "Remote group", 1, 5, 100302}},
          {row, {5, 2, "Recent Books", 0, 100301, 0}},
          {row, {100301, 2, "X", 0, 0, 0}},
          {row, {100302, 100300, "Y", 0, 0, 0}}},
         {5, 100301, 100300}, 100300, {100302}},
        {"a list whose group is gone", {{row, {100400, 100999, "Orphan", 0, 0, 0}}}, {5, A, B, C, 100400}},
        {"two groups inside each other",
         {{row, {100500, 100501, "G1", 1, 0, 100502}},
          {row, {100501, 100500, "G2", 1, 0, 100500}},
          {row, {100502, 100500, "L", 0, 0, 0}}},
         {5, A, B, C, 100500}, 100500, {100502, 100501}},
        {"a chain that comes back on itself",
         {{"update collections set next_sibling=5 where folder_id=?", {C}}}, {5, A, B, C}},
        {"a chain that runs into another parent's folder",
         {{"update collections set next_sibling=99 where folder_id=?", {A}}}, {5, A, B, C}},
        {"the first-child link names a list in the middle",
         {{"update folders set first_child=? where folder_id=2", {B}}}, {B, C, 5, A}},
        {"a list under a folder that holds no lists",
         {{"update collections set parent_id=4 where folder_id=?", {B}}}, {5, A, B, C}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xdg.reset();  // a new library for each case
        xdg = std::make_unique<wftest::ScopedXdg>();
        Database* db = open();
        ASSERT_TRUE(db);
        for (const char* name : {"A", "B", "C"})
            ASSERT_TRUE(db->addListFolder(name, 0, 2, -1, "list://localhost/x"));
        ASSERT_EQ(chain(db, 2), (QList<qint64>{5, A, B, C}));
        for (const auto& [sql, params] : c.damage)
            ASSERT_EQ(db->executeSQL(sql, params), 0) << sql.toStdString();
        reopen();

        db = open();
        ASSERT_TRUE(db);
        EXPECT_EQ(chain(db, 2), c.collections);
        if (c.group) {
            EXPECT_EQ(chain(db, c.group), c.inGroup);
        }
        FoldersTree tree(db);
        EXPECT_TRUE(tree.initialiseFoldersTree());
        QSet<qint64> shown;
        collect(tree.rootNode()->nodeFromID(2), shown);
        QSet<qint64> stored;
        auto r = db->sqlDatabase()->performQuery("select folder_id from collections");
        for (const SQLRow row : *r)
            stored.insert(row.stringForColumnAtIndex(0).toLongLong());
        EXPECT_EQ(shown, stored);
        EXPECT_EQ(db->repairFolderTree(), 0);
        reopen();
        db = open();
        EXPECT_EQ(db->repairFolderTree(), 0);  // what was mended was stored
        EXPECT_EQ(chain(db, 2), c.collections);
        reopen();
    }
}

} // namespace
