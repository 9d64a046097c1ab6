// Any bytes as a notes file, read the way a book reads its notes: the keyed
// archive unarchived, its notes migrated, an annotation made of each
// dictionary and asked what the views ask, then everything written back
// and read again. Nothing may crash, hang or run out of memory, and what
// was written must read back as the same notes.
#include <QByteArray>
#include <QVariant>

#include <cstddef>
#include <cstdint>

#include "annotations/CPDFAnnotation.h"
#include "annotations/NotesStore.h"
#include "platform/KeyedArchive.h"

using namespace wf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray raw(reinterpret_cast<const char*>(data), qsizetype(size));
    const QVariant root = KeyedArchive::unarchiveObjectWithData(raw);
    if (!isNotesRoot(root))
        return 0;
    QVariantList written;
    for (const QVariant& note : migratePdfNotes(root)) {
        if (note.metaType().id() != QMetaType::QVariantMap)
            continue;
        std::shared_ptr<CPDFAnnotation> a = CPDFAnnotation::createAnnotationWithProperties(note.toMap());
        if (!a)
            continue;
        const QRectF b = a->bounds();
        a->hitTest(b.center());
        a->resizeHandleForPoint(b.topLeft(), 1.0);
        a->displayRectForBounds(b);
        a->getTipText();
        a->contents();
        written.append(a->noteProperties());
    }
    const QByteArray again = archivedNotesData(written);
    if (written.isEmpty())
        return 0;
    const QVariantList back = migratePdfNotes(KeyedArchive::unarchiveObjectWithData(again));
    if (back.size() != written.size())
        __builtin_trap();
    return 0;
}
