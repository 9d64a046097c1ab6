/*
 * Keeps the bookmarks of one open book as a list in memory and shows them twice, as rows of the
 * sidebar tree and as marks on the reading view. An added bookmark goes to the bookmark service
 * first, then into the list, the view and the rows. A removal only tells the service and posts a
 * notice; the notice handler then changes the list, the marks and the rows. The handler is
 * registered by setupBookmarkSource, so that has to run before a removal can show here. The
 * document, view and tree are looked up afresh on each use, as they may be absent or replaced.
 */
#include "app/BookBookmarks.h"

#include "app/IBookContent.h"
#include "app/IDocContentsViewController.h"
#include "app/IRealView.h"
#include "app/WrenfieldDoc.h"
#include "formats/chm/CHMDocument.h"
#include "foundation/OutlineViews.h"
#include "library/Article.h"
#include "platform/ActionRouter.h"
#include "platform/Alerts.h"
#include "platform/Notify.h"

#include <QItemSelectionModel>
#include <QMenu>
#include <QTreeView>

#include <algorithm>
#include <utility>

using wf::Notify;

BookBookmarks::BookBookmarks(WrenfieldDoc* doc) : QObject(doc), m_doc(doc) {}

BookBookmarks::~BookBookmarks()
{
    // The observers hold a bare pointer to this object, so they have to go before it does.
    Notify::removeObserver(this);
}

Article* BookBookmarks::book() const
{
    return m_doc ? m_doc->article() : nullptr;
}

IRealView* BookBookmarks::view() const
{
    return m_doc ? m_doc->realView() : nullptr;
}

QTreeView* BookBookmarks::listView() const
{
    IDocContentsViewController* c = m_doc ? m_doc->docViewController() : nullptr;
    // The cast gives null for a missing view and for one that is not a tree; callers take either
    // as no list yet.
    return c ? qobject_cast<QTreeView*>(c->bookmarkView()) : nullptr;
}

bool BookBookmarks::allowed() const
{
    // The document is tested before it is asked for its reader. Comics are turned down here
    // whatever their reader supports.
    if (!PageBookmarks::services().available() || !book() || !m_doc || !m_doc->realDoc() || m_doc->comicDoc())
        return false;
    const wf::CHMDocument* chm = m_doc->chmDoc();
    // A book that is not CHM has no chm object and passes; a CHM book passes unless it reports
    // that it can't take annotations.
    return !chm || !chm->notSupportAnnotations();
}

// ---- the list --------------------------------------------------------------------------------

void BookBookmarks::setupBookmarkSource()
{
    if (!allowed())
        return;
    // Replaces the whole list on each call, and does so before the source is made or reloaded,
    // because the rows are built from it.
    m_bookmarks = PageBookmarks::services().bookmarksOfBook(book());
    // The source is made once and reloaded afterwards: the tree model holds a bare pointer to it,
    // which a new source would leave dangling.
    if (!m_source) {
        m_source = wf::COutline::newBookmarkSource(tr("Bookmarks"), m_doc->realDoc(), this);
        if (m_source)
            m_source->setDelegate(this);
    } else {
        reloadList();
    }
    // Binding comes before the selection below, which needs the tree to be bound and would
    // otherwise only store its page again.
    bindListView();
    markPages();
    // The exchange empties the field before the call runs, so a page that the call has to store
    // again is not wiped afterwards.
    if (m_pageRowToSelect >= 0 && listView())
        selectBookmarkRowOfPage(std::exchange(m_pageRowToSelect, -1));
    // Setup may run again for the same object; a second registration would handle every notice
    // twice. The handler sorts notices by their bookmark or book, since their senders differ: the
    // document for a single removal, null for a clearing.
    if (!m_observing) {
        m_observing = true;
        for (const QString& name :
             {PageBookmarks::kDidRemoveBookmarkNotification, PageBookmarks::kDidRemoveBookmarksNotification,
              PageBookmarks::kDidRemoveAllBookmarksNotification})
            Notify::observe(this, name, nullptr,
                            [this](const wf::Notification& n) { handlePageBookmarkChanged(n); });
    }
}

void BookBookmarks::pagesReady()
{
    // The pages can be laid out before setup has run; setup then does this work itself.
    if (!m_source)
        return;
    reloadList();
    markPages();
}

void BookBookmarks::markPages()
{
    if (IRealView* v = view())
        v->readBookmarks(m_bookmarks);
}

