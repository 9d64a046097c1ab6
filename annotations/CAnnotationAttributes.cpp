#include "annotations/CAnnotationAttributes.h"

#include <array>

namespace {

struct Tables {
    std::array<QColor, 8> palette;
    std::array<QColor, 14> notes;
};

// Made once, kept for the life of the process.
const Tables& tables()
{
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

} // namespace

CAnnotationAttributes::CAnnotationAttributes()
    : m_lineColor(colorByTag(1)),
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
    return noteMode == 104 || noteMode == 106 ? noteColorByTag(tag) : colorByTag(tag);
}

qint64 CAnnotationAttributes::lineStyleByTag(qint64 tag)
{
    switch (tag) {
    case 1:
        return 4;
    case 2:
        return 2;
    default:
        return 0;
    }
}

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
    return field && *field;
}

void CAnnotationAttributes::setNotationDashed(bool dashed, qint64 mode)
{
    if (bool* field = dashedField(mode))
        *field = dashed;
}

qint64 CAnnotationAttributes::notationLineStyle(qint64 mode) const
{
    return mode == 100 ? m_lineStyle : -1;
}

void CAnnotationAttributes::setNotationLineStyle(qint64 style, qint64 mode)
{
    if (mode == 100)
        m_lineStyle = style;
}
