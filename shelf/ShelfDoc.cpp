#include "shelf/ShelfDoc.h"

#include "annotations/NotesStore.h"
#include "app/BookSheets.h"
#include "app/CDocumentController.h"
#include "app/LibraryLists.h"
#include "library/Article.h"
#include "library/Database.h"
#include "library/Folder.h"
#include "platform/ActionRouter.h"
#include "platform/Defaults.h"
#include "platform/StoredNames.h"
#include "reader/BookWindowController.h"
#include "shelf/CBookQuickView.h"
#include "shelf/ChannelViewController.h"
#include "shelf/HomeShelfViewController.h"
#include "shelf/ShelfContentsViewer.h"
#include "shelf/ShelfItem.h"
#include "shelf/ShelfLibraryChanges.h"
#include "shelf/ShelfView.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

namespace {

// Decides in readFromURL which locations this class takes itself; any other scheme goes to the
// base class.
bool isLibraryScheme(const QString& scheme)
{
    using namespace wf;
    return scheme == Scheme::Channel.view() || scheme == Scheme::List.view() || scheme == Scheme::BookmarkList.view()
           || scheme == Scheme::File.view() || scheme == Scheme::Search.view();
}

// An action carries its tag in data(), any other object in the dynamic property "tag". A null
// sender or a missing property gives 0.
int tagOf(QObject* sender)
{
    if (auto* a = qobject_cast<QAction*>(sender))
        return a->data().toInt();
    return sender ? sender->property("tag").toInt() : 0;
}

} // namespace

ShelfDoc::ShelfDoc(QObject* parent) : CTabDoc(parent)
{
    // An empty title is what showDocumentContent tests to see that none has been set yet.
    setTitleName(QString());
    setSearchTargetType(30);
}

ShelfDoc::~ShelfDoc() = default;

void ShelfDoc::registerDocumentTypes()
{
    CDocumentController* c = CDocumentController::sharedDocumentController();
    if (!c)
        return;
    // The cast fixes the lambda's return type to the base class pointer. The document is made
    // without a parent, so whoever calls the factory has to take ownership.
    const auto make = [] { return static_cast<CTabDoc*>(new ShelfDoc); };
    for (const QString& type : {CDocumentController::kReadingListType, CDocumentController::kFolderType,
                                CDocumentController::kSearchListType, CDocumentController::kBookmarkListType,
                                CDocumentController::kChannelType})
        c->registerDocumentClass(type, ShelfDoc::staticMetaObject, make);
}

// A library location is only remembered here, with a title for the tab; nothing is looked for or
// loaded until showDocumentContent. So it succeeds even for a folder that does not exist, and
// error stays untouched.
bool ShelfDoc::readFromURL(const QUrl& url, const QString& type, wf::Error* error)
{
    if (!isLibraryScheme(url.scheme()))
        return CTabDoc::readFromURL(url, type, error);
    setUrl(url);
    setTitleName(titleForLocation(url));
    return true;
}

// Gives the most telling name it can find and falls through to the whole URL when a channel has no
// usable id, no database, no such folder or an unnamed one, or when a search has no text.
QString ShelfDoc::titleForLocation(const QUrl& url)
{
    if (url.isEmpty())
        return tr("Library");
    if (url.isLocalFile()) {
        // A folder's name, also when its path ends in a slash ("…/books/").
        const QString path = QDir::cleanPath(url.toLocalFile());
        const QString name = QFileInfo(path).fileName();
        // The root folder "/" has no file name, so its path stands as the title.
        return name.isEmpty() ? path : name;
    }
    if (url.scheme() == wf::Scheme::Channel.view()) {
        bool ok = false;
        const qint64 id = url.path().section(QLatin1Char('/'), -1).toLongLong(&ok);
        Database* db = ok ? Database::sharedDatabase() : nullptr;
        if (Folder* folder = db ? db->folderFromID(id) : nullptr) {
            if (!folder->name().isEmpty())
                return folder->name();
        }
    }
    if (url.scheme() == wf::Scheme::Search.view()) {
        const QString text = url.path().mid(1);
        if (!text.isEmpty())
            return tr("Search: %1").arg(text);
    }
    return url.toDisplayString();
}

