/*
 * Holds the current drawing settings of each annotation mode (colour, thickness, dashes, line
 * style) and the fixed palettes the colours are picked from. The constructor seeds the colours
 * from those palettes. Most getters and setters pass the mode number to a private selector that
 * returns a pointer to the matching field; a mode without such a field reads as a neutral value
 * and ignores writes. Colour tags count from 1, while the tables behind them count from 0.
 */
#include "annotations/CAnnotationAttributes.h"

#include "foundation/ColorStrings.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <array>

namespace {

// The first eight note colours pair up by position with the eight palette colours; darkerColor()
// relies on that, so the two tables must keep the same order.
struct Tables {
    std::array<QColor, 8> palette;
    std::array<QColor, 14> notes;
};

// Made once, kept for the life of the process.
const Tables& tables()
{
    // Initialised by a lambda on the first call; the language guarantees that this happens once,
    // even with several threads calling.
    static const Tables t = [] {
        Tables made;
        const int palette[8][3] = {{255, 88, 82},  {255, 176, 73}, {250, 222, 85},  {127, 192, 98},
                                   {0, 174, 250},  {211, 137, 224}, {146, 146, 146}, {0, 0, 0}};
        const int notes[14][3] = {{255, 188, 161}, {255, 215, 154}, {255, 237, 145}, {194, 248, 170},
                                  {184, 223, 253}, {246, 199, 252}, {209, 209, 209}, {104, 104, 104},
                                  {255, 220, 207}, {255, 233, 202}, {255, 249, 190}, {221, 248, 213},
                                  {222, 250, 253}, {246, 223, 252}};
        for (int i = 0; i < 8; ++i)
            made.palette[i] = QColor::fromRgb(palette[i][0], palette[i][1], palette[i][2]);
        for (int i = 0; i < 14; ++i)
            made.notes[i] = QColor::fromRgb(notes[i][0], notes[i][1], notes[i][2]);
        return made;
    }();
    return t;
}

// The font of tool tips at 18 points; a plain font where no widgets exist.
QFont defaultFreetextFont()
{
    // The cast gives null when there is no application object or it is not a QApplication, and the
    // tool tip font is then not asked for.
    QFont font = qobject_cast<QApplication*>(QCoreApplication::instance()) ? QToolTip::font() : QFont();
    font.setPointSizeF(18.0);
    return font;
}

} // namespace

// Tag 1 is (255, 88, 82), tag 5 is (0, 174, 250) and tag 6 is (211, 137, 224); note tag 3 is (255,
// 237, 145).
CAnnotationAttributes::CAnnotationAttributes()
    : m_freetextFont(defaultFreetextFont()),
      m_lineColor(colorByTag(1)),
      m_squareColor(colorByTag(5)),
      m_circleColor(colorByTag(6)),
      m_highlightColor(noteColorByTag(3)),
      m_strikeColor(colorByTag(1)),
      m_underlineColor(colorByTag(1)),
      m_freetextColor(colorByTag(5)),
      m_commentColor(noteColorByTag(3))
{
}

QColor CAnnotationAttributes::colorByTag(qint64 tag)
{
    // A tag outside the table gives an invalid QColor, not black, so callers can tell it apart
    // with isValid().
    if (tag < 1 || tag > 8)
        return {};
    return tables().palette[size_t(tag - 1)];
}

QColor CAnnotationAttributes::noteColorByTag(qint64 tag)
{
    if (tag < 1 || tag > 14)
        return {};
    return tables().notes[size_t(tag - 1)];
}

QColor CAnnotationAttributes::colorByTag(qint64 tag, qint64 noteMode)
{
    // The same tag means a different colour by mode: tag 3 is (255, 237, 145) for 104 and 106,
    // else (250, 222, 85). Tags 9 to 14 exist only for those two modes.
    return noteMode == 104 || noteMode == 106 ? noteColorByTag(tag) : colorByTag(tag);
}

qint64 CAnnotationAttributes::lineStyleByTag(qint64 tag)
{
    // Any tag but 1 and 2 falls back to style 0.
    switch (tag) {
    case 1:
        return 4;
    case 2:
        return 2;
    default:
        return 0;
    }
}

qint64 CAnnotationAttributes::lineStyleTag(qint64 lineStyle)
{
    // The inverse of lineStyleByTag(): 4 goes back to tag 1. A style no tag produces gives -1,
    // which matches no tag.
    switch (lineStyle) {
    case 0:
        return 0;
    case 2:
        return 2;
    case 4:
        return 1;
    default:
        return -1;
    }
}

