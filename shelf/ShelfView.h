#pragma once
// The content area of a library tab, the right-hand pane of the library
// window: the items of one location (a folder, a collection, a folder of
// books opened in place, or a search) shown through a viewer, with a
// back/forward history of locations.
//
// Who owns what: the view owns its items (in display order), its viewers,
// the image cache and its search worker; the library owns the books. Its
// delegate is the library window controller, which outlives it.
//
// Threads: everything here runs on the interface thread except the picture
// jobs. They run on the tab's serial COperationQueue, read book files (the
// covers, and the metadata the library lacks) from a snapshot of plain
// values, and hand their results back with a queued call guarded by a
// QPointer; results are applied to items that still exist. Before the shown
// items are replaced, every job is cancelled and waited for.
//
// Book files are untrusted: covers and metadata come from the formats'
// bounded readers.
#include <QCache>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QWidget>

#include <deque>
#include <memory>
#include <mutex>

#include "app/CBackForwardList.h"
#include "foundation/COperationQueue.h"
#include "shelf/ShelfContentsViewer.h"
#include "shelf/ShelfIndexBuilder.h"
#include "shelf/ShelfSearchOptions.h"
#include "shelf/ShelfSearchResults.h"
#include "shelf/ShelfSearchWorker.h"

class Article;
class ChannelViewController;
class Folder;
class IconViewController;
class ITabWindowController;
class QStackedLayout;
class ShelfCoverFlowController;
class ShelfOutlineViewController;

// What the content area asks of its library window.
class ShelfViewDelegate {
public:
    virtual ~ShelfViewDelegate() = default;
    // The location changed; fromShelfView: only the URL changed and the
    // side bar keeps its row.
    virtual void shelfviewLocationChange(bool fromShelfView) = 0;
    virtual void shelfviewStatusChange() = 0;
    // Drops on the content area: files from the desktop, and items of the
    // library, for the folder shown.
    virtual bool handleFileBasedDrops(const QStringList& paths, Folder* target) = 0;
    virtual bool handleShelfInternalDrops(const ShelfItemList& items, Folder* target) = 0;
    // The window books open in.
    virtual ITabWindowController* windowForOpening() = 0;
    // The content area's width changed.
    virtual void contentWidthChanged(double width) = 0;
};

class ShelfView : public QWidget, public ShelfViewContentsViewDelegate, public ShelfSearchDelegate {
    Q_OBJECT
public:
    explicit ShelfView(QWidget* parent = nullptr);
    ~ShelfView() override;

    void setDelegate(ShelfViewDelegate* delegate) { m_delegate = delegate; }
    // The serial queue of the tab's picture jobs (the window controller's).
    void setImagesLoadQueue(COperationQueue* queue) { m_imagesLoadQueue = queue; }

    // ---- locations and history -------------------------------------------------
    void setLocationURL(const QUrl& url);
    void setLocationFolder(Folder* folder);
    void setLocationDir(Article* dir);
    void setUrl(const QUrl& url);
    QUrl url() const { return m_url; }
    Folder* folder() const;
    qint64 folderId() const { return m_feedFolderId; }
    int currentLayout() const { return m_currentLayoutTag; }
    ShelfContentsViewer* currentContentsViewer() const;
    IconViewController* iconViewController() const { return m_iconViewController; }
    // The list viewer, the notes viewer and the cover flow, made on first use.
    ShelfOutlineViewController* outlineViewController();
    ChannelViewController* channelViewController();
    ShelfCoverFlowController* coverFlowController();
    bool inSearch() const;
    bool inContentSearch() const;
    // A search by title, author or publisher (of what the books say).
    bool isMetaSearch() const;
    // Such a search waits for the library's books to be read.
    bool waitsForLibraryRead() const { return m_waitsForLibraryRead; }
    void reloadContent();
    void goBack();
    void goForward();
    bool canGoBack() const;
    bool canGoForward() const;
    const CBackForwardList& history() const { return m_naviList; }
    // The layout of a tag (minus 1000 for tags of 1000 and more): 0 icons,
    // 1 list, 2 notes, 3 cover flow. Tags below 1000 are remembered as the
    // folder kind's layout.
    void changeLayout(int tag);
    static bool isLayoutBuilt(int layout) { return layout >= 0 && layout <= 3; }
    // Whether the books of the notes folder are still being gathered.
    bool isGatheringNotes() const { return m_gatheringNotes; }

    // "%lu %@": the number of items and "items".
    QString getStatusInfo() const;
    void setOperationTip(const QString& tip);
    // Stops observing the library and ends every picture job.
    void stopWorks();

