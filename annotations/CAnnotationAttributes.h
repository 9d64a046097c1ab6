#pragma once
// What the annotation tools draw with: a colour for every kind, line widths,
// dashing and the line ending of the line tools. The class also owns the two
// fixed colour tables that every colour menu, colour button and colour tag
// uses: the palette (tags 1-8) and the lighter note colours (tags 1-14:
// 1-8 the light shades of the palette, 9-14 paler shades of 1-6).
//
// Kind codes: 100 line, 101 rectangle, 102 ellipse, 103 free text, 104 note,
// 105 link, 106 highlight, 107 strike-out, 108 underline, 109 ink.
#include <QColor>

class CAnnotationAttributes {
public:
    CAnnotationAttributes();

    // ---- the colour tables ----
    // Palette colour of tags 1-8; invalid for other tags.
    static QColor colorByTag(qint64 tag);
    // Note colour of tags 1-14; invalid for other tags.
    static QColor noteColorByTag(qint64 tag);
    // The note colour of the tag for notes and highlights (104, 106), the
    // palette colour for every other kind.
    static QColor colorByTag(qint64 tag, qint64 noteMode);
    // Line ending of a line-menu tag: 1 open arrow (4), 2 circle (2),
    // anything else none (0).
    static qint64 lineStyleByTag(qint64 tag);

    // ---- the tool settings, by kind ----
    // The colour of kinds 100-104 and 106-109; invalid for links and others.
    QColor notationColor(qint64 mode) const;
    void setNotationColor(const QColor& color, qint64 mode);
    // Width of lines, rectangles, ellipses and ink; 0 for other kinds.
    double notationLineThickness(qint64 mode) const;
    void setNotationLineThickness(double thickness, qint64 mode);
    bool notationDashed(qint64 mode) const;
    void setNotationDashed(bool dashed, qint64 mode);
    // The line ending of new lines (100 only); -1 for other kinds.
    qint64 notationLineStyle(qint64 mode) const;
    void setNotationLineStyle(qint64 style, qint64 mode);

private:
    QColor* colorField(qint64 mode);
    double* thicknessField(qint64 mode);
    bool* dashedField(qint64 mode);

    QColor m_lineColor;
    QColor m_squareColor;
    QColor m_circleColor;
    QColor m_highlightColor;
    QColor m_strikeColor;
    QColor m_underlineColor;
    QColor m_freetextColor;
    QColor m_commentColor;
    double m_lineThickness = 2.0;
    double m_squareThickness = 2.0;
    double m_circleThickness = 3.0;
    bool m_lineDashed = false;
    bool m_squareDashed = false;
    bool m_circleDashed = false;
    qint64 m_lineStyle = 0;
};
