// The book document's notes leaving and entering: all notes as RTF (the
// word processors' form, with the marks' colours), on paper, and for PDF
// books as FDF files, the form in which PDF programs exchange annotations.
//
// Files go out in one piece (platform/AtomicFile), and a file is replaced
// only when the reader said so in the save panel. An FDF file is untrusted:
// a damaged one adds nothing and the reader hears why; one made for another
// PDF file is added only when the reader says so. Notes the book has
// already are not added again.
#include "app/WrenfieldDoc.h"

#include "app/BookSheets.h"
#include "app/IBookContent.h"
#include "app/IRealView.h"
#include "foundation/RTFText.h"
#include "platform/Alerts.h"
#include "platform/AtomicFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFutureWatcher>
#include <QFileDialog>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QtConcurrent/QtConcurrentRun>

namespace {

WrenfieldDoc::OpenPanelRunner& notesOpenPanelRunner()
{
    static WrenfieldDoc::OpenPanelRunner runner;
    return runner;
}

// Anything larger is no notes file of ours or of another PDF program.
constexpr qint64 kMaxFDFSize = qint64(64) << 20;

} // namespace

void WrenfieldDoc::setOpenPanelRunner(OpenPanelRunner runner)
{
    notesOpenPanelRunner() = std::move(runner);
}

std::unique_ptr<QTextDocument> WrenfieldDoc::allNotesText() const
{
    // The text of a note still being typed is among them.
    if (IBookContent* content = bookContent())
        content->commitEditing();
    IRealView* view = realView();
    return view ? view->getAllNotes() : nullptr;
}

void WrenfieldDoc::reportNotesFailure(const QString& message, const QString& reason)
{
    wf::AlertRequest request;
    request.style = wf::AlertRequest::Warning;
    request.message = message;
    request.informativeText = reason;
    request.parent = window();
    wf::Alerts::run(request);
}

// ---- RTF ---------------------------------------------------------------------------------------------------

void WrenfieldDoc::exportDocumentNotes(QObject* sender)
{
    Q_UNUSED(sender);
    if (inWritingPDF() || !realView())
        return;
    setInPrinting(kExportNotes);
    const QString name = proposedExportName(QFileInfo(m_filePath).completeBaseName(), kExportNotes, QStringLiteral("rtf"));
    const QString path = runFileSavePanel(tr("Export Notes"), name, tr("Rich Text (*.rtf)"), QStringLiteral("rtf"));
    if (!path.isEmpty())
        writeNotesRTF(path);
    setInPrinting(kNotPrinting);
}

bool WrenfieldDoc::writeNotesRTF(const QString& path)
{
    const std::unique_ptr<QTextDocument> notes = allNotesText();
    if (!notes || notes->isEmpty()) {
        reportNotesFailure(tr("The notes of “%1” could not be exported.").arg(titleName()),
                           tr("No note of the book carries text."));
        return false;
    }
    QString reason;
    if (wf::writeFileAtomically(path, wf::RTFText::rtfFromTextDocument(*notes), &reason))
        return true;
    reportNotesFailure(tr("The file “%1” could not be written.").arg(QFileInfo(path).fileName()), reason);
    return false;
}

// ---- printing ------------------------------------------------------------------------------------------------

void WrenfieldDoc::printNotes(QObject* sender)
{
    Q_UNUSED(sender);
    if (inWritingPDF())
        return;
    const std::unique_ptr<QTextDocument> notes = allNotesText();
    if (!notes || notes->isEmpty())
        return;
    printNotesText(*notes);
}

bool WrenfieldDoc::printNotesText(const QTextDocument& notes)
{
    const auto& print = BookSheets::makers().printNotesText;
    if (inWritingPDF() || notes.isEmpty() || !print)
        return false;
    setInPrinting(kPrintNotes);
    // Notes print with an inch of margin all round, fitted to the width.
    QPrinter printer(QPrinter::HighResolution);
    // The print panel offers the document's name as the file to print to:
    // the notes must never be proposed the book's own file.
    printer.setDocName(titleName() + QStringLiteral("-notes"));
    printer.setPageMargins(QMarginsF(72, 72, 72, 72), QPageLayout::Point);
    bool accepted = false;
    if (const PrintPanelRunner& runner = testPrintPanelRunner())
        accepted = runner(&printer, nullptr, window());
    else {
        QPrintDialog dialog(&printer, window());
        dialog.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintToFile |
                          QAbstractPrintDialog::PrintShowPageSize | QAbstractPrintDialog::PrintCollateCopies);
        accepted = dialog.exec() == QDialog::Accepted;
    }
    bool printed = false;
    if (accepted) {
        printed = print(notes, &printer);
        if (!printed)
            reportNotesFailure(tr("The notes of “%1” could not be printed.").arg(titleName()), QString());
    }
    setInPrinting(kNotPrinting);
    return printed;
}

