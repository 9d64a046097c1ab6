// The process-wide bookmark lists over a real library: the grouped list's
// counts after every kind of change, what survives a restart, the label
// migration, and the outline of one book's bookmarks.
#include "annotations/BookmarkLists.h"

#include "app/PageBookmarks.h"
#include "formats/COutline.h"
#include "library/Database.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Runs the process-wide bookmark lists against a real database in a temporary directory tree.
// Tests add books and bookmarks, then read the grouped list, in which the bookmarks of one book
// form a run and the first of them carries the count. Clearing the lists, resetting the shared
// database and loading again plays the part of a restart, after which books have to be looked up
// anew by fingerprint. The helper here supplies that fingerprint, the MD5 of the file's content in
// hex, and gives an empty string for a file that cannot be opened.
QString md5(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Md5);
    h.addData(&f);
    return QString::fromLatin1(h.result().toHex());
}

// The set-up order matters: directories first, then the fingerprinter, then the database, and the
// lists last because they are loaded from it. TearDown runs the other way round.
class BookmarkListsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to exist before the shared database is first asked for, so that the database belongs
        // to this test's own directories.
        xdg = std::make_unique<wftest::ScopedXdg>();
        Article::setFileFingerprinter(&md5);
        QDir().mkpath(xdg->root() + "/books");
        db = Database::sharedDatabase();
        ASSERT_NE(db, nullptr);
        loadBookmarkLists();
    }
    void TearDown() override
    {
        // The lists hold bookmarks that point to books, so they are emptied before the database
        // goes.
        clearBookmarkLists();
        Database::resetSharedForTesting();
        Article::setFileFingerprinter({});
        xdg.reset();
    }
    // The file's content is its own name, so books with different names get different
    // fingerprints.
    Article* addBook(const QString& name)
    {
        const QString path = xdg->root() + "/books/" + name;
        EXPECT_TRUE(wftest::writeFile(path, name.toUtf8()));
        const qint64 id = db->createBook(QUrl::fromLocalFile(path), {});
        EXPECT_GT(id, 0);
        return db->articleFromBookId(id);
    }
    // Adds at the front of the book's run, so a later call gives the newer bookmark; its label is
    // "p" and the page index.
    BookmarkPtr mark(Article* book, qint64 page)
    {
        BookmarkPtr bm = CBookMark::initWithArticle(book, page, QStringLiteral("p%1").arg(page));
        EXPECT_TRUE(bm);
        addBookmark(bm, QImage());
        return bm;
    }
    // "A:3 a a B:1": the grouped list as book letters and counts.
    QString grouped(const QHash<Article*, QString>& names) const
    {
        // Only the head of a run has a count above zero, and that count includes the head itself:
        // "A:3 a a" is three bookmarks, not four.
        QStringList out;
        for (const BookmarkPtr& bm : groupedBookmarks())
            out << (bm->nrChildren() > 0 ? names.value(bm->article()) + ":" + QString::number(bm->nrChildren())
                                         : names.value(bm->article()).toLower());
        return out.join(' ');
    }
    qint64 storedRows() const
    {
        // Asks the table and not the lists, to show that both agree; -1 keeps a failed query apart
        // from an empty table.
        auto r = db->sqlDatabase()->performQuery(QStringLiteral("select count(*) from bookmarks_cloud"), {});
        return r && r->rowCount() ? r->rowAtIndex(0).stringForColumnAtIndex(0).toLongLong() : -1;
    }

    std::unique_ptr<wftest::ScopedXdg> xdg;
    // Not owned. It has to be fetched again after each resetSharedForTesting.
    Database* db = nullptr;
};

