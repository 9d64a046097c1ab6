// The content area's commands: the context menu of the selected items
// with its collection submenus, opening items in tabs and windows, adding
// to and removing from collections and the library, Delete, and building
// the content index of the library's PDF books.
#include "app/CDocumentController.h"
#include "app/ITabWindowController.h"
#include "annotations/NotesStore.h"
#include "app/MainMenu.h"
#include "app/WrenfieldDoc.h"
#include "library/Article.h"
#include "library/Database.h"
#include "library/Folder.h"
#include "platform/Alerts.h"
#include "platform/FileManager.h"
#include "platform/StoredNames.h"
#include "reader/MetaSheetController.h"
#include "reader/NotesPrinting.h"
#include "shelf/ChannelViewController.h"
#include "shelf/HomeShelfViewController.h"
#include "shelf/ShelfIndexBuilder.h"
#include "shelf/ShelfLibraryChanges.h"
#include "shelf/ShelfListExport.h"
#include "shelf/ShelfView.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QKeyEvent>
#include <QMenu>

#include <cmath>
#include <memory>

namespace {

// Looks the text up in the translation context "Shelf", not in one named after the class. A text
// with no translation there comes back as it was passed in, so a new string still shows, in its
// source wording.
QString trCommands(const char* text)
{
    return QCoreApplication::translate("Shelf", text);
}

// Decides whether a selection gets the Open entries. Directories pass whatever their name; a file
// passes only if its type is in the document controller's list of book extensions. A null item
// counts as unsupported.
bool isSupportedItem(const ShelfItemPtr& item)
{
    if (!item)
        return false;
    if (item->isDir())
        return true;
    return CDocumentController::bookExtensions().contains(item->fileType());
}

QString folderTitle(Folder* folder)
{
    if (folder->itemId() == Database::kRecentFolder)
        return trCommands("Recent Books");
    return folder->name();
}

// Follows the chain of records: the parent's first child, then each one's next sibling, until an
// id of zero or less. The order of the result is that of the chain, and addCollectionEntries
// relies on it when it drops the first entry. With no database or no parent the list is empty.
QList<Folder*> childrenOf(Folder* parent)
{
    QList<Folder*> out;
    Database* db = Database::sharedDatabase();
    if (!db || !parent)
        return out;
    // Ends the walk if the sibling ids run in a circle. A chain 5, 8, 5 gives the folders 5 and 8
    // and then stops instead of looping forever. An id without a record ends it too, and what
    // would have followed is not listed.
    QSet<qint64> seen;
    for (qint64 id = parent->firstChildId(); id > 0 && !seen.contains(id);) {
        seen.insert(id);
        Folder* f = db->folderFromID(id);
        if (!f)
            break;
        out.append(f);
        id = f->nextSiblingId();
    }
    return out;
}

// The open book documents by their books' fingerprints.
// (Copies of one book open in several tabs share its notes: every tab of it.)
QMultiHash<QString, WrenfieldDoc*> openBooksByFingerprint()
{
    QMultiHash<QString, WrenfieldDoc*> open;
    if (CDocumentController* controller = CDocumentController::sharedDocumentController())
        for (CTabDoc* doc : controller->documents())
            if (auto* book = qobject_cast<WrenfieldDoc*>(doc); book && !book->fingerPrint().isEmpty())
                open.insert(book->fingerPrint(), book);
    return open;
}

// An open book writes its notes now and then: what leaves the library is
// what its reader sees, not the last periodic save.
void saveNotesOfOpenBooks(const QList<Article*>& books)
{
    // The map is built once for the whole list. A book that is open in no tab, or has no
    // fingerprint, finds no documents in it, and nothing is saved for it.
    const QMultiHash<QString, WrenfieldDoc*> open = openBooksByFingerprint();
    for (Article* book : books)
        if (book)
            for (WrenfieldDoc* doc : open.values(book->fingerprint()))
                doc->_saveAnnotationsToFile();
}

} // namespace

