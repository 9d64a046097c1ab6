#pragma once
// Notes leaving the program on paper or as RTF files: the styled text of
// some notes (annotations/NotesText.h) printed through a PrintingTextView,
// or written as "<title>-notes-part.rtf" into a folder the reader chooses.
// The book document prints and exports all notes of its book through the
// same functions; the notes lists call them with the notes they show or
// have selected.
//
// Files are written in one piece (platform/AtomicFile): a failed write
// leaves no partial file and an existing file as it was, and an existing
// file is replaced only when the reader says so. Interface thread; the
// panels are modal.
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QPrinter;
class QTextDocument;
class QWidget;

class Article;

namespace wf {
class ZOduAnnotation;
}

namespace NotesPrinting {

// Prints the text on the printer as it is set up (paper, range, file);
// false when there was nothing to print or the printer failed.
bool printNotesText(const QTextDocument& notes, QPrinter* printer);
// Notes printed with 72 points of margin on every side, the text fitted to
// the paper's width (what the print panel starts with).
void preparePrinter(QPrinter* printer);

// How the panels are run: the print panel (answers whether to print, the
// printer set up) and the folder panel (answers the folder, empty for
// cancel). Tests replace them; empty functions restore the real ones.
using PrintPanelRunner = std::function<bool(QPrinter* printer, QWidget* parent)>;
using FolderPanelRunner = std::function<QString(const QString& title, QWidget* parent)>;
void setPrintPanelRunner(PrintPanelRunner runner);
void setFolderPanelRunner(FolderPanelRunner runner);

// The print panel, then the notes on paper; false when cancelled, when no
// note carries text, or when the printer failed (the reader is told).
bool printNotes(const QList<std::shared_ptr<wf::ZOduAnnotation>>& notes, const QString& title, QWidget* parent);
// The panel "Exporting notes from "<title>"", then the notes' RTF as
// "<title>-notes-part.rtf" in the folder chosen. Nothing is written when
// no note carries text. The path written; empty when nothing was.
QString exportSelectedNotes(const QList<std::shared_ptr<wf::ZOduAnnotation>>& notes, const QString& title,
                            QWidget* parent);
// The library's books: one folder panel "Exporting N notes", then
// "<file name>-notes.rtf" of each book's stored notes in that folder (an
// empty text for a book without notes). A book whose notes file can't be
// read gets no file, and the reader hears which. The paths written.
QStringList exportNotesOfBooks(const QList<Article*>& books, QWidget* parent);
// The stored notes of a library book on paper, as printNotes.
bool printBookNotes(Article* book, QWidget* parent);
// The book's file name without its extension, the name its notes leave under.
QString bookNotesName(Article* book);

// Writes the data to the path unless a file is there that the reader wants
// kept (asked first); the reader hears of a failure. Whether it was written.
bool writeExportedFile(const QString& path, const QByteArray& data, QWidget* parent);

} // namespace NotesPrinting
