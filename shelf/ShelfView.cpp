// The content area: locations, history, the shown items and the library's
// notices. The picture jobs are in ShelfViewImages.cpp, searches and
// opening items in ShelfViewSearch.cpp.
#include "shelf/ShelfView.h"

#include "annotations/BookmarkLists.h"
#include "annotations/NotesStore.h"
#include "app/IRealView.h"
#include "app/PageBookmarks.h"
#include "formats/COutline.h"

#include "app/ITabWindowController.h"
#include "foundation/NSString_ZOdu.h"
#include "library/Article.h"
#include "library/Database.h"
#include "library/Folder.h"
#include "library/FoldersTree.h"
#include "platform/Defaults.h"
#include "platform/Notify.h"
#include "platform/StoredNames.h"
#include "shelf/ChannelViewController.h"
#include "shelf/IconViewController.h"
#include "shelf/ShelfCoverFlow.h"
#include "shelf/ShelfIndexBuilder.h"
#include "shelf/ShelfOutlineViewController.h"
#include "shelf/ShelfDropRules.h"
#include "shelf/ShelfIcons.h"
#include "shelf/ShelfLibraryChanges.h"
#include "shelf/ShelfMetadataLoader.h"
#include "shelf/ShelfPasteboard.h"
#include "shelf/ShelfSearchWorker.h"
#include "shelf/ShelfViewShared.h"

#include <QApplication>
#include <QCoreApplication>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

// A notice may carry the book as an Article pointer or as a plain QObject pointer, so both forms
// are tried. A missing value gives null, which the handlers test for.
Article* articleOf(const QVariant& v)
{
    if (auto* a = v.value<Article*>())
        return a;
    return qobject_cast<Article*>(v.value<QObject*>());
}

// Compares the item pointers in order, not the books behind them: two items made separately for
// the same book count as different. Two empty lists are the same.
bool sameItems(const ShelfItemList& a, const ShelfItemList& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a.at(i) != b.at(i))
            return false;
    return true;
}

QString withoutScope(const QUrl& url)
{
    return wf::NSString_ZOdu::urlStringByRemovingSecurityScope(url.toString(QUrl::FullyEncoded));
}

} // namespace

// Only the icon viewer is made here; the other three are made on first use. It must exist before
// the notices are observed, because their handlers, like resizeEvent and setOperationTip, use it
// without a null test.
ShelfView::ShelfView(QWidget* parent) : QWidget(parent), m_shared(std::make_shared<Shared>())
{
    setObjectName(QStringLiteral("ShelfView"));
    wf::ShelfIcons::load();
    m_imageCache.setMaxCost(kImageCacheKilobytes);
    m_smallThumbs = wf::Defaults::standard().boolForKey(QStringLiteral("CShelfSmallThumb"));
    // One viewer shows at a time, filling the view.
    m_viewerStack = new QStackedLayout(this);
    m_viewerStack->setContentsMargins(0, 0, 0, 0);
    m_iconViewController = new IconViewController(this, this);
    m_iconViewController->collectionView()->setViewerDelegate(this);
    m_iconViewController->itemDelegate()->setViewerDelegate(this);
    installViewer(m_iconViewController);
    m_searchWorker = std::make_unique<ShelfSearchWorker>();
    m_searchWorker->setSearchDelegate(this, this);
    observeNotices();
    // The viewer the user chose last.
    const int stored = int(wf::Defaults::standard().integerForKey(QStringLiteral("ShelfLayoutType")));
    // Adding 1000 tells changeLayout that the program makes the change, so the value is not
    // written back to the settings: a stored 3 is passed as 1003 and shows layout 3.
    if (stored != 0 && isLayoutBuilt(stored))
        changeLayout(stored + 1000);
    // Books are found through m_mdDict, so a notice for a book not shown here ends at the null
    // test.
    connect(wf::sharedMetadataLoader(), &wf::ShelfMetadataLoader::bookMetadataStored, this, [this](qint64 id) {
        ShelfItem* item = m_mdDict.value(id);
        if (!item || !item->article())
            return;
        item->name = shelfItemDisplayName(item->article());
        if (ShelfContentsViewer* viewer = currentContentsViewer())
            viewer->handleMetaChanged(item);
    });
}

ShelfView::~ShelfView()
{
    stopWorks();
}

