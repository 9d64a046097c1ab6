// The side bar's folder icons, drawn once in code at twice the 16-point
// size: folders, groups, lists, the coloured lists, tags and flags of the
// colour tags (red, orange, yellow, green, blue, purple), the library and
// search. Each comes as a pair, normal and for a selected row.
#include "library/Folder.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// The drawing functions below give their coordinates in these pixels, not in points: makeIcons
// sets the ratio of 2 only once the painting is done. Set on the canvas beforehand, it would make
// the painter double each coordinate and push the shapes off the image.
constexpr int kSize = 32;

// The first six colours of the annotation palette, which draws the tags'
// swatches beside the books: a list's icon and its books' tags agree.
const QColor kTagColours[6] = {
    QColor(255, 88, 82), QColor(255, 176, 73), QColor(250, 222, 85),
    QColor(127, 192, 98), QColor(0, 174, 250), QColor(211, 137, 224),
};
const QColor kInk(0x5a, 0x6b, 0x80);
// Only the folder, group and library icons have a white form of their own; the other pairs hold
// the same image twice.
const QColor kSelectedInk(Qt::white);

QImage canvas()
{
    QImage img(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage of a given size has uninitialised pixels, so without this the background would
    // be noise.
    img.fill(Qt::transparent);
    return img;
}

QImage folderIcon(const QColor& ink)
{
    QImage img = canvas();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.moveTo(3, 8);
    path.lineTo(12, 8);
    path.lineTo(15, 11);
    path.lineTo(29, 11);
    path.lineTo(29, 26);
    path.lineTo(3, 26);
    path.closeSubpath();
    p.setPen(QPen(ink, 2));
    // An alpha of 60 out of 255 fills with about a quarter of the ink's strength, so the shape is
    // a tint of its outline in either ink.
    p.setBrush(QColor(ink.red(), ink.green(), ink.blue(), 60));
    p.drawPath(path);
    return img;
}

QImage groupIcon(const QColor& ink)
{
    QImage img = canvas();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ink, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(8, 4, 20, 16), 2, 2);
    p.setBrush(QColor(ink.red(), ink.green(), ink.blue(), 60));
    // Drawn second to lie in front; its fill is translucent, so the back sheet's edge still shows
    // through where the two overlap.
    p.drawRoundedRect(QRectF(4, 11, 20, 16), 2, 2);
    return img;
}

QImage listIcon(const QColor& ink, const QColor& bullet)
{
    QImage img = canvas();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    for (int row = 0; row < 3; ++row) {
        // The rows lie at y 9, 16 and 23, evenly around the middle of the 32 pixels.
        const qreal y = 9 + row * 7;
        p.setPen(Qt::NoPen);
        p.setBrush(bullet);
        p.drawEllipse(QPointF(6, y), 2.5, 2.5);
        p.setPen(QPen(ink, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12, y), QPointF(28, y));
    }
    return img;
}

QImage tagIcon(const QColor& colour)
{
    QImage img = canvas();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.moveTo(4, 6);
    path.lineTo(17, 6);
    path.lineTo(28, 16);
    path.lineTo(17, 26);
    path.lineTo(4, 26);
    path.closeSubpath();
    path.addEllipse(QPointF(9, 16), 2.5, 2.5);
    // Under the odd-even rule a point within the circle is enclosed by two outlines and stays
    // unfilled, which makes the circle the tag's hole.
    path.setFillRule(Qt::OddEvenFill);
    p.setPen(QPen(colour.darker(130), 1.5));
    p.setBrush(colour);
    p.drawPath(path);
    return img;
}

QImage flagIcon(const QColor& colour)
{
    QImage img = canvas();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kInk, 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(7, 4), QPointF(7, 29));
    QPainterPath path;
    path.moveTo(8, 5);
    path.cubicTo(14, 2, 18, 9, 27, 6);
    path.lineTo(27, 18);
    // The lower edge is the upper one run backwards and 12 pixels lower (6 to 18, 9 to 21, 2 to
    // 14, 5 to 17), so the cloth keeps one height along its wave.
    path.cubicTo(18, 21, 14, 14, 8, 17);
    path.closeSubpath();
    p.setPen(QPen(colour.darker(130), 1.5));
    p.setBrush(colour);
    p.drawPath(path);
    return img;
}

QImage libraryIcon(const QColor& ink)
{
    QImage img = canvas();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ink, 2));
    p.setBrush(QColor(ink.red(), ink.green(), ink.blue(), 60));
    p.drawRect(QRectF(4, 6, 6, 21));
    p.drawRect(QRectF(12, 9, 6, 18));
    p.save();
    // The third book turns clockwise about its top left corner. Its foot swings left to about (19,
    // 26.6), clear of the second book's edge at 18 and almost level with the others' feet at 27.
    p.translate(23, 8);
    p.rotate(12);
    p.drawRect(QRectF(0, 0, 5, 19));
    p.restore();
    return img;
}

QImage searchIcon()
{
    QImage img = canvas();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kInk, 3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(13, 13), 8, 8);
    p.drawLine(QPointF(19, 19), QPointF(28, 28));
    return img;
}

QList<QImage> makeIcons()
{
    // An icon's place in this list is its number, so an insertion shifts all that follow. For
    // colour c from 0 to 5 the normal icons are list 6 + 2c, tag 18 + 2c and flag 30 + 2c, each
    // with its selected form one higher: green, c = 3, has 12, 24 and 36.
    QList<QImage> icons;
    icons << folderIcon(kInk) << folderIcon(kSelectedInk);        // 0, 1
    icons << groupIcon(kInk) << groupIcon(kSelectedInk);          // 2, 3
    const QImage list = listIcon(kInk, kInk);
    icons << list << list;                                        // 4, 5
    for (const QColor& c : kTagColours) {                         // 6-17
        const QImage coloured = listIcon(kInk, c);
        icons << coloured << coloured;
    }
    for (const QColor& c : kTagColours) {                         // 18-29
        const QImage tag = tagIcon(c);
        icons << tag << tag;
    }
    for (const QColor& c : kTagColours) {                         // 30-41
        const QImage flag = flagIcon(c);
        icons << flag << flag;
    }
    icons << libraryIcon(kInk) << libraryIcon(kSelectedInk);      // 42, 43
    const QImage search = searchIcon();
    icons << search << search;                                    // 44, 45
    for (QImage& icon : icons)
        icon.setDevicePixelRatio(2.0);
    return icons;
}

} // namespace

const QList<QImage>& Folder::iconArray()
{
    // Drawn at the first call and kept; later calls get a reference to the same list.
    static const QList<QImage> icons = makeIcons();
    return icons;
}
