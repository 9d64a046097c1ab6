// The library window: making it, locations, the content area's calls, the
// tab's commands and the library's change notices. The side bar's menu,
// commands and drops are in HomeShelfSideBar.cpp.
#include "shelf/HomeShelfViewController.h"

#include "app/AppDelegate.h"
#include "app/CTabDoc.h"
#include "library/Database.h"
#include "library/Folder.h"
#include "library/FoldersTree.h"
#include "platform/Appearance.h"
#include "platform/Defaults.h"
#include "platform/Notify.h"
#include "platform/Paths.h"
#include "platform/StoredNames.h"
#include "reader/BookWindowController.h"
#include "shelf/ShelfDoc.h"
#include "shelf/IconViewController.h"
#include "shelf/LibraryOutlineModel.h"
#include "shelf/ShelfIcons.h"
#include "shelf/ShelfLibraryChanges.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPixmap>
#include <QSplitter>
#include <QTreeView>

namespace {

// Written whenever the user drags the divider and read back through storedSideBarWidth(), so the
// width carries over to library tabs made later.
const QString kSideBarWidthKey = QStringLiteral("ShelfSideBarWidth");
// Compared with locations as whole strings, so both constants must keep the exact form that
// channelURL() and QUrl's text give.
const QString kNotesLocation = QStringLiteral("channel://localhost/folder/99");
const QString kBookmarksLocation = QStringLiteral("channel://localhost/folder/6");

// The bookmark ribbon of the tab, as the book sidebar draws it: a
// one-colour picture in the palette's text colour when the interface is
// dark, where a dark ribbon would vanish on the dark tab.
QIcon bookmarksTabIcon()
{
    return wf::templateIcon(wf::Paths::resourcePath(QStringLiteral("images/sidebar/bookmarks.svg")));
}

QString channelURL(qint64 folderId)
{
    return QStringLiteral("channel://localhost/folder/%1").arg(folderId);
}

// The application's folder tree; made here when the application has not
// made it (a library tab opened before launch finished, or in tests).
FoldersTree* sharedFoldersTree()
{
    if (FoldersTree* tree = FoldersTree::shared())
        return tree;
    // With no database there is no tree: the constructor then hands the model a null tree and
    // skips the colour tag connection.
    Database* db = Database::sharedDatabase();
    if (!db)
        return nullptr;
    // The tree is handed over to be shared first and filled afterwards, through the pointer that
    // setShared() gives back.
    FoldersTree* tree = FoldersTree::setShared(std::make_unique<FoldersTree>(db));
    tree->initialiseFoldersTree();
    return tree;
}

double storedSideBarWidth()
{
    const double w = wf::Defaults::standard().doubleForKey(kSideBarWidthKey);
    // Keeps a stored width within what the side bar can take: 0 becomes 180, 500 becomes 330, and
    // 240 stays as it is.
    return std::clamp(w, HomeShelfViewController::kMinSideBarWidth, HomeShelfViewController::kMaxSideBarWidth);
}

} // namespace

