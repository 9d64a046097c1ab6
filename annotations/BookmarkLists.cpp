/*
 * Keeps two in-memory lists of page bookmarks in step with the library database and offers them to
 * the book documents through a table of callbacks. Loading registers the callbacks, reads the
 * stored rows and builds one run per book in the grouped list. Adding and removing then change
 * both lists, the database and the run counts together, because a book's run is found by stepping
 * from head to head and trusting those counts. The generator at the end works on the bookmarks its
 * host hands over, sorts them by page and writes them as outline rows.
 */
#include "annotations/BookmarkLists.h"

#include "app/PageBookmarks.h"
#include "foundation/NSString_ZOdu.h"
#include "library/Database.h"
#include "library/SQLDatabase.h"
#include "platform/AppFolders.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>

#include <sqlite3.h>

namespace {

// A function-local static is built on first use, so the list exists whenever the first caller
// needs it, whatever the start-up order of other globals.
BookmarkArray& allList()
{
    static BookmarkArray list;
    return list;
}

BookmarkArray& groupList()
{
    static BookmarkArray list;
    return list;
}

// Uses the translation context "PageBookmarks", so the word looked up here is the one translated
// under that context rather than under a context of this file.
QString tr(const char* text)
{
    return QCoreApplication::translate("PageBookmarks", text);
}

Database* database()
{
    return Database::sharedDatabase();
}

// The index of the group head whose run holds index i; -1 when none.
qsizetype headIndexOf(qsizetype i)
{
    // Searches backwards, since a run is led by its head and the other members count 0: with
    // counts 3, 0, 0, 1, index 2 gives head 0 and index 3 gives itself.
    const BookmarkArray& g = groupList();
    for (qsizetype k = i; k >= 0; --k)
        if (g.at(k)->nrChildren() > 0)
            return k;
    return -1;
}

// Walks the heads from index 0 by each head's count; stops at a head of 0
// (a broken list) rather than standing still.
template <typename Visit>
void forEachHead(Visit visit)
{
    // The visitor gets the head's index and its run length, and returns false to end the walk
    // early. Counts 3, 0, 0, 1, 2, 0 lead to visits at 0, 3 and 4. The visitor must not change the
    // list, since the next step is taken from the count read before the call.
    const BookmarkArray& g = groupList();
    qsizetype i = 0;
    while (i < g.size()) {
        const int n = g.at(i)->nrChildren();
        if (n < 1)
            return;
        if (!visit(i, n))
            return;
        i += n;
    }
}

qsizetype headIndexForArticle(Article* article)
{
    // Compares Article pointers, not fingerprints. A null article is turned away first; otherwise
    // it would match a head whose own book cannot be found.
    qsizetype found = -1;
    if (!article)
        return found;
    forEachHead([&](qsizetype i, int) {
        if (groupList().at(i)->article() == article) {
            found = i;
            return false;
        }
        return true;
    });
    return found;
}

} // namespace

// ---- CBookMark -------------------------------------------------------------------------------

std::shared_ptr<CBookMark> CBookMark::initWithFileURL(const QUrl& url, qint64 page, const QString& label)
{
    // The page is stored unsigned, so a negative one must be refused here: -1 would turn into the
    // largest possible page index.
    if (page < 0)
        return nullptr;
    auto bm = std::make_shared<CBookMark>();
    bm->m_fileURL = url;
    bm->m_label = label;
    bm->m_pageIndex = quint64(page);
    return bm;
}

std::shared_ptr<CBookMark> CBookMark::initWithArticle(Article* article, qint64 page, const QString& label)
{
    if (!article)
        return nullptr;
    auto bm = initWithFileURL(article->fileURL(), page, label);
    if (!bm)
        return nullptr;
    // The time is kept as local time in one fixed text format, the same one timeString() parses;
    // the two patterns must stay equal.
    bm->m_timeStr = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    bm->m_article = article;
    // The book is already known, so article() must not go looking for it by URL.
    bm->m_lookedUp = true;
    return bm;
}

