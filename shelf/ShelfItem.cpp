/*
 * Makes the content area's items and works out what is shown of them: names, types, colour tags
 * and pictures. An item starts with its book (makeShelfItem) or with an id alone
 * (makeLazyShelfItem). In the second case article() fills in book, name and kind together, so
 * displayName() and fileType() go through it first. The naming functions add file names where
 * several rows share a name, and the picture function works from paths without touching an item.
 */
#include "shelf/ShelfItem.h"

#include "library/Article.h"
#include "library/Database.h"
#include "library/Folder.h"
#include "platform/Defaults.h"

#include "formats/BookCovers.h"

#include <QFile>
#include <QHash>
#include <QFileInfo>

// The lookup is tried once, even when it fails: with no shared database or no such book, the item
// stays without one until setArticle() is called. Before the lookup a lazy item has an empty name
// and counts as a file. A book destroyed later reads as null, because QPointer clears itself.
Article* ShelfItem::article() const
{
    if (!m_lookedUp) {
        m_lookedUp = true;
        Database* db = Database::existingSharedDatabase();
        if (Article* book = db && bookId > 0 ? db->articleFromBookId(bookId) : nullptr) {
            auto* self = const_cast<ShelfItem*>(this);
            self->m_book = book;
            self->kind = book->type() == QLatin1String("dir") ? Kind::Dir : Kind::File;
            self->name = shelfItemDisplayName(book);
        }
    }
    return m_book;
}

// Name and kind are left to the caller, as in makeShelfItem(), since article() will no longer fill
// them in.
void ShelfItem::setArticle(Article* book)
{
    m_book = book;
    m_lookedUp = true;
}

QString ShelfItem::displayName() const
{
    article();
    return name;
}

QString ShelfItem::typeString() const
{
    if (bookmark)
        return QStringLiteral("bookmark");
    return kind == Kind::Dir ? QStringLiteral("dir") : QStringLiteral("file");
}

QString ShelfItem::cacheKey() const
{
    return QStringLiteral("%1-%2").arg(bookId).arg(bookmark ? bookmark->pageIndex() : 0);
}

QUrl ShelfItem::url() const
{
    Article* book = article();
    return book ? book->fileURL() : QUrl();
}

QString ShelfItem::fileType() const
{
    Article* book = article();
    if (kind == Kind::Dir || !book)
        return QString();
    const QString type = book->type();
    if (!type.isEmpty() && type != QLatin1String("dir"))
        return type.toLower();
    // Without a stored type the file's ending decides: "Walden.AZW3" gives "azw3".
    return QFileInfo(book->fileName()).suffix().toLower();
}

QString shelfItemDisplayName(Article* book, bool fileNames)
{
    if (!book)
        return QString();
    // The preference is for PDF books, whose stored titles are often
    // meaningless ("untitled", "Microsoft Word - draft.doc").
    const bool pdf = book->type() == QLatin1String("pdf");
    return fileNames && pdf ? book->fileName() : book->title();
}

// Names are counted over the whole list first, so that the first of two equal rows is told apart
// as well. Two books "Walden" in a.pdf and b.pdf become "Walden — a.pdf" and "Walden — b.pdf".
// Rows without a book do not count towards a repeat.
QString listLinesToldApart(const QList<std::pair<QString, Article*>>& rows)
{
    QHash<QString, int> names;
    for (const auto& [name, book] : rows)
        if (book)
            ++names[name];
    QString text;
    for (const auto& [name, book] : rows) {
        text += name;
        if (book && names.value(name) > 1 && !book->fileName().isEmpty() && book->fileName() != name)
            text += QStringLiteral(" \u2014 ") + book->fileName();
        text += QLatin1Char('\n');
    }
    return text;
}

QHash<QString, int> shelfItemNameCounts(const ShelfItemList& items)
{
    QHash<QString, int> counts;
    for (const ShelfItemPtr& item : items)
        if (item)
            ++counts[item->displayName()];
    return counts;
}

// The counts from shelfItemNameCounts() include folders and bookmarks, so a book that shares its
// name with a folder also gets its file name, while the folder's name stays plain.
QString shelfItemNameToldApart(const ShelfItem& item, const QHash<QString, int>& counts)
{
    const QString name = item.displayName();
    Article* book = item.article();
    if (!book || item.isDir() || item.isBookmark() || counts.value(name) < 2)
        return name;
    return Article::titleWithFileName(name, book->fileName());
}

QString shelfItemDisplayName(Article* book)
{
    return shelfItemDisplayName(book,
                                wf::Defaults::standard().boolForKey(QStringLiteral("CShelfDisplayPDFFileName")));
}

ShelfItemPtr makeShelfItem(Article* book, bool withColorTags, bool fileNames)
{
    if (!book)
        return nullptr;
    auto item = std::make_shared<ShelfItem>();
    item->setArticle(book);
    item->bookId = book->itemId();
    item->kind = book->type() == QLatin1String("dir") ? ShelfItem::Kind::Dir : ShelfItem::Kind::File;
    item->name = shelfItemDisplayName(book, fileNames);
    // Marked as loaded when tags are not wanted, so that shelfItemColorTags() returns null without
    // asking the library.
    item->colorTagsLoaded = !withColorTags;
    return item;
}

ShelfItemPtr makeShelfItem(Article* book)
{
    return makeShelfItem(book, true,
                         wf::Defaults::standard().boolForKey(QStringLiteral("CShelfDisplayPDFFileName")));
}

ShelfItemPtr makeLazyShelfItem(qint64 bookId, bool withColorTags)
{
    auto item = std::make_shared<ShelfItem>();
    item->bookId = bookId;
    item->colorTagsLoaded = !withColorTags;
    return item;
}

QString shelfItemColorTags(ShelfItem& item)
{
    if (!item.colorTagsLoaded) {
        // Set whatever the answer is, so that a book without tags is not asked about at each
        // drawing.
        item.colorTagsLoaded = true;
        const QString tags = item.bookId > 0 && item.kind == ShelfItem::Kind::File
                                 ? Folder::colorTagsForBook(item.bookId)
                                 : QString();
        item.colorTags = tags.isEmpty() ? QString() : tags;
    }
    return item.colorTags;
}

// The page picture is tried before the saved cover. One that is missing, empty, too large or
// unreadable gives way to the next, and at last to the book's own cover. When the book file itself
// is gone the result is null, even if a saved cover exists.
QImage shelfItemImageForSize(const QString& bookPath, const QString& customCoverPath, int pixelSize,
                             const QString& pagePicturePath)
{
    if (bookPath.isEmpty() || pixelSize < 1 || !QFileInfo::exists(bookPath))
        return {};
    for (const QString& picture : {pagePicturePath, customCoverPath}) {
        if (picture.isEmpty())
            continue;
        QFile file(picture);
        if (file.size() > 0 && file.size() <= wf::kMaxCoverBytes && file.open(QIODevice::ReadOnly)) {
            const QImage saved = wf::createImageThumbnail(file.readAll(), pixelSize);
            if (!saved.isNull())
                return saved;
        }
    }
    return wf::coverImageForBookFile(bookPath, QSize(pixelSize, pixelSize));
}