// From here on shelfView() can find a view, so this has to run before showDocumentContent for a
// location to be shown.
ITabDocViewController* ShelfDoc::createDocContentView(QWidget* area)
{
    auto* controller = new HomeShelfViewController(this, area);
    controller->setBaseView(area);
    m_shelfViewController = controller;
    return controller;
}

void ShelfDoc::showDocumentContent()
{
    const int stored = int(wf::Defaults::standard().integerForKey(QStringLiteral("ShelfLayoutType")));
    // The stored number may name a layout that is not available; 0 is used then.
    m_layoutGroup = isLayoutAvailable(stored) ? stored : 0;
    if (ITabWindowController* wc = windowController())
        wc->setShelfLayout(m_layoutGroup);
    if (auto* wc = dynamic_cast<BookWindowController*>(windowController()))
        wc->setAvailableShelfLayouts({0, 1, 2, 3});
    // Without a content view there is nothing to show the location in, so the tab only gets a
    // title, and only if it has none.
    if (!m_shelfViewController) {
        if (titleName().isEmpty())
            setDocTitle(titleForLocation(url()));
        return;
    }
    // The stored location is read from the base class on purpose: url() of this class prefers what
    // the view shows at the moment, which need not be the place this document is meant to open.
    const QUrl location = CTabDoc::url();
    // A search needs its options beside the URL, so it takes another way into the controller than
    // a plain location.
    if (location.scheme() == wf::Scheme::Search.view()) {
        ShelfSearchOptions options;
        if (auto* wc = dynamic_cast<BookWindowController*>(windowController()))
            options.searchType = wc->getSearchType();
        options.searchTargetType = searchTargetType();
        m_shelfViewController->setSearchLocation(location, options);
    } else {
        m_shelfViewController->showLocation(location);
    }
}

// The timer and the view's work are stopped before the base class closes the tab, so that a
// waiting search cannot start in a tab that is going away.
void ShelfDoc::closeOnlyMe()
{
    if (m_searchTimer)
        m_searchTimer->stop();
    if (ShelfView* view = shelfView())
        view->stopWorks();
    CTabDoc::closeOnlyMe();
}

QUrl ShelfDoc::url() const
{
    if (ShelfView* view = shelfView(); view && !view->url().isEmpty())
        return view->url();
    // An untitled library tab shows a folder all the same: that is where it
    // is (and where it comes back to from the tab history).
    if (CTabDoc::url().isEmpty())
        if (const qint64 folder = shownFolderId(); folder > 0)
            return QUrl(QStringLiteral("channel://localhost/folder/%1").arg(folder));
    return CTabDoc::url();
}

// Without a controller the location is only stored, and showDocumentContent shows it later.
void ShelfDoc::setLocation(const QUrl& url)
{
    if (m_shelfViewController)
        m_shelfViewController->showLocation(url);
    setUrl(url);
}

HomeShelfViewController* ShelfDoc::shelfViewController() const
{
    return m_shelfViewController;
}

// Null until the content view has been made, so callers have to test the result.
ShelfView* ShelfDoc::shelfView() const
{
    return m_shelfViewController ? m_shelfViewController->shelfView() : nullptr;
}

QWidget* ShelfDoc::docMainView() const
{
    return shelfView();
}

// 0 stands for no view; url() builds a location only from ids above 0.
qint64 ShelfDoc::shownFolderId() const
{
    ShelfView* view = shelfView();
    return view ? view->folderId() : 0;
}

// ---- navigation -------------------------------------------------------------------------------

void ShelfDoc::goBack()
{
    if (ShelfView* view = shelfView())
        view->goBack();
}

void ShelfDoc::goForward()
{
    if (ShelfView* view = shelfView())
        view->goForward();
}