QString CBookMark::urlString() const
{
    // A string that was set explicitly wins over the one derived from the file URL; the test is
    // for null, so an empty but non-null string counts as set.
    return m_urlString.isNull() ? m_fileURL.toString(QUrl::FullyEncoded) : m_urlString;
}

QString CBookMark::timeString() const
{
    // The localized text is built on the first call and cached; setTimeStr() clears the cache. A
    // time that does not parse gives an empty string and leaves the cache empty.
    if (m_timeStr.isEmpty())
        return {};
    if (m_timeLocalStr.isEmpty()) {
        const QDateTime t = QDateTime::fromString(m_timeStr, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!t.isValid())
            return {};
        const QLocale locale;
        m_timeLocalStr = locale.toString(t.date(), QLocale::LongFormat) + QLatin1Char(' ') +
                         locale.toString(t.time(), QLocale::ShortFormat);
    }
    return m_timeLocalStr;
}

Article* CBookMark::article() const
{
    // m_article is a QPointer and turns null by itself when the book object is destroyed. Once
    // m_lookedUp is set, that null is returned as it is and no second lookup follows.
    if (m_article || m_lookedUp)
        return m_article;
    // Set before the database is asked, so that a lookup without a result is not repeated at each
    // call.
    m_lookedUp = true;
    Database* db = database();
    if (!db)
        return nullptr;
    // The security scope is stripped from the URL before the library is searched for it. Only ids
    // from 1 up are taken as a book.
    const qint64 id =
        db->getBookIdFromUrl(wf::NSString_ZOdu::urlStringByRemovingSecurityScope(m_fileURL.toString()));
    if (id >= 1)
        m_article = db->articleFromBookId(id);
    return m_article;
}

QString CBookMark::bmURL() const
{
    Article* a = article();
    return QStringLiteral("bookmark://book_%1/page_%2").arg(a ? a->fingerprint() : QString()).arg(m_pageIndex);
}

QString CBookMark::thumbPath() const
{
    Article* a = article();
    // The name depends on the book's library id, with 0 standing in when no book is found, and on
    // the zero-based page index.
    return wf::AppFolders::applicationThumbFolder() +
           QStringLiteral("/book_%1-page_%2").arg(a ? a->itemId() : 0).arg(m_pageIndex);
}

QString CBookMark::oldThumbFile(const QString& name) const
{
    return wf::AppFolders::applicationThumbFolder() + QStringLiteral("/%1-page_%2").arg(name).arg(m_pageIndex);
}

// ---- the lists -------------------------------------------------------------------------------

const BookmarkArray& allBookmarks()
{
    return allList();
}

const BookmarkArray& groupedBookmarks()
{
    return groupList();
}

void clearBookmarkLists()
{
    allList().clear();
    groupList().clear();
}

