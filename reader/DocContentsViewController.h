#pragma once
// The content of a book tab: the reading view (the web view of reflowable
// books, the comic view of comics; the PDF view registers its maker) beside a
// sidebar of five groups — 0 contents, 1 annotations, 2 search results
// (with the find bar's slot above the list), 3 bookmarks, 4 page
// thumbnails. The sidebar is the split view's first pane; its width and
// whether it shows are kept per book ("Sidebar Width", "Sidebar Hidden"),
// and the user default "CDocHideSidebar" hides it for every book.
//
// It shows the page label as the window's subtitle, keeps the window's
// back and forward buttons in step with the view's history, lays the pages
// out by the layout commands (tags 100-103 are display modes 0-3) and
// carries the annotation tool commands to the view.
#include <QPointer>
#include <QSplitter>
#include "foundation/CSplitView.h"
#include <functional>

#include "app/IDocContentsViewController.h"
#include "reader/BookContentSession.h"

class BookmarkPictures;
class CBookThumbView;
class COutlineView;
class PageFlipController;
class CTabDoc;
class CWebView;
class ComicContentSession;
class ComicView;
class QAbstractButton;
class QStackedWidget;
class QTabWidget;
class QTreeView;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
namespace wf {
class PageThumbnailStore;
}

class DocContentsViewController : public CSplitView, public IDocContentsViewController {
    Q_OBJECT
public:
    static constexpr int kMinSidebarWidth = 210;
    static constexpr int kMinContentWidth = 330;

    // Makes the reading view of that kind and the sidebar, and restores the
    // sidebar's width and visibility from the book's preferences.
    DocContentsViewController(CTabDoc* doc, BookViewKind kind, QWidget* parent = nullptr);
    ~DocContentsViewController() override;

    // Registers the maker that book documents use for their content.
    static void registerContentControllers();
    // Makers of the reading views of layers above this one (PDF), registered by them.
    using RealViewFactory = std::function<QWidget*(CTabDoc* doc, QWidget* parent)>;
    static void setRealViewFactory(BookViewKind kind, RealViewFactory factory);
    // The content of a tab whose view lives above this layer (the PDF
    // reading), made once the view is; parented to the controller.
    using ContentFactory = std::function<IBookContent*(IBookContentHost* host, DocContentsViewController* controller)>;
    static void setContentFactory(BookViewKind kind, ContentFactory factory);

    CTabDoc* doc() const { return m_doc; }
    CWebView* webView() const { return m_webView; }
    ComicView* comicView() const { return m_comicView; }
    // The web reading session of a reflowable book; null for other books.
    BookContentSession* contentSession() const { return m_content; }
    IBookContent* bookContent() override;

    // ---- ITabDocViewController ----
    QWidget* view() override { return this; }
    QWidget* docMainView() override;
    void toggleDocSidebarShowing(bool animate) override;
    void enterPresentationMode() override;
    void exitPresentationMode() override;
    void cleanBeforeExitFullscreen() override;
    QWidget* getSourceOutlineView() override;
    QWidget* baseView() override { return m_baseView; }
    void setBaseView(QWidget* view) override { m_baseView = view; }
    int sideBarType() const override { return 2; }

    // ---- IDocContentsViewController ----
    IRealView* realView() override { return m_realView; }
    QWidget* tocView() override;
    QWidget* annotationView() override;
    QWidget* bookmarkView() override;
    QWidget* searchView() override;
    QWidget* sideThumbsView() override;
    CBookThumbView* thumbView() const { return m_sideThumbsView; }
    // The bookmarks and the search hits with their pages' pictures, shown
    // in place of their lists by the button under each list.
    CBookThumbView* bookmarkThumbsView() const { return m_bookmarkThumbsView; }
    CBookThumbView* searchThumbsView() const { return m_searchThumbsView; }
    QToolButton* bookmarkThumbsButton() const { return m_bookmarkThumbsButton; }
    QToolButton* searchThumbsButton() const { return m_searchThumbsButton; }
    // The page pictures of the shown book, shared by its lists; null while
    // the view pictures no pages.
    std::shared_ptr<wf::PageThumbnailStore> thumbnailStore();
    BookmarkPictures* bookmarkPictures() const { return m_bookmarkPictures; }
    QWidget* currentSideView() override;
    int selectedSideGroup() const override { return m_sideGroup; }
    bool isSideGroupShown(int group) const override;
    void selectTabViewGroupItem(int group) override;
    void changeToThumbView() override;
    void saveDocSidebarSettings() override;
    void handlePageChangedNotification() override;
    void handlePageChangedTitle(const QString& text) override;
    void handleChangedHistoryNotification() override;
    void pageMarksChanged() override;
    void changeLayoutByTag(int tag) override;
    // A layout by the sender's tag (100-103), or the menu of the layouts
    // for a button without one. A CHM book shown topic by topic asks first
    // (the layout sheet) and is merged into a page.
    Q_INVOKABLE void layoutBookPage(QObject* sender) override;
    // The CHM layout switch: asks, then shows the book in the other layout;
    // nothing for a book limited to topic by topic.
    Q_INVOKABLE void toggleCHMTraditionalLayout();
    // The page flips of the paged layouts (made on the first start).
    void startPageController() override;
    void closePageController() override;
    bool pageControllerOn() const { return m_pageControllerOn; }
    PageFlipController* pageController() const { return m_pageController; }
    void showFindBar() override;
    void hideFindBar() override;
    void setSearchInProgress(bool on, const QString& status = QString()) override;
    void toggleOperationsWindow(QWidget* view, const QPoint& location) override;
    void changeNotationToolWithTag(int tag) override;
    void createHighlightNoteFromContext(QObject* sender) override;
    void changeNotationWithLineThickness(QObject* sender) override;
    void changeNotationWithColor(const QColor& color) override;
    void changeNotationWithColorTag(int tag) override;
    bool validateNoteLineMenuItem(QAction* item) override;
    bool validateNoteColorMenuItem(QAction* item) override;

