/*
 * Builds, draws, hit-tests and stores freehand strokes. Strokes arrive in page space, are shifted
 * once to the origin of the bounds, and stay relative to it, so moving the bounds moves the ink
 * without touching the paths. Drawing and pagePaths() add the origin back, while hit testing
 * subtracts it from the point instead. Saving and hit testing reduce each path to the end points
 * of its elements, so curves count there as straight pieces between those points.
 */
#include "annotations/CPDFAnnotationInk.h"

#include "annotations/AnnotationGeometry.h"
#include "annotations/CAnnotationAttributes.h"
#include "foundation/Geometry.h"
#include "foundation/GeometryStrings.h"
#include "platform/StoredNames.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace wf {

namespace {

} // namespace

// A path's bounds, never empty for a path with elements: a straight stroke
// or a dot gets the box of its end points grown by 0.1 on every side.
QRectF nonEmptyBounds(const QPainterPath& path)
{
    // A horizontal stroke from (10, 20) to (30, 20) has a box of height 0. It comes out as x 9.9,
    // y 19.9, width 20.2, height 0.2, which rectangle tests no longer take for empty.
    const QRectF r = path.boundingRect();
    if (r.width() > 0 && r.height() > 0)
        return r;
    const QList<QPointF> points = pathElementEndPoints(path);
    // A path without elements has no position to grow a box around, so its empty rectangle goes
    // back unchanged.
    if (points.isEmpty())
        return r;
    double minX = points.first().x(), maxX = minX, minY = points.first().y(), maxY = minY;
    for (const QPointF& p : points) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    return QRectF(minX - 0.1, minY - 0.1, (maxX - minX) + 0.2, (maxY - minY) + 0.2);
}

namespace {

// Strokes of a notes file can be long; more points than this in one stroke
// are not kept (nobody draws them by hand).
constexpr qsizetype kMaxPointsPerStroke = 100000;

} // namespace

// Gives one point for a moveTo, a lineTo or a whole curve, in path order. For moveTo A and
// cubicTo(c1, c2, B) the path holds four elements and the result is A, B; the control points are
// dropped.
QList<QPointF> pathElementEndPoints(const QPainterPath& path)
{
    QList<QPointF> points;
    const int n = path.elementCount();
    points.reserve(n);
    for (int i = 0; i < n; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.type == QPainterPath::CurveToElement) {
            // A curve is its element and two data elements: the last is its end.
            int last = i;
            // Stops at the next element that is not curve data, so two curves in a row give an end
            // point each.
            while (last + 1 < n && path.elementAt(last + 1).type == QPainterPath::CurveToDataElement)
                ++last;
            const QPainterPath::Element end = path.elementAt(last);
            points.append(QPointF(end.x, end.y));
            // Jumps past the data elements just used; the loop's ++i then lands on the next real
            // element.
            i = last;
        } else if (e.type != QPainterPath::CurveToDataElement) {
            points.append(QPointF(e.x, e.y));
        }
    }
    return points;
}

CPDFAnnotationInk::CPDFAnnotationInk(const QRectF& bounds, const CAnnotationAttributes*)
    : CPDFAnnotation(QStringLiteral("Ink"), bounds)
{
    setBorder(PDFBorder());
}

// Works in two passes because the strokes can be made relative only once the final bounds are
// known.
std::shared_ptr<CPDFAnnotationInk> CPDFAnnotationInk::initNoteWithPaths(const QList<QPainterPath>& pagePaths)
{
    QRectF united;
    // QPainterPath::isEmpty() also holds for a path with a lone moveTo, so such a path is skipped
    // in both loops. nonEmptyBounds() keeps a straight stroke from adding an empty rectangle to
    // the union.
    for (const QPainterPath& p : pagePaths)
        if (!p.isEmpty())
            united = united.isNull() ? nonEmptyBounds(p) : united.united(nonEmptyBounds(p));
    if (united.isNull())
        return nullptr;
    // Never empty: every stroke's bounds have a width and a height.
    QRectF bounds = integralRect(united);
    // The margin must be added before the strokes are shifted below, as they are stored relative
    // to this corner. With bounds starting at (92, 192), a page point (100, 200) is stored as (8,
    // 8).
    bounds.adjust(-8, -8, 8, 8);
    auto made = std::make_shared<CPDFAnnotationInk>(bounds);
    for (const QPainterPath& p : pagePaths)
        if (!p.isEmpty())
            made->m_paths.append(p.translated(-bounds.topLeft()));
    return made;
}