void BookBookmarks::reloadList()
{
    if (!m_source)
        return;
    // The rows are made again: the selected bookmark stays selected.
    const qint64 selected = selectedRowPage();
    wf::COutline::reloadBookmarkSource(m_source.get(), m_doc ? m_doc->realDoc() : nullptr, this);
    QTreeView* tree = listView();
    if (!tree)
        return;
    // Bookmark rows may sit under chapter rows, and those would hide them if left closed after the
    // reload.
    tree->expandAll();
    // The selection is found again by page, as the old index means nothing after the reload. If
    // the selected bookmark is the one just removed, no row matches and nothing is selected.
    if (const QModelIndex row = rowOfPage(selected); row.isValid())
        wf::NSOutlineView_ZOdu::selectItem(tree, row, false);
}

QModelIndex BookBookmarks::rowOfPage(qint64 page) const
{
    // An index is only of use to the tree that shows this model, so a tree not bound yet finds
    // nothing. A page of -1, meaning no selection, ends here too.
    if (page < 0 || !m_source || !m_model || m_boundView != listView())
        return {};
    // The rows may stand under chapter rows: the whole tree is looked through.
    QList<wf::DocOutline*> pending{m_source->getRootOutline().get()};
    while (!pending.isEmpty()) {
        wf::DocOutline* node = pending.takeFirst();
        if (!node)
            continue;
        // Chapter rows carry no bookmark; they only add their children to the queue below.
        if (const auto& bm = node->bookmark(); bm && qint64(bm->pageIndex()) == page)
            return m_model->indexOfNode(node);
        for (qsizetype i = 0; i < node->numberOfChildren(); ++i)
            pending.append(node->childAtIndex(i));
    }
    return {};
}

qint64 BookBookmarks::selectedRowPage() const
{
    QTreeView* tree = listView();
    // The selection stands for a bookmark only while the tree shows this object's own model.
    if (!tree || !tree->selectionModel() || tree->model() != m_model)
        return -1;
    const wf::DocOutline* node = wf::COutlineItemModel::nodeOf(wf::NSOutlineView_ZOdu::selectedItem(tree));
    return node && node->bookmark() ? qint64(node->bookmark()->pageIndex()) : -1;
}

void BookBookmarks::selectBookmarkRowOfPage(qint64 page)
{
    if (page < 0)
        return;
    QTreeView* tree = listView();
    // Without a bound list the page is kept for setupBookmarkSource to pick up. There is room for
    // one, so a later request replaces an earlier one.
    if (!m_source || !tree || m_boundView != tree) {
        m_pageRowToSelect = page;
        return;
    }
    if (const QModelIndex row = rowOfPage(page); row.isValid())
        wf::NSOutlineView_ZOdu::selectItem(tree, row, true);
}

void BookBookmarks::bindListView()
{
    QTreeView* tree = listView();
    if (!tree || !m_source)
        return;
    // True when the sidebar hands out another tree, and also when the model has died with its old
    // tree, because both pointers then read null.
    if (m_boundView != tree || !m_model) {
        if (m_model)
            m_model->deleteLater();
        // The tree is the model's parent, so the model lives no longer than the tree that shows
        // it.
        m_model = new wf::COutlineItemModel(m_source.get(), {QStringLiteral("label")},
                                            wf::COutline::ListKind::Bookmark, tree);
        tree->setModel(m_model);
        tree->setHeaderHidden(true);
        tree->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
        // Both signals are connected inside this branch, once for each newly bound tree; outside
        // it, every setup would add another jump per click. Chapter rows have no bookmark and do
        // nothing.
        connect(tree, &QTreeView::activated, this, [this](const QModelIndex& index) {
            if (wf::DocOutline* node = wf::COutlineItemModel::nodeOf(index); node && node->bookmark())
                jumpToBookmark(node->bookmark());
        });
        connect(tree, &QTreeView::clicked, this, [this](const QModelIndex& index) {
            if (wf::DocOutline* node = wf::COutlineItemModel::nodeOf(index); node && node->bookmark())
                jumpToBookmark(node->bookmark());
        });
        m_boundView = tree;
    }
    tree->expandAll();
}

PageBookmark BookBookmarks::getBookmarkAtPage(qint64 page) const
{
    // Takes the first match. New bookmarks are put at the front, so if two share a page the newer
    // one is found.
    for (const PageBookmark& bm : m_bookmarks)
        if (bm && qint64(bm->pageIndex()) == page)
            return bm;
    return nullptr;
}