// May be called before the destructor, which calls it again; the flag turns the second call into a
// no-op. The same flag makes a notes listing that comes back late drop its result.
void ShelfView::stopWorks()
{
    if (m_stopped)
        return;
    m_stopped = true;
    wf::Notify::removeObserver(this);
    // A content index build stops after its current book; the next build
    // goes on from there.
    if (auto* job = qobject_cast<ShelfIndexBuildJob*>(m_indexJob.data())) {
        // Read before the delete, since the job cannot be asked afterwards. Progress is ended only
        // for a job that was running, so another task's progress in the window is left alone.
        const bool running = job->isRunning();
        delete job;
        // Its progress goes with it; the window may show other tabs on.
        if (ITabWindowController* window = running && m_delegate ? m_delegate->windowForOpening() : nullptr)
            window->endProgress();
    }
    if (m_searchWorker)
        m_searchWorker->cancel();
    cancelImageJobs();
    // The queue is the window controller's, which may go first.
    m_imagesLoadQueue = nullptr;
}

// ---- locations and history ------------------------------------------------------------------

Folder* ShelfView::folder() const
{
    // The view keeps the folder's id and looks the folder up at each call. An id of 0 or less
    // means that the location is not a library folder.
    Database* db = Database::existingSharedDatabase();
    return db && m_feedFolderId > 0 ? db->folderFromID(m_feedFolderId) : nullptr;
}

// The history takes the URL as it was given, while the view goes to it without its security scope.
// goBack and goForward strip the scope again when they return to the item.
void ShelfView::setLocationURL(const QUrl& url)
{
    updateHistoryList(url);
    _gotoLocationURL(withoutScope(url));
}

void ShelfView::setLocationFolder(Folder* folder)
{
    if (!folder)
        return;
    const QUrl url(folder->url());
    updateHistoryList(url);
    _gotoFolder(folder, url);
}

void ShelfView::setLocationDir(Article* dir)
{
    if (!dir)
        return;
    const QUrl url = dir->fileURL();
    updateHistoryList(url);
    // Must come before _gotoUrl: gatherContents asks for the library folder before it looks at a
    // local URL, so an id left over would list the old folder instead of this directory.
    m_feedFolderId = 0;
    _gotoUrl(url);
}

// Leaves m_feedFolderId as it is, so a search started from a folder still has that folder's id
// while its results show.
void ShelfView::setUrl(const QUrl& url)
{
    updateHistoryList(url);
    _gotoUrl(url);
}

// Gives null while the viewer of the current tag has not been made, so callers test the result. It
// makes nothing itself, unlike viewerForLayout.
ShelfContentsViewer* ShelfView::currentContentsViewer() const
{
    switch (m_currentLayoutTag) {
    case 0: return m_iconViewController;
    case 1: return static_cast<ShelfContentsViewer*>(m_outlineViewController);
    case 2: return static_cast<ShelfContentsViewer*>(m_channelViewController);
    case 3: return static_cast<ShelfContentsViewer*>(m_coverFlowController);
    default: return nullptr;
    }
}

ShelfOutlineViewController* ShelfView::outlineViewController()
{
    if (!m_outlineViewController) {
        m_outlineViewController = new ShelfOutlineViewController(this, this);
        m_outlineViewController->outlineView()->setViewerDelegate(this);
        installViewer(m_outlineViewController);
    }
    return m_outlineViewController;
}

ChannelViewController* ShelfView::channelViewController()
{
    if (!m_channelViewController) {
        m_channelViewController = new ChannelViewController(this, this);
        installViewer(m_channelViewController);
    }
    return m_channelViewController;
}

ShelfCoverFlowController* ShelfView::coverFlowController()
{
    if (!m_coverFlowController) {
        m_coverFlowController = new ShelfCoverFlowController(this, this);
        m_coverFlowController->coverFlowView()->setViewerDelegate(this);
        installViewer(m_coverFlowController);
    }
    return m_coverFlowController;
}

// A stacked layout shows the first widget added to it, so the icon viewer, installed by the
// constructor, is visible until changeLayout raises another. Widgets added later stay hidden until
// then.
void ShelfView::installViewer(ShelfContentsViewer* viewer)
{
    viewer->setDelegate(this);
    m_viewerStack->addWidget(viewer->mainView());
}

ShelfContentsViewer* ShelfView::viewerForLayout(int layout)
{
    switch (layout) {
    case 0: return m_iconViewController;
    case 1: return outlineViewController();
    case 2: return channelViewController();
    case 3: return coverFlowController();
    default: return nullptr;
    }
}

bool ShelfView::inSearch() const
{
    return m_url.scheme() == wf::Scheme::Search.view();
}

bool ShelfView::isMetaSearch() const
{
    const qint64 target = m_searchOptions.searchTargetType;
    return target == ShelfSearchOptions::kTitle || target == ShelfSearchOptions::kAuthor ||
           target == ShelfSearchOptions::kPublisher;
}

