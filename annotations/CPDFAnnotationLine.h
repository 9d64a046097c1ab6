#pragma once
// A straight line (kind 100) with its two line endings. Its points are
// kept relative to the bounds' origin; the handles and the hit test use
// the segment extended to the edges of the bounds ("edge points"), so the
// line can be grabbed at the box corners the drag loop leaves room in.
#include "annotations/CPDFAnnotation.h"

namespace wf {

// Line endings: 0 none, 1 square, 2 circle, 3 diamond, 4 open arrow,
// 5 closed arrow.
enum LineEnding : int { kLineEndingNone = 0, kLineEndingSquare, kLineEndingCircle, kLineEndingDiamond,
                        kLineEndingOpenArrow, kLineEndingClosedArrow };

class CPDFAnnotationLine : public CPDFAnnotation {
public:
    // Without attributes: a thin line across the middle of the bounds.
    // With them: the tools' colour, end ending, width and dashing.
    explicit CPDFAnnotationLine(const QRectF& bounds, const CAnnotationAttributes* attributes = nullptr);

    qint64 annoteMode() const override { return kLineAnnotation; }
    QVariantMap noteProperties() const override;
    void appendFDFBody(FDF::Output& out) const override;

    QPointF startPoint() const { return m_start; }
    void setStartPoint(QPointF p) { m_start = p; }
    QPointF endPoint() const { return m_end; }
    void setEndPoint(QPointF p) { m_end = p; }
    int startLineStyle() const { return m_startStyle; }
    void setStartLineStyle(int style) { m_startStyle = style; }
    int endLineStyle() const { return m_endStyle; }
    void setEndLineStyle(int style) { m_endStyle = style; }
    QColor interiorColor() const { return m_interiorColor; }
    void setInteriorColor(const QColor& c) { m_interiorColor = c; }

    // The tools' line style is the end's ending.
    qint64 lineStyle() const override { return m_endStyle; }
    void setLineStyle(qint64 style) override;
    void setLineStyleByTag(qint64 tag) override;
    qint64 lineStyleTag() const;

    // The segment carried on through the end (start) point to the edge of
    // the box (0, 0, width, height), rounded to whole points.
    QPointF getOriginalEndPoint() const;
    QPointF getOriginalStartPoint() const;

    int hitTest(QPointF point) const override;
    // 4 at the end's edge point, 1 at the start's, 0 elsewhere.
    unsigned resizeHandleForPoint(QPointF point, double scaleFactor) const override;
    QRectF displayRectForBounds(const QRectF& bounds) const override;
    void draw(QPainter& painter) const override;
    void drawSelectionHighlight(QPainter& painter, double scaleFactor) const override;

protected:
    void readProperties(const QVariantMap& properties, IAnnotationDocument* doc) override;

private:
    QPointF m_start;
    QPointF m_end;
    int m_startStyle = kLineEndingNone;
    int m_endStyle = kLineEndingNone;
    QColor m_interiorColor;
};

} // namespace wf
