/*
 * Exercises a full-text index kept in an SQLite file: adding, replacing and removing documents,
 * query syntax, ranking, batches, cancelling, deadlines and use from several threads. The usual
 * path is to create an index in a temporary directory, add documents, flush, make a search, and
 * call findMatches until it returns false. The flush matters, because searches read what is
 * committed, while lookups on the index itself also see what still waits. Some tests open the same
 * file through SQLite directly, to read its schema or to compute the expected scores separately.
 * The layout choices, for parents and for prefixes, may change the file but not the answers.
 */
#include "platform/SearchIndex.h"
#include "platform/SearchRanking.h"
#include "platform/SearchTokenizer.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

using wf::SearchIndex;

namespace {

// Gives each test a directory of its own. The indexes are locals of the test bodies, so they are
// let go before the fixture's destructor removes the directory.
class SearchIndexTest : public ::testing::Test {
protected:
    QString pathOf(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }

    // Builds a flushed index whose keys follow the position in the list: the third text becomes
    // "doc2". The file name is fixed, so a second call in one test would empty and refill the
    // index of the first while that is still held. EXPECT is used because ASSERT cannot stand in a
    // function that returns a value.
    std::shared_ptr<SearchIndex> makeIndex(const QStringList& texts)
    {
        auto index = SearchIndex::create(pathOf(QStringLiteral("t.wfidx3")));
        EXPECT_TRUE(index);
        for (int i = 0; i < texts.size(); ++i)
            EXPECT_TRUE(index->addDocument(QStringLiteral("doc%1").arg(i), texts.at(i), true));
        EXPECT_TRUE(index->flush());
        return index;
    }

    // The keys of every hit, best first.
    static QStringList keysFound(SearchIndex& index, const QString& query)
    {
        // findMatches adds to the vector and returns whether more hits remain, so the work is done
        // in the loop's condition. The call that returns false may still have added hits: with 250
        // matches the third call adds the last 50 and returns false.
        auto search = index.createSearch(query);
        std::vector<SearchIndex::Hit> hits;
        while (search->findMatches(100, &hits)) {
        }
        QStringList keys;
        for (const auto& hit : hits)
            keys << hit.key;
        return keys;
    }
    // For tests that care which documents match and not how they rank.
    static QStringList sortedKeysFound(SearchIndex& index, const QString& query)
    {
        QStringList keys = keysFound(index, query);
        keys.sort();
        return keys;
    }

    QTemporaryDir m_dir;
};

// Tells a file emptied in place from one deleted and made again: the path is the same in both
// cases, but the inode stays only in the first. 0 means the file could not be examined.
ino_t inodeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

// Whether the index file keeps an index of the documents' parents.
static bool hasChildrenIndex(const QString& path)
{
    sqlite3* db = nullptr;
    bool found = false;
    // A separate read-only connection sees the committed schema, and it cannot create the file if
    // the path is wrong.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        // SQLite keeps the CREATE statement of each index as text, so the pattern finds an index
        // made on the parent column alone.
        if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type='index' AND tbl_name='docs'"
                                   " AND sql LIKE '%(parent)%'", -1, &stmt, nullptr) == SQLITE_OK)
            found = sqlite3_step(stmt) == SQLITE_ROW;
        // Finalizing comes before closing, since sqlite3_close refuses a connection that still has
        // statements. A null statement, left by a failed prepare, is accepted.
        sqlite3_finalize(stmt);
    }
    // Called after a failed open too, because SQLite usually hands out a connection even then and
    // it has to be released.
    sqlite3_close(db);
    return found;
}

// Every answer is the same whether the parents are indexed or not.
class SearchIndexLayoutTest : public SearchIndexTest, public ::testing::WithParamInterface<SearchIndex::Children> {};

// Runs each TEST_P of the suite twice, once per layout, with GetParam giving the layout.
INSTANTIATE_TEST_SUITE_P(BothLayouts, SearchIndexLayoutTest,
                         ::testing::Values(SearchIndex::Children::Indexed, SearchIndex::Children::NotIndexed));

// Follows three documents through their whole life: refused, added, replaced, given new
// properties, searched by parent and removed. The steps build on each other, so the counts near
// the end depend on which parent each document has by then.
TEST_P(SearchIndexLayoutTest, DocumentsAreReplacedOnlyWhenAllowedAndKeepParentAndProperties)
{
    auto index = SearchIndex::create(pathOf(QStringLiteral("a.wfidx3")), nullptr, GetParam());
    ASSERT_TRUE(index);
    // Shows that the parameter reached the file; otherwise both runs could be testing the same
    // layout.
    EXPECT_EQ(hasChildrenIndex(index->path()), GetParam() == SearchIndex::Children::Indexed);
    const QVariantMap props{{QStringLiteral("trimedName"), QStringLiteral("file:///long/name.pdf")},
                            {QStringLiteral("page"), 7}};
    ASSERT_TRUE(index->addDocument(QStringLiteral("k1"), QStringLiteral("old harbour text"), false,
                                   QStringLiteral("folder"), props));
    // The third argument allows replacing. With false, an existing key makes the call fail and the
    // stored text stays.
    EXPECT_FALSE(index->addDocument(QStringLiteral("k1"), QStringLiteral("other"), false));
    // Adding only what is new says which it was, and never replaces.
    EXPECT_EQ(index->addNewDocument(QStringLiteral("k1"), QStringLiteral("other")), SearchIndex::Added::Existed);
    // A null key is an error and not a duplicate, so the answer is Failed where a known key gives
    // Existed.
    EXPECT_EQ(index->addNewDocument(QString(), QStringLiteral("other")), SearchIndex::Added::Failed);
    EXPECT_EQ(index->addNewDocument(QStringLiteral("k2"), QStringLiteral("second harbour"), QStringLiteral("folder")),
              SearchIndex::Added::New);
    // k2 has not been flushed yet, and still counts as existing: the check for duplicates sees
    // what waits for a commit.
    EXPECT_EQ(index->addNewDocument(QStringLiteral("k2"), QStringLiteral("third")), SearchIndex::Added::Existed);
    // Seen by lookups before any flush; by searches only after one.
    EXPECT_TRUE(index->containsDocument(QStringLiteral("k1")));
    // The same two documents that the lookup above finds are not there for a search until the
    // flush that follows.
    EXPECT_TRUE(keysFound(*index, QStringLiteral("harbour")).isEmpty());
    ASSERT_TRUE(index->flush());
    EXPECT_EQ(sortedKeysFound(*index, QStringLiteral("harbour")), (QStringList{"k1", "k2"}));

    const auto doc = index->document(QStringLiteral("k1"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->parent, QStringLiteral("folder"));
    EXPECT_EQ(doc->properties.value(QStringLiteral("trimedName")).toString(), QStringLiteral("file:///long/name.pdf"));
    EXPECT_EQ(doc->properties.value(QStringLiteral("page")).toInt(), 7);

    // Replacing takes the old words out of the index.
    ASSERT_TRUE(index->addDocument(QStringLiteral("k1"), QStringLiteral("new lighthouse text"), true));
    ASSERT_TRUE(index->flush());
    EXPECT_EQ(keysFound(*index, QStringLiteral("harbour")), (QStringList{"k2"}));
    EXPECT_EQ(keysFound(*index, QStringLiteral("lighthouse")), (QStringList{"k1"}));
    EXPECT_EQ(index->documentText(QStringLiteral("k1")), QStringLiteral("new lighthouse text"));
    EXPECT_TRUE(index->document(QStringLiteral("k1"))->parent.isNull());
    EXPECT_EQ(index->documentCount(), 2);

    // Changes the properties of a document already stored and leaves its text alone; for an
    // unknown key it returns false and adds nothing.
    ASSERT_TRUE(index->setProperties(QStringLiteral("k2"), {{QStringLiteral("x"), 1}}));
    EXPECT_EQ(index->document(QStringLiteral("k2"))->properties.value(QStringLiteral("x")).toInt(), 1);
    EXPECT_FALSE(index->setProperties(QStringLiteral("nope"), {}));

    // Children of a parent go together; a search can keep to one parent.
    ASSERT_TRUE(index->addDocument(QStringLiteral("k3"), QStringLiteral("harbour"), true, QStringLiteral("other")));
    ASSERT_TRUE(index->flush());
    auto inFolder = index->createSearch(QStringLiteral("harbour"), QStringLiteral("folder"));
    std::vector<SearchIndex::Hit> hits;
    // False together with one hit: the return value says whether more hits remain, not whether any
    // were found. k3 holds the word as well but has another parent.
    EXPECT_FALSE(inFolder->findMatches(100, &hits));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits.front().key, QStringLiteral("k2"));
    // Just k2 is counted, because k1 lost this parent when it was replaced. With k3 removed next,
    // k1 is the one document left at the end.
    EXPECT_EQ(index->removeChildren(QStringLiteral("folder")), 1);
    EXPECT_TRUE(index->removeDocument(QStringLiteral("k3")));
    EXPECT_FALSE(index->removeDocument(QStringLiteral("k3")));
    ASSERT_TRUE(index->flush());
    EXPECT_EQ(keysFound(*index, QStringLiteral("harbour")), QStringList());
    EXPECT_EQ(index->documentCount(), 1);
}

