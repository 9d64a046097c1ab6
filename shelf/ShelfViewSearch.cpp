// The content area's searches (file name and content through the library
// search worker, title, author and publisher through the library) and the
// opening of its items.
#include "annotations/BookmarkLists.h"
#include "annotations/NotesStore.h"
#include "app/CDocumentController.h"
#include "app/WrenfieldDoc.h"
#include "library/Article.h"
#include "library/Database.h"
#include "library/Folder.h"
#include "library/FoldersTree.h"
#include "platform/Alerts.h"
#include "platform/Error.h"
#include "shelf/ShelfMetadataLoader.h"
#include "shelf/ShelfSearchWorker.h"
#include "shelf/ShelfView.h"

#include "annotations/NotesStore.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QPointer>
#include <QSet>

#include <utility>

namespace {

// Depth first, hidden entries skipped: the first file of that name below
// the folder; null when there is none.
QString findFileNamed(const QString& directory, const QString& name)
{
    // Linked folders are not entered, as FollowSymlinks is not set, so a circle of links cannot
    // trap the walk. QDir::Hidden is left out too; the dot test below covers systems where a
    // leading dot does not hide a file.
    QDirIterator it(directory, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.fileName().startsWith(QLatin1Char('.')))
            continue;
        if (info.isFile() && info.fileName() == name)
            return info.filePath();
    }
    return QString();
}

} // namespace

// Decides by the kind of location. A channel is judged by its folder, a file location by the start
// of the book's guid, and a location that is neither takes in every book.
bool ShelfView::itemBelongsToLocation(const QUrl& location, Article* book)
{
    if (!book)
        return false;
    Database* db = Database::existingSharedDatabase();
    const QString s = location.toString(QUrl::FullyEncoded);
    if (std::unique_ptr<Channel> channel = Channel::channelFromString(s)) {
        Folder* f = channel->folder();
        // Without a folder or a database there is nothing to narrow the search by, so the book is
        // accepted.
        if (!f || !db)
            return true;
        if (f->isListFolder())
            return db->findBook(book->itemId(), f->itemId()) > 0;
        // A group counts as holding what its list folders hold: one list with the book is enough.
        if (f->isGroupFolder()) {
            for (Folder* list : db->arrayOfSubFolders(f))
                if (list->isListFolder() && db->findBook(book->itemId(), list->itemId()) > 0)
                    return true;
            return false;
        }
        // The notes folder holds the books that have notes.
        if (f->itemId() == Database::kNotesFolder)
            return wf::bookHasNoteFile(book);
        // The bookmark list comes with its own viewer; until then nothing
        // found lies in it.
        if (f->itemId() == Database::kBookmarksFolder)
            return false;
        if (f->isFinderFolder())
            return book->guid().startsWith(f->feedURL());
        return true;
    }
    // The location is fully encoded text here, so the guid has to be in the same form to match: a
    // space must be %20 in both. Books in deeper folders match as well.
    if (s.startsWith(QLatin1String("file:")))
        return book->guid().startsWith(s);
    return true;
}

// A search that is not limited to a location accepts even a null book, so callers test for null
// first.
bool ShelfView::acceptsSearchHit(Article* book) const
{
    return !m_searchOptions.inLocation() || itemBelongsToLocation(m_searchOptions.searchLocation, book);
}

// Name and content searches only start the worker here, and their hits arrive later through the
// queryFound methods. The other three ask the database, at once if the library has been read.
void ShelfView::_doSearchWithString(const QString& text)
{
    switch (m_searchOptions.searchTargetType) {
    case ShelfSearchOptions::kFileName:
        m_searchWorker->startQuery(text);
        break;
    case ShelfSearchOptions::kContent:
        // Set before the query starts, so that the words are in place when the first hits come in.
        m_searchResults.setSearchWords(ShelfSearchWorker::searchWordsFromString(text));
        m_searchWorker->startContentQuery(text);
        break;
    case ShelfSearchOptions::kTitle:
        _doMetaSearch(QStringLiteral("title"), text);
        break;
    case ShelfSearchOptions::kAuthor:
        _doMetaSearch(QStringLiteral("author"), text);
        break;
    case ShelfSearchOptions::kPublisher:
        _doMetaSearch(QStringLiteral("publisher"), text);
        break;
    default:
        break;
    }
}