void ShelfDoc::goHome()
{
    if (m_shelfViewController)
        m_shelfViewController->goToHomePage();
}

bool ShelfDoc::canGoBack() const
{
    ShelfView* view = shelfView();
    return view && view->canGoBack();
}

bool ShelfDoc::canGoForward() const
{
    ShelfView* view = shelfView();
    return view && view->canGoForward();
}

bool ShelfDoc::canGoHome() const
{
    // Going where it is already would do nothing.
    return shelfView() != nullptr && !(m_shelfViewController && m_shelfViewController->isAtHomePage());
}

// ---- searching --------------------------------------------------------------------------------

int ShelfDoc::searchDelayForLength(qsizetype length)
{
    // Milliseconds to wait before a search starts. The shorter the text, the longer the wait,
    // since more typing is likely to follow: "s" waits 6000, "se" 4000, "sea" 2000 and "seal"
    // 1000.
    if (length <= 1)
        return 6000;
    if (length == 2)
        return 4000;
    if (length == 3)
        return 2000;
    return 1000;
}

QString ShelfDoc::pendingSearchText() const
{
    // m_timerText keeps its value after the timer has fired or been stopped, so the timer has to
    // be asked whether the text still waits.
    return m_searchTimer && m_searchTimer->isActive() ? m_timerText : QString();
}

int ShelfDoc::pendingSearchInterval() const
{
    // -1 means that no search waits.
    return m_searchTimer && m_searchTimer->isActive() ? m_searchTimer->interval() : -1;
}

void ShelfDoc::searchInDoc(QLineEdit* searchField)
{
    if (searchField)
        searchInDocWithText(searchField->text());
}

// Called with the text as it stands in the field. Each new text replaces the waiting one and
// starts the wait again; the same text a second time searches at once; an empty text ends the
// search.
void ShelfDoc::searchInDocWithText(const QString& text)
{
    const bool pending = m_searchTimer && m_searchTimer->isActive();
    if (pending && m_timerText == text) {
        // Return on the text that waits: now.
        m_searchTimer->stop();
        _doSearch(m_timerText, m_timerUrl);
        return;
    }
    // Stopped before the test for empty text, otherwise the old text would still be searched for
    // after the field was cleared.
    if (m_searchTimer)
        m_searchTimer->stop();
    if (text.isEmpty()) {
        // An emptied field ends the search at once, back where it began.
        finishSearch();
        return;
    }
    m_timerText = text;
    const QUrl current = url();
    // The place is taken now and not when the timer fires, so browsing on during the wait does not
    // change where the search looks. A search result is no place to search in, so it is passed as
    // an empty URL and _doSearch keeps the earlier place.
    m_timerUrl = current.scheme() == wf::Scheme::Search.view() ? QUrl() : current;
    if (!m_searchTimer) {
        m_searchTimer = new QTimer(this);
        m_searchTimer->setSingleShot(true);
        connect(m_searchTimer, &QTimer::timeout, this, &ShelfDoc::_doSearching);
    }
    // Starting a running timer again restarts the wait: after "sea" with 2000, typing "seal"
    // leaves 1000 from now.
    m_searchTimer->start(searchDelayForLength(text.size()));
}

void ShelfDoc::_doSearching()
{
    _doSearch(m_timerText, m_timerUrl);
}