    // ---- searches -----------------------------------------------------------------------
    void setSearchOptions(const ShelfSearchOptions& options) { m_searchOptions = options; }
    const ShelfSearchOptions& searchOptions() const { return m_searchOptions; }
    // Results of the library search worker (interface thread).
    void queryFoundMatched(const QList<QUrl>& urls) override;
    void queryFoundPagesMatched(const QStringList& hits) override;
    void queryFoundMatchedOver(qint64 count) override;
    ShelfSearchWorker* searchWorker() const { return m_searchWorker.get(); }

    // ---- the shown items ---------------------------------------------------------------
    const ShelfItemList& contentItems() const { return m_contentArray; }
    // The shown list as text: each item's display name and a line end.
    QString listText() const;
    // The tab's Save To: the shown list as RTF, proposed under the folder's
    // name (shelf/ShelfListExport.h). The path written, empty for none.
    QString exportList();
    // Items of the books at the position (-1 the end), selected.
    void addObjectsToCurrentView(const QList<Article*>& books, int position);
    void removeObjectsFromCurrentView(const QList<Article*>& books);
    void reloadColorTags();
    void reDisplay();

    // ---- opening -----------------------------------------------------------------------------
    // tabType 0 as the user set, 1 a new tab, 2 a new window.
    void openItem(const ShelfItemPtr& item, int tabType);

    // ---- item commands (the context menu, Delete) ------------------------------------
    // The items of the viewer's rows.
    ShelfItemList itemsAtRows(const QList<int>& rows) const;
    // Opens each item in a new tab; in a new window the first, the others
    // in tabs of it (several: those already open are left).
    void openItemsInTab(const ShelfItemList& items);
    void openItemsInWindow(const ShelfItemList& items);
    // Adds the items to the collection (or to a new one); the colour tags
    // of a tagged collection show on them at once.
    void addFilesToReadingList(const ShelfItemList& items, Folder* list);
    void addFilesToNewReadingList(const ShelfItemList& items);
    // Takes the item out of these collections.
    void removeFromListFolders(const ShelfItemPtr& item, const QList<qint64>& folderIds);
    // Takes the items out of the shown collection, or out of the library
    // in the books folder.
    void removeFromReadingList(const ShelfItemList& items);
    // A selection in a collection or the books folder can be removed.
    bool canDelete() const;
    void deleteSelectedItems();
    // Builds the content index of the PDF files in the items (the books
    // folder's folders and books), after asking; in the background.
    void buildContentSearchIndices(const ShelfItemList& items);
    // The question before a build, and its progress: the count done, and
    // once a book is done the time left at the pace measured so far.
    static QString indexBuildQuestion(int count);
    static QString indexBuildProgressText(int done, int total, qint64 elapsedMs, qint64 bytesDone,
                                          qint64 bytesTotal);
    ShelfIndexBuildJob* indexBuildJob() const;
    // ---- the notes folder: the books' notes out, or gone ----
    // The stored notes of the book on paper; of the books as RTF files in a
    // folder the reader picks (reader/NotesPrinting.h).
    void printBookNotes(const ShelfItemPtr& item);
    void exportNotesOfBooks(const ShelfItemList& items);
    // After asking: the annotations of each book go, through its document
    // when the book is open (so nothing it holds comes back or is lost
    // half-written), else with its notes file. The books leave the view.
    void clearAnnotations(const ShelfItemList& items);

    // ---- the bookmarks folder (shelf/ShelfViewBookmarks.cpp) ----
    // Folder 6 lists every page bookmark of every book, grouped by book:
    // the first (newest) bookmark of each book, newest book first, with the
    // book's other bookmarks after it while its group is open.
    bool showsBookmarks() const;
    ShelfItemList bookmarkItems() const;
    // Opens or closes the group of the item's book.
    void toggleBookmarkGroup(const ShelfItemPtr& item);
    // Removes the items' bookmarks (a closed group's first item stands for
    // its whole group) from the library and every open book.
    void removeFromBookmarkList(const ShelfItemList& items);
    // The title of the removal: "Remove Bookmark" or "Remove N Bookmarks".
    static QString removeBookmarksTitle(const ShelfItemList& items);

    // Whether a book is in a location (a channel of a folder, or a folder
    // of the disk given as a "file:" URL string).
    static bool itemBelongsToLocation(const QUrl& location, Article* book);