namespace {

// Labels of earlier versions led with the chapter: "Chapter -- Page 14"
// keeps "Page 14".
bool migrateLabel(CBookMark& bm)
{
    // The English form is tried first, then the one with the translated word, so labels written
    // under either are recognised. Returns whether the label changed, which tells the caller
    // whether to write it back.
    const QString label = bm.label();
    qsizetype at = label.indexOf(QStringLiteral(" -- Page "));
    if (at < 0)
        at = label.indexOf(QStringLiteral(" -- ") + tr("Page") + QLatin1Char(' '));
    if (at < 0)
        return false;
    // Skips the four characters of " -- " and keeps the rest: in "Intro -- Page 14" the match is
    // at 5, so the label is cut from 9 and becomes "Page 14".
    bm.setLabel(label.mid(at + 4));
    return true;
}

PageBookmark asOutline(const BookmarkPtr& bm)
{
    // The outline's pointer shares the same object and ownership, which is why
    // bookmarkFromOutline() can later cast it back to the list's own bookmark.
    return bm;
}

void registerServices()
{
    // Fills the callbacks through which the book documents reach the lists. Outline bookmarks
    // coming in are cast back to CBookMark first, and one of another kind gives null, which each
    // callback turns into no action or an empty result.
    PageBookmarkServices& s = PageBookmarks::services();
    s.bookmarksOfBook = [](Article* book) {
        PageBookmarkList out;
        for (const BookmarkPtr& bm : bookmarksOfBook(book))
            out.append(asOutline(bm));
        return out;
    };
    s.addBookmark = [](Article* book, qint64 page, const QString& label, const QImage& thumb,
                       QString* error) -> PageBookmark {
        BookmarkPtr bm = CBookMark::initWithArticle(book, page, label);
        if (!bm)
            return nullptr;
        addBookmark(bm, thumb);
        // A bookmark the library did not keep would be gone at the next
        // start: it is not shown as made.
        if (Database* db = database(); db && bm->itemId() < 1) {
            // SQLITE_ROW and SQLITE_DONE report a successful step, not an error, so with these or
            // SQLITE_OK the database has nothing to explain and the fixed text is used instead.
            if (error) {
                const SQLDatabase* sql = db->sqlDatabase();
                const int rc = sql ? sql->lastError() : SQLITE_OK;
                *error = rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE
                             ? QString::fromUtf8(sqlite3_errstr(rc))
                             : QCoreApplication::translate("BookmarkLists", "the library has no record of the book");
            }
            // addBookmark() has already filed the bookmark in both lists and made it the head of
            // its run; this takes it out again and hands the count back to the previous head.
            removeBookmarkFromLists(bm);
            return nullptr;
        }
        return bm;
    };
    s.removeBookmark = [](const PageBookmark& bookmark) { removeBookmarkFromLists(bookmarkFromOutline(bookmark)); };
    s.removeAllBookmarksOfBook = [](Article* book) {
        // The group functions work from a head, so the book's head is looked up first; a book
        // without bookmarks has none and nothing happens.
        if (BookmarkPtr head = bookmarkGroupHeadForArticle(book))
            removeBookmarkGroup(head);
    };
    s.articleOf = [](const PageBookmark& bookmark) -> Article* {
        BookmarkPtr bm = bookmarkFromOutline(bookmark);
        return bm ? bm->article() : nullptr;
    };
    s.updateLabel = [](const PageBookmark& bookmark) {
        if (BookmarkPtr bm = bookmarkFromOutline(bookmark))
            if (Database* db = database())
                db->updateBookmarkLabel(bm.get());
    };
    s.timeString = [](const PageBookmark& bookmark) {
        BookmarkPtr bm = bookmarkFromOutline(bookmark);
        return bm ? bm->timeString() : QString();
    };
    wf::COutline::setBookmarksGeneratorFactory([](wf::IOutlineDocument*, QObject* view) {
        auto generator = std::make_shared<CBookmarksGenerator>();
        // The generator keeps the view in a QPointer, so it does not keep the view alive and
        // produces no rows once the view is gone.
        generator->setDocView(view);
        return generator;
    });
}

} // namespace

