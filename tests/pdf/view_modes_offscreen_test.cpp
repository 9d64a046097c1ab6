// A PDF book's window in presentation (entered from the View menu's command,
// left with Escape, the window put back as it was), and its display options
// from the Layout button (the layout and zoom; no text controls).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <optional>

#include "app/CDocumentController.h"
#include "app/IDocContentsViewController.h"
#include "app/WrenfieldDoc.h"
#include "foundation/Cursors.h"
#include "foundation/MAAttachedWindow.h"
#include "pdf/CPDFView.h"
#include "pdf_fixtures.h"
#include "platform/ActionRouter.h"
#include "reader/BookWindowController.h"
#include "reader/CBookWindow.h"
#include "reader/CDisplayOptionsController.h"
#include "reader/DocContentsViewController.h"
#include "support/LaunchedApp.h"
#include "support/TestSupport.h"

namespace {

// Opens a private copy of a PDF book in a launched app before each test and hands over the
// document, its window and its PDF view. The three pointers are borrowed from the running app, so
// they are good only until TearDown resets it.
class PDFViewModes : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Built here and not with the fixture, so that TearDown can end the app at a chosen
        // moment, after the options are closed.
        app.emplace();
        app->recordAlerts();
        const QString path = app->folder("books") + "/book.pdf";
        // QFile::copy refuses to overwrite, so a book.pdf already at that path has to go first.
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(pdftest::fixture("book.pdf"), path));
        doc = app->open(path);
        ASSERT_TRUE(doc);
        window = dynamic_cast<BookWindowController*>(doc->windowController());
        view = dynamic_cast<CPDFView*>(doc->docViewController()->realView());
        // A cast to the wrong type gives null. A fatal failure in SetUp skips the test body, so
        // the tests use window and view without checking them again; TearDown still runs.
        ASSERT_TRUE(window && view);
    }
    void TearDown() override
    {
        // A test may end, or stop at a failed ASSERT, with the options still open; they are closed
        // while the window they belong to still exists.
        if (auto* options = CDisplayOptionsController::current())
            options->displayOptionsQuit();
        app.reset();
    }

    std::optional<wftest::LaunchedApp> app;
    WrenfieldDoc* doc = nullptr;
    BookWindowController* window = nullptr;
    CPDFView* view = nullptr;
};

} // namespace

TEST_F(PDFViewModes, PresentationIsEnteredFromTheCommandAndLeftWithEscape)
{
    CBookWindow* host = window->bookWindow();
    ASSERT_TRUE(host);
    auto* content = dynamic_cast<DocContentsViewController*>(doc->docViewController());
    ASSERT_TRUE(content);
    ASSERT_TRUE(content->sidebarPane()->isVisible());
    // A page other than the first, so that the checks after entering and after leaving show that
    // the place was kept and not reset.
    view->goToPageByIndex(3);

    QAction item;
    wf::ActionRouter::setAction(&item, "togglePresentationMode", 0);
    ASSERT_TRUE(window->respondsToAction("togglePresentationMode"));
    // Validating does two things: it answers whether the command can be used and writes the title
    // that fits the present state into the item, which began with no text.
    EXPECT_EQ(window->validateAction("togglePresentationMode", &item), 1);
    EXPECT_EQ(item.text(), "Enter Presentation");
    window->performAction("togglePresentationMode", &item);

    // Window, document and view each answer for presentation themselves, so all three are asked,
    // here and after leaving.
    EXPECT_TRUE(window->inPresentation());
    EXPECT_TRUE(doc->inPresentationMode());
    EXPECT_TRUE(view->inPresentationMode());
    EXPECT_TRUE(host->windowState() & Qt::WindowFullScreen);
    EXPECT_FALSE(window->toolbar()->isVisible());
    EXPECT_FALSE(content->sidebarPane()->isVisible());
    EXPECT_TRUE(host->isChromeHidden());
    EXPECT_EQ(view->currentPageIndex(), 3u);
    window->validateAction("togglePresentationMode", &item);
    EXPECT_EQ(item.text(), "Exit Presentation");

    // Escape, wherever the focus is in the tab, leaves it.
    QApplication::setActiveWindow(host);
    // A widget gets the keyboard focus only inside the active window, hence the activation first.
    // The key is then sent to the view, although it is the window that must leave presentation.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_FALSE(window->inPresentation());
    EXPECT_FALSE(doc->inPresentationMode());
    EXPECT_FALSE(view->inPresentationMode());
    EXPECT_FALSE(host->windowState() & Qt::WindowFullScreen);
    EXPECT_TRUE(window->toolbar()->isVisible());
    EXPECT_TRUE(content->sidebarPane()->isVisible());
    EXPECT_FALSE(host->isChromeHidden());
    EXPECT_EQ(view->currentPageIndex(), 3u);
    // A second Escape is no longer the window's.
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_FALSE(host->windowState() & Qt::WindowFullScreen);

    // In and out again by the command; closing the tab leaves it too.
    window->togglePresentationMode();
    EXPECT_TRUE(window->inPresentation());
    window->togglePresentationMode();
    EXPECT_FALSE(window->inPresentation());
    // The third toggle since Escape: in, out, and in again, so the close below meets a window that
    // is still in presentation.
    window->togglePresentationMode();
    window->windowWillClose();
    EXPECT_FALSE(doc->inPresentationMode());
}

