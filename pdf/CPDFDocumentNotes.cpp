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
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace wf {

IAnnotationPage* CPDFDocument::annotationPage(qint64 index) const
{
    return page(index);
}

// What a worker made of a notes file.
struct ReadNotes {
    NotesFileContents contents;
    bool older = false;
    QList<std::pair<std::shared_ptr<CPDFAnnotation>, qint64>> annotations;  // with their page
    QVariantList unread;
};

struct CPDFDocument::PendingNotes {
    QFuture<ReadNotes> future;
    QPointer<CPDFView> view;
    std::function<void(bool, const NotesFileContents&)> done;
    std::unique_ptr<QFutureWatcher<ReadNotes>> watcher;
};

namespace {

// The annotation a stored note makes (null when it makes none) and its page
// as the note names it (the last of pageCount when it names a later one).
std::pair<std::shared_ptr<CPDFAnnotation>, qint64> annotationOfNote(const QVariant& item, IAnnotationDocument* doc,
                                                                     qint64 pageCount)
{
    if (item.metaType().id() != QMetaType::QVariantMap)
        return {nullptr, 0};
    const QVariantMap properties = item.toMap();
    std::shared_ptr<CPDFAnnotation> a = CPDFAnnotation::createAnnotationWithProperties(properties, doc);
    if (!a)
        return {nullptr, 0};
    qint64 index = notePropertyInteger(properties.value(NoteProperty::PageIndex)).value_or(0);
    if (index < 0 || index > 0xffffffffLL)
        index = 0;
    if (index >= pageCount)
        index = pageCount - 1;
    return {std::move(a), index};
}

// Worker thread: the file, the migration and the annotations. The document
// is only read (its page labels and page boxes, fixed once it is open).
ReadNotes readNotesOffThread(const QString& path, IAnnotationDocument* doc, qint64 pageCount)
{
    ReadNotes out;
    out.contents = readNotesFile(path);
    if (out.contents.state != NotesFileContents::Read)
        return out;
    qint64 version = 0;
    const QVariantList list = migratePdfNotes(out.contents.root, &version);
    out.contents.root = QVariant();  // not needed any more: let it go here
    out.annotations.reserve(list.size());
    for (const QVariant& item : list) {
        auto note = annotationOfNote(item, doc, pageCount);
        if (note.first)
            out.annotations.append(std::move(note));
        else
            out.unread.append(item);
    }
    out.older = !out.annotations.isEmpty() && version < kNotesFileVersion;
    return out;
}

} // namespace

void CPDFDocument::readNotesFromFileLater(const QString& path, CPDFView* view,
                                          std::function<void(bool, const NotesFileContents&)> done)
{
    finishReadingNotes();
    auto pending = std::make_shared<PendingNotes>();
    pending->view = view;
    pending->done = std::move(done);
    const qint64 count = qint64(m_pages.size());
    // The worker keeps the document alive while it reads from it.
    std::shared_ptr<CPDFDocument> self = shared_from_this();
    pending->future = QtConcurrent::run([path, self, count] { return readNotesOffThread(path, self.get(), count); });
    pending->watcher = std::make_unique<QFutureWatcher<ReadNotes>>();
    QPointer<CPDFDocument> guard(this);
    QObject::connect(pending->watcher.get(), &QFutureWatcher<ReadNotes>::finished, this, [guard] {
        if (guard)
            guard->applyPendingNotes();
    });
    pending->watcher->setFuture(pending->future);
    m_pendingNotes = pending;
}

void CPDFDocument::finishReadingNotes()
{
    if (!m_pendingNotes)
        return;
    m_pendingNotes->future.waitForFinished();
    applyPendingNotes();
}

void CPDFDocument::applyPendingNotes()
{
    std::shared_ptr<PendingNotes> pending = std::move(m_pendingNotes);
    m_pendingNotes.reset();
    if (!pending || !pending->future.isFinished())
        return;
    const ReadNotes read = pending->future.result();
    for (const auto& [annotation, index] : read.annotations) {
        annotation->setShouldDisplay(true);
        annotation->setShouldPrint(true);
        if (CPDFPage* page = this->page(index))
            page->addAnnotation(annotation);
    }
    m_unreadNotes.append(read.unread);
    if (pending->view)
        pending->view->annotationsWereAdded();
    if (pending->done)
        pending->done(read.older, read.contents);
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
    if (!list.isEmpty())
        return saveNotesNow(path, list, error);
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
    if (!list.isEmpty()) {
        saveNotesLater(path, list, context, std::move(done));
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
    const NotesFileContents contents = readNotesFile(path);
    if (read)
        *read = contents;
    if (contents.state != NotesFileContents::Read)
        return false;
    qint64 version = 0;
    const QVariantList list = migratePdfNotes(contents.root, &version);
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
