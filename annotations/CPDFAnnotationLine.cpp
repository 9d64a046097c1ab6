/*
 * Draws, hit-tests and stores a straight line with an ending at each end. Both ends are kept
 * relative to the origin of the bounds, and painting or testing converts between that and page
 * space. Painting uses the stored ends, whereas hit testing, the resize handles and the selection
 * dots use the ends carried on to the edge of the box, so those three must keep using the same two
 * getters. Ending styles from attributes, setters or stored properties pass through one range
 * check before they are kept.
 */
#include "annotations/CPDFAnnotationLine.h"

#include "annotations/AnnotationDrawing.h"
#include "annotations/AnnotationGeometry.h"
#include "annotations/CAnnotationAttributes.h"
#include "foundation/Geometry.h"
#include "foundation/GeometryStrings.h"
#include "platform/StoredNames.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace wf {

namespace {

// The segment from `from` through `through`, carried on to the edge of the
// box (0, 0, w, h) beyond `through`.
QPointF extendToEdge(QPointF from, QPointF through, double w, double h)
{
    const double dx = through.x() - from.x();
    const double dy = through.y() - from.y();
    QPointF edge = through;
    // The longer direction decides which edge is met, which also keeps the divisor from being 0.
    // In a box 100 by 50, from (10, 10) through (60, 20) has dx 50 and dy 10, so x is 100 and y is
    // 10 + 90 * 10 / 50 = 28. If both points are the same, neither branch runs and that point is
    // returned rounded.
    if (std::fabs(dx) > std::fabs(dy)) {
        const double x = dx > 0 ? w : 0.0;
        edge = QPointF(x, from.y() + (x - from.x()) * dy / dx);
    } else if (dy != 0) {
        const double y = dy > 0 ? h : 0.0;
        edge = QPointF(from.x() + (y - from.y()) * dx / dy, y);
    }
    return roundedPoint(edge);
}

// Relies on None being the lowest style number and ClosedArrow the highest. The comparison is made
// in 64 bits, before narrowing, so a large stored number cannot wrap into a valid style.
int clampEnding(qint64 style)
{
    return style >= kLineEndingNone && style <= kLineEndingClosedArrow ? int(style) : kLineEndingNone;
}

// One line ending at `tip`, the line arriving from `from`.
void drawEnding(QPainter& painter, int style, QPointF tip, QPointF from, double width, const QColor& fill)
{
    if (style == kLineEndingNone)
        return;
    // Endings grow with the line but have a least size: widths up to 1 give 6, width 4 gives 15.
    const double size = 3.0 * std::max(width, 1.0) + 3.0;
    QLineF axis(from, tip);
    // A line of no length has no direction, and dividing by its length would fail. It is treated
    // as arriving from the left.
    if (axis.length() <= 0)
        axis = QLineF(tip - QPointF(1, 0), tip);
    // u points along the line towards the tip and n is at right angles to it. Shapes built from
    // them turn with the line; the square and the circle do not.
    const QPointF u = (axis.p2() - axis.p1()) / axis.length();
    const QPointF n(-u.y(), u.x());
    painter.save();
    painter.setBrush(fill.isValid() ? QBrush(fill) : Qt::NoBrush);
    switch (style) {
    case kLineEndingSquare:
        painter.drawRect(QRectF(tip.x() - size / 2, tip.y() - size / 2, size, size));
        break;
    case kLineEndingCircle:
        painter.drawEllipse(tip, size / 2, size / 2);
        break;
    case kLineEndingDiamond: {
        const QPointF poly[] = {tip + u * size / 2, tip + n * size / 2, tip - u * size / 2, tip - n * size / 2};
        painter.drawPolygon(poly, 4);
        break;
    }
    case kLineEndingOpenArrow:
    case kLineEndingClosedArrow: {
        // The wings start 1.5 sizes behind the tip and 0.75 to each side. With size 6 and a tip at
        // (100, 50) reached from the left, they are (91, 54.5) and (91, 45.5).
        const QPointF a = tip - u * size * 1.5 + n * size * 0.75;
        const QPointF b = tip - u * size * 1.5 - n * size * 0.75;
        if (style == kLineEndingOpenArrow) {
            painter.setBrush(Qt::NoBrush);
            const QPointF poly[] = {a, tip, b};
            painter.drawPolyline(poly, 3);
        } else {
            const QPointF poly[] = {a, tip, b};
            painter.drawPolygon(poly, 3);
        }
        break;
    }
    default:
        break;
    }
    painter.restore();
}

} // namespace

// The line starts out level across the middle of the box: bounds of 100 by 40 give (0, 20) to
// (100, 20). The attributes' line style goes to the end alone; the start's style is not touched.
CPDFAnnotationLine::CPDFAnnotationLine(const QRectF& bounds, const CAnnotationAttributes* attributes)
    : CPDFAnnotation(QStringLiteral("Line"), bounds),
      m_start(0, bounds.height() / 2),
      m_end(bounds.width(), bounds.height() / 2)
{
    setBorder(PDFBorder());
    if (!attributes)
        return;
    setColor(attributes->lineColor());
    m_endStyle = clampEnding(attributes->lineStyle());
    applyLine(attributes->lineThickness(), attributes->lineDashed());
}

void CPDFAnnotationLine::setLineStyle(qint64 style)
{
    m_endStyle = clampEnding(style);
}

void CPDFAnnotationLine::setLineStyleByTag(qint64 tag)
{
    setLineStyle(CAnnotationAttributes::lineStyleByTag(tag));
}

qint64 CPDFAnnotationLine::lineStyleTag() const
{
    return CAnnotationAttributes::lineStyleTag(m_endStyle);
}

