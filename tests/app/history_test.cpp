/*
 * Checks the back/forward list, the closed, temporary and visited tab lists, and the queued
 * property-list writer, by driving them and then reading the lists or the file on disk. The tab
 * lists and the shared CStorage are global state, so the fixture resets the lists and creates the
 * storage before a test, then waits for queued writes before it resets again. Saving only queues a
 * write, so a test waits for pending writes before it looks at a file. The writer's own tests
 * mostly use a private CStorage, with a hook that can hold it in the middle of a write to make the
 * timing repeatable.
 */
#include "app/CBackForwardList.h"
#include "app/CStorage.h"
#include "app/ShelfHistory.h"
#include "library/Article.h"
#include "platform/Alerts.h"
#include "platform/AppFolders.h"
#include "platform/Plist.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <mutex>

namespace {

// The folder is asked for at each call and not cached, because the fixture sets up its folders
// anew for each test.
QString historyPath()
{
    return QDir(wf::AppFolders::applicationSupportFolder()).filePath("History.plist");
}

// Builds a closed or temporary group in its stored shape. The time is passed through unchecked, so
// a test can also store text that is no valid time.
QVariantMap group(const QString& time, const QVariantList& tabs)
{
    return {{"time", time}, {"tabs", tabs}};
}

// The id is a qint64 so that it is stored as a 64-bit integer, the type the round-trip test
// expects to get back.
QVariantMap bookTab(qint64 id)
{
    return {{"BookID", id}};
}

QVariantMap urlTab(const QString& url)
{
    return {{"url", url}};
}

// Unlike a group, a visited entry is wrapped in one more dictionary, and nothing in it says
// whether the book is open.
QVariantMap visited(qint64 id, const QString& url, const QString& title)
{
    return {{"visitedItem", QVariantMap{{"BookID", id}, {"url", url}, {"title", title}}}};
}

// Gives 0 when the group is empty or its first tab is no book, since each missing step falls back
// to a default value. The group pointer itself must not be null.
qint64 firstBookId(const ShelfHistoryPtr& g)
{
    return g->items().value(0).toMap().value("BookID").toLongLong();
}

class TabHistoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetTabHistoryForTesting();
        CStorage::createSharedStorage();
    }
    void TearDown() override
    {
        // Nothing of ours may land in the next test's folders.
        EXPECT_TRUE(CStorage::sharedStorage()->waitForPendingWrites(5000));
        resetTabHistoryForTesting();
    }
    // An ASSERT in a helper returns from the helper only, so after a failed write the calling test
    // still goes on.
    void writeHistory(const QVariant& root)
    {
        ASSERT_TRUE(wftest::writeFile(historyPath(), wf::Plist::toData(root, wf::Plist::Format::Binary)));
    }

    // As a member it is built before SetUp and destroyed after TearDown, so the wait for pending
    // writes in TearDown still runs with these folders in place.
    wftest::ScopedXdg xdg;
};

// ---- Back/forward list ----------------------------------------------------

struct NavCase {
    const char* name;
    QStringList ops;  // "+X" adds X, "<" back, ">" forward, "=X" goes to the entry X
    // An empty string stands for "no such entry", because the check turns a null item into an
    // empty URL.
    QString current, back, forward;
    // The current entry belongs to neither side, so count is backCount + forwardCount + 1, except
    // for the empty list where all three are 0.
    int backCount, forwardCount, count;
};

