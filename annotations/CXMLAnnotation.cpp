/*
 * Builds annotations from either a fresh position string of the web view or a stored note
 * dictionary, and turns them back into a dictionary for saving. The colour is held twice, as a
 * QColor and as hex text, and the position twice, whole and cut to its page part. setNotationColor
 * and setSelPosition update both halves of their pair, while the plain setters change one half
 * only. noteProperties lays the current fields over the stored keys that were not read, so a load
 * and save keeps those.
 */
#include "annotations/CXMLAnnotation.h"

#include "annotations/CPDFAnnotation.h"
#include "foundation/ColorStrings.h"
#include "platform/StoredNames.h"

#include <algorithm>

namespace wf {

namespace {

// The position up to its first "#" (the page part and the outermost position).
QString pagePart(const QString& position)
{
    // "(12)0/1#5" gives "(12)0/1"; a string without "#" is its own page part.
    const qsizetype hash = position.indexOf(QLatin1Char('#'));
    return hash < 0 ? position : position.left(hash);
}

} // namespace

CXMLAnnotation::CXMLAnnotation(qint64 type) : m_annotationType(type) {}

CXMLAnnotation::~CXMLAnnotation() = default;

std::shared_ptr<CXMLAnnotation> CXMLAnnotation::annotationWithSelectionPosition(const QString& position)
{
    const qsizetype open = position.indexOf(QLatin1Char('('));
    const qsizetype close = position.indexOf(QLatin1Char(')'));
    // Only the first "(" and the first ")" are compared, so a ")" ahead of the "(" refuses the
    // string even when another follows.
    if (open < 0 || close < 0 || close < open)
        return nullptr;
    bool ok = false;
    // Fixed offsets: in "[004,#ffff00](12)0/1#5" the kind is 4, the colour "#ffff00", and with "("
    // at 13 and ")" at 16 the page is 12. A kind that is no number becomes 0.
    const qint64 kind = position.mid(1, 3).toLongLong(&ok);
    auto a = std::make_shared<CXMLAnnotation>(ok ? kind : 0);
    a->m_hexColor = position.mid(5, 7);
    a->m_pageIndex = position.mid(open + 1, close - open - 1).toLongLong();
    a->m_selPosition = position.mid(open);
    // The search starts at the ")" because the head's colour has a "#" of its own; the example
    // above keeps "(12)0/1".
    const qsizetype hash = position.indexOf(QLatin1Char('#'), close);
    a->m_pageSelPos = hash < 0 ? position.mid(open) : position.mid(open, hash - open);
    return a;
}

std::shared_ptr<CXMLAnnotation> CXMLAnnotation::initNoteWithProperties(const QVariantMap& p)
{
    auto a = std::make_shared<CXMLAnnotation>();
    a->m_otherProperties = p;
    // The keys read below leave the remainder, otherwise noteProperties would write an old value
    // back after the field was cleared.
    for (const NotePropertyKey& key : {NoteProperty::Contents, NoteProperty::Tip, NoteProperty::Color,
                                       NoteProperty::SelPosition, NoteProperty::PageIndex,
                                       NoteProperty::AnnotationType, NoteProperty::Link})
        a->m_otherProperties.remove(key);
    if (auto contents = notePropertyString(p.value(NoteProperty::Contents)))
        a->m_contents = *contents;
    if (auto tip = notePropertyString(p.value(NoteProperty::Tip)))
        a->m_tipText = *tip;
    const QVariant color = p.value(NoteProperty::Color);
    // Only a valid QColor is taken; going through setNotationColor derives the hex form from it,
    // so the two agree after loading.
    if (color.metaType().id() == QMetaType::QColor && color.value<QColor>().isValid())
        a->setNotationColor(color.value<QColor>());
    if (auto position = notePropertyString(p.value(NoteProperty::SelPosition)))
        a->setSelPosition(*position);
    // A page index that yields no integer, or a negative one, becomes 0.
    a->m_pageIndex = std::max<qint64>(0, notePropertyInteger(p.value(NoteProperty::PageIndex)).value_or(0));
    a->m_annotationType = notePropertyInteger(p.value(NoteProperty::AnnotationType)).value_or(0);
    if (auto link = notePropertyString(p.value(NoteProperty::Link)))
        a->m_link = *link;
    // Nothing to find the text by: kept, never drawn.
    if (a->m_selPosition.isEmpty() || !a->m_selPosition.startsWith(QLatin1Char('(')))
        a->m_unresolved = true;
    return a;
}

QVariantMap CXMLAnnotation::noteProperties() const
{
    QVariantMap p = m_otherProperties;
    p.insert(NoteProperty::AnnotationType, m_annotationType);
    // Tests for null, not empty: contents set to an empty text are still written, contents that
    // were never set leave the key out.
    if (!m_contents.isNull())
        p.insert(NoteProperty::Contents, m_contents);
    // getTipText may adopt the marked text as the tip, so saving can fix the tip from then on.
    const QString tip = getTipText();
    if (!tip.isEmpty())
        p.insert(NoteProperty::Tip, tip);
    // The colour object wins. The hex text serves a mark made from a position string, whose colour
    // object may still be unset.
    if (m_color.isValid())
        p.insert(NoteProperty::Color, m_color);
    else if (QColor fromHex = NSColor_ZOdu::colorWithHexColorString(m_hexColor); fromHex.isValid())
        p.insert(NoteProperty::Color, fromHex);
    p.insert(NoteProperty::PageIndex, m_pageIndex);
    if (!m_selPosition.isNull())
        p.insert(NoteProperty::SelPosition, m_selPosition);
    if (!m_link.isNull())
        p.insert(NoteProperty::Link, m_link);
    return p;
}

void CXMLAnnotation::setSelPosition(const QString& position)
{
    // Expects the string from its "(" on: with a "[kind,colour]" head, the cut would fall at the
    // colour's "#".
    m_selPosition = position;
    m_pageSelPos = pagePart(position);
}

QString CXMLAnnotation::inPagePosition() const
{
    const qsizetype close = m_pageSelPos.indexOf(QLatin1Char(')'));
    return close < 0 ? m_pageSelPos : m_pageSelPos.mid(close + 1);
}

// ---- nesting ----------------------------------------------------------------------------------

void CXMLAnnotation::addSubAnnotation(const std::shared_ptr<CXMLAnnotation>& annotation)
{
    // An annotation holding a shared pointer to itself would never be freed, and a duplicate would
    // be listed twice. Only direct children are compared.
    if (!annotation || annotation.get() == this || containsSubAnnotation(annotation.get()))
        return;
    m_subAnnotations.append(annotation);
}

void CXMLAnnotation::removeSubAnnotation(const CXMLAnnotation* annotation)
{
    m_subAnnotations.removeIf([annotation](const std::shared_ptr<CXMLAnnotation>& a) { return a.get() == annotation; });
}

bool CXMLAnnotation::containsSubAnnotation(const CXMLAnnotation* annotation) const
{
    return std::any_of(m_subAnnotations.begin(), m_subAnnotations.end(),
                       [annotation](const std::shared_ptr<CXMLAnnotation>& a) { return a.get() == annotation; });
}

// ---- the annotation interface -------------------------------------------------------------------

QString CXMLAnnotation::type() const
{
    switch (m_annotationType) {
    case kHighlightAnnotation:
        return QStringLiteral("Highlight");
    case kStrikeOutAnnotation:
        return QStringLiteral("StrikeOut");
    case kUnderlineAnnotation:
        return QStringLiteral("Underline");
    case kNoteAnnotation:
        return QStringLiteral("Text");
    case kLinkAnnotation:
        return QStringLiteral("Link");
    default:
        return QStringLiteral("markup");
    }
}

bool CXMLAnnotation::isMarkup() const
{
    return m_annotationType == kHighlightAnnotation || m_annotationType == kStrikeOutAnnotation
        || m_annotationType == kUnderlineAnnotation;
}

bool CXMLAnnotation::hasNoteText() const
{
    // Text on a link does not count as a note, though contents() still returns it.
    if (m_annotationType == kLinkAnnotation)
        return false;
    return !m_contents.isEmpty();
}

void CXMLAnnotation::setNotationColor(const QColor& color)
{
    m_color = color;
    m_hexColor = color.isValid() ? NSColor_ZOdu::hexColor(color) : QString();
}

bool CXMLAnnotation::useAsNotationColor(const QColor& color) const
{
    return m_color.isValid() && NSColor_ZOdu::isEqualWithColor(m_color, color);
}

QString CXMLAnnotation::getTipText() const
{
    // The first marked text found is kept as the tip, so a later setRangeText no longer changes
    // the answer; setTipText with an empty text makes it follow again.
    if (m_tipText.isEmpty())
        m_tipText = m_rangeText;
    return m_tipText;
}

QUrl CXMLAnnotation::URL() const
{
    return m_link.isEmpty() ? QUrl() : QUrl(m_link);
}

} // namespace wf