// Many new documents at once: the same as one after another.
TEST_F(SearchIndexTest, ManyNewDocumentsAtOnceAreAddedAsOneByOne)
{
    auto index = SearchIndex::create(pathOf(QStringLiteral("many.wfidx3")), nullptr, SearchIndex::Children::NotIndexed);
    ASSERT_TRUE(index);
    ASSERT_TRUE(index->addDocument(QStringLiteral("old"), QStringLiteral("kept harbour"), true));
    const QVariantMap props{{QStringLiteral("trimedName"), QStringLiteral("file:///long")}};
    // Each entry is key, text, parent and properties. The batch mixes new keys with one already
    // stored, an empty one and one given twice, to show that a bad entry is passed over without
    // stopping those after it.
    const std::vector<SearchIndex::NewDocument> docs{
        {"top/", "top", {}, {}},
        {"top/a", "harbour caf\xc3\xa9", "top/", props},
        {"old", "replaced harbour", "top/", {}},  // there already: left as it is
        {"", "no key", "top/", {}},
        {"top/b", "lighthouse", "", {}},
        {"top/a", "again", "top/", {}},  // twice in one batch: the first stays
    };
    // The answer counts the documents really added: "top/", "top/a" and "top/b". With "old" from
    // before, the index then holds four.
    EXPECT_EQ(index->addNewDocuments(docs), 3);
    ASSERT_TRUE(index->flush());
    EXPECT_EQ(index->documentCount(), 4);
    EXPECT_EQ(sortedKeysFound(*index, QStringLiteral("harbour")), (QStringList{"old", "top/a"}));
    // The text has "café" and the query no accent: words are matched without their diacritics.
    EXPECT_EQ(keysFound(*index, QStringLiteral("cafe")), (QStringList{"top/a"}));
    EXPECT_EQ(index->documentText(QStringLiteral("old")), QStringLiteral("kept harbour"));
    EXPECT_TRUE(index->document(QStringLiteral("top/"))->parent.isNull());
    EXPECT_EQ(index->document(QStringLiteral("top/a"))->parent, QStringLiteral("top/"));
    EXPECT_EQ(index->document(QStringLiteral("top/a"))->properties, props);
    // No parent and an empty parent are different values and stay so in storage: "top/" was given
    // a null parent, "top/b" an empty string.
    const QString emptyParent = index->document(QStringLiteral("top/b"))->parent;
    EXPECT_TRUE(emptyParent.isEmpty() && !emptyParent.isNull());
}

// A file made with one layout and rebuilt with the other takes the new one.
TEST_F(SearchIndexTest, ARebuildTakesTheLayoutAskedFor)
{
    const QString path = pathOf(QStringLiteral("names.wfidx3"));
    auto index = SearchIndex::create(path);
    ASSERT_TRUE(index);
    ASSERT_TRUE(index->addDocument(QStringLiteral("a"), QStringLiteral("old words"), true, QStringLiteral("p")));
    ASSERT_TRUE(index->flush());
    EXPECT_TRUE(hasChildrenIndex(path));
    // Creating over a path this process already holds returns the same instance, emptied, with the
    // new layout in the file. The pointer in index therefore stays usable and its documents are
    // gone.
    EXPECT_EQ(SearchIndex::create(path, nullptr, SearchIndex::Children::NotIndexed), index);
    EXPECT_FALSE(hasChildrenIndex(path));
    EXPECT_EQ(index->documentCount(), 0);
    // Opening takes the file as it is.
    EXPECT_EQ(SearchIndex::openOrCreate(path), index);
    // openOrCreate is not told a layout, so an existing file keeps the one it has, even though
    // create without a layout would index the parents.
    EXPECT_FALSE(hasChildrenIndex(path));
    ASSERT_EQ(SearchIndex::create(path, nullptr, SearchIndex::Children::Indexed), index);
    EXPECT_TRUE(hasChildrenIndex(path));
}

