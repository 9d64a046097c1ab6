#pragma once
// Small drawing functions of the annotation frames and handles, shared by
// the annotation kinds and the PDF view. Sizes are in the painter's units
// (page space, where a size of n screen points is n / scale). Stateless;
// interface thread (they paint).
#include <QList>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace wf {

// A rounded rect as one open subpath: along the bottom from (minX + r,
// minY), each corner a quadratic curve with the corner as control point,
// ending back at the start.
QPainterPath createRoundedRectPath(const QRectF& rect, double radius);
// A handle of size s centred on (x, y): the circle in the square of side
// 1.75 s, filled dark blue and stroked white (line 0.25 s).
void drawHandleDot(QPainter& painter, double x, double y, double size);
// Eight dots: the middles of the left, top, bottom and right edges, then the
// corners left-top, left-bottom, right-top, right-bottom.
void drawHandleDotsAroundRect(QPainter& painter, double size, const QRectF& rect);
// The same circle in grey with a white outline, and its eight.
void drawResizeHandle(QPainter& painter, double x, double y, double size);
void drawResizeHandlesAroundRect(QPainter& painter, const QRectF& rect, double size);

// A dash pattern in the painter's units as a pen takes it: in line widths,
// an even count (an odd pattern repeats its last length).
QList<qreal> penDashPattern(const QList<double>& pattern, double lineWidth);

} // namespace wf