TEST_F(PDFViewModes, DisplayOptionsOfAPDFBookOfferTheLayoutAndZoomOnly)
{
    QToolButton* layout = window->tbLayoutButtons();
    ASSERT_TRUE(layout);
    layout->click();
    CDisplayOptionsController* options = CDisplayOptionsController::current();
    ASSERT_TRUE(options);
    DisplayOptionsViewController* controls = options->viewController();
    EXPECT_TRUE(layout->isChecked());
    EXPECT_TRUE(options->popover()->isVisible());
    // Only one at a time.
    layout->click();
    // The same object as before: a second click neither replaces the open options with new ones
    // nor leaves none.
    EXPECT_EQ(CDisplayOptionsController::current(), options);

    EXPECT_EQ(controls->bookLabel()->text(), "Book: book");
    // isVisibleTo asks whether the control itself is hidden within the panel, so the answer
    // doesn't depend on the popover being on screen.
    EXPECT_FALSE(controls->lineHeightSlider()->isVisibleTo(controls));
    EXPECT_FALSE(controls->marginSlider()->isVisibleTo(controls));
    EXPECT_FALSE(controls->textFontPop()->isVisibleTo(controls));
    // The ids of the layout buttons are the display mode numbers themselves, so button 2 below
    // must give display mode 2.
    EXPECT_EQ(controls->layoutSeg()->checkedId(), int(view->displayMode()));

    // The layout reaches the view at once, and is kept with the book.
    controls->layoutSeg()->button(2)->click();
    EXPECT_EQ(view->displayMode(), 2);
    // Saved explicitly before the preference is read back, so the check doesn't depend on when a
    // save would come by itself.
    doc->saveBookPreferences(true);
    EXPECT_EQ(doc->getPreferenceWithKey("display mode").toLongLong(), 2);
    // A change made elsewhere moves the control.
    view->setDisplayMode(0);
    EXPECT_EQ(controls->layoutSeg()->checkedId(), 0);

    // Zoom: the button names the scale.
    view->setScaleFactor(1.0);
    controls->updateZoomFactor();
    EXPECT_EQ(controls->zoomBtn()->text(), "100%");

    options->popover()->hide();  // a click outside
    // Lets work queued by the hiding run before the controller and the button are checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(CDisplayOptionsController::current());
    EXPECT_FALSE(layout->isChecked());
}

