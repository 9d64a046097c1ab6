// The notes of a PDF book: its annotations written to and read from the
// book's notes file (annotations/NotesStore.h), and the annotations made
// from note property dictionaries onto their pages.
#include "pdf/CPDFDocument.h"

#include "annotations/CPDFAnnotation.h"
#include "annotations/FDFWriting.h"
#include "platform/AtomicFile.h"
#include "pdf/CPDFPage.h"
#include "pdf/CPDFView.h"
#include "platform/StoredNames.h"
#include "platform/UndoManager.h"

#include <QCoreApplication>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace wf {

// Annotations a worker made, each with its page, in the order of the file.
using PlacedAnnotations = QList<std::pair<std::shared_ptr<CPDFAnnotation>, qint64>>;

// What a worker made of a notes file, besides the annotations it handed
// over early (PendingNotes::early).
struct ReadNotes {
    NotesFileContents contents;
    bool older = false;
    PlacedAnnotations annotations;  // those of the pages not handed over early
    QVariantList unread;            // in the order of the file
    QVariantList notes;             // every note of the file, in its order
    quint64 generation = 0;         // the file's, taken before it was read
};

// The annotations of the pages on screen, made before the rest and put on
// their pages as soon as they are there. The worker hands them over here;
// the interface thread takes them, at once or when the reading is finished,
// whichever comes first: each is taken once.
//
// The worker then waits, before it decodes the rest, until the view has
// drawn its first screen (or kRestWaitsAtMost has passed): on a machine
// with few cores, the rest decoded meanwhile would take the time the
// pages on screen are rendered in, and the reader would wait longer for
// both.
struct EarlyPDFNotes {
    std::mutex mutex;
    PlacedAnnotations annotations;
    QList<qint64> pages;  // the pages whose every note is among them
    std::condition_variable restMayBeRead;
    bool restLetGo = false;
};

namespace {

constexpr auto kRestWaitsAtMost = std::chrono::milliseconds(500);

void letRestOfNotesBeRead(EarlyPDFNotes& early)
{
    {
        std::lock_guard lock(early.mutex);
        early.restLetGo = true;
    }
    early.restMayBeRead.notify_all();
}

} // namespace

struct CPDFDocument::PendingNotes {
    QFuture<ReadNotes> future;
    QPointer<CPDFView> view;
    std::function<void(bool, const NotesFileContents&)> done;
    std::unique_ptr<QFutureWatcher<ReadNotes>> watcher;
    std::shared_ptr<EarlyPDFNotes> early;
    QSet<qint64> pagesRead;  // interface thread: pages whose notes are on them
};