// One file has one instance within the process, however often it is opened. That is why create on
// a held path empties the index instead of deleting the file, which readers may still have open.
TEST_F(SearchIndexTest, OneInstancePerFileResetInPlaceAndForeignFilesReplaced)
{
    const QString path = pathOf(QStringLiteral("book-xml.wfidx3"));
    // open does not make a file: a path with nothing behind it gives null, with or without an
    // error to fill in.
    EXPECT_FALSE(SearchIndex::open(path));
    wf::Error error;
    EXPECT_FALSE(SearchIndex::open(path, &error));
    EXPECT_EQ(error.reason, QStringLiteral("Index file not exist!"));

    auto first = SearchIndex::create(path);
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->addDocument(QStringLiteral("p1"), QStringLiteral("kept words"), true));
    ASSERT_TRUE(first->flush());
    EXPECT_EQ(SearchIndex::open(path), first);
    // Another spelling of the same path leads to the same instance, so instances cannot be told
    // apart by the path text alone.
    EXPECT_EQ(SearchIndex::open(m_dir.path() + QStringLiteral("/./book-xml.wfidx3")), first);

    // Rebuilding an index this process holds empties it in place: the same
    // instance, the same file, never deleted under a reader.
    const ino_t inode = inodeOf(path);
    // Made before the rebuild and asked after it, to show that a search outliving the contents
    // ends without hits. A null vector is accepted when the hits themselves are not wanted.
    auto search = first->createSearch(QStringLiteral("kept"));
    auto again = SearchIndex::create(path);
    EXPECT_EQ(again, first);
    EXPECT_EQ(inodeOf(path), inode);
    EXPECT_EQ(first->documentCount(), 0);
    EXPECT_FALSE(search->findMatches(100, nullptr));

    // Once let go (what was added is written then), the file opens again.
    ASSERT_TRUE(first->addDocument(QStringLiteral("p2"), QStringLiteral("after reset"), true));
    // p2 was not flushed, so finding it later shows that letting the index go commits what was
    // waiting. Both pointers to the instance and the search are dropped first; while an instance
    // is alive, open hands that one back and the file would not be read anew.
    first.reset();
    again.reset();
    search.reset();
    auto reopened = SearchIndex::open(path);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(keysFound(*reopened, QStringLiteral("reset")), (QStringList{"p2"}));

    // A file that is not one of ours: open refuses it, create replaces it.
    const QString foreign = pathOf(QStringLiteral("foreign.wfidx3"));
    ASSERT_TRUE(wftest::writeFile(foreign, QByteArray("this is no database")));
    EXPECT_FALSE(SearchIndex::open(foreign, &error));
    EXPECT_EQ(error.reason, QStringLiteral("Open index file <%1> failed!").arg(foreign));
    // The same file that open has just refused is replaced by an empty index: create does not need
    // a valid file at the path, and its former contents are lost.
    auto replaced = SearchIndex::create(foreign);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->documentCount(), 0);
}

// The 250 matches come as 100, 100 and 50. The third call adds its 50 and already returns false,
// and a call after the end returns false again without adding anything, so a caller may ask once
// too often.
TEST_F(SearchIndexTest, HitsComeInBatchesBestFirstWithTheMoreFlag)
{
    QStringList texts;
    for (int i = 0; i < 250; ++i)
        texts << QStringLiteral("%1 filler words here").arg(QString(QStringLiteral("apple ")).repeated(1 + i % 5));
    auto index = makeIndex(texts);
    auto search = index->createSearch(QStringLiteral("apple"));
    std::vector<SearchIndex::Hit> hits;
    EXPECT_TRUE(search->findMatches(100, &hits));
    EXPECT_EQ(hits.size(), 100u);
    EXPECT_TRUE(search->findMatches(100, &hits));
    EXPECT_EQ(hits.size(), 200u);
    EXPECT_FALSE(search->findMatches(100, &hits));
    EXPECT_EQ(hits.size(), 250u);
    EXPECT_FALSE(search->findMatches(100, &hits));
    EXPECT_EQ(hits.size(), 250u);
    // Scores are positive and fall; more mentions rank higher.
    for (size_t i = 0; i < hits.size(); ++i) {
        // Larger is better here, the reverse of FTS5's own bm25(), whose better matches have
        // smaller, negative values.
        EXPECT_GT(hits[i].score, 0.0f);
        if (i > 0) {
            EXPECT_LE(hits[i].score, hits[i - 1].score);
        }
    }
    // Document i repeats the word 1 + i % 5 times, so those with i % 5 == 4, such as doc4 and
    // doc9, hold it five times and must lead. mid(3) cuts "doc" off the key to get at the number.
    EXPECT_TRUE(hits.front().key == QStringLiteral("doc4") || (hits.front().key.mid(3).toInt() % 5) == 4);
}

// A search's later batches are read while the index may change (a book
// being indexed, a library walk): they hold the documents that were ranked,
// each once, whatever is removed or added meanwhile.
TEST_F(SearchIndexTest, LaterBatchesHoldWhatWasRankedWhileTheIndexChanges)
{
    // The same texts as in the batch test, so that 250 documents match and 150 of them are still
    // unread after the first batch.
    QStringList texts;
    for (int i = 0; i < 250; ++i)
        texts << QStringLiteral("%1 filler words here").arg(QString(QStringLiteral("apple ")).repeated(1 + i % 5));
    auto index = makeIndex(texts);
    auto search = index->createSearch(QStringLiteral("apple"));
    std::vector<SearchIndex::Hit> hits;
    ASSERT_TRUE(search->findMatches(100, &hits));
    // Every document not yet read goes, and new ones come.
    QSet<QString> read;
    for (const auto& hit : hits)
        read.insert(hit.key);
    // Removes just what the search has ranked but not handed out yet, the documents a later batch
    // would miss if it looked at the current index.
    for (int i = 0; i < 250; ++i) {
        if (!read.contains(QStringLiteral("doc%1").arg(i))) {
            ASSERT_TRUE(index->removeDocument(QStringLiteral("doc%1").arg(i)));
        }
    }
    // These match the query too, and would show up in later batches if the search ranked again.
    // They also explain the last count: 100 documents kept and 50 added make 150.
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(index->addDocument(QStringLiteral("late%1").arg(i), QStringLiteral("apple apple apple"), false));
    ASSERT_TRUE(index->flush());
    while (search->findMatches(100, &hits)) {
    }
    ASSERT_EQ(hits.size(), 250u);
    QSet<QString> keys;
    for (size_t i = 0; i < hits.size(); ++i) {
        // A set, so that a document handed out twice would leave fewer than 250 keys although the
        // vector has 250 hits.
        keys.insert(hits[i].key);
        EXPECT_TRUE(hits[i].key.startsWith(QLatin1String("doc"))) << hits[i].key.toStdString();
        if (i > 0) {
            EXPECT_LE(hits[i].score, hits[i - 1].score);
        }
    }
    EXPECT_EQ(keys.size(), 250);
    // A search made now sees the index as it is.
    EXPECT_EQ(keysFound(*index, QStringLiteral("apple")).size(), 150);
}

TEST_F(SearchIndexTest, CancelledSearchStopsAndTheIndexSearchesOn)
{
    QStringList texts;
    for (int i = 0; i < 300; ++i)
        texts << QStringLiteral("page %1 of the longest river and the river delta").arg(i);
    auto index = makeIndex(texts);

    auto cancelledFirst = index->createSearch(QStringLiteral("*river*"));
    // Cancelling before the first batch works as well: the search then ends without ranking
    // anything into the vector.
    cancelledFirst->cancel();
    std::vector<SearchIndex::Hit> hits;
    EXPECT_FALSE(cancelledFirst->findMatches(100, &hits));
    EXPECT_TRUE(hits.empty());

    // Cancelled between batches (from another thread): no more hits.
    auto search = index->createSearch(QStringLiteral("river"));
    EXPECT_TRUE(search->findMatches(100, &hits));
    // The join makes sure that the cancel is complete before the next batch is asked for, so the
    // outcome does not depend on timing.
    std::thread([&] { search->cancel(); }).join();
    EXPECT_FALSE(search->findMatches(100, &hits));
    // Hits handed out before the cancel stay with the caller; the vector is not cleared.
    EXPECT_EQ(hits.size(), 100u);

    // A cancel belongs to one search. A new search on the same index still finds all 300
    // documents.
    EXPECT_EQ(keysFound(*index, QStringLiteral("delta")).size(), 300);
}

