#pragma once
// What the application shell calls in the other subsystems during launch,
// on the saving timer and at shut-down. The real implementation calls the
// subsystems; tests give a recording one to check the order.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <functional>

class AppServices {
public:
    virtual ~AppServices() = default;

    // Before launch completes.
    virtual void createDocumentController() = 0;
    virtual void registerContentProtocol() = 0;

    // At start, beside the opening of the library data: the temporary files
    // of writes cut short in an earlier run (a kill, a crash) go, those of
    // writes still under way (written since startedAt, or held) stay.
    virtual void sweepAbandonedTemporaryFiles(const QDateTime& startedAt) { Q_UNUSED(startedAt); }

    // Opening the library data, in order.
    virtual void restoreCloudDatabase(bool db2Existed) = 0;
    virtual void syncNotesFromCloud() = 0;
    virtual bool openDatabase() = 0;  // false: the library can't be opened
    // The library could only be opened read-only (its folder is full or
    // can't be written): nothing is to be written into the data folder.
    virtual bool isLibraryReadOnly() { return false; }
    virtual void showDatabaseFailure() = 0;
    virtual void createStorage() = 0;
    virtual void loadBookmarkLists() = 0;
    virtual void readTabHistory() = 0;
    virtual void migrateStyleAndFontDefaults() = 0;
    virtual void loadShelfIcons() = 0;
    virtual void buildFoldersTree() = 0;
    virtual void rebuildLibrarySearchIndex() = 0;
    virtual void createTextEncodingMenu() = 0;

    // After the library data is open.
    virtual QList<QVariantList> temporaryTabGroups() = 0;
    virtual void moveTempTabsToClosedTabs() = 0;
    virtual void buildColorMenu() = 0;
    virtual void buildNoteColorMenu() = 0;
    virtual void buildLineMenu() = 0;
    virtual bool hasAnyWindow() = 0;
    virtual void newDocumentInTab() = 0;

    // Reopening a tab group: the file URL of a library book (empty when the
    // library has no such book), and opening a URL in a new window or tab.
    virtual QUrl fileURLForBookId(qint64 bookId) = 0;
    virtual void startFileAccess(qint64 bookId) = 0;
    virtual void stopFileAccess(qint64 bookId) = 0;
    virtual bool isDocumentOpenForURL(const QUrl& url) = 0;
    virtual bool openNewDocumentInWindowWithURL(const QUrl& url) = 0;
    // The new tab goes to that place of the front window's row (from 0),
    // or last when it is below 0.
    virtual bool openNewDocumentInTabWithURL(const QUrl& url, int tabIndex) = 0;
    // A closed window's tab items become a recently-closed group.
    virtual void insertClosedTabGroup(const QVariantList& tabItems) = 0;
    // A file or link handed to the application ('GURL' or open event).
    virtual void openDocumentWithContentsOfURL(const QUrl& url) = 0;
    virtual void openDocumentWithContentsOfURL2(const QUrl& url) = 0;

    // The saving timer.
    virtual void saveAllDocumentsPersistentChangesPeriodically(int count) = 0;
    // The open windows' tabs become the temporary tabs; the tabs of the
    // window whose closing quits the application (if any) are kept with them.
    virtual void saveTemporaryTabs(const QVariantList& lastWindowTabs = {}) = 0;

    // The reader asks to quit (or the desktop session ends): every open
    // book's notes are written now. When some could not be, the reader is
    // asked whether to quit all the same (only when mayAsk answers yes,
    // asked then); false: the reader chose to stay.
    virtual bool mayQuit(const std::function<bool()>& mayAsk = {})
    {
        Q_UNUSED(mayAsk);
        return true;
    }

    // Shut-down.
    virtual void saveAllDocumentsPersistentChanges() = 0;
    virtual bool waitForHistoryWrites(int timeoutMs) = 0;
    // Stops the search and index threads (books' and the library's) and
    // waits for them: none may outlive the library or the process.
    virtual void stopBackgroundWork() = 0;
    virtual void cleanRecentReadings() = 0;
    virtual void closeDatabase() = 0;
    virtual void syncCloudCache(bool toCloud) = 0;
    virtual void syncCloudCovers(bool toCloud) = 0;
    virtual void copyCloudDatabaseToCloudFolder() = 0;
    virtual void unregisterContentProtocol() = 0;
};
