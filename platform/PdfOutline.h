#pragma once
// A PDF made of a book's pages with the book's contents as its outline (an
// exported or printed web book): the PDF documents the web engine made, one
// after another, and an outline written over them. Over libqpdf.
//
// The documents are our engine's, the titles the book's own text
// (untrusted: any text, any depth; entries past a depth of 64, or past
// 100,000 of them, are left out). A document that can't be read fails the
// whole with an error, never takes the application down.
//
// Any thread; nothing is shared between calls.
#include <QByteArray>
#include <QList>
#include <QString>

#include "platform/Error.h"

namespace wf::PdfOutline {

struct Entry {
    QString title;
    // The page it leads to: page `page` (0-based) of the `document`th
    // document; a page of -1 for none: the entry is listed, and leads
    // nowhere.
    int document = 0;
    qint64 page = -1;
    // How far down that page, in points from its top edge; a place past
    // either edge is that edge, one that is no number the top.
    double top = 0;
    QList<Entry> children;
};

// The documents' pages in order, with the outline in place of any of theirs
// (an empty outline leaves none). An entry whose page is not in its
// document leads nowhere. Empty with an error
// (NSCocoaErrorDomain 512) when there is no document or one can't be read.
QByteArray assemble(const QList<QByteArray>& documents, const QList<Entry>& outline, Error* error);

} // namespace wf::PdfOutline