TEST(CBackForwardListTest, NavigationTable)
{
    // For "adding drops what is ahead", two steps back from c land on a. Adding d then discards b
    // and c, which leaves a and d: current d, back a, nothing forward, count 2.
    const QList<NavCase> cases = {
        {"empty", {}, "", "", "", 0, 0, 0},
        {"one entry", {"+a"}, "a", "", "", 0, 0, 1},
        {"three entries", {"+a", "+b", "+c"}, "c", "b", "", 2, 0, 3},
        {"back twice", {"+a", "+b", "+c", "<", "<"}, "a", "", "b", 0, 2, 3},
        {"back past the start stays", {"+a", "+b", "<", "<", "<"}, "a", "", "b", 0, 1, 2},
        {"forward past the end stays", {"+a", "+b", "<", ">", ">"}, "b", "a", "", 1, 0, 2},
        {"adding drops what is ahead", {"+a", "+b", "+c", "<", "<", "+d"}, "d", "a", "", 1, 0, 2},
        {"adding in the middle", {"+a", "+b", "+c", "<", "+d"}, "d", "b", "", 2, 0, 3},
        {"go to an entry", {"+a", "+b", "+c", "=a"}, "a", "", "b", 0, 2, 3},
        {"go to an entry, then forward", {"+a", "+b", "+c", "=a", ">"}, "b", "a", "c", 1, 1, 3},
        {"back and forward on empty", {"<", ">"}, "", "", "", 0, 0, 0},
    };
    for (const NavCase& c : cases) {
        SCOPED_TRACE(c.name);
        CBackForwardList list;
        // Keeps the very pointers given to the list, because goToItem finds an entry by identity
        // and not by equal content.
        QMap<QString, CHistoryItemPtr> made;
        for (const QString& op : c.ops) {
            if (op.startsWith('+')) {
                auto item = std::make_shared<CHistoryItem>(op.mid(1), "title " + op.mid(1), 0);
                made.insert(op.mid(1), item);
                list.addItem(item);
            } else if (op == "<") {
                list.goBack();
            } else if (op == ">") {
                list.goForward();
            } else if (op.startsWith('=')) {
                list.goToItem(made.value(op.mid(1)));
            }
        }
        auto url = [](const CHistoryItemPtr& i) { return i ? i->URLString() : QString(); };
        EXPECT_EQ(url(list.currentItem()), c.current);
        EXPECT_EQ(url(list.backItem()), c.back);
        EXPECT_EQ(url(list.forwardItem()), c.forward);
        EXPECT_EQ(list.backListCount(), c.backCount);
        EXPECT_EQ(list.forwardListCount(), c.forwardCount);
        EXPECT_EQ(list.count(), c.count);
    }
}

TEST(CBackForwardListTest, IndexBoundsForeignAndNullEntries)
{
    CBackForwardList list;
    EXPECT_EQ(list.itemAtIndex(0), nullptr);
    auto a = std::make_shared<CHistoryItem>("1", "one");
    auto b = std::make_shared<CHistoryItem>("2", "two");
    list.addItem(a);
    list.addItem(b);
    // A null entry is ignored: the count stays 2 and the current entry stays b.
    list.addItem(nullptr);
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(list.itemAtIndex(-1), nullptr);
    EXPECT_EQ(list.itemAtIndex(2), nullptr);
    // Indexes run from the oldest entry to the newest, and both -1 and the count itself give null.
    EXPECT_EQ(list.itemAtIndex(0), a);
    EXPECT_EQ(list.itemAtIndex(1), b);

    // An equal-looking entry that the list does not hold moves nothing.
    list.goToItem(std::make_shared<CHistoryItem>("1", "one"));
    list.goToItem(nullptr);
    EXPECT_EQ(list.currentItem(), b);
}

// ---- The lists ------------------------------------------------------------

