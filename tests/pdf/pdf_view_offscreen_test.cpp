// The PDF view on the offscreen platform: the four display modes and their
// page turns, zoom and automatic scale (kept per book), rotation,
// presentation, the pixels it shows against poppler's own rendering, text
// selection with the mouse and copying, search hits painted on the page,
// links (only some schemes leave the book), the context menu, and a view
// without pages that never underflows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <poppler-qt6.h>

#include "pdf/CPDFDocument.h"
#include "pdf/CPDFView.h"
#include "pdf/PopplerSupport.h"
#include "pdf_fixtures.h"
#include "platform/Notify.h"
#include "support/FakeBookDocument.h"
#include "support/TestSupport.h"

using namespace wf;
using pdftest::fixture;

namespace {

struct FakeServices : wftest::FakeBookDocument {
    FakeServices()
    {
        fingerprint = QStringLiteral("ab");
        id = 3;
    }
};

class ViewDelegate : public QObject, public IRealViewDelegate, public ICPDFViewDelegate {
public:
    QVariant getPreferenceWithKey(const QString& key) const override { return prefs.value(key); }
    void setPreference(const QVariant& value, const QString& key) override { prefs.insert(key, value); }
    QList<QAction*> pageContextMenuItemsAtBlank(QObject* owner) override
    {
        return {new QAction(QStringLiteral("Automatically Resize"), owner)};
    }
    void openLinkURL(const QUrl& url) override { opened.append(url); }

    QVariantMap prefs;
    QList<QUrl> opened;
};

class PDFViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view = std::make_unique<CPDFView>();
        view->resize(700, 900);
        view->show();
    }

    void open(const QString& name)
    {
        doc = CPDFDocument::openBook(&services, QUrl::fromLocalFile(fixture(name)), nullptr);
        ASSERT_TRUE(doc);
        view->showDocument(doc, nullptr, &delegate);
    }

    bool rendered() { return wftest::waitUntil([&] { return view->isFullyRendered(); }, 20000); }

    // The page's place in the viewport, in whole pixels.
    QRect pageInView(qint64 page) { return view->pageRectInView(page).toAlignedRect(); }

    // The page's point (display space, points) in the viewport.
    QPoint pointOn(qint64 page, QPointF displayPoint)
    {
        return view->displayToView(page).map(displayPoint).toPoint();
    }

    wftest::ScopedXdg xdg;
    FakeServices services;
    ViewDelegate delegate;
    std::shared_ptr<CPDFDocument> doc;
    std::unique_ptr<CPDFView> view;
};

} // namespace

// The view says when the last missing piece of what it shows arrives: once
// for the first screen, and again once a page far off it is rendered;
// each time every piece shown is there.
TEST_F(PDFViewTest, SaysWhenWhatItShowsHasBeenRendered)
{
    QList<bool> wholeWhenSaid;
    QObject::connect(view.get(), &CPDFView::pagesOnScreenDrawn, view.get(),
                     [&] { wholeWhenSaid.append(view->isFullyRendered()); });
    open(QStringLiteral("book.pdf"));
    ASSERT_TRUE(wftest::waitUntil([&] { return !wholeWhenSaid.isEmpty(); }, 20000));
    ASSERT_TRUE(wftest::waitUntil([&] { return view->isRenderIdle(); }, 20000));
    const qsizetype first = wholeWhenSaid.size();

    view->goToLastPage();
    ASSERT_FALSE(view->isFullyRendered());
    ASSERT_TRUE(wftest::waitUntil([&] { return wholeWhenSaid.size() > first; }, 20000));
    EXPECT_TRUE(view->isFullyRendered());
    EXPECT_EQ(wholeWhenSaid, QList<bool>(wholeWhenSaid.size(), true));
}

