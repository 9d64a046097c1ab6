#pragma once
// The page of a book's notes that the notes viewer shows beside its list:
// every highlight, strike-out, underline, note and free text of the book,
// in the order its notes file keeps them, grouped by page, each page
// closed by a link back into the book ("wfbook://localhost/<id>?pageidx=<n>").
//
// Notes files are untrusted (they come from the sync folder too): every
// text is escaped before it joins the page, and colours are re-written
// from their parsed value, so a note can carry neither markup nor style.
//
// The page is built off the interface thread: a book may have thousands
// of notes, and its notes file is read here as well (buildBookNotesPage).
// The functions are pure but for that read; any thread.
#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

namespace wf {

class ZOduAnnotation;

namespace ChannelNotesPage {

// The inner path the page is served at, and its style sheet's.
inline const QString kPageName = QStringLiteral("notes.html");
inline const QString kStyleSheetName = QStringLiteral("note.css");

// The body of the page for these annotations of the book of that library
// id: free text, notes and the three markups only; an annotation with
// neither marked text nor contents gives nothing, and a page whose
// annotations all give nothing gets no group.
QString notesHTML(const QList<std::shared_ptr<ZOduAnnotation>>& notes, qint64 bookId);
// The whole page around a body (empty: no book).
QString pageHTML(const QString& body);
// Reads the notes file (PDF notes when isPDF) and builds the page; a file
// that is missing or cannot be read gives the page without notes.
QString buildBookNotesPage(const QString& notesFilePath, bool isPDF, qint64 bookId);
// The style sheet of the page (the resource "note.css").
QByteArray styleSheet();

} // namespace ChannelNotesPage
} // namespace wf
