#pragma once
// The notes of a book as one styled text: a heading for each page, then for
// each annotation its marked text, styled like its mark (underlined or
// struck through in the mark's colour, or on the highlight's colour; free
// text in its text colour), and its note. Printing the notes, exporting
// them as RTF (foundation/RTFText.h) and the book's "-notes.rtf" files all
// use this text, for PDF and web books alike.
//
// Only free text, notes and the three markups carry text; lines, boxes,
// ellipses, ink and links are left out. Annotations are taken in the order
// given (the caller's order decides whether a page heading repeats).
// Interface thread (annotations read the text under them from their page).
#include <QList>
#include <QString>

#include "foundation/RTFText.h"

#include <memory>

class QTextDocument;

namespace wf {

class ZOduAnnotation;

namespace NotesText {

// "Page N\n\n" of a page index (N = index + 1), without styles.
QString notesPageHeading(qint64 pageIndex);
// The styled text as runs; none when nothing qualifies.
QList<RTFText::TextRun> notesRuns(const QList<const ZOduAnnotation*>& notes);
// The same as RTF (foundation/RTFText.h).
QByteArray rtfForNotes(const QList<std::shared_ptr<ZOduAnnotation>>& notes);
// The styled text; an empty document when nothing qualifies.
std::unique_ptr<QTextDocument> attributedStringForNotes(const QList<const ZOduAnnotation*>& notes);
std::unique_ptr<QTextDocument> attributedStringForNotes(const QList<std::shared_ptr<ZOduAnnotation>>& notes);

} // namespace NotesText
} // namespace wf