// A search out of time stops in its ranking and ranks again from the
// start when asked once more (on another thread, the time lifted): its hits
// are those of a search that was never stopped, the word expansions of a
// part of a word included. A time not yet passed changes nothing.
TEST_F(SearchIndexTest, ASearchOutOfTimeRanksAgainAndFindsTheSameHits)
{
    QStringList texts;
    for (int i = 0; i < 400; ++i)
        texts << QStringLiteral("page %1 of the %2river and the riverbank delta").arg(i).arg(i % 2 ? "" : "long ");
    auto index = makeIndex(texts);
    int added = 0;
    for (const QString& query : {QStringLiteral("river"), QStringLiteral("*iver*"), QStringLiteral("long delta")}) {
        SCOPED_TRACE(query.toStdString());
        // A new word: the index's vocabulary is read again, under the time too.
        ASSERT_TRUE(index->addDocument(QStringLiteral("new%1").arg(added), QStringLiteral("long delta of the silver%1 river").arg(added), true));
        ASSERT_TRUE(index->flush());
        ++added;

        auto search = index->createSearch(query);
        // A time already past makes the stop certain, where a very short one would depend on the
        // speed of the machine.
        search->setDeadline(std::chrono::steady_clock::now() - std::chrono::seconds(1));
        std::vector<SearchIndex::Hit> hits;
        EXPECT_FALSE(search->findMatches(100, &hits));
        // Tells the two kinds of early end apart: a search out of time can be asked again, so it
        // must not count as cancelled, and it hands out no partial ranking.
        EXPECT_TRUE(search->overran());
        EXPECT_FALSE(search->isCancelled());
        EXPECT_TRUE(hits.empty());
        search->setDeadline(std::nullopt);
        // The hits are read on another thread than the first attempt. The join lets the test read
        // the vector again without a lock.
        std::thread([&] {
            while (search->findMatches(100, &hits)) {
            }
        }).join();
        EXPECT_FALSE(search->overran());
        QStringList keys;
        for (const auto& hit : hits)
            keys << hit.key;
        // A search without a deadline is the measure, in the same order and not just with the same
        // keys. The minimum count and the check for the newest document keep two equally wrong
        // answers from passing.
        const QStringList expected = keysFound(*index, query);
        EXPECT_GT(expected.size(), 50);
        EXPECT_TRUE(expected.contains(QStringLiteral("new%1").arg(added - 1)));
        EXPECT_EQ(keys, expected);

        auto inTime = index->createSearch(query);
        inTime->setDeadline(std::chrono::steady_clock::now() + std::chrono::hours(1));
        hits.clear();
        while (inTime->findMatches(100, &hits)) {
        }
        EXPECT_FALSE(inTime->overran());
        EXPECT_EQ(hits.size(), size_t(expected.size()));
    }
}

// A search looks documents up by key on its own connection, not the
// writer's: what was committed, with its parent and properties, while its
// hits are read and after the last of them; what waits for a commit is not
// there yet.
TEST_F(SearchIndexTest, ASearchLooksUpDocumentsAsCommitted)
{
    // 150 pages hold "river" and so does "inside", which makes 151 hits; the folder document does
    // not match. The first batch of 100 therefore leaves hits to read, and the second one ends the
    // search.
    QStringList texts;
    for (int i = 0; i < 150; ++i)
        texts << QStringLiteral("river page %1").arg(i);
    auto index = makeIndex(texts);
    ASSERT_TRUE(index->addDocument(QStringLiteral("folder/"), QStringLiteral("folder"), true, QString(),
                                   {{QStringLiteral("trimedName"), QStringLiteral("the folder")}}));
    ASSERT_TRUE(index->addDocument(QStringLiteral("inside"), QStringLiteral("river inside"), true,
                                   QStringLiteral("folder/")));
    ASSERT_TRUE(index->flush());
    // Left without a flush on purpose: the search must not see it, while the index's own lookup at
    // the end must.
    ASSERT_TRUE(index->addDocument(QStringLiteral("pending"), QStringLiteral("not yet"), true));

    auto search = index->createSearch(QStringLiteral("river"));
    std::vector<SearchIndex::Hit> hits;
    // Run twice, in the middle of the hits and after the last one, because the search's lookups
    // have to go on working once its ranking is used up.
    const auto lookUps = [&] {
        const auto folder = search->document(QStringLiteral("folder/"));
        const auto inside = search->document(QStringLiteral("inside"));
        return folder && folder->properties.value(QStringLiteral("trimedName")) == QStringLiteral("the folder") &&
               inside && inside->parent == QStringLiteral("folder/") &&
               !search->document(QStringLiteral("pending")) && !search->document(QStringLiteral("nowhere"));
    };
    EXPECT_TRUE(search->findMatches(100, &hits));
    EXPECT_TRUE(lookUps());  // while hits remain
    EXPECT_FALSE(search->findMatches(100, &hits));
    EXPECT_EQ(hits.size(), 151u);
    EXPECT_TRUE(lookUps());  // after the last
    // The writer's own lookup sees what waits for a commit.
    EXPECT_TRUE(index->document(QStringLiteral("pending")));
}

// Pins down the query language on five short texts. A bare word matches whole words, a star opens
// the end it stands at, and quotes ask for words in order. Words side by side must all be present,
// while |, OR, &, NOT and ! combine terms.
TEST_F(SearchIndexTest, WordsPrefixesSubstringsSuffixesAndPhrases)
{
    auto index = makeIndex({
        QStringLiteral("The lighthouse keeper"),       // doc0
        QStringLiteral("a light breeze"),              // doc1
        QStringLiteral("a delightful day"),            // doc2
        QStringLiteral("Lightning strikes twice"),     // doc3
        QStringLiteral("the moonlight sonata"),        // doc4
    });
    // Worked through for "*light* !the": all five texts contain "light" somewhere, doc0 and doc4
    // also have the word "the", so doc1, doc2 and doc3 remain. In "a breeze" the one-letter term
    // is dropped and the rest still searches, while "a" alone leaves nothing to ask and finds
    // nothing.
    const struct {
        const char* query;
        QStringList keys;
    } cases[] = {
        {"light", {"doc1"}},
        {"LIGHT", {"doc1"}},
        {"light*", {"doc0", "doc1", "doc3"}},
        {"*light", {"doc1", "doc4"}},
        {"*light*", {"doc0", "doc1", "doc2", "doc3", "doc4"}},
        {"\"light breeze\"", {"doc1"}},
        {"\"breeze light\"", {}},
        {"\"lighthouse keep\"*", {"doc0"}},
        {"*light* NOT *sonata*", {"doc0", "doc1", "doc2", "doc3"}},
        {"*light* !the", {"doc1", "doc2", "doc3"}},
        {"day | twice", {"doc2", "doc3"}},
        {"(day OR twice) & *strike*", {"doc3"}},
        {"*ligh* *onat*", {"doc4"}},
        // Under the minimum length a term is no question at all.
        {"a", {}},
        {"a breeze", {"doc1"}},
        {"nowhere", {}},
    };
    for (const auto& c : cases) {
        // Both sides are sorted, since the table lists the documents by number and a search
        // returns them by rank.
        QStringList expected = c.keys;
        expected.sort();
        EXPECT_EQ(sortedKeysFound(*index, QString::fromUtf8(c.query)), expected) << c.query;
    }
}