// ---- FDF ----------------------------------------------------------------------------------------------------

void WrenfieldDoc::exportNotesToFDF(QObject* sender)
{
    Q_UNUSED(sender);
    IRealView* view = realView();
    if (inWritingPDF() || !view || !view->exchangesNotesAsFDF())
        return;
    setInPrinting(kExportNotes);
    const QString name = QFileInfo(m_filePath).completeBaseName() + QStringLiteral("-notes.fdf");
    const QString path = runFileSavePanel(tr("Export Notes as FDF"), name, tr("FDF Files (*.fdf)"), QStringLiteral("fdf"));
    if (!path.isEmpty())
        writeNotesFDF(path);
    setInPrinting(kNotPrinting);
}

bool WrenfieldDoc::writeNotesFDF(const QString& path)
{
    IRealView* view = realView();
    if (!view || !view->exchangesNotesAsFDF())
        return false;
    const QByteArray data = view->notesFDFData();
    QString reason;
    if (!data.isEmpty() && wf::writeFileAtomically(path, data, &reason))
        return true;
    reportNotesFailure(tr("The file “%1” could not be written.").arg(QFileInfo(path).fileName()), reason);
    return false;
}

namespace {

// The file read and its notes taken by the view's reader; any thread.
FDFNotesRead readFDFFile(const QString& path, const std::function<FDFNotesRead(const QByteArray&)>& reader)
{
    FDFNotesRead out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.reason = file.errorString();
        return out;
    }
    if (file.size() > kMaxFDFSize) {
        out.reason = QCoreApplication::translate("WrenfieldDoc", "The file is too large to be read as an FDF file.");
        return out;
    }
    return reader(file.readAll());
}

} // namespace

void WrenfieldDoc::importNotesFromFDF(QObject* sender)
{
    Q_UNUSED(sender);
    IRealView* view = realView();
    if (inWritingPDF() || !view || !view->exchangesNotesAsFDF())
        return;
    const QString title = tr("Import Notes from FDF");
    const QString filter = tr("FDF Files (*.fdf);;All Files (*)");
    // Where the last FDF went (or came from): the file is most likely there.
    const QString folder = exportPanelFolder();
    QString path;
    if (notesOpenPanelRunner())
        path = notesOpenPanelRunner()(title, filter, folder, window());
    else
        path = QFileDialog::getOpenFileName(window(), title, folder, filter);
    const auto reader = view->fdfNotesReader();
    if (path.isEmpty() || !reader)
        return;
    rememberPanelFolder(path);
    // A large file takes a while to read: on a worker, with the window
    // showing that it is at work; the notes are added here once read.
    showProgress(0, tr("Importing notes ..."));
    auto* watcher = new QFutureWatcher<FDFNotesRead>(this);
    connect(watcher, &QFutureWatcher<FDFNotesRead>::finished, this, [this, watcher, path] {
        watcher->deleteLater();
        endProgress();
        applyFDFNotes(watcher->result(), path);
    });
    watcher->setFuture(QtConcurrent::run([path, reader] { return readFDFFile(path, reader); }));
}

qint64 WrenfieldDoc::importNotesFromFDFFile(const QString& path)
{
    IRealView* view = realView();
    const auto reader = view && view->exchangesNotesAsFDF() ? view->fdfNotesReader() : nullptr;
    if (!reader)
        return 0;
    return applyFDFNotes(readFDFFile(path, reader), path);
}

