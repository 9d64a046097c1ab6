#pragma once
// Page bookmarks as the application shell sees them. The bookmarks and the
// two process-wide lists that hold them live with the annotations
// (annotations/BookmarkLists.h), above this layer; they register the
// functions here at start-up (loadBookmarkLists). Until they do, a book has
// no bookmarks and the bookmark commands are not offered.
//
// A bookmark is handed around as the outline's bookmark (label, page); the
// library item it belongs to is asked of the lists. Interface thread only.
#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

#include "formats/DocOutline.h"

class Article;

using PageBookmark = std::shared_ptr<wf::IOutlineBookmark>;
using PageBookmarkList = QList<PageBookmark>;

struct PageBookmarkServices {
    // The book's bookmarks, newest first; empty when it has none.
    std::function<PageBookmarkList(Article* book)> bookmarksOfBook;
    // Stores a new bookmark of the book's page (with its picture, which may
    // be null) and files it first in both lists; null when none could be
    // made (a negative page) or the library did not keep it (a full disk:
    // *error, when given, then says why).
    std::function<PageBookmark(Article* book, qint64 page, const QString& label, const QImage& thumb,
                               QString* error)>
        addBookmark;
    // Takes one bookmark out of the lists and the library.
    std::function<void(const PageBookmark& bookmark)> removeBookmark;
    // Takes every bookmark of the book out of the lists and the library.
    std::function<void(Article* book)> removeAllBookmarksOfBook;
    // The book of a bookmark; null when the library no longer has it.
    std::function<Article*(const PageBookmark& bookmark)> articleOf;
    // Stores a changed label.
    std::function<void(const PageBookmark& bookmark)> updateLabel;
    // The creation time, localized; empty when unknown.
    std::function<QString(const PageBookmark& bookmark)> timeString;
    // The library's bookmark picture, which every item of a book's
    // bookmarks menu shows; unset until the library's images are loaded.
    std::function<QImage()> menuImage;

    bool available() const { return bookmarksOfBook && addBookmark && removeBookmark && articleOf; }
};

namespace PageBookmarks {
inline PageBookmarkServices& services()
{
    static PageBookmarkServices s;
    return s;
}

// Notices about bookmarks. User info: "bookmark" (a PageBookmark); with a
// removal of one, "IntoView" (bool); with a removal of several (posted by
// the library), "bookmarks" (a QVariantList of PageBookmark); with a
// removal of all of a book, "NotClearPage" (bool: the page marks stay).
inline const QString kDidAddBookmarkNotification = QStringLiteral("CBookViewDidAddBookmarkNotification");
inline const QString kDidRemoveBookmarkNotification = QStringLiteral("CBookViewDidRemoveBookmarkNotification");
inline const QString kDidRemoveBookmarksNotification = QStringLiteral("CBookViewDidRemoveBookmarksNotification");
inline const QString kDidRemoveAllBookmarksNotification =
    QStringLiteral("CBookViewDidRemoveAllBookmarksNotification");

// The label a new bookmark gets: "Page 12", or "Page 12 - Chapter" when the
// contents outline under root gives the page a chapter. ownLabel is the
// page's own label (a PDF page label), empty to count pages from 1.
QString bookmarkPageLabel(qint64 page, wf::DocOutline* root, const QString& ownLabel);
// The plain form, without the chapter.
QString plainBookmarkPageLabel(qint64 page, const QString& ownLabel);
} // namespace PageBookmarks

// What the bookmark list of a book reads of its document (the bookmark
// outline's generator is given the document as its view).
class IBookmarkListHost {
public:
    virtual ~IBookmarkListHost() = default;
    virtual PageBookmarkList bookmarkList() const = 0;
    // The page's own label (PDF page labels); empty to count pages from 1.
    virtual QString pageOwnLabel(qint64 page) const = 0;
    // The root of the contents outline (the chapters); null without one.
    virtual wf::DocOutline* chapterRoot() const = 0;
    // The number of pages; 0 while it is not known yet (a web book being
    // laid out).
    virtual quint64 bookPageCount() const = 0;
};
