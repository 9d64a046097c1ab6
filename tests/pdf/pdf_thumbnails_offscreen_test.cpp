// The PDF view's page thumbnails and swipes on the offscreen platform: a
// thumbnail pictures the page the view draws (pixels compared), keeps the
// page's shape and carries the page's own label, and shows the reader's
// annotations as they change; a touchpad swipe turns the page in the paged
// layouts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QThread>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <thread>

#include "annotations/CPDFAnnotationMarkup.h"
#include "app/CDocumentController.h"
#include "app/PageThumbnailSource.h"
#include "app/WrenfieldDoc.h"
#include "pdf/CPDFDocument.h"
#include "pdf/CPDFPage.h"
#include "pdf/CPDFView.h"
#include "pdf/PDFThumbnailSource.h"
#include "pdf_fixtures.h"
#include "reader/CBookThumbView.h"
#include "reader/DocContentsViewController.h"
#include "reader/PageFlipController.h"
#include "reader/PageThumbnailStore.h"
#include "support/FakeBookDocument.h"
#include "support/LaunchedApp.h"
#include "support/TestPdfs.h"
#include "support/TestSupport.h"

using namespace wf;
using pdftest::fixture;

namespace {

// The fixture puts a CPDFView in a host widget, and its open() loads a PDF and shows it; each of
// its tests calls open() first, since the document and the thumbnail source come from there.
// Thumbnails are rendered straight from the source and judged by their size, against a grab of the
// view's viewport, or against a second source working on two threads. The swipe test sends wheel
// events to that same viewport and watches the page index. The last test leaves the fixture aside
// and runs the launched application, following one page's picture through the sidebar's store, in
// memory and on disk, as an annotation is added, recoloured and removed.
class ThumbnailsDelegate : public QObject, public IRealViewDelegate {
public:
    // A key that was never set gives an invalid QVariant, so the view starts with no stored
    // preferences.
    QVariant getPreferenceWithKey(const QString& key) const override { return prefs.value(key); }
    void setPreference(const QVariant& value, const QString& key) override { prefs.insert(key, value); }
    QVariantMap prefs;
};

// Mean difference of two pictures of the same size, per channel (0-255),
// both laid on white.
double difference(const QImage& a, const QImage& b)
{
    const auto onWhite = [](const QImage& i) {
        QImage out(i.size(), QImage::Format_RGB32);
        // A new QImage holds uninitialised pixels, so it is filled first; transparent parts of the
        // source then count as white paper.
        out.fill(Qt::white);
        QPainter p(&out);
        p.drawImage(0, 0, i);
        return out;
    };
    const QImage x = onWhite(a), y = onWhite(b);
    double sum = 0;
    // The loops run over the first picture's size, so the second must be at least as large.
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    // If every pixel differed by 30 in red alone, the result would be 30 / 3 = 10. An empty
    // picture would divide zero by zero.
    return sum / (3.0 * x.width() * x.height());
}

class PDFThumbsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.resize(760, 940);
        // The host is the view's parent and deletes it, so the plain pointer needs no delete.
        view = new CPDFView(&host);
        view->setGeometry(0, 0, 700, 900);
        host.show();
    }
    void open(const QString& name)
    {
        doc = CPDFDocument::openBook(&services, QUrl::fromLocalFile(fixture(name)), nullptr);
        ASSERT_TRUE(doc);
        view->showDocument(doc, nullptr, &delegate);
        view->setAutoScales(true);
    }
    // The page as the view draws it, scaled to the thumbnail's size.
    QImage drawnPage(qint64 page, const QSize& size)
    {
        view->goToPageByIndex(page);
        // An EXPECT, because gtest's fatal assertions can only stand in functions returning void,
        // and this one returns the picture.
        EXPECT_TRUE(wftest::waitUntil([&] { return view->isFullyRendered(); }, 20000));
        QApplication::processEvents();
        const QImage shot = view->viewport()->grab().toImage();
        // The rectangle is widened to whole pixels and then clipped to the grab, because
        // QImage::copy would pad any part outside it with empty pixels.
        const QRect at = view->pageRectInView(page).toAlignedRect().intersected(shot.rect());
        // The aspect ratio is ignored so that the result has exactly the requested size, which
        // difference() needs to compare pixel by pixel.
        return shot.copy(at).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }

    // Members are destroyed in reverse order: the host goes first and takes the view with it,
    // while the document, delegate and services the view was using still exist.
    wftest::ScopedXdg xdg;
    wftest::FakeBookDocument services;
    ThumbnailsDelegate delegate;
    std::shared_ptr<CPDFDocument> doc;
    QWidget host;
    CPDFView* view = nullptr;
};

} // namespace