// Checks the count on the head after each change, together with what the calls return: adding
// gives the bookmarks the book had before, removing gives one that is left, or null.
TEST_F(BookmarkListsTest, GroupsKeepTheirCountsThroughAddsAndRemovals)
{
    Article* a = addBook("a.pdf");
    Article* b = addBook("b.pdf");
    const QHash<Article*, QString> names{{a, "A"}, {b, "B"}};
    const BookmarkPtr a0 = mark(a, 0);
    const BookmarkPtr a1 = mark(a, 1);
    const BookmarkPtr a2 = mark(a, 2);
    EXPECT_TRUE(addBookmark(CBookMark::initWithArticle(b, 5, "b"), QImage()).isEmpty());  // B's first
    // Brings A back in front of B, and returns A's three earlier bookmarks, newest first.
    const BookmarkArray before = addBookmark(CBookMark::initWithArticle(a, 3, "a3"), QImage());
    EXPECT_EQ(before, (BookmarkArray{a2, a1, a0}));
    EXPECT_EQ(grouped(names), "A:4 a a a B:1");
    EXPECT_EQ(allBookmarks().size(), 5);
    EXPECT_EQ(storedRows(), 5);
    EXPECT_EQ(bookmarkGroupHeads().size(), 2);
    // B's head follows a0 in the flat list, but the walk stops at the end of the book's own run.
    EXPECT_EQ(nextBookmarkInGroup(a0), nullptr);  // the run ends before B
    EXPECT_EQ(nextBookmarkInGroup(a2), a1);

    // A follower, then the head: the run shrinks and gets a new head.
    EXPECT_EQ(removeBookmarkFromLists(a1)->article(), a);
    EXPECT_EQ(grouped(names), "A:3 a a B:1");
    const BookmarkPtr head = groupedBookmarks().first();
    // With the head gone, the next newest, a2, takes over as head and gets the count, now 2.
    EXPECT_EQ(removeBookmarkFromLists(head), a2);
    EXPECT_EQ(grouped(names), "A:2 a B:1");
    // Several of one book, then the last of B.
    EXPECT_EQ(removeBookmarksFromLists({a2}), a0);
    EXPECT_EQ(grouped(names), "A:1 B:1");
    // Null tells the caller that the book has no bookmarks left, and its group is gone as well.
    EXPECT_EQ(removeBookmarkFromLists(groupedBookmarks().last()), nullptr);
    EXPECT_FALSE(bookHasBookmarkGroup(b));
    EXPECT_EQ(grouped(names), "A:1");
    removeBookmarkGroup(bookmarkGroupHeadForArticle(a));
    EXPECT_TRUE(groupedBookmarks().isEmpty());
    EXPECT_TRUE(allBookmarks().isEmpty());
    EXPECT_EQ(storedRows(), 0);
    // Nothing and a negative page change nothing.
    EXPECT_TRUE(addBookmark(nullptr, QImage()).isEmpty());
    // Refused when it is created, so a negative page never gets as far as the lists.
    EXPECT_EQ(CBookMark::initWithArticle(a, -1, "x"), nullptr);
    EXPECT_EQ(removeBookmarkFromLists(nullptr), nullptr);
}

// Runs are ordered by each book's newest bookmark; the books that are not touched keep their order
// among themselves.
TEST_F(BookmarkListsTest, ABookWithANewBookmarkMovesToTheFront)
{
    Article* a = addBook("a.pdf");
    Article* b = addBook("b.pdf");
    Article* c = addBook("c.pdf");
    const QHash<Article*, QString> names{{a, "A"}, {b, "B"}, {c, "C"}};
    mark(a, 1);
    mark(b, 1);
    mark(b, 2);
    mark(c, 1);
    EXPECT_EQ(grouped(names), "C:1 B:2 b A:1");
    mark(b, 7);
    EXPECT_EQ(grouped(names), "B:3 b b C:1 A:1");
    EXPECT_EQ(bookmarksOfBook(b).first()->pageIndex(), 7u);
    EXPECT_EQ(bookmarksOfBook(c).size(), 1);
    EXPECT_TRUE(bookmarksOfBook(nullptr).isEmpty());
}

TEST_F(BookmarkListsTest, BookmarksSurviveARestartWithTheirGroupsAndMigratedLabels)
{
    Article* a = addBook("a.pdf");
    Article* b = addBook("b.pdf");
    mark(a, 3);
    mark(b, 40);  // beyond the pages of any book here: kept as it is
    // Page index 13 is page 14 to the reader. The old label with its chapter in front is shortened
    // to "Page 14" on loading.
    const BookmarkPtr old = CBookMark::initWithArticle(a, 13, "Chapter Two -- Page 14");
    addBookmark(old, QImage());
    // Kept as text for the comparison after the restart, since loading makes new bookmark objects.
    const QString time = old->timeStr();
    ASSERT_FALSE(time.isEmpty());

    clearBookmarkLists();
    Database::resetSharedForTesting();
    db = Database::sharedDatabase();
    ASSERT_NE(db, nullptr);
    loadBookmarkLists();

    // The earlier Article pointers belong to the database that was reset, so the books are found
    // again by content.
    Article* a2 = db->articleFromFingerprint(md5(xdg->root() + "/books/a.pdf"));
    Article* b2 = db->articleFromFingerprint(md5(xdg->root() + "/books/b.pdf"));
    const QHash<Article*, QString> names{{a2, "A"}, {b2, "B"}};
    // A leads because its old-style bookmark was added last.
    EXPECT_EQ(grouped(names), "A:2 a B:1");
    const BookmarkArray runA = bookmarksOfBook(a2);
    ASSERT_EQ(runA.size(), 2);
    EXPECT_EQ(runA.first()->pageIndex(), 13u);  // newest first
    EXPECT_EQ(runA.first()->label(), "Page 14");
    EXPECT_EQ(runA.first()->timeStr(), time);
    EXPECT_FALSE(runA.first()->timeString().isEmpty());
    EXPECT_EQ(bookmarksOfBook(b2).first()->pageIndex(), 40u);

    // Many bookmarks of books made in turns come back as one run per book.
    Article* c2 = addBook("c.pdf");
    const QHash<Article*, QString> three{{a2, "A"}, {b2, "B"}, {c2, "C"}};
    // The books take turns, so each gets ten more: A has 2 + 10 = 12, B 1 + 10 = 11 and C 10. The
    // last turn, 29 % 3 = 2, goes to C, which therefore comes first.
    for (int i = 0; i < 30; ++i)
        mark(QList<Article*>{a2, b2, c2}.at(i % 3), 100 + i);
    // The database stays open this time, so the Article pointers in the name table remain usable.
    clearBookmarkLists();
    loadBookmarkLists();
    // (The newest bookmark's book leads.)
    const QString expected = "C:10" + QString(" c").repeated(9) + " B:11" + QString(" b").repeated(10) + " A:12" +
                             QString(" a").repeated(11);
    EXPECT_EQ(grouped(three).toStdString(), expected.toStdString());

    // The migrated label was saved: a second restart reads it as it is.
    clearBookmarkLists();
    Database::resetSharedForTesting();
    db = Database::sharedDatabase();
    loadBookmarkLists();
    bool kept = false;
    for (const BookmarkPtr& bm : bookmarksOfBook(db->articleFromFingerprint(md5(xdg->root() + "/books/a.pdf"))))
        kept = kept || (bm->pageIndex() == 13 && bm->label() == "Page 14");
    EXPECT_TRUE(kept);
}

