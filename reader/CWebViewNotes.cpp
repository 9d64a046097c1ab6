// A web book's notes as styled text, for printing and RTF.
#include "reader/CWebView.h"

#include "annotations/CXMLAnnotation.h"
#include "annotations/NotesText.h"

#include <QTextDocument>

std::unique_ptr<QTextDocument> CWebView::getAllNotes() const
{
    QList<const wf::ZOduAnnotation*> notes;
    notes.reserve(_annotations.size());
    for (const auto& a : _annotations)
        notes.append(a.get());
    return wf::NotesText::attributedStringForNotes(notes);
}