TEST_F(PDFThumbsTest, ThumbnailsPictureThePageTheViewDraws)
{
    open(QStringLiteral("book.pdf"));
    view->setDisplayMode(0);
    std::shared_ptr<IPageThumbnailSource> source = view->pageThumbnailSource();
    ASSERT_TRUE(source);
    EXPECT_TRUE(source->rendersOnWorker());
    ASSERT_EQ(source->pageCount(), 12);
    EXPECT_EQ(view->pageLabelAtIndex(0), QStringLiteral("i"));
    // Index 3 is labelled 1, so a label cannot be worked out as the index plus one.
    EXPECT_EQ(view->pageLabelAtIndex(3), QStringLiteral("1"));

    // Pages 0, 4 and 5 carry different lines: each thumbnail is nearest to its own page.
    const qint64 pages[] = {0, 4, 5};
    QImage thumbs[3];
    for (int i = 0; i < 3; ++i) {
        thumbs[i] = source->renderPage(pages[i], 256);
        ASSERT_FALSE(thumbs[i].isNull());
        EXPECT_EQ(thumbs[i].height(), 256) << "a portrait page stands on its longer side";
    }
    // A second loop, because each drawn page is compared with all three thumbnails, which must
    // exist by then.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(pages[i]);
        const QImage drawn = drawnPage(pages[i], thumbs[i].size());
        const double own = difference(thumbs[i], drawn);
        EXPECT_LT(own, 6.0);
        for (int j = 0; j < 3; ++j) {
            if (j != i) {
                // A mean taken over mostly white paper can be small even for the wrong page, so
                // the fixed limit above is backed by this comparison between pages.
                EXPECT_LT(own, difference(thumbs[j], drawn)) << "page " << pages[j];
            }
        }
    }
}

TEST_F(PDFThumbsTest, APageTurnedOnItsSideGivesALandscapeThumbnail)
{
    open(QStringLiteral("layout.pdf"));
    std::shared_ptr<IPageThumbnailSource> source = view->pageThumbnailSource();
    ASSERT_TRUE(source);
    const QImage turned = source->renderPage(1, 128);
    ASSERT_FALSE(turned.isNull());
    EXPECT_EQ(turned.width(), 128);
    EXPECT_LT(turned.height(), 128);
    const QRectF drawn = view->pageRectInView(1);
    // Rounding the height by one pixel at a width of 128 shifts the ratio by about 0.008, well
    // inside the tolerance.
    EXPECT_NEAR(double(turned.height()) / turned.width(), drawn.height() / drawn.width(), 0.03);
    EXPECT_TRUE(source->renderPage(3, 128).isNull());
}

// Two workers render through documents of their own: pages rendered side
// by side are pixel for pixel those rendered one after another (the way
// there was only one worker), each of its size and not blank.
TEST_F(PDFThumbsTest, PagesRenderedSideBySideAreThoseRenderedInTurn)
{
    open(QStringLiteral("book.pdf"));
    // Each call builds a new source over the same file, so the second run cannot draw on anything
    // the first source holds.
    const auto fresh = [&] {
        return std::make_shared<PDFThumbnailSource>(doc->filePath(), doc->password(), doc->fingerPrint(),
                                                    qint64(doc->pageCount()));
    };
    auto inTurn = fresh();
    // One worker on a single-core machine, two on anything larger: an ideal count of 8 is clamped
    // to 2.
    EXPECT_EQ(inTurn->workersAtOnce(), std::clamp(QThread::idealThreadCount(), 1, 2));
    constexpr int kPages = 8;
    QImage alone[kPages];
    for (int p = 0; p < kPages; ++p)
        alone[p] = inTurn->renderPage(p, 128);

    auto sideBySide = fresh();
    QImage together[kPages];
    // The atomic increment hands each page number to one worker only, so no two threads write the
    // same slot of the array. Each worker stops at its first number past the end; the two draw 8
    // and 9, leaving the counter at 10.
    std::atomic<int> next = 0;
    const auto worker = [&] {
        for (int p = next++; p < kPages; p = next++)
            together[p] = sideBySide->renderPage(p, 128);
    };
    std::thread a(worker), b(worker);
    // Both joins must come before the results are read, and before the locals the workers capture
    // by reference go out of scope.
    a.join();
    b.join();
    for (int p = 0; p < kPages; ++p) {
        SCOPED_TRACE(p);
        // Two null images compare equal, so without this check a failure in both runs would pass
        // as a match.
        ASSERT_FALSE(alone[p].isNull());
        EXPECT_EQ(std::max(alone[p].width(), alone[p].height()), 128);
        // One pixel darker than mid-grey is enough and ends the search. Without it, two equally
        // blank pictures would satisfy the comparison below.
        bool ink = false;
        for (int y = 0; y < alone[p].height() && !ink; ++y)
            for (int x = 0; x < alone[p].width() && !ink; ++x)
                ink = qGray(alone[p].pixel(x, y)) < 128;
        EXPECT_TRUE(ink) << "the page's text shows";
        EXPECT_EQ(together[p], alone[p]);
    }
    // Index 108 lies past the book's 12 pages and gives a null image, not a blank one.
    EXPECT_TRUE(sideBySide->renderPage(kPages + 100, 128).isNull());
}

