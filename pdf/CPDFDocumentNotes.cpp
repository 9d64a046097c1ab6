// The notes of a PDF book: its annotations written to and read from the
// book's notes file (annotations/NotesStore.h), and the annotations made
// from note property dictionaries onto their pages.
#include "pdf/CPDFDocument.h"

#include "annotations/CPDFAnnotation.h"
#include "pdf/CPDFPage.h"
#include "pdf/CPDFView.h"
#include "platform/StoredNames.h"
#include "platform/UndoManager.h"

#include <QFileInfo>

namespace wf {

IAnnotationPage* CPDFDocument::annotationPage(qint64 index) const
{
    return page(index);
}

bool CPDFDocument::saveNotesToFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    QVariantList list;
    for (const std::shared_ptr<CPDFAnnotation>& a : notes())
        list.append(a->noteProperties());
    // What this program could not read is not its to drop.
    list.append(m_unreadNotes);
    if (!list.isEmpty())
        return saveNoteData(path, archivedNotesData(list));
    if (QFileInfo::exists(path))
        deleteNoteFile(path);
    return true;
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
        const QVariantMap properties = item.toMap();
        std::shared_ptr<CPDFAnnotation> a =
            item.metaType().id() == QMetaType::QVariantMap
                ? CPDFAnnotation::createAnnotationWithProperties(properties, this)
                : nullptr;
        if (!a) {
            m_unreadNotes.append(item);
            continue;
        }
        qint64 index = notePropertyInteger(properties.value(NoteProperty::PageIndex)).value_or(0);
        if (index < 0 || index > 0xffffffffLL)
            index = 0;
        if (index >= count)
            index = count - 1;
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

} // namespace wf
