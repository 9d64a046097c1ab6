/*
 * Checks the order in which AppDelegate launches, saves, ends a session and quits, and how old
 * font preferences are migrated. The delegate runs against RecordingServices, which does none of
 * the real work but appends the names of the calls it receives to a QStringList that the tests
 * compare with an expected sequence. Fixture ties the two together. What one run leaves for the
 * next is played by the marker files crash.tmp and db2.tmp, written before a launch or looked for
 * after it. Tests clear the log between phases, so a comparison covers just the calls made since
 * the last clear.
 */
#include "app/AppDelegate.h"
#include "app/CPrefDefaults.h"
#include "platform/AppFolders.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Records every call the delegate makes, in order.
class RecordingServices : public AppServices {
public:
    // Borrowed from the Fixture, which must keep the list alive for as long as these services
    // exist.
    QStringList* log;
    // Set to false before launch to play a library that will not open.
    bool dbOpens = true;
    // The answer of hasAnyWindow(). Only newDocumentInTab() and openDocumentWithContentsOfURL()
    // turn it on; the window, tab and open2 recorders leave it as it is.
    bool windows = false;
    // One inner list per group, its items being maps that hold either a BookID or a url.
    QList<QVariantList> tempGroups;
    // An id that is not a key here yields an empty QUrl, which plays a book the library does not
    // know.
    QMap<qint64, QUrl> books;
    // Grows with every window or tab open, failed ones included, and is what
    // isDocumentOpenForURL() looks in.
    QList<QUrl> openUrls;

    explicit RecordingServices(QStringList* l) : log(l) {}
    void rec(const QString& s) { log->append(s); }

    void createDocumentController() override { rec("createDocumentController"); }
    void registerContentProtocol() override { rec("registerContentProtocol"); }
    // Kept apart from the log: the start sweeps before anything else, every time.
    QDateTime sweptBefore;
    void sweepAbandonedTemporaryFiles(const QDateTime& startedAt) override { sweptBefore = startedAt; }
    // Flags are logged as numbers, so true becomes "restoreCloudDatabase:1". A test looking for
    // such an entry has to include the suffix or search by substring.
    void restoreCloudDatabase(bool db2) override { rec(QString("restoreCloudDatabase:%1").arg(db2)); }
    void syncNotesFromCloud() override { rec("syncNotesFromCloud"); }
    bool openDatabase() override { rec("openDatabase"); return dbOpens; }
    void showDatabaseFailure() override { rec("showDatabaseFailure"); }
    void createStorage() override { rec("createStorage"); }
    void loadBookmarkLists() override { rec("loadBookmarkLists"); }
    void readTabHistory() override { rec("readTabHistory"); }
    void migrateStyleAndFontDefaults() override { rec("migrateStyleAndFontDefaults"); }
    void loadShelfIcons() override { rec("loadShelfIcons"); }
    void buildFoldersTree() override { rec("buildFoldersTree"); }
    void rebuildLibrarySearchIndex() override { rec("rebuildLibrarySearchIndex"); }
    void createTextEncodingMenu() override { rec("createTextEncodingMenu"); }
    QList<QVariantList> temporaryTabGroups() override { rec("temporaryTabGroups"); return tempGroups; }
    void moveTempTabsToClosedTabs() override { rec("moveTempTabsToClosedTabs"); }
    void buildColorMenu() override { rec("buildColorMenu"); }
    void buildNoteColorMenu() override { rec("buildNoteColorMenu"); }
    void buildLineMenu() override { rec("buildLineMenu"); }
    bool hasAnyWindow() override { return windows; }
    void newDocumentInTab() override { rec("newDocumentInTab"); windows = true; }
    QUrl fileURLForBookId(qint64 id) override { return books.value(id); }
    void startFileAccess(qint64 id) override { rec(QString("start:%1").arg(id)); }
    void stopFileAccess(qint64 id) override { rec(QString("stop:%1").arg(id)); }
    bool isDocumentOpenForURL(const QUrl& u) override { return openUrls.contains(u); }
    // A URL containing "fail" is logged and counted as open but reported as not opened, so a test
    // chooses the failing book by its file name.
    bool openNewDocumentInWindowWithURL(const QUrl& u) override
    {
        rec("window:" + u.toString());
        openUrls.append(u);
        return !u.toString().contains("fail");
    }
    // A negative index means no particular place and logs "tab:<url>"; index 2 would log
    // "tab@2:<url>". A search for the prefix "tab:" therefore finds only the opens without a
    // place.
    bool openNewDocumentInTabWithURL(const QUrl& u, int tabIndex) override
    {
        rec(tabIndex < 0 ? "tab:" + u.toString() : QString("tab@%1:%2").arg(tabIndex).arg(u.toString()));
        openUrls.append(u);
        return !u.toString().contains("fail");
    }
    void insertClosedTabGroup(const QVariantList& items) override { rec(QString("closedGroup:%1").arg(items.size())); }
    void openDocumentWithContentsOfURL(const QUrl& u) override { rec("open:" + u.toLocalFile()); windows = true; }
    void openDocumentWithContentsOfURL2(const QUrl& u) override { rec("open2:" + u.toString()); }
    void saveAllDocumentsPersistentChangesPeriodically(int c) override { rec(QString("periodic:%1").arg(c)); }
    // The "+last" ending tells a save that was handed the last window's tabs from a plain one. The
    // tests expect the plain name, so they also check that the list passed was empty.
    void saveTemporaryTabs(const QVariantList& lastWindowTabs) override
    {
        rec(lastWindowTabs.isEmpty() ? QStringLiteral("saveTemporaryTabs") : QStringLiteral("saveTemporaryTabs+last"));
    }
    void saveAllDocumentsPersistentChanges() override { rec("saveAllDocuments"); }
    // Answers at once whatever the time limit, so a wait that runs out is not covered here.
    bool waitForHistoryWrites(int) override { rec("waitForHistoryWrites"); return true; }
    void stopBackgroundWork() override { rec("stopBackgroundWork"); }
    void cleanRecentReadings() override { rec("cleanRecentReadings"); }
    void closeDatabase() override { rec("closeDatabase"); }
    void syncCloudCache(bool to) override { rec(QString("syncCloudCache:%1").arg(to)); }
    void syncCloudCovers(bool to) override { rec(QString("syncCloudCovers:%1").arg(to)); }
    void copyCloudDatabaseToCloudFolder() override { rec("copyCloudDatabaseToCloudFolder"); }
    void unregisterContentProtocol() override { rec("unregisterContentProtocol"); }
};