namespace {

// The page a stored note names, as its annotation is placed: the last of
// pageCount for a later one, the first for none or a nonsense one.
qint64 pageOfNote(std::optional<qint64> pageIndex, qint64 pageCount)
{
    qint64 index = pageIndex.value_or(0);
    if (index < 0 || index > 0xffffffffLL)
        index = 0;
    if (index >= pageCount)
        index = pageCount - 1;
    return index;
}

// The annotation a stored note makes (null when it makes none) and its page.
std::pair<std::shared_ptr<CPDFAnnotation>, qint64> annotationOfNote(const QVariant& item, IAnnotationDocument* doc,
                                                                     qint64 pageCount)
{
    if (item.metaType().id() != QMetaType::QVariantMap)
        return {nullptr, 0};
    const QVariantMap properties = item.toMap();
    std::shared_ptr<CPDFAnnotation> a = CPDFAnnotation::createAnnotationWithProperties(properties, doc);
    if (!a)
        return {nullptr, 0};
    return {std::move(a), pageOfNote(notePropertyInteger(properties.value(NoteProperty::PageIndex)), pageCount)};
}

// Worker thread: the file, the migration and the annotations. The document
// is only read (its page labels and page boxes, fixed once it is open).
// The notes of the pages first (those on screen) are made first and handed
// over through early, with a call of handedOver; then the rest. A page's
// notes are all made in one of the two parts, so each page gets its notes
// in the order of the file.
ReadNotes readNotesOffThread(const QString& path, IAnnotationDocument* doc, qint64 pageCount,
                             const QSet<qint64>& pagesFirst, EarlyPDFNotes& early,
                             const std::function<void()>& handedOver)
{
    ReadNotes out;
    PdfNotesFileReader file;
    flushNoteWrites();
    out.generation = noteFileGeneration(path);
    out.contents = file.open(path);
    if (out.contents.state != NotesFileContents::Read)
        return out;
    if (pageCount <= 0) {
        file.isSound(&out.contents);
        return out;
    }
    const qsizetype count = file.count();
    std::vector<bool> taken(size_t(count), false);
    std::vector<QVariant> all(static_cast<size_t>(count));  // each note of the file at its place
    QList<std::pair<qsizetype, QVariant>> unread;  // with their place in the file
    bool any = false;
    if (!pagesFirst.isEmpty()) {
        PlacedAnnotations first;
        for (qsizetype i = 0; i < count; ++i) {
            if (!pagesFirst.contains(pageOfNote(file.noteInteger(i, NoteProperty::PageIndex), pageCount)))
                continue;
            const QVariant item = file.note(i);
            if (!item.isValid()) {
                taken[size_t(i)] = true;
                continue;  // nil: no entry of the list at all
            }
            all[size_t(i)] = item;
            auto note = annotationOfNote(item, doc, pageCount);
            // (The whole note names the page its one value named; were it
            // ever another, the note waits for the rest, to keep its page's order.)
            if (note.first && !pagesFirst.contains(note.second))
                continue;
            taken[size_t(i)] = true;
            if (note.first)
                first.append(std::move(note));
            else
                unread.append({i, item});
        }
        // Nothing is shown of a file that turns out damaged.
        if (!file.isSound(&out.contents))
            return out;
        any = !first.isEmpty();
        {
            std::lock_guard lock(early.mutex);
            early.annotations = std::move(first);
            early.pages = pagesFirst.values();
        }
        handedOver();
        std::unique_lock lock(early.mutex);
        early.restMayBeRead.wait_for(lock, kRestWaitsAtMost, [&early] { return early.restLetGo; });
    }
    out.annotations.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        if (taken[size_t(i)])
            continue;
        const QVariant item = file.note(i);
        if (!item.isValid())
            continue;
        all[size_t(i)] = item;
        auto note = annotationOfNote(item, doc, pageCount);
        if (note.first)
            out.annotations.append(std::move(note));
        else
            unread.append({i, item});
    }
    if (!file.isSound(&out.contents)) {
        out.annotations.clear();
        return out;
    }
    std::stable_sort(unread.begin(), unread.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [index, item] : unread)
        out.unread.append(item);
    out.notes.reserve(count);
    for (QVariant& item : all)
        if (item.isValid())
            out.notes.append(std::move(item));
    out.older = (any || !out.annotations.isEmpty()) && file.version() < kNotesFileVersion;
    return out;
}

// The pages to read the notes of first: those the view shows, and one on
// either side.
QSet<qint64> pagesOnScreen(const CPDFView* view, qint64 pageCount)
{
    QSet<qint64> pages;
    if (!view || pageCount <= 0)
        return pages;
    auto [first, count] = view->visiblePageIndexRange();
    if (first < 0 || count <= 0) {
        first = qint64(view->currentPageIndex());
        count = 1;
    }
    for (qint64 p = std::max<qint64>(0, first - 1); p < std::min(pageCount, first + count + 1); ++p)
        pages.insert(p);
    return pages;
}

} // namespace

void CPDFDocument::readNotesFromFileLater(const QString& path, CPDFView* view,
                                          std::function<void(bool, const NotesFileContents&)> done)
{
    finishReadingNotes();
    auto pending = std::make_shared<PendingNotes>();
    pending->view = view;
    pending->done = std::move(done);
    pending->early = std::make_shared<EarlyPDFNotes>();
    const qint64 count = qint64(m_pages.size());
    const QSet<qint64> pagesFirst = pagesOnScreen(view, count);
    // The worker keeps the document alive while it reads from it.
    std::shared_ptr<CPDFDocument> self = shared_from_this();
    QPointer<CPDFDocument> guard(this);
    std::shared_ptr<EarlyPDFNotes> early = pending->early;
    pending->future = QtConcurrent::run([path, self, count, pagesFirst, early, guard] {
        return readNotesOffThread(path, self.get(), count, pagesFirst, *early, [&] {
            QMetaObject::invokeMethod(
                self.get(),
                [guard, early] {
                    if (guard)
                        guard->applyEarlyPDFNotes(early);
                },
                Qt::QueuedConnection);
        });
    });
    pending->watcher = std::make_unique<QFutureWatcher<ReadNotes>>();
    QObject::connect(pending->watcher.get(), &QFutureWatcher<ReadNotes>::finished, this, [guard] {
        if (guard)
            guard->applyPendingNotes();
    });
    pending->watcher->setFuture(pending->future);
    m_pendingNotes = pending;
}