// The order matters here: both panes first, then the model, then the connections that need the
// model's selection, and the rows opened last. No location is chosen unless a caller asks for one,
// for instance through showLocation().
HomeShelfViewController::HomeShelfViewController(CTabDoc* doc, QWidget* parent) : QWidget(parent), m_doc(doc)
{
    setObjectName(QStringLiteral("HomeShelfView"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_splitView = new CSplitView(Qt::Horizontal, this);
    // Dragging the divider cannot squeeze a pane down to nothing, so hiding the side bar stays a
    // matter for toggleDocSidebarShowing().
    m_splitView->setChildrenCollapsible(false);
    m_splitView->setHandleWidth(1);
    layout->addWidget(m_splitView);

    m_sideOutlineView = new LibraryOutlineView(m_splitView);
    m_sideOutlineView->setMinimumWidth(int(kMinSideBarWidth));
    m_sideOutlineView->setMaximumWidth(int(kMaxSideBarWidth));
    m_sideOutlineView->setCommandDelegate(this);
    m_shelfView = new ShelfView(m_splitView);
    m_shelfView->setDelegate(this);
    // The content area keeps working with a queue that belongs to this object, which is why the
    // destructor has to stop its jobs.
    m_shelfView->setImagesLoadQueue(&m_imagesLoadQueue);
    m_splitView->addWidget(m_sideOutlineView);
    m_splitView->addWidget(m_shelfView);
    // Extra width from a wider window goes to the content area; the side bar keeps its own.
    m_splitView->setStretchFactor(0, 0);
    m_splitView->setStretchFactor(1, 1);
    const int side = int(storedSideBarWidth());
    // The splitter treats these as proportions when the real width differs: a stored 200 asks for
    // 200 and 800.
    m_splitView->setSizes({side, std::max(400, 1000 - side)});
    // QSplitter sends this signal when the handle is moved, not for the setSizes() call above, so
    // setting up does not write the width back.
    connect(m_splitView, &QSplitter::splitterMoved, this, [this] {
        wf::Defaults::standard().setDouble(kSideBarWidthKey, double(m_sideOutlineView->width()));
    });

    FoldersTree* tree = sharedFoldersTree();
    m_model = new LibraryOutlineModel(tree, this);
    // The answer tells the model whether the new name was taken; renameFolder() gives false for a
    // blank name or when the database refuses it.
    m_model->setRenameHandler([this](qint64 id, const QString& name) { return renameFolder(id, name); });
    m_model->setDropHandler([this](const QMimeData* data, Qt::DropAction action, int row, const QModelIndex& parent,
                                   bool perform) { return sideBarDrop(data, action, row, parent, perform); });
    m_model->setDragSource(m_sideOutlineView);
    m_sideOutlineView->setModel(m_model);
    // Connected after setModel(), because setting a model gives the view a new selection model and
    // an earlier connection would miss its signals. The two guards keep selections made by code,
    // while rows are built or a location is followed, from loading a location again.
    connect(m_sideOutlineView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!m_buildingOutlineView && !m_locationChangedFromShelfView)
            changeItemView();
    });
    // Opening and closing a row is kept in the folder itself, and populateOutlineContents() reads
    // it back for the next side bar. The guard keeps the opening done there from being recorded as
    // the user's choice.
    connect(m_sideOutlineView, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (!m_buildingOutlineView)
            if (Folder* f = m_model->folderOf(index))
                f->setCollapsed(false);
    });
    connect(m_sideOutlineView, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (!m_buildingOutlineView)
            if (Folder* f = m_model->folderOf(index))
                f->setCollapsed(true);
    });
    // A removal is handled in two steps: the path is noted while the rows still exist, and the new
    // selection is made in the rowsRemoved handler below, when the remaining rows have their final
    // numbers.
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &HomeShelfViewController::onRowsAboutToBeRemoved);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] {
        if (m_removedSelectionPath.isEmpty())
            return;
        // Copied and cleared before the selection moves, so one removal moves it once. The path is
        // not empty here, so last() may be used. With {1, 3} noted the next row is {1, 2}; with
        // {1, 0} it is {0, 0}.
        QList<int> path = m_removedSelectionPath;
        m_removedSelectionPath.clear();
        // The row before it, else the books folder.
        if (path.last() > 0)
            path.last() -= 1;
        else
            path = {0, 0};
        QModelIndex next = m_model->indexForPath(path);
        // The row before may be missing or one that cannot be selected; the books folder stands in
        // for it then.
        if (!next.isValid() || !(m_model->flags(next) & Qt::ItemIsSelectable))
            next = m_model->indexForPath({0, 0});
        // Making the row current also selects it, and changeItemView() then loads its location in
        // the content area.
        if (next.isValid())
            m_sideOutlineView->setCurrentIndex(next);
    });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent) {
        // A new group or folder of the side bar opens when it may.
        if (parent.isValid() && !m_sideOutlineView->isExpanded(parent))
            if (Folder* f = m_model->folderOf(parent); f && !f->isCollapsed())
                m_sideOutlineView->expand(parent);
    });
    if (tree) {
        // A colour tag given or taken anywhere shows on every item.
        connect(tree, &FoldersTree::nodeChanged, this, [this] { m_shelfView->reloadColorTags(); });
    }

    // No sender is named, so this window hears its own notices as well; the handler drops those by
    // comparing the sender.
    wf::Notify::observe(this, wf::ShelfNotices::kShelfChanged, nullptr,
                        [this](const wf::Notification& n) { handleShelfLibraryChangedNotification(n); });

    // The flag is set before the call because toggleDocSidebarShowing() reads it from the
    // document. Both panes must exist by now.
    if (m_doc && m_doc->url().toString() == kNotesLocation) {
        m_doc->setIsSideBarHidden(true);
        toggleDocSidebarShowing(false);
    }
    populateOutlineContents();
}

