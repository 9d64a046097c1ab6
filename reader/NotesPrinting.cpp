/*
 * Prints notes or exports them as RTF, from a given list or from the stored notes of books. Each
 * path gathers the notes, turns them into a text document or RTF bytes, asks through a panel for a
 * printer or folder, and then prints or writes. The two panels can be replaced by runner functions
 * held in function-local statics, which all calls share. Paths that load a book's stored notes
 * flush the queued note writes first. Cancelling a panel ends the work quietly, while a failed
 * print or write shows an alert.
 */
#include "reader/NotesPrinting.h"

#include "annotations/NotesStore.h"
#include "annotations/NotesText.h"
#include "annotations/ZOduAnnotation.h"
#include "foundation/RTFText.h"
#include "library/Article.h"
#include "platform/Alerts.h"
#include "platform/AtomicFile.h"
#include "reader/PrintingTextView.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QStandardPaths>
#include <QTextDocument>

namespace NotesPrinting {

namespace {

// Free functions have no QObject::tr, so this looks texts up in the "NotesPrinting" context. A
// text without a translation comes back unchanged.
QString tr(const char* text)
{
    return QCoreApplication::translate("NotesPrinting", text);
}

PrintPanelRunner& printRunner()
{
    static PrintPanelRunner runner;
    return runner;
}

FolderPanelRunner& folderRunner()
{
    static FolderPanelRunner runner;
    return runner;
}

// A runner that is set replaces the dialog entirely, and its result is taken as the user's answer.
// False means that nothing is to be printed.
bool runPrintPanel(QPrinter* printer, QWidget* parent)
{
    if (printRunner())
        return printRunner()(printer, parent);
    QPrintDialog dialog(printer, parent);
    dialog.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintToFile |
                      QAbstractPrintDialog::PrintShowPageSize | QAbstractPrintDialog::PrintCollateCopies);
    return dialog.exec() == QDialog::Accepted;
}

// Returns the chosen folder, or an empty string on cancel, which callers take as the sign to stop.
QString runFolderPanel(const QString& title, QWidget* parent)
{
    if (folderRunner())
        return folderRunner()(title, parent);
    QString start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The documents folder may be unset or not exist on disk, and then the panel starts in the
    // home folder.
    if (start.isEmpty() || !QFileInfo(start).isDir())
        start = QDir::homePath();
    QFileDialog dialog(parent, title, start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, tr("Export"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace

void setPrintPanelRunner(PrintPanelRunner runner)
{
    printRunner() = std::move(runner);
}

void setFolderPanelRunner(FolderPanelRunner runner)
{
    folderRunner() = std::move(runner);
}

// Sets margins of 72 points, one inch, on each side. printNotes calls it before the panel opens,
// so the panel starts from these margins.
void preparePrinter(QPrinter* printer)
{
    if (!printer)
        return;
    printer->setPageMargins(QMarginsF(72, 72, 72, 72), QPageLayout::Point);
}

bool printNotesText(const QTextDocument& notes, QPrinter* printer)
{
    if (!printer || notes.isEmpty())
        return false;
    PrintingTextView view;
    // The view gets its own copy, which it also owns, so the caller's document is left unchanged
    // and the copy goes when the view does.
    view.setDocument(notes.clone(&view));
    return view.printOn(printer);
}

// False covers three outcomes: nothing to print, a cancelled panel and a failed print. Only the
// last shows an alert, so callers need not report it again.
bool printNotes(const QList<std::shared_ptr<wf::ZOduAnnotation>>& notes, const QString& title, QWidget* parent)
{
    const std::unique_ptr<QTextDocument> text = wf::NotesText::attributedStringForNotes(notes);
    if (!text || text->isEmpty())
        return false;
    QPrinter printer(QPrinter::HighResolution);
    // The print panel offers the document's name as the file to print to:
    // the notes must never be proposed the book's own file.
    printer.setDocName(title + QStringLiteral("-notes"));
    preparePrinter(&printer);
    if (!runPrintPanel(&printer, parent))
        return false;
    if (printNotesText(*text, &printer))
        return true;
    wf::AlertRequest request;
    request.message = tr("The notes could not be printed.");
    request.parent = parent;
    wf::Alerts::run(request);
    return false;
}

// Returns true only when the data is on disk. Refusing to replace a file gives false without a
// further message; a failed write gives false after an alert with the reason.
bool writeExportedFile(const QString& path, const QByteArray& data, QWidget* parent)
{
    if (QFileInfo::exists(path)) {
        wf::AlertRequest ask;
        ask.message = tr("“%1” already exists. Do you want to replace it?").arg(QFileInfo(path).fileName());
        ask.informativeText = tr("A file with the same name already exists in “%1”. Replacing it will overwrite its contents.")
                                  .arg(QFileInfo(path).absolutePath());
        ask.buttons = {tr("Cancel"), tr("Replace")};
        ask.cancelButton = 0;
        ask.parent = parent;
        // Buttons are numbered from FirstButton in list order, so "Replace", at index 1, is
        // FirstButton + 1. Changing the order of the buttons means changing this test and
        // cancelButton too.
        if (wf::Alerts::run(ask) != wf::Alerts::FirstButton + 1)
            return false;
    }
    QString reason;
    if (wf::writeFileAtomically(path, data, &reason))
        return true;
    wf::AlertRequest failed;
    failed.message = tr("The file “%1” could not be written.").arg(QFileInfo(path).fileName());
    failed.informativeText = reason;
    failed.parent = parent;
    wf::Alerts::run(failed);
    return false;
}

QString exportSelectedNotes(const QList<std::shared_ptr<wf::ZOduAnnotation>>& notes, const QString& title,
                            QWidget* parent)
{
    QList<const wf::ZOduAnnotation*> plain;
    for (const auto& a : notes)
        plain.append(a.get());
    // Asked before the folder panel, so the user is not made to choose a folder when the notes
    // have no text to export.
    if (wf::NotesText::notesRuns(plain).isEmpty())
        return {};
    const QString folder = runFolderPanel(tr("Exporting notes from “%1”").arg(title), parent);
    if (folder.isEmpty())
        return {};
    // A title "Walden" gives "Walden-notes-part.rtf", which differs from the "Walden-notes.rtf" of
    // a whole book's export, so neither replaces the other.
    const QString path = QDir(folder).filePath(QStringLiteral("%1-notes-part.rtf").arg(title));
    return writeExportedFile(path, wf::NotesText::rtfForNotes(notes), parent) ? path : QString();
}

QString bookNotesName(Article* book)
{
    if (!book)
        return {};
    // Only the last extension is cut: "my.book.epub" gives "my.book". A book without a local file
    // falls back to its title.
    const QString name = QFileInfo(book->fileURL().toLocalFile()).completeBaseName();
    return name.isEmpty() ? book->titleWithoutExt() : name;
}

// Returns the paths really written. A book that is unreadable, or whose file the user declines to
// replace, is left out and the loop goes on with the next.
QStringList exportNotesOfBooks(const QList<Article*>& books, QWidget* parent)
{
    QStringList written;
    if (books.isEmpty())
        return written;
    const QString folder = runFolderPanel(tr("Exporting %1 notes").arg(books.size()), parent);
    if (folder.isEmpty())
        return written;
    // Writes of open books still queued land first: the files read are current.
    wf::flushNoteWrites();
    QStringList unreadable;
    for (Article* book : books) {
        if (!book)
            continue;
        const QString name = bookNotesName(book);
        if (name.isEmpty())
            continue;
        QList<std::shared_ptr<wf::ZOduAnnotation>> notes;
        // No note file simply means no notes, and the book still gets a file. A note file that
        // fails to load is different: its book is skipped and named in the warning, so no empty
        // export passes for its notes.
        if (wf::bookHasNoteFile(book)) {
            const auto loaded = wf::loadBookNotes(book);
            if (!loaded) {
                unreadable.append(name);
                continue;
            }
            notes = *loaded;
        }
        // Two books with the same base name lead to the same path, so the second one brings up the
        // question about replacing.
        const QString path = QDir(folder).filePath(QStringLiteral("%1-notes.rtf").arg(name));
        if (writeExportedFile(path, wf::NotesText::rtfForNotes(notes), parent))
            written.append(path);
    }
    // Reported once after the loop, so many unreadable books give one message instead of one each.
    if (!unreadable.isEmpty()) {
        wf::AlertRequest request;
        request.style = wf::AlertRequest::Warning;
        request.message = tr("The notes of some books could not be read.");
        request.informativeText = tr("Not exported: %1").arg(unreadable.join(QStringLiteral(", ")));
        request.parent = parent;
        wf::Alerts::run(request);
    }
    return written;
}

bool printBookNotes(Article* book, QWidget* parent)
{
    if (!book)
        return false;
    // Must come before the load, or notes still waiting to be written would be missing from the
    // print.
    wf::flushNoteWrites();
    const auto notes = wf::loadBookNotes(book);
    if (!notes || notes->isEmpty())
        return false;
    return printNotes(*notes, bookNotesName(book), parent);
}

} // namespace NotesPrinting
