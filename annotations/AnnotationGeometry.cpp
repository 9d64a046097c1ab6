/*
 * Computes where an annotation ends up while the pointer drags it, from the geometry at the press
 * and the current pointer. Boxes go through resizedBoxBounds(), which finds the point that stays
 * and places the dragged edges around it; lines go through resizedLineGeometry(), which moves one
 * end and then builds a box around both. Nothing is kept between calls, so a drag must pass the
 * geometry from the press each time and not the previous result.
 */
#include "annotations/AnnotationGeometry.h"

#include "foundation/Geometry.h"

#include <algorithm>
#include <cmath>

namespace wf {

namespace {

double maxX(const QRectF& r) { return r.x() + r.width(); }
double maxY(const QRectF& r) { return r.y() + r.height(); }

} // namespace

// An empty rect loses its position and becomes the null rect. Otherwise the far edges are rounded
// and not the size: x 1.2 with width 2 ends at 3.2, giving x 1 and width 3.
QRectF integralRect(const QRectF& r)
{
    if (r.width() <= 0 || r.height() <= 0)
        return QRectF();
    const double x = std::floor(r.x()), y = std::floor(r.y());
    return QRectF(x, y, std::ceil(maxX(r)) - x, std::ceil(maxY(r)) - y);
}

QPointF roundedPoint(QPointF p)
{
    return QPointF(std::round(p.x()), std::round(p.y()));
}

QRectF movedAnnotationBounds(const QRectF& bounds, QPointF pointer, QPointF offset, const QRectF& pageBox)
{
    // The offset keeps the grabbed spot under the pointer: pointer x 105.4 with offset 5 gives x
    // 100. Rounding comes before the fit, so the fit into the page has the last word.
    const QRectF moved(roundedPoint(pointer - offset), bounds.size());
    return constrainRectInRect(moved, pageBox);
}

// A line width of exactly 8 still gives 8; only a wider one gives 16.
double minimumResizeSize(bool isCircle, double lineWidth)
{
    return isCircle && lineWidth > 8 ? 16.0 : 8.0;
}

// On an axis the handle does not drag, the anchor is the middle of the box. With keepSquare, a box
// at (10, 10) of 20 by 20 pulled by its top edge to y 50 becomes 40 wide around x 20, so it starts
// at x 0. Without keepSquare that axis keeps its position and size.
QRectF resizedBoxBounds(const QRectF& b, unsigned handle, QPointF p, const QRectF& page, bool keepSquare, double m)
{
    // The anchor: the point that stays.
    const double ax = (handle & kMaxXEdge) ? b.x() : (handle & kMinXEdge) ? maxX(b) : b.x() + b.width() / 2;
    const double ay = (handle & kMaxYEdge) ? b.y() : (handle & kMinYEdge) ? maxY(b) : b.y() + b.height() / 2;
    const bool horizontal = handle & (kMinXEdge | kMaxXEdge);
    const bool vertical = handle & (kMinYEdge | kMaxYEdge);
    // The dragged edges follow the pointer's side of the anchor.
    unsigned edges = 0;
    // Edges are chosen anew from the pointer's side, which is what flips the box. With the pointer
    // exactly on the anchor, x takes the max edge and y the min edge.
    if (horizontal)
        edges |= ax <= p.x() ? kMaxXEdge : kMinXEdge;
    if (vertical)
        edges |= ay < p.y() ? kMaxYEdge : kMinYEdge;

    // The longer pull sets the side. From the anchor (10, 10) a corner dragged to (50, 40) gives
    // 40 and 30, so the side is 40. If the page ends at x 45, the side is cut to 35.
    if (keepSquare) {
        const double ex = horizontal ? std::max(std::fabs(p.x() - ax), m) : 0;
        const double ey = vertical ? std::max(std::fabs(p.y() - ay), m) : 0;
        const double s = horizontal && vertical ? std::max(ex, ey) : horizontal ? ex : ey;
        double x = (edges & kMinXEdge) ? ax - s : (edges & kMaxXEdge) ? ax : ax - s / 2;
        double y = (edges & kMinYEdge) ? ay - s : (edges & kMaxYEdge) ? ay : ay - s / 2;
        double side = s;
        if (x < page.x()) {
            side = std::max(x + s - page.x(), m);
            x = page.x();
        }
        if (x + s > maxX(page))
            side = std::max(maxX(page) - x, m);
        if (y < page.y()) {
            side = std::max(y + s - page.y(), m);
            y = page.y();
        }
        if (y + s > maxY(page))
            side = std::max(maxY(page) - y, m);
        return QRectF(x, y, side, side);
    }

    double x = b.x(), w = b.width(), y = b.y(), h = b.height();
    if (edges & kMaxXEdge) {
        x = ax;
        w = std::max(std::min(p.x(), maxX(page)) - ax, m);
    } else if (edges & kMinXEdge) {
        x = std::max(p.x(), page.x());
        w = ax - x;
        // Below the minimum, the box grows away from the anchor so that the anchored edge stays
        // put. With the anchor at 30, the pointer at 27 and a minimum of 8, x becomes 22.
        if (w < m) {
            w = m;
            x = ax - m;
        }
    }
    if (edges & kMaxYEdge) {
        y = ay;
        h = std::max(std::min(p.y(), maxY(page)) - ay, m);
    } else if (edges & kMinYEdge) {
        y = std::max(p.y(), page.y());
        h = ay - y;
        if (h < m) {
            h = m;
            y = ay - m;
        }
    }
    return QRectF(x, y, w, h);
}

QRectF dashedCircleBounds(const QRectF& bounds, double lineWidth, bool* dashed)
{
    // A line width of 3 gives 10 and one of 8 gives 16. The sides grow from the rect's origin,
    // before the rounding to whole points.
    const double d = std::max(10.0, 2 * lineWidth);
    QRectF r = bounds;
    r.setWidth(std::max(r.width(), d));
    r.setHeight(std::max(r.height(), d));
    r = integralRect(r);
    if (dashed) {
        if (!*dashed && r.width() > d && r.height() > d)
            *dashed = true;
        else if (*dashed && r.width() < d && r.height() < d)
            *dashed = false;
    }
    return r;
}

LineGeometry resizedLineGeometry(QPointF s, QPointF e, QPointF press, QPointF p, unsigned handle, int hitCode,
                                 const QRectF& page, bool snap, double w)
{
    const bool moveStart = (handle & 1) && hitCode != 0;
    // A reference into the by-value parameters: every later change to the moving end is also a
    // change to s or e, which the bounds and the relative ends are computed from. The fixed end
    // has to be a copy.
    QPointF& moving = moveStart ? s : e;
    const QPointF fixed = moveStart ? e : s;

    // The end moves by the pointer's travel since the press, so it does not jump to the pointer
    // when it was grabbed slightly off.
    moving = constrainPointInRect(moving + (p - press), page);
    moving = QPointF(std::floor(moving.x()), std::floor(moving.y()));
    // An offset of (3, 10) becomes vertical because 3 is less than 0.4 times 10, while (7, -10)
    // becomes the diagonal (7, -7). Neither coordinate grows, so the snapped end stays between the
    // fixed end and the clamped one.
    if (snap) {
        double dx = moving.x() - fixed.x();
        double dy = moving.y() - fixed.y();
        if (std::fabs(dx) < 0.4 * std::fabs(dy)) {
            dx = 0;
        } else if (std::fabs(dy) < 0.4 * std::fabs(dx)) {
            dy = 0;
        } else {
            const double leg = std::min(std::fabs(dx), std::fabs(dy));
            dx = std::copysign(leg, dx);
            dy = std::copysign(leg, dy);
        }
        moving = fixed + QPointF(dx, dy);
    }

    // Bounds of the two points, on whole points.
    QRectF r;
    {
        const double x0 = std::floor(std::min(s.x(), e.x())), y0 = std::floor(std::min(s.y(), e.y()));
        r = QRectF(x0, y0, std::ceil(std::max(s.x(), e.x()) - x0), std::ceil(std::max(s.y(), e.y()) - y0));
    }
    const double k = 4 * w;
    // Room for the stroke and the endings across a steep or flat line.
    if (r.height() > r.width() + 3)
        r = QRectF(r.x() - (e.x() <= s.x() ? 2 * w : w), r.y(), r.width() + 3 * w, r.height());
    if (r.width() > r.height() + 3)
        r = QRectF(r.x(), r.y() - (e.y() <= s.y() ? 2 * w : w), r.width(), r.height() + 3 * w);
    // Never thinner than 4 widths: a short line is stretched.
    const double widthBefore = r.width();
    if (r.width() < k) {
        r.setWidth(k);
        // With enough height the box is centred on the fixed end and the line made exactly
        // vertical. Otherwise the moving end is pushed out to the full 4 widths, on the side where
        // it already lies.
        if (r.height() >= k) {
            r.moveLeft(fixed.x() - k / 2);
            moving.setX(fixed.x());
        } else if (moving.x() > fixed.x()) {
            r.moveLeft(fixed.x());
            moving.setX(fixed.x() + k);
        } else {
            r.moveLeft(fixed.x() - k);
            moving.setX(fixed.x() - k);
        }
    }
    if (r.height() < k) {
        r.setHeight(k);
        // Tests the width from before the stretch, since the current one is now at least k. With w
        // 2, ends at (10, 10) and (12, 11) are short both ways, so the moving end goes to (18,
        // 18).
        if (widthBefore >= k) {
            r.moveTop(fixed.y() - k / 2);
            moving.setY(fixed.y());
        } else if (moving.y() > fixed.y()) {
            r.moveTop(fixed.y());
            moving.setY(fixed.y() + k);
        } else {
            r.moveTop(fixed.y() - k);
            moving.setY(fixed.y() - k);
        }
    }

    // Relative to the box, both ends pulled in so that the endings fit.
    QPointF rs = s - r.topLeft();
    QPointF re = e - r.topLeft();
    const double dx = re.x() - rs.x(), dy = re.y() - rs.y();
    const double dist = std::hypot(dx, dy);
    // Together the ends give up 1.5 times (w + 2), less than the distance required here, so they
    // cannot cross. With w 2, ends at (4, 0) and (4, 40) become (4, 2) and (4, 36).
    if (dist > 2 * (w + 2)) {
        const double f = (w + 2) / dist;
        const QPointF pull(std::copysign(f * std::fabs(dx), dx), std::copysign(f * std::fabs(dy), dy));
        re -= pull;
        rs += pull / 2;
    }
    LineGeometry g;
    g.start = roundedPoint(rs);
    g.end = roundedPoint(re);
    g.bounds = QRectF(roundedPoint(r.topLeft()), r.size());
    return g;
}

QRectF newAnnotationBounds(QPointF center, QSizeF size, const QRectF& pageBox)
{
    const QPointF c = roundedPoint(center);
    const QRectF r(c.x() - size.width() / 2, c.y() - size.height() / 2, size.width(), size.height());
    return constrainRectInRect(r, pageBox);
}

} // namespace wf
