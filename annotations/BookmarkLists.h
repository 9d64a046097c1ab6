#pragma once
// Page bookmarks and the two process-wide lists that hold them.
//
// A bookmark marks one page of one library book, with a label and a
// creation time; every bookmark of every book is a row of the library
// database (cloud.db, so bookmarks travel with it). At start-up
// loadBookmarkLists reads them into:
// - the list of all bookmarks, newest first;
// - the grouped list, where each book's bookmarks stand in one run led by
//   its group head. The head's nrChildren is the run's length (at least 1);
//   every other bookmark of the run has 0. Walks over the heads step from
//   index 0 by each head's count, so a head of 0 would stall them: every
//   function here keeps that invariant.
// Both lists hold the same objects. Books are told apart by the identity of
// their Article: the library hands out one object per book.
//
// A bookmark's page may lie beyond the book's pages (the book changed, or
// another machine's cloud.db): it is kept as it is, never moved.
//
// Main thread only; the lists have no lock. The book document reaches these
// through PageBookmarks::services() (app/PageBookmarks.h), which
// loadBookmarkLists registers.
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

#include "formats/COutline.h"
#include "library/Article.h"
#include "library/LibraryBookmark.h"

class CBookMark : public LibraryBookmark, public wf::IOutlineBookmark {
public:
    // Null for a negative page or without a book.
    static std::shared_ptr<CBookMark> initWithArticle(Article* article, qint64 page, const QString& label);
    // A stored bookmark (no time yet: the row gives it).
    static std::shared_ptr<CBookMark> initWithFileURL(const QUrl& url, qint64 page, const QString& label);

    qint64 itemId() const override { return m_itemId; }
    void setItemId(qint64 id) override { m_itemId = id; }
    QUrl fileURL() const { return m_fileURL; }
    void setFileURL(const QUrl& url) { m_fileURL = url; }
    QString urlString() const override;
    void setUrlString(const QString& s) { m_urlString = s; }
    QString label() const override { return m_label; }
    void setLabel(const QString& label) override { m_label = label; }
    quint64 pageIndex() const override { return m_pageIndex; }
    void setPageIndex(quint64 page) { m_pageIndex = page; }
    QString timeStr() const override { return m_timeStr; }
    void setTimeStr(const QString& time) override { m_timeStr = time; m_timeLocalStr.clear(); }
    // The time, localized (long date, short time); empty without one.
    QString timeString() const;
    int nrChildren() const { return m_nrChildren; }
    void setNrChildren(int n) { m_nrChildren = n; }
    // The book; looked up once by the file URL when not set.
    Article* article() const override;
    void setArticle(Article* article) override { m_article = article; }

    // "bookmark://book_<fingerprint>/page_<index>".
    QString bmURL() const;
    // The thumbnail folder plus "book_<book id>-page_<index>".
    QString thumbPath() const override;
    // Earlier versions' thumbnail name: "<name>-page_<index>".
    QString oldThumbFile(const QString& name) const;

private:
    qint64 m_itemId = 0;
    QUrl m_fileURL;
    QString m_urlString;
    QString m_label;
    quint64 m_pageIndex = 0;
    QString m_timeStr;
    mutable QString m_timeLocalStr;
    int m_nrChildren = 0;
    mutable QPointer<Article> m_article;
    mutable bool m_lookedUp = false;
};

using BookmarkPtr = std::shared_ptr<CBookMark>;
using BookmarkArray = QList<BookmarkPtr>;

// The two lists (for reading; change them only through the functions below).
const BookmarkArray& allBookmarks();
const BookmarkArray& groupedBookmarks();

// At launch, after the library is open: reads every stored bookmark into
// the lists (migrating old labels) and registers the services the book
// documents use. Returns 0.
int loadBookmarkLists();
// Empties both lists (tests, and a library that closes).
void clearBookmarkLists();

// Stores a new bookmark (thumbnail may be null) and files it first; returns
// the book's run as it was before, empty for the book's first bookmark.
BookmarkArray addBookmark(const BookmarkPtr& bookmark, const QImage& thumb);
// Deletes one bookmark; returns the head of its book's remaining run, or null.
BookmarkPtr removeBookmarkFromLists(const BookmarkPtr& bookmark);
// Deletes the head's whole run.
void removeBookmarkGroup(const BookmarkPtr& head);
// Deletes bookmarks of one book; returns the head of what remains, or null.
BookmarkPtr removeBookmarksFromLists(const BookmarkArray& bookmarks);
// The book's run, in list order; empty when it has none.
BookmarkArray bookmarksOfBook(Article* article);
BookmarkPtr bookmarkGroupHeadForArticle(Article* article);
bool bookHasBookmarkGroup(Article* article);
// One head per book, in list order, each carrying its count.
BookmarkArray bookmarkGroupHeads();
// The next bookmark of the same book's run, or null.
BookmarkPtr nextBookmarkInGroup(const BookmarkPtr& bookmark);
// The list object behind an outline bookmark; null for another kind.
BookmarkPtr bookmarkFromOutline(const std::shared_ptr<wf::IOutlineBookmark>& bookmark);

// The outline of one book's bookmarks, in page order. A bookmark of a page
// beyond the book's pages is listed as such, at the end, and never moved.
class CBookmarksGenerator : public wf::ZOduTOCGenerator {
public:
    // The view is the book document (an IBookmarkListHost).
    void setDocView(QObject* view) override { m_doc = view; }
    void doParsingForOutline(wf::COutline& outline) override;

private:
    QPointer<QObject> m_doc;
};
