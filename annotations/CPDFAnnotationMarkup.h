#pragma once
// A text markup (kinds 106 highlight, 107 strike-out, 108 underline) over
// lines of a page's text. Each marked line is a quadrilateral of four
// points relative to the bounds' origin; the markup remembers the text it
// marks (its tip) and may carry a note (its contents), shown as a small
// mark beside it. It is neither moved nor resized: the text stays where
// it is.
#include "annotations/CPDFAnnotation.h"

namespace wf {

struct AnnotationSelectionLines;

class CPDFAnnotationMarkup : public CPDFAnnotation {
public:
    // 0 highlight, 1 strike-out, 2 underline.
    static QString getMarkupSubType(int markupType);

    // One quadrilateral over the whole bounds.
    explicit CPDFAnnotationMarkup(const QRectF& bounds, const CAnnotationAttributes* attributes = nullptr);
    // Over the given points (point strings relative to the bounds' origin);
    // the whole bounds when none are given.
    CPDFAnnotationMarkup(const QRectF& bounds, int markupType, const QStringList* quadrilateralPointsAsStrings);
    // Over the selection's lines that hold more than white space, in the
    // colour of the tool (attributes may be null); null when no line does.
    static std::shared_ptr<CPDFAnnotationMarkup> initNoteWithSelection(const AnnotationSelectionLines& selection,
                                                                       int markupType,
                                                                       const CAnnotationAttributes* attributes);

    qint64 annoteMode() const override;
    QVariantMap noteProperties() const override;
    void appendFDFBody(FDF::Output& out) const override;
    bool isMarkup() const override { return true; }

    int markupType() const { return m_markupType; }
    void setMarkupType(int type);
    QList<QPointF> quadrilateralPoints() const { return m_points; }
    void setQuadrilateralPoints(const QList<QPointF>& points);
    // One rect per whole group of four points, in page space.
    QList<QRectF> lineRects() const;
    void regenerateLineRects() const;
    bool shouldUpdateTipText() const { return m_shouldUpdateTipText; }

    void setBounds(const QRectF& bounds) override;
    // Empty text takes the note away; other text becomes the note.
    void setText(const QString& text) override;
    QString getTipText() const override;
    QString selectionString() const override;
    // The note mark: 8 x 8 beside the top right corner.
    QRectF getNoteBounds() const;

    // 2 in the note mark (when there is a note), 1 on a marked line, else 0.
    int hitTest(QPointF point) const override;
    QRectF displayRectForBounds(const QRectF& bounds) const override;
    void draw(QPainter& painter) const override;
    // The note mark, in the markup's colour, when it carries a note.
    void drawNoteRect(QPainter& painter) const;
    void drawSelectionHighlight(QPainter& painter, double scaleFactor) const override;

protected:
    void readProperties(const QVariantMap& properties, IAnnotationDocument* doc) override;

private:
    int m_markupType = 0;
    QList<QPointF> m_points;
    bool m_hasPointList = true;
    mutable QList<QRectF> m_lineRects;
    mutable bool m_lineRectsMade = false;
    mutable QString m_tipText;
    mutable bool m_shouldUpdateTipText = false;
};

} // namespace wf
