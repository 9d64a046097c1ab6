/*
 * Forwards the application shell's requests to the functions and shared objects that do the work,
 * and keeps no fields of its own. At start, createDocumentController() fills the registries that
 * later opens rely on, and openDatabase() has to succeed before the steps that use the library,
 * such as buildFoldersTree(). The shared controller and database are fetched again on each call
 * instead of being stored. Files handed over from outside go through requestOpen(), which hands
 * the controller a closure to run when its turn comes. On the way out, the saves and
 * stopBackgroundWork() belong before closeDatabase().
 */
#include "RealAppServices.h"

#include "annotations/BookmarkLists.h"
#include "annotations/NotesStore.h"
#include "annotations/NotesSync.h"
#include "app/AppMenus.h"
#include "app/CDocumentController.h"
#include "app/CPrefDefaults.h"
#include "app/CStorage.h"
#include "app/ShelfHistory.h"
#include "app/WrenfieldDoc.h"
#include "app/CTextEncodingMenu.h"
#include "formats/BookFormats.h"
#include "formats/Fingerprint.h"
#include "formats/search/SearchWorker.h"
#include "library/CloudCopies.h"
#include "library/Database.h"
#include "library/FoldersTree.h"
#include "pdf/CPDFDocument.h"
#include "pdf/PDFBookFormat.h"
#include "pdf/PDFContentSession.h"
#include "platform/Alerts.h"
#include "platform/AppFolders.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "reader/BookSheets.h"
#include "reader/BookWindowController.h"
#include "reader/CBookWindow.h"
#include "reader/DocContentsViewController.h"
#include "shelf/ShelfDoc.h"
#include "shelf/ShelfSearchWorker.h"
#include "shelf/ShelfServices.h"

#include <QApplication>
#include <QCoreApplication>
#include <QThreadPool>

void RealAppServices::registerBookFormats()
{
    wf::BookFormats::registerFormat(wf::pdfBookFormat());
}

// Order matters here: the book formats are listed first, then the shared controller is created,
// and only then do the window, content, sheet and document kinds register. Keep all of it ahead of
// the first open, since a book opened earlier would meet incomplete registries.
void RealAppServices::createDocumentController()
{
    registerBookFormats();
    CDocumentController::createShared();
    // The windows and the library's documents sit above the shell: they
    // register themselves with it here.
    BookWindowController::registerWindowControllers();
    DocContentsViewController::registerContentControllers();
    BookSheetController::registerBookSheets();
    PDFContentSession::registerReadingView();
    ShelfDoc::registerDocumentTypes();
    // Every reflowable and PDF book gets its search engine.
    wf::SearchWorker::registerBookSearchWorkers();
    wf::CPDFDocument::registerSearchWorkers();
    registerShelfServices();
    // WrenfieldDoc belongs to the shell and may not reach up to the notes code, so it gets a table
    // of functions instead. Fill in every entry before handing the table over, because it is moved
    // away at the end.
    WrenfieldDoc::NotesStoreCalls notes;
    notes.remove = [](const QString& path) { wf::deleteNoteFile(path); };
    // The result and the error text both travel back to the caller, as with clearKeeping below.
    // The remove entry has neither, so a caller learns nothing from it about a failed delete.
    notes.write = [](const QString& path, const QByteArray& data, QString* error) {
        return wf::saveNoteData(path, data, error);
    };
    notes.clearKeeping = [](const QString& path, QString* error) { return wf::clearNoteFileKeeping(path, error); };
    notes.flush = [] { wf::flushNoteWrites(); };
    WrenfieldDoc::setNotesStoreCalls(std::move(notes));
}
// The "opeb" and "itss" schemes are declared in main() before the
// application object exists, and every view that serves a book installs its
// own handler in its own profile: there is nothing process-wide to add or
// take away here.
void RealAppServices::registerContentProtocol() {}
void RealAppServices::sweepAbandonedTemporaryFiles(const QDateTime& startedAt)
{
    // Every folder Wrenfield writes its own files into, and everything below.
    const QStringList own{wf::Paths::supportFolder(), wf::Paths::discardableFolder(), wf::Paths::configFolder()};
    // Looked up here on the calling thread, so the pool task works only with finished values. An
    // empty path means there is no sync folder to sweep.
    const QString cloud = wf::AppFolders::applicationCloudFolder();
    // Everything is captured by value because the task can still be running after this method has
    // returned. Nobody waits for it, so start-up must not depend on the sweep being finished. The
    // sync folder gets a limit one day earlier: for a start at 10:00 on the 5th it is 10:00 on the
    // 4th.
    QThreadPool::globalInstance()->start([own, cloud, startedAt] {
        for (const QString& folder : own)
            wf::sweepAbandonedTemporaries(folder, startedAt);
        // Other machines write into the sync folder too, where our locks
        // don't reach: only what none of them can still be writing goes.
        if (!cloud.isEmpty())
            wf::sweepAbandonedTemporaries(cloud, startedAt.addDays(-1));
    });
}
// The leading :: is essential in this and the similar one-line methods. Inside the class the bare
// name finds the member first, so without the qualifier the method would call itself without end.
void RealAppServices::restoreCloudDatabase(bool db2Existed) { ::restoreCloudDatabase(db2Existed); }
void RealAppServices::syncNotesFromCloud() { wf::syncNotesFromCloud(); }
// The fingerprint function is installed before the database is first asked for, so that articles
// touched while the library opens already find it. A null database is the only sign of failure;
// the caller can then use showDatabaseFailure().
bool RealAppServices::openDatabase()
{
    Article::setFileFingerprinter(&fingerprintOfFile);
    return Database::sharedDatabase() != nullptr;
}

