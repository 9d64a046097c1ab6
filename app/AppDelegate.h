#pragma once
// The life of the application: what happens before and after launch, how the
// library data is opened, the 30-second saving timer, and the order of
// shut-down. Also the home of the folder and per-book-information services.
#include "app/AppServices.h"
#include "app/ShelfHistory.h"
#include "platform/ActionRouter.h"
#include "platform/OpenWith.h"

#include <QObject>
#include <QPointer>

#include <optional>
#include <QStringList>
#include <QTimer>
#include <QHash>

#include <memory>

class QAction;
class QMenu;
class Article;
class CPreferenceController;
class CTabDoc;
class Folder;
class FoldersTree;

class AppDelegate : public QObject, public wf::IActionResponder {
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
    // Notes that could not be written are asked about when mayAsk answers
    // yes (the session lets the application ask): false, the reader chose
    // to stay and the session's end is to be cancelled.
    bool commitData(const std::function<bool()>& mayAsk = {});
    // A quit of the application object (the Quit command, SIGTERM, SIGINT,
    // SIGHUP) first runs the orderly shut-down and only then lets the
    // windows close: Qt closes every window before it reports the quit, and
    // a book window closing on its own would record its tabs as a closed
    // group and close its documents out of order. Watched from the start.
    bool eventFilter(QObject* watched, QEvent* event) override;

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
    // The last window is being closed by its close button: closing it quits,
    // and its tabs are kept as a quit keeps the open ones, not as a closed
    // group.
    void setClosingLastWindow(bool closing) { m_closingLastWindow = closing; }
    // No window of the application is left: it quits (once launched, and
    // unless it is quitting already).
    void lastWindowClosed();
    void showSplashWindow(bool show);

    bool isQuiting() const { return _inQuiting; }
    void setDocsChanged() { _bDocsChanged = true; }
    bool docsChanged() const { return _bDocsChanged; }
    bool didCompleteInitialisation() const { return m_didCompleteInitialisation; }
    void doSafeInitialisation() { m_didCompleteInitialisation = true; }
    bool applicationShouldOpenUntitledFile() const { return m_didCompleteInitialisation; }
    bool crashedLastRun() const { return _bCrash; }
    // The library could only be opened read-only: nothing is written into
    // the data folder in this run.
    bool libraryReadOnly() const { return m_libraryReadOnly; }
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

    // ---- menus (app/AppDelegateMenus.cpp) ------------------------------------------------------
    // The menus filled when they open, by the id of app/MainMenu.h: how many
    // items each has now, and item i of it. A menu of another id has none.
    int numberOfItemsInMenu(const QMenu* menu) const;
    // Makes the item what item i of the menu is now; always true.
    bool updateItem(QMenu* menu, QAction* item, int index);
    // Brings the menu's items to its current state (its count, each item).
    void fillMenu(QMenu* menu);
    // The Open With entries of a file, made once per file for the run.
    QList<wf::OpenWith::MenuEntry> getOpenWithMenu(const QUrl& url);
    // The book file of the document in front; empty when it is no book.
    QUrl currentBookURL() const;

    // The application in the responder chain: its own commands, and the
    // rule that only "New Window" is offered while the preferences window
    // is in front.
    bool respondsToAction(QByteArrayView action) const override;
    void performAction(QByteArrayView action, QAction* item) override;
    int validateAction(QByteArrayView action, QAction* item) override;
    // Makes the chain: the document in front, its window, the application.
    void installActionChain();
    bool isPreferencesWindowMain() const;
    // The preferences window, made on first use and kept for the run.
    CPreferenceController* preferenceController();

    // Commands of the application (the item is the sender).
    Q_INVOKABLE void newDocumentInTab(QObject* sender);
    Q_INVOKABLE void newDocumentInWindow(QObject* sender);
    // The open panel: every book type of the list of formats.
    Q_INVOKABLE void openDocument(QObject* sender);
    Q_INVOKABLE void openHistoryTabs(QObject* sender);
    Q_INVOKABLE void openVisitedHistory(QObject* sender);
    Q_INVOKABLE void openBooksLibrary(QObject* sender);
    Q_INVOKABLE void goNotes(QObject* sender);
    // The library's bookmarks folder: every bookmark of every book.
    Q_INVOKABLE void goBookmarks(QObject* sender);
    Q_INVOKABLE void openBookFolder(QObject* sender);
    Q_INVOKABLE void openReadingList(QObject* sender);
    // Library > Import Book Folders from a book tab: a library tab of the
    // window (or a new one on the books folder) comes forward and asks for
    // the folders.
    Q_INVOKABLE void importBooksToLibrary(QObject* sender);
    // Go > Add All Tabs to Reading List from a library tab: the books of the
    // window's tabs go to the list (or a new one); disabled in a window
    // without books.
    Q_INVOKABLE void addAllBooksToReadingList(QObject* sender);
    Q_INVOKABLE void showPreferencePanel(QObject* sender);
    Q_INVOKABLE void handleAbout(QObject* sender);
    // Help: the program's help pages in the help window; a new mail to the
    // feedback address with the version filled in; the libraries the program
    // is built on and their licences.
    Q_INVOKABLE void visitOnlineHelp(QObject* sender);
    Q_INVOKABLE void mailFeedback(QObject* sender);
    Q_INVOKABLE void visitOnlineCredits(QObject* sender);
    // The mail Send Feedback starts: to the feedback address, its subject
    // naming the program and version, its body the system it runs on; an
    // empty URL when the build names no address.
    static QUrl feedbackMailURL();
    // The address the packager built in (WF_FEEDBACK_ADDRESS); empty: none,
    // and Send Feedback says where to report instead of writing a mail.
    static QString feedbackAddress();
    static void setFeedbackAddressForTesting(std::optional<QString> address);
    // Starts the represented application ({"app": its desktop id}) on the
    // represented file ({"file": its path}); nothing when either is missing.
    Q_INVOKABLE void openWithApp(QObject* sender);
    Q_INVOKABLE void terminate(QObject* sender);
    // The file filter of the open panel, from the list of book formats.
    static QString openPanelFilter();
    // How the open panel is run: answers the chosen files (tests replace it;
    // an empty function restores the real panel).
    using OpenPanelRunner = std::function<QStringList(const QString& filter, QWidget* parent)>;
    static void setOpenPanelRunner(OpenPanelRunner runner);

private:
    void openItemNow(const QString& item);
    QVariantList takeLastWindowTabs();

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
    bool m_libraryReadOnly = false;
    int _freezeAnimation = 0;
    bool m_closingLastWindow = false;
    // The tabs of the last window closed by its close button, until a quit
    // keeps them or another close makes them a closed group like any other.
    QVariantList m_lastWindowTabs;
    QStringList m_pendingItems;
    // Open With entries by file URL, for the rest of the run.
    QHash<QString, QList<wf::OpenWith::MenuEntry>> owmenuDict;
    std::unique_ptr<CPreferenceController> m_preferenceController;
    QString m_lastOpenFolder;
};