TEST_F(TabHistoryTest, ClosedGroupsKeepTheTenNewestNewestFirst)
{
    // Twelve groups go in and ten may stay, so books 1 and 2 fall off. Index i then holds book 12
    // - i, from 12 at the front to 3 at the end.
    for (qint64 i = 1; i <= 12; ++i)
        ShelfHistory::insertNewHistoryWithTabs({bookTab(i), urlTab("channel://localhost/folder/4")});
    const auto& closed = closedTabGroups();
    ASSERT_EQ(closed.size(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(firstBookId(closed.at(i)), 12 - i);
    EXPECT_EQ(closed.first()->numberOfItems(), 2);
    // Only the form of the time can be checked, as it comes from the clock at the moment of the
    // insert.
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                    .match(closed.first()->timeStr())
                    .hasMatch());

    // Index 3 holds book 9 (12 - 3). Once it is gone, book 8 moves up from index 4 into its place.
    removeClosedTabGroup(closed.at(3));
    EXPECT_EQ(closedTabGroups().size(), 9);
    EXPECT_EQ(firstBookId(closedTabGroups().at(3)), 8);
}

TEST_F(TabHistoryTest, VisitedListKeepsFifteenAndMovesReopenedBooksToTheFront)
{
    // Holds every entry, even one the list has dropped. Book n sits at index n - 1, so
    // entries.at(4) is book 5.
    QList<ShelfVisitedHistoryPtr> entries;
    for (qint64 i = 1; i <= 16; ++i)
        entries.append(updateVisitedEntryForArticle(i, QString("file:///books/%1.epub").arg(i),
                                                    QString("Book %1").arg(i)));
    // The sixteenth entry pushes out the oldest, which leaves book 16 at the front and book 2 at
    // the end.
    ASSERT_EQ(visitedTabEntries().size(), 15);
    EXPECT_EQ(visitedTabEntries().first()->item().value("BookID").toLongLong(), 16);
    EXPECT_EQ(visitedTabEntries().last()->item().value("BookID").toLongLong(), 2);
    EXPECT_TRUE(visitedTabEntries().first()->inOpenStatus());

    // Reopening book 5, whose stored URL now carries a security-scope suffix.
    auto again = updateVisitedEntryForArticle(5, "file:///books/5.epub?applesecurityscope=abc", "Book 5");
    // The same object must come back, so code that holds the entry keeps seeing its changes, and
    // the suffix on the URL must not create a second entry.
    EXPECT_EQ(again, entries.at(4));
    EXPECT_EQ(visitedTabEntries().size(), 15);
    EXPECT_EQ(visitedTabEntries().first(), again);

    // Closing counts as use too: book 10 changes its status and also moves to the front, without
    // being listed twice.
    markVisitedEntryClosed(entries.at(9));
    EXPECT_FALSE(entries.at(9)->inOpenStatus());
    EXPECT_EQ(visitedTabEntries().first(), entries.at(9));
    EXPECT_EQ(visitedTabEntries().size(), 15);

    // Book 1 was pushed out while open: closing it brings it back within the limit.
    markVisitedEntryClosed(entries.at(0));
    // Another entry has to give way for book 1, since the list was already full.
    EXPECT_EQ(visitedTabEntries().size(), 15);
    EXPECT_EQ(visitedTabEntries().first(), entries.at(0));
    markVisitedEntryClosed(nullptr);
    EXPECT_EQ(visitedTabEntries().size(), 15);

    // From a library item: found by its stored URL, or made from its id and title.
    Article known("file:///books/7.epub");
    // This article has no title, yet the entry made earlier for book 7 is returned and no new one
    // is built.
    known.setItemId(7);
    EXPECT_EQ(updateVisitedEntryForArticle(&known), entries.at(6));
    Article fresh("file:///books/new.epub");
    fresh.setItemId(70);
    fresh.setTitle("New Book");
    auto made = updateVisitedEntryForArticle(&fresh);
    ASSERT_NE(made, nullptr);
    // The extra parentheses are needed: the preprocessor would otherwise split the macro's
    // arguments at the commas inside the braces.
    EXPECT_EQ(made->item(), (QVariantMap{{"BookID", qint64(70)}, {"url", "file:///books/new.epub"},
                                         {"title", "New Book"}}));
    EXPECT_EQ(visitedTabEntries().first(), made);
    EXPECT_EQ(visitedTabEntries().size(), 15);
    EXPECT_EQ(updateVisitedEntryForArticle(nullptr), nullptr);
}

TEST_F(TabHistoryTest, TempGroupsMoveToTheFrontInReverseAndCountOnlyAtTheNextClose)
{
    // Book 1 comes first in the file although its date is the oldest. The order checked below
    // therefore shows that lists keep their file order and are not sorted by time.
    QVariantList closed;
    for (int i = 1; i <= 10; ++i)
        closed.append(group(QString("2024-01-%1 10:00:00").arg(i, 2, 10, QChar('0')), {bookTab(i)}));
    const QVariantList temp = {group("2024-02-01 09:00:00", {bookTab(101)}),
                               group("2024-02-02 09:00:00", {bookTab(102)}),
                               group("2024-02-03 09:00:00", {bookTab(103), urlTab("list://localhost/recent")})};
    writeHistory(QVariantMap{{"ClosedTabs", closed}, {"TempTabs", temp}});

    readTabHistory();
    ASSERT_EQ(tempTabGroups().size(), 3);
    // Each temporary group is put at the front in turn, so 101, 102, 103 ends up as 103, 102, 101,
    // followed by the closed groups in their old order.
    moveTempTabsToClosedTabs();
    EXPECT_TRUE(tempTabGroups().isEmpty());
    const auto& c = closedTabGroups();
    // The move does not trim: 3 + 10 gives 13 groups, above the usual limit of ten.
    ASSERT_EQ(c.size(), 13);
    EXPECT_EQ(firstBookId(c.at(0)), 103);
    EXPECT_EQ(firstBookId(c.at(1)), 102);
    EXPECT_EQ(firstBookId(c.at(2)), 101);
    EXPECT_EQ(firstBookId(c.at(3)), 1);
    EXPECT_EQ(c.at(0)->timeStr(), "2024-02-03 09:00:00");
    EXPECT_EQ(c.at(0)->numberOfItems(), 2);

    // The next insert cuts the list back to ten: 200, 103, 102, 101 and then books 1 to 6, so
    // index 9 holds book 6.
    ShelfHistory::insertNewHistoryWithTabs({bookTab(200)});
    ASSERT_EQ(closedTabGroups().size(), 10);
    EXPECT_EQ(firstBookId(closedTabGroups().at(0)), 200);
    EXPECT_EQ(firstBookId(closedTabGroups().at(9)), 6);
}

TEST_F(TabHistoryTest, WrittenFileHasTheStoredShapeAndReadsBack)
{
    ShelfHistory::insertNewHistoryWithTabs({bookTab(7), urlTab("channel://localhost/folder/99")});
    ShelfHistory::insertNewHistoryWithTabs({bookTab(8)});
    // This group must not reach the file, since saving with no open windows below replaces the
    // temporary list with an empty one.
    ShelfHistory::insertNewHistoryWithTempTabs({bookTab(9)});
    updateVisitedEntryForArticle(3, "file:///b/three.pdf", QString::fromUtf8("Drei \xc3\xbc"));
    updateVisitedEntryForArticle(4, "file:///b/four.epub", "Four");
    // Taken before the save, so that the time in the file is compared with the one in memory and
    // not with a new reading of the clock.
    const QString time0 = closedTabGroups().at(0)->timeStr();

    saveTemporaryTabs();
    ASSERT_TRUE(CStorage::sharedStorage()->waitForPendingWrites(5000));

    const QByteArray raw = wftest::readFile(historyPath());
    ASSERT_TRUE(raw.startsWith("bplist00"));
    const QVariantMap root = wf::Plist::fromData(raw).toMap();
    EXPECT_EQ(root.value("TempTabs").toList().size(), 0);
    const QVariantList closed = root.value("ClosedTabs").toList();
    ASSERT_EQ(closed.size(), 2);
    EXPECT_EQ(closed.at(0).toMap().value("time").toString(), time0);
    const QVariantList tabs = closed.at(1).toMap().value("tabs").toList();
    ASSERT_EQ(tabs.size(), 2);
    // The type matters as much as the value, because a tab whose id is not an integer is skipped
    // when the file is read.
    EXPECT_EQ(tabs.at(0).toMap().value("BookID").metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(tabs.at(0).toMap().value("BookID").toLongLong(), 7);
    EXPECT_EQ(tabs.at(1).toMap().value("url").toString(), "channel://localhost/folder/99");
    const QVariantList vis = root.value("VisitedTabs").toList();
    ASSERT_EQ(vis.size(), 2);
    const QVariantMap v0 = vis.at(0).toMap().value("visitedItem").toMap();
    EXPECT_EQ(v0.value("BookID").toLongLong(), 4);
    EXPECT_EQ(v0.value("url").toString(), "file:///b/four.epub");
    EXPECT_EQ(v0.value("title").toString(), "Four");
    // Both books are still open at this point, yet their status is not stored.
    EXPECT_FALSE(vis.at(0).toMap().contains("opened"));

    // Read back: the same lists, and no book reads as open after a restart.
    const QVariantMap closedBefore = closedTabGroups().at(1)->properties();
    const QVariantMap visitedBefore = visitedTabEntries().at(1)->properties();
    resetTabHistoryForTesting();
    readTabHistory();
    ASSERT_EQ(closedTabGroups().size(), 2);
    EXPECT_EQ(closedTabGroups().at(1)->properties(), closedBefore);
    ASSERT_EQ(visitedTabEntries().size(), 2);
    EXPECT_EQ(visitedTabEntries().at(1)->properties(), visitedBefore);
    EXPECT_FALSE(visitedTabEntries().at(0)->inOpenStatus());
    EXPECT_TRUE(tempTabGroups().isEmpty());
}

TEST_F(TabHistoryTest, TimeStrings)
{
    // Only the year is checked, since the rest of the text depends on the local format of the
    // machine.
    const QString shown = localTimeStringFromTimeStr("2024-03-05 14:07:09");
    EXPECT_TRUE(shown.contains("2024")) << shown.toStdString();
    // A null string, and not just an empty one, marks a time that cannot be parsed.
    EXPECT_TRUE(localTimeStringFromTimeStr("5 March 2024").isNull());
    EXPECT_TRUE(localTimeStringFromTimeStr("").isNull());

    const ShelfHistory g(QVariantMap{{"time", "2024-03-05 14:07:09"}, {"tabs", QVariantList{}}});
    EXPECT_EQ(g.timeString(), shown);
    const ShelfHistory noTime(QVariantMap{{"tabs", QVariantList{bookTab(1)}}});
    EXPECT_TRUE(noTime.timeString().isNull());
    // A new group is stamped at once in the stored format: 10 characters of date, a space and 8 of
    // time make 19.
    EXPECT_EQ(ShelfHistory().timeStr().size(), 19);
}

// ---- Damaged files --------------------------------------------------------

struct DamagedCase {
    const char* name;
    QByteArray bytes;
    // closedTabs is the number of tabs over all closed groups together, so a group that is kept
    // but loses a tab shows up too. The other three count list elements.
    int closed, closedTabs, temp, visited;
};

QByteArray bin(const QVariant& v)
{
    return wf::Plist::toData(v, wf::Plist::Format::Binary);
}

TEST_F(TabHistoryTest, DamagedFilesGiveEmptyListsOrSkipTheBadElements)
{
    const QVariantMap good{
        {"ClosedTabs", QVariantList{group("2024-01-01 10:00:00", {bookTab(1), urlTab("u")}),
                                    group("2024-01-02 10:00:00", {bookTab(2)})}},
        {"TempTabs", QVariantList{group("2024-01-03 10:00:00", {bookTab(3)})}},
        {"VisitedTabs", QVariantList{visited(1, "file:///a.pdf", "A"), visited(2, "file:///b.pdf", "B")}}};
    const QByteArray goodBin = bin(good);
    ASSERT_FALSE(goodBin.isEmpty());

    QVariantList manyVisited;
    // Well above the limit of fifteen, to show that reading applies the limit as well as adding.
    for (int i = 0; i < 40; ++i)
        manyVisited.append(visited(i, QString("file:///%1.pdf").arg(i), "t"));

    // In "bad tab items skipped", ids given as text, bool or fraction and a numeric URL are
    // dropped along with the two items that are no dictionaries. Book 8 and the folder URL remain,
    // hence 1 group with 2 tabs. A visited entry may lack its title but may not have one of the
    // wrong type, so 2 of those 8 survive. The explicit length 29 keeps the zero byte in the text
    // that is no property list.
    const QList<DamagedCase> cases = {
        {"intact", goodBin, 2, 3, 1, 2},
        {"empty file", QByteArray(), 0, 0, 0, 0},
        {"not a plist", QByteArray("this is not a property list\x00\xff", 29), 0, 0, 0, 0},
        {"binary header only", QByteArray("bplist00"), 0, 0, 0, 0},
        {"truncated", goodBin.left(goodBin.size() / 2), 0, 0, 0, 0},
        {"trailer cut", goodBin.left(goodBin.size() - 5), 0, 0, 0, 0},
        {"root is an array", bin(QVariantList{good}), 0, 0, 0, 0},
        {"xml with lists of the wrong type",
         wf::Plist::toData(QVariantMap{{"ClosedTabs", "x"}, {"TempTabs", 5}, {"VisitedTabs", QVariantMap{}}},
                           wf::Plist::Format::Xml),
         0, 0, 0, 0},
        {"bad groups skipped",
         bin(QVariantMap{{"ClosedTabs",
                          QVariantList{"a string", 12, QVariantMap{{"time", "t"}},
                                       QVariantMap{{"time", "t"}, {"tabs", QVariantMap{}}},
                                       group("2024-01-01 10:00:00", {bookTab(5)})}}}),
         1, 1, 0, 0},
        {"bad tab items skipped",
         bin(QVariantMap{{"ClosedTabs",
                          QVariantList{group("2024-01-01 10:00:00",
                                             {7, "x", QVariantMap{{"BookID", "7"}}, QVariantMap{{"url", 3}},
                                              QVariantMap{{"BookID", true}}, QVariantMap{{"BookID", 1.5}},
                                              bookTab(8), urlTab("channel://localhost/folder/4")})}}}),
         1, 2, 0, 0},
        {"time of the wrong type is dropped, the group kept",
         bin(QVariantMap{{"TempTabs", QVariantList{QVariantMap{{"time", 20240101}, {"tabs", QVariantList{bookTab(1)}}}}}}),
         0, 0, 1, 0},
        {"bad visited entries skipped",
         bin(QVariantMap{{"VisitedTabs",
                          QVariantList{"x", QVariantMap{{"visitedItem", "x"}},
                                       QVariantMap{{"visitedItem", QVariantMap{{"BookID", "1"}, {"url", "u"}}}},
                                       QVariantMap{{"visitedItem", QVariantMap{{"BookID", 1}, {"url", 2}}}},
                                       QVariantMap{{"visitedItem", QVariantMap{{"url", "u"}, {"title", "t"}}}},
                                       QVariantMap{{"visitedItem", QVariantMap{{"BookID", 1}, {"url", "u"},
                                                                               {"title", QVariantList{}}}}},
                                       QVariantMap{{"visitedItem", QVariantMap{{"BookID", 1}, {"url", "u"}}}},
                                       visited(2, "file:///b.pdf", "B")}}}),
         0, 0, 0, 2},
        {"too many visited entries", bin(QVariantMap{{"VisitedTabs", manyVisited}}), 0, 0, 0, 15},
    };
    QStringList alerts;
    // Stands in for the user: it records each alert's text and answers with the first button.
    wf::Alerts::setHandler([&](const wf::AlertRequest& r) {
        alerts.append(r.message + " " + r.informativeText);
        return wf::Alerts::FirstButton;
    });
    for (const DamagedCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(wftest::writeFile(historyPath(), c.bytes));
        // Cleared along with the recorded texts, so that the single alert expected below belongs
        // to the current case.
        wf::Alerts::resetReportsForTesting();
        alerts.clear();
        // Stale lists must not survive a read.
        ShelfHistory::insertNewHistoryWithTabs({bookTab(999)});
        readTabHistory();
        // A file that is no history at all is kept beside the new one, and
        // the reader hears of it.
        if (wf::Plist::fromData(c.bytes).metaType().id() != QMetaType::QVariantMap) {
            // The old file is moved and not copied, so nothing is left under the normal name. An
            // array root takes this path too, although it parses, because only a dictionary counts
            // as a history.
            EXPECT_FALSE(QFileInfo::exists(historyPath()));
            EXPECT_EQ(wftest::readFile(historyPath() + ".bad"), c.bytes);
            ASSERT_EQ(alerts.size(), 1);
            EXPECT_TRUE(alerts.first().contains("History.plist.bad")) << alerts.first().toStdString();
            // Removed so that the next case cannot pass on a file left over from this one.
            QFile::remove(historyPath() + ".bad");
        } else {
            // A dictionary with bad elements is only filtered in memory. Reading leaves the file
            // as it was, byte for byte.
            EXPECT_EQ(wftest::readFile(historyPath()), c.bytes);
            EXPECT_TRUE(alerts.isEmpty());
        }
        int tabs = 0;
        for (const auto& g : closedTabGroups())
            tabs += g->numberOfItems();
        EXPECT_EQ(closedTabGroups().size(), c.closed);
        EXPECT_EQ(tabs, c.closedTabs);
        EXPECT_EQ(tempTabGroups().size(), c.temp);
        EXPECT_EQ(visitedTabEntries().size(), c.visited);
        for (const auto& e : visitedTabEntries()) {
            EXPECT_EQ(e->item().value("url").metaType().id(), QMetaType::QString);
            // Holds even for the entry stored without a title, which must read as a string and not
            // as an invalid value.
            EXPECT_EQ(e->item().value("title").metaType().id(), QMetaType::QString);
        }
    }

    // A file that is absent is the normal first start: it still clears the lists but raises no
    // alert, whereas an empty file does.
    QFile::remove(historyPath());
    ShelfHistory::insertNewHistoryWithTabs({bookTab(999)});
    readTabHistory();
    EXPECT_TRUE(closedTabGroups().isEmpty());
    EXPECT_TRUE(alerts.isEmpty());
    // The handler refers to the local list of alerts, so it is taken out before that list goes out
    // of scope.
    wf::Alerts::setHandler({});
    wf::Alerts::resetReportsForTesting();
}

// ---- The writer -----------------------------------------------------------

// Holds the writer inside its first write until released, and records what
// it writes.
struct BlockingHook {
    // Tells the test that the writer is now inside its first write. The test answers through
    // release when the writer may go on.
    QSemaphore entered;
    QSemaphore release;
    std::atomic<bool> blockFirst{true};
    // Guards writes, which the writer thread appends to.
    std::mutex m;
    QStringList writes;
    std::atomic<int> inside{0};
    std::atomic<int> maxInside{0};

    // The returned function points back at this object, which must therefore outlive every write
    // that can still call it.
    CStorage::WriteHook hook()
    {
        return [this](const QString& path, const QVariant& object) {
            const int now = ++inside;
            int seen = maxInside.load();
            // Raises the maximum without a lock. When the exchange fails, seen is reloaded, so the
            // loop ends as soon as another thread has stored an equal or higher number.
            while (now > seen && !maxInside.compare_exchange_weak(seen, now)) {
            }
            {
                // The lock ends with this block, before the writer may be held, so that a held
                // writer does not keep the mutex.
                std::lock_guard l(m);
                writes.append(QFileInfo(path).fileName() + "=" + object.toMap().value("v").toString());
            }
            // exchange returns the old value, so just the first call stops here and later writes
            // run straight through.
            if (blockFirst.exchange(false)) {
                entered.release();
                release.acquire();
            }
            // Counted down only after the hold, so a second writer started in the meantime would
            // bring the count to 2.
            --inside;
        };
    }
};

// Reads from disk and does not ask the storage, so it shows what was really written.
QString valueIn(const QString& path)
{
    return wf::Plist::readFile(path).toMap().value("v").toString();
}

TEST(CStorageTest, QueuedWritesForOneFileCollapseIntoTheNewest)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.plist");
    const QString b = dir.filePath("b.plist");
    CStorage storage;
    BlockingHook h;
    storage.setWillWriteHookForTesting(h.hook());

    storage.savePropertyList(QVariantMap{{"v", "a1"}}, a);
    // Without this wait a1 could still be in the queue, and a2 would replace it before it was ever
    // written.
    ASSERT_TRUE(h.entered.tryAcquire(1, 5000));
    // With a1 held, the queue becomes a2, then a2 and b1. a3 and a4 each replace the waiting
    // content of a in place, which leaves a4 and b1.
    storage.savePropertyList(QVariantMap{{"v", "a2"}}, a);
    storage.savePropertyList(QVariantMap{{"v", "b1"}}, b);
    storage.savePropertyList(QVariantMap{{"v", "a3"}}, a);
    storage.savePropertyList(QVariantMap{{"v", "a4"}}, a);
    // Times out because the writer is held: false here means unfinished work, not a failed write.
    EXPECT_FALSE(storage.waitForPendingWrites(50));
    h.release.release();
    ASSERT_TRUE(storage.waitForPendingWrites(5000));

    // The queued write of a kept its place ahead of b and carried the newest content.
    EXPECT_EQ(h.writes, QStringList({"a.plist=a1", "a.plist=a4", "b.plist=b1"}));
    EXPECT_EQ(valueIn(a), "a4");
    EXPECT_EQ(valueIn(b), "b1");
}

TEST(CStorageTest, ABurstFromTheCallerNeverRunsTwoWritersAndEndsWithTheNewest)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.plist");
    CStorage storage;
    BlockingHook h;
    // Nobody releases the writer in this test, so a first write that blocked would never end.
    h.blockFirst = false;
    storage.setWillWriteHookForTesting(h.hook());
    for (int i = 0; i < 400; ++i) {
        storage.savePropertyList(QVariantMap{{"v", QString::number(i)}}, a);
        if (i % 7 == 0)
            QThread::usleep(200);  // let the writer find its queue empty now and then
    }
    ASSERT_TRUE(storage.waitForPendingWrites(10000));
    EXPECT_EQ(valueIn(a), "399");
    // Exactly 1 means that the hook ran and that no two writes overlapped, even where the writer
    // had gone idle and was started again.
    EXPECT_EQ(h.maxInside.load(), 1);
    std::lock_guard l(h.m);
    EXPECT_EQ(h.writes.last(), "a.plist=399");
}

