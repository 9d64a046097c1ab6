// The library's bookmarks folder: every page bookmark of every book, one
// group per book, kept in step with the process-wide bookmark lists
// (annotations/BookmarkLists.h). Removing here removes from the library
// and tells every open book, whose list and page marks follow.
#include "shelf/ShelfView.h"

#include "annotations/BookmarkLists.h"
#include "app/PageBookmarks.h"
#include "library/Database.h"
#include "library/Folder.h"
#include "platform/Alerts.h"
#include "platform/Notify.h"

#include <QCoreApplication>

namespace {

// Looks the text up in the "Shelf" translation context. Qt returns the source text when no
// translation is found, so the English strings used here are also what is shown then.
QString trShelf(const char* text)
{
    return QCoreApplication::translate("Shelf", text);
}

// leads: the group's first row, which names the book (bookTitle).
ShelfItemPtr bookmarkItem(const BookmarkPtr& bm, bool leads, int count, bool open, const QString& bookTitle = {})
{
    // A bookmark without a book gets no row, so callers must check for null before appending.
    Article* book = bm->article();
    if (!book)
        return nullptr;
    auto item = std::make_shared<ShelfItem>();
    item->bookId = book->itemId();
    item->setArticle(book);
    item->bookmark = bm;
    // For a leading row this is the size of the whole group, itself included; 0 marks a row inside
    // an open group. Toggling, the removal title and the removal all tell the two kinds apart by
    // it.
    item->nrChildren = leads ? count : 0;
    item->expanded = leads && open;
    item->colorTagsLoaded = true;
    // Both values go into one arg call, so a "%1" or "%2" inside a book's title is not taken for a
    // placeholder.
    item->name = leads ? QStringLiteral("[%1] %2").arg(bookTitle.isEmpty() ? book->title() : bookTitle, bm->label())
                       : bm->label();
    // A closed group says how many bookmarks it holds.
    if (leads && count > 1 && !open)
        item->name += QStringLiteral(" (%1)").arg(trShelf("%1 bookmarks").arg(count));
    return item;
}

} // namespace

bool ShelfView::showsBookmarks() const
{
    return m_feedFolderId == Database::kBookmarksFolder && !inSearch();
}

// Builds the rows afresh from the bookmark lists and the set of open groups. A book with 3
// bookmarks gives one row while closed, "[Title] label (3 bookmarks)", and three while open: the
// head with nrChildren 3, then two with 0.
ShelfItemList ShelfView::bookmarkItems() const
{
    ShelfItemList items;
    const auto heads = bookmarkGroupHeads();
    // Books of one title are told apart by their files' names.
    QHash<QString, int> titles;
    // Titles are counted over all heads first, because whether a title needs its file name depends
    // on books that come later in the list.
    for (const BookmarkPtr& head : heads)
        if (Article* book = head->article())
            ++titles[book->title()];
    for (const BookmarkPtr& head : heads) {
        Article* book = head->article();
        if (!book)
            continue;
        const bool open = m_openBookmarkGroups.contains(book->itemId());
        const QString title = titles.value(book->title()) > 1 ? book->titleWithFileName() : book->title();
        if (ShelfItemPtr item = bookmarkItem(head, true, head->nrChildren(), open, title))
            items.append(item);
        if (!open)
            continue;
        const BookmarkArray run = bookmarksOfBook(book);
        // Starts at 1 because the first bookmark of the run is the head, which already has its
        // row.
        for (qsizetype i = 1; i < run.size(); ++i)
            if (ShelfItemPtr item = bookmarkItem(run.at(i), false, 0, false))
                items.append(item);
    }
    return items;
}

void ShelfView::refreshBookmarks()
{
    if (!showsBookmarks())
        return;
    // The rows are made anew: what was selected is found again by its
    // bookmark, or a refresh (a picture written, a bookmark added in a book)
    // would drop the selection a menu or the Delete key then acts on.
    ShelfContentsViewer* viewer = currentContentsViewer();
    QList<BookmarkPtr> selected;
    if (viewer)
        for (const ShelfItemPtr& item : viewer->getSelectedItems())
            if (BookmarkPtr bm = item && item->isBookmark() ? bookmarkFromOutline(item->bookmark) : nullptr)
                selected.append(bm);
    m_contentArray = bookmarkItems();
    // The map holds plain pointers to items, and the rows just replaced may have been their last
    // owner.
    m_mdDict.clear();
    if (viewer) {
        viewer->setContDirty(true);
        _setContentItemsForView(viewer);
        ShelfItemList again;
        // A bookmark whose group has been closed has no row now and drops out of the selection.
        for (const ShelfItemPtr& item : viewer->items())
            if (selected.contains(bookmarkFromOutline(item->bookmark)))
                again.append(item);
        if (!again.isEmpty())
            viewer->setSelectedItems(again);
    }
    if (m_delegate)
        m_delegate->shelfviewStatusChange();
}

// The wanted state comes from the set of open groups, not from the item's own flag, which may be
// out of date if the rows were remade since. A group of one has nothing to open.
void ShelfView::toggleBookmarkGroup(const ShelfItemPtr& item)
{
    if (!item || !item->isBookmark() || item->nrChildren < 2)
        return;
    item->expanded = !m_openBookmarkGroups.contains(item->bookId);
    collectionItemToggleExpanded(item);
}