// Rows count in the list the current viewer shows, which need not be in the order of
// m_contentArray; that array serves only when there is no viewer. Rows outside the list are
// dropped: rows 0 and 7 of five shown items give one item. The result keeps the order of the rows
// passed in.
ShelfItemList ShelfView::itemsAtRows(const QList<int>& rows) const
{
    ShelfItemList items;
    ShelfContentsViewer* viewer = currentContentsViewer();
    const ShelfItemList shown = viewer ? viewer->items() : m_contentArray;
    for (int row : rows)
        if (row >= 0 && row < shown.size())
            items.append(shown.at(row));
    return items;
}

// ---- the context menu --------------------------------------------------------------------------

void ShelfView::addCollectionEntries(QMenu* menu, Folder* parent, const ShelfItemList& items, bool skipFirst)
{
    Database* db = Database::sharedDatabase();
    // Filled only when a single book is selected. With several items it stays empty, so no
    // collection is checked or disabled, even if it holds some of them already.
    QList<qint64> holding;
    if (db && items.size() == 1 && items.first()->article())
        holding = db->listFoldersContainingBook(items.first()->article());
    QList<Folder*> children = childrenOf(parent);
    // The first of the collections is the recent books, which fill themselves.
    if (skipFirst && !children.isEmpty())
        children.removeFirst();
    for (Folder* child : std::as_const(children)) {
        // Groups hold no books themselves here: they become submenus, filled by the same method.
        // The recursion passes false for skipFirst, because the recent books stand first only at
        // the top level and a group's first child must stay in its menu.
        if (child->isGroupFolder()) {
            QMenu* sub = menu->addMenu(QIcon(QPixmap::fromImage(child->image())), child->name());
            sub->setObjectName(QStringLiteral("groupsub_atc_%1").arg(child->itemId()));
            addCollectionEntries(sub, child, items, false);
            continue;
        }
        if (!child->isListFolder())
            continue;
        QAction* entry = menu->addAction(QIcon(QPixmap::fromImage(child->image())), folderTitle(child));
        entry->setObjectName(QStringLiteral("addFilesToReadingList"));
        entry->setData(child->itemId());
        // A collection that already has the book shows a check mark and can't be chosen, so the
        // book isn't added twice from here. The others aren't checkable at all, since a click
        // would otherwise set a mark on them.
        const bool checked = holding.contains(child->itemId());
        entry->setCheckable(checked);
        entry->setChecked(checked);
        entry->setEnabled(!checked);
        // The handler keeps the id and not the Folder pointer. The folder is looked up again when
        // the entry is chosen, and if it is gone by then, addFilesToReadingList gets null and
        // returns.
        const qint64 id = child->itemId();
        QPointer<ShelfView> self(this);
        connect(entry, &QAction::triggered, this, [self, items, id] {
            Database* db = Database::sharedDatabase();
            if (self && db)
                self->addFilesToReadingList(items, db->folderFromID(id));
        });
    }
}

