// The book document's printing and export. A PDF book prints and exports
// its own pages: printed by poppler from its file, exported as a copy of
// the file or of some of its pages (libqpdf). Any other book has the
// reading view make PDF pages of it first (the web engine's PDF printing),
// which are then printed or written. Text stays text in every export.
//
// The mode under way (CTabDoc::inPrinting) runs from the command until the
// write or the print ends, whatever way it ends. Long work shows progress
// on the window and never holds the interface thread: the web engine makes
// its pages on its own, the print and the file and page copies run on a worker.
#include "app/WrenfieldDoc.h"

#include "app/BookBookmarks.h"
#include "app/BookSheets.h"
#include "app/IDocContentsViewController.h"
#include "app/IRealView.h"
#include "formats/XMLBook.h"
#include "foundation/RTFText.h"
#include "platform/Alerts.h"
#include "platform/AtomicFile.h"
#include "platform/PdfPages.h"
#include "platform/PdfPrint.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QFile>
#include <QThreadPool>
#include <QStandardPaths>
#include <QSpinBox>
#include <QRadioButton>
#include <QLabel>
#include <QHBoxLayout>
#include <QGridLayout>

#include <algorithm>
#include <memory>

namespace {

const QString kPDFType = QStringLiteral("com.adobe.pdf");
constexpr int kWriteFailed = 512;
// Printing selected pages of a web book shows its preparation from this many pages.
constexpr qint64 kPreparationProgressFrom = 21;

WrenfieldDoc::PrintPanelRunner& printPanelRunner()
{
    static WrenfieldDoc::PrintPanelRunner runner;
    return runner;
}

WrenfieldDoc::PrintOverlayHook& printOverlayHook()
{
    static WrenfieldDoc::PrintOverlayHook hook;
    return hook;
}

WrenfieldDoc::SavePanelRunner& savePanelRunner()
{
    static WrenfieldDoc::SavePanelRunner runner;
    return runner;
}

// The page indexes an item represents, ascending, each once.
QList<qint64> representedPages(QObject* sender)
{
    const QVariant v = wf::ActionRouter::representedObject(sender);
    QList<qint64> pages;
    if (v.metaType() == QMetaType::fromType<QList<qint64>>())
        pages = v.value<QList<qint64>>();
    else
        for (const QVariant& p : v.toList())
            pages.append(p.toLongLong());
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    pages.removeIf([](qint64 p) { return p < 0; });
    return pages;
}

wf::Error writeError(const QString& path)
{
    return wf::Error{wf::NSCocoaErrorDomain, kWriteFailed,
                     QCoreApplication::translate("WrenfieldDoc", "The file “%1” could not be written.")
                         .arg(QFileInfo(path).fileName())};
}

} // namespace

void WrenfieldDoc::setPrintPanelRunner(PrintPanelRunner runner)
{
    printPanelRunner() = std::move(runner);
}

const WrenfieldDoc::PrintPanelRunner& WrenfieldDoc::testPrintPanelRunner()
{
    return printPanelRunner();
}

void WrenfieldDoc::setPrintOverlayHookForTesting(PrintOverlayHook hook)
{
    printOverlayHook() = std::move(hook);
}

void WrenfieldDoc::setSavePanelRunner(SavePanelRunner runner)
{
    savePanelRunner() = std::move(runner);
}

QString WrenfieldDoc::proposedExportName(const QString& bookName, qint64 mode, const QString& extension)
{
    QString name = bookName.isEmpty() ? QStringLiteral("Untitled") : bookName;
    if (mode == kExportNotes)
        name += QStringLiteral("-notes");
    else if (mode == kExportSelectedPages)
        name += QStringLiteral("-pages");
    else if (mode == kExportBookmarkedPages)
        name += QStringLiteral("-bookmarks");
    return extension.isEmpty() ? name : name + QLatin1Char('.') + extension;
}

bool WrenfieldDoc::showsPreparationProgress(bool isPdf, bool wholeBook, qint64 pageCount)
{
    return !isPdf && (wholeBook || pageCount >= kPreparationProgressFrom);
}

// ---- progress on the window -----------------------------------------------------------------------

