// The book document's notes when the book is read anew: nothing the reader
// wrote goes with a view setting or a new copy of the file.
//
// - Reload Book and a new text encoding keep the notes file as it is: the
//   marks of a web book are kept by their text position, and one whose text
//   is not found any more is kept in the file, never drawn elsewhere.
// - A CHM book's two layouts (merged, topic by topic) place marks and pages
//   differently. Leaving a layout, its notes and bookmarks are written to a
//   file beside the notes file ("<notes file>.merged" or ".topics": no
//   notes file's name, so neither the notes lists nor the sync folder take
//   it for one), and those of the other layout come back from theirs.
// - A file whose content changed between two readings (a PDF saved again by
//   another program) has a new fingerprint, and so another notes file. The
//   earlier content's notes file is left where it is, under the earlier
//   fingerprint, and the reader is told; a PDF of the same page count is
//   offered them, and they move over when the reader says so.
//
// Files are written whole (the notes store, or platform/AtomicFile); a
// file kept aside is removed only once what it held is written elsewhere.
// No deletion marker is left for notes that are kept. Interface thread.
#include "app/WrenfieldDoc.h"

#include "app/BookBookmarks.h"
#include "app/IBookContent.h"
#include "app/PageBookmarks.h"
#include "formats/XMLBook.h"
#include "library/Article.h"
#include "library/Database.h"
#include "platform/Alerts.h"
#include "platform/AppFolders.h"
#include "platform/AtomicFile.h"
#include "platform/KeyedArchive.h"
#include "platform/StoredNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>

using wf::NoteProperty::Bookmarks;
using wf::NoteProperty::Label;
using wf::NoteProperty::Notes;
using wf::NoteProperty::PageIndex;

