#pragma once
// The geometry of editing an annotation with the pointer: moving it,
// resizing a box by a handle, moving one end of a line, and where a new
// annotation goes. Pure functions in page space (points, y up), so the
// drag loop of the PDF view stays a thin shell around them. Results stay
// inside the page box and fall on whole points where the editing rules say.
#include <QPointF>
#include <QRectF>

namespace wf {

// NSIntegralRect: the smallest rect of whole points holding the rect.
QRectF integralRect(const QRectF& rect);
// Both coordinates rounded to whole points, halves away from zero.
QPointF roundedPoint(QPointF point);

// The bounds after moving: the pointer minus the offset it had from the
// bounds' origin at the press, rounded, size kept, fitted into the page box.
QRectF movedAnnotationBounds(const QRectF& bounds, QPointF pointer, QPointF offset, const QRectF& pageBox);

// The smallest side a resized box keeps: 8, or 16 for an ellipse whose
// line is wider than 8.
double minimumResizeSize(bool isCircle, double lineWidth);

// A box resized by the handle (edge mask) at the pointer, from its bounds
// at the press. The edge opposite the handle stays; dragging across it
// flips the box. keepSquare (Shift) keeps a square. Not yet integral.
QRectF resizedBoxBounds(const QRectF& original, unsigned handle, QPointF pointer, const QRectF& pageBox,
                        bool keepSquare, double minimum);

// An ellipse of the dashed tool while it is drawn: never smaller than the
// larger of 10 and twice its width (d); it turns dashed once both sides
// exceed d and solid again when both are below. Answers the integral bounds.
QRectF dashedCircleBounds(const QRectF& bounds, double lineWidth, bool* dashed);

// A line's geometry after one end moved with the pointer.
struct LineGeometry {
    QRectF bounds;
    QPointF start;  // relative to the bounds' origin
    QPointF end;
};
// start and end: page space at the press. The start moves when the
// handle's lowest bit is set and the line existed before the press
// (hitCode != 0); otherwise the end moves. snap (Shift) makes the line
// horizontal, vertical or 45 degrees.
LineGeometry resizedLineGeometry(QPointF start, QPointF end, QPointF pressPoint, QPointF pointer, unsigned handle,
                                 int hitCode, const QRectF& pageBox, bool snap, double lineWidth);

// A new annotation of the size centred on the point, rounded, inside the
// page box.
QRectF newAnnotationBounds(QPointF center, QSizeF size, const QRectF& pageBox);

} // namespace wf
