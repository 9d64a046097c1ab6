// A comic opened through the application's own road: it shows in the comic
// view of its tab, in name order, in all four display modes (told by the
// colours of the numbered fixture pages), turns pages with the keys and by
// scrolling the web pages, zooms, shows its page in the window's label, and
// comes back at the same page, layout and zoom when opened again. Every
// archive kind opens; a file that is no comic fails with an alert and
// leaves nothing open. The page-turn overlay at a page's edge turns the
// page, and goes with its tab.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWebEngineScript>
#include <QWebEngineView>

#include "app/CDocumentController.h"
#include "app/WrenfieldDoc.h"
#include "platform/Alerts.h"
#include "reader/BookWindowController.h"
#include "reader/CBookWindow.h"
#include "reader/ComicContentSession.h"
#include "reader/ComicContentView.h"
#include "reader/ComicView.h"
#include "reader/DocContentsViewController.h"
#include "support/LaunchedApp.h"
#include "support/TestSupport.h"
#include "../formats/comic_fixtures.h"

#include <optional>

namespace {

class ComicReadingEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.emplace();
        app->recordAlerts();
        app->folder("books");
    }
    void TearDown() override { app.reset(); }

    QString book(const QString& fixture, const QString& name)
    {
        const QString path = app->root() + "/books/" + name;
        if (!QFile::exists(path)) {
            EXPECT_TRUE(QFile::copy(comictest::fixture(fixture), path));
        }
        return path;
    }
    // Opens the file; the comic's document, or null.
    WrenfieldDoc* open(const QString& path)
    {
        WrenfieldDoc* doc = app->open(path);
        if (!doc || !doc->comicDoc() || !dynamic_cast<ComicContentSession*>(doc->bookContent()))
            return nullptr;
        return doc;
    }
    static DocContentsViewController* controllerOf(WrenfieldDoc* doc)
    {
        return dynamic_cast<DocContentsViewController*>(doc->docViewController());
    }
    static ComicView* viewOf(WrenfieldDoc* doc)
    {
        DocContentsViewController* c = controllerOf(doc);
        return c ? c->comicView() : nullptr;
    }

    // The page number shown at a point of the view in front (fractions of
    // its size); 0 for the background.
    static int pageAt(ComicView* view, double x, double y)
    {
        QApplication::processEvents();
        QWidget* front = view->frontView();
        const QImage shot = front->grab().toImage();
        if (shot.isNull())
            return -1;
        return comictest::pageNumberOfColour(shot.pixelColor(int(x * shot.width()), int(y * shot.height())));
    }
    // Waits until the page at the point is the one given (web pages load
    // and paint a while after they are asked for).
    static bool showsPage(ComicView* view, double x, double y, int page)
    {
        return wftest::waitUntil([&] { return pageAt(view, x, y) == page; }, 15000);
    }

    // The pointer moved near the right edge of the view's page, as the
    // reader moves it there.
    static bool pointNearRightEdge(ComicView* view)
    {
        auto* scroll = view->findChild<QScrollArea*>();
        if (!scroll)
            return false;
        QWidget* vp = scroll->viewport();
        const QPoint nearRight = vp->mapFrom(view, QPoint(view->width() - 30, view->height() / 2));
        QMouseEvent move(QEvent::MouseMove, nearRight, vp->mapToGlobal(nearRight), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(vp, &move);
        return true;
    }

    std::optional<wftest::LaunchedApp> app;
};

} // namespace