TEST_F(PDFViewTest, LaysThePagesOutInEachDisplayMode)
{
    open(QStringLiteral("book.pdf"));
    view->setAutoScales(true);
    struct Case {
        int mode;
        int rows;          // rows laid out
        int pagesOfRow1;   // pages of the row holding page 1
    } cases[] = {{0, 1, 1}, {1, 12, 1}, {2, 1, 2}, {3, 7, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        view->setDisplayMode(c.mode);
        view->goToPageByIndex(1);
        EXPECT_EQ(view->displayMode(), c.mode);
        EXPECT_EQ(view->currentPageIndex(), 1u);
        EXPECT_EQ(view->layout().rows().size(), c.rows);
        const QRectF page1 = view->pageRectInView(1);
        ASSERT_FALSE(page1.isNull());
        EXPECT_TRUE(QRectF(view->viewport()->rect()).intersects(page1));
        int inRow = 0;
        for (const auto& row : view->layout().rows())
            if (row.pages.contains(1))
                inRow = int(row.pages.size());
        EXPECT_EQ(inRow, c.pagesOfRow1);
        if (c.mode >= 2) {
            // A book: page 1 on the left, page 2 on its right, the cover alone.
            EXPECT_LT(page1.right(), view->pageRectInView(2).left());
            EXPECT_EQ(view->layout().rows().first().pages,
                      c.mode == 2 ? QList<qint64>({1, 2}) : QList<qint64>({0}));
        }
    }
    // The paged modes fit the whole page; continuous ones fit the width.
    view->setDisplayMode(0);
    const QRectF whole = view->pageRectInView(1);
    EXPECT_LE(whole.height(), view->viewport()->height());
    view->setDisplayMode(1);
    const double fitted = view->viewport()->width() - 2 * PDFPageLayout::kMargin;
    EXPECT_LE(view->pageRectInView(1).width(), fitted + 0.5);
    EXPECT_GE(view->pageRectInView(1).width(), fitted - view->verticalScrollBar()->sizeHint().width() - 0.5);
}

TEST_F(PDFViewTest, TurnsPagesAndSpreads)
{
    open(QStringLiteral("book.pdf"));
    view->setDisplayMode(2);
    // Page 0 is the cover: the next spread starts at 1, there is no previous one.
    view->goToPageByIndex(0);
    EXPECT_EQ(view->_getFlipPageIdx(2), 1);
    EXPECT_EQ(view->_getFlipPageIdx(0), -1);
    view->goToPageByIndex(4);  // spread 3-4
    EXPECT_EQ(view->_getFlipPageIdx(2), 5);
    EXPECT_EQ(view->_getFlipPageIdx(0), 1);
    EXPECT_EQ(view->_getFlipPageIdx(1), 3);
    for (qint64 page : {1, 2}) {
        view->goToPageByIndex(page);
        EXPECT_EQ(view->_getFlipPageIdx(0), 0);
    }
    // Turning moves by spreads; one real page moves by one.
    view->goToPageByIndex(0);
    view->goToNextPage();
    EXPECT_EQ(view->currentPageIndex(), 1u);
    view->goToNextPage();
    EXPECT_EQ(view->currentPageIndex(), 3u);
    view->goToRealNextPage();
    EXPECT_EQ(view->currentPageIndex(), 4u);
    view->goToPreviousPage();
    EXPECT_EQ(view->currentPageIndex(), 1u);
    view->goToLastPage();
    EXPECT_FALSE(view->canGoToNextPage());
    EXPECT_FALSE(view->canGoToRealNextPage());
    // At the last spread there is no current-page turn image; a next one of
    // an odd last page stands alone on the view's background.
    EXPECT_TRUE(view->getFlipImage(1, nullptr).isNull());
    view->goToPageByIndex(9);  // spread 9-10, page 11 alone after it
    QRectF rect;
    const QImage next = view->getFlipImage(2, &rect);
    ASSERT_FALSE(next.isNull());
    EXPECT_EQ(rect.size().toSize(), view->viewport()->size());
    // Going too far is the last page; the history goes back.
    view->setDisplayMode(1);
    view->goToPageByIndex(3);
    view->goToPageByIndex(500);
    EXPECT_EQ(view->currentPageIndex(), 11u);
    ASSERT_TRUE(view->canGoBack());
    view->goBack();
    EXPECT_EQ(view->currentPageIndex(), 3u);
    view->goForward();
    EXPECT_EQ(view->currentPageIndex(), 11u);
}

TEST_F(PDFViewTest, GoingToAPageOfASpreadWiderThanTheViewShowsThatPage)
{
    open(QStringLiteral("book.pdf"));
    // Two US Letter pages side by side at actual size need some 1240
    // pixels: the view shows one of them at a time.
    view->setScaleFactor(1.0);
    // The page's corner is in view, and as much of the page as fits beside it.
    const auto showsTopLeftOf = [&](qint64 page) {
        const QRectF shown = view->pageRectInView(page);
        const QRectF port(view->viewport()->rect());
        return port.contains(shown.topLeft()) &&
               shown.intersected(port).width() >= std::min(shown.width(), port.width() - 2 * PDFPageLayout::kMargin);
    };
    for (int mode : {2, 3}) {
        SCOPED_TRACE(mode);
        view->setDisplayMode(mode);
        view->goToPageByIndex(1);
        ASSERT_GT(view->horizontalScrollBar()->maximum(), 0);
        // Page by page, back and forth, whatever showed before: the page
        // gone to has its top left corner in view, as in one-page layouts.
        for (qint64 page : {1, 2, 4, 3, 6, 5, 0, 11, 9}) {
            SCOPED_TRACE(page);
            view->goToPageByIndex(page);
            EXPECT_EQ(view->currentPageIndex(), quint64(page));
            const QRectF shown = view->pageRectInView(page);
            ASSERT_FALSE(shown.isNull());
            EXPECT_TRUE(showsTopLeftOf(page)) << shown.x() << " " << shown.y();
        }
        // A page turn of the spreads shows their left page too.
        view->goToPageByIndex(2);
        view->goToNextPage();
        EXPECT_EQ(view->currentPageIndex(), 3u);
        EXPECT_TRUE(showsTopLeftOf(3));
    }
    // Zooming in keeps the middle of the view: going on from there shows
    // the left page, not the right one beside it.
    view->goToPageByIndex(0);
    view->setAutoScales(true);
    view->setScaleFactor(1.0);
    view->goToNextPage();
    EXPECT_EQ(view->currentPageIndex(), 1u);
    EXPECT_TRUE(showsTopLeftOf(1));
    // One page wider than the view is read down a column: the place
    // across stays from page to page.
    view->setDisplayMode(1);
    view->setScaleFactor(2.0);
    view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum() / 2);
    const int across = view->horizontalScrollBar()->value();
    ASSERT_GT(across, 0);
    view->goToPageByIndex(7);
    EXPECT_EQ(view->horizontalScrollBar()->value(), across);
}