// Expects item->expanded to hold the new state already. It is stored by book id, so it outlasts
// the rows, which the refresh makes anew.
void ShelfView::collectionItemToggleExpanded(const ShelfItemPtr& item)
{
    if (!showsBookmarks() || !item || !item->isBookmark() || item->nrChildren < 2)
        return;
    if (item->expanded)
        m_openBookmarkGroups.insert(item->bookId);
    else
        m_openBookmarkGroups.remove(item->bookId);
    refreshBookmarks();
}

// A closed head counts for its whole group, an open head or an inner row for one. A closed group
// of 4 selected with one inner row of another book gives "Remove 5 Bookmarks".
QString ShelfView::removeBookmarksTitle(const ShelfItemList& items)
{
    int count = 0;
    for (const ShelfItemPtr& item : items)
        if (item && item->isBookmark())
            count += item->nrChildren > 0 && !item->expanded ? item->nrChildren : 1;
    if (count == 1)
        return trShelf("Remove Bookmark");
    return QStringLiteral("%1 %2%3").arg(trShelf("Remove")).arg(count).arg(trShelf(" Bookmarks"));
}

// Works in three passes: sorts the selection by book, counts what would go and asks, then removes
// book by book and posts one notice for each book changed.
void ShelfView::removeFromBookmarkList(const ShelfItemList& items)
{
    // By book: a closed group's first item stands for the whole group.
    QList<Article*> order;
    QHash<Article*, BookmarkArray> chosen;
    QSet<Article*> whole;
    for (const ShelfItemPtr& item : items) {
        BookmarkPtr bm = item && item->isBookmark() ? bookmarkFromOutline(item->bookmark) : nullptr;
        Article* book = bm ? bm->article() : nullptr;
        if (!book)
            continue;
        if (!chosen.contains(book))
            order.append(book);
        if (item->nrChildren > 1 && !item->expanded)
            whole.insert(book);
        chosen[book].append(bm);
    }
    // Removing here is no undo step: it asks first, naming what goes.
    int count = 0;
    // Counts against the current lists, so a row selected twice counts once and a bookmark no
    // longer listed not at all. For a closed group of 5 one bookmark is chosen but 5 are counted.
    for (Article* book : std::as_const(order)) {
        const BookmarkArray run = bookmarksOfBook(book);
        int picked = 0;
        for (const BookmarkPtr& bm : run)
            picked += chosen.value(book).contains(bm) ? 1 : 0;
        count += whole.contains(book) ? int(run.size()) : picked;
    }
    if (count == 0)
        return;
    wf::AlertRequest ask;
    if (order.size() == 1 && count == 1)
        ask.message = trShelf("Remove the bookmark of \"%1\"?").arg(order.first()->title());
    else if (order.size() == 1)
        ask.message = trShelf("Remove %1 bookmarks of \"%2\"?").arg(count).arg(order.first()->title());
    else
        ask.message = trShelf("Remove %1 bookmarks of %2 books?").arg(count).arg(order.size());
    ask.informativeText = trShelf("This can't be undone.");
    ask.buttons = {trShelf("Remove"), trShelf("Cancel")};
    ask.cancelButton = 1;
    ask.parent = window();
    // Any answer but the first button leaves the lists untouched.
    if (wf::Alerts::run(ask) != wf::Alerts::FirstButton)
        return;
    for (Article* book : std::as_const(order)) {
        // The list is read again after the question, so only bookmarks still in it are removed.
        const BookmarkArray run = bookmarksOfBook(book);
        BookmarkArray picked;
        for (const BookmarkPtr& bm : run)  // in list order, led by the first of them
            if (chosen.value(book).contains(bm))
                picked.append(bm);
        if (run.isEmpty() || picked.isEmpty())
            continue;
        // Choosing every row of an open group ends the same way as choosing its closed head: the
        // group goes as a whole, with a single notice.
        if (whole.contains(book) || picked.size() == run.size()) {
            const BookmarkPtr head = run.first();
            removeBookmarkGroup(head);
            wf::Notify::post(PageBookmarks::kDidRemoveAllBookmarksNotification, nullptr,
                             {{QStringLiteral("bookmark"), QVariant::fromValue(PageBookmark(head))},
                              {QStringLiteral("NotClearPage"), false},
                              {QStringLiteral("book"), QVariant::fromValue(static_cast<QObject*>(book))}});
            // Forgotten so that the group starts closed if the book gets bookmarks again.
            m_openBookmarkGroups.remove(book->itemId());
        } else if (picked.size() == 1) {
            removeBookmarkFromLists(picked.first());
            wf::Notify::post(PageBookmarks::kDidRemoveBookmarkNotification, nullptr,
                             {{QStringLiteral("bookmark"), QVariant::fromValue(PageBookmark(picked.first()))},
                              {QStringLiteral("IntoView"), false}});
        } else {
            removeBookmarksFromLists(picked);
            QVariantList gone;
            for (const BookmarkPtr& bm : std::as_const(picked))
                gone.append(QVariant::fromValue(PageBookmark(bm)));
            wf::Notify::post(PageBookmarks::kDidRemoveBookmarksNotification, nullptr,
                             {{QStringLiteral("bookmarks"), gone}});
        }
    }
    // One refresh after all books are done, since the rows still show the removed bookmarks until
    // then.
    refreshBookmarks();
}
