#pragma once
// The controller of one tab of a book window: the tab's page with its
// toolbar (navigation, layout, sidebar, collection, bookmark, meta and
// search items for a book; navigation, library layout and search for the
// library), the search field with its search-type menus, the progress
// sheet, the note pop-over and the page-turn overlay of the reading view.
// It also answers the document's questions about the window's other tabs.
//
// Toolbar items and menus send their actions to the tab's document by name,
// as a responder chain would: a document answers an action when it has an
// invokable method of that name taking (QObject* sender) or nothing —
// "toggleBookmark", "editMetaInfo", "changeShelfLayout". An action the
// document does not answer does nothing.
//
// A reading view tells the overlay its layout through the properties
// "displayMode" (int: 0 one page, 1 continuous, 2 two pages, 3 two pages
// continuous, 4 and up per-file pages) and "hasScrollContents" (bool), turns
// pages for it through invokable "goToPreviousPage()" / "goToNextPage()",
// and offers its selected text through "currentSelectionText()"; an
// annotation gives the note pop-over its "color" (QColor) and "contents"
// (QString). The content controller lays out pages through an invokable
// "layoutBookPage(QObject* sender)".
#include "reader/CNotePopWindow.h"
#include "app/CTabDoc.h"
#include "app/ITabWindowController.h"
#include "platform/ActionRouter.h"
#include "reader/CBookWindow.h"
#include "reader/CProgressController.h"

#include <QColor>
#include <QPointer>
#include <QVariantList>
#include <QWidget>

#include <memory>

class MAAttachedWindow;
class QAction;
class QActionGroup;
class QButtonGroup;
class QLineEdit;
class QMenu;
class QToolBar;
class QToolButton;

// Search types of the search field, and the library's search targets.
enum BookSearchType : int {
    kSearchTypeFind = 10,     // find in the book (library: in this folder)
    kSearchTypeSearch = 20,   // search (library: the whole library)
    kSearchTargetFileName = 30,
    kSearchTargetContent = 40,
    kSearchTargetTitle = 50,
    kSearchTargetAuthor = 60,
    kSearchTargetPublisher = 70,
    kFindWithSelectionTag = 50,  // startToFind: fill the field with the selection
};

class BookWindowController : public QWidget, public ITabWindowController, public wf::IActionResponder {
    Q_OBJECT
public:
    explicit BookWindowController(CTabDoc* document, QWidget* parent = nullptr);
    ~BookWindowController() override;

    // Makes the book window's controllers for every tab document from now
    // on, and tells which of them is the main window's.
    static void registerWindowControllers();

    CTabDoc* document() const { return m_document; }
    // The window the tab is in (null before it is shown).
    CBookWindow* bookWindow() const { return m_host; }

    // ---- ITabWindowController -----------------------------------------------------
    QWidget* widget() override { return this; }
    QWidget* getContentViewForTab() override { return contentAreaView; }
    void setTabTitle() override;
    void setTitle(const QString& title) override;
    QString title() const override { return m_title; }
    void setSubtitle(const QString& subtitle) override;
    QString subtitle() const override { return m_subtitle; }
    TabbingMode tabbingMode() const override { return m_tabbingMode; }
    void setTabbingMode(TabbingMode mode) override { m_tabbingMode = mode; }
    void showWindow() override;
    void orderFrontWindow() override;
    void discardWindow() override;
    QWidget* hostWindow() override;

    // The text of the tab: the document's title.
    QString tabTitle() const;

    // ---- toolbar ----------------------------------------------------------------------
    // "CToolbar" for a book, "SToolbar" for the library.
    QString toolbarIdentifier() const;
    // The items in order; the allowed items are the same.
    QStringList toolbarDefaultItemIdentifiers() const;
    QStringList toolbarAllowedItemIdentifiers() const { return toolbarDefaultItemIdentifiers(); }
    QToolBar* toolbar() const { return m_toolbar; }
    // The toolbar's action of an item (label and palette label as text).
    QAction* toolbarItem(const QString& identifier) const;
    bool validateToolbarItem(QAction* item) const { return true; }
    void toggleToolbar();
    QToolButton* tbLayoutButtons() const { return layoutButton; }
    // The toolbar's items follow the tab's document: an item whose command
    // the document has not is left out, the others are enabled as the
    // document validates them.
    void validateToolbarItems();
    // The layout button shows the picture of the shown book's layout.
    void updateLayoutButtonPicture();

