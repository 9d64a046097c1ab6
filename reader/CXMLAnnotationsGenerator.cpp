/*
 * Turns the flat list of a web book's annotations into page groups with rows beneath them. The
 * list comes through a stored function, set by setDocView or setAnnotationList and called anew on
 * each parse, so the outline shows the annotations of that moment. Without such a function the
 * outline gets no rows.
 */
#include "reader/CXMLAnnotationsGenerator.h"

#include "annotations/AnnotationOutline.h"
#include "annotations/CPDFAnnotation.h"
#include "annotations/CXMLAnnotation.h"
#include "formats/XMLBook.h"
#include "reader/CWebView.h"

namespace wf {

void CXMLAnnotationsGenerator::setDocView(QObject* view)
{
    QPointer<CWebView> webView = qobject_cast<CWebView*>(view);
    if (!webView) {
        m_annotations = {};
        return;
    }
    // The lambda holds a guarded pointer, so a view destroyed later yields an empty list and not a
    // dangling call.
    m_annotations = [webView] {
        return webView ? webView->annotations() : QList<std::shared_ptr<CXMLAnnotation>>();
    };
}

void CXMLAnnotationsGenerator::doParsingForOutline(COutline& outline, qint64 filters)
{
    DocOutline* contents = _doc ? _doc->outlineRoot().get() : nullptr;
    // Each shiftIn needs its shiftOut: one pair for the whole list, one for each group. Rows on
    // page indexes 2, 2, 5 give two groups, numbered 3 and 6.
    outline.shiftIn();
    bool groupOpen = false;
    qint64 groupPage = -1;
    const QList<std::shared_ptr<CXMLAnnotation>> annotations =
        m_annotations ? m_annotations() : QList<std::shared_ptr<CXMLAnnotation>>();
    for (const std::shared_ptr<CXMLAnnotation>& a : annotations) {
        if (!a || !isListedByFilters(*a, filters, false))
            continue;
        if (!groupOpen || a->pageIndex() != groupPage) {
            if (groupOpen)
                outline.shiftOut();
            DocOutline* group = outline.insertNewItem();
            group->setLabel(QStringLiteral("%1 %2").arg(annotationPageWord()).arg(a->pageIndex() + 1));
            group->setPageIndex(a->pageIndex());
            outline.shiftIn();
            groupOpen = true;
            groupPage = a->pageIndex();
        }
        DocOutline* item = outline.insertNewItem();
        item->setLabel(rowLabel(*a, false, [&a, contents] { return xmlLinkTitle(*a, contents); }));
        item->setPageIndex(a->pageIndex());
        item->setAnnotation(a);
    }
    if (groupOpen)
        outline.shiftOut();
    outline.shiftOut();
}

void CXMLAnnotationsGenerator::registerGenerator()
{
    XMLBook::setAnnotationGeneratorFactory(
        [](XMLBook* book) { return std::make_shared<CXMLAnnotationsGenerator>(book); });
}

} // namespace wf
