#include "app/AppDelegate.h"

#include "app/CDocumentController.h"
#include "app/CPreferenceController.h"
#include "app/CPrefDefaults.h"
#include "app/CTabDoc.h"
#include "app/ITabWindowController.h"
#include "formats/Fingerprint.h"
#include "library/Database.h"
#include "library/FoldersTree.h"
#include "platform/AppFolders.h"
#include "platform/Defaults.h"
#include "platform/Paths.h"
#include "platform/StoredNames.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace {

AppDelegate* g_shared = nullptr;
int g_systemVersionCode = 4256;

const QString kCrashMarker = QStringLiteral("crash.tmp");
const QString kDb2Marker = QStringLiteral("db2.tmp");

QString markerPath(const QString& name)
{
    return wf::AppFolders::applicationSupportFolder() + QLatin1Char('/') + name;
}

bool createEmptyFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
}

// Items are absolute file paths or URLs with a scheme ("wfbook://…", "file://…").
QUrl itemToUrl(const QString& item)
{
    if (item.startsWith(QLatin1Char('/')))
        return QUrl::fromLocalFile(item);
    return QUrl(item, QUrl::StrictMode);
}

} // namespace

AppDelegate::AppDelegate(std::unique_ptr<AppServices> services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
    g_shared = this;
    m_timer.setInterval(30000);
    connect(&m_timer, &QTimer::timeout, this, &AppDelegate::fireSavingActions);
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

AppDelegate::~AppDelegate()
{
    if (g_shared == this)
        g_shared = nullptr;
}

AppDelegate* AppDelegate::shared() { return g_shared; }

void AppDelegate::initialize()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    wf::Defaults::standard().registerFromResource(wf::Paths::resourcePath(QStringLiteral("PreferencesDefaults.plist")));
}

int AppDelegate::computeSystemVersionCode(int major, int minor, int patch)
{
    return patch + minor * 16 + (major != 10 ? 256 : 0) + 4096;
}

int AppDelegate::systemVersionCode() { return g_systemVersionCode; }

void AppDelegate::applicationWillFinishLaunching()
{
    // Linux is no macOS 10.x: report a current system so the modern paths run.
    g_systemVersionCode = computeSystemVersionCode(14, 0, 0);
    // Menus, toolbars and keys reach the document in front, its window and
    // the application, in that order.
    installActionChain();
    m_services->createDocumentController();
    m_services->registerContentProtocol();
    // The shared page-changed, history-changed and display-mode-changed names
    // are constants of the views; the 'GURL' handler is handleGetURLEvent,
    // reached through the single-instance hand-over.
}

int AppDelegate::initDataLib()
{
    const QString crashPath = markerPath(kCrashMarker);
    const QString db2Path = markerPath(kDb2Marker);
    _bCrash = QFileInfo::exists(crashPath);
    const bool db2Existed = QFileInfo::exists(db2Path);
    m_services->sweepAbandonedTemporaryFiles(QDateTime::currentDateTime());

    if (isNotesSyncCloudOn()) {
        if (!_bCrash)
            m_services->restoreCloudDatabase(db2Existed);
        m_services->syncNotesFromCloud();
    }

    if (!m_services->openDatabase()) {
        m_services->showDatabaseFailure();
        return -1;
    }
    m_libraryOpened = true;
    // A library only read (its folder full or not writable) leaves the
    // data folder as it is: no markers, no index, no tab history written.
    m_libraryReadOnly = m_services->isLibraryReadOnly();
    wf::AppFolders::setSupportFolderReadOnly(m_libraryReadOnly);
    m_services->createStorage();
    m_services->loadBookmarkLists();
    m_services->readTabHistory();
    m_services->migrateStyleAndFontDefaults();
    m_services->loadShelfIcons();
    m_services->buildFoldersTree();
    if (!m_libraryReadOnly)
        m_services->rebuildLibrarySearchIndex();
    m_services->createTextEncodingMenu();

    if (m_libraryReadOnly)
        return 0;
    if (!_bCrash)
        createEmptyFile(crashPath);
    if (!db2Existed)
        createEmptyFile(db2Path);
    return 0;
}

void AppDelegate::applicationDidFinishLaunching()
{
    if (initDataLib() < 0)
        return;
    doSafeInitialisation();
    showSplashWindow(false);

    if (wf::Defaults::standard().boolForKey(QStringLiteral("CRestoreOnStartup"))) {
        const QList<QVariantList> groups = m_services->temporaryTabGroups();
        for (const QVariantList& group : groups)
            reopenTabGroup(group);
    } else {
        m_services->moveTempTabsToClosedTabs();
    }

    m_services->buildColorMenu();
    m_services->buildNoteColorMenu();
    m_services->buildLineMenu();

    // Requests that came in while the library was not open yet.
    const QStringList pending = std::exchange(m_pendingItems, {});
    for (const QString& item : pending)
        openItemNow(item);

    if (!_launchedByFile && !m_services->hasAnyWindow())
        m_services->newDocumentInTab();

    m_timer.start();
}