// Decided from the URL alone, and t=content must stand first in the query: "t=content&x=1" counts
// as a content search, "x=1&t=content" does not.
bool ShelfView::inContentSearch() const
{
    return inSearch() && m_url.query(QUrl::FullyEncoded).startsWith(QLatin1String("t=content"));
}

// With the id cleared, _gotoFolder sees a different folder and takes the branch that gathers the
// contents; with the id kept it would only pass the URL on. The history is not touched, so a
// reload is no step in it.
void ShelfView::reloadContent()
{
    // The folder shown is gathered again, not only renamed in the URL.
    m_feedFolderId = 0;
    _gotoLocationURL(withoutScope(m_url));
}

bool ShelfView::canGoBack() const
{
    return m_naviList.backItem() != nullptr;
}

bool ShelfView::canGoForward() const
{
    return m_naviList.forwardItem() != nullptr;
}

// The history list moves first and the view then goes to its new current item. updateHistoryList
// is left out on purpose here and in goForward: these calls move within the history and must not
// add to it.
void ShelfView::goBack()
{
    if (!canGoBack())
        return;
    m_naviList.goBack();
    _gotoLocationURL(wf::NSString_ZOdu::urlStringByRemovingSecurityScope(m_naviList.currentItem()->URLString()));
}

void ShelfView::goForward()
{
    if (!canGoForward())
        return;
    m_naviList.goForward();
    _gotoLocationURL(wf::NSString_ZOdu::urlStringByRemovingSecurityScope(m_naviList.currentItem()->URLString()));
}

// Going to the URL that is already current adds nothing. Searches in a row share one item: after a
// folder, searching for "a", "ab" and "abc" leaves the folder and a single search item, so one
// step back returns to the folder.
void ShelfView::updateHistoryList(const QUrl& url)
{
    const QString s = url.toString(QUrl::FullyEncoded);
    const CHistoryItemPtr current = m_naviList.currentItem();
    const QString search = QStringLiteral("search://");
    if (current && current->URLString().startsWith(search) && s.startsWith(search)) {
        // Refining a search is no new step.
        current->setURLString(s);
        current->setTitle(url.path());
        return;
    }
    if (!current || current->URLString() != s)
        m_naviList.addItem(std::make_shared<CHistoryItem>(s, url.path(), 0));
}

// A channel URL stands for a library folder; when no folder can be found for it, the view keeps
// what it shows. For other URLs the folder id is cleared first, or gatherContents would list the
// last folder again.
void ShelfView::_gotoLocationURL(const QString& urlString)
{
    if (urlString.startsWith(QLatin1String("channel:"))) {
        std::unique_ptr<Channel> channel = Channel::channelFromString(urlString);
        if (Folder* f = channel ? channel->folder() : nullptr)
            _gotoFolder(f, QUrl(urlString));
        return;
    }
    m_feedFolderId = 0;
    _gotoUrl(QUrl(urlString));
}

// For another folder, handleFolderSelection must run before _gotoUrl, because gatherContents finds
// the folder through the id set there. For the folder already shown, only the URL is changed and
// the contents stay.
void ShelfView::_gotoFolder(Folder* folder, const QUrl& url)
{
    if (folder->itemId() != m_feedFolderId) {
        handleFolderSelection(folder);
        _gotoUrl(url);
    } else {
        _gotoArticleUrl(url);
    }
}

// Sets the folder id and picks the layout: bookmarks have a setting of their own, notes use layout
// 2, and the rest share one setting. A change made here fills the new viewer with the contents
// still held; _gotoUrl then gathers the new ones and fills it again.
void ShelfView::handleFolderSelection(Folder* folder)
{
    m_feedFolderId = folder->itemId();
    int layout;
    if (folder->itemId() == Database::kBookmarksFolder)
        layout = int(wf::Defaults::standard().integerForKey(QStringLiteral("BookmarkLayoutType")));
    else if (folder->itemId() == Database::kNotesFolder)
        layout = 2;
    else
        layout = int(wf::Defaults::standard().integerForKey(QStringLiteral("ShelfLayoutType")));
    if (layout != m_currentLayoutTag)
        changeLayout(layout + 1000);
}

void ShelfView::_gotoUrl(const QUrl& url)
{
    m_url = url;
    gatherContents(url);
    if (ShelfContentsViewer* viewer = currentContentsViewer()) {
        // Marking the viewer dirty forces setContent even if the lists compare as equal, as they
        // do when one empty folder follows another.
        viewer->setContDirty(true);
        viewer->setSelectsInsertedItems(false);
        _setContentItemsForView(viewer);
    }
    if (m_delegate)
        m_delegate->shelfviewLocationChange(false);
    // The window's layout buttons follow the folder's layouts.
    if (ITabWindowController* window = m_delegate ? m_delegate->windowForOpening() : nullptr)
        window->setShelfLayout(m_currentLayoutTag);
}

