#pragma once
// The two closed shapes: a rectangle (kind 101) and an ellipse (kind 102),
// stroked inside their bounds and filled with their interior colour when
// they have one.
#include "annotations/CPDFAnnotation.h"

namespace wf {

class CPDFAnnotationShape : public CPDFAnnotation {
public:
    QColor interiorColor() const { return m_interiorColor; }
    void setInteriorColor(const QColor& c) { m_interiorColor = c; }
    QVariantMap noteProperties() const override;
    void appendFDFBody(FDF::Output& out) const override;
    void draw(QPainter& painter) const override;

protected:
    CPDFAnnotationShape(const QString& type, const QRectF& bounds);
    void readProperties(const QVariantMap& properties, IAnnotationDocument* doc) override;
    virtual bool isEllipse() const = 0;

private:
    QColor m_interiorColor;
};

class CPDFAnnotationSquare : public CPDFAnnotationShape {
public:
    // With attributes: the rectangle tool's colour, width and dashing.
    explicit CPDFAnnotationSquare(const QRectF& bounds, const CAnnotationAttributes* attributes = nullptr);
    qint64 annoteMode() const override { return kSquareAnnotation; }

protected:
    bool isEllipse() const override { return false; }
};

class CPDFAnnotationCircle : public CPDFAnnotationShape {
public:
    // With attributes: the ellipse tool's colour and width. A dashed tool
    // leaves the marker contents instead of a dash: the creation drag
    // dashes the ellipse once it is large enough to show it.
    explicit CPDFAnnotationCircle(const QRectF& bounds, const CAnnotationAttributes* attributes = nullptr);
    qint64 annoteMode() const override { return kCircleAnnotation; }

protected:
    bool isEllipse() const override { return true; }
};

} // namespace wf
