/*
 * Holds what the annotation kinds share: making one from a property map, writing the map back,
 * border and dash state, hit tests and the selection marks. createAnnotationWithProperties picks
 * the class from the type and lets readProperties fill it; noteProperties writes the state out,
 * and restoreNoteProperties applies such a map to an existing annotation. The notePropertyX
 * functions convert and limit loose values on the way in. The border is optional, and without one
 * the line width is 0. While the annotation is on a page, its document and page index come from
 * that page, otherwise from the index it remembers.
 */
#include "annotations/CPDFAnnotation.h"

#include "annotations/AnnotationDrawing.h"
#include "annotations/CPDFAnnotationFreeText.h"
#include "annotations/CPDFAnnotationInk.h"
#include "annotations/CPDFAnnotationLine.h"
#include "annotations/CPDFAnnotationLink.h"
#include "annotations/CPDFAnnotationMarkup.h"
#include "annotations/CPDFAnnotationNote.h"
#include "annotations/CPDFAnnotationShapes.h"
#include "annotations/IAnnotationPage.h"
#include "foundation/ColorStrings.h"
#include "foundation/Geometry.h"
#include "foundation/GeometryStrings.h"
#include "foundation/NSString_ZOdu.h"
#include "platform/Defaults.h"
#include "platform/StoredNames.h"

#include <QColor>
#include <QPainter>

#include <cmath>
#include <pwd.h>
#include <unistd.h>