void ShelfView::_gotoArticleUrl(const QUrl& url)
{
    m_url = url;
    if (m_delegate)
        m_delegate->shelfviewLocationChange(true);
}

// A tag below 1000 is the user's choice and is stored; one from 1000 up is the program's and is
// not. So 2 and 1002 both show layout 2, but only 2 is written to the settings. A layout that is
// not built changes nothing.
void ShelfView::changeLayout(int tag)
{
    const int layout = tag >= 1000 ? tag - 1000 : tag;
    if (!isLayoutBuilt(layout))
        return;
    // The old viewer and its selection are read before m_currentLayoutTag changes, because
    // currentContentsViewer follows that tag.
    ShelfContentsViewer* old = currentContentsViewer();
    const ShelfItemList selected = old ? old->getSelectedItems() : ShelfItemList();
    ShelfContentsViewer* viewer = viewerForLayout(layout);
    m_currentLayoutTag = layout;
    if (viewer && viewer != old) {
        // The viewer left behind is filled afresh when it shows again.
        if (old)
            old->setContDirty(true);
        m_viewerStack->setCurrentWidget(viewer->mainView());
        // The keys go to the viewer chosen (the cover flow's arrows need no
        // click first), unless the reader is typing somewhere.
        const QWidget* focus = QApplication::focusWidget();
        const bool typing = focus && (focus->inherits("QLineEdit") || focus->inherits("QTextEdit") ||
                                      focus->inherits("QPlainTextEdit"));
        if (!typing)
            viewer->mainView()->setFocus(Qt::OtherFocusReason);
    }
    if (tag < 1000 && m_feedFolderId != Database::kNotesFolder) {
        wf::Defaults::standard().setInteger(m_feedFolderId == Database::kBookmarksFolder
                                                ? QStringLiteral("BookmarkLayoutType")
                                                : QStringLiteral("ShelfLayoutType"),
                                            layout);
    }
    if (viewer) {
        _setContentItemsForView(viewer);
        // The selection is carried over only after the content is set, since the items to select
        // must be in the viewer first.
        viewer->setSelectedItems(selected);
    }
    // The window's layout buttons show the viewer in use.
    if (ITabWindowController* window = m_delegate ? m_delegate->windowForOpening() : nullptr)
        window->setShelfLayout(layout);
}

// ---- the shown items ---------------------------------------------------------------------------

ShelfItemList ShelfView::itemsOfArticles(const QList<Article*>& books) const
{
    const bool fileNames = wf::Defaults::standard().boolForKey(QStringLiteral("CShelfDisplayPDFFileName"));
    // Items of the notes folder are made without colour tags; reloadColorTags keeps to the same
    // rule.
    const bool withTags = m_feedFolderId != Database::kNotesFolder;
    ShelfItemList items;
    items.reserve(books.size());
    for (Article* book : books)
        if (ShelfItemPtr item = makeShelfItem(book, withTags, fileNames))
            items.append(item);
    return items;
}

// Replaces the contents from the first source that fits: a search URL, then the library folder of
// the current id, then a local directory. m_mdDict holds bare pointers to items that
// m_contentArray keeps alive, so the two must be emptied and changed together.
void ShelfView::gatherContents(const QUrl& url)
{
    m_contentArray.clear();
    m_mdDict.clear();
    m_searchResults.clear();
    if (m_searchWorker)
        m_searchWorker->cancel();
    Database* db = Database::sharedDatabase();
    if (!db)
        return;
    QList<Article*> books;
    if (url.scheme() == wf::Scheme::Search.view()) {
        m_gathering = true;
        // The text searched for is what follows the last slash of the decoded path: "/novel"
        // searches for "novel".
        _doSearchWithString(url.path().section(QLatin1Char('/'), -1));
        m_gathering = false;
    } else if (Folder* f = folder()) {
        if (f->itemId() == Database::kNotesFolder) {
            gatherNoteBooks();
        } else if (f->itemId() == Database::kBookmarksFolder) {
            m_contentArray = bookmarkItems();
        } else if (f->isListFolder() || f->isGroupFolder()) {
            // A collection may hold tens of thousands of books: its items
            // start as ids and meet their books when they are shown.
            QList<qint64> ids = db->bookIdsInFolder(f->itemId());
            // The ids of the recent books are turned round, so the book that stands last in the
            // folder is shown first.
            if (f->itemId() == Database::kRecentFolder)
                std::reverse(ids.begin(), ids.end());
            m_contentArray.reserve(ids.size());
            for (qint64 id : std::as_const(ids))
                m_contentArray.append(makeLazyShelfItem(id, true));
        } else {
            books = db->arrayOfArticles(f->itemId(), QString());
        }
    } else if (url.isLocalFile()) {
        const QString stored = Database::storedURLString(url);
        // A directory that the library knows by an id is listed through that id; with an id of 0
        // or less it is listed by its stored URL string.
        const qint64 dirId = db->getBookIdFromUrl(stored);
        books = dirId > 0 ? db->arrayOfArticlesForDir(dirId, QString()) : db->arrayOfFilesAtDir(stored);
    }
    if (!books.isEmpty()) {
        const ShelfItemList items = itemsOfArticles(books);
        m_contentArray.append(items);
    }
    m_mdDict.reserve(m_contentArray.size());
    for (const ShelfItemPtr& item : std::as_const(m_contentArray))
        if (!item->isBookmark())  // several bookmarks of a book share its id
            m_mdDict.insert(item->bookId, item.get());
}