bool BookBookmarks::isPageInBook(qint64 page) const
{
    const quint64 count = bookPageCount();
    // The sign is tested first, or -1 would pass while the count is still 0. In a book of 120
    // pages, 119 is in and 120 is not.
    return page >= 0 && (count == 0 || quint64(page) < count);
}

QList<qint64> BookBookmarks::bookmarkedPages() const
{
    QList<qint64> pages;
    for (const PageBookmark& bm : m_bookmarks) {
        const qint64 page = qint64(bm->pageIndex());
        if (page >= 0 && isPageInBook(page))
            pages.append(page);
    }
    // Unique drops only neighbours that are equal, so the sort has to come first: 7, 2, 7 becomes
    // 2, 7, 7 and then 2, 7.
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    return pages;
}

qint64 BookBookmarks::firstBookmarkPage() const
{
    // Asked while the book is being shown, before its list is made.
    const PageBookmarkList marks =
        m_source || !allowed() ? m_bookmarks : PageBookmarks::services().bookmarksOfBook(book());
    // Stays -1 until a page qualifies. With marks on 12, 4 and 30 in a book of 20 pages, 30 is
    // passed over and 4 is the answer.
    qint64 first = -1;
    for (const PageBookmark& bm : marks) {
        const qint64 page = qint64(bm->pageIndex());
        if (isPageInBook(page) && (first < 0 || page < first))
            first = page;
    }
    return first;
}

QString BookBookmarks::pageOwnLabel(qint64 page) const
{
    IBookContent* content = m_doc ? m_doc->bookContent() : nullptr;
    return content ? content->pageOwnLabelAtIndex(page) : QString();
}

wf::DocOutline* BookBookmarks::chapterRoot() const
{
    if (!m_doc)
        return nullptr;
    // The document's contents source goes before the reader's outline, even if its root is null.
    // The pointer returned is borrowed and must not be deleted.
    if (wf::COutline* toc = m_doc->tocSource())
        return toc->getRootOutline().get();
    wf::IRealDocument* reader = m_doc->realDoc();
    return reader ? reader->outlineRoot().get() : nullptr;
}

quint64 BookBookmarks::bookPageCount() const
{
    return m_doc ? m_doc->pageCount() : 0;
}

void BookBookmarks::updateBookmarkLabel(const std::shared_ptr<wf::IOutlineBookmark>& bookmark)
{
    // The hook may be unset; a label edited in the list then goes no further.
    if (PageBookmarks::services().updateLabel)
        PageBookmarks::services().updateLabel(bookmark);
}

// ---- commands --------------------------------------------------------------------------------

void BookBookmarks::insertNewBookmarkAtPage(qint64 page)
{
    insertBookmarkAtPage(page, QString());
}

void BookBookmarks::insertBookmarkAtPage(qint64 page, const QString& givenLabel)
{
    // One bookmark per page. Undoing a removal also comes through here, so it does nothing if the
    // page has been bookmarked again in the meantime.
    if (!allowed() || page < 0 || getBookmarkAtPage(page))
        return;
    const QString label = givenLabel.isEmpty()
                              ? PageBookmarks::bookmarkPageLabel(page, chapterRoot(), pageOwnLabel(page))
                              : givenLabel;
    // The page's picture is made by the thumbnail loader when there is one;
    // until then the bookmark is kept without a picture.
    QString error;
    // The service comes first: when it refuses, the list, the view and the undo stack are still
    // untouched.
    PageBookmark bm = PageBookmarks::services().addBookmark(book(), page, label, QImage(), &error);
    if (!bm) {
        bookmarkNotSaved(page, error);
        return;
    }
    // The front is the place of the newest. This has to precede reloadList, which builds the rows
    // from this list.
    m_bookmarks.prepend(bm);
    if (IRealView* v = view())
        v->insertBookmark(bm);
    reloadList();
    if (m_doc) {
        // The undo step may run after this object is gone; the guarded pointer then makes it do
        // nothing.
        QPointer<BookBookmarks> self(this);
        // The step keeps the page, not the bookmark, and looks it up when it runs, since a removal
        // and its undo put a different object on the page. Undoing calls removeTheBookmark, which
        // registers the opposite step in turn.
        m_doc->undoManager()->registerUndo(this, [self, page] {
            if (self)
                if (PageBookmark bm = self->getBookmarkAtPage(page))
                    self->removeTheBookmark(bm, true);
        });
        m_doc->undoManager()->setActionName(tr("Add Bookmark"));
    }
    // Posted last, so that whoever listens finds the list, the marks and the rows already changed.
    Notify::post(PageBookmarks::kDidAddBookmarkNotification, m_doc,
                 {{QStringLiteral("bookmark"), QVariant::fromValue(bm)}});
}

