/*
 * Clamps, centres, joins and hit-tests rectangles and points held as plain doubles. Far edges are
 * computed as origin plus size, and no state is kept between calls. The resize handle test is
 * built on pointInRect and inherits its half-open edges, while the comparison of rects goes
 * through integer rounding.
 */
#include "foundation/Geometry.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace wf {
namespace {

// fmin and fmax: where one operand is not a number, the other one wins.
double minOf(double a, double b)
{
    return std::fmin(a, b);
}
double maxOf(double a, double b)
{
    return std::fmax(a, b);
}

int32_t roundedField(double v)
{
    const double half = std::nextafter(0.5, 0.0);
    const double r = std::trunc(v + std::copysign(half, v));
    if (!(r > double(std::numeric_limits<int32_t>::min())))
        return std::numeric_limits<int32_t>::min();
    if (!(r < double(std::numeric_limits<int32_t>::max())))
        return std::numeric_limits<int32_t>::max();
    return int32_t(r);
}

} // namespace

bool pointInRect(QPointF p, const QRectF& r)
{
    return p.x() >= r.x() && p.x() < r.x() + r.width() && p.y() >= r.y() && p.y() < r.y() + r.height();
}

QPointF constrainPointInRect(QPointF p, const QRectF& r)
{
    const double minX = r.x(), maxX = r.x() + r.width();
    const double minY = r.y(), maxY = r.y() + r.height();
    if (p.x() < minX)
        p.setX(minX);
    else if (p.x() > maxX)
        p.setX(maxX);
    if (p.y() < minY)
        p.setY(minY);
    else if (p.y() > maxY)
        p.setY(maxY);
    return p;
}

QRectF constrainRectInRect(QRectF r, const QRectF& b)
{
    // Shrinking must come first: once the rect is no larger than the bounds, moving one edge in
    // does not push the opposite one out. With bounds from 0 to 100, a rect at 90 of width 30
    // moves to 70.
    if (r.width() > b.width())
        r.setWidth(b.width());
    if (r.height() > b.height())
        r.setHeight(b.height());
    if (b.x() > r.x())
        r.moveLeft(b.x());
    else if (r.x() + r.width() > b.x() + b.width())
        r.moveLeft(b.x() + b.width() - r.width());
    if (b.y() > r.y())
        r.moveTop(b.y());
    else if (r.y() + r.height() > b.y() + b.height())
        r.moveTop(b.y() + b.height() - r.height());
    return r;
}

QRectF clipRectToRect(const QRectF& r, const QRectF& b)
{
    const double bMaxX = b.x() + b.width(), bMaxY = b.y() + b.height();
    // With bounds from 0 to 100, a rect from 150 to 170 gets both ends at 100, so it keeps a place
    // with width 0.
    const double lowX = minOf(maxOf(r.x(), b.x()), bMaxX);
    const double lowY = minOf(maxOf(r.y(), b.y()), bMaxY);
    const double highX = maxOf(minOf(r.x() + r.width(), bMaxX), b.x());
    const double highY = maxOf(minOf(r.y() + r.height(), bMaxY), b.y());
    return QRectF(lowX, lowY, highX - lowX, highY - lowY);
}

QRectF unionRectIncludingEmpty(const QRectF& a, const QRectF& b)
{
    const double x = minOf(a.x(), b.x()), y = minOf(a.y(), b.y());
    const double farX = maxOf(a.x() + a.width(), b.x() + b.width());
    const double farY = maxOf(a.y() + a.height(), b.y() + b.height());
    return QRectF(x, y, farX - x, farY - y);
}

QRectF centerRectWithSize(const QRectF& r, QSizeF size, bool roundUp)
{
    const double x = r.x() + (r.width() - size.width()) * 0.5;
    const double y = r.y() + (r.height() - size.height()) * 0.5;
    return QRectF(x, roundUp ? std::ceil(y) : std::floor(y), size.width(), size.height());
}

QRectF centerRectVertically(const QRectF& r, double height, bool roundUp)
{
    const double y = r.y() + (r.height() - height) * 0.5;
    return QRectF(r.x(), roundUp ? std::ceil(y) : std::floor(y), r.width(), height);
}

QRectF centerRectHorizontally(const QRectF& r, double width)
{
    // The offset is floored here, not the position as in the vertical versions, so a fractional
    // r.x() survives.
    return QRectF(r.x() + std::floor((r.width() - width) * 0.5), r.y(), width, r.height());
}

bool pointNearLineSegment(QPointF p, QPointF s, QPointF e, double t)
{
    // The cross product below measures distance to the endless line; this box, widened by t, cuts
    // that line off near the segment's ends.
    if (minOf(s.x(), e.x()) - t > p.x() || minOf(s.y(), e.y()) - t > p.y() || p.x() > maxOf(s.x(), e.x()) + t
        || p.y() > maxOf(s.y(), e.y()) + t)
        return false;
    const double dx = e.x() - s.x(), dy = e.y() - s.y();
    // This is distance times segment length, so comparing squares needs no root or division. From
    // (0, 0) to (10, 0) with t = 2, the point (5, 1) gives 400 > 100 and is near; (5, 2) gives 400
    // > 400 and is not.
    const double cross = (p.x() - s.x()) * dy - (p.y() - s.y()) * dx;
    return (dx * dx + dy * dy) * t * t > cross * cross;
}

bool equalRoundedRects(const QRectF& a, const QRectF& b)
{
    if (roundedField(a.x()) != roundedField(b.x()))
        return false;
    if (roundedField(a.y()) != roundedField(b.y()) || roundedField(a.width()) != roundedField(b.width()))
        return false;
    return roundedField(a.height()) == roundedField(b.height());
}

unsigned resizeHandleForPointInRect(QPointF p, const QRectF& r, double h)
{
    if (!pointInRect(p, r.adjusted(-h, -h, h, h)))
        return kNoHandle;
    const double minX = r.x(), maxX = r.x() + r.width(), midX = r.x() + r.width() * 0.5;
    const double minY = r.y(), maxY = r.y() + r.height(), midY = r.y() + r.height() * 0.5;
    struct Handle {
        double x, y;
        unsigned mask;
    };
    // The order decides where squares overlap on a small rect: corners beat edge midpoints, and
    // max-x corners beat min-x ones.
    const Handle handles[] = {
        {maxX, minY, kMaxXEdge | kMinYEdge}, {maxX, maxY, kMaxXEdge | kMaxYEdge}, {minX, minY, kMinXEdge | kMinYEdge},
        {minX, maxY, kMinXEdge | kMaxYEdge}, {maxX, midY, kMaxXEdge},             {midX, minY, kMinYEdge},
        {midX, maxY, kMaxYEdge},             {minX, midY, kMinXEdge},
    };
    for (const Handle& handle : handles)
        if (pointInRect(p, QRectF(handle.x - h, handle.y - h, 2 * h, 2 * h)))
            return handle.mask;
    return kNoHandle;
}

} // namespace wf