// Returns before any book is found: gatherContents goes on with an empty list, and the queued call
// below fills it. Each call takes a new generation number, so if the folder is opened twice and
// listings 1 and 2 both come back, only 2 is used.
void ShelfView::gatherNoteBooks()
{
    const quint64 generation = ++m_notesGeneration;
    m_gatheringNotes = true;
    // The worker thread only copies this pointer. It is tested and used on the interface thread,
    // where widgets are destroyed, so the view cannot vanish between the test and the use.
    QPointer<ShelfView> self(this);
    // Listing thousands of notes files takes a while on a slow disk: the
    // folder is listed on a worker, the books are looked up here.
    (void)QtConcurrent::run([self, generation] {
        const std::optional<QList<wf::NoteFileEntry>> files = wf::gatherNoteFiles();
        QStringList fingerprints;
        // A listing without a value is treated like an empty one: the folder then shows no books.
        if (files)
            for (const wf::NoteFileEntry& entry : *files)
                fingerprints.append(entry.finger);
        // Posted to the application object because the view may be gone by now; the worker must
        // not name the view as the receiver.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, fingerprints, generation] {
                // An outdated listing returns before the flag below is cleared, because a newer
                // listing is still to come and m_gatheringNotes has to stay set for it.
                if (!self || generation != self->m_notesGeneration || self->m_stopped)
                    return;
                self->m_gatheringNotes = false;
                // The reader may have gone to another folder in the meantime, which does not raise
                // the generation. Without this test the note books would replace that folder's
                // contents.
                if (self->m_feedFolderId != Database::kNotesFolder)
                    return;
                Database* db = Database::sharedDatabase();
                QList<Article*> books;
                // Two fingerprints may lead to the same book. It is shown once, at its first
                // place, as m_mdDict has room for one item per book id.
                QSet<qint64> seen;
                for (const QString& fingerprint : fingerprints) {
                    Article* book = db ? db->articleFromFingerprint(fingerprint) : nullptr;
                    if (book && !seen.contains(book->itemId())) {
                        seen.insert(book->itemId());
                        books.append(book);
                    }
                }
                self->m_contentArray = self->itemsOfArticles(books);
                self->m_mdDict.clear();
                for (const ShelfItemPtr& item : std::as_const(self->m_contentArray))
                    self->m_mdDict.insert(item->bookId, item.get());
                if (ShelfContentsViewer* viewer = self->currentContentsViewer()) {
                    viewer->setContDirty(true);
                    self->_setContentItemsForView(viewer);
                }
                if (self->m_delegate)
                    self->m_delegate->shelfviewStatusChange();
            },
            Qt::QueuedConnection);
    });
}

// Ignored while a listing runs, since its result replaces the whole contents. Otherwise only a
// difference between what is shown and what has notes matters: a shown book that still has notes
// stays where it is.
void ShelfView::handleNotesChanged(Article* book)
{
    if (!book || m_feedFolderId != Database::kNotesFolder || m_gatheringNotes)
        return;
    // A book that has just been given its first note joins the notes
    // folder at the top, where the newest notes files are; one whose last
    // note went leaves it.
    const bool shown = m_mdDict.contains(book->itemId());
    const bool hasNotes = wf::bookHasNoteFile(book);
    if (!shown && hasNotes)
        insertItems(itemsOfArticles({book}), 0, false);
    else if (shown && !hasNotes)
        removeObjectsFromCurrentView({book});
}

