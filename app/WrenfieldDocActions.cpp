// The book document's menus and commands: the validation of every menu and
// toolbar item while its tab is in front, the page's context menu, and the
// commands the menus reach (layouts, sidebar groups, fonts, encodings, the
// sheets, reading lists, the file manager).
#include "app/WrenfieldDoc.h"

#include "app/BookBookmarks.h"
#include "app/BookSheets.h"
#include "app/CDocumentController.h"
#include "app/CPrefDefaults.h"
#include "app/CTextEncodingMenu.h"
#include "app/IDocContentsViewController.h"
#include "app/IRealView.h"
#include "app/LibraryLists.h"
#include "app/ViewCommands.h"
#include "formats/BookFormats.h"
#include "formats/BookPageCache.h"
#include "formats/XMLBook.h"
#include "formats/chm/CHMDocument.h"
#include "library/Article.h"
#include "library/Database.h"
#include "library/LibraryBookmark.h"
#include "platform/ActionRouter.h"
#include "platform/StoredNames.h"

#include <QAction>
#include <QFileInfo>
#include <QFontDialog>
#include <QScopeGuard>
#include <QMenu>

namespace {

// The new action belongs to the given parent, as the ones from actionItem() do. The context menus
// pass the menu itself, so their items go when the menu goes.
QAction* separator(QObject* parent)
{
    auto* a = new QAction(parent);
    a->setSeparator(true);
    return a;
}

// The command is named by a string, and the tag tells apart items that share one, such as the four
// layouts of changeBookLayoutFromMenu, tagged 100 to 103.
QAction* actionItem(const QString& title, const char* action, int tag, QObject* parent)
{
    return wf::ActionRouter::makeAction(title, action, tag, parent);
}

// The list folder an item represents (its id).
Folder* representedFolder(QObject* sender)
{
    // An item with no represented object, or one that is not a number, reads as 0 here and so
    // gives null. Callers must test the result, as they also get null when there is no shared
    // database.
    const qint64 id = wf::ActionRouter::representedObject(sender).toLongLong();
    Database* db = Database::sharedDatabase();
    return id > 0 && db ? db->folderFromID(id) : nullptr;
}

} // namespace

// ---- the kind of book ------------------------------------------------------------------------

bool WrenfieldDoc::isCHMBook() const
{
    return chmDoc() != nullptr;
}

// Any book that is not a CHM answers false, since chmDoc() is null for it. The same holds for
// isCHMTraditionalOnly().
bool WrenfieldDoc::isInOrgMode() const
{
    const wf::CHMDocument* chm = chmDoc();
    return chm && chm->isInXMLOrgMode();
}

bool WrenfieldDoc::isCHMTraditionalOnly() const
{
    const wf::CHMDocument* chm = chmDoc();
    return chm && chm->onlyTraditional();
}

// ---- validation --------------------------------------------------------------------------------

