// The geometry of editing with the pointer: moving into the page box,
// resizing boxes by their handles (flips, minimum size, squares kept at
// the page's edges), the dashed ellipse's threshold, and moving one end of
// a line (snapping, stretching, the inset of the ends).
#include "annotations/AnnotationGeometry.h"
#include "annotations/CPDFAnnotationInk.h"
#include "foundation/Geometry.h"
#include "support/GeometryPrinters.h"

#include <QLineF>
#include <QPainterPath>
#include <gtest/gtest.h>

using namespace wf;

namespace {
const QRectF kPage(0, 0, 600, 800);
}

TEST(AnnotationGeometry, MovesStayOnThePage)
{
    const QRectF b(100, 100, 50, 40);
    // Pressed 10, 5 inside the box.
    EXPECT_EQ(movedAnnotationBounds(b, {210.4, 305.6}, {10, 5}, kPage), QRectF(200, 301, 50, 40));
    EXPECT_EQ(movedAnnotationBounds(b, {-30, -30}, {10, 5}, kPage), QRectF(0, 0, 50, 40));
    EXPECT_EQ(movedAnnotationBounds(b, {900, 900}, {10, 5}, kPage), QRectF(550, 760, 50, 40));
    // Larger than the page: cut to it.
    EXPECT_EQ(movedAnnotationBounds(QRectF(0, 0, 700, 10), {5, 5}, {0, 0}, kPage), QRectF(0, 5, 600, 10));
}