// Brings a viewer in line with m_contentArray. Picture jobs are cancelled first, as they belong to
// the items shown so far. The column layouts are set before the content, and setContent is skipped
// when the viewer is not dirty and already holds the same items in the same order.
void ShelfView::_setContentItemsForView(ShelfContentsViewer* viewer)
{
    cancelImageJobs();
    // A viewer not made yet casts to null and so cannot match the viewer passed in; inside the
    // block the pointer is valid.
    if (viewer == static_cast<ShelfContentsViewer*>(m_outlineViewController)) {
        m_outlineViewController->setSettingsFolder(m_feedFolderId > 0 ? m_feedFolderId : 0);
        m_outlineViewController->setColumnLayout(inContentSearch() ? 2 : 0);
    }
    if (viewer == static_cast<ShelfContentsViewer*>(m_channelViewController))
        m_channelViewController->setColumnLayout(m_feedFolderId == Database::kNotesFolder ? 1 : 0);
    viewer->prepareViewerForURL();
    if (!viewer->contDirty() && sameItems(viewer->items(), m_contentArray))
        return;
    viewer->setContent(m_contentArray);
    setViewerContentUpdated(viewer);
}

void ShelfView::insertItems(const ShelfItemList& items, int position, bool selects)
{
    if (items.isEmpty())
        return;
    // A position below 0 or past the end means the end: with 5 items, -1 and 9 both become 5,
    // while 2 stays 2.
    const int at = position < 0 || position > m_contentArray.size() ? int(m_contentArray.size()) : position;
    for (int i = 0; i < items.size(); ++i) {
        m_contentArray.insert(at + i, items.at(i));
        m_mdDict.insert(items.at(i)->bookId, items.at(i).get());
    }
    if (ShelfContentsViewer* viewer = currentContentsViewer()) {
        // Set around the viewer's insert calls and reset afterwards, so that later additions do
        // not select themselves. The old selection is cleared first, which leaves just the new
        // items selected.
        viewer->setSelectsInsertedItems(selects);
        if (selects)
            viewer->setSelectionIndexes({});
        if (position < 0)
            viewer->doAddItems(items);
        else
            viewer->doInsertItems(items, at);
        setViewerContentUpdated(viewer);
        viewer->setSelectsInsertedItems(false);
    }
    // A caller that asks for selection tells the delegate itself, as addObjectsToCurrentView does,
    // so it is not told twice.
    if (!selects && m_delegate)
        m_delegate->shelfviewStatusChange();
}

void ShelfView::addObjectsToCurrentView(const QList<Article*>& books, int position)
{
    ShelfItemList items;
    for (const ShelfItemPtr& item : itemsOfArticles(books)) {
        // A book shown already is not shown twice.
        if (!m_mdDict.contains(item->bookId))
            items.append(item);
    }
    insertItems(items, position, true);
    if (m_delegate)
        m_delegate->shelfviewStatusChange();
}

void ShelfView::removeObjectsFromCurrentView(const QList<Article*>& books)
{
    QSet<qint64> ids;
    for (Article* b : books)
        if (b)
            ids.insert(b->itemId());
    // Holds the items until the viewer has dropped them; otherwise the last reference could go
    // when they leave m_contentArray.
    ShelfItemList removed;
    QList<int> positions;
    for (int i = 0; i < m_contentArray.size(); ++i) {
        if (ids.contains(m_contentArray.at(i)->bookId)) {
            removed.append(m_contentArray.at(i));
            positions.append(i);
        }
    }
    if (removed.isEmpty())
        return;
    // Goes from the last position to the first so that the positions still to come stay valid: 2
    // and 5 are removed as 5, then 2. The id is read before removeAt, which shifts the list. The
    // viewer gets the positions as they were before the removal, in rising order.
    for (auto it = positions.crbegin(); it != positions.crend(); ++it) {
        m_mdDict.remove(m_contentArray.at(*it)->bookId);
        m_contentArray.removeAt(*it);
    }
    if (ShelfContentsViewer* viewer = currentContentsViewer()) {
        viewer->doRemoveItems(removed, positions);
        setViewerContentUpdated(viewer);
    }
    if (m_delegate)
        m_delegate->shelfviewStatusChange();
}

// Clearing the mark lets the tags be read again. In the notes folder it is set instead, so that
// its items stay without tags.
void ShelfView::reloadColorTags()
{
    for (const ShelfItemPtr& item : std::as_const(m_contentArray))
        item->colorTagsLoaded = m_feedFolderId == Database::kNotesFolder;
    reDisplay();
}

// Passes null instead of an item, because the change concerns the whole view and not one book.
void ShelfView::reDisplay()
{
    if (ShelfContentsViewer* viewer = currentContentsViewer())
        viewer->handleMetaChanged(nullptr);
}