void BookBookmarks::bookmarkNotSaved(qint64 page, const QString& error)
{
    if (error.isEmpty())
        return;  // nothing was tried (a page the book can't have)
    wf::AlertRequest request;
    request.style = wf::AlertRequest::Warning;
    request.message = tr("The bookmark of page %1 of “%2” could not be saved.")
                          .arg(pageLabelForMessage(page), m_doc ? m_doc->titleName() : QString());
    request.informativeText = tr("The library refused it: %1. The book has no bookmark there.").arg(error);
    request.parent = m_doc ? m_doc->window() : nullptr;
    // Not waited for: the book stays as it is, and a mark made again tries again.
    wf::Alerts::report(request);
}

QString BookBookmarks::pageLabelForMessage(qint64 page) const
{
    const QString own = pageOwnLabel(page);
    // Page indexes count from 0 and readers count from 1, so index 11 without a label of its own
    // is shown as 12.
    return own.isEmpty() ? QString::number(page + 1) : own;
}

void BookBookmarks::insertNewBookmark()
{
    if (IRealView* v = view())
        insertNewBookmarkAtPage(qint64(v->currentPageIndex()));
}

void BookBookmarks::removeTheBookmark(PageBookmark bookmark, bool intoView)
{
    if (!allowed() || !bookmark)
        return;
    // Page and label are read before the service removes the bookmark, as the undo step needs both
    // to make a new one.
    const qint64 page = qint64(bookmark->pageIndex());
    const QString label = bookmark->label();
    PageBookmarks::services().removeBookmark(bookmark);
    if (m_doc) {
        // Undone, the bookmark comes back on its page with its label.
        QPointer<BookBookmarks> self(this);
        m_doc->undoManager()->registerUndo(this, [self, page, label] {
            if (self)
                self->insertBookmarkAtPage(page, label);
        });
        m_doc->undoManager()->setActionName(tr("Remove Bookmark"));
    }
    // Nothing has left the list, the view or the rows so far: handlePageBookmarkChanged does that
    // on receiving this notice, here as in other windows.
    Notify::post(PageBookmarks::kDidRemoveBookmarkNotification, m_doc,
                 {{QStringLiteral("bookmark"), QVariant::fromValue(bookmark)},
                  {QStringLiteral("IntoView"), intoView}});
}

void BookBookmarks::removeBookmark()
{
    IRealView* v = view();
    if (!v)
        return;
    if (PageBookmark bm = getBookmarkAtPage(qint64(v->currentPageIndex())))
        removeTheBookmark(bm, true);
}

bool BookBookmarks::canInsertBookmark() const
{
    IRealView* v = view();
    // Uses the same lookup as insertBookmarkAtPage, so a page that already has a bookmark turns
    // the command off.
    return allowed() && v && !getBookmarkAtPage(qint64(v->currentPageIndex()));
}

bool BookBookmarks::canRemoveBookmark() const
{
    IRealView* v = view();
    return allowed() && v && getBookmarkAtPage(qint64(v->currentPageIndex()));
}

void BookBookmarks::toggleBookmarkAction()
{
    // The other branch also runs when there is no view or bookmarks are not allowed;
    // removeBookmark and removeTheBookmark check for that and do nothing.
    if (canInsertBookmark())
        insertNewBookmark();
    else
        removeBookmark();
}

void BookBookmarks::clickBookmarkSectionAtPage(qint64 page)
{
    IRealView* v = view();
    if (!v || page < 0)
        return;
    // The cast is sound because negative pages have already returned.
    if (quint64(page) == v->currentPageIndex()) {
        toggleBookmarkAction();
        return;
    }
    if (PageBookmark bm = getBookmarkAtPage(page))
        removeTheBookmark(bm, true);
    else
        insertNewBookmarkAtPage(page);
}

namespace {

// The nearest bookmarked page of the book before (after) the current one; -1 for none.
qint64 neighbourPage(const PageBookmarkList& marks, qint64 current, bool before, const BookBookmarks& owner)
{
    qint64 best = -1;
    for (const PageBookmark& bm : marks) {
        const qint64 page = qint64(bm->pageIndex());
        if (!owner.isPageInBook(page))
            continue;
        // The list is not in page order, so the whole of it is scanned for the closest page. With
        // marks on 3, 9 and 14 and page 10 current, before gives 9 and after gives 14. The
        // comparisons are strict, so a bookmark on the current page is never its own neighbour.
        if (before ? page < current && (best < 0 || page > best) : page > current && (best < 0 || page < best))
            best = page;
    }
    return best;
}

} // namespace