QColor CAnnotationAttributes::darkerColor(const QColor& color)
{
    // A colour equal to one of the first eight note colours gets its palette partner: (255, 188,
    // 161) becomes (255, 88, 82). Other colours, note tags 9 to 14 included, are darkened by
    // calculation below.
    for (qint64 n = 1; n <= 8; ++n)
        if (wf::NSColor_ZOdu::isEqualWithColor(color, noteColorByTag(n)))
            return colorByTag(n);
    if (!color.isValid())
        return color;
    QColor darker = color;
    // Each channel drops by 5 percent, so 200 becomes 190, and alpha is kept. setRgbF() would turn
    // another colour model into RGB, so such colours are converted, darkened and converted back.
    if (color.spec() == QColor::Rgb || color.spec() == QColor::ExtendedRgb) {
        darker.setRgbF(color.redF() * 0.95f, color.greenF() * 0.95f, color.blueF() * 0.95f, color.alphaF());
    } else {
        const QColor rgb = color.toRgb();
        darker = QColor::fromRgbF(rgb.redF() * 0.95f, rgb.greenF() * 0.95f, rgb.blueF() * 0.95f, rgb.alphaF())
                     .convertTo(color.spec());
    }
    return darker;
}

void CAnnotationAttributes::drawColorTag(QPainter& painter, qint64 tag, const QRectF& frame)
{
    if (tag < 1 || tag > 18)
        return;
    // The 18 tags are three shapes in six colours each. The colour is the position within the six:
    // tag 14 gives 2, and tag 12 gives 6 rather than 0, which would be no colour.
    const qint64 index = tag % 6 == 0 ? 6 : tag % 6;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colorByTag(index));
    // The shapes are given in the lists' own coordinates, y growing down
    // from the frame's top left: the flag's cloth at the top, its pole
    // below, as on the side bar's flag icons.
    const double x = frame.x();
    const double y = frame.y();
    // Only the ellipse fills the frame; the other two shapes have a fixed size of 9 by 9 from its
    // top left corner.
    if (tag <= 6) {
        painter.drawEllipse(frame);
    } else if (tag <= 12) {
        QPainterPath p;
        p.moveTo(x, y);
        p.lineTo(x + 5, y);
        p.lineTo(x + 9, y + 4);
        p.lineTo(x + 9, y + 5);
        p.lineTo(x + 5, y + 9);
        p.lineTo(x + 4, y + 9);
        p.lineTo(x, y + 5);
        p.closeSubpath();
        painter.drawPath(p);
    } else {
        painter.drawRect(QRectF(x, y, 9, 5));
        painter.drawRect(QRectF(x, y + 5, 1, 4));
    }
    painter.restore();
}

// Returns a pointer into this object, valid as long as the object lives, or null for a mode
// without a colour. Modes 100 and 109 share one field, so setting one changes the other.
QColor* CAnnotationAttributes::colorField(qint64 mode)
{
    switch (mode) {
    case 100:
    case 109:
        return &m_lineColor;
    case 101:
        return &m_squareColor;
    case 102:
        return &m_circleColor;
    case 103:
        return &m_freetextColor;
    case 104:
        return &m_commentColor;
    case 106:
        return &m_highlightColor;
    case 107:
        return &m_strikeColor;
    case 108:
        return &m_underlineColor;
    default:
        return nullptr;
    }
}

// Only the line, square and circle settings have a thickness; other modes give null.
double* CAnnotationAttributes::thicknessField(qint64 mode)
{
    switch (mode) {
    case 100:
    case 109:
        return &m_lineThickness;
    case 101:
        return &m_squareThickness;
    case 102:
        return &m_circleThickness;
    default:
        return nullptr;
    }
}

bool* CAnnotationAttributes::dashedField(qint64 mode)
{
    switch (mode) {
    case 100:
    case 109:
        return &m_lineDashed;
    case 101:
        return &m_squareDashed;
    case 102:
        return &m_circleDashed;
    default:
        return nullptr;
    }
}

QColor CAnnotationAttributes::notationColor(qint64 mode) const
{
    // The cast lets the const getter share the selector with the setter; the field is only read
    // through the result.
    const QColor* field = const_cast<CAnnotationAttributes*>(this)->colorField(mode);
    return field ? *field : QColor();
}

void CAnnotationAttributes::setNotationColor(const QColor& color, qint64 mode)
{
    if (QColor* field = colorField(mode))
        *field = color;
}

double CAnnotationAttributes::notationLineThickness(qint64 mode) const
{
    const double* field = const_cast<CAnnotationAttributes*>(this)->thicknessField(mode);
    return field ? *field : 0.0;
}

void CAnnotationAttributes::setNotationLineThickness(double thickness, qint64 mode)
{
    if (double* field = thicknessField(mode))
        *field = thickness;
}

bool CAnnotationAttributes::notationDashed(qint64 mode) const
{
    const bool* field = const_cast<CAnnotationAttributes*>(this)->dashedField(mode);
    // A mode without a dash setting reads as not dashed.
    return field && *field;
}

void CAnnotationAttributes::setNotationDashed(bool dashed, qint64 mode)
{
    if (bool* field = dashedField(mode))
        *field = dashed;
}

qint64 CAnnotationAttributes::notationLineStyle(qint64 mode) const
{
    // Unlike colour, thickness and dashes, the line style is not shared with mode 109; every mode
    // but 100 reads -1, and the setter ignores it.
    return mode == 100 ? m_lineStyle : -1;
}

void CAnnotationAttributes::setNotationLineStyle(qint64 style, qint64 mode)
{
    if (mode == 100)
        m_lineStyle = style;
}