TEST_F(ComicReadingEndToEnd, ShowsThePagesInOrderInEveryModeAndComesBackWhereItWasLeft)
{
    const QString path = book("pages.cbz", "Comic Test.cbz");
    WrenfieldDoc* doc = open(path);
    ASSERT_TRUE(doc);
    ComicView* view = viewOf(doc);
    ASSERT_TRUE(view);
    DocContentsViewController* controller = controllerOf(doc);
    EXPECT_EQ(doc->realView(), static_cast<IRealView*>(view));
    EXPECT_EQ(doc->pageCount(), 5u);
    ASSERT_TRUE(wftest::waitUntil([&] { return view->isVisible() && view->width() > 100; }));
    // A comic has no contents: its sidebar shows the page thumbnails.
    EXPECT_EQ(controller->selectedSideGroup(), 4);

    // Stored in reverse name order, shown in name order, one page at a time.
    EXPECT_EQ(view->displayMode(), 0);
    EXPECT_TRUE(controller->pageControllerOn());
    EXPECT_TRUE(showsPage(view, 0.5, 0.5, 1));
    EXPECT_EQ(controller->getBookPageLabel(), QStringLiteral("Page 1 (5)"));
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_TRUE(showsPage(view, 0.5, 0.5, 2));
    EXPECT_EQ(controller->getBookPageLabel(), QStringLiteral("Page 2 (5)"));

    // Two pages: index 1 closes the first spread.
    controller->changeLayoutByTag(102);
    EXPECT_EQ(view->displayMode(), 2);
    EXPECT_TRUE(showsPage(view, 0.4, 0.5, 1));
    EXPECT_TRUE(showsPage(view, 0.6, 0.5, 2));
    // A spread has one page number, whichever of its pages was gone to.
    EXPECT_EQ(controller->getBookPageLabel(), QStringLiteral("Page 1 (5)"));
    for (const qint64 index : {2, 3}) {
        view->goToPageByIndex(index);
        EXPECT_EQ(controller->getBookPageLabel(), QStringLiteral("Page 3 (5)")) << index;
    }
    view->goToPageByIndex(1);

    // All pages in a column, as a web page, at the current page.
    controller->changeLayoutByTag(101);
    EXPECT_EQ(view->displayMode(), 1);
    EXPECT_FALSE(controller->pageControllerOn());
    EXPECT_EQ(view->frontView(), view->webView());
    EXPECT_TRUE(showsPage(view, 0.5, 0.5, 2));
    view->goToPageByIndex(3);
    EXPECT_TRUE(showsPage(view, 0.5, 0.5, 4));
    // Steps move the web page too.
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(view->currentPageIndex(), 4u);
    EXPECT_TRUE(showsPage(view, 0.5, 0.5, 5));
    // Scrolling the page moves the page number.
    view->webView()->page()->runJavaScript(QStringLiteral("window.scrollTo(0, 2 * window.innerHeight);"),
                                           QWebEngineScript::ApplicationWorld);
    EXPECT_TRUE(wftest::waitUntil([&] { return view->currentPageIndex() == 2; }, 15000));
    EXPECT_EQ(controller->getBookPageLabel(), QStringLiteral("Page 3 (5)"));
    EXPECT_TRUE(showsPage(view, 0.5, 0.5, 3));
    // The web modes do not zoom.
    EXPECT_FALSE(view->canZoomIn());

    // Spreads as a web page: index 2 shows pages 3 and 4.
    controller->changeLayoutByTag(103);
    EXPECT_TRUE(showsPage(view, 0.45, 0.5, 3));
    EXPECT_TRUE(showsPage(view, 0.55, 0.5, 4));
    // The right page of a spread stays current while the spread shows.
    view->goToPageByIndex(3);
    QSignalSpy reported(view, &ComicView::webPageReported);
    view->webView()->page()->runJavaScript(QStringLiteral("window.scrollBy(0, 1);"),
                                           QWebEngineScript::ApplicationWorld);
    EXPECT_TRUE(wftest::waitUntil([&] { return !reported.isEmpty(); }, 15000));
    EXPECT_EQ(reported.first().first().toLongLong(), 2);
    EXPECT_EQ(view->currentPageIndex(), 3u);
    view->goToPageByIndex(4);
    EXPECT_TRUE(showsPage(view, 0.45, 0.5, 5));
    EXPECT_TRUE(showsPage(view, 0.55, 0.5, 0));

    // Back to one page, zoomed in; all of it kept for the next opening.
    view->goToPageByIndex(2);
    controller->changeLayoutByTag(100);
    EXPECT_TRUE(showsPage(view, 0.5, 0.5, 3));
    view->zoomIn();
    EXPECT_DOUBLE_EQ(view->scaleFactor(), 1.15);
    app->closeAllDocuments();

    doc = open(path);
    ASSERT_TRUE(doc);
    view = viewOf(doc);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->displayMode(), 0);
    EXPECT_EQ(view->currentPageIndex(), 2u);
    EXPECT_NEAR(view->scaleFactor(), 1.15, 1e-6);
    EXPECT_TRUE(showsPage(view, 0.5, 0.2, 3));
    EXPECT_TRUE(app->alerts().isEmpty());
}

