#pragma once
// A PDF book opened in a launched application, with its view and reader.
#include "app/CDocumentController.h"
#include "app/IDocContentsViewController.h"
#include "app/WrenfieldDoc.h"
#include "pdf/CPDFDocument.h"
#include "pdf/CPDFView.h"
#include "support/LaunchedApp.h"
#include "support/TestSupport.h"

namespace pdftest {

struct OpenedBook {
    WrenfieldDoc* doc = nullptr;
    CPDFView* view = nullptr;
    wf::CPDFDocument* pdf = nullptr;
};

// The book at path opened as a reader opens it, once its notes are read;
// all null when it did not open.
inline OpenedBook openBook(wftest::LaunchedApp& app, const QString& path)
{
    OpenedBook b;
    app.services()->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path));
    auto* c = CDocumentController::sharedDocumentController();
    b.doc = c && c->documentCount() ? qobject_cast<WrenfieldDoc*>(c->documents().last()) : nullptr;
    IDocContentsViewController* controller = b.doc ? b.doc->docViewController() : nullptr;
    b.view = controller ? dynamic_cast<CPDFView*>(controller->realView()) : nullptr;
    b.pdf = b.doc ? static_cast<wf::CPDFDocument*>(b.doc->pdfDoc()) : nullptr;
    if (!b.view || !b.pdf || !wftest::waitUntil([&] { return !b.pdf->isReadingNotes(); }))
        return {};
    return b;
}

} // namespace pdftest
