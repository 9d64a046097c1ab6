/*
 * Makes changes in the library database and then posts the notice that tells the windows about
 * them. Additions are resolved to book records, put into the folder, announced in one batch and
 * handed to the search index and metadata loader; removals leave the list first, and only then are
 * redundant records deleted. Notices carry folder ids and book pointers, packed here and unpacked
 * by booksOf. The short functions at the end find or make a collection and go through the same
 * routines without a controller. Without a shared database the changes do nothing.
 */
#include "shelf/ShelfLibraryChanges.h"

#include "app/AppDelegate.h"
#include "foundation/SecurityScope.h"
#include "library/Article.h"
#include "library/Database.h"
#include "library/Folder.h"
#include "platform/Notify.h"
#include "shelf/ShelfMetadataLoader.h"
#include "shelf/HomeShelfViewController.h"
#include "app/CTabDoc.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>

namespace wf::ShelfNotices {

// Reads both shapes a notice uses: maps with a "book" entry for insertions, bare pointers for
// removals. Whatever is not an Article is dropped, and a value that is not a list gives an empty
// result.
QList<Article*> booksOf(const QVariant& list)
{
    QList<Article*> books;
    const QVariantList entries = list.toList();
    for (const QVariant& entry : entries) {
        QObject* o = entry.typeId() == QMetaType::QVariantMap
                         ? entry.toMap().value(QStringLiteral("book")).value<QObject*>()
                         : entry.value<QObject*>();
        if (auto* a = qobject_cast<Article*>(o))
            books.append(a);
    }
    return books;
}

} // namespace wf::ShelfNotices