bool CPDFDocument::areNotesReadOnPage(qint64 index) const
{
    return !m_pendingNotes || m_pendingNotes->pagesRead.contains(index);
}

void CPDFDocument::finishReadingNotes()
{
    if (!m_pendingNotes)
        return;
    letRestOfNotesBeRead(*m_pendingNotes->early);
    m_pendingNotes->future.waitForFinished();
    applyPendingNotes();
}

void CPDFDocument::placeReadNotes(const QList<std::pair<std::shared_ptr<CPDFAnnotation>, qint64>>& annotations)
{
    for (const auto& [annotation, index] : annotations) {
        annotation->setShouldDisplay(true);
        annotation->setShouldPrint(true);
        if (CPDFPage* page = this->page(index))
            page->addAnnotation(annotation);
    }
}

void CPDFDocument::applyEarlyPDFNotes(const std::shared_ptr<EarlyPDFNotes>& early)
{
    // A reading finished (or given up for another) has taken them already.
    if (!m_pendingNotes || m_pendingNotes->early != early)
        return;
    PlacedAnnotations annotations;
    QList<qint64> pages;
    {
        std::lock_guard lock(early->mutex);
        annotations = std::move(early->annotations);
        early->annotations.clear();
        pages = std::move(early->pages);
        early->pages.clear();
    }
    placeReadNotes(annotations);
    for (qint64 p : pages)
        m_pendingNotes->pagesRead.insert(p);
    if (m_pendingNotes->view && !annotations.isEmpty())
        m_pendingNotes->view->annotationsWereAdded();
    // The rest are read once the view has drawn what it shows whole, with
    // these notes, and rendered what it shows next, or kRestWaitsAtMost
    // after this at the latest (a hidden view draws nothing).
    QPointer<CPDFView> view = m_pendingNotes->view;
    if (!view || m_pendingNotes->future.isFinished() ||
        (annotations.isEmpty() && view->isFullyRendered() && view->isRenderIdle())) {
        letRestOfNotesBeRead(*early);
        return;
    }
    // Ends the wait either way, and with it the other way's connection.
    auto* waiting = new QObject(this);
    const auto letGo = [waiting, early] {
        letRestOfNotesBeRead(*early);
        waiting->deleteLater();
    };
    // The pages just ahead, being rendered, come first too: they are the
    // next ones the reader sees (each arrives with a paint).
    QObject::connect(view, &CPDFView::pagesOnScreenDrawn, waiting, [view, letGo] {
        if (!view || view->isRenderIdle())
            letGo();
    });
    QTimer::singleShot(kRestWaitsAtMost, waiting, letGo);
}

void CPDFDocument::applyPendingNotes()
{
    if (!m_pendingNotes || !m_pendingNotes->future.isFinished())
        return;
    // What was handed over early and not yet taken goes first.
    applyEarlyPDFNotes(m_pendingNotes->early);
    std::shared_ptr<PendingNotes> pending = std::move(m_pendingNotes);
    m_pendingNotes.reset();
    const ReadNotes read = pending->future.result();
    placeReadNotes(read.annotations);
    m_unreadNotes.append(read.unread);
    m_notesBaseline = makeNotesBaseline();
    m_notesBaseline->setRead(read.contents.state == NotesFileContents::Read ? read.notes : QVariantList(),
                             read.generation);
    if (pending->view)
        pending->view->annotationsWereAdded();
    if (pending->done)
        pending->done(read.older, read.contents);
}

std::shared_ptr<NotesBaseline> CPDFDocument::makeNotesBaseline()
{
    // Stored notes are compared as this book's annotations write them.
    std::weak_ptr<CPDFDocument> weak = weak_from_this();
    return std::make_shared<NotesBaseline>(true, [weak](const QVariant& note) -> QVariant {
        if (note.metaType().id() != QMetaType::QVariantMap)
            return note;
        const std::shared_ptr<CPDFDocument> doc = weak.lock();
        const auto [a, page] = annotationOfNote(note, doc.get(), doc ? qint64(doc->m_pages.size()) : 1);
        if (!a)
            return note;
        QVariantMap written = a->noteProperties();
        written.insert(NoteProperty::PageIndex, quint32(page));
        return written;
    });
}