void WrenfieldDoc::showProgress(double maximum, const QString& label)
{
    if (ITabWindowController* wc = windowController())
        wc->showProgress(maximum, label);
}

void WrenfieldDoc::setProgressValue(double value)
{
    if (ITabWindowController* wc = windowController())
        wc->setProgressValue(value);
}

void WrenfieldDoc::endProgress()
{
    if (ITabWindowController* wc = windowController())
        wc->endProgress();
}

void WrenfieldDoc::endPrinting()
{
    setInPrinting(kNotPrinting);
    _printedIndices.clear();
}

void WrenfieldDoc::reportExportFailure(const wf::Error& error)
{
    wf::AlertRequest request;
    request.style = wf::AlertRequest::Warning;
    request.message = tr("The pages of “%1” could not be exported.").arg(titleName());
    request.informativeText = error.reason;
    request.parent = window();
    wf::Alerts::run(request);
}

// ---- printing -------------------------------------------------------------------------------------------

void WrenfieldDoc::renderPrintedPages(const QList<qint64>& pages, bool showsProgress,
                                      std::function<void(const QByteArray& pdf)> done)
{
    IRealView* view = realView();
    if (!view || !view->canRenderPagesToPDF()) {
        done({});
        return;
    }
    if (showsProgress)
        showProgress(double(pages.isEmpty() ? pageCount() : quint64(pages.size())), tr("Preparing for print ..."));
    QPointer<WrenfieldDoc> self(this);
    view->renderPagesToPDF(
        pages,
        [self, done, showsProgress](const QByteArray& pdf) {
            if (self && showsProgress)
                self->endProgress();
            done(self ? pdf : QByteArray());
        },
        [self, showsProgress](qint64 made) {
            if (self && showsProgress)
                self->setProgressValue(double(made));
        });
}

void WrenfieldDoc::printDocument(QObject* sender)
{
    Q_UNUSED(sender);
    if (inWritingPDF() || !m_realDoc || m_isComic)
        return;
    setInPrinting(kPrintBook);
    if (m_isPDF) {
        // What prints is what the view shows: the reader's annotations too.
        IRealView* view = realView();
        runPrintPanel(m_filePath, {}, {}, view ? view->annotationOverlay({}) : wf::PdfPages::Overlay());
        return;
    }
    QPointer<WrenfieldDoc> self(this);
    renderPrintedPages({}, true, [self](const QByteArray& pdf) {
        if (!self)
            return;
        if (pdf.isEmpty()) {
            self->endPrinting();
            self->reportExportFailure({wf::NSCocoaErrorDomain, kWriteFailed, tr("The pages could not be laid out for printing.")});
            return;
        }
        self->runPrintPanel({}, pdf, {});
    });
}

void WrenfieldDoc::printBook(QObject* sender)
{
    printDocument(sender);
}

void WrenfieldDoc::printSelectedPages(QObject* sender)
{
    printPages(representedPages(sender), kPrintSelectedPages);
}

QList<qint64> WrenfieldDoc::bookmarkedPages() const
{
    return m_bookmarks ? m_bookmarks->bookmarkedPages() : QList<qint64>();
}

void WrenfieldDoc::printBookmarkedPages(QObject* sender)
{
    Q_UNUSED(sender);
    // Comics have no bookmarks to print. (A CHM book's topics print as they are.)
    if (m_isComic)
        return;
    printPages(bookmarkedPages(), kPrintBookmarkedPages);
}

void WrenfieldDoc::exportBookmarksToPDF(QObject* sender)
{
    Q_UNUSED(sender);
    const QList<qint64> pages = bookmarkedPages();
    if (pages.isEmpty() || inWritingPDF() || !m_realDoc || m_isComic)
        return;
    _printedIndices = pages;
    setInPrinting(kExportBookmarkedPages);
    runSavePanel();
}