QUrl ShelfDoc::composeSearchLocation(const QString& text, qint64 targetType, qint64 searchType,
                                     const QUrl& location)
{
    // Compatibility decomposition comes first, so that different spellings of one text give one
    // URL: the ligature "ﬁ" becomes "fi". Percent encoding then keeps characters of the text from
    // ending the path or starting the query: "a/b?" becomes "a%2Fb%3F".
    QString s = QStringLiteral("search://localhost/") +
                QString::fromLatin1(text.normalized(QString::NormalizationForm_KD).toUtf8().toPercentEncoding());
    switch (targetType) {
    case ShelfSearchOptions::kContent: s += QStringLiteral("?t=content"); break;
    case ShelfSearchOptions::kTitle: s += QStringLiteral("?t=title"); break;
    case ShelfSearchOptions::kAuthor: s += QStringLiteral("?t=author"); break;
    case ShelfSearchOptions::kPublisher: s += QStringLiteral("?t=publisher"); break;
    default: s += QStringLiteral("?t=filename"); break;
    }
    // Only a channel location ends in a folder id. For another location c is left out, and a path
    // that does not end in a number gives c=0.
    if (searchType == ShelfSearchOptions::kInLocation && location.scheme() == wf::Scheme::Channel.view())
        s += QStringLiteral("&c=%1").arg(location.path().section(QLatin1Char('/'), -1).toLongLong());
    return QUrl(s, QUrl::StrictMode);
}

// Runs the search, from the timer or at once. The window's choice of type and target wins over the
// defaults when the tab is in a book window.
void ShelfDoc::_doSearch(const QString& text, const QUrl& location)
{
    qint64 searchType = ShelfSearchOptions().searchType;
    qint64 targetType = searchTargetType();
    if (auto* wc = dynamic_cast<BookWindowController*>(windowController())) {
        searchType = wc->getSearchType();
        targetType = wc->getShelfSearchTargetType();
    }
    // Kept so that showDocumentContent can repeat this search with the same target.
    setSearchTargetType(int(targetType));
    setSearchText(text);
    QUrl searchedIn;
    if (searchType == ShelfSearchOptions::kInLocation) {
        // An empty location means the search began from another search, so the last real place
        // stays in force. Searching "sea" in folder 12 and then "seal" from its results still
        // looks in folder 12.
        if (!location.isEmpty())
            m_lastSearchLocation = location;
        searchedIn = m_lastSearchLocation;
    }
    const QUrl composed = composeSearchLocation(text, targetType, searchType, searchedIn);
    // Stored before the controller is asked, so without one the search is not lost:
    // showDocumentContent finds it in the document.
    setUrl(composed);
    ShelfSearchOptions options;
    options.searchType = searchType;
    options.searchTargetType = targetType;
    options.searchLocation = searchedIn;
    if (m_shelfViewController)
        m_shelfViewController->setSearchLocation(composed, options);
}

// Leaves the search by one step back in the view's history. The test for inSearch matters: in an
// ordinary folder the same step would take the user away from what is on show.
void ShelfDoc::finishSearch()
{
    ShelfView* view = shelfView();
    if (view && view->inSearch()) {
        view->goBack();
        setSearchText(QString());
    }
}

// ---- layouts and commands -------------------------------------------------------------------------

int ShelfDoc::layoutGroup() const
{
    // The view's own layout counts; m_layoutGroup only stands in while there is no view.
    const ShelfView* view = shelfView();
    return view ? view->currentLayout() : m_layoutGroup;
}

void ShelfDoc::changeShelfShowingModeFromMenu(QObject* sender)
{
    // Menu tags are 100 plus the layout, so 102 asks for layout 2. A sender without a tag gives
    // -100.
    const int tag = tagOf(sender);
    const int layout = tag - 100;
    // The notes folder keeps to its own layouts, the bookmarks to theirs.
    if (layout == layoutGroup() || !isLayoutAvailable(layout)
        || canDealWithAction(QStringLiteral("changeShelfShowingModeFromMenu"), tag) != 1)
        return;
    m_layoutGroup = layout;
    if (ShelfView* view = shelfView())
        view->changeLayout(layout);
}

void ShelfDoc::changeShelfLayout(QObject* sender)
{
    auto* wc = dynamic_cast<BookWindowController*>(windowController());
    // In a book window the layout is read from the window's control, which already stands on the
    // new choice. Otherwise the sender's tag is the layout itself, without the 100 of the menu
    // tags.
    const int layout = wc ? wc->shelfLayout() : tagOf(sender);
    // 100 is added so that the button obeys the same rule as the menu.
    if (!isLayoutAvailable(layout)
        || canDealWithAction(QStringLiteral("changeShelfShowingModeFromMenu"), 100 + layout) != 1) {
        // The button of a layout this folder has not goes back.
        if (wc)
            wc->setShelfLayout(layoutGroup());
        return;
    }
    m_layoutGroup = layout;
    if (ShelfView* view = shelfView())
        view->changeLayout(layout);
}