// Without a database the answer is false, so false alone does not prove that a writable library is
// open.
bool RealAppServices::isLibraryReadOnly()
{
    Database* db = Database::existingSharedDatabase();
    return db && db->isReadOnly();
}

// Works without an open database, since the path comes from a static function. The path is put in
// after translation, so every translated text has to keep its %1.
void RealAppServices::showDatabaseFailure()
{
    wf::AlertRequest r;
    r.style = wf::AlertRequest::Critical;
    r.message = QCoreApplication::translate("Wrenfield", "The library can't be opened.");
    r.informativeText = QCoreApplication::translate(
                            "Wrenfield", "Wrenfield could not open or create its library database %1. Check "
                                         "that the file and its folder are writable, that the disk is not "
                                         "full and that the file is not damaged, then start Wrenfield again.")
                            .arg(Database::booksDbPath());
    r.buttons = QStringList{QCoreApplication::translate("Wrenfield", "Close")};
    wf::Alerts::run(r);
}

void RealAppServices::createStorage() { CStorage::createSharedStorage(); }
void RealAppServices::loadBookmarkLists() { ::loadBookmarkLists(); }
void RealAppServices::readTabHistory() { ::readTabHistory(); }
void RealAppServices::migrateStyleAndFontDefaults() { ::migrateStyleAndFontDefaults(); }
void RealAppServices::loadShelfIcons() { ::loadShelfIcons(); }
// Call this after openDatabase() has succeeded, because the tree receives the database pointer as
// it is. setShared() takes over ownership and hands back a plain pointer. The tree is already the
// shared one when it is initialised, so code called from there can look it up.
void RealAppServices::buildFoldersTree()
{
    FoldersTree* tree = FoldersTree::setShared(std::make_unique<FoldersTree>(Database::sharedDatabase()));
    tree->initialiseFoldersTree();
}
void RealAppServices::rebuildLibrarySearchIndex() { ::rebuildLibrarySearchIndex(); }
void RealAppServices::createTextEncodingMenu() { CTextEncodingMenu::createShared(); }
// Null groups are skipped, so the result can be shorter than tempTabGroups() and the positions in
// the two lists need not match.
QList<QVariantList> RealAppServices::temporaryTabGroups()
{
    QList<QVariantList> groups;
    for (const ShelfHistoryPtr& g : tempTabGroups())
        if (g)
            groups.append(g->items());
    return groups;
}

void RealAppServices::moveTempTabsToClosedTabs() { ::moveTempTabsToClosedTabs(); }
void RealAppServices::buildColorMenu() { AppMenus::buildColorMenu(); }
void RealAppServices::buildNoteColorMenu() { AppMenus::buildNoteColorMenu(); }
void RealAppServices::buildLineMenu() { AppMenus::buildLineMenu(); }