void BookBookmarks::goToPreviousBookmark()
{
    IRealView* v = view();
    if (!v)
        return;
    const qint64 page = neighbourPage(m_bookmarks, qint64(v->currentPageIndex()), true, *this);
    if (page >= 0 && m_doc)
        m_doc->goToPage(page);
}

void BookBookmarks::goToNextBookmark()
{
    IRealView* v = view();
    if (!v)
        return;
    const qint64 page = neighbourPage(m_bookmarks, qint64(v->currentPageIndex()), false, *this);
    if (page >= 0 && m_doc)
        m_doc->goToPage(page);
}

bool BookBookmarks::canGoToPreviousBookmark() const
{
    IRealView* v = view();
    // The same search as the command makes, so the command is on exactly when it has a page to go
    // to.
    return v && neighbourPage(m_bookmarks, qint64(v->currentPageIndex()), true, *this) >= 0;
}

bool BookBookmarks::canGoToNextBookmark() const
{
    IRealView* v = view();
    return v && neighbourPage(m_bookmarks, qint64(v->currentPageIndex()), false, *this) >= 0;
}

void BookBookmarks::clearAllBookmarks(QWidget* window)
{
    if (m_bookmarks.isEmpty())
        return;
    wf::AlertRequest request;
    request.style = wf::AlertRequest::Warning;
    request.message =
        QStringLiteral("%1 \"%2\"?").arg(tr("Are you sure to remove all bookmarks in the book:"), m_doc->titleName());
    request.buttons = {tr("Delete"), tr("Cancel")};
    // Counts from 0 into the buttons above, so 1 is Cancel; keep the two in step.
    request.cancelButton = 1;
    request.parent = window;
    // Only Delete goes on; any other answer keeps the bookmarks.
    if (wf::Alerts::run(request) != wf::Alerts::FirstButton)
        return;
    _clearAllBookmarks(false);
}

void BookBookmarks::_clearAllBookmarks(bool notClearPage)
{
    if (m_bookmarks.isEmpty() || !PageBookmarks::services().removeAllBookmarksOfBook)
        return;
    // Taken before the removal, so that the notice can name a bookmark that the handlers may still
    // find in their own lists.
    const PageBookmark head = m_bookmarks.first();
    PageBookmarks::services().removeAllBookmarksOfBook(book());
    // Removing every bookmark asks first and is not an undo step.
    Notify::post(PageBookmarks::kDidRemoveAllBookmarksNotification, nullptr,
                 {{QStringLiteral("bookmark"), QVariant::fromValue(head)},
                  {QStringLiteral("NotClearPage"), notClearPage},
                  {QStringLiteral("book"), QVariant::fromValue(static_cast<QObject*>(book()))}});
}

void BookBookmarks::jumpToBookmark(const PageBookmark& bookmark)
{
    // A page the book doesn't have is not gone to (the last page would
    // pass for it).
    if (!bookmark || !m_doc || !isPageInBook(qint64(bookmark->pageIndex())))
        return;
    m_doc->goToPage(qint64(bookmark->pageIndex()));
}

// ---- keeping in step ---------------------------------------------------------------------------

bool BookBookmarks::belongsHere(const PageBookmark& bookmark) const
{
    if (!bookmark)
        return false;
    // The list in memory answers first; the library is asked only about a bookmark not in it. Both
    // the hook and the book must be there, so two nulls never count as a match.
    if (m_bookmarks.contains(bookmark))
        return true;
    const auto& articleOf = PageBookmarks::services().articleOf;
    return articleOf && book() && articleOf(bookmark) == book();
}