TEST_F(SearchIndexTest, DecomposedAndCompatibilityFormsMeetComposedText)
{
    // The index and the query must pass through the same folding, or text that looks alike would
    // not meet. The three documents cover accents, compatibility forms (a ligature and full-width
    // letters) and the German ß, which folds to "ss".
    auto index = makeIndex({
        QStringLiteral("Un café naïve et un résumé"),
        QString::fromUtf16(u"\uFB01sh and \uFF45\uFF4E\uFF47\uFF4C\uFF49\uFF53\uFF48 words"),  // "ﬁsh", full-width
        QStringLiteral("Die Straße ist lang"),
    });
    // Splits each accented letter into a plain letter and a combining mark, and the check below
    // makes sure the string really changed; otherwise the search would only compare equal
    // spellings.
    const QString nfkd = QStringLiteral("café naïve résumé").normalized(QString::NormalizationForm_KD);
    ASSERT_NE(nfkd, QStringLiteral("café naïve résumé"));
    EXPECT_EQ(keysFound(*index, nfkd), (QStringList{"doc0"}));
    EXPECT_EQ(keysFound(*index, QStringLiteral("cafe")), (QStringList{"doc0"}));
    EXPECT_EQ(keysFound(*index, QStringLiteral("fish English")), (QStringList{"doc1"}));
    EXPECT_EQ(keysFound(*index, QString::fromUtf16(u"\uFB01sh")), (QStringList{"doc1"}));
    EXPECT_EQ(keysFound(*index, QStringLiteral("strasse")), (QStringList{"doc2"}));
    EXPECT_EQ(keysFound(*index, QStringLiteral("*STRASS*")), (QStringList{"doc2"}));
}

TEST_F(SearchIndexTest, TextWithoutSpacesInChineseJapaneseAndKoreanIsFound)
{
    auto index = makeIndex({
        QStringLiteral("私は東京都に住んでいます。"),
        QStringLiteral("北京是中华人民共和国的首都"),
        QStringLiteral("서울특별시는 대한민국의 수도이다"),
        QStringLiteral("Kyoto 京都 is not Tokyo"),
    });
    // Text without spaces is cut into overlapping pairs of characters, so three characters give
    // two tokens. A query of two characters can then be found inside a longer run without a
    // dictionary.
    EXPECT_EQ(index->tokensOf(QStringLiteral("東京都")), (QStringList{"東京", "京都"}));
    // The pairs explain two rows: 京都 also finds doc0, because 東京都 contains that pair, and 都京 finds
    // nothing, because no text has the characters in that order.
    const struct {
        const char* query;
        QStringList keys;
    } cases[] = {
        {"東京", {"doc0"}},
        {"*京都*", {"doc0", "doc3"}},
        {"京都", {"doc0", "doc3"}},
        {"東京都に住", {"doc0"}},
        {"*人民共和国*", {"doc1"}},
        {"*首都*", {"doc1"}},
        {"*서울*", {"doc2"}},
        {"*대한민국*", {"doc2"}},
        {"kyoto", {"doc3"}},
        {"都京", {}},
    };
    for (const auto& c : cases) {
        QStringList expected = c.keys;
        expected.sort();
        EXPECT_EQ(sortedKeysFound(*index, QString::fromUtf8(c.query)), expected) << c.query;
    }
}

// Characters that mean something to FTS5 or to SQL must be treated as text or dropped. Passed on
// as typed, many of these strings would be syntax errors or would ask something else.
TEST_F(SearchIndexTest, HostileQueriesNeverReachMatchAsTyped)
{
    auto index = makeIndex({
        QStringLiteral("write an e-mail to a:b about the body"),
        QStringLiteral("plain words only"),
    });
    EXPECT_EQ(keysFound(*index, QStringLiteral("e-mail")), (QStringList{"doc0"}));
    EXPECT_EQ(keysFound(*index, QStringLiteral("*e-mail*")), (QStringList{"doc0"}));
    // Both this and "e-mail" break at the punctuation, and the pieces are looked for in the text.
    // The colon does not make "a" the name of a column.
    EXPECT_EQ(keysFound(*index, QStringLiteral("a:b")), (QStringList{"doc0"}));
    // "body" is the name of the indexed column: never a column filter here.
    EXPECT_EQ(keysFound(*index, QStringLiteral("body:words")), QStringList());
    EXPECT_EQ(keysFound(*index, QStringLiteral("body")), (QStringList{"doc0"}));
    // What these strings find is left open; the loop asks that each search ends normally and gives
    // no more hits than there are documents. The count after the loop shows that the tables are
    // still whole.
    for (const char* q : {"\"", "\"\"\"", "*", "***", "(((", ")))", "NEAR(plain words)", "^plain", "-plain",
                          "plain\"); DROP TABLE docs; --", "'", "{plain}", "plain + words", "fts MATCH 'x'"}) {
        const QStringList keys = keysFound(*index, QString::fromUtf8(q));
        EXPECT_LE(keys.size(), 2) << q;
    }
    // The length is passed, 5 + 1 + 5 = 11 units, because otherwise the string would end at its
    // NUL and the second word would never reach the query.
    EXPECT_EQ(keysFound(*index, QString::fromUtf16(u"plain\u0000words", 11)), (QStringList{"doc1"}));
    EXPECT_EQ(keysFound(*index, QString(100000, QLatin1Char('x'))), QStringList());
    EXPECT_EQ(index->documentCount(), 2);
}

TEST_F(SearchIndexTest, NewWordsAreFoundAsPartsOnceFlushed)
{
    auto index = makeIndex({QStringLiteral("a zebra crossing")});
    // The first search for a part of a word makes the index read its vocabulary. The document
    // added next brings a new word, "vertebrae", which contains "ebr" too, so a vocabulary kept
    // from here without renewal would miss it.
    EXPECT_EQ(keysFound(*index, QStringLiteral("*ebr*")), (QStringList{"doc0"}));
    ASSERT_TRUE(index->addDocument(QStringLiteral("late"), QStringLiteral("the vertebrae"), true));
    ASSERT_TRUE(index->flush());
    EXPECT_EQ(sortedKeysFound(*index, QStringLiteral("*ebr*")), (QStringList{"doc0", "late"}));
    // Emptying must also drop the words known from earlier searches, not just the documents.
    ASSERT_TRUE(index->reset());
    EXPECT_EQ(keysFound(*index, QStringLiteral("*ebr*")), QStringList());
}