BookActionState WrenfieldDoc::actionState() const
{
    // A snapshot of the book, taken anew for each validation. The functions stored in it hold bare
    // pointers to the controller and the view, so the state must not be kept beyond the call that
    // asked for it.
    BookActionState s;
    s.isPdf = m_isPDF;
    s.isComic = m_isComic;
    s.isChm = isCHMBook();
    s.supportsAnnotations = m_realDoc && m_realDoc->supportAnnotations();
    s.orgMode = isInOrgMode();
    s.chmTraditionalOnly = isCHMTraditionalOnly();
    s.canGoBack = canGoBack();
    s.canGoForward = canGoForward();
    s.canGoHome = canGoHome();
    // Without a controller, viewCommand and sideGroupShown stay empty functions, and whoever calls
    // them has to test them first, as canDealWithAction() does.
    IDocContentsViewController* controller = docViewController();
    if (controller)
        s.viewCommand = [controller](QByteArrayView action) { return controller->validateViewCommand(action); };
    // With no view the fields set in this block keep the defaults of BookActionState.
    if (IRealView* view = realView()) {
        s.viewAnnotates = [view](qint64 kind) { return view->canAnnotate(kind); };
        s.scaleFactor = view->scaleFactor();
        s.actualSizeScale = view->actualSizeScale();
        s.autoScales = view->autoScales();
        s.displayMode = view->displayMode();
        s.annotationMode = view->annotationMode();
        s.hasTextSelection = !view->textSelection().isEmpty();
        s.canDeleteActiveAnnotation = view->activeAnnotation() != nullptr;
        s.canOpenFontPanel = view->canOpenFontPanel();
        s.canOpenColorPanel = view->canOpenColorPanel();
        s.annotationCount = view->annotationCount();
        s.notesAsFDF = view->exchangesNotesAsFDF();
    }
    // m_bookmarks is used without a test here and in the bookmark commands below, so it has to
    // exist before any item is validated.
    s.bookmarksAllowed = m_bookmarks->allowed();
    s.bookmarkCount = int(m_bookmarks->count());
    s.canInsertBookmark = m_bookmarks->canInsertBookmark();
    s.canGoToPreviousBookmark = m_bookmarks->canGoToPreviousBookmark();
    s.canGoToNextBookmark = m_bookmarks->canGoToNextBookmark();
    if (controller)
        s.sidebarGroup = controller->selectedSideGroup();
    if (controller)
        s.sideGroupShown = [controller](int group) { return controller->isSideGroupShown(group); };
    s.pageStyle = CPrefDefaults::bookStyle();
    // The book's own reading font (one not in the list counts as the custom slot).
    const QString font = getPreferenceWithKey(wf::BookPreference::TextFontName).toString();
    // A book with no font of its own is looked up under the name textFontName() gives. A name that
    // is not in the list comes back negative and is turned into kCustomTextFontIndex, so the index
    // is never below zero.
    const int index = textFontIndexOfName(font.isEmpty() ? textFontName() : font);
    s.textFontIndex = index < 0 ? kCustomTextFontIndex : index;
    s.customFontDesc = getPreferenceWithKey(wf::BookPreference::CustomTextFontDesc).toString();
    // Only the custom slot needs a description made up for it. A book with its own font shows that
    // font's name; a book without one shows the description from the preferences, or the plain
    // name of textFontName() if that is empty too.
    if (s.textFontIndex == kCustomTextFontIndex && s.customFontDesc.isEmpty()) {
        // A font chosen in the preferences' font panel, which the book follows.
        const QString globalDesc = customTextFontDesc();
        s.customFontDesc = font.isEmpty() && !globalDesc.isEmpty() ? globalDesc : (font.isEmpty() ? textFontName() : font);
    }
    s.fontMenuTitle = [](int fontIndex) { return textFontMenuTitle(fontIndex); };
    s.customEncodingName = getPreferenceWithKey(wf::BookPreference::CustomEncodingName).toString();
    s.searchFieldEmpty = searchText().isEmpty();
    return s;
}

// Answers whether the command can run now and, when an item is given, also brings its text and
// tick up to date. The item may be null, so each use of it as a widget is guarded.
int WrenfieldDoc::canDealWithAction(QByteArrayView action, QAction* item)
{
    // Undo and redo name the step they take back or do again.
    if (action == "undo" || action == "redo") {
        // Undo and redo are answered from the undo manager alone, before the larger state is
        // gathered.
        const bool undo = action == "undo";
        const bool can = undo ? m_undoManager.canUndo() : m_undoManager.canRedo();
        const QString name = undo ? m_undoManager.undoActionName() : m_undoManager.redoActionName();
        if (item) {
            const QString verb = undo ? tr("Undo") : tr("Redo");
            // With a step named "Highlight" the item reads "Undo Highlight". When nothing can be
            // undone, or the step has no name, the bare verb is set, so the name of an earlier
            // step does not linger.
            item->setText(can && !name.isEmpty() ? QStringLiteral("%1 %2").arg(verb, name) : verb);
        }
        return can ? 1 : 0;
    }
    // The note line and note color checks need the item itself, which actionState() does not know,
    // so they are added to this local copy. They capture the item and are good for this call only.
    BookActionState state = actionState();
    if (IDocContentsViewController* controller = docViewController()) {
        state.noteLineItem = [controller, item] { return controller->validateNoteLineMenuItem(item); };
        state.noteColorItem = [controller, item] { return controller->validateNoteColorMenuItem(item); };
    }
    // The same command can sit in several menus, so the title of the menu holding the item is
    // passed along. If the item is in more than one QMenu, the last one found wins.
    QString menuTitle;
    if (item)
        for (QObject* o : item->associatedObjects())
            if (o->inherits("QMenu"))
                menuTitle = o->property("title").toString();
    const BookActionAnswer answer =
        validateBookAction(state, action, wf::ActionRouter::tagOf(item), CTextEncodingMenu::encodingNameOf(item), menuTitle);
    if (item) {
        // An answer without a tick or a title leaves that side of the item as it was. The item is
        // made checkable first, because a tick shows only on a checkable action.
        if (answer.checked) {
            item->setCheckable(true);
            item->setChecked(*answer.checked);
        }
        if (answer.title)
            item->setText(*answer.title);
    }
    // A view command the table leaves to the view (rotation of PDF books, the
    // automatic scale) also needs the view to take it now.
    if (answer.result == 1 && ViewCommands::isViewCommand(action) && state.viewCommand)
        return state.viewCommand(action) == 0 ? 0 : 1;
    // The view can only turn the table's 1 into 0, never allow what the table refused. With no
    // controller to ask, the table's answer stands.
    return answer.result;
}