namespace wf {

namespace {

// Bool counts as a number, so true reads as 1. Text isn't covered here; notePropertyDouble handles
// it apart.
bool isNumber(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// The account's full name (the first field of its comment), else its login.
QString systemFullUserName()
{
    // getpwuid returns a pointer into storage that a later call may overwrite, so both fields are
    // copied into strings at once. A comment field of "Full Name,Room 4" gives "Full Name".
    if (const passwd* pw = getpwuid(getuid())) {
        const QString gecos = QString::fromLocal8Bit(pw->pw_gecos ? pw->pw_gecos : "").section(QLatin1Char(','), 0, 0);
        if (!gecos.trimmed().isEmpty())
            return gecos.trimmed();
        if (pw->pw_name)
            return QString::fromLocal8Bit(pw->pw_name);
    }
    // Reached when the account has no entry, or one with neither a full name nor a login.
    return qEnvironmentVariable("USER");
}

} // namespace

// Infinity, NaN and types that are neither number nor text give nothing. Text that doesn't convert
// gives 0 instead, so a caller gets a value for any string.
std::optional<double> notePropertyDouble(const QVariant& value)
{
    if (isNumber(value)) {
        const double d = value.toDouble();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    if (value.metaType().id() == QMetaType::QString) {
        // As text reads a number: its leading number, else 0.
        bool ok = false;
        const double d = value.toString().trimmed().toDouble(&ok);
        return ok && std::isfinite(d) ? d : 0.0;
    }
    return std::nullopt;
}

std::optional<qint64> notePropertyInteger(const QVariant& value)
{
    const std::optional<double> d = notePropertyDouble(value);
    if (!d)
        return std::nullopt;
    // The largest qint64 is about 9.22e18. Converting a double beyond that is undefined, so values
    // near the limit are refused before the cast below.
    if (*d >= 9.2e18 || *d <= -9.2e18)
        return std::nullopt;
    // A double holds whole numbers exactly only up to 2^53, so these two types are read directly.
    // Other values go through the double and are cut towards zero: 2.9 gives 2 and -2.9 gives -2.
    if (value.metaType().id() == QMetaType::LongLong || value.metaType().id() == QMetaType::Int)
        return value.toLongLong();
    return qint64(*d);
}

// Numbers aren't turned into text. Half a surrogate pair has no valid UTF-8 form, so it is
// replaced before the text is kept.
std::optional<QString> notePropertyString(const QVariant& value)
{
    if (value.metaType().id() != QMetaType::QString)
        return std::nullopt;
    QString text = value.toString();
    NSString_ZOdu::replaceLoneSurrogates(text);
    return text;
}

namespace {
constexpr double kFarthest = 1e6;
double held(double v)
{
    return std::clamp(v, -kFarthest, kFarthest);
}
} // namespace

// Positions are held within a million either way. A negative width or height becomes 0 and isn't
// flipped: x 2000000 with width -5 gives x 1000000 and width 0.
QRectF notePropertyRect(const QString& text)
{
    const QRectF r = NSRectFromString(text);
    return QRectF(held(r.x()), held(r.y()), std::clamp(r.width(), 0.0, kFarthest), std::clamp(r.height(), 0.0, kFarthest));
}

QPointF notePropertyPoint(const QString& text)
{
    const QPointF p = NSPointFromString(text);
    return QPointF(held(p.x()), held(p.y()));
}

CPDFAnnotation::CPDFAnnotation(const QString& type, const QRectF& bounds) : m_type(type), m_bounds(bounds) {}

CPDFAnnotation::~CPDFAnnotation() = default;

// Gives null for a type without a class, so callers must check. "MarkUp" and "Note" are accepted
// beside the PDF names. Missing bounds don't fail: the annotation starts with an empty rectangle.
std::shared_ptr<CPDFAnnotation> CPDFAnnotation::createAnnotationWithProperties(const QVariantMap& properties,
                                                                               IAnnotationDocument* doc)
{
    const QString type = notePropertyString(properties.value(NoteProperty::Type)).value_or(QString());
    const std::optional<QString> boundsText = notePropertyString(properties.value(NoteProperty::Bounds));
    const QRectF bounds = boundsText ? notePropertyRect(*boundsText) : QRectF();

    std::shared_ptr<CPDFAnnotation> made;
    if (type == QLatin1String("Link")) {
        made = std::make_shared<CPDFAnnotationLink>(bounds);
    } else if (type == QLatin1String("Highlight") || type == QLatin1String("MarkUp") ||
               type == QLatin1String("Underline") || type == QLatin1String("StrikeOut")) {
        made = std::make_shared<CPDFAnnotationMarkup>(bounds);
    } else if (type == QLatin1String("FreeText")) {
        made = std::make_shared<CPDFAnnotationFreeText>(bounds);
    } else if (type == QLatin1String("Circle")) {
        made = std::make_shared<CPDFAnnotationCircle>(bounds);
    } else if (type == QLatin1String("Square")) {
        made = std::make_shared<CPDFAnnotationSquare>(bounds);
    } else if (type == QLatin1String("Line")) {
        made = std::make_shared<CPDFAnnotationLine>(bounds);
    } else if (type == QLatin1String("Text") || type == QLatin1String("Note")) {
        made = std::make_shared<CPDFAnnotationNote>(bounds);
    } else if (type == QLatin1String("Ink")) {
        made = std::make_shared<CPDFAnnotationInk>(bounds);
    } else {
        return nullptr;
    }
    made->readProperties(properties, doc);
    // Without a document the annotation has to remember its page itself. A missing or negative
    // index becomes 0, the first page.
    if (!doc) {
        const std::optional<qint64> index = notePropertyInteger(properties.value(NoteProperty::PageIndex));
        made->setPrivatePageIdx(index && *index >= 0 ? *index : 0);
    }
    return made;
}

// A dash of three widths and a gap of two: width 2 gives 6 and 4. The values are rounded to float
// precision.
QList<double> CPDFAnnotation::_patternFromLineWidth(double w)
{
    return {double(float(3.0 * w)), double(float(2.0 * w))};
}

// Contents, colour, date and user name are changed only by a valid entry, so a missing one leaves
// the old value. The border entries work differently: a map with none of the three removes the
// border.
void CPDFAnnotation::readProperties(const QVariantMap& p, IAnnotationDocument*)
{
    if (const auto s = notePropertyString(p.value(NoteProperty::Contents)))
        setContents(*s);
    const QVariant color = p.value(NoteProperty::Color);
    if (color.metaType().id() == QMetaType::QColor)
        m_color = color.value<QColor>();
    const QVariant date = p.value(NoteProperty::ModificationDate);
    if (date.metaType().id() == QMetaType::QDateTime && date.toDateTime().isValid())
        m_modificationDate = date.toDateTime();
    if (const auto s = notePropertyString(p.value(NoteProperty::UserName)))
        m_userName = *s;

    const bool hasWidth = p.contains(NoteProperty::LineWidth);
    const bool hasStyle = p.contains(NoteProperty::BorderStyle);
    const bool hasDash = p.contains(NoteProperty::DashPattern);
    if (!hasWidth && !hasStyle && !hasDash) {
        m_border.reset();
        m_dashPattern.clear();
        return;
    }
    // One border entry is enough to need a border; what the map doesn't name keeps its present or
    // default value.
    if (!m_border)
        m_border = PDFBorder();
    if (const auto w = notePropertyDouble(p.value(NoteProperty::LineWidth)))
        m_border->lineWidth = std::clamp(*w, 0.0, 1000.0);
    // A map with a width or a style but no dash list leaves the present pattern alone;
    // restoreNoteProperties relies on having cleared it beforehand. Single values that aren't
    // numbers or lie outside 0 to 10000 are left out.
    const QVariant dash = p.value(NoteProperty::DashPattern);
    if (dash.metaType().id() == QMetaType::QVariantList) {
        QList<double> pattern;
        for (const QVariant& v : dash.toList())
            if (const auto d = notePropertyDouble(v); d && *d >= 0 && *d <= 10000)
                pattern.append(*d);
        // A pattern of nothing but gaps of zero would draw nothing at all.
        bool allZero = true;
        for (double d : pattern)
            allZero = allZero && d == 0;
        // allZero is also true for an empty list, so both [0 0] and [] give a solid line.
        setDashPattern(allZero ? QList<double>() : pattern);
    }
    if (const auto s = notePropertyInteger(p.value(NoteProperty::BorderStyle)))
        m_border->style = int(std::clamp<qint64>(*s, 0, 4));
}

// Contents, colour, date, user name and border are left out when unset, so reading the map back
// doesn't invent them. An empty user name that isn't null still counts as set.
QVariantMap CPDFAnnotation::noteProperties() const
{
    QVariantMap p;
    p.insert(NoteProperty::Type, m_type);
    if (m_contents)
        p.insert(NoteProperty::Contents, *m_contents);
    if (m_color.isValid())
        p.insert(NoteProperty::Color, m_color);
    if (m_modificationDate.isValid())
        p.insert(NoteProperty::ModificationDate, m_modificationDate);
    if (!m_userName.isNull())
        p.insert(NoteProperty::UserName, m_userName);
    p.insert(NoteProperty::Bounds, NSStringFromRect(m_bounds));
    // An annotation on no page keeps the index it remembers: writing 0 for
    // it would move it to the first page of the book.
    const qint64 index = pageIndex();
    // The key is an unsigned 32-bit number; an index that doesn't fit is written as 0.
    p.insert(NoteProperty::PageIndex, quint32(index >= 0 && index <= 0xffffffffLL ? index : 0));
    if (m_border) {
        p.insert(NoteProperty::LineWidth, double(float(m_border->lineWidth)));
        p.insert(NoteProperty::BorderStyle, m_border->style);
        if (!m_dashPattern.isEmpty()) {
            QVariantList dash;
            for (double d : m_dashPattern)
                dash.append(d);
            p.insert(NoteProperty::DashPattern, dash);
        }
    }
    return p;
}

// readProperties leaves contents and dashes alone when the map lacks them, so they are cleared
// first; otherwise text added after the map was made would survive. Colour, date and user name
// aren't cleared and stay when the map doesn't name them.
void CPDFAnnotation::restoreNoteProperties(const QVariantMap& properties)
{
    m_contents.reset();
    m_dashPattern.clear();
    if (const auto b = notePropertyString(properties.value(NoteProperty::Bounds)))
        setBounds(notePropertyRect(*b));
    readProperties(properties, document());
}

QString CPDFAnnotation::contents() const
{
    return m_contents ? *m_contents : QString();
}

// A null string removes the contents, while an empty one is stored as contents. contents() answers
// with a null string when there are none, so its result can be passed back unchanged.
void CPDFAnnotation::setContents(const QString& contents)
{
    if (contents.isNull())
        m_contents.reset();
    else
        m_contents = contents;
}

double CPDFAnnotation::lineWidth() const
{
    return m_border ? m_border->lineWidth : 0.0;
}

// Does nothing without a border; applyLine makes one first. Infinite and NaN widths are ignored
// and negative ones become 0.
void CPDFAnnotation::setLineWidth(double width)
{
    if (m_border && std::isfinite(width))
        m_border->lineWidth = std::max(0.0, width);
}

// Dashes need a border to belong to, so a pattern creates one if needed. An empty pattern makes
// the line solid and creates nothing.
void CPDFAnnotation::setDashPattern(const QList<double>& pattern)
{
    if (!pattern.isEmpty() && !m_border)
        m_border = PDFBorder();
    m_dashPattern = pattern;
}

// The pattern is worked out from the width at this moment; a later setLineWidth doesn't rescale
// it.
void CPDFAnnotation::setDashed(bool dashed)
{
    setDashPattern(dashed ? _patternFromLineWidth(lineWidth()) : QList<double>());
}

QPen CPDFAnnotation::linePen(double width) const
{
    QPen pen(color());
    pen.setWidthF(width);
    // QPen counts dashes in units of its width, while the stored pattern holds lengths, so the
    // width goes along for the conversion.
    if (dashed())
        pen.setDashPattern(penDashPattern(dashPattern(), width));
    return pen;
}

IAnnotationDocument* CPDFAnnotation::document() const
{
    return m_page ? m_page->annotationDocument() : nullptr;
}

qint64 CPDFAnnotation::pageIndex() const
{
    return m_page ? m_page->pageIndex() : m_pageIdx;
}

// These two types are told apart by their name alone; createAnnotationWithProperties makes
// neither.
qint64 CPDFAnnotation::annoteMode() const
{
    if (m_type == QLatin1String("Widget"))
        return kWidgetAnnotation;
    if (m_type == QLatin1String("Stamp"))
        return kStampAnnotation;
    return kNoAnnotation;
}

bool CPDFAnnotation::canEditNote() const
{
    const qint64 mode = annoteMode();
    return mode == kNoteAnnotation || mode == kLinkAnnotation || isMarkup();
}

// A note counts even while it is empty; a markup counts once it has contents.
bool CPDFAnnotation::hasNoteText() const
{
    if (annoteMode() == kNoteAnnotation)
        return true;
    return isMarkup() && hasContents();
}

bool CPDFAnnotation::haveSelectionBorder() const
{
    const qint64 mode = annoteMode();
    return mode == kNoteAnnotation || mode == kInkAnnotation;
}

bool CPDFAnnotation::useAsNotationColor(const QColor& color) const
{
    return NSColor_ZOdu::isEqualWithColor(notationColor(), color);
}

QString CPDFAnnotation::hexColor() const
{
    return NSColor_ZOdu::hexColor(color());
}

QString CPDFAnnotation::getTipText() const
{
    return selectionString();
}

QString CPDFAnnotation::selectionString() const
{
    if (!m_page)
        return QString();
    // The bounds grow by 3 units towards larger y before the page is asked for the text; the other
    // three sides stay.
    return m_page->selectionStringForRects({m_bounds.adjusted(0, 0, 0, 3.0)});
}

// An annotation that isn't displayed can't be hit, wherever the point lies.
int CPDFAnnotation::hitTest(QPointF point) const
{
    return m_shouldDisplay && pointInRect(point, m_bounds) ? 1 : 0;
}

// The reach of 4 is divided by the scale so that it stays the same on screen: at scale 2 it is 2
// page units. The negated test also turns away NaN, which a plain "<= 0" would let through.
unsigned CPDFAnnotation::resizeHandleForPoint(QPointF point, double scaleFactor) const
{
    if (!isResizable() || !(scaleFactor > 0))
        return kNoHandle;
    return resizeHandleForPointInRect(point, m_bounds, 4.0 / scaleFactor);
}

void CPDFAnnotation::drawSelectionHighlight(QPainter& painter, double scaleFactor) const
{
    if (!(scaleFactor > 0))
        return;
    // Saving and restoring keeps the pen, brush and antialiasing set here from reaching what the
    // caller draws next.
    painter.save();
    if (haveSelectionBorder()) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPen pen(QColor::fromRgbF(0.278477f, 0.467857f, 0.810941f, 1.0f));
        pen.setWidthF(1.0);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(createRoundedRectPath(m_bounds, 2.0));
    }
    // As with the reach of the handles, the dot size is divided by the scale: 5 becomes 2.5 page
    // units at scale 2.
    if (isResizable())
        drawHandleDotsAroundRect(painter, 5.0 / scaleFactor, m_bounds);
    painter.restore();
}

// With the user name setting off, the present name stays as it is. With it on, an empty stored
// name falls back to the account's. The date is set separately, in UTC, unless that is disabled.
void CPDFAnnotation::registerUserName()
{
    const Defaults& defaults = Defaults::standard();
    if (defaults.boolForKey(QStringLiteral("CUseUserName"))) {
        const QString name = defaults.stringForKey(QStringLiteral("CUserName"));
        m_userName = name.isEmpty() ? systemFullUserName() : name;
    }
    if (!defaults.boolForKey(QStringLiteral("CDisableModificationDate")))
        m_modificationDate = QDateTime::currentDateTimeUtc();
}

// The order matters: setLineWidth has no effect without a border, and setDashed takes the pattern
// from the width just set. Width 3 with dashes gives 9 and 6.
void CPDFAnnotation::applyLine(double width, bool dashed)
{
    if (!m_border)
        m_border = PDFBorder();
    setLineWidth(width);
    setDashed(dashed);
}

} // namespace wf