// While there is no shared controller the answer is simply no. The other methods that use the
// controller check it in the same way and then do nothing or return their neutral answer.
bool RealAppServices::hasAnyWindow()
{
    auto* c = CDocumentController::sharedDocumentController();
    return c && c->hasAnyWindow();
}

void RealAppServices::newDocumentInTab()
{
    if (auto* c = CDocumentController::sharedDocumentController())
        c->newDocumentInTab();
}

// An empty URL stands for both a missing database and an id that has no article, so callers cannot
// tell the two apart.
QUrl RealAppServices::fileURLForBookId(qint64 bookId)
{
    Database* db = Database::sharedDatabase();
    Article* a = db ? db->articleFromBookId(bookId) : nullptr;
    return a ? a->fileURL() : QUrl();
}

// Takes an id and not an article, and stopFileAccess() looks the article up again by the same id.
// The caller therefore has no pointer to keep between the two calls. An unknown id does nothing in
// either of them.
void RealAppServices::startFileAccess(qint64 bookId)
{
    Database* db = Database::sharedDatabase();
    if (Article* a = db ? db->articleFromBookId(bookId) : nullptr)
        a->startFileURL();
}

void RealAppServices::stopFileAccess(qint64 bookId)
{
    Database* db = Database::sharedDatabase();
    if (Article* a = db ? db->articleFromBookId(bookId) : nullptr)
        a->stopFileURL();
}

// The document pointer is only turned into yes or no here; the document itself is not handed out.
bool RealAppServices::isDocumentOpenForURL(const QUrl& url)
{
    auto* c = CDocumentController::sharedDocumentController();
    return c && c->documentForURL(url);
}

bool RealAppServices::openNewDocumentInWindowWithURL(const QUrl& url)
{
    auto* c = CDocumentController::sharedDocumentController();
    return c && c->openNewDocumentInWindowWithURL(url);
}

// The tab is opened first, wherever the controller puts it, and moved afterwards. The result tells
// only whether the document opened: it stays true when no move was possible or none was wanted.
bool RealAppServices::openNewDocumentInTabWithURL(const QUrl& url, int tabIndex)
{
    auto* c = CDocumentController::sharedDocumentController();
    CTabDoc* doc = c ? c->openNewDocumentInTabWithURL(url) : nullptr;
    if (!doc)
        return false;
    auto* tab = dynamic_cast<BookWindowController*>(doc->windowController());
    // The window is null when the document's controller is not a BookWindowController or its host
    // is not a CBookWindow; the move is then skipped. A negative tabIndex leaves the tab where it
    // was opened.
    if (auto* window = tab ? qobject_cast<CBookWindow*>(tab->hostWindow()) : nullptr; window && tabIndex >= 0)
        window->moveTabController(tab, tabIndex);
    return true;
}

void RealAppServices::insertClosedTabGroup(const QVariantList& tabItems)
{
    ShelfHistory::insertNewHistoryWithTabs(tabItems);
}

// Files and links handed to the application arrive at any time, also while
// a book is being read: they wait for the open in progress.
namespace {
// `open` runs when no other open is in progress; a failure is shown.
void requestOpen(const QUrl& url, CTabDoc* (*open)(CDocumentController*, const QUrl&, wf::Error*))
{
    auto* c = CDocumentController::sharedDocumentController();
    if (!c)
        return;
    // The closure may run after this function has returned, so it holds its own copy of the URL
    // and a plain function pointer. The caller gets no result back: a failure reaches the user
    // through presentError() only.
    c->performOpenRequest([url, open] {
        // Fetched again instead of captured, because the controller seen when the request was made
        // may be gone when it runs. In that case the request ends silently.
        auto* c = CDocumentController::sharedDocumentController();
        wf::Error error;
        if (c && !open(c, url, &error))
            CDocumentController::presentError(error, url);
    });
}
} // namespace