// The picture queue is a member and goes before the child widgets, which QWidget deletes last. The
// content area would outlive the queue its jobs run on, so the jobs have to be stopped in this
// body.
HomeShelfViewController::~HomeShelfViewController()
{
    // Done first, so that no library notice reaches the content area while it is being stopped.
    wf::Notify::removeObserver(this);
    // Its jobs end before the queue they run on.
    m_shelfView->stopWorks();
}

int HomeShelfViewController::getSidePosition() const
{
    return m_sideOutlineView->width();
}

void HomeShelfViewController::toggleDocSidebarShowing(bool animate)
{
    // This applies the document's flag and does not flip it: the caller changes the flag first.
    // Without a document the side bar counts as shown.
    const bool hidden = m_doc && m_doc->isSideBarHidden();
    if (hidden) {
        // The width is noted while the side bar still shows, so a second call to hide it does not
        // overwrite the good value.
        if (!m_sideOutlineView->isHidden())
            m_sideWidthBeforeHiding = m_sideOutlineView->width();
        m_splitView->hideSideviewWithAnimation(animate);
    } else if (m_sideOutlineView->isHidden()) {
        // Back at the width it had.
        const int width = m_sideWidthBeforeHiding > 0 ? m_sideWidthBeforeHiding : int(storedSideBarWidth());
        // A window that is not on the screen gets its side bar back at once, without animation. A
        // side bar hidden at 240 returns at 240; one with no noted width takes the stored one.
        m_splitView->restoreSideviewWithAnimation(animate && isVisible(),
                                                  std::max(m_sideOutlineView->minimumWidth(), width));
    }
}

void HomeShelfViewController::populateOutlineContents()
{
    // Expanding a row sends the same signal as a click would; with the guard up, neither the
    // folders' closed state nor the location changes.
    m_buildingOutlineView = true;
    // Every folder that was not closed by the user shows its rows.
    std::function<void(const QModelIndex&)> expand = [&](const QModelIndex& parent) {
        for (int r = 0; r < m_model->rowCount(parent); ++r) {
            const QModelIndex i = m_model->index(r, 0, parent);
            if (m_model->rowCount(i) == 0)
                continue;
            Folder* f = m_model->folderOf(i);
            // Rows without a folder and the top groups open whatever their stored state; for other
            // folders the stored state decides.
            if (!f || f->isTopGroupFolder() || !f->isCollapsed())
                m_sideOutlineView->expand(i);
            // Goes on below closed rows too, so the folders inside have their right state when the
            // user opens the outer one.
            expand(i);
        }
    };
    expand(QModelIndex());
    m_sideOutlineView->selectionModel()->clearSelection();
    m_buildingOutlineView = false;
}

// ---- locations --------------------------------------------------------------------------------

void HomeShelfViewController::showLocation(const QUrl& url)
{
    if (!url.isEmpty()) {
        setLocationSafe(url);
        return;
    }
    Database* db = Database::sharedDatabase();
    Folder* recent = db ? db->folderFromID(Database::kRecentFolder) : nullptr;
    // The tests run from left to right: the recent folder is known to exist, and with it the
    // database, before its books are asked for.
    const bool openRecent = wf::Defaults::standard().integerForKey(QStringLiteral("COpenWinWithLocation")) == 0 &&
                            recent && !db->booksForListFolderId(Database::kRecentFolder).isEmpty();
    setLocationSafe(QUrl(channelURL(openRecent ? Database::kRecentFolder : Database::kLibBooksFolder)));
}

void HomeShelfViewController::setLocationSafe(const QUrl& url)
{
    QUrl location = url;
    if (url.scheme() == wf::Scheme::Channel.view()) {
        Database* db = Database::sharedDatabase();
        const qint64 id = url.path().section(QLatin1Char('/'), -1).toLongLong();
        if (!db || !db->folderFromID(id))
            location = QUrl(channelURL(Database::kRecentFolder));
    }
    m_shelfView->setLocationURL(location);
}

void HomeShelfViewController::setLocation(const QUrl& url)
{
    m_shelfView->setLocationURL(url);
}

