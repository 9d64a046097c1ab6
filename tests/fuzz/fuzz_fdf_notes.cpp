// Any bytes as an FDF file, read the way an import reads one: the file's
// objects through qpdf within their bounds, each annotation dictionary made
// a note, an annotation made of each note, and those written as FDF again
// and read back. Nothing may crash, hang or run out of memory, and what was
// written must read back as as many notes.
#include <QByteArray>
#include <QVariant>

#include <cstddef>
#include <cstdint>

#include "annotations/CFDFParser.h"
#include "annotations/CPDFAnnotation.h"
#include "annotations/FDFWriting.h"

using namespace wf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray raw(reinterpret_cast<const char*>(data), qsizetype(size));
    const CFDFParser::FDFNotes read = CFDFParser::readFDFNotes(raw);
    if (!read.ok)
        return 0;
    QList<std::shared_ptr<CPDFAnnotation>> made;
    for (const QVariant& note : read.notes) {
        std::shared_ptr<CPDFAnnotation> a = CPDFAnnotation::createAnnotationWithProperties(note.toMap());
        if (!a)
            continue;
        a->hitTest(a->bounds().center());
        a->getTipText();
        made.append(a);
    }
    const QByteArray again = FDF::notesFDFData(made, read.fileName, read.fileIDs);
    const CFDFParser::FDFNotes back = CFDFParser::readFDFNotes(again);
    if (!back.ok || back.notes.size() != made.size())
        __builtin_trap();
    return 0;
}
