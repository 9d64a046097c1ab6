/*
 * Gives a link its destination, its label and its look on the page. A destination sits in two
 * places, an address and a click action, and trueURL settles which one counts: the address first,
 * then the action's. setLinkURL fills both, while readProperties sets up only the action, choosing
 * between an address and a page of the document it is given. Page targets end in goToPage, which
 * builds the GoTo action. The label and the saved properties are worked out from this state at
 * each call, so they follow a changed destination.
 */
#include "annotations/CPDFAnnotationLink.h"

#include "annotations/AnnotationDrawing.h"
#include "annotations/IAnnotationPage.h"
#include "library/Article.h"
#include "library/Database.h"
#include "platform/StoredNames.h"

#include <QCoreApplication>
#include <QPainter>

#include <cmath>

namespace wf {

namespace {

QString pageWord()
{
    return QCoreApplication::translate("CPDFAnnotationLink", "Page");
}

// The label part of a "wfbook" link's query: from its sixth character on
// ("page=" is five).
QString labelOfQuery(const QUrl& url)
{
    // The cut goes by position alone: "page=12" gives "12", and a query of five characters or
    // fewer gives an empty label.
    return url.query(QUrl::FullyDecoded).mid(5);
}

qint64 linkBookIdOf(const QUrl& url)
{
    return url.path().section(QLatin1Char('/'), -1).toLongLong();
}

} // namespace

CPDFAnnotationLink::CPDFAnnotationLink(const QRectF& bounds, const CAnnotationAttributes*)
    : CPDFAnnotation(QStringLiteral("Link"), bounds)
{
    setBorder(PDFBorder{2.0, 0});
    setColor(QColor(0, 99, 225));
    setShouldDisplay(true);
    setShouldPrint(true);
}

QString CPDFAnnotationLink::pageLabel(qint64 index) const
{
    if (IAnnotationDocument* doc = document())
        if (IAnnotationPage* page = doc->annotationPage(index))
            return page->annotationPageLabel();
    // Without a document or such a page the number stands in for the label; indexes start at 0, so
    // index 4 reads "5".
    return QString::number(index + 1);
}

QString CPDFAnnotationLink::contents() const
{
    // An address outranks a page, as in trueURL, so the page label is made only while the address
    // is empty.
    if (m_url.isEmpty() && m_action.kind == PDFLinkAction::GoTo)
        return QStringLiteral("%1 %2").arg(pageWord(), pageLabel(m_action.pageIndex));
    const QUrl url = trueURL();
    if (url.isEmpty())
        return CPDFAnnotation::contents();
    // When there is no database or the book is not found in it, control falls through to the plain
    // address.
    if (url.scheme() == Scheme::Wfbook.view()) {
        Database* db = Database::sharedDatabase();
        if (Article* book = db ? db->articleFromBookId(linkBookIdOf(url)) : nullptr)
            return QStringLiteral("%1 / %2 %3").arg(book->titleWithoutExt(), pageWord(), labelOfQuery(url));
    }
    return url.toString();
}

QString CPDFAnnotationLink::linkURL() const
{
    return m_url.toString();
}

void CPDFAnnotationLink::setLinkURL(const QString& url)
{
    // Null and empty differ: null leaves the link as it was, while an empty text clears the
    // address and leaves a URL action with nothing in it.
    if (url.isNull())
        return;
    m_action = PDFLinkAction();
    m_action.kind = PDFLinkAction::URL;
    m_action.url = QUrl(url);
    m_url = m_action.url;
}

QUrl CPDFAnnotationLink::trueURL() const
{
    if (!m_url.isEmpty())
        return m_url;
    if (m_action.kind == PDFLinkAction::URL)
        return m_action.url;
    return QUrl();
}

void CPDFAnnotationLink::readProperties(const QVariantMap& p, IAnnotationDocument* doc)
{
    CPDFAnnotation::readProperties(p, doc);
    const std::optional<QString> text = notePropertyString(p.value(NoteProperty::ActionURL));
    const QUrl url = text ? QUrl(*text) : QUrl();
    m_action = PDFLinkAction();
    if (url.isValid() && !url.isEmpty()) {
        // Book id 0 means the document being read, so such a link becomes a page target. Without a
        // document the label can't be looked up, and the link stays an address.
        if (doc && url.scheme() == Scheme::Wfbook.view() && linkBookIdOf(url) == 0) {
            // A page of this very book, found by its label.
            setGoToPageLabel(labelOfQuery(url), doc);
        } else {
            m_action.kind = PDFLinkAction::URL;
            m_action.url = url;
        }
    }
    // The stored page index is a fallback, tried only when the address produced no action.
    if (m_action.kind == PDFLinkAction::None && doc)
        if (const auto page = notePropertyInteger(p.value(NoteProperty::DestinationPageIndex)))
            setGoToPageIndex(*page, doc);
    if (const auto t = notePropertyInteger(p.value(NoteProperty::BorderType)))
        m_borderType = *t;
}

void CPDFAnnotationLink::setGoToPageLabel(const QString& label, IAnnotationDocument* doc)
{
    // Without a document this still makes a GoTo action, to index 0; goToPage then gets no page
    // and puts the point at (0, 2).
    const qint64 index = doc ? doc->indexForPageLabel(label) : 0;
    goToPage(index, doc ? doc->annotationPage(index) : nullptr);
}

void CPDFAnnotationLink::setGoToPageIndex(qint64 index, IAnnotationDocument* doc)
{
    if (IAnnotationPage* page = doc ? doc->annotationPage(index) : nullptr)
        goToPage(index, page);
    else
        m_action = PDFLinkAction();
}

void CPDFAnnotationLink::goToPage(qint64 index, IAnnotationPage* page)
{
    const QRectF box = page ? page->annotationPageBounds() : QRectF();
    m_action = PDFLinkAction();
    m_action.kind = PDFLinkAction::GoTo;
    m_action.pageIndex = index;
    // Page space grows upwards, so the height is the top edge: a page 792 high gives y = 794, just
    // above it.
    m_action.point = QPointF(0.0, box.height() + 2.0);
}

QVariantMap CPDFAnnotationLink::noteProperties() const
{
    QVariantMap p = CPDFAnnotation::noteProperties();
    const QUrl url = trueURL();
    // A page target is written as a "wfbook" address with id 0 and the page's label, the form
    // readProperties turns back into a page when it has a document.
    if (!url.isEmpty())
        p.insert(NoteProperty::ActionURL, url.toString());
    else if (m_action.kind == PDFLinkAction::GoTo && m_action.pageIndex >= 0)
        p.insert(NoteProperty::ActionURL, QStringLiteral("wfbook://localhost/0?page=%1").arg(pageLabel(m_action.pageIndex)));
    p.insert(NoteProperty::BorderType, m_borderType);
    return p;
}

void CPDFAnnotationLink::draw(QPainter& painter) const
{
    const double width = lineWidth();
    if (width <= 0 || !color().isValid())
        return;
    painter.save();
    QColor c = color();
    c.setAlphaF(c.alphaF() * 0.6f);
    QPen pen(c);
    pen.setWidthF(width);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The outline is centred on its path, so moving in by half the width keeps it inside the
    // bounds: width 2 moves each side by 1.
    painter.drawRect(bounds().adjusted(width / 2, width / 2, -width / 2, -width / 2));
    painter.restore();
}

void CPDFAnnotationLink::drawSelectionHighlight(QPainter& painter, double scaleFactor) const
{
    const QRectF b = bounds();
    // The box grows to whole points and then shrinks by 1, half the pen's width, so the stroke
    // ends on the whole-point box.
    QRectF r(QPointF(std::floor(b.left()), std::floor(b.top())), QPointF(std::ceil(b.right()), std::ceil(b.bottom())));
    r.adjust(1, 1, -1, -1);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(QColor::fromRgbF(0, 0, 0, 0.5f));
    pen.setWidthF(2.0);
    painter.setPen(pen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.1f));
    // The corner radius is 30% of the height rounded down, but at most half the shorter side: 100
    // x 20 gives 6, and 4 x 40 gives 2 instead of 12.
    painter.drawPath(createRoundedRectPath(r, std::min(std::floor(0.3 * r.height()), std::min(r.width(), r.height()) / 2)));
    painter.restore();
}

} // namespace wf