TEST(AnnotationGeometry, BoxesResizeByTheirHandles)
{
    const QRectF b(100, 100, 50, 40);
    const double m = 8;
    struct Case {
        const char* what;
        unsigned handle;
        QPointF pointer;
        bool square;
        QRectF expected;
    } cases[] = {
        {"right edge", kMaxXEdge, {180, 500}, false, QRectF(100, 100, 80, 40)},
        {"right edge across the left", kMaxXEdge, {60, 120}, false, QRectF(60, 100, 40, 40)},
        {"never below 8", kMaxXEdge, {103, 120}, false, QRectF(100, 100, 8, 40)},
        {"left edge kept at 8 from the anchor", kMinXEdge, {148, 120}, false, QRectF(142, 100, 8, 40)},
        {"top right corner", kMaxXEdge | kMaxYEdge, {200, 300}, false, QRectF(100, 100, 100, 200)},
        {"bottom left corner past the page", kMinXEdge | kMinYEdge, {-20, -20}, false, QRectF(0, 0, 150, 140)},
        {"right edge past the page", kMaxXEdge, {700, 120}, false, QRectF(100, 100, 500, 40)},
        {"bottom edge across the top", kMinYEdge, {120, 160}, false, QRectF(100, 140, 50, 20)},
        {"square from a corner", kMaxXEdge | kMaxYEdge, {130, 200}, true, QRectF(100, 100, 100, 100)},
        {"square from an edge, centred", kMaxXEdge, {160, 0}, true, QRectF(100, 90, 60, 60)},
        {"square from an edge, at least 8", kMaxXEdge, {101, 0}, true, QRectF(100, 116, 8, 8)},
        {"square cut at the page's top", kMaxXEdge | kMaxYEdge, {700, 150}, true, QRectF(100, 100, 500, 500)},
        {"square cut at the page's left", kMinXEdge | kMaxYEdge, {-300, 110}, true, QRectF(0, 100, 150, 150)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resizedBoxBounds(b, c.handle, c.pointer, kPage, c.square, m), c.expected) << c.what;
    EXPECT_EQ(minimumResizeSize(true, 9), 16);
    EXPECT_EQ(minimumResizeSize(true, 8), 8);
    EXPECT_EQ(minimumResizeSize(false, 20), 8);
}

TEST(AnnotationGeometry, DashedEllipseTurnsDashedOnceLargeEnough)
{
    bool dashed = false;
    // Width 3: d = max(10, 6) = 10.
    EXPECT_EQ(dashedCircleBounds(QRectF(10, 10, 4, 30), 3, &dashed), QRectF(10, 10, 10, 30));
    EXPECT_FALSE(dashed);  // one side only reaches d
    EXPECT_EQ(dashedCircleBounds(QRectF(10.5, 10, 11, 12), 3, &dashed), QRectF(10, 10, 12, 12));
    EXPECT_TRUE(dashed);
    dashedCircleBounds(QRectF(10, 10, 10.5, 9), 3, &dashed);  // both not below d yet
    EXPECT_TRUE(dashed);
    // A wide line raises the threshold.
    dashed = false;
    EXPECT_EQ(dashedCircleBounds(QRectF(0, 0, 15, 15), 8, &dashed), QRectF(0, 0, 16, 16));
    EXPECT_FALSE(dashed);
}

TEST(AnnotationGeometry, LineEndsFollowThePointer)
{
    // A line of width 2 being drawn from (100, 100): the end moves.
    const QPointF s(100, 100), press(100, 100);
    LineGeometry g = resizedLineGeometry(s, s, press, {200, 150}, kMaxXEdge, 0, kPage, false, 2);
    // Wider than tall: 3 widths taller, reaching w below the lower end.
    EXPECT_EQ(g.bounds.topLeft(), QPointF(100, 98));
    EXPECT_EQ(g.bounds.size(), QSizeF(100, 56));
    // Ends pulled in along the line by w + 2 (the start by half that).
    const QPointF ps = g.bounds.topLeft() + g.start, pe = g.bounds.topLeft() + g.end;
    EXPECT_NEAR(QLineF(ps, pe).length(), QLineF(s, QPointF(200, 150)).length() - 6, 1.0);

    struct Snap {
        QPointF pointer;
        QPointF end;  // page space, before the ends are pulled in
    } snaps[] = {{{110, 103}, {110, 100}}, {{103, 110}, {100, 110}}, {{110, 105}, {105, 105}}, {{90, 108}, {92, 108}}};
    for (const Snap& c : snaps) {
        // Width 0.25: neither the stretch (1) nor the pull-in (4.5) changes much.
        const LineGeometry snapped = resizedLineGeometry(s, s, press, c.pointer, kMaxXEdge, 0, kPage, true, 0.25);
        const QPointF end = snapped.bounds.topLeft() + snapped.end;
        const QPointF start = snapped.bounds.topLeft() + snapped.start;
        const QPointF dir = c.end - s;
        // The line keeps the snapped direction.
        EXPECT_NEAR((end - start).x() * dir.y() - (end - start).y() * dir.x(), 0, 1.5)
            << c.pointer.x() << "," << c.pointer.y();
    }

    // A line shorter than 4 widths both ways is stretched to 4 widths.
    const LineGeometry tiny = resizedLineGeometry(s, s, press, {103, 102}, kMaxXEdge, 0, kPage, false, 5);
    EXPECT_GE(tiny.bounds.width(), 20);
    EXPECT_GE(tiny.bounds.height(), 20);
    EXPECT_EQ(tiny.bounds.topLeft(), QPointF(100, 100));

    // An existing line grabbed at its start: the start moves, clamped to the page.
    const LineGeometry grabbed =
        resizedLineGeometry({50, 50}, {300, 50}, {50, 50}, {-40, 60}, kMinXEdge, 1, kPage, false, 1);
    EXPECT_EQ(grabbed.bounds.x(), 0);
    EXPECT_GE(grabbed.bounds.x() + grabbed.bounds.width(), 300);
}

TEST(AnnotationGeometry, NewAnnotationsArePlacedInsideThePage)
{
    EXPECT_EQ(newAnnotationBounds({300.4, 400.5}, {16, 16}, kPage), QRectF(292, 393, 16, 16));
    EXPECT_EQ(newAnnotationBounds({2, 799}, {100, 50}, kPage), QRectF(0, 750, 100, 50));
    EXPECT_EQ(integralRect(QRectF(0.5, 0.25, 1, 1)), QRectF(0, 0, 2, 2));
    EXPECT_EQ(roundedPoint({-2.5, 2.5}), QPointF(-3, 3));
}

TEST(AnnotationGeometry, FreehandBoundsAreNeverEmptyForAStroke)
{
    const auto path = [](std::initializer_list<QPointF> points) {
        QPainterPath p;
        for (const QPointF& pt : points)
            p.elementCount() == 0 ? p.moveTo(pt) : p.lineTo(pt);
        return p;
    };
    struct Case {
        QPainterPath path;
        QRectF bounds;
        const char* what;
    };
    const Case cases[] = {
        {path({{10, 20}, {30, 20}}), QRectF(9.9, 19.9, 20.2, 0.2), "a horizontal stroke"},
        {path({{5, 5}, {5, 45}}), QRectF(4.9, 4.9, 0.2, 40.2), "a vertical stroke"},
        {path({{7, 8}}), QRectF(6.9, 7.9, 0.2, 0.2), "a dot"},
        {path({{0, 0}, {10, 30}, {20, 0}}), QRectF(0, 0, 20, 30), "a stroke with room: its own bounds"},
        {QPainterPath(), QRectF(), "an empty path: its bounds unchanged"},
    };
    for (const Case& c : cases) {
        const QRectF r = nonEmptyBounds(c.path);
        EXPECT_NEAR(r.x(), c.bounds.x(), 1e-9) << c.what;
        EXPECT_NEAR(r.y(), c.bounds.y(), 1e-9) << c.what;
        EXPECT_NEAR(r.width(), c.bounds.width(), 1e-9) << c.what;
        EXPECT_NEAR(r.height(), c.bounds.height(), 1e-9) << c.what;
    }
}