void CPDFAnnotationInk::initWithAttributes(const CAnnotationAttributes* attributes)
{
    if (!attributes)
        return;
    setColor(attributes->lineColor());
    applyLine(attributes->lineThickness(), attributes->lineDashed());
}

// Undoes the shift made in initNoteWithPaths(), using the bounds as they are now, so moved ink
// comes out at its new place.
QList<QPainterPath> CPDFAnnotationInk::pagePaths() const
{
    QList<QPainterPath> out;
    out.reserve(m_paths.size());
    for (const QPainterPath& p : m_paths)
        out.append(p.translated(bounds().topLeft()));
    return out;
}

// The base class's test comes first and can rule the point out before the strokes are walked.
int CPDFAnnotationInk::hitTest(QPointF point) const
{
    if (!CPDFAnnotation::hitTest(point))
        return 0;
    const QPointF p = point - bounds().topLeft();
    // Half the stroke's width, but at least 4 so that thin lines can be picked: width 2 gives 4,
    // width 12 gives 6.
    const double tolerance = std::max(lineWidth() / 2, 4.0);
    for (const QPainterPath& path : m_paths) {
        const QList<QPointF> points = pathElementEndPoints(path);
        // Starts at 1 because each test needs a pair of points; a stroke with one point has no
        // segment and is not hit.
        for (qsizetype i = 1; i < points.size(); ++i)
            if (pointNearLineSegment(p, points[i - 1], points[i], tolerance))
                return 1;
    }
    return 0;
}

void CPDFAnnotationInk::draw(QPainter& painter) const
{
    // Without a border object the strokes are drawn 1 wide; a border of width 0 draws nothing.
    const double width = border() ? lineWidth() : 1.0;
    if (width <= 0 || !color().isValid())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen = linePen(width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    // drawPath() would otherwise fill the area an open stroke encloses.
    painter.setBrush(Qt::NoBrush);
    painter.translate(bounds().topLeft());
    for (const QPainterPath& p : m_paths)
        painter.drawPath(p);
    painter.restore();
}

void CPDFAnnotationInk::readProperties(const QVariantMap& p, IAnnotationDocument* doc)
{
    CPDFAnnotation::readProperties(p, doc);
    const QVariant lists = p.value(NoteProperty::PointLists);
    // Checked before the strokes are cleared, so properties without a list of strokes leave the
    // present ink alone.
    if (lists.metaType().id() != QMetaType::QVariantList)
        return;
    m_paths.clear();
    for (const QVariant& stroke : lists.toList()) {
        if (stroke.metaType().id() != QMetaType::QVariantList)
            continue;
        QPainterPath path;
        bool first = true;
        const QVariantList points = stroke.toList();
        // The limit counts list entries, including those skipped as unreadable; what lies beyond
        // it is dropped.
        for (qsizetype i = 0; i < points.size() && i < kMaxPointsPerStroke; ++i) {
            const auto s = notePropertyString(points[i]);
            if (!s)
                continue;
            const QPointF pt = notePropertyPoint(*s);
            // Tracks the first readable point rather than index 0, so a bad first entry does not
            // leave the path without its moveTo.
            if (first)
                path.moveTo(pt);
            else
                path.lineTo(pt);
            first = false;
        }
        m_paths.append(path);
    }
}

QVariantMap CPDFAnnotationInk::noteProperties() const
{
    QVariantMap p = CPDFAnnotation::noteProperties();
    QVariantList lists;
    lists.reserve(m_paths.size());
    for (const QPainterPath& path : m_paths) {
        QVariantList points;
        // Points are written relative to the bounds, the form readProperties() takes them back in.
        // A curve leaves just its end points, so it is read back as straight lines.
        for (const QPointF& pt : pathElementEndPoints(path))
            points.append(NSStringFromPoint(pt));
        lists.append(QVariant(points));
    }
    p.insert(NoteProperty::PointLists, lists);
    return p;
}

} // namespace wf