TEST_F(PDFViewTest, ZoomsAndKeepsTheZoomPerBook)
{
    open(QStringLiteral("book.pdf"));
    view->setDisplayMode(1);
    view->setScaleFactor(1.0);
    EXPECT_FALSE(view->autoScales());
    EXPECT_FLOAT_EQ(delegate.prefs.value("ZoomFactor").toFloat(), 1.0f);
    view->zoomIn();
    EXPECT_NEAR(view->scaleFactor(), M_SQRT2, 1e-9);
    EXPECT_FLOAT_EQ(delegate.prefs.value("ZoomFactor").toFloat(), float(M_SQRT2));
    EXPECT_NEAR(view->pageRectInView(0).width(), 612 * M_SQRT2, 0.5);
    view->zoomOut();
    view->zoomOut();
    EXPECT_NEAR(view->scaleFactor(), 1 / M_SQRT2, 1e-9);
    // In presentation nothing is stored; afterwards it is again.
    xdg.defaults().setBool(QStringLiteral("CPDFDoublePagesInFullScreen"), true);
    view->enterPresentationMode();
    EXPECT_TRUE(view->inPresentationMode());
    EXPECT_EQ(view->displayMode(), 2);  // two pages in presentation
    view->zoomIn();
    EXPECT_FLOAT_EQ(delegate.prefs.value("ZoomFactor").toFloat(), float(1 / M_SQRT2));
    view->cleanBeforeExitFullscreen();
    view->exitPresentationMode();
    EXPECT_EQ(view->displayMode(), 1);
    view->setAutoScales(true);
    EXPECT_DOUBLE_EQ(delegate.prefs.value("ZoomFactor").toDouble(), 1080.0);
    EXPECT_TRUE(view->autoScales());
    // Rotating a page turns its place in the layout.
    view->goToPageByIndex(2);
    const QSizeF before = view->pageRectInView(2).size();
    view->rotateRight();
    const QSizeF after = view->pageRectInView(2).size();
    EXPECT_NEAR(after.width() / after.height(), before.height() / before.width(), 0.01);
    view->rotateLeft();
    EXPECT_NEAR(view->pageRectInView(2).size().width() / view->pageRectInView(2).size().height(),
                before.width() / before.height(), 0.01);
}

