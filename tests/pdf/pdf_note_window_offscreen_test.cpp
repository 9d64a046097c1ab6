// A PDF note in a book window: it opens in the window's note pop-up, which
// keeps the page-turn overlay away while it is open, and a page turn takes
// it down with its text saved.
#include <gtest/gtest.h>

#include <QFile>
#include <QPointer>
#include <QSignalBlocker>
#include <QTest>
#include <QTextEdit>

#include <optional>

#include "annotations/CPDFAnnotation.h"
#include "app/CDocumentController.h"
#include "app/IDocContentsViewController.h"
#include "app/WrenfieldDoc.h"
#include "pdf/CPDFDocument.h"
#include "pdf/CPDFView.h"
#include "pdf_fixtures.h"
#include "reader/BookWindowController.h"
#include "reader/CNotePopWindow.h"
#include "support/LaunchedApp.h"
#include "support/TestSupport.h"

TEST(PDFNoteWindow, OpensInTheWindowsPopUpKeepsTheOverlayAwayAndGoesWithThePageItsTextSaved)
{
    wftest::LaunchedApp app;
    app.recordAlerts();
    const QString path = app.folder("books") + "/book.pdf";
    QFile::remove(path);
    ASSERT_TRUE(QFile::copy(pdftest::fixture("book.pdf"), path));
    app.services()->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path));
    auto* controller = CDocumentController::sharedDocumentController();
    ASSERT_TRUE(controller && controller->documentCount());
    auto* doc = qobject_cast<WrenfieldDoc*>(controller->documents().last());
    ASSERT_TRUE(doc);
    IDocContentsViewController* content = doc->docViewController();
    auto* view = content ? dynamic_cast<CPDFView*>(content->realView()) : nullptr;
    ASSERT_TRUE(view);
    BookWindowController* window = BookWindowController::forReadingView(view);
    ASSERT_TRUE(window);
    auto* pdf = static_cast<wf::CPDFDocument*>(doc->pdfDoc());

    view->setDisplayMode(0);
    view->goToPageByIndex(0);
    QCoreApplication::processEvents();
    auto note = view->addAnnotationWithType(wf::kNoteAnnotation, pdf->page(0), QRectF(300, 400, 16, 16));
    ASSERT_TRUE(note);
    view->_editAnnotation(note, true);
    QPointer<CNotePopWindow> pop = view->notePopup();
    ASSERT_TRUE(pop);
    EXPECT_TRUE(pop->isWindow());
    EXPECT_EQ(window->notePopWindow(), pop);
    EXPECT_TRUE(window->isNotePopShown());

    // At the page's right edge the overlay would offer the next page; not
    // over a note being typed.
    const QPoint edge(view->width() - 30, view->height() / 2);
    window->toggleOperationsWindow(view, edge);
    EXPECT_FALSE(window->isFlipOverlayShown());

    QTest::keyClicks(pop->textView(), "first page");
    EXPECT_EQ(note->contents(), "first page");
    {
        const QSignalBlocker quiet(pop->textView());
        pop->textView()->setPlainText("first page, and more");
    }
    view->goToPageByIndex(1);
    EXPECT_EQ(note->contents(), "first page, and more");
    EXPECT_FALSE(window->isNotePopShown());
    EXPECT_TRUE(wftest::waitUntil([&] { return pop.isNull(); }, 5000));
    EXPECT_FALSE(view->notePopup());

    window->toggleOperationsWindow(view, edge);
    EXPECT_TRUE(window->isFlipOverlayShown());
    window->dismissFlipOverlayWindow();
}
