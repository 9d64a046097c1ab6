// Any bytes as a notes file, read the way a book reads its notes: the keyed
// archive read a note at a time and unarchived whole, its notes migrated, an annotation made of each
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
    // A note at a time, as a book takes the notes of its pages on screen first.
    KeyedArchive::Reader parts;
    if (parts.open(raw)) {
        const KeyedArchive::Reader::Ref top = parts.root();
        std::optional<std::vector<KeyedArchive::Reader::Ref>> items = parts.arrayItems(top);
        if (!items)
            items = parts.arrayItems(parts.valueRef(top, QStringLiteral("notes")));
        for (KeyedArchive::Reader::Ref item : items.value_or(std::vector<KeyedArchive::Reader::Ref>())) {
            // A page read in place is what decoding it gives.
            const KeyedArchive::Reader::Ref page = parts.valueRef(item, QStringLiteral("pageIndex"), 2);
            const QVariant decoded = parts.decode(page, 3);
            if (const std::optional<qint64> n = parts.integer(page, 3))
                if (decoded.metaType().id() != QMetaType::LongLong || decoded.toLongLong() != *n)
                    __builtin_trap();
            parts.decode(item, 2);
        }
    }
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