TEST(CStorageTest, FailedWritesAreReportedAndKeepThePreviousFile)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.plist");
    CStorage storage;
    // With nothing queued the wait succeeds at once, even with a timeout of zero.
    EXPECT_TRUE(storage.waitForPendingWrites(0));

    storage.savePropertyList(QVariantMap{{"v", "good"}}, a);
    ASSERT_TRUE(storage.waitForPendingWrites(5000));
    ASSERT_EQ(valueIn(a), "good");

    // A value with no property-list form: nothing is written.
    storage.savePropertyList(QVariantMap{{"v", QVariant::fromValue(QUrl("file:///x"))}}, a);
    // The wait returns false for a write that failed as well as for a timeout.
    EXPECT_FALSE(storage.waitForPendingWrites(5000));
    EXPECT_EQ(valueIn(a), "good");

    // A folder that does not exist.
    storage.savePropertyList(QVariantMap{{"v", "x"}}, dir.filePath("missing/a.plist"));
    // The writer reports the failure instead of creating the folder.
    EXPECT_FALSE(storage.waitForPendingWrites(5000));

    // Neither a dictionary nor data.
    storage.savePropertyList(QVariant(42), a);
    EXPECT_FALSE(storage.waitForPendingWrites(5000));
    EXPECT_EQ(valueIn(a), "good");

    // Raw data is written as it stands; failures are not reported twice.
    storage.savePropertyList(QByteArray("raw"), dir.filePath("raw.bin"));
    // True although three writes failed before, because each of those failures was already handed
    // out by its own wait.
    EXPECT_TRUE(storage.waitForPendingWrites(5000));
    EXPECT_EQ(wftest::readFile(dir.filePath("raw.bin")), QByteArray("raw"));
}

