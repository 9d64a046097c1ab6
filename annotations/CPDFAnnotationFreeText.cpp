/*
 * Draws and stores a note of text. Text is laid out in a y-down space that starts at the top of
 * the box, with the font scaled so that its size means page points on whatever device is painted.
 * draw() and textHeightFor() share the inset, the wrapping option and that font scaling, so a
 * measured height matches what is drawn; change them together. Loading and saving run the base
 * class first and then handle the font, its colour and the alignment. The background is the base
 * class's colour, fully transparent until something sets it.
 */
#include "annotations/CPDFAnnotationFreeText.h"

#include "annotations/AnnotationDrawing.h"
#include "annotations/CAnnotationAttributes.h"
#include "foundation/ColorStrings.h"
#include "platform/StoredNames.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextOption>

#include <cmath>

namespace wf {

namespace {

// Valid but fully transparent, which keeps "no background" apart from an invalid QColor.
const QColor kClear(0, 0, 0, 0);

QFont defaultFont()
{
    QFont font;
    font.setPointSizeF(12.0);
    return font;
}

// True for transparent black alone; a transparent colour with another red, green or blue value
// does not count. An invalid colour gives false, so callers test validity separately.
bool isClear(const QColor& c)
{
    return c.isValid() && c.alpha() == 0 && c.red() == 0 && c.green() == 0 && c.blue() == 0;
}

// Text runs 2 points in from each side of the box, from its top.
constexpr double kTextInset = 2.0;

// Wraps between words where possible and inside a word when it is wider than the line, so a long
// word cannot run out of the side of the box.
QTextOption textOption(Qt::Alignment alignment)
{
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// Sizes are page points: the device's own resolution must not scale them again.
QFont fontOnDevice(const QFont& font, const QPaintDevice* device)
{
    QFont f = font;
    // Qt turns points into pixels as size * dpi / 72, and this cancels that out: 12 points on a 96
    // dpi device become 9, which Qt renders 12 units high. With no device, 72 leaves the size as
    // it is.
    const int dpi = device ? device->logicalDpiY() : 72;
    // A font set in pixels reports a point size of -1 and is left unscaled.
    if (dpi > 0 && f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() * 72.0 / dpi);
    return f;
}

// Numbers without a case here, such as 3 and 4, are drawn left aligned.
Qt::Alignment qtAlignmentOf(int alignment)
{
    switch (alignment) {
    case 1:
        return Qt::AlignRight;
    case 2:
        return Qt::AlignHCenter;
    default:
        return Qt::AlignLeft;
    }
}

} // namespace

// Without attributes the text is black in the default font at 12 points.
CPDFAnnotationFreeText::CPDFAnnotationFreeText(const QRectF& bounds, const CAnnotationAttributes* attributes)
    : CPDFAnnotation(QStringLiteral("FreeText"), bounds), m_font(defaultFont()), m_fontColor(Qt::black)
{
    if (attributes) {
        m_font = attributes->freetextFont();
        m_fontColor = attributes->freetextColor();
    }
    setColor(kClear);
    setBorder(PDFBorder{0.0, 0});
}

Qt::Alignment CPDFAnnotationFreeText::qtAlignment() const
{
    return qtAlignmentOf(m_alignment);
}

double CPDFAnnotationFreeText::textHeightFor(const QString& text, const QFont& font, int alignment, double boxWidth)
{
    // Measured on a device of 72 dots an inch, where a point is a dot.
    QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    // 2835 dots a metre is 72 dots an inch (2835 * 0.0254 = 72.009, which Qt rounds), so
    // fontOnDevice() leaves the size alone here.
    device.setDotsPerMeterX(2835);
    device.setDotsPerMeterY(2835);
    QPainter painter(&device);
    painter.setFont(fontOnDevice(font, &device));
    // The width is what draw() gives the text: a box 100 wide wraps at 96. It stops at 0 for boxes
    // narrower than both insets. The height of a million leaves room for the lines to be measured
    // in full.
    const QRectF room(kTextInset, 0, std::max(0.0, boxWidth - 2 * kTextInset), 1e6);
    // An empty box is a line tall, as the field shows it.
    return painter.boundingRect(room, text.isEmpty() ? QStringLiteral(" ") : text, textOption(qtAlignmentOf(alignment)))
        .height();
}

void CPDFAnnotationFreeText::setFontSize(double size)
{
    // Written as !(size > 0) so that NaN is refused too, since any comparison with NaN is false. A
    // refused size leaves the font as it was.
    if (!(size > 0) || !std::isfinite(size) || size > 1000)
        return;
    m_font.setPointSizeF(size);
}

void CPDFAnnotationFreeText::setFontName(const QString& name)
{
    if (name.isEmpty())
        return;
    // The font database needs a QGuiApplication. Without one the name is accepted unchecked; with
    // one, an uninstalled family is ignored and the current one stays.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && !QFontDatabase::hasFamily(name))
        return;
    m_font.setFamily(name);
}

bool CPDFAnnotationFreeText::useAsNotationColor(const QColor& color) const
{
    // Both sides are converted to RGB first, since a QColor can also hold its value as HSV or
    // another model.
    return NSColor_ZOdu::isEqualWithColor(m_fontColor.toRgb(), color.toRgb());
}

void CPDFAnnotationFreeText::readProperties(const QVariantMap& p, IAnnotationDocument* doc)
{
    CPDFAnnotation::readProperties(p, doc);
    const QVariant font = p.value(NoteProperty::Font);
    // The stored type is checked before use, so a missing or wrongly typed entry keeps the current
    // value instead of replacing it with a default one.
    if (font.metaType().id() == QMetaType::QFont)
        m_font = font.value<QFont>();
    const QVariant fontColor = p.value(NoteProperty::FontColor);
    if (fontColor.metaType().id() == QMetaType::QColor)
        m_fontColor = fontColor.value<QColor>();
    // Clamped while still 64 bits wide, so a huge number becomes 4 rather than wrapping round when
    // it is narrowed to int.
    if (const auto a = notePropertyInteger(p.value(NoteProperty::Alignment)))
        m_alignment = int(std::clamp<qint64>(*a, 0, 4));
}

QVariantMap CPDFAnnotationFreeText::noteProperties() const
{
    QVariantMap p = CPDFAnnotation::noteProperties();
    p.insert(NoteProperty::Font, m_font);
    // An invalid or clear font colour is left out, and readProperties() then keeps the colour the
    // object already has.
    if (m_fontColor.isValid() && !isClear(m_fontColor))
        p.insert(NoteProperty::FontColor, m_fontColor);
    p.insert(NoteProperty::Alignment, m_alignment);
    // An invalid background is written as the clear colour, so a reader gets a valid transparent
    // colour.
    if (!color().isValid())
        p.insert(NoteProperty::Color, kClear);
    return p;
}

void CPDFAnnotationFreeText::draw(QPainter& painter) const
{
    const QRectF r = bounds();
    if (r.width() <= 0 || r.height() <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    if (color().isValid() && color().alpha() > 0)
        painter.fillRect(r, color());
    if (lineWidth() > 0 && color().isValid()) {
        // The border has no colour of its own: it is a darker shade of the background.
        QPen pen(color().darker(130));
        pen.setWidthF(lineWidth());
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // A pen paints half its width on each side of the path, so the rectangle is drawn in by
        // half a line to keep the border inside the bounds.
        painter.drawRect(r.adjusted(lineWidth() / 2, lineWidth() / 2, -lineWidth() / 2, -lineWidth() / 2));
    }
    const QString text = contents();
    if (!text.isEmpty()) {
        // Text runs downwards: turn the page's y-up space over inside the box.
        painter.translate(r.x(), r.y() + r.height());
        // For a box with y 100 and height 50, local y 0 is now page y 150 and local y 50 is page y
        // 100. The clip and text rectangles below are in this local space, so they must come after
        // the transform.
        painter.scale(1, -1);
        painter.setPen(m_fontColor.isValid() ? m_fontColor : QColor(Qt::black));
        painter.setFont(fontOnDevice(m_font, painter.device()));
        painter.setClipRect(QRectF(0, 0, r.width(), r.height()));
        painter.drawText(QRectF(kTextInset, 0, std::max(0.0, r.width() - 2 * kTextInset), r.height()), text,
                         textOption(qtAlignment()));
    }
    painter.restore();
}

void CPDFAnnotationFreeText::drawSelectionHighlight(QPainter& painter, double scaleFactor) const
{
    if (!(scaleFactor > 0))
        return;
    painter.save();
    QPen pen(QColor::fromRgbF(165 / 255.0f, 165 / 255.0f, 165 / 255.0f, 1.0f));
    // Dividing by the zoom keeps the outline one unit wide on screen: at scale 2 the pen is 0.5
    // page points.
    pen.setWidthF(1.0 / scaleFactor);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF r = bounds();
    // The outline is pushed outwards to whole points, so left 10.3 becomes 10 and right 50.2
    // becomes 51. The handles below use the exact bounds.
    painter.drawRect(QRectF(QPointF(std::floor(r.left()), std::floor(r.top())),
                            QPointF(std::ceil(r.right()), std::ceil(r.bottom()))));
    drawHandleDotsAroundRect(painter, 5.0 / scaleFactor, r);
    painter.restore();
}

} // namespace wf