TEST_F(PDFViewTest, ShowsThePixelsPopplerRenders)
{
    view->resize(900, 900);  // every page whole at scale 1
    open(QStringLiteral("layout.pdf"));
    view->setDisplayMode(0);
    view->setScaleFactor(1.0);
    for (qint64 page : {0, 1, 2}) {
        SCOPED_TRACE(page);
        view->goToPageByIndex(page);
        ASSERT_TRUE(rendered());
        view->viewport()->repaint();
        const QImage shown = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect where = pageInView(page);
        std::unique_ptr<Poppler::Document> poppler = loadPopplerDocument(fixture("layout.pdf"));
        setPopplerRenderHints(*poppler, true);
        const QImage expected = poppler->page(int(page))->renderToImage(72, 72).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(where.size(), expected.size());
        int differing = 0;
        for (int y = 0; y < expected.height(); y += 3)
            for (int x = 0; x < expected.width(); x += 3)
                differing += shown.pixel(where.x() + x, where.y() + y) != expected.pixel(x, y);
        EXPECT_EQ(differing, 0);
    }
}

TEST_F(PDFViewTest, ShowsTheTilesOfALargePageWherePopplerPutsThem)
{
    // At four times its size a page is too large for one image: it renders
    // in tiles, and only the ones shown.
    open(QStringLiteral("layout.pdf"));
    view->setDisplayMode(0);
    view->setScaleFactor(4.0);
    view->goToPageByIndex(0);
    view->horizontalScrollBar()->setValue(600);
    view->verticalScrollBar()->setValue(200);
    ASSERT_TRUE(rendered());
    EXPECT_GT(view->tileCache().count(), 1);
    EXPECT_LT(view->tileCache().count(), 16);  // of the 3 x 4 tiles, those in view (and no more)
    view->viewport()->repaint();
    const QImage shown = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect page = pageInView(0);
    const QRect seen = page.intersected(view->viewport()->rect());
    std::unique_ptr<Poppler::Document> poppler = loadPopplerDocument(fixture("layout.pdf"));
    setPopplerRenderHints(*poppler, true);
    const QImage expected = poppler->page(0)
                                ->renderToImage(288, 288, seen.x() - page.x(), seen.y() - page.y(), seen.width(),
                                                seen.height())
                                .convertToFormat(QImage::Format_RGB32);
    int differing = 0;
    int ink = 0;
    for (int y = 0; y < seen.height(); y += 2) {
        for (int x = 0; x < seen.width(); x += 2) {
            differing += shown.pixel(seen.x() + x, seen.y() + y) != expected.pixel(x, y);
            ink += qGray(expected.pixel(x, y)) < 128;
        }
    }
    EXPECT_GT(ink, 1000);  // text is in view, across tiles
    EXPECT_EQ(differing, 0);
}

TEST_F(PDFViewTest, SelectsTextByLineAndCopiesIt)
{
    open(QStringLiteral("layout.pdf"));
    view->setDisplayMode(0);
    view->setScaleFactor(1.0);
    view->goToPageByIndex(0);
    const PDFTextPage& text = doc->textPage(0);
    const auto at = [&](const QString& word, double dx) {
        const QRectF r = text.charRect(text.text().indexOf(word));
        return pointOn(0, QPointF(r.left() + dx, r.center().y()));
    };
    // A drag from inside line 2 of the left column to inside line 3.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at("Left 2", 1));
    QTest::mouseMove(view->viewport(), at("Left 3", 20));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at("Left 3", 20));
    EXPECT_TRUE(view->hasTextSelection());
    EXPECT_TRUE(view->currentPDFSelection()->string().startsWith("Left 2: words of the first column run\nLef"));
    EXPECT_EQ(view->currentPDFSelection()->rectsForPage(0).size(), 2);
    EXPECT_TRUE(view->canCopy());
    view->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), view->currentPDFSelection()->string());
    // A double click takes the word.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at("column", 5));
    EXPECT_EQ(view->textSelection(), QStringLiteral("column"));
    // The turned page: a drag down its shown word selects it.
    view->goToPageByIndex(1);
    const PDFTextPage& turned = doc->textPage(1);
    const QPoint top = pointOn(1, turned.charRect(0).topLeft() + QPointF(5, -1));
    const QPoint bottom = pointOn(1, turned.charRect(6).bottomLeft() + QPointF(5, 1));
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, top);
    QTest::mouseMove(view->viewport(), bottom);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, bottom);
    EXPECT_EQ(view->textSelection(), QStringLiteral("Rotated"));
    // A press on blank paper drops the selection.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, pageInView(1).bottomRight() - QPoint(10, 10));
    EXPECT_FALSE(view->hasTextSelection());
    EXPECT_FALSE(view->canCopy());
}