// Builds the menu from the kinds of the selected items, their number and the shown folder. Returns
// null if no row is valid, so callers must check. The handlers hold copies of the items, so the
// commands act on what was selected when the menu was made, even if the selection changes while it
// is open.
QMenu* ShelfView::contextMenuForItems(const QList<int>& rows, QWidget* parent)
{
    const ShelfItemList items = itemsAtRows(rows);
    if (items.isEmpty())
        return nullptr;
    for (const ShelfItemPtr& item : items)
        item->article();
    Database* db = Database::sharedDatabase();
    Folder* shown = folder();
    const qint64 folderId = shown ? shown->itemId() : 0;
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("shelfview context menu"));
    QPointer<ShelfView> self(this);
    // The helper captures this function's locals by reference and must not outlive the call. The
    // slot it connects runs later, after the function has returned, and therefore copies both self
    // and run.
    auto add = [&](const QString& title, const char* name, std::function<void()> run) {
        QAction* a = menu->addAction(title);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [self, run] {
            if (self)
                run();
        });
        return a;
    };

    // One unsupported item takes both Open entries away from the whole selection: two books and
    // one file of another type give neither.
    bool allSupported = true;
    for (const ShelfItemPtr& item : items)
        allSupported = allSupported && isSupportedItem(item);
    if (allSupported) {
        add(trCommands("Open in New Tab"), "openItemInTab", [this, items] { openItemsInTab(items); });
        add(trCommands("Open in New Window"), "openItemInWindow", [this, items] { openItemsInWindow(items); });
    }
    const ShelfItemPtr first = items.first();
    if (items.size() == 1) {
        add(trCommands("Show in File Manager"), "showItemInFinder", [first] {
            Article* book = first->article();
            if (!book)
                return;
            // The file's URL is used between startFileURL and stopFileURL. A return added between
            // the two would leave the pair unbalanced.
            const QUrl url = book->startFileURL();
            wf::FileManager::revealFile(url.toLocalFile());
            book->stopFileURL();
        });
        if (!first->isDir() && first->article()) {
            const QUrl url = first->url();
            // Open With needs a file on this computer, so remote URLs get no such submenu. The URL
            // is passed to the menu fully encoded after the "owurl:" prefix, so spaces and
            // non-ASCII letters travel as percent escapes.
            if (url.isLocalFile()) {
                QMenu* openWith = menu->addMenu(trCommands("Open With"));
                MainMenu::makeFilledMenu(openWith, "owurl:" + url.toString(QUrl::FullyEncoded).toUtf8());
            }
            menu->addSeparator();
            add(trCommands("Edit Book Info"), "editItemBookInfo", [this, first] {
                Article* book = first->article();
                if (!book)
                    return;
                MetaSheetController::editBookMetaInfo(
                    {{QStringLiteral("book"), QVariant::fromValue(static_cast<QObject*>(book))},
                     {QStringLiteral("url"), book->fileURL()}},
                    window());
            });
        }
    }
    // With several items and an unsupported one among them, neither the Open entries nor those for
    // a single item were added, and a separator would stand at the top of the menu with nothing
    // above it.
    if (!(items.size() > 1 && !allSupported))
        menu->addSeparator();

    bool anyFile = false;
    for (const ShelfItemPtr& item : items)
        anyFile = anyFile || !item->isDir();
    if (anyFile && db) {
        QMenu* atc = menu->addMenu(trCommands("Add to Collection"));
        atc->setObjectName(QStringLiteral("atc Menu"));
        QAction* fresh = atc->addAction(trCommands("A New Collection"));
        fresh->setObjectName(QStringLiteral("addFilesToNewReadingList"));
        connect(fresh, &QAction::triggered, this, [self, items] {
            if (self)
                self->addFilesToNewReadingList(items);
        });
        Folder* collections = db->folderFromID(Database::kCollectionsFolder);
        // The first child, the recent books, is skipped below, so at least two children are needed
        // for an entry to follow. With only one, the separator would have nothing under it. If the
        // collections folder isn't found, childrenOf returns an empty list and this is skipped as
        // well.
        if (childrenOf(collections).size() >= 2) {
            atc->addSeparator();
            addCollectionEntries(atc, collections, items, true);
        }
    }
    if (items.size() == 1 && !first->isDir() && first->article() && db) {
        const QList<qint64> lists = db->listFoldersContainingBook(first->article());
        if (!lists.isEmpty()) {
            QMenu* rfc = menu->addMenu(trCommands("Remove from Collection"));
            rfc->setObjectName(QStringLiteral("rfc Menu"));
            QAction* all = rfc->addAction(trCommands("All"));
            all->setObjectName(QStringLiteral("removeFromListFolders"));
            // All removes the book from the lists found when the menu was built, while each entry
            // below passes just its own id. Both end in removeFromListFolders, which skips a
            // folder that no longer exists.
            connect(all, &QAction::triggered, this, [self, first, lists] {
                if (self)
                    self->removeFromListFolders(first, lists);
            });
            rfc->addSeparator();
            for (qint64 id : lists) {
                Folder* f = db->folderFromID(id);
                if (!f)
                    continue;
                QAction* entry = rfc->addAction(QIcon(QPixmap::fromImage(f->image())), folderTitle(f));
                entry->setObjectName(QStringLiteral("removeFromListFolders"));
                entry->setData(id);
                connect(entry, &QAction::triggered, this, [self, first, id] {
                    if (self)
                        self->removeFromListFolders(first, {id});
                });
            }
        }
    }
    // Bookmarks have a removal of their own, so the menu ends inside this branch. Without the
    // early return, the general Remove entry could appear beside it, and removeFromReadingList
    // does nothing for bookmarks.
    if (folderId == Database::kBookmarksFolder) {
        menu->addSeparator();
        // The group of one book's first bookmark opens and closes here.
        if (items.size() == 1 && first->isBookmark() && first->nrChildren > 1)
            add(first->expanded ? trCommands("Hide the Book's Other Bookmarks") : trCommands("Show All Bookmarks of the Book"),
                "toggleBookmarkGroup", [this, first] { toggleBookmarkGroup(first); });
        add(removeBookmarksTitle(items), "removeFromBookmarkList", [this, items] { removeFromBookmarkList(items); });
        return menu;
    }
    // The notes folder gathers the books of the notes files: a book leaves
    // it with its notes, never by a removal from a list.
    if (shown && folderId != Database::kNotesFolder
        && (shown->isListFolder() || folderId == Database::kLibBooksFolder)) {
        // Both titles run the same command; only the wording differs. The command asks for the
        // shown folder again when it runs, and that folder decides what the items are removed
        // from.
        add(folderId == Database::kLibBooksFolder ? trCommands("Remove from Library") : trCommands("Remove"), "removeFromReadingList",
            [this, items] { removeFromReadingList(items); });
    }
    if (folderId == Database::kNotesFolder) {
        menu->addSeparator();
        if (items.size() == 1)
            add(trCommands("Print..."), "printBook", [this, first] { printBookNotes(first); })
                ->setEnabled(wf::bookHasNoteFile(first->article()));
        add(trCommands("Export Notes..."), "exportNotesCmd", [this, items] { exportNotesOfBooks(items); });
        add(trCommands("Remove Annotations..."), "clearAnnotations", [this, items] { clearAnnotations(items); });
    }
    if (folderId == Database::kLibBooksFolder) {
        add(trCommands("Build Content Search Index..."), "buildContentSearchIndices",
            [this, items] { buildContentSearchIndices(items); });
    }
    return menu;
}