// Bookmarks and notes keep the names they were given. Items for which article() gives no book are
// passed over.
void ShelfView::refreshNames()
{
    if (m_feedFolderId == Database::kBookmarksFolder || m_feedFolderId == Database::kNotesFolder)
        return;
    const bool fileNames = wf::Defaults::standard().boolForKey(QStringLiteral("CShelfDisplayPDFFileName"));
    for (const ShelfItemPtr& item : std::as_const(m_contentArray))
        if (item->article())
            item->name = shelfItemDisplayName(item->article(), fileNames);
    reDisplay();
}

QString ShelfView::getStatusInfo() const
{
    const qsizetype n = m_contentArray.size();
    const QString count = n == 1 ? QCoreApplication::translate("Shelf", "1 item")
                                 : QCoreApplication::translate("Shelf", "%1 items").arg(n);
    if (!inSearch())
        return count;
    // While the library's books are still being read, a count of title, author or publisher hits
    // would mislead, so the notice stands in its place.
    if (m_waitsForLibraryRead && isMetaSearch())
        return QCoreApplication::translate("Shelf", "Reading what the library's books say of themselves…");
    // Search results say which field of the books was searched: a word of
    // a book's text finds nothing among file names.
    const char* field = QT_TRANSLATE_NOOP("Shelf", "by file name");
    switch (m_searchOptions.searchTargetType) {
    case ShelfSearchOptions::kContent: field = QT_TRANSLATE_NOOP("Shelf", "in the books' content"); break;
    case ShelfSearchOptions::kTitle: field = QT_TRANSLATE_NOOP("Shelf", "by title"); break;
    case ShelfSearchOptions::kAuthor: field = QT_TRANSLATE_NOOP("Shelf", "by author"); break;
    case ShelfSearchOptions::kPublisher: field = QT_TRANSLATE_NOOP("Shelf", "by publisher"); break;
    default: break;
    }
    //: "3 items found by file name"
    return QCoreApplication::translate("Shelf", "%1 found %2").arg(count, QCoreApplication::translate("Shelf", field));
}

void ShelfView::setOperationTip(const QString& tip)
{
    m_iconViewController->setOperationTip(tip);
}

void ShelfView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const double width = event->size().width();
    // The icon viewer is arranged even when another viewer shows, so its width is right when it
    // comes back.
    m_iconViewController->arrangeSize(width);
    if (m_delegate)
        m_delegate->contentWidthChanged(width);
}

// ---- the viewers' calls --------------------------------------------------------------------------

bool ShelfView::canDrop(const QMimeData* data)
{
    using namespace wf::ShelfPasteboard;
    // Drops need a library folder as their target; a location without one refuses them.
    Folder* f = folder();
    if (!f)
        return false;
    QStringList paths;
    if (declares(data, kFileItemsType)) {
        // The items come from the application's own pasteboard, not from the mime data. Those
        // without a local file are not counted.
        for (const ShelfItemPtr& item : getObjectsOfAnyType().items) {
            const QUrl url = item->url();
            if (url.isLocalFile())
                paths.append(url.toLocalFile());
        }
        // An in-app drag without items is refused outright.
        if (paths.isEmpty())
            return false;
    } else {
        paths = filePaths(data);
        if (paths.isEmpty())
            return false;
    }
    return wf::ShelfDropRules::contentAreaCanDrop(f->itemId(), f->isListFolder(), paths);
}

bool ShelfView::handleFileItemsDrops(const QMimeData* data)
{
    using namespace wf::ShelfPasteboard;
    if (!m_delegate)
        return false;
    // The in-app type is tested first, as in canDrop, so a drag that also offers file paths is
    // handled as shelf items.
    if (declares(data, kFileItemsType))
        return m_delegate->handleShelfInternalDrops(getObjectsOfAnyType().items, folder());
    const QStringList paths = filePaths(data);
    if (!paths.isEmpty())
        return m_delegate->handleFileBasedDrops(paths, folder());
    return false;
}

void ShelfView::setViewerContentUpdated(ShelfContentsViewer* viewer)
{
    viewer->setContDirty(false);
    // A sorted list is the shown order from now on: the other viewers
    // take it too.
    if (viewer == currentContentsViewer()) {
        const ShelfItemList shown = viewer->items();
        // Taken over only when the counts agree, so a viewer holding more or fewer items cannot
        // change the contents. m_mdDict is keyed by book id and does not depend on the order.
        if (shown.size() == m_contentArray.size() && !sameItems(shown, m_contentArray))
            m_contentArray = shown;
    }
}

bool ShelfView::canSort() const
{
    return m_feedFolderId != Database::kBookmarksFolder && m_feedFolderId != Database::kNotesFolder;
}

void ShelfView::selectionChanged()
{
    if (m_delegate)
        m_delegate->shelfviewStatusChange();
}

void ShelfView::collectionItemDoubleClick(const ShelfItemPtr& item)
{
    openItem(item, 0);
}