int loadBookmarkLists()
{
    // Comes before the database check, so the callbacks are in place even when no library is open.
    registerServices();
    clearBookmarkLists();
    Database* db = database();
    if (!db)
        return 0;
    // Builds the objects for the database reader. They are CBookMark objects behind the reader's
    // base type, which the cast further down relies on. A row without a book or with a negative
    // page gets no object.
    auto make = [](Article* a, qint64 page, const QString& label) -> std::unique_ptr<LibraryBookmark> {
        if (!a || page < 0)
            return nullptr;
        auto bm = std::make_unique<CBookMark>();
        bm->setFileURL(a->fileURL());
        bm->setArticle(a);
        bm->setLabel(label);
        bm->setPageIndex(quint64(page));
        return bm;
    };
    auto rows = db->readBookmarks(make);
    BookmarkArray& all = allList();
    // Goes through the rows from last to first, so the last row read becomes the first entry of
    // the list.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        auto* raw = dynamic_cast<CBookMark*>(it->get());
        if (!raw)
            continue;
        // Ownership moves from the unique_ptr to the shared pointer made on the next line. It is
        // released only after the cast succeeded; an object that fails the cast stays with its row
        // and is freed with it.
        it->release();
        all.append(BookmarkPtr(raw));
    }
    // Only labels that really changed are written back to the library.
    for (const BookmarkPtr& bm : std::as_const(all))
        if (migrateLabel(*bm))
            db->updateBookmarkLabel(bm.get());

    // Each book's run, in the order of the list of all bookmarks (books by
    // fingerprint: a book without one stays out of the grouped list).
    BookmarkArray& g = groupList();
    // Holds the current index of each book's head, which spares a walk over the heads for every
    // bookmark. The indices must follow each insertion into the grouped list.
    QHash<QString, qsizetype> headOf;  // fingerprint -> index of the head
    for (const BookmarkPtr& bm : std::as_const(all)) {
        const QString fp = fingerPrintfForArticle(bm->article());
        if (fp.isEmpty())
            continue;
        auto found = headOf.constFind(fp);
        if (found == headOf.cend()) {
            // The first bookmark met for a book becomes its head, with a run of one.
            bm->setNrChildren(1);
            headOf.insert(fp, g.size());
            g.append(bm);
            continue;
        }
        // A copy: the insertion below may move the list's storage.
        const BookmarkPtr head = g.at(*found);
        // One past the end of the run, so the run keeps the order of the full list. With book A at
        // 0 holding 2 and book B's head at 2, a new bookmark of A goes in at 2 and A's count
        // becomes 3.
        const qsizetype at = *found + head->nrChildren();
        bm->setNrChildren(0);
        g.insert(at, bm);
        head->setNrChildren(head->nrChildren() + 1);
        // Heads at or behind the insertion point have moved one place on: in the example above B's
        // entry goes from 2 to 3, while A's stays 0.
        for (auto h = headOf.begin(); h != headOf.end(); ++h)
            if (*h >= at)
                ++*h;
    }
    return 0;
}

BookmarkArray addBookmark(const BookmarkPtr& bookmark, const QImage& thumb)
{
    if (!bookmark)
        return {};
    allList().prepend(bookmark);
    // The database row is made here, and the item id tells the addBookmark service afterwards
    // whether the library kept it.
    if (Database* db = database())
        db->createBookmark(bookmark.get(), thumb);
    // Correct as it stands for a book's first bookmark; when a run already exists, the count is
    // raised further down.
    bookmark->setNrChildren(1);
    BookmarkArray& g = groupList();
    const qsizetype head = headIndexForArticle(bookmark->article());
    if (head < 0) {
        g.prepend(bookmark);
        return {};
    }
    const int count = g.at(head)->nrChildren();
    // A copy of the run taken before anything moves. It serves both for putting the run back at
    // the front and as the return value.
    BookmarkArray run = g.mid(head, count);
    // The whole run moves to the front of the list, so the book with the newest bookmark leads. A
    // run already at index 0 needs no move.
    if (head != 0) {
        g.remove(head, count);
        for (qsizetype i = 0; i < run.size(); ++i)
            g.insert(i, run.at(i));
    }
    // The new bookmark takes over as head: a run of 3 gets a head with 4, and the old head drops
    // to 0. Leaving the old count in place would put two heads into one run. The old head in the
    // returned run therefore also shows 0.
    bookmark->setNrChildren(count + 1);
    run.first()->setNrChildren(0);
    g.prepend(bookmark);
    return run;
}

BookmarkPtr removeBookmarkFromLists(const BookmarkPtr& given)
{
    // Callers may hand in an element of the lists themselves: it must outlive
    // its removal from them.
    const BookmarkPtr bookmark = given;
    if (!bookmark)
        return nullptr;
    // The full list carries no counts, so removing the entry is enough there; the grouped list
    // needs its counts mended first.
    allList().removeAll(bookmark);
    BookmarkArray& g = groupList();
    const qsizetype at = g.indexOf(bookmark);
    BookmarkPtr result;
    if (at >= 0) {
        const int n = bookmark->nrChildren();
        // Removing a head: the next bookmark takes over with one less, so a head of 3 leaves a
        // head of 2. A head of 1 was alone, and the result stays null.
        if (n >= 2) {
            result = g.at(at + 1);
            result->setNrChildren(n - 1);
        } else if (n == 0) {
            // Removing an ordinary member: the head stays and its count drops by one. The index
            // must be used before the entry is taken out.
            const qsizetype head = headIndexOf(at);
            if (head >= 0) {
                result = g.at(head);
                result->setNrChildren(result->nrChildren() - 1);
            }
        }
    }
    if (Database* db = database())
        db->removeBookmark(bookmark.get());
    // Done last, since the neighbours above were found by their position relative to this entry.
    if (at >= 0)
        g.removeAt(at);
    // The object may live on with the caller; a count of 0 keeps it from passing for a head.
    bookmark->setNrChildren(0);
    return result;
}