// ---- the notes folder ----------------------------------------------------------------------

void ShelfView::printBookNotes(const ShelfItemPtr& item)
{
    if (!item || !item->article())
        return;
    saveNotesOfOpenBooks({item->article()});
    NotesPrinting::printBookNotes(item->article(), window());
}

void ShelfView::exportNotesOfBooks(const ShelfItemList& items)
{
    QList<Article*> books;
    for (const ShelfItemPtr& item : items)
        if (Article* book = item->article())
            books.append(book);
    saveNotesOfOpenBooks(books);
    NotesPrinting::exportNotesOfBooks(books, window());
}

// Removes the notes of the chosen books after one question: first in the tabs that have them open,
// then in the notes files, and last the books leave the view and the notes pane is refreshed.
// Books without a fingerprint are left out at the start, since the path of a notes file is made
// from it.
void ShelfView::clearAnnotations(const ShelfItemList& items)
{
    QList<Article*> books;
    for (const ShelfItemPtr& item : items)
        if (Article* book = item->article(); book && !book->fingerprint().isEmpty())
            books.append(book);
    if (books.isEmpty())
        return;
    wf::AlertRequest ask;
    ask.style = wf::AlertRequest::Warning;
    ask.message = books.size() == 1
                      ? QStringLiteral("%1 \"%2\"?").arg(trCommands("Are you sure to remove all annotations in the book:"),
                                                         items.first()->displayName())
                      : trCommands("Are you sure to remove all annotations in these %1 books?").arg(books.size());
    // The order matters: the first button is the one that deletes, and the check below lets only
    // FirstButton through. The cancel index counts from zero, so 1 is Cancel.
    ask.buttons = {trCommands("Delete"), trCommands("Cancel")};
    ask.cancelButton = 1;
    ask.parent = window();
    if (wf::Alerts::run(ask) != wf::Alerts::FirstButton)
        return;
    // Gathered after the question has been answered, not before. The map holds plain pointers to
    // documents, and a tab could be closed or opened while the alert is up.
    const QMultiHash<QString, WrenfieldDoc*> open = openBooksByFingerprint();
    for (Article* book : std::as_const(books)) {
        // An open book writes its notes file itself: deleting the file under
        // it would come back with its next save.
        for (WrenfieldDoc* doc : open.values(book->fingerprint()))
            doc->clearAnnotations();
        // (Each tab removes what it showed; a tab closed meanwhile may have
        // left others in the file.)
        const QString notes = wf::noteFilePath(book->fingerprint(), book->type() == QLatin1String("pdf"));
        // A book open in no tab goes straight to the deletion of its file. For an open one the
        // file is deleted here only if it still exists after its tabs have cleared their notes.
        if (!open.contains(book->fingerprint()) || QFileInfo::exists(notes))
            wf::deleteNoteFile(notes);
    }
    removeObjectsFromCurrentView(books);
    if (m_channelViewController)
        m_channelViewController->refreshNotePane();
}

