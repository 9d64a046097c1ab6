/*
 * Squares and circles share one base that stores the fill colour and paints outline and fill,
 * asking isEllipse for the form, while their constructors just take over the matching tool's
 * settings.
 */
#include "annotations/CPDFAnnotationShapes.h"

#include "annotations/CAnnotationAttributes.h"
#include "platform/StoredNames.h"

#include <QPainter>

namespace wf {

CPDFAnnotationShape::CPDFAnnotationShape(const QString& type, const QRectF& bounds) : CPDFAnnotation(type, bounds)
{
    setBorder(PDFBorder());
}

void CPDFAnnotationShape::readProperties(const QVariantMap& p, IAnnotationDocument* doc)
{
    CPDFAnnotation::readProperties(p, doc);
    const QVariant interior = p.value(NoteProperty::InteriorColor);
    // A value of another type, or none, leaves the fill colour as it was.
    if (interior.metaType().id() == QMetaType::QColor)
        m_interiorColor = interior.value<QColor>();
}

QVariantMap CPDFAnnotationShape::noteProperties() const
{
    QVariantMap p = CPDFAnnotation::noteProperties();
    // No entry stands for no fill, so an unset colour is not written.
    if (m_interiorColor.isValid())
        p.insert(NoteProperty::InteriorColor, m_interiorColor);
    return p;
}

void CPDFAnnotationShape::draw(QPainter& painter) const
{
    // A shape without a border gets a line of width 1; a border of width 0 draws no line, and the
    // fill alone remains.
    const double width = border() ? lineWidth() : 1.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The stroke stays inside the bounds.
    const QRectF r = bounds().adjusted(width / 2, width / 2, -width / 2, -width / 2);
    if (width > 0 && color().isValid()) {
        QPen pen = linePen(width);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
    } else {
        painter.setPen(Qt::NoPen);
    }
    painter.setBrush(m_interiorColor.isValid() ? QBrush(m_interiorColor) : Qt::NoBrush);
    // Bounds no larger than the line leave nothing to draw: a box 3 wide with a line of 4 comes
    // out at -1.
    if (r.width() > 0 && r.height() > 0) {
        if (isEllipse())
            painter.drawEllipse(r);
        else
            painter.drawRect(r);
    }
    painter.restore();
}

CPDFAnnotationSquare::CPDFAnnotationSquare(const QRectF& bounds, const CAnnotationAttributes* attributes)
    : CPDFAnnotationShape(QStringLiteral("Square"), bounds)
{
    if (!attributes)
        return;
    setColor(attributes->squareColor());
    applyLine(attributes->squareThickness(), attributes->squareDashed());
}

CPDFAnnotationCircle::CPDFAnnotationCircle(const QRectF& bounds, const CAnnotationAttributes* attributes)
    : CPDFAnnotationShape(QStringLiteral("Circle"), bounds)
{
    if (!attributes)
        return;
    setColor(attributes->circleColor());
    // The line is set up undashed whatever the tool says; a dashed circle is marked through its
    // contents instead.
    applyLine(attributes->circleThickness(), false);
    if (attributes->circleDashed())
        setContents(kDashedCircleMarker);
}

} // namespace wf