// ---- the page's context menu ----------------------------------------------------------------------

QList<QAction*> WrenfieldDoc::pageContextMenuItemsAtSelection(bool left, QObject* parent)
{
    // The list is built in groups, each closing with its own separator. Without a selection it
    // holds Copy at most, and nothing when left is false.
    QList<QAction*> items;
    IRealView* view = realView();
    const QString selected = view ? view->textSelection() : QString();
    // What the selection can become: the kinds the view draws, in the books
    // that keep annotations.
    if (!selected.isEmpty() && view && (m_isPDF || (m_realDoc && m_realDoc->supportAnnotations()))) {
        // A kind the view cannot draw is left out instead of being shown disabled. The kind
        // travels as the item's tag, by which createAnnotationFromContext can tell the items
        // apart.
        const auto offer = [&](const QString& title, qint64 kind) {
            if (view->canAnnotate(kind))
                items << actionItem(title, "createAnnotationFromContext", int(kind), parent);
        };
        offer(tr("New Highlight"), 106);
        if (!items.isEmpty())
            items << separator(parent);
        // The count tells whether any of the next four kinds was added. With a highlight offered
        // it starts at 2, the item and its separator; if it is still 2 afterwards, no second
        // separator follows.
        const qsizetype before = items.size();
        offer(tr("New Note"), 210);
        offer(tr("New Link"), 105);
        offer(tr("Strike Through"), 107);
        offer(tr("Underline"), 108);
        if (items.size() > before)
            items << separator(parent);
    }
    if (!selected.isEmpty()) {
        // The text is stored in both search items as the menu is built, so the search uses these
        // words even if the selection changes before the item is chosen.
        QAction* search = actionItem(tr("Search in Book"), "searchInBook", 0, parent);
        wf::ActionRouter::setRepresentedObject(search, selected);
        QAction* library = actionItem(tr("Search in Library"), "searchInLibrary", 0, parent);
        wf::ActionRouter::setRepresentedObject(library, selected);
        items << search << library << separator(parent);
    }
    if (left)
        items << actionItem(tr("Copy"), "copy", 0, parent);
    return items;
}

// The items for a click away from a selection. Apart from the bookmark title nothing here depends
// on what can be done now: Back and Forward, for example, are added whether or not there is
// anywhere to go.
QList<QAction*> WrenfieldDoc::pageContextMenuItemsAtBlank(QObject* parent)
{
    QList<QAction*> items;
    if (m_isPDF || m_isComic)
        items << actionItem(tr("Automatically Resize"), "setAutoScaleWin", 0, parent) << separator(parent);
    // (The PDF view offers the bookmark of the page under the pointer itself.)
    if (!m_isPDF && m_bookmarks->allowed())
        items << actionItem(m_bookmarks->canInsertBookmark() ? tr("Insert Bookmark") : tr("Remove Bookmark"),
                      "toggleBookmarkAction", 0, parent)
              << separator(parent);
    // The layout items share one command and differ by tag alone, so a new layout needs a tag of
    // its own.
    items << actionItem(tr("Bigger"), "zoomIn", 0, parent) << actionItem(tr("Smaller"), "zoomOut", 0, parent)
          << actionItem(tr("Actual Size"), "setActualSize", 0, parent) << separator(parent)
          << actionItem(tr("Single Page"), "changeBookLayoutFromMenu", 100, parent)
          << actionItem(tr("Single Continuous Pages"), "changeBookLayoutFromMenu", 101, parent)
          << actionItem(tr("Double Pages"), "changeBookLayoutFromMenu", 102, parent)
          << actionItem(tr("Double Continuous Pages"), "changeBookLayoutFromMenu", 103, parent) << separator(parent)
          << actionItem(tr("Back"), "goBack", 0, parent) << actionItem(tr("Forward"), "goForward", 0, parent);
    return items;
}

