#pragma once
// What the library needs of a page bookmark. The annotation layer's
// bookmark class implements it; the library stores and reads the rows.
#include <QString>

#include <functional>
#include <memory>

class Article;

class LibraryBookmark {
public:
    virtual ~LibraryBookmark() = default;
    virtual qint64 itemId() const = 0;       // bm_id; below 1 while not stored
    virtual void setItemId(qint64 id) = 0;
    virtual QString urlString() const = 0;   // the book's file URL (may carry a scope query)
    virtual Article* article() const = 0;
    virtual void setArticle(Article* article) = 0;
    virtual QString label() const = 0;
    virtual quint64 pageIndex() const = 0;
    virtual QString timeStr() const = 0;     // stored in last_update
    virtual void setTimeStr(const QString& time) {}
    virtual QString thumbPath() const = 0;   // the thumbnail image file
};

// Makes a bookmark for a stored row (book, page index, label).
using LibraryBookmarkFactory =
    std::function<std::unique_ptr<LibraryBookmark>(Article* article, qint64 pageIndex, const QString& label)>;