void ShelfDoc::createReadingList(QObject*)
{
    if (m_shelfViewController)
        m_shelfViewController->createReadingList();
}

void ShelfDoc::createGroupFolder(QObject*)
{
    if (m_shelfViewController)
        m_shelfViewController->createGroupFolder();
}

void ShelfDoc::importBooksToLibrary(QObject*)
{
    if (m_shelfViewController)
        m_shelfViewController->importBooksToLibrary();
}

// Folders and items whose book cannot be found are left out, so the list can be shorter than the
// selection.
QList<Article*> ShelfDoc::selectedBooks() const
{
    QList<Article*> books;
    const ShelfView* view = shelfView();
    const ShelfContentsViewer* viewer = view ? view->currentContentsViewer() : nullptr;
    if (!viewer)
        return books;
    for (const ShelfItemPtr& item : viewer->getSelectedItems())
        if (item && item->kind == ShelfItem::Kind::File && item->article())
            books.append(item->article());
    return books;
}

// The one book a single-book command acts on. A book selected together with a folder still counts
// as one; two books give null.
Article* ShelfDoc::commandBook() const
{
    const QList<Article*> books = selectedBooks();
    return books.size() == 1 ? books.first() : nullptr;
}

void ShelfDoc::editMetaInfo(QObject*)
{
    Article* book = commandBook();
    // The maker may be unset, and the command then does nothing.
    const auto& make = BookSheets::makers().editBookMetaInfo;
    if (!book || !make)
        return;
    // The book is stored as a plain QObject pointer, so the receiver has to read it back as that
    // type.
    make(QVariantMap{{QStringLiteral("book"), QVariant::fromValue<QObject*>(book)},
                     {QStringLiteral("url"), book->fileURL()}},
         window());
}

void ShelfDoc::showBookInFinder(QObject*)
{
    Article* book = commandBook();
    // No book gives an empty URL, which is not local, so the one test below covers both cases.
    const QUrl url = book ? book->fileURL() : QUrl();
    if (!url.isLocalFile())
        return;
    revealBookFile(url.toLocalFile());
}

void ShelfDoc::addBookToReadingList(QObject* sender)
{
    const QList<Article*> books = selectedBooks();
    const LibraryListServices& lists = LibraryLists::services();
    // Tested before a new list is made, so an empty selection leaves no empty list behind.
    if (books.isEmpty())
        return;
    // "New Reading List...": a list of its own for the selected books,
    // whose name is then open for typing in the side bar, as the library's
    // other new collections are.
    if (wf::ActionRouter::tagOf(sender) > 0) {
        Folder* list = wf::ShelfLibrary::createNamedReadingList(lists.newListTitle ? lists.newListTitle() : QString(),
                                                                nullptr, Database::kCollectionsFolder, -1);
        if (!list)
            return;
        if (lists.addBooksToList)
            lists.addBooksToList(books, list);
        if (HomeShelfViewController* controller = shelfViewController())
            controller->didCreateFolder(list);
        return;
    }
    // The other menu entries carry the id of their list. A missing or unreadable id becomes 0, and
    // no list is then looked up.
    const qint64 id = wf::ActionRouter::representedObject(sender).toLongLong();
    Database* db = Database::sharedDatabase();
    Folder* list = id > 0 && db ? db->folderFromID(id) : nullptr;
    if (!list || !lists.hasLists())
        return;
    // One book toggles, as in its own tab; several join the list.
    if (books.size() == 1 && lists.isBookInList(books.first()->itemId(), list->itemId()))
        lists.removeBookFromList(books.first(), list);
    else if (lists.addBooksToList)
        lists.addBooksToList(books, list);
}