// ---- opening -----------------------------------------------------------------------------------

void ShelfView::openItemsInTab(const ShelfItemList& items)
{
    for (const ShelfItemPtr& item : items)
        openItem(item, 1);
}

// The first item that is really opened gets the new window, and the later ones follow as tabs.
// With three items of which the first is already open, that one is skipped, the second is opened
// with 2 and the third with 1. A single item is passed on even if it is open already.
void ShelfView::openItemsInWindow(const ShelfItemList& items)
{
    CDocumentController* controller = CDocumentController::sharedDocumentController();
    bool firstDone = false;
    for (const ShelfItemPtr& item : items) {
        // Of several, the ones already open stay where they are.
        if (items.size() > 1 && controller && controller->documentForURL(item->url()))
            continue;
        openItem(item, firstDone ? 1 : 2);
        firstDone = true;
    }
}

// ---- collections -----------------------------------------------------------------------------

void ShelfView::addFilesToReadingList(const ShelfItemList& items, Folder* list)
{
    if (!list || items.isEmpty())
        return;
    // The cast gives null when the delegate is of another kind, or missing; the library call is
    // then made without a controller as its sender.
    auto* controller = dynamic_cast<HomeShelfViewController*>(m_delegate);
    wf::ShelfLibrary::addItemsToListFolder({{}, items}, list, -1, controller);
    // A list with a colour tag changes how its books are drawn. The items' loaded flag has to be
    // reset before the redraw, or they would keep the tags read earlier.
    if (list->colorTag() > 0) {
        for (const ShelfItemPtr& item : items)
            item->colorTagsLoaded = false;
        reDisplay();
    }
}

void ShelfView::addFilesToNewReadingList(const ShelfItemList& items)
{
    auto* controller = dynamic_cast<HomeShelfViewController*>(m_delegate);
    Folder* list = wf::ShelfLibrary::createNamedReadingList(wf::ShelfLibrary::getNewListTitle(), controller,
                                                            Database::kCollectionsFolder, -1);
    if (list)
        wf::ShelfLibrary::addItemsToListFolder({{}, items}, list, -1, controller);
}

void ShelfView::removeFromListFolders(const ShelfItemPtr& item, const QList<qint64>& folderIds)
{
    Database* db = Database::sharedDatabase();
    if (!db || !item)
        return;
    // Remembers whether any of the lists had a colour tag, so the view is redrawn once at the end
    // and not per list. Leaving three lists of which one is tagged costs one redraw; leaving
    // untagged ones costs none.
    bool tagged = false;
    for (qint64 id : folderIds) {
        Folder* f = db->folderFromID(id);
        if (!f)
            continue;
        tagged = tagged || f->colorTag() > 0;
        wf::ShelfLibrary::removeItemsFromListFolder({item}, f, nullptr);
    }
    if (tagged) {
        item->colorTagsLoaded = false;
        reDisplay();
    }
}

