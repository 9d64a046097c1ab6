/*
 * Paints an anchored note as a sheet icon of fixed size and carries its icon type and text through
 * the saved properties, with the base class handling the rest.
 */
#include "annotations/CPDFAnnotationNote.h"

#include "annotations/CAnnotationAttributes.h"
#include "platform/KeyedArchive.h"
#include "platform/StoredNames.h"

#include <QPainter>
#include <QPainterPath>

namespace wf {

CPDFAnnotationNote::CPDFAnnotationNote(const QRectF& bounds, const CAnnotationAttributes* attributes)
    : CPDFAnnotation(QStringLiteral("Text"), bounds)
{
    if (attributes)
        setColor(attributes->commentColor());
}

void CPDFAnnotationNote::readProperties(const QVariantMap& p, IAnnotationDocument* doc)
{
    CPDFAnnotation::readProperties(p, doc);
    // Limited to 0 to 6 before the cast, so that a large 64-bit number can't wrap round: 9 becomes
    // 6 and -1 becomes 0.
    if (const auto v = notePropertyInteger(p.value(NoteProperty::IconType)))
        m_iconType = int(std::clamp<qint64>(*v, 0, 6));
    const QVariant text = p.value(NoteProperty::Text);
    // A text stored with attributes replaces the contents the base class has read, so this has to
    // come after that call; just its plain string is kept.
    if (text.metaType().id() == qMetaTypeId<KeyedArchive::AttributedString>())
        setContents(text.value<KeyedArchive::AttributedString>().string);
}

QVariantMap CPDFAnnotationNote::noteProperties() const
{
    QVariantMap p = CPDFAnnotation::noteProperties();
    p.insert(NoteProperty::IconType, m_iconType);
    return p;
}

void CPDFAnnotationNote::draw(QPainter& painter) const
{
    const QColor fill = color().isValid() ? color() : CAnnotationAttributes::noteColorByTag(3);
    const QColor darker = CAnnotationAttributes::darkerColor(fill);
    // The sheet's side s is about 10.67, and the fold takes its last third: a is 7.11 and b is
    // 3.56. Bounds 16 wide leave a margin d of 2.67, which is used for y too, so the icon is
    // centred in square bounds.
    const double s = 2 * 16.0 / 3;
    const double a = 2 * s / 3;
    const double b = s / 3;
    const double d = (bounds().width() - s) * 0.5;
    const QPointF at(bounds().x() + d, bounds().y() + d);

    // A sheet with its lower right corner folded (y grows upwards).
    QPainterPath sheet;
    sheet.moveTo(0, 0);
    sheet.lineTo(a, 0);
    sheet.lineTo(s, b);
    sheet.lineTo(s, s);
    sheet.lineTo(0, s);
    sheet.closeSubpath();
    QPainterPath fold;
    fold.moveTo(a, 0);
    fold.lineTo(a, b);
    fold.lineTo(s, b);
    fold.closeSubpath();

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(at);
    QPen pen(darker);
    pen.setWidthF(1.0);
    painter.setPen(pen);
    painter.setBrush(fill);
    painter.drawPath(sheet);
    painter.setPen(Qt::NoPen);
    painter.setBrush(darker);
    painter.drawPath(fold);
    painter.restore();
}

} // namespace wf