TEST_F(PDFViewTest, PaintsSearchHitsOnTheirPage)
{
    open(QStringLiteral("book.pdf"));
    view->setDisplayMode(0);
    view->setScaleFactor(1.0);
    auto hit = CDocSelection::initWithPageIdx(4, QStringLiteral("cat dog"), {"cat", "dog"}, 1.0f);
    auto destination = CDestination::initWithSelection(hit);
    view->goToDestination(*destination);
    EXPECT_EQ(view->currentPageIndex(), 4u);
    // Four of "cat" in any case and one "dog", all on page 4.
    EXPECT_EQ(view->highlightedSelections().size(), 5);
    for (const auto& s : view->highlightedSelections())
        EXPECT_EQ(s->pageIdx(), 4);
    // The earliest hit is chosen: "dog" on the line above the cats.
    EXPECT_EQ(view->currentPDFSelection()->string(), QStringLiteral("dog"));
    ASSERT_TRUE(rendered());
    view->viewport()->repaint();
    const QImage shown = view->viewport()->grab().toImage();
    const auto cat = view->highlightedSelections()[1];
    const QRect r = view->displayToView(4).mapRect(cat->rectsForPage(4).first()).toAlignedRect();
    const QColor c = shown.pixelColor(r.left() + 1, r.top() + 1);
    EXPECT_GT(c.red(), 200);
    EXPECT_GT(c.green(), 200);
    EXPECT_LT(c.blue(), 80);  // yellow paper under the word
    EXPECT_EQ(view->getContextStringFromWords(5, {"zebra", "cat"}).contains("One more cat"), true);
}

TEST_F(PDFViewTest, FindsFromTheEdgesOfAPageAndTellsTheFirstAndLastMatch)
{
    open(QStringLiteral("book.pdf"));
    const auto place = [](const std::shared_ptr<ZOduSelection>& s) {
        auto* pdf = dynamic_cast<CPDFSelection*>(s.get());
        if (!pdf || !pdf->hasCharacters())
            return QString();
        return QStringLiteral("%1:%2").arg(pdf->pageIdx()).arg(pdf->pieces().first().range.location);
    };
    const int forward = CPDFDocument::CaseInsensitiveSearch;
    const int backward = CPDFDocument::CaseInsensitiveSearch | CPDFDocument::BackwardsSearch;
    // A match at the very start of the book, and at its very end, is found
    // from the anchor of its page.
    const QString lastLine = doc->textPage(11).text();
    EXPECT_EQ(place(doc->findString("page", view->getFirstmostAnchorSelection(0), forward)), "0:0");
    EXPECT_EQ(place(doc->findString("page", view->getFirstmostAnchorSelection(3), forward)), "3:0");
    EXPECT_EQ(place(doc->findString("12.", view->getLastmostAnchorSelection(11), backward)),
              QStringLiteral("11:%1").arg(lastLine.lastIndexOf("12.")));
    // From the anchors of a page without the word: on to the next page that has it.
    EXPECT_EQ(place(doc->findString("cat", view->getFirstmostAnchorSelection(2), forward)),
              place(doc->findAllOnPage("cat", 4).first()));
    EXPECT_EQ(place(doc->findString("cat", view->getLastmostAnchorSelection(9), backward)),
              place(doc->findAllOnPage("cat", 5).first()));
    EXPECT_EQ(view->getFirstmostAnchorSelection(12), nullptr);

    // First and last of any of the words on its page, in reading order.
    const QStringList words{"cat", "dog"};
    const auto dog = doc->findAllOnPage("dog", 4).first();
    const auto cats = doc->findAllOnPage("cat", 4);
    ASSERT_EQ(cats.size(), 4);
    EXPECT_TRUE(view->isFirstSelection(*dog, words));
    EXPECT_FALSE(view->isFirstSelection(*cats.first(), words));
    EXPECT_TRUE(view->isFirstSelection(*cats.first(), {"cat"}));
    EXPECT_TRUE(view->isLastSelection(*cats.last(), words));
    EXPECT_FALSE(view->isLastSelection(*dog, words));
    EXPECT_TRUE(view->isBeforeSelection(*dog, *cats.first()));
    EXPECT_FALSE(view->isBeforeSelection(*cats.first(), *dog));
    // Never the last on the book's last page.
    const auto lastDog = doc->findAllOnPage("dog", 11).first();
    EXPECT_TRUE(view->isFirstSelection(*lastDog, words));
    EXPECT_FALSE(view->isLastSelection(*lastDog, words));
}