// Members are destroyed in reverse order: the delegate goes first and takes the services it owns
// with it, and only then the log they write to. Declaring log after delegate would break that.
struct Fixture {
    wftest::ScopedXdg xdg;
    QStringList log;
    // Not owned: it points into the object held by the delegate and is valid only while the
    // delegate lives.
    RecordingServices* services;
    std::unique_ptr<AppDelegate> delegate;

    Fixture()
    {
        auto s = std::make_unique<RecordingServices>(&log);
        // The pointer has to be taken before the move below, which leaves s empty.
        services = s.get();
        delegate = std::make_unique<AppDelegate>(std::move(s));
        // The pending switch is reached through free functions and not through the delegate, so a
        // value set by an earlier test could otherwise decide how this one quits.
        resetPendingCloudSwitch();
    }
    // The folder comes from a static function and not from this fixture's xdg, so two fixtures
    // alive together get the same answer at any one moment.
    QString marker(const char* name) const { return wf::AppFolders::applicationSupportFolder() + "/" + name; }
};

// The steps from opening the library to the text encoding menu, with cloud sync off. The launch
// test compares it as an exact list, so a step added, dropped or moved in the delegate must be
// changed here too.
const QStringList kLibraryOrder{"openDatabase",       "createStorage",  "loadBookmarkLists",
                                "readTabHistory",     "migrateStyleAndFontDefaults",
                                "loadShelfIcons",     "buildFoldersTree", "rebuildLibrarySearchIndex",
                                "createTextEncodingMenu"};

} // namespace

TEST(Startup, SystemVersionCode)
{
    // The expected codes read as hexadecimal digits: 10.14.6 is 0x10E6, which is 4326, and 11.0.0
    // is 0x1100, which is 4352. By that layout 10.15.15 is 0x10FF, or 4351, still just below 11.
    EXPECT_EQ(AppDelegate::computeSystemVersionCode(10, 14, 6), 4326);
    EXPECT_LT(AppDelegate::computeSystemVersionCode(10, 15, 15), 4352);
    EXPECT_EQ(AppDelegate::computeSystemVersionCode(11, 0, 0), 4352);
    Fixture f;
    f.delegate->applicationWillFinishLaunching();
    EXPECT_GE(AppDelegate::systemVersionCode(), 4352);
    EXPECT_EQ(f.log, (QStringList{"createDocumentController", "registerContentProtocol"}));
}

