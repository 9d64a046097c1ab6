#pragma once
// The bookmarks of one open book: its run of the process-wide bookmark
// lists (newest first), the sidebar's bookmark list (one row per bookmark,
// in page order), the marks on the reading view's pages, and the commands:
// insert, remove, toggle, remove all, previous and next bookmark, rename.
//
// Every removal goes through a notice ("CBookViewDidRemoveBookmark...")
// that every open document of the book handles, so that a removal in one
// window or in the library leaves every list and page in step. Inserting
// and removing are undo steps of the book document.
//
// A bookmark of a page the book doesn't have (the book changed, or another
// machine's library) is kept and listed as such; it is never moved, never
// marked on a page and never gone to.
//
// Owned by the book document; interface thread only.
#include <QModelIndexList>
#include <QObject>
#include <QPointer>

#include <memory>

#include "app/PageBookmarks.h"
#include "formats/COutline.h"

class Article;
class IRealView;
class WrenfieldDoc;
class QMenu;
class QTreeView;
class QModelIndex;
namespace wf {
struct Notification;
}

class BookBookmarks : public QObject, public IBookmarkListHost, public wf::IOutlineDelegate {
    Q_OBJECT
public:
    explicit BookBookmarks(WrenfieldDoc* doc);
    ~BookBookmarks() override;

    // Whether bookmarks can be kept at all (the lists are there, the book
    // is in the library and its reader takes annotations).
    bool allowed() const;

    // Takes the book's bookmarks from the lists, builds the sidebar list
    // and marks the pages; once per showing of the book.
    void setupBookmarkSource();
    // The pages are laid out (a web book): the list learns the page count
    // and the page marks are drawn again.
    void pagesReady();

    const PageBookmarkList& bookmarks() const { return m_bookmarks; }
    wf::COutline* bookmarkSource() const { return m_source.get(); }
    qsizetype count() const { return m_bookmarks.size(); }
    PageBookmark getBookmarkAtPage(qint64 page) const;
    // The lowest bookmarked page of the book; -1 without one.
    qint64 firstBookmarkPage() const;
    // The bookmarked pages the book has, ascending, each once (what prints
    // and exports as the bookmarked pages).
    QList<qint64> bookmarkedPages() const;
    // Whether the page is one the book has (a page count not known yet
    // counts every page as had).
    bool isPageInBook(qint64 page) const;

    // ---- commands ----
    void insertNewBookmarkAtPage(qint64 page);
    void insertNewBookmark();
    // (By value: the caller's may be a list row's, which the removal rebuilds.)
    void removeTheBookmark(PageBookmark bookmark, bool intoView);
    void removeBookmark();
    bool canInsertBookmark() const;
    bool canRemoveBookmark() const;
    void toggleBookmarkAction();
    // A click on a page's ribbon (or its page-menu item): on the current
    // page a toggle; on another page its bookmark goes, or one is made.
    void clickBookmarkSectionAtPage(qint64 page);
    void goToPreviousBookmark();
    void goToNextBookmark();
    bool canGoToPreviousBookmark() const;
    bool canGoToNextBookmark() const;
    // Asks, then removes every bookmark of the book.
    void clearAllBookmarks(QWidget* window);
    void _clearAllBookmarks(bool notClearPage);
    // Goes to the page of a bookmark (a list row, a menu item).
    void jumpToBookmark(const PageBookmark& bookmark);
    // Selects the row of the page's bookmark in the sidebar list and
    // scrolls it into view (a bookmark opened from the library); a list
    // not made yet selects it once it is made.
    void selectBookmarkRowOfPage(qint64 page);

    // ---- the sidebar list ----
    // The list's menu: Rename and Delete for one bookmark row, else the
    // commands of the whole list. The caller owns it.
    QMenu* contextMenuForBookmarkItems(const QModelIndexList& rows, QTreeView* view);
    void renameBookmarkRow(QTreeView* view, const QModelIndex& row);
    void deleteBookmarkRow(const QModelIndex& row);
    bool isBookmarkRow(const QModelIndex& row) const;

    // ---- IBookmarkListHost ----
    PageBookmarkList bookmarkList() const override { return m_bookmarks; }
    QString pageOwnLabel(qint64 page) const override;
    wf::DocOutline* chapterRoot() const override;
    quint64 bookPageCount() const override;

    // ---- IOutlineDelegate ----
    void updateBookmarkLabel(const std::shared_ptr<wf::IOutlineBookmark>& bookmark) override;

private:
    Article* book() const;
    IRealView* view() const;
    QTreeView* listView() const;
    void bindListView();
    void reloadList();
    // Inserts with the label given (empty: the page's label), as an undo
    // step (undoing a removal puts the bookmark back with its label).
    void insertBookmarkAtPage(qint64 page, const QString& label);
    void handlePageBookmarkChanged(const wf::Notification& notification);
    bool belongsHere(const PageBookmark& bookmark) const;
    // The library did not keep a new bookmark (a full disk): the reader is told why.
    void bookmarkNotSaved(qint64 page, const QString& error);
    QString pageLabelForMessage(qint64 page) const;
    void markPages();
    // The list's row of the bookmark of that page; invalid when none.
    QModelIndex rowOfPage(qint64 page) const;
    // The page of the selected bookmark row; -1 when none is selected.
    qint64 selectedRowPage() const;

    WrenfieldDoc* m_doc;
    PageBookmarkList m_bookmarks;
    std::unique_ptr<wf::COutline> m_source;
    QPointer<wf::COutlineItemModel> m_model;
    QPointer<QTreeView> m_boundView;
    bool m_observing = false;
    // The row asked for before the list was made.
    qint64 m_pageRowToSelect = -1;
};