    // ShelfViewContentsViewDelegate
    bool canDrop(const QMimeData* data) override;
    bool handleFileItemsDrops(const QMimeData* data) override;
    void setViewerContentUpdated(ShelfContentsViewer* viewer) override;
    void selectionChanged() override;
    void collectionItemDoubleClick(const ShelfItemPtr& item) override;
    void collectionItemClickOpen(const ShelfItemPtr& item) override;
    // A bookmark group's disclosure: its "expanded" is the state wanted.
    void collectionItemToggleExpanded(const ShelfItemPtr& item) override;
    void openSelectedItems() override;
    QImage itemImage(const ShelfItem& item, int size, bool* isShelfImage) override;
    void requestItemImages(const ShelfItemList& items, int size) override;
    QMenu* contextMenuForItems(const QList<int>& rows, QWidget* parent) override;
    bool viewerKeyPress(QKeyEvent* event) override;
    bool canSort() const override;

    // Whether the item's picture at that size is made, or known to be none.
    bool isImageSettled(const ShelfItem& item, int size) const;
    // Waits until the picture jobs are done (tests and the benchmark).
    void waitForImageJobs();
    int pendingImageCount() const;

signals:
    void searchFinished();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct ImageResult;

    void observeNotices();
    // The bookmarks folder again, as the lists are now (its open groups stay open).
    void refreshBookmarks();
    void updateHistoryList(const QUrl& url);
    void _gotoLocationURL(const QString& urlString);
    void _gotoFolder(Folder* folder, const QUrl& url);
    void handleFolderSelection(Folder* folder);
    void _gotoUrl(const QUrl& url);
    void _gotoArticleUrl(const QUrl& url);
    void gatherContents(const QUrl& url);
    // The notes folder: the books of the notes files, newest file first;
    // the folder is listed on a worker.
    void gatherNoteBooks();
    void handleNotesChanged(Article* book);
    ShelfItemList itemsOfArticles(const QList<Article*>& books) const;
    void _setContentItemsForView(ShelfContentsViewer* viewer);
    void insertItems(const ShelfItemList& items, int position, bool selects);
    void cancelImageJobs();
    void startImageJob();
    void runImageJob(const COperation& operation, int batch);
    void applyImageResults(const QList<ImageResult>& results);
    void updateBooksMetaInfo(ShelfItem& item, const QVariantMap& meta, const QString& fingerprint);
    void handleBookMetaChanged(Article* book, bool newCover);
    void _doSearchWithString(const QString& text);
    void _doMetaSearch(const QString& column, const QString& text);
    bool acceptsSearchHit(Article* book) const;
    void refreshNames();
    void _openItem(const ShelfItemPtr& item, int tabType);

    ShelfContentsViewer* viewerForLayout(int layout);
    // The viewer answers to this view, its view in the stack.
    void installViewer(ShelfContentsViewer* viewer);

    void addCollectionEntries(QMenu* menu, Folder* parent, const ShelfItemList& items, bool skipFirst);
    // The PDF files that still want their contents indexed (a record made
    // for each that has none); open books index themselves.
    QList<ShelfIndexBuildJob::Book> booksToIndex(const QStringList& pdfs);
    void startIndexBuild(const QList<ShelfIndexBuildJob::Book>& books);

    ShelfViewDelegate* m_delegate = nullptr;
    QPointer<QObject> m_indexJob;  // the ShelfIndexBuildJob running
    COperationQueue* m_imagesLoadQueue = nullptr;
    IconViewController* m_iconViewController = nullptr;
    ShelfOutlineViewController* m_outlineViewController = nullptr;
    ChannelViewController* m_channelViewController = nullptr;
    ShelfCoverFlowController* m_coverFlowController = nullptr;
    QStackedLayout* m_viewerStack = nullptr;
    CBackForwardList m_naviList;
    ShelfItemList m_contentArray;
    QHash<qint64, ShelfItem*> m_mdDict;  // items by book id
    QUrl m_url;
    qint64 m_feedFolderId = 0;
    // The books whose bookmark group is open in the bookmarks folder.
    QSet<qint64> m_openBookmarkGroups;
    int m_currentLayoutTag = 0;
    bool m_smallThumbs = false;
    bool m_stopped = false;
    // Searches that answer at once (title, author, publisher) fill the
    // items while they are gathered.
    bool m_gathering = false;
    bool m_waitsForLibraryRead = false;
    quint64 m_notesGeneration = 0;
    bool m_gatheringNotes = false;

    ShelfSearchOptions m_searchOptions;
    ShelfContentResults m_searchResults;
    std::unique_ptr<ShelfSearchWorker> m_searchWorker;

    // Pictures: made ones by "key-size", and the keys that have none.
    QCache<QString, QImage> m_imageCache;
    QSet<QString> m_noImage;
    QSet<QString> m_pendingKeys;
    std::unique_ptr<COperationQueue> m_ownQueue;
    // The picture requests waiting for the job, newest first, shared with
    // the job under the mutex.
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};