void HomeShelfViewController::setSearchLocation(const QUrl& url, const ShelfSearchOptions& options)
{
    // The options go in before the location, so they are in place when the content area is sent to
    // the search.
    m_shelfView->setSearchOptions(options);
    setLocation(url);
}

bool HomeShelfViewController::isAtHomePage() const
{
    // A path holds row numbers from the top down: {0, 0} is the first row of the first group,
    // where the books folder is expected.
    const QModelIndex books = m_model->indexForPath({0, 0});
    return books.isValid() && m_sideOutlineView->currentIndex() == books;
}

void HomeShelfViewController::goToHomePage()
{
    const QModelIndex books = m_model->indexForPath({0, 0});
    // The content area is not told directly: the change of selection brings it there through
    // changeItemView().
    if (books.isValid())
        m_sideOutlineView->setCurrentIndex(books);
}

void HomeShelfViewController::changeItemView()
{
    const QModelIndexList selected = m_sideOutlineView->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    const QModelIndex index = selected.first();
    const BaseNode* node = m_model->baseNodeOf(index);
    Folder* folder = m_model->folderOf(index);
    const QString urlString = node ? node->urlString() : QString();
    // A row with neither a folder nor a location, such as a plain heading, leaves the content area
    // where it is.
    if (!folder && urlString.isEmpty())
        return;
    // While this is set, shelfviewLocationChange() does not look up the row for the new location,
    // since the user has just picked it. That also skips the tab's title, so it is set at the end
    // of this method.
    m_setLocationFromSideBar = true;
    if (folder)
        m_shelfView->setLocationFolder(folder);
    else
        setLocation(QUrl(urlString));
    m_setLocationFromSideBar = false;
    if (node)
        setTabTitleAndIcon(node->nodeTitle(), node->nodeIcon());
}

QModelIndex HomeShelfViewController::nodeIndexForURLString(const QString& urlString) const
{
    if (std::unique_ptr<Channel> channel = Channel::channelFromString(urlString))
        return m_model->indexOfFolder(channel->itemId());
    if (urlString.startsWith(QLatin1String("file://")) || urlString.startsWith(QLatin1Char('/'))) {
        // Both sides are brought to the stored form before they are compared, so two spellings of
        // the same folder can match. The first matching watched folder wins.
        const QString wanted = Database::storedURLString(QUrl(urlString));
        Database* db = Database::existingSharedDatabase();
        if (!db)
            return {};
        for (Folder* f : db->arrayOfAllFolders()) {
            if (f->isFinderFolder() && Database::storedURLString(QUrl(f->feedURL())) == wanted)
                return m_model->indexOfFolder(f->itemId());
        }
    }
    return {};
}

void HomeShelfViewController::selectRowQuietly(const QModelIndex& index)
{
    // The selection signal is delivered during the calls below, on the same thread, so a flag held
    // for just this stretch is enough to keep changeItemView() from loading the location again.
    m_locationChangedFromShelfView = true;
    if (index.isValid()) {
        m_sideOutlineView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        m_sideOutlineView->scrollTo(index);
    } else {
        m_sideOutlineView->selectionModel()->clearSelection();
    }
    m_locationChangedFromShelfView = false;
}

void HomeShelfViewController::_selectNodeWithUrl(const QString& urlString)
{
    // Notes and bookmarks are tested before the general lookup: they are channel locations too,
    // but here they get fixed titles and leave the side bar with no selected row.
    if (urlString == kNotesLocation) {
        setTabTitleAndIcon(QCoreApplication::translate("Shelf", "Notes"),
                           wf::ShelfIcons::sideBarIcon(wf::ShelfIcons::SideBarIcon::Note));
        selectRowQuietly({});
        return;
    }
    if (urlString == kBookmarksLocation) {
        setTabTitleAndIcon(QCoreApplication::translate("Shelf", "Bookmarks"), bookmarksTabIcon());
        selectRowQuietly({});
        return;
    }
    const QModelIndex index = nodeIndexForURLString(urlString);
    selectRowQuietly(index);
    // A row's own name and icon come first; a location without a row gets a title worked out from
    // its URL.
    if (const BaseNode* node = index.isValid() ? m_model->baseNodeOf(index) : nullptr) {
        setTabTitleAndIcon(node->nodeTitle(), node->nodeIcon());
        return;
    }
    if (sideBarIconKindForURLString(urlString) == wf::ShelfIcons::SideBarIcon::Bookmark)
        setTabTitleAndIcon(_getTitleForURL(m_shelfView->url()), bookmarksTabIcon());
    else
        setTabTitleAndIcon(_getTitleForURL(m_shelfView->url()), sideBarIconForURLString(urlString));
}