// The document side of a bookmark outline.
class FakeHost : public QObject, public IBookmarkListHost {
public:
    PageBookmarkList marks;
    // Makes the bookmark at index 12 lie beyond the end of the book.
    quint64 pages = 10;
    std::shared_ptr<wf::DocOutline> toc;
    PageBookmarkList bookmarkList() const override { return marks; }
    // Only index 4 has a label of its own; an empty answer means that there is none.
    QString pageOwnLabel(qint64 page) const override { return page == 4 ? QStringLiteral("v") : QString(); }
    // The host keeps ownership; the pointer is valid only as long as toc is.
    wf::DocOutline* chapterRoot() const override { return toc.get(); }
    quint64 bookPageCount() const override { return pages; }
};

TEST_F(BookmarkListsTest, TheOutlineListsPagesInOrderAndKeepsPagesTheBookLacks)
{
    Article* a = addBook("a.pdf");
    FakeHost host;
    host.toc = wf::DocOutline::initWithName("root");
    auto chapter = wf::DocOutline::initWithName("Ghosts");
    // The chapter begins at index 3, so the bookmark at index 4 falls within it.
    chapter->setPageIndex(3);
    host.toc->appendChild(chapter);
    const BookmarkPtr p12 = mark(a, 12);
    const BookmarkPtr p4 = mark(a, 4);
    // Gives p4 the plain page label that the outline extends with the chapter's name; p12 keeps
    // its own label.
    p4->setLabel(PageBookmarks::plainBookmarkPageLabel(4, "v"));
    const BookmarkPtr p1 = mark(a, 1);
    // Out of page order on purpose, so that the order 1, 4, 12 can only come from the outline.
    host.marks = {p12, p4, p1};

    // Has to be in place before newBookmarkSource is called, which gets its generator from here;
    // the host is handed over as the view.
    wf::COutline::setBookmarksGeneratorFactory([](wf::IOutlineDocument*, QObject* view) {
        auto g = std::make_shared<CBookmarksGenerator>();
        g->setDocView(view);
        return g;
    });
    auto source = wf::COutline::newBookmarkSource("Bookmarks", nullptr, &host);
    ASSERT_TRUE(source);
    const auto& root = source->getRootOutline();
    ASSERT_EQ(root->numberOfChildren(), 3);
    EXPECT_EQ(root->childAtIndex(0)->pageIndex(), 1);
    EXPECT_EQ(root->childAtIndex(1)->label(), "Page v - Ghosts");  // the chapter joins the plain label once
    EXPECT_EQ(p4->label(), "Page v - Ghosts");
    // Page 13 of a 10-page book: listed as such, on its own page.
    EXPECT_EQ(root->childAtIndex(2)->pageIndex(), 12);
    EXPECT_TRUE(root->childAtIndex(2)->label().contains("not in the book"));
    // The remark is part of the outline entry only; the bookmark keeps its page and its label.
    EXPECT_EQ(p12->pageIndex(), 12u);
    EXPECT_EQ(p12->label(), "p12");

    // The label was stored.
    clearBookmarkLists();
    Database::resetSharedForTesting();
    db = Database::sharedDatabase();
    loadBookmarkLists();
    bool found = false;
    for (const BookmarkPtr& bm : allBookmarks())
        found = found || (bm->pageIndex() == 4 && bm->label() == "Page v - Ghosts");
    EXPECT_TRUE(found);
    // The factory is shared by the whole process, so it is taken out again for the tests that
    // follow.
    wf::COutline::setBookmarksGeneratorFactory(nullptr);
}

} // namespace