void ShelfView::removeFromReadingList(const ShelfItemList& items)
{
    Folder* shown = folder();
    // The menu and the Delete key both end here, so the folder is checked again: only list folders
    // and the library's own folder get past this, and the notes folder is refused although the
    // items in it are books.
    if (!shown || items.isEmpty() || shown->itemId() == Database::kNotesFolder
        || (!shown->isListFolder() && shown->itemId() != Database::kLibBooksFolder))
        return;
    // Bookmarks are no members of a list.
    if (shown->itemId() == Database::kBookmarksFolder)
        return;
    QList<Article*> books;
    for (const ShelfItemPtr& item : items)
        if (Article* book = item->article())
            books.append(book);
    // Out of the view first: the notice that follows finds nothing left to
    // remove here. It goes to this window too (no sender), whose side bar
    // counts the collection's books again.
    removeObjectsFromCurrentView(books);
    wf::ShelfLibrary::removeItemsFromListFolder(items, shown, nullptr);
}

// Needs both a selection and a folder that books can be taken out of. The folder test matches the
// one in removeFromReadingList; if one changes, the other has to follow, or the key would be taken
// without any effect.
bool ShelfView::canDelete() const
{
    ShelfContentsViewer* viewer = currentContentsViewer();
    if (!viewer || viewer->selectionIndexes().isEmpty())
        return false;
    Folder* shown = folder();
    return shown && shown->itemId() != Database::kNotesFolder
           && (shown->isListFolder() || shown->itemId() == Database::kLibBooksFolder);
}

void ShelfView::deleteSelectedItems()
{
    // This also guarantees that there is a viewer: the calls below use currentContentsViewer()
    // without a check of their own.
    if (!canDelete())
        return;
    if (m_feedFolderId == Database::kBookmarksFolder) {
        removeFromBookmarkList(currentContentsViewer()->getSelectedItems());
        return;
    }
    removeFromReadingList(currentContentsViewer()->getSelectedItems());
}

bool ShelfView::viewerKeyPress(QKeyEvent* event)
{
    // The keypad flag is masked out, so the Delete key of the number pad counts as well. With
    // Shift, Ctrl or another modifier held, the key is not handled here.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    // Backspace is the delete key of Apple keyboards, Delete the forward delete.
    if (plain && (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)) {
        // False tells the caller that the key was not used, so a press with nothing to delete is
        // not swallowed.
        if (!canDelete())
            return false;
        deleteSelectedItems();
        return true;
    }
    return false;
}

// ---- content indexes ---------------------------------------------------------------------------

ShelfIndexBuildJob* ShelfView::indexBuildJob() const
{
    // Null when no job is held, so callers test the result before they use it.
    return qobject_cast<ShelfIndexBuildJob*>(m_indexJob.data());
}