TEST(CStorageTest, DestroyingTheWriterInsideAWriteFinishesThatWriteOnly)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.plist");
    const QString b = dir.filePath("b.plist");
    // Declared before the storage so that it outlives it: the hook is still in use while the
    // destructor runs.
    BlockingHook h;
    auto storage = std::make_unique<CStorage>();
    storage->setWillWriteHookForTesting(h.hook());
    storage->savePropertyList(QVariantMap{{"v", "a1"}}, a);
    // Makes sure a1 is being written and not just queued, since a queued write is dropped on
    // destruction.
    ASSERT_TRUE(h.entered.tryAcquire(1, 5000));
    storage->savePropertyList(QVariantMap{{"v", "b1"}}, b);
    // The destructor starts stopping while the write is held, then it goes on.
    std::thread releaser([&] {
        // The release has to come from a second thread, because reset() below blocks this one
        // until the held write ends. The pause gives the destructor time to begin first.
        QThread::msleep(50);
        h.release.release();
    });
    storage.reset();
    releaser.join();
    EXPECT_EQ(valueIn(a), "a1");
    // b was still waiting in the queue when the storage was destroyed, so its file is never made.
    EXPECT_FALSE(QFile::exists(b));
}

TEST_F(TabHistoryTest, TheWriterGetsACopyOfTheListsNeverTheLiveOnes)
{
    BlockingHook h;
    CStorage::sharedStorage()->setWillWriteHookForTesting(h.hook());
    ShelfHistory::insertNewHistoryWithTabs({bookTab(1)});
    auto entry = updateVisitedEntryForArticle(1, "file:///one.pdf", "One");
    writeTabHistory();
    // From here the writer holds what it was given for a1-style first writes, so any later change
    // that reached the file would prove that it shares data with the lists.
    ASSERT_TRUE(h.entered.tryAcquire(1, 5000));

    // While the writer is inside its write the lists change under it.
    ShelfHistory::insertNewHistoryWithTabs({bookTab(2)});
    // Index 1 is now the group of book 1, the very one being written, as the new group has taken
    // the front.
    closedTabGroups().at(1)->addItems({bookTab(3)});
    entry->setItem({{"BookID", qint64(1)}, {"url", "file:///one.pdf"}, {"title", "Changed"}});
    updateVisitedEntryForArticle(4, "file:///four.pdf", "Four");
    h.release.release();
    ASSERT_TRUE(CStorage::sharedStorage()->waitForPendingWrites(5000));
    // The shared storage lives on after this test while the hook's object is local, so the hook is
    // removed first.
    CStorage::sharedStorage()->setWillWriteHookForTesting({});

    const QVariantMap root = wf::Plist::readFile(historyPath()).toMap();
    const QVariantList closed = root.value("ClosedTabs").toList();
    // The live list has two groups by now, but the file has the single one that existed at the
    // time of the call.
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(closed.at(0).toMap().value("tabs").toList(), QVariantList({bookTab(1)}));
    const QVariantList vis = root.value("VisitedTabs").toList();
    ASSERT_EQ(vis.size(), 1);
    EXPECT_EQ(vis.at(0).toMap().value("visitedItem").toMap().value("title").toString(), "One");
}

} // namespace

