#pragma once
// The base of every document that lives in one tab of a tabbed window: a
// book (WrenfieldDoc) or a view of the library (ShelfDoc). It owns the tab's
// title, icon, library item, location, visited-history entry, search text
// and sidebar state, and it builds the tab's window. Tab documents are never
// saved through a Save command: their state lives in the library, the
// per-book preferences and the notes files.
#include "app/ITabDocViewController.h"
#include "app/ITabWindowController.h"
#include "app/ShelfHistory.h"
#include "library/Article.h"
#include "platform/ActionRouter.h"
#include "platform/Error.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QAction;
class QLineEdit;

class CTabDoc : public QObject, public wf::IActionResponder {
    Q_OBJECT
public:
    // Takes a new document number, is titled "Untitled" and tells the
    // application that the set of tabs changed.
    explicit CTabDoc(QObject* parent = nullptr);
    ~CTabDoc() override;

    quint64 docIndex() const { return m_docIndex; }

    // ---- what the document was opened from -----------------------------------------
    QUrl fileURL() const { return m_fileURL; }
    void setFileURL(const QUrl& url) { m_fileURL = url; }
    QString fileType() const { return m_fileType; }
    void setFileType(const QString& type) { m_fileType = type; }
    // The title name, else the file's name, else "Untitled".
    QString displayName() const;

    // Reads the document from the URL of the given type. The base reads
    // nothing and fails with a reading error.
    virtual bool readFromURL(const QUrl& url, const QString& type, wf::Error* error);

    // ---- the tab's window ---------------------------------------------------------
    // How window controllers are made (the book window registers itself).
    static void setWindowControllerFactory(TabWindowControllerFactory factory);
    static bool hasWindowControllerFactory();
    // Which window controller is the main window's: the book window
    // registers how it is found. Null without one.
    static void setMainWindowControllerProvider(MainWindowControllerProvider provider);
    static ITabWindowController* mainWindowController();

    // Makes the tab's window controller, places the content view in its
    // area and shows the content. Does nothing when the controller exists.
    virtual void makeWindowControllers();
    // The window controller is being destroyed: from now on the document
    // reaches it no more (its views, destroyed after it, may still report).
    void windowControllerGoing(ITabWindowController* wc);
    QList<ITabWindowController*> windowControllers() const;
    ITabWindowController* windowController() const;
    // The top-level window of the first window controller.
    QWidget* window() const;
    // Puts the tab into a window and brings it to the front.
    void showWindows();

    // ---- title, subtitle, icon and location -----------------------------------------
    void setDocTitle(const QString& title);
    void setDocSubTitle(const QString& subtitle);
    void setDocIcon(const QIcon& icon);
    QIcon docIcon() const { return _titleIcon; }
    virtual QIcon getDocIcon() const { return _titleIcon; }
    // The stored location, else the file the document was opened from.
    virtual QUrl url() const;
    void setUrl(const QUrl& url) { _url = url; }

    // ---- closing ------------------------------------------------------------------
    // Closes the tab: closeOnlyMe, once. The document is deleted later.
    void close();
    // Closes from the event loop; the call dies with the document.
    void lazyClose();
    bool isClosed() const { return m_closed; }

    // ---- presentation and sidebar ---------------------------------------------------
    virtual void enterPresentationMode() { _inPresentationMode = true; }
    virtual void exitPresentationMode() { _inPresentationMode = false; }
    void setPresentationMode(bool on);
    bool inPresentationMode() const { return _inPresentationMode; }
    Q_INVOKABLE void toggleSidebarShowing();

    // ---- what the subclasses answer -----------------------------------------------------
    // Makes the tab's content controller for the area; the base makes none.
    virtual ITabDocViewController* createDocContentView(QWidget* area) { return nullptr; }
    virtual void showDocumentContent() {}
    Q_INVOKABLE virtual void goHome() {}
    Q_INVOKABLE virtual void goForward() {}
    Q_INVOKABLE virtual void goBack() {}
    virtual bool canGoHome() const { return false; }
    virtual bool canGoBack() const { return false; }
    virtual bool canGoForward() const { return false; }
    virtual QWidget* docMainView() const { return nullptr; }
    // 1 enabled, 0 disabled, -1 no opinion (the application decides). The
    // item's tag and represented object carry the choice; its check mark
    // and title may be set on the way.
    virtual int canDealWithAction(QByteArrayView action, QAction* item) { return -1; }
    // Enables an item only when the document says so.
    bool validateUserInterfaceItem(QAction* item);