TEST_F(SearchIndexTest, ManyThreadsWriteOneIndexWhileOthersSearch)
{
    auto index = SearchIndex::create(pathOf(QStringLiteral("shared.wfidx3")));
    ASSERT_TRUE(index);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread holds its own shared pointer, and t is copied because the loop goes on
        // changing it. The thread number is part of the key, so the four threads never write the
        // same document.
        threads.emplace_back([index, t] {
            for (int i = 0; i < 200; ++i)
                index->addDocument(QStringLiteral("%1/%2").arg(t).arg(i), QStringLiteral("shared page words %1").arg(i),
                                   true, QString::number(t));
            index->flush();
        });
    }
    std::atomic<bool> stop{false};
    std::thread searcher([&] {
        while (!stop) {
            // A new search in each round, so that the reader keeps meeting the index in its
            // changing states. The hits are not collected; the point is that reading and writing
            // go on together.
            auto search = index->createSearch(QStringLiteral("*share*"));
            while (search->findMatches(100, nullptr)) {
            }
        }
    });
    for (auto& t : threads)
        t.join();
    // Set only after the writers are joined, so that searches run for as long as anything is being
    // written.
    stop = true;
    searcher.join();
    // 4 threads with 200 documents each make 800. The results of the adds are not checked in the
    // threads, so a lost write would show here.
    EXPECT_EQ(index->documentCount(), 800);
    EXPECT_EQ(keysFound(*index, QStringLiteral("shared")).size(), 800);
}

// A log grown past what the writer lets it hold is copied into the file
// aside, while searches read on; the index is whole when let go and opened
// again.
TEST_F(SearchIndexTest, ALongBuildsLogIsCopiedIntoTheFileAside)
{
    const QString path = pathOf(QStringLiteral("long.wfidx3"));
    auto index = SearchIndex::create(path);
    ASSERT_TRUE(index);
    // About 40 MB of pages: more than one copy's worth.
    QString text;
    // Each word is "w", the number in base 36 padded to five digits, and "x": number 1 gives
    // "w00001x". 12000 distinct words in each document make the full-text index large, not just
    // the stored text.
    for (int w = 0; w < 12000; ++w)
        text += QStringLiteral("w%1x ").arg(w, 5, 36, QLatin1Char('0'));
    const int docs = 160;
    for (int i = 0; i < docs; ++i) {
        ASSERT_TRUE(index->addDocument(QStringLiteral("d%1").arg(i), text + QStringLiteral(" mark%1").arg(i), true));
        // Commits after every eighth document (7, 15, 23 and so on) and at once searches for a
        // word that only the newest one holds, so reading is checked while the log grows and may
        // be being copied.
        if (i % 8 == 7) {
            ASSERT_TRUE(index->flush());
            EXPECT_EQ(keysFound(*index, QStringLiteral("mark%1").arg(i)), QStringList{QStringLiteral("d%1").arg(i)});
        }
    }
    ASSERT_TRUE(index->flush());
    // Copied at some point: the file holds pages beyond its first few.
    for (int wait = 0; wait < 600 && QFileInfo(path).size() < 4 * 1024 * 1024; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The copying runs on its own time, so the loop above polls for up to 600 * 50 ms = 30 seconds
    // before this decides. In write-ahead mode new pages go to the log first, so the size of the
    // main file shows that a copy took place.
    EXPECT_GT(QFileInfo(path).size(), 4 * 1024 * 1024);
    EXPECT_EQ(index->documentCount(), docs);
    index.reset();
    auto reopened = SearchIndex::open(path);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->documentCount(), docs);
    EXPECT_EQ(keysFound(*reopened, QStringLiteral("mark7")), QStringList{QStringLiteral("d7")});
    // Each document holds the whole word list, so one word from it must find all 160 after the
    // file is opened again.
    EXPECT_EQ(keysFound(*reopened, QStringLiteral("w00001x")).size(), size_t(docs));
}

