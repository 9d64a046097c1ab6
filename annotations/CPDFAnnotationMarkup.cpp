/*
 * Builds, stores, hit-tests and paints text markups made of one quadrilateral per marked line. The
 * points relative to the bounds' origin are the lasting data; the line rects in page space are a
 * cache made from them on demand and dropped whenever the points or the bounds change. A selection
 * supplies both at once through initNoteWithSelection, while saved properties supply the points
 * alone. Hit tests, the selection frame and the lookup of the marked text work from the line
 * rects, but draw uses the points themselves, because their order tells which edge is the top of
 * the text.
 */
#include "annotations/CPDFAnnotationMarkup.h"

#include "annotations/CAnnotationAttributes.h"
#include "annotations/IAnnotationPage.h"
#include "foundation/Geometry.h"
#include "foundation/GeometryStrings.h"
#include "platform/StoredNames.h"

#include <QPainter>
#include <QPolygonF>

#include <cmath>

namespace wf {

namespace {

QList<QPointF> wholeBoundsQuad(const QRectF& b)
{
    // With y growing upwards the order is top left, top right, bottom left, bottom right, the same
    // that draw reads. A box of 100 x 20 gives (0,20), (100,20), (0,0), (100,0).
    const double w = b.width(), h = b.height();
    return {QPointF(0, h), QPointF(w, h), QPointF(0, 0), QPointF(w, 0)};
}

QRectF integral(const QRectF& r)
{
    // Each edge moves outwards to a whole number, so a span from 10.3 to 20.2 becomes 10 to 21 and
    // still covers the line.
    return QRectF(QPointF(std::floor(r.left()), std::floor(r.top())), QPointF(std::ceil(r.right()), std::ceil(r.bottom())));
}

bool hasVisibleCharacter(const QString& s)
{
    for (const QChar c : s)
        if (!c.isSpace())
            return true;
    return false;
}

int markupTypeOfName(const QString& type)
{
    if (type == QLatin1String("Underline"))
        return 2;
    if (type == QLatin1String("StrikeOut"))
        return 1;
    // Any other name, an empty one included, counts as a highlight.
    return 0;
}

} // namespace

QString CPDFAnnotationMarkup::getMarkupSubType(int markupType)
{
    switch (markupType) {
    case 1:
        return QStringLiteral("StrikeOut");
    case 2:
        return QStringLiteral("Underline");
    default:
        return QStringLiteral("Highlight");
    }
}

CPDFAnnotationMarkup::CPDFAnnotationMarkup(const QRectF& bounds, const CAnnotationAttributes*)
    : CPDFAnnotationMarkup(bounds, 0, nullptr)
{
}

CPDFAnnotationMarkup::CPDFAnnotationMarkup(const QRectF& bounds, int markupType,
                                           const QStringList* quadrilateralPointsAsStrings)
    : CPDFAnnotation(getMarkupSubType(markupType), bounds), m_markupType(markupType)
{
    // A null list means the whole bounds, but a list that is given and empty leaves the markup
    // without points, and draw then paints nothing.
    if (quadrilateralPointsAsStrings) {
        for (const QString& s : *quadrilateralPointsAsStrings)
            m_points.append(notePropertyPoint(s));
    } else {
        m_points = wholeBoundsQuad(bounds);
    }
}

std::shared_ptr<CPDFAnnotationMarkup> CPDFAnnotationMarkup::initNoteWithSelection(
    const AnnotationSelectionLines& selection, int markupType, const CAnnotationAttributes* attributes)
{
    // The selection needs a page, whose rotation decides the order of the corners below.
    if (!selection.page || selection.bounds.isEmpty())
        return nullptr;
    // The bounds and points set here are provisional; both are replaced once the kept lines are
    // known.
    auto made = std::make_shared<CPDFAnnotationMarkup>(selection.bounds, markupType, nullptr);
    QList<QRectF> kept;
    QRectF united;
    for (const AnnotationSelectionLines::Line& line : selection.lines) {
        // A skipped line adds neither a quadrilateral nor any area to the bounds, so the bounds
        // may come out smaller than the selection's.
        if (line.bounds.isEmpty() || !hasVisibleCharacter(line.string))
            continue;
        kept.append(line.bounds);
        united = united.isNull() ? line.bounds : united.united(line.bounds);
    }
    if (kept.isEmpty() || united.isEmpty())
        return nullptr;
    made->setBounds(united);

    // Four corners a line, relative to the bounds' origin. On a turned page
    // the corners move round a ring of four slots, so that the first two
    // points always run along the top of the text as it reads.
    const int r = (selection.page->annotationPageRotation() / 90) % 4;
    // The remainder keeps its sign in C++: a rotation of -90 gives -1, which becomes 3, the same
    // as 270.
    const int start = r < 0 ? r + 4 : r;
    QList<QPointF> points;
    points.reserve(kept.size() * 4);
    for (const QRectF& line : kept) {
        const QRectF rel = line.translated(-united.topLeft());
        const double minX = rel.x(), maxX = rel.x() + rel.width();
        const double minY = rel.y(), maxY = rel.y() + rel.height();
        const QPointF corners[4] = {{minX, maxY}, {maxX, maxY}, {maxX, minY}, {minX, minY}};
        QPointF slot[4];
        // At rotation 0 each corner keeps its slot. At 90 the start is 1, so slot 0 takes the
        // fourth corner (minX, minY) and slot 1 the first (minX, maxY): the top of the text runs
        // up the left edge of the rect.
        for (int i = 0; i < 4; ++i)
            slot[(start + i) % 4] = corners[i];
        // The slots go round the box, but the stored order is the top pair and then the bottom
        // pair, both in reading direction, hence 3 before 2.
        points << slot[0] << slot[1] << slot[3] << slot[2];
    }
    made->setQuadrilateralPoints(points);
    // The cache can be filled directly, as the kept rects are already in page space. This has to
    // follow setBounds and setQuadrilateralPoints, since both clear it.
    made->m_lineRects = kept;
    made->m_lineRectsMade = true;
    if (attributes) {
        switch (markupType) {
        case 0:
            made->setColor(attributes->highlightColor());
            break;
        case 1:
            made->setColor(attributes->strikeColor());
            break;
        case 2:
            made->setColor(attributes->underlineColor());
            break;
        default:
            break;
        }
    }
    return made;
}

qint64 CPDFAnnotationMarkup::annoteMode() const
{
    // The kinds follow one another in the order of the types, so underline, 2, is the highlight's
    // kind plus 2. A type outside 0 to 2 has no kind, although getMarkupSubType still names it a
    // highlight.
    return m_markupType >= 0 && m_markupType <= 2 ? kHighlightAnnotation + m_markupType : kNoAnnotation;
}

void CPDFAnnotationMarkup::setMarkupType(int type)
{
    // The number and the type name have to change together: drawing goes by the number, while
    // readProperties recovers the number from the stored name.
    m_markupType = type;
    setType(getMarkupSubType(type));
}

void CPDFAnnotationMarkup::setQuadrilateralPoints(const QList<QPointF>& points)
{
    m_points = points;
    m_lineRectsMade = false;
    m_lineRects.clear();
}

void CPDFAnnotationMarkup::setBounds(const QRectF& bounds)
{
    CPDFAnnotation::setBounds(bounds);
    // The points are relative and stay as they are, but their place on the page moves with the
    // origin, so cached rects would be out of date.
    m_lineRectsMade = false;
    m_lineRects.clear();
}

void CPDFAnnotationMarkup::regenerateLineRects() const
{
    m_lineRects.clear();
    // Set even when no rect results, so that a markup without points is not worked out again at
    // each call.
    m_lineRectsMade = true;
    if (m_points.size() % 4)
        qWarning("inconsistent number of quad points");
    const QPointF origin = bounds().topLeft();
    // Points after the last whole group of four are passed over: ten points give two rects.
    for (qsizetype i = 0; i + 3 < m_points.size(); i += 4) {
        // Taking the extremes of all four points makes the rect independent of their order, so
        // quadrilaterals from turned pages work too.
        double minX = m_points[i].x(), maxX = minX, minY = m_points[i].y(), maxY = minY;
        for (qsizetype k = i + 1; k < i + 4; ++k) {
            minX = std::min(minX, m_points[k].x());
            maxX = std::max(maxX, m_points[k].x());
            minY = std::min(minY, m_points[k].y());
            maxY = std::max(maxY, m_points[k].y());
        }
        m_lineRects.append(QRectF(minX, minY, maxX - minX, maxY - minY).translated(origin));
    }
}

QList<QRectF> CPDFAnnotationMarkup::lineRects() const
{
    if (!m_lineRectsMade)
        regenerateLineRects();
    return m_lineRects;
}

void CPDFAnnotationMarkup::setText(const QString& text)
{
    if (text.isEmpty())
        removeContents();
    else
        setContents(text);
}

QString CPDFAnnotationMarkup::selectionString() const
{
    IAnnotationPage* p = page();
    if (!p)
        return QString();
    QList<QRectF> rects = lineRects();
    // This widens a copy by one point on each side; the cached rects keep their size.
    for (QRectF& r : rects)
        r.adjust(-1, -1, 1, 1);
    return p->selectionStringForRects(rects);
}

QString CPDFAnnotationMarkup::getTipText() const
{
    // A remembered tip is returned without asking the page, unless it came from the old key and
    // still needs refreshing. If the page then yields no text, the old tip is returned and the
    // flag stays set, so the next call tries again.
    if (!m_tipText.isEmpty() && !m_shouldUpdateTipText)
        return m_tipText;
    const QString s = selectionString();
    if (!s.isEmpty()) {
        m_tipText = s;
        m_shouldUpdateTipText = false;
    }
    return m_tipText;
}

QRectF CPDFAnnotationMarkup::getNoteBounds() const
{
    const QRectF b = bounds();
    // The mark starts 1 to the right of the bounds and 2 below their top edge: bounds at (100,
    // 200) of 50 x 12 put it at (151, 210).
    return QRectF(b.x() + b.width() + 1.0, b.y() + b.height() - 2.0, 8.0, 8.0);
}

int CPDFAnnotationMarkup::hitTest(QPointF point) const
{
    if (!shouldDisplay())
        return 0;
    // The mark lies outside the bounds, so it must be tested before the check that turns away
    // points outside them.
    if (hasContents() && pointInRect(point, getNoteBounds()))
        return 2;
    if (!pointInRect(point, bounds()))
        return 0;
    // The bounds enclose all the lines together, so a point inside them may still fall in a gap
    // between lines or beside a short one, and that is no hit.
    const QList<QRectF> rects = lineRects();
    for (qsizetype i = rects.size() - 1; i >= 0; --i)
        if (pointInRect(point, rects[i]))
            return 1;
    return 0;
}

QRectF CPDFAnnotationMarkup::displayRectForBounds(const QRectF& b) const
{
    QRectF r = b;
    // A highlight's area is extended downwards by 3% of its height: for 20 high, 0.6 more below
    // the bottom edge. The note mark is placed from the bounds passed in, not the current ones, so
    // the result also fits bounds not yet set.
    if (m_markupType == 0) {
        const double more = 0.03 * r.height();
        r = QRectF(r.x(), r.y() - more, r.width(), r.height() + more);
    }
    // The note mark lies outside the bounds and is redrawn with them.
    if (hasContents())
        r = r.united(QRectF(b.x() + b.width() + 1.0, b.y() + b.height() - 2.0, 8.0, 8.0));
    return r;
}

void CPDFAnnotationMarkup::draw(QPainter& painter) const
{
    if (!color().isValid() || m_points.size() < 4)
        return;
    const QPointF origin = bounds().topLeft();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (qsizetype i = 0; i + 3 < m_points.size(); i += 4) {
        // Written order: along the top of the text, then along its bottom.
        const QPointF tl = origin + m_points[i], tr = origin + m_points[i + 1];
        const QPointF bl = origin + m_points[i + 2], br = origin + m_points[i + 3];
        // Measured along the side of the quadrilateral rather than as a difference in y, so that
        // it is the line's height for turned text as well.
        const double height = QLineF(tl, bl).length();
        if (m_markupType == 0) {
            // Multiplied over the page, so that the text shows through.
            painter.setCompositionMode(QPainter::CompositionMode_Multiply);
            painter.setPen(Qt::NoPen);
            painter.setBrush(color());
            // The last two points change places to go round the outline; in stored order the
            // polygon would cross itself.
            const QPointF quad[] = {tl, tr, br, bl};
            painter.drawPolygon(quad, 4);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        } else {
            QPen pen(color());
            pen.setWidthF(std::max(0.5, height / 14.0));
            pen.setCapStyle(Qt::FlatCap);
            painter.setPen(pen);
            if (m_markupType == 1) {
                painter.drawLine((tl + bl) / 2, (tr + br) / 2);
            } else {
                // Just above the bottom of the line box, where the descenders end.
                const double t = 0.12;
                painter.drawLine(bl + (tl - bl) * t, br + (tr - br) * t);
            }
        }
    }
    painter.restore();
}

void CPDFAnnotationMarkup::drawNoteRect(QPainter& painter) const
{
    if (!hasContents())
        return;
    painter.save();
    painter.fillRect(getNoteBounds(), color().isValid() ? color() : QColor(Qt::yellow));
    painter.restore();
}

void CPDFAnnotationMarkup::drawSelectionHighlight(QPainter& painter, double scaleFactor) const
{
    // Written as a negation so that NaN is turned away together with zero and negative factors,
    // before the division below.
    if (!(scaleFactor > 0))
        return;
    painter.save();
    QPen pen(QColor::fromRgbF(0.4f, 0.4f, 0.4f, 0.9f));
    // Dividing by the scale keeps the frame one unit wide on screen: at scale 2 the pen is 0.5.
    pen.setWidthF(1.0 / scaleFactor);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    for (const QRectF& r : lineRects())
        painter.drawRect(integral(r));
    painter.restore();
}

void CPDFAnnotationMarkup::readProperties(const QVariantMap& p, IAnnotationDocument* doc)
{
    CPDFAnnotation::readProperties(p, doc);
    const QString type = notePropertyString(p.value(NoteProperty::Type)).value_or(QString());
    m_markupType = markupTypeOfName(type);
    // "MarkUp" is the old name of a highlight.
    setType(getMarkupSubType(m_markupType));
    const QVariant quads = p.value(NoteProperty::QuadrilateralPoints);
    // Without a stored list the points stay as they were; a list, even an empty one, replaces
    // them.
    if (quads.metaType().id() == QMetaType::QVariantList) {
        QList<QPointF> points;
        for (const QVariant& v : quads.toList())
            if (const auto s = notePropertyString(v))
                points.append(notePropertyPoint(*s));
        setQuadrilateralPoints(points);
    }
    m_tipText = notePropertyString(p.value(NoteProperty::Tip)).value_or(QString());
    // The old key is read only when the newer one gives no text. Its tip is marked for refreshing,
    // so getTipText prefers the page's own text once it can get it.
    if (m_tipText.isEmpty() && p.contains(NoteProperty::OldTip)) {
        m_tipText = notePropertyString(p.value(NoteProperty::OldTip)).value_or(QString());
        m_shouldUpdateTipText = true;
    }
}

QVariantMap CPDFAnnotationMarkup::noteProperties() const
{
    QVariantMap p = CPDFAnnotation::noteProperties();
    QVariantList quads;
    quads.reserve(m_points.size());
    for (const QPointF& pt : m_points)
        quads.append(NSStringFromPoint(pt));
    p.insert(NoteProperty::QuadrilateralPoints, quads);
    // Saving can therefore read the page's text and fill the remembered tip. A null tip is left
    // out of the map.
    const QString tip = getTipText();
    if (!tip.isNull())
        p.insert(NoteProperty::Tip, tip);
    return p;
}

} // namespace wf