TEST(Startup, FirstLaunchOrderAndMarkers)
{
    Fixture f;
    f.delegate->applicationDidFinishLaunching();
    // The sweep also runs, but its recorder keeps out of the log, so the list starts with
    // openDatabase.
    QStringList expected = kLibraryOrder;
    expected << "moveTempTabsToClosedTabs" << "buildColorMenu" << "buildNoteColorMenu" << "buildLineMenu"
             << "newDocumentInTab";
    EXPECT_EQ(f.log, expected);
    EXPECT_TRUE(f.delegate->didCompleteInitialisation());
    EXPECT_TRUE(f.delegate->savingTimer()->isActive());
    EXPECT_EQ(f.delegate->savingTimer()->interval(), 30000);
    EXPECT_TRUE(QFileInfo::exists(f.marker("crash.tmp")));
    EXPECT_TRUE(QFileInfo::exists(f.marker("db2.tmp")));
    // Temporaries of writes cut short in an earlier run are swept.
    EXPECT_TRUE(f.services->sweptBefore.isValid());
    EXPECT_LE(f.services->sweptBefore, QDateTime::currentDateTime());

    f.log.clear();
    f.delegate->applicationWillTerminate();
    EXPECT_EQ(f.log, (QStringList{"saveAllDocuments", "saveTemporaryTabs", "waitForHistoryWrites",
                                  "stopBackgroundWork", "cleanRecentReadings", "closeDatabase",
                                  "unregisterContentProtocol"}));
    EXPECT_TRUE(f.delegate->isQuiting());
    // A clean quit removes crash.tmp, which is how the next start tells it from a killed run;
    // db2.tmp is meant to outlast the quit.
    EXPECT_FALSE(QFileInfo::exists(f.marker("crash.tmp")));
    EXPECT_TRUE(QFileInfo::exists(f.marker("db2.tmp")));
    // A second terminate (signal after quit) does nothing.
    f.log.clear();
    f.delegate->applicationWillTerminate();
    EXPECT_TRUE(f.log.isEmpty());
}

TEST(Startup, CloudSyncAfterAKilledRunSkipsTheDatabaseRestore)
{
    Fixture f;
    f.xdg.defaults().setBool("CNotesSyncCloud", true);
    ASSERT_TRUE(wftest::writeFile(f.marker("crash.tmp"), ""));
    ASSERT_TRUE(wftest::writeFile(f.marker("db2.tmp"), ""));
    ASSERT_EQ(f.delegate->initDataLib(), 0);
    EXPECT_TRUE(f.delegate->crashedLastRun());
    EXPECT_EQ(f.log.first(), "syncNotesFromCloud");
    // The entry would carry a ":0" or ":1" ending, and contains() on the list matches whole
    // entries only, hence the search in the joined text.
    EXPECT_FALSE(f.log.join(",").contains("restoreCloudDatabase"));

    // The counterpart without crash.tmp: the restore now comes first and is passed true, with
    // db2.tmp on disk, before the notes are synced.
    Fixture clean;
    clean.xdg.defaults().setBool("CNotesSyncCloud", true);
    ASSERT_TRUE(wftest::writeFile(clean.marker("db2.tmp"), ""));
    ASSERT_EQ(clean.delegate->initDataLib(), 0);
    EXPECT_EQ(clean.log.mid(0, 2), (QStringList{"restoreCloudDatabase:1", "syncNotesFromCloud"}));
}

TEST(Startup, LibraryThatWillNotOpenStopsLaunch)
{
    Fixture f;
    f.services->dbOpens = false;
    f.delegate->applicationDidFinishLaunching();
    EXPECT_EQ(f.log, (QStringList{"openDatabase", "showDatabaseFailure"}));
    EXPECT_FALSE(f.delegate->didCompleteInitialisation());
    EXPECT_FALSE(f.delegate->savingTimer()->isActive());
    // The markers appear only once the library has opened, so a failed launch is not taken for a
    // killed run next time.
    EXPECT_FALSE(QFileInfo::exists(f.marker("crash.tmp")));
    EXPECT_FALSE(QFileInfo::exists(f.marker("db2.tmp")));
    // Quitting now saves no documents and no history.
    f.log.clear();
    f.delegate->applicationWillTerminate();
    EXPECT_FALSE(f.log.contains("saveAllDocuments"));
    EXPECT_FALSE(f.log.contains("saveTemporaryTabs"));
    // Nor does it reach for the library it could not open.
    EXPECT_EQ(f.log, QStringList{"unregisterContentProtocol"});
}