void removeBookmarkGroup(const BookmarkPtr& given)
{
    const BookmarkPtr head = given;  // may be an element of the lists
    BookmarkArray& g = groupList();
    const qsizetype at = head ? g.indexOf(head) : -1;
    // A bookmark that is not in the list, or is not a head, changes nothing.
    if (at < 0 || head->nrChildren() < 1)
        return;
    // The copied run keeps the objects alive while they are taken out of both lists and the
    // database.
    const BookmarkArray run = g.mid(at, head->nrChildren());
    g.remove(at, run.size());
    Database* db = database();
    for (const BookmarkPtr& bm : run) {
        if (db)
            db->removeBookmark(bm.get());
        allList().removeAll(bm);
        bm->setNrChildren(0);
    }
}

BookmarkPtr removeBookmarksFromLists(const BookmarkArray& given)
{
    const BookmarkArray bookmarks = given;  // may be one of the lists itself
    if (bookmarks.isEmpty())
        return nullptr;
    Database* db = database();
    for (const BookmarkPtr& bm : bookmarks) {
        if (db && bm)
            db->removeBookmark(bm.get());
        allList().removeAll(bm);
    }
    BookmarkArray& g = groupList();
    // The first bookmark decides which run's counts are mended, so the bookmarks are expected to
    // belong to one book.
    const BookmarkPtr& first = bookmarks.first();
    const qsizetype at = g.indexOf(first);
    BookmarkPtr head;
    if (at >= 0) {
        // Only those of the run count: a stranger in the array changes no count.
        const qsizetype headAt = first->nrChildren() > 0 ? at : headIndexOf(at);
        if (headAt >= 0) {
            // The counts are worked out while the run still stands complete; the entries
            // themselves leave the list only in the last loop.
            const BookmarkPtr oldHead = g.at(headAt);
            const qsizetype end = headAt + oldHead->nrChildren();
            int removed = 0;
            // Counts run entries found in the array, not array entries, so a bookmark given twice
            // counts once.
            for (qsizetype i = headAt; i < end; ++i)
                if (bookmarks.contains(g.at(i)))
                    ++removed;
            const int remaining = oldHead->nrChildren() - removed;
            if (first->nrChildren() > 0) {
                // The old head is itself being removed, so the first survivor in run order takes
                // over. From a run h, a, b, c with h and b removed, a becomes head with 2. If none
                // survives, the head stays null.
                for (qsizetype i = headAt; i < end && !head; ++i)
                    if (!bookmarks.contains(g.at(i)))
                        head = g.at(i);
            } else if (!bookmarks.contains(oldHead)) {
                head = oldHead;
            } else {
                for (qsizetype i = headAt; i < end && !head; ++i)
                    if (!bookmarks.contains(g.at(i)))
                        head = g.at(i);
            }
            // The old count is cleared before the new one is set, so that only one bookmark of the
            // run carries a count.
            if (oldHead != head)
                oldHead->setNrChildren(0);
            if (head)
                head->setNrChildren(remaining);
        }
    }
    for (const BookmarkPtr& bm : bookmarks) {
        // Only a bookmark really taken out of the grouped list has its count cleared.
        if (bm && g.removeOne(bm))
            bm->setNrChildren(0);
    }
    return head;
}

BookmarkArray bookmarksOfBook(Article* article)
{
    const qsizetype at = headIndexForArticle(article);
    if (at < 0)
        return {};
    // The head's count is the length of the slice; the result is a copy, so callers may add or
    // remove bookmarks while going through it.
    return groupList().mid(at, groupList().at(at)->nrChildren());
}