TEST_F(ComicReadingEndToEnd, EveryArchiveKindOpensAndOtherFilesFailWithAnAlert)
{
    const struct {
        const char* fixture;
        const char* name;
    } comics[] = {{"pages.cbr", "a.cbr"}, {"pages5.cbr", "b.cbr"}, {"pages.cb7", "c.cb7"}, {"pages.cbt", "d.cbt"}};
    for (const auto& c : comics) {
        SCOPED_TRACE(c.name);
        WrenfieldDoc* doc = open(book(QString::fromLatin1(c.fixture), QString::fromLatin1(c.name)));
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->pageCount(), 5u);
        ComicView* view = viewOf(doc);
        ASSERT_TRUE(view);
        EXPECT_TRUE(showsPage(view, 0.5, 0.5, 1));
        QTest::keyClick(view, Qt::Key_End);  // the last page, and Home the first
        EXPECT_TRUE(showsPage(view, 0.5, 0.5, 5));
        QTest::keyClick(view, Qt::Key_Home);
        EXPECT_TRUE(showsPage(view, 0.5, 0.5, 1));
        QTest::keyClick(view, Qt::Key_Space);
        EXPECT_TRUE(showsPage(view, 0.5, 0.5, 2));
        app->closeAllDocuments();
    }
    EXPECT_TRUE(app->alerts().isEmpty());

    for (const char* name : {"nopages.cbz", "mtree.cbz", "bomb.cbz"}) {
        SCOPED_TRACE(name);
        app->alerts().clear();
        const QString path = book(QString::fromLatin1(name), QString::fromLatin1(name));
        app->services()->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path));
        wftest::flushDeletes();
        auto* c = CDocumentController::sharedDocumentController();
        if (QString::fromLatin1(name) == QLatin1String("bomb.cbz")) {
            // Its pages that can't be read say so on a page of their own;
            // the others show.
            ASSERT_EQ(c->documentCount(), 1);
            auto* doc = qobject_cast<WrenfieldDoc*>(c->documents().first());
            ASSERT_TRUE(doc && viewOf(doc));
            EXPECT_TRUE(showsPage(viewOf(doc), 0.5, 0.5, 0));
            const QImage shot = viewOf(doc)->grab().toImage();
            EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() / 8), QColor(236, 236, 236));
            viewOf(doc)->goToPageByIndex(2);
            EXPECT_TRUE(showsPage(viewOf(doc), 0.5, 0.5, 1));
            app->closeAllDocuments();
            continue;
        }
        EXPECT_EQ(c->documentCount(), 0);
        ASSERT_EQ(app->alerts().size(), 1);
        EXPECT_TRUE(app->alerts().first().message.contains(QString::fromLatin1(name)));
    }
}

TEST_F(ComicReadingEndToEnd, ThePointerNearAPagesEdgeOffersThePageTurnOverlay)
{
    WrenfieldDoc* doc = open(book("pages.cbz", "Overlay Test.cbz"));
    ASSERT_TRUE(doc);
    ComicView* view = viewOf(doc);
    ASSERT_TRUE(view);
    ASSERT_TRUE(wftest::waitUntil([&] { return view->isVisible() && view->width() > 100; }));
    ASSERT_EQ(view->displayMode(), 0);
    EXPECT_TRUE(showsPage(view, 0.5, 0.5, 1));
    auto* window = dynamic_cast<BookWindowController*>(doc->windowController());
    ASSERT_TRUE(window);
    ASSERT_TRUE(pointNearRightEdge(view));
    ASSERT_TRUE(window->isFlipOverlayShown());
    EXPECT_EQ(window->flipOverlayDirection(), 1);
    window->flipOverlay()->findChild<QToolButton*>("turnButton")->click();
    EXPECT_TRUE(showsPage(view, 0.5, 0.5, 2));
    window->dismissFlipOverlayWindow();
}

// The overlay goes with its tab: another tab chosen (Ctrl+PgDn), it is
// gone, and its button turns no page of the book out of sight.
TEST_F(ComicReadingEndToEnd, ThePageTurnOverlayGoesWithItsTab)
{
    WrenfieldDoc* doc = open(book("pages.cbz", "First Tab.cbz"));
    ASSERT_TRUE(doc);
    ComicView* view = viewOf(doc);
    ASSERT_TRUE(view);
    ASSERT_TRUE(wftest::waitUntil([&] { return view->isVisible() && view->width() > 100; }));
    EXPECT_TRUE(showsPage(view, 0.5, 0.5, 1));
    const QString second = book("pages.cbz", "Second Tab.cbz");
    app->services()->openDocumentWithContentsOfURL(QUrl::fromLocalFile(second));
    auto* bookWindow = qobject_cast<CBookWindow*>(doc->window());
    ASSERT_TRUE(bookWindow);
    ASSERT_TRUE(wftest::waitUntil([&] { return bookWindow->tabBar()->count() == 2; }));
    bookWindow->setCurrentController(dynamic_cast<BookWindowController*>(doc->windowController()));
    ASSERT_TRUE(wftest::waitUntil([&] { return view->isVisible(); }));

    auto* window = dynamic_cast<BookWindowController*>(doc->windowController());
    ASSERT_TRUE(window);
    ASSERT_TRUE(pointNearRightEdge(view));
    ASSERT_TRUE(window->isFlipOverlayShown());
    QPointer<QWidget> overlay = window->flipOverlay();
    QPointer<QToolButton> turn = overlay->findChild<QToolButton*>("turnButton");
    ASSERT_TRUE(turn);

    bookWindow->selectNeighbourTab(1);
    ASSERT_TRUE(wftest::waitUntil([&] { return !view->isVisible(); }));
    EXPECT_FALSE(window->isFlipOverlayShown());
    EXPECT_TRUE(!overlay || !overlay->isVisible());
    if (turn)
        turn->click();
    QTest::qWait(300);
    EXPECT_EQ(view->currentPageIndex(), 0u);
}