TEST_F(PDFViewTest, FollowsLinksButOnlyToSomePlaces)
{
    open(QStringLiteral("book.pdf"));
    view->setDisplayMode(1);
    view->setScaleFactor(1.0);
    view->goToPageByIndex(3);
    const QList<PDFLink> links = doc->links(3);
    ASSERT_EQ(links.size(), 5);
    const auto clickLink = [&](int i) {
        const QPoint p = pointOn(3, links[i].rect.center());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, p);
    };
    // Outside addresses: http and wfbook go to the delegate; file: and
    // javascript: do nothing.
    for (int i : {1, 2, 3, 4})
        clickLink(i);
    EXPECT_EQ(delegate.opened,
              QList<QUrl>({QUrl("http://example.com/"), QUrl("wfbook://localhost/0?pageidx=2")}));
    EXPECT_EQ(view->currentPageIndex(), 3u);
    // An inner link goes to its page, and back returns.
    clickLink(0);
    EXPECT_EQ(view->currentPageIndex(), 7u);
    view->goBack();
    EXPECT_EQ(view->currentPageIndex(), 3u);
    // A drag that starts on a link selects instead of following it.
    const QPoint start = pointOn(3, links[0].rect.center());
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, start);
    QTest::mouseMove(view->viewport(), start + QPoint(60, 0));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, start + QPoint(60, 0));
    EXPECT_EQ(view->currentPageIndex(), 3u);
}

TEST_F(PDFViewTest, OffersTheContextMenuOfASelectionOrOfBlankPaper)
{
    open(QStringLiteral("book.pdf"));
    view->goToPageByIndex(0);
    std::unique_ptr<QMenu> blank(view->menuForPoint(QPoint(10, 10)));
    // The annotation tools and a new note come first, then the delegate's items.
    ASSERT_EQ(blank->actions().size(), 5);
    EXPECT_TRUE(blank->findChild<QWidget*>(QStringLiteral("noteItemView")));
    EXPECT_EQ(blank->actions()[2]->text(), QStringLiteral("New Note"));
    EXPECT_EQ(blank->actions().last()->text(), QStringLiteral("Automatically Resize"));
    view->setCurrentSelection(doc->findSelection(QStringLiteral("quick"), nullptr, 1));
    std::unique_ptr<QMenu> withText(view->menuForPoint(QPoint(10, 10)));
    ASSERT_FALSE(withText->actions().isEmpty());
    EXPECT_EQ(withText->actions().last()->text(), QStringLiteral("Copy"));
    withText->actions().last()->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("quick"));
}

TEST_F(PDFViewTest, NeverUnderflowsWithoutPages)
{
    // Before any book, with an empty one, and after the content is cleared.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        if (round == 1)
            open(QStringLiteral("empty.pdf"));
        if (round == 2)
            view->clearContent();
        EXPECT_EQ(view->currentPageIndex(), 0u);
        view->goToPageByIndex(5);
        view->goToPageByIndex(-1);
        view->goToNextPage();
        view->goToPreviousPage();
        view->goToRealPreviousPage();
        view->goToLastPage();
        view->scrollToPageTop();
        view->setDisplayMode(2);
        view->setDisplayMode(1);
        view->rotateLeft();
        EXPECT_EQ(view->currentPageIndex(), 0u);
        EXPECT_FALSE(view->canGoToNextPage());
        EXPECT_FALSE(view->canGoToPreviousPage());
        EXPECT_FALSE(view->canGoToRealPreviousPage());
        EXPECT_EQ(view->visiblePageIndexRange().first, CPDFView::kNoPage);
        EXPECT_TRUE(view->getFlipImage(0, nullptr).isNull());
        EXPECT_TRUE(view->getFlipImage(2, nullptr).isNull());
        EXPECT_EQ(view->currentPage(), nullptr);
        view->viewport()->repaint();
    }
}