QString HomeShelfViewController::_getTitleForURL(const QUrl& url) const
{
    if (url.isLocalFile())
        return ShelfDoc::titleForLocation(url);
    if (url.scheme() == wf::Scheme::Search.view()) {
        // A search whose path is "/maps" gives the title Search "maps". Locations that are neither
        // files nor searches fall through to an empty title.
        QString text = url.path().section(QLatin1Char('/'), -1);
        return QCoreApplication::translate("Shelf", "Search") + QStringLiteral(" \"%1\"").arg(text);
    }
    return QString();
}

void HomeShelfViewController::setTabTitleAndIcon(const QString& title, const QImage& icon)
{
    setTabTitleAndIcon(title, icon.isNull() ? QIcon() : QIcon(QPixmap::fromImage(icon)));
}

void HomeShelfViewController::setTabTitleAndIcon(const QString& title, const QIcon& icon)
{
    if (!m_doc)
        return;
    m_doc->setDocTitle(title);
    m_doc->setDocIcon(icon);
}

// ---- the content area's calls ---------------------------------------------------------------------

void HomeShelfViewController::shelfviewLocationChange(bool fromShelfView)
{
    shelfviewStatusChange();
    // The hint shows just for an empty books folder outside a search. Any other location sets an
    // empty text, which clears a hint left from before.
    const bool emptyBooks = m_shelfView->folderId() == Database::kLibBooksFolder &&
                            m_shelfView->contentItems().isEmpty() && !m_shelfView->inSearch();
    m_shelfView->setOperationTip(emptyBooks ? QCoreApplication::translate(
                                                  "Shelf", "Drag book folders from the file manager and drop them "
                                                           "here for easy browsing and reading.")
                                            : QString());
    // The side bar follows here unless the caller says the change came from the content area or
    // the side bar itself started it. The fully encoded form is what _selectNodeWithUrl() compares
    // with the fixed locations.
    if (!fromShelfView && !m_setLocationFromSideBar)
        _selectNodeWithUrl(m_shelfView->url().toString(QUrl::FullyEncoded));
    handleShelfViewHistoryChanged();
}

void HomeShelfViewController::shelfviewStatusChange()
{
    if (!m_doc)
        return;
    const QString info = m_shelfView->getStatusInfo();
    m_doc->setDocSubTitle(m_status.isEmpty() ? info : QStringLiteral("%1 | %2").arg(info, m_status));
}

void HomeShelfViewController::handleShelfViewHistoryChanged()
{
    // The back and forward buttons and the search field belong to a BookWindowController; a tab in
    // another kind of window skips this part.
    auto* wc = m_doc ? dynamic_cast<BookWindowController*>(m_doc->windowController()) : nullptr;
    if (wc) {
        wc->updateBackForwardButtons(m_doc);
        const QUrl url = m_shelfView->url();
        if (url.scheme() == wf::Scheme::Search.view()) {
            // The last part of the path is the search text, and "/" alone means none. The field's
            // text is decomposed before the comparison: a typed "é" becomes "e" plus an accent,
            // equals the location's text, and is left alone.
            const QString text = url.path() == QLatin1String("/") ? QString() : url.path().section(QLatin1Char('/'), -1);
            // What the user typed stays as typed (the location holds its
            // decomposed form).
            if (wc->getSearchField()->text().normalized(QString::NormalizationForm_KD) != text)
                wc->setSearchContent(text);
        } else {
            wc->endEditingForSearchField();
        }
    }
    // Reported even when the tab has no window of the expected kind.
    if (AppDelegate* d = AppDelegate::shared())
        d->setDocsChanged();
}

bool HomeShelfViewController::handleFileBasedDrops(const QStringList& paths, Folder* target)
{
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls.append(QUrl::fromLocalFile(p));
    // True means the drop was taken on, not that every path was added; with no paths or no target
    // it is refused.
    if (urls.isEmpty() || !target)
        return false;
    importURLs(urls, target);
    return true;
}