// The hits of a query, their order and their scores are those of FTS5's own
// lookups of each hit's length and each phrase's count of documents (the
// plain wf_bm25(fts)), whatever the documents' lengths (sizes of one to
// three bytes), however many segments the index has, and when the search is
// kept to one parent (whose hits are not every document holding a word).
TEST_F(SearchIndexTest, RankingMatchesFtsOwnLookupsOfEachLength)
{
    const QStringList words{QStringLiteral("apple"), QStringLiteral("pineapple"), QStringLiteral("pear"),
                            QStringLiteral("appletree"), QStringLiteral("plum"), QStringLiteral("grape")};
    auto textOf = [&](int i) {
        QStringList text;
        // Picks the lengths by their stored size. SQLite's variable-length integers hold 7 bits in
        // a byte: the usual 1 to 12 words take one byte, 300 takes two (128 to 16383), and 20000
        // takes three.
        const int length = i == 7 ? 20000 : i == 8 ? 300 : 1 + (i * 7) % 12;
        for (int w = 0; w < length; ++w)
            text << words.at((i + w * (i % 3 + 1)) % words.size());
        return text.join(QLatin1Char(' '));
    };
    const QString path = pathOf(QStringLiteral("m.wfidx3"));
    auto index = SearchIndex::create(path);
    ASSERT_TRUE(index);
    sqlite3* plain = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &plain), SQLITE_OK);
    // Functions and tokenizers belong to a connection, so the ones the table and the comparison
    // query use have to be registered on this second connection too.
    ASSERT_TRUE(wf::SearchTokenizer::registerOn(plain) && wf::SearchRanking::registerOn(plain));
    auto segments = [&] {
        sqlite3_stmt* stmt = nullptr;
        // Reads FTS5's own bookkeeping table to count the segments. A failure gives -1, which the
        // check for more than one segment then catches.
        sqlite3_prepare_v2(plain, "SELECT count(DISTINCT segid) FROM fts_idx", -1, &stmt, nullptr);
        const int n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
        sqlite3_finalize(stmt);
        return n;
    };
    // Runs the query through the index and again as one plain statement on the second connection,
    // then walks both results in step. Order, key and score must agree for each row.
    auto expectSameAsPlain = [&](const QString& query, const QString& parent) {
        auto search = index->createSearch(query, parent);
        std::vector<SearchIndex::Hit> hits;
        while (search->findMatches(1000, &hits)) {
        }
        sqlite3_stmt* stmt = nullptr;
        // An unbound parameter is NULL in SQLite, so leaving ?2 unset for an empty parent switches
        // the restriction off and one statement serves both cases.
        ASSERT_EQ(sqlite3_prepare_v2(plain,
                                     "SELECT wf_bm25(fts), docs.key FROM fts JOIN docs ON docs.id = fts.rowid"
                                     " WHERE fts MATCH ?1 AND (?2 IS NULL OR docs.parent = ?2) ORDER BY 1 DESC",
                                     -1, &stmt, nullptr),
                  SQLITE_OK);
        // Takes the MATCH text the search itself built, so that the comparison is about ranking
        // and not about how a query is translated.
        const QByteArray expression = search->expression().toUtf8();
        sqlite3_bind_text(stmt, 1, expression.constData(), int(expression.size()), SQLITE_TRANSIENT);
        const QByteArray parentText = parent.toUtf8();
        if (!parent.isEmpty())
            sqlite3_bind_text(stmt, 2, parentText.constData(), int(parentText.size()), SQLITE_TRANSIENT);
        size_t at = 0;
        while (!expression.isEmpty() && sqlite3_step(stmt) == SQLITE_ROW) {
            ASSERT_LT(at, hits.size()) << qPrintable(query);
            ASSERT_EQ(hits[at].key, QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1))))
                << qPrintable(query) << " hit " << at;
            // Compared exactly, after the same scaling, the same floor at zero and the same
            // narrowing to float. A tolerance would hide a length or a count that is slightly off.
            ASSERT_EQ(hits[at].score, float(std::max(0.0, sqlite3_column_double(stmt, 0) * SearchIndex::kScoreScale)))
                << qPrintable(query) << " hit " << at;
            ++at;
        }
        sqlite3_finalize(stmt);
        // The loop stops at the end of the plain rows, so hits the index has beyond them show up
        // only here.
        EXPECT_EQ(at, hits.size()) << qPrintable(query);
        // (The parent's documents hold no "apple pear".)
        if (parent.isEmpty()) {
            EXPECT_FALSE(hits.empty()) << qPrintable(query);
        }
    };
    const QStringList queries{QStringLiteral("apple"), QStringLiteral("*pple"), QStringLiteral("app*"),
                              QStringLiteral("*ppl*"), QStringLiteral("apple pear"), QStringLiteral("pear OR plum"),
                              QStringLiteral("apple NOT grape"), QStringLiteral("\"apple pear\""),
                              QStringLiteral("(plum | grape) apple"), QStringLiteral("*ppl* *ear"),
                              QStringLiteral("*ppl* NOT grape")};
    // Written in a few commits, so in a few segments; the plain statement
    // reads them as one.
    int key = 0;
    // Four rounds of 300 documents with a flush after each, 1200 in all. The key runs on across
    // the rounds, and each third document gets the parent "third", which is used below to restrict
    // the searches.
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 300; ++i, ++key)
            ASSERT_TRUE(index->addDocument(QStringLiteral("doc%1").arg(key), textOf(key), true,
                                           key % 3 == 0 ? QStringLiteral("third") : QStringLiteral("rest")));
        ASSERT_TRUE(index->flush());
    }
    // The comparison is meant for an index in several parts; if merging had left one segment, the
    // test would not cover what it is for.
    ASSERT_GT(segments(), 1);
    EXPECT_EQ(index->documentCount(), key);
    for (const QString& query : queries) {
        expectSameAsPlain(query, QString());
        expectSameAsPlain(query, QStringLiteral("third"));
    }
    // Changed by another connection (another program), unknown to the
    // index's words kept from the searches above: their counts no longer
    // hold.
    ASSERT_EQ(sqlite3_exec(plain,
                           "BEGIN;"
                           "INSERT INTO docs(key, body) VALUES('other1', 'apple pear plum'), ('other2', 'pineapple');"
                           "INSERT INTO fts(rowid, body) SELECT id, body FROM docs WHERE key LIKE 'other%';"
                           "COMMIT;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Repeats the queries after the second connection has added two matching documents. The index
    // did not write them, so it has to notice the change and count its words again for the scores
    // to agree.
    for (const QString& query : queries)
        expectSameAsPlain(query, QString());
    sqlite3_close(plain);
}

// Whether the index file's full-text table keeps short prefixes.
static bool keepsPrefixes(const QString& path)
{
    sqlite3* db = nullptr;
    bool found = false;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        // The prefix option stands in the CREATE statement of the full-text table, which SQLite
        // keeps as text, so the layout can be read without a query on the table.
        if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE name='fts' AND sql LIKE '%prefix=%'", -1, &stmt,
                               nullptr)
            == SQLITE_OK)
            found = sqlite3_step(stmt) == SQLITE_ROW;
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return found;
}

// A book's index keeps short prefixes; one made before (or asked without)
// takes the layout asked for at its rebuild, and either answers the same.
TEST_F(SearchIndexTest, ARebuildTakesThePrefixesAskedForAndAnswersAlike)
{
    const QString path = pathOf(QStringLiteral("book.wfidx3"));
    const QStringList texts{QStringLiteral("an anthem and ants"), QStringLiteral("the apple application"),
                            QStringLiteral("apply an apple"), QStringLiteral("plain pear")};
    const QStringList queries{QStringLiteral("an*"), QStringLiteral("ap*"), QStringLiteral("app*"),
                              QStringLiteral("appl*"), QStringLiteral("*pl*"), QStringLiteral("\"an ap\"*"),
                              QStringLiteral("*an* NOT ants")};
    // Turns the results into one list of "query=keys" strings, such as "an*=doc0,doc2", so that
    // two layouts can be compared at once and a difference names its query.
    auto answers = [&](SearchIndex& index) {
        QStringList all;
        for (const QString& query : queries)
            all << query + QLatin1Char('=') + sortedKeysFound(index, query).join(QLatin1Char(','));
        return all;
    };
    // Separate from the creation because each rebuild empties the index: the same texts have to be
    // added again before the answers can be compared.
    auto fill = [&](SearchIndex& index) {
        for (int i = 0; i < texts.size(); ++i)
            ASSERT_TRUE(index.addDocument(QStringLiteral("doc%1").arg(i), texts.at(i), true));
        ASSERT_TRUE(index.flush());
    };
    auto index = SearchIndex::create(path);
    ASSERT_TRUE(index);
    fill(*index);
    EXPECT_FALSE(keepsPrefixes(path));
    // The answers without prefixes are the measure for those with them. The two checks that follow
    // make sure they are real answers and not equally empty ones.
    const QStringList plain = answers(*index);
    EXPECT_TRUE(plain.contains(QStringLiteral("an*=doc0,doc2")));
    EXPECT_TRUE(plain.contains(QStringLiteral("ap*=doc1,doc2")));

    ASSERT_EQ(SearchIndex::create(path, nullptr, SearchIndex::Children::Indexed, SearchIndex::Prefixes::Indexed),
              index);
    EXPECT_TRUE(keepsPrefixes(path));
    EXPECT_EQ(index->documentCount(), 0);
    fill(*index);
    EXPECT_EQ(answers(*index), plain);
    // Opening takes the file as it is, here and in another process's way.
    EXPECT_EQ(SearchIndex::openOrCreate(path), index);
    EXPECT_TRUE(keepsPrefixes(path));
    // Drops the instance so that the next open reads the layout from the file and does not get it
    // from an object that was told about it.
    index.reset();
    auto reopened = SearchIndex::open(path);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(answers(*reopened), plain);

    // Asked without prefixes, a rebuild takes them away again, so the layout follows the latest
    // create and not the file's past.
    ASSERT_EQ(SearchIndex::create(path), reopened);
    EXPECT_FALSE(keepsPrefixes(path));
}

// Read in the order the documents were added (a book's pages in book
// order), batch after batch, a search finds the hits that one ranked read
// finds, with the very same scores, whichever prefixes the index keeps.
class SearchIndexPrefixesTest : public SearchIndexTest,
                                public ::testing::WithParamInterface<SearchIndex::Prefixes> {};