TEST_F(PDFThumbsTest, ATouchpadSwipeTurnsThePageInThePagedLayouts)
{
    open(QStringLiteral("book.pdf"));
    view->setDisplayMode(0);
    view->goToPageByIndex(2);
    PageFlipController flips(view, view);
    flips.setEnabled(true);
    QWidget* target = view->viewport();
    const auto wheel = [&](QPoint pixels, Qt::ScrollPhase phase) {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        // The pixel delta carries the finger movement and the angle delta is derived from it, so
        // both point the same way.
        QWheelEvent e(at, target->mapToGlobal(at), pixels, pixels * 4, Qt::NoButton, Qt::NoModifier, phase, false);
        QApplication::sendEvent(target, &e);
    };
    wheel(QPoint(), Qt::ScrollBegin);
    // Six steps of 50 add up to 300 pixels leftwards, in a view 700 wide. The flip must already be
    // running before the gesture ends.
    for (int i = 0; i < 6; ++i)
        wheel(QPoint(-50, 0), Qt::ScrollUpdate);
    ASSERT_TRUE(flips.isFlipping());
    EXPECT_FALSE(flips.flipSlots().image(PageFlipSlots::kNext).isNull()) << "the next page is pictured";
    EXPECT_EQ(view->currentPageIndex(), 2u) << "the view turns only at the end";
    wheel(QPoint(), Qt::ScrollEnd);
    // The turn finishes some time after the fingers lift, so the page index is read only once the
    // flip is over.
    ASSERT_TRUE(wftest::waitUntil([&] { return !flips.isFlipping(); }));
    EXPECT_EQ(view->currentPageIndex(), 3u);
}

