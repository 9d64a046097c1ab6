#pragma once
// A PDF book opened in a launched application, with its view and reader;
// a box drawn on its page with one of the view's tools.
#include <QApplication>
#include <QMouseEvent>
#include <QTest>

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

// A box drawn with an annotation tool on the first page, as a user does:
// press, a few moves, release (page points, y up).
inline void drawWithTool(CPDFView* view, qint64 kind, QPointF from, QPointF to)
{
    view->goToPageByIndex(0);
    view->setToolMode(5);
    view->setAnnotationMode(kind);
    QWidget* vp = view->viewport();
    const QPoint a = view->convertPointFromPage(from, 0).toPoint();
    const QPoint b = view->convertPointFromPage(to, 0).toPoint();
    QTest::mousePress(vp, Qt::LeftButton, {}, a);
    for (int i = 1; i <= 4; ++i) {
        const QPointF p = a + (b - a) * i / 4;
        QMouseEvent move(QEvent::MouseMove, p, vp->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(vp, &move);
    }
    QTest::mouseRelease(vp, Qt::LeftButton, {}, b);
    QCoreApplication::processEvents();
}

} // namespace pdftest