// Despite the name this is not the stored end: it is where the line, carried on past m_end, meets
// the edge of the box. The result is relative to the bounds' origin.
QPointF CPDFAnnotationLine::getOriginalEndPoint() const
{
    return extendToEdge(m_start, m_end, bounds().width(), bounds().height());
}

// The same with the ends swapped, so the line is carried on backwards past m_start.
QPointF CPDFAnnotationLine::getOriginalStartPoint() const
{
    return extendToEdge(m_end, m_start, bounds().width(), bounds().height());
}

int CPDFAnnotationLine::hitTest(QPointF point) const
{
    // The base class's hit test is not called, so visibility is checked here. A point just outside
    // the bounds still counts when it lies within the tolerance, which matters for a level line in
    // a very flat box.
    if (!shouldDisplay())
        return 0;
    const QPointF p = point - bounds().topLeft();
    const double tolerance = std::max(lineWidth() / 2, 4.0);
    return pointNearLineSegment(p, getOriginalStartPoint(), getOriginalEndPoint(), tolerance) ? 1 : 0;
}

unsigned CPDFAnnotationLine::resizeHandleForPoint(QPointF point, double scaleFactor) const
{
    if (!isResizable() || !(scaleFactor > 0))
        return kNoHandle;
    const QPointF p = point - bounds().topLeft();
    // Side of the square round each end, in page units: at scale 2 it is 4, which stays 8 on
    // screen.
    const double h = 8.0 / scaleFactor;
    auto near = [&](QPointF c) { return pointInRect(p, QRectF(c.x() - h / 2, c.y() - h / 2, h, h)); };
    // The end is tested before the start, so it wins when the line is so short that both squares
    // cover the point. The code returned names the end of the line, whichever way the line runs.
    if (near(getOriginalEndPoint()))
        return kMaxXEdge;
    if (near(getOriginalStartPoint()))
        return kMinXEdge;
    return kNoHandle;
}

QRectF CPDFAnnotationLine::displayRectForBounds(const QRectF& r) const
{
    // Endings reach past the bounds, so the area to repaint must be larger: at width 4 an arrow's
    // wings stand 11.25 to each side of the line.
    return r.adjusted(-16, -16, 16, 16);
}

void CPDFAnnotationLine::draw(QPainter& painter) const
{
    // A line without a border object is still drawn, 1 wide; one with a border of width 0 is not.
    const double width = border() ? lineWidth() : 1.0;
    if (width <= 0 || !color().isValid())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen = linePen(width);
    // A flat cap stops the stroke exactly at the end points instead of pushing it out past the tip
    // of an ending.
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    const QPointF origin = bounds().topLeft();
    const QPointF s = origin + m_start;
    const QPointF e = origin + m_end;
    painter.drawLine(s, e);
    // Any dashing is for the line itself. The endings need a solid outline and sharp corners, so
    // the pen is changed after the line is drawn and before they are.
    pen.setStyle(Qt::SolidLine);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    // The last point tells drawEnding() where the line comes from, so the ends are swapped between
    // the two calls and both endings point outwards.
    drawEnding(painter, m_startStyle, s, e, width, m_interiorColor);
    drawEnding(painter, m_endStyle, e, s, width, m_interiorColor);
    painter.restore();
}

void CPDFAnnotationLine::drawSelectionHighlight(QPainter& painter, double scaleFactor) const
{
    if (!(scaleFactor > 0))
        return;
    const QPointF origin = bounds().topLeft();
    const QPointF s = origin + getOriginalStartPoint();
    const QPointF e = origin + getOriginalEndPoint();
    // The dots sit on the points that resizeHandleForPoint() tests, so what is shown is what can
    // be grabbed. Their size is divided by the zoom to stay constant on screen.
    drawHandleDot(painter, s.x(), s.y(), 4.0 / scaleFactor);
    drawHandleDot(painter, e.x(), e.y(), 4.0 / scaleFactor);
}

void CPDFAnnotationLine::readProperties(const QVariantMap& p, IAnnotationDocument* doc)
{
    CPDFAnnotation::readProperties(p, doc);
    // Each value is replaced only if its entry can be read; otherwise the one set by the
    // constructor or an earlier load stays.
    if (const auto s = notePropertyString(p.value(NoteProperty::StartPoint)))
        m_start = notePropertyPoint(*s);
    if (const auto s = notePropertyString(p.value(NoteProperty::EndPoint)))
        m_end = notePropertyPoint(*s);
    if (const auto v = notePropertyInteger(p.value(NoteProperty::StartLineStyle)))
        m_startStyle = clampEnding(*v);
    if (const auto v = notePropertyInteger(p.value(NoteProperty::EndLineStyle)))
        m_endStyle = clampEnding(*v);
    const QVariant interior = p.value(NoteProperty::InteriorColor);
    if (interior.metaType().id() == QMetaType::QColor)
        m_interiorColor = interior.value<QColor>();
}

QVariantMap CPDFAnnotationLine::noteProperties() const
{
    QVariantMap p = CPDFAnnotation::noteProperties();
    p.insert(NoteProperty::StartLineStyle, m_startStyle);
    p.insert(NoteProperty::EndLineStyle, m_endStyle);
    p.insert(NoteProperty::StartPoint, NSStringFromPoint(m_start));
    p.insert(NoteProperty::EndPoint, NSStringFromPoint(m_end));
    // An invalid interior colour means no fill and is left out, which readProperties() takes as no
    // change.
    if (m_interiorColor.isValid())
        p.insert(NoteProperty::InteriorColor, m_interiorColor);
    return p;
}

} // namespace wf