QVariantList CPDFDocument::noteListForSaving()
{
    finishReadingNotes();
    QVariantList list;
    for (const std::shared_ptr<CPDFAnnotation>& a : notes())
        list.append(a->noteProperties());
    // What this program could not read is not its to drop.
    list.append(m_unreadNotes);
    return list;
}

bool CPDFDocument::saveNotesToFile(const QString& path, QString* error)
{
    if (path.isEmpty())
        return false;
    const QVariantList list = noteListForSaving();
    if (!list.isEmpty() || m_notesBaseline)
        return saveNotesNow(path, list, error, m_notesBaseline);
    if (QFileInfo::exists(path))
        deleteNoteFile(path);
    return true;
}

void CPDFDocument::saveNotesToFileLater(const QString& path, QObject* context,
                                        std::function<void(bool, const QString&)> done)
{
    if (path.isEmpty()) {
        if (done)
            done(false, QString());
        return;
    }
    const QVariantList list = noteListForSaving();
    if (!list.isEmpty() || m_notesBaseline) {
        saveNotesLater(path, list, context, std::move(done), m_notesBaseline);
        return;
    }
    // Nothing to write: removing the file is quick, once what is queued for it is written.
    flushNoteWrites();
    if (QFileInfo::exists(path))
        deleteNoteFile(path);
    if (done)
        done(true, QString());
}

bool CPDFDocument::readNotesFromFile(const QString& path, CPDFView* view, NotesFileContents* read)
{
    flushNoteWrites();
    const quint64 generation = noteFileGeneration(path);
    const NotesFileContents contents = readNotesFile(path);
    if (read)
        *read = contents;
    m_notesBaseline = makeNotesBaseline();
    if (contents.state != NotesFileContents::Read) {
        m_notesBaseline->setRead({}, generation);
        return false;
    }
    qint64 version = 0;
    const QVariantList list = migratePdfNotes(contents.root, &version);
    m_notesBaseline->setRead(list, generation);
    if (list.isEmpty())
        return false;
    if (!addAnnotationsFromDictionaries(list, view))
        return false;
    return version < kNotesFileVersion;
}

bool CPDFDocument::addAnnotationsFromDictionaries(const QVariantList& list, CPDFView* view)
{
    const qint64 count = qint64(m_pages.size());
    if (count == 0)
        return false;
    UndoManager* undo = view ? view->documentUndoManager() : nullptr;
    if (undo)
        undo->disableUndoRegistration();
    bool added = false;
    for (const QVariant& item : list) {
        const auto [a, index] = annotationOfNote(item, this, count);
        if (!a) {
            m_unreadNotes.append(item);
            continue;
        }
        CPDFPage* target = m_pages[size_t(index)].get();
        if (view)
            view->addAnnotation(a, target);
        else
            target->addAnnotation(a);
        added = true;
    }
    if (undo)
        undo->enableUndoRegistration();
    return added;
}

// ---- FDF --------------------------------------------------------------------------------------------------

QByteArray CPDFDocument::notesFDFDataForFile(const QString& fileName,
                                             const std::optional<QStringList>& fileIDStrings) const
{
    return FDF::notesFDFData(notes(), fileName, fileIDStrings.value_or(QStringList()));
}

std::optional<QStringList> CPDFDocument::ownFileIDStrings() const
{
    // The trailer's identifiers lie within the file's last few kilobytes:
    // the file (maybe a large one) is not read whole for them.
    QByteArray tail;
    QFile f(m_path);
    if (f.open(QIODevice::ReadOnly)) {
        const qint64 size = f.size();
        const qint64 from = std::max<qint64>(0, size - 4096);
        if (f.seek(from))
            tail = f.read(size - from);
    }
    return fileIDStrings(tail);
}

QByteArray CPDFDocument::notesFDFData() const
{
    return notesFDFDataForFile(QFileInfo(m_path).fileName(), ownFileIDStrings());
}

bool CPDFDocument::saveNotesToFDF(const QString& path, Error* error) const
{
    QString reason;
    if (writeFileAtomically(path, notesFDFData(), &reason))
        return true;
    setError(error, NSCocoaErrorDomain, 512,
             QCoreApplication::translate("CPDFDocument", "The file “%1” could not be written: %2")
                 .arg(QFileInfo(path).fileName(), reason));
    return false;
}

} // namespace wf
