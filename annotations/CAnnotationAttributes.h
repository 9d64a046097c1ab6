#pragma once
// What the annotation tools draw with: a colour for every kind, line widths,
// dashing and the line ending of the line tools, and the font of new free
// text. The class also owns the two fixed colour tables that every colour
// menu, colour button and colour tag uses: the palette (tags 1-8) and the
// lighter note colours (tags 1-14: 1-8 the light shades of the palette,
// 9-14 paler shades of 1-6), their darker shades, the line-ending tags of
// the line menu and the small swatch of a colour tag.
//
// Each reading view holds one instance; the book document fills it from
// the book's preferences and stores it back. The tables are built once and
// kept for the process. Interface thread (the tables: any thread).
//
// Kind codes: 100 line, 101 rectangle, 102 ellipse, 103 free text, 104 note,
// 105 link, 106 highlight, 107 strike-out, 108 underline, 109 ink. Freehand
// ink draws with the line tool's colour, width and dashing: changing one
// tool changes the other.
#include <QColor>
#include <QFont>
#include <QRectF>

class QPainter;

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
    // The line-menu tag of a line ending: none 0, circle 2, open arrow 1;
    // -1 for any other ending (no item is ticked).
    static qint64 lineStyleTag(qint64 lineStyle);
    // The shade that outlines a note icon: palette colour n for note colour
    // n (1-8), else the colour's red, green and blue times 0.95.
    static QColor darkerColor(const QColor& color);
    // The swatch of a colour tag (1-18) inside the frame: tags 1-6 an oval,
    // 7-12 a label shape, 13-18 a flag, in palette colour (tag mod 6, 0
    // meaning 6); nothing above 18. The frame's origin is its top left
    // corner (y grows down, as in the lists that show the tags).
    static void drawColorTag(QPainter& painter, qint64 tag, const QRectF& frame);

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

    // ---- the fields themselves ----
    QFont freetextFont() const { return m_freetextFont; }
    void setFreetextFont(const QFont& font) { m_freetextFont = font; }
    QColor lineColor() const { return m_lineColor; }
    void setLineColor(const QColor& c) { m_lineColor = c; }
    QColor squareColor() const { return m_squareColor; }
    void setSquareColor(const QColor& c) { m_squareColor = c; }
    QColor circleColor() const { return m_circleColor; }
    void setCircleColor(const QColor& c) { m_circleColor = c; }
    QColor highlightColor() const { return m_highlightColor; }
    void setHighlightColor(const QColor& c) { m_highlightColor = c; }
    QColor strikeColor() const { return m_strikeColor; }
    void setStrikeColor(const QColor& c) { m_strikeColor = c; }
    QColor underlineColor() const { return m_underlineColor; }
    void setUnderlineColor(const QColor& c) { m_underlineColor = c; }
    QColor freetextColor() const { return m_freetextColor; }
    void setFreetextColor(const QColor& c) { m_freetextColor = c; }
    QColor commentColor() const { return m_commentColor; }
    void setCommentColor(const QColor& c) { m_commentColor = c; }
    double lineThickness() const { return m_lineThickness; }
    void setLineThickness(double v) { m_lineThickness = v; }
    double squareThickness() const { return m_squareThickness; }
    void setSquareThickness(double v) { m_squareThickness = v; }
    double circleThickness() const { return m_circleThickness; }
    void setCircleThickness(double v) { m_circleThickness = v; }
    bool lineDashed() const { return m_lineDashed; }
    void setLineDashed(bool v) { m_lineDashed = v; }
    bool squareDashed() const { return m_squareDashed; }
    void setSquareDashed(bool v) { m_squareDashed = v; }
    bool circleDashed() const { return m_circleDashed; }
    void setCircleDashed(bool v) { m_circleDashed = v; }
    qint64 lineStyle() const { return m_lineStyle; }
    void setLineStyle(qint64 v) { m_lineStyle = v; }

private:
    QColor* colorField(qint64 mode);
    double* thicknessField(qint64 mode);
    bool* dashedField(qint64 mode);

    QFont m_freetextFont;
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