void WrenfieldDoc::printPages(const QList<qint64>& pages, PrintingMode mode)
{
    // (A comic's pages print as the pictures they are.)
    if (pages.isEmpty() || inWritingPDF() || !m_realDoc)
        return;
    setInPrinting(mode);
    if (m_isPDF) {
        IRealView* view = realView();
        runPrintPanel(m_filePath, {}, pages, view ? view->annotationOverlay(pages) : wf::PdfPages::Overlay());
        return;
    }
    QPointer<WrenfieldDoc> self(this);
    renderPrintedPages(pages, showsPreparationProgress(false, false, pages.size()), [self](const QByteArray& pdf) {
        if (!self)
            return;
        if (pdf.isEmpty()) {
            self->endPrinting();
            return;
        }
        self->runPrintPanel({}, pdf, {});
    });
}

void WrenfieldDoc::runPrintPanel(const QString& pdfPath, const QByteArray& pdfData, const QList<qint64>& pages,
                                 wf::PdfPages::Overlay overlay)
{
    if (printOverlayHook() && !overlay.isEmpty())
        printOverlayHook()(overlay);
    // An encrypted book opens again with the password it was read with.
    const QByteArray password = m_isPDF && m_realDoc ? m_realDoc->documentPassword() : QByteArray();
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(titleName());
    printer->setPageOrientation(wf::PdfPrint::orientationForDocument(pdfPath, pdfData, password));
    QWidget* accessory = nullptr;
    if (const auto& make = BookSheets::makers().makePrintAccessory)
        accessory = make(printer.get());
    // A PDF book prints at its own size; pages made of a web book fit the paper.
    wf::PdfPrint::Options options;
    options.scaling = m_isPDF ? wf::PdfPrint::Scaling::None : wf::PdfPrint::Scaling::EachPage;
    if (accessory) {
        accessory->setProperty("autoRotate", options.autoRotate);
        accessory->setProperty("printScalingMode", int(options.scaling));
    }

    const int sheets = pages.isEmpty() ? wf::PdfPrint::pageCount({pdfPath, pdfData, password}) : int(pages.size());
    // The options page lives as long as the panel that shows it; its values
    // are read before either goes.
    const auto readOptions = [&options](QWidget* page) {
        if (!page)
            return;
        options.autoRotate = page->property("autoRotate").toBool();
        options.scaling = wf::PdfPrint::Scaling(std::clamp(page->property("printScalingMode").toInt(), 0, 2));
    };
    bool accepted = false;
    if (printPanelRunner()) {
        accepted = printPanelRunner()(printer.get(), accessory, window());
        readOptions(accessory);
        delete accessory;
    } else {
        QPrintDialog dialog(printer.get(), window());
        dialog.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintToFile |
                          QAbstractPrintDialog::PrintShowPageSize | QAbstractPrintDialog::PrintCollateCopies);
        if (sheets > 0)
            dialog.setMinMax(1, sheets);
        if (accessory)
            dialog.setOptionTabs({accessory});
        accepted = dialog.exec() == QDialog::Accepted;
        readOptions(accessory);
    }
    if (!accepted) {
        endPrinting();
        return;
    }

    const wf::PdfPrint::Source source{pdfPath, pdfData, password};
    const int total = pages.isEmpty() ? -1 : int(pages.size());
    showProgress(total > 0 ? total : double(pageCount()), tr("Printing ..."));
    QPointer<WrenfieldDoc> self(this);
    // The printer is painted on the worker only; the document hears of each
    // sheet and of the end on the interface thread, if it is still there.
    QThreadPool::globalInstance()->start([self, printer, source, pages, options, overlay] {
        const auto toInterface = [](std::function<void()> call) {
            if (QCoreApplication* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
        };
        wf::Error error;
        // The annotations go onto the pages first; those pages then print.
        wf::PdfPrint::Source printed = source;
        QList<qint64> printedPages = pages;
        // When they can't be laid over, the pages still print, and the
        // reader hears that their notes are not on them.
        QString notesLeftOut;
        if (!overlay.isEmpty()) {
            wf::Error overlayError;
            const QByteArray merged =
                wf::PdfPages::pagesData(source.path, source.data, pages, overlay, &overlayError, source.password);
            if (!merged.isEmpty()) {
                printed = wf::PdfPrint::Source{QString(), merged, QByteArray()};
                printedPages.clear();
            } else {
                notesLeftOut = overlayError.reason.isEmpty()
                                   ? QCoreApplication::translate("WrenfieldDoc", "The notes could not be laid over the pages.")
                                   : overlayError.reason;
            }
        }
        const bool ok = wf::PdfPrint::printPages(
            printed, printedPages, printer.get(), options,
            [self, toInterface](int done, int) {
                toInterface([self, done] {
                    if (self)
                        self->setProgressValue(done);
                });
                return true;
            },
            &error);
        toInterface([self, ok, error, notesLeftOut] {
            if (!self)
                return;
            self->endProgress();
            self->endPrinting();
            if (!ok) {
                self->reportExportFailure(error);
            } else if (!notesLeftOut.isEmpty()) {
                wf::AlertRequest request;
                request.style = wf::AlertRequest::Warning;
                request.message = tr("“%1” was printed without its notes.").arg(self->titleName());
                request.informativeText = notesLeftOut;
                request.parent = self->window();
                wf::Alerts::run(request);
            }
        });
    });
}