void BookBookmarks::handlePageBookmarkChanged(const wf::Notification& n)
{
    IRealView* v = view();
    const PageBookmark bm = n.userInfo.value(QStringLiteral("bookmark")).value<PageBookmark>();
    if (n.name == PageBookmarks::kDidRemoveBookmarkNotification) {
        if (!belongsHere(bm))
            return;
        // The mark goes only if there is a view; the list and the rows are brought up to date
        // either way.
        if (v)
            v->removeBookmarkAtPage(qint64(bm->pageIndex()), n.userInfo.value(QStringLiteral("IntoView")).toBool());
        m_bookmarks.removeAll(bm);
        reloadList();
    } else if (n.name == PageBookmarks::kDidRemoveBookmarksNotification) {
        bool any = false;
        for (const QVariant& value : n.userInfo.value(QStringLiteral("bookmarks")).toList()) {
            const PageBookmark one = value.value<PageBookmark>();
            // The batch may hold bookmarks of other books, which are passed over.
            if (!m_bookmarks.contains(one))
                continue;
            any = true;
            if (v)
                v->removeBookmarkAtPage(qint64(one->pageIndex()), false);
            m_bookmarks.removeAll(one);
        }
        // The rows are rebuilt once for the batch: if 3 of 40 removed bookmarks belong here, three
        // marks go and one reload follows.
        if (any)
            reloadList();
    } else if (n.name == PageBookmarks::kDidRemoveAllBookmarksNotification) {
        // The run is gone from the lists already: the book says whose it was.
        auto* whose = qobject_cast<Article*>(n.userInfo.value(QStringLiteral("book")).value<QObject*>());
        // Either sign is enough: the named bookmark is in this list, or the book is this one. A
        // missing book in the notice is not matched with a missing book here.
        if (!m_bookmarks.contains(bm) && (!whose || whose != book()))
            return;
        // The marks come off before the list is cleared, since the loop reads their pages from it.
        if (v && !n.userInfo.value(QStringLiteral("NotClearPage")).toBool())
            for (const PageBookmark& one : std::as_const(m_bookmarks))
                v->removeBookmarkAtPage(qint64(one->pageIndex()), false);
        m_bookmarks.clear();
        reloadList();
        // Undoing an addition or a removal of a bookmark that is gone would
        // do nothing, or bring back one of a clearing that is no undo step.
        if (m_doc)
            m_doc->undoManager()->removeAllActionsWithTarget(this);
    }
}

// ---- the list's menu ---------------------------------------------------------------------------

bool BookBookmarks::isBookmarkRow(const QModelIndex& row) const
{
    wf::DocOutline* node = wf::COutlineItemModel::nodeOf(row);
    return node && node->bookmark();
}

QMenu* BookBookmarks::contextMenuForBookmarkItems(const QModelIndexList& rows, QTreeView* tree)
{
    auto* menu = new QMenu;
    // Left untranslated on purpose of matching: command validation is given the menu title and
    // tells this menu by it.
    menu->setTitle(QStringLiteral("outline context menu"));
    if (rows.size() == 1 && isBookmarkRow(rows.first())) {
        // The list may be reloaded or its tree replaced while the menu is open. The persistent
        // index and guarded pointer then turn invalid, and the items do nothing.
        const QPersistentModelIndex row(rows.first());
        QPointer<QTreeView> list(tree);
        menu->addAction(tr("Rename"), this, [this, row, list] {
            if (list && row.isValid())
                renameBookmarkRow(list, row);
        });
        menu->addAction(tr("Delete"), this, [this, row] {
            if (row.isValid())
                deleteBookmarkRow(row);
        });
        return menu;
    }
    // These three commands go through the router by action name and tag, while Rename and Delete
    // above call this object directly.
    menu->addAction(wf::ActionRouter::makeAction(tr("Export Bookmarked Pages..."), "exportBookmarksToPDF",
                                                 WrenfieldDoc::kExportBookmarkedPages, menu));
    menu->addAction(wf::ActionRouter::makeAction(tr("Clear All Bookmarks..."), "clearAllBookmarks", 0, menu));
    menu->addAction(wf::ActionRouter::makeAction(tr("Print Bookmarked Pages..."), "printBookmarkedPages",
                                                 WrenfieldDoc::kPrintBookmarkedPages, menu));
    wf::ActionRouter::shared().attachMenu(menu);
    return menu;
}

void BookBookmarks::renameBookmarkRow(QTreeView* tree, const QModelIndex& row)
{
    wf::DocOutline* node = wf::COutlineItemModel::nodeOf(row);
    if (!tree || !node || !node->bookmark() || !m_source)
        return;
    // The source has to know which row is being edited before edit() opens the editor on it.
    m_source->setBookmarkEditingItem(node);
    tree->setCurrentIndex(row);
    tree->edit(row);
}

void BookBookmarks::deleteBookmarkRow(const QModelIndex& row)
{
    wf::DocOutline* node = wf::COutlineItemModel::nodeOf(row);
    // Passes false for intoView, unlike the commands that act on a page of the view. The removal
    // is an undo step all the same.
    if (node && node->bookmark())
        removeTheBookmark(node->bookmark(), false);
}