TEST(Startup, AFailedLaunchKeepsTheMarkerOfAnEarlierUncleanExit)
{
    Fixture f;
    f.xdg.defaults().setBool("CNotesSyncCloud", true);
    ASSERT_TRUE(wftest::writeFile(f.marker("crash.tmp"), ""));
    f.services->dbOpens = false;
    f.delegate->applicationDidFinishLaunching();
    f.log.clear();
    f.delegate->applicationWillTerminate();
    EXPECT_FALSE(f.log.contains("cleanRecentReadings"));
    EXPECT_FALSE(f.log.contains("closeDatabase"));
    EXPECT_FALSE(f.log.contains("copyCloudDatabaseToCloudFolder"));
    // The marker must outlive both the failed launch and its quit; otherwise the next start would
    // forget the earlier kill and restore the cloud database after all.
    EXPECT_TRUE(QFileInfo::exists(f.marker("crash.tmp")));
    EXPECT_FALSE(QFileInfo::exists(f.marker("db2.tmp")));
}

TEST(Startup, OpenRequestsBeforeLaunchAreQueuedNotDropped)
{
    Fixture f;
    // The file request is logged later as "open:" with a local path, the link as "open2:" with its
    // query intact. Playing the file open also sets windows, so hasAnyWindow() is true from then
    // on.
    f.delegate->application_openFile("/books/a.epub");
    f.delegate->handleGetURLEvent("wfbook://localhost/12?pageidx=3");
    EXPECT_TRUE(f.log.isEmpty());
    f.delegate->applicationDidFinishLaunching();
    EXPECT_TRUE(f.log.contains("open:/books/a.epub"));
    EXPECT_TRUE(f.log.contains("open2:wfbook://localhost/12?pageidx=3"));
    // Launched by a file: no untitled library tab.
    EXPECT_FALSE(f.log.contains("newDocumentInTab"));
    f.log.clear();
    f.delegate->openItems({"/books/b.pdf"});
    EXPECT_EQ(f.log, QStringList{"open:/books/b.pdf"});
}

TEST(Startup, RestoreOnStartupReopensTemporaryGroups)
{
    Fixture f;
    f.xdg.defaults().setBool("CRestoreOnStartup", true);
    f.services->books = {{1, QUrl::fromLocalFile("/b/one.epub")}, {2, QUrl::fromLocalFile("/b/fail.epub")},
                         {3, QUrl::fromLocalFile("/b/three.epub")}};
    // Item by item: 2 fails, 0 and 99 name no book, the channel location makes the window, 1
    // becomes a tab, the http address is passed over, the second 1 is already open, and 3 becomes
    // a tab. Eight items give four open calls.
    f.services->tempGroups = {
        {QVariantMap{{"BookID", 2}}, QVariantMap{{"BookID", 0}}, QVariantMap{{"BookID", 99}},
         QVariantMap{{"url", "channel://localhost/folder/4"}}, QVariantMap{{"BookID", 1}},
         QVariantMap{{"url", "http://elsewhere/"}}, QVariantMap{{"BookID", 1}}, QVariantMap{{"BookID", 3}}}};
    f.delegate->applicationDidFinishLaunching();
    QStringList opened;
    for (const QString& s : f.log)
        if (s.startsWith("window:") || s.startsWith("tab:"))
            opened << s;
    // A failed first item leaves the next to make the window; unknown ids,
    // other schemes and an already open book are skipped.
    EXPECT_EQ(opened, (QStringList{"window:file:///b/fail.epub", "window:channel://localhost/folder/4",
                                   "tab:file:///b/one.epub", "tab:file:///b/three.epub"}));
    EXPECT_FALSE(f.log.contains("moveTempTabsToClosedTabs"));
    // Every started access is stopped.
    EXPECT_EQ(f.log.filter("start:").size(), f.log.filter("stop:").size());
}

TEST(SavingTimer, TicksSaveInTheirRhythm)
{
    Fixture f;
    f.delegate->applicationDidFinishLaunching();
    f.log.clear();
    // Ticks are fired by hand, so the test need not wait for the 30-second timer. The number
    // passed on is a running count that the later ticks continue at 6.
    for (int i = 0; i < 5; ++i)
        f.delegate->fireSavingActions();
    EXPECT_EQ(f.log, (QStringList{"periodic:1", "periodic:2", "periodic:3", "periodic:4", "periodic:5"}));
    f.log.clear();
    f.delegate->setDocsChanged();
    f.delegate->fireSavingActions();
    f.delegate->fireSavingActions();
    // Tabs are saved on the first tick after a change, and that save uses the change up: tick 7 is
    // back to the periodic save alone.
    EXPECT_EQ(f.log, (QStringList{"periodic:6", "saveTemporaryTabs", "periodic:7"}));
}