// Exports the list like saveDocumentTo, which is why canDealWithAction renames this menu item.
void ShelfDoc::saveDocumentToPDF(QObject* sender)
{
    saveDocumentTo(sender);
}

void ShelfDoc::saveDocumentTo(QObject*)
{
    // Asked again here, as the command can be called without its menu item having been checked.
    // Any answer but 1 stops it, -1 included.
    if (canDealWithAction(QStringLiteral("saveDocumentTo"), 0) != 1)
        return;
    if (ShelfView* view = shelfView())
        view->exportList();
}

// The single selected book of the notes folder that has a note file, otherwise null. Both the menu
// state and printDocument use it, so they agree on what can be printed.
ShelfItemPtr ShelfDoc::printableNotesItem() const
{
    const ShelfView* view = shelfView();
    const ShelfContentsViewer* viewer = view ? view->currentContentsViewer() : nullptr;
    // A null view also gives a null viewer, so this test covers the use of view as well.
    if (!viewer || view->folderId() != Database::kNotesFolder)
        return nullptr;
    const ShelfItemList selected = viewer->getSelectedItems();
    if (selected.size() != 1)
        return nullptr;
    const ShelfItemPtr& item = selected.first();
    if (!item || item->kind != ShelfItem::Kind::File || !wf::bookHasNoteFile(item->article()))
        return nullptr;
    return item;
}

void ShelfDoc::printDocument(QObject*)
{
    const ShelfItemPtr item = printableNotesItem();
    ShelfView* view = shelfView();
    // A print already under way turns this call away.
    if (!item || !view || inPrinting() != 0)
        return;
    // Any value other than 0 marks the tab as printing; it has to be set before the view is called
    // and cleared after it returns.
    setInPrinting(800);
    view->printBookNotes(item);
    setInPrinting(0);
}

void ShelfDoc::printBook(QObject* sender)
{
    printDocument(sender);
}

// The menu's entry point: it first brings the item's text and check mark up to date, then answers
// whether it is enabled. With a null item the tag is 0 and only the answer is given.
int ShelfDoc::canDealWithAction(QByteArrayView action, QAction* item)
{
    const QString name = QString::fromLatin1(action);
    const int tag = item ? item->data().toInt() : 0;
    if (item && name == QLatin1String("changeShelfShowingModeFromMenu")) {
        item->setCheckable(true);
        item->setChecked(isLayoutItemChecked(tag));
    }
    if (item && name == QLatin1String("saveDocumentToPDF"))
        item->setText(tr("Export List..."));
    // The file commands act on the selection.
    if (name == QLatin1String("editMetaInfo") || name == QLatin1String("showBookInFinder"))
        return commandBook() ? 1 : 0;
    if (name == QLatin1String("addBookToReadingList"))
        return selectedBooks().isEmpty() ? 0 : 1;
    // A library has no book to begin: home is its first folder.
    if (item && name == QLatin1String("goHome"))
        item->setText(tr("Library Home"));
    return canDealWithAction(name, tag);
}

// Collects what the static rule needs to know. Printable notes and search hits take a longer look,
// so they are found only for the actions that depend on them.
int ShelfDoc::canDealWithAction(const QString& action, int tag) const
{
    ActionState state;
    state.shownFolderId = shownFolderId();
    const ShelfView* view = shelfView();
    state.contentSearch = view && view->inContentSearch();
    state.canGoBack = canGoBack();
    state.canGoForward = canGoForward();
    state.canGoHome = canGoHome();
    if (action == QLatin1String("printBook") || action == QLatin1String("printDocument"))
        state.canPrintNotes = bool(printableNotesItem());
    if (action == QLatin1String("findNextAction") || action == QLatin1String("findPreviousAction"))
        state.quickViewHits = quickViewWithHits() != nullptr;
    return canDealWithAction(action, tag, state);
}