void WrenfieldDoc::popActionMenu(const QPoint& point)
{
    // The point is in the coordinates of the view's widget, which is also the menu's parent.
    // Before there is a view there is nothing to show.
    IRealView* view = realView();
    QWidget* widget = view ? view->viewWidget() : nullptr;
    if (!widget)
        return;
    // popup() returns at once, while the menu is still open, so it has to live on the heap.
    // Deleting itself on close keeps menus from piling up under the widget with each click.
    auto* menu = new QMenu(widget);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setTitle(QStringLiteral("context menu"));
    menu->addActions(pageContextMenuItemsAtSelection(true, menu));
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    // The menu is attached to the router and validated before it appears, so ticks, titles and
    // disabled items are right from the first moment.
    wf::ActionRouter::shared().attachMenu(menu);
    wf::ActionRouter::shared().validateMenu(menu);
    menu->popup(widget->mapToGlobal(point));
}

// Returns null for an empty list of pages. The menu is made without a parent, so the caller has to
// see to its deletion, and, unlike popActionMenu(), it is neither validated nor shown here.
QMenu* WrenfieldDoc::contextMenuForThumbItems(const QList<qint64>& pages)
{
    if (pages.isEmpty())
        return nullptr;
    auto* menu = new QMenu;
    menu->setTitle(QStringLiteral("thumbs context menu"));
    // Both items carry the same list of page numbers, in the order given, as their represented
    // object. Pages 4, 5 and 9 give "Export 3 Pages..." with those three numbers attached.
    QVariantList represented;
    for (qint64 p : pages)
        represented.append(p);
    const qint64 count = pages.size();
    QAction* exportItem = actionItem(tr("Export %1 Pages...").arg(count), "exportSelectedPages", 0, menu);
    wf::ActionRouter::setRepresentedObject(exportItem, represented);
    menu->addAction(exportItem);
    // A CHM book shown topic by topic gets no print item.
    if (!isInOrgMode()) {
        QAction* printItem = actionItem(tr("Print %1 Pages...").arg(count), "printSelectedPages", 0, menu);
        wf::ActionRouter::setRepresentedObject(printItem, represented);
        menu->addAction(printItem);
    }
    wf::ActionRouter::shared().attachMenu(menu);
    return menu;
}

// ---- commands -------------------------------------------------------------------------------------

void WrenfieldDoc::changeBookLayoutFromMenu(QObject* sender)
{
    // (A CHM book shown topic by topic asks first to be merged again.)
    if (IDocContentsViewController* controller = docViewController())
        controller->layoutBookPage(sender);
}

void WrenfieldDoc::toggleCHMTraditionalLayout(QObject* sender)
{
    Q_UNUSED(sender);
    // The ticked item, chosen again, takes the book back to one page: the
    // sheet asks that way round when the book is shown topic by topic.
    if (!isCHMBook() || isCHMTraditionalOnly())
        return;
    // The sheets are reached through replaceable functions in BookSheets::makers(). One that has
    // not been set makes the command do nothing, here and in the other sheet commands.
    if (const auto& make = BookSheets::makers().makeCHMSheet)
        make(window(), this);
}

void WrenfieldDoc::changeSidebarTabGroup(QObject* sender)
{
    // A hidden sidebar is opened first, so the chosen group can be seen.
    if (isSideBarHidden())
        toggleSidebarShowing();
    // Menu tags are the group number plus 100: tag 103 selects group 3, the one
    // selectBookmarkGroup() uses.
    selectSideGroup(wf::ActionRouter::tagOf(sender) - 100);
}

void WrenfieldDoc::selectSideGroup(int group)
{
    if (IDocContentsViewController* controller = docViewController())
        controller->selectTabViewGroupItem(group);
}