// The sidebar's thumbnails follow the reader's notes: a highlight put on a
// page shows in its thumbnail, which is made again (in memory and in the
// cache folder) when the highlight is recoloured and when it goes; the
// other pages keep their pictures.
TEST(PDFThumbnailsAndNotes, AHighlightedPageIsPicturedAgainWithItsHighlight)
{
    wftest::LaunchedApp app;
    app.recordAlerts();
    const QString path = app.folder(QStringLiteral("books")) + QStringLiteral("/notes.pdf");
    ASSERT_TRUE(wftest::writeTestPdf(path, 4));
    app.services()->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path));
    auto* c = CDocumentController::sharedDocumentController();
    ASSERT_TRUE(c && c->documentCount() > 0);
    auto* doc = qobject_cast<WrenfieldDoc*>(c->documents().last());
    ASSERT_TRUE(doc && doc->docViewController());
    auto* controller = dynamic_cast<DocContentsViewController*>(doc->docViewController());
    auto* view = dynamic_cast<CPDFView*>(controller->realView());
    ASSERT_TRUE(controller && view);
    // The page count is waited for, as it may not be there the moment the document opens.
    ASSERT_TRUE(wftest::waitUntil([&] { return doc->pageCount() == 4; }));
    if (QWidget* w = doc->window())
        w->show();
    controller->selectTabViewGroupItem(4);
    std::shared_ptr<PageThumbnailStore> store = controller->thumbnailStore();
    ASSERT_TRUE(store);
    CBookThumbView* thumbs = controller->thumbView();
    ASSERT_TRUE(wftest::waitUntil([&] { return thumbs->isVisible(); }));
    // (The thumbnails fit the sidebar's width once it is laid out.)
    int side = 0;
    // The side is read again on each pass because it changes while the sidebar is laid out. The
    // value from the successful pass is used for every later lookup, in memory and on disk.
    ASSERT_TRUE(wftest::waitUntil([&] {
        side = thumbs->thumbnailSide();
        return !store->thumbnail(0, side).isNull() && !store->thumbnail(1, side).isNull();
    }, 20000)) << "side " << side << " sidebar " << controller->isSidebarShown();
    thumbs->setFreeze(true);
    // These copies keep their pixels when the store replaces its own pictures, so they serve as
    // the baseline for later changes.
    const QImage plain = store->thumbnail(0, side), other = store->thumbnail(1, side);
    const QString key = view->pageThumbnailSource()->cacheKey();
    // The picture can be in memory before its file is written, so pending writes are finished
    // before looking for it.
    PageThumbnailStore::waitForStoring();
    ASSERT_TRUE(QFile::exists(PageThumbnailStore::storedPath(key, 0, side)));

    // The middle of a picture, where the highlight lies.
    const auto middle = [](const QImage& image) { return image.pixelColor(image.width() / 2, image.height() / 2); };
    CPDFDocument* pdf = static_cast<CPDFDocument*>(doc->pdfDoc());
    const QRectF box = pdf->page(0)->annotationPageBounds();
    // The insets are equal on opposite sides, so the highlight stays centred and covers the pixel
    // that middle() samples: a page of 600 by 800 would get a box of 400 by 400.
    auto highlight = std::make_shared<CPDFAnnotationMarkup>(box.adjusted(100, 200, -100, -200), 0, nullptr);
    highlight->setColor(QColor(255, 40, 40));
    view->addAnnotation(highlight, pdf->page(0));
    ASSERT_TRUE(wftest::waitUntil([&] { return store->thumbnail(0, side) != plain; }, 20000));
    QColor seen = middle(store->thumbnail(0, side));
    // Multiplying with white leaves the highlight's own 255, 40, 40. Bare paper would pass the red
    // check too, so it is the low blue that proves the highlight is there.
    EXPECT_GT(seen.red(), 200);
    EXPECT_LT(seen.blue(), 120) << "the highlight's colour, multiplied into white paper";
    EXPECT_EQ(store->thumbnail(1, side), other) << "another page keeps its picture";
    // An annotated page has a non-empty stamp, which becomes part of its stored file's path and
    // keeps it apart from the plain picture's.
    const QString stamp = store->stampOf(0);
    ASSERT_FALSE(stamp.isEmpty());
    // Waiting for the store is repeated on each pass, since the write may not have been queued yet
    // on the first.
    ASSERT_TRUE(wftest::waitUntil([&] {
        PageThumbnailStore::waitForStoring();
        return QFile::exists(PageThumbnailStore::storedPath(key, 0, side, stamp));
    }));
    EXPECT_FALSE(QFile::exists(PageThumbnailStore::storedPath(key, 0, side))) << "the old picture's file went";

    // Recoloured: pictured again in the new colour.
    const QImage red = store->thumbnail(0, side);
    // The wait below compares with the red picture, because the plain one already differs and
    // would end it at once.
    view->setAnnotationColor(highlight.get(), QColor(40, 40, 255));
    ASSERT_TRUE(wftest::waitUntil([&] { return store->thumbnail(0, side) != red; }, 20000));
    seen = middle(store->thumbnail(0, side));
    EXPECT_GT(seen.blue(), 200);
    EXPECT_LT(seen.red(), 120);

    // Taken off: the page is plain again.
    view->removeAnnotation(highlight);
    // Only the middle pixel is compared with the plain picture here, which is where the
    // highlight's colour would remain.
    ASSERT_TRUE(wftest::waitUntil([&] { return middle(store->thumbnail(0, side)) == middle(plain); }, 20000));
    // Without annotations the stamp is empty again, as it was for the first stored picture.
    EXPECT_TRUE(store->stampOf(0).isEmpty());
}