    // ---- note tools ----
    // The highlight tool's view: the button of the last highlight colour
    // (tag 100) and the six strong and six light colour buttons (tags 101-106
    // and 109-114), each making a highlight in its colour. Null for comics.
    void initNoteMenu();
    QWidget* highlightView() const { return m_highlightView; }
    // A new row of the same buttons, for a menu that shows it (the selection's
    // action menu); the highlight button shows the last highlight colour.
    QWidget* makeHighlightRow(QWidget* parent);
    QAbstractButton* highlightButton() const { return m_highlightButton; }
    // Red, orange, yellow, green, blue, purple; then their light forms.
    QList<QAbstractButton*> noteColorButtons() const { return m_noteColorButtons; }

    // ---- sidebar ----
    // The page label shown as subtitle: "Page N (count)", or while the page
    // count is not known "Loading Document ..." ("" for a book shown topic
    // by topic, or whose pages already show).
    QString getBookPageLabel() const;
    void saveDocSideWidth();
    int sidebarWidth() const;
    bool isSidebarShown() const;
    QWidget* sidebarPane() const { return m_sidebarPane; }
    QTabWidget* tabView() const { return m_tabView; }
    QWidget* searchTabView() const { return m_searchTabView; }
    // The find bar goes into the slot above the search results.
    void setFindBar(QWidget* bar);
    QWidget* findBar() const { return m_findBar; }
    bool isFindBarShown() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void buildSidebar();
    void buildRealView(BookViewKind kind);
    void registerDocViewNotifications();
    void _adjustSidebarPosition();
    // The sidebar's width when shown: the stored one, within the limits of the view's width.
    int sidebarWidthToShow() const;
    // The thumbnails group shows while the view pictures its pages.
    void updateThumbnailsGroup();
    QVariant preference(const QString& key) const;
    void setPreference(const QVariant& value, const QString& key);
    void popLayoutMenu(QWidget* anchor);
    // A list with a second face of pictures: the list or the pictures in a
    // stack, and the button that switches between them under it.
    QWidget* makeThumbsFace(COutlineView* list, CBookThumbView* thumbs, QToolButton** button, bool ranks,
                            bool choosingActivates);
    void showThumbsFace(COutlineView* list, CBookThumbView* thumbs, bool on);

    QPointer<CTabDoc> m_doc;
    QPointer<BookContentSession> m_content;
    QPointer<ComicContentSession> m_comicContent;
    // The content of a book whose view lives above this layer, and its life.
    IBookContent* m_kindContent = nullptr;
    QPointer<QObject> m_kindContentObject;
    QPointer<QWidget> m_baseView;
    QWidget* m_sidebarPane = nullptr;
    QTabWidget* m_tabView = nullptr;
    QTreeView* m_tocView = nullptr;
    QTreeView* m_annotationView = nullptr;
    QTreeView* m_searchView = nullptr;
    QTreeView* m_bookmarkView = nullptr;
    CBookThumbView* m_sideThumbsView = nullptr;
    CBookThumbView* m_bookmarkThumbsView = nullptr;
    CBookThumbView* m_searchThumbsView = nullptr;
    QToolButton* m_bookmarkThumbsButton = nullptr;
    QToolButton* m_searchThumbsButton = nullptr;
    BookmarkPictures* m_bookmarkPictures = nullptr;
    std::shared_ptr<wf::PageThumbnailStore> m_thumbStore;
    // Marks changed: the pictures are checked once the change is complete.
    QTimer* m_marksTimer = nullptr;
    QWidget* m_searchTabView = nullptr;
    QVBoxLayout* m_searchLayout = nullptr;
    QPointer<QWidget> m_findBar;
    QWidget* m_mainContentView = nullptr;
    CWebView* m_webView = nullptr;
    ComicView* m_comicView = nullptr;
    IRealView* m_realView = nullptr;
    QWidget* m_realViewWidget = nullptr;
    QWidget* m_highlightView = nullptr;
    QAbstractButton* m_highlightButton = nullptr;
    QList<QAbstractButton*> m_noteColorButtons;
    int m_sideGroup = -1;
    int m_storedWidth = kMinSidebarWidth;
    bool m_pageControllerOn = false;
    PageFlipController* m_pageController = nullptr;
    bool m_thumbsGroupShown = false;
    bool m_placed = false;
};