// The rule itself, drawn from its arguments and the available layouts. 1 means enabled, 0
// disabled, and -1 that the action is not known here.
int ShelfDoc::canDealWithAction(const QString& action, int tag, const ActionState& state)
{
    const qint64 folder = state.shownFolderId;
    if (action == QLatin1String("goBack"))
        return state.canGoBack ? 1 : 0;
    if (action == QLatin1String("goForward"))
        return state.canGoForward ? 1 : 0;
    if (action == QLatin1String("goHome"))
        return state.canGoHome ? 1 : 0;
    if (action == QLatin1String("changeShelfShowingModeFromMenu")) {
        const int layout = tag - 100;
        bool enabled = true;
        // The folder and the kind of search decide together. The notes folder leaves only layout
        // 2, the bookmarks 0 and 1, and a content search only 1; a content search in the notes
        // folder leaves none.
        switch (layout) {
        case 0: enabled = folder != Database::kNotesFolder && !state.contentSearch; break;
        case 1: enabled = folder != Database::kNotesFolder; break;
        case 2: enabled = folder != Database::kBookmarksFolder && !state.contentSearch; break;
        case 3:
            enabled = folder != Database::kBookmarksFolder && folder != Database::kNotesFolder && !state.contentSearch;
            break;
        // Tags outside 100 to 103 are not judged here, so a caller that changes the layout has to
        // test isLayoutAvailable itself, as both do.
        default: return 1;
        }
        // A layout whose viewer is not built is never offered.
        return enabled && isLayoutAvailable(layout) ? 1 : 0;
    }
    if (action == QLatin1String("createReadingList") || action == QLatin1String("importBooksToLibrary") ||
        action == QLatin1String("createGroupFolder") || action == QLatin1String("toggleSidebarShowing"))
        return 1;
    // The bookmarks and the notes are no list of books to export.
    if (action == QLatin1String("saveDocumentToPDF") || action == QLatin1String("saveDocumentTo"))
        return folder != Database::kBookmarksFolder && folder != Database::kNotesFolder ? 1 : 0;
    // What prints is the notes of a book of the notes folder.
    if (action == QLatin1String("printBook") || action == QLatin1String("printDocument"))
        return folder == Database::kNotesFolder && state.canPrintNotes ? 1 : 0;
    if (action == QLatin1String("saveDocument"))
        return 0;
    if (action == QLatin1String("findNextAction") || action == QLatin1String("findPreviousAction"))
        return state.quickViewHits ? 1 : 0;
    return -1;
}

// Follows the chain from the view to the PDF in the quick view and gives null at the first link
// that is absent. The quick view counts only in column layout 0.
QuickPDFView* ShelfDoc::quickViewWithHits() const
{
    const ShelfView* view = shelfView();
    auto* channel = view ? dynamic_cast<ChannelViewController*>(view->currentContentsViewer()) : nullptr;
    CBookQuickView* quick = channel && channel->columnLayout() == 0 ? channel->bookQuickView() : nullptr;
    QuickPDFView* pdf = quick ? quick->pdfView() : nullptr;
    // A PDF view that is not the one on show counts as none, even if it has hits.
    return pdf && quick->shownView() == pdf && pdf->hasHits() ? pdf : nullptr;
}

// Says yes to the two find actions even when there are no hits; whether they are enabled is left
// to canDealWithAction.
bool ShelfDoc::respondsToAction(QByteArrayView action) const
{
    return action == "findNextAction" || action == "findPreviousAction" || CTabDoc::respondsToAction(action);
}

void ShelfDoc::performAction(QByteArrayView action, QAction* item)
{
    // The hits are looked up again, as the quick view may have changed since the menu was enabled.
    // Without hits the action ends here and does not reach the base class.
    if (action == "findNextAction" || action == "findPreviousAction") {
        if (QuickPDFView* pdf = quickViewWithHits())
            action == "findNextAction" ? pdf->findNextAction() : pdf->findPreviousAction();
        return;
    }
    CTabDoc::performAction(action, item);
}