namespace wf::ShelfLibrary {

namespace {

// Stored as QObject*, the type booksOf asks for before it casts back to Article.
QVariant bookValue(Article* a)
{
    return QVariant::fromValue(static_cast<QObject*>(a));
}

// The folder must not be null. All books go into one notice, with no sender.
void postInserted(Folder* folder, const QList<Article*>& books, int position)
{
    QVariantList inserted;
    for (Article* a : books)
        inserted.append(QVariantMap{{QStringLiteral("book"), bookValue(a)}});
    Notify::post(ShelfNotices::kShelfChanged, nullptr,
                 {{QStringLiteral("action"), ShelfNotices::kInsertItemsToList},
                  {QStringLiteral("list"), folder->itemId()},
                  {QStringLiteral("inserted"), inserted},
                  {QStringLiteral("pos"), position}});
}

void postRemoved(Folder* folder, const QList<Article*>& books, QObject* sender)
{
    QVariantList removed;
    for (Article* a : books)
        removed.append(bookValue(a));
    Notify::post(ShelfNotices::kShelfChanged, sender,
                 {{QStringLiteral("action"), ShelfNotices::kRemoveItemsFromList},
                  {QStringLiteral("list"), folder->itemId()},
                  {QStringLiteral("removed"), removed}});
}

void setFreezeAnimation(int state)
{
    if (AppDelegate* d = AppDelegate::shared())
        d->setFreezeAnimation(state);
}

// The stored URLs of the folders of books (folder 4) lie above the URL.
bool liesInsideBooksFolder(Database* db, const QString& stored)
{
    // Without the books folder nothing can lie inside it.
    Folder* books = db->folderFromID(Database::kLibBooksFolder);
    if (!books)
        return false;
    const QList<Article*> dirs = books->articlesWithFilter(QString());
    for (Article* dir : dirs) {
        QString prefix = dir->guid();
        // An empty guid would become the bare prefix "/" below.
        if (prefix.isEmpty())
            continue;
        if (!prefix.endsWith(QLatin1Char('/')))
            prefix += QLatin1Char('/');
        if (stored.startsWith(prefix) || stored == dir->guid())
            return true;
    }
    return false;
}

bool isDirectoryURL(const QUrl& url)
{
    // Asks the disk, so a folder that is not there at the moment answers false.
    return url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir();
}

// A null book gives an empty URL, which is not a local file, so the answer is false. Callers can
// pass a lookup's result straight in.
bool fileExists(Article* a)
{
    const QUrl url = a ? a->fileURL() : QUrl();
    return url.isLocalFile() && QFileInfo::exists(url.toLocalFile());
}

} // namespace

QString getNewListTitle()
{
    return QCoreApplication::translate("Shelf", "Untitled Collection");
}

QString getNewGroupTitle()
{
    return QCoreApplication::translate("Shelf", "Untitled Group");
}

Folder* createListFolder(HomeShelfViewController* controller, const QString& name, const QString& location,
                         qint64 copyFrom, qint64 parentId, qint64 afterSibling)
{
    Database* db = Database::sharedDatabase();
    if (!db)
        return nullptr;
    // Any parent id of 0 or below means the collections folder.
    Folder* folder = db->addListFolder(name, 0, parentId > 0 ? parentId : Database::kCollectionsFolder,
                                       afterSibling, location);
    if (!folder)
        return nullptr;
    // The books are copied before the controller and the observers hear of the list, so that it is
    // already filled when they look at it.
    if (copyFrom > 0)
        db->duplicateListBooks(copyFrom, folder->itemId());
    if (controller)
        controller->didCreateFolder(folder);
    Notify::post(ShelfNotices::kShelfChanged, controller,
                 {{QStringLiteral("action"), ShelfNotices::kInsertReadingList},
                  {QStringLiteral("eNode"), folder->itemId()}});
    return folder;
}

Folder* createNamedReadingList(const QString& name, HomeShelfViewController* controller, qint64 parentId,
                               qint64 afterSibling)
{
    return createListFolder(controller, name.isEmpty() ? getNewListTitle() : name, kNewListLocation, 0, parentId,
                            afterSibling);
}

// An ordinary list leaves a book it already holds alone. The recent books take it out, with a
// removal notice, and add it again, announced at position 0, so views drop the old row before they
// get the new one.
void addBookToListFolder(Article* book, Folder* folder)
{
    Database* db = Database::sharedDatabase();
    if (!db || !book || !folder)
        return;
    const bool recent = folder->itemId() == Database::kRecentFolder;
    if (db->findBook(book->itemId(), folder->itemId()) > 0) {
        if (!recent)
            return;
        setFreezeAnimation(2);
        removeBookFromListFolder(book, folder, nullptr);
    }
    // For a recent book already listed the state runs 2, 1, 0; for another list it stays 0. The
    // notice is posted before the final reset.
    setFreezeAnimation(recent ? 1 : 0);
    if (db->addBook(book, folder->itemId()))
        postInserted(folder, {book}, recent ? 0 : -1);
    setFreezeAnimation(0);
}

// Works in three steps: gathers items and URLs into one list, resolves each entry to a book record
// and adds it, then sends the notices. An entry that fails is skipped and the rest go on.
QList<Article*> addItemsToListFolder(const Additions& additions, Folder* folder, qint64 prevFolderId,
                                     HomeShelfViewController* controller)
{
    QList<Article*> inserted;
    Database* db = Database::sharedDatabase();
    if (!db || !folder || additions.isEmpty())
        return inserted;
    const bool toLibraryGroup = folder->itemId() == Database::kLibraryFolder;
    const bool toBooksFolder = folder->itemId() == Database::kLibBooksFolder;
    const bool tagged = folder->colorTag() > 0;

    // One list of what is added, folders first for the books folder.
    struct Entry {
        ShelfItemPtr item;
        QUrl url;
    };
    QList<Entry> entries;
    // Items go before URLs, and both are added when both are given. Null items are dropped here,
    // so a null item in an entry means that it came from a URL.
    for (const ShelfItemPtr& item : additions.items)
        if (item)
            entries.append({item, item->url()});
    for (const QUrl& url : additions.urls)
        entries.append({nullptr, url});
    if (toBooksFolder) {
        // The partition is stable, so folders and files each keep their given order. A URL has no
        // item to ask, so a name without a suffix counts as a folder: "b.pdf", "Papers", "a.pdf"
        // become "Papers", "b.pdf", "a.pdf".
        std::stable_partition(entries.begin(), entries.end(), [](const Entry& e) {
            return e.item ? e.item->isDir() : QFileInfo(e.url.toLocalFile()).suffix().isEmpty();
        });
    }

    QList<Article*> toIndex;
    bool addedToBooks = false;
    qint64 prev = prevFolderId;
    for (const Entry& entry : std::as_const(entries)) {
        // An item that already has a book skips the record lookup; one without is treated like a
        // URL.
        Article* book = entry.item ? entry.item->article() : nullptr;
        if (!book) {
            const QUrl url = entry.url;
            if (!url.isValid())
                continue;
            const QByteArray data = NSURL_ZOdu::securityBookmarkData(url);
            const qint64 id = db->checkBookUrl(url, data);
            if (id < 1)
                continue;
            book = db->articleFromBookId(id);
            if (!book)
                continue;
            // Noted for the search index before the folder takes the book, so a book the folder
            // then refuses is still indexed.
            if (!data.isEmpty())
                toIndex.append(book);
        }
        // The library group takes only folders. Each gets a row of its own there, and joins the
        // books folder too unless it already lies inside one of that folder's entries. Only those
        // that join count as inserted, so the answer can be empty although rows were added.
        if (toLibraryGroup) {
            if (!isDirectoryURL(book->fileURL()) && book->type() != QLatin1String("dir"))
                continue;
            if (!liesInsideBooksFolder(db, book->guid()) && db->addBookId(book, Database::kLibBooksFolder) > 0) {
                addedToBooks = true;
                inserted.append(book);
            }
            const qint64 id = db->addDirToLibraryGroup(book, prev);
            if (id > 0) {
                // The next folder goes after this one, so they keep their order.
                prev = id;
                Notify::post(ShelfNotices::kShelfChanged, controller,
                             {{QStringLiteral("action"), ShelfNotices::kInsertItemToLibrary},
                              {QStringLiteral("item"), id}});
            }
            continue;
        }
        if (db->addBookId(book, folder->itemId()) <= 0)
            continue;
        // Only books the folder took are announced and returned.
        inserted.append(book);
        // Makes the item's colour tags count as not loaded, since joining a tagged folder changes
        // them.
        if (entry.item && tagged)
            entry.item->colorTagsLoaded = false;
    }

    if (toLibraryGroup) {
        // The books went into the books folder, so the notice names that one; the rows of the
        // library group were announced one by one above.
        if (addedToBooks)
            postInserted(db->folderFromID(Database::kLibBooksFolder), inserted, -1);
    } else if (!inserted.isEmpty()) {
        postInserted(folder, inserted, -1);
        if (!additions.items.isEmpty() && tagged && controller)
            controller->redisplayContent();
    }
    db->updateSearchIndexForArticles(toIndex);
    // So that they can be found by title, author and publisher at once.
    sharedMetadataLoader()->loadBooks(inserted);
    return inserted;
}

void removeBookFromListFolder(Article* book, Folder* folder, QObject* sender)
{
    Database* db = Database::sharedDatabase();
    if (!db || !book || !folder)
        return;
    db->removeBook(book->itemId(), folder->itemId());
    postRemoved(folder, {book}, sender);
}

// Decides first and changes afterwards: the loop only collects the books, their ids and the
// redundant records. Items without a book are ignored, and with none left no notice is posted.
void removeItemsFromListFolder(const ShelfItemList& items, Folder* folder, QObject* sender)
{
    Database* db = Database::sharedDatabase();
    if (!db || !folder)
        return;
    QList<qint64> ids;
    QList<qint64> redundant;
    QList<Article*> removed;
    for (const ShelfItemPtr& item : items) {
        Article* book = item ? item->article() : nullptr;
        if (!book)
            continue;
        removed.append(book);
        ids.append(book->itemId());
        // A record whose file exists is never redundant, and one without a fingerprint can't be
        // matched with copies, so both are kept.
        if (fileExists(book) || book->fingerprint().isEmpty())
            continue;
        // Only a duplicate whose own file is still there makes this record
        // redundant; a missing disk is no reason to lose it.
        const QStringList copies = db->getBookIdsFromFingerprint(book->fingerprint());
        for (const QString& copy : copies) {
            const qint64 id = copy.toLongLong();
            // The record itself is among the possible matches and must not vouch for itself. If 12
            // and 40 share a fingerprint and only 40 has its file, 12 is redundant; if both files
            // are gone, both records stay.
            if (id != book->itemId() && fileExists(db->articleFromBookId(id))) {
                redundant.append(book->itemId());
                break;
            }
        }
    }
    // The books leave the list first: the list holds them by content, and
    // a record deleted first could no longer say which content it was.
    if (!ids.isEmpty())
        db->removeBooks(ids, folder->itemId());
    for (qint64 id : std::as_const(redundant))
        db->deleteArticle(id);
    if (!removed.isEmpty())
        postRemoved(folder, removed, sender);
}

// Makes a new collection each time, even when one of that name exists. If that fails, the null
// folder makes the add do nothing.
void addFileitemToReadinglist(Article* book, const QString& name)
{
    Folder* folder = createNamedReadingList(name, nullptr, Database::kCollectionsFolder, -1);
    addBookToListFolder(book, folder);
}

void addFileitemToList(Article* book, Folder* folder)
{
    if (folder)
        addBookToListFolder(book, folder);
}

// Reuses the collection of that name. When the name belongs to a folder that is not a list, a new
// list is made instead.
void addFileItemsToReadinglist(const ShelfItemList& items, const QString& name)
{
    Database* db = Database::sharedDatabase();
    if (!db)
        return;
    Folder* folder = db->folderFromName(name);
    if (!folder || !folder->isListFolder())
        folder = createNamedReadingList(name, nullptr, Database::kCollectionsFolder, -1);
    addItemsToListFolder({{}, items}, folder, -1, nullptr);
}

void addFileItemsToList(const ShelfItemList& items, Folder* folder)
{
    // The -1 stands for no previous row, and matters only when the folder is the library group.
    if (folder)
        addItemsToListFolder({{}, items}, folder, -1, nullptr);
}

void removeFileItemFromList(Article* book, Folder* folder)
{
    removeBookFromListFolder(book, folder, nullptr);
}

} // namespace wf::ShelfLibrary