TEST_F(PDFViewModes, ThePointerNearAPagesEdgeOffersThePageTurnOverlay)
{
    view->setDisplayMode(0);
    view->goToPageByIndex(3);
    QWidget* vp = view->viewport();
    // Sends a move with no button held straight to the viewport. sendEvent returns after delivery,
    // so the overlay can be checked on the next line.
    const auto moveTo = [&](QPoint p) {
        QMouseEvent move(QEvent::MouseMove, p, vp->mapToGlobal(p), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(vp, &move);
    };
    const int middle = view->height() / 2;
    // Near the right edge: the overlay turns to the next page.
    moveTo(vp->mapFrom(view, QPoint(view->width() - 40, middle)));
    ASSERT_TRUE(window->isFlipOverlayShown());
    // Direction 1 turns forward and 0 back: from page index 3 the first click gives 4, and the one
    // at the left edge gives 3 again.
    EXPECT_EQ(window->flipOverlayDirection(), 1);
    auto* turn = window->flipOverlay()->findChild<QToolButton*>("turnButton");
    ASSERT_TRUE(turn);
    turn->click();
    EXPECT_EQ(view->currentPageIndex(), 4u);
    // Away from the edges it goes; near the left edge it turns back.
    moveTo(vp->mapFrom(view, QPoint(view->width() / 2, middle)));
    EXPECT_FALSE(window->isFlipOverlayShown());
    moveTo(vp->mapFrom(view, QPoint(20, middle)));
    ASSERT_TRUE(window->isFlipOverlayShown());
    EXPECT_EQ(window->flipOverlayDirection(), 0);
    window->flipOverlay()->findChild<QToolButton*>("turnButton")->click();
    EXPECT_EQ(view->currentPageIndex(), 3u);
    // Taken away before the layout changes, so that an overlay found below could only come from
    // the new move.
    window->dismissFlipOverlayWindow();

    // Scrolling layouts have no page turns.
    view->setDisplayMode(1);
    // The same spot that brought up the overlay in display mode 0; only the layout differs.
    moveTo(vp->mapFrom(view, QPoint(view->width() - 40, middle)));
    EXPECT_FALSE(window->isFlipOverlayShown());
}

TEST_F(PDFViewModes, TheZoomToolShowsAMagnifierInOrOutWithShift)
{
    view->setToolMode(4);
    QWidget* vp = view->viewport();
    const QPoint onPage = view->convertPointFromPage(QPointF(100, 100), view->currentPageIndex()).toPoint();
    // The modifiers travel in the event itself, so no key has to be pressed; the cursor is read as
    // soon as the move has been handled.
    const auto moveWith = [&](Qt::KeyboardModifiers mods) {
        QMouseEvent move(QEvent::MouseMove, onPage, vp->mapToGlobal(onPage), Qt::NoButton, Qt::NoButton, mods);
        QApplication::sendEvent(vp, &move);
        return vp->cursor();
    };
    // Compares what is seen, the hot spot and the pixels, by way of QImage because QPixmap has no
    // comparison of its own.
    const auto same = [](const QCursor& a, const QCursor& b) {
        return a.hotSpot() == b.hotSpot() && a.pixmap().toImage() == b.pixmap().toImage();
    };
    const QCursor in = moveWith(Qt::NoModifier);
    EXPECT_TRUE(same(in, NSCursor_Utils::zoomInCursor()));
    EXPECT_EQ(in.hotSpot(), QPoint(6, 6));
    EXPECT_TRUE(same(moveWith(Qt::ShiftModifier), NSCursor_Utils::zoomOutCursor()));
    // Without this, one picture used for both cursors would pass the two checks above.
    EXPECT_FALSE(same(NSCursor_Utils::zoomInCursor(), NSCursor_Utils::zoomOutCursor()));
    // Made once: the same cursor every time.
    EXPECT_EQ(&NSCursor_Utils::zoomInCursor(), &NSCursor_Utils::zoomInCursor());
}