void ShelfView::_doMetaSearch(const QString& column, const QString& text)
{
    Database* db = Database::sharedDatabase();
    if (!db || text.trimmed().isEmpty())
        return;
    // What the books say of themselves is searched: the books of folders
    // nobody opened yet are read first, and the search answers then.
    wf::ShelfMetadataLoader* loader = wf::sharedMetadataLoader();
    if (!loader->ensureLibraryRead()) {
        // Only the first search to find the library unread connects to the loader; later ones see
        // the flag already set. Otherwise each would be answered separately when the reading ends.
        const bool waiting = std::exchange(m_waitsForLibraryRead, true);
        if (!waiting) {
            QPointer<ShelfView> self(this);
            connect(
                loader, &wf::ShelfMetadataLoader::libraryRead, this,
                [self] {
                    // Taking the flag down lets a later search wait again. The text is then taken
                    // from the view's address, not from the call that connected: if "ab" was asked
                    // first and "abc" is shown by now, "abc" is answered.
                    if (!self || !std::exchange(self->m_waitsForLibraryRead, false))
                        return;
                    // The search still shown is answered now.
                    if (self->inSearch() && self->isMetaSearch())
                        self->_doSearchWithString(self->m_url.path().section(QLatin1Char('/'), -1));
                    if (self->m_delegate)
                        self->m_delegate->shelfviewStatusChange();
                },
                Qt::SingleShotConnection);
        }
        if (m_delegate && !m_gathering)
            m_delegate->shelfviewStatusChange();
        return;
    }
    QList<Article*> found;
    QSet<qint64> seen;
    // Leaves out books the view already lists, repeats within this answer and books outside the
    // location. The set of seen ids is needed because m_mdDict does not change during the loop.
    for (Article* book : db->arrayOfArticlesByMeta(column, text))
        if (book && !m_mdDict.contains(book->itemId()) && !seen.contains(book->itemId()) && acceptsSearchHit(book)) {
            seen.insert(book->itemId());
            found.append(book);
        }
    const ShelfItemList items = itemsOfArticles(found);
    // While the view is still gathering its content, the hits join the array being built; after
    // that they are inserted into it as additions.
    if (m_gathering) {
        m_contentArray.append(items);
        return;
    }
    insertItems(items, -1, false);
}

void ShelfView::queryFoundMatched(const QList<QUrl>& urls)
{
    // The worker answers late, so hits that arrive after the search was left are dropped.
    Database* db = Database::existingSharedDatabase();
    if (!db || !inSearch())
        return;
    // A book is listed once, however many of its names matched (the index
    // may know it under more than one spelling of its location).
    QList<Article*> found;
    QSet<qint64> seen;
    {
        // Kept in its own block so that the burst covers the lookups and is over before the items
        // are inserted.
        const Database::LookupBurst burst(db);
        for (const QUrl& url : urls) {
            Article* book = db->articleFromUrlString(Database::storedURLString(url));
            if (!book || book->type() == QLatin1String("dir") || m_mdDict.contains(book->itemId()) ||
                seen.contains(book->itemId()))
                continue;
            // Marked before the location test, so a book that was turned down is not tested again
            // under its second spelling.
            seen.insert(book->itemId());
            if (acceptsSearchHit(book))
                found.append(book);
        }
    }
    insertItems(itemsOfArticles(found), -1, false);
}

void ShelfView::queryFoundPagesMatched(const QStringList& hits)
{
    Database* db = Database::existingSharedDatabase();
    if (!db || !inSearch())
        return;
    // The callback turns a book id into a list item; null refuses the hit. Books that the library
    // no longer knows, that lie outside the location or whose file is gone are refused.
    m_searchResults.addHits(hits, [this, db](qint64 bookId) -> ShelfItemPtr {
        Article* book = db->articleFromBookId(bookId);
        if (!book || !acceptsSearchHit(book))
            return nullptr;
        const QUrl url = book->fileURL();
        if (!url.isLocalFile() || !QFileInfo::exists(url.toLocalFile()))
            return nullptr;
        return makeShelfItem(book);
    });
}

void ShelfView::queryFoundMatchedOver(qint64 count)
{
    Q_UNUSED(count);
    // finish() hands over the items still to be listed. If the search was left meanwhile, the
    // collected hits are cleared so they cannot turn up in the next one. The signal goes out in
    // both cases.
    if (inSearch())
        insertItems(m_searchResults.finish(), -1, false);
    else
        m_searchResults.clear();
    emit searchFinished();
}

// ---- opening -----------------------------------------------------------------------------

void ShelfView::openItem(const ShelfItemPtr& item, int tabType)
{
    _openItem(item, tabType);
}

