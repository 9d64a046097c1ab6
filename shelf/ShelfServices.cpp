#include "shelf/ShelfServices.h"

#include "app/WrenfieldDoc.h"
#include "library/Article.h"
#include "library/Database.h"
#include "shelf/ShelfIcons.h"
#include "shelf/ShelfLibraryChanges.h"
#include "shelf/ShelfSearchWorker.h"

#include <QCoreApplication>
#include <QFileInfo>

void registerShelfServices()
{
    // The library's indexing stops with the application.
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { sharedShelfSearchWorker()->cancel(); });
    Database::setSearchIndexUpdater(
        [](const QList<QUrl>& urls) { sharedShelfSearchWorker()->updateFilesToSearchIndex(urls); });
    WrenfieldDoc::setRecentListUpdater([](Article* book) {
        Database* db = Database::existingSharedDatabase();
        if (db && book)
            wf::ShelfLibrary::addBookToListFolder(book, db->folderFromID(Database::kRecentFolder));
    });
}

void loadShelfIcons()
{
    wf::ShelfIcons::load();
}

void rebuildLibrarySearchIndex()
{
    Database* db = Database::existingSharedDatabase();
    if (!db)
        return;
    QList<QUrl> urls;
    for (Article* book : db->articlesWithBookmarkData()) {
        const QUrl url = book->fileURL();
        if (!book->notResolved() && url.isLocalFile() && QFileInfo::exists(url.toLocalFile()))
            urls.append(url);
    }
    sharedShelfSearchWorker()->rebuildSearchIndex(urls);
}