    // ---- the document in the responder chain (platform/ActionRouter.h) ---------------
    // The commands of the tab's reading view (app/ViewCommands.h), carried
    // through the tab's content, then the document's own invokable commands
    // (a method of the action's name taking the item as QObject*, or
    // nothing). Methods of QObject itself are never commands.
    bool respondsToAction(QByteArrayView action) const override;
    void performAction(QByteArrayView action, QAction* item) override;
    int validateAction(QByteArrayView action, QAction* item) override { return canDealWithAction(action, item); }
    virtual void finishSearch() {}
    virtual void searchInDoc(QLineEdit* searchField) {}
    // The next (previous) match of the search field's text.
    virtual void findNextAction(const QString& text) {}
    virtual void findPreviousAction(const QString& text) {}
    virtual void saveDocument() {}
    // The Save To panel; a book prints to PDF, the library exports its list.
    virtual void saveDocumentTo() {}
    void saveDocumentToPDF() { saveDocumentTo(); }
    virtual void enterFullscreenMode() {}
    virtual void didEnterFullscreenMode() {}
    virtual void cleanBeforeExitFullscreen() {}
    virtual QIcon favIcon() const { return {}; }
    virtual void setFavIcon(const QIcon&) {}
    virtual bool isDocumentEdited() const { return false; }
    virtual bool hasUnautosavedChanges() const { return false; }
    static bool usesUbiquitousStorage() { return false; }

    // ---- plain accessors ------------------------------------------------------------------
    ITabDocViewController* tabDocController() const;
    void setTabDocController(ITabDocViewController* controller);
    QString titleName() const { return _titleName; }
    void setTitleName(const QString& name) { _titleName = name; }
    QIcon titleIcon() const { return _titleIcon; }
    void setTitleIcon(const QIcon& icon) { _titleIcon = icon; }
    QString searchText() const { return _searchText; }
    void setSearchText(const QString& text) { _searchText = text; }
    int searchTargetType() const { return m_searchTargetType; }
    void setSearchTargetType(int type) { m_searchTargetType = type; }
    Article* article() const { return _article; }
    // The book file the file commands (Open With, Book Info, Show in File
    // Manager, Add to Reading List) act on: a book tab's own book, a library
    // tab's one selected book; null for none.
    virtual Article* commandBook() const { return _article; }
    void setArticle(Article* article) { _article = article; }
    ShelfVisitedHistoryPtr history() const { return _history; }
    void setHistory(const ShelfVisitedHistoryPtr& entry) { _history = entry; }
    bool isSideBarHidden() const { return m_isSideBarHidden; }
    void setIsSideBarHidden(bool hidden) { m_isSideBarHidden = hidden; }
    qint64 inPrinting() const { return _inPrinting; }
    void setInPrinting(qint64 mode) { _inPrinting = mode; }

    // Marks the visited entry closed (first in the list) and tells the
    // application that the tabs changed.
    void _saveHistory();

signals:
    // The tab's title or icon changed (the window follows).
    void titleChanged();

protected:
    // Subclasses release their own state first, then call the base, which
    // records the history, drops the tab's state and takes the tab away.
    virtual void closeOnlyMe();
    // Shows the book's file in the file manager; when it can't be shown,
    // an alert over the tab's window says why.
    void revealBookFile(const QString& path);

private:
    void platformClose();

    quint64 m_docIndex = 0;
    QUrl m_fileURL;
    QString m_fileType;
    QUrl _url;
    QIcon _titleIcon;
    QString _titleName;
    QString _searchText;
    int m_searchTargetType = 0;
    QPointer<Article> _article;
    ShelfVisitedHistoryPtr _history;
    bool _inPresentationMode = false;
    bool m_isSideBarHidden = false;
    qint64 _inPrinting = 0;
    bool m_closed = false;
    bool m_closing = false;

    ITabDocViewController* m_tabDocController = nullptr;
    QPointer<QWidget> m_tabDocView;
    ITabWindowController* m_windowController = nullptr;
    QPointer<QWidget> m_windowWidget;
};