    // ---- the window in the responder chain ------------------------------------------------
    // Closing the tab or the window, the search field and the toolbar.
    wf::IActionResponder* actionResponder() override { return this; }
    bool respondsToAction(QByteArrayView action) const override;
    void performAction(QByteArrayView action, QAction* item) override;
    int validateAction(QByteArrayView action, QAction* item) override;

    // ---- tabs -----------------------------------------------------------------------------
    // Closes this tab's document, recorded as a recently closed group of one.
    // A book whose notes can't be saved asks first: false when the reader
    // chose to keep it open.
    Q_INVOKABLE bool closeTabWin();
    // The window's close: a lone tab closes its document; several tabs are
    // first recorded as a recently closed group, then all of them close.
    // False when the reader chose to keep them (as closeTabWin).
    bool closeWindow();
    // One item per tab of the window, in tab order: {"BookID"} for a book,
    // else {"url"}; tabs without a location are left out, and with the flag
    // so are the fixed library folders 4, 5 and 6. Empty when the window
    // holds only this tab.
    QVariantList getTabFileItems(bool skipFixedFolders) const;
    // The tab items of the window, also of its only tab; with `only`, of
    // that tab alone.
    QVariantList tabFileItems(bool skipFixedFolders, BookWindowController* only = nullptr) const;

    // ---- search field -------------------------------------------------------------------
    QLineEdit* getSearchField() const { return searchField; }
    int getSearchType() const override { return int(_searchType); }
    int getShelfSearchTargetType() const { return int(_shelfSearchTargetType); }
    void changeSearchTypeMenu(int type);
    // The sender's tag (a menu item's data) as the search type.
    void setSearchType(QObject* sender);
    void setShelfSearchTargetType(QObject* sender);
    void startToFind(QObject* sender);
    // Ticks the search items of the chosen type and target; every item is enabled.
    bool validateMenuItem(QAction* item) const;
    void setSearchContent(const QString& text) override;
    void endEditingForSearchField();
    void setEditingForSearchField(const QString& text);
    // The menu the search field offers (book or library).
    QMenu* searchMenu() const { return m_searchMenu; }
    QMenu* shelfSearchMenu() const { return m_shelfSearchMenu; }

    // ---- back and forward ------------------------------------------------------------------
    // Enables the buttons by the document's history (this tab's document when null).
    void updateBackForwardButtons(CTabDoc* document = nullptr);

    // ---- views and sheets ---------------------------------------------------------------------
    CTabDoc* workingDocument() const { return m_document; }
    QWidget* workingRealView() const;
    void setBookPageLayout(QObject* sender);
    void showProgress(double maximum, const QString& label) override;
    void showCancellableProgress(double maximum, const QString& label, std::function<void()> cancel) override;
    void setProgressValue(double value) override;
    void setProgressMessage(const QString& label) override;
    void endProgress() override;
    CProgressController* progressController() const { return _progressController; }

    // The page-turn overlay beside a paged reading view's edge, when the
    // point (in the view) lies in one of the two edge areas.
    void toggleOperationsWindow(QWidget* view, const QPoint& location);
    void dismissFlipOverlayWindow();
    bool isFlipOverlayShown() const;
    // The overlay's direction: 0 previous (left), 1 next (right); -1 none.
    int flipOverlayDirection() const;
    QWidget* flipOverlay() const;

    // The note pop-up of an annotation of the view: shown (with the keys in
    // its text when focus is asked for) unless one is open already, when
    // nothing happens and the new one goes at once; false then. No page-turn
    // overlay opens while it is open.
    bool toggleNote(CNotePopWindow* pop, QWidget* view, bool focus);
    // Takes the open pop-up down (its text saved first).
    void dismissNotePopWindow();
    bool isNotePopShown() const;
    CNotePopWindow* notePopWindow() const { return m_notePop; }
    // The controller of the book window a reading view lies in; null for a
    // view outside any.
    static BookWindowController* forReadingView(QWidget* view);