namespace {

// A location of the library that a library tab shows (its folders, lists,
// searches and bookmark lists), or a folder of books on disk.
bool isLibraryLocation(const QString& url)
{
    static const QStringList schemes = {QStringLiteral("channel://"), QStringLiteral("search://"),
                                        QStringLiteral("list://"),    QStringLiteral("bmlist://"),
                                        QStringLiteral("nlist://"),   QStringLiteral("glist://"),
                                        QStringLiteral("file://")};
    for (const QString& scheme : schemes)
        if (url.startsWith(scheme))
            return true;
    return false;
}

} // namespace

void AppDelegate::reopenTabGroup(const QVariantList& items)
{
    bool haveLast = false;
    for (const QVariant& v : items) {
        const QVariantMap item = v.toMap();
        QUrl url;
        const QString urlString = item.value(wf::History::Url).toString();
        qint64 bookId = 0;
        if (isLibraryLocation(urlString)) {
            url = QUrl(urlString);
        } else if (item.contains(wf::History::BookID)) {
            bookId = item.value(wf::History::BookID).toLongLong();
            if (bookId < 1)
                continue;
            url = m_services->fileURLForBookId(bookId);
            if (url.isEmpty())
                continue;
            m_services->startFileAccess(bookId);
            if (m_services->isDocumentOpenForURL(url)) {
                m_services->stopFileAccess(bookId);
                continue;
            }
        } else {
            continue;
        }
        // A group of one closed tab comes back as a tab of the window in
        // front; a closed window's tabs come back together in a window.
        const bool asTab = haveLast || (items.size() == 1 && m_services->hasAnyWindow());
        // A tab closed alone takes its place in the row again.
        const int place = items.size() == 1 ? item.value(wf::History::TabIndex, -1).toInt() : -1;
        const bool opened = asTab ? m_services->openNewDocumentInTabWithURL(url, place)
                                  : m_services->openNewDocumentInWindowWithURL(url);
        if (bookId > 0)
            m_services->stopFileAccess(bookId);
        haveLast = haveLast || opened;
    }
}

void AppDelegate::openHistoryTabs(const ShelfHistoryPtr& group)
{
    if (!group)
        return;
    reopenTabGroup(group->items());
    removeClosedTabGroup(group);
    setDocsChanged();
}

void AppDelegate::fireSavingActions()
{
    ++m_savedTimes;
    m_services->saveAllDocumentsPersistentChangesPeriodically(m_savedTimes);
    if (_bDocsChanged && !m_libraryReadOnly) {
        m_services->saveTemporaryTabs();
        _bDocsChanged = false;
    }
}

void AppDelegate::saveClosedTabs(const QVariantList& tabItems)
{
    if (tabItems.isEmpty() || _inQuiting)
        return;
    m_lastWindowTabs = m_closingLastWindow ? tabItems : QVariantList{};
    m_services->insertClosedTabGroup(tabItems);
    setDocsChanged();
}

void AppDelegate::lastWindowClosed()
{
    if (!m_didCompleteInitialisation || _inQuiting)
        return;
    terminate(nullptr);
}

QVariantList AppDelegate::takeLastWindowTabs()
{
    // Closing the last window is quitting (ours or the toolkit's): its tabs
    // are the session's, kept for the next start like those a quit leaves
    // open, and no closed group.
    QVariantList tabs = std::exchange(m_lastWindowTabs, {});
    const QList<ShelfHistoryPtr>& closed = closedTabGroups();
    if (tabs.isEmpty() || closed.isEmpty() || closed.first()->items() != tabs)
        return {};
    removeClosedTabGroup(closed.first());
    return tabs;
}

void AppDelegate::showSplashWindow(bool show)
{
    // Launch never opens the splash window; there is nothing to order out.
    Q_UNUSED(show);
}

