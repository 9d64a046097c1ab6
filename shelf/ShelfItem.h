#pragma once
// One object shown in the library's content area: a book file or a folder
// of books, with what the viewers draw of it (name, type,
// colour tags) and what a content search found in it (score, pages).
//
// Items are made, changed and dropped on the interface thread only. A
// background job never touches an item: it is handed a plain snapshot
// (ShelfItemJob) and its results come back to the interface thread, where
// they are applied to the items that still exist (the job holds weak
// references). Covers are not kept in the items but in the content area's
// bounded image cache, so a folder of 50,000 books costs a few dozen bytes
// per book beyond the library's own records.
#include <QImage>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <memory>

#include "formats/DocOutline.h"
#include "library/Article.h"

struct ShelfItem {
    enum class Kind { File, Dir };

    // The item's book, looked up in the library on first use (an item of a
    // large list starts with its id only, and gets its book, name and kind
    // when it is first drawn or used). Null when the library no longer has
    // it.
    Article* article() const;
    void setArticle(Article* book);
    // The name, once the book is looked up.
    QString displayName() const;

    qint64 bookId = 0;
    Kind kind = Kind::File;
    // The display name ("name").
    QString name;
    // The colour-tag string ("colorTags"): tag numbers joined by "-", null
    // (no list) for a book without tags; looked up when the item is first
    // drawn (it asks the library once per tagged list), never in the notes
    // folder.
    QString colorTags;
    bool colorTagsLoaded = false;
    // Content-search items: the relevance ("score"), the matched pages
    // ("__pages__") and the words searched for ("__search_words__").
    double score = 0.0;
    QList<qint64> pages;
    QStringList searchWords;

    // A page bookmark of the bookmarks folder ("type" "bookmark"): the
    // bookmark; for the first of its book, the size of the book's group
    // ("nrchildren") and whether the others are shown ("expanded").
    std::shared_ptr<wf::IOutlineBookmark> bookmark;
    int nrChildren = 0;
    bool expanded = false;
    bool isBookmark() const { return bookmark != nullptr; }

    // "dir", "file" or "bookmark".
    QString typeString() const;

    mutable QPointer<Article> m_book;
    mutable bool m_lookedUp = false;
    bool isDir() const { return kind == Kind::Dir; }
    // "%ld-%lu" of the book id and the page index (0 for a book): the key
    // of the item's images in the caches.
    QString cacheKey() const;
    // The book's file URL (resolved through its bookmark data on first use).
    QUrl url() const;
    // The file extension in lower case; "" for a folder.
    QString fileType() const;
    // "pages": the number of matched pages.
    qint64 pageCount() const { return pages.size(); }
};

using ShelfItemPtr = std::shared_ptr<ShelfItem>;
using ShelfItemWeak = std::weak_ptr<ShelfItem>;
using ShelfItemList = QList<ShelfItemPtr>;

Q_DECLARE_METATYPE(ShelfItemPtr)

// The display name of a book: its file name when "CShelfDisplayPDFFileName"
// is set, else its title (the file name when it has none).
QString shelfItemDisplayName(Article* book);
QString shelfItemDisplayName(Article* book, bool fileNames);
// The lines of an exported list: each row's name, and after a name that more
// than one book of the list has, the book's file name (books of one title
// told apart). A row without a book is its name alone.
QString listLinesToldApart(const QList<std::pair<QString, Article*>>& rows);
// How many of the items show each name (each item meets its book).
QHash<QString, int> shelfItemNameCounts(const ShelfItemList& items);
// The item's name, and its book's file name after it when other items show
// the same name ("Walden — walden.azw3"): books of one title told apart.
QString shelfItemNameToldApart(const ShelfItem& item, const QHash<QString, int>& counts);
// The item of a library book or folder; without colour tags in the notes
// folder. fileNames: the value of "CShelfDisplayPDFFileName", read once by
// the caller for a whole folder.
ShelfItemPtr makeShelfItem(Article* book, bool withColorTags, bool fileNames);
ShelfItemPtr makeShelfItem(Article* book);
// The item of a book known by its id only (see article()).
ShelfItemPtr makeLazyShelfItem(qint64 bookId, bool withColorTags);
// The item's colour tags, looked up on first use; null when it has none (an
// empty list would reserve a tag's room in the cells).
QString shelfItemColorTags(ShelfItem& item);

// The picture of a book file for the library at a size (its longer side,
// in pixels): the user's saved cover when there is one, else the cover the
// book carries; null when it has none (the views then draw the placeholder
// of its type). Any thread: it reads files only.
// A bookmark shows the picture of its page when it has one (pagePicturePath),
// else its book's cover.
QImage shelfItemImageForSize(const QString& bookPath, const QString& customCoverPath, int pixelSize,
                             const QString& pagePicturePath = QString());

// What a background job needs of an item: copied on the interface thread.
struct ShelfItemJob {
    ShelfItemWeak item;
    QString key;
    QString path;  // the book's file
    bool isDir = false;
    int pixelSize = 0;        // the picture's longer side, in pixels
    QString customCoverPath;  // the user's saved cover, when any
    QString pagePicturePath;  // a bookmark's picture of its page, when any
    bool wantsMeta = false;   // the library holds no metadata for it yet
    bool wantsFingerprint = false;
};
