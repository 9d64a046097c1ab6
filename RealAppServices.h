#pragma once
#include "app/AppServices.h"

// The application's own services: each call goes to the subsystem that owns
// it. This is the program's wiring, beside main(): it reaches the layers above
// the application shell (the windows, the library window, the notes), which
// the shell itself never does.
class RealAppServices : public AppServices {
public:
    // The book formats whose readers live above the book formats layer
    // join the list of book formats here, before any book opens.
    static void registerBookFormats();

    void createDocumentController() override;
    void registerContentProtocol() override;
    void sweepAbandonedTemporaryFiles(const QDateTime& startedAt) override;
    void restoreCloudDatabase(bool db2Existed) override;
    void syncNotesFromCloud() override;
    bool openDatabase() override;
    void showDatabaseFailure() override;
    void createStorage() override;
    void loadBookmarkLists() override;
    void readTabHistory() override;
    void migrateStyleAndFontDefaults() override;
    void loadShelfIcons() override;
    void buildFoldersTree() override;
    void rebuildLibrarySearchIndex() override;
    void createTextEncodingMenu() override;
    QList<QVariantList> temporaryTabGroups() override;
    void moveTempTabsToClosedTabs() override;
    void buildColorMenu() override;
    void buildNoteColorMenu() override;
    void buildLineMenu() override;
    bool hasAnyWindow() override;
    void newDocumentInTab() override;
    QUrl fileURLForBookId(qint64 bookId) override;
    void startFileAccess(qint64 bookId) override;
    void stopFileAccess(qint64 bookId) override;
    bool isDocumentOpenForURL(const QUrl& url) override;
    bool openNewDocumentInWindowWithURL(const QUrl& url) override;
    bool openNewDocumentInTabWithURL(const QUrl& url, int tabIndex) override;
    void insertClosedTabGroup(const QVariantList& tabItems) override;
    void openDocumentWithContentsOfURL(const QUrl& url) override;
    void openDocumentWithContentsOfURL2(const QUrl& url) override;
    void saveAllDocumentsPersistentChangesPeriodically(int count) override;
    bool isLibraryReadOnly() override;
    bool mayQuit(const std::function<bool()>& mayAsk = {}) override;
    void saveTemporaryTabs(const QVariantList& lastWindowTabs = {}) override;
    void saveAllDocumentsPersistentChanges() override;
    void stopBackgroundWork() override;
    bool waitForHistoryWrites(int timeoutMs) override;
    void cleanRecentReadings() override;
    void closeDatabase() override;
    void syncCloudCache(bool toCloud) override;
    void syncCloudCovers(bool toCloud) override;
    void copyCloudDatabaseToCloudFolder() override;
    void unregisterContentProtocol() override;
};