void AppDelegate::applicationWillTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    _inQuiting = true;
    m_timer.stop();

    if (m_didCompleteInitialisation) {
        m_services->saveAllDocumentsPersistentChanges();
        if (!m_libraryReadOnly) {
            m_services->saveTemporaryTabs(takeLastWindowTabs());
            // The history is written on the store's thread: let the last write
            // land, but never hang the quit for long.
            if (!m_services->waitForHistoryWrites(kHistoryWriteWaitMs))
                qWarning("quit: the tab history was not written in time");
        }
    }
    // A launch that never opened the library leaves its files alone: no
    // second attempt to open them at quit, no copy of them to the cloud, and
    // the marker of an earlier unclean exit stays for the next launch.
    if (m_libraryOpened) {
        // The books are saved: their search and index threads stop before
        // the library they write into closes.
        m_services->stopBackgroundWork();
        if (!m_libraryReadOnly)
            m_services->cleanRecentReadings();
        m_services->closeDatabase();
    }

    const int pending = pendingCloudSwitch();
    if (pending == 0 || pending == 1) {
        const bool on = pending == 1;
        if (on != isNotesSyncCloudOn()) {
            wf::Defaults::standard().setBool(QStringLiteral("CNotesSyncCloud"), on);
            m_services->syncCloudCache(on);
            m_services->syncCloudCovers(on);
        }
        resetPendingCloudSwitch();
    }
    // A library only read made no marker, and has nothing new to copy.
    if (m_libraryOpened && !m_libraryReadOnly) {
        if (isNotesSyncCloudOn())
            m_services->copyCloudDatabaseToCloudFolder();
        QFile::remove(markerPath(kCrashMarker));
    }
    m_services->unregisterContentProtocol();
    wf::Defaults::standard().synchronize();
}

bool AppDelegate::commitData(const std::function<bool()>& mayAsk)
{
    if (m_terminated || !m_didCompleteInitialisation)
        return true;
    if (!m_services->mayQuit(mayAsk))
        return false;
    m_services->saveAllDocumentsPersistentChanges();
    if (!m_libraryReadOnly)
        m_services->saveTemporaryTabs();
    _bDocsChanged = false;
    if (!m_services->waitForHistoryWrites(kHistoryWriteWaitMs))
        qWarning("session end: the tab history was not written in time");
    wf::Defaults::standard().synchronize();
    return true;
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (event->type() != QEvent::Quit || watched != app)
        return QObject::eventFilter(watched, event);
    applicationWillTerminate();
    // Now the application closes its windows and leaves its loop.
    static_cast<QObject*>(app)->event(event);
    // A window that would not close cancels a quit; ours have been shut
    // down already, so the quit goes on.
    if (!event->isAccepted())
        QCoreApplication::exit(0);
    return true;
}

bool AppDelegate::application_openFile(const QString& path)
{
    _launchedByFile = true;
    openItems({path});
    return false;
}

void AppDelegate::handleGetURLEvent(const QString& url)
{
    if (url.isEmpty())
        return;
    openItems({url});
}

void AppDelegate::openItems(const QStringList& items)
{
    // A second start without books: the running one comes to the front,
    // with the library when it has no window left.
    if (items.isEmpty() && m_didCompleteInitialisation && !_inQuiting) {
        if (ITabWindowController* front = CTabDoc::mainWindowController())
            front->showWindow();
        else
            m_services->newDocumentInTab();
        return;
    }
    for (const QString& item : items) {
        if (!m_didCompleteInitialisation) {
            if (!item.isEmpty())
                m_pendingItems.append(item);
            continue;
        }
        openItemNow(item);
    }
}

void AppDelegate::openItemNow(const QString& item)
{
    if (_inQuiting)
        return;
    const QUrl url = itemToUrl(item);
    if (!url.isValid() || url.isEmpty()) {
        qWarning("open: not a file or link: %s", qPrintable(item));
        return;
    }
    if (url.isLocalFile())
        m_services->openDocumentWithContentsOfURL(url);
    else
        m_services->openDocumentWithContentsOfURL2(url);
}

CTabDoc* AppDelegate::currentDocument() const
{
    ITabWindowController* main = CTabDoc::mainWindowController();
    const CDocumentController* controller = CDocumentController::sharedDocumentController();
    if (!main || !controller)
        return nullptr;
    for (CTabDoc* doc : controller->documents())
        if (doc->windowController() == main)
            return doc;
    return nullptr;
}

FoldersTree* AppDelegate::foldersTree() const { return FoldersTree::shared(); }

QList<Folder*> AppDelegate::folders() const
{
    // Never the first open of the library: that is launch's to do.
    Database* db = m_libraryOpened ? Database::sharedDatabase() : nullptr;
    return db ? db->arrayOfAllFolders() : QList<Folder*>();
}

// ---- fingerprints of files and library items ---------------------------------------

QString AppDelegate::getFingerPrintfForFile(const QString& path) { return fingerprintOfFile(path); }

QString AppDelegate::fingerPrintfForFile(const QString& path)
{
    Database* db = Database::sharedDatabase();
    return fingerPrintfForArticle(db ? db->articleFromFilePath(path) : nullptr);
}

QString AppDelegate::fingerPrintfForArticle(Article* article) { return ::fingerPrintfForArticle(article); }
