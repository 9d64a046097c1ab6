#pragma once
// The library window of a library tab: the side bar of folders and
// collections beside the content area. It keeps the two on the same
// location, names the tab after it, carries out the side bar's commands
// (open, rename, duplicate, delete, colour tags, watched folders, moving
// rows), takes drops of books and folders, and applies the library's
// change notices ("ShelfChangedNotification") made anywhere.
//
// Who owns what: made and owned by its tab document (ShelfDoc) through the
// tab's widget tree; it owns the side bar, the content area and the tab's
// serial queue of picture jobs. Interface thread only.
#include "foundation/CSplitView.h"
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

#include "app/ITabDocViewController.h"
#include "foundation/COperationQueue.h"
#include "shelf/LibraryOutlineView.h"
#include "shelf/ShelfSearchOptions.h"
#include "shelf/ShelfView.h"

#include "app/CTabDoc.h"
class Folder;
class LibraryOutlineModel;
class QMenu;
class QSplitter;
namespace wf {
struct Notification;
}

class HomeShelfViewController : public QWidget,
                                public ITabDocViewController,
                                public ShelfViewDelegate,
                                public LibraryOutlineView::CommandDelegate {
    Q_OBJECT
public:
    explicit HomeShelfViewController(CTabDoc* doc, QWidget* parent = nullptr);
    ~HomeShelfViewController() override;

    CTabDoc* doc() const { return m_doc; }
    ShelfView* shelfView() const { return m_shelfView; }
    LibraryOutlineView* sideOutlineView() const { return m_sideOutlineView; }
    LibraryOutlineModel* outlineModel() const { return m_model; }

    // ---- ITabDocViewController ------------------------------------------------------------
    QWidget* view() override { return this; }
    QWidget* docMainView() override { return m_shelfView; }
    void toggleDocSidebarShowing(bool animate) override;
    QWidget* getSourceOutlineView() override { return m_sideOutlineView; }
    QWidget* baseView() override { return m_baseView; }
    void setBaseView(QWidget* view) override { m_baseView = view; }
    int sideBarType() const override { return 1; }
    void enterPresentationMode() override {}
    void exitPresentationMode() override {}
    void cleanBeforeExitFullscreen() override {}
    // The side bar's width.
    int getSidePosition() const;

    // ---- locations ----------------------------------------------------------------------------
    // A URL goes to the content area (a folder that no longer exists falls
    // back to the recent books); none shows the recent books when they hold
    // any and "COpenWinWithLocation" is 0, else the books folder 4.
    void showLocation(const QUrl& url);
    void setLocationSafe(const QUrl& url);
    void setLocation(const QUrl& url);
    void setSearchLocation(const QUrl& url, const ShelfSearchOptions& options);
    void goToHomePage();
    bool isAtHomePage() const;

    // ---- commands of the tab ------------------------------------------------------------------
    void createReadingList();
    void createGroupFolder();
    // An open panel for folders; the chosen ones become folders of the
    // library: rows of the side bar's library group (watched on the disk),
    // their books in the books folder 4.
    void importBooksToLibrary();
    // How the panel is run: answers the chosen folders (tests replace it).
    using FolderPanelRunner = std::function<QList<QUrl>(QWidget* parent)>;
    static void setFolderPanelRunner(FolderPanelRunner runner);
    // Adds the folders or books to the folder (the library group 1: as
    // watched folders after the row prevFolderId).
    void importURLs(const QList<QUrl>& urls, Folder* target, qint64 prevFolderId = -1);

    // A collection or group just made here: its row is selected and, when
    // the side bar shows, opened for naming.
    void didCreateFolder(Folder* folder);
    void redisplayContent();

    // ---- ShelfViewDelegate ----------------------------------------------------------------------
    void shelfviewLocationChange(bool fromShelfView) override;
    void shelfviewStatusChange() override;
    bool handleFileBasedDrops(const QStringList& paths, Folder* target) override;
    bool handleShelfInternalDrops(const ShelfItemList& items, Folder* target) override;
    ITabWindowController* windowForOpening() override;
    void contentWidthChanged(double width) override;

    // ---- LibraryOutlineView::CommandDelegate -----------------------------------------------------
    QMenu* contextMenuForItem(const QModelIndex& index, QWidget* parent) override;
    void deleteItem(const QModelIndex& index) override;
    bool canDeleteItem(const QModelIndex& index) const override;

    // ---- side-bar commands -----------------------------------------------------------------------
    void renameReadingList(const QModelIndex& index);
    void duplicateReadingList(Folder* list);
    // The names of the collection's books, one a line, as RTF where the
    // reader chooses ("<list>.rtf" proposed); nothing for an empty list.
    // The path written, empty for none.
    QString exportReadingList(Folder* list);
    // Deletes a collection or group, asking first when it holds anything;
    // a group's lists move to the collections group first.
    void removeReadingList(Folder* folder);
    void removeFolderFromSideBar(Folder* folder);
    void setCollectionColor(Folder* folder, int tag);
    void openAllBooksInCollection(Folder* list);

    // The side bar's drop rules and their results (the outline model asks).
    bool sideBarDrop(const QMimeData* data, Qt::DropAction action, int row, const QModelIndex& parent, bool perform);

    // The side-bar row of a location; invalid when none.
    QModelIndex nodeIndexForURLString(const QString& urlString) const;

    static constexpr double kMinSideBarWidth = 180.0;
    static constexpr double kMaxSideBarWidth = 330.0;

private:
    void populateOutlineContents();
    void changeItemView();
    void _selectNodeWithUrl(const QString& urlString);
    QString _getTitleForURL(const QUrl& url) const;
    void setTabTitleAndIcon(const QString& title, const QImage& icon);
    void setTabTitleAndIcon(const QString& title, const QIcon& icon);
    void handleShelfViewHistoryChanged();
    void handleShelfLibraryChangedNotification(const wf::Notification& n);
    bool renameFolder(qint64 folderId, const QString& name);
    void selectRowQuietly(const QModelIndex& index);
    void onRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last);

    QPointer<CTabDoc> m_doc;
    QPointer<QWidget> m_baseView;
    CSplitView* m_splitView = nullptr;
    int m_sideWidthBeforeHiding = 0;
    LibraryOutlineView* m_sideOutlineView = nullptr;
    LibraryOutlineModel* m_model = nullptr;
    ShelfView* m_shelfView = nullptr;
    COperationQueue m_imagesLoadQueue;
    QString m_status;
    // Guards that stop a location change from bouncing between the side
    // bar and the content area; each is set for one operation only.
    bool m_buildingOutlineView = false;
    bool m_setLocationFromSideBar = false;
    bool m_locationChangedFromShelfView = false;
    // The row selected before a removal, when the removed row was it.
    QList<int> m_removedSelectionPath;
};