void ShelfView::collectionItemClickOpen(const ShelfItemPtr& item)
{
    openItem(item, 2);
}

void ShelfView::openSelectedItems()
{
    if (ShelfContentsViewer* viewer = currentContentsViewer()) {
        // A copy of the selection, so the loop is not disturbed if opening an item changes what is
        // selected.
        const ShelfItemList selected = viewer->getSelectedItems();
        for (const ShelfItemPtr& item : selected)
            openItem(item, 0);
    }
}

// ---- notices ------------------------------------------------------------------------------------------

void ShelfView::observeNotices()
{
    using namespace wf::ShelfNotices;
    // The bookmarks folder follows every change of the bookmark lists.
    for (const QString& name :
         {PageBookmarks::kDidAddBookmarkNotification, PageBookmarks::kDidRemoveBookmarkNotification,
          PageBookmarks::kDidRemoveBookmarksNotification, PageBookmarks::kDidRemoveAllBookmarksNotification,
          wf::CBookViewDidUpdateBookmarkNotification})
        wf::Notify::observe(this, name, nullptr, [this](const wf::Notification&) { refreshBookmarks(); });
    wf::Notify::observe(this, kThumbSizeChanged, nullptr, [this](const wf::Notification&) {
        m_smallThumbs = wf::Defaults::standard().boolForKey(QStringLiteral("CShelfSmallThumb"));
        m_iconViewController->setSmallThumbs(m_smallThumbs);
    });
    wf::Notify::observe(this, kTitleChanged, nullptr, [this](const wf::Notification&) {
        m_iconViewController->setShowTitles(wf::Defaults::standard().boolForKey(QStringLiteral("CShelfShowBookTitle")));
    });
    wf::Notify::observe(this, kDisplayTitleChanged, nullptr, [this](const wf::Notification&) { refreshNames(); });
    wf::Notify::observe(this, kCBookDidChangeAnnotationNotification, nullptr, [this](const wf::Notification& n) {
        handleNotesChanged(articleOf(n.userInfo.value(QStringLiteral("article"))));
    });
    // A new cover is signalled by the presence of the "newcover" key; its value is not read.
    wf::Notify::observe(this, kBookMetaChanged, nullptr, [this](const wf::Notification& n) {
        handleBookMetaChanged(articleOf(n.userInfo.value(QStringLiteral("book"))),
                              n.userInfo.contains(QStringLiteral("newcover")));
    });
    wf::Notify::observe(this, kBookPathChanged, nullptr, [this](const wf::Notification& n) {
        // The item's URL is its book's: the picture follows the new file.
        if (Article* book = articleOf(n.userInfo.value(QStringLiteral("book"))))
            if (ShelfItem* item = m_mdDict.value(book->itemId()))
                m_noImage.remove(imageKey(item->cacheKey(), m_iconViewController->getItemImageSize()));
    });
    wf::Notify::observe(this, kPathsChanged, nullptr, [this](const wf::Notification& n) {
        if (!m_url.isLocalFile())
            return;
        const QString shown = m_url.toLocalFile();
        const QStringList paths = n.userInfo.value(QStringLiteral("paths")).toStringList();
        // Paths are compared as text from the start: with /books shown, /books/new.pdf causes a
        // reload. One match is enough, so a notice with many paths reloads the view once.
        for (const QString& p : paths) {
            if (p.startsWith(shown)) {
                reloadContent();
                return;
            }
        }
    });
}

void ShelfView::handleBookMetaChanged(Article* book, bool newCover)
{
    if (!book)
        return;
    ShelfItem* item = m_mdDict.value(book->itemId());
    if (newCover) {
        // Built from the book's id rather than from an item, since the book may have no item here
        // and its cached pictures must still go: book 42 has the key "42-0". The loop drops it at
        // each of the three sizes, along with the marks in m_noImage.
        const QString key = QStringLiteral("%1-0").arg(book->itemId());
        for (int size : {144, 192, 305}) {
            m_imageCache.remove(imageKey(key, size));
            m_noImage.remove(imageKey(key, size));
        }
        m_iconViewController->itemDelegate()->clearCache();
    }
    // A bookmark row names its book: the rows are made again, as are the
    // file names that tell apart books whose titles are now the same.
    if (showsBookmarks()) {
        if (!bookmarksOfBook(book).isEmpty())
            refreshBookmarks();
        // Bookmark rows are never entered in m_mdDict by gatherContents, so this case has to be
        // settled before the test for a missing item.
        return;
    }
    if (!item)
        return;
    item->name = shelfItemDisplayName(book);
    if (ShelfContentsViewer* viewer = currentContentsViewer())
        viewer->handleMetaChanged(item);
}