bool HomeShelfViewController::handleShelfInternalDrops(const ShelfItemList& items, Folder* target)
{
    if (items.isEmpty() || !target)
        return false;
    // The first half of the pair holds URLs and the second holds books already known to the
    // library; importURLs() fills the other half.
    wf::ShelfLibrary::addItemsToListFolder({{}, items}, target, -1, this);
    return true;
}

ITabWindowController* HomeShelfViewController::windowForOpening()
{
    return m_doc ? m_doc->windowController() : nullptr;
}

void HomeShelfViewController::contentWidthChanged(double width)
{
    if (auto* wc = m_doc ? dynamic_cast<BookWindowController*>(m_doc->windowController()) : nullptr)
        wc->setLastShelfContWidth(width);
}

// ---- commands of the tab ----------------------------------------------------------------------------

void HomeShelfViewController::createReadingList()
{
    // Without a usable selection the new list goes into the collections group. With list 120 of
    // group 110 selected, the parent is 110 and the row to follow is 120; with group 110 itself
    // selected, the parent is 110 and no row is named.
    qint64 parent = Database::kCollectionsFolder;
    qint64 after = -1;
    const QModelIndexList selected = m_sideOutlineView->selectionModel()->selectedIndexes();
    if (selected.size() == 1) {
        if (Folder* f = m_model->folderOf(selected.first())) {
            if (f->isListFolder() && f->parentId() > 0 && f->itemId() != Database::kLibBooksFolder) {
                parent = f->parentId();
                after = f->itemId();
            } else if (f->isGroupFolder()) {
                parent = f->itemId();
            }
        }
    }
    wf::ShelfLibrary::createListFolder(this, wf::ShelfLibrary::getNewListTitle(), wf::ShelfLibrary::kNewListLocation,
                                       0, parent, after);
}

void HomeShelfViewController::createGroupFolder()
{
    qint64 after = -1;
    const QModelIndexList selected = m_sideOutlineView->selectionModel()->selectedIndexes();
    if (selected.size() == 1) {
        if (Folder* f = m_model->folderOf(selected.first()); f && (f->isListFolder() || f->isGroupFolder())) {
            // Groups are made directly under the collections group, so the row to follow must be
            // one of its children. For a selected list inside group 110 that is 110, not the list.
            if (f->parentId() == Database::kCollectionsFolder)
                after = f->itemId();
            else if (Folder* group = Database::sharedDatabase()->folderFromID(f->parentId());
                     group && group->isGroupFolder())
                after = group->itemId();
        }
    }
    wf::ShelfLibrary::createListFolder(this, wf::ShelfLibrary::getNewGroupTitle(),
                                       wf::ShelfLibrary::kNewGroupLocation, 0, Database::kCollectionsFolder, after);
}

namespace {
HomeShelfViewController::FolderPanelRunner& folderPanelRunner()
{
    // One runner serves all library windows. As a local static it is made on first use, and it
    // starts empty, which means the real dialog is shown.
    static HomeShelfViewController::FolderPanelRunner runner;
    return runner;
}
} // namespace

void HomeShelfViewController::setFolderPanelRunner(FolderPanelRunner runner)
{
    folderPanelRunner() = std::move(runner);
}

void HomeShelfViewController::importBooksToLibrary()
{
    QList<QUrl> urls;
    if (folderPanelRunner()) {
        urls = folderPanelRunner()(window());
    } else {
        QFileDialog dialog(window(), QCoreApplication::translate("Shelf", "Import Book Folders"));
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        // Several folders at once: the dialog's own lists take a wider choice.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        // This has to follow the option above: a native dialog has no child views to find, and the
        // selection could not be widened.
        for (QAbstractItemView* view : dialog.findChildren<QAbstractItemView*>())
            if (qobject_cast<QListView*>(view) || qobject_cast<QTreeView*>(view))
                view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        if (dialog.exec() != QDialog::Accepted)
            return;
        urls = dialog.selectedUrls();
    }
    // Like the folders the library found again after it was made anew, and
    // those dropped on the side bar: a row of the library group each (last),
    // their books in the books folder.
    Database* db = Database::sharedDatabase();
    // A cancelled or empty choice ends here. If the library group cannot be found, importURLs()
    // gets a null target and does nothing.
    if (!urls.isEmpty() && db)
        importURLs(urls, db->folderFromID(Database::kLibraryFolder), -1);
}

