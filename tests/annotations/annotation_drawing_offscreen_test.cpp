// What the annotations paint, on a page drawn in page space (y up): each
// kind in its colour where it should be, the highlight multiplied over the
// text, the note icon with its darker fold, the handles of a selection, and
// the colour-tag swatches of the list cells.
#include "annotations/AnnotationDrawing.h"
#include "annotations/CAnnotationAttributes.h"
#include "annotations/CPDFAnnotationFreeText.h"
#include "annotations/CPDFAnnotationInk.h"
#include "annotations/CPDFAnnotationLine.h"
#include "annotations/CPDFAnnotationMarkup.h"
#include "annotations/CPDFAnnotationNote.h"
#include "annotations/CPDFAnnotationShapes.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace wf;

namespace {

// A 200 x 200 point page drawn at scale 1: page point (x, y) is pixel (x, 200 - y).
QImage paint(const std::function<void(QPainter&)>& draw, QColor paper = Qt::white)
{
    QImage image(200, 200, QImage::Format_ARGB32);
    image.fill(paper);
    QPainter p(&image);
    p.setTransform(QTransform(1, 0, 0, -1, 0, 200));
    draw(p);
    p.end();
    return image;
}

QColor at(const QImage& image, double x, double y)
{
    return image.pixelColor(int(x), int(200 - y));
}

bool near(const QColor& a, const QColor& b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

TEST(AnnotationDrawing, EachKindPaintsWhereItLies)
{
    CAnnotationAttributes attrs;
    attrs.setSquareThickness(4);
    CPDFAnnotationSquare square(QRectF(20, 20, 100, 60), &attrs);
    QImage image = paint([&](QPainter& p) { square.draw(p); });
    EXPECT_TRUE(near(at(image, 22, 50), attrs.squareColor()));  // the left edge
    EXPECT_TRUE(near(at(image, 70, 50), Qt::white));            // hollow inside

    CPDFAnnotationLine line(QRectF(10, 10, 180, 20), &attrs);
    line.setStartPoint({0, 10});
    line.setEndPoint({180, 10});
    image = paint([&](QPainter& p) { line.draw(p); });
    EXPECT_TRUE(near(at(image, 100, 20), attrs.lineColor()));
    EXPECT_TRUE(near(at(image, 100, 40), Qt::white));

    // A highlight darkens the text under it instead of covering it.
    const QStringList quad{"{0, 20}", "{100, 20}", "{0, 0}", "{100, 0}"};
    CPDFAnnotationMarkup highlight(QRectF(50, 100, 100, 20), 0, &quad);
    highlight.setColor(attrs.highlightColor());
    image = paint([&](QPainter& p) {
        p.fillRect(QRectF(60, 105, 10, 10), Qt::black);
        highlight.draw(p);
    });
    EXPECT_TRUE(near(at(image, 65, 110), Qt::black));
    EXPECT_TRUE(near(at(image, 100, 110), attrs.highlightColor()));

    // The note: its sheet in its colour, the fold in the darker shade.
    CPDFAnnotationNote note(QRectF(100, 100, 16, 16), &attrs);
    QImage big(400, 400, QImage::Format_ARGB32);
    big.fill(Qt::white);
    {
        QPainter p(&big);
        p.setTransform(QTransform(4, 0, 0, -4, -300, 800));  // page (100, 100) at pixel (100, 400)
        note.draw(p);
    }
    const QColor sheet = big.pixelColor(100 + 4 * 6, 400 - 4 * 12);
    EXPECT_TRUE(near(sheet, CAnnotationAttributes::noteColorByTag(3)));
    const QColor fold = big.pixelColor(100 + 4 * 11, 400 - 4 * 4);
    EXPECT_TRUE(near(fold, CAnnotationAttributes::colorByTag(3)));

    // Free text in its font colour; ink along its stroke.
    CPDFAnnotationFreeText text(QRectF(10, 100, 180, 40), &attrs);
    text.setContents(QStringLiteral("████"));
    image = paint([&](QPainter& p) { text.draw(p); });
    int coloured = 0;
    for (int x = 10; x < 190; ++x)
        for (int y = 100; y < 140; ++y)
            coloured += near(at(image, x, y), attrs.freetextColor(), 40) ? 1 : 0;
    EXPECT_GT(coloured, 50);
    QPainterPath stroke(QPointF(20, 20));
    stroke.lineTo(180, 180);
    auto ink = CPDFAnnotationInk::initNoteWithPaths({stroke});
    ink->initWithAttributes(&attrs);
    image = paint([&](QPainter& p) { ink->draw(p); });
    EXPECT_TRUE(near(at(image, 100, 100), attrs.lineColor(), 40));
}

TEST(AnnotationDrawing, SelectionHandlesAndColourTags)
{
    CPDFAnnotationSquare square(QRectF(50, 50, 100, 100));
    const QImage image = paint([&](QPainter& p) { square.drawSelectionHighlight(p, 1.0); });
    // Handles at the corners and edge middles, none in the middle.
    for (QPointF handle : {QPointF(50, 50), QPointF(150, 150), QPointF(100, 50), QPointF(50, 100)})
        EXPECT_TRUE(near(at(image, handle.x(), handle.y()), QColor::fromRgbF(0, 0, 0.8f), 40))
            << handle.x() << "," << handle.y();
    EXPECT_TRUE(near(at(image, 100, 100), Qt::white));

    // Tags 7 and 13 take palette colour 1, like tag 1; above 18 nothing.
    QImage tags(60, 20, QImage::Format_ARGB32);
    tags.fill(Qt::white);
    {
        QPainter p(&tags);
        CAnnotationAttributes::drawColorTag(p, 1, QRectF(0, 0, 9, 9));
        CAnnotationAttributes::drawColorTag(p, 7, QRectF(15, 0, 9, 9));
        CAnnotationAttributes::drawColorTag(p, 13, QRectF(30, 0, 9, 9));
        CAnnotationAttributes::drawColorTag(p, 19, QRectF(45, 0, 9, 9));
    }
    const QColor red = CAnnotationAttributes::colorByTag(1);
    EXPECT_TRUE(near(tags.pixelColor(4, 4), red));
    EXPECT_TRUE(near(tags.pixelColor(17, 3), red));   // the label shape's body
    EXPECT_TRUE(near(tags.pixelColor(34, 2), red));   // the flag's cloth, at the top
    EXPECT_TRUE(near(tags.pixelColor(36, 7), Qt::white));  // below the cloth, right of the pole
    EXPECT_TRUE(near(tags.pixelColor(30, 7), red));   // the pole
    EXPECT_TRUE(near(tags.pixelColor(49, 4), Qt::white));
}