TEST(Shutdown, PendingCloudSwitch)
{
    Fixture on;
    on.delegate->applicationDidFinishLaunching();
    // Set after launch, so the launch itself ran with sync off and only the quit acts on the
    // switch.
    setPendingCloudSwitch(true);
    on.log.clear();
    on.delegate->applicationWillTerminate();
    EXPECT_TRUE(on.xdg.defaults().boolForKey("CNotesSyncCloud"));
    const int cache = on.log.indexOf("syncCloudCache:1");
    ASSERT_GE(cache, 0);
    // Taking everything from the cache sync to the end of the log also proves that nothing else
    // runs in between or after.
    EXPECT_EQ(on.log.mid(cache), (QStringList{"syncCloudCache:1", "syncCloudCovers:1",
                                              "copyCloudDatabaseToCloudFolder", "unregisterContentProtocol"}));
    // -1 means no switch is waiting; the quit has used it up.
    EXPECT_EQ(pendingCloudSwitch(), -1);

    // A pending value equal to the current setting does nothing.
    Fixture same;
    same.delegate->applicationDidFinishLaunching();
    setPendingCloudSwitch(false);
    same.log.clear();
    same.delegate->applicationWillTerminate();
    EXPECT_TRUE(same.log.filter("syncCloud").isEmpty());
    EXPECT_FALSE(same.log.contains("copyCloudDatabaseToCloudFolder"));
}

TEST(Preferences, LegacyFontIndexMigratesOnce)
{
    wftest::ScopedXdg xdg;
    xdg.defaults().setInteger("CDuduDIFirstFontMode", 3);
    xdg.defaults().setInteger("BookStyle", 2);
    migrateStyleAndFontDefaults();
    EXPECT_EQ(xdg.defaults().stringForKey("CPrefTextFont"), "TimesNewRomanPSMT");
    // Removing the old key is what makes the migration happen once: with it gone, the second call
    // below leaves Georgia alone.
    EXPECT_FALSE(xdg.defaults().hasPersistentValue("CDuduDIFirstFontMode"));
    EXPECT_EQ(CPrefDefaults::currentPageStyle(), 2);
    xdg.defaults().setString("CPrefTextFont", "Georgia");
    migrateStyleAndFontDefaults();
    EXPECT_EQ(textFontName(), "Georgia");
    // Verdana at 8 is the last index that the migration accepts here, which is why 9 is the value
    // tried below.
    EXPECT_EQ(textFontIndexOfName("Verdana"), 8);
    EXPECT_EQ(textFontIndexOfName("Comic Sans"), -1);
    EXPECT_EQ(textFontNameAtIndex(0), "Default");
    // An index past the built-in fonts names none: it is dropped, and the
    // reading font stays as it was.
    xdg.defaults().setInteger("CDuduDIFirstFontMode", 9);
    migrateStyleAndFontDefaults();
    EXPECT_EQ(textFontName(), "Georgia");
    EXPECT_FALSE(xdg.defaults().hasPersistentValue("CDuduDIFirstFontMode"));
    EXPECT_EQ(textFontNameAtIndex(9), "Default");
}

TEST(Shutdown, TheEndOfTheSessionSavesEverythingAndTheApplicationGoesOn)
{
    Fixture f;
    // Before the library is open there is nothing to save.
    f.delegate->commitData();
    EXPECT_TRUE(f.log.isEmpty());

    f.delegate->applicationDidFinishLaunching();
    f.log.clear();
    f.delegate->commitData();
    // These are the same first three steps as in a quit, without the ones that stop work and close
    // the library.
    EXPECT_EQ(f.log, (QStringList{"saveAllDocuments", "saveTemporaryTabs", "waitForHistoryWrites"}));
    // Nothing is closed: a cancelled logout leaves a working application.
    EXPECT_FALSE(f.delegate->isQuiting());
    EXPECT_TRUE(f.delegate->savingTimer()->isActive());
    // The marker stays until a real quit, so a session that ends the process without one is
    // treated as a killed run at the next start.
    EXPECT_TRUE(QFileInfo::exists(f.marker("crash.tmp")));

    f.delegate->applicationWillTerminate();
    f.log.clear();
    f.delegate->commitData();
    EXPECT_TRUE(f.log.isEmpty());
}