// Takes the cases in order: a bookmark, a file that has moved, a missing file, a folder, a file of
// a foreign type, and last a book for a tab. Each case relies on the earlier ones having been
// ruled out.
void ShelfView::_openItem(const ShelfItemPtr& item, int tabType)
{
    Article* book = item ? item->article() : nullptr;
    if (!book)
        return;
    // A bookmark opens its book at its page, shown in the book's list.
    if (const BookmarkPtr bm = item->isBookmark() ? bookmarkFromOutline(item->bookmark) : nullptr) {
        CDocumentController* controller = CDocumentController::sharedDocumentController();
        if (!controller)
            return;
        wf::Error error;
        CTabDoc* opened = controller->openDocumentWithBookmark(*bm, tabType, &error);
        // An error is presented only if it carries a reason; a failure without one stays silent.
        if (!opened && !error.reason.isEmpty())
            CDocumentController::presentError(error, book->fileURL());
        if (auto* bookDoc = qobject_cast<WrenfieldDoc*>(opened))
            bookDoc->selectBookmarkGroup(*bm);
        return;
    }
    // Presenting an error or opening a document may outlast the book object, so the closing call
    // goes through a guarded pointer.
    QPointer<Article> guard = book;
    // Paired with stopFileURL: each way out below has to call stop() first.
    QUrl url = book->startFileURL();
    Database* db = Database::sharedDatabase();
    QFileInfo info(url.toLocalFile());

    // A missing book is looked for by name in the library's folders.
    if (!info.exists() && db && !book->fingerprint().isEmpty() && book->type() != QLatin1String("dir")) {
        const QString name = info.fileName();
        for (Article* dir : db->articlesWithBookmarkData()) {
            const QUrl dirUrl = dir->fileURL();
            if (dir->type() != QLatin1String("dir") || !dirUrl.isLocalFile())
                continue;
            const QString found = findFileNamed(dirUrl.toLocalFile(), name);
            // The name alone proves nothing: if two folders both hold a "notes.pdf", one with
            // another fingerprint is passed over and the next folder is tried.
            if (found.isEmpty() || Article::fingerprintForFile(found) != book->fingerprint())
                continue;
            // The stored address, the book object and the local url and info all change together,
            // since everything below works from the last two.
            const QUrl newUrl = QUrl::fromLocalFile(found);
            db->updateArticleUrl(book, Database::storedURLString(newUrl));
            book->setFileURL(newUrl);
            url = newUrl;
            info = QFileInfo(found);
            break;
        }
    }
    auto stop = [guard] {
        if (guard)
            guard->stopFileURL();
    };
    if (!info.exists()) {
        wf::Error error;
        wf::setError(&error, wf::NSCocoaErrorDomain, 260,
                     QCoreApplication::translate("Shelf", "The file “%1” couldn’t be opened because there is no "
                                                          "such file.")
                         .arg(info.fileName()));
        CDocumentController::presentError(error, url);
        stop();
        return;
    }
    CDocumentController* controller = CDocumentController::sharedDocumentController();
    // Tab type 0 shows the folder in this view; other types leave it to the controller.
    if (info.isDir()) {
        if (tabType == 0)
            setLocationDir(book);
        else if (controller)
            controller->openDocumentForFolder(url, tabType);
        stop();
        return;
    }
    // The suffix is lowered before the lookup, so "Novel.PDF" is found as "pdf". Whatever is not a
    // known book goes to the system's own application.
    if (!info.isFile() || !CDocumentController::bookExtensions().contains(info.suffix().toLower())) {
        QDesktopServices::openUrl(url);
        stop();
        return;
    }
    if (controller) {
        wf::Error error;
        CTabDoc* opened =
            controller->openDocumentForFile(url, tabType, &error, m_delegate ? m_delegate->windowForOpening() : nullptr);
        if (!opened && !error.reason.isEmpty())
            CDocumentController::presentError(error, url);
        // The cast gives null for a failed opening and for tabs that are not books, so the extra
        // steps apply to book tabs alone.
        if (auto* bookDoc = qobject_cast<WrenfieldDoc*>(opened)) {
            // Found by its content: the book finds the same words.
            if (inContentSearch())
                bookDoc->searchForWords(m_url.path().section(QLatin1Char('/'), -1));
            // Opened for its notes: the notes show beside the page.
            else if (m_feedFolderId == Database::kNotesFolder)
                bookDoc->selectSideGroup(1);
        }
    }
    // Comes after the opening and the steps that follow it, so the file's address stays started
    // while they use it.
    stop();
}