qint64 WrenfieldDoc::applyFDFNotes(const FDFNotesRead& read, const QString& path)
{
    IRealView* view = realView();
    if (!view || !view->exchangesNotesAsFDF())
        return 0;
    const QString message = tr("The notes of “%1” could not be imported.").arg(QFileInfo(path).fileName());
    if (!read.ok) {
        reportNotesFailure(message, read.reason);
        return 0;
    }
    if (read.notes.isEmpty()) {
        reportNotesFailure(message, tr("The file holds no notes that Wrenfield can show."));
        return 0;
    }
    if (read.otherFile) {
        wf::AlertRequest ask;
        ask.message = read.fileName.isEmpty()
                          ? tr("These notes were made for another PDF file.")
                          : tr("These notes were made for another PDF file, “%1”.").arg(read.fileName);
        ask.informativeText = tr("They may not fit the pages of “%1”. Do you want to import them anyway?")
                                  .arg(QFileInfo(m_filePath).fileName());
        ask.buttons = {tr("Cancel"), tr("Import")};
        ask.cancelButton = 0;
        ask.parent = window();
        if (wf::Alerts::run(ask) != wf::Alerts::FirstButton + 1)
            return -1;
    }
    qint64 alreadyThere = 0;
    const qint64 added = view->importFDFNotes(read.notes, &alreadyThere);
    // The reader hears what the import did, also when it changed nothing
    // (which would look as if it had failed).
    wf::AlertRequest request;
    request.style = wf::AlertRequest::Informational;
    request.parent = window();
    const QString fileName = QFileInfo(path).fileName();
    if (added > 0) {
        request.message = added == 1 ? tr("1 note was imported from “%1”.").arg(fileName)
                                     : tr("%1 notes were imported from “%2”.").arg(QString::number(added), fileName);
        QStringList more;
        if (alreadyThere > 0)
            more.append(alreadyThere == 1 ? tr("1 note of the file is in the book already.")
                                          : tr("%1 notes of the file are in the book already.").arg(alreadyThere));
        if (read.skipped > 0)
            more.append(read.skipped == 1 ? tr("1 note of the file is of a kind Wrenfield can't show.")
                                          : tr("%1 notes of the file are of a kind Wrenfield can't show.").arg(read.skipped));
        request.informativeText = more.join(QLatin1Char(' '));
        wf::Alerts::run(request);
    } else if (alreadyThere > 0) {
        request.message = tr("No notes were imported from “%1”.").arg(fileName);
        request.informativeText = tr("Every note of the file is in the book already.");
        wf::Alerts::run(request);
    }
    return added;
}

// ---- notes that could not be saved, before books go ----------------------------------------------------------

bool WrenfieldDoc::mayLeaveBooks(const QList<WrenfieldDoc*>& books, Leaving leaving, QWidget* parent,
                                 const std::function<bool()>& mayAsk)
{
    QStringList titles;
    QString reason;
    QList<QWidget*> windows;
    for (WrenfieldDoc* book : books) {
        QString error;
        if (!book || book->saveAnnotationsNow(&error))
            continue;
        titles.append(book->titleName());
        if (reason.isEmpty())
            reason = error;
        if (QWidget* window = book->window())
            windows.append(window);
    }
    if (titles.isEmpty() || (mayAsk && !mayAsk()))
        return true;
    // The question stands on the window of the books it is about: the one
    // given when it holds one of them, else the first book's. The window in
    // front may be another (a note's pop-up, the library), and a box on a
    // pop-up stands beside the book, over a window that goes as it fades.
    if (!windows.isEmpty() && !windows.contains(parent ? parent->window() : nullptr))
        parent = windows.first();
    const bool quitting = leaving == Leaving::Quit;
    wf::AlertRequest ask;
    ask.style = wf::AlertRequest::Warning;
    ask.message = titles.size() == 1
                      ? tr("The notes of “%1” could not be saved.").arg(titles.first())
                      : tr("The notes of %n books could not be saved.", nullptr, int(titles.size()));
    const QString lost = quitting ? tr("If you quit now, the notes made since they were last saved are lost.")
                                  : tr("If you close the book now, the notes made since they were last saved are lost.");
    ask.informativeText = (titles.size() == 1 ? QString() : QStringLiteral("“%1”: ").arg(titles.join(QStringLiteral("”, “"))))
                          + tr("%1. %2 Make room on the disk (or let Wrenfield write to its folder), then try again.")
                                .arg(reason, lost);
    ask.buttons = {tr("Cancel"), quitting ? tr("Quit Anyway") : tr("Close Anyway")};
    ask.cancelButton = 0;
    ask.parent = parent;
    return wf::Alerts::run(ask) == wf::Alerts::FirstButton + 1;
}