// ---- export ---------------------------------------------------------------------------------------------------

void WrenfieldDoc::exportSelectedPages(QObject* sender)
{
    const QList<qint64> pages = representedPages(sender);
    if (pages.isEmpty() || inWritingPDF() || !m_realDoc)
        return;
    _printedIndices = pages;
    setInPrinting(kExportSelectedPages);
    runSavePanel();
}

void WrenfieldDoc::saveDocumentTo(QObject* sender)
{
    if (inWritingPDF() || !m_realDoc || m_isComic)
        return;
    const int tag = wf::ActionRouter::tagOf(sender);
    if (tag == kExportNotes) {
        exportDocumentNotes(sender);
        return;
    }
    if (tag == kExportBookmarkedPages) {
        exportBookmarksToPDF(sender);
        return;
    }
    if (tag != kExportBook && tag != kExportSelectedPages)
        return;
    setInPrinting(tag);
    runSavePanel();
}

void WrenfieldDoc::saveDocumentToPDF(QObject* sender)
{
    if (inWritingPDF() || !m_realDoc || m_isComic)
        return;
    Q_UNUSED(sender);
    setInPrinting(kExportBook);
    runSavePanel();
}

namespace {

// Where the last export of this run went.
QString& lastExportFolder()
{
    static QString folder;
    return folder;
}

// The folder an export panel starts in: where the last export went, else
// the user's documents folder (never the book's own folder, which may be a
// library or a read-only place).
QString exportFolder()
{
    const QString last = lastExportFolder();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

} // namespace

// A row under the file panel's fields: every page, or a range of them.
QWidget* WrenfieldDoc::makeExportRangeRow(ExportRange* range, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* all = new QRadioButton(QCoreApplication::translate("WrenfieldDoc", "All pages"), row);
    all->setObjectName(QStringLiteral("exportAllPages"));
    auto* some = new QRadioButton(QCoreApplication::translate("WrenfieldDoc", "Pages from"), row);
    some->setObjectName(QStringLiteral("exportSomePages"));
    auto* from = new QSpinBox(row);
    from->setObjectName(QStringLiteral("exportFrom"));
    auto* to = new QSpinBox(row);
    to->setObjectName(QStringLiteral("exportTo"));
    const int count = int(std::max<qint64>(1, range->pageCount));
    from->setRange(1, count);
    to->setRange(1, count);
    from->setValue(1);
    to->setValue(count);
    all->setChecked(true);
    from->setEnabled(false);
    to->setEnabled(false);
    layout->addWidget(all);
    layout->addWidget(some);
    layout->addWidget(from);
    layout->addWidget(new QLabel(QCoreApplication::translate("WrenfieldDoc", "to"), row));
    layout->addWidget(to);
    layout->addStretch(1);
    // A last page typed digit by digit passes through numbers below the
    // first page ("12" is "1" first): the range reads it as the first page
    // until it is whole, and the field itself is raised only once the reader
    // has left it. Raising it on each digit made "12" after "2" into "22".
    const auto update = [range, some, from, to] {
        from->setEnabled(some->isChecked());
        to->setEnabled(some->isChecked());
        range->from = some->isChecked() ? from->value() : 0;
        range->to = some->isChecked() ? std::max(from->value(), to->value()) : 0;
    };
    const auto raiseLast = [from, to] {
        if (to->value() < from->value())
            to->setValue(from->value());
    };
    QObject::connect(some, &QRadioButton::toggled, row, update);
    QObject::connect(from, &QSpinBox::valueChanged, row, update);
    QObject::connect(to, &QSpinBox::valueChanged, row, update);
    QObject::connect(from, &QSpinBox::editingFinished, row, raiseLast);
    QObject::connect(to, &QSpinBox::editingFinished, row, raiseLast);
    return row;
}


QString WrenfieldDoc::exportPanelFolder()
{
    return exportFolder();
}

void WrenfieldDoc::rememberPanelFolder(const QString& file)
{
    if (!file.isEmpty())
        lastExportFolder() = QFileInfo(file).absolutePath();
}

QString WrenfieldDoc::runFileSavePanel(const QString& title, const QString& proposedName, const QString& filter,
                                       const QString& suffix)
{
    const QString folder = exportFolder();
    const QString proposed = QDir(folder).filePath(proposedName);
    QString path;
    if (savePanelRunner()) {
        path = savePanelRunner()(proposed, window(), nullptr);
    } else {
        // The panel asks before it replaces a file.
        QFileDialog dialog(window(), title, folder, filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(suffix);
        dialog.selectFile(proposed);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            path = dialog.selectedFiles().constFirst();
    }
    if (!path.isEmpty())
        lastExportFolder() = QFileInfo(path).absolutePath();
    return path;
}

void WrenfieldDoc::runSavePanel()
{
    const QString bookName = QFileInfo(m_filePath).completeBaseName();
    const QString folder = exportFolder();
    const QString proposed = QDir(folder).filePath(proposedExportName(bookName, inPrinting(), QStringLiteral("pdf")));
    // The whole book may be narrowed to some of its pages.
    ExportRange range;
    range.pageCount = qint64(pageCount());
    ExportRange* offered = inPrinting() == kExportBook && range.pageCount > 1 ? &range : nullptr;
    QString path;
    if (savePanelRunner()) {
        path = savePanelRunner()(proposed, window(), offered);
    } else {
        // The panel itself asks before replacing a file, also one named by
        // the extension it adds. (Our own panel, to carry the page range.)
        QFileDialog dialog(window(), tr("Export PDF"), folder, tr("PDF Documents (*.pdf)"));
        dialog.setOption(QFileDialog::DontUseNativeDialog, offered != nullptr);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(QStringLiteral("pdf"));
        dialog.selectFile(proposed);
        if (offered)
            if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
                grid->addWidget(makeExportRangeRow(offered, &dialog), grid->rowCount(), 0, 1, grid->columnCount());
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            path = dialog.selectedFiles().constFirst();
    }
    if (path.isEmpty()) {
        endPrinting();
        return;
    }
    lastExportFolder() = QFileInfo(path).absolutePath();
    if (offered && range.from > 0) {
        // Some pages only: exported as chosen pages are.
        const qint64 first = std::clamp<qint64>(range.from, 1, range.pageCount);
        const qint64 last = std::clamp<qint64>(std::max(range.to, first), first, range.pageCount);
        _printedIndices.clear();
        for (qint64 p = first; p <= last; ++p)
            _printedIndices.append(p - 1);
        if (first > 1 || last < range.pageCount)
            setInPrinting(kExportSelectedPages);
    }
    QPointer<WrenfieldDoc> self(this);
    writeToURL(QUrl::fromLocalFile(path), kPDFType, [self](bool ok, const wf::Error& error) {
        if (!self)
            return;
        self->endPrinting();
        if (!ok)
            self->reportExportFailure(error);
    });
}

void WrenfieldDoc::writeToURL(const QUrl& url, const QString& type,
                              std::function<void(bool ok, const wf::Error& error)> done)
{
    const QString path = url.toLocalFile();
    if (type != kPDFType) {
        wf::Error error;
        const QByteArray data = dataOfType(type, &error);
        if (data.isEmpty()) {
            done(false, error);
            return;
        }
        done(wf::writeFileAtomically(path, data), writeError(path));
        return;
    }
    const qint64 mode = inPrinting();
    const QList<qint64> indices = _printedIndices;
    QPointer<WrenfieldDoc> self(this);

    if (m_isPDF && (mode == kExportBook || mode == kExportSelectedPages || mode == kExportBookmarkedPages)) {
        // The book file (it may be large) or its page copies are written on
        // a worker; the document hears of the end.
        // The reader's annotations go onto the pages they are on, as they show.
        const bool wholeFile = mode == kExportBook;
        const QString source = m_filePath;
        const QByteArray password = m_realDoc ? m_realDoc->documentPassword() : QByteArray();
        IRealView* view = realView();
        const wf::PdfPages::Overlay overlay =
            view ? view->annotationOverlay(wholeFile ? QList<qint64>() : indices) : wf::PdfPages::Overlay();
        showProgress(double(wholeFile ? qint64(pageCount()) : indices.size()), tr("Exporting PDF ..."));
        QThreadPool::globalInstance()->start([self, wholeFile, source, password, indices, path, done, overlay] {
            wf::Error error;
            const bool ok = wholeFile ? wf::PdfPages::writeDocument(source, path, &error, password, {}, overlay)
                                      : wf::PdfPages::writePages(source, indices, path, &error, password, {}, overlay);
            if (QCoreApplication* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    app,
                    [self, ok, error, done] {
                        if (self)
                            self->endProgress();
                        done(ok, error);
                    },
                    Qt::QueuedConnection);
        });
        return;
    }
    const bool wholeBook = mode == kExportBook;
    if (!wholeBook && mode != kExportSelectedPages && mode != kExportBookmarkedPages) {
        done(false, wf::Error{wf::NSCocoaErrorDomain, kWriteFailed, tr("There is nothing to export.")});
        return;
    }
    if (!wholeBook && indices.isEmpty()) {
        done(false, wf::Error{wf::NSCocoaErrorDomain, kWriteFailed, tr("There are no pages to export.")});
        return;
    }
    IRealView* view = realView();
    if (!view || !view->canRenderPagesToPDF()) {
        done(false, wf::Error{wf::NSCocoaErrorDomain, kWriteFailed, tr("The book is not laid out in pages yet.")});
        return;
    }
    const double count = wholeBook ? double(pageCount()) : double(indices.size());
    showProgress(count * 2, tr("Exporting PDF ..."));
    // The first half of the bar is the pages being made, the second the file written.
    const auto made = [self](qint64 pages) {
        if (self)
            self->setProgressValue(double(pages));
    };
    view->renderPagesToPDF(wholeBook ? QList<qint64>() : indices, [self, path, count, done](const QByteArray& pdf) {
        if (!self) {
            done(false, wf::Error{wf::NSCocoaErrorDomain, kWriteFailed, QString()});
            return;
        }
        self->setProgressValue(count);
        bool ok = !pdf.isEmpty();
        wf::Error error{wf::NSCocoaErrorDomain, kWriteFailed, tr("The pages could not be laid out for printing.")};
        if (ok) {
            ok = wf::writeFileAtomically(path, pdf);
            error = writeError(path);
        }
        self->setProgressValue(count * 2);
        self->endProgress();
        done(ok, ok ? wf::Error() : error);
    }, made);
}

QByteArray WrenfieldDoc::dataOfType(const QString& type, wf::Error* error) const
{
    if (type == QLatin1String("csscache") && m_xmlBook)
        return m_xmlBook->cssCache();
    if (type == kPDFType && m_isPDF) {
        QFile f(m_filePath);
        if (f.open(QIODevice::ReadOnly))
            return f.readAll();
    }
    if (type == QLatin1String("public.rtf") || type == QLatin1String("rtf")) {
        if (const std::unique_ptr<QTextDocument> notes = allNotesText(); notes && !notes->isEmpty())
            return wf::RTFText::rtfFromTextDocument(*notes);
    }
    wf::setError(error, QStringLiteral("NSOSStatusErrorDomain"), -4, QString());
    return {};
}