namespace {

WrenfieldDoc::NotesStoreCalls& notesStore()
{
    static WrenfieldDoc::NotesStoreCalls calls;
    return calls;
}

void flushNoteWrites()
{
    if (notesStore().flush)
        notesStore().flush();
}

bool writeNotes(const QString& path, const QByteArray& data, QString* error)
{
    if (notesStore().write)
        return notesStore().write(path, data, error);
    return wf::writeFileAtomically(path, data, error);
}

// The file at the path emptied, its notes being kept elsewhere.
bool clearKeeping(const QString& path, QString* error)
{
    if (notesStore().clearKeeping)
        return notesStore().clearKeeping(path, error);
    if (!QFileInfo::exists(path))
        return true;
    QFile file(path);
    if (file.remove())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

bool isNotesList(const QVariant& value)
{
    return value.metaType().id() == QMetaType::QVariantList;
}

// A notes file read as its root dictionary ({"version", "notes"}, and for a
// file kept aside "bookmarks", which may be all it holds); a bare list of
// notes (the oldest form) becomes {"notes": list}, keeping it a file of that
// form. Empty when the file is missing; *unreadable when it is there but
// holds neither.
QVariantMap readNotesRoot(const QString& path, bool* unreadable)
{
    *unreadable = false;
    if (!QFileInfo::exists(path))
        return {};
    const QVariant root = wf::KeyedArchive::unarchiveObjectWithFile(path);
    if (isNotesList(root))
        return {{Notes, root}};
    const QVariantMap map = root.toMap();
    if (root.metaType().id() == QMetaType::QVariantMap
        && (isNotesList(map.value(Notes)) || (!map.contains(Notes) && isNotesList(map.value(Bookmarks)))))
        return map;
    *unreadable = true;
    return {};
}

bool hasNotes(const QVariantMap& root)
{
    return !root.value(Notes).toList().isEmpty();
}

} // namespace

void WrenfieldDoc::setNotesStoreCalls(NotesStoreCalls calls)
{
    notesStore() = std::move(calls);
}

void WrenfieldDoc::_removeNoteFile()
{
    const QString path = _noteFile();
    if (path.isEmpty())
        return;
    if (notesStore().remove) {
        notesStore().remove(path);
        return;
    }
    // Without the notes store (a program of the shell alone) there is no
    // sync folder to tell either.
    if (QFileInfo::exists(path) && !QFile::remove(path))
        qWarning("cannot remove the notes file %s", qPrintable(path));
}

QString WrenfieldDoc::layoutNotesAsidePath(bool orgMode) const
{
    const QString notes = _noteFile();
    if (notes.isEmpty())
        return QString();
    return notes + (orgMode ? QStringLiteral(".topics") : QStringLiteral(".merged"));
}

QString WrenfieldDoc::notesOnReloadText() const
{
    if (!chmDoc() || !m_xmlBook || isCHMTraditionalOnly())
        return tr("Its notes stay with their text and its bookmarks keep their page numbers; it opens at the "
                  "beginning.");
    // Where they wait, as a reader knows it: beside the book's notes, not
    // the inner file named after the book's fingerprint.
    const bool orgMode = m_xmlBook->isInXMLOrgMode();
    return tr("The book is shown %1. The notes and bookmarks made in this layout are put aside with the book's "
              "notes and come back when the book is shown %2 again.")
        .arg(orgMode ? tr("as one book") : tr("topic by topic"), orgMode ? tr("topic by topic") : tr("as one book"));
}

bool WrenfieldDoc::notesSavedBeforeReading()
{
    _saveAnnotationsToFile();
    // A book without a notes file (no fingerprint) has nothing to lose.
    return !m_contentChanged || _noteFile().isEmpty();
}

bool WrenfieldDoc::switchLayoutNotes(bool leavingOrgMode)
{
    const QString live = _noteFile();
    Article* book = article();
    if (live.isEmpty() || !book)
        return true;
    const QString leftPath = layoutNotesAsidePath(leavingOrgMode);
    const QString backPath = layoutNotesAsidePath(!leavingOrgMode);
    flushNoteWrites();

    const auto refuse = [this](const QString& reason) {
        wf::AlertRequest request;
        request.style = wf::AlertRequest::Warning;
        request.message = tr("The layout of “%1” was not changed.").arg(titleName());
        request.informativeText = tr("Its notes and bookmarks could not be kept aside: %1").arg(reason);
        request.parent = window();
        wf::Alerts::run(request);
        return false;
    };

    // What this layout holds goes aside first; nothing else changes until
    // it is written.
    bool unreadable = false;
    QVariantMap left = readNotesRoot(live, &unreadable);
    if (unreadable)
        return refuse(tr("the notes file “%1” can't be read.").arg(QDir::toNativeSeparators(live)));
    QVariantList marks;
    const PageBookmarkServices& bookmarks = PageBookmarks::services();
    const PageBookmarkList ownMarks = bookmarks.available() ? bookmarks.bookmarksOfBook(book) : PageBookmarkList();
    for (const PageBookmark& bm : ownMarks)
        if (bm)
            marks.prepend(QVariantMap{{PageIndex, qint64(bm->pageIndex())}, {Label, bm->label()}});
    // What is aside for this layout already (bookmarks that could not come
    // back at the last switch) stays with it.
    bool staleUnreadable = false;
    const QVariantMap stale = readNotesRoot(leftPath, &staleUnreadable);
    if (staleUnreadable)
        wf::keepDamagedFile(leftPath);
    marks = stale.value(Bookmarks).toList() + marks;
    if (hasNotes(stale))
        left.insert(Notes, stale.value(Notes).toList() + left.value(Notes).toList());
    if (hasNotes(left) || !marks.isEmpty()) {
        left.insert(Bookmarks, marks);
        QString error;
        if (!wf::writeFileAtomically(leftPath, wf::KeyedArchive::archivedDataWithRootObject(left), &error))
            return refuse(error);
    }

    // Those of the other layout come back (a file it can't read stays
    // where it is: the other layout then starts without notes).
    QVariantMap back = readNotesRoot(backPath, &unreadable);
    const QVariantList backMarks = back.take(Bookmarks).toList();
    QString error;
    const bool written = hasNotes(back)
                             ? writeNotes(live, wf::KeyedArchive::archivedDataWithRootObject(back), &error)
                             : clearKeeping(live, &error);
    if (!written) {
        // This layout's notes are still in the notes file: the file aside
        // goes back to what it held before.
        if (stale.isEmpty())
            QFile::remove(leftPath);
        else
            wf::writeFileAtomically(leftPath, wf::KeyedArchive::archivedDataWithRootObject(stale));
        return refuse(error);
    }
    // (Through the book's list when it has them, so that every window of
    // the book hears of it.)
    if (m_bookmarks->count() > 0)
        m_bookmarks->_clearAllBookmarks(true);
    else if (bookmarks.removeAllBookmarksOfBook && !ownMarks.isEmpty())
        bookmarks.removeAllBookmarksOfBook(book);
    QVariantList notBack;
    for (const QVariant& item : backMarks) {
        const QVariantMap mark = item.toMap();
        bool ok = false;
        const qint64 page = mark.value(PageIndex).toLongLong(&ok);
        if (!ok || page < 0)
            continue;
        if (!bookmarks.addBookmark || !bookmarks.addBookmark(book, page, mark.value(Label).toString(), QImage(), nullptr))
            notBack.append(mark);
    }
    // The list shown is read again from the library: what came back shows.
    m_bookmarks->setupBookmarkSource();
    // The file is done with, but for what could not come back (it waits
    // for the next switch); one that can't be read is left as it is.
    if (unreadable)
        return true;
    // (Not written, it is left whole: notes twice are better than none.)
    if (notBack.isEmpty())
        QFile::remove(backPath);
    else
        wf::writeFileAtomically(backPath, wf::KeyedArchive::archivedDataWithRootObject(QVariantMap{{Bookmarks, notBack}}));
    return true;
}

// ---- a file changed between two readings ----------------------------------------------------

void WrenfieldDoc::keepEarlierNotes(const QString& oldFingerprint)
{
    const QString earlier =
        QDir(wf::AppFolders::applicationNotesFolder())
            .filePath(oldFingerprint + (m_isPDF || isPDFType() ? QStringLiteral(".pnote") : QStringLiteral(".xnote2")));
    flushNoteWrites();
    if (!QFileInfo::exists(earlier))
        return;
    m_earlierNotesPath = earlier;
    m_earlierFingerprint = oldFingerprint;
}

qint64 WrenfieldDoc::storedPageCount(const QString& fingerprint)
{
    if (fingerprint.isEmpty())
        return 0;
    return wf::AppFolders::bookInfoObject(wf::BookInfo::PageCount, fingerprint).toLongLong();
}

void WrenfieldDoc::storePageCount()
{
    const qint64 count = qint64(pageCount());
    if (!m_isPDF || count <= 0 || storedPageCount(m_fingerPrint) == count)
        return;
    wf::AppFolders::setBookInfoObject(count, wf::BookInfo::PageCount, m_fingerPrint);
}

void WrenfieldDoc::tellOfEarlierNotes()
{
    const QString earlier = std::exchange(m_earlierNotesPath, QString());
    const QString earlierFingerprint = std::exchange(m_earlierFingerprint, QString());
    if (earlier.isEmpty() || !QFileInfo::exists(earlier))
        return;
    const QString now = _noteFile();
    const QString where = QDir::toNativeSeparators(earlier);
    const qint64 count = qint64(pageCount());
    // A PDF of as many pages is most likely the same book saved again: its
    // notes may go over, unless this content has notes of its own already.
    const bool offer = m_isPDF && count > 0 && storedPageCount(earlierFingerprint) == count && !now.isEmpty()
                       && !QFileInfo::exists(now);
    wf::AlertRequest request;
    request.style = wf::AlertRequest::Informational;
    request.message = tr("The file of “%1” has changed since its notes were made.").arg(titleName());
    request.parent = window();
    if (!offer) {
        request.informativeText =
            tr("The notes made on the earlier file are kept in “%1”; they are not shown with this one.").arg(where);
        wf::Alerts::report(request);
        return;
    }
    request.informativeText = tr("The notes made on the earlier file are kept in “%1”. This file has as many pages "
                                 "as the earlier one: bring its notes over to it?")
                                  .arg(where);
    request.buttons = {tr("Bring Notes Over"), tr("Keep Them Aside")};
    request.cancelButton = 1;  // nothing moves
    if (wf::Alerts::run(request) != wf::Alerts::FirstButton)
        return;
    QFile file(earlier);
    QString error;
    if (!file.open(QIODevice::ReadOnly))
        error = file.errorString();
    else if (writeNotes(now, file.readAll(), &error)) {
        file.close();
        // Moved, not copied, unless another book of the library still has
        // the earlier content (and so these notes).
        bool shared = false;
        if (Database* db = Database::sharedDatabase())
            for (const QString& id : db->getBookIdsFromFingerprint(earlierFingerprint))
                shared = shared || id.toLongLong() != _bookId;
        if (!shared)
            QFile::remove(earlier);
        return;
    }
    wf::AlertRequest failed;
    failed.style = wf::AlertRequest::Warning;
    failed.message = tr("The notes of “%1” could not be brought over.").arg(titleName());
    failed.informativeText = tr("They stay in “%1”: %2").arg(where, error);
    failed.parent = window();
    wf::Alerts::report(failed);
}
