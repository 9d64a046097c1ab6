/*
 * Connects the layers below the library window to it by storing lambdas in their service slots.
 * The list and recent-books lambdas look up the shared database at each call instead of keeping a
 * pointer, so registering them needs no open library. Index requests, whether they come from the
 * database's hook or from a full rebuild, go to the one shared search worker, and the quit handler
 * cancels that same worker.
 */
#include "shelf/ShelfServices.h"

#include "app/LibraryLists.h"
#include "app/PageBookmarks.h"
#include "app/WrenfieldDoc.h"
#include "library/Article.h"
#include "library/Database.h"
#include "reader/MetaSheetController.h"
#include "shelf/ShelfBookMetadata.h"
#include "shelf/ShelfIcons.h"
#include "shelf/ShelfLibraryChanges.h"
#include "shelf/ShelfMetadataLoader.h"
#include "shelf/ShelfSearchWorker.h"

#include <QCoreApplication>

namespace {

// The list calls take shelf items, not books. A book for which makeShelfItem gives null is left
// out, so the result can be shorter than the input.
ShelfItemList itemsOf(const QList<Article*>& books)
{
    ShelfItemList items;
    for (Article* book : books)
        if (ShelfItemPtr item = makeShelfItem(book))
            items.append(item);
    return items;
}

// What the menus and the book windows ask of the reading lists.
void registerListServices()
{
    using namespace wf::ShelfLibrary;
    LibraryListServices& lists = LibraryLists::services();
    lists.isBookInList = [](qint64 bookId, qint64 listId) {
        Database* db = Database::existingSharedDatabase();
        return db && db->findBook(bookId, listId) > 0;
    };
    lists.addBookToList = [](Article* book, Folder* list) { addFileitemToList(book, list); };
    lists.removeBookFromList = [](Article* book, Folder* list) { removeFileItemFromList(book, list); };
    lists.addBooksToList = [](const QList<Article*>& books, Folder* list) { addFileItemsToList(itemsOf(books), list); };
    // Tries the plain title first, then numbers from 2 up until no folder has the name: with
    // "List" and "List 2" taken, the result is "List 3". Without a database the plain title is
    // returned unchecked.
    lists.newListTitle = [] {
        const QString base = getNewListTitle();
        Database* db = Database::existingSharedDatabase();
        QString title = base;
        for (int n = 2; db && db->folderFromName(title); ++n)
            title = QStringLiteral("%1 %2").arg(base).arg(n);
        return title;
    };
    // When no list could be made, the books are not added anywhere.
    lists.addBooksToNewList = [](const QString& title, const QList<Article*>& books) {
        if (Folder* list = createNamedReadingList(title, nullptr, Database::kCollectionsFolder, -1))
            addFileItemsToList(itemsOf(books), list);
    };
    lists.bookFolderItems = [] {
        Database* db = Database::existingSharedDatabase();
        return db ? db->arrayOfArticles(Database::kLibBooksFolder, QString()) : QList<Article*>();
    };
}

} // namespace

void registerShelfServices()
{
    registerListServices();
    // The book information sheet's Restore reads what a file says of itself.
    MetaSheetController::setFileMetadataReader(&wf::readBookFileMetadata);
    // The library's indexing stops with the application.
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { sharedShelfSearchWorker()->cancel(); });
    Database::setSearchIndexUpdater(
        [](const QList<QUrl>& urls) { sharedShelfSearchWorker()->updateFilesToSearchIndex(urls); });
    WrenfieldDoc::setRecentListUpdater([](Article* book) {
        Database* db = Database::existingSharedDatabase();
        if (!db || !book)
            return;
        wf::ShelfLibrary::addBookToListFolder(book, db->folderFromID(Database::kRecentFolder));
        // A book opened from outside the library is found by its title too.
        wf::sharedMetadataLoader()->loadBooks({book});
    });
}

void loadShelfIcons()
{
    wf::ShelfIcons::load();
    PageBookmarks::services().menuImage = [] {
        return wf::ShelfIcons::sideBarIcon(wf::ShelfIcons::SideBarIcon::Bookmark);
    };
}

// Without an open library this returns before the worker is called, so the index is left as it is
// and not emptied. A book joins the new index only if it resolves and its URL is a local file.
void rebuildLibrarySearchIndex()
{
    Database* db = Database::existingSharedDatabase();
    if (!db)
        return;
    // Books whose files are gone are dropped by the indexing worker, off
    // this thread.
    QList<QUrl> urls;
    for (Article* book : db->articlesWithBookmarkData()) {
        const QUrl url = book->fileURL();
        if (!book->notResolved() && url.isLocalFile())
            urls.append(url);
    }
    sharedShelfSearchWorker()->rebuildSearchIndex(urls);
}
