// Page space (PDF, y up) against display and view space (y down): the
// conversion agrees with poppler's own on a turned page and on a crop box
// that does not start at 0,0, and a point survives the way there and back
// at every extra rotation.
#include <gtest/gtest.h>

#include <poppler-qt6.h>

#include "pdf/PDFPageGeometry.h"
#include "pdf_fixtures.h"

using namespace wf;

namespace {

void expectNear(QPointF a, QPointF b, double tolerance = 1e-6)
{
    EXPECT_NEAR(a.x(), b.x(), tolerance);
    EXPECT_NEAR(a.y(), b.y(), tolerance);
}

} // namespace

TEST(PDFPageGeometry, AgreesWithPopplerOnTurnedAndCroppedPages)
{
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(pdftest::fixture("layout.pdf"));
    ASSERT_TRUE(doc);
    struct Case {
        int page;
        QRectF cropBox;  // page space
        int rotation;
    } cases[] = {
        {0, QRectF(0, 0, 612, 792), 0},
        {1, QRectF(0, 0, 612, 792), 90},
        {2, QRectF(100, 150, 300, 400), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        std::unique_ptr<Poppler::Page> page = doc->page(c.page);
        ASSERT_TRUE(page);
        const PDFPageGeometry fromPoppler = PDFPageGeometry::fromPopplerPage(*page);
        const PDFPageGeometry ours = PDFPageGeometry::fromCropBox(c.cropBox, c.rotation);
        EXPECT_EQ(fromPoppler.intrinsicRotation(), c.rotation);
        EXPECT_EQ(fromPoppler.displaySize(), ours.displaySize());
        EXPECT_EQ(fromPoppler.cropBox(), c.cropBox);
        for (QPointF p : {c.cropBox.topLeft(), c.cropBox.bottomRight(), c.cropBox.center(), QPointF(120, 500)})
            expectNear(fromPoppler.pageToDisplay().map(p), ours.pageToDisplay().map(p));
    }
}

TEST(PDFPageGeometry, CornersLandWhereTheyAreShown)
{
    // A crop box from (100, 150) to (400, 550): its top left corner in page
    // space is (100, 550), shown at the display's origin when upright.
    const PDFPageGeometry g = PDFPageGeometry::fromCropBox(QRectF(100, 150, 300, 400), 0);
    expectNear(g.pageToDisplay(0).map(QPointF(100, 550)), QPointF(0, 0));
    expectNear(g.pageToDisplay(0).map(QPointF(400, 150)), QPointF(300, 400));
    // Turned a quarter clockwise the page's top left goes to the top right.
    EXPECT_EQ(g.displaySize(90), QSizeF(400, 300));
    expectNear(g.pageToDisplay(90).map(QPointF(100, 550)), QPointF(400, 0));
    expectNear(g.pageToDisplay(180).map(QPointF(100, 550)), QPointF(300, 400));
    expectNear(g.pageToDisplay(270).map(QPointF(100, 550)), QPointF(0, 300));
    // A rect above another in page space is above it on the display.
    const QRectF high = g.pageRectToDisplay(QRectF(120, 500, 50, 20));
    const QRectF low = g.pageRectToDisplay(QRectF(120, 300, 50, 20));
    EXPECT_LT(high.top(), low.top());
    EXPECT_EQ(high.size(), QSizeF(50, 20));
}

TEST(PDFPageGeometry, PointsGoToTheViewAndBack)
{
    const PDFPageGeometry g = PDFPageGeometry::fromCropBox(QRectF(100, 150, 300, 400), 90);
    const QPointF p(250.5, 333.25);
    for (int intrinsic : {0, 90}) {
        const PDFPageGeometry geometry = PDFPageGeometry::fromCropBox(QRectF(100, 150, 300, 400), intrinsic);
        for (int extra : {0, 90, 180, 270, -90, 450}) {
            SCOPED_TRACE(QStringLiteral("%1+%2").arg(intrinsic).arg(extra).toStdString());
            expectNear(geometry.displayToPage(extra).map(geometry.pageToDisplay(extra).map(p)), p);
            const QTransform toView = geometry.pageToView(extra, 1.5, QPointF(40, 2000));
            const QPointF v = toView.map(p);
            expectNear(geometry.viewToPage(extra, 1.5, QPointF(40, 2000)).map(v), p);
            // The whole page lies inside its place in the view.
            const QRectF shown = toView.mapRect(geometry.cropBox());
            expectNear(shown.topLeft(), QPointF(40, 2000));
            EXPECT_NEAR(shown.width(), geometry.displaySize(extra).width() * 1.5, 1e-9);
        }
    }
    EXPECT_EQ(PDFPageGeometry::normalizedRotation(-90), 270);
    EXPECT_EQ(PDFPageGeometry::normalizedRotation(450), 90);
    EXPECT_EQ(g.intrinsicRotation(), 90);
}