void WrenfieldDoc::selectBookmarkGroup(const LibraryBookmark& bookmark)
{
    // The group is brought to the front before its row is selected.
    selectSideGroup(3);
    m_bookmarks->selectBookmarkRowOfPage(qint64(bookmark.pageIndex()));
}

void WrenfieldDoc::changeTextFont(QObject* sender)
{
    Q_UNUSED(sender);
    if (!bookContent())
        return;
    // The dialog opens on the book's custom font at size 16, or on the font at index 8 of the list
    // when none is stored. It blocks until closed, and a cancel leaves ok false and the font
    // unchanged.
    const QString current = getPreferenceWithKey(wf::BookPreference::CustomTextFontName).toString();
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, QFont(current.isEmpty() ? textFontNameAtIndex(8) : current, 16),
                                            window(), tr("Reading Font"));
    if (ok)
        setCustomTextFont(font);
}

void WrenfieldDoc::changeTextEncoding(QObject* sender)
{
    // The encoding chosen in the menu is only handed to the sheet; nothing is read again here.
    const auto& make = BookSheets::makers().makeEncodingSheet;
    if (make)
        make(window(), this, CTextEncodingMenu::encodingNameOf(sender));
}

void WrenfieldDoc::goToDocPage(QObject* sender)
{
    Q_UNUSED(sender);
    if (const auto& make = BookSheets::makers().makePageSheet)
        make(window(), this);
}

void WrenfieldDoc::addBookToReadingList(QObject* sender)
{
    // A positive tag marks the item that opens the list sheet. Items for a single list carry no
    // such tag and name their folder by id instead.
    if (wf::ActionRouter::tagOf(sender) > 0) {
        if (const auto& make = BookSheets::makers().makeListSheet)
            make(window(), this);
        return;
    }
    const LibraryListServices& lists = LibraryLists::services();
    Folder* list = representedFolder(sender);
    Article* book = article();
    if (!list || !book || !lists.hasLists())
        return;
    // Choosing a list toggles the book: it is taken out if it is already there and put in if not.
    if (lists.isBookInList(book->itemId(), list->itemId()))
        lists.removeBookFromList(book, list);
    else
        lists.addBookToList(book, list);
}

void WrenfieldDoc::addAllBooksToReadingList(QObject* sender)
{
    if (wf::ActionRouter::tagOf(sender) > 0) {
        if (const auto& make = BookSheets::makers().makeListSheetForAll)
            make(window(), this);
        return;
    }
    const LibraryListServices& lists = LibraryLists::services();
    Folder* list = representedFolder(sender);
    // Unlike the command for one book, this only adds. Books already in the list are not taken
    // out.
    const QList<Article*> books = getAllDocFileItems();
    if (list && !books.isEmpty() && lists.addBooksToList)
        lists.addBooksToList(books, list);
}

// Collects the books open in this window's tabs, each once. Three tabs of which two show the same
// article give two entries; tabs in other windows and tabs that are not books are passed over.
QList<Article*> WrenfieldDoc::getAllDocFileItems() const
{
    QList<Article*> out;
    QWidget* host = window();
    const CDocumentController* controller = CDocumentController::sharedDocumentController();
    if (host && controller) {
        for (CTabDoc* doc : controller->documents()) {
            auto* book = qobject_cast<WrenfieldDoc*>(doc);
            if (book && book->window() == host && book->article() && !out.contains(book->article()))
                out.append(book->article());
        }
    }
    // A book that is in no window yet, or when no shared controller exists, still yields its own
    // article, so the result is empty only when no article was found at all.
    if (out.isEmpty() && article())
        out.append(article());
    return out;
}

void WrenfieldDoc::editMetaInfo(QObject* sender)
{
    Q_UNUSED(sender);
    Article* book = article();
    const auto& make = BookSheets::makers().editBookMetaInfo;
    if (!book || !make)
        return;
    // The article is stored as a plain QObject pointer, so the receiver has to ask for that type
    // and cast it back.
    make(QVariantMap{{QStringLiteral("book"), QVariant::fromValue<QObject*>(book)},
                     {QStringLiteral("url"), fileURL()}},
         window());
}

void WrenfieldDoc::showInFinder(QObject* sender)
{
    Q_UNUSED(sender);
    // The path kept in m_filePath stands in when the URL does not name a local file.
    const QString path = fileURL().isLocalFile() ? fileURL().toLocalFile() : m_filePath;
    revealBookFile(path);
}

