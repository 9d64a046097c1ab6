// The PDF view's notes going out and coming in: the styled text of every
// note for printing and RTF, and the FDF files other PDF programs exchange
// annotations with.
#include "pdf/CPDFView.h"

#include "annotations/CFDFParser.h"
#include "annotations/FDFWriting.h"
#include "annotations/NotesText.h"
#include "pdf/CPDFDocument.h"
#include "platform/StoredNames.h"
#include "platform/UndoManager.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QTextDocument>

using namespace wf;

std::unique_ptr<QTextDocument> CPDFView::getAllNotes() const
{
    QList<const ZOduAnnotation*> notes;
    const QList<std::shared_ptr<CPDFAnnotation>> all = allAnnotations();
    notes.reserve(all.size());
    for (const auto& a : all)
        notes.append(a.get());
    return NotesText::attributedStringForNotes(notes);
}

QByteArray CPDFView::notesFDFData() const
{
    return m_document ? m_document->notesFDFData() : QByteArray();
}

std::function<FDFNotesRead(const QByteArray&)> CPDFView::fdfNotesReader() const
{
    if (!m_document)
        return {};
    // What the file is compared with is taken now, on the interface thread;
    // the reader itself touches nothing of the view or the book.
    const std::optional<QStringList> own = m_document->ownFileIDStrings();
    const QString ownName = QFileInfo(m_document->filePath()).fileName();
    return [own, ownName](const QByteArray& data) {
        FDFNotesRead out;
        CFDFParser::FDFNotes read = CFDFParser::readFDFNotes(data);
        out.ok = read.ok;
        out.reason = read.reason;
        out.notes = std::move(read.notes);
        out.skipped = read.skipped;
        out.fileName = read.fileName;
        if (!read.ok)
            return out;
        // The first identifier stays with a PDF through its changes: another
        // one means another file. Without identifiers on both sides, the
        // names tell.
        if (own && own->size() == 2 && read.fileIDs.size() == 2)
            out.otherFile = own->first().compare(read.fileIDs.first(), Qt::CaseInsensitive) != 0;
        else if (!read.fileName.isEmpty())
            out.otherFile = QFileInfo(read.fileName).fileName() != ownName;
        return out;
    };
}

namespace {

// What a note is, as far as a notes file can tell: every entry of its FDF
// dictionary (kind, page, bounds, text, colours, border, points, font,
// author) but the time of its last change, so that a note exported and
// imported again is the same note, and two notes that differ in anything a
// file carries are not.
QByteArray noteIdentity(const CPDFAnnotation& a)
{
    QByteArray body = a.fdfString();
    // A literal string writes "(" as "\(" and a name as "#28": "/M(" is the
    // date's entry and nothing else.
    const qsizetype at = body.indexOf("/M(");
    if (at >= 0) {
        const qsizetype end = body.indexOf(')', at);
        if (end > at)
            body.remove(at, end + 1 - at);
    }
    return body;
}

} // namespace

qint64 CPDFView::importFDFNotes(const QVariantList& notes, qint64* alreadyThere)
{
    if (alreadyThere)
        *alreadyThere = 0;
    if (!m_document || notes.isEmpty())
        return 0;
    const qint64 pages = qint64(m_document->pageCount());
    if (pages == 0)
        return 0;
    // A file imported twice, or exported from this book, holds notes the
    // book has: those are not added again. Each note of the book answers
    // for one of the file at most (a file may hold two like notes), and no
    // note of the book is changed or removed.
    m_document->finishReadingNotes();
    // A note of the file made into an annotation of this book, placed on its page.
    const auto made = [&](const QVariantMap& properties) -> std::pair<std::shared_ptr<CPDFAnnotation>, qint64> {
        std::shared_ptr<CPDFAnnotation> a = CPDFAnnotation::createAnnotationWithProperties(properties, m_document.get());
        if (!a)
            return {};
        qint64 index = notePropertyInteger(properties.value(NoteProperty::PageIndex)).value_or(0);
        index = std::clamp<qint64>(index, 0, pages - 1);
        a->setPageIndex(index);
        return {a, index};
    };
    // Seen from its page, as the book's own notes are: a link to a page of
    // the book names that page by its label.
    const auto identity = [&](CPDFAnnotation& a, qint64 index) {
        a.setPage(m_document->page(index));
        const QByteArray id = noteIdentity(a);
        a.setPage(nullptr);
        return id;
    };
    // The book's notes are compared as they would come back from a file of
    // their own: what a file can't carry (a border of no width beside none,
    // a font's other traits) then makes no difference.
    QHash<QByteArray, qint64> present;
    const CFDFParser::FDFNotes own = CFDFParser::readFDFNotes(FDF::notesFDFData(allAnnotations(), QString(), {}));
    for (const QVariant& item : own.notes)
        if (auto [a, index] = made(item.toMap()); a)
            ++present[identity(*a, index)];
    QList<std::pair<std::shared_ptr<CPDFAnnotation>, qint64>> adding;
    for (const QVariant& item : notes) {
        auto [a, index] = made(item.toMap());
        if (!a)
            continue;
        const auto found = present.find(identity(*a, index));
        if (found != present.end() && found.value() > 0) {
            --found.value();
            if (alreadyThere)
                ++*alreadyThere;
            continue;
        }
        adding.append({a, index});
    }
    if (adding.isEmpty())
        return 0;
    UndoManager* undo = documentUndoManager();
    if (undo)
        undo->beginUndoGrouping();
    for (const auto& [a, index] : adding)
        addAnnotation(a, m_document->page(index));
    if (undo) {
        undo->setActionName(QCoreApplication::translate("CPDFView", "Import Notes"));
        undo->endUndoGrouping();
    }
    return qint64(adding.size());
}
