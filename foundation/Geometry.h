#pragma once
// Rectangle and point functions of the annotation editing and hit tests.
// They compute on plain values in whatever space the caller works in; the
// PDF view calls them in page space, whose y axis grows upwards, so "min-y"
// is the bottom edge there. Pure: any thread, nothing allocated.
#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace wf {

// Edge masks of a resize handle: a corner is the sum of its two edges.
enum ResizeHandle : unsigned {
    kNoHandle = 0,
    kMinXEdge = 1,
    kMinYEdge = 2,
    kMaxXEdge = 4,
    kMaxYEdge = 8,
};

// The point clamped into the rect, both ends included.
QPointF constrainPointInRect(QPointF point, const QRectF& rect);
// The rect shrunk to fit the bounds, then moved inside them.
QRectF constrainRectInRect(QRectF rect, const QRectF& bounds);
// The rect with both corners clamped into the bounds; a rect wholly outside
// collapses onto the nearest edge instead of vanishing.
QRectF clipRectToRect(const QRectF& rect, const QRectF& bounds);
// The smallest rect holding both, empty rects included.
QRectF unionRectIncludingEmpty(const QRectF& a, const QRectF& b);
QRectF centerRectWithSize(const QRectF& rect, QSizeF size, bool roundUp);
QRectF centerRectVertically(const QRectF& rect, double height, bool roundUp);
QRectF centerRectHorizontally(const QRectF& rect, double width);
// Whether the point lies closer than the tolerance to the segment
// (strictly; a segment of one point is near nothing).
bool pointNearLineSegment(QPointF point, QPointF start, QPointF end, double tolerance);
// Equal after rounding every field to the nearest integer, halves away from zero.
bool equalRoundedRects(const QRectF& a, const QRectF& b);
// The handle under the point, or kNoHandle: squares of side 2 × handleSize
// around the corners and edge midpoints, corners first.
unsigned resizeHandleForPointInRect(QPointF point, const QRectF& rect, double handleSize);
// The half-open test: min edges inside, max edges outside.
bool pointInRect(QPointF point, const QRectF& rect);

} // namespace wf