// Runs the comparison once with short prefixes kept in the index and once without, since the two
// may find the words of "ap*" in different ways.
INSTANTIATE_TEST_SUITE_P(BothLayouts, SearchIndexPrefixesTest,
                         ::testing::Values(SearchIndex::Prefixes::Indexed, SearchIndex::Prefixes::NotIndexed));

TEST_P(SearchIndexPrefixesTest, BatchesInBookOrderHoldTheHitsAndScoresOfOneRankedRead)
{
    const QStringList words{QStringLiteral("apple"),  QStringLiteral("application"), QStringLiteral("apply"),
                            QStringLiteral("ant"),    QStringLiteral("anthem"),      QStringLiteral("pear"),
                            QStringLiteral("pearl"),  QStringLiteral("plum"),        QStringLiteral("an"),
                            QStringLiteral("grape")};
    auto index = SearchIndex::create(pathOf(QStringLiteral("b.wfidx3")), nullptr, SearchIndex::Children::Indexed,
                                     GetParam());
    ASSERT_TRUE(index);
    constexpr int kDocs = 420;
    // Written in a few commits, so in a few segments.
    for (int i = 0; i < kDocs; ++i) {
        QStringList text;
        // Lengths from 1 to 23 words, so that scores differ between documents and a batch that
        // mixed them up would show. The flushes after documents 149 and 299 and at the end make
        // three commits.
        const int length = 1 + (i * 7) % 23;
        for (int w = 0; w < length; ++w)
            text << words.at((i + w * (i % 4 + 1)) % words.size());
        ASSERT_TRUE(index->addDocument(QStringLiteral("doc%1").arg(i), text.join(QLatin1Char(' ')), true));
        if (i % 150 == 149) {
            ASSERT_TRUE(index->flush());
        }
    }
    ASSERT_TRUE(index->flush());
    const QStringList queries{QStringLiteral("apple"),         QStringLiteral("ap*"),
                              QStringLiteral("an*"),           QStringLiteral("ant*"),
                              QStringLiteral("*ppl*"),         QStringLiteral("*pl* *ear"),
                              QStringLiteral("\"apple application\""), QStringLiteral("apple pear"),
                              QStringLiteral("pear OR plum"),  QStringLiteral("*ap* NOT plum"),
                              QStringLiteral("(plum | an*) apple"), QStringLiteral("nowhere")};
    for (const QString& query : queries) {
        std::vector<SearchIndex::Hit> ranked;
        auto best = index->createSearch(query);
        while (best->findMatches(1000, &ranked)) {
        }
        // The ranked read is the measure. It is kept by key, because the batches below bring the
        // same hits in another order.
        QMap<QString, float> expected;
        for (const auto& hit : ranked)
            expected.insert(hit.key, hit.score);
        // A batch of one stops and resumes after each hit, 7 breaks at uneven places, and 100
        // leaves a part batch for most result sizes.
        for (int batch : {1, 7, 100}) {
            auto search = index->createSearch(query, QString(), SearchIndex::Order::AsAdded);
            std::vector<SearchIndex::Hit> hits;
            bool more = true;
            int calls = 0;
            while (more) {
                const size_t before = hits.size();
                more = search->findMatches(batch, &hits);
                ++calls;
                // Every batch but the last is full; the last says no more.
                if (more) {
                    ASSERT_EQ(hits.size(), before + size_t(batch)) << qPrintable(query);
                }
                // Bounds the loop. Even one hit per call needs at most 420 calls and perhaps one
                // more to learn that nothing is left, so a search that never says it is done fails
                // here instead of hanging.
                ASSERT_LE(calls, kDocs + 1) << qPrintable(query);
            }
            ASSERT_EQ(hits.size(), ranked.size()) << qPrintable(query) << " in batches of " << batch;
            int last = -1;
            for (const auto& hit : hits) {
                const int number = hit.key.mid(3).toInt();
                // Strictly rising numbers show two things at once: the order is that of adding,
                // and no document comes twice. Starting from -1 lets doc0 pass.
                EXPECT_GT(number, last) << qPrintable(query);
                last = number;
                ASSERT_TRUE(expected.contains(hit.key)) << qPrintable(query) << ' ' << qPrintable(hit.key);
                // The scores must be the very same floats, so reading in batches may not change
                // the statistics that the ranking uses.
                EXPECT_EQ(hit.score, expected.value(hit.key)) << qPrintable(query) << ' ' << qPrintable(hit.key);
            }
        }
        if (query != QStringLiteral("nowhere")) {
            EXPECT_FALSE(ranked.empty()) << qPrintable(query);
        }
    }
}

// Read in book order too, the later batches are those of the index as it
// was when the search began, and a search cancelled between batches stops.
TEST_F(SearchIndexTest, BookOrderBatchesReadTheIndexAsItWasAndStopWhenCancelled)
{
    QStringList texts;
    for (int i = 0; i < 250; ++i)
        texts << QStringLiteral("%1 filler words here").arg(QString(QStringLiteral("apple ")).repeated(1 + i % 5));
    auto index = makeIndex(texts);
    auto search = index->createSearch(QStringLiteral("*appl*"), QString(), SearchIndex::Order::AsAdded);
    std::vector<SearchIndex::Hit> hits;
    ASSERT_TRUE(search->findMatches(100, &hits));
    ASSERT_EQ(hits.size(), 100u);
    // In this order the first batch is the first hundred documents added, although doc0 mentions
    // the word once and others five times.
    EXPECT_EQ(hits.front().key, QStringLiteral("doc0"));
    EXPECT_EQ(hits.back().key, QStringLiteral("doc99"));
    // Takes away the 150 documents that have not been read yet; the search must still deliver
    // them, since it keeps to the index as it was at its start.
    for (int i = 100; i < 250; ++i)
        ASSERT_TRUE(index->removeDocument(QStringLiteral("doc%1").arg(i)));
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(index->addDocument(QStringLiteral("late%1").arg(i), QStringLiteral("apple apple"), false));
    ASSERT_TRUE(index->flush());
    while (search->findMatches(100, &hits)) {
    }
    ASSERT_EQ(hits.size(), 250u);
    // Checks each position, so one late document or one gap anywhere in the 250 would be noticed.
    for (size_t i = 0; i < hits.size(); ++i)
        EXPECT_EQ(hits[i].key, QStringLiteral("doc%1").arg(i));

    // Begun after the changes, so it reads the new state: 100 documents kept and 50 late ones. The
    // first 60 leave hits to read, so it is the cancel and not the end of the results that makes
    // the next call return false.
    auto cancelled = index->createSearch(QStringLiteral("apple"), QString(), SearchIndex::Order::AsAdded);
    hits.clear();
    ASSERT_TRUE(cancelled->findMatches(60, &hits));
    std::thread([&] { cancelled->cancel(); }).join();
    EXPECT_FALSE(cancelled->findMatches(60, &hits));
    EXPECT_EQ(hits.size(), 60u);
    // The index searches on, as it is now.
    EXPECT_EQ(keysFound(*index, QStringLiteral("apple")).size(), 150);
}