TEST_F(TabHistoryTest, TheOpenTabsAreKeptAsTemporaryGroupsOnePerWindow)
{
    ShelfHistory::insertNewHistoryWithTabs({bookTab(1)});
    // Each inner list is one window. The groups keep the order of the windows, and the closed list
    // is stored in the same write.
    saveTemporaryTabs({{bookTab(7), urlTab("channel://localhost/folder/99")}, {}, {bookTab(8)}});
    ASSERT_TRUE(CStorage::sharedStorage()->waitForPendingWrites(5000));

    const QVariantMap root = wf::Plist::readFile(historyPath()).toMap();
    const QVariantList temp = root.value("TempTabs").toList();
    ASSERT_EQ(temp.size(), 2);  // a window without tabs to keep makes no group
    EXPECT_EQ(temp.at(0).toMap().value("tabs").toList(),
              (QVariantList{bookTab(7), urlTab("channel://localhost/folder/99")}));
    EXPECT_EQ(temp.at(1).toMap().value("tabs").toList(), QVariantList{bookTab(8)});

    // The next launch finds them; without restoring they lead the closed list.
    readTabHistory();
    // Reading replaces the lists in memory with those of the file, which stands in for a restart.
    ASSERT_EQ(tempTabGroups().size(), 2);
    moveTempTabsToClosedTabs();
    ASSERT_EQ(closedTabGroups().size(), 3);
    // The last window's group comes first because the move reverses their order, and the group
    // closed earlier follows them.
    EXPECT_EQ(firstBookId(closedTabGroups().at(0)), 8);
    EXPECT_EQ(firstBookId(closedTabGroups().at(1)), 7);
    EXPECT_EQ(firstBookId(closedTabGroups().at(2)), 1);

    // Each write keeps only what is open then.
    saveTemporaryTabs();
    ASSERT_TRUE(CStorage::sharedStorage()->waitForPendingWrites(5000));
    EXPECT_TRUE(wf::Plist::readFile(historyPath()).toMap().value("TempTabs").toList().isEmpty());
}
