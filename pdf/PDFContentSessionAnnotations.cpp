// The PDF book's side of the sidebar's annotation list: what the list asks
// of the PDF view.
#include "pdf/PDFContentSession.h"

#include "annotations/AnnotationOutline.h"
#include "annotations/CPDFAnnotationLink.h"
#include "app/WrenfieldDoc.h"
#include "pdf/CPDFDocument.h"
#include "pdf/CPDFPage.h"
#include "platform/UndoManager.h"


using namespace wf;

namespace {

// Null for a null pointer and for an annotation that is not a PDF one; the callers below test for
// it and skip such entries.
std::shared_ptr<CPDFAnnotation> pdfAnnotation(const std::shared_ptr<ZOduAnnotation>& annotation)
{
    return std::dynamic_pointer_cast<CPDFAnnotation>(annotation);
}

} // namespace

IOutlineDocument* PDFContentSession::annotationOutlineDocument()
{
    // Only lent: the shared pointer taken here ends with the call, so the document lives on
    // through its other holders.
    return pdfDocument().get();
}

QString PDFContentSession::annotationLinkTitle(const ZOduAnnotation& annotation)
{
    const auto* link = dynamic_cast<const CPDFAnnotationLink*>(&annotation);
    std::shared_ptr<CPDFDocument> pdf = pdfDocument();
    // Annotations other than links get an empty title. The outline root is a temporary that lasts
    // until pdfLinkTitle returns, so its bare pointer is good for that call only.
    return link ? pdfLinkTitle(*link, pdf ? pdf->outlineRoot().get() : nullptr) : QString();
}

// The place is the index in the page's own annotation list, found by identity, not by content: the
// third annotation gives 2. It is -1 for one that is not a PDF annotation, has no page or is not
// in the list.
qint64 PDFContentSession::annotationPlaceOnPage(const ZOduAnnotation& annotation) const
{
    const auto* a = dynamic_cast<const CPDFAnnotation*>(&annotation);
    const CPDFPage* page = a ? dynamic_cast<const CPDFPage*>(a->page()) : nullptr;
    if (!page)
        return -1;
    const QList<std::shared_ptr<CPDFAnnotation>>& list = page->annotationList();
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].get() == a)
            return i;
    return -1;
}

std::shared_ptr<ZOduAnnotation> PDFContentSession::activeListAnnotation()
{
    CPDFView* view = pdfView();
    return view ? view->activePDFAnnotation() : nullptr;
}

void PDFContentSession::deleteListAnnotations(const QList<std::shared_ptr<ZOduAnnotation>>& annotations)
{
    CPDFView* view = pdfView();
    if (!view)
        return;
    // One step of the book's Undo, whatever the number: as on the page.
    UndoManager* undo = view->documentUndoManager();
    // The group must be closed on the same manager that opened it, so the loop below has no early
    // return. Without a manager the annotations are deleted all the same.
    if (undo)
        undo->beginUndoGrouping();
    for (const auto& a : annotations)
        if (auto pdf = pdfAnnotation(a))
            view->deleteAnnotation(pdf);
    if (undo)
        undo->endUndoGrouping();
}

void PDFContentSession::showListAnnotation(const std::shared_ptr<ZOduAnnotation>& annotation)
{
    CPDFView* view = pdfView();
    auto a = pdfAnnotation(annotation);
    // An annotation that is on no page has no place to scroll to.
    if (!view || !a || !a->page())
        return;
    view->scrollAnnotationToVisible(a);
    view->setActiveAnnotation(a);
}

void PDFContentSession::editListAnnotation(const std::shared_ptr<ZOduAnnotation>& annotation)
{
    CPDFView* view = pdfView();
    auto a = pdfAnnotation(annotation);
    // Besides needing a page, the annotation itself decides whether its note can be edited.
    if (view && a && a->page() && a->canEditNote())
        view->editAnnotationPopup(a, true);
}

void PDFContentSession::removeListAnnotationNote(const std::shared_ptr<ZOduAnnotation>& annotation)
{
    CPDFView* view = pdfView();
    if (auto a = pdfAnnotation(annotation); view && a && a->page())
        view->removeNoteFromAnnotation(a);
}

QObject* PDFContentSession::annotationBookDocument() const
{
    return m_host ? m_host->documentObject() : nullptr;
}
