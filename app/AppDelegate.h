#pragma once
// The life of the application: what happens before and after launch, how the
// library data is opened, the 30-second saving timer, and the order of
// shut-down. Also the home of the folder and per-book-information services.
#include "app/AppServices.h"
#include "app/ShelfHistory.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <memory>

class QMenu;
class Article;
class CTabDoc;
class Folder;
class FoldersTree;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(std::unique_ptr<AppServices> services, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The delegate of the running application (null before one exists).
    static AppDelegate* shared();

    // Registers the bundled defaults ("PreferencesDefaults": registration
    // domain and resettable initial values). Once per process.
    static void initialize();

    // Operating-system version code: patch + minor×16 + (256 unless major is
    // 10) + 4096; 4256 until launch sets it. A current system: 4352.
    static int systemVersionCode();
    static int computeSystemVersionCode(int major, int minor, int patch);

    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    int initDataLib();  // 0, or -1 when the library can't be opened
    void applicationWillTerminate();
    // The desktop session is about to end: everything unsaved is written now, as at a
    // quit, but the application goes on (the logout may yet be cancelled).
    void commitData();

    // Files and links handed to the application: opened at once after
    // launch completed, queued before that (never dropped).
    void openItems(const QStringList& items);
    bool application_openFile(const QString& path);  // during launch: marks launched-by-file
    void handleGetURLEvent(const QString& url);

    void fireSavingActions();
    void reopenTabGroup(const QVariantList& items);
    // A recently closed group asked back: its tabs reopen, it leaves the
    // closed list, and the history is written at the next tick.
    void openHistoryTabs(const ShelfHistoryPtr& group);
    // A window closes: its tab items (library folders skipped) become a new
    // recently-closed group.
    void saveClosedTabs(const QVariantList& tabItems);
    void showSplashWindow(bool show);

    bool isQuiting() const { return _inQuiting; }
    void setDocsChanged() { _bDocsChanged = true; }
    bool docsChanged() const { return _bDocsChanged; }
    bool didCompleteInitialisation() const { return m_didCompleteInitialisation; }
    void doSafeInitialisation() { m_didCompleteInitialisation = true; }
    bool applicationShouldOpenUntitledFile() const { return m_didCompleteInitialisation; }
    bool crashedLastRun() const { return _bCrash; }
    int savedTimes() const { return m_savedTimes; }
    int freezeAnimation() const { return _freezeAnimation; }
    void setFreezeAnimation(int v) { _freezeAnimation = v; }
    QTimer* savingTimer() { return &m_timer; }

    // The document of the main window's window controller: the tab in
    // front in the book window in front; null when no document is shown.
    CTabDoc* currentDocument() const;

    // The side bar's folder tree, made when the library opened (null before).
    FoldersTree* foldersTree() const;
    // Every folder of the library; none while it is not open.
    QList<Folder*> folders() const;

    // Per-book information and fingerprints.
    static QString getFingerPrintfForFile(const QString& path);
    static QString fingerPrintfForFile(const QString& path);
    static QString fingerPrintfForArticle(Article* article);

    // How long shut-down waits for the last tab-history write it queued.
    static constexpr int kHistoryWriteWaitMs = 3000;

private:
    void openItemNow(const QString& item);

    std::unique_ptr<AppServices> m_services;
    QTimer m_timer;
    int m_savedTimes = 0;
    bool _bCrash = false;
    bool _bDocsChanged = false;
    bool m_didCompleteInitialisation = false;
    bool _launchedByFile = false;
    bool _inQuiting = false;
    bool m_terminated = false;
    bool m_libraryOpened = false;
    int _freezeAnimation = 0;
    QStringList m_pendingItems;
};
