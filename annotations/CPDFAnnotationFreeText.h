#pragma once
// Free text (kind 103): text drawn in its font and font colour inside its
// bounds, over a background of its colour (clear by default). Its colour
// for the tools is the font colour.
#include "annotations/CPDFAnnotation.h"

#include <QFont>

namespace wf {

class CPDFAnnotationFreeText : public CPDFAnnotation {
public:
    // With attributes: the tools' free-text font and colour. Always a clear
    // background and a border of width 0.
    explicit CPDFAnnotationFreeText(const QRectF& bounds, const CAnnotationAttributes* attributes = nullptr);

    qint64 annoteMode() const override { return kFreeTextAnnotation; }
    QVariantMap noteProperties() const override;
    void appendFDFBody(FDF::Output& out) const override;

    QFont font() const { return m_font; }
    void setFont(const QFont& font) { m_font = font; }
    QColor fontColor() const override { return m_fontColor; }
    void setFontColor(const QColor& c) { m_fontColor = c; }
    // 0 left, 1 right, 2 centre.
    int alignment() const { return m_alignment; }
    void setAlignment(int alignment) { m_alignment = alignment; }
    Qt::Alignment qtAlignment() const;

    double fontSize() const { return m_font.pointSizeF(); }
    QString fontName() const { return m_font.family(); }
    // A font of the new size or family with the other kept; nothing
    // changes when the value makes no font.
    void setFontSize(double size);
    void setFontName(const QString& name);

    QColor notationColor() const override { return m_fontColor; }
    void setNotationColor(const QColor& color) override { m_fontColor = color; }
    bool useAsNotationColor(const QColor& color) const override;
    void setText(const QString& text) override { setContents(text); }

    // The height (page points) a box of that width needs to show every line
    // of the text, laid out as draw() lays it out: wrapped at the box's
    // width less 2 points each side.
    static double textHeightFor(const QString& text, const QFont& font, int alignment, double boxWidth);

    void draw(QPainter& painter) const override;
    void drawSelectionHighlight(QPainter& painter, double scaleFactor) const override;

protected:
    void readProperties(const QVariantMap& properties, IAnnotationDocument* doc) override;

private:
    QFont m_font;
    QColor m_fontColor;
    int m_alignment = 0;
};

} // namespace wf
