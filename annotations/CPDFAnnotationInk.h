#pragma once
// Freehand ink (kind 109): strokes drawn with the pointer, kept as paths
// relative to the bounds' origin. It moves but is not resized; a press hits
// it only near a stroke.
#include "annotations/CPDFAnnotation.h"

#include <QPainterPath>

namespace wf {

class CPDFAnnotationInk : public CPDFAnnotation {
public:
    // Ink takes no tool attributes here: see initWithAttributes.
    explicit CPDFAnnotationInk(const QRectF& bounds, const CAnnotationAttributes* attributes = nullptr);
    // Strokes in page space: the bounds hold them with 8 points to spare
    // on every side; null when there is no stroke.
    static std::shared_ptr<CPDFAnnotationInk> initNoteWithPaths(const QList<QPainterPath>& pagePaths);
    // The line tools' colour, width and dashing.
    void initWithAttributes(const CAnnotationAttributes* attributes);

    qint64 annoteMode() const override { return kInkAnnotation; }
    QVariantMap noteProperties() const override;
    void appendFDFBody(FDF::Output& out) const override;
    bool isResizable() const override { return false; }
    bool isMovable() const override { return true; }

    // Relative to the bounds' origin.
    QList<QPainterPath> paths() const { return m_paths; }
    void addBezierPath(const QPainterPath& path) { m_paths.append(path); }
    void removeAllPaths() { m_paths.clear(); }
    // In page space.
    QList<QPainterPath> pagePaths() const;

    int hitTest(QPointF point) const override;
    void draw(QPainter& painter) const override;

protected:
    void readProperties(const QVariantMap& properties, IAnnotationDocument* doc) override;

private:
    QList<QPainterPath> m_paths;
};

// The end point of every element of the path (a curve's last point).
QList<QPointF> pathElementEndPoints(const QPainterPath& path);
// The path's bounds; for a path whose bounds are empty (a straight stroke,
// a dot), the box of its end points grown by 0.1 on every side; an empty
// path's bounds unchanged.
QRectF nonEmptyBounds(const QPainterPath& path);

} // namespace wf