BookmarkPtr bookmarkGroupHeadForArticle(Article* article)
{
    const qsizetype at = headIndexForArticle(article);
    return at < 0 ? nullptr : groupList().at(at);
}

bool bookHasBookmarkGroup(Article* article)
{
    return headIndexForArticle(article) >= 0;
}

BookmarkArray bookmarkGroupHeads()
{
    BookmarkArray heads;
    forEachHead([&heads](qsizetype i, int) {
        // Gives each head in turn and returns true, so the walk runs to the end of the list.
        heads.append(groupList().at(i));
        return true;
    });
    return heads;
}

BookmarkPtr nextBookmarkInGroup(const BookmarkPtr& bookmark)
{
    const BookmarkArray& g = groupList();
    const qsizetype at = bookmark ? g.indexOf(bookmark) : -1;
    if (at < 0 || at + 1 >= g.size())
        return nullptr;
    // A count of 1 means the head is alone, and whatever follows belongs to another book.
    if (bookmark->nrChildren() == 1)
        return nullptr;
    if (bookmark->nrChildren() >= 2)
        return g.at(at + 1);
    const BookmarkPtr& next = g.at(at + 1);
    // For a member with count 0 the next entry belongs to the same run only if it is no head
    // itself; a nonzero count marks the start of the next book's run.
    return next->nrChildren() == 0 && next->article() == bookmark->article() ? next : nullptr;
}

BookmarkPtr bookmarkFromOutline(const std::shared_ptr<wf::IOutlineBookmark>& bookmark)
{
    return std::dynamic_pointer_cast<CBookMark>(bookmark);
}

// ---- the outline of one book's bookmarks ---------------------------------------------------

void CBookmarksGenerator::doParsingForOutline(wf::COutline& outline)
{
    // The view is stored as a plain QObject and must also implement the host interface. A null or
    // destroyed view fails the cast too, and the outline is left untouched.
    auto* host = dynamic_cast<IBookmarkListHost*>(m_doc.data());
    if (!host)
        return;
    PageBookmarkList marks = host->bookmarkList();
    // Stable, so several bookmarks on one page keep the order in which the host gave them. Sorting
    // by page also puts the pages beyond the book's end last.
    std::stable_sort(marks.begin(), marks.end(),
                     [](const PageBookmark& a, const PageBookmark& b) { return a->pageIndex() < b->pageIndex(); });
    const quint64 pageCount = host->bookPageCount();
    outline.shiftIn();
    for (const PageBookmark& bm : std::as_const(marks)) {
        if (!bm)
            continue;
        const qint64 page = qint64(bm->pageIndex());
        // A page count of 0 switches the check off, so no bookmark is then reported as outside the
        // book. Indices start at 0: in a book of 100 pages, index 99 is the last one inside.
        const bool beyond = pageCount > 0 && bm->pageIndex() >= pageCount;
        if (!beyond) {
            // A label that is the plain page label gains the page's chapter
            // once the contents know it.
            const QString own = host->pageOwnLabel(page);
            // Only a label equal to the plain page label is replaced, so text the user typed is
            // kept. For a page beyond the book this step is skipped.
            if (bm->label() == PageBookmarks::plainBookmarkPageLabel(page, own)) {
                const QString full = PageBookmarks::bookmarkPageLabel(page, host->chapterRoot(), own);
                // While the contents give no chapter the two labels can be the same, and then
                // nothing is written to the library.
                if (full != bm->label()) {
                    bm->setLabel(full);
                    if (PageBookmarks::services().updateLabel)
                        PageBookmarks::services().updateLabel(bm);
                }
            }
        }
        wf::DocOutline* item = outline.insertNewItem();
        if (!item)
            break;
        // A page the book no longer has is listed as such, with its own page.
        item->setLabel(beyond ? QCoreApplication::translate("PageBookmarks", "%1 (not in the book: page %2)")
                                    .arg(bm->label())
                                    .arg(page + 1)
                              : bm->label());
        // The zero-based index is kept even for a page beyond the book; only the label shown adds
        // 1.
        item->setPageIndex(page);
        item->setBookmark(bm);
    }
    outline.shiftOut();
}