void HomeShelfViewController::importURLs(const QList<QUrl>& urls, Folder* target, qint64 prevFolderId)
{
    if (!target || urls.isEmpty())
        return;
    wf::ShelfLibrary::addItemsToListFolder({urls, {}}, target, prevFolderId, this);
}

void HomeShelfViewController::didCreateFolder(Folder* folder)
{
    // A null folder, or one the model has no row for, gives an invalid index and nothing is
    // selected.
    const QModelIndex index = folder ? m_model->indexOfFolder(folder->itemId()) : QModelIndex();
    if (!index.isValid())
        return;
    m_sideOutlineView->scrollTo(index);
    // Selecting the row also opens the new folder in the content area. The name typed in the
    // editor comes back through the rename handler to renameFolder().
    m_sideOutlineView->setCurrentIndex(index);
    if (m_sideOutlineView->isVisible())
        m_sideOutlineView->edit(index);
}

void HomeShelfViewController::redisplayContent()
{
    m_shelfView->reloadColorTags();
}

// ---- notices ------------------------------------------------------------------------------------------

void HomeShelfViewController::handleShelfLibraryChangedNotification(const wf::Notification& n)
{
    using namespace wf::ShelfNotices;
    // This window has already applied what it posts itself: renameFolder() updates the title
    // before it sends its notice.
    if (n.sender == this)
        return;
    const QString action = n.userInfo.value(QStringLiteral("action")).toString();
    const qint64 list = n.userInfo.value(QStringLiteral("list")).toLongLong();
    // A notice without a list gives 0 and matches nothing. Search results are left out, because
    // they are not the list's own contents even when the folder id agrees.
    const bool shown = list > 0 && m_shelfView->folderId() == list && !m_shelfView->inSearch();
    if (action == kInsertItemsToList) {
        // The count is dropped whether or not the list is open here, since its row is in this side
        // bar too.
        m_model->invalidateCount(list);
        if (shown)
            m_shelfView->addObjectsToCurrentView(booksOf(n.userInfo.value(QStringLiteral("inserted"))),
                                                 n.userInfo.value(QStringLiteral("pos"), -1).toInt());
    } else if (action == kRemoveItemsFromList) {
        m_model->invalidateCount(list);
        if (shown)
            m_shelfView->removeObjectsFromCurrentView(booksOf(n.userInfo.value(QStringLiteral("removed"))));
    } else if (action == kRenameReadingList) {
        if (shown)
            if (const BaseNode* node = m_model->baseNodeOf(m_model->indexOfFolder(list)))
                setTabTitleAndIcon(node->nodeTitle(), node->nodeIcon());
    }
}

bool HomeShelfViewController::renameFolder(qint64 folderId, const QString& name)
{
    Database* db = Database::sharedDatabase();
    // Trimming serves to detect a blank name; the name itself is stored as typed. A false answer
    // stops here, with no title changed and no notice sent.
    if (!db || name.trimmed().isEmpty() || !db->setFolderName(folderId, name))
        return false;
    if (m_shelfView->folderId() == folderId)
        if (const BaseNode* node = m_model->baseNodeOf(m_model->indexOfFolder(folderId)))
            setTabTitleAndIcon(node->nodeTitle(), node->nodeIcon());
    // Tells the other library windows. Passing this object as the sender lets its own handler skip
    // the notice.
    wf::Notify::post(wf::ShelfNotices::kShelfChanged, this,
                     {{QStringLiteral("action"), wf::ShelfNotices::kRenameReadingList},
                      {QStringLiteral("list"), folderId}});
    return true;
}

void HomeShelfViewController::onRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last)
{
    const QModelIndex current = m_sideOutlineView->selectionModel()->currentIndex();
    // A current row that is not selected needs no replacement, for instance after the selection
    // was cleared for a location without a row.
    if (!current.isValid() || !m_sideOutlineView->selectionModel()->isSelected(current))
        return;
    // The selected row, or a row below it, is going.
    for (QModelIndex i = current; i.isValid(); i = i.parent()) {
        // Walks up from the current row, so that losing a parent counts as well. With {1, 2, 4}
        // current and rows 2 to 3 under {1} going, the second step matches and {1, 2} is noted;
        // the rowsRemoved handler then turns to {1, 1}.
        if (i.parent() == parent && i.row() >= first && i.row() <= last) {
            m_removedSelectionPath = m_model->indexPathOf(parent);
            m_removedSelectionPath.append(first);
            return;
        }
    }
}