void RealAppServices::openDocumentWithContentsOfURL(const QUrl& url)
{
    // The lambda must not capture anything, otherwise it would not convert to the function pointer
    // that requestOpen() takes. That is why the URL comes in as a parameter.
    requestOpen(url, [](CDocumentController* c, const QUrl& u, wf::Error* e) {
        return c->openDocumentWithContentsOfURL(u, true, e);
    });
}

void RealAppServices::openDocumentWithContentsOfURL2(const QUrl& url)
{
    requestOpen(url, [](CDocumentController* c, const QUrl& u, wf::Error* e) {
        return c->openDocumentWithContentsOfURL2(u, e);
    });
}

void RealAppServices::saveAllDocumentsPersistentChangesPeriodically(int count)
{
    if (auto* c = CDocumentController::sharedDocumentController())
        c->saveAllDocumentsPersistentChangesPeriodically(count);
}

void RealAppServices::saveTemporaryTabs(const QVariantList& lastWindowTabs)
{
    // Every tab comes back at the next start, the library's own folders too
    // (the recent books, the bookmarks): the session is the one left.
    QList<QVariantList> windows;
    // Each window contributes one entry, taken through its first tab controller. value(0) gives
    // null for a window without tabs instead of failing, and such a window is left out.
    for (CBookWindow* window : CBookWindow::orderedWindows()) {
        if (BookWindowController* tab = window->tabControllers().value(0))
            windows.append(tab->tabFileItems(false));
    }
    // The caller's list stands in only when no window supplied an entry, for example when the last
    // window is already closed. If that list is empty too, an empty session is still saved.
    if (windows.isEmpty() && !lastWindowTabs.isEmpty())
        windows.append(lastWindowTabs);
    ::saveTemporaryTabs(windows);
}

// Without a controller there are no documents to ask about, so quitting is allowed.
bool RealAppServices::mayQuit(const std::function<bool()>& mayAsk)
{
    auto* c = CDocumentController::sharedDocumentController();
    if (!c)
        return true;
    // Only documents that are WrenfieldDoc take part in the question; other kinds are passed over.
    // They are gathered first so that all the books are decided in one call. mayAsk is handed on
    // untouched, also when it is the empty default.
    QList<WrenfieldDoc*> books;
    for (CTabDoc* doc : c->documents())
        if (auto* book = qobject_cast<WrenfieldDoc*>(doc))
            books.append(book);
    return WrenfieldDoc::mayLeaveBooks(books, WrenfieldDoc::Leaving::Quit, QApplication::activeWindow(), mayAsk);
}

void RealAppServices::saveAllDocumentsPersistentChanges()
{
    if (auto* c = CDocumentController::sharedDocumentController())
        c->saveAllDocumentsPersistentChanges();
}

// Call this before closeDatabase(). Work that can be done again is cancelled first, and the note
// writes, which must not be lost, are waited for at the end.
void RealAppServices::stopBackgroundWork()
{
    // The library's name index: what is still queued is indexed again at
    // the next start, which rebuilds it.
    sharedShelfSearchWorker()->cancel();
    wf::SearchWorker::stopAllThreads();
    // The notes handed to the writer thread by the last periodic save are
    // on disk before the library closes.
    wf::flushNoteWrites();
}

// No storage means nothing is pending, which counts as success. A false result comes from the
// storage and concerns the writes it was given timeoutMs to finish.
bool RealAppServices::waitForHistoryWrites(int timeoutMs)
{
    CStorage* storage = CStorage::sharedStorage();
    return !storage || storage->waitForPendingWrites(timeoutMs);
}

// Works on the library itself, so it has to come before closeDatabase().
void RealAppServices::cleanRecentReadings()
{
    if (Database* db = Database::sharedDatabase())
        db->cleanRecentReadings();
}

void RealAppServices::closeDatabase()
{
    if (Database* db = Database::sharedDatabase())
        db->close();
}
void RealAppServices::syncCloudCache(bool toCloud) { wf::syncCloudCache(toCloud); }
void RealAppServices::syncCloudCovers(bool toCloud) { wf::syncCloudCovers(toCloud); }
void RealAppServices::copyCloudDatabaseToCloudFolder() { ::copyCloudDatabaseToCloudFolder(); }
void RealAppServices::unregisterContentProtocol() {}
