/*
 * Paints the round handles of annotation frames, and builds the rounded frame path and the dash
 * list for a pen. Both handle styles end in drawDot(), differing only in fill colour, and both
 * "around rect" functions take their places from forEachHandle(). The painter's own pen, brush and
 * hints are restored after each dot, so callers can draw handles between other steps.
 */
#include "annotations/AnnotationDrawing.h"

#include <QPainter>

namespace wf {

namespace {

// The side is 1.75 s, so a size of 8 gives a 14 by 14 square that starts 7 before the centre.
QRectF handleRect(double x, double y, double s)
{
    return QRectF(x - 0.875 * s, y - 0.875 * s, 1.75 * s, 1.75 * s);
}

void drawDot(QPainter& painter, double x, double y, double s, const QColor& fill, const QColor& stroke)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(stroke);
    // The stroke lies half inside and half outside the circle, so it adds 0.125 s to the radius of
    // 0.875 s. The visible dot therefore reaches exactly s from its centre.
    pen.setWidthF(0.25 * s);
    painter.setPen(pen);
    painter.setBrush(fill);
    painter.drawEllipse(handleRect(x, y, s));
    painter.restore();
}

// The eight handle places in the order the handle functions draw them
// (y grows upwards: "top" is the max-y edge).
template <typename F>
void forEachHandle(const QRectF& r, F&& f)
{
    const double minX = r.x(), maxX = r.x() + r.width(), midX = r.x() + r.width() / 2;
    const double minY = r.y(), maxY = r.y() + r.height(), midY = r.y() + r.height() / 2;
    f(minX, midY);
    f(midX, maxY);
    f(midX, minY);
    f(maxX, midY);
    f(minX, maxY);
    f(minX, minY);
    f(maxX, maxY);
    f(maxX, minY);
}

} // namespace

// The radius is not limited here: keep it between 0 and half the shorter side, or the straight
// edges run backwards.
QPainterPath createRoundedRectPath(const QRectF& rect, double r)
{
    const double minX = rect.x(), maxX = rect.x() + rect.width();
    const double minY = rect.y(), maxY = rect.y() + rect.height();
    QPainterPath path;
    path.moveTo(minX + r, minY);
    path.lineTo(maxX - r, minY);
    path.quadTo(maxX, minY, maxX, minY + r);
    path.lineTo(maxX, maxY - r);
    path.quadTo(maxX, maxY, maxX - r, maxY);
    path.lineTo(minX + r, maxY);
    path.quadTo(minX, maxY, minX, maxY - r);
    path.lineTo(minX, minY + r);
    path.quadTo(minX, minY, minX + r, minY);
    return path;
}

void drawHandleDot(QPainter& painter, double x, double y, double size)
{
    drawDot(painter, x, y, size, QColor::fromRgbF(0.0f, 0.0f, 0.8f, 0.9f), Qt::white);
}

void drawHandleDotsAroundRect(QPainter& painter, double size, const QRectF& rect)
{
    forEachHandle(rect, [&](double x, double y) { drawHandleDot(painter, x, y, size); });
}

void drawResizeHandle(QPainter& painter, double x, double y, double size)
{
    drawDot(painter, x, y, size, QColor::fromRgbF(0.4f, 0.4f, 0.4f, 0.9f), Qt::white);
}

QList<qreal> penDashPattern(const QList<double>& pattern, double lineWidth)
{
    QList<qreal> dashes;
    for (double d : pattern)
        dashes.append(d / lineWidth);
    // Qt expects dashes and gaps in pairs. With a line width of 2, the pattern 6, 3, 2 becomes 3,
    // 1.5, 1 and then 1 again. An empty pattern counts as even, so last() is not called on an
    // empty list. The line width must not be zero.
    if (dashes.size() % 2)
        dashes.append(dashes.last());
    return dashes;
}

void drawResizeHandlesAroundRect(QPainter& painter, const QRectF& rect, double size)
{
    forEachHandle(rect, [&](double x, double y) { drawResizeHandle(painter, x, y, size); });
}

} // namespace wf