    // ---- library tab support ----------------------------------------------------------------
    double lastShelfContWidth() const { return m_lastShelfContWidth; }
    void setLastShelfContWidth(double width);
    void setShelfLayout(int segment) override;
    int shelfLayout() const;
    // The library layouts whose viewers exist: the other segments stay out.
    void setAvailableShelfLayouts(const QList<int>& layouts);

    // ---- preferences ------------------------------------------------------------------------
    static void setPreferenceForToolBar(bool notShowing);
    static bool getPreferenceForToolBar();
    static void setPreferenceForSideBar(bool notShowing);
    static bool getPreferenceForSideBar();
    static void setPreferenceForShelfSideBar(bool notShowing);
    static bool getPreferenceForShelfSideBar();

    bool inSimplePresentation() const { return false; }

    // ---- presentation ------------------------------------------------------------------------
    // The book's reading view alone on the whole screen: the window goes
    // full screen without its toolbar and sidebar, and the document and its
    // view enter presentation. Escape, or the same command again, leaves it
    // and puts back the window as it was.
    void togglePresentationMode();
    void enterPresentation();
    void exitPresentation();
    bool inPresentation() const { return m_presenting; }
    void pageChangedHandler() {}

    // The overlay and the pop-over close with the tab.
    void windowWillClose();

protected:
    // A tab whose page goes out of sight (another tab chosen) takes its
    // page-turn overlay along: the overlay is a window of its own.
    void hideEvent(QHideEvent* event) override;

private:
    // Before these tabs close: their books' notes are written, and a book
    // whose notes could not be asks the reader first. The last tabs of the
    // last window take the application with them, so that is quitting.
    bool mayCloseTabs(const QList<BookWindowController*>& tabs) const;
    void windowDidLoad();
    void buildToolbar();
    QAction* makeToolbarItem(const QString& identifier);
    void buildSearchMenus();
    void buildOperationsView();
    void initSearch();
    void _updateSearchType(qint64 type);
    // The search field's hint: what it finds, and in a library tab in which field of the books.
    void updateSearchFieldHint();
    void runSearch();
    void findAgain(bool backwards);
    bool isBookDocument() const;
    // Sends an action to the document by name; false when it has no answer.
    bool sendActionToDocument(const char* action, QObject* sender);
    void turnPageFromOverlay();

    QPointer<CTabDoc> m_document;
    QPointer<CBookWindow> m_host;
    QString m_title;
    QString m_subtitle;
    TabbingMode m_tabbingMode = TabbingMode::Automatic;

    // Outlets of the window, built in code.
    QWidget* contentAreaView = nullptr;
    QWidget* operationsView = nullptr;
    QToolButton* bookmarkButton = nullptr;
    QToolButton* metaButton = nullptr;
    QToolButton* collectionPop = nullptr;
    QToolButton* sidebarButton = nullptr;
    QToolButton* layoutButton = nullptr;
    QLineEdit* searchField = nullptr;
    QWidget* backforwardView = nullptr;
    QToolButton* backButton = nullptr;
    QToolButton* forwardButton = nullptr;
    QMenu* m_shelfSearchMenu = nullptr;
    QWidget* shelfLayoutButtons = nullptr;
    QButtonGroup* m_shelfLayoutGroup = nullptr;

    QToolBar* m_toolbar = nullptr;
    QMenu* m_searchMenu = nullptr;
    QMenu* m_bookSearchMenu = nullptr;
    QAction* m_searchMenuAction = nullptr;

    qint64 _searchType = kSearchTypeSearch;
    qint64 _shelfSearchTargetType = kSearchTargetFileName;
    QPointer<QWidget> overlayController;
    QPointer<MAAttachedWindow> m_overlayWindow;
    int m_overlayDirection = -1;
    QPointer<QWidget> m_overlayView;
    QPointer<CNotePopWindow> m_notePop;
    QPointer<CProgressController> _progressController;
    double m_lastShelfContWidth = 0.0;
    bool m_presenting = false;
    Qt::WindowStates m_stateBeforePresentation;
    bool m_toolbarBeforePresentation = true;
    QPointer<QWidget> m_sidebarHiddenForPresentation;
    QAction* m_leavePresentation = nullptr;
};