void WrenfieldDoc::showBookInFinder(QObject* sender)
{
    showInFinder(sender);
}

void WrenfieldDoc::reloadTheBook(QObject* sender)
{
    Q_UNUSED(sender);
    if (const auto& make = BookSheets::makers().makeReloadSheet)
        make(window(), this);
}

void WrenfieldDoc::searchInBook(QObject* sender)
{
    // Trimming serves only to turn away a selection of blanks. The search itself gets the text as
    // selected, with its spaces and line breaks.
    const QString text = wf::ActionRouter::representedObject(sender).toString();
    if (!text.trimmed().isEmpty())
        searchInBook(text);
}

void WrenfieldDoc::searchInLibrary(QObject* sender)
{
    // Words across lines are one search of the library.
    const QString text = wf::ActionRouter::representedObject(sender).toString().simplified();
    if (!text.isEmpty())
        searchInLibrary(text);
}

void WrenfieldDoc::copy(QObject* sender)
{
    Q_UNUSED(sender);
    if (IRealView* view = realView())
        view->copySelection();
}

void WrenfieldDoc::reloadWithEncoding(const QString& encoding)
{
    // Only a book with an XML text and loaded content can be read again this way, and not once it
    // is closing.
    if (!m_xmlBook || !bookContent() || _inClosing)
        return;
    _inReloading = true;
    // The flag is cleared on every way out, including the early return below when the notes could
    // not be saved.
    const auto reloaded = qScopeGuard([this] { _inReloading = false; });
    // The notes stay: read again, the text is the same book's, and a mark
    // whose text reads differently now is kept, not drawn elsewhere.
    if (!notesSavedBeforeReading())
        return;
    // The book comes back at the reader's page: the same text, cut in the
    // same layout, whatever openings go to. Stored now, the place also
    // outlives a quit while the book is read again.
    const qint64 place = bookContent()->readingPlace();
    bookContent()->saveBookPreferences();
    // The cached pages were cut from the text in the old encoding, so they must go before the book
    // is read again.
    wf::BookPageCache::dropBookCacheForFingerprint(m_fingerPrint);
    setPreference(QStringLiteral("no"), wf::BookPreference::Indexing);
    if (IRealView* view = realView())
        view->clearContent();
    // An empty name means no encoding of the book's own, so the stored preference is removed
    // instead of being set to an empty string. Either way this has to be settled before the
    // reading starts.
    if (encoding.isEmpty())
        removePreferenceWithKey(wf::BookPreference::CustomEncodingName);
    else
        setPreference(encoding, wf::BookPreference::CustomEncodingName);
    // The place is handed over before the reading begins, so it is already known when the pages
    // are ready.
    bookContent()->showPageWhenRead(place);
    readAgainAndShow();
}

// ---- bookmarks -------------------------------------------------------------------------------------

qint64 WrenfieldDoc::firstBookmarkPage() const
{
    return m_bookmarks->firstBookmarkPage();
}

// Two command names lead to the same toggle, and neither looks at its sender.
void WrenfieldDoc::toggleBookmark(QObject*)
{
    m_bookmarks->toggleBookmarkAction();
}

void WrenfieldDoc::toggleBookmarkAction(QObject*)
{
    m_bookmarks->toggleBookmarkAction();
}

void WrenfieldDoc::goToPreviousBookmark(QObject*)
{
    m_bookmarks->goToPreviousBookmark();
}

void WrenfieldDoc::goToNextBookmark(QObject*)
{
    m_bookmarks->goToNextBookmark();
}

void WrenfieldDoc::clearAllBookmarks(QObject*)
{
    m_bookmarks->clearAllBookmarks(window());
}

void WrenfieldDoc::jumpToBookmark(QObject* sender)
{
    // The item carries the whole bookmark as its represented object. An item holding anything else
    // yields a default PageBookmark.
    m_bookmarks->jumpToBookmark(wf::ActionRouter::representedObject(sender).value<PageBookmark>());
}

void WrenfieldDoc::clickBookmarkSectionAtPage(qint64 page)
{
    m_bookmarks->clickBookmarkSectionAtPage(page);
}


bool WrenfieldDoc::canKeepBookmarks() const
{
    return m_bookmarks->allowed();
}