void ShelfView::buildContentSearchIndices(const ShelfItemList& items)
{
    // Only one build runs at a time: m_indexJob keeps a single job, and a second would take its
    // place while the first still ran. The request is turned down with a message, not queued.
    if (indexBuildJob() && indexBuildJob()->isRunning()) {
        wf::AlertRequest busy;
        busy.message = trCommands("The content search index is being built.");
        busy.parent = window();
        wf::Alerts::run(busy);
        return;
    }
    QStringList paths;
    for (const ShelfItemPtr& item : items) {
        const QUrl url = item->url();
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    const auto tell = [this](const QString& message) {
        wf::AlertRequest told;
        told.message = message;
        told.buttons = {trCommands("OK")};
        told.parent = window();
        wf::Alerts::run(told);
    };
    // The chosen paths may be folders as well as files; from here on only the PDF files found
    // through them count. Items that are not on this computer were dropped above.
    const QStringList pdfs = wf::ShelfIndexing::pdfFilesIn(paths);
    if (pdfs.isEmpty()) {
        tell(trCommands("Can't find any pdf files in these folders!"));
        return;
    }
    // Only what is left to index is counted and asked about: books indexed
    // before (or open, which index themselves) are no work.
    const QList<ShelfIndexBuildJob::Book> books = booksToIndex(pdfs);
    if (books.isEmpty()) {
        tell(trCommands("Every PDF file in these folders has its contents indexed already."));
        return;
    }
    qint64 bytes = 0;
    for (const ShelfIndexBuildJob::Book& book : books)
        bytes += QFileInfo(book.path).size();
    wf::AlertRequest ask;
    ask.message = indexBuildQuestion(int(books.size()));
    ask.informativeText =
        trCommands("Their pages (%1 in all) are read one book after another while you go on; the time "
                   "left shows once the first books are done, and Cancel stops after the book being read.")
            .arg(QLocale().formattedDataSize(bytes));
    ask.buttons = {trCommands("Build"), trCommands("Cancel")};
    ask.cancelButton = 1;
    ask.parent = window();
    if (wf::Alerts::run(ask) != wf::Alerts::FirstButton)
        return;
    startIndexBuild(books);
}

QString ShelfView::indexBuildQuestion(int count)
{
    return count == 1 ? trCommands("Build the content search index of the PDF file in these folders?")
                      : trCommands("Build the content search index of the %1 PDF files in these folders?")
                            .arg(QLocale().toString(count));
}

QString ShelfView::indexBuildProgressText(int done, int total, qint64 elapsedMs, qint64 bytesDone,
                                          qint64 bytesTotal)
{
    QString text = trCommands("Building the content search index: %1 of %2 PDF files")
                       .arg(QLocale().toString(done), QLocale().toString(total));
    // What is left, at the pace measured so far (by the bytes read, since
    // books differ in size); nothing until a book is done.
    if (done < 1 || bytesDone < 1 || elapsedMs < 1 || done >= total)
        return text;
    // Elapsed time multiplied by bytes left over bytes read. After 60 seconds with 20 of 80 MB
    // read, that is 60 * 60 / 20 = 180 seconds, shown as about 3 minutes. The check above keeps
    // bytesDone at 1 or more, so there is no division by zero, and the maximum keeps the time from
    // going negative.
    const double secondsLeft = double(elapsedMs) / 1000.0 * double(std::max<qint64>(0, bytesTotal - bytesDone)) /
                               double(bytesDone);
    const int minutes = int(std::lround(secondsLeft / 60.0));
    // Tested on the seconds before the rounded minutes, because 45 seconds would round to one
    // minute. From 60 up to just under 90 seconds the text says about a minute; 90 seconds round
    // up to 2 minutes.
    if (secondsLeft < 60.0)
        text += QLatin1String(" — ") + trCommands("less than a minute left");
    else if (minutes == 1)
        text += QLatin1String(" — ") + trCommands("about a minute left");
    else
        text += QLatin1String(" — ") + trCommands("about %1 minutes left").arg(QLocale().toString(minutes));
    return text;
}

// Picks the files that still need work, in the order given. Left out are books that are open,
// files for which no record can be had and books whose index is complete. Records are created on
// the way, so this writes to the database even if the user then cancels.
QList<ShelfIndexBuildJob::Book> ShelfView::booksToIndex(const QStringList& pdfs)
{
    Database* db = Database::sharedDatabase();
    if (!db)
        return {};
    CDocumentController* controller = CDocumentController::sharedDocumentController();
    QList<ShelfIndexBuildJob::Book> books;
    // The records of a folder's books are made in one go; their fingerprints
    // are computed by the worker, not here.
    const bool outer = !db->inTransaction();
    // A transaction is begun only if none is running, and only the one begun here is committed or
    // rolled back below. One that a caller had already started stays the caller's to end.
    if (outer)
        db->beginTransaction();
    for (const QString& path : pdfs) {
        const QUrl url = QUrl::fromLocalFile(path);
        // An open book keeps its own index up to date.
        if (controller && controller->documentForURL(url))
            continue;
        Article* book = db->ensuredRecordForBookUrl(url);
        if (!book)
            continue;
        if (wf::ShelfIndexing::isIndexComplete(book->fingerprint(),
                                               book->getPreferenceWithKey(QString(wf::BookPreference::Indexing.view()))))
            continue;
        // The book is handed on by its id and not as an Article pointer, since the build goes on
        // while the library can change. The fingerprint may still be empty; it then comes back
        // with the result.
        books.append({book->itemId(), path, book->fingerprint()});
    }
    if (outer && !db->commitTransaction())
        db->rollbackTransaction();
    return books;
}

void ShelfView::startIndexBuild(const QList<ShelfIndexBuildJob::Book>& books)
{
    const int total = int(books.size());
    ITabWindowController* window = m_delegate ? m_delegate->windowForOpening() : nullptr;
    if (books.isEmpty())
        return;
    auto* job = new ShelfIndexBuildJob(books, this);
    // Kept so that buildContentSearchIndices can see a running build and refuse another.
    m_indexJob = job;
    // The bytes read by the end of each book: the pace of what is left.
    auto bytesAfter = std::make_shared<QList<qint64>>();
    qint64 bytes = 0;
    // Running totals: files of 10, 30 and 20 MB give 10, 40 and 60. After the second book the
    // progress handler reads entry 1, 40 MB, as done and the last entry, 60 MB, as the whole. The
    // list can't be empty, because a build without books returned above.
    for (const ShelfIndexBuildJob::Book& book : books)
        bytesAfter->append(bytes += std::max<qint64>(0, QFileInfo(book.path).size()));
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QPointer<ShelfIndexBuildJob> running(job);
    // Without a window the build still runs, only without a progress display.
    if (window) {
        window->showCancellableProgress(total, indexBuildProgressText(0, total, 0, 0, bytes), [running] {
            // Stops after the book being read; its end closes the sheet.
            if (running)
                running->stop();
        });
        window->setProgressValue(0);
    }
    // The results come back to the job (its own thread, the interface
    // thread), so that waiting for it delivers them.
    connect(job, &ShelfIndexBuildJob::bookIndexed, job, [](qint64 id, const QString& fingerprint, bool success) {
        Database* db = Database::sharedDatabase();
        // Looked up anew by id, as the record may have been removed while the book was being read;
        // its result is then dropped.
        Article* book = db ? db->articleFromBookId(id) : nullptr;
        if (!book)
            return;
        // Only a missing fingerprint is filled in; one the record already has is never replaced by
        // the worker's.
        if (book->fingerprint().isEmpty() && !fingerprint.isEmpty())
            book->updateFingerprint(fingerprint);
        // This preference is what booksToIndex passes to isIndexComplete the next time. A book
        // that failed doesn't get the mark.
        if (success) {
            book->setPreference(QStringLiteral("over"), QString(wf::BookPreference::Indexing.view()));
            book->savePrefToDefaults();
        }
    });
    QPointer<ShelfView> self(this);
    connect(job, &ShelfIndexBuildJob::progress, job, [self, total, bytesAfter, clock](int done) {
        // The window is asked for at every step and not kept from the start, because the view, its
        // delegate or the window may be gone by then.
        if (self && self->m_delegate)
            if (ITabWindowController* w = self->m_delegate->windowForOpening()) {
                w->setProgressValue(done);
                w->setProgressMessage(indexBuildProgressText(done, total, clock->elapsed(),
                                                             bytesAfter->value(done - 1), bytesAfter->last()));
            }
    });
    connect(job, &ShelfIndexBuildJob::finished, job, [self] {
        if (self && self->m_delegate)
            if (ITabWindowController* w = self->m_delegate->windowForOpening())
                w->endProgress();
    });
    // Started last, when the connections are in place, so that no result or progress signal is
    // missed.
    job->start();
}

// ---- the shown list as a file ----------------------------------------------------------------

QString ShelfView::listText() const
{
    // Takes the rows from m_contentArray and not from the current viewer. Directories and
    // bookmarks go in with a null record, so for them only the displayed name is passed on.
    QList<std::pair<QString, Article*>> rows;
    for (const ShelfItemPtr& item : m_contentArray)
        if (item)
            rows.append({item->displayName(), item->isDir() || item->isBookmark() ? nullptr : item->article()});
    return listLinesToldApart(rows);
}

QString ShelfView::exportList()
{
    Folder* shown = folder();
    // The folder's name, or the last part of the shown URL when there is no folder or its name is
    // empty: a path ending in /books/history gives "history".
    const QString name = shown && !shown->name().isEmpty() ? shown->name() : m_url.fileName();
    return ShelfListExport::exportList(listText(), name, window());
}
